// End-to-end tests of the real Vexmoor with the real libraries from build/bin-sim/ against the
// simulated bus, offscreen: checked through the widgets' texts (the program's test hook), the
// simulator's logs and brintel.ini. Cases that need the device control library skip, naming
// it, while build/bin-sim/libMorvane.dylib is absent or incomplete.
#include "tests/e2e/E2eSupport.h"

#include "common/testing/OrphanReaper.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <thread>

namespace fs = std::filesystem;

namespace {

using ::testing::HasSubstr;

// VEXMOOR_E2E_BIN_SIM names another folder of deliverables (to try the harness itself).
const std::string kBinSim = std::getenv("VEXMOOR_E2E_BIN_SIM") ? std::getenv("VEXMOOR_E2E_BIN_SIM")
                                                               : VEXMOOR_E2E_BIN_SIM;
const std::string kArtifacts = VEXMOOR_E2E_ARTIFACTS;
const std::string kIncompleteMorvane = VEXMOOR_E2E_INCOMPLETE_MORVANE;

// The serial text of the simulated Pelrin device's EDID, as its line shows it (in UTC).
constexpr const char* kPelrinSerialLine = "Edid Series = 0000F3A21C000 : 0, 0__18/07/04:19/12/28_000";

// Why a library of bin-sim cannot serve the program ("" when it can).
std::string libraryProblem(const std::string& file, const std::vector<const char*>& names)
{
    const std::string path = kBinSim + file;
    if (!fs::exists(path))
        return file + " is missing from " + kBinSim;
    // Kept mapped: unloading it would leave its static data behind as leaks.
    void* handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle)
        return file + " does not load";
    std::string missing;
    for (const char* name : names) {
        if (!dlsym(handle, name))
            missing += std::string(missing.empty() ? "" : ", ") + name;
    }
    dlclose(handle);
    return missing.empty() ? "" : file + " lacks " + missing;
}

std::string morvaneProblem()
{
    static const std::string problem = libraryProblem(
        "libMorvane.dylib", {"initHidApi_Interface", "closeHidApi_Interface", "getHidDeviceListItem",
                             "hid_getFrameRateFromFw", "hid_postCmd", "hid_getCtrlItemBag", "hid_isDevicesInitReady",
                             "hid_resetDevice", "hid_queryClose", "hid_canClose"});
    return problem;
}

std::string tolvexProblem()
{
    static const std::string problem = libraryProblem(
        "libTolvex.dylib", {"tolvex_initDeviceFactory", "tolvex_closeDeviceFactory", "tolvex_setupStorageDb",
                            "tolvex_setupDeviceFactory", "tolvex_getApGlobalConfig"});
    return problem;
}

// The libraries are built before these tests: one that is missing or incomplete is a failure.
#define REQUIRE_LIBRARY(problem)                                                                \
    do {                                                                                        \
        const std::string reason = (problem);                                                   \
        if (!reason.empty())                                                                    \
            GTEST_FAIL() << reason;                                                             \
    } while (0)

#define REQUIRE_LIBRARIES()            \
    REQUIRE_LIBRARY(tolvexProblem());  \
    REQUIRE_LIBRARY(morvaneProblem())

