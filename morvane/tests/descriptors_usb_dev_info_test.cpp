// The USB descriptor model on hand-made descriptors, read through a fake driver.
#include "morvane/descriptors/HidParserTools.h"
#include "morvane/descriptors/UacParserTools.h"
#include "morvane/descriptors/UsbDevInfo.h"
#include "morvane/descriptors/UvcParserTools.h"
#include "morvane/descriptors/VendorFormModel.h"
#include "morvane/tests/support/DebugLogCapture.h"
#include "morvane/tests/support/DescriptorFixtures.h"
#include "morvane/tests/support/DescriptorModelText.h"
#include "morvane/tests/support/FakeUsbDriver.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace fixtures;
using testing::HasSubstr;

namespace {

constexpr uint16_t kVid = 0x1D6B;   // any ids outside the device table's
constexpr uint16_t kPid = 0x0104;
// The language the fake lists in string descriptor 0. The model has to send it as the index of
// each string request, or the fake has no matching string.
constexpr uint16_t kLanguage = 0x0409;

// Each row is id, kind and size. CaptureDevice encodes the rows as a HID report descriptor, and
// the tests compare what the parser reads back with the same rows.
const std::vector<MyHidReport> kVendorReports = {
    {9, HID_REPORT_KIND_OUTPUT, 3},
    {10, HID_REPORT_KIND_INPUT, 33},
    {11, HID_REPORT_KIND_OUTPUT, 35},
    {18, HID_REPORT_KIND_OUTPUT, 1},
};

// A driver that presents the capture device.
class CaptureDevice : public FakeUsbDriver {
public:
    // String indexes 1, 2 and 3 are the maker, product and serial number. The HID report
    // descriptor is registered under 4, the number of the HID interface in the configuration.
    explicit CaptureDevice(uint16_t vid = kVid, uint16_t pid = kPid,
                           const std::vector<MyHidReport>& reports = kVendorReports)
    {
        // Must be built before the configuration, whose HID descriptor announces this report
        // descriptor's size.
        hidReport = vendorReportDescriptor(reports);
        config = captureConfiguration(static_cast<uint16_t>(hidReport.size()));
        setDeviceDescriptor(deviceDescriptor(vid, pid));
        setString(0, 0, languageDescriptor(kLanguage));
        setString(1, kLanguage, stringDescriptor(u"Maker"));
        setString(2, kLanguage, stringDescriptor(u"Capture HD"));
        setString(3, kLanguage, stringDescriptor(u"SN0001"));
        setConfiguration(0, config);
        setHidReportDescriptor(4, hidReport);
    }
    // Both stay accessible so that tests can derive expected request lengths and raw bytes from
    // them instead of repeating numbers.
    Bytes hidReport;
    Bytes config;
};

// Builds a standard GET_DESCRIPTOR request to the device. The high byte of value is the descriptor
// type and the low byte its index, so 0x0302 asks for string 2. The HID report request differs in
// its first and sixth fields (0x81 and 200), so the test spells it out.
FakeUsbDriver::Request getDescriptor(int value, int index, int length)
{
    return {0x80, 6, value, index, length, 1000, true};
}

} // namespace

TEST(UsbDevInfo, IssuesTheAttachRequestsInOrderWithTheirLengths)
{
    CaptureDevice device;
    // The constructor issues the requests and builds the whole model, so the fake must be fully
    // set up before this line and its log is complete after it.
    UsbDevInfo info(&device);

    // Each string costs two requests, since the language list (0x0300) is read again every time.
    // The configuration also takes two: 9 bytes to learn wTotalLength, then that many bytes. The
    // HID request comes last because its interface and length are found in the configuration.
    std::vector<FakeUsbDriver::Request> expected = {
        getDescriptor(0x0100, 0, 18),
        getDescriptor(0x0300, 0, 64), getDescriptor(0x0301, kLanguage, 512),
        getDescriptor(0x0300, 0, 64), getDescriptor(0x0302, kLanguage, 512),
        getDescriptor(0x0300, 0, 64), getDescriptor(0x0303, kLanguage, 512),
        getDescriptor(0x0200, 0, 9),
        getDescriptor(0x0200, 0, static_cast<int>(device.config.size())),
        {0x81, 6, 0x2200, 4, static_cast<int>(device.hidReport.size()), 200, true},
    };
    EXPECT_EQ(device.requests, expected);
    // A zeroed buffer is what makes the missing part of a short answer read as zeros, which
    // ShortAnswersNeverParseStaleBytes relies on.
    for (const auto& r : device.requests)
        EXPECT_TRUE(r.bufferZeroed) << "request 0x" << std::hex << r.value << " got a dirty buffer";
}

TEST(UsbDevInfo, BuildsDeviceRecordAndStrings)
{
    CaptureDevice device;
    UsbDevInfo info(&device);

    int vid = 0, pid = 0;
    info.getUsbVidPid(vid, pid);
    EXPECT_EQ(vid, kVid);
    EXPECT_EQ(pid, kPid);
    EXPECT_STREQ(info.getManufactureStr(), "Maker");
    EXPECT_STREQ(info.getProductStr(), "Capture HD");
    EXPECT_STREQ(info.getSeriesNumStr(), "SN0001");
    const MyLibusb_device_descriptor* d = info.getDeviceDescriptor();
    EXPECT_EQ(d->bcdUSB, 0x0200);
    EXPECT_EQ(d->bDeviceClass, 0xEF);
    EXPECT_EQ(d->bMaxPacketSize0, 64);
    EXPECT_EQ(d->bcdDevice, 0x0100);
    ASSERT_EQ(d->configs.size(), 1u);
    // These ids are not in the device table, and -1 is the driver type reported for them.
    EXPECT_EQ(info.getMyDevDriverType(), -1);
}

