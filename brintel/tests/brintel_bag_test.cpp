// The device bag and its hot-plug callback: the callback's rules on plain records, and the bag
// with its enumerator and hot-plug thread on the simulated bus (what it lists, the active entry,
// and the changes it reports to the form's timer).
#include "brintel/bag/UvcDeviceBag.h"
#include "brintel/bag/UvcPnpChangeCallback.h"
#include "brintel/tests/support/SimulatedBusTest.h"
#include "common/testing/RecordingTimerTools.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A record as the enumeration makes it.
DevicesEnumInfo recordOf(const DralDeviceId& id, int present)
{
    // One path text serves as instance id, system path and own path, so the record is found under
    // the key that pathIdOf gives; present becomes its presence flag, 1 or 0.
    const std::string path = pathIdOf(id);
    DevicesEnumInfo record(DeviceSingleInstanceId(path.c_str(), SYS_ENUM_DRIVER_LIBUSB));
    FunDeviceInfo function(path.c_str(), SYS_ENUM_DRIVER_LIBUSB);
    function.m_sysPath = SysEnumDevicePathID(path.c_str());
    function.m_myPath = MyDevicePathID(path.c_str());
    record.addFunDevice(function);
    record.setBusDevExist(present);
    return record;
}

// ---- The callback on its own

TEST(BrintelPnpCallbackTest, TheEnumerationKeepsTheInterestingDevicesOnly)
{
    DevicesEnumInfo capture = recordOf(kDralUvcMaker1, 1);
    DevicesEnumInfo groupOne = recordOf(kDralQm820Maker1, 1);
    DevicesEnumInfo notListed = recordOf(kDralUvcNorvik3, 1);  // group 4, not one of the seven
    DevicesEnumInfo pelrin = recordOf(kDralUvcPelrin1, 0);
    // Two of the four are to be kept. Presence does not decide that: the absent pelrin gets an
    // entry too, with its connected flag at 0.
    IDevicesEnumInfoInterface* list[] = {&capture, &groupOne, &notListed, &pelrin};
    UvcPnpChangeCallback callback;
    callback.notifyEnumDevicesComplete(list, 4);

    auto& map = callback.getPnpTolvexInfoMap();
    ASSERT_EQ(map.size(), 2u);
    const UvcPnpDevInfo& first = map.at(pathIdOf(kDralUvcMaker1));
    EXPECT_EQ(first.m_ctrlItemBag.m_devicePath, pathIdOf(kDralUvcMaker1));
    EXPECT_EQ(first.m_ctrlItemBag.m_devConnected, 1);
    EXPECT_EQ(map.at(pathIdOf(kDralUvcPelrin1)).m_ctrlItemBag.m_devConnected, 0);

    // A second report keeps the entries there.
    capture.setBusDevExist(0);
    // A count of 1 passes the capture record alone, now marked absent. Its entry must still say 1,
    // because a repeated enumeration does not overwrite what is there.
    callback.notifyEnumDevicesComplete(list, 1);
    EXPECT_EQ(map.at(pathIdOf(kDralUvcMaker1)).m_ctrlItemBag.m_devConnected, 1);
    // A null list must be ignored even with a count that is not zero.
    callback.notifyEnumDevicesComplete(nullptr, 3);
    EXPECT_EQ(map.size(), 2u);
}

