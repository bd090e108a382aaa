// The device bag on a test factory: records per supported device, removal and return, the
// operations behind the exported functions. The drivers are the real libusb drivers on the
// simulated bus.
#include "morvane/bag/HidDeviceBag.h"
#include "morvane/bag/MyUvcDevInfo.h"
#include "morvane/tests/support/FakeDeviceFactory.h"
#include "morvane/tests/support/PacedTimerTools.h"
#include "morvane/tests/support/SimulatedCaptureFixture.h"
#include "morvane/worker/UvcRwThread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Polls once a millisecond and tests the predicate before the deadline, so a condition that
// already holds returns true without a sleep, and even a zero timeout gives it one try. On timeout
// it only returns false; callers wrap it in ASSERT_TRUE so that the test stops there.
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

// The location id of simulated port n on bus 1.
constexpr unsigned locationOfPort(int port) { return 0x01000000u | static_cast<unsigned>(port) << 20; }

// Tests first put devices and handles in place, then call createBag, because the bag learns of
// silently registered handles from the factory's answer to its registration. The bag works through
// raw pointers to the configuration, timer and factory held here, so these must outlive it.
class DeviceBag : public SimulatedCaptureFixture {
protected:
    void SetUp() override
    {
        SimulatedCaptureFixture::SetUp();
        // A skip in the base SetUp returns only from that function, so it has to be looked for
        // here as well.
        if (IsSkipped())
            return;
        m_paced.runFree();
        m_config.m_timerTools = &m_paced;
        m_config.m_deviceFactory = &m_factory;
    }
    void TearDown() override
    {
        // A test that stops early after pace() would otherwise leave the workers' timer paced
        // while the bag is being destroyed.
        m_paced.runFree();
        // The bag goes before the handles because its records point to them, and the simulated bus
        // is left to the base class, last.
        m_bag.reset();
        m_handles.clear();
        SimulatedCaptureFixture::TearDown();
    }

    // A device on the bus at `port` and its handle, registered with the factory (not announced).
    DeviceEnumInfo* plugAt(const std::string& model, const DralDeviceId& id, int port)
    {
        // m_device holds only the latest plugged device; with two devices in a test it stands for
        // the second. Model "capture" at port 1 gives the text "capture port=1".
        m_device = m_bus.plug(model + " port=" + std::to_string(port));
        EXPECT_GT(m_device, 0);
        return handleAt(id, port, true);
    }
    DeviceEnumInfo* handleAt(const DralDeviceId& id, int port, bool present,
                             MyDevDriverType type = MyDevDriverType_IoKitUsb)
    {
        // The port fills bits 20 to 23 of the location: port 1 gives 0x01100000 and port 11 gives
        // 0x01B00000. Port 16 would run into the bus digit. The vector may grow, since the handles
        // themselves stay where they are.
        m_handles.push_back(makeHandle(id, locationOfPort(port), type));
        DeviceEnumInfo* handle = m_handles.back().get();
        handle->setBusDevExist(present);
        m_factory.registerSilently(handle);
        return handle;
    }
    void createBag() { m_bag = std::make_unique<HidDeviceBag>(&m_config); }
    MyUvcDevInfo* recordOf(IDevHandle* handle)
    {
        // The cast is unchecked and relies on the bag making its records as MyUvcDevInfo; a null
        // result stays null.
        return static_cast<MyUvcDevInfo*>(m_bag->getCtrlItemBag(handle));
    }
    bool readyAndNamed(IDevHandle* handle)
    {
        // Readiness alone does not promise a name here, so both are awaited. The name is read from
        // a snapshot because the worker may be changing the record.
        MyUvcDevInfo* record = recordOf(handle);
        return record && record->isDeviceInitReady() &&
               CtrlItemBag::snapshotOf(*record).m_deviceName[0] != 0;
    }

    FakeDeviceFactory m_factory;
    PacedTimerTools m_paced;
    std::vector<std::unique_ptr<DeviceEnumInfo>> m_handles;
    std::unique_ptr<HidDeviceBag> m_bag;
};

