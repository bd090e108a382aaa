// The hot-plug thread on the IOKit layer, against the simulated bus (the layer loads the
// simulator as libusb-1.0.0.dylib from build/tests): which devices are watched and announced, the
// path texts it hands to the enumerator, and stopping it at any moment.
#include "brintel/enumeration/ISystemDeviceEnumTools.h"
#include "brintel/pnp/DevicePnpDetectMac.h"
#include "brintel/pnp/MacUsbPnpTools.h"
#include "common/testing/RecordingTimerTools.h"
#include "devsim/devsim.h"
#include "tolvex/devicedb/DralDeviceIds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The path texts the hot-plug code reports, in order.
class RecordingEnumerator : public ISystemDeviceEnumTools {
public:
    using Event = std::pair<std::string, std::string>;  // "add" / "remove", path

    // These two calls come from the hot-plug thread while the test thread reads the list, so both
    // go through record and its lock.
    void notifyAddDevicePathFromOsPnpEvent(const char* path) override { record("add", path); }
    void notifyRemoveDevicePathFromOsPnpEvent(const char* path) override { record("remove", path); }
    // The two queries only satisfy the interface; they answer that no device is known.
    int getCurrentDeviceEnumInfoArray(IDevicesEnumInfoInterface**, int) override { return 0; }
    IDevicesEnumInfoInterface* getDeviceEnumInfoFromMyDevPathId(const char*) override { return nullptr; }

    // Waits until `count` events have come; false at the deadline.
    bool waitFor(size_t count, std::chrono::milliseconds timeout = 10s)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The predicate is checked under the lock before the first wait and after each wake-up, so
        // events that came earlier count and a spurious wake-up does no harm. The count is the
        // total since the test began, not the number of new events; a test that wants one more has
        // to add it to the current size.
        return m_changed.wait_for(lock, timeout, [&] { return m_events.size() >= count; });
    }
    std::vector<Event> events()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Returns a copy made under the lock, so the caller can go through it while the thread
        // records more.
        return m_events;
    }

private:
    void record(const char* kind, const char* path)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // A null path is stored as an empty text, because building a std::string from a null
            // pointer is undefined.
            m_events.emplace_back(kind, path ? path : "");
        }
        // The lock is released before the notification, so a woken waiter does not run straight
        // into a mutex that is still held.
        m_changed.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Event> m_events;
};

class BrintelPnpTest : public testing::Test {
protected:
    void TearDown() override
    {
        // The thread has to end before the bus is emptied; otherwise the removals of the clean-up
        // would reach the enumerator as events.
        stop();
        devsim_unplug_all();
    }

    void start()
    {
        // The thread receives bare pointers to the fixture's timer and enumerator, so both must
        // outlive it.
        thread = std::make_unique<DevicePnpDetectMac>(nullptr, 2900, &timer, nullptr, &enumerator);
    }