class VexmoorE2ETest : public E2eTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(makeWorkFolder("vexmoor-e2e"));
    }

    // A program folder of its own: a copy of Vexmoor with links to the named files of bin-sim.
    std::string programFolder(const std::vector<std::string>& files)
    {
        const std::string folder = m_work + "/program-" + std::to_string(++m_folders) + "/";
        fs::create_directories(folder);
        fs::copy_file(kBinSim + "Vexmoor", folder + "Vexmoor");
        for (const std::string& file : files)
            fs::create_symlink(fs::canonical(kBinSim + file), folder + file);
        return folder;
    }

    // Starts the program; a new working folder unless `sameFolder` keeps the last one's ini.
    VexmoorRun& start(const std::vector<std::string>& plug, const std::string& folder = kBinSim)
    {
        m_run.reset();
        VexmoorRun::Options options;
        options.programFolder = folder;
        options.workFolder = m_work;
        options.plug = plug;
        if (folder != kBinSim)
            options.environment["LD_LIBRARY_PATH"] = folder + ":" + kBinSim;
        m_run = std::make_unique<VexmoorRun>(options);
        EXPECT_TRUE(m_run->start());
        return *m_run;
    }

    // Starts and waits until the window serves its hook.
    VexmoorRun& startServing(const std::vector<std::string>& plug, const std::string& folder = kBinSim)
    {
        VexmoorRun& run = start(plug, folder);
        EXPECT_TRUE(run.waitUntilServing()) << run.standardError();
        return run;
    }

    std::string ini(const std::string& folder, const std::string& key)
    {
        std::string found;
        if (!iniLookup(readFile(m_work + "/brintel.ini"), folder, key, found))
            return "<absent>";
        return found;
    }

    // Waits until the device list holds `count` entries and the first tick's labels are there.
    WidgetDump waitForDevices(std::size_t count, int ms = 20000)
    {
        WidgetDump dump;
        EXPECT_TRUE(m_run->waitForDump(
            [&](const WidgetDump& d) {
                const auto entries = comboItems(d, "deviceListComboBox");
                if (entries.size() != count)
                    return false;
                for (const std::string& entry : entries) {
                    if (entry.find(" (") == std::string::npos)
                        return false;  // not read yet
                }
                return count == 0 || value(d, "devNameLabel.text").find(", Ver:") != std::string::npos;
            },
            ms, &dump))
            << "devices: " << value(dump, "deviceListComboBox.items") << " name: " << value(dump, "devNameLabel.text");
        return dump;
    }

    WidgetDump waitForText(const std::string& key, const std::string& wanted, int ms = 15000)
    {
        WidgetDump dump;
        EXPECT_TRUE(m_run->waitForDump([&](const WidgetDump& d) { return value(d, key) == wanted; }, ms, &dump))
            << key << " is \"" << value(dump, key) << "\", not \"" << wanted << "\"";
        return dump;
    }

    // The writes the firmware saw to a bridge register, as hex byte texts ("03").
    std::vector<std::string> bridgeWrites(int device, int reg)
    {
        char pattern[64];
        std::snprintf(pattern, sizeof pattern, "write 0x55 reg 0x%02x ack:", reg);
        return i2cLog(device, pattern);
    }

    int m_folders = 0;
};

// ---- libraries missing: runs without libMorvane ----

TEST_F(VexmoorE2ETest, AMissingLibraryGivesAMessageNamingItAndANonZeroExit)
{
    REQUIRE_LIBRARY(tolvexProblem());
    struct Case {
        std::vector<std::string> files;
        const char* named;
    };
    const Case cases[] = {
        {{"libusb-1.0.0.dylib"}, "libTolvex.dylib could not be loaded"},
        {{"libTolvex.dylib", "libFennick.dylib", "libusb-1.0.0.dylib"}, "libMorvane.dylib could not be loaded"},
    };
    for (const Case& c : cases) {
        VexmoorRun& run = start({"capture"}, programFolder(c.files));
        EXPECT_EQ(run.waitForExit(30000), 1) << c.named;
        EXPECT_THAT(run.standardError(), HasSubstr(c.named));
        EXPECT_THAT(run.standardError(), HasSubstr("Vexmoor cannot start"));
    }
}

TEST_F(VexmoorE2ETest, ALibraryLackingANameGivesAMessageNamingIt)
{
    REQUIRE_LIBRARY(tolvexProblem());
    ASSERT_TRUE(fs::exists(kIncompleteMorvane));
    const std::string folder = programFolder({"libTolvex.dylib", "libFennick.dylib", "libusb-1.0.0.dylib"});
    fs::create_symlink(kIncompleteMorvane, folder + "libMorvane.dylib");
    VexmoorRun& run = start({"capture"}, folder);
    EXPECT_EQ(run.waitForExit(30000), 1);
    EXPECT_THAT(run.standardError(), HasSubstr("libMorvane.dylib lacks hid_postCmd"));
}

// ---- the harness ----

