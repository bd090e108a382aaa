/*
 * Drives Boost_CThread through TestThread, a subclass that counts its init, run and exit hooks and
 * can hold the worker at a Gate inside the first two. A test sets gates and onRun, starts the
 * thread, uses waitFor until the worker has reached a known point, then stops, pauses or restarts
 * it and compares the counters. A closed gate has to be opened before a stop that must succeed, or
 * the worker cannot reach its end.
 */
#include "common/debug/DebugManager.h"
#include "common/debug/MyDebug.h"
#include "common/thread/Boost_CThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include <pthread.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Looks at the condition before the clock, so one that already holds succeeds even with a zero
// timeout.
bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 10s)
{
    const auto deadline = Clock::now() + timeout;
    while (!condition()) {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Holds the threads that reach it while it is closed; starts open.
class Gate {
public:
    // With the gate open the wait returns without letting go of the mutex, so waiting() never
    // counts a thread that merely passes through. After open() a held thread is counted until it
    // wakes.
    void pass()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        ++m_waiting;
        m_cond.wait(lock, [this] { return m_open; });
        --m_waiting;
    }
    void close()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = false;
    }
    void open()
    {
        {
            // The flag changes under the mutex, so a thread that has just found the gate closed
            // cannot miss the notification that follows.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_open = true;
        }
        m_cond.notify_all();
    }
    int waiting()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_waiting;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_open = true;
    int m_waiting = 0;
};

class TestThread : public Boost_CThread {
public:
    explicit TestThread(const char* name = "test-thread", int* counter = nullptr, bool autoFree = false,
                        int priority = 0)
        : Boost_CThread(name, autoFree, counter, priority, nullptr)
    {
    }
    ~TestThread() override
    {
        if (destroyed)
            *destroyed = true;
    }

    // parked becomes true when the worker has seen the pause and is about to enter the base
    // class's wait, and false once that returns. A test that sees it knows that no pass is under
    // way.
    void while_loop_paused() override
    {
        if (IsPaused())
            parked = true;
        Boost_CThread::while_loop_paused();
        parked = false;
    }

    std::atomic<int> inits{0};
    std::atomic<int> runs{0};
    std::atomic<int> exits{0};
    std::atomic<bool> parked{false};
    std::atomic<bool>* destroyed = nullptr;
    Gate initGate;
    Gate runGate;
    std::function<void(TestThread&)> onRun; // set before StartThread

protected:
    void OnInitInstance() override
    {
        Boost_CThread::OnInitInstance();
        ++inits;
        initGate.pass();
    }
    void OnRunning() override
    {
        // Counted before the gate, so a worker held at runGate has already added its pass.
        ++runs;
        runGate.pass();
        if (onRun)
            onRun(*this);
        std::this_thread::sleep_for(1ms);
    }
    int OnExitInstance() override
    {
        ++exits;
        return Boost_CThread::OnExitInstance();
    }
};

// Pauses the loop while the thread is held inside a pass, so that the pause is set before the
// thread's next look at it: a pause that lands between that look and the wait would leave the
// thread held without `parked` set.
bool pauseBetweenPasses(TestThread& t)
{
    // Answers false, without pausing, when no pass reached the gate in time. The gate is opened in
    // either case, as a worker left at it could see neither a pause nor a stop.
    t.runGate.close();
    const bool held = waitFor([&] { return t.runGate.waiting() == 1; });
    const bool paused = held && t.Pause();
    t.runGate.open();
    return paused;
}

// A thread whose stop wait gives up after 50 ms instead of 100 s.
class ShortStopWaitThread : public TestThread {
public:
    bool WaitUntilTerminate(unsigned int) override { return Boost_CThread::WaitUntilTerminate(50); }
};

