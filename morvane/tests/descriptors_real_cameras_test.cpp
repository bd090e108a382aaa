// The descriptor model and its parsers on the descriptors of real cameras (tests/data/usb-descriptors),
// read through a table driver and, replayed by the simulated bus, through the libusb driver.
#include "morvane/descriptors/UacParserTools.h"
#include "morvane/descriptors/UsbDevInfo.h"
#include "morvane/descriptors/UvcParserTools.h"
#include "morvane/driver/LibUsbUvc.h"
#include "morvane/tests/support/DescriptorFixtures.h"
#include "morvane/tests/support/DescriptorModelText.h"
#include "morvane/tests/support/FakeUsbDriver.h"
#include "morvane/tests/support/LibUsbDriverFixture.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <ostream>
#include <set>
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
    // The key is the interface number. The vector's order matters: the walk test steps through it
    // and the parsed formats together, comparing subtype and frame count pair by pair.
    std::map<int, std::vector<std::pair<int, size_t>>> formats;
    // Listed in the order the parser reports them, repeats included, because the walk test joins
    // them into the exact text expected on standard error.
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

// A camera prints as its name (in test names and failure messages).
void PrintTo(const Camera& camera, std::ostream* out)
{
    *out << camera.name;
}

std::string dataPath(const std::string& file)
{
    return std::string(MORVANE_TESTDATA_DIR) + "/" + file;
}

// Each test runs once per row of kCameras, and SetUp reads that row's two files again for each
// run, so no test sees bytes changed by another.
class RealCamera : public testing::TestWithParam<Camera> {
protected:
    void SetUp() override
    {
        m_device = readFile(dataPath(std::string(GetParam().name) + ".dev_desc.bin"));
        m_config = readFile(dataPath(std::string(GetParam().name) + ".cfg_desc.bin"));
        // A fatal failure in SetUp makes googletest skip the test body, so a missing file is
        // reported here and not as a string of parser mismatches.
        ASSERT_FALSE(m_device.empty() || m_config.empty()) << "test data not found in " << MORVANE_TESTDATA_DIR;
    }

    Bytes m_device;
    Bytes m_config;
};

// One descriptor of a configuration, found by stepping by each descriptor's own length, with the
// interface (alternate setting) it stands in.
struct Descriptor {
    size_t offset;
    size_t length;
    uint8_t type;
    // The third byte of the descriptor. It is a subtype only when type is 0x24; in an endpoint
    // descriptor, for example, the same byte is the address.
    uint8_t subtype;
    int interfaceNumber;
    int alternate;
    int interfaceClass;
    int subClass;

    // One past the last byte, so a prefix of `cut` bytes holds the descriptor whole when end() <=
    // cut.
    size_t end() const { return offset + length; }
    // Class and subclass must match as well as the subtype, because subtype numbers are reused:
    // within class 0x0E, subtype 4 is counted as a unit under subclass 1 and as a format under
    // subclass 2.
    bool classSpecificOf(int cls, int sub, std::initializer_list<int> subtypes) const
    {
        if (type != 0x24 || interfaceClass != cls || subClass != sub)
            return false;
        for (int s : subtypes)
            if (subtype == s)
                return true;
        return false;
    }
};

// A reference walk that does not use the parsers under test. The four interface values carry over
// from one descriptor to the next, so each entry is tagged with the latest interface descriptor
// before it, or with -1 ahead of the first one.
std::vector<Descriptor> listDescriptors(const Bytes& config)
{
    std::vector<Descriptor> out;
    int number = -1, alternate = -1, cls = -1, sub = -1;
    // The checks run in this order so that the length byte is read only when it exists. A length
    // below 2 ends the walk, since 0 would never advance, and so does a descriptor that runs past
    // the end.
    for (size_t at = 0; at + 2 <= config.size() && config[at] >= 2 && at + config[at] <= config.size();
         at += config[at]) {
        const uint8_t type = config[at + 1];
        // The state is updated before the entry is stored, so an interface descriptor is tagged
        // with its own number. One shorter than 9 bytes leaves the previous values in force.
        if (type == 0x04 && config[at] >= 9) {
            number = config[at + 2];
            alternate = config[at + 3];
            cls = config[at + 5];
            sub = config[at + 6];
        }
        const uint8_t subtype = config[at] >= 3 ? config[at + 2] : 0;
        out.push_back({at, config[at], type, subtype, number, alternate, cls, sub});
    }
    return out;
}

} // namespace

