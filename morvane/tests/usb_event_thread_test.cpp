// The libusb event thread and the library's libusb context: initialisation on the thread, event
// passes of 50 ms, a prompt stop, libusb_exit only after the last driver has detached, and no
// libusb use at all when libusb is missing or its initialisation fails.
#include "morvane/driver/LibUsbUvc.h"
#include "morvane/hid/IHidTools.h"
#include "morvane/tests/support/LibUsbDriverFixture.h"
#include "morvane/usb/LibUsbDefaultContext.h"
#include "morvane/usb/LibUsbThread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Wraps some of the loaded entry points to record the calls the library makes.
class CallRecorder {
public:
    // Saves the whole table and then replaces the entries to be watched. The counters and the call
    // list are static, because the wrappers are plain function pointers with no object to reach,
    // so only one recorder may exist at a time.
    CallRecorder()
    {
        s_real = g_libusb;
        {
            std::lock_guard<std::mutex> lock(s_mutex);
            s_calls.clear();
        }
        s_initResult = 0;
        s_eventPasses = 0;
        s_deviceCalls = 0;
        // With no library loaded the entries are null; they then stay null, so that code which
        // tests them still sees libusb as missing.
        if (s_real.libusb_init) {
            g_libusb.libusb_init = &init;
            g_libusb.libusb_exit = &exit;
            g_libusb.libusb_handle_events_timeout_completed = &handleEvents;
            g_libusb.libusb_interrupt_event_handler = &interrupt;
            g_libusb.libusb_get_device_list = &getDeviceList;
            g_libusb.libusb_open = &open;
            g_libusb.libusb_close = &close;
        }
    }
    // Puts back the table as it was at construction, so anything written to it in between is lost.
    // Threads that may still call a wrapper should be stopped first.
    ~CallRecorder() { g_libusb = s_real; }
    CallRecorder(const CallRecorder&) = delete;
    CallRecorder& operator=(const CallRecorder&) = delete;

    // Calls of libusb_init, libusb_exit, libusb_interrupt_event_handler and libusb_close, in order.
    static std::vector<std::string> calls()
    {
        // Returns a copy made under the lock, since the event thread may append while a test
        // compares.
        std::lock_guard<std::mutex> lock(s_mutex);
        return s_calls;
    }
    // Any result other than 0 is returned in place of the real initialisation. Set it before the
    // thread is made, because the thread calls libusb_init as soon as it starts.
    static void failInitWith(int result) { s_initResult = result; }
    static int eventPasses() { return s_eventPasses; }
    // Calls that look for or open a device.
    static int deviceCalls() { return s_deviceCalls; }
    static timeval lastTimeout()
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        return s_lastTimeout;
    }
    // True as long as every event pass so far had a null context and a null completion flag; one
    // pass with either of them set makes it false from then on.
    static bool nullContextAndFlagOnly()
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        return s_nullArguments;
    }

private:
    // Called from the event thread as well as from the test's own thread, so the list takes the
    // lock.
    static void record(const char* call)
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        s_calls.push_back(call);
    }
    // The recorded text tells a null argument from a real one, so a test that expects "init" also
    // checks that the default context was asked for.
    static int init(libusb_context** context)
    {
        record(context ? "init(context)" : "init");
        // A forced failure never reaches the real library, so no context exists that would have to
        // be exited.
        return s_initResult ? s_initResult.load() : s_real.libusb_init(context);
    }
    static void exit(libusb_context* context)
    {
        record(context ? "exit(context)" : "exit");
        s_real.libusb_exit(context);
    }
    static int handleEvents(libusb_context* context, timeval* tv, int* completed)
    {
        {
            // The lock covers only the notes, not the real call. That call may wait for its whole
            // timeout, and interrupt() needs the same lock to record itself before it can wake the
            // pass.
            std::lock_guard<std::mutex> lock(s_mutex);
            // The time is copied because the pointer is good only during the call; a null timeout
            // is kept as -1, -1, which no expected value matches.
            s_lastTimeout = tv ? *tv : timeval{-1, -1};
            s_nullArguments = s_nullArguments && !context && !completed;
        }
        // Counted before the real call, so a count of 1 means that a pass is starting or under
        // way, not that it has ended.
        ++s_eventPasses;
        return s_real.libusb_handle_events_timeout_completed(context, tv, completed);
    }
    static void interrupt(libusb_context* context)
    {
        record("interrupt");
        s_real.libusb_interrupt_event_handler(context);
    }
    static ssize_t getDeviceList(libusb_context* context, libusb_device*** list)
    {
        ++s_deviceCalls;
        return s_real.libusb_get_device_list(context, list);
    }
    static int open(libusb_device* device, libusb_device_handle** handle)
    {
        ++s_deviceCalls;
        return s_real.libusb_open(device, handle);
    }
    static void close(libusb_device_handle* handle)
    {
        record("close");
        s_real.libusb_close(handle);
    }

    // The wrappers forward through this copy. Going through g_libusb would lead them back to
    // themselves without end.
    static inline LibUsbEntryPoints s_real;
    static inline std::mutex s_mutex;
    static inline std::vector<std::string> s_calls;
    static inline std::atomic<int> s_initResult{0};
    static inline std::atomic<int> s_eventPasses{0};
    static inline std::atomic<int> s_deviceCalls{0};
    static inline timeval s_lastTimeout{};
    static inline bool s_nullArguments = true;
};

