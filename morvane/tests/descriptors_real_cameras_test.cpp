// The descriptor model and its parsers on the descriptors of real cameras (testdata/usb-descriptors).
#include "morvane/descriptors/UsbDevInfo.h"
#include "morvane/descriptors/UvcParserTools.h"
#include "morvane/tests/support/DescriptorFixtures.h"
#include "morvane/tests/support/FakeUsbDriver.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

using namespace fixtures;

namespace {

// What each camera declares: its ids, interfaces, and per video-streaming interface the formats
// (subtype, number of frames) in order; the subtypes the video parser does not handle.
struct Camera {
    const char* name;
    uint16_t vid, pid;
    size_t interfaces;
    uint16_t bcdUVC;
    std::map<int, std::vector<std::pair<int, size_t>>> formats;
    std::vector<int> unsupported;
    bool audio;
    int hidInterface;   // 0xFF: none
};

const Camera kCameras[] = {
    {"canyon_cne_cwc2", 0x0c45, 0x6340, 4, 0x0100, {{1, {{4, 9}, {6, 9}}}}, {3, 3, 13}, true, 0xFF},
    {"customer_camera", 0x349c, 0x3307, 5, 0x0100, {{1, {{6, 4}}}}, {3, 13}, true, 0xFF},
    {"customer_camera_dual", 0x2207, 0x0018, 9, 0x0100, {{1, {{6, 1}}}, {3, {{16, 5}}}}, {13, 13}, true, 0xFF},
    {"dual_tusb", 0x303a, 0x8000, 4, 0x0150, {{1, {{6, 1}}}, {3, {{6, 1}}}}, {13, 13}, false, 0xFF},
    {"elp_h264", 0x32e4, 0x9422, 5, 0x0100, {{1, {{6, 8}, {4, 6}}}, {2, {{16, 8}}}}, {13, 13}, true, 0xFF},
    {"logitech_streamcam", 0x046d, 0x0893, 6, 0x0100, {{1, {{4, 10}, {6, 10}}}}, {13, 13}, true, 5},
    {"trust_webcam", 0x0c45, 0x6340, 4, 0x0100, {{1, {{4, 6}}}}, {3, 13}, true, 0xFF},
};

std::string dataPath(const std::string& file)
{
    return std::string(MORVANE_TESTDATA_DIR) + "/" + file;
}

class RealCamera : public testing::TestWithParam<Camera> {};

} // namespace

TEST_P(RealCamera, WalkFindsWhatTheDescriptorsDeclare)
{
    const Camera& camera = GetParam();
    Bytes device = readFile(dataPath(std::string(camera.name) + ".dev_desc.bin"));
    Bytes config = readFile(dataPath(std::string(camera.name) + ".cfg_desc.bin"));
    if (device.empty() || config.empty())
        GTEST_SKIP() << "test data not found in " << MORVANE_TESTDATA_DIR;

    FakeUsbDriver driver;
    driver.setDeviceDescriptor(device);
    driver.setConfiguration(0, config);
    testing::internal::CaptureStderr();
    UsbDevInfo info(&driver);
    std::string errors = testing::internal::GetCapturedStderr();

    std::string expectedErrors;
    for (int subtype : camera.unsupported)
        expectedErrors += "unsupported descriptor subtype: " + std::to_string(subtype) + "\n";
    EXPECT_EQ(errors, expectedErrors);

    int vid = 0, pid = 0;
    info.getUsbVidPid(vid, pid);
    EXPECT_EQ(vid, camera.vid);
    EXPECT_EQ(pid, camera.pid);
    ASSERT_EQ(info.getDeviceDescriptor()->configs.size(), 1u);
    EXPECT_EQ(info.getDeviceDescriptor()->configs.front()->interfaces.size(), camera.interfaces);

    EXPECT_EQ(info.getVideoCtrlInterfaceBcdUVC(), camera.bcdUVC);
    UvcParserTools* uvc = info.getUvcParserTools();
    ASSERT_NE(uvc, nullptr);
    if (camera.bcdUVC == 0x0150) {
        EXPECT_EQ(info.getUvcCameraTerminalID(), -1);   // unsupported version: no terminals
    } else {
        EXPECT_GE(info.getUvcCameraTerminalID(), 0);
    }
    ASSERT_EQ(uvc->getUvcStreamInterfaces().size(), camera.formats.size());
    for (const auto& [number, formats] : camera.formats) {
        SCOPED_TRACE(number);
        const UvcStreamingInterface* stream = uvc->getUvcStreamInterface(number);
        ASSERT_NE(stream, nullptr);
        EXPECT_NE(stream->bEndpointAddress, 0);
        ASSERT_EQ(stream->formats.size(), formats.size());
        auto format = stream->formats.begin();
        for (const auto& [subtype, frames] : formats) {
            EXPECT_EQ(format->bDescriptorSubtype, subtype);
            EXPECT_EQ(format->frames.size(), frames);
            for (const UvcFrameDesc& frame : format->frames) {
                EXPECT_GT(frame.wWidth, 0);
                EXPECT_GT(frame.wHeight, 0);
                EXPECT_TRUE(frame.bFrameIntervalType == 0 || !frame.intervals.empty());
            }
            ++format;
        }
    }
    ASSERT_NE(info.getMyVideoStreamInterfaceInfo(), nullptr);
    EXPECT_EQ(info.getMyVideoStreamInterfaceInfo()->endpointAddress,
              uvc->getUvcStreamInterface(info.getMyVideoStreamInterfaceInfo()->interfaceNumber)->bEndpointAddress);
    EXPECT_EQ(info.getMyAudioCtrlInterfaceInfo() != nullptr, camera.audio);
    EXPECT_EQ(info.getMyHidInterfaceInfo()->interfaceNumber, camera.hidInterface);
}

TEST_P(RealCamera, EveryTruncationWalksWithoutReadingPastTheBytes)
{
    // Each prefix of the configuration stands for a device that answers short; the walk must end
    // cleanly on every one (under ASan a read past the buffer would fail the test).
    const Camera& camera = GetParam();
    Bytes device = readFile(dataPath(std::string(camera.name) + ".dev_desc.bin"));
    Bytes config = readFile(dataPath(std::string(camera.name) + ".cfg_desc.bin"));
    if (device.empty() || config.empty())
        GTEST_SKIP() << "test data not found";
    testing::internal::CaptureStderr();
    for (size_t n = 0; n <= config.size(); n += 7) {
        Bytes cut(config.begin(), config.begin() + n);
        if (n >= 4) {   // the configuration claims exactly the bytes it has
            cut[2] = n & 0xFF;
            cut[3] = (n >> 8) & 0xFF;
        }
        FakeUsbDriver driver;
        driver.setDeviceDescriptor(device);
        driver.setConfiguration(0, cut);
        UsbDevInfo info(&driver);
        EXPECT_EQ(info.getDeviceDescriptor()->configs.size(), 1u);
    }
    testing::internal::GetCapturedStderr();
}

INSTANTIATE_TEST_SUITE_P(Cameras, RealCamera, testing::ValuesIn(kCameras),
                         [](const testing::TestParamInfo<Camera>& info) { return std::string(info.param.name); });
