// lsusb -v (usbutils, built on libusb) against the models on the simulated bus.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/testing/TiedChildProcess.h"
#include "devsim/models/capture/ClassDescriptors.h"

using namespace devsim::capture;

namespace {

// Runs the real lsusb on simulated devices and checks its text, so that a parser from outside the
// simulator judges the descriptors. Each test first asks the shell whether lsusb exists and skips
// if it does not. Then lsusb() starts a child process whose environment names the device, and
// find() and count() examine what it printed. The replay test also walks the recorded bytes itself
// and compares its own reading with lsusb's. Many expected strings include lsusb's column spacing,
// so they depend on its layout.
bool haveLsusb() { return std::system("command -v lsusb > /dev/null 2>&1") == 0; }

// lsusb -v in a process of its own with one device plugged at start.
std::string lsusb(const std::string& plug, const char* ids)
{
    // The child shares no memory with the test, so the plug line has to reach it through the
    // environment.
    std::map<std::string, std::string> environment{{"DEVSIM_PLUG", plug}};
#ifdef DEVSIM_PRELOAD
    // The simulator carries the sanitizers' run-time, which must load before anything else.
    environment["ASAN_OPTIONS"] = "detect_leaks=0";
    environment["LD_PRELOAD"] = DEVSIM_PRELOAD;
#endif
    // The -d filter keeps other devices out of the text, which would upset the counts. Only the
    // output is used; a run that failed shows up as missing text.
    return runTiedProgram("lsusb", {"-v", "-d", ids}, environment, false).output;
}

size_t count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    // Searching resumes one character after the last match, so overlapping matches count too: "aa"
    // is found twice in "aaa".
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1))
        ++n;
    return n;
}

TEST(LsusbTest, DecodesTheCaptureDeviceWithoutWarnings)
{
    if (!haveLsusb())
        GTEST_SKIP() << "lsusb is not installed";
    struct Case {
        const char* plug;
        size_t streamingAlternates;
        const char* endpointType;
    };
    // lsusb prints an interface block per alternate setting. Interface 1 has one setting in bulk
    // mode and five (0 to 4) in isochronous mode, hence the expected 1 and 5.
    for (const Case& c : {Case{"capture hid_driver=0", 1, "Bulk"}, Case{"capture mode=iso hid_driver=0", 5, "Isochronous"}}) {
        const std::string out = lsusb(c.plug, "d7a0:0401");
        // This must stop the test: on empty output the check for no warnings would pass without
        // having seen a device.
        ASSERT_NE(out.find("idVendor           0xd7a0"), std::string::npos) << c.plug << "\n" << out;
        EXPECT_EQ(count(out, "Warning"), 0u) << out;
        EXPECT_EQ(count(out, "(HEADER)"), 2u);  // video and audio control
        EXPECT_NE(out.find("wTerminalType      0x0201 Camera Sensor"), std::string::npos);
        EXPECT_EQ(count(out, "(SELECTOR_UNIT)"), 1u);
        EXPECT_EQ(count(out, "(PROCESSING_UNIT)"), 1u);
        EXPECT_EQ(count(out, "(FORMAT_UNCOMPRESSED)"), 1u);
        EXPECT_EQ(count(out, "(FORMAT_MJPEG)"), 1u);
        EXPECT_EQ(count(out, "(FRAME_UNCOMPRESSED)"), 3u);
        EXPECT_EQ(count(out, "(FRAME_MJPEG)"), 3u);
        // The newline in the pattern keeps interface numbers that merely begin with 1, such as 10,
        // from matching.
        EXPECT_EQ(count(out, "bInterfaceNumber        1\n"), c.streamingAlternates);
        EXPECT_NE(out.find("Transfer Type            " + std::string(c.endpointType)), std::string::npos);
        EXPECT_NE(out.find("(FEATURE_UNIT)"), std::string::npos);
        EXPECT_NE(out.find("tSamFreq[ 0]        48000"), std::string::npos);
        // lsusb prints this line after fetching the report descriptor from the HID interface, so
        // it covers a live request and not just the configuration bytes.
        EXPECT_NE(out.find("Report Descriptor: (length is"), std::string::npos);
    }
}

