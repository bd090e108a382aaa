#include "tolvex/registry/SystemDeviceEnumToolsMac.h"

#include "common/debug/DebugManager.h"
#include "common/debug/MyDebug.h"
#include "common/testing/RecordingTimerTools.h"
#include "tolvex/handle/DeviceEnumInfo.h"
#include "tolvex/pnp/MyMacUsbPrivateData.h"
#include "tolvex/tests/TolvexTestSupport.h"
#include "tolvex/tests/enum/EnumTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <set>
#include <thread>
#include <utility>

namespace {

class RegistryTest : public testing::Test {
protected:
    RegistryTest()
    {
        t.config.m_timerTools = &timer;
        registry = std::make_unique<SystemDeviceEnumToolsMac>(&t.config);
    }

    // Registers a device as the hot-plug code does; returns its path id.
    std::string attach(DralDeviceId id, uint32_t location)
    {
        // The record is a local that ends with this call, while the tests go on using the handle,
        // so the registry must not depend on the record afterwards.
        MyMacUsbPrivateData rec(nullptr, registry.get());
        rec.vendorId = static_cast<uint32_t>(id.vid);
        rec.productId = static_cast<uint32_t>(id.pid);
        rec.locationID = location;
        registry->updateDevicesEnumInfoMap(&rec);
        return registry->getMacDevSingleInstanceIdStr(&rec);
    }

    std::vector<IDevHandle*> handles()
    {
        IDevHandle* out[64] = {};
        const int n = registry->getCurrentDeviceEnumInfoArray(out, 64);
        return std::vector<IDevHandle*>(out, out + n);
    }

