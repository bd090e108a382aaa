/*
 * Checks the text side of device identification: vendor and product numbers are formatted into
 * path ids and ini folder names, and id texts are parsed back into numbers and a bus type.
 * Expected strings are spelled out in full, so letter case, zero padding and separators are part
 * of the contract. The round trip feeds formatted ids of the known device rows to the parser, and
 * the group and company checks start from the same kind of text before they reach the table
 * lookup.
 */
#include "tolvex/names/DeviceNameTools.h"
#include "tolvex/tests/TolvexTestSupport.h"

#include <gtest/gtest.h>

#include <string>

TEST(DeviceNameTools, PathIdIsUpperCaseWithLocationWithoutLeadingZeros)
{
    // The location is passed as a negative int, yet its 32 bits print as plain hex, FA120000, with
    // no minus sign.
    EXPECT_EQ(DeviceNameTools::HexVidPidSeries2MyDevPathIdStringMac(0x1a2b, 0x00ff, static_cast<int>(0xFA120000u)),
              "USB#VID_1A2B&PID_00FF__FA120000");
    EXPECT_EQ(DeviceNameTools::HexVidPidSeries2MyDevPathIdStringMac(0x1a2b, 0x00ff, 0), "USB#VID_1A2B&PID_00FF__0");
    EXPECT_EQ(DeviceNameTools::HexVidPidSeries2MyDevPathIdStringMac(1, 2, 0x00140000), "USB#VID_0001&PID_0002__140000");
    // Ids keep just their low 16 bits, so 0x12345 prints as 2345 and -1 as FFFF, while the
    // location keeps 32 bits.
    EXPECT_EQ(DeviceNameTools::HexVidPidSeries2MyDevPathIdStringMac(-1, 0x12345, -1),
              "USB#VID_FFFF&PID_2345__FFFFFFFF");
}

TEST(DeviceNameTools, ShortPathIdAndIniFoldersAreLowerCase)
{
    // The third argument, 77, leaves no trace in the result, so two devices with equal ids get the
    // same short id.
    EXPECT_EQ(DeviceNameTools::HexVidPidSeries2MyDevPathIdString_LibUsb(0x1a2b, 0xff, 77), "USB#VID_1a2b&PID_00ff");
    EXPECT_EQ(DeviceNameTools::VidPidSeriesNum2MyDevPathIdStringLibUsb(0x1A2B, 0xFF, "SN01"), "USB#VID_1a2b&PID_00ff");
    EXPECT_EQ(DeviceNameTools::VidPidSeriesNum2MyDevPathIdStringLibUsb(0x1A2B, 0xFF, nullptr), "USB#VID_1a2b&PID_00ff");
    EXPECT_EQ(DeviceNameTools::VidPid2UsbIniFolderString(0x1a2b, 0x00ff), "USB#VID_1a2b&PID_00ff");
    EXPECT_EQ(DeviceNameTools::VidPidSub2PciIniFolderString(0xD7A8, 0x510, "0050D7A8"),
              "PCI#VEN_d7a8&DEV_0510_SUB_0050D7A8");
    EXPECT_EQ(DeviceNameTools::VidPidSub2PciIniFolderString(1, 2, ""), "PCI#VEN_0001&DEV_0002_SUB_");
    // The prefix takes 26 characters, so 485 of the 600 letters fit before the result is cut at
    // 511.
    std::string folder = DeviceNameTools::VidPidSub2PciIniFolderString(1, 2, std::string(600, 'A'));
    EXPECT_EQ(folder.size(), 511u);
}

TEST(DeviceNameTools, ReplaceSpecialCharacters)
{
    // Both '#' and the backslash turn into '-', and '&' into '_'; the original separators can't be
    // recovered from the result.
    std::string path = "USB#VID_1A2B&PID_00FF__FA120000";
    DeviceNameTools::replaceSpecialCharInDevPath(path);
    EXPECT_EQ(path, "USB-VID_1A2B_PID_00FF__FA120000");

    std::string windows = "USB\\VID_1A2B&PID_00FF\\5&1";
    DeviceNameTools::replaceSpecialCharInDevPath(windows);
    EXPECT_EQ(windows, "USB-VID_1A2B_PID_00FF-5_1");

    std::string plain = "VID_1A2B-PID_00FF";
    DeviceNameTools::replaceSpecialCharInDevPath(plain);
    EXPECT_EQ(plain, "VID_1A2B-PID_00FF");
}

