// The worker of the active device against the simulated capture devices, through the HIDAPI build
// the program loads (libhidApi.dylib from build/tests on the simulated bus): what it fills into
// the device entry's record, the commands it carries out, its polls, and how it ends.
#include "brintel/bag/UvcPnpDevInfo.h"
#include "brintel/hidapi/Hidapi_LoadLib.h"
#include "brintel/names/DeviceNameTools.h"
#include "brintel/worker/UvcRwThread.h"
#include "common/testing/RecordingTimerTools.h"
#include "devsim/devsim.h"
#include "tolvex/devicedb/DralDeviceIds.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

const std::string kTestDir = std::string(BRINTEL_TEST_DIR) + "/";

void* arg(int value)
{
    return RemoteCmdData::intToArg(value);
}

// Holds one session: a simulated device, the loaded library, the device entry and the worker. The
// worker keeps plain pointers to the entry and to the timer, so both have to outlive it; the
// member order ensures that too when TearDown has not run.
class BrintelWorkerTest : public testing::Test {
protected:
    void SetUp() override { timer.setRealSleepPerCall(1ms); }

    // Ends the worker first, because its thread uses the entry and the loaded functions until it
    // has closed the device. Only then may the entry, the library and the simulated device go. A
    // test that has already reset the worker skips the stop.
    void TearDown() override
    {
        if (worker) {
            EXPECT_TRUE(worker->setThreadLoopTerminate(true));
            worker.reset();
        }
        entry.reset();
        loader.reset();
        devsim_unplug_all();
    }

    // Plugs a model and makes its device entry (connected, as the device bag has it).
    void plugDevice(const std::string& spec, const DralDeviceId& id, bool loadHidApi = true)
    {
        // A handle above zero identifies the device in later simulator calls; zero or less counts
        // as a failed plug.
        device = devsim_plug(spec.c_str());
        ASSERT_GT(device, 0) << spec;
        if (loadHidApi) {
            // The library has to be loaded before a worker starts, since the worker checks
            // g_hidapi once, during its initialization, and runs without a device if functions are
            // absent.
            loader = std::make_unique<Hidapi_LoadLib>(kTestDir);
            ASSERT_NE(g_hidapi.hid_open, nullptr);
        }
        const std::string path = DeviceNameTools::VidPidSeriesNum2MyDevPathIdStringLibUsb(id.vid, id.pid, "");
        DevicesEnumInfo record(DeviceSingleInstanceId(path.c_str(), SYS_ENUM_DRIVER_LIBUSB));
        FunDeviceInfo function(path.c_str(), SYS_ENUM_DRIVER_LIBUSB);
        function.m_sysPath = SysEnumDevicePathID(path.c_str());
        function.m_myPath = MyDevicePathID(path.c_str());
        record.addFunDevice(function);
        record.setBusDevExist(1);
        entry = std::make_unique<UvcPnpDevInfo>(&record);
    }

    void startWorker()
    {
        worker = std::make_unique<UvcRwThread>(entry.get(), &timer);
        worker->StartThread();
    }

    // Polls the condition every 2 ms until it holds or the time is up. The condition is tested
    // before the deadline, so one that already holds passes even with no time left, and it gets a
    // last test after the final sleep. The steady clock keeps changes of the system time out of
    // the timeout.
    bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(2ms);
        }
        return true;
    }

    // The worker sets m_initReady in the same locked step that stores the values it read, so a
    // record that shows 1 also holds the results of initialization.
    bool waitForReady() { return waitUntil([&] { return record().m_initReady == 1; }); }
    // Waits for `passes` more idle passes of the worker.
    bool waitForPasses(size_t passes)
    {
        // The target is relative to the sleeps recorded so far: with 40 recorded and 2 asked for,
        // it waits for 42. A pass that takes a command does not sleep and so does not count.
        return timer.waitForSleepMs(UvcRwThread::kIdleSleepMs, timer.countSleepMs(UvcRwThread::kIdleSleepMs) + passes, 10s);
    }

    // A copy, so a test can compare several fields of one moment while the worker goes on changing
    // the record.
    CtrlItemBagFields record() const { return entry->m_ctrlItemBag.fields(); }

    // Runs a simulator command on the plugged device and returns its reply. A negative result
    // marks the test as failed but does not stop it.
    std::string command(const std::string& line)
    {
        char reply[16384] = {};
        EXPECT_GE(devsim_command(device, line.c_str(), reply, sizeof reply), 0) << line << ": " << reply;
        return reply;
    }

    // The bytes written to a bridge register, write by write ("03").
    std::vector<std::string> bridgeWrites(int reg)
    {
        char pattern[64];
        // Register 8 gives the text "write 0x55 reg 0x08 ack: ", and what follows it on a matching
        // line, such as "01", is the written data. Lines about other registers or other kinds of
        // access do not match.
        std::snprintf(pattern, sizeof pattern, "write 0x55 reg 0x%02x ack: ", reg);
        std::vector<std::string> out;
        std::istringstream lines(command("i2c-log"));
        for (std::string line; std::getline(lines, line);) {
            const size_t at = line.find(pattern);
            if (at != std::string::npos)
                out.push_back(line.substr(at + std::strlen(pattern)));
        }
        return out;
    }

    RecordingTimerTools timer;
    std::unique_ptr<Hidapi_LoadLib> loader;
    std::unique_ptr<UvcPnpDevInfo> entry;
    std::unique_ptr<UvcRwThread> worker;
    int device = 0;
};

