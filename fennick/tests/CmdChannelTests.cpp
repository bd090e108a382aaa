/*
 * Tests FennickCmdImpl by playing both of its sides: senders push records, with or without
 * waiting, and the test acts as consumer with peekFennickCmd and onProcessComplete. A waiting push
 * blocks its caller, so most of them run on a helper thread from sendAndWait, and the test polls
 * the channel's counters until that thread is where the case needs it. Event lifetimes are checked
 * by giving the channel a CountingCondition, which writes to a ConditionLog the test still holds
 * after the channel is gone. Slot callbacks leave their trace in the global g_calls, which is
 * cleared before each round of calls.
 */
#include "common/sync/ConditionLinux.h"
#include "fennick/channels/FennickCmdImpl.h"
#include "fennick/params/MyParamBase.h"
#include "fennick/tests/FennickTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Waits that a test expects to end long before they would time out.
constexpr FennickCmdWaitLimits kLongWaits{60000, 11};
// Waits short enough to let a sender give up quickly: 11 x 20 ms.
constexpr FennickCmdWaitLimits kShortWaits{20, 11};

// What a CountingCondition saw; outlives the condition.
struct ConditionLog {
    // Guards the fields below, which sender threads and the test thread reach at the same time.
    // The tests read destroyed and openAtDestruction without it, but only after the channel's
    // scope has ended.
    std::mutex mutex;
    std::map<MyOsEvent*, int> closes; // every event made, with how often it was closed since
    // Counted apart from closes, because an event that gets a freed event's address reuses its map
    // entry: five events made can leave fewer than five entries.
    int made = 0;
    // Counts first closes of non-null events; a repeated close raises the count in closes but not
    // this one.
    int closed = 0;
    // -1 until the condition's destructor has run, so a check for 0 cannot pass by default.
    int openAtDestruction = -1;
    bool destroyed = false;

    int created()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return made;
    }
    int closedCount()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return closed;
    }
    // Accepts events that are still open, with count 0, so it can be asked while the channel lives
    // and holds its own two events.
    bool noneClosedTwice()
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (const auto& [event, count] : closes) {
            if (count > 1)
                return false;
        }
        return true;
    }
    // Stricter than noneClosedTwice: an event left open fails too, so it belongs after the
    // channel's destruction. An empty log would pass, which is why the tests also check created().
    bool eachClosedOnce()
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (const auto& [event, count] : closes) {
            if (count != 1)
                return false;
        }
        return true;
    }
};

// A ConditionLinux that records which events it made and closed.
class CountingCondition : public IConditionBase {
public:
    explicit CountingCondition(std::shared_ptr<ConditionLog> log) : m_log(std::move(log)) {}
    // The body runs before m_inner is destroyed and takes stock at that moment: an event whose
    // count is still 0 was made but not closed in time.
    ~CountingCondition() override
    {
        std::lock_guard<std::mutex> lock(m_log->mutex);
        int open = 0;
        for (const auto& [event, count] : m_log->closes)
            open += count == 0;
        m_log->openAtDestruction = open;
        m_log->destroyed = true;
    }

    // Registers the event before the caller has seen its pointer, so a close cannot arrive for an
    // event the log does not know.
    MyOsEvent* createEvent() override
    {
        MyOsEvent* event = m_inner.createEvent();
        std::lock_guard<std::mutex> lock(m_log->mutex);
        m_log->closes[event] = 0; // a freed event's address may come back
        ++m_log->made;
        return event;
    }
    // The close is logged before m_inner frees the event. In the other order, another thread could
    // be given the same address by createEvent in between, and this close would be counted against
    // the new event. The inner scope drops the log's lock before m_inner is called.
    void closeHandle(MyOsEvent* event) override
    {
        {
            std::lock_guard<std::mutex> lock(m_log->mutex);
            if (event && ++m_log->closes[event] > 1)
                return; // a second close would be a double free
            // A null event adds 0 and is still passed on, so m_inner decides what null means.
            m_log->closed += event != nullptr;
        }
        m_inner.closeHandle(event);
    }
    // From here on calls are only forwarded, so waits and wake-ups behave as with a plain
    // ConditionLinux.
    void setEvent(MyOsEvent* event) override { m_inner.setEvent(event); }
    void resetEvent(MyOsEvent* event) override { m_inner.resetEvent(event); }
    BoostMutex* getMutex() override { return m_inner.getMutex(); }
    MyOsEvent* waitForSingleObject_1(MyOsEvent* event, unsigned int ms) override
    {
        return m_inner.waitForSingleObject_1(event, ms);
    }
    MyOsEvent* waitForMultipleObjects_1(int count, MyOsEvent** events, unsigned int ms) override
    {
        return m_inner.waitForMultipleObjects_1(count, events, ms);
    }
    MyOsEvent* waitForSingleObject_2(BoostMutex* held, MyOsEvent* event, unsigned int ms) override
    {
        return m_inner.waitForSingleObject_2(held, event, ms);
    }
    MyOsEvent* waitForMultipleObjects_2(BoostMutex* held, int count, MyOsEvent** events, unsigned int ms) override
    {
        return m_inner.waitForMultipleObjects_2(held, count, events, ms);
    }

private:
    ConditionLinux m_inner;
    std::shared_ptr<ConditionLog> m_log;
};