TEST(DeviceNameTools, PathIdRoundTripsThroughTheParser)
{
    for (const DralDeviceIdRow& row : kDralDeviceRows) {
        std::string id = DeviceNameTools::HexVidPidSeries2MyDevPathIdStringMac(row.id.vid, row.id.pid, 0x14200000);
        int vid = -1, pid = -1;
        // Starting from None shows that the parser itself wrote Pci, which it reports here even
        // for rows of USB devices because '#' follows USB.
        DralDeviceBusType bus = DralDeviceBusType_None;
        ASSERT_TRUE(DeviceNameTools::vidPidStringToHexValue(id, vid, pid, bus)) << id;
        EXPECT_EQ(vid, row.id.vid);
        EXPECT_EQ(pid, row.id.pid);
        EXPECT_EQ(bus, DralDeviceBusType_Pci) << "a path id holds neither USB\\ nor HID\\";
    }
}

// One parser input with its expected return value and outputs; failing inputs list 0, 0 and None
// because the outputs are reset as well.
struct ParseCase {
    const char* text;
    bool ok;
    int vid;
    int pid;
    DralDeviceBusType bus;
};

class VidPidParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(VidPidParse, ReadsIdsAndBus)
{
    const ParseCase& c = GetParam();
    // No case expects these start values, so a failed parse that left its outputs untouched would
    // show -1 instead of 0.
    int vid = -1, pid = -1;
    DralDeviceBusType bus = static_cast<DralDeviceBusType>(-1);
    EXPECT_EQ(DeviceNameTools::vidPidStringToHexValue(c.text, vid, pid, bus), c.ok);
    EXPECT_EQ(vid, c.vid);
    EXPECT_EQ(pid, c.pid);
    EXPECT_EQ(bus, c.bus);
}

// The bus is Usb when a backslash follows USB or HID; the '#' form yields Pci even with a USB
// prefix. At most four hex digits are read after a marker, so VID_12345 gives 0x1234 and the 5 is
// passed over.
INSTANTIATE_TEST_SUITE_P(
    DeviceNameTools, VidPidParse,
    ::testing::Values(
        ParseCase{"USB#VID_1A2B&PID_00FF__FA120000", true, 0x1A2B, 0xFF, DralDeviceBusType_Pci},
        ParseCase{"usb#vid_1a2b&pid_00ff__fa120000", true, 0x1A2B, 0xFF, DralDeviceBusType_Pci},
        ParseCase{"usb\\vid_1a2b&pid_00ff\\5&1", true, 0x1A2B, 0xFF, DralDeviceBusType_Usb},
        ParseCase{"HID\\VID_D7A0&PID_0601&MI_00", true, 0xD7A0, 0x601, DralDeviceBusType_Usb},
        ParseCase{"PCI\\VEN_1234&DEV_5678&SUBSYS_00011234", true, 0x1234, 0x5678, DralDeviceBusType_Pci},
        ParseCase{"USB#VID_12&PID_3", true, 0x12, 0x3, DralDeviceBusType_Pci},  // short digit runs
        ParseCase{"USB#VID_12345&PID_67890", true, 0x1234, 0x6789, DralDeviceBusType_Pci},  // four digits
        // bad input: no ids, a marker missing, a truncated text, no digit after a marker
        ParseCase{"", false, 0, 0, DralDeviceBusType_None},
        ParseCase{"USB#SOMETHING", false, 0, 0, DralDeviceBusType_None},
        ParseCase{"USB#VID_1A2B", false, 0, 0, DralDeviceBusType_None},
        ParseCase{"USB#VID_1A2B&PI", false, 0, 0, DralDeviceBusType_None},
        ParseCase{"USB#VID_1A2B&PID_", false, 0, 0, DralDeviceBusType_None},
        ParseCase{"USB#VID_&PID_00FF", false, 0, 0, DralDeviceBusType_None},
        ParseCase{"USB#VID_ZZZZ&PID_00FF", false, 0, 0, DralDeviceBusType_None},
        ParseCase{"PID_00FF only", false, 0, 0, DralDeviceBusType_None}));

