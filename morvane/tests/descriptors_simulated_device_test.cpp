// The descriptor model as the libusb driver builds it on attach, against the simulated bus
// (devsim): the capture device models, and the replay model presenting real cameras' descriptors
// under the ids of a device-table row.
#include "morvane/descriptors/HidParserTools.h"
#include "morvane/descriptors/UsbDevInfo.h"
#include "morvane/descriptors/UvcParserTools.h"
#include "morvane/descriptors/UvcStreamCtrlInfo.h"
#include "morvane/descriptors/VendorFormModel.h"
#include "morvane/driver/LibUsbUvc.h"
#include "morvane/hid/IHidTools.h"
#include "morvane/tests/support/DescriptorFixtures.h"
#include "morvane/tests/support/DescriptorModelText.h"
#include "morvane/tests/support/FlashTestSupport.h"
#include "morvane/tests/support/LibUsbDriverFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using fixtures::Bytes;

namespace {

class SimulatedDevice : public LibUsbDriverFixture {
protected:
    // Attaches a libusb driver to the device of these ids at the first location; the descriptor
    // model is the one it built.
    std::unique_ptr<LibUsbUvc> attach(const DralDeviceId& id)
    {
        m_handles.push_back(makeHandle(id));
        auto driver = std::make_unique<LibUsbUvc>(m_handles.back().get(), &m_timer);
        driver->attachHw(m_handles.back().get());
        return driver;
    }

    // The model a libusb driver builds of a device replaying these descriptors under the ids of a
    // table row; what the attach wrote on standard error goes to `errors`.
    std::string replayedModel(const Bytes& device, const Bytes& config, std::string& errors)
    {
        const DralDeviceId id = kDralUvcNorvik1;
        const std::string spec = "replay device=" + m_files.write("replay.dev_desc.bin", device) +
                                 " config=" + m_files.write("replay.cfg_desc.bin", config) +
                                 " vid=" + std::to_string(id.vid) + " pid=" + std::to_string(id.pid);
        if (m_bus.plug(spec) <= 0) {
            ADD_FAILURE() << "cannot plug " << spec;
            return {};
        }
        testing::internal::CaptureStderr();
        std::unique_ptr<LibUsbUvc> driver = attach(id);
        errors = testing::internal::GetCapturedStderr();
        std::string model = driver->isOk() ? describeDescriptorModel(*driver->getDescriptorModel()) : "not attached";
        driver.reset();
        m_bus.unplugAll();
        return model;
    }

    std::vector<std::unique_ptr<DeviceEnumInfo>> m_handles;
    TempFiles m_files;
};

std::string testdata(const std::string& name)
{
    return std::string(MORVANE_TESTDATA_DIR) + "/" + name;
}

// The recorded cameras and the interface of the one with a HID interface.
const char* const kCameraNames[] = {"canyon_cne_cwc2", "customer_camera",    "customer_camera_dual", "dual_tusb",
                                    "elp_h264",        "logitech_streamcam", "trust_webcam"};
const std::string kCameraWithHid = "logitech_streamcam";
constexpr int kCameraHidInterface = 5;

// The first class-specific header (type 0x24, subtype 1) inside an interface of this class and
// subclass, walked by each descriptor's own length; offset 0 when there is none.
struct ClassHeader {
    size_t offset = 0;
    int interfaceNumber = -1;
};

ClassHeader findClassHeader(const Bytes& config, int interfaceClass, int subClass)
{
    int number = -1, currentClass = -1, currentSubClass = -1;
    for (size_t at = 0; at + 3 <= config.size() && config[at] >= 2; at += config[at]) {
        if (config[at + 1] == 0x04 && at + 9 <= config.size()) {
            number = config[at + 2];
            currentClass = config[at + 5];
            currentSubClass = config[at + 6];
        } else if (config[at + 1] == 0x24 && config[at + 2] == 1 && currentClass == interfaceClass &&
                   currentSubClass == subClass) {
            return {at, number};
        }
    }
    return {};
}

} // namespace

