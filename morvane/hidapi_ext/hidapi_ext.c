/* On HIDAPI's libusb backend a GET_REPORT of an input report is hid_get_input_report, and
 * hid_write becomes a SET_REPORT of an output report on the control pipe when the HID interface
 * has no interrupt OUT endpoint (the capture devices' HID interface has only its IN endpoint).
 * Both handle report id 0 by leaving the id byte off the wire. A device that left the bus fails
 * the control transfer, which both report as -1. */
#include "morvane/hidapi_ext/hidapi_ext.h"

#include <limits.h>
#include <stdint.h>

/* The data stage of one control transfer holds at most this many bytes (wLength). */
#define HIDAPI_EXT_MAX_TRANSFER 0xFFFFu

int hid_report_read(hid_device* device, unsigned char* data, size_t length)
{
    if (!device || !data || length == 0)
        return -1;
    /* A longer buffer is only partly filled: ask no more than one transfer gives. */
    const size_t id_byte = data[0] == 0 ? 1u : 0u;
    if (length > HIDAPI_EXT_MAX_TRANSFER + id_byte)
        length = HIDAPI_EXT_MAX_TRANSFER + id_byte;
    const int result = hid_get_input_report(device, data, length);
    return result < 0 ? -1 : result;
}

int hid_report_write(hid_device* device, const unsigned char* data, size_t length)
{
    if (!device || !data || length == 0)
        return -1;
    const size_t wire = data[0] == 0 ? length - 1 : length;
    if (wire > HIDAPI_EXT_MAX_TRANSFER)
        return -1;
    if (hid_write(device, data, length) < 0)
        return -1;
    return (int)length;
}