TEST(DeviceNameTools, IdPartOfDeviceInterfacePaths)
{
    struct Case {
        const char* in;
        const char* out;
    };
    // Letters become upper case and the text ends before &MI_, &REV_ or the brace part; a serial
    // such as SN01 survives. Without a bus marker the answer is "Error", but a brace ahead of the
    // marker gives an empty text.
    const Case cases[] = {
        {"\\\\?\\USB#VID_1234&PID_5678&MI_00#7&1A2B&0&0000#{6994AD05-93EF-11D0-A3CC-00A0C9223196}",
         "USB#VID_1234&PID_5678"},
        {"\\\\?\\USB#VID_1234&PID_5678#SN01#{6994AD05-93EF-11D0-A3CC-00A0C9223196}", "USB#VID_1234&PID_5678#SN01"},
        {"\\\\?\\usb#vid_1234&pid_5678#sn01#{guid}", "USB#VID_1234&PID_5678#SN01"},
        {"\\\\?\\HID#VID_1234&PID_5678&MI_02#8&2B3C&0&0000#{GUID}", "HID#VID_1234&PID_5678"},
        {"USB#VID_1234&PID_5678&MI_00", "USB#VID_1234&PID_5678"},
        {"USB#VID_12", "USB#VID_12"},
        {"PCI#VEN_D7A8&DEV_0510&SUBSYS_0050D7A8&REV_00#4&1#{GUID}", "PCI#VEN_D7A8&DEV_0510&SUBSYS_0050D7A8"},
        {"no marker at all", "Error"},
        {"", "Error"},
        {"{GUID}#USB", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DeviceNameTools::DevInterfacePathString2MyDevInterfacePathIdStringLibUsb(c.in), c.out) << c.in;
}

TEST(DeviceNameTools, SupportedNamesMatchInAnyCase)
{
    EXPECT_TRUE(DeviceNameTools::isSdkSupportedDeviceName("Dral UVC Capture"));
    EXPECT_TRUE(DeviceNameTools::isSdkSupportedDeviceName("my qm820 box"));
    EXPECT_TRUE(DeviceNameTools::isSdkSupportedDeviceName("NoRvIk CaPtUrE 4K"));
    EXPECT_FALSE(DeviceNameTools::isSdkSupportedDeviceName("Generic Webcam"));
    EXPECT_FALSE(DeviceNameTools::isSdkSupportedDeviceName(""));
    // An empty fragment would be found inside every string and make the check true for all names,
    // hence the first-character test.
    for (const char* fragment : DeviceNameTools::kSdkNameFragments) {
        ASSERT_NE(fragment[0], 0);
        EXPECT_TRUE(DeviceNameTools::isSdkSupportedDeviceName(fragment));
    }
}

TEST(DeviceNameTools, SeriesNumbersAreLettersAndDigits)
{
    EXPECT_TRUE(DeviceNameTools::isValidUsbSeriesNumber("SN0123ab"));
    // An empty serial passes, so true doesn't mean that a serial is present.
    EXPECT_TRUE(DeviceNameTools::isValidUsbSeriesNumber(""));
    EXPECT_FALSE(DeviceNameTools::isValidUsbSeriesNumber("5&1"));
    EXPECT_FALSE(DeviceNameTools::isValidUsbSeriesNumber("SN 01"));
}

TEST(DeviceNameTools, DeviceAndCompanyTestsOnPathTexts)
{
    MyDeviceVidPidDb db;
    std::string uvc = DeviceNameTools::HexVidPidSeries2MyDevPathIdStringMac(kDralUvcMaker1.vid, kDralUvcMaker1.pid, 0x100000);
    std::string pelrin = DeviceNameTools::HexVidPidSeries2MyDevPathIdStringMac(kDralUvcPelrin1.vid, kDralUvcPelrin1.pid, 1);
    EXPECT_TRUE(DeviceNameTools::isDeviceString(&db, DralDevGroup_Uvc, uvc));
    EXPECT_FALSE(DeviceNameTools::isDeviceString(&db, DralDevGroup_Qm70x, uvc));
    // A text that can't be parsed, or a null table, gives false, so false doesn't prove that the
    // device belongs to another group.
    EXPECT_FALSE(DeviceNameTools::isDeviceString(&db, DralDevGroup_Uvc, "no ids here"));
    EXPECT_FALSE(DeviceNameTools::isDeviceString(nullptr, DralDevGroup_Uvc, uvc));
    EXPECT_TRUE(DeviceNameTools::isCompnanyDeviceString(&db, DralCompany_Pelrin, pelrin));
    EXPECT_FALSE(DeviceNameTools::isCompnanyDeviceString(&db, DralCompany_Pelrin, uvc));
    EXPECT_FALSE(DeviceNameTools::isCompnanyDeviceString(&db, DralCompany_Pelrin, "USB#VID_D7A1"));
}