    // Waits until the thread has walked the bus: later devices are arrivals.
    void waitUntilRunning()
    {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        // Polls every 2 ms until the thread reports that it is running or ten seconds have passed.
        // The state is tested again below, so a timeout shows up as a failure.
        while (!thread->isRunning() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(2ms);
        ASSERT_TRUE(thread->isRunning());
    }

    void stop()
    {
        // A test may have stopped the thread itself and TearDown calls this again, so an empty
        // pointer is a normal case.
        if (!thread)
            return;
        EXPECT_TRUE(thread->setThreadLoopTerminate(true));
        thread.reset();
    }

    int plug(const std::string& spec)
    {
        // The simulator's handle must be positive; tests pass it on later to take the device off
        // the bus or put it back.
        const int device = devsim_plug(spec.c_str());
        EXPECT_GT(device, 0) << spec;
        return device;
    }

    RecordingTimerTools timer;
    RecordingEnumerator enumerator;
    // Declared last so that it is destroyed first: members go in reverse order, and the thread
    // uses the two above it.
    std::unique_ptr<DevicePnpDetectMac> thread;
};

TEST_F(BrintelPnpTest, DevicesAttachedAtStartAreWatchedButNotAnnounced)
{
    // Plugged before the thread starts, so the first walk over the bus finds this device and it is
    // no arrival.
    const int attached = plug("capture");
    start();
    waitUntilRunning();
    plug("capture-sdi");
    ASSERT_TRUE(enumerator.waitFor(1));
    // The first event belongs to the second device, which shows that the one attached at the start
    // was passed over. Arrivals carry lower-case digits (d7a0) and removals upper-case ones
    // (D7A0), so the expected texts of one device differ between the two kinds.
    EXPECT_EQ(enumerator.events().front(), (RecordingEnumerator::Event{"add", "USB#VID_d7a0&PID_0403"}));
    // The device of the first walk is watched: its departure is told.
    const size_t before = enumerator.events().size();
    ASSERT_EQ(devsim_leave_bus(attached, -1), 0);
    ASSERT_TRUE(enumerator.waitFor(before + 1));
    EXPECT_EQ(enumerator.events().back(), (RecordingEnumerator::Event{"remove", "USB#VID_D7A0&PID_0401"}));
}

TEST_F(BrintelPnpTest, ArrivalAndRemovalGiveOnePathTextEach)
{
    start();
    waitUntilRunning();
    const int device = plug("capture-pelrin");
    ASSERT_TRUE(enumerator.waitFor(1));
    // Waiting only guarantees at least one event, so the exact size is checked as well to catch a
    // second announcement.
    ASSERT_EQ(enumerator.events().size(), 1u);
    EXPECT_EQ(enumerator.events()[0], (RecordingEnumerator::Event{"add", "USB#VID_d7a1&PID_0401"}));

    ASSERT_EQ(devsim_leave_bus(device, -1), 0);
    ASSERT_TRUE(enumerator.waitFor(2));
    // The same simulated device comes back and must be announced afresh, so its removal must not
    // leave a state that hides the return.
    ASSERT_EQ(devsim_return_to_bus(device), 0);
    ASSERT_TRUE(enumerator.waitFor(3));
    const std::vector<RecordingEnumerator::Event> expected = {
        {"add", "USB#VID_d7a1&PID_0401"}, {"remove", "USB#VID_D7A1&PID_0401"}, {"add", "USB#VID_d7a1&PID_0401"}};
    EXPECT_EQ(enumerator.events(), expected);
}

TEST_F(BrintelPnpTest, DevicesOnAnyPortAreAnnouncedAndTheirRemovalsToo)
{
    start();
    waitUntilRunning();
    // At once: on port 16, seven ports deep, and on a plain port.
    const int devices[] = {plug("capture port=16"), plug("capture-pelrin port=3.2.3.4.5.6.7"),
                           plug("capture-sdi port=4")};
    ASSERT_TRUE(enumerator.waitFor(3));
    for (const int device : devices)
        ASSERT_EQ(devsim_leave_bus(device, -1), 0);
    ASSERT_TRUE(enumerator.waitFor(6));
    std::vector<RecordingEnumerator::Event> events = enumerator.events();
    // Devices that change together may be reported in any order, so the events are compared
    // sorted: first by kind, "add" before "remove", then by path.
    std::sort(events.begin(), events.end());
    const std::vector<RecordingEnumerator::Event> expected = {
        {"add", "USB#VID_d7a0&PID_0401"},    {"add", "USB#VID_d7a0&PID_0403"},    {"add", "USB#VID_d7a1&PID_0401"},
        {"remove", "USB#VID_D7A0&PID_0401"}, {"remove", "USB#VID_D7A0&PID_0403"}, {"remove", "USB#VID_D7A1&PID_0401"}};
    EXPECT_EQ(events, expected);
}

TEST_F(BrintelPnpTest, OtherUsbDevicesAreOnlyNamedOnStandardError)
{
    // The capture starts before the thread does, so that anything the thread writes from its first
    // moment is included.
    testing::internal::CaptureStderr();
    start();
    // A group-1 model and the HID control device are outside the fifteen watched pairs.
    char spec[128];
    // The spec gives the capture model the ids of a group-1 device, so that only the vid and pid
    // set it apart from a watched one.
    std::snprintf(spec, sizeof spec, "capture vid=0x%04x pid=0x%04x product=GroupOneModel", kDralQm820Maker1.vid,
                  kDralQm820Maker1.pid);
    waitUntilRunning();
    const int other = plug(spec);
    const int control = plug("hidctrl");
    // The watched device is plugged last, and it also leaves last. Its events are the ones waited
    // for, which gives the thread the occasion to deal with the two others before them.
    const int watched = plug("capture product=WatchedModel");
    ASSERT_TRUE(enumerator.waitFor(1));
    ASSERT_EQ(devsim_leave_bus(other, -1), 0);
    ASSERT_EQ(devsim_leave_bus(control, -1), 0);
    ASSERT_EQ(devsim_leave_bus(watched, -1), 0);
    ASSERT_TRUE(enumerator.waitFor(2));
    // Stopping first ends the thread's output and events, so the text and the list read below can
    // no longer change.
    stop();
    const std::string text = testing::internal::GetCapturedStderr();

    const std::vector<RecordingEnumerator::Event> expected = {{"add", "USB#VID_d7a0&PID_0401"},
                                                               {"remove", "USB#VID_D7A0&PID_0401"}};
    EXPECT_EQ(enumerator.events(), expected) << "nothing for the devices outside the watched pairs";
    EXPECT_NE(text.find("GroupOneModel\n"), std::string::npos) << text;
    EXPECT_NE(text.find("WatchedModel\n"), std::string::npos) << text;
}

TEST_F(BrintelPnpTest, TheWatchedPairsAreTheFifteenOfGroupsThreeAndFour)
{
    // The thread's tools fill the list once.
    start();
    // The thread is already gone when the pairs are tested, so the list behind isMatchingVidPid
    // must outlast the thread that filled it.
    stop();
    struct Case {
        DralDeviceId id;
        bool watched;
    };
    // Membership in a group is not enough to be watched: kDralUvcNorvik3 and kDralUvcFirm3_2 are
    // in the Uvc group's list and still do not match.
    const Case cases[] = {
        {kDralUvcMaker1, true},   {kDralUvcPelrin1, true},   {kDralQm70xMaker1, true},
        {kDralQm70xPelrin1, true}, {kDralUvcNorvik3, false}, {kDralUvcFirm3_2, false},
        {kDralQm820Maker1, false}, {kDralHidCtrl1, false},   {kDralQm70xNorvik3, false},
    };
    for (const Case& c : cases) {
        EnumVidPidPair pair(c.id.vid, c.id.pid);
        EXPECT_EQ(MacUsbPnpTools::isMatchingVidPid(pair), c.watched) << std::hex << c.id.vid << ":" << c.id.pid;
    }
    EnumVidPidPair withText(kDralUvcMaker1.vid, kDralUvcMaker1.pid, "1234");
    EXPECT_FALSE(MacUsbPnpTools::isMatchingVidPid(withText)) << "the text is part of the pair";
}

TEST_F(BrintelPnpTest, AStopAtAnyMomentOfTheStartEndsTheThread)
{
    plug("capture");
    // From before the thread has made its tools to after it entered the run loop.
    for (int i = 0; i < 40; ++i) {
        start();
        // Every fourth round stops at once; the others wait 250 to 1750 microseconds first. Round
        // 5, for example, sleeps 250 * 5 = 1250, while round 4 does not sleep. The spread lets the
        // stop meet different stages of the start.
        if (i % 4)
            std::this_thread::sleep_for(std::chrono::microseconds(250 * (i % 8)));
        const auto begin = std::chrono::steady_clock::now();
        EXPECT_TRUE(thread->setThreadLoopTerminate(true)) << i;
        // The limit is wide because it only has to tell a slow stop from one that the thread never
        // noticed.
        EXPECT_LT(std::chrono::steady_clock::now() - begin, 20s) << "a stop was lost on round " << i;
        thread.reset();
    }
    // The device was attached before each of the forty starts, so no round may announce it,
    // however early it was stopped.
    EXPECT_TRUE(enumerator.events().empty());
}

TEST_F(BrintelPnpTest, AStopWhileTheRunLoopWaitsEndsItPromptly)
{
    start();
    waitUntilRunning();
    plug("capture");
    ASSERT_TRUE(enumerator.waitFor(1));
    std::this_thread::sleep_for(50ms);  // nothing pending: the thread waits in its run loop
    EXPECT_TRUE(thread->setThreadLoopTerminate(true));
    // The thread must already have ended when the stop call returns, not merely have been asked
    // to.
    EXPECT_TRUE(thread->IsOsThreadExit());
    thread.reset();
    // The fixture's timer recorded the thread's sleeps. It is read after the reset, when no more
    // can be added, and exactly one pause of 10 ms is expected.
    EXPECT_EQ(timer.countSleepMs(10), 1u) << "the pause after the run loop";
}

}  // namespace