TEST_F(BrintelWorkerTest, OpensTheDeviceAndFillsTheRecordThenEndsWhenItIsDisconnected)
{
    // One plugged model with its ids and what the record must hold once the worker is ready.
    struct Case {
        std::string spec;
        DralDeviceId id;
        QtUsbStreamMode mode;
        int version;
        std::vector<QtVideoSrcType> videos;
        std::vector<QtAudioMixerSrc> mixes;
    };
    const std::vector<QtAudioMixerSrc> allMixes = {QT_AUDIO_MIXER_SRC_HDMI, QT_AUDIO_MIXER_SRC_EXT,
                                                   QT_AUDIO_MIXER_SRC_HDMI_EXT};
    const Case cases[] = {
        {"capture fw=2.0.1.15", kDralUvcMaker1, QT_USB_STREAM_MODE_BULK, 2000115, {QT_VIDEO_SRC_HDMI}, allMixes},
        {"capture-sdi mode=iso", kDralUvcMaker3, QT_USB_STREAM_MODE_ISOCHRONOUS, 1020304, {QT_VIDEO_SRC_SDI}, {}},
        {"capture-reduced", kDralUvcNorvik4, QT_USB_STREAM_MODE_BULK, 1020304, {QT_VIDEO_SRC_HDMI},
         {QT_AUDIO_MIXER_SRC_HDMI}},
    };
    for (const Case& c : cases) {
        plugDevice(c.spec, c.id);
        startWorker();
        ASSERT_TRUE(waitForReady()) << c.spec;
        // Taken before the disconnect, so that the name can be compared with the record after the
        // worker has closed the device.
        const CtrlItemBagFields r = record();
        EXPECT_TRUE(worker->isDeviceOpen());
        EXPECT_FALSE(r.m_deviceName.empty()) << c.spec;
        EXPECT_EQ(r.m_usbTransferMode, c.mode) << c.spec;
        EXPECT_EQ(r.m_firmwareVersion, c.version) << c.spec;
        EXPECT_EQ(r.m_videoSrcList, c.videos) << c.spec;
        EXPECT_EQ(r.m_audioMixerSrcList, c.mixes) << c.spec;
        EXPECT_EQ(r.m_devConnected, 1);

        // The loop sees this at the end of a pass, leaves and closes the device. Closing clears
        // m_initReady and leaves the other fields alone.
        entry->setConnected(0);  // as the device bag does when the device leaves
        ASSERT_TRUE(waitUntil([&] { return worker->IsOsThreadExit(); })) << "ends by itself";
        EXPECT_EQ(record().m_initReady, 0);
        EXPECT_FALSE(worker->isDeviceOpen());
        EXPECT_EQ(record().m_deviceName, r.m_deviceName) << "the record keeps what was read";
        // The next round assigns a new loader and entry before a new worker, so the old worker has
        // to be gone first, in the same order as in TearDown.
        worker.reset();
        entry.reset();
        loader.reset();
        devsim_unplug_all();
    }
}

