/*
 * Exercises the three message queues: the general channel, the work-thread channel of the user
 * interface and its system message queue. A push stores a handle, a record and a data pointer. The
 * message is then either pulled with peekFennickMsg or, on the general channel, handed to the
 * connected slots by processSignalQueue. The slots are plain functions, so they write what they
 * saw to the global g_deliveries, which the fixture clears before each test. Records come from the
 * channel's own pool and live no longer than the channel.
 */
#include "fennick/channels/FennickMsgImpl.h"
#include "fennick/channels/UiSysMsgFennickImpl.h"
#include "fennick/channels/UiWorkThreadFennickImpl.h"
#include "fennick/params/MyParamBase.h"
#include "fennick/tests/FennickTestSupport.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// One delivered call as a slot saw it.
struct Delivery {
    // The address of the slot function as void*, so that calls of different slots can be told
    // apart in one list.
    void* slot;
    IDevHandle* handle;
    MyParamInterface* param;
    void* data;
    void* ctx;
    std::thread::id thread;
};
// Has no lock. The tests let one thread at a time run slots, and they join that thread before they
// read the list.
std::vector<Delivery> g_deliveries;

void slotA(IDevHandle* h, MyParamInterface* p, void* data, void* ctx)
{
    g_deliveries.push_back({reinterpret_cast<void*>(&slotA), h, p, data, ctx, std::this_thread::get_id()});
}
void slotB(IDevHandle* h, MyParamInterface* p, void* data, void* ctx)
{
    g_deliveries.push_back({reinterpret_cast<void*>(&slotB), h, p, data, ctx, std::this_thread::get_id()});
}

std::vector<void*> slotsInAddressOrder()
{
    std::vector<void*> order = {reinterpret_cast<void*>(&slotA), reinterpret_cast<void*>(&slotB)};
    // The linker decides which function has the lower address, so the expected order is worked out
    // at run time. std::less gives a total order for unrelated pointers, which the plain <
    // operator does not promise.
    if (!std::less<FennickSlotCallback>()(&slotA, &slotB))
        std::swap(order[0], order[1]);
    return order;
}

class MsgChannelTest : public ::testing::Test {
protected:
    void SetUp() override { g_deliveries.clear(); }
    // Puts n in the first integer, by which a test recognises the record after it has passed
    // through a queue.
    MyParamInterface* record(MyParamPoolInterface* pool, CmdMsgSource source, int n)
    {
        return pool->getParam1_2(fakeHandle(), source, WM_UPDATE_ROM_MSG, n, 0);
    }
};

} // namespace

TEST_F(MsgChannelTest, MessagesAreTakenInTheOrderTheyWerePushedWithIdZero)
{
    FennickMsgImpl channel(fakeHandle());
    MyParamPoolInterface* pool = channel.getMyParamPoolInterface();
    int data[3];
    // The handles run from fakeHandle(0), 0x10000, to fakeHandle(2), 0x10200, while the channel
    // was made with fakeHandle(1). A match below thus shows that the handle comes from the push,
    // not from the channel.
    for (int n = 0; n < 3; ++n)
        channel.pushTriggerSignal(fakeHandle(n), record(pool, CMD_MSG_SRC_HW_DEVICE, n), &data[n]);
    for (int n = 0; n < 3; ++n) {
        FennickMsgData msg;
        ASSERT_TRUE(channel.peekFennickMsg(&msg));
        EXPECT_EQ(msg.m_param->get_Int1_Param(), n);
        EXPECT_EQ(msg.m_handle, fakeHandle(n));
        EXPECT_EQ(msg.m_data, &data[n]);
        EXPECT_EQ(msg.m_id, 0); // whatever the record's id
    }
    // Given a marker first, so that the test can see that a failed peek leaves the caller's object
    // as it was.
    FennickMsgData untouched;
    untouched.m_data = &data[0];
    EXPECT_FALSE(channel.peekFennickMsg(&untouched));
    EXPECT_EQ(untouched.m_data, &data[0]);
}