TEST(Boost_CThread, RunsItsLoopBetweenInitAndExit)
{
    TestThread t("loop", nullptr, false, 3);
    // Before the first start both answers are false: IsOsThreadExit tells that a procedure has
    // ended, not merely that none is running.
    EXPECT_FALSE(t.IsOsThreadExit());
    EXPECT_FALSE(t.IsThreadProcRunning());
    EXPECT_TRUE(t.StartThread());
    ASSERT_TRUE(waitFor([&] { return t.runs >= 3; }));
    EXPECT_TRUE(t.IsThreadProcRunning());
    EXPECT_FALSE(t.IsOsThreadExit());
    EXPECT_EQ(t.GetPriority(), 3);
    EXPECT_FALSE(t.isAutoFreeOnTerminate());
    EXPECT_TRUE(t.setThreadLoopTerminate(true));
    EXPECT_TRUE(t.IsOsThreadExit());
    EXPECT_FALSE(t.IsThreadProcRunning());
    EXPECT_EQ(t.inits, 1);
    EXPECT_EQ(t.exits, 1);
}

TEST(Boost_CThread, StopRightAfterStartWaitsForTheNewThread)
{
    // Many rounds, to meet the moment when the new thread has not yet entered its procedure. The
    // stop must wait even then, and OnExitInstance must run even if no pass did.
    for (int i = 0; i < 100; ++i) {
        auto t = std::make_unique<TestThread>();
        ASSERT_TRUE(t->StartThread());
        ASSERT_TRUE(t->setThreadLoopTerminate(true));
        ASSERT_TRUE(t->IsOsThreadExit()) << "run " << i;
        ASSERT_EQ(t->exits, 1);
        // Deleting it now is safe: its procedure has ended.
    }
}

TEST(Boost_CThread, StopBeforeTheLoopSkipsOnRunning)
{
    TestThread t;
    t.initGate.close();
    ASSERT_TRUE(t.StartThread());
    ASSERT_TRUE(waitFor([&] { return t.initGate.waiting() == 1; }));
    // With false the call leaves its request and does not wait for the end. The worker is held in
    // OnInitInstance, so it finds the request before its first pass: runs stays 0 and exits
    // becomes 1.
    EXPECT_FALSE(t.setThreadLoopTerminate(false)); // still running
    EXPECT_FALSE(t.Pause());                        // a stop was requested
    t.initGate.open();
    EXPECT_TRUE(t.setThreadLoopTerminate(true));
    EXPECT_EQ(t.inits, 1);
    EXPECT_EQ(t.runs, 0);
    EXPECT_EQ(t.exits, 1);
}

TEST(Boost_CThread, StopOfANeverStartedThreadIsKeptUntilStart)
{
    TestThread t;
    const auto start = Clock::now();
    EXPECT_TRUE(t.setThreadLoopTerminate(true));
    // Nothing runs, so there is nothing to wait for. StartThread has to clear the request, or the
    // new loop would end without a pass.
    EXPECT_LT(Clock::now() - start, 1s);
    EXPECT_TRUE(t.isTerminateRequested());
    EXPECT_TRUE(t.WaitUntilTerminate(10));
    ASSERT_TRUE(t.StartThread());
    EXPECT_FALSE(t.isTerminateRequested());
    ASSERT_TRUE(waitFor([&] { return t.runs >= 2; }));
    EXPECT_TRUE(t.setThreadLoopTerminate(true));
}

TEST(Boost_CThread, StopOfAFinishedThreadReturnsAtOnce)
{
    TestThread t;
    ASSERT_TRUE(t.StartThread());
    ASSERT_TRUE(t.setThreadLoopTerminate(true));
    const auto start = Clock::now();
    EXPECT_TRUE(t.setThreadLoopTerminate(true));
    EXPECT_TRUE(t.WaitUntilTerminate(100000));
    EXPECT_LT(Clock::now() - start, 1s);
    EXPECT_FALSE(t.Pause());
}

TEST(Boost_CThread, StartOnARunningThreadChangesNothing)
{
    TestThread t;
    ASSERT_TRUE(t.StartThread());
    ASSERT_TRUE(waitFor([&] { return t.runs >= 1; }));
    EXPECT_TRUE(t.StartThread());
    // Taken after the second start: three more passes show the loop still running, and inits at 1
    // shows that no second procedure began.
    const int before = t.runs;
    ASSERT_TRUE(waitFor([&] { return t.runs >= before + 3; }));
    EXPECT_EQ(t.inits, 1);
    EXPECT_TRUE(t.setThreadLoopTerminate(true));
    EXPECT_EQ(t.exits, 1);
}