TEST_F(BrintelWorkerTest, CommandsRunInTheOrderPostedAndUnknownOnesAreDropped)
{
    plugDevice("capture", kDralUvcMaker1);
    startWorker();
    ASSERT_TRUE(waitForReady());
    // Initialization talks to the device as well; clearing the log leaves just the writes caused
    // by the commands below.
    command("i2c-log clear");

    // The value 4 has no case in the worker's switch, so the command reaches the default branch,
    // which returns before the completion callback.
    worker->postCmdToQueue(static_cast<RemoteCtrlCmdID>(4), arg(1), arg(1));
    ASSERT_TRUE(waitUntil([&] { return worker->getQueueSize() == 0; }));
    // An empty queue shows only that the command was taken. The worker sleeps again after it has
    // finished with the command, so further idle passes prove that it was handled.
    ASSERT_TRUE(waitForPasses(2));
    EXPECT_EQ(worker->getLastCompletedCmd(), REMOTE_CMD_NONE) << "no completion for a dropped command";

    worker->postCmdToQueue(REMOTE_CMD_AUDIO_INPUT, arg(QT_AUDIO_EXT_SRC_LINE_IN), arg(QT_AUDIO_MIXER_SRC_EXT));
    worker->postCmdToQueue(REMOTE_CMD_AUDIO_INPUT, arg(QT_AUDIO_EXT_SRC_MICROPHONE), arg(QT_AUDIO_MIXER_SRC_HDMI_EXT));
    // Posted last and with an id of its own: once it is the last completed command, both audio
    // commands are done. Waiting for the audio id could already succeed after the first of them.
    worker->postCmdToQueue(REMOTE_CMD_VIDEO_INPUT, arg(QT_VIDEO_SRC_SDI), arg(QT_VIDEO_SRC_SDI));
    ASSERT_TRUE(waitUntil([&] { return worker->getLastCompletedCmd() == REMOTE_CMD_VIDEO_INPUT; }));
    // Line in alone, then HDMI with the microphone: the codes of the audio input register.
    EXPECT_EQ(bridgeWrites(8), (std::vector<std::string>{"01", "04"}));
    const CtrlItemBagFields r = record();
    EXPECT_EQ(r.m_audioExtSrc, QT_AUDIO_EXT_SRC_MICROPHONE);
    EXPECT_EQ(r.m_audioMixerSrc, QT_AUDIO_MIXER_SRC_HDMI_EXT);
    EXPECT_EQ(r.m_videoSrc, QT_VIDEO_SRC_SDI) << "the video source is only recorded";
}

TEST_F(BrintelWorkerTest, ATransferModeChangeWritesTheRegisterAndResetsTheDevice)
{
    // The reset delay of 60 s is longer than the 10 s a wait allows, so the device does not return
    // while the test looks for its absence.
    plugDevice("capture reset_delay_ms=60000", kDralUvcMaker1);
    startWorker();
    ASSERT_TRUE(waitForReady());
    command("i2c-log clear");
    worker->postCmdToQueue(REMOTE_CMD_USB_TRANSFER_MODE, arg(QT_USB_STREAM_MODE_ISOCHRONOUS),
                           arg(QT_USB_STREAM_MODE_ISOCHRONOUS));
    ASSERT_TRUE(waitUntil([&] { return devsim_on_bus(device) == 0; })) << "the reset takes the device off the bus";
    EXPECT_EQ(bridgeWrites(0), std::vector<std::string>{"01"});
    // This needs no wait, because the worker stores the new mode in the record before it writes to
    // the device.
    EXPECT_EQ(record().m_usbTransferMode, QT_USB_STREAM_MODE_ISOCHRONOUS);
    // The completion is recorded only after the device call has returned, which can be later than
    // the moment the device left the bus, hence the wait.
    EXPECT_TRUE(waitUntil([&] { return worker->getLastCompletedCmd() == REMOTE_CMD_USB_TRANSFER_MODE; }));

    // The worker goes on (its polls fail) until the bag reports the device gone.
    ASSERT_TRUE(waitForPasses(25));
    EXPECT_FALSE(worker->IsOsThreadExit());
    entry->setConnected(0);
    ASSERT_TRUE(waitUntil([&] { return worker->IsOsThreadExit(); }));
}