TEST(UsbDevInfo, BuildsInterfacesAlternateSettingsAndEndpoints)
{
    CaptureDevice device;
    UsbDevInfo info(&device);
    const MyUsb_config_descriptor& config = *info.getDeviceDescriptor()->configs.front();

    EXPECT_EQ(config.bNumInterfaces, 5);
    EXPECT_EQ(config.wTotalLength, device.config.size());
    EXPECT_EQ(config.raw, device.config);
    ASSERT_EQ(config.interfaces.size(), 5u);
    // Descriptors between the configuration and its first interface go to the configuration's own
    // extra bytes. Here that is the association joining the two video interfaces from number 0.
    EXPECT_EQ(config.extra, interfaceAssociation(0, 2, 0x0E));

    const MyUsb_interface_descriptor* vc = config.getUsbInterfaceDesp(0, 0);
    ASSERT_NE(vc, nullptr);
    ASSERT_EQ(vc->endpoints.size(), 1u);
    EXPECT_EQ(vc->endpoints[0]->bEndpointAddress, 0x83);
    // A class-specific endpoint descriptor (type 0x25) follows its endpoint, so it is kept with
    // the endpoint and not with the interface.
    EXPECT_EQ(vc->endpoints[0]->extra, (Bytes{5, 0x25, 0x03, 16, 0}));
    // Bytes 5 and 6 of the video control header are its wTotalLength, low byte first. The equality
    // shows that the interface's extra bytes are exactly the class block, with nothing of the
    // endpoint in them.
    EXPECT_EQ(vc->extra.size(), static_cast<size_t>(vc->extra[5] | vc->extra[6] << 8));

    const MyAltUsb_interface& vs = *config.interfaces.at(1);
    ASSERT_EQ(vs.altSettings.size(), 2u);
    const MyUsb_interface_descriptor* vs1 = vs.getUsbInterfaceDespByAltSettingNum(1);
    ASSERT_NE(vs1, nullptr);
    // Each setting points back to the interface that holds it, so the address must be that of the
    // object in the map, not of a copy.
    EXPECT_EQ(vs1->owner, &vs);
    ASSERT_EQ(vs1->endpoints.size(), 1u);
    EXPECT_EQ(vs1->endpoints[0]->wMaxPacketSize, 0x1400);

    const MyUsb_interface_descriptor* as1 = config.getUsbInterfaceDesp(3, 1);
    ASSERT_NE(as1, nullptr);
    EXPECT_EQ(as1->extra, asGeneral());
    EXPECT_EQ(as1->endpoints[0]->extra, (Bytes{7, 0x25, 0x01, 0, 0, 0, 0}));

    const MyUsb_interface_descriptor* hid = config.getUsbInterfaceDesp(4, 0);
    ASSERT_NE(hid, nullptr);
    EXPECT_EQ(hid->extra, hidDescriptor(static_cast<uint16_t>(device.hidReport.size())));
    // Interface 4 exists but has no alternate setting 1. The lookup answers null for that and does
    // not fall back to setting 0.
    EXPECT_EQ(config.getUsbInterfaceDesp(4, 1), nullptr);
}

TEST(UsbDevInfo, FillsTheInterfaceSummaries)
{
    CaptureDevice device;
    UsbDevInfo info(&device);

    // In these summaries 0xFF stands for a number or endpoint that was not filled in. The video
    // streaming row describes alternate setting 1, which has the endpoint, and not setting 0,
    // which has none.
    struct Expected {
        const char* name;
        MyUsbInterfaceInfo* info;
        int number, alternate, endpoint, maxPacket;
    } cases[] = {
        {"hid", info.getMyHidInterfaceInfo(), 4, 0, 0xFF, 64},
        {"video control", info.getMyVideoCtrlInterfaceInfo(), 0, 0, 0x00, 16},
        {"video streaming", info.getMyVideoStreamInterfaceInfo(), 1, 1, 0x81, 0x1400},
        {"audio control", info.getMyAudioCtrlInterfaceInfo(), 2, 0, 0xFF, 0},
        {"audio streaming", info.getMyAudioStreamInterfaceInfo(), 0xFF, 1, 0xFF, 192},
    };
    for (const Expected& e : cases) {
        SCOPED_TRACE(e.name);
        // The pointer is dereferenced next, so a null has to end the test here. An ASSERT returns
        // from the whole test, and the rows after it are then not checked.
        ASSERT_NE(e.info, nullptr);
        EXPECT_EQ(e.info->interfaceNumber, e.number);
        EXPECT_EQ(e.info->alternateSetting, e.alternate);
        EXPECT_EQ(e.info->endpointAddress, e.endpoint);
        EXPECT_EQ(e.info->maxPacketSize, e.maxPacket);
    }
}