// Runs a waiting push on its own thread; the future's destructor joins it.
std::future<void> sendAndWait(FennickCmdImpl& channel, MyParamInterface* param)
{
    // The explicit launch policy forces a thread. With the default policy the push could be
    // deferred until someone asks the future, and a test polling for the queued command would poll
    // in vain. The lambda holds the channel by reference, so tests declare the future after the
    // channel: it is then destroyed, and joined, first.
    return std::async(std::launch::async, [&channel, param] { channel.pushTriggerSignalAndWaitComplete(param); });
}

// The 10 s default lies far below the 60 s of one kLongWaits slice, so with those limits true
// means the sender was woken and did not time out.
bool finishes(std::future<void>& sender, std::chrono::milliseconds deadline = 10s)
{
    return sender.wait_for(deadline) == std::future_status::ready;
}

class CmdChannelTest : public ::testing::Test {
protected:
    // Puts n into both the id and the first integer, so an envelope shows which push it came from:
    // n = 2 gives id 102 and integer 2.
    MyParamInterface* record(int n)
    {
        return m_pool.getParam1_2(fakeHandle(), CMD_MSG_SRC_UI_WORK, static_cast<FennickID>(100 + n), n, 0);
    }

    // Belongs to the fixture and so outlives a channel local to the test body; records still
    // queued when that channel is destroyed come from a pool that still exists.
    MyParamPool m_pool;
};

} // namespace

TEST_F(CmdChannelTest, CommandsAreTakenInTheOrderTheyWerePushed)
{
    FennickCmdImpl channel(fakeHandle());
    for (int n = 1; n <= 3; ++n)
        channel.pushTriggerSignalNoWait(record(n));
    for (int n = 1; n <= 3; ++n) {
        FennickCmdData cmd;
        ASSERT_TRUE(channel.peekFennickCmd(&cmd));
        EXPECT_EQ(cmd.m_param->get_Int1_Param(), n);
        EXPECT_EQ(cmd.m_id, 100 + n);
        EXPECT_EQ(cmd.m_source, CMD_MSG_SRC_UI_WORK);
        EXPECT_EQ(cmd.m_reserved, 0);
        EXPECT_EQ(cmd.m_doneCallback, nullptr);
        // Nobody waits for these: no done event, no condition.
        EXPECT_EQ(cmd.m_doneEvent, nullptr);
        EXPECT_EQ(cmd.m_condition, nullptr);
        // Completing must also work for an envelope that has no event to signal.
        cmd.onProcessComplete();
    }
}

TEST_F(CmdChannelTest, PeekOnAnEmptyQueueLeavesTheEnvelopeAlone)
{
    FennickCmdImpl channel(nullptr);
    FennickCmdData cmd;
    // A marker value: if peek wrote to the envelope before finding the queue empty, 42 would be
    // lost.
    cmd.m_reserved = 42;
    EXPECT_FALSE(channel.peekFennickCmd(&cmd));
    EXPECT_EQ(cmd.m_reserved, 42);

    // A null envelope takes nothing.
    channel.pushTriggerSignalNoWait(record(1));
    EXPECT_FALSE(channel.peekFennickCmd(nullptr));
    // The refused peek must not have popped the record either.
    EXPECT_EQ(channel.queuedCommandCount(), 1u);
}

TEST_F(CmdChannelTest, NullRecordsAreRefused)
{
    // The long limits make a mistaken wait on the null record obvious: it would hold the test for
    // 11 x 60 s.
    FennickCmdImpl channel(nullptr, kLongWaits);
    channel.pushTriggerSignalNoWait(nullptr);
    channel.pushTriggerSignalAndWaitComplete(nullptr); // returns at once
    EXPECT_EQ(channel.queuedCommandCount(), 0u);
}