    // Members are destroyed from the last up: the registry goes first, while the timer and the
    // configuration it was given still exist.
    TableConfig t;
    RecordingTimerTools timer;
    std::unique_ptr<SystemDeviceEnumToolsMac> registry;
};

TEST_F(RegistryTest, TheMatchTableHoldsEachIdPairOfTheDeviceTableOnce)
{
    // The set folds repeated pairs, so the expected size is the number of distinct pairs and not
    // the number of rows.
    std::set<std::pair<int, int>> pairs;
    for (const DralDeviceIdRow& row : kDralDeviceRows)
        pairs.emplace(row.id.vid, row.id.pid);
    EXPECT_EQ(registry->getMatchTableSize(), pairs.size());
}

TEST_F(RegistryTest, ADeviceOfTheTableGetsAPresentHandle)
{
    const std::string pathId = attach(kDralUvcMaker1, 0xFA120000u);
    EXPECT_EQ(pathId, "USB#VID_D7A0&PID_0401__FA120000");
    attach({0x1234, 0x5678}, 0x01100000u);  // not in the table
    ASSERT_EQ(handles().size(), 1u);
    IDevHandle* h = handles()[0];
    EXPECT_STREQ(h->getRootDeviceSingleIdStr(), "USB#VID_D7A0&PID_0401__FA120000");
    // The mutex form is the path id with '#' turned into '-' and '&' into '_'.
    EXPECT_STREQ(h->getDevMutexSingleInstanceIdStr(), "USB-VID_D7A0_PID_0401__FA120000");
    EXPECT_EQ(h->getVid(), kDralUvcMaker1.vid);
    EXPECT_EQ(h->getPid(), kDralUvcMaker1.pid);
    EXPECT_EQ(h->getMyDevDriverType(), MyDevDriverType_IoKitUsb);
    EXPECT_EQ(h->getDeviceBusType(), DralDeviceBusType_Usb);
    EXPECT_TRUE(h->isBusDevExist());
    EXPECT_EQ(registry->findDeviceEnumInfoFromDevInterfacePathString(pathId.c_str()), h);
    // This lookup compares case exactly, so the lower-case text of the same device finds nothing;
    // isMatchEnumVidPid accepts either case.
    EXPECT_EQ(registry->findDeviceEnumInfoFromDevInterfacePathString("usb#vid_d7a0&pid_0401__fa120000"), nullptr);
}

TEST_F(RegistryTest, OneHandlePerPortAndTheSameHandleOnTheSamePort)
{
    // Attached out of port order: 0x01200000 comes first, yet 0x01100000 gets index 0 below. The
    // index follows the registry's order, not the order of arrival, and counts only handles with
    // the same id pair.
    attach(kDralUvcMaker1, 0x01200000u);
    attach(kDralUvcMaker1, 0x01100000u);
    attach(kDralQm70xMaker1, 0x01300000u);
    ASSERT_EQ(handles().size(), 3u);
    IDevHandle* first = registry->findDeviceEnumInfoFromDevInterfacePathString(
        pathIdOf(kDralUvcMaker1.vid, kDralUvcMaker1.pid, 0x01100000u).c_str());
    IDevHandle* second = registry->findDeviceEnumInfoFromDevInterfacePathString(
        pathIdOf(kDralUvcMaker1.vid, kDralUvcMaker1.pid, 0x01200000u).c_str());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(registry->getSysDeviceVidPidIndex(first), 0);
    EXPECT_EQ(registry->getSysDeviceVidPidIndex(second), 1);

    // Back on the same port: the kept handle, unchanged (its arrival sets it present).
    first->setBusDevExist(false);
    attach(kDralUvcMaker1, 0x01100000u);
    EXPECT_EQ(handles().size(), 3u);
    EXPECT_FALSE(first->isBusDevExist());

    // Handles that are not registered.
    auto twin = makeUsbHandle(&t.config, kDralUvcMaker1, 0x01500000);
    EXPECT_EQ(registry->getSysDeviceVidPidIndex(twin.get()), 1);  // two matches, minus one
    // No registered device has this pair, so the answer is 0 matches minus one, -1.
    auto lone = makeUsbHandle(&t.config, kDralUvcNorvik1, 0x01500000);
    EXPECT_EQ(registry->getSysDeviceVidPidIndex(lone.get()), -1);
}

TEST_F(RegistryTest, TheRegistrationAnswerHoldsEveryDeviceInRegistryOrder)
{
    RecordingCallback empty;
    EXPECT_TRUE(registry->registerCallback(&empty, true));
    ASSERT_EQ(empty.count(RecordingCallback::Event::Enum), 1);
    EXPECT_EQ(empty.events()[0].count, 0);
    EXPECT_EQ(empty.events()[0].handles, std::vector<IDevHandle*>(10, nullptr));
    EXPECT_FALSE(registry->registerCallback(&empty, true));
    EXPECT_EQ(empty.events().size(), 1u);

    // Fewer devices than ten, and more: all of them, the slots past them null.
    for (const unsigned devices : {3u, 12u}) {
        SCOPED_TRACE(devices);
        for (unsigned port = 1; port <= devices; ++port)
            attach(kDralUvcMaker2, 0x01000000u | (port << 20));  // an attached port keeps its handle
        RecordingCallback full;
        ASSERT_TRUE(registry->registerCallback(&full, true));
        const RecordingCallback::Event e = full.events().at(0);
        ASSERT_EQ(e.count, static_cast<int>(devices));
        std::vector<IDevHandle*> expected = handles();
        ASSERT_EQ(expected.size(), devices);
        expected.resize(std::max<size_t>(devices, 10), nullptr);
        EXPECT_EQ(e.handles, expected);
        std::vector<std::string> ids;
        for (int i = 0; i < e.count; ++i)
            ids.push_back(e.handles[static_cast<size_t>(i)]->getDevMutexSingleInstanceIdStr());
        EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
        EXPECT_TRUE(registry->unregisterCallback(&full));
    }

    RecordingCallback silent;
    EXPECT_TRUE(registry->registerCallback(&silent, false));
    EXPECT_TRUE(silent.events().empty());
    IDevHandle* none[1];
    EXPECT_EQ(registry->getCurrentDeviceEnumInfoArray(none, 0), 0);

    RecordingCallback stranger;
    EXPECT_FALSE(registry->unregisterCallback(&stranger));
    EXPECT_TRUE(registry->unregisterCallback(&silent));
    EXPECT_FALSE(registry->unregisterCallback(&silent));
}

TEST_F(RegistryTest, AnArrivalSettlesThenReachesEveryCallbackWithThePresentHandle)
{
    const std::string pathId = attach(kDralUvcMaker1, 0x01100000u);
    IDevHandle* h = handles().at(0);
    // Marked absent first, so the last check proves that the arrival itself sets the flag.
    h->setBusDevExist(false);
    RecordingCallback a, b;
    std::vector<int> sleepsAtCall;
    // The sleeps are copied inside the callback: one 800 ms wait must precede it, with no retry,
    // because the handle is already there.
    a.onAdd = [&](IDevHandle*) { sleepsAtCall = timer.sleepsMs(); };
    ASSERT_TRUE(registry->registerCallback(&a, false));
    ASSERT_TRUE(registry->registerCallback(&b, false));

    registry->notifyAddDevicePathFromOsPnpEvent(pathId.c_str());
    EXPECT_EQ(sleepsAtCall, std::vector<int>{800});
    for (RecordingCallback* cb : {&a, &b}) {
        ASSERT_EQ(cb->handlesOf(RecordingCallback::Event::Add), std::vector<IDevHandle*>{h});
        EXPECT_TRUE(cb->events()[0].presentWhenCalled);
    }
    EXPECT_TRUE(h->isBusDevExist());
}

TEST_F(RegistryTest, AnArrivalThatFindsNoHandleGivesUpSilently)
{
    RecordingCallback cb;
    registry->registerCallback(&cb, false);
    // Nothing is attached, so the search is repeated: 800 ms, then 21 waits of 100 ms, 2900 ms in
    // all, before the arrival is dropped without an event.
    registry->notifyAddDevicePathFromOsPnpEvent("USB#VID_D7A0&PID_0401__1100000");
    std::vector<int> expected{800};
    expected.insert(expected.end(), 21, 100);
    EXPECT_EQ(timer.sleepsMs(), expected);
    EXPECT_TRUE(cb.events().empty());
}

TEST_F(RegistryTest, ARemovalMarksTheHandleAbsentAndAnUnknownOneIsLogged)
{
    const std::string pathId = attach(kDralUvcMaker1, 0x01100000u);
    IDevHandle* h = handles().at(0);
    RecordingCallback cb;
    registry->registerCallback(&cb, false);
    registry->notifyRemoveDevicePathFromOsPnpEvent(pathId.c_str());
    EXPECT_FALSE(h->isBusDevExist());
    ASSERT_EQ(cb.handlesOf(RecordingCallback::Event::Remove), std::vector<IDevHandle*>{h});
    EXPECT_FALSE(cb.events()[0].presentWhenCalled);
    EXPECT_EQ(handles().size(), 1u);  // the handle stays

    // Capture starts after logging is set up, so it holds the text of this removal alone. The
    // debug interface is reset before manager goes out of scope, or it would keep a dangling
    // pointer.
    DebugManager manager;
    manager.enableDebug(MyDebugLevel::PNP_MSG, true);
    MyDebug::setDebugInterface(&manager);
    testing::internal::CaptureStdout();
    registry->notifyRemoveDevicePathFromOsPnpEvent("USB#VID_D7A0&PID_0401__9900000");
    const std::string out = testing::internal::GetCapturedStdout();
    MyDebug::setDebugInterface(nullptr);
    EXPECT_EQ(out, "********** Strange behavior **********\n");
    EXPECT_EQ(cb.events().size(), 1u);
}

TEST_F(RegistryTest, ACallbackMayUseTheRegistryAgainAndUnregisterOnTheWay)
{
    const std::string pathId = attach(kDralUvcMaker1, 0x01100000u);
    RecordingCallback pair[2], other;  // an array: `later` follows `self` in the callback list
    RecordingCallback& self = pair[0];
    RecordingCallback& later = pair[1];
    int seen = -1;
    // These calls run inside the removal notice, so the registry must not hold a lock they need.
    // Unregistering self must also return here, although unregisterCallback waits for a callback
    // that runs on another thread.
    self.onRemove = [&](IDevHandle* h) {
        seen = registry->getSysDeviceVidPidIndex(h);
        EXPECT_TRUE(registry->registerCallback(&other, true));  // answered here, on this thread
        EXPECT_TRUE(registry->unregisterCallback(&self));
        EXPECT_TRUE(registry->unregisterCallback(&later));     // skipped for this removal
    };
    registry->registerCallback(&self, false);
    registry->registerCallback(&later, false);
    registry->notifyRemoveDevicePathFromOsPnpEvent(pathId.c_str());
    EXPECT_EQ(seen, 0);
    EXPECT_EQ(other.count(RecordingCallback::Event::Enum), 1);
    // later was registered when the removal began, so the registry has to check that a callback is
    // still registered just before calling it.
    EXPECT_TRUE(later.events().empty());
    registry->notifyAddDevicePathFromOsPnpEvent(pathId.c_str());
    EXPECT_EQ(self.count(RecordingCallback::Event::Add), 0);
    EXPECT_EQ(other.count(RecordingCallback::Event::Add), 1);
}

TEST_F(RegistryTest, UnregisteringWaitsForARunningCallback)
{
    const std::string pathId = attach(kDralUvcMaker1, 0x01100000u);
    RecordingCallback cb;
    // The promises fix the thread order: entered says that the callback is running, release lets
    // it end. A promise can be set once only, so onRemove must not run twice.
    std::promise<void> entered, release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> running{0};
    cb.onRemove = [&](IDevHandle*) {
        ++running;
        entered.set_value();
        released.wait();
        --running;
    };
    registry->registerCallback(&cb, false);
    std::thread hotplug([&] { registry->notifyRemoveDevicePathFromOsPnpEvent(pathId.c_str()); });
    entered.get_future().wait();
    std::atomic<bool> unregistered{false};
    std::thread ui([&] {
        EXPECT_TRUE(registry->unregisterCallback(&cb));
        unregistered = true;
        EXPECT_EQ(running.load(), 0);  // not running once unregisterCallback has returned
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(unregistered.load());
    // Both threads wait on this, hotplug in the callback and ui in unregisterCallback, so joining
    // either one first would hang the test.
    release.set_value();
    ui.join();
    hotplug.join();
    registry->notifyAddDevicePathFromOsPnpEvent(pathId.c_str());
    EXPECT_EQ(cb.count(RecordingCallback::Event::Add), 0);
}

TEST_F(RegistryTest, PathTextsMatchByTheirIdsOrTheSoftwareDriver)
{
    struct Case {
        const char* text;
        bool match;
    };
    // Ids are read in USB form (VID, PID) and PCI form (VEN, DEV), in either case. Both must match
    // as a pair: product 0401 is in the table, but not under vendor 1234. The last text has no ids
    // and matches by the software driver's braced identifier.
    const Case cases[] = {
        {"USB#VID_D7A0&PID_0401__1100000", true},
        {"usb\\vid_d7a5&pid_0301\\5&1", true},
        {"PCI\\VEN_D7A8&DEV_0510&SUBSYS_0010D7A7", true},
        {"USB#VID_1234&PID_0401", false},
        {"no ids here", false},
        {"\\\\?\\root#media#0000#{806045a0-a284-4da8-bbc5-67c3ec2ec7b9}", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(registry->isMatchEnumVidPid(c.text), c.match) << c.text;
    int vid = 0, pid = 0;
    EXPECT_TRUE(registry->getMySwDriver("x{806045A0-A284-4DA8-BBC5-67C3EC2EC7B9}", vid, pid));
    EXPECT_EQ(vid, kDralXilinxMaker1.vid);
    EXPECT_EQ(pid, kDralXilinxMaker1.pid);
}

// The common part alone, for its constructor's match table.
struct PairsRegistry : SystemDeviceEnumToolsBase {
    using SystemDeviceEnumToolsBase::SystemDeviceEnumToolsBase;
    // The test below uses only the match table, so these overrides do nothing and the lookup finds
    // no handle.
    void notifyAddDevicePathFromOsPnpEvent(const char*) override {}
    void notifyRemoveDevicePathFromOsPnpEvent(const char*) override {}
    IDevHandle* findDeviceEnumInfoFromDevInterfacePathString(const char*) override { return nullptr; }
    void initDeviceListFromBusDriver() override {}
    void updateDeviceListFromBusDriver() override {}
};

TEST(RegistryPairsTest, GivenPairsMakeTheMatchTable)
{
    TableConfig t;
    EnumVidPidPair pairs[3] = {
        EnumVidPidPair(0x1111, 0x0001, nullptr, DralDeviceBusType_Usb),
        EnumVidPidPair(0x1111, 0x0001, nullptr, DralDeviceBusType_Usb),
        EnumVidPidPair(0x2222, 0x0002, nullptr, DralDeviceBusType_Pci),
    };
    // Given pairs replace the device table instead of adding to it, so D7A0 with 0401, which
    // matches in the fixture's registry, fails here.
    PairsRegistry registry(pairs, 3, &t.config);
    EXPECT_EQ(registry.getMatchTableSize(), 2u);
    EXPECT_TRUE(registry.isMatchEnumVidPid("USB#VID_2222&PID_0002"));  // any bus type
    EXPECT_FALSE(registry.isMatchEnumVidPid("USB#VID_D7A0&PID_0401"));
    // A negative count gives an empty table, with no fallback to the device table.
    PairsRegistry none(pairs, -1, &t.config);
    EXPECT_EQ(none.getMatchTableSize(), 0u);
}

}  // namespace