TEST_F(BrintelWorkerTest, TheStopFlagOrAStopRequestEndTheWorker)
{
    plugDevice("capture", kDralUvcMaker1);
    startWorker();
    ASSERT_TRUE(waitForReady());
    // The entry stays connected here, so the flag alone has to end the loop.
    entry->setStopFlag(true);
    ASSERT_TRUE(waitUntil([&] { return worker->IsOsThreadExit(); }));
    EXPECT_EQ(record().m_initReady, 0);

    // Has to be cleared before the next worker starts, or that one would leave its loop after the
    // first pass.
    entry->setStopFlag(false);
    worker = std::make_unique<UvcRwThread>(entry.get(), &timer);
    worker->StartThread();
    ASSERT_TRUE(waitForReady());
    // Whether this command still runs is left open: the loop tests for termination before it takes
    // a command, so the stop can overtake it.
    worker->postCmdToQueue(REMOTE_CMD_AUDIO_INPUT, arg(QT_AUDIO_EXT_SRC_LINE_IN), arg(QT_AUDIO_MIXER_SRC_EXT));
    // Returns once the thread has ended, which is why the checks that follow need no wait.
    EXPECT_TRUE(worker->setThreadLoopTerminate(true));
    EXPECT_TRUE(worker->IsOsThreadExit());
    EXPECT_EQ(record().m_initReady, 0);
}

TEST_F(BrintelWorkerTest, WithoutHidApiItLoopsWithoutADeviceUntilTheDeviceLeaves)
{
    plugDevice("capture", kDralUvcMaker1, false);
    // Confirms that no functions are left bound from an earlier test; otherwise the worker would
    // open the device after all.
    ASSERT_EQ(g_hidapi.hid_open, nullptr);
    startWorker();
    // The worker still takes the command off the queue, but returns from processing it at once
    // because there is no tools object, so no completion is recorded.
    worker->postCmdToQueue(REMOTE_CMD_AUDIO_INPUT, arg(QT_AUDIO_EXT_SRC_LINE_IN), arg(QT_AUDIO_MIXER_SRC_EXT));
    ASSERT_TRUE(waitForPasses(45));
    EXPECT_EQ(worker->getQueueSize(), 0) << "commands are taken";
    EXPECT_EQ(worker->getLastCompletedCmd(), REMOTE_CMD_NONE) << "and dropped";
    EXPECT_EQ(record().m_initReady, 0);
    EXPECT_FALSE(worker->isDeviceOpen());
    entry->setConnected(0);
    ASSERT_TRUE(waitUntil([&] { return worker->IsOsThreadExit(); }));
}

TEST_F(BrintelWorkerTest, TheSignalPollFollowsTheInput)
{
    plugDevice("capture", kDralUvcMaker1);
    startWorker();
    ASSERT_TRUE(waitForReady());
    // Initialization resets the signal, so a width of 1920 can come only from a poll. The signal
    // is replaced as a whole under the record's lock, so the other fields belong to the same poll.
    ASSERT_TRUE(waitUntil([&] { return record().m_videoSignalInfo.m_width == 1920; }));
    VideoSignalInfo signal = record().m_videoSignalInfo;
    EXPECT_TRUE(signal.m_bSignalLock);
    EXPECT_EQ(signal.m_height, 1080);
    EXPECT_EQ(signal.m_fpsX100, 6000);
    EXPECT_FALSE(signal.m_bInterlaced);

    command("signal width=1280 height=720 fps=50 interlaced=1 hdcp=1");
    ASSERT_TRUE(waitUntil([&] { return record().m_videoSignalInfo.m_width == 1280; }));
    signal = record().m_videoSignalInfo;
    EXPECT_EQ(signal.m_height, 720);
    // Rates are in hundredths of a frame per second: 50 becomes 5000.
    EXPECT_EQ(signal.m_fpsX100, 5000);
    EXPECT_TRUE(signal.m_bInterlaced);
    EXPECT_TRUE(signal.m_bHdcpOn);

    // A poll that fails leaves a fresh record's defaults: no signal.
    devsim_unplug(device);
    ASSERT_TRUE(waitUntil([&] { return !record().m_videoSignalInfo.m_bSignalLock; }));
    EXPECT_EQ(record().m_videoSignalInfo, VideoSignalInfo{});
}

