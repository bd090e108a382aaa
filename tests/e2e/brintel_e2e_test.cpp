// End-to-end tests of the real Brintel from build/bin-sim/ against the simulated bus, offscreen:
// checked through the form's texts (the program's test hook), the simulator's logs and
// Brintel.ini. Each test runs a copy of the program in a folder of its own, beside links to
// libhidApi.dylib and libusb-1.0.0.dylib (the simulator), since the program keeps its ini file
// beside itself.
#include "tests/e2e/E2eSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

// BRINTEL_E2E_BIN_SIM names another folder of deliverables (to try the harness itself).
const std::string kBinSim = std::getenv("BRINTEL_E2E_BIN_SIM") ? std::getenv("BRINTEL_E2E_BIN_SIM")
                                                               : BRINTEL_E2E_BIN_SIM;
const std::string kArtifacts = BRINTEL_E2E_ARTIFACTS;

constexpr const char* kCapturePath = "USB#VID_d7a0&PID_0401";
constexpr const char* kPelrinPath = "USB#VID_d7a1&PID_0401";
// The serial text of the simulated Pelrin device's EDID, as its line shows it (in UTC).
constexpr const char* kPelrinSerialLine = "Edid Series = 0000F3A21C000 : 0, 0__18/07/04:19/12/28_000";

class BrintelE2ETest : public E2eTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fs::exists(kBinSim + "Brintel")) << kBinSim;
        ASSERT_TRUE(makeWorkFolder("brintel-e2e"));
        // The program's own folder: a copy of Brintel with the libraries it loads by name.
        m_program = m_work + "/program/";
        fs::create_directories(m_program);
        fs::copy_file(kBinSim + "Brintel", m_program + "Brintel");
    }

    // Starts the program, beside the libraries it loads, and waits until its hook serves.
    VexmoorRun& start(const std::vector<std::string>& plug,
                      const std::vector<std::string>& libraries = {"libhidApi.dylib", "libusb-1.0.0.dylib"},
                      const std::map<std::string, std::string>& environment = {})
    {
        m_run.reset();
        for (const std::string& file : libraries) {
            if (!fs::exists(m_program + file))
                fs::create_symlink(fs::canonical(kBinSim + file), m_program + file);
        }
        VexmoorRun::Options options;
        options.program = "Brintel";
        options.hookVariable = "BRINTEL_TEST_SOCKET";
        options.programFolder = m_program;
        options.workFolder = m_work;
        options.plug = plug;
        // HIDAPI's libusb backend finds the simulator as libusb-1.0.so.0 there.
        options.environment = environment;
        options.environment["LD_LIBRARY_PATH"] = kBinSim;
        m_run = std::make_unique<VexmoorRun>(options);
        EXPECT_TRUE(m_run->start());
        EXPECT_TRUE(m_run->waitUntilServing()) << m_run->standardError();
        return *m_run;
    }

    std::string iniText() { return readFile(m_program + "Brintel.ini"); }

    std::string ini(const std::string& key)
    {
        std::string found;
        return iniLookup(iniText(), "UIOPTINS", key, found) ? found : "<absent>";
    }

    WidgetDump waitFor(const std::function<bool(const WidgetDump&)>& done, const std::string& what, int ms = 15000)
    {
        WidgetDump dump;
        EXPECT_TRUE(m_run->waitForDump(done, ms, &dump)) << what << "\n" << describe(dump);
        return dump;
    }

    WidgetDump waitForText(const std::string& key, const std::string& wanted, int ms = 15000)
    {
        return waitFor([&](const WidgetDump& d) { return value(d, key) == wanted; },
                       key + " is not \"" + wanted + "\"", ms);
    }

    // Waits until the device list shows `count` connected entries with their names, and the
    // active device's name and version.
    WidgetDump waitForDevices(std::size_t count, int ms = 20000)
    {
        return waitFor(
            [&](const WidgetDump& d) {
                const auto entries = comboItems(d, "deviceListComboBox");
                if (entries.size() != count)
                    return false;
                return count == 0 || value(d, "devNameLabel.text").find(", Ver:") != std::string::npos;
            },
            "devices", ms);
    }

    static std::string describe(const WidgetDump& dump)
    {
        std::string out;
        for (const char* key : {"deviceListComboBox.items", "devNameLabel.text", "signalLockLabel.text",
                                "resolutionLabel.text", "fpsLabel.text", "seriesNoLabel.text", "audioSrcComboBox.items"})
            out += std::string(key) + "=" + value(dump, key) + "\n";
        return out;
    }

    std::string m_program;
};

