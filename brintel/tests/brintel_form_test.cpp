// The main form, offscreen, with its device bag, hot-plug thread and worker on the simulated bus.
// Each test gives the form a folder of its own (its "Brintel.ini" beside links to libusb and
// libhidApi.dylib of build/tests) and drives the refresh by calling the timer's handler.
#include "brintel/bag/UvcDeviceBag.h"
#include "brintel/bag/UvcPnpChangeCallback.h"
#include "brintel/form/TBrintelMainForm.h"
#include "brintel/names/DeviceNameTools.h"
#include "brintel/worker/UvcRwThread.h"
#include "devsim/devsim.h"
#include "tolvex/devicedb/DralDeviceIds.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

// Checks what the main form shows in its controls, what it writes to its ini file and which
// register accesses reach a simulated device. A typical test plugs devices first, calls
// createForm, then alternates user actions with tick and reads the labels and lists back. The
// hot-plug thread and the worker act on their own threads, so a test waits with waitUntil for
// their effect before it ticks or compares. The fixture holds the form and its folder; closeForm
// ends the form, either in the middle of a test or from TearDown. A few tests skip the devices and
// pass hand-made records straight to the form's update methods.
const std::string kTestDir = std::string(BRINTEL_TEST_DIR) + "/";
// The comma expression runs during static initialization, before any test creates the application.
// A platform already set in the environment is kept (overwrite 0), while the time zone is forced
// to UTC (overwrite 1).
const bool kOffscreen = (setenv("QT_QPA_PLATFORM", "offscreen", 0), setenv("TZ", "UTC", 1), true);

class FmxEnvironment : public testing::Environment {
public:
    void TearDown() override { Application->Shutdown(); }
};
// Googletest takes ownership of the environment and runs its TearDown once, after the last test.
// The application is shared by all tests, so it must not be shut down by a single fixture.
testing::Environment* const kFmxEnvironment = testing::AddGlobalTestEnvironment(new FmxEnvironment);

std::string pathIdOf(const DralDeviceId& id)
{
    return DeviceNameTools::VidPidSeriesNum2MyDevPathIdStringLibUsb(id.vid, id.pid, "");
}

