// The worker thread's schedule, stepped sleep by sleep, against the simulated capture device.
#include "morvane/bag/HidDevInfo.h"
#include "morvane/bag/MyUvcDevInfo.h"
#include "morvane/tests/support/PacedTimerTools.h"
#include "morvane/tests/support/SimulatedCaptureFixture.h"
#include "morvane/tests/support/SimulatorUsbDriver.h"
#include "morvane/flash/FirmwareCmdData.h"
#include "morvane/worker/RenderFrameRateTool.h"
#include "morvane/worker/UvcRwThread.h"
#include "morvane/worker/HwMsgThread.h"
#include "morvane/usb/LibUsbThread.h"
#include "fennick/channels/FennickMsgInterface.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Reports = std::vector<std::string>;
using namespace std::chrono_literals;

// Checks what a worker thread sends to the device and stores in its record, pass by pass.
// PacedTimerTools blocks the worker in each sleep until a test releases it, so device changes and
// posted commands land between known passes, and the bus log and snapshots can be compared
// exactly. The fixtures build the record in start() and let the worker run free before destroying
// it, since a blocked thread could not be joined. The last two tests use RecordingTimerTools
// instead, for the frame rate arithmetic and for the message thread.
const Reports kSignalPoll = {"set 9 55 00 07", "get 10"};
// Like the signal poll, a write of report 9 followed by a fetch of report 10. Only the bytes
// written tell the two polls apart in the log.
const Reports kFirmwarePoll = {"set 9 55 02 06", "get 10"};