TEST_F(DeviceBag, RegistrationAnswerMakesRecordsForSupportedDevicesOnly)
{
    DeviceEnumInfo* capture = plugAt("capture product=Capture-A", kDralUvcMaker1, 1);
    DeviceEnumInfo* hidctrl = plugAt("hidctrl product=Ctrl-B", kDralHidCtrl1, 2);
    DeviceEnumInfo* qm820 = handleAt(kDralQm820Maker1, 3, true);
    createBag();
    EXPECT_EQ(m_factory.callbackCount(), 1u);
    // Three handles are registered but only two get records; the calls below show how the bag
    // answers for the third, and for null.
    EXPECT_EQ(m_bag->getRecordCount(), 2);
    EXPECT_EQ(m_bag->getCtrlItemBag(qm820), nullptr);
    EXPECT_FALSE(m_bag->postCmd(qm820, REMOTE_CMD_VIDEO_INPUT, nullptr, nullptr));
    EXPECT_FALSE(m_bag->isInterestingDevice(qm820));
    EXPECT_FALSE(m_bag->isInterestingDevice(nullptr));

    ASSERT_TRUE(waitFor([&] { return m_bag->isDevicesInitReady(); }));
    EXPECT_STREQ(recordOf(capture)->m_deviceName, "Capture-A");
    EXPECT_STREQ(recordOf(hidctrl)->m_deviceName, "Ctrl-B");
    EXPECT_EQ(recordOf(capture)->m_devHandle, capture);
    EXPECT_EQ(recordOf(capture)->m_firmwareVersion, 1020304);

    // A device of group 5 and a removal without a record change nothing.
    DeviceEnumInfo* card = handleAt(kDralXilinxMaker1, 4, true);
    m_factory.arrive(card);
    m_factory.leave(qm820);
    EXPECT_EQ(m_bag->getRecordCount(), 2);

    // Destroyed here rather than in TearDown so that the factory's callback count can still be
    // checked; the later reset then finds an empty pointer.
    m_bag.reset();
    EXPECT_EQ(m_factory.callbackCount(), 0u) << "the bag unregisters when it goes";
}

TEST_F(DeviceBag, RemovalKeepsTheRecordAndReturnGivesItANewWorker)
{
    DeviceEnumInfo* capture = plugAt("capture fw=2.0.0.1", kDralUvcMaker1, 1);
    createBag();
    ASSERT_TRUE(waitFor([&] { return readyAndNamed(capture); }));
    MyUvcDevInfo* record = recordOf(capture);
    UvcRwThread* firstWorker = record->getWorker();
    ASSERT_NE(firstWorker, nullptr);
    EXPECT_EQ(record->m_firmwareVersion, 2000001);

    m_bus.leaveBus(m_device, -1);
    m_factory.leave(capture);
    EXPECT_EQ(m_bag->getCtrlItemBag(capture), record) << "the record stays";
    EXPECT_EQ(record->getWorker(), nullptr);
    EXPECT_EQ(record->getHolder(), nullptr);
    EXPECT_EQ(record->m_firmwareVersion, 2000001) << "with its last values";
    EXPECT_FALSE(record->isDeviceInitReady());
    EXPECT_FALSE(m_bag->postCmd(capture, REMOTE_CMD_VIDEO_INPUT, nullptr, nullptr));
    // The outputs start at 5 so that a zero afterwards proves the refused call wrote to fps.
    int fps = 5;
    unsigned elapsed = 5;
    long long frames = 5;
    EXPECT_FALSE(m_bag->getFrameRateFromFw(capture, fps, elapsed, frames));
    EXPECT_EQ(fps, 0);
    CtrlItemBag* present[4] = {};
    // With true as the last argument only present devices are listed; with false the record of the
    // absent one counts too.
    EXPECT_EQ(m_bag->getDeviceListItem(present, 4, true), 0);
    EXPECT_EQ(m_bag->getDeviceListItem(present, 4, false), 1);
    EXPECT_TRUE(m_bag->isDevicesInitReady()) << "only present devices count";

    bool ok = false;
    // The device's state changes while it is away, so the audio values checked below can only come
    // from a fresh read after its return.
    m_bus.command(m_device, "i2c-write 0x55 8 02", &ok);
    ASSERT_TRUE(ok);
    // The device must be back on the bus before the arrival is announced, since the arrival starts
    // the work that reads it.
    m_bus.returnToBus(m_device);
    m_factory.arrive(capture);
    EXPECT_EQ(m_bag->getCtrlItemBag(capture), record);
    ASSERT_NE(record->getWorker(), nullptr);
    ASSERT_TRUE(waitFor([&] { return record->isDeviceInitReady(); }));
    CtrlItemBag state = CtrlItemBag::snapshotOf(*record);
    EXPECT_EQ(state.m_audioExtSrc, QT_AUDIO_EXT_SRC_MICROPHONE) << "the new worker read the device again";
    EXPECT_EQ(state.m_audioMixerSrc, QT_AUDIO_MIXER_SRC_EXT);
    EXPECT_TRUE(m_bag->postCmd(capture, REMOTE_CMD_VIDEO_INPUT, RemoteCmdData::intToArg(0x57), nullptr));
    // A true result from postCmd means only that the command was queued, so the effect on the
    // record has to be awaited. 0x57 is QT_VIDEO_SRC_SDI.
    ASSERT_TRUE(waitFor([&] { return CtrlItemBag::snapshotOf(*record).m_videoSrc == QT_VIDEO_SRC_SDI; }));
}

