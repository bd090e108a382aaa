// The enumeration through libusb: against the simulated bus (the libusb loader opens the
// simulator from build/tests), and against a scripted libusb for the failures the bus does not
// stage (a device that will not open, a failed descriptor read).
#include "brintel/enumeration/SystemDeviceEnumToolsLibUsb.h"
#include "brintel/enumeration/UIPnpChangeCallback.h"
#include "brintel/tests/support/SimulatedBusTest.h"
#include "common/testing/RecordingTimerTools.h"
#include "morvane/tests/support/DebugLogCapture.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

const std::string kTestDir = std::string(BRINTEL_TEST_DIR) + "/";

// Records the notices, with a copy of each record as it was then.
class RecordingCallback : public UIPnpChangeCallback {
public:
    // kind, path and present are copied at the time of the notice, because the enumerator goes on
    // changing the same record: a removal sets it to 0 and a later arrival to 1. The record
    // pointer is borrowed and serves to check that two notices concern the same object.
    struct Notice {
        std::string kind;
        std::string path;
        int present;
        IDevicesEnumInfoInterface* record;
    };

    void notifyEnumDevicesComplete(IDevicesEnumInfoInterface** list, int count) override
    {
        ++enumCompleteCalls;
        for (int i = 0; i < count; ++i)
            notices.push_back({"enum", list[i]->getRootDevSingleInstanceIdStr(), list[i]->isBusDevExist(), list[i]});
    }
    void notifyRemoveDevice_PnpCtrl(IDevicesEnumInfoInterface* d) override
    {
        notices.push_back({"remove", d->getRootDevSingleInstanceIdStr(), d->isBusDevExist(), d});
    }
    void notifyAddDevice_PnpCtrl(IDevicesEnumInfoInterface* d) override
    {
        notices.push_back({"add", d->getRootDevSingleInstanceIdStr(), d->isBusDevExist(), d});
    }
    void onEnterSuspend_PnpCtrl() override {}
    void onResumeSuspend_PnpCtrl() override {}

    // Keeps the order of arrival, so comparing the result with a list checks the sequence as well
    // as the content.
    std::vector<std::string> paths(const std::string& kind) const
    {
        std::vector<std::string> out;
        for (const Notice& n : notices)
            if (n.kind == kind)
                out.push_back(n.path);
        return out;
    }

    int enumCompleteCalls = 0;
    std::vector<Notice> notices;
};

class BrintelEnumerationTest : public SimulatedBusTest {
protected:
    // The enumerator goes before the base class shuts libusb down, since it was built on the
    // loaded library and on this fixture's callback and timer.
    void TearDown() override
    {
        enumerator.reset();
        SimulatedBusTest::TearDown();
    }

    // A failed ASSERT returns from this helper alone; the test that called it runs on with the
    // failure recorded.
    void plug(const std::string& spec) { ASSERT_GT(devsim_plug(spec.c_str()), 0) << spec; }
    // The constructor walks the bus and reports to the callback before it returns, so a device
    // that should be in the first list has to be plugged before this call.
    void makeEnumerator()
    {
        enumerator = std::make_unique<SystemDeviceEnumToolsLibUsb>(&callback, nullptr, &timer);
    }

    // The timer and callback are declared ahead of the enumerator that holds their addresses;
    // members are destroyed in reverse, so they outlive it.
    RecordingTimerTools timer;
    RecordingCallback callback;
    std::unique_ptr<SystemDeviceEnumToolsLibUsb> enumerator;
};

