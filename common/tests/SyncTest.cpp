/*
 * Checks the scope guards for the two mutex types and the events of ConditionLinux. Lock state is
 * probed from a second thread, because the owner of a mutex cannot find out by trying it: a
 * recursive one would let it in, and for a plain one the attempt is not allowed. The event tests
 * share a fixture with one ConditionLinux and three events, and use helper threads to set events
 * while the test thread waits. Time limits are far apart from the expected durations, so that a
 * slow machine does not turn a pass into a failure.
 */
#include "common/sync/BoostMutexGuard.h"
#include "common/sync/ConditionLinux.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Whether another thread can take the mutex right now.
template <typename Mutex>
bool lockableFromOtherThread(Mutex& m)
{
    // The async policy forces a new thread. A deferred call would run inside get() on the calling
    // thread, which may be the owner. The probe unlocks at once, so it leaves the mutex as it
    // found it.
    return std::async(std::launch::async, [&m] {
               if (!m.try_lock())
                   return false;
               m.unlock();
               return true;
           }).get();
}

long elapsedMs(Clock::time_point since)
{
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

TEST(BoostMutexGuard, LocksForItsScope)
{
    BoostMutex m;
    {
        BoostMutexGuard guard(m);
        EXPECT_TRUE(guard.isLocked());
        EXPECT_FALSE(lockableFromOtherThread(*m.mutex()));
    }
    EXPECT_TRUE(lockableFromOtherThread(*m.mutex()));
}

TEST(BoostMutexGuard, ReleaseTwiceAndDestructorUnlockOnlyOnce)
{
    BoostMutex m;
    {
        BoostMutexGuard guard(m);
        // The first call unlocks and the second finds nothing to give back. Unlocking twice would
        // be undefined for a mutex this thread no longer owns.
        guard.my_release();
        guard.my_release();
        EXPECT_FALSE(guard.isLocked());
        // Taken by this thread now: the guard's destructor must not give it back.
        m.mutex()->lock();
    }
    EXPECT_FALSE(lockableFromOtherThread(*m.mutex()));
    // A mutex must not be destroyed while locked, so the lock taken by hand above is given back by
    // hand.
    m.mutex()->unlock();
}

TEST(BoostMutexGuard, AcquireAfterReleaseLocksAgain)
{
    BoostMutex m;
    BoostMutexGuard guard(m);
    guard.my_release();
    EXPECT_TRUE(lockableFromOtherThread(*m.mutex()));
    guard.my_acquire();
    EXPECT_TRUE(guard.isLocked());
    EXPECT_FALSE(lockableFromOtherThread(*m.mutex()));
}

TEST(BoostMutexGuard, NullMutexDoesNothing)
{
    BoostMutex none = BoostMutex::none();
    ASSERT_EQ(none.mutex(), nullptr);
    // With a real mutex the second guard would block this thread for ever.
    BoostMutexGuard first(none);
    BoostMutexGuard second(none);
    // isLocked tells the state of the guard itself, which is true even with no mutex behind it.
    EXPECT_TRUE(first.isLocked());
    second.my_release();
    second.my_acquire();
    first.my_release();
}

TEST(BoostMutexRecursiveGuard, SameThreadMayNestGuards)
{
    BoostMutexRecursive m;
    {
        BoostMutexRecursiveGuard outer(m);
        {
            BoostMutexRecursiveGuard inner(m);
            EXPECT_FALSE(lockableFromOtherThread(*m.mutex()));
        }
        EXPECT_FALSE(lockableFromOtherThread(*m.mutex()));
        // The end of the inner guard took off only one level, so this release is the one that
        // frees the mutex for others. The repeat must not unlock again.
        outer.my_release();
        outer.my_release();
        EXPECT_TRUE(lockableFromOtherThread(*m.mutex()));
    }
    EXPECT_TRUE(lockableFromOtherThread(*m.mutex()));

    BoostMutexRecursive none = BoostMutexRecursive::none();
    BoostMutexRecursiveGuard g(none);
    EXPECT_TRUE(g.isLocked());
}

class ConditionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        a = cond.createEvent();
        b = cond.createEvent();
        c = cond.createEvent();
    }
    // The events go back to the object that created them while it still exists: cond is a member
    // and is destroyed only after TearDown.
    void TearDown() override
    {
        cond.closeHandle(a);
        cond.closeHandle(b);
        cond.closeHandle(c);
    }

    // Sets `event` every few milliseconds until `done`, so that a waiter that had not begun
    // waiting at the first set still gets a wake-up.
    std::thread keepSetting(MyOsEvent* event, std::atomic<bool>& done)
    {
        // `done` is captured by reference and the fixture by pointer, so the caller must set
        // `done` and join the thread before either goes away.
        return std::thread([this, event, &done] {
            while (!done) {
                cond.setEvent(event);
                std::this_thread::sleep_for(5ms);
            }
        });
    }

    ConditionLinux cond;
    MyOsEvent* a = nullptr;
    MyOsEvent* b = nullptr;
    MyOsEvent* c = nullptr;
};