// A test program that dies while its program runs: the program ends with it. The dying test is
// a fork of this one that starts Vexmoor as every case does, waits until it serves, tells its pid
// and dies by the signal; this process takes in the orphans and waits for the program to end.
TEST_F(VexmoorE2ETest, AProgramStartedByATestThatDiesEndsWithIt)
{
    REQUIRE_LIBRARIES();
    const OrphanReaper reaper;
    ASSERT_TRUE(reaper.active());
    for (const int signal : {SIGKILL, SIGABRT}) {
        SCOPED_TRACE(strsignal(signal));
        const std::string folder = m_work + "/dying-" + std::to_string(signal);
        fs::create_directories(folder);
        int died = -1;
        const pid_t program = OrphanReaper::startInADyingProcess(
            [&] {
                VexmoorRun::Options options;
                options.programFolder = kBinSim;
                options.workFolder = folder;
                // Never destroyed, which would end the program: the process dies with it running.
                auto* run = new VexmoorRun(options);
                return run->start() && run->waitUntilServing() ? run->pid() : -1;
            },
            signal, &died);
        EXPECT_EQ(died, 128 + signal);
        ASSERT_GT(program, 0) << "the dying test did not start Vexmoor";

        // The orphaned program is this process's child now: it must end without being asked.
        EXPECT_NE(OrphanReaper::waitForOrphan(program, 10000), -1)
            << "Vexmoor (pid " << program << ") outlived the test that started it";
    }
}

// ---- the program with the real libraries ----

TEST_F(VexmoorE2ETest, NoDeviceThenCloseWritesTheIniFile)
{
    REQUIRE_LIBRARIES();
    VexmoorRun& run = startServing({});
    WidgetDump dump = waitForText("devNameLabel.text", "No Device");
    EXPECT_EQ(value(dump, "uvcMainWindow.title"), "Vexmoor");
    EXPECT_EQ(value(dump, "signalLockLabel.text"), "No Signal");
    EXPECT_EQ(value(dump, "deviceListComboBox.count"), "0");
    EXPECT_EQ(value(dump, "videoSrcComboBox.count"), "0");
    EXPECT_EQ(value(dump, "audioSrcComboBox.count"), "0");
    EXPECT_EQ(value(dump, "bulkRadioButton.checked"), "1");
    EXPECT_EQ(value(dump, "frameMsgLabel.visible"), "0");

    EXPECT_EQ(run.closeAndWait(), 0);
    EXPECT_EQ(ini("GLOBALOPTINS", "m_uiStyle"), "0");
    EXPECT_EQ(ini("GLOBALOPTINS", "m_uiStyleFlag"), "1");
    EXPECT_EQ(ini("GLOBALOPTINS", "m_bEmbeddedVideoForm"), "0");
    EXPECT_EQ(ini("GLOBALOPTINS", "m_activeMyDevicePathID"), "");
    EXPECT_EQ(ini("UIOPTINS", "currentDevPath"), "");
    EXPECT_EQ(ini("UIOPTINS", "m_audioExtSrc"), "512");
    EXPECT_EQ(ini("UIOPTINS", "m_audioMixerSrc"), "4096");
    EXPECT_EQ(ini("UIOPTINS", "m_audioLineInVolumeDbX100"), "0");
    EXPECT_EQ(ini("UIOPTINS", "m_audioMicrophoneVolumeDbX100"), "0");
    EXPECT_EQ(ini("UIOPTINS", "m_usbTransferMode"), "3");
    EXPECT_THAT(readFile(m_work + "/brintel.ini"), HasSubstr("[FIRMWAREOPTINS]"));
}

