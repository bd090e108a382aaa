/*
 * Checks how SignalSlotManager creates, caches and finally destroys the channels it hands out.
 * Each test builds its own manager, asks it for channels and compares the returned addresses, so
 * that identity shows whether a channel was reused or newly made. CountingHandle stands on the
 * device side and records how often the manager tells it of a channel. The last test follows
 * ownership to the end: destroying the manager must free the records of its channels' pools and
 * wake a sender that is still blocked.
 */
#include "fennick/channels/FennickCmdImpl.h"
#include "fennick/channels/FennickMsgImpl.h"
#include "fennick/channels/UiSysMsgFennickInterface.h"
#include "fennick/manager/SignalSlotManager.h"
#include "fennick/params/MyParamBase.h"
#include "fennick/tests/FennickTestSupport.h"
#include "tolvex/handle/DeviceEnumInfo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace {

// A real device handle that counts what the manager tells it.
class CountingHandle : public DeviceEnumInfo {
public:
    CountingHandle() : DeviceEnumInfo(nullptr, DralDeviceBusType_Usb) {}
    // Counts the call and then forwards it, so that the base class still stores the channel and
    // getDevMsgSignalInterface can answer it later.
    void setDevMsgSignalInterface(FennickMsgInterface* channel) override
    {
        ++msgSets;
        DeviceEnumInfo::setDevMsgSignalInterface(channel);
    }
    void setDevCmdSignalInterface(FennickCmdInterface* channel) override
    {
        ++cmdSets;
        DeviceEnumInfo::setDevCmdSignalInterface(channel);
    }
    // Atomic because the setter runs on whichever thread makes the channel, and one test requests
    // it from eight threads.
    std::atomic<int> msgSets{0};
    std::atomic<int> cmdSets{0};
};

} // namespace

TEST(ManagerTest, TheUserInterfaceChannelsExistFromTheStart)
{
    SignalSlotManager manager;
    FennickMsgInterface* work = manager.getUiWorkThreadFennickInterface();
    // An ASSERT, because the pointer is dereferenced below.
    ASSERT_NE(work, nullptr);
    EXPECT_EQ(manager.getUiWorkThreadFennickInterface(), work);
    EXPECT_NE(work->getMyParamPoolInterface(), nullptr);
    ASSERT_NE(manager.getUiSysMsgFennickInterface(), nullptr);
    EXPECT_EQ(manager.getUiSysMsgFennickInterface(), manager.getUiSysMsgFennickInterface());
}

TEST(ManagerTest, ADevicesChannelsAreMadeOnceAndTheHandleIsToldOnce)
{
    SignalSlotManager manager;
    CountingHandle handle;
    FennickMsgInterface* msg = manager.getDevMsgSignalInterface(&handle);
    FennickCmdInterface* cmd = manager.getDevCmdSignalInterface(&handle);
    ASSERT_NE(msg, nullptr);
    ASSERT_NE(cmd, nullptr);
    EXPECT_EQ(manager.getDevMsgSignalInterface(&handle), msg);
    EXPECT_EQ(manager.getDevCmdSignalInterface(&handle), cmd);
    // Two requests were made for each channel, yet each counter stands at 1: the handle is told
    // when the channel is made, not when it is looked up.
    EXPECT_EQ(handle.msgSets, 1);
    EXPECT_EQ(handle.cmdSets, 1);
    EXPECT_EQ(handle.getDevMsgSignalInterface(), msg);
    EXPECT_EQ(handle.getDevCmdSignalInterface(), cmd);
    // getDevHandle is reached through the implementation class, so the cast relies on the manager
    // making FennickMsgImpl objects for devices.
    EXPECT_EQ(static_cast<FennickMsgImpl*>(msg)->getDevHandle(), &handle);
    EXPECT_EQ(static_cast<FennickCmdImpl*>(cmd)->getDevHandle(), &handle);
}

TEST(ManagerTest, TamsorChannelsAreSeparateAndTheHandleIsNotTold)
{
    SignalSlotManager manager;
    CountingHandle handle;
    FennickMsgInterface* tamsorMsg = manager.getTamsorMsgSignalSlotInterface(&handle);
    FennickCmdInterface* tamsorCmd = manager.getTamsorCmdSignalSlotInterface(&handle);
    ASSERT_NE(tamsorMsg, nullptr);
    ASSERT_NE(tamsorCmd, nullptr);
    // This must come before the getDev calls below, which make the device's own channels and raise
    // the counters.
    EXPECT_EQ(handle.msgSets + handle.cmdSets, 0);
    EXPECT_NE(manager.getDevMsgSignalInterface(&handle), tamsorMsg);
    EXPECT_NE(manager.getDevCmdSignalInterface(&handle), tamsorCmd);
    EXPECT_EQ(manager.getTamsorMsgSignalSlotInterface(&handle), tamsorMsg);
    EXPECT_EQ(manager.getTamsorCmdSignalSlotInterface(&handle), tamsorCmd);
}