TEST_F(ConditionTest, NewEventIsNotSignalled)
{
    EXPECT_FALSE(a->isSignaled());
    EXPECT_NE(cond.getMutex(), nullptr);
    EXPECT_NE(cond.getMutex()->mutex(), nullptr);
}

TEST_F(ConditionTest, SetEventBeforeTimedSingleWaitIsReturnedAtOnceAndCleared)
{
    cond.setEvent(a);
    const auto start = Clock::now();
    // The flag is already set, so the wait ends long before its 5000 ms. It also takes the signal
    // with it, which is why a second wait with limit 0 finds nothing.
    EXPECT_EQ(cond.waitForSingleObject_1(a, 5000), a);
    EXPECT_LT(elapsedMs(start), 2500);
    EXPECT_FALSE(a->isSignaled());
    EXPECT_EQ(cond.waitForSingleObject_1(a, 0), nullptr);
}

TEST_F(ConditionTest, TimedSingleWaitTimesOutWithNull)
{
    const auto start = Clock::now();
    EXPECT_EQ(cond.waitForSingleObject_1(a, 50), nullptr);
    EXPECT_GE(elapsedMs(start), 45);
}

TEST_F(ConditionTest, SingleWaitWithoutLimitEndsWhenAnotherThreadSetsTheEvent)
{
    std::thread setter([this] {
        std::this_thread::sleep_for(20ms);
        a->setEvent();
    });
    EXPECT_EQ(cond.waitForSingleObject_1(a, MY_WAIT_INFINITE), a);
    EXPECT_FALSE(a->isSignaled());
    setter.join();
}

TEST_F(ConditionTest, TimedSingleWaitIsNotEndedBySetOfAnotherEvent)
{
    std::atomic<bool> done{false};
    std::thread setter = keepSetting(b, done);
    // Setting b wakes the waiter about every 5 ms, yet it must go on waiting for a until the 100
    // ms are over.
    EXPECT_EQ(cond.waitForSingleObject_1(a, 100), nullptr);
    done = true;
    setter.join();
}

TEST_F(ConditionTest, MultiWaitLeavesFlagsSetUntilReset)
{
    MyOsEvent* events[] = {a, b};
    cond.setEvent(b);
    // A multi-wait leaves the flag set, unlike the single wait, so the same event is returned
    // again until the caller resets it.
    EXPECT_EQ(cond.waitForMultipleObjects_1(2, events, 5000), b);
    EXPECT_TRUE(b->isSignaled());
    EXPECT_EQ(cond.waitForMultipleObjects_1(2, events, 5000), b);
    cond.resetEvent(b);
    EXPECT_FALSE(b->isSignaled());
    EXPECT_EQ(cond.waitForMultipleObjects_1(2, events, 20), nullptr);
}

TEST_F(ConditionTest, FirstOfSeveralSignalledEventsIsReturned)
{
    MyOsEvent* two[] = {a, b};
    MyOsEvent* three[] = {a, b, c};
    cond.setEvent(b);
    cond.setEvent(a);
    // The order in the array decides, not the order of setting: b was set first, but a is
    // returned.
    EXPECT_EQ(cond.waitForMultipleObjects_1(2, two, 1000), a);
    EXPECT_EQ(cond.waitForMultipleObjects_1(2, two, MY_WAIT_INFINITE), a);
    cond.resetEvent(a);
    cond.resetEvent(b);
    cond.setEvent(c);
    EXPECT_EQ(cond.waitForMultipleObjects_1(3, three, 1000), c);
    EXPECT_EQ(cond.waitForMultipleObjects_1(3, three, MY_WAIT_INFINITE), c);
    EXPECT_EQ(cond.waitForMultipleObjects_1(2, two, 10), nullptr);
}