TEST_F(VexmoorE2ETest, OneDeviceIsShownWithItsSignalSourcesAndStatistics)
{
    REQUIRE_LIBRARIES();
    VexmoorRun& run = startServing({"capture fw=1.2.3.4"});
    WidgetDump dump = waitForDevices(1);
    const std::vector<std::string> entries = comboItems(dump, "deviceListComboBox");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_THAT(entries[0], ::testing::StartsWith("USB#VID_D7A0_PID_0401__"));
    EXPECT_THAT(value(dump, "devNameLabel.text"), ::testing::EndsWith(", Ver:10203_4"));

    dump = waitForText("signalLockLabel.text", "Signal Lock, HDCP : OFF");
    EXPECT_EQ(value(dump, "resolutionLabel.text"), "1920x1080");
    EXPECT_EQ(value(dump, "fpsLabel.text"), "60fps, progressive");
    EXPECT_THAT(comboItems(dump, "videoSrcComboBox"), ::testing::ElementsAre("HDMI"));
    const std::vector<std::string> audio = comboItems(dump, "audioSrcComboBox");
    ASSERT_FALSE(audio.empty());
    EXPECT_EQ(audio.front(), "HDMI");
    EXPECT_EQ(value(dump, "bulkRadioButton.checked"), "1");

    // The statistics line once the frame counter has advanced (the worker measures from ~4.6 s).
    dump = WidgetDump{};
    EXPECT_TRUE(run.waitForDump([](const WidgetDump& d) { return value(d, "frameMsgLabel.visible") == "1"; },
                                20000, &dump));
    EXPECT_THAT(value(dump, "frameMsgLabel.text"), ::testing::MatchesRegex("Frame Rate : [0-9]+ fps, Total = [0-9]+, "
                                                                           "Duration = +[0-9.]+ Sec, Avg = [0-9.]+ fps"));

    saveScreenshot(kArtifacts, "vexmoor-one-device.png");
    EXPECT_EQ(run.closeAndWait(), 0);
}

TEST_F(VexmoorE2ETest, ASignalChangeIsFollowedWithinTwoTicks)
{
    REQUIRE_LIBRARIES();
    VexmoorRun& run = startServing({"capture"});
    waitForDevices(1);
    waitForText("resolutionLabel.text", "1920x1080");
    ASSERT_TRUE(run.devsim("1 signal width=1280 height=720 fps=50 interlaced=1 hdcp=1"));
    // Two ticks, and the worker's signal poll (every 20 passes, about 400 ms) before them.
    WidgetDump dump = waitForText("resolutionLabel.text", "1280x720", 3000);
    EXPECT_EQ(value(dump, "fpsLabel.text"), "50fps, interlace");
    EXPECT_EQ(value(dump, "signalLockLabel.text"), "Signal Lock, HDCP : ON");
    ASSERT_TRUE(run.devsim("1 signal locked=0"));
    waitForText("signalLockLabel.text", "No Signal", 3000);
    EXPECT_EQ(run.closeAndWait(), 0);
}

TEST_F(VexmoorE2ETest, EachAudioChoiceWritesItsCodeOnceToRegister8)
{
    REQUIRE_LIBRARIES();
    VexmoorRun& run = startServing({"capture"});
    waitForDevices(1);
    WidgetDump dump = waitForText("audioSrcComboBox.items", "HDMI|Line-In|Mic|HDMI + Line-In|HDMI + Mic");
    const std::vector<std::string> audio = comboItems(dump, "audioSrcComboBox");
    ASSERT_EQ(audio.size(), 5u) << value(dump, "audioSrcComboBox.items");
    // Choose every item but the current one, and then the first again.
    std::vector<int> order;
    for (int index = 1; index < static_cast<int>(audio.size()); ++index)
        order.push_back(index);
    order.push_back(0);
    for (int index : order) {
        const std::string& item = audio[static_cast<std::size_t>(index)];
        EXPECT_THAT(audioChoiceWrites(1, index), ::testing::ElementsAre(kAudioInputCodes.at(item))) << item;
        waitForText("audioSrcComboBox.text", item, 5000);
    }
    EXPECT_EQ(run.closeAndWait(), 0);
    // The ini file keeps the last choice (HDMI keeps the external input of the choice before).
    EXPECT_EQ(ini("UIOPTINS", "m_audioMixerSrc"), "4096");
    EXPECT_EQ(ini("UIOPTINS", "m_audioExtSrc"), "256");
}