TEST_F(BrintelE2ETest, NoDeviceThenACleanCloseWritesTheIniFile)
{
    VexmoorRun& run = start({});
    WidgetDump dump = waitForText("devNameLabel.text", "No Device");
    EXPECT_EQ(value(dump, "BrintelMainForm.title"), "Vexmoor");
    EXPECT_EQ(value(dump, "signalLockLabel.text"), "No Signal");
    EXPECT_EQ(value(dump, "resolutionLabel.text"), "");
    EXPECT_EQ(value(dump, "fpsLabel.text"), "");
    EXPECT_EQ(value(dump, "deviceListComboBox.count"), "0");
    EXPECT_EQ(value(dump, "videoSrcComboBox.count"), "0");
    EXPECT_EQ(value(dump, "audioSrcComboBox.count"), "0");
    EXPECT_EQ(value(dump, "seriesNoLabel.text"), "");
    EXPECT_EQ(value(dump, "okButton.visible"), "0");
    EXPECT_EQ(value(dump, "advanceSettingButton.visible"), "0");

    EXPECT_EQ(run.closeAndWait(), 0);
    // The folder and its keys in order, the keys with their defaults.
    const std::string body = "[UIOPTINS]\n"
                             "currentDevPath=" + m_program + "\n"
                             "m_audioExtSrc=512\n"
                             "m_audioLineInVolumeDbX100=0\n"
                             "m_audioMicrophoneVolumeDbX100=0\n"
                             "m_audioMixerSrc=4096\n"
                             "m_usbTransferMode=3\n";
    const std::string text = iniText();
    ASSERT_GE(text.size(), 128u + body.size());
    EXPECT_EQ(text.substr(128, body.size()), body) << text;
    EXPECT_EQ(text.size() % 128, 0u);
    EXPECT_THAT(run.standardOutput(), HasSubstr("Ini path = " + m_program + "Brintel.ini"));
}

TEST_F(BrintelE2ETest, OneDeviceIsShownWithItsNameSignalRateListsAndSerialLine)
{
    VexmoorRun& run = start({"capture-pelrin fw=1.2.3.4"});
    WidgetDump dump = waitForDevices(1);
    EXPECT_THAT(comboItems(dump, "deviceListComboBox"), ElementsAre(std::string(kPelrinPath) + " (USB Capture HDMI)"));
    EXPECT_EQ(value(dump, "deviceListComboBox.current"), "0");
    EXPECT_EQ(value(dump, "devNameLabel.text"), "USB Capture HDMI, Ver:10203_4");
    EXPECT_THAT(comboItems(dump, "videoSrcComboBox"), ElementsAre("HDMI"));
    EXPECT_THAT(comboItems(dump, "audioSrcComboBox"), ElementsAre("HDMI", "Line-In", "Mic", "HDMI + Line-In", "HDMI + Mic"));
    EXPECT_EQ(value(dump, "audioSrcComboBox.text"), "HDMI");
    EXPECT_EQ(value(dump, "bulkRadioButton.checked"), "1");
    EXPECT_EQ(value(dump, "isochronousRadioButton.checked"), "0");
    EXPECT_EQ(value(dump, "seriesNoLabel.text"), kPelrinSerialLine);

    dump = waitForText("signalLockLabel.text", "Signal Lock, HDCP : OFF");
    EXPECT_EQ(value(dump, "resolutionLabel.text"), "1920x1080");
    // The measured rate joins the label once the worker has counted frames over an interval.
    dump = waitFor([](const WidgetDump& d) { return value(d, "fpsLabel.text").find(" (") != std::string::npos; },
                   "the measured rate", 20000);
    EXPECT_THAT(value(dump, "fpsLabel.text"), MatchesRegex("60fps, progressive \\((59|60)(\\.[0-9]+)?\\)"));

    ASSERT_TRUE(run.devsim("1 signal width=1280 height=720 fps=50 interlaced=1 hdcp=1"));
    dump = waitForText("resolutionLabel.text", "1280x720", 5000);
    EXPECT_EQ(value(dump, "signalLockLabel.text"), "Signal Lock, HDCP : ON");
    EXPECT_THAT(value(dump, "fpsLabel.text"), MatchesRegex("50fps, interlace.*"));

    saveScreenshot(kArtifacts, "brintel-pelrin.png");
    EXPECT_EQ(run.closeAndWait(), 0);
    EXPECT_EQ(ini("currentDevPath"), m_program) << "no device was chosen in the list";
}