// The loader and the bus, without an event thread of the fixture's: each test makes its own.
class LibUsbThreadTest : public testing::Test {
protected:
    // The order matters: the recorder copies the table of entry points, so the loader has to exist
    // first.
    void SetUp() override
    {
        m_loader = std::make_unique<LibUsb_LoadLib>();
        if (!m_bus.bind(*m_loader))
            GTEST_SKIP() << "the simulated libusb is not beside the test executable";
        m_bus.unplugAll();
        m_recorder = std::make_unique<CallRecorder>();
    }
    // Undoes the setup in reverse, so the real entry points are back before the loader goes. It
    // also runs after a skipped setup, when there is no recorder to reset. The last check catches
    // a test that left the context open for the next one.
    void TearDown() override
    {
        m_recorder.reset();
        m_bus.unplugAll();
        m_loader.reset();
        EXPECT_FALSE(LibUsbDefaultContext::isOpen());
    }

    // Polls every millisecond in real time and gives up after 5 seconds. A condition that already
    // holds returns at once, without a sleep.
    static bool waitFor(const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    std::unique_ptr<LibUsb_LoadLib> m_loader;
    SimulatedBus m_bus;
    std::unique_ptr<CallRecorder> m_recorder;
    RecordingTimerTools m_timer;
    ApGlobalConfig m_config;
};

// Makes a handle whose path id carries location 0x01100000, which is port 1 of bus 1, and marks
// the device as present on the bus.
std::unique_ptr<DeviceEnumInfo> captureHandle(ApGlobalConfig* config)
{
    const DralDeviceId id = kDralUvcMaker1;
    auto handle = std::make_unique<DeviceEnumInfo>(
        config, DeviceNameTools::HexVidPidSeries2MyDevPathIdStringMac(id.vid, id.pid, 0x01100000),
        MyDevDriverType_IoKitUsb, DralDeviceBusType_Usb);
    handle->setBusDevExist(true);
    return handle;
}

} // namespace

TEST_F(LibUsbThreadTest, InitialisesHandlesEventsAndExits)
{
    auto thread = std::make_unique<LibUsbThread>("LibUsbThread_Hid", nullptr, nullptr);
    EXPECT_STREQ(thread->getThreadIdStr(), "LibUsbThread_Hid");
    // The constructor returns once libusb is initialised.
    EXPECT_TRUE(thread->isInitialized());
    EXPECT_TRUE(LibUsbDefaultContext::isOpen());
    // The whole list is compared: the constructor initialises once and neither interrupts nor
    // exits.
    EXPECT_EQ(CallRecorder::calls(), (std::vector<std::string>{"init"}));

    // Three passes show that the loop repeats, and that the recorded timeout comes from a real
    // pass.
    ASSERT_TRUE(waitFor([] { return CallRecorder::eventPasses() >= 3; }));
    const timeval timeout = CallRecorder::lastTimeout();
    EXPECT_EQ(timeout.tv_sec, 0);
    EXPECT_EQ(timeout.tv_usec, 50000);
    EXPECT_TRUE(CallRecorder::nullContextAndFlagOnly());

    EXPECT_TRUE(thread->setThreadLoopTerminate(true));
    EXPECT_TRUE(thread->IsOsThreadExit());
    EXPECT_FALSE(thread->isInitialized());
    EXPECT_FALSE(LibUsbDefaultContext::isOpen());
    const std::vector<std::string> calls = CallRecorder::calls();
    // Reading the last element of an empty list would be undefined, so the test stops here first.
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), "exit");
    thread.reset();
}