TEST_F(BrintelWorkerTest, TheFirstFirmwareReadStartsTheMeasurement)
{
    // The model's clock stands still: only the test moves the frame counter.
    plugDevice("capture clock=manual", kDralUvcMaker1);
    command("frame-counter 30000");
    // Makes the 200 passes between the two firmware reads take about 400 ms of real time, which
    // leaves room to move the frame counter before the second read.
    timer.setRealSleepPerCall(2ms);
    startWorker();
    ASSERT_TRUE(waitForReady());
    // Pass 1 reads the counter the device has had since it started: no rate from that.
    ASSERT_TRUE(waitUntil([&] { return record().m_frameCounter == 30000 && timer.countSleepMs(20) >= 2; }));
    // Initialization stores the counter too, so its value does not show that pass 1 has polled.
    // The second sleep does: it starts only after the poll of pass 1 has returned.
    EXPECT_EQ(record().m_measuredFrameRateX100, 0);
    command("frame-counter 30300");
    // Pass 201 reads again, 200 idle passes of 20 ms later: 300 frames in 4000 ms.
    ASSERT_TRUE(waitUntil([&] { return record().m_measuredFrameRateX100 != 0; }, 30s));
    // 300 * 100000 / 4000 = 7500, or 75 frames per second. The time comes from the test's timer,
    // so the real speed of the machine does not change the result.
    EXPECT_EQ(record().m_measuredFrameRateX100, 7500);
    EXPECT_EQ(record().m_frameCounter, 30300u);
}

TEST_F(BrintelWorkerTest, ANewSessionShowsNoRateOrSignalOfTheOneBefore)
{
    // 25 frames per second differs from the 60 planted below, so a leftover value cannot pass for
    // a fresh reading.
    plugDevice("capture clock=manual fps=25", kDralUvcMaker1);
    // What the last worker on this entry measured and polled.
    {
        auto lock = entry->m_ctrlItemBag.lock();
        entry->m_ctrlItemBag.m_measuredFrameRateX100 = 5014;
        entry->m_ctrlItemBag.m_videoSignalInfo.m_width = 1280;
        entry->m_ctrlItemBag.m_videoSignalInfo.m_fpsX100 = 6000;
        entry->m_ctrlItemBag.m_videoSignalInfo.m_bSignalLock = 1;
    }
    startWorker();
    ASSERT_TRUE(waitForReady());
    EXPECT_EQ(record().m_measuredFrameRateX100, 0) << "no rate before this session has measured one";
    EXPECT_EQ(record().m_videoSignalInfo, VideoSignalInfo()) << "no signal before this session has polled it";
    // The first poll brings this device's own signal.
    ASSERT_TRUE(waitUntil([&] { return record().m_videoSignalInfo.m_bSignalLock == 1; }));
    // 25 * 100, read from the device, in place of the planted 6000.
    EXPECT_EQ(record().m_videoSignalInfo.m_fpsX100, 2500);
    EXPECT_EQ(record().m_measuredFrameRateX100, 0);
}

TEST(BrintelFrameRateTest, TheRateOverAnInterval)
{
    // Inputs and results of one measurement; rate is in hundredths of a frame per second.
    struct Case {
        uint32_t last, counter, elapsedMs;
        bool measured;
        int32_t rate;
        uint32_t frames;
    };
    // In the wrapped case 0x10000 - 0xFFF0 + 0x10 = 32 frames in 1000 ms give 32 * 100000 / 1000 =
    // 3200. For 240 frames in 4001 ms the quotient is 5998.5, which is cut to 5998.
    const Case cases[] = {
        {0, 300, 5000, true, 6000, 300},
        {0xFFF0, 0x0010, 1000, true, 3200, 0x20},  // the 16-bit counter wrapped
        {100, 100, 4000, true, 0, 0},
        {0, 240, 4001, true, 5998, 240},            // cut toward zero
        {0, 0xFFFF, 1, true, std::numeric_limits<int32_t>::max(), 0xFFFF},  // beyond 32 bits: capped
        {0, 0xFFFF, 65535, true, 100000, 0xFFFF},  // 6.5e9 on the way: computed in 64 bits
        {5, 10, 0, false, -1, 0},                  // no time has passed
    };
    for (const Case& c : cases) {
        // Starting values that show whether the function wrote its outputs: with no elapsed time
        // they must still be -1 and 0.
        int32_t rate = -1;
        uint32_t frames = 0;
        EXPECT_EQ(UvcRwThread::measureFrameRate(c.last, c.counter, c.elapsedMs, rate, frames), c.measured);
        EXPECT_EQ(rate, c.rate) << c.last << " " << c.counter << " " << c.elapsedMs;
        EXPECT_EQ(frames, c.frames);
    }
}

}  // namespace
