// The descriptor model through the libusb loader against the simulated bus (devsim): the
// capture device models, and the replay model presenting real cameras' descriptors under the ids
// of a device-table row.
#include "morvane/descriptors/HidParserTools.h"
#include "morvane/descriptors/UsbDevInfo.h"
#include "morvane/descriptors/UvcParserTools.h"
#include "morvane/descriptors/UvcStreamCtrlInfo.h"
#include "morvane/descriptors/VendorFormModel.h"
#include "morvane/driver/DevUsbSwEnc.h"
#include "morvane/loader/LibUsb_LoadLib.h"

#include "devsim/devsim.h"
#include "tolvex/devicedb/DralDeviceIds.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// The control API of the simulated libusb that the loader opened.
struct SimulatedBus {
    decltype(&devsim_plug) plug = nullptr;
    decltype(&devsim_unplug_all) unplugAll = nullptr;
    decltype(&devsim_log_count) logCount = nullptr;
    decltype(&devsim_log_get) logGet = nullptr;
    decltype(&devsim_log_clear) logClear = nullptr;
    decltype(&devsim_fault_init) faultInit = nullptr;
    decltype(&devsim_inject_fault) injectFault = nullptr;

    bool bind(const std::string& path)
    {
        void* handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
        if (!handle)
            return false;
        plug = reinterpret_cast<decltype(plug)>(dlsym(handle, "devsim_plug"));
        unplugAll = reinterpret_cast<decltype(unplugAll)>(dlsym(handle, "devsim_unplug_all"));
        logCount = reinterpret_cast<decltype(logCount)>(dlsym(handle, "devsim_log_count"));
        logGet = reinterpret_cast<decltype(logGet)>(dlsym(handle, "devsim_log_get"));
        logClear = reinterpret_cast<decltype(logClear)>(dlsym(handle, "devsim_log_clear"));
        faultInit = reinterpret_cast<decltype(faultInit)>(dlsym(handle, "devsim_fault_init"));
        injectFault = reinterpret_cast<decltype(injectFault)>(dlsym(handle, "devsim_inject_fault"));
        dlclose(handle);   // the loader keeps its own reference
        return plug && unplugAll && logCount && logGet && logClear && faultInit && injectFault;
    }
};

// A driver that opens a device by its ids through the loaded libusb and sends control transfers
// the way the libusb driver does (true for any non-negative result). Before the descriptors are
// read it detaches the kernel drivers: on Linux a request to an interface that a kernel driver
// holds (the HID report descriptor's) fails.
class LoadedLibUsbDriver : public DevUsbSwEnc {
public:
    LoadedLibUsbDriver(int vid, int pid) : DevUsbSwEnc(nullptr, nullptr)
    {
        if (g_libusb.libusb_init(&m_context) != 0)
            return;
        m_handle = g_libusb.libusb_open_device_with_vid_pid(m_context, static_cast<uint16_t>(vid),
                                                           static_cast<uint16_t>(pid));
        for (int i = 0; m_handle && i < 8; ++i) {
            if (g_libusb.libusb_kernel_driver_active(m_handle, i) == 1)
                g_libusb.libusb_detach_kernel_driver(m_handle, i);
        }
    }
    ~LoadedLibUsbDriver() override
    {
        if (m_handle)
            g_libusb.libusb_close(m_handle);
        if (m_context)
            g_libusb.libusb_exit(m_context);
    }
    bool isOk() override { return m_handle != nullptr; }
    void attachHw(IDevHandle*) override {}
    void detatchHw() override {}
    bool usb_control_msg(int requestType, int request, int value, int index, char* data, int length,
                         int timeoutMs) override
    {
        if (!m_handle)
            return false;
        return g_libusb.libusb_control_transfer(m_handle, requestType & 0xFF, request & 0xFF,
                                                value & 0xFFFF, index & 0xFFFF,
                                                reinterpret_cast<unsigned char*>(data), length & 0xFFFF,
                                                timeoutMs) >= 0;
    }

private:
    libusb_context* m_context = nullptr;
    libusb_device_handle* m_handle = nullptr;
};

struct ControlSetup {
    int requestType, request, value, index, length;
    bool operator==(const ControlSetup& o) const
    {
        return requestType == o.requestType && request == o.request && value == o.value &&
               index == o.index && length == o.length;
    }
};

std::ostream& operator<<(std::ostream& os, const ControlSetup& s)
{
    return os << std::hex << "{" << s.requestType << " " << s.request << " " << s.value << " "
              << s.index << " " << std::dec << s.length << "}";
}