TEST_F(CmdChannelTest, TheDefaultWaitIsElevenWaitsOf500Ms)
{
    FennickCmdImpl channel(nullptr);
    EXPECT_EQ(channel.waitLimits().sliceMs, 500u);
    EXPECT_EQ(channel.waitLimits().slices, 11);
}

TEST_F(CmdChannelTest, AWaitingSenderReturnsWhenTheConsumerCompletesItsCommand)
{
    FennickCmdImpl channel(fakeHandle(), kLongWaits);
    std::future<void> sender = sendAndWait(channel, record(1));
    // The push happens on another thread, so a peek before this point could find the queue empty.
    ASSERT_TRUE(waitUntil([&] { return channel.queuedCommandCount() == 1; }));

    FennickCmdData cmd;
    ASSERT_TRUE(channel.peekFennickCmd(&cmd));
    EXPECT_NE(cmd.m_doneEvent, nullptr);
    EXPECT_NE(cmd.m_condition, nullptr);
    // Taking the command is not completing it: the sender must still be blocked 50 ms after the
    // peek.
    EXPECT_EQ(sender.wait_for(50ms), std::future_status::timeout);
    cmd.onProcessComplete();
    // Well inside the first 60 s wait: woken by the completion, not by a time-out.
    EXPECT_TRUE(finishes(sender));
}

TEST_F(CmdChannelTest, AWaitingSenderGivesUpAfterElevenWaitsWithTheCommandStillQueued)
{
    FennickCmdImpl channel(fakeHandle(), kShortWaits);
    const auto start = Clock::now();
    // Called on the test thread itself, since no consumer is needed: the push must return by
    // itself, after at least 220 ms.
    channel.pushTriggerSignalAndWaitComplete(record(1));
    EXPECT_GE(Clock::now() - start, 11 * 20ms);
    EXPECT_EQ(channel.queuedCommandCount(), 1u);
    // Giving up withdraws the sender but not its command, so the two counters differ.
    EXPECT_EQ(channel.waitingSenderCount(), 0);
}

TEST_F(CmdChannelTest, OtherEventsOfTheChannelDoNotShortenTheWait)
{
    // Eleven slices of 30 ms make 330 ms. If a foreign wake-up used up a slice, the noise below,
    // about one per millisecond, would end the wait after a few dozen milliseconds at most.
    FennickCmdImpl channel(fakeHandle(), FennickCmdWaitLimits{30, 11});
    std::atomic<bool> stop{false};
    // Wakes every waiter of the channel's condition over and over.
    std::thread noise([&] {
        while (!stop) {
            channel.clearAllWaitCmd();
            std::this_thread::sleep_for(1ms);
        }
    });
    const auto start = Clock::now();
    channel.pushTriggerSignalAndWaitComplete(record(1));
    const auto waited = Clock::now() - start;
    stop = true;
    // Joined after stop is set, or it would loop on, and before the channel leaves scope, because
    // the thread calls the channel by reference.
    noise.join();
    EXPECT_GE(waited, 11 * 30ms);
}

TEST_F(CmdChannelTest, AnotherCommandsCompletionDoesNotEndAWait)
{
    FennickCmdImpl channel(fakeHandle(), kLongWaits);
    std::future<void> first = sendAndWait(channel, record(1));
    // The second sender starts only once the first command is queued; otherwise cmd1 could turn
    // out to be the second sender's.
    ASSERT_TRUE(waitUntil([&] { return channel.queuedCommandCount() == 1; }));
    std::future<void> second = sendAndWait(channel, record(2));
    ASSERT_TRUE(waitUntil([&] { return channel.queuedCommandCount() == 2; }));

    FennickCmdData cmd1, cmd2;
    ASSERT_TRUE(channel.peekFennickCmd(&cmd1));
    ASSERT_TRUE(channel.peekFennickCmd(&cmd2));
    cmd1.onProcessComplete();
    EXPECT_TRUE(finishes(first));
    EXPECT_EQ(second.wait_for(100ms), std::future_status::timeout);
    cmd2.onProcessComplete();
    EXPECT_TRUE(finishes(second));
}

TEST_F(CmdChannelTest, AfterStopEveryWaitingSenderReturnsAtOnce)
{
    FennickCmdImpl channel(fakeHandle(), kLongWaits);
    std::future<void> waiting = sendAndWait(channel, record(1));
    // Makes sure that stop meets a sender already waiting. A sender that arrives after the stop is
    // the separate case below.
    ASSERT_TRUE(waitUntil([&] { return channel.waitingSenderCount() == 1; }));
    channel.stopWaitCmdComplete();
    EXPECT_TRUE(finishes(waiting));

    // Later senders return as soon as their command is queued; the commands stay queued.
    std::future<void> later = sendAndWait(channel, record(2));
    EXPECT_TRUE(finishes(later));
    EXPECT_EQ(channel.queuedCommandCount(), 2u);
}