// Six plugs give three records. The two equal captures share one path id, which is the map's key,
// and the last two plugs are left out.
TEST_F(BrintelEnumerationTest, ListsTheSupportedDevicesOncePerModel)
{
    plug("capture");
    plug("capture");                             // the same model again
    plug("capture-sdi");
    plug(plugSpec("capture", kDralQm820Maker1));  // group 1: enumerated too
    plug("hidctrl");                             // group 6: not enumerated
    plug("capture pid=0x0999");                  // in no table

    std::map<std::string, DevicesEnumInfo> found;
    EXPECT_EQ(getSupportedDeviceListByLibUsb_1_0(found), 3);
    ASSERT_EQ(found.size(), 3u);
    for (const DralDeviceId& id : {kDralUvcMaker1, kDralUvcMaker3, kDralQm820Maker1}) {
        auto it = found.find(pathIdOf(id));
        ASSERT_NE(it, found.end()) << pathIdOf(id);
        DevicesEnumInfo& record = it->second;
        EXPECT_EQ(record.getVid(), id.vid);
        EXPECT_EQ(record.getPid(), id.pid);
        // This holds for the twice plugged model too: a second unit does not raise the number.
        EXPECT_EQ(record.getCompositeDevNum(), 1);
        EXPECT_STREQ(record.getRootDevSingleInstanceIdStr(), pathIdOf(id).c_str());
        EXPECT_STREQ(record.getSysEnumDevPathStr(), pathIdOf(id).c_str());
        EXPECT_EQ(record.getRootDevSysEnumDriverType(), SYS_ENUM_DRIVER_LIBUSB);
        EXPECT_EQ(record.getFunDeviceInfoFromIndex(0)->m_driverType, SYS_ENUM_DRIVER_LIBUSB);
        EXPECT_EQ(record.getRootDevFunDriverType(), 9);
        EXPECT_EQ(record.isBusDevExist(), 0) << "the walk itself marks nothing present";
    }
}

TEST_F(BrintelEnumerationTest, ConstructionRegistersAndReportsTheDevices)
{
    plug("capture-pelrin");
    plug("capture");
    makeEnumerator();

    EXPECT_EQ(callback.enumCompleteCalls, 1);
    // Registry order: the path ids byte by byte.
    const std::vector<std::string> expected = {pathIdOf(kDralUvcMaker1), pathIdOf(kDralUvcPelrin1)};
    EXPECT_EQ(callback.paths("enum"), expected);
    for (const auto& n : callback.notices)
        EXPECT_EQ(n.present, 1);
    EXPECT_EQ(enumerator->getRegistrySize(), 2);
    EXPECT_EQ(enumerator->getSupportedPairCount(), 34);

    IDevicesEnumInfoInterface* list[4] = {};
    EXPECT_EQ(enumerator->getCurrentDeviceEnumInfoArray(list, 1), 1);
    EXPECT_EQ(enumerator->getCurrentDeviceEnumInfoArray(list, 4), 2);
    ASSERT_GE(callback.notices.size(), 2u);
    EXPECT_EQ(list[1], callback.notices[1].record);
    EXPECT_EQ(enumerator->getDeviceEnumInfoFromMyDevPathId(pathIdOf(kDralUvcPelrin1).c_str()), list[1]);
    EXPECT_EQ(enumerator->getDeviceEnumInfoFromMyDevPathId("USB#VID_D7A1&PID_0401"), nullptr) << "exact match only";
}

TEST_F(BrintelEnumerationTest, WithoutLibusbTheListIsEmpty)
{
    plug("capture");
    // Must come before the loader is reset, while the entry point can still be called.
    g_libusb.libusb_exit(nullptr);
    loader.reset();  // a loader clears every entry point when it goes
    loader = std::make_unique<LibUsb_LoadLib>(kTestDir + "no-such-folder/");
    ASSERT_FALSE(loader->isLibLoaded());
    makeEnumerator();
    // Start-up still completes once, with a count of 0, so a listener waiting for the first list
    // is not left hanging.
    EXPECT_EQ(callback.enumCompleteCalls, 1);
    EXPECT_TRUE(callback.notices.empty());
    EXPECT_EQ(enumerator->getRegistrySize(), 0);
    // TearDown's libusb_exit goes to the real library again.
    enumerator.reset();
    // Emptied before the next loader is made. A plain assignment would build the new loader first
    // and destroy the old one afterwards, and that destructor would clear the entry points just
    // loaded.
    loader.reset();
    loader = std::make_unique<LibUsb_LoadLib>();
    ASSERT_EQ(g_libusb.libusb_init(nullptr), 0);
}