class SimulatedDevice : public testing::Test {
protected:
    void SetUp() override
    {
        m_loader = std::make_unique<LibUsb_LoadLib>();
        if (!m_loader->isLibLoaded() || !m_bus.bind(m_loader->getLibPath()))
            GTEST_SKIP() << "the simulated libusb is not beside the test executable";
        m_bus.unplugAll();
        m_bus.logClear();
    }
    void TearDown() override
    {
        if (m_bus.unplugAll)
            m_bus.unplugAll();
        m_loader.reset();
    }

    // The control transfers the bus received, as setup packets.
    std::vector<ControlSetup> controlRequests() const
    {
        std::vector<ControlSetup> out;
        for (size_t i = 0; i < m_bus.logCount(); ++i) {
            devsim_log_entry e{};
            if (m_bus.logGet(i, &e) != 0 || e.kind != DEVSIM_LOG_TRANSFER || e.endpoint != 0)
                continue;
            const unsigned char* s = e.setup;
            out.push_back({s[0], s[1], s[2] | s[3] << 8, s[4] | s[5] << 8, s[6] | s[7] << 8});
        }
        return out;
    }

    std::unique_ptr<LibUsb_LoadLib> m_loader;
    SimulatedBus m_bus;
};

std::string testdata(const std::string& name)
{
    return std::string(MORVANE_TESTDATA_DIR) + "/" + name;
}

} // namespace

TEST_F(SimulatedDevice, CaptureDeviceAttachRequestsAndModel)
{
    const DralDeviceId id = kDralUvcMaker1;
    ASSERT_GT(m_bus.plug("capture manufacturer=Maker product=Capture serial=A1B2"), 0);
    LoadedLibUsbDriver driver(id.vid, id.pid);
    ASSERT_TRUE(driver.isOk());
    m_bus.logClear();

    testing::internal::CaptureStderr();
    UsbDevInfo info(&driver);
    std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(errors, "unsupported descriptor subtype: 13\n");   // the colour-matching descriptor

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
    std::vector<ControlSetup> got = controlRequests();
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
            LoadedLibUsbDriver driver(id.vid, id.pid);
            if (!driver.isOk())
                continue;
            found = true;
            UsbDevInfo info(&driver);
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

TEST_F(SimulatedDevice, ShortConfigurationAnswerLeavesNoStaleBytes)
{
    const DralDeviceId id = kDralUvcMaker1;
    int device = m_bus.plug("capture");
    ASSERT_GT(device, 0);
    devsim_fault fault{};
    m_bus.faultInit(&fault, DEVSIM_FAULT_SHORT);
    fault.endpoint = 0;
    fault.value = 0x0200;
    fault.skip = 1;            // the 9-byte request goes through
    fault.short_length = 100;
    ASSERT_GT(m_bus.injectFault(device, &fault), 0);

    LoadedLibUsbDriver driver(id.vid, id.pid);
    ASSERT_TRUE(driver.isOk());
    testing::internal::CaptureStderr();
    UsbDevInfo info(&driver);
    testing::internal::GetCapturedStderr();
    const MyUsb_config_descriptor& config = *info.getDeviceDescriptor()->configs.at(0);
    ASSERT_GT(config.raw.size(), 100u);
    for (size_t i = 100; i < config.raw.size(); ++i)
        ASSERT_EQ(config.raw[i], 0) << i;
    EXPECT_EQ(info.getMyHidInterfaceInfo()->interfaceNumber, 0xFF);   // cut off
}

TEST_F(SimulatedDevice, DeviceThatStallsEverythingGivesAnEmptyModel)
{
    const DralDeviceId id = kDralUvcMaker1;
    int device = m_bus.plug("capture");
    ASSERT_GT(device, 0);
    LoadedLibUsbDriver driver(id.vid, id.pid);
    ASSERT_TRUE(driver.isOk());
    devsim_fault fault{};
    m_bus.faultInit(&fault, DEVSIM_FAULT_STALL);
    fault.count = 0;   // every transfer
    ASSERT_GT(m_bus.injectFault(device, &fault), 0);
    UsbDevInfo info(&driver);
    EXPECT_TRUE(info.getDeviceDescriptor()->configs.empty());
    EXPECT_EQ(info.getMyHidReport(1), nullptr);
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
        LoadedLibUsbDriver driver(id.vid, id.pid);
        ASSERT_TRUE(driver.isOk());
        testing::internal::CaptureStderr();
        UsbDevInfo info(&driver);
        std::string errors = testing::internal::GetCapturedStderr();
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
        m_bus.unplugAll();
    }
}