TEST(Boost_CThread, PauseParksTheLoopAndStartResumesIt)
{
    TestThread t;
    ASSERT_TRUE(t.StartThread());
    ASSERT_TRUE(waitFor([&] { return t.runs >= 1; }));
    EXPECT_TRUE(pauseBetweenPasses(t));
    EXPECT_TRUE(t.IsPaused());
    ASSERT_TRUE(waitFor([&] { return t.parked.load(); }));
    // Sampled only once parked is set, so the number is final. A loop that was not held, sleeping
    // 1 ms a pass, would raise it during the 30 ms.
    const int parkedAt = t.runs;
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(t.runs, parkedAt);
    EXPECT_TRUE(t.Pause()); // already paused

    EXPECT_TRUE(t.StartThread());
    EXPECT_FALSE(t.IsPaused());
    ASSERT_TRUE(waitFor([&] { return t.runs > parkedAt; }));

    EXPECT_TRUE(pauseBetweenPasses(t));
    ASSERT_TRUE(waitFor([&] { return t.parked.load(); }));
    const int again = t.runs;
    // Resumes the loop without StartThread.
    t.set_paused(false);
    ASSERT_TRUE(waitFor([&] { return t.runs > again; }));
    EXPECT_TRUE(t.setThreadLoopTerminate(true));
    EXPECT_EQ(t.inits, 1);
}

TEST(Boost_CThread, StopReleasesAPausedThread)
{
    TestThread t;
    ASSERT_TRUE(t.StartThread());
    EXPECT_TRUE(pauseBetweenPasses(t));
    ASSERT_TRUE(waitFor([&] { return t.parked.load(); }));
    const auto start = Clock::now();
    // The stop must also wake a worker that waits in a pause; otherwise the worker would never see
    // the request.
    EXPECT_TRUE(t.setThreadLoopTerminate(true));
    EXPECT_LT(Clock::now() - start, 5s);
    EXPECT_TRUE(t.IsOsThreadExit());
    EXPECT_FALSE(t.IsPaused());
}

TEST(Boost_CThread, ForceTerminateReleasesAPausedThread)
{
    TestThread t;
    ASSERT_TRUE(t.StartThread());
    EXPECT_TRUE(pauseBetweenPasses(t));
    ASSERT_TRUE(waitFor([&] { return t.parked.load(); }));
    t.forceTerminate();
    EXPECT_TRUE(t.WaitUntilTerminate(10000));
    EXPECT_TRUE(t.IsOsThreadExit());
}

TEST(Boost_CThread, FinishedThreadCanBeStartedAgain)
{
    TestThread t;
    ASSERT_TRUE(t.StartThread());
    ASSERT_TRUE(waitFor([&] { return t.runs >= 1; }));
    ASSERT_TRUE(t.setThreadLoopTerminate(true));
    ASSERT_TRUE(t.IsOsThreadExit());
    // A restart does not reset the counters, so new passes show as runs above this number, and the
    // second round brings inits and exits to 2.
    const int firstRuns = t.runs;

    ASSERT_TRUE(t.StartThread());
    EXPECT_FALSE(t.IsOsThreadExit());
    ASSERT_TRUE(waitFor([&] { return t.runs > firstRuns; }));
    EXPECT_EQ(t.inits, 2);
    EXPECT_TRUE(t.setThreadLoopTerminate(true));
    EXPECT_EQ(t.exits, 2);
    EXPECT_TRUE(t.IsOsThreadExit());
}

