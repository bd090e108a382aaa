// The main window's refresh, labels, user actions and ini options, against the fake libMorvane.
#include "vexmoor/tests/WindowTestSupport.h"

#include "tolvex/handle/IDevHandle.h"

#include <dlfcn.h>

namespace {

using ::testing::ElementsAre;

// Test failures print std::string readably and it compares directly with the literals, so the
// tests turn each QString into one first.
std::string s(const QString& text) { return text.toStdString(); }

std::vector<std::string> strings(const QStringList& list)
{
    std::vector<std::string> out;
    for (const QString& item : list)
        out.push_back(item.toStdString());
    return out;
}

// Reads one recorded command by its index, counted from the last clearing. If there is none the
// check fails and a zeroed command comes back, so the caller's own checks can still run.
FakeMorvaneCommand command(FakeMorvane& fake, int index)
{
    FakeMorvaneCommand out{};
    EXPECT_TRUE(fake.fakeMorvane_command(index, &out)) << index;
    return out;
}

// ---- no device ----

TEST_F(WindowTest, NoDeviceShowsNoDeviceAndNoSignal)
{
    startWindow();
    ASSERT_TRUE(m_window->startError().isEmpty()) << s(m_window->startError());
    EXPECT_EQ(s(m_window->windowTitle()), "Vexmoor");
    EXPECT_EQ(s(m_window->objectName()), "uvcMainWindow");
    EXPECT_EQ(m_window->width(), 630);
    EXPECT_EQ(m_window->height(), 216);
    // Before the first tick: the form's texts, an empty serial line, "No Signal".
    EXPECT_EQ(s(text("devNameLabel")), "Device Name");
    // The three checked labels differ before the first tick: this one already holds its final
    // text, the device name still shows the form's, and the serial line is emptied at the start.
    EXPECT_EQ(s(text("signalLockLabel")), "No Signal");
    EXPECT_EQ(s(text("seriesNoLabel")), "");
    EXPECT_EQ(s(text("frameMsgLabel")), "TextLabel");
    // The library is initialised by the start itself, not by the first tick.
    EXPECT_EQ(m_fake.fakeMorvane_initCount(), 1);

    tick();
    EXPECT_EQ(s(text("devNameLabel")), "No Device");
    EXPECT_EQ(s(text("signalLockLabel")), "No Signal");
    EXPECT_EQ(s(text("resolutionLabel")), "");
    EXPECT_EQ(s(text("fpsLabel")), "");
    EXPECT_TRUE(items("deviceListComboBox").isEmpty());
    EXPECT_TRUE(items("videoSrcComboBox").isEmpty());
    EXPECT_TRUE(items("audioSrcComboBox").isEmpty());
    EXPECT_TRUE(isChecked("bulkRadioButton"));
    EXPECT_FALSE(isChecked("isochronousRadioButton"));
    // The form's placeholder text is still in this label, so without statistics it has to be
    // hidden and not just left alone.
    EXPECT_FALSE(isShown("frameMsgLabel"));

    // Without a device a choice sends nothing and the copy keeps its mode.
    click("isochronousRadioButton");
    // The click alone would have moved the radio button, so the window has to put it back itself
    // when there is no device to send to.
    EXPECT_EQ(m_fake.fakeMorvane_commandCount(), 0);
    EXPECT_TRUE(isChecked("bulkRadioButton"));

    // The options are written on closing, so the ini checks have to come after this line.
    closeWindow();
    EXPECT_EQ(m_fake.fakeMorvane_closeCount(), 1);
    // Tells a key that was written with an empty value from one that was not written at all, which
    // the value alone does not show.
    EXPECT_TRUE(iniHas("UIOPTINS", "currentDevPath"));
    EXPECT_EQ(iniValue("UIOPTINS", "currentDevPath"), "");
    // These are the defaults of a run without a device. The numbers are decimal: 512 is 0x200, the
    // line input, and 4096 is 0x1000, HDMI sound alone.
    EXPECT_EQ(iniValue("UIOPTINS", "m_audioExtSrc"), "512");
    EXPECT_EQ(iniValue("UIOPTINS", "m_audioMixerSrc"), "4096");
    EXPECT_EQ(iniValue("UIOPTINS", "m_audioLineInVolumeDbX100"), "0");
    EXPECT_EQ(iniValue("UIOPTINS", "m_audioMicrophoneVolumeDbX100"), "0");
    EXPECT_EQ(iniValue("UIOPTINS", "m_usbTransferMode"), "3");
    EXPECT_EQ(iniValue("GLOBALOPTINS", "m_uiStyle"), "0");
    EXPECT_EQ(iniValue("GLOBALOPTINS", "m_uiStyleFlag"), "1");
    EXPECT_EQ(iniValue("GLOBALOPTINS", "m_bEmbeddedVideoForm"), "0");
    EXPECT_TRUE(iniHas("GLOBALOPTINS", "m_activeMyDevicePathID"));
}

TEST_F(WindowTest, GlobalOptionsAreReadAndWrittenBack)
{
    // Has to be written before the window starts, because the start reads it. The values are
    // chosen so that a plain copy can be told from a corrected one.
    writeIni("[GLOBALOPTINS]\nm_bEmbeddedVideoForm=5\nm_uiStyle=7\nm_uiStyleFlag=4\n"
             "m_activeMyDevicePathID=USB#VID_D7A0&PID_0401__1\n");
    startWindow();
    ASSERT_TRUE(m_window->startError().isEmpty());
    closeWindow();
    // The 5 comes back as 1: the option is kept as a yes or no, and any such value other than 0
    // would lose its number.
    EXPECT_EQ(iniValue("GLOBALOPTINS", "m_bEmbeddedVideoForm"), "1");
    // The 7 is not kept and ends as 0, while the 4 of the flag below comes back as it was.
    EXPECT_EQ(iniValue("GLOBALOPTINS", "m_uiStyle"), "0");
    EXPECT_EQ(iniValue("GLOBALOPTINS", "m_uiStyleFlag"), "4");
    // The path id has to survive reading and writing with its # and & untouched, as it is later
    // compared with the ids of real devices.
    EXPECT_EQ(iniValue("GLOBALOPTINS", "m_activeMyDevicePathID"), "USB#VID_D7A0&PID_0401__1");
}

// ---- one device ----

class OneDeviceTest : public WindowTest {
protected:
    // Auto-ready is switched on before the device is plugged in, so its record is filled on
    // arrival and the window starts with a ready device. A fatal failure in SetUp keeps the test
    // body from running, so the tests use m_device without checking it again.
    void SetUp() override
    {
        WindowTest::SetUp();
        m_image = captureImage();
        m_fake.fakeMorvane_setAutoReady(&m_image);
        plug("capture");
        startWindow();
        ASSERT_TRUE(m_window->startError().isEmpty()) << s(m_window->startError());
        m_device = deviceWith("VID_D7A0&PID_0401");
        ASSERT_NE(m_device, nullptr);
        // Copied as text, because the handle is no longer valid once the window has closed and the
        // id is still needed to check the ini file.
        m_pathId = pathIdOf(m_device);
    }

