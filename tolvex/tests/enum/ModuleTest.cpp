// libTolvex.dylib as the program sees it: loaded with dlopen, the five functions bound by name.
// Its hot-plug thread loads the simulator (libusb-1.0.0.dylib beside the test) and sleeps with
// real timer tools.
#include "common/debug/MyDebug.h"
#include "common/ini/FileStorage.h"
#include "common/os/OsToolsLinux.h"
#include "common/testing/RecordingTimerTools.h"
#include "devsim/devsim.h"
#include "tolvex/devicedb/DeviceVidPidDbDral.h"
#include "tolvex/factory/DeviceMacFactory.h"
#include "tolvex/factory/IDeviceFactory.h"
#include "tolvex/module/ApModuleData.h"
#include "tolvex/module/TolvexExports.h"
#include "tolvex/pnp/DevicePnpDetectMac.h"
#include "tolvex/tests/enum/EnumTestSupport.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <cstdio>
#include <map>
#include <string>

namespace {

class ModuleTest : public testing::Test {
protected:
    void SetUp() override
    {
        devsim_unplug_all();
        // RTLD_NOW makes a missing symbol fail here and not at a later call; RTLD_LOCAL keeps the
        // library's names apart from the copy of the module compiled into this test.
        lib = dlopen(TOLVEX_DYLIB_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib, nullptr) << dlerror();
        init = bind<tolvex_initDeviceFactory_fn>("tolvex_initDeviceFactory");
        getConfig = bind<tolvex_getApGlobalConfig_fn>("tolvex_getApGlobalConfig");
        setupStore = bind<tolvex_setupStorageDb_fn>("tolvex_setupStorageDb");
        setupFactory = bind<tolvex_setupDeviceFactory_fn>("tolvex_setupDeviceFactory");
        close = bind<tolvex_closeDeviceFactory_fn>("tolvex_closeDeviceFactory");
        // dlsym gives the address of the variable, not its value, so *module shows the current
        // pointer each time it is read.
        module = static_cast<void**>(dlsym(lib, "g_apModuleData"));
        ASSERT_TRUE(init && getConfig && setupStore && setupFactory && close && module);
        iniPath = "/tmp/tolvex-module-" + std::to_string(getpid()) + ".ini";
        std::remove(iniPath.c_str());
    }
    void TearDown() override
    {
        // TearDown runs even when an ASSERT stopped SetUp, hence the null checks. close comes
        // before dlclose, because the hot-plug thread runs code of the library, and before the ini
        // file is removed, because close can write it.
        if (close)
            close();
        if (lib)
            dlclose(lib);
        devsim_unplug_all();
        std::remove(iniPath.c_str());
    }

    template <typename Fn>
    Fn bind(const char* name)
    {
        return reinterpret_cast<Fn>(dlsym(lib, name));
    }

    // cb registered with the module's factory until the scope ends (or the module is closed).
    ScopedRegistration<IDeviceFactory> registered(IDeviceFactory* factory, IPnpChangeCallback* cb, bool notifyNow)
    {
        return {factory, cb, notifyNow, [this, factory] {
                    ApGlobalConfig* cfg = getConfig();
                    return cfg && cfg->m_deviceFactory == factory;
                }};
    }

    // The folder as the ini file holds it.
    std::map<std::string, StorageItem> iniFolder(const char* name)
    {
        OsToolsLinux os;
        FileStorage file(0, iniPath, &os, false);
        std::map<std::string, StorageItem> items;
        // A folder that is not in the file gives an empty map. The file is opened anew on each
        // call, so the result is what close has written and not what the module's own store holds.
        if (file.isFolderExist(name))
            file.getFolder(name)->getKeyValuePairMap(items);
        return items;
    }