TEST_F(DeviceBag, ARecordMadeWhileItsDeviceWasAbsentGetsADriverAndWorkerOnArrival)
{
    // Nothing is plugged at port 1 yet, so the record gets a driver that cannot attach and a
    // worker that ends by itself.
    DeviceEnumInfo* capture = handleAt(kDralUvcMaker1, 1, false);
    createBag();
    MyUvcDevInfo* record = recordOf(capture);
    ASSERT_NE(record, nullptr);
    ASSERT_NE(record->getHolder(), nullptr);
    EXPECT_FALSE(record->getHolder()->isAttached());
    ASSERT_TRUE(waitFor([&] { return record->getWorker()->hasEnded(); }));
    EXPECT_FALSE(m_bag->postCmd(capture, REMOTE_CMD_VIDEO_INPUT, nullptr, nullptr))
        << "an ended worker takes no command";

    // Plugged directly, since plugAt would register a second handle. The port must match the
    // existing handle's, whose location leads to the device.
    m_device = m_bus.plug("capture product=Late port=1");
    EXPECT_GT(m_device, 0);
    m_factory.arrive(capture);
    EXPECT_TRUE(record->getHolder()->isAttached());
    ASSERT_TRUE(waitFor([&] { return readyAndNamed(capture); }));
    EXPECT_STREQ(CtrlItemBag::snapshotOf(*record).m_deviceName, "Late");
    EXPECT_TRUE(m_bag->postCmd(capture, REMOTE_CMD_VIDEO_INPUT, nullptr, nullptr));

    // A second arrival while the worker runs changes nothing.
    UvcRwThread* worker = record->getWorker();
    m_factory.arrive(capture);
    EXPECT_EQ(record->getWorker(), worker);
}

TEST_F(DeviceBag, CommandsNeedingBuffersRefuseNullPointers)
{
    DeviceEnumInfo* capture = plugAt("capture", kDralUvcMaker1, 1);
    createBag();
    ASSERT_TRUE(waitFor([&] { return m_bag->isDevicesInitReady(); }));
    int done = 0;
    unsigned char edid[256] = {};
    EXPECT_FALSE(m_bag->postCmd(capture, REMOTE_CMD_READ_EDID, nullptr, &done));
    EXPECT_FALSE(m_bag->postCmd(capture, REMOTE_CMD_READ_EDID, edid, nullptr));
    EXPECT_FALSE(m_bag->postCmd(capture, REMOTE_CMD_WRITE_EDID, nullptr, &done));
    EXPECT_FALSE(m_bag->postCmd(capture, REMOTE_CMD_UPDATE_FIRMWARE, nullptr, nullptr));
    EXPECT_FALSE(m_bag->postCmd(capture, REMOTE_CMD_UPDATE_FPGA, nullptr, nullptr));
    EXPECT_TRUE(m_bag->postCmd(capture, static_cast<RemoteCtrlCmdID>(4), nullptr, nullptr))
        << "an id without an effect is still queued";
    ASSERT_TRUE(m_bag->postCmd(capture, REMOTE_CMD_READ_EDID, edid, &done));
    // The worker fills the caller's buffer on its own thread; the acquire load keeps the read of
    // edid below from moving ahead of the flag. Both variables are locals and must live until the
    // command has run.
    ASSERT_TRUE(waitFor([&] { return __atomic_load_n(&done, __ATOMIC_ACQUIRE) == 1; }));
    // The buffer starts zeroed and an EDID begins with 00 FF, so the second byte, unlike the
    // first, shows that data arrived.
    EXPECT_EQ(edid[1], 0xFF);
}