TEST_F(VexmoorE2ETest, AnSdiDeviceShowsItsSdiSourceAndOffersNoHdmiAudio)
{
    REQUIRE_LIBRARIES();
    VexmoorRun& run = startServing({"capture-sdi"});
    waitForDevices(1);
    WidgetDump dump = waitForText("audioSrcComboBox.items", "Line-In|Mic");
    const std::vector<std::string> audio = comboItems(dump, "audioSrcComboBox");
    ASSERT_EQ(audio.size(), 2u) << value(dump, "audioSrcComboBox.items");
    EXPECT_THAT(comboItems(dump, "videoSrcComboBox"), ::testing::ElementsAre("SDI"));
    EXPECT_EQ(value(dump, "videoSrcComboBox.text"), "SDI");
    // The device is left on HDMI audio (code 0), which the model does not have: nothing is shown
    // as chosen, and each choice reaches the device.
    EXPECT_EQ(value(dump, "audioSrcComboBox.current"), "-1");
    for (int index : {0, 1}) {
        const std::string& item = audio[static_cast<std::size_t>(index)];
        EXPECT_THAT(audioChoiceWrites(1, index), ::testing::ElementsAre(kAudioInputCodes.at(item))) << item;
        waitForText("audioSrcComboBox.text", item, 5000);
    }
    dump = waitForText("signalLockLabel.text", "Signal Lock, HDCP : OFF");
    EXPECT_THAT(comboItems(dump, "audioSrcComboBox"), ::testing::ElementsAre("Line-In", "Mic"));
    saveScreenshot(kArtifacts, "vexmoor-sdi.png");
    EXPECT_EQ(run.closeAndWait(), 0);
    EXPECT_EQ(ini("UIOPTINS", "m_audioMixerSrc"), "8192");
    EXPECT_EQ(ini("UIOPTINS", "m_audioExtSrc"), "256");
}

TEST_F(VexmoorE2ETest, ChoosingADeviceShowsItsNameAndSerialLineAtOnce)
{
    REQUIRE_LIBRARIES();
    VexmoorRun& run = startServing({"capture-sdi fw=1.0.0.1", "capture-reduced fw=1.0.0.2", "capture-pelrin fw=1.0.0.3"});
    const WidgetDump first = waitForDevices(3);
    const std::vector<std::string> entries = comboItems(first, "deviceListComboBox");
    ASSERT_EQ(entries.size(), 3u);
    struct Device {
        const char* name;
        const char* version;
        std::regex serialLine;
    };
    // By the vendor id in the entry: the maker's SDI model has no serial line, the Norvik edition
    // one decoded from its path id, the Pelrin edition the one of its EDID.
    const std::map<std::string, Device> devices = {
        {"VID_D7A0", {"USB Capture SDI", "Ver:10000_1", std::regex("")}},
        {"VID_D7A5", {"USB Capture HDMI Lite", "Ver:10000_2", std::regex("Edid Series = USB#VID_D7A5& : .*")}},
        {"VID_D7A1", {"USB Capture HDMI", "Ver:10000_3", std::regex(kPelrinSerialLine)}},
    };
    // Each device in turn, then the first again: the labels name the chosen one at once.
    const int current = std::stoi(value(first, "deviceListComboBox.current"));
    for (int step = 1; step <= 3; ++step) {
        const int index = (current + step) % 3;
        const std::string& entry = entries[static_cast<std::size_t>(index)];
        const Device& device = devices.at(entry.substr(entry.find("VID_"), 8));
        ASSERT_EQ(run.hook("select deviceListComboBox " + std::to_string(index)), "OK\n");
        WidgetDump dump;
        ASSERT_TRUE(run.dump(dump));
        EXPECT_EQ(value(dump, "devNameLabel.text"), std::string(device.name) + ", " + device.version) << entry;
        EXPECT_TRUE(std::regex_match(value(dump, "seriesNoLabel.text"), device.serialLine))
            << entry << ": " << value(dump, "seriesNoLabel.text");
    }
    EXPECT_EQ(run.closeAndWait(), 0);
}

