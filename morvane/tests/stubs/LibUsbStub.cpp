// A libusb build without libusb_set_debug: it exports the other 85 names the loader binds (as
// empty functions; the loader tests only bind them, never call them).
#include "morvane/loader/LibUsbEntryPointList.h"

// Renamed, so that the library lacks this one name.
#define libusb_set_debug libusb_set_debug_not_built

#define STUB_ENTRY_POINT(name) \
    extern "C" __attribute__((visibility("default"))) void name() {}
MORVANE_LIBUSB_ENTRY_POINTS(STUB_ENTRY_POINT)