TEST(BrintelPnpCallbackTest, ArrivalsAndRemovalsMarkTheEntryAndCountTheNotices)
{
    UvcPnpChangeCallback callback;
    auto& map = callback.getPnpTolvexInfoMap();
    DevicesEnumInfo capture = recordOf(kDralUvcMaker1, 1);
    DevicesEnumInfo groupOne = recordOf(kDralQm820Maker1, 1);

    // None of these four notices may create an entry; the map is checked once after them all.
    callback.notifyRemoveDevice_PnpCtrl(&capture);  // unknown: ignored
    callback.notifyAddDevice_PnpCtrl(&groupOne);    // not interesting: ignored
    callback.notifyAddDevice_PnpCtrl(nullptr);
    callback.notifyRemoveDevice_PnpCtrl(nullptr);
    EXPECT_TRUE(map.empty());
    EXPECT_FALSE(UvcPnpChangeCallback::isInterestingDevice(nullptr));

    capture.setBusDevExist(0);  // the flag of the entry follows the notice, not the record
    callback.notifyAddDevice_PnpCtrl(&capture);
    ASSERT_EQ(map.size(), 1u);
    // The reference is kept across the notices below. A std::map element stays at its address
    // until it is erased, so comparing addresses shows that the entry was neither removed nor made
    // anew.
    UvcPnpDevInfo& entry = map.begin()->second;
    EXPECT_EQ(entry.isBusDevExist(), 1);
    EXPECT_EQ(entry.getConnected(), 1);
    EXPECT_EQ(entry.getPnpChangeCount(), 1u);

    callback.notifyRemoveDevice_PnpCtrl(&capture);
    EXPECT_EQ(entry.isBusDevExist(), 0);
    EXPECT_EQ(entry.getConnected(), 0);
    callback.notifyAddDevice_PnpCtrl(&capture);
    EXPECT_EQ(&map.begin()->second, &entry) << "one entry per device, never removed";
    EXPECT_EQ(entry.getConnected(), 1);
    // One arrival, one removal and one more arrival make 3; the ignored notices at the top had no
    // entry to count on.
    EXPECT_EQ(entry.getPnpChangeCount(), 3u);
}

TEST(BrintelPnpCallbackTest, AnEntryCopyTakesItsConnectedFlagFromThePresence)
{
    DevicesEnumInfo capture = recordOf(kDralUvcMaker1, 1);
    UvcPnpDevInfo entry(&capture);
    entry.m_ctrlItemBag.m_deviceName = "N";
    entry.m_ctrlItemBag.m_videoSrcList = {QT_VIDEO_SRC_HDMI};
    entry.setStopFlag(true);
    entry.countPnpChange();
    entry.m_ctrlItemBag.m_devConnected = 0;  // out of step with the presence

    // The connected flag is not copied but set from the presence, which is still 1, so the 0
    // forced above is corrected in the copy. The name, source list, stop flag and notice count
    // come across unchanged.
    UvcPnpDevInfo copy(entry);
    EXPECT_EQ(copy.m_ctrlItemBag.m_devConnected, 1);
    EXPECT_EQ(copy.m_ctrlItemBag.m_deviceName, "N");
    EXPECT_EQ(copy.m_ctrlItemBag.m_videoSrcList, entry.m_ctrlItemBag.m_videoSrcList);
    EXPECT_TRUE(copy.getStopFlag());
    EXPECT_EQ(copy.getPnpChangeCount(), 1u);

    DevicesEnumInfo absent = recordOf(kDralUvcPelrin1, 0);
    UvcPnpDevInfo other(&absent);
    // Assigned over an absent entry of another device, so both the path and the presence have to
    // come from the source.
    other = entry;
    EXPECT_EQ(other.m_ctrlItemBag.m_devicePath, pathIdOf(kDralUvcMaker1));
    EXPECT_EQ(other.m_ctrlItemBag.m_devConnected, 1);
}

// ---- The bag on the simulated bus

class BrintelDeviceBagTest : public SimulatedBusTest {
protected:
    void TearDown() override
    {
        // The bag goes first, since its hot-plug thread still uses the simulated bus that the base
        // class takes down.
        bag.reset();
        SimulatedBusTest::TearDown();
    }

    // Returns the simulated device's number, which devsim_leave_bus and devsim_return_to_bus take
    // later. A failed plug is recorded, but the test goes on.
    int plug(const std::string& spec)
    {
        const int device = devsim_plug(spec.c_str());
        EXPECT_GT(device, 0) << spec;
        return device;
    }

    // The bag, once its hot-plug thread follows the bus.
    void makeBag(const std::string& path = "/program/folder/")
    {
        bag = std::make_unique<UvcDeviceBag>(&timer, path);
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!bag->isPnpThreadRunning() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(2ms);
        // A failed ASSERT leaves only this helper, not the test that called it, so callers still
        // check the active entry before using it.
        ASSERT_TRUE(bag->isPnpThreadRunning());
    }