TEST_F(VexmoorE2ETest, TransferModeWritesRegister0ResetsAndShowsTheModeReadBack)
{
    REQUIRE_LIBRARIES();
    VexmoorRun& run = startServing({"capture reset_delay_ms=500"});
    waitForDevices(1);
    // Clicks a button, waits until the device has reset, the window has seen it leave, and its
    // new worker has read it again (the signal shows once more only from a record read afresh).
    auto clickAndWaitForTheReset = [&](const char* button) {
        ASSERT_TRUE(run.devsim("1 i2c-log clear"));
        ASSERT_TRUE(run.devsim("log clear"));
        ASSERT_EQ(run.hook(std::string("click ") + button), "OK\n");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!busLogHas("left the bus") && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_TRUE(busLogHas("left the bus")) << button;
        waitForText("devNameLabel.text", "Device Removed", 10000);
        waitForText("signalLockLabel.text", "Signal Lock, HDCP : OFF", 30000);
    };

    // Isochronous: 1 into register 0, then the reset; back on the bus the mode reads isochronous.
    clickAndWaitForTheReset("isochronousRadioButton");
    EXPECT_THAT(bridgeWrites(1, 0), ::testing::ElementsAre("01"));
    waitForText("isochronousRadioButton.checked", "1", 30000);
    std::string status;
    ASSERT_TRUE(run.devsim("1 status", &status));
    EXPECT_THAT(status, HasSubstr(" mode=iso"));

    // Bulk, but the device drops the register write: it resets and comes back isochronous, and
    // the buttons follow the mode read back, not the click.
    ASSERT_TRUE(run.devsim("1 fault 11 stale 1"));
    clickAndWaitForTheReset("bulkRadioButton");
    EXPECT_TRUE(bridgeWrites(1, 0).empty());
    WidgetDump dump = waitForText("isochronousRadioButton.checked", "1", 30000);
    EXPECT_EQ(value(dump, "bulkRadioButton.checked"), "0");

    // Bulk once more, now taken: 0 into register 0.
    clickAndWaitForTheReset("bulkRadioButton");
    EXPECT_THAT(bridgeWrites(1, 0), ::testing::ElementsAre("00"));
    waitForText("bulkRadioButton.checked", "1", 30000);
    EXPECT_EQ(run.closeAndWait(), 0);
    EXPECT_EQ(ini("UIOPTINS", "m_usbTransferMode"), "3");
}

TEST_F(VexmoorE2ETest, UnplugShowsDeviceRemovedAndReplugShowsItAgain)
{
    REQUIRE_LIBRARIES();
    VexmoorRun& run = startServing({"capture"});
    waitForDevices(1);
    waitForText("signalLockLabel.text", "Signal Lock, HDCP : OFF");
    ASSERT_TRUE(run.devsim("unplug 1"));
    WidgetDump dump = waitForText("devNameLabel.text", "Device Removed");
    EXPECT_EQ(value(dump, "signalLockLabel.text"), "No Signal");
    EXPECT_EQ(value(dump, "resolutionLabel.text"), "");
    EXPECT_EQ(value(dump, "deviceListComboBox.count"), "0");
    EXPECT_EQ(value(dump, "frameMsgLabel.visible"), "0");
    // And it stays so on later ticks.
    std::this_thread::sleep_for(std::chrono::milliseconds(2200));
    ASSERT_TRUE(run.dump(dump));
    EXPECT_EQ(value(dump, "signalLockLabel.text"), "No Signal");

    ASSERT_TRUE(run.devsim("plug capture"));
    waitForDevices(1, 30000);
    waitForText("signalLockLabel.text", "Signal Lock, HDCP : OFF", 30000);
    EXPECT_EQ(run.closeAndWait(), 0);
}