TEST(LsusbTest, DecodesTheHidOnlyDevice)
{
    if (!haveLsusb())
        GTEST_SKIP() << "lsusb is not installed";
    const std::string out = lsusb("hidctrl", "d7a0:0601");
    EXPECT_NE(out.find("bNumInterfaces          1"), std::string::npos) << out;
    EXPECT_NE(out.find("HID Device Descriptor"), std::string::npos);
    EXPECT_EQ(count(out, "Warning"), 0u);
}

// Each recorded camera: lsusb shows the interfaces and video formats its bytes hold, in order.
TEST(LsusbTest, ReplayShowsWhatTheRecordedBytesHold)
{
    if (!haveLsusb())
        GTEST_SKIP() << "lsusb is not installed";
    const std::string dir = DEVSIM_TESTDATA;
    for (const char* name : {"canyon_cne_cwc2", "customer_camera", "customer_camera_dual", "dual_tusb", "elp_h264",
                             "logitech_streamcam", "trust_webcam"}) {
        std::ifstream file(dir + "/" + name + ".cfg_desc.bin", std::ios::binary);
        if (!file)
            GTEST_SKIP() << "no recorded descriptors in " << dir;
        // The extra parentheses around the first iterator stop the line from being parsed as a
        // function declaration.
        const std::vector<uint8_t> config((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        std::string expected;
        size_t formats = 0;
        for (const InterfaceView& view : listInterfaces(config)) {
            // An interface 1 with alternates 0 and 1 adds "1.0 1.1 "; the lsusb output is brought
            // into the same form below.
            expected += std::to_string(view.number) + "." + std::to_string(view.alternate) + " ";
            // Class 14 with subclass 2 is video streaming, the interface kind that holds format
            // descriptors.
            if (view.interfaceClass != 14 || view.subClass != 2)
                continue;
            // The walk starts behind the interface descriptor and steps by each descriptor's own
            // length byte. A length below 3 ends it, as zero would never advance. Type 0x24 with
            // subtype 4, 6 or 16 is an uncompressed, MJPEG or frame-based format.
            const size_t end = view.offset + view.length;
            // Class descriptors after an endpoint belong to the endpoint: lsusb shows them undecoded.
            for (size_t pos = view.offset + config[view.offset];
                 pos + 3 <= end && config[pos] >= 3 && config[pos + 1] != 0x05; pos += config[pos])
                if (config[pos + 1] == 0x24 && (config[pos + 2] == 4 || config[pos + 2] == 6 || config[pos + 2] == 16))
                    ++formats;
        }

        const std::string out = lsusb(std::string("replay vid=0xd7a0 pid=0x04ff files=") + dir + "/" + name, "d7a0:04ff");
        ASSERT_NE(out.find("idProduct          0x04ff"), std::string::npos) << name << "\n" << out;
        std::string shown;
        std::istringstream lines(out);
        std::string word, number;
        // Reading word by word makes this part independent of lsusb's column widths.
        while (lines >> word) {
            if (word == "bInterfaceNumber" && lines >> number)
                shown += number + ".";
            else if (word == "bAlternateSetting" && lines >> number)
                shown += number + " ";
        }
        EXPECT_EQ(shown, expected) << name;
        EXPECT_EQ(count(out, "(FORMAT_UNCOMPRESSED)") + count(out, "(FORMAT_MJPEG)") + count(out, "(FORMAT_FRAME_BASED)"),
                  formats)
            << name;
        // lsusb's only complaint about these cameras is its own about their UVC 1.0 processing units.
        EXPECT_EQ(count(out, "Warning"), count(out, "(PROCESSING_UNIT)\n      Warning: Descriptor too short")) << name;
        // Every string the descriptors name is answered.
        EXPECT_EQ(count(out, "(error)"), 0u) << name;
    }
}

}  // namespace