TEST_P(RealCamera, WalkFindsWhatTheDescriptorsDeclare)
{
    const Camera& camera = GetParam();
    FakeUsbDriver driver;
    driver.setDeviceDescriptor(m_device);
    driver.setConfiguration(0, m_config);
    // The capture spans just the construction of the model, which is when the parsers run and
    // write their complaints.
    testing::internal::CaptureStderr();
    UsbDevInfo info(&driver);
    std::string errors = testing::internal::GetCapturedStderr();

    std::string expectedErrors;
    // For the trust_webcam row, {3, 13} gives two lines, the one for 3 first. The comparison is
    // exact, so an extra, missing or reordered line fails.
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
    // Comparing the sizes first catches a streaming interface that the table does not list; the
    // loop below looks up the listed ones alone.
    ASSERT_EQ(uvc->getUvcStreamInterfaces().size(), camera.formats.size());
    for (const auto& [number, formats] : camera.formats) {
        SCOPED_TRACE(number);
        const UvcStreamingInterface* stream = uvc->getUvcStreamInterface(number);
        ASSERT_NE(stream, nullptr);
        EXPECT_NE(stream->bEndpointAddress, 0);
        // Fatal on mismatch, because `format` advances in step with the table and would otherwise
        // run past the end of the list.
        ASSERT_EQ(stream->formats.size(), formats.size());
        auto format = stream->formats.begin();
        for (const auto& [subtype, frames] : formats) {
            EXPECT_EQ(format->bDescriptorSubtype, subtype);
            EXPECT_EQ(format->frames.size(), frames);
            for (const UvcFrameDesc& frame : format->frames) {
                EXPECT_GT(frame.wWidth, 0);
                EXPECT_GT(frame.wHeight, 0);
                // In UVC a bFrameIntervalType of 0 means a continuous range, which has no list of
                // discrete intervals; other values must come with at least one.
                EXPECT_TRUE(frame.bFrameIntervalType == 0 || !frame.intervals.empty());
            }
            ++format;
        }
    }
    ASSERT_NE(info.getMyVideoStreamInterfaceInfo(), nullptr);
    // The summary has to agree with the parsed interface it names. Which interface that is stays
    // open for cameras with two streaming interfaces.
    EXPECT_EQ(info.getMyVideoStreamInterfaceInfo()->endpointAddress,
              uvc->getUvcStreamInterface(info.getMyVideoStreamInterfaceInfo()->interfaceNumber)->bEndpointAddress);
    EXPECT_EQ(info.getMyAudioCtrlInterfaceInfo() != nullptr, camera.audio);
    // Absence shows differently here: the audio summary is a null pointer, while the HID summary
    // is still an object, with 0xFF as its number.
    EXPECT_EQ(info.getMyHidInterfaceInfo()->interfaceNumber, camera.hidInterface);
}