TEST_F(VexmoorE2ETest, AReplugShowsNoSourceBeforeTheDeviceHasGivenIt)
{
    REQUIRE_LIBRARIES();
    VexmoorRun& run = startServing({"capture"});
    waitForDevices(1);
    waitForText("audioSrcComboBox.text", "HDMI");
    for (int round = 1; round <= 2; ++round) {
        ASSERT_TRUE(run.devsim("unplug all"));
        waitForText("devNameLabel.text", "Device Removed");
        ASSERT_TRUE(run.devsim("plug capture"));
        // Every state the window shows on the way back: the device is on HDMI audio, so no other
        // audio source, and no name or version it has not given, may show.
        std::set<std::string> audioShown;
        std::set<std::string> namesShown;
        const bool back = run.waitForDump(
            [&](const WidgetDump& d) {
                audioShown.insert(value(d, "audioSrcComboBox.text"));
                namesShown.insert(value(d, "devNameLabel.text"));
                return value(d, "audioSrcComboBox.text") == "HDMI" &&
                       value(d, "signalLockLabel.text") == "Signal Lock, HDCP : OFF";
            },
            30000);
        EXPECT_TRUE(back) << "round " << round;
        audioShown.erase("");
        EXPECT_THAT(audioShown, ::testing::ElementsAre("HDMI")) << "round " << round;
        for (const std::string& name : namesShown)
            EXPECT_THAT(name, ::testing::Not(::testing::StartsWith(", Ver:"))) << "round " << round;
    }
    EXPECT_EQ(run.closeAndWait(), 0);
}

TEST_F(VexmoorE2ETest, DevicesOnPortsNoNibbleHoldsAreListedAndRead)
{
    REQUIRE_LIBRARIES();
    // One model twice: on port 16 and seven ports deep. Each is opened as itself and read.
    VexmoorRun& run = startServing({"capture port=16", "capture port=3.2.3.4.5.6.7"});
    WidgetDump dump = waitForDevices(2);
    const std::vector<std::string> entries = comboItems(dump, "deviceListComboBox");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_NE(entries[0], entries[1]);
    for (const std::string& entry : entries)
        EXPECT_THAT(entry, HasSubstr("__FF")) << "a location id of its own";
    ASSERT_EQ(run.hook("select deviceListComboBox 1"), "OK\n");
    waitForText("signalLockLabel.text", "Signal Lock, HDCP : OFF");
    ASSERT_TRUE(run.devsim("unplug 2"));
    waitForDevices(1);
    EXPECT_EQ(run.closeAndWait(), 0);
}

TEST_F(VexmoorE2ETest, TwelveDevicesPresentAtStartAreEachReadAndTheListShowsTen)
{
    REQUIRE_LIBRARIES();
    constexpr int kDevices = 12;
    constexpr std::size_t kListed = 10;
    std::vector<std::string> plug;
    for (int port = 1; port <= kDevices; ++port)
        plug.push_back("capture port=" + std::to_string(port));
    VexmoorRun& run = startServing(plug);
    // Every device gets a worker of its own, which reads its bridge.
    for (int device = 1; device <= kDevices; ++device) {
        EXPECT_TRUE(waitUntil([&] { return !i2cLog(device, "read 0x55 reg").empty(); }, 20000))
            << "device " << device << " (port " << device << ") is never read";
    }
    const WidgetDump first = waitForDevices(kListed);
    const std::vector<std::string> listed = comboItems(first, "deviceListComboBox");
    ASSERT_EQ(listed.size(), kListed);

    // The ports of the listed devices that have been read (bus 1, one level: the location id's
    // first nibble after the bus), and whether every entry was.
    auto readPorts = [](const WidgetDump& dump, bool* allRead) {
        std::set<int> ports;
        *allRead = true;
        for (const std::string& entry : comboItems(dump, "deviceListComboBox")) {
            const std::size_t at = entry.find("__1");
            *allRead = *allRead && at != std::string::npos && entry.find(" (") != std::string::npos;
            if (at != std::string::npos && at + 3 < entry.size())
                ports.insert(std::stoi(entry.substr(at + 3, 1), nullptr, 16));
        }
        return ports;
    };
    bool allRead = false;
    const std::set<int> shown = readPorts(first, &allRead);
    ASSERT_TRUE(allRead && shown.size() == kListed) << value(first, "deviceListComboBox.items");

    // Two of the listed devices leave: the two that were not listed take their places, read.
    std::set<int> wanted;
    for (int port = 1; port <= kDevices; ++port)
        wanted.insert(port);
    for (auto gone = shown.begin(); wanted.size() > kListed; ++gone) {
        ASSERT_TRUE(run.devsim("unplug " + std::to_string(*gone)));  // plugged in port order: id = port
        wanted.erase(*gone);
    }
    WidgetDump after;
    EXPECT_TRUE(run.waitForDump(
        [&](const WidgetDump& d) {
            bool read = false;
            return readPorts(d, &read) == wanted && read;
        },
        30000, &after))
        << value(after, "deviceListComboBox.items");
    EXPECT_EQ(run.closeAndWait(), 0);
}

