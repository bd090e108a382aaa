/* libhidApi.dylib: HIDAPI's libusb backend with the two added report functions. The HIDAPI
 * functions are those of the backend this library depends on, found through its handle; the
 * report functions come from hidapi_ext, linked in whole. Nothing of its own. */
#include "morvane/hidapi_ext/hidapi_ext.h"