TEST_P(RealCamera, EveryTruncationKeepsNothingPastTheCut)
{
    // Each prefix of the configuration stands for a device that answers short. The model of a
    // prefix holds no interface, endpoint or parsed class descriptor that the prefix does not hold
    // whole, and a prefix that ends where an interface descriptor starts keeps every alternate
    // setting before it. (Under ASan a read past the bytes would fail the test too.)
    const std::vector<Descriptor> descriptors = listDescriptors(m_config);
    // Counts the descriptors that lie wholly inside the prefix and satisfy `counts`. One at offset
    // 9 with length 9 counts from cut 18 on, not at 17.
    auto countWhole = [&](size_t cut, auto&& counts) {
        size_t n = 0;
        for (const Descriptor& d : descriptors)
            n += d.end() <= cut && counts(d);
        return n;
    };
    // The full size is a boundary too, so the uncut configuration also gets the exact comparison
    // of settings below.
    std::set<size_t> interfaceStarts = {m_config.size()};
    for (const Descriptor& d : descriptors)
        if (d.type == 0x04)
            interfaceStarts.insert(d.offset);

    testing::internal::CaptureStderr();
    for (size_t cut = 0; cut <= m_config.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        Bytes prefix(m_config.begin(), m_config.begin() + cut);
        // The total length is little-endian in bytes 2 and 3: a cut of 300 (0x012C) stores 0x2C,
        // then 0x01. Below 4 bytes the field is not all there, and writing it would go past the
        // vector.
        if (cut >= 4) {   // the configuration claims exactly the bytes it has
            prefix[2] = cut & 0xFF;
            prefix[3] = (cut >> 8) & 0xFF;
        }
        FakeUsbDriver driver;
        driver.setDeviceDescriptor(m_device);
        driver.setConfiguration(0, prefix);
        UsbDevInfo info(&driver);
        ASSERT_EQ(info.getDeviceDescriptor()->configs.size(), 1u);
        const MyUsb_config_descriptor& config = *info.getDeviceDescriptor()->configs.front();

        std::set<std::pair<int, int>> settings;
        for (const auto& [number, usbInterface] : config.interfaces)
            for (const auto& [alternate, ifp] : usbInterface->altSettings) {
                settings.insert({number, alternate});
                // The structured bindings are copied into n and a because C++17 does not let a
                // lambda capture them directly.
                auto here = [&, n = number, a = alternate](const Descriptor& d) {
                    return d.interfaceNumber == n && d.alternate == a;
                };
                ASSERT_EQ(countWhole(cut, [&](const Descriptor& d) { return d.type == 0x04 && here(d); }), 1u)
                    << "interface " << number << "." << alternate;
                // An upper bound, not an equality: the model may hold fewer endpoints than the
                // prefix, but never more.
                EXPECT_LE(ifp->endpoints.size(),
                          countWhole(cut, [&](const Descriptor& d) { return d.type == 0x05 && here(d); }))
                    << "interface " << number << "." << alternate;
            }
        // At these cuts no descriptor is split, so `offset < cut` is enough to mean whole, and the
        // settings must match exactly. At other cuts the check above merely rules out settings
        // that the prefix lacks.
        if (interfaceStarts.count(cut)) {
            std::set<std::pair<int, int>> whole;
            for (const Descriptor& d : descriptors)
                if (d.type == 0x04 && d.offset < cut)
                    whole.insert({d.interfaceNumber, d.alternate});
            EXPECT_EQ(settings, whole);
        }
        // A prefix that holds the HID interface descriptor but ends before its first endpoint is
        // complete must still report 0xFF.
        if (info.getMyHidInterfaceInfo()->interfaceNumber != 0xFF) {
            const int hid = info.getMyHidInterfaceInfo()->interfaceNumber;
            EXPECT_GE(countWhole(cut, [&](const Descriptor& d) {
                          return d.type == 0x05 && d.interfaceNumber == hid && d.interfaceClass == 0x03;
                      }), 1u);
        }

        if (const UvcParserTools* uvc = info.getUvcParserTools()) {
            // The units are compared as one sum against the four subtypes together, so this limits
            // the total and not the count of each kind.
            EXPECT_LE(uvc->inputTerminals().size() + uvc->processingUnits().size() + uvc->selectorUnitIds().size() +
                          uvc->extensionUnits().size(),
                      countWhole(cut, [](const Descriptor& d) { return d.classSpecificOf(0x0E, 0x01, {2, 4, 5, 6}); }));
            size_t formats = 0, frames = 0;
            for (const auto& [number, stream] : uvc->getUvcStreamInterfaces())
                for (const UvcFormatDesc& format : stream->formats) {
                    ++formats;
                    frames += format.frames.size();
                }
            // Formats and frames are bounded separately, so a surplus of one cannot hide behind a
            // shortage of the other.
            EXPECT_LE(formats,
                      countWhole(cut, [](const Descriptor& d) { return d.classSpecificOf(0x0E, 0x02, {4, 6, 16}); }));
            EXPECT_LE(frames,
                      countWhole(cut, [](const Descriptor& d) { return d.classSpecificOf(0x0E, 0x02, {5, 7, 17}); }));
        }
        if (const UacParserTools* uac = info.getUacParserTools()) {
            const UacControlInterface* control = uac->getUacAudioCtrlInterface();
            EXPECT_LE(control->inputTerminals.size() + control->outputTerminals.size() + control->selectorUnits.size() +
                          control->processingUnits.size() + control->extensionUnits.size(),
                      countWhole(cut, [](const Descriptor& d) { return d.classSpecificOf(0x01, 0x01, {2, 3, 5, 7, 8}); }));
        }
    }
    // Ends the capture and drops the text, since complaints about cut descriptors are expected.
    // Googletest prints its failures on standard output, so they are not lost.
    testing::internal::GetCapturedStderr();
}