TEST(ManagerTest, InitDevSignalInterfaceMakesFourChannelsAndTellsTheHandleOfTwo)
{
    SignalSlotManager manager;
    CountingHandle handle;
    manager.initDevSignalInterface(&handle);
    EXPECT_EQ(handle.msgSets, 1);
    EXPECT_EQ(handle.cmdSets, 1);
    // Message and command channels have unrelated interface types. As void* they fit in one set,
    // and four entries prove that no two requests gave the same object.
    const std::set<void*> channels = {
        manager.getDevMsgSignalInterface(&handle), manager.getDevCmdSignalInterface(&handle),
        manager.getTamsorMsgSignalSlotInterface(&handle), manager.getTamsorCmdSignalSlotInterface(&handle)};
    EXPECT_EQ(channels.size(), 4u);
    // A second init must find the existing channels. If it made new ones, msgSets would become 2.
    manager.initDevSignalInterface(&handle);
    manager.closeDevSignalInterface(&handle); // channels stay until the manager goes
    EXPECT_EQ(handle.msgSets, 1);
    EXPECT_EQ(manager.getDevMsgSignalInterface(&handle), handle.getDevMsgSignalInterface());
}

TEST(ManagerTest, EachDeviceHasItsOwnChannels)
{
    SignalSlotManager manager;
    CountingHandle a, b;
    EXPECT_NE(manager.getDevMsgSignalInterface(&a), manager.getDevMsgSignalInterface(&b));
    EXPECT_NE(manager.getDevCmdSignalInterface(&a), manager.getDevCmdSignalInterface(&b));
}

// A null handle is answered with null on all four paths, so a caller has to check the result
// before using it. For init, it is enough that the call returns.
TEST(ManagerTest, ANullHandleGetsNoChannel)
{
    SignalSlotManager manager;
    EXPECT_EQ(manager.getDevMsgSignalInterface(nullptr), nullptr);
    EXPECT_EQ(manager.getDevCmdSignalInterface(nullptr), nullptr);
    EXPECT_EQ(manager.getTamsorMsgSignalSlotInterface(nullptr), nullptr);
    EXPECT_EQ(manager.getTamsorCmdSignalSlotInterface(nullptr), nullptr);
    manager.initDevSignalInterface(nullptr);
}

TEST(ManagerTest, TheDevicelessChannelIsMadeOnceWithoutAHandle)
{
    SignalSlotManager manager;
    FennickMsgInterface* channel = manager.getBoostAsioSignalInterface();
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(manager.getBoostAsioSignalInterface(), channel);
    // The channel belongs to no device, so its stored handle is null. The null does not mean that
    // the request failed.
    EXPECT_EQ(static_cast<FennickMsgImpl*>(channel)->getDevHandle(), nullptr);
    EXPECT_NE(channel, manager.getUiWorkThreadFennickInterface());
}

TEST(ManagerTest, ChannelsMayBeRequestedFromSeveralThreads)
{
    SignalSlotManager manager;
    CountingHandle handle;
    constexpr int kThreads = 8;
    // Sized before the threads start: each one writes its own element, and the vector does not
    // reallocate, so the results need no lock.
    std::vector<FennickMsgInterface*> got(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] { got[t] = manager.getDevMsgSignalInterface(&handle); });
    for (std::thread& t : threads)
        t.join();
    // Equal pointers collapse in the set. Eight requests for one channel leave one entry, while a
    // race that made two channels would leave two.
    EXPECT_EQ(std::set<FennickMsgInterface*>(got.begin(), got.end()).size(), 1u);
    EXPECT_EQ(handle.msgSets, 1);
}

TEST(ManagerTest, DestructionFreesEveryRecordAndReleasesWaitingSenders)
{
    // The count covers the records of all pools in the process, so the test compares against a
    // starting value instead of zero.
    const int before = MyParamBase::liveRecordCount();
    // Declared before the manager, so the handle is still alive while the channels that store its
    // address are destroyed.
    CountingHandle handle;
    auto manager = std::make_unique<SignalSlotManager>();
    manager->initDevSignalInterface(&handle);
    std::vector<MyParamPoolInterface*> pools = {
        manager->getDevMsgSignalInterface(&handle)->getMyParamPoolInterface(),
        manager->getDevCmdSignalInterface(&handle)->getMyParamPoolInterface(),
        manager->getTamsorMsgSignalSlotInterface(&handle)->getMyParamPoolInterface(),
        manager->getTamsorCmdSignalSlotInterface(&handle)->getMyParamPoolInterface(),
        manager->getBoostAsioSignalInterface()->getMyParamPoolInterface(),
        manager->getUiWorkThreadFennickInterface()->getMyParamPoolInterface(),
    };
    // One record from each of the six pools gives before + 6.
    for (MyParamPoolInterface* pool : pools)
        pool->getParam1_2(&handle, CMD_MSG_SRC_UI_WORK, FENNICK_ID_NONE, 1, 2);
    EXPECT_EQ(MyParamBase::liveRecordCount(), before + 6);

    FennickCmdInterface* cmd = manager->getDevCmdSignalInterface(&handle);
    MyParamInterface* param = cmd->getMyParamPoolInterface()->getParam1_2(&handle, CMD_MSG_SRC_UI_WORK,
                                                                           FENNICK_ID_NONE, 3, 4);
    // Nothing consumes this command, so the sender stays blocked until the channel itself goes
    // away.
    auto sender = std::async(std::launch::async, [cmd, param] { cmd->pushTriggerSignalAndWaitComplete(param); });
    // Without this wait the manager could be destroyed before the sender has entered the channel,
    // and the sender would then call into a freed object.
    ASSERT_TRUE(waitUntil([&] { return static_cast<FennickCmdImpl*>(cmd)->waitingSenderCount() == 1; }));

    manager.reset();
    // The bounded wait reports a sender that is still stuck. The future of std::async blocks in
    // its destructor, so such a test would fail here first and then hang at the end of the scope.
    EXPECT_EQ(sender.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // The seventh record, the one being waited for, is freed with the other six.
    EXPECT_EQ(MyParamBase::liveRecordCount(), before);
}
