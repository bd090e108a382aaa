// A library that is not libusb: its loader closes it again.
extern "C" __attribute__((visibility("default"))) int morvane_plain_lib_answer()
{
    return 42;
}