    void* lib = nullptr;
    tolvex_initDeviceFactory_fn init = nullptr;
    tolvex_getApGlobalConfig_fn getConfig = nullptr;
    tolvex_setupStorageDb_fn setupStore = nullptr;
    tolvex_setupDeviceFactory_fn setupFactory = nullptr;
    tolvex_closeDeviceFactory_fn close = nullptr;
    void** module = nullptr;
    std::string iniPath;
};

TEST_F(ModuleTest, OnlyTheSystemsNamesAreExported)
{
    // Mangled names of C++ functions and data inside the module, such as _Z12CFRunLoopRunv for
    // CFRunLoopRun(), must not be found. The last lookup must succeed, which also shows that the
    // handle works.
    EXPECT_EQ(dlsym(lib, "_ZN12ApModuleData14g_apModuleDataE"), nullptr);
    EXPECT_EQ(dlsym(lib, "_Z12CFRunLoopRunv"), nullptr);
    EXPECT_EQ(dlsym(lib, "_Z17IOServiceMatchingPKc"), nullptr);
    EXPECT_EQ(dlsym(lib, "_ZN16DeviceMacFactory19createDeviceFactoryEP14ApGlobalConfig"), nullptr);
    EXPECT_NE(dlsym(lib, "getDefaultEnumProductVidPid"), nullptr);
}

TEST_F(ModuleTest, BeforeInitEveryFunctionIsNeutral)
{
    EXPECT_EQ(getConfig(), nullptr);
    EXPECT_EQ(setupStore(iniPath.c_str()), nullptr);
    EXPECT_EQ(setupFactory(), nullptr);
    EXPECT_EQ(*module, nullptr);
    // Closing what was never made is allowed, and TearDown does it once more.
    close();
    EXPECT_EQ(*module, nullptr);
}

TEST_F(ModuleTest, TheRecordHoldsTheServicesAndASecondInitChangesNothing)
{
    init(nullptr);
    ApGlobalConfig* cfg = getConfig();
    ASSERT_NE(cfg, nullptr);
    EXPECT_NE(*module, nullptr);
    EXPECT_NE(cfg->m_debugManager, nullptr);
    EXPECT_NE(cfg->m_timerTools, nullptr);
    ASSERT_NE(cfg->m_devVidPidDb, nullptr);
    EXPECT_TRUE(cfg->m_devVidPidDb->isDeviceGroupVidPid(DralDevGroup_Uvc, kDralUvcMaker1.vid, kDralUvcMaker1.pid));
    DeviceVidPidDbInterface* first = cfg->m_devVidPidDb;
    // The second table is ignored, not taken over: other ends with this test, before TearDown
    // closes the module.
    MyDeviceVidPidDb other;
    init(&other);
    EXPECT_EQ(getConfig(), cfg);
    EXPECT_EQ(cfg->m_devVidPidDb, first);
    EXPECT_EQ(cfg->m_storageDb, nullptr);  // the caller puts the store there
    EXPECT_EQ(cfg->m_deviceFactory, nullptr);
}

TEST_F(ModuleTest, AGivenTableIsUsedAndSurvivesTheClose)
{
    MyDeviceVidPidDb mine;
    init(&mine);
    EXPECT_EQ(getConfig()->m_devVidPidDb, &mine);
    close();
    EXPECT_EQ(getConfig(), nullptr);
    EXPECT_EQ(*module, nullptr);
    // A given table stays the caller's. It is a local object here, so the module may use it until
    // close but must not delete it.
    EXPECT_TRUE(mine.isDeviceGroupVidPid(DralDevGroup_Uvc, kDralUvcMaker1.vid, kDralUvcMaker1.pid));
}

TEST_F(ModuleTest, TheStoreAndTheFactoryAreMadeOnce)
{
    init(nullptr);
    IStorageDb* store = setupStore(iniPath.c_str());
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(setupStore("/tmp/elsewhere.ini"), store);
    IDeviceFactory* factory = setupFactory();
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(setupFactory(), factory);
    EXPECT_EQ(getConfig()->m_deviceFactory, factory);
    // The store was not put into the record here, yet close writes its file, so the module keeps
    // track of it by itself.
    close();
    // Bound to the first path: written there at close.
    EXPECT_EQ(access(iniPath.c_str(), F_OK), 0);
    EXPECT_NE(access("/tmp/elsewhere.ini", F_OK), 0);
}

TEST_F(ModuleTest, CloseWritesTheLoadedDevicesSettingsIntoTheIniFile)
{
    devsim_plug("hid-generic vid=0xd7a0 pid=0x0401 port=1");
    init(nullptr);
    ApGlobalConfig* cfg = getConfig();
    cfg->m_storageDb = setupStore(iniPath.c_str());
    IDeviceFactory* factory = setupFactory();
    ASSERT_NE(factory, nullptr);
    factory->retrieveDevicesInitData();
    IDevHandle* h[4] = {};
    ASSERT_EQ(factory->getSupportedDeviceArray(h, 4), 1);
    h[0]->setDevDebugParam(DevDebugParam_FpgaHvError, 7);

    // Plugged after the load: announced (after the real 800 ms settle), never written.
    RecordingCallback cb;
    auto registration = registered(factory, &cb, true);
    const auto plugged = std::chrono::steady_clock::now();
    devsim_plug("hid-generic vid=0xd7a0 pid=0x0402 port=2");
    ASSERT_TRUE(cb.waitFor(RecordingCallback::Event::Add, 1));
    EXPECT_GE(std::chrono::steady_clock::now() - plugged, std::chrono::milliseconds(800));
    EXPECT_TRUE(registration.release());
    close();

    const auto items = iniFolder("USB#VID_d7a0&PID_0401");
    ASSERT_EQ(items.size(), 24u);
    EXPECT_EQ(items.at("fpgaHvError").getInt(), 7);
    EXPECT_TRUE(iniFolder("USB#VID_d7a0&PID_0402").empty());
}

TEST_F(ModuleTest, InitAndCloseCycleQuickly)
{
    devsim_plug("hid-generic vid=0xd7a0 pid=0x0401 port=1");
    for (int i = 0; i < 50; ++i) {
        const auto begin = std::chrono::steady_clock::now();
        init(nullptr);
        getConfig()->m_storageDb = setupStore(iniPath.c_str());
        IDeviceFactory* factory = setupFactory();
        ASSERT_NE(factory, nullptr);
        IDevHandle* h[2] = {};
        // Exactly one device in every cycle: nothing is registered twice or left over from the
        // cycle before.
        ASSERT_EQ(factory->getSupportedDeviceArray(h, 2), 1) << "cycle " << i;
        factory->retrieveDevicesInitData();
        close();
        ASSERT_EQ(getConfig(), nullptr);
        // A hang guard, not a speed goal: nothing is pending, so the close is at once.
        EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(5)) << "cycle " << i;
    }
}