TEST(UsbDevInfo, HandsTheClassBlocksToTheParsers)
{
    CaptureDevice device;
    // Capturing must begin before the model is constructed, because the class parsers run and
    // print inside the constructor.
    testing::internal::CaptureStderr();
    UsbDevInfo info(&device);
    std::string errors = testing::internal::GetCapturedStderr();
    // Subtype 3 is a still image frame and 13 a color matching descriptor. Each costs one line,
    // and the formats and frames checked below are still there.
    EXPECT_EQ(errors, "unsupported descriptor subtype: 3\nunsupported descriptor subtype: 13\n");

    EXPECT_EQ(info.getVideoCtrlInterfaceBcdUVC(), 0x0110);
    EXPECT_EQ(info.getUvcCameraTerminalID(), 1);
    EXPECT_EQ(info.getUvcProcessingUnitsID(), 2);
    EXPECT_EQ(info.getUvcSelectorUnitsID(), 4);

    const UvcStreamingInterface* stream = info.getUvcParserTools()->getUvcStreamInterface(1);
    ASSERT_NE(stream, nullptr);
    // The class block belongs to alternate setting 0, so the parser records 0 even though the
    // interface summary describes setting 1.
    EXPECT_EQ(stream->bAlternateSetting, 0);
    ASSERT_EQ(stream->formats.size(), 2u);
    EXPECT_EQ(stream->formats.front().frames.size(), 2u);

    const UacControlInterface* audio = info.getUacParserTools()->getUacAudioCtrlInterface();
    EXPECT_EQ(audio->bcdADC, 0x0100);
    EXPECT_EQ(audio->inputTerminals.size(), 1u);
    EXPECT_EQ(audio->outputTerminals.size(), 1u);
    EXPECT_EQ(audio->streamingInterfaceNumbers, (std::vector<uint32_t>{3}));

    // Round trip: the rows that were encoded into the report descriptor must come back with the
    // same kind and size.
    for (const MyHidReport& r : kVendorReports) {
        const MyHidReport* report = info.getMyHidReport(r.reportId);
        ASSERT_NE(report, nullptr) << r.reportId;
        EXPECT_EQ(report->kind, r.kind);
        EXPECT_EQ(report->size, r.size);
    }
    EXPECT_EQ(info.getMyHidReport(4), nullptr);   // not the vendor-form model: no default rows
}

TEST(UsbDevInfo, MergesTheDefaultReportsOnlyForTheVendorFormModel)
{
    // The descriptor declares report 11 with another size and leaves the others out.
    std::vector<MyHidReport> own = {{11, HID_REPORT_KIND_OUTPUT, 40}};
    // Each id pair of the vendor-form model is tried, with a device whose descriptor declares
    // nothing but report 11.
    for (const DralDeviceId& id : kVendorFormModelIds) {
        SCOPED_TRACE(id.vid);
        CaptureDevice device(static_cast<uint16_t>(id.vid), static_cast<uint16_t>(id.pid), own);
        UsbDevInfo info(&device);
        for (const MyHidReport& row : g_zt410DefaultPidReport) {
            const MyHidReport* report = info.getMyHidReport(row.reportId);
            ASSERT_NE(report, nullptr) << row.reportId;
            EXPECT_EQ(report->kind, row.kind);
            // The device's own declaration wins over the default row: report 11 keeps the declared
            // 40, and the other ids take the size from the table.
            EXPECT_EQ(report->size, row.reportId == 11 ? 40 : row.size);
        }
        // Id 20 is neither declared nor in the default table, so the merge must not make it up.
        EXPECT_EQ(info.getMyHidReport(20), nullptr);
    }

    // Same report descriptor under other ids: the declared report 11 is found, but report 10,
    // which could come just from the defaults, is not.
    CaptureDevice other(kVid, kPid, own);
    UsbDevInfo info(&other);
    EXPECT_NE(info.getMyHidReport(11), nullptr);
    EXPECT_EQ(info.getMyHidReport(10), nullptr);
}

TEST(UsbDevInfo, VendorFormModelWithoutHidInterfaceGetsNoRowsAndNoFailure)
{
    const DralDeviceId id = kVendorFormModelIds[0];
    FakeUsbDriver device;
    // The three zeros are the string indexes for maker, product and serial number, so no string
    // requests are made.
    device.setDeviceDescriptor(deviceDescriptor(id.vid, id.pid, 0, 0, 0));
    device.setConfiguration(0, configuration(1, {interfaceDescriptor(0, 0, 0, 0x0E, 0x01),
                                                 vcBlock(0x0100, {}, {})}));
    UsbDevInfo info(&device);
    EXPECT_EQ(info.getMyHidReport(1), nullptr);
    // The HID summary exists even without a HID interface, and its number 0xFF is the sign of
    // absence. The video and audio summaries are null instead, so callers need a different check
    // for each.
    EXPECT_EQ(info.getMyHidInterfaceInfo()->interfaceNumber, 0xFF);
    EXPECT_NE(info.getMyVideoCtrlInterfaceInfo(), nullptr);
    EXPECT_EQ(info.getMyVideoStreamInterfaceInfo(), nullptr);
    EXPECT_EQ(info.getMyAudioCtrlInterfaceInfo(), nullptr);
}