    // Waits until the callback's entry of the device satisfies `done`.
    bool waitForEntry(const DralDeviceId& id, const std::function<bool(UvcPnpDevInfo&)>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        UvcPnpChangeCallback* callback = bag->getPnpChangeCallback();
        while (std::chrono::steady_clock::now() < deadline) {
            {
                // The lock covers the lookup and `done`, and is let go before the sleep so that
                // the hot-plug thread can write. `done` runs under it and must not take the
                // callback's mutex itself.
                std::lock_guard<std::mutex> lock(callback->getMutex());
                auto& map = callback->getPnpTolvexInfoMap();
                auto found = map.find(pathIdOf(id));
                if (found != map.end() && done(found->second))
                    return true;
            }
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    std::map<std::string, UvcPnpDevInfo*> listed()
    {
        // The pointers refer to the bag's own entries and must not be used once the bag is reset.
        std::map<std::string, UvcPnpDevInfo*> out;
        UvcPnpDevInfo* active = nullptr;
        bag->getDeviceListItem(out, active);
        return out;
    }

    // Declared before the bag, which holds its address, so it is destroyed after it.
    RecordingTimerTools timer;
    std::unique_ptr<UvcDeviceBag> bag;
};

TEST_F(BrintelDeviceBagTest, TheActiveEntryAtStart)
{
    struct Case {
        std::vector<std::string> plugged;
        std::string path;
        std::string active;  // "" for none
        size_t listed;
    };
    // The first two cases plug the same pair of devices: without a matching path the first key
    // wins, although pelrin was plugged first; with pelrin's path, pelrin does.
    const Case cases[] = {
        {{"capture-pelrin", "capture"}, "/program/folder/", pathIdOf(kDralUvcMaker1), 2},  // the first in key order
        {{"capture", "capture-pelrin"}, pathIdOf(kDralUvcPelrin1), pathIdOf(kDralUvcPelrin1), 2},
        {{"capture-pelrin"}, "/program/folder/", pathIdOf(kDralUvcPelrin1), 1},
        {{plugSpec("capture", kDralQm820Maker1), "capture-norvik51"}, "", "", 0},  // enumerated, not listed
        {{}, "", "", 0},
    };
    for (const Case& c : cases) {
        // Plugged before the bag exists, so these devices belong to its first enumeration and not
        // to hot-plug.
        for (const std::string& spec : c.plugged)
            plug(spec);
        makeBag(c.path);
        UvcPnpDevInfo* active = bag->getActiveDevInfo();
        EXPECT_EQ(active ? std::string(active->getRootDevSingleInstanceIdStr()) : std::string(), c.active) << c.path;
        EXPECT_EQ(listed().size(), c.listed);
        if (active) {
            EXPECT_EQ(active->getConnected(), 1);
            EXPECT_EQ(listed().at(c.active), active);
        }
        // The bag ends before the devices are unplugged, so it does not see them go, and the next
        // case starts with an empty bus.
        bag.reset();
        devsim_unplug_all();
    }
}

TEST_F(BrintelDeviceBagTest, UnplugAndReplugKeepTheEntryAndAreEachReportedOnce)
{
    const int device = plug("capture");
    makeBag();
    UvcPnpDevInfo* entry = bag->getActiveDevInfo();
    ASSERT_NE(entry, nullptr);
    EXPECT_FALSE(bag->checkTolvexInfoMapChange()) << "the start's devices are not news";

    ASSERT_EQ(devsim_leave_bus(device, -1), 0);
    ASSERT_TRUE(waitForEntry(kDralUvcMaker1, [](UvcPnpDevInfo& e) { return e.getConnected() == 0; }));
    // The first look reports the change and uses it up; the second finds nothing new until another
    // notice comes.
    EXPECT_TRUE(bag->checkTolvexInfoMapChange());
    EXPECT_FALSE(bag->checkTolvexInfoMapChange());
    // An unplugged device stays active under the same entry; only its two flags fall to 0.
    EXPECT_EQ(bag->getActiveDevInfo(), entry);
    EXPECT_EQ(entry->getConnected(), 0);
    EXPECT_EQ(entry->isBusDevExist(), 0);

    ASSERT_EQ(devsim_return_to_bus(device), 0);
    ASSERT_TRUE(waitForEntry(kDralUvcMaker1, [](UvcPnpDevInfo& e) { return e.getConnected() == 1; }));
    EXPECT_TRUE(bag->checkTolvexInfoMapChange());
    EXPECT_EQ(entry->getConnected(), 1);
    EXPECT_EQ(listed().size(), 1u);
    // The 800 ms wait is for devices without an entry yet, and this one kept its entry while it
    // was away.
    EXPECT_TRUE(timer.sleepsMs().empty() || timer.countSleepMs(800) == 0) << "a known device is announced at once";
}

TEST_F(BrintelDeviceBagTest, AnUnplugAndReplugBetweenTwoLooksIsStillAChange)
{
    const int device = plug("capture");
    makeBag();
    ASSERT_EQ(devsim_leave_bus(device, -1), 0);
    // Waiting for the count and not for the presence makes sure that each event has been handled
    // before the next: 1 after the removal, 2 after the return.
    ASSERT_TRUE(waitForEntry(kDralUvcMaker1, [](UvcPnpDevInfo& e) { return e.getPnpChangeCount() == 1; }));
    ASSERT_EQ(devsim_return_to_bus(device), 0);
    ASSERT_TRUE(waitForEntry(kDralUvcMaker1, [](UvcPnpDevInfo& e) { return e.getPnpChangeCount() == 2; }));
    // The presence reads as before; the notice count tells the two events.
    EXPECT_EQ(bag->getActiveDevInfo()->getConnected(), 1);
    EXPECT_TRUE(bag->checkTolvexInfoMapChange());
    // A fresh copy agrees with the entry, so isPnpDeviceChange finds no difference, although the
    // notice count has moved from 0 to 2.
    CtrlItemBag copy(bag->getActiveDevInfo()->m_ctrlItemBag);
    EXPECT_FALSE(bag->isPnpDeviceChange(copy));
}

TEST_F(BrintelDeviceBagTest, AHotPluggedDeviceIsNewsAndTheOnlyOneBecomesActive)
{
    makeBag();
    EXPECT_EQ(bag->getActiveDevInfo(), nullptr);
    plug("capture-sdi");
    ASSERT_TRUE(waitForEntry(kDralUvcMaker3, [](UvcPnpDevInfo& e) { return e.getConnected() == 1; }));
    // Exactly one wait: the first arrival of an unknown device goes through the settling time
    // once.
    EXPECT_EQ(timer.countSleepMs(800), 1u) << "an unknown device settles first";
    EXPECT_TRUE(bag->checkTolvexInfoMapChange());
    ASSERT_NE(bag->getActiveDevInfo(), nullptr);
    EXPECT_EQ(std::string(bag->getActiveDevInfo()->getRootDevSingleInstanceIdStr()), pathIdOf(kDralUvcMaker3));

    // A second one joins the list; the active entry stays.
    UvcPnpDevInfo* first = bag->getActiveDevInfo();
    plug("capture-pelrin");
    ASSERT_TRUE(waitForEntry(kDralUvcPelrin1, [](UvcPnpDevInfo& e) { return e.getConnected() == 1; }));
    EXPECT_TRUE(bag->checkTolvexInfoMapChange());
    EXPECT_EQ(bag->getActiveDevInfo(), first);
    EXPECT_EQ(listed().size(), 2u);
}

TEST_F(BrintelDeviceBagTest, TheFormsCopyAgainstTheActiveEntry)
{
    plug("capture");
    plug("capture-pelrin");
    makeBag();
    UvcPnpDevInfo* active = bag->getActiveDevInfo();
    ASSERT_NE(active, nullptr);

    // A default record has an empty device path, which already differs from that of the active
    // entry.
    CtrlItemBag copy;  // the form's copy before any refresh
    EXPECT_TRUE(bag->isPnpDeviceChange(copy)) << "another device path";
    copy = active->m_ctrlItemBag;
    EXPECT_FALSE(bag->isPnpDeviceChange(copy));
    {
        // The scope has to end before the entry is copied again below: the copy takes the same
        // lock, which is not recursive, and would block for good.
        auto lock = active->m_ctrlItemBag.lock();
        active->m_ctrlItemBag.m_deviceName = "USB Capture HDMI";  // the worker read the name
    }
    EXPECT_TRUE(bag->isPnpDeviceChange(copy)) << "another name";
    copy = active->m_ctrlItemBag;
    // Changed in the copy only, to test the connected flag by itself: 0 against the entry's 1 is a
    // change, and setting it back to 1 ends it.
    copy.m_devConnected = 0;
    EXPECT_TRUE(bag->isPnpDeviceChange(copy)) << "the callback has it connected";
    copy.m_devConnected = 1;
    EXPECT_FALSE(bag->isPnpDeviceChange(copy));

    bag->selectDevice(pathIdOf(kDralUvcPelrin1));
    EXPECT_NE(bag->getActiveDevInfo(), active);
    EXPECT_TRUE(bag->isPnpDeviceChange(copy));
    // No entry has this path, so nothing is active afterwards. Each check must then answer false,
    // and the signal pointer must be null, whatever the copy holds.
    bag->selectDevice("USB#VID_FFFF&PID_FFFF");
    EXPECT_EQ(bag->getActiveDevInfo(), nullptr);
    EXPECT_FALSE(bag->isPnpDeviceChange(copy));
    EXPECT_FALSE(bag->checkVideoSourceChanged(&copy));
    EXPECT_FALSE(bag->checkVideoSignalChanged(&copy));
    EXPECT_EQ(bag->getActiveDeviceVideoSigInfo(), nullptr);
}

TEST_F(BrintelDeviceBagTest, SourceAndSignalChangesOfTheActiveEntry)
{
    plug("capture");
    makeBag();
    UvcPnpDevInfo* active = bag->getActiveDevInfo();
    ASSERT_NE(active, nullptr);
    CtrlItemBag copy(active->m_ctrlItemBag);
    EXPECT_FALSE(bag->checkVideoSourceChanged(&copy));
    EXPECT_FALSE(bag->checkVideoSignalChanged(&copy));

    {
        // Only the entry changes, as when a worker stores a new source; the copy keeps HDMI, and
        // the check has to leave it so.
        auto lock = active->m_ctrlItemBag.lock();
        active->m_ctrlItemBag.m_videoSrc = QT_VIDEO_SRC_SDI;
    }
    EXPECT_TRUE(bag->checkVideoSourceChanged(&copy));
    EXPECT_EQ(copy.m_videoSrc, QT_VIDEO_SRC_HDMI) << "it changes nothing";

    {
        auto lock = active->m_ctrlItemBag.lock();
        // 5994 stands for 59.94 frames per second. Rate and width are both changed, so that the
        // two calls below can tell them apart.
        active->m_ctrlItemBag.m_measuredFrameRateX100 = 5994;
        active->m_ctrlItemBag.m_videoSignalInfo.m_width = 1920;
    }
    EXPECT_TRUE(bag->checkVideoSignalChanged(&copy));
    EXPECT_EQ(copy.m_measuredFrameRateX100, 5994) << "the measured rate is taken into the copy";
    // The rate now agrees at 5994, so this second true comes from the width alone: 1920 in the
    // entry against the default in the copy.
    EXPECT_TRUE(bag->checkVideoSignalChanged(&copy)) << "the signal still differs";
    VideoSignalInfo* signal = bag->getActiveDeviceVideoSigInfo();
    ASSERT_NE(signal, nullptr);
    EXPECT_EQ(signal->m_width, 1920);
    // The caller has to take over the signal itself; once it has, rate and signal both agree and
    // the check falls silent.
    copy.m_videoSignalInfo = *signal;
    EXPECT_FALSE(bag->checkVideoSignalChanged(&copy));
}

}  // namespace