TEST(Boost_CThread, StopThatTimesOutReportsFailureAndTheThreadIsNotDeleted)
{
    std::atomic<bool> destroyed{false};
    auto* t = new ShortStopWaitThread;
    t->destroyed = &destroyed;
    t->runGate.close();
    ASSERT_TRUE(t->StartThread());
    ASSERT_TRUE(waitFor([&] { return t->runGate.waiting() == 1; }));

    EXPECT_FALSE(t->WaitUntilTerminate(20));
    // stopAndDeleteThread changes the pointer it is given: it stays after a stop that timed out
    // and is null after a deletion. t keeps the address for the comparison and for opening the
    // gate.
    ShortStopWaitThread* owner = t;
    EXPECT_FALSE(stopAndDeleteThread(owner));
    EXPECT_EQ(owner, t);
    EXPECT_FALSE(destroyed);

    t->runGate.open();
    // The stop that timed out left its request standing, so the worker ends without another one
    // once the gate lets it go.
    EXPECT_TRUE(waitFor([&] { return t->IsOsThreadExit(); }));
    EXPECT_TRUE(stopAndDeleteThread(owner));
    EXPECT_EQ(owner, nullptr);
    EXPECT_TRUE(destroyed);

    TestThread* none = nullptr;
    EXPECT_TRUE(stopAndDeleteThread(none));
}

TEST(Boost_CThread, StartAndWaitReturnsWhenTheThreadEndsItself)
{
    TestThread t;
    // -1 would show that the callback never asked. In the fifth pass the request is answered with
    // false (0) but stands, so the loop ends with runs at 5 and StartAndWait returns.
    std::atomic<int> selfStop{-1};
    t.onRun = [&selfStop](TestThread& self) {
        if (self.runs == 5)
            selfStop = self.setThreadLoopTerminate(true) ? 1 : 0; // cannot wait for itself
    };
    EXPECT_TRUE(t.StartAndWait());
    EXPECT_TRUE(t.IsOsThreadExit());
    EXPECT_EQ(t.runs, 5);
    EXPECT_EQ(selfStop, 0);
}

TEST(Boost_CThread, ExceptionEndsOnlyTheThread)
{
    TestThread t;
    // An exception that left the thread's procedure would end the whole process through
    // std::terminate. Here it ends the loop in its first pass, and OnExitInstance still runs.
    t.onRun = [](TestThread&) { throw std::runtime_error("device gone"); };
    ASSERT_TRUE(t.StartThread());
    EXPECT_TRUE(waitFor([&] { return t.IsOsThreadExit(); }));
    EXPECT_EQ(t.runs, 1);
    EXPECT_EQ(t.exits, 1);
    EXPECT_TRUE(t.setThreadLoopTerminate(true));
}

TEST(Boost_CThread, AutoFreeThreadDeletesItself)
{
    std::atomic<bool> destroyed{false};
    auto* t = new TestThread("auto", nullptr, true);
    t->destroyed = &destroyed;
    // The object is deleted without the test's help, so after StartThread the test must not touch
    // t and watches its local flag instead.
    t->onRun = [](TestThread& self) {
        if (self.runs == 3)
            self.setThreadLoopTerminate(false);
    };
    EXPECT_TRUE(t->isAutoFreeOnTerminate());
    ASSERT_TRUE(t->StartThread());
    EXPECT_TRUE(waitFor([&] { return destroyed.load(); }));
}

TEST(Boost_CThread, ThreadCounterCountsRunningProcedures)
{
    // A plain int that both workers change, hence the atomic loads; it must outlive both threads.
    // A stop that waited returns with its thread already taken off: 2, then 1, then 0.
    int counter = 0;
    TestThread a("a", &counter);
    TestThread b("b", &counter);
    ASSERT_TRUE(a.StartThread());
    ASSERT_TRUE(b.StartThread());
    EXPECT_TRUE(waitFor([&] { return __atomic_load_n(&counter, __ATOMIC_SEQ_CST) == 2; }));
    EXPECT_TRUE(a.setThreadLoopTerminate(true));
    EXPECT_EQ(__atomic_load_n(&counter, __ATOMIC_SEQ_CST), 1);
    EXPECT_TRUE(b.setThreadLoopTerminate(true));
    EXPECT_EQ(__atomic_load_n(&counter, __ATOMIC_SEQ_CST), 0);
}