TEST_F(SimulatedDevice, CaptureDeviceAttachRequestsAndModel)
{
    const DralDeviceId id = kDralUvcMaker1;
    ASSERT_GT(m_bus.plug("capture manufacturer=Maker product=Capture serial=A1B2"), 0);
    m_log.clear();

    testing::internal::CaptureStderr();
    std::unique_ptr<LibUsbUvc> driver = attach(id);
    std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(errors, "unsupported descriptor subtype: 13\n");   // the colour-matching descriptor
    ASSERT_TRUE(driver->isOk());
    UsbDevInfo& info = *driver->getDescriptorModel();

    const MyUsb_config_descriptor& config = *info.getDeviceDescriptor()->configs.at(0);
    const MyHidReport* firstReport = info.getMyHidReport(1);
    ASSERT_NE(firstReport, nullptr);
    HidParserTools* hid = info.getHidParserTools();
    ASSERT_NE(hid, nullptr);
    std::vector<ControlSetup> expected = {
        {0x80, 6, 0x0100, 0, 18},
        {0x80, 6, 0x0300, 0, 64}, {0x80, 6, 0x0301, 0x0409, 512},
        {0x80, 6, 0x0300, 0, 64}, {0x80, 6, 0x0302, 0x0409, 512},
        {0x80, 6, 0x0300, 0, 64}, {0x80, 6, 0x0303, 0x0409, 512},
        {0x80, 6, 0x0200, 0, 9}, {0x80, 6, 0x0200, 0, static_cast<int>(config.raw.size())},
        {0x81, 6, 0x2200, 4, -1},
    };
    // Every control transfer of the attach is a request of the model.
    std::vector<ControlSetup> got = m_log.controlSetups();
    ASSERT_EQ(got.size(), expected.size());
    expected.back().length = got.back().length;   // the report descriptor's own length
    EXPECT_EQ(got, expected);
    EXPECT_GT(got.back().length, 0);

    int vid = 0, pid = 0;
    info.getUsbVidPid(vid, pid);
    EXPECT_EQ(vid, id.vid);
    EXPECT_EQ(pid, id.pid);
    EXPECT_STREQ(info.getManufactureStr(), "Maker");
    EXPECT_STREQ(info.getProductStr(), "Capture");
    EXPECT_STREQ(info.getSeriesNumStr(), "A1B2");
    EXPECT_EQ(config.wTotalLength, config.raw.size());

    EXPECT_EQ(info.getMyHidInterfaceInfo()->interfaceNumber, 4);
    ASSERT_NE(info.getMyVideoCtrlInterfaceInfo(), nullptr);
    EXPECT_EQ(info.getMyVideoCtrlInterfaceInfo()->interfaceNumber, 0);
    ASSERT_NE(info.getMyVideoStreamInterfaceInfo(), nullptr);
    EXPECT_EQ(info.getMyVideoStreamInterfaceInfo()->interfaceNumber, 1);
    EXPECT_EQ(info.getMyVideoStreamInterfaceInfo()->endpointAddress, 0x83);
    ASSERT_NE(info.getMyAudioCtrlInterfaceInfo(), nullptr);
    EXPECT_EQ(info.getMyAudioCtrlInterfaceInfo()->interfaceNumber, 2);
    EXPECT_EQ(info.getVideoCtrlInterfaceBcdUVC(), 0x0100);
    EXPECT_GE(info.getUvcCameraTerminalID(), 1);
    EXPECT_GE(info.getUvcProcessingUnitsID(), 1);
    EXPECT_GE(info.getUvcSelectorUnitsID(), 1);

    const UvcStreamingInterface* stream = info.getUvcParserTools()->getUvcStreamInterface(1);
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(stream->formats.size(), 2u);   // YUY2 and MJPEG
    for (const UvcFormatDesc& format : stream->formats)
        EXPECT_EQ(format.frames.size(), 3u);   // 1920x1080, 1280x720, 720x480
    UvcStreamCtrlInfo ctrl{};
    EXPECT_TRUE(info.getUvcParserTools()->uvc_get_stream_ctrl_format_size(&ctrl, 0, 1920, 1080, 30));

    // Every report of the vendor family, as the model's descriptor declares it.
    for (const MyHidReport& row : g_zt410DefaultPidReport) {
        const MyHidReport* report = info.getMyHidReport(row.reportId);
        ASSERT_NE(report, nullptr) << row.reportId;
        EXPECT_EQ(report->kind, row.kind) << row.reportId;
        EXPECT_EQ(report->size, row.size) << row.reportId;
    }
}