TEST_F(BrintelE2ETest, EachAudioChoiceGivesOneWriteOfItsCode)
{
    VexmoorRun& run = start({"capture"});
    waitForDevices(1);
    WidgetDump dump = waitForText("audioSrcComboBox.items", "HDMI|Line-In|Mic|HDMI + Line-In|HDMI + Mic");
    const std::vector<std::string> audio = comboItems(dump, "audioSrcComboBox");
    ASSERT_EQ(audio.size(), 5u) << value(dump, "audioSrcComboBox.items");
    // Every item but the current one, then the first again.
    for (int index : {1, 2, 3, 4, 0}) {
        const std::string& item = audio[static_cast<std::size_t>(index)];
        EXPECT_THAT(audioChoiceWrites(1, index), ElementsAre(kAudioInputCodes.at(item))) << item;
        waitForText("audioSrcComboBox.text", item, 3000);
    }
    EXPECT_EQ(run.closeAndWait(), 0);
    // HDMI keeps the external input of the choice before.
    EXPECT_EQ(ini("m_audioMixerSrc"), "4096");
    EXPECT_EQ(ini("m_audioExtSrc"), "256");
}

TEST_F(BrintelE2ETest, AnSdiDeviceShowsItsSdiSourceAndOffersNoHdmiAudio)
{
    VexmoorRun& run = start({"capture-sdi"});
    WidgetDump dump = waitForDevices(1);
    EXPECT_THAT(comboItems(dump, "videoSrcComboBox"), ElementsAre("SDI"));
    EXPECT_EQ(value(dump, "videoSrcComboBox.text"), "SDI");
    const std::vector<std::string> audio = comboItems(dump, "audioSrcComboBox");
    ASSERT_THAT(audio, ElementsAre("Line-In", "Mic"));
    // The device is left on HDMI audio (code 0), which the model does not have: nothing is shown
    // as chosen, and each choice reaches the device.
    EXPECT_EQ(value(dump, "audioSrcComboBox.current"), "-1");
    for (int index : {0, 1}) {
        const std::string& item = audio[static_cast<std::size_t>(index)];
        EXPECT_THAT(audioChoiceWrites(1, index), ElementsAre(kAudioInputCodes.at(item))) << item;
        waitForText("audioSrcComboBox.text", item, 3000);
    }
    dump = waitForText("signalLockLabel.text", "Signal Lock, HDCP : OFF");
    EXPECT_THAT(comboItems(dump, "audioSrcComboBox"), ElementsAre("Line-In", "Mic"));
    saveScreenshot(kArtifacts, "brintel-sdi.png");
    EXPECT_EQ(run.closeAndWait(), 0);
    EXPECT_EQ(ini("m_audioMixerSrc"), "8192");
    EXPECT_EQ(ini("m_audioExtSrc"), "256");
}

