/* The two report functions added beside HIDAPI: a synchronous GET_REPORT of an input report and
 * a synchronous SET_REPORT of an output report, on a device opened through HIDAPI.
 *
 * Both take the report id in data[0]. Results: hid_report_read gives the number of bytes it
 * delivered into data, hid_report_write gives length; both give -1 on any failure, among them a
 * device that left the bus. Neither touches a byte of data beyond length. */
#ifndef MORVANE_HIDAPI_EXT_H
#define MORVANE_HIDAPI_EXT_H

#include <hidapi.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define HIDAPI_EXT_EXPORT __attribute__((visibility("default")))

/* GET_REPORT of the input report data[0] into data, at most length bytes. For report id 0 (an
 * unnumbered report) byte 0 stays 0 and the report goes from byte 1 on; the count includes that
 * byte. -1 for a null device or buffer, length 0, or a failed transfer. */
HIDAPI_EXT_EXPORT int hid_report_read(hid_device* device, unsigned char* data, size_t length);

/* SET_REPORT of the output report data[0], length bytes with the id first. For report id 0 the
 * id byte is not sent: the length - 1 bytes from data[1] on are. Returns length, or -1 for a
 * null device or buffer, length 0, a report longer than one control transfer carries, or a
 * failed transfer. */
HIDAPI_EXT_EXPORT int hid_report_write(hid_device* device, const unsigned char* data, size_t length);

#ifdef __cplusplus
}
#endif

#endif