TEST_F(MsgChannelTest, ProcessSignalQueueDeliversOneMessageToEverySlotInAddressOrder)
{
    FennickMsgImpl channel(fakeHandle());
    int ctxA = 0, ctxB = 0, ctxLater = 0;
    // Connected B first: the order of connection does not decide the order of the calls.
    channel.connectSlot(&slotB, &ctxB);
    channel.connectSlot(&slotA, &ctxA);
    channel.connectSlot(&slotA, &ctxLater); // keeps its first context
    MyParamInterface* p1 = record(channel.getMyParamPoolInterface(), CMD_MSG_SRC_HW_DEVICE, 1);
    MyParamInterface* p2 = record(channel.getMyParamPoolInterface(), CMD_MSG_SRC_HW_DEVICE, 2);
    int data = 0;
    channel.pushTriggerSignal(fakeHandle(3), p1, &data);
    channel.pushTriggerSignal(fakeHandle(3), p2, nullptr);

    // One call takes one message. Two slots give 2 deliveries after the first call and 4 after the
    // second, and a third call finds the queue empty and answers false.
    EXPECT_TRUE(channel.processSignalQueue());
    ASSERT_EQ(g_deliveries.size(), 2u);
    const std::vector<void*> order = slotsInAddressOrder();
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(g_deliveries[i].slot, order[i]);
        EXPECT_EQ(g_deliveries[i].handle, fakeHandle(3));
        EXPECT_EQ(g_deliveries[i].param, p1);
        EXPECT_EQ(g_deliveries[i].data, &data);
        // slotA must still report ctxA. Seeing ctxLater would mean that the second connect had
        // replaced the context or added an entry.
        EXPECT_EQ(g_deliveries[i].ctx, order[i] == reinterpret_cast<void*>(&slotA) ? &ctxA : &ctxB);
    }
    EXPECT_TRUE(channel.processSignalQueue());
    EXPECT_EQ(g_deliveries.size(), 4u);
    EXPECT_EQ(g_deliveries[3].param, p2);
    EXPECT_FALSE(channel.processSignalQueue());
    EXPECT_EQ(g_deliveries.size(), 4u);
}

TEST_F(MsgChannelTest, SlotsRunOnTheDeliveringThread)
{
    FennickMsgImpl channel(nullptr);
    channel.connectSlot(&slotA, nullptr);
    channel.pushTriggerSignal(nullptr, record(channel.getMyParamPoolInterface(), CMD_MSG_SRC_HW_DEVICE, 1), nullptr);
    std::thread::id deliverer;
    std::thread t([&] {
        deliverer = std::this_thread::get_id();
        channel.processSignalQueue();
    });
    // The join orders the thread's writes to deliverer and g_deliveries before the reads below.
    t.join();
    ASSERT_EQ(g_deliveries.size(), 1u);
    EXPECT_EQ(g_deliveries[0].thread, deliverer);
}

TEST_F(MsgChannelTest, AMessageWithoutSlotsIsDroppedAndARemovedSlotIsNotCalled)
{
    FennickMsgImpl channel(fakeHandle());
    channel.pushTriggerSignal(nullptr, record(channel.getMyParamPoolInterface(), CMD_MSG_SRC_HW_DEVICE, 1), nullptr);
    // True means that a message was taken from the queue, not that a slot was called.
    EXPECT_TRUE(channel.processSignalQueue());
    EXPECT_EQ(channel.queuedMessageCount(), 0u);

    channel.connectSlot(&slotA, nullptr);
    channel.connectSlot(&slotB, nullptr);
    channel.removeSlot(&slotA);
    channel.removeSlot(&slotA); // not connected any more: nothing happens
    // The general channel accepts a message without a record and still delivers it.
    channel.pushTriggerSignal(nullptr, nullptr, nullptr);
    EXPECT_TRUE(channel.processSignalQueue());
    ASSERT_EQ(g_deliveries.size(), 1u);
    EXPECT_EQ(g_deliveries[0].slot, reinterpret_cast<void*>(&slotB));
}

namespace {

// The slot signature has no channel argument, so reentrantSlot reaches the channel through this
// pointer. It is valid during the one test that sets it, because the channel is a local there.
FennickMsgImpl* g_channel = nullptr;
// Connects slotA, pushes a follow-up message and, once, removes itself while being called.
void reentrantSlot(IDevHandle*, MyParamInterface*, void*, void* ctx)
{
    // All three calls re-enter the channel from inside processSignalQueue. A channel that held a
    // non-recursive lock while calling its slots would block here.
    g_channel->connectSlot(&slotA, nullptr);
    g_channel->pushTriggerSignal(nullptr, nullptr, ctx);
    g_channel->removeSlot(&reentrantSlot);
}

} // namespace

TEST_F(MsgChannelTest, ASlotMayConnectPushAndRemoveDuringDelivery)
{
    FennickMsgImpl channel(fakeHandle());
    g_channel = &channel;
    channel.connectSlot(&reentrantSlot, nullptr);
    channel.pushTriggerSignal(nullptr, nullptr, nullptr);
    EXPECT_TRUE(channel.processSignalQueue());
    // reentrantSlot ran once and pushed one follow-up message, which waits for the next call.
    EXPECT_EQ(channel.queuedMessageCount(), 1u);
    // Whether slotA already sees the first message is left open. Clearing the list makes the next
    // check count the second message alone.
    g_deliveries.clear();
    EXPECT_TRUE(channel.processSignalQueue());
    ASSERT_EQ(g_deliveries.size(), 1u);
    EXPECT_EQ(g_deliveries[0].slot, reinterpret_cast<void*>(&slotA));
    g_channel = nullptr;
}