TEST_F(BrintelEnumerationTest, KnownDevicesComeAndGoWithoutASecondWalk)
{
    const int device = devsim_plug("capture");
    ASSERT_GT(device, 0);
    makeEnumerator();
    IDevicesEnumInfoInterface* record = callback.notices.at(0).record;
    // Drops the traffic of the constructor's walk, so the count of 0 at the end speaks for the two
    // events alone.
    devsim_log_clear();

    enumerator->notifyRemoveDevicePathFromOsPnpEvent("usb#vid_D7A0&pid_0401");  // any letter case
    ASSERT_EQ(callback.paths("remove").size(), 1u);
    // The same object is reported as gone and later as back: a removal marks the record absent and
    // keeps it registered, so pointers held by listeners stay usable.
    EXPECT_EQ(callback.notices.back().record, record);
    EXPECT_EQ(callback.notices.back().present, 0);

    enumerator->notifyAddDevicePathFromOsPnpEvent("USB#VID_d7a0&PID_0401");
    ASSERT_EQ(callback.paths("add").size(), 1u);
    EXPECT_EQ(callback.notices.back().record, record);
    EXPECT_EQ(callback.notices.back().present, 1);
    // The settling wait belongs to unknown arrivals; a known device is announced without it.
    EXPECT_TRUE(timer.sleeps().empty());
    EXPECT_EQ(devsim_log_count(), 0u) << "no walk for a known device";
}

// The enumerator is built on an empty bus, so the device plugged afterwards is missing from its
// registry when the event names it.
TEST_F(BrintelEnumerationTest, AnUnknownArrivalWaitsAndWalksAgain)
{
    makeEnumerator();
    plug("capture-sdi");
    enumerator->notifyAddDevicePathFromOsPnpEvent(pathIdOf(kDralUvcMaker3).c_str());
    EXPECT_EQ(timer.sleepsMs(), std::vector<int>{800});
    ASSERT_EQ(callback.paths("add"), std::vector<std::string>{pathIdOf(kDralUvcMaker3)});
    EXPECT_EQ(callback.notices.back().present, 1);
    EXPECT_EQ(enumerator->getRegistrySize(), 1);

    // Still unknown after the walk: ignored.
    enumerator->notifyAddDevicePathFromOsPnpEvent(pathIdOf(kDralUvcNorvik1).c_str());
    // A path that stays unknown costs a second full wait of 800 ms, yet adds neither a notice nor
    // a record.
    EXPECT_EQ(timer.sleepsMs(), (std::vector<int>{800, 800}));
    EXPECT_EQ(callback.paths("add").size(), 1u);
}

TEST_F(BrintelEnumerationTest, AnUnknownRemovalIsLoggedAndIgnored)
{
    makeEnumerator();
    DebugLogCapture log({MyDebugLevel::PNP_MSG});
    enumerator->notifyRemoveDevicePathFromOsPnpEvent(pathIdOf(kDralUvcMaker1).c_str());
    // Text that is no path at all takes the same way as a well-formed unknown one, which is why
    // two log lines are expected.
    enumerator->notifyRemoveDevicePathFromOsPnpEvent("not a path");
    EXPECT_TRUE(callback.paths("remove").empty());
    const std::string text = log.take();
    // Counts the marker's occurrences; each search starts one character past the last hit, as it
    // would otherwise find that hit for ever.
    size_t lines = 0;
    for (size_t at = text.find("********** Strange behavior **********"); at != std::string::npos;
         at = text.find("********** Strange behavior **********", at + 1))
        ++lines;
    EXPECT_EQ(lines, 2u) << text;
}

// ---- A scripted libusb: the walk's own rules for devices that fail.

struct ScriptedDevice {
    uint16_t vid;
    uint16_t pid;
    // The two failures are independent: this one makes the descriptor read return an I/O error,
    // openFails makes the open return an access error.
    bool descriptorFails;
    bool openFails;
};

// The addresses of these elements are handed out as libusb_device pointers, so the vector must not
// be resized or reassigned during a walk. The script is global because libusb's entry points take
// plain functions, with no place for a fixture pointer.
std::vector<ScriptedDevice> g_script;
std::vector<libusb_device*> g_list;
// Counts successful opens; compared with g_closes it shows whether a handle was leaked.
int g_opens = 0;
int g_closes = 0;
// Sums the unref arguments: 1 means one release with unreference, 0 a missing release or one
// without it, 2 a double release.
int g_freed = 0;

ScriptedDevice& scripted(libusb_device* device)
{
    return *reinterpret_cast<ScriptedDevice*>(device);
}