TEST_F(CmdChannelTest, DestructionWakesEveryWaitingSender)
{
    // Held by pointer so that the test can destroy the channel while the sender threads are still
    // running.
    auto channel = std::make_unique<FennickCmdImpl>(fakeHandle(), kLongWaits);
    std::vector<std::future<void>> senders;
    for (int n = 1; n <= 3; ++n)
        senders.push_back(sendAndWait(*channel, record(n)));
    // All three must be in their wait before the reset: a thread that got going only afterwards
    // would call a destroyed channel.
    ASSERT_TRUE(waitUntil([&] { return channel->waitingSenderCount() == 3; }));

    channel.reset(); // returns once every sender has left its wait
    for (std::future<void>& sender : senders)
        EXPECT_TRUE(finishes(sender));
}

TEST_F(CmdChannelTest, DestructionClosesQueuedDoneEventsBeforeTheCondition)
{
    auto log = std::make_shared<ConditionLog>();
    {
        FennickCmdImpl channel(fakeHandle(), FennickCmdWaitLimits{5, 2},
                               std::make_shared<CountingCondition>(log));
        channel.pushTriggerSignalAndWaitComplete(record(1)); // gives up; the envelope stays queued
        channel.pushTriggerSignalNoWait(record(2));
        EXPECT_EQ(channel.queuedCommandCount(), 2u);
    }
    // Also shows that the channel held the last reference to the condition. The value of
    // openAtDestruction means something only once this is true.
    ASSERT_TRUE(log->destroyed);
    EXPECT_EQ(log->created(), 3); // clear-all, stop, and the one done event
    // This proves the order: an event closed after the condition's destructor would have been
    // counted as open here.
    EXPECT_EQ(log->openAtDestruction, 0);
    EXPECT_TRUE(log->eachClosedOnce());
}

// A done event is the channel's: it is closed once the sender has left its wait and the consumer
// has completed the command, whichever comes last, so none piles up.
TEST_F(CmdChannelTest, ADoneEventIsClosedOnceSenderAndConsumerAreBothDone)
{
    auto log = std::make_shared<ConditionLog>();
    FennickCmdImpl channel(fakeHandle(), kLongWaits, std::make_shared<CountingCondition>(log));
    for (int n = 1; n <= 3; ++n) {
        std::future<void> sender = sendAndWait(channel, record(n));
        ASSERT_TRUE(waitUntil([&] { return channel.queuedCommandCount() == 1; }));
        FennickCmdData cmd;
        ASSERT_TRUE(channel.peekFennickCmd(&cmd));
        cmd.onProcessComplete();
        ASSERT_TRUE(finishes(sender));
        // Checked only after the sender has finished, because the sender may be the last of the
        // two to let go of the event.
        EXPECT_EQ(channel.heldDoneEventCount(), 0u);
    }
    EXPECT_EQ(log->created(), 2 + 3); // clear-all, stop, and one done event per command
    EXPECT_TRUE(log->noneClosedTwice());
    EXPECT_EQ(log->closedCount(), 3) << "every done event, and only those: the channel's own two are still open";
}

TEST_F(CmdChannelTest, CompletingAfterTheSenderGaveUpClosesTheDoneEventOnce)
{
    auto log = std::make_shared<ConditionLog>();
    FennickCmdImpl channel(fakeHandle(), FennickCmdWaitLimits{5, 2}, std::make_shared<CountingCondition>(log));
    channel.pushTriggerSignalAndWaitComplete(record(1));
    EXPECT_EQ(channel.heldDoneEventCount(), 1u) << "the consumer has yet to complete it";
    {
        FennickCmdData cmd;
        ASSERT_TRUE(channel.peekFennickCmd(&cmd));
        // Copied before the completion, so it still carries the pointer of a done event that the
        // next line closes.
        FennickCmdData second = cmd; // a copy is only a record
        cmd.onProcessComplete();
        // The sender left long ago, so the consumer is the last one here and its completion closes
        // the event.
        EXPECT_EQ(channel.heldDoneEventCount(), 0u);
        second.onProcessComplete(); // a late second completion touches nothing
    }
    EXPECT_EQ(log->created(), 3);
    EXPECT_TRUE(log->noneClosedTwice());
    EXPECT_EQ(log->closedCount(), 1); // the channel's own two events are still open
}