// The row's name becomes the test's suffix, so names must be unique and made of letters, digits
// and underscores. They also form the data file names.
INSTANTIATE_TEST_SUITE_P(Cameras, RealCamera, testing::ValuesIn(kCameras),
                         [](const testing::TestParamInfo<Camera>& info) { return std::string(info.param.name); });

namespace {

// A camera replayed by the simulated bus under the ids of a device-table row, attached by the
// libusb driver, which builds the descriptor model on the bytes that come over the bus.
class ReplayedCamera : public LibUsbDriverFixture, public testing::WithParamInterface<Camera> {
protected:
    static constexpr DralDeviceId kRow = kDralUvcNorvik1;

    // Plugs the camera with these replay options and attaches a driver; what the attach wrote on
    // standard error goes to `errors`.
    std::unique_ptr<LibUsbUvc> attachReplay(const std::string& options, std::string& errors)
    {
        const std::string spec = "replay files=" + dataPath(GetParam().name) + " vid=" + std::to_string(kRow.vid) +
                                 " pid=" + std::to_string(kRow.pid) + " " + options;
        if (m_bus.plug(spec) <= 0) {
            ADD_FAILURE() << "cannot plug " << spec;
            return nullptr;
        }
        m_handle = makeHandle(kRow);
        auto driver = std::make_unique<LibUsbUvc>(m_handle.get(), &m_timer);
        testing::internal::CaptureStderr();
        driver->attachHw(m_handle.get());
        errors = testing::internal::GetCapturedStderr();
        return driver;
    }

    void detach(std::unique_ptr<LibUsbUvc>& driver)
    {
        driver.reset();
        m_handle.reset();
        m_bus.unplugAll();
    }

    std::unique_ptr<DeviceEnumInfo> m_handle;
};

} // namespace

// A configuration whose wTotalLength claims 6 bytes more than the device sends: the answer stops
// at a descriptor boundary, and the model keeps every interface, summary and parsed unit that
// the exact answer gives, as the kernel and libusb keep them.
TEST_P(ReplayedCamera, ConfigurationAnsweredShortOfItsTotalLengthKeepsWhatArrived)
{
    const Camera& camera = GetParam();
    const Bytes recorded = readFile(dataPath(std::string(camera.name) + ".cfg_desc.bin"));
    ASSERT_FALSE(recorded.empty()) << "test data not found in " << MORVANE_TESTDATA_DIR;
    const int declared = (recorded[2] | recorded[3] << 8) + 6;

    std::string exactErrors;
    std::unique_ptr<LibUsbUvc> exactDriver = attachReplay("", exactErrors);
    ASSERT_TRUE(exactDriver && exactDriver->isOk());
    const std::string exact = describeDescriptorModel(*exactDriver->getDescriptorModel());
    detach(exactDriver);

    m_log.clear();
    std::string errors;
    std::unique_ptr<LibUsbUvc> driver = attachReplay("total_length_delta=6", errors);
    ASSERT_TRUE(driver && driver->isOk());
    UsbDevInfo& info = *driver->getDescriptorModel();
    ASSERT_EQ(info.getDeviceDescriptor()->configs.size(), 1u);
    const MyUsb_config_descriptor& config = *info.getDeviceDescriptor()->configs.front();
    EXPECT_EQ(config.wTotalLength, declared);
    EXPECT_EQ(config.raw.size(), recorded.size());   // what arrived, no invented bytes after it
    bool askedWhole = false;
    for (const ControlSetup& setup : m_log.controlSetups())
        askedWhole |= setup == ControlSetup{0x80, 6, 0x0200, 0, declared};
    EXPECT_TRUE(askedWhole) << "no request for the " << declared << " bytes the header claims";

    EXPECT_EQ(config.interfaces.size(), camera.interfaces);
    EXPECT_EQ(info.getMyHidInterfaceInfo()->interfaceNumber, camera.hidInterface);
    EXPECT_EQ(describeDescriptorModel(info), exact);
    EXPECT_EQ(errors, exactErrors);
    detach(driver);
}

INSTANTIATE_TEST_SUITE_P(Cameras, ReplayedCamera, testing::ValuesIn(kCameras),
                         [](const testing::TestParamInfo<Camera>& info) { return std::string(info.param.name); });