TEST(Boost_CThread, NameIsCutTo63Characters)
{
    const std::string longName(100, 'n');
    TestThread longOne(longName.c_str());
    EXPECT_EQ(std::string(longOne.getThreadIdStr()), longName.substr(0, 63));
    const std::string exact(63, 'e');
    TestThread exactOne(exact.c_str());
    EXPECT_EQ(std::string(exactOne.getThreadIdStr()), exact);
    TestThread unnamed(nullptr);
    EXPECT_STREQ(unnamed.getThreadIdStr(), "");
}

// The OS thread carries the object's name, cut to the 15 characters Linux keeps, as both the
// thread library and the kernel (what top -H and perf show) see it.
TEST(Boost_CThread, TheOsThreadCarriesTheNameCutTo15Characters)
{
    // Room for 15 characters and the terminating zero. A new Linux thread starts with its
    // creator's name, so the row without a name expects the one read here.
    char programName[16] = {};
    ASSERT_EQ(pthread_getname_np(pthread_self(), programName, sizeof programName), 0);
    const struct {
        const char* name;
        std::string osName;
    } cases[] = {
        {"DevCtrlQueueMac_ID", "DevCtrlQueueMac"},
        {"LibUsbThread_Hid", "LibUsbThread_Hi"},
        {"UvcRwThread_USB#VID_1d6b&PID_0102", "UvcRwThread_USB"},
        {"PnpMsg_ID", "PnpMsg_ID"},
        {"exactly15chars_", "exactly15chars_"},
        {nullptr, programName}, // no name: the thread keeps the one it was given
    };
    for (const auto& c : cases) {
        TestThread t(c.name);
        std::string seen, kernelSeen;
        std::atomic<bool> looked{false};
        t.onRun = [&](TestThread& self) {
            char name[16] = {};
            pthread_getname_np(pthread_self(), name, sizeof name);
            const std::string comm = "/proc/self/task/" + std::to_string(gettid()) + "/comm";
            std::string kernelName;
            if (std::FILE* f = std::fopen(comm.c_str(), "r")) {
                char line[32] = {};
                if (std::fgets(line, sizeof line, f))
                    kernelName = line;
                std::fclose(f);
            }
            if (!kernelName.empty() && kernelName.back() == '\n')
                kernelName.pop_back();
            seen = name;
            kernelSeen = kernelName;
            self.forceTerminate();
            // Set last, so that both strings are complete when the test sees it. The callback
            // refers to locals that are gone before t is, so the thread has to be stopped within
            // this round.
            looked = true;
        };
        ASSERT_TRUE(t.StartThread());
        ASSERT_TRUE(waitFor([&] { return looked.load(); }));
        ASSERT_TRUE(t.setThreadLoopTerminate(true));
        EXPECT_EQ(seen, c.osName) << (c.name ? c.name : "(null)");
        EXPECT_EQ(kernelSeen, c.osName) << (c.name ? c.name : "(null)");
    }
}

TEST(Boost_CThread, NewAndDeleteLinesAtTheThreadLevel)
{
    DebugManager manager;
    MyDebug::setDebugInterface(&manager);
    testing::internal::CaptureStdout();
    {
        TestThread silent("silent");
    }
    manager.enableDebug(MyDebugLevel::Boost_CThread, true);
    {
        // The %s must come out as written, so the name must not serve as a format. The block ends
        // before the capture is read, because the second line comes with the deletion.
        TestThread worker("worker %s 1");
        ASSERT_TRUE(worker.StartThread());
        EXPECT_TRUE(worker.setThreadLoopTerminate(true));
    }
    const std::string out = testing::internal::GetCapturedStdout();
    // Detached before manager goes out of scope, so that no pointer to a dead object is left.
    MyDebug::setDebugInterface(nullptr);
    EXPECT_EQ(out, "*********** New Thread : worker %s 1 ******\n"
                   "*********** Delete Thread : worker %s 1 ******\n");
}

} // namespace