TEST_F(SimulatedDevice, VendorFormModelGetsTheDefaultReports)
{
    for (const char* model : {"capture-vendor", "capture-vendor-firm3"}) {
        SCOPED_TRACE(model);
        int device = m_bus.plug(model);
        ASSERT_GT(device, 0);
        testing::internal::CaptureStderr();
        bool found = false;
        for (const DralDeviceId& id : kVendorFormModelIds) {
            std::unique_ptr<LibUsbUvc> driver = attach(id);
            if (!driver->isOk())
                continue;
            found = true;
            UsbDevInfo& info = *driver->getDescriptorModel();
            HidParserTools* hid = info.getHidParserTools();
            ASSERT_NE(hid, nullptr);
            // The descriptor declares reports 1 to 8; 9 to 19 come from the default table.
            for (const MyHidReport& row : g_zt410DefaultPidReport) {
                const MyHidReport* report = info.getMyHidReport(row.reportId);
                ASSERT_NE(report, nullptr) << row.reportId;
                EXPECT_EQ(report->kind, row.kind);
                EXPECT_EQ(report->size, row.size);
            }
            EXPECT_EQ(hid->getReportLength(9), 0);    // not in the descriptor
            EXPECT_GT(hid->getReportLength(4), 0);    // in the descriptor
        }
        testing::internal::GetCapturedStderr();
        EXPECT_TRUE(found);
        m_bus.unplugAll();
    }
}

TEST_F(SimulatedDevice, ShortConfigurationAnswerKeepsOnlyWhatArrived)
{
    const DralDeviceId id = kDralUvcMaker1;
    int device = m_bus.plug("capture");
    ASSERT_GT(device, 0);
    devsim_fault fault = busFault(DEVSIM_FAULT_SHORT);
    fault.endpoint = 0;
    fault.value = 0x0200;
    fault.skip = 1;            // the 9-byte request goes through
    fault.short_length = 100;
    ASSERT_GT(injectFault(device, fault), 0);

    testing::internal::CaptureStderr();
    std::unique_ptr<LibUsbUvc> driver = attach(id);
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(driver->isOk());
    UsbDevInfo& info = *driver->getDescriptorModel();
    const MyUsb_config_descriptor& config = *info.getDeviceDescriptor()->configs.at(0);
    EXPECT_EQ(config.raw.size(), 100u);   // what arrived, nothing after it
    EXPECT_GT(config.wTotalLength, 100);
    EXPECT_EQ(info.getMyHidInterfaceInfo()->interfaceNumber, 0xFF);   // cut off
}

TEST_F(SimulatedDevice, DeviceThatStallsEverythingGivesAnEmptyModel)
{
    const DralDeviceId id = kDralUvcMaker1;
    int device = m_bus.plug("capture");
    ASSERT_GT(device, 0);
    devsim_fault fault = busFault(DEVSIM_FAULT_STALL);
    fault.count = 0;   // every transfer
    ASSERT_GT(injectFault(device, fault), 0);
    std::unique_ptr<LibUsbUvc> driver = attach(id);
    ASSERT_TRUE(driver->isOk());   // the device is open; it answers nothing
    UsbDevInfo& info = *driver->getDescriptorModel();
    EXPECT_TRUE(info.getDeviceDescriptor()->configs.empty());
    EXPECT_EQ(info.getMyHidReport(1), nullptr);
    ASSERT_NE(driver->getHidTools(), nullptr);   // a channel without reports
    unsigned char report[kVendorHidReportBufferSize] = {HID_RPT_I2C_READ_REQUEST};
    EXPECT_EQ(driver->getHidTools()->hidReportWrite(report, 4), -1);
}