// A file that cannot be opened gives an empty string, so a missing ini file shows up as a failed
// search in the caller's check.
std::string readFile(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::vector<std::string> items(TComboBox* box)
{
    std::vector<std::string> out;
    for (int i = 0; i < box->Count(); ++i)
        out.push_back(box->Items->Strings(i).toStdString());
    return out;
}

std::string text(TTextControl* control)
{
    return control->GetText().toStdString();
}

class BrintelFormTest : public testing::Test {
protected:
    // A fatal assertion here skips the test body, but TearDown still runs; closeForm then finds no
    // form and returns.
    void SetUp() override
    {
        Application->Initialize();
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/brintel-form.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = std::string(pattern) + "/";
        // canonical turns each library's path into an absolute one with its own links resolved. A
        // relative link target would be looked up from the temporary folder instead of the build
        // folder.
        for (const char* file : {"libusb-1.0.0.dylib", "libhidApi.dylib"})
            fs::create_symlink(fs::canonical(kTestDir + file), folder + file);
    }

    // The order matters: the form goes first, because its threads use the bus and closing it
    // writes the ini file into the folder. remove_all deletes the links themselves and not the
    // libraries they point to.
    void TearDown() override
    {
        closeForm();
        devsim_unplug_all();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    // Returns the simulator's device number, which the other devsim calls take. The check is an
    // EXPECT because a fatal assertion cannot be used in a function that returns a value.
    int plug(const std::string& spec)
    {
        const int device = devsim_plug(spec.c_str());
        EXPECT_GT(device, 0) << spec;
        return device;
    }

    // The form after its start-up, once its hot-plug thread follows the bus.
    void createForm()
    {
        // The form gets no owner, so nothing but the fixture or the test itself deletes it.
        form = new TBrintelMainForm(nullptr, folder);
        form->DoCreate();
        ASSERT_NE(form->getDeviceBag(), nullptr);
        // A device that leaves or returns before the hot-plug thread runs could go unnoticed, so
        // no test body continues until it does.
        ASSERT_TRUE(waitUntil([&] { return form->getDeviceBag()->isPnpThreadRunning(); }));
    }

    // Does nothing without a form, so a test may close early and TearDown can call this again.
    // canClose starts as false, so the handler has to set it for the check to pass.
    void closeForm()
    {
        if (!form)
            return;
        bool canClose = false;
        form->FormCloseQuery(form, canClose);
        EXPECT_TRUE(canClose);
        delete form;
        form = nullptr;
    }

    // Runs the refresh on the calling thread, so its effect on the controls can be read as soon as
    // it returns.
    void tick() { form->Timer1->DoOnTimer(); }

    // Tests the condition before the deadline, so one that already holds returns at once and one
    // that becomes true during the last sleep still counts. The condition is called repeatedly and
    // may have effects of its own, such as a tick.
    bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }

    // Waits until the hot-plug callback has the device's entry in that state.
    bool waitForCallbackEntry(const DralDeviceId& id, const std::function<bool(UvcPnpDevInfo&)>& done)
    {
        UvcPnpChangeCallback* callback = form->getDeviceBag()->getPnpChangeCallback();
        return waitUntil([&] {
            // The hot-plug thread changes this map, so the lookup and the caller's check both run
            // under the callback's mutex. The lock ends with each attempt, which lets that thread
            // in between two polls; the check must not take the same mutex again.
            std::lock_guard<std::mutex> lock(callback->getMutex());
            auto& map = callback->getPnpTolvexInfoMap();
            auto found = map.find(pathIdOf(id));
            // A device without an entry yet counts as not ready, not as a failure, so the wait
            // goes on.
            return found != map.end() && done(found->second);
        });
    }

    std::string deviceCommand(int device, const std::string& line)
    {
        char reply[16384] = {};
        // A negative result marks a failed command; the reply is added to the message because it
        // may hold the reason.
        EXPECT_GE(devsim_command(device, line.c_str(), reply, sizeof reply), 0) << line << ": " << reply;
        return reply;
    }

    // The i2c-log lines of a device that name a bridge register ("write 0x55 reg 0x08").
    std::vector<std::string> bridgeLog(int device, const std::string& what)
    {
        std::vector<std::string> out;
        std::istringstream lines(deviceCommand(device, "i2c-log"));
        for (std::string line; std::getline(lines, line);) {
            const size_t at = line.find(what);
            // Cuts off whatever stands before the match, so a test can compare the result with a
            // fixed text.
            if (at != std::string::npos)
                out.push_back(line.substr(at));
        }
        return out;
    }

    // Ends with a slash, since file names are appended to it directly.
    std::string folder;
    // Owned by the fixture. A test that deletes the form itself must set this to null, or TearDown
    // would close it a second time.
    TBrintelMainForm* form = nullptr;
};

// ---- Start-up and shutdown

TEST_F(BrintelFormTest, WithoutAnyDeviceTheFirstTickShowsNoDevice)
{
    createForm();
    EXPECT_TRUE(form->Timer1->GetEnabled());
    EXPECT_FALSE(form->okButton->GetVisible());
    EXPECT_FALSE(form->advanceSettingButton->GetVisible());
    EXPECT_EQ(text(form->signalLockLabel), "No Signal");
    EXPECT_EQ(text(form->seriesNoLabel), "");
    EXPECT_EQ(text(form->devNameLabel), "Device Name") << "nothing refreshed before the first tick";
    EXPECT_EQ(form->bulkRadioButton->GetGroupName(), UnicodeString("3"));

    tick();
    EXPECT_EQ(text(form->devNameLabel), "No Device");
    EXPECT_EQ(text(form->signalLockLabel), "No Signal");
    EXPECT_EQ(text(form->resolutionLabel), "");
    EXPECT_EQ(text(form->fpsLabel), "");
    EXPECT_EQ(form->deviceListComboBox->Count(), 0);
    EXPECT_EQ(form->getWorker(), nullptr);

    // A transfer-mode click before any device was shown does nothing: no handler yet.
    form->isochronousRadioButton->UserClick();
    EXPECT_EQ(form->getFormCopy().m_usbTransferMode, QT_USB_STREAM_MODE_BULK);
}

TEST_F(BrintelFormTest, ClosingWritesTheIniFileOnceAndASecondCloseDoesNothing)
{
    createForm();
    tick();
    EXPECT_EQ(form->getCurrentDevPath(), folder) << "the default is the program's folder";
    bool canClose = false;
    form->FormCloseQuery(form, canClose);
    EXPECT_TRUE(canClose);
    EXPECT_TRUE(form->isClosing());
    EXPECT_EQ(form->getDeviceBag(), nullptr);
    const std::string written = readFile(folder + "Brintel.ini");
    // The whole block is searched as one text, so the section header, the order of the keys and
    // their values are all checked, while other text before or after it is accepted. With no ini
    // file at the start, these are the form's defaults; 3 is the bulk mode.
    const std::string expected = "[UIOPTINS]\n"
                                 "currentDevPath=" + folder + "\n"
                                 "m_audioExtSrc=512\n"
                                 "m_audioLineInVolumeDbX100=0\n"
                                 "m_audioMicrophoneVolumeDbX100=0\n"
                                 "m_audioMixerSrc=4096\n"
                                 "m_usbTransferMode=3\n";
    EXPECT_NE(written.find(expected), std::string::npos) << written;

    // With the file gone, any later write by the second close, the tick or the destructor would
    // create it again and be seen at the end.
    fs::remove(folder + "Brintel.ini");
    canClose = false;
    form->FormCloseQuery(form, canClose);
    EXPECT_TRUE(canClose);
    // The device bag is already null here, so the handler has to return before it uses the bag.
    tick();  // the timer stays idle
    delete form;
    form = nullptr;
    EXPECT_FALSE(fs::exists(folder + "Brintel.ini")) << "the second close wrote nothing";
}

TEST_F(BrintelFormTest, TheIniValuesAreTheFormsOwnUntilADeviceIsShown)
{
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // createForm reads it.
    std::ofstream(folder + "Brintel.ini") << "[UIOPTINS]\ncurrentDevPath=USB#VID_d7a1&PID_0401\nm_audioExtSrc=256\n"
                                             "m_audioMixerSrc=16384\nm_audioLineInVolumeDbX100=-150\n"
                                             "m_audioMicrophoneVolumeDbX100=300\nm_usbTransferMode=2\n";
    createForm();
    EXPECT_EQ(form->getCurrentDevPath(), "USB#VID_d7a1&PID_0401");
    const CtrlItemBag& copy = form->getFormCopy();
    EXPECT_EQ(copy.m_audioExtSrc, QT_AUDIO_EXT_SRC_MICROPHONE);
    EXPECT_EQ(copy.m_audioMixerSrc, QT_AUDIO_MIXER_SRC_HDMI_EXT);
    EXPECT_EQ(copy.m_audioLineInVolumeDbX100, -150);
    EXPECT_EQ(copy.m_audioMicrophoneVolumeDbX100, 300);
    EXPECT_EQ(copy.m_usbTransferMode, QT_USB_STREAM_MODE_ISOCHRONOUS);
    // No device is plugged, so neither the refresh nor the close may replace the loaded values,
    // even though the saved path names a device that is not there.
    tick();
    closeForm();
    const std::string written = readFile(folder + "Brintel.ini");
    for (const char* line : {"currentDevPath=USB#VID_d7a1&PID_0401\n", "m_audioExtSrc=256\n", "m_audioMixerSrc=16384\n",
                             "m_audioLineInVolumeDbX100=-150\n", "m_usbTransferMode=2\n"})
        EXPECT_NE(written.find(line), std::string::npos) << line << " in " << written;
}

TEST_F(BrintelFormTest, OnlyCtrlShiftSShowsTheAdvancedSettingsButton)
{
    createForm();
    struct Case {
        unsigned short key;
        TShiftState shift;
        bool shows;
    };
    // Control and Shift must both be held, but further modifiers do not matter: with Alt added,
    // the button still appears.
    const Case cases[] = {
        {vkS, {ssCtrl}, false},
        {vkS, {ssShift}, false},
        {vkA, {ssCtrl, ssShift}, false},
        {vkS, {}, false},
        {vkS, {ssCtrl, ssShift, ssAlt}, true},
        {vkS, {ssCtrl, ssShift}, true},
    };
    for (const Case& c : cases) {
        // Hidden again for each case; otherwise a button shown by an earlier case would hide a key
        // that has no effect.
        form->advanceSettingButton->SetVisible(false);
        unsigned short key = c.key;
        wchar_t keyChar = 0;
        form->KeyDown(key, keyChar, c.shift);
        EXPECT_EQ(form->advanceSettingButton->GetVisible(), c.shows) << c.key;
    }
    form->advanceSettingButton->UserClick();  // does nothing
    EXPECT_FALSE(form->isClosing());
}

// ---- Texts

TEST_F(BrintelFormTest, TheFormsTextsFitTheirControls)
{
    createForm();
    const QFont appFont = QApplication::font();
    EXPECT_EQ(form->Widget()->font().family(), appFont.family());
    // The form's font may be smaller than the application's, but not larger.
    EXPECT_LE(QFontInfo(form->Widget()->font()).pixelSize(), QFontInfo(appFont).pixelSize());

    // The longest texts the labels take; every control shows its text whole.
    form->seriesNoLabel->SetText(TBrintelMainForm::seriesNoStringToTimeString("1A0000003CXYZ"));
    VideoSignalInfo signal;
    signal.m_bSignalLock = 1;
    signal.m_bInterlaced = 1;
    signal.m_fpsX100 = 2997;
    form->fpsLabel->SetText(TBrintelMainForm::fpsLabelText(signal, 2997));
    form->devNameLabel->SetText("Device Removed");
    form->signalLockLabel->SetText("Signal Lock, HDCP : OFF");
    for (int i = 0; i < form->ComponentCount(); ++i) {
        auto* control = dynamic_cast<TControl*>(form->Components(i));
        // Components also include objects that are not controls, such as the timer, and a control
        // may have no widget; neither has a text to measure.
        if (control && control->Widget()) {
            EXPECT_TRUE(FormFontTools::showsWhole(control->Widget())) << control->Name.toStdString();
        }
    }
}

TEST(BrintelFormTextTest, TheSerialNumberLine)
{
    struct Case {
        const char* serial;
        const char* line;
    };
    // The first two characters are read as hex digits (Z gives 0) and the next eight as a hex
    // count of seconds. Ten characters count from 2008 and longer texts from 2018, with the rest
    // appended: 0000003C is 60 seconds, so 08/01/01:00/01/00, and 00F3A21C is 15966748 seconds, or
    // 184 days and 19:12:28, so 18/07/04:19/12/28.
    const Case cases[] = {
        {"0000000001", "No Series Number"},
        {"1A0000003C", "Edid Series = 1A0000003C : 1, A__08/01/01:00/01/00"},
        {"1A0000003CXYZ", "Edid Series = 1A0000003CXYZ : 1, A__18/01/01:00/01/00_XYZ"},
        {"0000F3A21C000", "Edid Series = 0000F3A21C000 : 0, 0__18/07/04:19/12/28_000"},
        {"00FFFFFFFF", "Edid Series = 00FFFFFFFF : 0, 0__07/12/31:23/59/59"},  // a count of -1
        {"0012G00000", "Edid Series = 0012G00000 : 0, 0__08/01/01:00/00/18"},  // up to the first non-digit
        {"ZZ00000000AB", "Edid Series = ZZ00000000AB : 0, 0__18/01/01:00/00/00_AB"},
        {"", "No Series Number"},
        {"123", "No Series Number"},
        {"No Series Number", "No Series Number"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TBrintelMainForm::seriesNoStringToTimeString(c.serial), c.line) << c.serial;
}

TEST_F(BrintelFormTest, TheDeviceListTextsAndTheNameLabel)
{
    createForm();
    struct Case {
        const char* name;
        int connected;
        const char* item;
    };
    // The mark for a missing device has its own form when the name is empty: it follows the path
    // directly, inside the brackets that would otherwise hold the name.
    const Case cases[] = {
        {"N", 1, "USB#VID_d7a0&PID_0401 (N)"},
        {"", 1, "USB#VID_d7a0&PID_0401"},
        {"N", 0, "USB#VID_d7a0&PID_0401 (N) *** Not connected ***"},
        {"", 0, "USB#VID_d7a0&PID_0401(*** Not connected ***)"},
    };
    for (const Case& c : cases) {
        CtrlItemBag record(pathIdOf(kDralUvcMaker1));
        record.m_deviceName = c.name;
        record.m_devConnected = c.connected;
        EXPECT_EQ(form->getMyDeviceName(&record), c.item);
    }

    struct Firmware {
        const char* name;
        int version;
        int connected;
        const char* label;
    };
    // The version is split at its last two decimal digits without padding: 215 gives 2_15, 7 gives
    // 0_7, and 1020304 gives 10203_4. A disconnected device shows no version, and an empty name
    // leaves the label as it was.
    const Firmware firmware[] = {
        {"N", 215, 1, "N, Ver:2_15"},
        {"N", 7, 1, "N, Ver:0_7"},
        {"N", 1020304, 1, "N, Ver:10203_4"},
        {"N", 215, 0, "Device Removed"},
        {"", 215, 1, "unchanged"},
    };
    for (const Firmware& f : firmware) {
        // A known text makes it visible when the update leaves the label alone, as the last case
        // expects.
        form->devNameLabel->SetText("unchanged");
        CtrlItemBag record(pathIdOf(kDralUvcMaker1));
        record.m_deviceName = f.name;
        record.m_firmwareVersion = f.version;
        record.m_devConnected = f.connected;
        form->updateDeviceFwInfo(&record);
        EXPECT_EQ(text(form->devNameLabel), f.label);
    }
}

TEST_F(BrintelFormTest, TheSignalLabels)
{
    createForm();
    struct Case {
        int width, height, fpsX100;
        bool locked, interlaced, hdcp;
        const char* lock;
        const char* resolution;
        const char* fps;
    };
    // The rate is in hundredths, and decimals appear only when needed: 6000 gives 60fps and 2997
    // gives 29.97fps. Without a lock the size, rate and HDCP state are not shown, even when the
    // record holds them.
    const Case cases[] = {
        {1920, 1080, 6000, true, false, false, "Signal Lock, HDCP : OFF", "1920x1080", "60fps, progressive"},
        {1920, 1080, 5000, true, true, true, "Signal Lock, HDCP : ON", "1920x1080", "50fps, interlace"},
        {720, 480, 2997, true, true, false, "Signal Lock, HDCP : OFF", "720x480", "29.97fps, interlace"},
        {1920, 1080, 6000, false, false, true, "No Signal", "", ""},
    };
    for (const Case& c : cases) {
        VideoSignalInfo info;
        info.m_width = c.width;
        info.m_height = c.height;
        info.m_fpsX100 = c.fpsX100;
        info.m_bSignalLock = c.locked;
        info.m_bInterlaced = c.interlaced;
        info.m_bHdcpOn = c.hdcp;
        form->UpdateSignalInfoFromActiveDevice(&info);
        EXPECT_EQ(text(form->signalLockLabel), c.lock);
        EXPECT_EQ(text(form->resolutionLabel), c.resolution);
        EXPECT_EQ(text(form->fpsLabel), c.fps);
        // The form keeps the whole record, including the values it does not show when there is no
        // lock.
        EXPECT_EQ(form->getFormCopy().m_videoSignalInfo, info);
    }
}

TEST_F(BrintelFormTest, TheSourceListsFollowTheCapabilities)
{
    createForm();
    const std::vector<QtAudioExtSrc> both = {QT_AUDIO_EXT_SRC_LINE_IN, QT_AUDIO_EXT_SRC_MICROPHONE};
    const std::vector<QtAudioMixerSrc> allMixes = {QT_AUDIO_MIXER_SRC_HDMI, QT_AUDIO_MIXER_SRC_EXT,
                                                   QT_AUDIO_MIXER_SRC_HDMI_EXT};
    struct Case {
        std::vector<QtVideoSrcType> videos;
        QtVideoSrcType video;
        std::vector<QtAudioExtSrc> inputs;
        std::vector<QtAudioMixerSrc> mixes;
        QtAudioExtSrc input;
        QtAudioMixerSrc mix;
        std::vector<std::string> videoItems;
        std::vector<std::string> audioItems;
        int videoCurrent;
        int audioCurrent;
    };
    // "HDMI" and the combined items appear only while the current video source is HDMI. Each
    // external input gets an item of its own even when the mixer list lacks the external source,
    // as the fifth case shows; the combined items do need their mixer source. In the second case,
    // microphone with HDMI_EXT is index 4: one HDMI item, two inputs, then the second combination.
    const Case cases[] = {
        {{QT_VIDEO_SRC_HDMI}, QT_VIDEO_SRC_HDMI, both, allMixes, QT_AUDIO_EXT_SRC_LINE_IN, QT_AUDIO_MIXER_SRC_HDMI,
         {"HDMI"}, {"HDMI", "Line-In", "Mic", "HDMI + Line-In", "HDMI + Mic"}, 0, 0},
        {{QT_VIDEO_SRC_HDMI}, QT_VIDEO_SRC_HDMI, both, allMixes, QT_AUDIO_EXT_SRC_MICROPHONE,
         QT_AUDIO_MIXER_SRC_HDMI_EXT, {"HDMI"}, {"HDMI", "Line-In", "Mic", "HDMI + Line-In", "HDMI + Mic"}, 0, 4},
        {{QT_VIDEO_SRC_HDMI, QT_VIDEO_SRC_SDI}, QT_VIDEO_SRC_SDI, both, allMixes, QT_AUDIO_EXT_SRC_MICROPHONE,
         QT_AUDIO_MIXER_SRC_EXT, {"HDMI", "SDI"}, {"Line-In", "Mic"}, 1, 1},
        {{QT_VIDEO_SRC_HDMI}, QT_VIDEO_SRC_HDMI, {}, {QT_AUDIO_MIXER_SRC_HDMI}, QT_AUDIO_EXT_SRC_LINE_IN,
         QT_AUDIO_MIXER_SRC_HDMI, {"HDMI"}, {"HDMI"}, 0, 0},
        {{QT_VIDEO_SRC_HDMI}, QT_VIDEO_SRC_HDMI, {QT_AUDIO_EXT_SRC_LINE_IN}, {QT_AUDIO_MIXER_SRC_HDMI},
         QT_AUDIO_EXT_SRC_LINE_IN, QT_AUDIO_MIXER_SRC_EXT, {"HDMI"}, {"HDMI", "Line-In"}, 0, 1},
        // A video source the device does not list: none current, so no audio item either.
        {{QT_VIDEO_SRC_HDMI}, QT_VIDEO_SRC_SDI, both, allMixes, QT_AUDIO_EXT_SRC_LINE_IN, QT_AUDIO_MIXER_SRC_EXT,
         {"HDMI"}, {"Line-In", "Mic"}, -1, -1},
    };
    // One form serves all the cases, so each update must replace the items left by the previous
    // case and not add to them.
    for (const Case& c : cases) {
        CtrlItemBag record(pathIdOf(kDralUvcMaker1));
        record.m_videoSrcList = c.videos;
        record.m_videoSrc = c.video;
        record.m_audioExtSrcList = c.inputs;
        record.m_audioMixerSrcList = c.mixes;
        record.m_audioExtSrc = c.input;
        record.m_audioMixerSrc = c.mix;
        record.m_devConnected = 1;
        form->updateIniStatus(&record);
        form->updateVideoAudioComboBox(&record);
        EXPECT_EQ(items(form->videoSrcComboBox), c.videoItems);
        EXPECT_EQ(items(form->audioSrcComboBox), c.audioItems);
        EXPECT_EQ(form->videoSrcComboBox->GetItemIndex(), c.videoCurrent);
        EXPECT_EQ(form->audioSrcComboBox->GetItemIndex(), c.audioCurrent);
    }
}

// ---- With devices

TEST_F(BrintelFormTest, OneDeviceIsShownAndAnAudioChoiceWritesItsCode)
{
    const int device = plug("capture fw=2.0.1.15");
    createForm();
    tick();
    ASSERT_NE(form->getWorker(), nullptr);
    EXPECT_EQ(items(form->deviceListComboBox), std::vector<std::string>{pathIdOf(kDralUvcMaker1) + " (USB Capture HDMI)"});
    EXPECT_EQ(form->deviceListComboBox->GetItemIndex(), 0);
    EXPECT_EQ(text(form->devNameLabel), "USB Capture HDMI, Ver:20001_15");
    EXPECT_TRUE(form->bulkRadioButton->GetIsChecked());
    EXPECT_EQ(items(form->videoSrcComboBox), std::vector<std::string>{"HDMI"});
    EXPECT_EQ(form->audioSrcComboBox->Count(), 5);
    EXPECT_EQ(text(form->seriesNoLabel), "") << "not an edition with a serial number";
    // The signal comes with a later poll of the worker.
    ASSERT_TRUE(waitUntil([&] {
        // Ticks inside the wait, because the labels change only when the form refreshes, while the
        // worker reads the signal in its own time.
        tick();
        return text(form->signalLockLabel) == "Signal Lock, HDCP : OFF";
    }));
    EXPECT_EQ(text(form->resolutionLabel), "1920x1080");
    // Compares only the beginning, since the label may go on after the nominal rate.
    EXPECT_EQ(text(form->fpsLabel).rfind("60fps, progressive", 0), 0u) << text(form->fpsLabel);

    // Clears the writes made while the device was being opened, so that the log holds just what
    // the choice causes.
    deviceCommand(device, "i2c-log clear");
    form->audioSrcComboBox->UserSelect(2);  // "Mic": the microphone alone
    // The choice is only queued here; the worker writes the register on its own thread. The
    // comparison after the wait also demands that there is exactly one such write.
    ASSERT_TRUE(waitUntil([&] { return !bridgeLog(device, "write 0x55 reg 0x08").empty(); }));
    EXPECT_EQ(bridgeLog(device, "write 0x55 reg 0x08"), std::vector<std::string>{"write 0x55 reg 0x08 ack: 02"});
    // The choice is the form's too: the ini file keeps it.
    EXPECT_EQ(form->getFormCopy().m_audioExtSrc, QT_AUDIO_EXT_SRC_MICROPHONE);
    EXPECT_EQ(form->getFormCopy().m_audioMixerSrc, QT_AUDIO_MIXER_SRC_EXT);
    // A refresh must keep the new choice and not put back the one from before it.
    tick();
    EXPECT_EQ(form->audioSrcComboBox->GetItemIndex(), 2);
    closeForm();
    const std::string ini = readFile(folder + "Brintel.ini");
    EXPECT_NE(ini.find("m_audioExtSrc=256\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("m_audioMixerSrc=8192\n"), std::string::npos) << ini;
}

TEST_F(BrintelFormTest, ChoosingADeviceThatIsNotConnectedStopsTheOldWorker)
{
    const int capture = plug("capture");
    const int pelrin = plug("capture-pelrin");
    createForm();
    tick();
    ASSERT_NE(form->getWorker(), nullptr);
    EXPECT_EQ(std::string(form->getWorker()->getDevInfo()->getRootDevSingleInstanceIdStr()), pathIdOf(kDralUvcMaker1));

    ASSERT_EQ(devsim_leave_bus(pelrin, -1), 0);
    // The hot-plug thread notices the departure later than the call that causes it. A tick before
    // that would still list the device as connected.
    ASSERT_TRUE(waitForCallbackEntry(kDralUvcPelrin1, [](UvcPnpDevInfo& e) { return e.getConnected() == 0; }));
    tick();
    // Only the active device's worker reads a name.
    const auto listed = items(form->deviceListComboBox);
    ASSERT_EQ(listed.size(), 2u);
    ASSERT_EQ(listed[1], pathIdOf(kDralUvcPelrin1) + "(*** Not connected ***)");
    ASSERT_NE(form->getWorker(), nullptr) << "the active device is still there";

    form->deviceListComboBox->UserSelect(1);
    EXPECT_EQ(form->getCurrentDevPath(), pathIdOf(kDralUvcPelrin1));
    EXPECT_EQ(form->getWorker(), nullptr) << "the old device's worker stops at once";
    // Cleared after the old worker has stopped, so anything logged from here on would come from a
    // choice sent to the wrong device.
    deviceCommand(capture, "i2c-log clear");
    // This choice falls between the stop of the worker and the next tick, when the form has no
    // worker to take it; the later one comes after the refresh.
    form->audioSrcComboBox->UserSelect(1);
    tick();
    EXPECT_EQ(form->getWorker(), nullptr);
    EXPECT_EQ(text(form->devNameLabel), "Device Removed");
    EXPECT_EQ(text(form->signalLockLabel), "No Signal");
    form->audioSrcComboBox->UserSelect(2);
    // There is no event to wait for when nothing should happen. A running worker sleeps 20 ms in
    // an idle pass, so 100 ms would give it several passes to carry out a queued command.
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(bridgeLog(capture, "write 0x55 reg 0x08").empty()) << "no choice reaches the device not chosen";

    // Back on the bus, the chosen device gets its worker.
    ASSERT_EQ(devsim_return_to_bus(pelrin), 0);
    ASSERT_TRUE(waitForCallbackEntry(kDralUvcPelrin1, [](UvcPnpDevInfo& e) { return e.getConnected() == 1; }));
    tick();
    ASSERT_NE(form->getWorker(), nullptr);
    EXPECT_EQ(std::string(form->getWorker()->getDevInfo()->getRootDevSingleInstanceIdStr()), pathIdOf(kDralUvcPelrin1));
}

TEST_F(BrintelFormTest, TheSerialLineFollowsTheActiveDevice)
{
    plug("capture");
    plug("capture-pelrin");
    createForm();
    tick();
    EXPECT_EQ(form->deviceListComboBox->GetItemIndex(), 0);
    EXPECT_EQ(text(form->seriesNoLabel), "");

    form->deviceListComboBox->UserSelect(1);
    tick();
    // The serial number 0000F3A21C000 has thirteen characters, so its count starts in 2018 and the
    // final 000 is appended.
    EXPECT_EQ(text(form->seriesNoLabel), "Edid Series = 0000F3A21C000 : 0, 0__18/07/04:19/12/28_000");
    form->deviceListComboBox->UserSelect(0);
    tick();
    EXPECT_EQ(text(form->seriesNoLabel), "") << "the other device has none";
}

TEST_F(BrintelFormTest, AnUnplugAndReplugBetweenTwoTicksReopensTheDevice)
{
    const int device = plug("capture");
    createForm();
    tick();
    ASSERT_NE(form->getWorker(), nullptr);
    ASSERT_EQ(devsim_leave_bus(device, -1), 0);
    // Waits for the first change to be counted before the device returns, so the two changes
    // cannot blur into one. At the next tick the device is connected just as before, and only the
    // count of 2 tells that it was away.
    ASSERT_TRUE(waitForCallbackEntry(kDralUvcMaker1, [](UvcPnpDevInfo& e) { return e.getPnpChangeCount() == 1; }));
    ASSERT_EQ(devsim_return_to_bus(device), 0);
    ASSERT_TRUE(waitForCallbackEntry(kDralUvcMaker1, [](UvcPnpDevInfo& e) { return e.getPnpChangeCount() == 2; }));
    // A register read found after this was made after the device came back, not left over from the
    // first worker.
    deviceCommand(device, "i2c-log clear");

    tick();
    ASSERT_NE(form->getWorker(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return !bridgeLog(device, "read 0x55 reg 0x00").empty(); }))
        << "a new worker polls the device that came back";
    EXPECT_EQ(text(form->devNameLabel), "USB Capture HDMI, Ver:10203_4");
}

TEST_F(BrintelFormTest, ClosingWhileANewDeviceSettlesWaitsForTheHotPlugThread)
{
    createForm();
    tick();
    plug("capture");  // unknown to the enumerator: the hot-plug thread sleeps 800 ms, then walks libusb
    // Places the close well inside the hot-plug thread's 800 ms sleep, so closing has to wait for
    // a thread that is still busy with the device.
    std::this_thread::sleep_for(100ms);
    closeForm();
    // The wait for the thread must not keep the close from writing the settings.
    EXPECT_TRUE(fs::exists(folder + "Brintel.ini"));
}

}  // namespace