// The module compiled into the test, with timer tools of the test's own.
TEST(ModuleInProcessTest, TheModulesTimerToolsCanBeGivenAndAreNotOwned)
{
    devsim_unplug_all();
    RecordingTimerTools timer;
    ASSERT_NE(ApModuleData::newApModuleData(nullptr, &timer), nullptr);
    tolvex_initDeviceFactory(nullptr);  // takes the module made above
    ASSERT_EQ(g_apModuleData, ApModuleData::g_apModuleData);
    EXPECT_EQ(tolvex_getApGlobalConfig()->m_timerTools, &timer);
    IDeviceFactory* factory = tolvex_setupDeviceFactory();
    ASSERT_NE(factory, nullptr);
    RecordingCallback cb;
    {
        const ScopedRegistration<IDeviceFactory> registration(factory, &cb, true);
        devsim_plug("hid-generic vid=0xd7a5 pid=0x0301 port=3");
        ASSERT_TRUE(cb.waitFor(RecordingCallback::Event::Add, 1));
        EXPECT_EQ(timer.countSleepMs(800), 1u);
    }
    tolvex_closeDeviceFactory();
    EXPECT_EQ(g_apModuleData, nullptr);
    EXPECT_EQ(ApModuleData::g_apModuleData, nullptr);
    EXPECT_EQ(tolvex_getApGlobalConfig(), nullptr);
    timer.sleep_ms(1);  // still ours
    devsim_unplug_all();
}