TEST_F(BrintelE2ETest, TransferModesWriteTheRegisterResetAndTheFormRecovers)
{
    VexmoorRun& run = start({"capture reset_delay_ms=500"});
    waitForDevices(1);
    struct Case {
        const char* button;
        const char* code;
    };
    for (const Case& c : {Case{"isochronousRadioButton", "01"}, Case{"bulkRadioButton", "00"}}) {
        ASSERT_TRUE(run.devsim("1 i2c-log clear"));
        ASSERT_TRUE(run.devsim("log clear"));
        ASSERT_EQ(run.hook(std::string("click ") + c.button), "OK\n");
        EXPECT_TRUE(waitUntil([&] { return busLogHas("left the bus"); }, 10000)) << c.button;
        EXPECT_THAT(i2cLog(1, "write 0x55 reg 0x00 ack:"), ElementsAre(c.code)) << c.button;
        // Back on the bus, a new worker opens the device and polls it again...
        ASSERT_TRUE(run.devsim("1 i2c-log clear"));
        EXPECT_TRUE(waitUntil([&] { return !i2cLog(1, "read 0x55 reg 0x00 ack:").empty(); }, 30000)) << c.button;
        // ...and the form shows it with the mode it reads back.
        waitFor([&](const WidgetDump& d) {
            return value(d, std::string(c.button) + ".checked") == "1" &&
                   value(d, "devNameLabel.text").find(", Ver:") != std::string::npos &&
                   value(d, "signalLockLabel.text") == "Signal Lock, HDCP : OFF";
        }, std::string("recovery after ") + c.button, 30000);
    }
    EXPECT_EQ(run.closeAndWait(), 0);
    EXPECT_EQ(ini("m_usbTransferMode"), "3");
}

TEST_F(BrintelE2ETest, ASecondDeviceArrivesAndSwitchingMovesTheWorkerToIt)
{
    VexmoorRun& run = start({"capture"});
    waitForDevices(1);
    waitForText("signalLockLabel.text", "Signal Lock, HDCP : OFF");
    EXPECT_EQ(value(waitForText("seriesNoLabel.text", ""), "deviceListComboBox.text"),
              std::string(kCapturePath) + " (USB Capture HDMI)");

    ASSERT_TRUE(run.devsim("plug capture-pelrin"));
    WidgetDump dump = waitFor([](const WidgetDump& d) { return value(d, "deviceListComboBox.count") == "2"; },
                              "the second device in the list", 20000);
    const std::vector<std::string> entries = comboItems(dump, "deviceListComboBox");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], std::string(kCapturePath) + " (USB Capture HDMI)");
    EXPECT_EQ(entries[1], std::string(kPelrinPath)) << "not opened yet: no name";
    EXPECT_EQ(value(dump, "deviceListComboBox.current"), "0") << "the active device stays";

    ASSERT_EQ(run.hook("select deviceListComboBox 1"), "OK\n");
    dump = waitForText("seriesNoLabel.text", kPelrinSerialLine, 10000);
    EXPECT_EQ(value(dump, "deviceListComboBox.text"), std::string(kPelrinPath) + " (USB Capture HDMI)");
    EXPECT_EQ(value(dump, "devNameLabel.text"), "USB Capture HDMI, Ver:10203_4");
    // The first device's worker has stopped: nothing polls it any more; the second is polled.
    ASSERT_TRUE(run.devsim("1 i2c-log clear"));
    ASSERT_TRUE(run.devsim("2 i2c-log clear"));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_TRUE(i2cLog(1, "read 0x55").empty());
    EXPECT_FALSE(i2cLog(2, "read 0x55 reg 0x00 ack:").empty());
    // An audio choice now goes to the chosen device only.
    ASSERT_EQ(run.hook("select audioSrcComboBox 1"), "OK\n");
    EXPECT_TRUE(waitUntil([&] { return !i2cLog(2, "write 0x55 reg 0x08 ack:").empty(); }, 5000));
    EXPECT_TRUE(i2cLog(1, "write 0x55").empty());

    EXPECT_EQ(run.closeAndWait(), 0);
    EXPECT_EQ(ini("currentDevPath"), kPelrinPath);
}

