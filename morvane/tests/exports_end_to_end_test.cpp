// libMorvane.dylib end to end, as the program uses it: libTolvex.dylib and libMorvane.dylib
// opened with dlopen and bound by name, the configuration record from libTolvex handed to
// initHidApi_Interface, the devices on the simulated bus followed through libTolvex's hot-plug
// thread (real timer tools: an arrival settles 800 ms).
#define MORVANE_EXPORTS_TYPES_ONLY
#include "morvane/exports/MorvaneExports.h"
#include "morvane/descriptors/MyHidReport.h"
#include "morvane/loader/LibUsb_LoadLib.h"
#include "morvane/tests/support/SimulatedBus.h"
#include "tolvex/devicedb/DralDeviceIds.h"
#include "tolvex/factory/IDeviceFactory.h"
#include "tolvex/handle/IDevHandle.h"
#include "tolvex/module/TolvexExports.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dirent.h>
#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Polls done every 5 ms until it holds or the timeout passes. The predicate runs before the
// deadline is looked at, so it is tried at least once and a condition that already holds costs no
// sleep. The steady clock keeps a change of the system time from stretching or cutting the wait.
template <typename Predicate>
bool waitFor(Predicate done, std::chrono::milliseconds timeout = 15s)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Entry points of libMorvane looked up by name at run time, so the test exercises the exported
// names and not a linked copy. The pointers are usable only after open() has returned true and
// until the handle is closed.
struct MorvaneLibrary {
    void* handle = nullptr;
    InitHidApi_InterfaceFn init = nullptr;
    CloseHidApi_InterfaceFn close = nullptr;
    GetHidDeviceListItemFn list = nullptr;
    Hid_getFrameRateFromFwFn frameRate = nullptr;
    Hid_postCmdFn postCmd = nullptr;
    Hid_getCtrlItemBagFn record = nullptr;
    Hid_isDevicesInitReadyFn initReady = nullptr;
    Hid_resetDeviceFn reset = nullptr;
    Hid_queryCloseFn queryClose = nullptr;
    Hid_canCloseFn canClose = nullptr;

    // Fn is deduced from the member passed in, so the cast follows the member's declared type.
    // dlsym returns an untyped address: a name paired with the wrong member compiles and fails
    // only when called.
    template <typename Fn>
    void bind(Fn& fn, const char* name)
    {
        fn = reinterpret_cast<Fn>(dlsym(handle, name));
    }
    bool open()
    {
        // RTLD_NOW resolves the library's undefined functions here, so a missing one fails the
        // open and not a later call. RTLD_LOCAL keeps its symbols out of the global lookup, which
        // leaves this handle as the way to reach them.
        handle = dlopen(MORVANE_DYLIB_PATH, RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return false;
        bind(init, "initHidApi_Interface");
        bind(close, "closeHidApi_Interface");
        bind(list, "getHidDeviceListItem");
        bind(frameRate, "hid_getFrameRateFromFw");
        bind(postCmd, "hid_postCmd");
        bind(record, "hid_getCtrlItemBag");
        bind(initReady, "hid_isDevicesInitReady");
        bind(reset, "hid_resetDevice");
        bind(queryClose, "hid_queryClose");
        bind(canClose, "hid_canClose");
        // One export that is not found leaves its pointer null and fails the whole open, so the
        // tests call the pointers without checking them.
        return init && close && list && frameRate && postCmd && record && initReady && reset &&
               queryClose && canClose;
    }
};

// The same for libTolvex, which supplies the configuration record, the store and the device
// factory that libMorvane works on.
struct TolvexLibrary {
    void* handle = nullptr;
    tolvex_initDeviceFactory_fn init = nullptr;
    tolvex_getApGlobalConfig_fn config = nullptr;
    tolvex_setupStorageDb_fn setupStore = nullptr;
    tolvex_setupDeviceFactory_fn setupFactory = nullptr;
    tolvex_closeDeviceFactory_fn close = nullptr;