TEST(UsbDevInfo, DeviceThatAnswersNothingGivesAnEmptyModel)
{
    FakeUsbDriver device;
    UsbDevInfo info(&device);
    // A failed device descriptor ends the reading: no strings and no configurations are asked for.
    ASSERT_EQ(device.requests.size(), 1u);   // the device descriptor only
    // Start values of -1 show that the getter really writes the zeros and does not leave its
    // arguments untouched.
    int vid = -1, pid = -1;
    info.getUsbVidPid(vid, pid);
    EXPECT_EQ(vid, 0);
    EXPECT_EQ(pid, 0);
    EXPECT_STREQ(info.getProductStr(), "");
    EXPECT_TRUE(info.getDeviceDescriptor()->configs.empty());
    EXPECT_EQ(info.getMyHidInterfaceInfo()->interfaceNumber, 0xFF);
    EXPECT_EQ(info.getMyHidInterfaceInfo()->endpointAddress, 0xFF);
    EXPECT_EQ(info.getMyVideoCtrlInterfaceInfo(), nullptr);
    EXPECT_EQ(info.getMyAudioStreamInterfaceInfo(), nullptr);
    EXPECT_EQ(info.getMyHidReport(1), nullptr);
    // Absence has two forms here: -1 for a missing terminal id, 0 for a missing version.
    EXPECT_EQ(info.getUvcCameraTerminalID(), -1);
    EXPECT_EQ(info.getVideoCtrlInterfaceBcdUVC(), 0);
    // Started at 0 so that the -1 below proves the output is written even when the call returns
    // false.
    int first = 0, bytes = 0;
    EXPECT_FALSE(info.getUsbTransferInfo(0, 0, first, bytes));
    EXPECT_EQ(first, -1);
}

TEST(UsbDevInfo, UnansweredConfigurationKeepsAnEmptyRecord)
{
    FakeUsbDriver device;
    // The last argument is the number of configurations. Index 0 is left unanswered on purpose and
    // index 1 is a bare 9-byte configuration.
    device.setDeviceDescriptor(deviceDescriptor(kVid, kPid, 0, 0, 0, 2));
    device.setConfiguration(1, configuration(0, {}));
    UsbDevInfo info(&device);
    const auto& configs = info.getDeviceDescriptor()->configs;
    // The failed configuration keeps its place in the list, so a position still equals the
    // descriptor index, and configuration 1 is read regardless.
    ASSERT_EQ(configs.size(), 2u);
    EXPECT_TRUE(configs[0]->raw.empty());
    EXPECT_EQ(configs[1]->raw.size(), 9u);
    // device, config 0 short, config 1 short and whole
    ASSERT_EQ(device.requests.size(), 4u);
    EXPECT_EQ(device.requests[1].value, 0x0200);
    EXPECT_EQ(device.requests[2].value, 0x0201);
    // The second read is made even when wTotalLength is 9 and the short read already brought
    // everything.
    EXPECT_EQ(device.requests[3].length, 9);
}

TEST(UsbDevInfo, StringIndexZeroMakesNoRequest)
{
    FakeUsbDriver device;
    // Product is the one string with an index, and no configurations are declared. That leaves
    // three requests: the device descriptor, the language list and string 2.
    device.setDeviceDescriptor(deviceDescriptor(kVid, kPid, 0, 2, 0, 0));
    device.setString(0, 0, languageDescriptor(kLanguage));
    device.setString(2, kLanguage, stringDescriptor(u"Only product"));
    UsbDevInfo info(&device);
    EXPECT_EQ(device.requests.size(), 3u);
    EXPECT_STREQ(info.getManufactureStr(), "");
    EXPECT_STREQ(info.getProductStr(), "Only product");
    EXPECT_STREQ(info.getSeriesNumStr(), "");
}