TEST_F(DeviceBag, ListsAtMostMaxRecordsInHandleOrder)
{
    // These handles are marked present without any device on the bus; only the record list matters
    // here.
    for (int i = 0; i < 11; ++i)
        handleAt(kDralUvcMaker1, i + 1, true, static_cast<MyDevDriverType>(13));
    createBag();
    EXPECT_EQ(m_bag->getRecordCount(), 11) << "a record for every device of the registration answer";
    m_factory.arrive(m_handles.back().get());
    EXPECT_EQ(m_bag->getRecordCount(), 11) << "an arrival of a recorded device keeps its record";

    CtrlItemBag* list[12] = {};
    EXPECT_EQ(m_bag->getDeviceListItem(list, 10, true), 10);
    for (int i = 1; i < 10; ++i)
        EXPECT_LT(list[i - 1]->m_devHandle, list[i]->m_devHandle);
    EXPECT_EQ(m_bag->getDeviceListItem(list, 12, true), 11);
    // A marker address that is only compared, never followed: it shows that a capacity of 0 leaves
    // the array alone.
    CtrlItemBag* untouched = reinterpret_cast<CtrlItemBag*>(0x1);
    list[0] = untouched;
    EXPECT_EQ(m_bag->getDeviceListItem(list, 0, false), 0);
    EXPECT_EQ(list[0], untouched);
    EXPECT_EQ(m_bag->getDeviceListItem(nullptr, 5, false), 0);
}

TEST_F(DeviceBag, CanCloseWaitsForALaterWorkerToWorkItsQueue)
{
    DeviceEnumInfo* capture = plugAt("capture", kDralUvcMaker1, 1);
    createBag();
    ASSERT_TRUE(waitFor([&] { return readyAndNamed(capture); }));
    EXPECT_FALSE(m_bag->canClose()) << "the first worker runs";

    // The first worker ends with the device's departure: its closed flag is set for good.
    m_bus.leaveBus(m_device, -1);
    m_factory.leave(capture);
    // The flag belongs to the handle's status object, not to a worker, so it is still set when the
    // second worker starts. canClose therefore cannot go by it alone.
    EXPECT_TRUE(capture->getDevObjectStatus()->isHwCtrlClose());
    EXPECT_TRUE(m_bag->canClose());

    m_bus.returnToBus(m_device);
    m_factory.arrive(capture);
    ASSERT_TRUE(waitFor([&] { return readyAndNamed(capture); }));
    // Pacing starts only after initialisation, which needs the timer to run. Waiting for one more
    // sleep lets the worker reach a paced sleep, so both commands are still queued when canClose
    // is asked.
    m_paced.pace();
    ASSERT_TRUE(m_paced.waitForSleepCount(m_paced.sleepCount() + 1));
    ASSERT_TRUE(m_bag->postCmd(capture, REMOTE_CMD_AUDIO_INPUT, RemoteCmdData::intToArg(0x200),
                               RemoteCmdData::intToArg(0x2000)));
    // The second command selects the microphone (0x100) after line-in (0x200), so a microphone in
    // the final state shows that the queue was worked to its end.
    ASSERT_TRUE(m_bag->postCmd(capture, REMOTE_CMD_AUDIO_INPUT, RemoteCmdData::intToArg(0x100),
                               RemoteCmdData::intToArg(0x4000)));
    m_bag->queryClose();
    EXPECT_TRUE(capture->isApQueryCloseReceived());
    EXPECT_FALSE(m_bag->canClose()) << "the second worker still has its commands";
    m_paced.runFree();
    ASSERT_TRUE(waitFor([&] { return m_bag->canClose(); }));
    EXPECT_EQ(CtrlItemBag::snapshotOf(*recordOf(capture)).m_audioExtSrc, QT_AUDIO_EXT_SRC_MICROPHONE)
        << "both commands ran first";
}

TEST_F(DeviceBag, ResetPostsTheResetCommand)
{
    DeviceEnumInfo* capture = plugAt("capture reset_delay_ms=5000", kDralUvcMaker1, 1);
    createBag();
    ASSERT_TRUE(waitFor([&] { return readyAndNamed(capture); }));
    m_bag->resetDevice(capture);
    // resetDevice gives no result to check, so the device's absence from the bus is the evidence.
    // The 5000 ms delay leaves ample time for the millisecond polling to see it.
    ASSERT_TRUE(waitFor([&] { return !m_bus.onBus(m_device); }));
    m_bag->resetDevice(nullptr);
}

}  // namespace