    // Builds the expected line of the device list: the path id with each & turned into _, then the
    // name in brackets. VID_D7A0&PID_0401 is listed as VID_D7A0_PID_0401.
    std::string entry() const
    {
        QString id = QString::fromStdString(m_pathId);
        return s(id.replace('&', '_')) + " (Fake Capture)";
    }

    FakeMorvaneDeviceImage m_image{};
    // Belongs to the device library, so it is valid only until closeWindow().
    IDevHandle* m_device = nullptr;
    std::string m_pathId;
};

// The window fills in steps, one a tick: first the device and its video sources, then the audio
// list, then the signal. The checks between the ticks hold this order, and other tests rely on it
// when they choose how many ticks to run.
TEST_F(OneDeviceTest, ShowsTheDeviceItsSourcesAndThenItsSignal)
{
    tick();  // readiness: full refresh
    EXPECT_THAT(strings(items("deviceListComboBox")), ElementsAre(entry()));
    // The firmware number is split before its last two digits: 1020304 gives 10203 and 04, and the
    // second part is shown without its leading zero.
    EXPECT_EQ(s(text("devNameLabel")), "Fake Capture, Ver:10203_4");
    EXPECT_THAT(strings(items("videoSrcComboBox")), ElementsAre("HDMI"));  // 0x99 is not listed
    // The copy's video source is unset until the next tick: no source shown as chosen, and no
    // audio list to choose from.
    EXPECT_EQ(s(text("videoSrcComboBox")), "");
    EXPECT_TRUE(items("audioSrcComboBox").isEmpty());
    EXPECT_EQ(s(text("signalLockLabel")), "No Signal");
    EXPECT_TRUE(isChecked("bulkRadioButton"));

    tick();  // source check
    // Two inputs give five entries: HDMI alone, each input alone, and each input mixed with HDMI.
    EXPECT_THAT(strings(items("audioSrcComboBox")),
                ElementsAre("HDMI", "Line-In", "Mic", "HDMI + Line-In", "HDMI + Mic"));
    EXPECT_EQ(s(text("audioSrcComboBox")), "HDMI");
    EXPECT_EQ(s(text("signalLockLabel")), "No Signal");

    tick();  // signal check
    EXPECT_EQ(s(text("signalLockLabel")), "Signal Lock, HDCP : OFF");
    EXPECT_EQ(s(text("resolutionLabel")), "1920x1080");
    EXPECT_EQ(s(text("fpsLabel")), "60fps, progressive");
    EXPECT_EQ(m_fake.fakeMorvane_commandCount(), 0);  // refills run no handler
}

TEST_F(OneDeviceTest, FollowsASignalChangeOnTheNextTick)
{
    // Three ticks bring the window to the point where it shows the signal, so the next one sees
    // only the change.
    tick(3);
    CtrlItemBag* record = recordOf(m_device);
    {
        // The lock lives only in this block. It has to be released before tick(), so that the
        // window does not refresh while the test still holds the record.
        CtrlItemBagLock lock(*record);
        // The rate is in hundredths of a frame, so 2997 has to show as 29.97 with its fraction,
        // whereas a whole rate is shown without one.
        record->m_videoSignalInfo = VideoSignalInfo{1280, 720, 2997, true, true, false, true, true};
    }
    tick();
    EXPECT_EQ(s(text("signalLockLabel")), "Signal Lock, HDCP : ON");
    EXPECT_EQ(s(text("resolutionLabel")), "1280x720");
    EXPECT_EQ(s(text("fpsLabel")), "29.97fps, interlace");
    {
        CtrlItemBagLock lock(*record);
        // Only the lock flag changes and the record still holds 1280x720. The resolution has to
        // vanish because of the flag, not because the numbers are gone.
        record->m_videoSignalInfo.m_bSignalLock = false;
    }
    tick();
    EXPECT_EQ(s(text("signalLockLabel")), "No Signal");
    EXPECT_EQ(s(text("resolutionLabel")), "");
}

TEST_F(OneDeviceTest, EachAudioChoiceSendsOneCommandAndTheCopyFollows)
{
    // The audio list is filled on the second tick; after one there would be nothing to select.
    tick(2);
    // One entry of the audio list and the two values its command has to carry: the external input
    // and the mix.
    struct Case {
        int index;
        const char* text;
        int input;
        int mix;
    };
    // The order of the rows counts. "HDMI" sends 0x100 only because "HDMI + Mic" before it left
    // the microphone as the input; after a line-in row it would be 0x200. The mix is 0x1000 for
    // HDMI alone, 0x2000 for an input alone and 0x4000 for both.
    const Case cases[] = {
        {4, "HDMI + Mic", 0x100, 0x4000},
        {0, "HDMI", 0x100, 0x1000},  // HDMI alone keeps the copy's input, now the microphone
        {1, "Line-In", 0x200, 0x2000},
        {2, "Mic", 0x100, 0x2000},
        {3, "HDMI + Line-In", 0x200, 0x4000},
    };
    for (const Case& c : cases) {
        // Cleared for each row, so that the count of 1 and index 0 below belong to this choice
        // alone.
        m_fake.fakeMorvane_clearCommands();
        select("audioSrcComboBox", c.index);
        ASSERT_EQ(s(text("audioSrcComboBox")), c.text);
        ASSERT_EQ(m_fake.fakeMorvane_commandCount(), 1) << c.text;
        const FakeMorvaneCommand sent = command(m_fake, 0);
        EXPECT_EQ(sent.device, m_device);
        EXPECT_EQ(sent.id, REMOTE_CMD_AUDIO_INPUT);
        EXPECT_EQ(sent.first, c.input) << c.text;
        EXPECT_EQ(sent.second, c.mix) << c.text;
    }
    // Later refreshes keep the choice selected, and the ini file keeps it.
    tick(2);
    EXPECT_EQ(s(text("audioSrcComboBox")), "HDMI + Line-In");
    closeWindow();
    // The values of the last row in decimal: 0x200 is 512 and 0x4000 is 16384. A row added at the
    // end changes both.
    EXPECT_EQ(iniValue("UIOPTINS", "m_audioExtSrc"), "512");
    EXPECT_EQ(iniValue("UIOPTINS", "m_audioMixerSrc"), "16384");
    EXPECT_EQ(iniValue("UIOPTINS", "currentDevPath"), m_pathId);
}

TEST_F(OneDeviceTest, AFailedAudioCommandLeavesTheCopy)
{
    tick(2);
    // Switched off only after the lists are filled, so the choice itself is still possible.
    m_fake.fakeMorvane_setPostResult(0);
    select("audioSrcComboBox", 4);
    // The command counts although its post fails. It was tried once and not repeated, and the ini
    // file below still holds the values from before the choice.
    EXPECT_EQ(m_fake.fakeMorvane_commandCount(), 1);
    closeWindow();
    EXPECT_EQ(iniValue("UIOPTINS", "m_audioExtSrc"), "512");
    EXPECT_EQ(iniValue("UIOPTINS", "m_audioMixerSrc"), "4096");
}

TEST_F(OneDeviceTest, VideoChoiceSendsTheSourceAndTheAudioListFollows)
{
    // Replaces the second source in the image, the one the window does not list. The number of
    // sources stays as it is and already covers this slot.
    m_image.videoSrcs[1] = QT_VIDEO_SRC_SDI;
    // The record was filled when the device arrived, so it is filled again by hand. This happens
    // before the first tick, so the first list already shows both sources.
    m_fake.fakeMorvane_fillRecord(recordOf(m_device), &m_image, 1);
    tick(2);
    ASSERT_THAT(strings(items("videoSrcComboBox")), ElementsAre("HDMI", "SDI"));
    select("videoSrcComboBox", 1);
    ASSERT_EQ(m_fake.fakeMorvane_commandCount(), 1);
    const FakeMorvaneCommand sent = command(m_fake, 0);
    EXPECT_EQ(sent.id, REMOTE_CMD_VIDEO_INPUT);
    EXPECT_EQ(sent.first, QT_VIDEO_SRC_SDI);
    // The source is sent in both values of the command, and the transfer mode is sent the same
    // way.
    EXPECT_EQ(sent.second, QT_VIDEO_SRC_SDI);
    tick();  // the worker stored it: no HDMI audio for SDI
    // Without HDMI sound the mixes with HDMI go as well, so of the five entries only the two plain
    // inputs remain.
    EXPECT_THAT(strings(items("audioSrcComboBox")), ElementsAre("Line-In", "Mic"));
    EXPECT_EQ(s(text("videoSrcComboBox")), "SDI");
}

TEST_F(OneDeviceTest, TransferModeButtons)
{
    // The buttons follow the device after the first tick, so there is no need to wait for the
    // audio list or the signal.
    tick();
    click("isochronousRadioButton");
    ASSERT_EQ(m_fake.fakeMorvane_commandCount(), 1);
    FakeMorvaneCommand sent = command(m_fake, 0);
    EXPECT_EQ(sent.id, REMOTE_CMD_USB_TRANSFER_MODE);
    // The modes go out as their numbers, 2 for isochronous and 3 for bulk, and the ini file stores
    // the same numbers.
    EXPECT_EQ(sent.first, 2);
    EXPECT_EQ(sent.second, 2);
    EXPECT_TRUE(isChecked("isochronousRadioButton"));

    // A post that fails puts the buttons back to the mode the device has.
    m_fake.fakeMorvane_setPostResult(0);
    click("bulkRadioButton");
    // The failed post is in the list too, so the next command has index 2 and not 1.
    EXPECT_EQ(m_fake.fakeMorvane_commandCount(), 2);
    EXPECT_TRUE(isChecked("isochronousRadioButton"));
    EXPECT_FALSE(isChecked("bulkRadioButton"));

    m_fake.fakeMorvane_setPostResult(1);
    click("bulkRadioButton");
    // Nothing is cleared in this test: index 0 is the first click, 1 the failed one and 2 this
    // one.
    sent = command(m_fake, 2);
    EXPECT_EQ(sent.first, 3);
    EXPECT_TRUE(isChecked("bulkRadioButton"));
    closeWindow();
    EXPECT_EQ(iniValue("UIOPTINS", "m_usbTransferMode"), "3");
}

TEST_F(OneDeviceTest, FrameStatisticsLine)
{
    tick();
    EXPECT_FALSE(isShown("frameMsgLabel"));
    // A rate of 59.94 in hundredths, 10000 milliseconds and 600 frames. The line cuts the rate to
    // 59 but works out the average from the other two: 600 frames in 10 seconds are 60.000, not
    // 59.940. The seconds are padded to six characters, hence the two spaces before 10.00.
    m_fake.fakeMorvane_setFrameStats(m_device, 5994, 10000, 600);
    tick();
    EXPECT_TRUE(isShown("frameMsgLabel"));
    EXPECT_EQ(s(text("frameMsgLabel")), "Frame Rate : 59 fps, Total = 600, Duration =  10.00 Sec, Avg = 60.000 fps");
    // The rate is still reported, but with no time and no frames there is no average to show, so
    // the whole line has to go.
    m_fake.fakeMorvane_setFrameStats(m_device, 5994, 0, 0);
    tick();
    EXPECT_FALSE(isShown("frameMsgLabel"));
}

TEST_F(OneDeviceTest, RemovedDeviceShowsDeviceRemovedAndNoSignalThenReturns)
{
    tick(3);
    ASSERT_EQ(s(text("signalLockLabel")), "Signal Lock, HDCP : OFF");
    devsim_unplug_all();
    CtrlItemBag* list[10] = {};
    // The removal reaches the records some time after the unplugging. Waiting until none counts as
    // present keeps the next tick from running too early and still finding the device.
    ASSERT_TRUE(waitFor([&] { return presentRecords(list, 10) == 0; }));
    tick();
    EXPECT_TRUE(items("deviceListComboBox").isEmpty());
    EXPECT_EQ(s(text("devNameLabel")), "Device Removed");
    EXPECT_EQ(s(text("signalLockLabel")), "No Signal");
    EXPECT_EQ(s(text("resolutionLabel")), "");
    EXPECT_TRUE(items("videoSrcComboBox").isEmpty());
    EXPECT_TRUE(items("audioSrcComboBox").isEmpty());
    // More ticks run the source and signal checks again, which must not bring back the values of
    // the removed device from its kept record.
    tick(3);
    EXPECT_EQ(s(text("signalLockLabel")), "No Signal");
    EXPECT_FALSE(isShown("frameMsgLabel"));

    // Plugged in again: listed and shown once more.
    plug("capture");
    // A returning device goes through the same three steps as a new one before its signal shows.
    tick(3);
    EXPECT_EQ(items("deviceListComboBox").size(), 1);
    EXPECT_EQ(s(text("devNameLabel")), "Fake Capture, Ver:10203_4");
    EXPECT_EQ(s(text("signalLockLabel")), "Signal Lock, HDCP : OFF");
}

// ---- readiness and pending changes ----

// A hot-plug report that arrives while the window refreshes (once).
struct ReportDuringRefresh {
    // What the hook below needs, passed through its untyped context. The pointers are borrowed, so
    // the test keeps this alive for as long as the hook is set.
    uvcMainWindow* window;
    IDevHandle* device;
    int calls;
};

// Runs inside the window's own call for the device list, so the report arrives in the middle of a
// refresh. It acts on the first call only; a report on every call would ask for another refresh
// each time and the count would not settle.
void reportDuringRefresh(void* context)
{
    auto* report = static_cast<ReportDuringRefresh*>(context);
    if (report->calls++ == 0)
        report->window->notifyAddDevice_PnpCtrl(report->device);
}

TEST_F(WindowTest, AChangeReportedDuringARefreshIsNotLost)
{
    FakeMorvaneDeviceImage image = captureImage();
    m_fake.fakeMorvane_setAutoReady(&image);
    plug("capture");
    startWindow();
    IDevHandle* device = deviceWith("PID_0401");
    ASSERT_NE(device, nullptr);
    // Uses up the arrival of the device, so the count taken next is a steady starting point.
    tick();
    const int before = m_fake.fakeMorvane_listCallCount();
    ReportDuringRefresh report{m_window.get(), device, 0};
    // Sent before the hook is set, so it is this report that starts the refresh in which the
    // second one arrives.
    m_window->notifyAddDevice_PnpCtrl(device);
    m_fake.fakeMorvane_setListHook(reportDuringRefresh, &report);
    tick();  // refreshes for the first report; the second arrives meanwhile
    // One call for the list means one refresh. The report from inside does not start a second one
    // within the same tick.
    EXPECT_EQ(m_fake.fakeMorvane_listCallCount(), before + 1);
    tick();  // and is not lost
    // The second report gets its refresh here. A window that cleared its mark for pending changes
    // after refreshing, and not before, would wipe out this report and stay at the old count.
    EXPECT_EQ(m_fake.fakeMorvane_listCallCount(), before + 2);
    tick();
    // Nothing is pending any more, so the count stays; this shows that the refreshes do not keep
    // themselves going.
    EXPECT_EQ(m_fake.fakeMorvane_listCallCount(), before + 2);
    // The hook points at a local of this test, so it has to be taken out before the test returns.
    m_fake.fakeMorvane_setListHook(nullptr, nullptr);
}

// Context for a hook that makes a record ready during a refresh. The image is held by value, while
// the record and the fake are borrowed.
struct ReadyDuringRefresh {
    FakeMorvane* fake;
    CtrlItemBag* record;
    FakeMorvaneDeviceImage image;
    int calls;
};

// Marks the record ready on the first call only, so the change comes exactly once and a later
// refresh must have noticed it by itself.
void readyDuringRefresh(void* context)
{
    auto* ready = static_cast<ReadyDuringRefresh*>(context);
    if (ready->calls++ == 0)
        ready->fake->fakeMorvane_fillRecord(ready->record, &ready->image, 1);
}

TEST_F(WindowTest, ReadinessReachedDuringARefreshRefreshesAgain)
{
    plug("capture");  // no auto-ready: the record stays unread
    startWindow();
    IDevHandle* device = deviceWith("PID_0401");
    ASSERT_NE(device, nullptr);
    // The device is plugged in and has a record, but arrival alone does not fill the list: it
    // takes a reported change or a record that has become ready.
    tick();  // nothing ready, nothing changed: no full refresh
    EXPECT_TRUE(items("deviceListComboBox").isEmpty());

    ReadyDuringRefresh ready{&m_fake, recordOf(device), captureImage(), 0};
    m_fake.fakeMorvane_setListHook(readyDuringRefresh, &ready);
    // The report starts a full refresh although nothing is ready yet, which is what gives the hook
    // its chance to run.
    m_window->notifyAddDevice_PnpCtrl(device);
    tick();  // the refresh lists the device before its record is ready
    EXPECT_EQ(items("deviceListComboBox").size(), 1);
    tick();  // the readiness the refresh did not act on is acted on now
    // The name in brackets comes from the record, so it appears only after a refresh that found
    // the record ready. Remembering the new readiness during the first refresh without acting on
    // it would leave the entry without its name.
    EXPECT_THAT(strings(items("deviceListComboBox")).front(), ::testing::EndsWith(" (Fake Capture)"));
    EXPECT_EQ(s(text("devNameLabel")), "Fake Capture, Ver:10203_4");
    m_fake.fakeMorvane_setListHook(nullptr, nullptr);
}

TEST_F(WindowTest, ARecordIsCopiedOnlyOnceReadyAndAgainWhenItBecomesReady)
{
    plug("capture");
    plug("capture-sdi");
    FakeMorvaneDeviceImage image = captureImage();
    startWindow();
    IDevHandle* first = deviceWith("PID_0401");
    IDevHandle* second = deviceWith("PID_0403");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // The second device's record stays unread, so the library's readiness stays false.
    m_fake.fakeMorvane_fillRecord(recordOf(first), &image, 0);
    // With readiness still false, only a reported change brings the refresh that lists the two
    // devices.
    m_window->notifyAddDevice_PnpCtrl(first);
    tick();
    // The active device is listed but nothing of its unread record is taken.
    EXPECT_EQ(items("deviceListComboBox").size(), 2);
    EXPECT_TRUE(items("videoSrcComboBox").isEmpty());
    // Shown for a device that is listed but not read yet, as opposed to "No Device" and "Device
    // Removed".
    EXPECT_EQ(s(text("devNameLabel")), "Init Device ...");

    // Only the first record becomes ready; the second stays unread. The window has to follow the
    // active device's own record and cannot wait until all devices are ready.
    m_fake.fakeMorvane_fillRecord(recordOf(first), &image, 1);
    tick();
    EXPECT_EQ(s(text("devNameLabel")), "Fake Capture, Ver:10203_4");
    EXPECT_THAT(strings(items("videoSrcComboBox")), ElementsAre("HDMI"));
}

// ---- two devices ----

TEST_F(WindowTest, TwoDevicesAndSwitchingBetweenThem)
{
    FakeMorvaneDeviceImage image = captureImage();
    m_fake.fakeMorvane_setAutoReady(&image);
    plug("capture");
    plug("capture-pelrin");
    startWindow();
    IDevHandle* maker = deviceWith("VID_D7A0");
    IDevHandle* pelrin = deviceWith("VID_D7A1");
    ASSERT_NE(maker, nullptr);
    ASSERT_NE(pelrin, nullptr);
    FakeMorvaneDeviceImage pelrinImage = captureImage("Pelrin Capture");
    std::snprintf(pelrinImage.seriesNumber, sizeof pelrinImage.seriesNumber, "1A0000003C");
    pelrinImage.usbTransferMode = QT_USB_STREAM_MODE_ISOCHRONOUS;
    // Auto-ready gave both records the same image. This one gets its own name, serial number and
    // transfer mode before the first tick, so that switching has something visible to change.
    m_fake.fakeMorvane_fillRecord(recordOf(pelrin), &pelrinImage, 1);

    tick(3);
    ASSERT_EQ(items("deviceListComboBox").size(), 2);
    // The test does not rely on the order of the list. It looks for the vendor id in the first
    // entry, and with two entries the other device is at 1 minus this index.
    const int pelrinIndex = strings(items("deviceListComboBox"))[0].find("D7A1") != std::string::npos ? 0 : 1;
    // This may already be the active entry, so the test gets the same starting point whichever
    // device the window chose.
    select("deviceListComboBox", 1 - pelrinIndex);
    tick(2);
    EXPECT_EQ(s(text("devNameLabel")), "Fake Capture, Ver:10203_4");
    EXPECT_TRUE(isChecked("bulkRadioButton"));

    select("deviceListComboBox", pelrinIndex);
    // The buttons and the serial line follow at once, the rest on the next ticks.
    EXPECT_TRUE(isChecked("isochronousRadioButton"));
    EXPECT_EQ(s(text("seriesNoLabel")), "Edid Series = 1A0000003C : 1, A__08/01/01:00/01/00");
    // The buttons have just moved to the other mode, but they only show what the device has.
    // Sending a command here would change the settings of a device merely by selecting it.
    EXPECT_EQ(m_fake.fakeMorvane_commandCount(), 0);
    tick(2);
    EXPECT_EQ(s(text("signalLockLabel")), "Signal Lock, HDCP : OFF");
    const std::string pelrinPath = pathIdOf(pelrin);  // handles die with libTolvex
    closeWindow();
    EXPECT_EQ(iniValue("UIOPTINS", "currentDevPath"), pelrinPath);
    // The mode saved is that of the device active at closing, 2 for isochronous, and not that of
    // the one shown first.
    EXPECT_EQ(iniValue("UIOPTINS", "m_usbTransferMode"), "2");
}

TEST_F(WindowTest, TheSavedDevicePathChoosesTheActiveDevice)
{
    FakeMorvaneDeviceImage image = captureImage();
    m_fake.fakeMorvane_setAutoReady(&image);
    plug("capture");
    plug("capture-sdi");
    // Learn the second device's path id from a first run.
    startWindow();
    IDevHandle* sdi = deviceWith("PID_0403");
    ASSERT_NE(sdi, nullptr);
    // Copied before the window closes, as the handle is not valid afterwards.
    const std::string sdiPath = pathIdOf(sdi);
    closeWindow();
    // Written only after the first run has closed, because closing writes the options itself and
    // would replace the path.
    writeIni("[UIOPTINS]\ncurrentDevPath=" + sdiPath + "\n");

    startWindow();
    tick();
    QString shown = QString::fromStdString(sdiPath);
    // replace() changes the string in place, so this is the listed form with _ for &. The ini file
    // keeps the id in its original form, as the last check shows.
    EXPECT_EQ(s(text("deviceListComboBox")), s(shown.replace('&', '_')) + " (Fake Capture)");
    closeWindow();
    EXPECT_EQ(iniValue("UIOPTINS", "currentDevPath"), sdiPath);
}

// ---- libraries missing ----

TEST_F(WindowTest, WithoutLibFennickTheWindowRuns)
{
    FakeMorvaneDeviceImage image = captureImage();
    m_fake.fakeMorvane_setAutoReady(&image);
    plug("capture");
    startWindow("no-fennick/");
    ASSERT_TRUE(m_window->startError().isEmpty()) << s(m_window->startError());
    // Opening a library that is already loaded gives the same copy and not a second one, so the
    // getter sees the window's own global record. The path has to be the one the window loaded
    // from.
    void* tolvex = dlopen((std::string(VEXMOOR_TEST_LIBS) + "no-fennick/libTolvex.dylib").c_str(), RTLD_NOW);
    ASSERT_NE(tolvex, nullptr);
    auto getConfig = reinterpret_cast<IApGlobalConfig* (*)()>(dlsym(tolvex, "tolvex_getApGlobalConfig"));
    ASSERT_NE(getConfig, nullptr);
    ASSERT_NE(getConfig(), nullptr);
    // Both stay null without the library, so code that reads them from the global record has to
    // check first.
    EXPECT_EQ(getConfig()->m_signalSlotManager, nullptr);
    EXPECT_EQ(getConfig()->m_uiParamPool, nullptr);
    tick(3);
    EXPECT_EQ(s(text("devNameLabel")), "Fake Capture, Ver:10203_4");
    closeWindow();
    // Gives back the reference taken by dlopen above. The window has let go of its own by then.
    dlclose(tolvex);
}

TEST_F(WindowTest, WithLibFennickTheRecordHoldsTheManagerAndPool)
{
    startWindow();
    void* tolvex = dlopen((std::string(VEXMOOR_TEST_LIBS) + "full/libTolvex.dylib").c_str(), RTLD_NOW);
    ASSERT_NE(tolvex, nullptr);
    auto getConfig = reinterpret_cast<IApGlobalConfig* (*)()>(dlsym(tolvex, "tolvex_getApGlobalConfig"));
    // Read while the window is open: the record is made by its start and goes with its closing.
    ASSERT_NE(getConfig(), nullptr);
    EXPECT_NE(getConfig()->m_signalSlotManager, nullptr);
    EXPECT_NE(getConfig()->m_uiParamPool, nullptr);
    closeWindow();
    dlclose(tolvex);
}

TEST_F(WindowTest, AMissingOrIncompleteLibraryStopsTheStartNamingIt)
{
    struct Case {
        const char* folder;
        const char* message;
    };
    const Case cases[] = {
        {"empty/", "libTolvex.dylib could not be loaded"},
        {"no-morvane/", "libMorvane.dylib could not be loaded"},
        {"incomplete/", "libMorvane.dylib lacks hid_postCmd"},
    };
    for (const Case& c : cases) {
        m_fake.fakeMorvane_reset();
        // The start fails but the window object still exists, which is why the message can be read
        // and tick() and closeWindow() called on it.
        startWindow(c.folder);
        // Only a part is compared, since the full message may go on with the path and the reason.
        EXPECT_THAT(s(m_window->startError()), ::testing::HasSubstr(c.message)) << c.folder;
        // Nothing runs: a tick does nothing, the shutdown calls nothing unbound.
        tick();
        closeWindow();
    }
    EXPECT_EQ(m_fake.fakeMorvane_initCount(), 0);
}

}  // namespace