TEST(UsbDevInfo, StringDescriptorCases)
{
    // The largest bLength is odd: 255 minus the 2 header bytes leaves 253, which is 126 whole code
    // units and one spare byte.
    Bytes full{255, 0x03};
    std::string fullText;
    // Adds 126 units of two bytes each, bringing the descriptor to 254 bytes before the odd one is
    // appended.
    for (int i = 0; i < 126; ++i) {
        put16(full, 'a' + i % 26);
        fullText.push_back(static_cast<char>('a' + i % 26));
    }
    full.push_back('Z');   // the odd last byte is not a code unit

    // The flag answered says whether the fake replies at all, and it is also the expected return
    // value. A descriptor with a senseless bLength still counts as answered and gives empty text.
    // In the row with bLength 12 and 4 bytes sent, the unit after 'A' reads as zero from the
    // cleared buffer and ends the text at "A".
    struct Case {
        const char* name;
        bool answerLanguage;
        Bytes descriptor;
        bool answered;
        std::string expected;
    } cases[] = {
        {"plain", true, stringDescriptor(u"Capture"), true, "Capture"},
        {"255 bytes give 126 units", true, full, true, fullText},
        {"a unit of 0 ends the text", true, Bytes{10, 0x03, 'A', 0, 'B', 0, 0, 0, 'C', 0}, true, "AB"},
        {"bLength 1", true, Bytes{1, 0x03, 'A', 0}, true, ""},
        {"bLength 0", true, Bytes{0, 0x03, 'A', 0}, true, ""},
        {"bLength longer than the answer", true, Bytes{12, 0x03, 'A', 0}, true, "A"},
        {"no language list: language 0", false, stringDescriptor(u"x"), true, "x"},
        {"unanswered", true, Bytes{}, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeUsbDriver device;   // answers no device descriptor: the model reads nothing else
        if (c.answerLanguage)
            device.setString(0, 0, languageDescriptor(kLanguage));
        // Without a language list the model asks with language 0, so the string has to be stored
        // under 0 to be found.
        if (c.answered)
            device.setString(5, c.answerLanguage ? kLanguage : 0, c.descriptor);
        UsbDevInfo reader(&device);
        // Old content that must be gone in each row, including the unanswered one, where the call
        // returns false and the text must still be emptied.
        std::string text = "stale";
        EXPECT_EQ(reader.myLibusb_get_string_descriptor(5, text), c.answered);
        EXPECT_EQ(text, c.expected);
    }
}

TEST(UsbDevInfo, GetUsbTransferInfoGivesBytesPerServiceInterval)
{
    CaptureDevice device;
    UsbDevInfo info(&device);
    int first = 0, bytes = 0;
    ASSERT_TRUE(info.getUsbTransferInfo(1, 1, first, bytes));
    // This output is -1 on success here and -1 in the empty model too, so success has to be read
    // from the return value and not from it.
    EXPECT_EQ(first, -1);
    EXPECT_EQ(bytes, 3 * 1024);   // 0x1400: two additional transactions of 1024 bytes
    EXPECT_FALSE(info.getUsbTransferInfo(1, 0, first, bytes));   // no endpoint
    EXPECT_FALSE(info.getUsbTransferInfo(1, 7, first, bytes));   // no such setting
}

TEST(UsbDevInfo, ShortAnswerIsWalkedAsFarAsItGoes)
{
    CaptureDevice device;
    // The 9-byte header comes in full, the whole configuration only its first 61 bytes, which cut the
    // processing unit after its id: the walk has those 61 bytes and no invented ones after them.
    const Bytes answered(device.config.begin(), device.config.begin() + 61);
    device.answer(0x80, 0x0200, 0, answered);
    UsbDevInfo info(&device);
    const MyUsb_config_descriptor& c = *info.getDeviceDescriptor()->configs.front();
    EXPECT_EQ(c.raw, answered);
    EXPECT_EQ(c.wTotalLength, device.config.size());
    EXPECT_TRUE(c.interfaces.empty());   // the cut descriptor ends the walk
    EXPECT_EQ(info.getUvcCameraTerminalID(), 1);
    // The unit the answer holds only in part is not parsed from zeros.
    EXPECT_EQ(info.getUvcParserTools()->uvc_get_processing_units(), nullptr);
    EXPECT_EQ(info.getUvcProcessingUnitsID(), -1);
}

// Configurations that the walk must reject or cut short without reading outside their bytes.
TEST(UsbDevInfo, MalformedConfigurations)
{
    Bytes hidIf = cat({interfaceDescriptor(0, 0, 1, 0x03, 0), hidDescriptor(0),
                       endpointDescriptor(0x81, 0x03, 64)});
    auto withTotal = [](Bytes b, uint16_t total) {
        b[2] = total & 0xFF;
        b[3] = total >> 8;
        return b;
    };
    Bytes good = configuration(1, {hidIf});

    struct Case {
        const char* name;
        Bytes config;
        const char* message;   // expected in the LIBUSB_MSG log
        size_t interfaces;
        int numInterfaces;
        bool hidSummary;
    } cases[] = {
        {"wTotalLength below 9", withTotal(Bytes{9, 0x02, 5, 0, 1, 1, 0, 0x80, 50}, 5),
         "short config descriptor read 5/9", 0, 0, false},
        {"not a configuration", withTotal(cat({Bytes{9, 0x07, 0, 0, 1, 1, 0, 0x80, 50}, hidIf}), 34),
         "unexpected descriptor 7 (expected 2)", 0, 1, false},
        {"config bLength below 9", [&] { Bytes b = good; b[0] = 8; return b; }(),
         "invalid config bLength (8)", 0, 1, false},
        {"config bLength above the bytes", withTotal(Bytes{40, 0x02, 0, 0, 1, 1, 0, 0x80, 50}, 9),
         "short config descriptor read 9/40", 0, 1, false},
        {"too many interfaces", [&] { Bytes b = good; b[4] = 33; return b; }(),
         "too many interfaces (33)", 0, 33, false},
        {"more interfaces declared than present", [&] { Bytes b = good; b[4] = 3; return b; }(),
         nullptr, 1, 1, true},
        {"interfaces declared, none present", configuration(2, {}), nullptr, 0, 0, false},
        {"wTotalLength past the bytes sent", withTotal(good, static_cast<uint16_t>(good.size() + 6)), nullptr, 1, 1,
         true},
        {"one byte left after the interfaces", [&] {
             Bytes b = configuration(2, {hidIf, Bytes{0x04}});
             return b;
         }(), nullptr, 1, 1, true},
        {"extra config descriptor of length 0", configuration(1, {Bytes{0, 0x0B, 0, 0}, hidIf}),
         "invalid extra config desc len (0)", 0, 1, false},
        {"extra config descriptor of length 1", configuration(1, {Bytes{1, 0x0B}, hidIf}),
         "invalid extra config desc len (1)", 0, 1, false},
        {"extra config descriptor past the end", configuration(1, {Bytes{12, 0x0B, 0, 0}}),
         "short extra config desc read 4/12", 0, 0, false},
        {"extra interface descriptor of length 0",
         configuration(1, {interfaceDescriptor(0, 0, 1, 0x03, 0), Bytes{0, 0x21},
                           endpointDescriptor(0x81, 0x03, 64)}),
         "invalid extra intf desc len (0)", 0, 1, false},
        {"interface bLength below 9",
         configuration(1, {Bytes{8, 0x04, 0, 0, 0, 3, 0, 0, 0}}), "invalid interface bLength (8)", 0, 1, false},
        {"too many endpoints",
         configuration(1, {interfaceDescriptor(0, 0, 33, 0x03, 0)}), "too many endpoints (33)", 0, 1, false},
        {"endpoint bLength below 7",
         configuration(1, {interfaceDescriptor(0, 0, 1, 0x03, 0), Bytes{6, 0x05, 0x81, 3, 64, 0}}),
         "invalid endpoint bLength (6)", 0, 1, false},
        {"fewer endpoints than declared",
         configuration(1, {interfaceDescriptor(0, 0, 3, 0x03, 0), endpointDescriptor(0x81, 0x03, 64)}),
         "short endpoint descriptor read 0/2", 0, 1, false},
        {"endpoint missing, another interface follows",
         configuration(2, {interfaceDescriptor(1, 0, 1, 0x0E, 1), hidIf}),
         "unexpected descriptor 4 (expected 5)", 2, 2, true},
        {"class-specific descriptor of length 0 after a header",
         configuration(1, {interfaceDescriptor(0, 0, 0, 0x0E, 0x01), vcHeader(0x0100, 0, {}, 12), Bytes{0, 0x24, 2}}),
         "invalid extra intf desc len (0)", 0, 1, false},
        {"class-specific descriptor past the end after a header",
         configuration(1, {interfaceDescriptor(0, 0, 0, 0x0E, 0x01), vcHeader(0x0100, 0, {}, 30), Bytes{18, 0x24, 2}}),
         "short extra intf desc read 3/18", 0, 1, false},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeUsbDriver device;
        device.setDeviceDescriptor(deviceDescriptor(kVid, kPid, 0, 0, 0));
        device.setConfiguration(0, c.config);
        device.setHidReportDescriptor(0, Bytes{});
        std::string log;
        {
            DebugLogCapture capture({MyDebugLevel::LIBUSB_MSG});
            UsbDevInfo info(&device);
            log = capture.take();
            ASSERT_EQ(info.getDeviceDescriptor()->configs.size(), 1u);
            const MyUsb_config_descriptor& config = *info.getDeviceDescriptor()->configs.front();
            // The bytes the device sent: wTotalLength of them at most.
            const size_t total = c.config[2] | c.config[3] << 8;
            EXPECT_EQ(config.raw, Bytes(c.config.begin(), c.config.begin() + std::min(total, c.config.size())));
            EXPECT_EQ(config.interfaces.size(), c.interfaces);
            EXPECT_EQ(config.bNumInterfaces, c.numInterfaces);
            EXPECT_EQ(info.getMyHidInterfaceInfo()->interfaceNumber != 0xFF, c.hidSummary);
        }
        if (c.message) {
            EXPECT_THAT(log, HasSubstr(c.message));
        }
    }
}

// A class-specific header's wTotalLength bounds what its parser reads and nothing else: the walk
// goes on by each descriptor's own length, the interface after it stays, and a total that does
// not match the descriptors costs one line on standard error.
TEST(UsbDevInfo, ClassHeaderTotalLengthOnlyBoundsItsParser)
{
    // Placed after each class interface with the distinctive number 5. If a wrong total made the
    // walk skip or swallow bytes, this interface would be lost.
    const Bytes hidIf = cat({interfaceDescriptor(5, 0, 1, 0x03, 0), hidDescriptor(0),
                             endpointDescriptor(0x85, 0x03, 64)});
    // The field argument is the offset of wTotalLength: 5 in video and audio control headers, 4 in
    // video streaming headers.
    auto withTotal = [](Bytes header, size_t field, uint16_t total) {
        header[field] = total & 0xFF;
        header[field + 1] = total >> 8;
        return header;
    };
    const Bytes vc = vcBlock(0x0100, {1}, {cameraTerminal(1, 0x0A), processingUnit(2, 1, 0x7F)});   // 13 + 18 + 11 bytes
    const Bytes ac = acBlock({3}, {acInputTerminal(1, 0x0201, 1), acOutputTerminal(2, 0x0101, 1)});   // 9 + 12 + 9 bytes
    const Bytes vs = vsBlock(0x81, 2, 1, {mjpegFormat(1, 1), frame(0x07, 1, 1280, 720, {333333})});
    const Bytes videoControl = interfaceDescriptor(0, 0, 0, 0x0E, 0x01);
    const Bytes videoStreaming = interfaceDescriptor(1, 0, 0, 0x0E, 0x02);
    const Bytes audioControl = interfaceDescriptor(2, 0, 0, 0x01, 0x01);

    // The second number in a message is the sum of whole class-specific descriptors, added until
    // the total is covered or they run out. In the video control block the sums are 13, 31 and 42:
    // a total of 12 stops at 13, while 41 and 400 both give 42. In the audio block a total of 31
    // gives 30, as the association after it is not class-specific.
    const struct Case {
        const char* name;
        Bytes classInterface;   // the interface and its block, before the HID interface
        const char* line;       // expected on standard error ("" for none)
        const char* parsed;     // what the parser keeps, as the model text shows it
    } cases[] = {
        {"video control header that matches", cat({videoControl, vc}), "",
         "terminals 1:201:a processing 2:7f"},
        {"video control header a byte short: its last unit is still read",
         cat({videoControl, withTotal(vc, 5, 41)}),
         "class-specific header of interface 0: wTotalLength 41, descriptors 42\n", "terminals 1:201:a processing 2:7f"},
        {"video control header past the end",
         cat({videoControl, withTotal(vc, 5, 400)}),
         "class-specific header of interface 0: wTotalLength 400, descriptors 42\n", "terminals 1:201:a processing 2:7f"},
        {"video control header shorter than its total's field",
         cat({videoControl, Bytes{4, 0x24, 0x01, 0x10}}),
         "class-specific header of interface 0: wTotalLength 0, descriptors 4\n", "uvc 10 clock 0 terminals processing"},
        {"video control header with a total of 12: the units after it go to the parser one by one",
         cat({videoControl, withTotal(vc, 5, 12)}),
         "class-specific header of interface 0: wTotalLength 12, descriptors 13\n", "terminals 1:201:a processing 2:7f"},
        {"video streaming header with a total of 1",
         cat({videoStreaming, withTotal(vs, 4, 1)}),
         "class-specific header of interface 1: wTotalLength 1, descriptors 14\n", "stream 1.0 endpoint 81"},
        {"audio control header with a total of 0",
         cat({audioControl, withTotal(ac, 5, 0)}),
         "class-specific header of interface 2: wTotalLength 0, descriptors 9\n", "inputs 1:201 outputs 2:101"},
        {"audio control header a byte long, an association descriptor after it: not read as a unit",
         cat({audioControl, withTotal(ac, 5, 31), interfaceAssociation(3, 2, 0x01)}),
         "class-specific header of interface 2: wTotalLength 31, descriptors 30\n", "inputs 1:201 outputs 2:101 units"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeUsbDriver device;
        device.setDeviceDescriptor(deviceDescriptor(kVid, kPid, 0, 0, 0));
        // Two interfaces are declared, the one under test and the HID interface, and the walk has
        // to find both whatever the class header says.
        device.setConfiguration(0, configuration(2, {c.classInterface, hidIf}));
        testing::internal::CaptureStderr();
        UsbDevInfo info(&device);
        const std::string errors = testing::internal::GetCapturedStderr();
        // Compared in full, so the row with an empty line demands silence and the others allow
        // exactly one message.
        EXPECT_EQ(errors, c.line);
        EXPECT_EQ(info.getDeviceDescriptor()->configs.front()->interfaces.size(), 2u);
        EXPECT_EQ(info.getMyHidInterfaceInfo()->interfaceNumber, 5);
        // Looks for a part of the model text, so a row names just the pieces its parser must have
        // kept.
        EXPECT_THAT(describeDescriptorModel(info), HasSubstr(c.parsed));
    }
}

TEST(UsbDevInfo, TwoAlternateSettingsWithTheSameNumberKeepTheFirst)
{
    FakeUsbDriver device;
    device.setDeviceDescriptor(deviceDescriptor(kVid, kPid, 0, 0, 0));
    // Both descriptors say interface 1, setting 1. Their endpoints, 0x81 and 0x82, tell which one
    // the model kept.
    device.setConfiguration(0, configuration(1, {interfaceDescriptor(1, 1, 1, 0x0E, 0x02),
                                                 endpointDescriptor(0x81, 0x05, 1024),
                                                 interfaceDescriptor(1, 1, 1, 0x0E, 0x02),
                                                 endpointDescriptor(0x82, 0x05, 512)}));
    UsbDevInfo info(&device);
    const MyUsb_interface_descriptor* ifp =
        info.getDeviceDescriptor()->configs.front()->getUsbInterfaceDesp(1, 1);
    ASSERT_NE(ifp, nullptr);
    EXPECT_EQ(ifp->endpoints.front()->bEndpointAddress, 0x81);
    // The second setting is dropped. It neither replaces the first nor is added beside it.
    EXPECT_EQ(info.getDeviceDescriptor()->configs.front()->interfaces.at(1)->altSettings.size(), 1u);
}

TEST(UsbDevInfo, Uac2ControlHeaderKeepsTheInterfacesAfterIt)
{
    // The 2.0 header's bytes 5-6 are its category and the low byte of wTotalLength (0x0908 here,
    // far past the configuration); read there, the block would swallow the HID interface.
    Bytes ac2 = ac2Block({acInputTerminal(1, 0x0201, 2), acOutputTerminal(2, 0x0101, 1)});
    FakeUsbDriver device;
    device.setDeviceDescriptor(deviceDescriptor(kVid, kPid, 0, 0, 0));
    Bytes hidReport = vendorReportDescriptor(kVendorReports);
    // Protocol 0x20 marks the two audio interfaces as audio class 2.0. The HID interface comes
    // last, so it is reached only if the audio block ends where it should.
    device.setConfiguration(
        0, configuration(3, {interfaceDescriptor(0, 0, 0, 0x01, 0x01, 0x20), ac2,
                             interfaceDescriptor(1, 0, 0, 0x01, 0x02, 0x20),
                             interfaceDescriptor(2, 0, 1, 0x03, 0),
                             hidDescriptor(static_cast<uint16_t>(hidReport.size())),
                             endpointDescriptor(0x81, 0x03, 64)}));
    device.setHidReportDescriptor(2, hidReport);
    UsbDevInfo info(&device);

    EXPECT_EQ(info.getDeviceDescriptor()->configs.front()->interfaces.size(), 3u);
    EXPECT_EQ(info.getMyHidInterfaceInfo()->interfaceNumber, 2);
    // Finding report 11 shows that the walk got past the audio block and that the HID request went
    // to interface 2, where the fake has its answer.
    ASSERT_NE(info.getMyHidReport(11), nullptr);
    EXPECT_EQ(info.getMyHidReport(11)->size, 35);
    ASSERT_NE(info.getMyAudioCtrlInterfaceInfo(), nullptr);
    EXPECT_EQ(info.getMyAudioCtrlInterfaceInfo()->interfaceNumber, 0);
    EXPECT_EQ(info.getUacParserTools()->getUacAudioCtrlInterface()->bcdADC, 0x0200);
}

TEST(UsbDevInfo, HidReportDescriptorReplacesAnEarlierOne)
{
    FakeUsbDriver device;
    device.setDeviceDescriptor(deviceDescriptor(kVid, kPid, 0, 0, 0));
    // The two descriptors declare different ids, so each lookup below tells which of them is in
    // use.
    Bytes first = vendorReportDescriptor({{1, HID_REPORT_KIND_INPUT, 8}});
    Bytes second = vendorReportDescriptor({{2, HID_REPORT_KIND_OUTPUT, 4}});
    device.setConfiguration(
        0, configuration(2, {interfaceDescriptor(0, 0, 1, 0x03, 0), hidDescriptor(static_cast<uint16_t>(first.size())),
                             endpointDescriptor(0x81, 0x03, 8),
                             interfaceDescriptor(1, 0, 1, 0x03, 0), hidDescriptor(static_cast<uint16_t>(second.size())),
                             endpointDescriptor(0x82, 0x03, 8)}));
    device.setHidReportDescriptor(0, first);
    device.setHidReportDescriptor(1, second);
    UsbDevInfo info(&device);
    // The second HID interface replaces the parser of the first, and the reports are not merged.
    // The interface summary follows the last one as well.
    EXPECT_EQ(info.getMyHidReport(1), nullptr);
    ASSERT_NE(info.getMyHidReport(2), nullptr);
    EXPECT_EQ(info.getMyHidInterfaceInfo()->interfaceNumber, 1);
}

TEST(UsbDevInfo, UnansweredHidReportDescriptorLeavesNoParser)
{
    // Used just for its configuration bytes. The model reads from the plain fake, which has no HID
    // report descriptor to give.
    CaptureDevice capture;
    FakeUsbDriver device;
    device.setDeviceDescriptor(deviceDescriptor(kVid, kPid, 0, 0, 0));
    device.setConfiguration(0, capture.config);   // no answer to the HID request
    UsbDevInfo info(&device);
    // With no parser, the report lookup below must answer null and not go through the missing
    // object.
    EXPECT_EQ(info.getHidParserTools(), nullptr);
    EXPECT_EQ(info.getMyHidReport(11), nullptr);
    // The summary is filled from the configuration, so it does not depend on the report descriptor
    // being answered.
    EXPECT_EQ(info.getMyHidInterfaceInfo()->interfaceNumber, 4);
}

TEST(UsbDevInfo, ClassBlockAfterTheEndpointStillReachesTheParser)
{
    Bytes vs = vsBlock(0x81, 2, 1, {mjpegFormat(1, 1), frame(0x07, 1, 1280, 720, {333333})});
    FakeUsbDriver device;
    device.setDeviceDescriptor(deviceDescriptor(kVid, kPid, 0, 0, 0));
    // The streaming block follows the endpoint descriptor here, so the walk files it under the
    // endpoint. The parser has to be given the endpoint's extra bytes too, or the formats would be
    // lost.
    device.setConfiguration(0, configuration(2, {interfaceDescriptor(0, 0, 0, 0x0E, 0x01), vcBlock(0x0100, {1}, {}),
                                                 interfaceDescriptor(1, 0, 1, 0x0E, 0x02),
                                                 endpointDescriptor(0x81, 0x02, 512), vs}));
    UsbDevInfo info(&device);
    const UvcStreamingInterface* stream = info.getUvcParserTools()->getUvcStreamInterface(1);
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(stream->formats.size(), 1u);
    EXPECT_EQ(stream->formats.front().frames.size(), 1u);
    const MyUsb_interface_descriptor* ifp = info.getDeviceDescriptor()->configs.front()->getUsbInterfaceDesp(1, 0);
    ASSERT_NE(ifp, nullptr);
    EXPECT_EQ(ifp->endpoints.front()->extra, vs);   // the bytes stay where the device put them
    ASSERT_NE(info.getMyVideoStreamInterfaceInfo(), nullptr);
    // The late class block does not disturb the summary, which still takes its address from the
    // endpoint descriptor.
    EXPECT_EQ(info.getMyVideoStreamInterfaceInfo()->endpointAddress, 0x81);
}