TEST_F(CmdChannelTest, ADoneEventOfACommandTakenButNotCompletedGoesWithTheChannelAndALateCompletionIsHarmless)
{
    auto log = std::make_shared<ConditionLog>();
    // Declared outside the channel's scope, so the envelope outlives both the channel and its
    // condition.
    FennickCmdData cmd;
    {
        FennickCmdImpl channel(fakeHandle(), FennickCmdWaitLimits{5, 2},
                               std::make_shared<CountingCondition>(log));
        channel.pushTriggerSignalAndWaitComplete(record(1));
        ASSERT_TRUE(channel.peekFennickCmd(&cmd));
        EXPECT_EQ(channel.heldDoneEventCount(), 1u);
    }
    // The copy keeps nothing alive...
    ASSERT_TRUE(log->destroyed);
    EXPECT_EQ(log->created(), 3);
    EXPECT_EQ(log->openAtDestruction, 0);
    EXPECT_TRUE(log->eachClosedOnce());
    // ...and completing it late touches nothing that is gone.
    cmd.onProcessComplete();
    cmd.onProcessComplete();
    EXPECT_TRUE(log->eachClosedOnce());
    // Overwriting the envelope drops its old contents while the channel is already gone, which
    // must be harmless as well.
    cmd = FennickCmdData();
}

namespace {

// Function address and context of each call, in call order. Slots are plain functions, so they
// need a global to record into.
std::vector<std::pair<void*, void*>> g_calls;
void slotA(IDevHandle*, MyParamInterface*, void* data, void* ctx)
{
    g_calls.emplace_back(reinterpret_cast<void*>(&slotA), ctx);
    // 0x99 is a marker that is compared and not dereferenced; it shows that the data pointer
    // reaches the slot unchanged.
    EXPECT_EQ(data, reinterpret_cast<void*>(0x99));
}
void slotB(IDevHandle*, MyParamInterface*, void*, void* ctx)
{
    g_calls.emplace_back(reinterpret_cast<void*>(&slotB), ctx);
}

} // namespace

TEST_F(CmdChannelTest, IteratorCallbackCallsEachSlotOnceInAddressOrderWithItsFirstContext)
{
    FennickCmdImpl channel(fakeHandle());
    int ctxA = 0, ctxB = 0, ctxOther = 0;
    // Connected as B, A, A, so call order cannot simply be taken from connection order; the second
    // connect of slotA brings another context, which must not replace the first.
    channel.connectSlot(&slotB, &ctxB);
    channel.connectSlot(&slotA, &ctxA);
    channel.connectSlot(&slotA, &ctxOther);
    g_calls.clear();
    channel.iteratorCallback(fakeHandle(), nullptr, reinterpret_cast<void*>(0x99));

    // Where the two functions lie is up to the build, so the expected order is worked out at run
    // time. std::less gives a total order for pointers, which the plain < does not promise for
    // unrelated ones.
    const bool aFirst = std::less<FennickSlotCallback>()(&slotA, &slotB);
    std::vector<std::pair<void*, void*>> expected = {{reinterpret_cast<void*>(&slotA), &ctxA},
                                                     {reinterpret_cast<void*>(&slotB), &ctxB}};
    if (!aFirst)
        std::swap(expected[0], expected[1]);
    EXPECT_EQ(g_calls, expected);

    // One removal is enough although slotA was connected twice.
    channel.removeSlot(&slotA);
    g_calls.clear();
    channel.iteratorCallback(fakeHandle(), nullptr, reinterpret_cast<void*>(0x99));
    EXPECT_EQ(g_calls, (std::vector<std::pair<void*, void*>>{{reinterpret_cast<void*>(&slotB), &ctxB}}));
}

TEST_F(CmdChannelTest, EveryChannelHasItsOwnPool)
{
    // The count covers records beyond this test's own, so the checks compare against this starting
    // value and not against 0.
    const int before = MyParamBase::liveRecordCount();
    {
        FennickCmdImpl a(fakeHandle(1));
        FennickCmdImpl b(fakeHandle(2));
        ASSERT_NE(a.getMyParamPoolInterface(), nullptr);
        EXPECT_NE(a.getMyParamPoolInterface(), b.getMyParamPoolInterface());
        a.pushTriggerSignalNoWait(a.getMyParamPoolInterface()->getParam1_2(fakeHandle(1), CMD_MSG_SRC_UI_WORK,
                                                                           FENNICK_ID_NONE, 1, 2));
        EXPECT_EQ(MyParamBase::liveRecordCount(), before + 1);
    }
    // The record was never taken from the queue, so the count falls back only if it goes away
    // together with its channel.
    EXPECT_EQ(MyParamBase::liveRecordCount(), before);
}