TEST_F(ConditionTest, MultiWaitWithoutLimitEndsWhenAnEventIsSet)
{
    MyOsEvent* events[] = {a, b, c};
    std::thread setter([this] {
        std::this_thread::sleep_for(20ms);
        cond.setEvent(c);
    });
    EXPECT_EQ(cond.waitForMultipleObjects_1(3, events, MY_WAIT_INFINITE), c);
    setter.join();
}

TEST_F(ConditionTest, TimedMultiWaitEndsEarlyAtAnyWakeUpOfTheObject)
{
    // c is not among the events waited for, but shares the object's wake-up.
    MyOsEvent* events[] = {a, b};
    std::atomic<bool> done{false};
    std::thread setter = keepSetting(c, done);
    const auto start = Clock::now();
    // Null here does not mean that the time ran out. A timed multi-wait also ends with null when
    // an event outside its list is set, so callers have to loop.
    EXPECT_EQ(cond.waitForMultipleObjects_1(2, events, 10000), nullptr);
    EXPECT_LT(elapsedMs(start), 5000);
    done = true;
    setter.join();
}

TEST_F(ConditionTest, MultiWaitForOneEventNeverReturnsIt)
{
    MyOsEvent* events[] = {a};
    cond.setEvent(a);
    const auto start = Clock::now();
    // Without a time limit, counts of 1 and 4 return null at once although a is set. With a limit,
    // the count of 1 below waits its time out.
    EXPECT_EQ(cond.waitForMultipleObjects_1(1, events, MY_WAIT_INFINITE), nullptr);
    EXPECT_EQ(cond.waitForMultipleObjects_1(4, events, MY_WAIT_INFINITE), nullptr);
    EXPECT_LT(elapsedMs(start), 1000);

    EXPECT_EQ(cond.waitForMultipleObjects_1(1, events, 30), nullptr);
    EXPECT_GE(elapsedMs(start), 25);

    // With a time limit it also ends at the next setEvent of the object.
    std::atomic<bool> done{false};
    std::thread setter = keepSetting(b, done);
    const auto early = Clock::now();
    EXPECT_EQ(cond.waitForMultipleObjects_1(1, events, 10000), nullptr);
    EXPECT_LT(elapsedMs(early), 5000);
    done = true;
    setter.join();
    EXPECT_TRUE(a->isSignaled());
}

TEST_F(ConditionTest, NullEventsAreIgnored)
{
    cond.setEvent(nullptr);
    cond.resetEvent(nullptr);
    cond.closeHandle(nullptr);
    EXPECT_EQ(cond.waitForSingleObject_1(nullptr, 0), nullptr);
}

TEST_F(ConditionTest, SecondFormsReleaseTheCallersMutexWhileWaiting)
{
    BoostMutex held;
    BoostMutexGuard guard(held);
    // The setter needs `held` before it may set the event: a wait that kept it would never end.
    std::thread setter([&] {
        BoostMutexGuard g(held);
        cond.setEvent(a);
    });
    // The wait lets go of `held` so that the setter can get in, and takes it back before it
    // returns, as the probe after the join shows.
    EXPECT_EQ(cond.waitForSingleObject_2(&held, a, 10000), a);
    setter.join();
    EXPECT_FALSE(lockableFromOtherThread(*held.mutex()));

    MyOsEvent* events[] = {a, b};
    std::thread setter2([&] {
        BoostMutexGuard g(held);
        cond.setEvent(b);
    });
    MyOsEvent* got = nullptr;
    const auto deadline = Clock::now() + 10s;
    // The loop is needed because a timed multi-wait may end early with null. The deadline keeps a
    // lost wake-up from hanging the test.
    while (!got && Clock::now() < deadline)
        got = cond.waitForMultipleObjects_2(&held, 2, events, 500);
    EXPECT_EQ(got, b);
    setter2.join();
    EXPECT_FALSE(lockableFromOtherThread(*held.mutex()));

    EXPECT_EQ(cond.waitForSingleObject_2(nullptr, c, 0), nullptr);
}

} // namespace
