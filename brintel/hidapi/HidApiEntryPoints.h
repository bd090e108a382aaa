// The twenty functions that the program binds from "libhidApi.dylib", in the order it binds them:
// eighteen HIDAPI functions and the two added report functions.
//
// The bound pointers are members of one record, g_hidapi, not symbols named like the functions:
// in a flat symbol namespace a variable called hid_init would capture the HIDAPI calls of every
// other module of the process.
#pragma once

#include <hidapi.h>

#include <cstddef>

#define BRINTEL_HIDAPI_ENTRY_POINT_COUNT 20

#define BRINTEL_HIDAPI_ENTRY_POINTS(X) \
    X(hid_init) \
    X(hid_exit) \
    X(hid_enumerate) \
    X(hid_free_enumeration) \
    X(hid_open) \
    X(hid_open_path) \
    X(hid_write) \
    X(hid_read_timeout) \
    X(hid_read) \
    X(hid_set_nonblocking) \
    X(hid_send_feature_report) \
    X(hid_get_feature_report) \
    X(hid_close) \
    X(hid_get_manufacturer_string) \
    X(hid_get_product_string) \
    X(hid_get_serial_number_string) \
    X(hid_get_indexed_string) \
    X(hid_error) \
    X(hid_report_read) \
    X(hid_report_write)

// The added report functions (same arguments and results as in libMorvane).
using HidReportReadFn = int (*)(hid_device* device, unsigned char* data, size_t length);
using HidReportWriteFn = int (*)(hid_device* device, const unsigned char* data, size_t length);

struct HidApiEntryPoints {
    decltype(&::hid_init) hid_init = nullptr;
    decltype(&::hid_exit) hid_exit = nullptr;
    decltype(&::hid_enumerate) hid_enumerate = nullptr;
    decltype(&::hid_free_enumeration) hid_free_enumeration = nullptr;
    decltype(&::hid_open) hid_open = nullptr;
    decltype(&::hid_open_path) hid_open_path = nullptr;
    decltype(&::hid_write) hid_write = nullptr;
    decltype(&::hid_read_timeout) hid_read_timeout = nullptr;
    decltype(&::hid_read) hid_read = nullptr;
    decltype(&::hid_set_nonblocking) hid_set_nonblocking = nullptr;
    decltype(&::hid_send_feature_report) hid_send_feature_report = nullptr;
    decltype(&::hid_get_feature_report) hid_get_feature_report = nullptr;
    decltype(&::hid_close) hid_close = nullptr;
    decltype(&::hid_get_manufacturer_string) hid_get_manufacturer_string = nullptr;
    decltype(&::hid_get_product_string) hid_get_product_string = nullptr;
    decltype(&::hid_get_serial_number_string) hid_get_serial_number_string = nullptr;
    decltype(&::hid_get_indexed_string) hid_get_indexed_string = nullptr;
    decltype(&::hid_error) hid_error = nullptr;
    HidReportReadFn hid_report_read = nullptr;
    HidReportWriteFn hid_report_write = nullptr;
};

#define BRINTEL_HIDAPI_COUNT_ONE(name) +1
static_assert(0 BRINTEL_HIDAPI_ENTRY_POINTS(BRINTEL_HIDAPI_COUNT_ONE) == BRINTEL_HIDAPI_ENTRY_POINT_COUNT,
              "twenty names");
#undef BRINTEL_HIDAPI_COUNT_ONE

// Null until bound and again after the loader is destroyed. Written only by the thread that
// creates and destroys the loader (the user-interface thread), before the workers start and after
// they have ended.
extern HidApiEntryPoints g_hidapi;