    bool open()
    {
        handle = dlopen(TOLVEX_DYLIB_PATH, RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return false;
        init = reinterpret_cast<tolvex_initDeviceFactory_fn>(dlsym(handle, "tolvex_initDeviceFactory"));
        config = reinterpret_cast<tolvex_getApGlobalConfig_fn>(dlsym(handle, "tolvex_getApGlobalConfig"));
        setupStore = reinterpret_cast<tolvex_setupStorageDb_fn>(dlsym(handle, "tolvex_setupStorageDb"));
        setupFactory = reinterpret_cast<tolvex_setupDeviceFactory_fn>(dlsym(handle, "tolvex_setupDeviceFactory"));
        close = reinterpret_cast<tolvex_closeDeviceFactory_fn>(dlsym(handle, "tolvex_closeDeviceFactory"));
        return init && config && setupStore && setupFactory && close;
    }
};

// Each test gets freshly opened libraries, an empty bus and its own settings file. Tests plug
// devices before or after start(), which brings both libraries up; TearDown undoes whatever part
// of this was reached.
class EndToEnd : public testing::Test {
protected:
    void SetUp() override
    {
        m_loader = std::make_unique<LibUsb_LoadLib>();
        // A skip here ends SetUp with both library handles still null. TearDown runs all the same,
        // which is why it checks each handle and m_started.
        if (!m_bus.bind(*m_loader))
            GTEST_SKIP() << "the simulated libusb is not beside the test executable";
        // The tests compare exact numbers of records, so no device from elsewhere may be on the
        // bus.
        m_bus.unplugAll();
        ASSERT_TRUE(m_tolvex.open()) << dlerror();
        ASSERT_TRUE(m_morvane.open()) << dlerror();
        // The process id keeps test processes running side by side apart. Tests within one process
        // share the path, so the file is removed both before and after each test.
        m_iniPath = testing::TempDir() + "morvane-e2e-" + std::to_string(getpid()) + ".ini";
        std::remove(m_iniPath.c_str());
    }
    void TearDown() override
    {
        // The close functions are called only if start() got as far as the factory. libMorvane
        // goes first because it works on the record and device handles that belong to libTolvex,
        // and both are closed before their code is unloaded by dlclose.
        if (m_started) {
            m_morvane.close();
            m_tolvex.close();
        }
        if (m_morvane.handle)
            dlclose(m_morvane.handle);
        if (m_tolvex.handle)
            dlclose(m_tolvex.handle);
        // The bus is reached through the library m_loader holds, so it has to be emptied before
        // the loader is released.
        m_bus.unplugAll();
        m_loader.reset();
        std::remove(m_iniPath.c_str());
    }

    // The program's start: libTolvex's record, store and factory, then libMorvane on the record.
    void start()
    {
        m_tolvex.init(nullptr);
        m_config = m_tolvex.config();
        ASSERT_NE(m_config, nullptr);
        // The store goes into the record before the factory is set up and before libMorvane is
        // given the record.
        m_config->m_storageDb = m_tolvex.setupStore(m_iniPath.c_str());
        ASSERT_NE(m_tolvex.setupFactory(), nullptr);
        // Set before libMorvane's init: from here on there is a factory to close, and closing
        // libMorvane without an init is harmless, as the first test checks.
        m_started = true;
        m_morvane.init(m_config);
    }

    // Returns pointers to the live records, not copies, for at most 16 devices. With onlyPresent
    // false, records of devices that have been unplugged are included.
    std::vector<CtrlItemBag*> records(bool onlyPresent)
    {
        CtrlItemBag* list[16] = {};
        const int n = m_morvane.list(list, 16, onlyPresent);
        return std::vector<CtrlItemBag*>(list, list + n);
    }
    // A consistent copy of a live record, as the program takes it.
    static CtrlItemBag copyOf(const CtrlItemBag* live)
    {
        CtrlItemBag copy;
        copy.copySharedFrom(*live);
        return copy;
    }
    // The record of the one present device, once its worker has read it.
    CtrlItemBag* waitForReadyDevice(size_t present = 1)
    {
        // Stays null when the wait runs out, so callers assert on the result before using it.
        CtrlItemBag* found = nullptr;
        waitFor([&] {
            // The count is checked first because initReady() is also true when no device is
            // present; without it the wait could end before the arrival was noticed. With two
            // devices expected, the first of the list is returned.
            std::vector<CtrlItemBag*> now = records(true);
            if (now.size() != present || !m_morvane.initReady())
                return false;
            found = now[0];
            return true;
        });
        return found;
    }
    // Sends a text command to the simulated device itself, bypassing both libraries, so a test can
    // compare what the hardware holds with what the record says. A refused command fails the test
    // but does not stop it.
    std::string command(int device, const std::string& line)
    {
        bool ok = false;
        std::string reply = m_bus.command(device, line, &ok);
        EXPECT_TRUE(ok) << line;
        return reply;
    }