// As in libusb, the list ends with a null pointer that the returned count leaves out: two scripted
// devices give three entries and the result 2. The array stays owned by g_list, so freeing it has
// nothing to release.
ssize_t scriptedGetDeviceList(libusb_context*, libusb_device*** list)
{
    g_list.clear();
    for (ScriptedDevice& d : g_script)
        g_list.push_back(reinterpret_cast<libusb_device*>(&d));
    g_list.push_back(nullptr);
    *list = g_list.data();
    return static_cast<ssize_t>(g_script.size());
}

void scriptedFreeDeviceList(libusb_device**, int unref)
{
    g_freed += unref;
}

// Every field but the two ids is zero, so the walk's choice can rest on vendor and product alone.
int scriptedGetDeviceDescriptor(libusb_device* device, libusb_device_descriptor* descriptor)
{
    if (scripted(device).descriptorFails)
        return LIBUSB_ERROR_IO;
    *descriptor = {};
    descriptor->idVendor = scripted(device).vid;
    descriptor->idProduct = scripted(device).pid;
    return 0;
}

// A refused open is not counted and leaves the handle unset, so it must not be followed by a
// close.
int scriptedOpen(libusb_device* device, libusb_device_handle** handle)
{
    if (scripted(device).openFails)
        return LIBUSB_ERROR_ACCESS;
    ++g_opens;
    *handle = reinterpret_cast<libusb_device_handle*>(device);
    return 0;
}

void scriptedClose(libusb_device_handle*)
{
    ++g_closes;
}

class BrintelScriptedWalkTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Starts from an empty table, so that no entry point of a loaded library remains beside
        // the five scripted ones.
        g_libusb = LibUsbEntryPoints{};
        g_libusb.libusb_get_device_list = scriptedGetDeviceList;
        g_libusb.libusb_free_device_list = scriptedFreeDeviceList;
        g_libusb.libusb_get_device_descriptor = scriptedGetDeviceDescriptor;
        g_libusb.libusb_open = scriptedOpen;
        g_libusb.libusb_close = scriptedClose;
        // The counters are global and would otherwise carry over from the previous test.
        g_opens = g_closes = g_freed = 0;
    }
    // Later tests in the same program must not reach the scripted functions.
    void TearDown() override { g_libusb = LibUsbEntryPoints{}; }
};

// The refusal concerns one device: the walk goes on to the second, returns 1, and has one open
// matched by one close.
TEST_F(BrintelScriptedWalkTest, ADeviceThatWillNotOpenIsSkipped)
{
    g_script = {{0xD7A0, 0x0401, false, true}, {0xD7A0, 0x0403, false, false}};
    std::map<std::string, DevicesEnumInfo> found;
    EXPECT_EQ(getSupportedDeviceListByLibUsb_1_0(found), 1);
    EXPECT_EQ(found.count(pathIdOf(kDralUvcMaker3)), 1u);
    EXPECT_EQ(g_opens, 1);
    EXPECT_EQ(g_closes, 1);
    EXPECT_EQ(g_freed, 1) << "the list is freed with unreference";
}

// Unlike a refused open, this stops the loop. The first device stays in the result, the third is
// never reached although it would work, and the list is still released.
TEST_F(BrintelScriptedWalkTest, AFailedDescriptorReadEndsTheWalk)
{
    g_script = {{0xD7A0, 0x0401, false, false}, {0xD7A0, 0x0402, true, false}, {0xD7A0, 0x0403, false, false}};
    std::map<std::string, DevicesEnumInfo> found;
    EXPECT_EQ(getSupportedDeviceListByLibUsb_1_0(found), 1);
    EXPECT_EQ(found.count(pathIdOf(kDralUvcMaker1)), 1u);
    EXPECT_EQ(found.count(pathIdOf(kDralUvcMaker3)), 0u);
    EXPECT_EQ(g_freed, 1);
}

// The choice is made from the descriptor, before any open. All three would open if asked, so a
// single attempt would show in g_opens.
TEST_F(BrintelScriptedWalkTest, UnsupportedDevicesAreNeverOpened)
{
    g_script = {{0xD7A0, 0x0601, false, false}, {0x1234, 0x5678, false, false}, {0xD7A8, 0x0501, false, false}};
    std::map<std::string, DevicesEnumInfo> found;
    EXPECT_EQ(getSupportedDeviceListByLibUsb_1_0(found), 0);
    EXPECT_EQ(g_opens, 0);
}

} // namespace