TEST_F(BrintelE2ETest, UnplugShowsDeviceRemovedAndReplugShowsItAgain)
{
    VexmoorRun& run = start({"capture"});
    waitForDevices(1);
    waitForText("signalLockLabel.text", "Signal Lock, HDCP : OFF");
    ASSERT_TRUE(run.devsim("unplug 1"));
    WidgetDump dump = waitForText("devNameLabel.text", "Device Removed");
    EXPECT_EQ(value(dump, "signalLockLabel.text"), "No Signal");
    EXPECT_EQ(value(dump, "resolutionLabel.text"), "");
    EXPECT_THAT(comboItems(dump, "deviceListComboBox"),
                ElementsAre(std::string(kCapturePath) + " (USB Capture HDMI) *** Not connected ***"));

    ASSERT_TRUE(run.devsim("plug capture"));
    dump = waitForDevices(1, 30000);
    EXPECT_THAT(comboItems(dump, "deviceListComboBox"), ElementsAre(std::string(kCapturePath) + " (USB Capture HDMI)"));
    waitForText("signalLockLabel.text", "Signal Lock, HDCP : OFF", 30000);
    EXPECT_EQ(run.closeAndWait(), 0);
}

TEST_F(BrintelE2ETest, AReplugShowsNoRateOrSignalFromThePreviousSession)
{
    VexmoorRun& run = start({"capture fps=50"});
    waitForDevices(1);
    waitFor([](const WidgetDump& d) { return value(d, "fpsLabel.text").find(" (") != std::string::npos; },
            "the first session's measured rate", 20000);
    ASSERT_TRUE(run.devsim("unplug all"));
    waitForText("devNameLabel.text", "Device Removed");
    ASSERT_TRUE(run.devsim("plug capture fps=25"));
    // Every rate line shown on the way back, until the new session's own measurement is there.
    std::set<std::string> shown;
    const WidgetDump dump = waitFor(
        [&](const WidgetDump& d) {
            const std::string fps = value(d, "fpsLabel.text");
            shown.insert(fps);
            return fps.find("25fps, progressive (") == 0;
        },
        "the new session's measured rate", 30000);
    const std::string newRate = "25fps, progressive \\((24|25)(\\.[0-9]+)?\\)";
    EXPECT_THAT(value(dump, "fpsLabel.text"), MatchesRegex(newRate));
    // Nothing, the new signal, then its rate.
    for (const std::string& fps : shown)
        EXPECT_THAT(fps, MatchesRegex("(25fps, progressive|" + newRate + ")?"));
    EXPECT_EQ(run.closeAndWait(), 0);
}

TEST_F(BrintelE2ETest, AfterAPlugStormTheListFollowsTheBusWithinTwoSettlesAndATick)
{
    using namespace std::chrono;
    VexmoorRun& run = start({"capture port=1"});
    waitForDevices(1);
    // Plugged and unplugged at once, 300 times, then plugged for good.
    ASSERT_TRUE(plugStorm("capture-pelrin port=2", 300));
    const auto stormEnd = steady_clock::now();
    // At most the arrival settling when the storm ended, the last device's own, and a tick.
    const WidgetDump dump = waitFor(
        [](const WidgetDump& d) {
            const auto entries = comboItems(d, "deviceListComboBox");
            return entries.size() == 2 && entries[1] == kPelrinPath;
        },
        "the last device connected", 800 + 800 + 1000 + 1500);
    std::fprintf(stderr, "the list was in step %lld ms after the storm\n",
                 static_cast<long long>(duration_cast<milliseconds>(steady_clock::now() - stormEnd).count()));
    EXPECT_THAT(comboItems(dump, "deviceListComboBox"),
                ElementsAre(std::string(kCapturePath) + " (USB Capture HDMI)", kPelrinPath));
    EXPECT_EQ(run.closeAndWait(), 0);
}