TEST_F(LibUsbThreadTest, TheConstructorWaitsThroughTheTimerTools)
{
    // The recording timer does not sleep: the thread may not have got far when the wait ends
    // after at most 51 polls of 20 ms.
    LibUsbThread thread("LibUsbThread_Hid", &m_timer, nullptr);
    EXPECT_LE(m_timer.countSleepMs(LibUsbThread::kStartWaitPollMs), size_t(LibUsbThread::kStartWaitPolls));
    // Both counts are equal only if every recorded sleep was one of 20 ms.
    EXPECT_EQ(m_timer.sleepsMs().size(), m_timer.countSleepMs(20));
    // This wait uses real time, because the recording timer let the constructor return without
    // giving the thread time to start.
    ASSERT_TRUE(waitFor([&] { return thread.isInitialized(); }));
    EXPECT_TRUE(thread.setThreadLoopTerminate(true));
}

TEST_F(LibUsbThreadTest, AStopWakesThePassThatWaits)
{
    LibUsbThread thread("LibUsbThread_Hid", nullptr, nullptr);
    // Waits until a pass has begun, so that the stop has something to interrupt.
    ASSERT_TRUE(waitFor([] { return CallRecorder::eventPasses() >= 1; }));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(thread.setThreadLoopTerminate(true));
    // The limit is wide, for slow machines; the proof of the wake-up is the "interrupt" between
    // "init" and "exit" below.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    const std::vector<std::string> calls = CallRecorder::calls();
    EXPECT_EQ(calls, (std::vector<std::string>{"init", "interrupt", "exit"}));
}

// A context that was closed must be able to open again. Each thread is stopped and destroyed
// before the next one starts, and the interrupts are left out so that only the pairing of init and
// exit is compared.
TEST_F(LibUsbThreadTest, TwoLivesInitialiseAndExitTwiceInOrder)
{
    for (int life = 0; life < 2; ++life) {
        LibUsbThread thread("LibUsbThread_Hid", nullptr, nullptr);
        EXPECT_TRUE(thread.isInitialized());
        EXPECT_TRUE(thread.setThreadLoopTerminate(true));
    }
    std::vector<std::string> lifecycle;
    for (const std::string& call : CallRecorder::calls())
        if (call != "interrupt")
            lifecycle.push_back(call);
    EXPECT_EQ(lifecycle, (std::vector<std::string>{"init", "exit", "init", "exit"}));
}

TEST_F(LibUsbThreadTest, DeletingARunningThreadStopsIt)
{
    auto thread = std::make_unique<LibUsbThread>("LibUsbThread_Hid", nullptr, nullptr);
    ASSERT_TRUE(thread->isInitialized());
    // No stop is asked for here: the destructor has to end the loop and exit libusb before it
    // returns, as the checks follow at once.
    thread.reset();
    EXPECT_FALSE(LibUsbDefaultContext::isOpen());
    EXPECT_EQ(CallRecorder::calls().back(), "exit");
}

TEST_F(LibUsbThreadTest, AFailedInitHandlesNoEventsAndNoDriverAttaches)
{
    // With a device on the bus, the failed attach below can only come from the missing context,
    // not from a missing device.
    ASSERT_GT(m_bus.plug("capture"), 0);
    CallRecorder::failInitWith(LIBUSB_ERROR_NO_MEM);
    LibUsbThread thread("LibUsbThread_Hid", &m_timer, nullptr);
    ASSERT_TRUE(waitFor([&] { return thread.isInitAttempted(); }));
    EXPECT_FALSE(thread.isInitialized());
    EXPECT_FALSE(LibUsbDefaultContext::isOpen());

    auto handle = captureHandle(&m_config);
    LibUsbUvc driver(handle.get(), &m_timer);
    driver.attachHw(handle.get());
    EXPECT_FALSE(driver.isOk());
    EXPECT_EQ(driver.getHidTools(), nullptr);
    // The driver must give up before it even lists the devices.
    EXPECT_EQ(CallRecorder::deviceCalls(), 0);
    // A detach after a failed attach must be harmless, as there is no use of the context to give
    // back.
    driver.detatchHw();

    // The loop keeps going, without libusb, until it is stopped.
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    // The 120 ms are longer than two passes of 50 ms, so a loop that ended after the failure would
    // have been noticed.
    EXPECT_FALSE(thread.IsOsThreadExit());
    EXPECT_TRUE(thread.setThreadLoopTerminate(true));
    EXPECT_EQ(CallRecorder::eventPasses(), 0);
    EXPECT_EQ(CallRecorder::calls(), (std::vector<std::string>{"init"}));   // no exit of a context never made
}