TEST_F(VexmoorE2ETest, AfterAPlugStormTheListFollowsTheBusWithinTwoSettlesAndATick)
{
    using namespace std::chrono;
    REQUIRE_LIBRARIES();
    VexmoorRun& run = startServing({"capture port=1"});
    waitForDevices(1);
    // Plugged and unplugged at once, 300 times, then plugged for good: each arrival the program
    // is told waits 800 ms to settle.
    ASSERT_TRUE(plugStorm("capture-pelrin port=2", 300));
    const auto stormEnd = steady_clock::now();
    // The arrival settling when the storm ended, the last device's own settle, and a tick.
    WidgetDump dump = waitForDevices(2, 800 + 800 + 1000 + 1500);
    const auto inStep = duration_cast<milliseconds>(steady_clock::now() - stormEnd).count();
    EXPECT_EQ(comboItems(dump, "deviceListComboBox").size(), 2u) << inStep << " ms after the storm";
    std::fprintf(stderr, "the list was in step %lld ms after the storm\n", static_cast<long long>(inStep));
    EXPECT_EQ(run.closeAndWait(), 0);
}

TEST_F(VexmoorE2ETest, TwoDevicesSwitchingAndTheSavedDeviceOnTheNextStart)
{
    REQUIRE_LIBRARIES();
    VexmoorRun& run = startServing({"capture", "capture-pelrin"});
    WidgetDump dump = waitForDevices(2);
    const std::vector<std::string> entries = comboItems(dump, "deviceListComboBox");
    ASSERT_EQ(entries.size(), 2u);
    const int pelrin = entries[0].find("VID_D7A1") != std::string::npos ? 0 : 1;

    // The Pelrin edition keeps its serial number in the EDID: its line shows the date.
    ASSERT_EQ(run.hook("select deviceListComboBox " + std::to_string(pelrin)), "OK\n");
    dump = waitForText("seriesNoLabel.text", kPelrinSerialLine, 5000);
    EXPECT_EQ(value(dump, "deviceListComboBox.text"), entries[static_cast<std::size_t>(pelrin)]);
    waitForText("signalLockLabel.text", "Signal Lock, HDCP : OFF", 5000);
    saveScreenshot(kArtifacts, "vexmoor-pelrin.png");
    EXPECT_EQ(run.closeAndWait(), 0);
    const std::string saved = ini("UIOPTINS", "currentDevPath");
    EXPECT_THAT(saved, HasSubstr("VID_D7A1"));

    // The next start picks the saved device, whichever comes first in the list.
    VexmoorRun& again = startServing({"capture", "capture-pelrin"});
    dump = waitForDevices(2);
    EXPECT_EQ(value(dump, "deviceListComboBox.current"), std::to_string(pelrin));
    EXPECT_THAT(value(dump, "deviceListComboBox.text"), HasSubstr("VID_D7A1"));
    EXPECT_EQ(again.closeAndWait(), 0);
    EXPECT_EQ(ini("UIOPTINS", "currentDevPath"), saved);
}

TEST_F(VexmoorE2ETest, WithoutLibFennickTheProgramStillWorks)
{
    REQUIRE_LIBRARIES();
    const std::string folder = programFolder({"libTolvex.dylib", "libMorvane.dylib", "libusb-1.0.0.dylib"});
    VexmoorRun& run = startServing({"capture"}, folder);
    waitForDevices(1);
    waitForText("signalLockLabel.text", "Signal Lock, HDCP : OFF");
    EXPECT_EQ(run.closeAndWait(), 0);
    EXPECT_EQ(ini("UIOPTINS", "m_usbTransferMode"), "3");
}

}  // namespace