TEST_F(BrintelE2ETest, WithoutHidApiTheDeviceIsListedButNotOpened)
{
    VexmoorRun& run = start({"capture"}, {"libusb-1.0.0.dylib"});
    WidgetDump dump = waitForText("devNameLabel.text", "Init Device ...", 20000);
    EXPECT_THAT(comboItems(dump, "deviceListComboBox"), ElementsAre(kCapturePath));
    EXPECT_EQ(value(dump, "signalLockLabel.text"), "No Signal");
    EXPECT_TRUE(i2cLog(1, "0x55").empty()) << "the device was never talked to";
    EXPECT_EQ(run.closeAndWait(), 0);
    EXPECT_EQ(ini("m_usbTransferMode"), "3");
}

TEST_F(BrintelE2ETest, WithoutLibusbNoDeviceIsFound)
{
    // The simulator then comes in with HIDAPI alone and goes with it (the program closes
    // libhidApi.dylib), taking the bus it made at start with it: in sanitizer builds the leak
    // checker would report that state of the test equipment.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string noLeakCheck = (asan && *asan ? std::string(asan) + ":" : std::string()) + "detect_leaks=0";
    VexmoorRun& run = start({"capture"}, {"libhidApi.dylib"}, {{"ASAN_OPTIONS", noLeakCheck}});
    waitForText("devNameLabel.text", "No Device");
    ASSERT_TRUE(run.devsim("plug capture-pelrin"));
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    WidgetDump dump;
    ASSERT_TRUE(run.dump(dump));
    EXPECT_EQ(value(dump, "deviceListComboBox.count"), "0") << "nor is one followed";
    EXPECT_EQ(run.closeAndWait(), 0);
    EXPECT_NE(iniText().find("[UIOPTINS]"), std::string::npos);
}

TEST_F(BrintelE2ETest, OnlyCtrlShiftSShowsTheAdvancedSettingsButton)
{
    VexmoorRun& run = start({});
    waitForText("devNameLabel.text", "No Device");
    for (const char* keys : {"ctrl+s", "shift+s", "s", "ctrl+shift+a"}) {
        ASSERT_EQ(run.hook(std::string("key ") + keys), "OK\n");
        WidgetDump dump;
        ASSERT_TRUE(run.dump(dump));
        EXPECT_EQ(value(dump, "advanceSettingButton.visible"), "0") << keys;
    }
    ASSERT_EQ(run.hook("key ctrl+shift+s"), "OK\n");
    waitForText("advanceSettingButton.visible", "1", 2000);
    // Pressing it does nothing.
    ASSERT_EQ(run.hook("click advanceSettingButton"), "OK\n");
    EXPECT_TRUE(run.isRunning());
    EXPECT_EQ(run.closeAndWait(), 0);
}

// The active device comes back while a device that cannot be opened sits after it on the bus:
// the program's HIDAPI enumeration lists that one without reading through a closed handle.
TEST_F(BrintelE2ETest, TheActiveDeviceReturnsBesideOneThatCannotBeOpened)
{
    VexmoorRun& run = start({"capture", "capture-sdi access=denied"});
    waitForText("signalLockLabel.text", "Signal Lock, HDCP : OFF", 30000);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_TRUE(run.devsim("leave 1 300"));
        waitForText("signalLockLabel.text", "No Signal", 20000);
        waitForText("signalLockLabel.text", "Signal Lock, HDCP : OFF", 30000);
    }
    EXPECT_EQ(run.closeAndWait(60000), 0) << run.standardError();
}