// Used where the worker ends or runs free and there is no further sleep to step to. The predicate
// is tried before the deadline is looked at, so it runs at least once even with a zero timeout.
template <typename Predicate>
bool waitFor(Predicate done, std::chrono::milliseconds timeout = 10s)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Keeps order and duplicates, because the result is compared with the whole log.
Reports concat(std::initializer_list<Reports> parts)
{
    Reports out;
    for (const Reports& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

class Worker : public SimulatedCaptureFixture {
protected:
    void SetUp() override
    {
        SimulatedCaptureFixture::SetUp();
        // Must be in place before start() creates the record, so that the worker's first sleep is
        // already a paced one.
        m_config.m_timerTools = &m_paced;
    }
    void TearDown() override
    {
        // The worker may be blocked in a paced sleep, and destroying the record would then wait
        // for it. The record also has to go before the base fixture takes down the bus and the
        // handle it uses.
        m_paced.runFree();
        m_record.reset();
        SimulatedCaptureFixture::TearDown();
    }

    // Plugs the model and creates the device record; its worker starts and blocks in the sleep
    // of its first pass.
    void start(const std::string& spec, const DralDeviceId& id = kDralUvcMaker1,
               DevUsbDriverMaker maker = &SimulatorUsbDriver::make)
    {
        m_device = m_bus.plug(spec);
        ASSERT_GT(m_device, 0);
        m_handle = makeHandle(id);
        // Cleared before the record exists, so the log begins with the reads of its startup.
        m_bus.clearLog();
        testing::internal::CaptureStderr();  // what the descriptor parsers of a libusb attach print
        m_record = std::make_unique<MyUvcDevInfo>(m_handle.get(), &m_config, maker);
        testing::internal::GetCapturedStderr();
        // Once the first sleep is reached the startup reads are over and the thread stands still,
        // so the log and the record can be read without a race.
        ASSERT_TRUE(m_paced.waitForSleepCount(1)) << "the worker idles in its first pass";
    }
    // Lets the worker run until it waits in the sleep of pass `pass` (every pass before it done,
    // when each pass slept).
    void runUntilIdlePass(size_t pass) { ASSERT_TRUE(m_paced.stepUntilSleepCount(pass)); }
    // Returns the reports since the last call. A report sent between the read and the clear would
    // be lost, so call it while the worker is blocked in a sleep.
    Reports takeReports()
    {
        Reports r = m_bus.vendorReports(m_device);
        m_bus.clearLog();
        return r;
    }
    std::string command(const std::string& line)
    {
        bool ok = false;
        std::string reply = m_bus.command(m_device, line, &ok);
        EXPECT_TRUE(ok) << line;
        return reply;
    }
    // Copies the state out, so a test can keep one snapshot and compare it with a later one.
    CtrlItemBag snapshot() const { return CtrlItemBag::snapshotOf(*m_record); }
    UvcRwThread& worker() const { return *m_record->getWorker(); }

    // Declared before m_record, so it outlives the worker that sleeps in it.
    PacedTimerTools m_paced;
    std::unique_ptr<MyUvcDevInfo> m_record;
};

TEST_F(Worker, StartupReadsTheDeviceIntoTheRecordAndMarksItReady)
{
    start("capture product=Capture-HD fw=1.2.3.4 mode=iso clock=manual");
    // Three reads made while the command set is built. The worker then polls the signal and the
    // firmware once more, which is why the first two pairs show up twice in the log.
    const Reports commandSetReads = {"set 9 55 00 07", "get 10", "set 9 55 02 06", "get 10",
                                     "set 9 55 08 07", "get 10"};
    EXPECT_EQ(takeReports(), concat({commandSetReads, {"set 9 55 00 07", "get 10"}, kFirmwarePoll}));

    EXPECT_TRUE(m_record->isDeviceInitReady());
    EXPECT_TRUE(m_handle->getDevObjectStatus()->isHwCtrlReady());
    EXPECT_FALSE(m_handle->getDevObjectStatus()->isHwCtrlClose());
    CtrlItemBag state = snapshot();
    EXPECT_STREQ(state.m_deviceName, "Capture-HD");
    EXPECT_STREQ(state.m_devicePath, "") << "the path stays in the command set's record";
    EXPECT_EQ(state.m_firmwareVersion, 1020304);
    EXPECT_EQ(state.m_usbTransferMode, QT_USB_STREAM_MODE_ISOCHRONOUS);
    EXPECT_EQ(state.m_videoSrcList, (std::vector<QtVideoSrcType>{QT_VIDEO_SRC_HDMI}));
    EXPECT_EQ(state.m_audioExtSrcList.size(), 2u);
    EXPECT_EQ(state.m_audioMixerSrcList.size(), 3u);
    EXPECT_EQ(state.m_audioLineInVolumeDbX100, 0);
    EXPECT_EQ(state.m_devHandle, m_handle.get());
    // A single sleep, so the startup reads themselves did not pause.
    EXPECT_EQ(m_paced.sleepsMs(), (std::vector<int>{20}));
}

TEST_F(Worker, PollsTheSignalEveryTwentiethPassAndTheFirmwareOnPass31AndEvery200th)
{
    start("capture clock=manual");
    takeReports();
    runUntilIdlePass(20);
    EXPECT_TRUE(takeReports().empty()) << "passes 1 to 19 only sleep";
    // A pass sleeps first and polls afterwards, so the poll of pass 20 is in the log only when the
    // worker waits in the sleep of pass 21.
    runUntilIdlePass(21);
    EXPECT_EQ(takeReports(), kSignalPoll) << "pass 20";
    runUntilIdlePass(31);
    EXPECT_TRUE(takeReports().empty());
    runUntilIdlePass(32);
    EXPECT_EQ(takeReports(), kFirmwarePoll) << "pass 31";
    runUntilIdlePass(231);
    Reports polls;
    // Ten polls: 40, 60 and so on up to 220. Pass 31 has its firmware poll already taken, and the
    // next one, 200 passes later at 231, has not run yet.
    for (int pass = 40; pass <= 220; pass += 20)
        polls.insert(polls.end(), kSignalPoll.begin(), kSignalPoll.end());
    EXPECT_EQ(takeReports(), polls) << "passes 40 to 220";
    runUntilIdlePass(232);
    EXPECT_EQ(takeReports(), kFirmwarePoll) << "pass 231";
    runUntilIdlePass(432);
    Reports next = takeReports();
    ASSERT_FALSE(next.empty());
    // The firmware poll comes last because 431 is the final pass to finish; the signal polls of
    // passes 240 to 420 precede it.
    EXPECT_EQ(Reports(next.end() - 2, next.end()), kFirmwarePoll) << "pass 431";
    // Ten signal polls and one firmware poll, two reports each, make 22.
    EXPECT_EQ(next.size(), 2u * 10u + 2u);
    // One sleep per pass, with no extra pause from the polls.
    EXPECT_EQ(m_paced.sleepCount(), 432u);
}

TEST_F(Worker, MeasuresTheFrameRateFromPass231AcrossTheCounterWrap)
{
    start("capture clock=manual");
    // Set before pass 31, whose firmware read takes this value as the starting point of the
    // measurement.
    command("frame-counter 0xFFF0");
    int fps = -1;
    // Start values that differ from what is expected later, so an output left alone would show.
    unsigned elapsed = 1;
    long long frames = 1;
    runUntilIdlePass(231);
    EXPECT_TRUE(m_record->getFrameRateFromFw(fps, elapsed, frames));
    EXPECT_EQ(fps, 0) << "nothing measured before pass 231";
    EXPECT_EQ(snapshot().m_frameCounter, 0xFFF0u);

    // The counter has 16 bits: from 0xFFF0 it takes 16 steps to wrap to 0 and 16 more to reach
    // 0x0010, so 0x20 frames.
    command("frame-counter 0x0010");
    runUntilIdlePass(232);
    EXPECT_TRUE(m_record->getFrameRateFromFw(fps, elapsed, frames));
    EXPECT_EQ(frames, 0x20);
    EXPECT_EQ(elapsed, 200u * 20u) << "200 idle passes of 20 ms";
    // Hundredths of a frame per second: 32 frames x 100000 / 4000 ms = 800, that is 8.00 fps.
    EXPECT_EQ(fps, 0x20 * 100000 / 4000);
    EXPECT_EQ(snapshot().m_frameCounter, 0x10u);

    command("frame-counter 0x0100");  // 240 frames in the next 4000 ms: 60.00 fps
    runUntilIdlePass(432);
    EXPECT_TRUE(m_record->getFrameRateFromFw(fps, elapsed, frames));
    EXPECT_EQ(fps, 6000);
    // Frames and time add up over the measurements, 32 + 240 and 4000 + 4000 ms, while the rate
    // covers just the latest interval.
    EXPECT_EQ(frames, 0x20 + 240);
    EXPECT_EQ(elapsed, 8000u);
}

TEST_F(Worker, RunsOneCommandPerPassInPostingOrderWithoutSleepingBetween)
{
    start("capture");
    takeReports();
    // The worker is blocked in its current sleep, so the three commands below are queued before it
    // can take the first.
    const size_t before = m_paced.sleepCount();
    ASSERT_TRUE(m_record->postCmd(REMOTE_CMD_AUDIO_INPUT, RemoteCmdData::intToArg(0x200),
                                  RemoteCmdData::intToArg(0x2000)));
    ASSERT_TRUE(m_record->postCmd(REMOTE_CMD_AUDIO_INPUT, RemoteCmdData::intToArg(0x100),
                                  RemoteCmdData::intToArg(0x4000)));
    ASSERT_TRUE(m_record->postCmd(REMOTE_CMD_VIDEO_INPUT, RemoteCmdData::intToArg(QT_VIDEO_SRC_SDI), nullptr));
    // The current idle sleep, then: command, its 1400 ms pause, command, its pause, command, idle.
    ASSERT_TRUE(m_paced.stepUntilSleepCount(before + 3));
    std::vector<int> sleeps = m_paced.sleepsMs();
    // The slice starts one entry early to include the sleep that was running when the commands
    // were posted. No 20 ms sleep appears between commands, and the video command adds no pause.
    EXPECT_EQ(std::vector<int>(sleeps.begin() + before - 1, sleeps.end()), (std::vector<int>{20, 1400, 1400, 20}));
    // Just the two audio commands write to the device; the video source change shows up in the
    // record alone.
    EXPECT_EQ(takeReports(), (Reports{"set 11 55 08 01 01", "set 11 55 08 01 04"}));
    CtrlItemBag state = snapshot();
    EXPECT_EQ(state.m_audioExtSrc, QT_AUDIO_EXT_SRC_MICROPHONE);
    EXPECT_EQ(state.m_audioMixerSrc, QT_AUDIO_MIXER_SRC_HDMI_EXT);
    EXPECT_EQ(state.m_videoSrc, QT_VIDEO_SRC_SDI);
    EXPECT_EQ(worker().getLastCompletedCmd(), REMOTE_CMD_VIDEO_INPUT);
    EXPECT_EQ(worker().queuedCommandCount(), 0u);
}

TEST_F(Worker, ShowsANewSignalWithinTwentyPassesAndKeepsItWhenAPollFails)
{
    start("capture");
    runUntilIdlePass(21);
    EXPECT_EQ(snapshot().m_videoSignalInfo.m_width, 1920);
    EXPECT_EQ(snapshot().m_videoSignalInfo.m_height, 1080);
    EXPECT_TRUE(snapshot().m_videoSignalInfo.m_bSignalLock);

    command("signal width=1280 height=720 fps=50");
    // The new signal was set while pass 21 slept, so the poll of pass 40 is the first to see it.
    runUntilIdlePass(41);
    VideoSignalInfo signal = snapshot().m_videoSignalInfo;
    EXPECT_EQ(signal.m_width, 1280);
    EXPECT_EQ(signal.m_height, 720);
    EXPECT_EQ(signal.m_fpsX100, 5000);

    // Failed polls (refused fetches) keep the signal and the firmware values.
    const int version = snapshot().m_firmwareVersion;
    // Refuses the fetch of the read result and not the write before it. The fault stays until
    // clearFaults(), so it covers each poll up to pass 231.
    m_bus.faultReport(m_device, DEVSIM_FAULT_STALL, false, HID_RPT_I2C_READ_RESULT);
    // Changes the signal during the failures: a poll that got through would clear the lock and
    // break the comparison below.
    command("signal locked=0");
    runUntilIdlePass(232);
    EXPECT_EQ(snapshot().m_videoSignalInfo, signal);
    EXPECT_EQ(snapshot().m_firmwareVersion, version);
    m_bus.clearFaults();
    // Pass 240 holds the first signal poll after the faults are lifted, and only then does the
    // lost lock reach the record.
    runUntilIdlePass(241);
    EXPECT_FALSE(snapshot().m_videoSignalInfo.m_bSignalLock);
}

// The worker over the library's own driver (LibUsbUvc and its HID channel), with libusb's
// default context held open by the event thread as the device bag holds it.
class WorkerOnTheLibUsbDriver : public Worker {
protected:
    void SetUp() override
    {
        Worker::SetUp();
        // A skip in the base SetUp returns from that function only, so it has to be checked here
        // before the event thread is made.
        if (IsSkipped())
            return;
        m_eventThread = std::make_unique<LibUsbThread>("LibUsbThread_Worker", nullptr, nullptr);
        ASSERT_TRUE(m_eventThread->isInitialized());
    }
    void TearDown() override
    {
        // The record and its driver go while the event thread still holds the libusb context; only
        // then is the thread stopped. Worker::TearDown() repeats the first two steps, which do
        // nothing the second time.
        m_paced.runFree();
        m_record.reset();
        if (m_eventThread) {
            EXPECT_TRUE(m_eventThread->setThreadLoopTerminate(true));
        }
        m_eventThread.reset();
        Worker::TearDown();
    }
    // Hides the base start() so that these tests cannot pick the simulator's driver by leaving out
    // the maker.
    void start(const std::string& spec) { Worker::start(spec, kDralUvcMaker1, &HidDevInfo::makeDriverForType); }

    std::unique_ptr<LibUsbThread> m_eventThread;
};

TEST_F(WorkerOnTheLibUsbDriver, AnEmptyI2cResultKeepsTheSignalTheFirmwareAndTheFrameRate)
{
    start("capture clock=manual fw=1.2.3.4 width=1280 height=720 fps=50");
    command("frame-counter 0x1234");
    runUntilIdlePass(32);  // pass 31 read the firmware block and started the meter
    const CtrlItemBag before = snapshot();
    ASSERT_EQ(before.m_firmwareVersion, 1020304);
    // Shows that the meter has its starting value, so a rate of 0 further down means a missing
    // second reading and not a missing start.
    ASSERT_EQ(before.m_frameCounter, 0x1234u);
    ASSERT_EQ(before.m_videoSignalInfo.m_width, 1280);
    ASSERT_TRUE(before.m_videoSignalInfo.m_bSignalLock);

    command("fault 10 short=0");  // every fetch from now on answers with no bytes
    runUntilIdlePass(241);        // the firmware read of pass 231 and the signal polls up to 240
    const CtrlItemBag after = snapshot();
    EXPECT_EQ(after.m_firmwareVersion, 1020304);
    EXPECT_EQ(after.m_frameCounter, 0x1234u);
    EXPECT_EQ(after.m_videoSignalInfo, before.m_videoSignalInfo);
    int fps = -1;
    unsigned elapsed = 0;
    long long frames = -1;
    EXPECT_TRUE(m_record->getFrameRateFromFw(fps, elapsed, frames));
    EXPECT_EQ(fps, 0) << "nothing is measured from a failed read";
    // The failed read of pass 231 adds no frames. Taking an empty answer as a counter of 0 would
    // have counted a false wrap from 0x1234.
    EXPECT_EQ(frames, 0);
}

TEST_F(Worker, EndsByItselfWhenTheDeviceIsAbsent)
{
    start("capture");
    runUntilIdlePass(3);
    m_bus.unplug(m_device);
    m_handle->setBusDevExist(false);
    // One release is enough: the worker leaves the sleep of pass 3 and ends before a fourth, which
    // the sleep count at the end confirms.
    m_paced.release(1);
    ASSERT_TRUE(waitFor([&] { return worker().hasEnded(); }));
    // Ending withdraws the ready marks and sets the closed one, the reverse of what startup does.
    EXPECT_FALSE(m_record->isDeviceInitReady());
    EXPECT_FALSE(m_handle->getDevObjectStatus()->isHwCtrlReady());
    EXPECT_TRUE(m_handle->getDevObjectStatus()->isHwCtrlClose());
    EXPECT_FALSE(m_record->postCmd(REMOTE_CMD_VIDEO_INPUT, nullptr, nullptr)) << "nothing would run it";
    EXPECT_EQ(m_paced.sleepCount(), 3u);
}

TEST_F(Worker, AfterTheClosingNoticeRunsTheQueueThenEnds)
{
    start("capture");
    ASSERT_TRUE(m_record->postCmd(REMOTE_CMD_VIDEO_INPUT, RemoteCmdData::intToArg(QT_VIDEO_SRC_SDI), nullptr));
    ASSERT_TRUE(m_record->postCmd(REMOTE_CMD_AUDIO_VOLUME, RemoteCmdData::intToArg(0x200),
                                  RemoteCmdData::intToArg(300)));
    // Given after the two posts, so both commands are already queued when the worker learns of the
    // closing.
    m_handle->setApQueryCloseReceived();
    // Only the sleep of the first pass needs a release. The queued commands run in passes that do
    // not sleep, and the worker ends when the queue is empty.
    m_paced.release(1);
    ASSERT_TRUE(waitFor([&] { return worker().hasEnded(); }));
    CtrlItemBag state = snapshot();
    EXPECT_EQ(state.m_videoSrc, QT_VIDEO_SRC_SDI);
    EXPECT_EQ(state.m_audioLineInVolumeDbX100, 300);
    EXPECT_EQ(m_paced.sleepCount(), 1u) << "both commands ran in the passes after the first";
    EXPECT_TRUE(m_handle->getDevObjectStatus()->isHwCtrlClose());
}

TEST_F(Worker, IdleWorkerEndsOnItsNextPassAfterTheClosingNotice)
{
    start("capture");
    m_handle->setApQueryCloseReceived();
    m_paced.release(1);
    ASSERT_TRUE(waitFor([&] { return worker().hasEnded(); }));
    // With an empty queue there is no further pass to wait for, so the sleep that was already
    // running stays the only one.
    EXPECT_EQ(m_paced.sleepCount(), 1u);
}

TEST_F(Worker, WithoutAChannelMarksTheRecordReadyAndEndsOnItsFirstPass)
{
    m_device = m_bus.plug("capture");
    // 13 is cast to a driver type for which no channel gets built, as the null getHidTools() below
    // shows. start() is not used because it would supply the simulator's maker.
    m_handle = makeHandle(kDralUvcMaker1, 0x01100000, static_cast<MyDevDriverType>(13));
    m_record = std::make_unique<MyUvcDevInfo>(m_handle.get(), &m_config, nullptr);
    EXPECT_EQ(m_record->getHidTools(), nullptr);
    ASSERT_TRUE(m_paced.waitForSleepCount(1));
    // Ready is set even with no channel, so code waiting for the startup to finish does not hang.
    // The mark is withdrawn when the worker ends.
    EXPECT_TRUE(m_record->isDeviceInitReady());
    m_paced.release(1);
    ASSERT_TRUE(waitFor([&] { return worker().hasEnded(); }));
    EXPECT_FALSE(m_record->isDeviceInitReady());
    EXPECT_TRUE(m_bus.vendorReports(m_device).empty());
}

TEST_F(Worker, StopRequestEndsTheWorkerAndTheChannelStopsCarrying)
{
    start("capture");
    // deleteInternalDev() waits for the worker, so the sleeps must no longer block.
    m_paced.runFree();
    ASSERT_TRUE(m_record->deleteInternalDev());
    EXPECT_EQ(m_record->getWorker(), nullptr);
    EXPECT_EQ(m_record->getHolder(), nullptr);
    EXPECT_EQ(SimulatorUsbDriver::alive(), 0);
    EXPECT_FALSE(m_record->isDeviceInitReady());
    // Filled with 7 to show that a failing call resets the three outputs to 0 instead of leaving
    // them alone.
    int fps = 7;
    unsigned elapsed = 7;
    long long frames = 7;
    EXPECT_FALSE(m_record->getFrameRateFromFw(fps, elapsed, frames));
    EXPECT_EQ(fps, 0);
    EXPECT_EQ(elapsed, 0u);
    EXPECT_EQ(frames, 0);
    EXPECT_FALSE(m_record->postCmd(REMOTE_CMD_VIDEO_INPUT, nullptr, nullptr));
}

// A flash update gives up once the worker is asked to stop: the stop does not wait for the rest
// of the flash to be written, and the worker and its driver go only after the thread has ended.
TEST_F(Worker, StopDuringAFlashUpdateEndsItWithinReports)
{
    start("capture erase_busy_polls=0");
    m_paced.runFree();
    const std::string path = testing::TempDir() + "morvane-worker-fpga.bin";
    {
        // 8 MiB is 32768 pages of 256 bytes, far more than can be sent before the stop below.
        std::vector<char> bitstream(8 << 20, 0x5A);
        std::ofstream(path, std::ios::binary).write(bitstream.data(), static_cast<std::streamsize>(bitstream.size()));
    }
    // The command carries a pointer to this local record, so the worker has to be finished with it
    // before the test returns. deleteInternalDev() sees to that.
    FirmwareCmdBase record;
    // The limit of kPathSize - 1 characters leaves the last element for the terminator.
    std::mbstowcs(record.m_filePath, path.c_str(), FirmwareCmdBase::kPathSize - 1);
    m_bus.clearLog();
    ASSERT_TRUE(m_record->postCmd(REMOTE_CMD_UPDATE_FPGA, &record, nullptr));
    // Waits until the update is well under way, so that the stop arrives in the middle of it.
    ASSERT_TRUE(waitFor([&] { return m_bus.vendorReports(m_device).size() > 300; }));

    const auto before = std::chrono::steady_clock::now();
    ASSERT_TRUE(m_record->deleteInternalDev());
    EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
    EXPECT_EQ(SimulatorUsbDriver::alive(), 0);
    // The done flag is set for an abandoned update too, so whoever waits on it is released. The
    // acquire load makes what the worker wrote before setting the flag visible here.
    EXPECT_EQ(__atomic_load_n(&record.m_bDone, __ATOMIC_ACQUIRE), 1);
    size_t pages = 0;
    // Counts the reports that begin with "set 4 ": rfind with position 0 can match only at the
    // start of the string.
    for (const std::string& report : m_bus.vendorReports(m_device))
        pages += report.rfind("set 4 ", 0) == 0 ? 1 : 0;
    EXPECT_GT(pages, 0u);
    // A quarter of the image is 8192 pages; reaching it would mean that the stop had waited for
    // the writing.
    EXPECT_LT(pages, (8u << 20) / 256u / 4u) << "the rest of the flash was not written";
    std::remove(path.c_str());
}

TEST(FrameRateTool, MeasuresInSixtyFourBitsAndNeverDividesByZero)
{
    RecordingTimerTools timer;
    RenderFrameRateTool meter(&timer);
    timer.setTickCount(1000);
    meter.startGetFrameRateX100(0xFFF0);
    timer.advanceMs(4000);
    // 32 x 100000 / 4000 = 800.
    EXPECT_EQ(meter.getFrameRateX100(0x0010), 800);  // 32 frames across the wrap
    EXPECT_EQ(meter.getLastDifference(), 32);
    timer.advanceMs(4000);
    EXPECT_EQ(meter.getFrameRateX100(0x0100), 6000);  // 240 over 4000 ms
    EXPECT_EQ(meter.getTotalFrames(), 272);
    EXPECT_EQ(meter.getElapsedMs(), 8000u);

    // No millisecond since the last measurement: the last rate again, the frames kept for later.
    EXPECT_EQ(meter.getFrameRateX100(0x0200), 6000);
    EXPECT_EQ(meter.getTotalFrames(), 272);
    timer.advanceMs(1000);
    // The 256 frames held back now fall into 1000 ms: 256 x 100000 / 1000 = 25600.
    EXPECT_EQ(meter.getFrameRateX100(0x0200), 25600);
    EXPECT_EQ(meter.getTotalFrames(), 272 + 256);

    // 30000 frames in a second: 3,000,000 hundredths, past what 32 bits hold mid-way.
    EXPECT_EQ(RenderFrameRateTool::rateX100(30000, 1000), 3000000);
    EXPECT_EQ(RenderFrameRateTool::rateX100(240, 0), 0);
    EXPECT_EQ(RenderFrameRateTool::counterDifference(0xFFF0, 0x0010), 0x20);
    // Equal readings mean no frames, not a full turn of 65536.
    EXPECT_EQ(RenderFrameRateTool::counterDifference(5, 5), 0);

    // A tick count that wraps between two measurements.
    timer.setTickCount(0xFFFFFF00u);
    meter.startGetFrameRateX100(0);
    timer.setTickCount(0x00000100u);  // 512 ms later
    // 512 frames in 512 ms: 512 x 100000 / 512 = 100000, or 1000 fps.
    EXPECT_EQ(meter.getFrameRateX100(512), 100000);
}

}  // namespace

namespace {

// A message channel that holds `pending` messages and counts the deliveries.
class CountingMsgChannel : public FennickMsgInterface {
public:
    void connectSlot(FennickSlotCallback, void*) override {}
    void removeSlot(FennickSlotCallback) override {}
    MyParamPoolInterface* getMyParamPoolInterface() override { return nullptr; }
    // Only the count matters here, so the handle, the parameter and the pointer are dropped.
    void pushTriggerSignal(IDevHandle*, MyParamInterface*, void*) override { ++pending; }
    bool peekFennickMsg(FennickMsgData*) override { return false; }
    // Delivers one message per call and returns false once nothing is pending, which tells the
    // caller to stop draining. The check and the decrement are separate steps, so it relies on one
    // consumer at a time; a push in between can only raise the count.
    bool processSignalQueue() override
    {
        if (pending.load() == 0)
            return false;
        --pending;
        ++delivered;
        return true;
    }
    // Atomic because the test thread sets and reads the counts while the message thread changes
    // them.
    std::atomic<int> pending{0};
    std::atomic<int> delivered{0};
};

TEST(HwMsgThreadTest, DeliversEveryQueuedMessageEachPassAndOnceMoreAtItsEnd)
{
    MyDeviceVidPidDb db;
    RecordingTimerTools timer;
    // A recorded sleep takes about 200 microseconds of real time, so the loop neither spins nor
    // waits the full 20 ms.
    timer.setRealSleepPerCall(std::chrono::microseconds(200));
    ApGlobalConfig config;
    config.m_devVidPidDb = &db;
    config.m_timerTools = &timer;
    DeviceEnumInfo device(&config, "USB#VID_D7A0&PID_0401__1", MyDevDriverType_IoKitUsb, DralDeviceBusType_Usb);
    CountingMsgChannel channel;
    device.setDevMsgSignalInterface(&channel);
    // Set before the thread starts, so its first pass already finds three messages.
    channel.pending = 3;

    HwMsgThread thread("HwMsgThread_test", &device, &config);
    ASSERT_TRUE(thread.StartThread());
    // Waiting for a 20 ms sleep as well as the three deliveries shows that the thread goes idle
    // once the queue is empty.
    ASSERT_TRUE(waitFor([&] { return channel.delivered.load() == 3 && timer.countSleepMs(20) > 0; }));
    // These two may be delivered by an ordinary pass or by the last delivery at the thread's end;
    // the total is 3 + 2 = 5 either way.
    channel.pending = 2;
    ASSERT_TRUE(thread.setThreadLoopTerminate(true));
    // Read only after the stop has returned, when the thread makes no more deliveries.
    EXPECT_EQ(channel.delivered.load(), 5);
}

}  // namespace