// Real cameras' descriptors, replayed under the ids of a device-table row.
TEST_F(SimulatedDevice, ReplayedCamerasUnderATableRow)
{
    struct Camera {
        const char* name;
        size_t streams;
        size_t unsupportedLines;
    } cameras[] = {
        {"canyon_cne_cwc2", 1, 3}, {"customer_camera", 1, 2}, {"customer_camera_dual", 2, 2},
        {"dual_tusb", 2, 2},       {"elp_h264", 2, 2},        {"logitech_streamcam", 1, 2},
        {"trust_webcam", 1, 2},
    };
    const DralDeviceId id = kDralUvcNorvik1;
    for (const Camera& camera : cameras) {
        SCOPED_TRACE(camera.name);
        std::string spec = "replay files=" + testdata(camera.name) + " vid=" + std::to_string(id.vid) +
                           " pid=" + std::to_string(id.pid);
        if (m_bus.plug(spec.c_str()) <= 0) {
            ADD_FAILURE() << "cannot plug " << spec;
            continue;
        }
        testing::internal::CaptureStderr();
        std::unique_ptr<LibUsbUvc> driver = attach(id);
        std::string errors = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(driver->isOk());
        UsbDevInfo& info = *driver->getDescriptorModel();
        size_t lines = 0;
        for (char c : errors)
            lines += c == '\n';
        EXPECT_EQ(lines, camera.unsupportedLines);

        int vid = 0, pid = 0;
        info.getUsbVidPid(vid, pid);
        EXPECT_EQ(vid, id.vid);
        EXPECT_EQ(pid, id.pid);
        ASSERT_NE(info.getUvcParserTools(), nullptr);
        EXPECT_EQ(info.getUvcParserTools()->getUvcStreamInterfaces().size(), camera.streams);
        for (const auto& entry : info.getUvcParserTools()->getUvcStreamInterfaces())
            EXPECT_FALSE(entry.second->formats.empty());
        driver.reset();
        m_bus.unplugAll();
    }
}

// Real cameras ship class-specific headers whose wTotalLength is a byte off the descriptors that
// follow them. The walk steps by each descriptor's own length, so such a device keeps every
// interface, summary and parsed unit that its exact bytes give; the header costs one line on
// standard error.
TEST_F(SimulatedDevice, ClassHeaderLengthOffByOneKeepsTheWholeConfiguration)
{
    const struct Slip {
        const char* name;
        int interfaceClass;
        int subClass;
        size_t lengthField;   // offset of wTotalLength in the header
        int delta;
    } slips[] = {
        {"audio control header one byte short", 0x01, 0x01, 5, -1},
        {"audio control header one byte long", 0x01, 0x01, 5, +1},
        {"video control header one byte short", 0x0E, 0x01, 5, -1},
        {"video control header one byte long", 0x0E, 0x01, 5, +1},
        {"video streaming header one byte short", 0x0E, 0x02, 4, -1},
        {"video streaming header one byte long", 0x0E, 0x02, 4, +1},
    };
    for (const char* camera : kCameraNames) {
        SCOPED_TRACE(camera);
        const Bytes device = fixtures::readFile(testdata(std::string(camera) + ".dev_desc.bin"));
        const Bytes config = fixtures::readFile(testdata(std::string(camera) + ".cfg_desc.bin"));
        ASSERT_FALSE(device.empty() || config.empty()) << "no recorded descriptors in " << MORVANE_TESTDATA_DIR;
        std::string exactErrors;
        const std::string exact = replayedModel(device, config, exactErrors);
        ASSERT_NE(exact.find("  interface "), std::string::npos) << exact;
        if (camera == kCameraWithHid) {
            EXPECT_NE(exact.find("hid summary " + std::to_string(kCameraHidInterface) + "."), std::string::npos)
                << exact;
        }

        for (const Slip& slip : slips) {
            const ClassHeader header = findClassHeader(config, slip.interfaceClass, slip.subClass);
            if (header.offset == 0)
                continue;   // the camera has no such interface
            SCOPED_TRACE(slip.name);
            Bytes slipped = config;
            const size_t field = header.offset + slip.lengthField;
            const int descriptors = slipped[field] | slipped[field + 1] << 8;   // the recorded totals are exact
            const int declared = descriptors + slip.delta;
            slipped[field] = declared & 0xFF;
            slipped[field + 1] = declared >> 8;

            std::string errors;
            EXPECT_EQ(replayedModel(device, slipped, errors), exact);
            const std::string line = "class-specific header of interface " + std::to_string(header.interfaceNumber) +
                                     ": wTotalLength " + std::to_string(declared) + ", descriptors " +
                                     std::to_string(descriptors) + "\n";
            const size_t at = errors.find(line);
            ASSERT_NE(at, std::string::npos) << errors;
            EXPECT_EQ(errors.erase(at, line.size()), exactErrors);
        }
    }
}