// One to three devices (some of which the user may not open) plugged, unplugged and taken off the
// bus at random while the program opens them, enumerates them through HIDAPI and polls the
// active one: it lives through it, follows the bus once it calms and closes cleanly.
// BRINTEL_STORM_SECONDS makes the storm longer (20 s by default), BRINTEL_STORM_SEED repeats one.
TEST_F(BrintelE2ETest, LivesThroughARandomStormOfPlugUnplugAndLeave)
{
    const auto setting = [](const char* name, unsigned fallback) {
        const char* text = std::getenv(name);
        return text && *text ? static_cast<unsigned>(std::strtoul(text, nullptr, 10)) : fallback;
    };
    const unsigned seed = setting("BRINTEL_STORM_SEED", std::random_device{}());
    const unsigned seconds = setting("BRINTEL_STORM_SECONDS", 20);
    SCOPED_TRACE("BRINTEL_STORM_SEED=" + std::to_string(seed));
    VexmoorRun& run = start({"capture"});

    // The simulated devices' ids, on the bus and off it.
    const auto busState = [&](std::vector<int>& onBus, std::vector<int>& offBus) {
        onBus.clear();
        offBus.clear();
        std::string reply;
        run.devsim("list", &reply);
        std::istringstream lines(reply);
        for (std::string line; std::getline(lines, line);) {
            if (const int id = std::atoi(line.c_str()); id > 0)
                (line.find(" on-bus") != std::string::npos ? onBus : offBus).push_back(id);
        }
    };
    std::mt19937 random(seed);
    const auto pick = [&](const std::vector<int>& ids) {
        return ids[std::uniform_int_distribution<std::size_t>(0, ids.size() - 1)(random)];
    };
    const char* models[] = {"capture", "capture-pelrin", "capture-sdi"};
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int actions = 0;
    std::vector<int> onBus, offBus;
    while (std::chrono::steady_clock::now() < end && run.isRunning()) {
        busState(onBus, offBus);
        const std::size_t plugged = onBus.size() + offBus.size();
        const int roll = std::uniform_int_distribution<int>(0, 9)(random);
        if (plugged < 3 && (plugged == 0 || roll < 3)) {
            // Now and then one the user may not open, as on a machine without the udev rule.
            run.devsim(std::string("plug ") + models[random() % 3] + (random() % 4 ? "" : " access=denied"));
        } else if (!onBus.empty() && roll < 6) {
            // Off the bus and back within 600 ms, as a device resetting or a loose cable.
            run.devsim("leave " + std::to_string(pick(onBus)) + " " +
                       std::to_string(std::uniform_int_distribution<int>(0, 600)(random)));
        } else if (plugged > 1 || (plugged == 1 && roll < 8)) {
            onBus.insert(onBus.end(), offBus.begin(), offBus.end());
            run.devsim("unplug " + std::to_string(pick(onBus)));
        }
        ++actions;
        // Bursts of back-to-back changes between short pauses.
        if (random() % 2)
            std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 120)(random)));
    }
    ASSERT_TRUE(run.isRunning()) << "after " << actions << " actions\n" << run.standardError();

    // Calm: one device. The list keeps the devices it has seen; choosing this one shows its signal.
    ASSERT_TRUE(run.devsim("unplug all"));
    ASSERT_TRUE(run.devsim("plug capture"));
    const auto entryIndex = [](const WidgetDump& d) {
        const std::vector<std::string> entries = comboItems(d, "deviceListComboBox");
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].rfind(kCapturePath, 0) == 0 && entries[i].find("Not connected") == std::string::npos)
                return static_cast<int>(i);
        }
        return -1;
    };
    const WidgetDump dump = waitFor([&](const WidgetDump& d) { return entryIndex(d) >= 0; }, "the device listed", 60000);
    ASSERT_EQ(run.hook("select deviceListComboBox " + std::to_string(entryIndex(dump))), "OK\n");
    waitFor([](const WidgetDump& d) {
        return value(d, "deviceListComboBox.text").rfind(kCapturePath, 0) == 0 &&
               value(d, "signalLockLabel.text") == "Signal Lock, HDCP : OFF";
    }, "the device shown after the storm", 60000);
    EXPECT_EQ(run.closeAndWait(60000), 0) << run.standardError();
}

}  // namespace