    std::unique_ptr<LibUsb_LoadLib> m_loader;
    SimulatedBus m_bus;
    TolvexLibrary m_tolvex;
    MorvaneLibrary m_morvane;
    IApGlobalConfig* m_config = nullptr;
    std::string m_iniPath;
    bool m_started = false;
};

TEST_F(EndToEnd, EveryExportIsNeutralBeforeInitAndAfterClose)
{
    auto neutral = [&] {
        // Marker values that no export would produce: if they are unchanged after the calls, the
        // outputs were left alone.
        CtrlItemBag* list[2] = {reinterpret_cast<CtrlItemBag*>(0x1), nullptr};
        EXPECT_EQ(m_morvane.list(list, 2, false), 0);
        EXPECT_EQ(list[0], reinterpret_cast<CtrlItemBag*>(0x1));
        int fps = 7;
        unsigned elapsed = 7;
        long long frames = 7;
        // An address with no object behind it. The exports have to turn it down without reading
        // through it.
        IDevHandle* someone = reinterpret_cast<IDevHandle*>(0x1000);
        EXPECT_FALSE(m_morvane.frameRate(someone, &fps, &elapsed, &frames));
        EXPECT_EQ(fps, 7);
        EXPECT_FALSE(m_morvane.postCmd(someone, REMOTE_CMD_AUDIO_INPUT, nullptr, nullptr));
        EXPECT_EQ(m_morvane.record(someone), nullptr);
        EXPECT_FALSE(m_morvane.initReady());
        // These two return nothing, so the check is that they come back, and that a close request
        // with nothing running leaves canClose() true.
        m_morvane.reset(someone);
        m_morvane.queryClose();
        EXPECT_TRUE(m_morvane.canClose());
    };
    neutral();
    // A close without an init before it must have no effect on the start that follows.
    m_morvane.close();
    start();
    m_morvane.init(m_config);  // a second init does nothing
    EXPECT_TRUE(m_morvane.initReady()) << "no device: every device is ready";
    EXPECT_TRUE(m_morvane.canClose());
    m_morvane.close();
    neutral();
    m_morvane.close();  // twice: nothing
    // A new bag after a close.
    m_morvane.init(m_config);
    EXPECT_TRUE(m_morvane.canClose());
}

TEST_F(EndToEnd, HidapiIsReachableThroughTheLibraryAndNoLibusbNameIs)
{
    const char* hidapi[] = {"hid_init", "hid_exit", "hid_enumerate", "hid_free_enumeration",
                            "hid_open", "hid_open_path", "hid_write", "hid_read_timeout", "hid_read",
                            "hid_set_nonblocking", "hid_send_feature_report", "hid_get_feature_report",
                            "hid_close", "hid_get_manufacturer_string", "hid_get_product_string",
                            "hid_get_serial_number_string", "hid_get_indexed_string", "hid_error",
                            "hid_report_read", "hid_report_write"};
    // dlsym on a library handle also searches the libraries it depends on, so these names are
    // found even where libMorvane does not define them. dladdr below then tells which file an
    // address really lies in.
    for (const char* name : hidapi)
        EXPECT_NE(dlsym(m_morvane.handle, name), nullptr) << name;
    Dl_info info{};
    ASSERT_NE(dladdr(dlsym(m_morvane.handle, "hid_open"), &info), 0);
    EXPECT_EQ(std::string(info.dli_fname).find("libMorvane"), std::string::npos)
        << "HIDAPI's own function, not a copy in libMorvane";
    ASSERT_NE(dladdr(dlsym(m_morvane.handle, "hid_report_read"), &info), 0);
    EXPECT_NE(std::string(info.dli_fname).find("libMorvane"), std::string::npos);
    // The vendor report family's default table, as data of the library.
    const auto* table = static_cast<const MyHidReport*>(dlsym(m_morvane.handle, "g_zt410DefaultPidReport"));
    ASSERT_NE(table, nullptr);
    ASSERT_NE(dladdr(table, &info), 0);
    EXPECT_NE(std::string(info.dli_fname).find("libMorvane"), std::string::npos);
    // Compares the exported table entry by entry with the one this test refers to directly.
    for (int i = 0; i < kVendorHidReportCount; ++i) {
        EXPECT_EQ(table[i].reportId, g_zt410DefaultPidReport[i].reportId) << i;
        EXPECT_EQ(table[i].kind, g_zt410DefaultPidReport[i].kind) << i;
        EXPECT_EQ(table[i].size, g_zt410DefaultPidReport[i].size) << i;
    }
    for (const char* name : {"g_libusb", "g_hidDeviceBag", "_ZN12HidDeviceBagC1EP14ApGlobalConfigPFP13IDevUsbDriverP10IDevHandleS1_E"}) {
        void* symbol = dlsym(m_morvane.handle, name);
        // Not finding the name passes, and so does finding it in a dependency. Only a definition
        // inside libMorvane fails.
        if (symbol) {
            ASSERT_NE(dladdr(symbol, &info), 0);
            EXPECT_EQ(std::string(info.dli_fname).find("libMorvane"), std::string::npos) << name;
        }
    }
}

// What the kernel calls each thread of this process (as top -H and perf show them).
std::vector<std::string> osThreadNames()
{
    // Linux lists each thread of the process as a directory under /proc/self/task, with its name
    // in the file comm. Where that directory cannot be opened the result is empty.
    std::vector<std::string> names;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (const dirent* task = readdir(tasks)) {
            // Skips the entries "." and "..", which are not threads.
            if (task->d_name[0] == '.')
                continue;
            const std::string comm = std::string("/proc/self/task/") + task->d_name + "/comm";
            // A thread can end between the listing and this open; it is then left out.
            if (std::FILE* f = std::fopen(comm.c_str(), "r")) {
                // Large enough for the 15 characters of a name, the newline and the terminator, 17
                // bytes in all.
                char line[32] = {};
                if (std::fgets(line, sizeof line, f))
                    names.emplace_back(line, std::strcspn(line, "\n"));
                std::fclose(f);
            }
        }
        closedir(tasks);
    }
    return names;
}

TEST_F(EndToEnd, TheLibrariesThreadsCarryTheirNamesInTheOs)
{
    ASSERT_GT(m_bus.plug("capture"), 0);
    start();
    CtrlItemBag* live = waitForReadyDevice();
    ASSERT_NE(live, nullptr);
    // The prefix is 12 characters long, so after the cut to 15 only the first three characters of
    // the handle string are compared.
    const std::string worker = std::string("UvcRwThread_") + live->m_devHandle->getDevHandleString();
    // The hot-plug thread of libTolvex, the libusb event thread and the device's worker, each cut
    // to the 15 characters Linux keeps.
    const std::vector<std::string> names = osThreadNames();
    EXPECT_THAT(names, testing::Contains("DevCtrlQueueMac"));
    EXPECT_THAT(names, testing::Contains("LibUsbThread_Hi"));
    EXPECT_THAT(names, testing::Contains(worker.substr(0, 15)));
}

TEST_F(EndToEnd, FollowsTheDeviceShowsItsStateAndMeasuresItsFrameRate)
{
    const int device = m_bus.plug("capture product=Capture-E2E fw=1.4.2.7 locked=1 width=1280 height=720 fps=50");
    ASSERT_GT(device, 0);
    start();
    CtrlItemBag* live = waitForReadyDevice();
    ASSERT_NE(live, nullptr);
    IDevHandle* handle = live->m_devHandle;
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(m_morvane.record(handle), live);
    CtrlItemBag state = copyOf(live);
    EXPECT_STREQ(state.m_deviceName, "Capture-E2E");
    EXPECT_EQ(state.m_firmwareVersion, 1040207);
    EXPECT_EQ(state.m_videoSrcList, (std::vector<QtVideoSrcType>{QT_VIDEO_SRC_HDMI}));
    // The video signal is polled for separately from readiness. Once the width is there, a fresh
    // copy is taken so that height, rate and lock come from the same moment.
    ASSERT_TRUE(waitFor([&] { return copyOf(live).m_videoSignalInfo.m_width == 1280; }));
    state = copyOf(live);
    EXPECT_EQ(state.m_videoSignalInfo.m_height, 720);
    EXPECT_EQ(state.m_videoSignalInfo.m_fpsX100, 5000);
    EXPECT_TRUE(state.m_videoSignalInfo.m_bSignalLock);

    int fps = -1;
    unsigned elapsed = 0;
    long long frames = 0;
    ASSERT_TRUE(m_morvane.frameRate(handle, &fps, &elapsed, &frames));
    // The call already succeeds while the rate is still 0, so the wait is for a rate other than 0.
    // The unit is hundredths of a frame per second: 5000 with a tolerance of 50 accepts 49.50 to
    // 50.50.
    ASSERT_TRUE(waitFor([&] { return m_morvane.frameRate(handle, &fps, &elapsed, &frames) && fps != 0; }, 20s));
    EXPECT_NEAR(fps, 5000, 50) << "within 1% of the simulated rate; " << frames << " frames in " << elapsed << " ms";

    // A device libTolvex knows but that is not of group 4 or 6 (a Qm70x) gets no record.
    ASSERT_GT(m_bus.plug("hid-generic vid=0xd7a0 pid=0x0301 port=3"), 0);
    IDevHandle* other = nullptr;
    // Waits until libTolvex itself lists the second device as present. Otherwise the refusals
    // below could merely mean that it had not been noticed yet.
    ASSERT_TRUE(waitFor([&] {
        IDevHandle* all[8] = {};
        const int n = m_config->m_deviceFactory->getSupportedDeviceArray(all, 8);
        for (int i = 0; i < n; ++i)
            if (all[i]->getPid() == kDralQm70xMaker1.pid && all[i]->isBusDevExist())
                other = all[i];
        return other != nullptr;
    }));
    EXPECT_FALSE(m_morvane.postCmd(other, REMOTE_CMD_AUDIO_INPUT, nullptr, nullptr));
    EXPECT_EQ(m_morvane.record(other), nullptr);
    EXPECT_EQ(records(false).size(), 1u);

    // queryClose() only asks for the close; canClose() is polled until it allows it.
    m_morvane.queryClose();
    ASSERT_TRUE(waitFor([&] { return m_morvane.canClose(); }));
}

TEST_F(EndToEnd, AudioInputCommandReachesRegisterEight)
{
    const int device = m_bus.plug("capture");
    ASSERT_GT(device, 0);
    start();
    CtrlItemBag* live = waitForReadyDevice();
    ASSERT_NE(live, nullptr);
    ASSERT_TRUE(m_morvane.postCmd(live->m_devHandle, REMOTE_CMD_AUDIO_INPUT,
                                  RemoteCmdData::intToArg(QT_AUDIO_EXT_SRC_MICROPHONE),
                                  RemoteCmdData::intToArg(QT_AUDIO_MIXER_SRC_HDMI_EXT)));
    // A true result from postCmd does not mean the device has been written yet, so the register is
    // polled. Microphone with the HDMI and external mix reads back as 04.
    ASSERT_TRUE(waitFor([&] { return command(device, "i2c-read 0x55 8 1") == "04"; }));
    CtrlItemBag state = copyOf(live);
    EXPECT_EQ(state.m_audioExtSrc, QT_AUDIO_EXT_SRC_MICROPHONE);
    EXPECT_EQ(state.m_audioMixerSrc, QT_AUDIO_MIXER_SRC_HDMI_EXT);
    ASSERT_TRUE(m_morvane.postCmd(live->m_devHandle, REMOTE_CMD_VIDEO_INPUT,
                                  RemoteCmdData::intToArg(QT_VIDEO_SRC_SDI), nullptr));
    ASSERT_TRUE(waitFor([&] { return copyOf(live).m_videoSrc == QT_VIDEO_SRC_SDI; }, 5s));
}

TEST_F(EndToEnd, TransferModeChangeResetsTheDeviceAndANewWorkerReadsTheModeBack)
{
    const int device = m_bus.plug("capture mode=bulk reset_delay_ms=300");
    ASSERT_GT(device, 0);
    start();
    CtrlItemBag* live = waitForReadyDevice();
    ASSERT_NE(live, nullptr);
    EXPECT_EQ(copyOf(live).m_usbTransferMode, QT_USB_STREAM_MODE_BULK);
    IDevHandle* handle = live->m_devHandle;

    ASSERT_TRUE(m_morvane.postCmd(handle, REMOTE_CMD_USB_TRANSFER_MODE,
                                  RemoteCmdData::intToArg(QT_USB_STREAM_MODE_ISOCHRONOUS), nullptr));
    // The three waits follow the reset in order: device gone, record no longer ready, both back.
    // Going straight to the last one would succeed at once on the state from before the reset.
    ASSERT_TRUE(waitFor([&] { return !handle->isBusDevExist(); })) << "the device left with its reset";
    ASSERT_TRUE(waitFor([&] { return !copyOf(live).isInitReady(); })) << "the worker ended";
    // Cleared after the old worker has ended, so that the first entry read below comes from the
    // new one.
    m_bus.clearLog();
    // initReady() alone would also hold while the device is away, so the device's presence and
    // this record's own state are required too.
    ASSERT_TRUE(waitFor([&] { return handle->isBusDevExist() && m_morvane.initReady() && copyOf(live).isInitReady(); }));
    EXPECT_EQ(m_morvane.record(handle), live) << "the record pointer stays";
    EXPECT_EQ(copyOf(live).m_usbTransferMode, QT_USB_STREAM_MODE_ISOCHRONOUS);
    std::vector<std::string> traffic = m_bus.vendorReports(device);
    ASSERT_GE(traffic.size(), 2u);
    EXPECT_EQ(traffic[0], "set 9 55 00 07") << "the new worker's command set read the mode first";
    EXPECT_NE(command(device, "status").find("iso"), std::string::npos);
}

TEST_F(EndToEnd, UnplugAndReplugKeepTheRecordAndReadTheDeviceAgain)
{
    int device = m_bus.plug("capture product=First port=2");
    ASSERT_GT(device, 0);
    start();
    CtrlItemBag* live = waitForReadyDevice();
    ASSERT_NE(live, nullptr);
    IDevHandle* handle = live->m_devHandle;

    m_bus.unplug(device);
    ASSERT_TRUE(waitFor([&] { return records(true).empty(); }));
    EXPECT_EQ(records(false).size(), 1u);
    EXPECT_STREQ(copyOf(live).m_deviceName, "First") << "the record keeps its last values";
    // The record outlives the unplug, but commands for an absent device are refused.
    EXPECT_FALSE(m_morvane.postCmd(handle, REMOTE_CMD_VIDEO_INPUT, nullptr, nullptr));
    EXPECT_TRUE(m_morvane.initReady());

    // Plugged into the same port as before, which lets the second device take over the handle and
    // record of the first.
    device = m_bus.plug("capture product=Second port=2");
    ASSERT_GT(device, 0);
    // The old name stays in the record until the device is read again, so the new name shows that
    // the reading took place.
    ASSERT_TRUE(waitFor([&] { return std::string(copyOf(live).m_deviceName) == "Second"; }));
    EXPECT_EQ(records(true), (std::vector<CtrlItemBag*>{live}));
    EXPECT_EQ(m_morvane.record(handle), live);
}

TEST_F(EndToEnd, TwoDevicesEachGetTheirOwnRecordAndCommands)
{
    const int first = m_bus.plug("capture product=Left port=1");
    const int second = m_bus.plug("capture product=Right port=2");
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    start();
    ASSERT_NE(waitForReadyDevice(2), nullptr);
    std::vector<CtrlItemBag*> both = records(true);
    ASSERT_EQ(both.size(), 2u);
    // The list is ordered by handle address, not by the order of plugging. The records are
    // therefore told apart by device name below.
    EXPECT_LT(both[0]->m_devHandle, both[1]->m_devHandle);
    CtrlItemBag* right = std::string(copyOf(both[0]).m_deviceName) == "Right" ? both[0] : both[1];
    CtrlItemBag* left = right == both[0] ? both[1] : both[0];
    EXPECT_STREQ(copyOf(left).m_deviceName, "Left");

    ASSERT_TRUE(m_morvane.postCmd(right->m_devHandle, REMOTE_CMD_AUDIO_INPUT,
                                  RemoteCmdData::intToArg(QT_AUDIO_EXT_SRC_LINE_IN),
                                  RemoteCmdData::intToArg(QT_AUDIO_MIXER_SRC_EXT)));
    // Line-in with the external source alone reads back as 01 on the second device. The first must
    // still hold 00 and its HDMI mixer setting, which shows that the command went to one device
    // only.
    ASSERT_TRUE(waitFor([&] { return command(second, "i2c-read 0x55 8 1") == "01"; }));
    EXPECT_EQ(command(first, "i2c-read 0x55 8 1"), "00");
    EXPECT_EQ(copyOf(left).m_audioMixerSrc, QT_AUDIO_MIXER_SRC_HDMI);
}

}  // namespace
