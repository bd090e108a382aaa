/* A HIDAPI build that exports only hid_init, hid_exit and hid_report_write (do-nothing stand-ins
 * that count their calls), for the loader's handling of missing names. */
#define STUB_EXPORT __attribute__((visibility("default")))

STUB_EXPORT int brintel_stub_init_calls = 0;
STUB_EXPORT int brintel_stub_exit_calls = 0;

STUB_EXPORT int hid_init(void)
{
    ++brintel_stub_init_calls;
    return 0;
}

STUB_EXPORT int hid_exit(void)
{
    ++brintel_stub_exit_calls;
    return 0;
}

STUB_EXPORT int hid_report_write(void* device, const unsigned char* data, unsigned long length)
{
    (void)device;
    (void)data;
    return (int)length;
}