// A hot-plug callback still running when the module closes: the close gives up waiting for the
// thread, writes the loaded settings, and keeps everything the thread and its callbacks can reach.
TEST(ModuleInProcessTest, AThreadLeftRunningAtCloseStillFindsWhatItUses)
{
    devsim_unplug_all();
    const std::string iniPath = "/tmp/tolvex-kept-" + std::to_string(getpid()) + ".ini";
    std::remove(iniPath.c_str());
    struct Restore {
        ~Restore() { DeviceMacFactory::setPnpStopWaitMs(ThreadBase::kStopWaitMs); }
    } restore;
    DeviceMacFactory::setPnpStopWaitMs(50);

    devsim_plug("hid-generic vid=0xd7a0 pid=0x0401 port=1");
    tolvex_initDeviceFactory(nullptr);
    ApGlobalConfig* cfg = tolvex_getApGlobalConfig();
    ASSERT_NE(cfg, nullptr);
    cfg->m_storageDb = tolvex_setupStorageDb(iniPath.c_str());
    IDeviceFactory* factory = tolvex_setupDeviceFactory();
    ASSERT_NE(factory, nullptr);
    factory->retrieveDevicesInitData();
    IDevHandle* loaded[2] = {};
    ASSERT_EQ(factory->getSupportedDeviceArray(loaded, 2), 1);
    loaded[0]->setDevDebugParam(DevDebugParam_FpgaHvError, 7);

    // The arrival's callback holds the hot-plug thread until the close has returned, then uses
    // what a client's callback reaches through the record.
    std::mutex mutex;
    std::condition_variable changed;
    bool inside = false;
    bool closed = false;
    bool knowsModel = false;
    int listed = -1;
    RecordingCallback cb;
    cb.onAdd = [&](IDevHandle* h) {
        std::unique_lock<std::mutex> lock(mutex);
        inside = true;
        changed.notify_all();
        changed.wait_for(lock, std::chrono::seconds(30), [&] { return closed; });
        cfg->m_timerTools->sleep_ms(1);
        knowsModel = cfg->m_devVidPidDb->isDeviceGroupVidPid(DralDevGroup_Uvc, h->getVid(), h->getPid());
        cfg->m_debugManager->getDebugLevelItemCount();
        MyDebug::myOutputDebugStringA(MyDebugLevel::PNP_MSG, "arrival of %s", h->getDevHandleString());
        IDevHandle* out[4] = {};
        listed = cfg->m_deviceFactory->getSupportedDeviceArray(out, 4);
    };
    // Unregistered at the end as long as the factory is open; after the close it is kept whole.
    ScopedRegistration<IDeviceFactory> registration(factory, &cb, false, [factory] {
        ApGlobalConfig* open = tolvex_getApGlobalConfig();
        return open && open->m_deviceFactory == factory;
    });
    ASSERT_TRUE(registration.registered());
    // Whatever happens below, the thread is let go and joined before the test ends.
    DevicePnpDetectMac* pnp = static_cast<DeviceMacFactory*>(factory)->getPnpThread();
    ASSERT_NE(pnp, nullptr);
    struct Release {
        std::function<void()> fn;
        ~Release() { fn(); }
    } release{[&] {
        {
            std::lock_guard<std::mutex> lock(mutex);
            closed = true;
        }
        changed.notify_all();
        EXPECT_TRUE(pnp->WaitUntilTerminate(20000));
    }};
    devsim_plug("hid-generic vid=0xd7a0 pid=0x0402 port=2");
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return inside; }));
    }

    tolvex_closeDeviceFactory();
    EXPECT_EQ(tolvex_getApGlobalConfig(), nullptr);
    {
        OsToolsLinux os;
        FileStorage file(0, iniPath, &os, false);
        ASSERT_TRUE(file.isFolderExist("USB#VID_d7a0&PID_0401"));
        EXPECT_EQ(file.getFolder("USB#VID_d7a0&PID_0401")->queryInteger("fpgaHvError", -1), 7);
    }

    release.fn();
    release.fn = [] {};
    ASSERT_TRUE(cb.waitFor(RecordingCallback::Event::Add, 1));
    EXPECT_TRUE(knowsModel);
    EXPECT_EQ(listed, 2);
    EXPECT_TRUE(registration.release());  // the factory was kept with its thread
    devsim_unplug_all();
    std::remove(iniPath.c_str());
}

}  // namespace
