/* A HIDAPI build without the two report functions: only Debian's HIDAPI, through this library's
 * dependency. */
#include <hidapi.h>

/* Keeps the dependency on HIDAPI. */
__attribute__((visibility("default"))) int brintel_stub_hidapi_version(void)
{
    return hid_version()->major;
}
