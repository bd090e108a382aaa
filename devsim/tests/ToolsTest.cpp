// Unmodified Debian programs and libraries against the simulator: lsusb and HIDAPI's libusb
// backend.
#include <hidapi/hidapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <map>
#include <string>
#include <vector>

#include "TestModel.h"
#include "common/testing/TiedChildProcess.h"

namespace devsim::test {
namespace {

// Runs a program with devices plugged through DEVSIM_PLUG; returns its output and standard error.
std::string runWithDevices(const std::string& plug, const std::string& program,
                           const std::vector<std::string>& arguments, int* status = nullptr)
{
    // The plug specification goes into the child's environment, so tests that use this helper plug
    // nothing in their own process and have nothing to unplug afterwards.
    std::map<std::string, std::string> environment{{"DEVSIM_PLUG", plug}};
#ifdef DEVSIM_SANITIZER_PRELOAD
    // The simulator is built with the sanitizers; an uninstrumented program needs their run-time first.
    environment["LD_PRELOAD"] = DEVSIM_SANITIZER_PRELOAD;
    // A leak report at exit would make the exit status non-zero, and the callers' status checks
    // would then fail over memory the program itself left allocated.
    environment["ASAN_OPTIONS"] = "detect_leaks=0";
#endif
    const TiedProgramRun run = runTiedProgram(program, arguments, environment);
    if (status)
        *status = run.status;
    return run.output;
}

// Matches a literal substring, so column spacing in an expected line counts. The char arrays
// filled by devsim_command convert to a string up to their first NUL.
bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

#ifdef LSUSB_PATH
TEST(LsusbTest, ListsTheSimulatedDevices)
{
    int status = -1;
    // A comma separates the two devices. The second gets its own pid so that the two output lines
    // differ, and the device numbers 002 and 003 are expected in plug order.
    const std::string out = runWithDevices("hid-generic, hid-generic pid=0x0002 port=3", LSUSB_PATH, {}, &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_TRUE(contains(out, "Bus 001 Device 002: ID 7f3c:0001")) << out;
    EXPECT_TRUE(contains(out, "Bus 001 Device 003: ID 7f3c:0002")) << out;
}

TEST(LsusbTest, VerboseDecodesTheHidModel)
{
    int status = -1;
    const std::string out = runWithDevices("hid-generic", LSUSB_PATH, {"-v", "-d", "7f3c:0001"}, &status);
    EXPECT_EQ(status, 0) << out;
    // The total length 0x0029 is 41 bytes: configuration 9, interface 9, HID descriptor 9 and two
    // endpoints of 7 each. The 39 is the length of the report descriptor, which is not part of
    // that total.
    for (const char* line : {"idVendor           0x7f3c", "bNumConfigurations      1", "wTotalLength       0x0029",
                             "iConfiguration          4 Reports", "bInterfaceClass         3",
                             "iInterface              5 Vendor reports", "HID Device Descriptor:",
                             "wDescriptorLength      39", "bEndpointAddress     0x81  EP 1 IN",
                             "bEndpointAddress     0x02  EP 2 OUT", "Transfer Type            Interrupt",
                             "wMaxPacketSize     0x0040  1x 64 bytes", "Device Status:     0x0000"})
        EXPECT_TRUE(contains(out, line)) << "missing: " << line << "\n" << out;
    // Stalled optional descriptors are not errors.
    EXPECT_FALSE(contains(out, "can't get")) << out;
    // usbhid holds the interface, so the report descriptor cannot be read.
    EXPECT_TRUE(contains(out, "** UNAVAILABLE **")) << out;
}

// With driver=none no kernel driver holds the interface, so lsusb can claim it and print the items
// that the previous test finds unavailable. Item data appears in wire order: usage page 0xff00
// reads as 0x00 0xff.
TEST(LsusbTest, VerboseReadsTheReportDescriptorWithoutAKernelDriver)
{
    int status = -1;
    const std::string out =
        runWithDevices("hid-generic driver=none", LSUSB_PATH, {"-v", "-d", "7f3c:0001"}, &status);
    EXPECT_EQ(status, 0) << out;
    // Claimed, read with GET_DESCRIPTOR to the interface, and decoded item by item.
    for (const char* line : {"Report Descriptor: (length is 39)", "Usage Page, data= [ 0x00 0xff ]",
                             "Report ID, data= [ 0x03 ]", "Feature, data= [ 0x02 ]", "End Collection"})
        EXPECT_TRUE(contains(out, line)) << "missing: " << line << "\n" << out;
}
#endif

// Plugs the device in this process, so HIDAPI works on one side while devsim_command sets and
// reads the model's state on the other. The steps build on each other, and the unplug has to come
// last.
TEST(HidapiTest, EnumerateOpenAndExchangeReports)
{
    const int device = devsim_plug("hid-generic serial=H-42");
    ASSERT_GT(device, 0);
    ASSERT_EQ(hid_init(), 0);
    hid_device_info* list = hid_enumerate(0x7f3c, 0x0001);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->next, nullptr);
    EXPECT_EQ(std::wcscmp(list->manufacturer_string, L"Devsim"), 0);
    EXPECT_EQ(std::wcscmp(list->product_string, L"Generic HID"), 0);
    EXPECT_EQ(std::wcscmp(list->serial_number, L"H-42"), 0);
    EXPECT_EQ(list->interface_number, 0);
    // The path belongs to the enumeration list, so the device must be opened before the list is
    // freed.
    hid_device* dev = hid_open_path(list->path);
    hid_free_enumeration(list);
    ASSERT_NE(dev, nullptr);

    // The first byte selects the report ID, here 3, and stays in front of the data. Nine bytes are
    // the ID plus eight of payload, so the command's third value, 0x33, lands at index 3.
    unsigned char feature[9] = {3};
    ASSERT_EQ(devsim_command(device, "feature 11 22 33", nullptr, 0), 0);
    ASSERT_EQ(hid_get_feature_report(dev, feature, sizeof feature), 9);
    EXPECT_EQ(feature[0], 3);
    EXPECT_EQ(feature[3], 0x33);
    // The bytes not listed are zero, which is why the model's dump is expected to continue with 00
    // after 09 08 07.
    const unsigned char newFeature[9] = {3, 9, 8, 7};
    EXPECT_EQ(hid_send_feature_report(dev, newFeature, sizeof newFeature), 9);
    char reply[256];
    ASSERT_EQ(devsim_command(device, "feature", reply, sizeof reply), 0);
    EXPECT_TRUE(contains(reply, "09 08 07 00")) << reply;

    unsigned char input[65] = {};
    // Zero means the time ran out without a report. This read has to precede the input command, or
    // it would take the report meant for the next read.
    EXPECT_EQ(hid_read_timeout(dev, input, sizeof input, 50), 0);  // nothing yet
    ASSERT_EQ(devsim_command(device, "input 0a 0b 0c", nullptr, 0), 0);
    ASSERT_EQ(hid_read_timeout(dev, input, sizeof input, 5000), 9);
    EXPECT_EQ(input[0], 1);
    EXPECT_EQ(input[1], 0x0a);
    EXPECT_EQ(input[3], 0x0c);

    // Report ID 2 leads the buffer and counts in hid_write's result. The model keeps it too, so
    // its dump starts with 02.
    const unsigned char output[9] = {2, 0xde, 0xad};
    EXPECT_EQ(hid_write(dev, output, sizeof output), 9);
    ASSERT_EQ(devsim_command(device, "outputs", reply, sizeof reply), 0);
    EXPECT_TRUE(contains(reply, "02 de ad 00")) << reply;

    // Unplugged while open: reads fail instead of hanging.
    devsim_unplug(device);
    // A result of 0 would only mean that the two seconds passed; -1 shows that the read noticed
    // the departure.
    EXPECT_EQ(hid_read_timeout(dev, input, sizeof input, 2000), -1);
    hid_close(dev);
    EXPECT_EQ(hid_exit(), 0);
    devsim_log_clear();
}

// A device the user may not open is listed without its strings, never with those of the
// device enumerated before it (HIDAPI before 0.14 read them through that device's closed handle).
TEST(HidapiTest, EnumerationListsADeviceThatCannotBeOpenedWithoutStrings)
{
    // The device that can be opened is plugged first, so that a serial already exists which could
    // wrongly show up on the denied one.
    const int first = devsim_plug("hid-generic serial=OPENED");
    const int second = devsim_plug("hid-generic pid=0x0002 serial=DENIED access=denied");
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    ASSERT_EQ(hid_init(), 0);
    // Product ID 0 matches every product of the vendor, so one call covers both devices.
    hid_device_info* list = hid_enumerate(0x7f3c, 0);
    std::map<unsigned short, std::wstring> serials;
    // A null serial is stored as an empty string, because a std::wstring must not be built from a
    // null pointer.
    for (hid_device_info* info = list; info; info = info->next)
        serials[info->product_id] = info->serial_number ? info->serial_number : L"";
    hid_free_enumeration(list);
    // The size is checked before the lookups: operator[] inserts an empty string for an absent
    // key, so a denied device left out of the list would otherwise pass the empty() check.
    EXPECT_EQ(serials.size(), 2u);
    EXPECT_TRUE(serials[0x0001] == L"OPENED");
    EXPECT_TRUE(serials[0x0002].empty()) << "the denied device shows another device's serial";
    EXPECT_EQ(hid_open(0x7f3c, 0x0002, nullptr), nullptr);
    EXPECT_EQ(hid_exit(), 0);
    devsim_unplug(second);
    devsim_unplug(first);
    devsim_log_clear();
}

TEST(HidapiTest, OutputReportsBySetReportWithoutOutEndpoint)
{
    const int device = devsim_plug("hid-generic out=control echo=yes");
    ASSERT_GT(device, 0);
    ASSERT_EQ(hid_init(), 0);
    hid_device* dev = hid_open(0x7f3c, 0x0001, nullptr);
    ASSERT_NE(dev, nullptr);
    // The payload 1 to 8 follows report ID 2. The echo comes back as input report 1 with the same
    // payload, so input[8] is 8.
    const unsigned char output[9] = {2, 1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(hid_write(dev, output, sizeof output), 9);
    unsigned char input[65] = {};
    ASSERT_EQ(hid_read_timeout(dev, input, sizeof input, 5000), 9);  // echoed
    EXPECT_EQ(input[0], 1);
    EXPECT_EQ(input[8], 8);
    // The output went as a class request on the control pipe.
    bool sawSetReport = false;
    // Request 0x09 is HID's SET_REPORT. Its wValue holds the report type in the high byte and the
    // report ID in the low byte, so 0x0202 is output report 2.
    for (const LogEntry& e : transferLog())
        sawSetReport = sawSetReport || (e.type == TransferType::Control && e.setup.bRequest == 0x09
                                        && e.setup.wValue == 0x0202 && e.status == 0);
    EXPECT_TRUE(sawSetReport);
    hid_close(dev);
    hid_exit();
    devsim_unplug(device);
    devsim_log_clear();
}

}  // namespace
}  // namespace devsim::test