TEST_F(LibUsbThreadTest, WithoutLibUsbTheThreadMakesNoCall)
{
    // The recorder goes first, so that the table saved next holds the loaded functions and not the
    // wrappers.
    m_recorder.reset();
    const LibUsbEntryPoints loaded = g_libusb;
    g_libusb = LibUsbEntryPoints{};   // as when "libusb-1.0.0.dylib" could not be loaded
    {
        // All entry points are null here, so a single unguarded call would crash the test. The
        // inner block ends the thread and the driver before the table is restored.
        LibUsbThread thread("LibUsbThread_Hid", nullptr, nullptr);
        EXPECT_TRUE(thread.isInitAttempted());
        EXPECT_FALSE(thread.isInitialized());
        auto handle = captureHandle(&m_config);
        LibUsbUvc driver(handle.get(), &m_timer);
        driver.attachHw(handle.get());
        EXPECT_FALSE(driver.isOk());
        EXPECT_TRUE(thread.setThreadLoopTerminate(true));
    }
    g_libusb = loaded;
}

TEST_F(LibUsbThreadTest, ExitWaitsForTheLastAttachedDriver)
{
    ASSERT_GT(m_bus.plug("capture"), 0);
    auto thread = std::make_unique<LibUsbThread>("LibUsbThread_Hid", nullptr, nullptr);
    auto handle = captureHandle(&m_config);
    LibUsbUvc driver(handle.get(), &m_timer);
    attachQuietly(driver, handle.get());
    ASSERT_TRUE(driver.isOk());

    // Stopped out of order: the context refuses new users but stays until the driver goes.
    EXPECT_TRUE(thread->setThreadLoopTerminate(true));
    thread.reset();
    EXPECT_FALSE(LibUsbDefaultContext::isOpen());
    // The attached driver still holds its use, and this is what keeps libusb_exit from being
    // called.
    EXPECT_EQ(LibUsbDefaultContext::getUseCount(), 1);
    std::vector<std::string> calls = CallRecorder::calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "exit"), 0);
    unsigned char report[kVendorHidReportBufferSize] = {HID_RPT_I2C_READ_REQUEST, 0x55, 2, 4};
    // The result is the number of bytes sent: the driver can still transfer although the event
    // thread is gone.
    EXPECT_EQ(driver.getHidTools()->hidReportWrite(report, 4), 4);

    // The context is closed to new users even while an old one keeps it alive, so a second driver
    // must not attach.
    auto second = captureHandle(&m_config);
    LibUsbUvc late(second.get(), &m_timer);
    late.attachHw(second.get());
    EXPECT_FALSE(late.isOk());

    // Giving back the last use runs the delayed exit inside this call. The device handle has to be
    // closed first, since libusb wants its handles closed before the context goes.
    driver.detatchHw();
    calls = CallRecorder::calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(calls.end() - 2, calls.end()), (std::vector<std::string>{"close", "exit"}));
    EXPECT_EQ(LibUsbDefaultContext::getUseCount(), 0);
}

// Runs without the fixture and with an empty table, so opening fails and no use can be granted.
// Every call must then be a harmless no-op: an extra release may not take the count below 0, and
// close and interrupt may not call through a null pointer.
TEST(LibUsbDefaultContext, UsesAreGrantedOnlyWhileOpen)
{
    const LibUsbEntryPoints loaded = g_libusb;
    g_libusb = LibUsbEntryPoints{};
    EXPECT_FALSE(LibUsbDefaultContext::open());
    EXPECT_FALSE(LibUsbDefaultContext::isOpen());
    EXPECT_FALSE(LibUsbDefaultContext::acquireUse());
    LibUsbContextUse use;
    EXPECT_FALSE(use.acquire());
    EXPECT_FALSE(use.isHeld());
    use.release();
    LibUsbDefaultContext::releaseUse();   // nothing to return: no effect
    EXPECT_EQ(LibUsbDefaultContext::getUseCount(), 0);
    LibUsbDefaultContext::close();
    LibUsbDefaultContext::interruptEventHandler();
    g_libusb = loaded;
}