TEST_F(MsgChannelTest, DestroyingAChannelFreesTheRecordsOfItsPool)
{
    const int before = MyParamBase::liveRecordCount();
    {
        FennickMsgImpl channel(fakeHandle());
        for (int n = 0; n < 5; ++n)
            channel.pushTriggerSignal(nullptr, record(channel.getMyParamPoolInterface(), CMD_MSG_SRC_HW_DEVICE, n),
                                      nullptr);
        // The messages are still queued here. The pool owns their records, so they are freed
        // although nobody took them.
        EXPECT_EQ(MyParamBase::liveRecordCount(), before + 5);
    }
    EXPECT_EQ(MyParamBase::liveRecordCount(), before);
}

TEST_F(MsgChannelTest, UiWorkChannelKeepsOnlyDeviceAndUiWorkMessages)
{
    UiWorkThreadFennickImpl channel;
    MyParamPoolInterface* pool = channel.getMyParamPoolInterface();
    ASSERT_NE(pool, nullptr);
    struct Case {
        CmdMsgSource source;
        bool kept;
    };
    // The position in this table becomes the record's first integer, so the kept rows are
    // recognised later as 0 and 2.
    const Case cases[] = {{CMD_MSG_SRC_HW_DEVICE, true}, {static_cast<CmdMsgSource>(5), false},
                          {CMD_MSG_SRC_UI_WORK, true},   {CMD_MSG_SRC_NONE, false},
                          {static_cast<CmdMsgSource>(7), false}};
    int n = 0;
    for (const Case& c : cases)
        channel.pushTriggerSignal(fakeHandle(2), pool->getParam1_2(fakeHandle(2), c.source, WM_UPDATE_ROM_EX_MSG, n++, 0),
                                  &n);
    // A message without a record has no source to check and is dropped, which leaves 2 of 6
    // pushes.
    channel.pushTriggerSignal(fakeHandle(2), nullptr, nullptr);
    ASSERT_EQ(channel.queuedMessageCount(), 2u);

    for (int expected : {0, 2}) {
        FennickMsgData msg;
        ASSERT_TRUE(channel.peekFennickMsg(&msg));
        EXPECT_EQ(msg.m_param->get_Int1_Param(), expected);
        EXPECT_EQ(msg.m_id, WM_UPDATE_ROM_EX_MSG); // the record's id
        EXPECT_EQ(msg.m_handle, fakeHandle(2));
        EXPECT_EQ(msg.m_data, &n);
    }
    FennickMsgData msg;
    EXPECT_FALSE(channel.peekFennickMsg(&msg));
}

TEST_F(MsgChannelTest, UiWorkChannelIsReadOnlyByPulling)
{
    UiWorkThreadFennickImpl channel;
    channel.connectSlot(&slotA, nullptr);
    channel.pushTriggerSignal(nullptr, record(channel.getMyParamPoolInterface(), CMD_MSG_SRC_UI_WORK, 1), nullptr);
    // False although a message is waiting and a slot is connected: this channel does not deliver,
    // and the message stays for peekFennickMsg.
    EXPECT_FALSE(channel.processSignalQueue());
    EXPECT_TRUE(g_deliveries.empty());
    EXPECT_EQ(channel.queuedMessageCount(), 1u);

    channel.pushTriggerSignal(nullptr, record(channel.getMyParamPoolInterface(), CMD_MSG_SRC_UI_WORK, 2), nullptr);
    channel.resetMsgQueue();
    EXPECT_EQ(channel.queuedMessageCount(), 0u);
}

TEST_F(MsgChannelTest, UiSysMsgQueueIsFirstInFirstOutWithTheGivenIds)
{
    UiSysMsgFennickImpl queue;
    int data = 0;
    queue.postMyFmxMsgDataToUi(fakeHandle(1), WM_UPDATE_ROM_MSG, nullptr, &data);
    // The id is passed as an argument beside a null record, so it cannot have been read from one.
    queue.postMyFmxMsgDataToUi(fakeHandle(2), static_cast<FennickID>(77), nullptr, nullptr);
    FennickMsgData msg;
    ASSERT_TRUE(queue.peekFennickMsg(&msg));
    EXPECT_EQ(msg.m_handle, fakeHandle(1));
    EXPECT_EQ(msg.m_id, WM_UPDATE_ROM_MSG);
    EXPECT_EQ(msg.m_data, &data);
    ASSERT_TRUE(queue.peekFennickMsg(&msg));
    EXPECT_EQ(msg.m_id, 77);
    EXPECT_FALSE(queue.peekFennickMsg(&msg));
    // With the queue drained, a null target is answered with false as well.
    EXPECT_FALSE(queue.peekFennickMsg(nullptr));
}
