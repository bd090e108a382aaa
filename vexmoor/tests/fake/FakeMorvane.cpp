// A stand-in for libMorvane in the window's unit tests (see FakeMorvaneControl.h).
#include "morvane/exports/MorvaneExports.h"
#include "tolvex/devicedb/DeviceVidPidDbInterface.h"
#include "tolvex/factory/IDeviceFactory.h"
#include "tolvex/factory/IPnpChangeCallback.h"
#include "tolvex/handle/IDevHandle.h"
#include "vexmoor/tests/fake/FakeMorvaneControl.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// What the fake knows about one handle. The entry outlives an unplug: hasWorker then turns false
// while the record and the frame figures stay, and a return of the same handle goes on with them.
struct FakeDevice {
    std::unique_ptr<CtrlItemBag> record;
    bool hasWorker = false;
    int fpsX100 = 0;
    unsigned int elapsedMs = 0;
    long long frames = 0;
};

// Overwrites the record under its own lock, so a reader that takes the lock never sees a
// half-filled one. The lists are cleared first, so a second fill replaces instead of appending and
// a count of 0 leaves a list empty. Counts are not compared with the array sizes; the image must
// keep them in range.
void fill(CtrlItemBag& record, const FakeMorvaneDeviceImage& image, bool ready)
{
    CtrlItemBagLock lock(record);
    record.setDeviceName(image.name);
    record.m_firmwareVersion = image.firmwareVersion;
    record.m_videoSrc = static_cast<QtVideoSrcType>(image.videoSrc);
    record.m_videoSrcList.clear();
    for (int i = 0; i < image.videoSrcCount; ++i)
        record.m_videoSrcList.push_back(static_cast<QtVideoSrcType>(image.videoSrcs[i]));
    record.m_audioExtSrcList.clear();
    for (int i = 0; i < image.extSrcCount; ++i)
        record.m_audioExtSrcList.push_back(static_cast<QtAudioExtSrc>(image.extSrcs[i]));
    record.m_audioMixerSrcList.clear();
    for (int i = 0; i < image.mixCount; ++i)
        record.m_audioMixerSrcList.push_back(static_cast<QtAudioMixerSrc>(image.mixes[i]));
    record.m_audioExtSrc = static_cast<QtAudioExtSrc>(image.audioExtSrc);
    record.m_audioMixerSrc = static_cast<QtAudioMixerSrc>(image.audioMixerSrc);
    record.m_usbTransferMode = static_cast<QtUsbStreamMode>(image.usbTransferMode);
    record.setSeriesNumber(image.seriesNumber);
    record.m_videoSignalInfo = image.signal;
    record.m_initReady = ready ? 1 : 0;
}

class FakeBag final : public IPnpChangeCallback {
public:
    void notifyEnumDevicesComplete(IDevHandle** handles, int count) override
    {
        for (int i = 0; handles && i < count; ++i)
            notifyAddDevice_PnpCtrl(handles[i]);
    }
    void notifyRemoveDevice_PnpCtrl(IDevHandle* handle) override;
    void notifyAddDevice_PnpCtrl(IDevHandle* handle) override;
    void onEnterSuspend_PnpCtrl() override {}
    void onResumeSuspend_PnpCtrl() override {}
};

// Where a record's lock is needed as well, this one is taken first; the opposite order could
// deadlock.
std::recursive_mutex g_mutex;
IApGlobalConfig* g_config = nullptr;
FakeBag* g_bag = nullptr;
// Entries are added by plug notifications and leave only when the interface closes, so record
// pointers handed out stay valid until then.
std::map<IDevHandle*, FakeDevice> g_devices;
std::vector<FakeMorvaneCommand> g_commands;
// When set, a device is filled and ready as soon as it gets a worker; when empty, its record waits
// for fakeMorvane_fillRecord.
std::optional<FakeMorvaneDeviceImage> g_autoImage;
bool g_postResult = true;
FakeMorvaneListHook g_listHook = nullptr;
void* g_listHookContext = nullptr;
int g_listCalls = 0;
int g_initCount = 0;
int g_closeCount = 0;

bool isSupported(IDevHandle* handle)
{
    DeviceVidPidDbInterface* db = g_config ? g_config->m_devVidPidDb : nullptr;
    return handle && db &&
           (db->isDeviceGroupVidPid(DralDevGroup_Uvc, handle->getVid(), handle->getPid()) ||
            db->isDeviceGroupVidPid(DralDevGroup_DralHidCtrl, handle->getVid(), handle->getPid()));
}

void FakeBag::notifyAddDevice_PnpCtrl(IDevHandle* handle)
{
    if (!isSupported(handle))
        return;
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    FakeDevice& device = g_devices[handle];
    if (!device.record)
        device.record = std::make_unique<CtrlItemBag>(handle);
    // A repeated notice must not run the automatic fill again, which would undo changes made by
    // commands since.
    if (device.hasWorker)
        return;
    // A device may be announced when it is no longer on the bus; it then gets a record but takes
    // no commands.
    device.hasWorker = handle->isBusDevExist();
    if (device.hasWorker && g_autoImage)
        fill(*device.record, *g_autoImage, true);
}

void FakeBag::notifyRemoveDevice_PnpCtrl(IDevHandle* handle)
{
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    auto found = g_devices.find(handle);
    if (found == g_devices.end())
        return;
    found->second.hasWorker = false;
    CtrlItemBagLock recordLock(*found->second.record);
    // A device that comes back has to be filled again before it counts as ready.
    found->second.record->m_initReady = 0;
}

// Callers hold g_mutex and use the entry only while they do, since closing erases it.
FakeDevice* findDevice(IDevHandle* handle)
{
    auto found = g_devices.find(handle);
    return found == g_devices.end() ? nullptr : &found->second;
}

}  // namespace

// ---- the ten exports -------------------------------------------------------------------------

void initHidApi_Interface(IApGlobalConfig* config)
{
    FakeBag* bag = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        // Counted before the early return, so repeated and null calls show in
        // fakeMorvane_initCount.
        ++g_initCount;
        if (g_bag || !config)
            return;
        g_config = config;
        bag = g_bag = new FakeBag;
        // Started by a program rather than a test: records read at once (for trying harnesses).
        if (std::getenv("FAKE_MORVANE_AUTO_READY") && !g_autoImage)
            g_autoImage = fakeCaptureImage();
    }
    // As the real bag: the factory is called without the bag's lock (the callbacks take it
    // inside the registry's lock).
    if (config->m_deviceFactory)
        config->m_deviceFactory->registerCallback(bag, true);
}

// Unregisters the bag before deleting it, so the factory is not left with a dangling callback.
// Clearing g_devices destroys the records, which ends the life of pointers obtained from
// getHidDeviceListItem and hid_getCtrlItemBag.
void closeHidApi_Interface()
{
    FakeBag* bag = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        ++g_closeCount;
        bag = g_bag;
    }
    if (!bag)
        return;
    if (g_config->m_deviceFactory)
        g_config->m_deviceFactory->unregisterCallback(bag);
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    g_devices.clear();
    delete g_bag;
    g_bag = nullptr;
    g_config = nullptr;
}

int getHidDeviceListItem(CtrlItemBag** list, int max, bool onlyPresent)
{
    FakeMorvaneListHook hook = nullptr;
    void* context = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        ++g_listCalls;
        hook = g_listHook;
        context = g_listHookContext;
    }
    // The hook runs before the list is read and without g_mutex, so it can change the devices, or
    // wait for another thread that does, and this very call returns the changed set.
    if (hook)
        hook(context);
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    int stored = 0;
    for (auto& [handle, device] : g_devices) {
        // With 3 matching devices and max 2 the call stores 2 and returns 2. The order is that of
        // the handle addresses in the map, not of plugging.
        if (stored >= max)
            break;
        if (onlyPresent && !handle->isBusDevExist())
            continue;
        list[stored++] = device.record.get();
    }
    return stored;
}

// An unknown handle returns false and leaves the outputs untouched; a known one without a worker
// also returns false but sets them to 0.
bool hid_getFrameRateFromFw(IDevHandle* handle, int* fpsX100, unsigned int* elapsedMs, long long* frames)
{
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    FakeDevice* device = findDevice(handle);
    if (!device)
        return false;
    *fpsX100 = device->hasWorker ? device->fpsX100 : 0;
    *elapsedMs = device->hasWorker ? device->elapsedMs : 0;
    *frames = device->hasWorker ? device->frames : 0;
    return device->hasWorker;
}

#if !defined(FAKE_MORVANE_WITHOUT_POST_CMD)
// Compiled out when FAKE_MORVANE_WITHOUT_POST_CMD is defined, which gives a library that lacks
// this name.
bool hid_postCmd(IDevHandle* handle, RemoteCtrlCmdID id, void* first, void* second)
{
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    FakeDevice* device = findDevice(handle);
    if (!device || !device->hasWorker)
        return false;
    // Logged before g_postResult is looked at, so a refused command still counts, whereas one for
    // an unknown or unplugged device leaves no trace. The pointers carry plain integers and are
    // stored as numbers.
    g_commands.push_back({handle, id, static_cast<long long>(reinterpret_cast<intptr_t>(first)),
                          static_cast<long long>(reinterpret_cast<intptr_t>(second))});
    if (!g_postResult)
        return false;
    // The stores a worker makes when it runs the command.
    CtrlItemBag& record = *device->record;
    CtrlItemBagLock recordLock(record);
    // Any other id is logged and accepted without changing the record.
    if (id == REMOTE_CMD_AUDIO_INPUT) {
        record.m_audioExtSrc = static_cast<QtAudioExtSrc>(RemoteCmdData::argToInt(first));
        record.m_audioMixerSrc = static_cast<QtAudioMixerSrc>(RemoteCmdData::argToInt(second));
    } else if (id == REMOTE_CMD_VIDEO_INPUT) {
        record.m_videoSrc = static_cast<QtVideoSrcType>(RemoteCmdData::argToInt(first));
    } else if (id == REMOTE_CMD_USB_TRANSFER_MODE) {
        record.m_usbTransferMode = static_cast<QtUsbStreamMode>(RemoteCmdData::argToInt(first));
    }
    return true;
}
#endif

CtrlItemBag* hid_getCtrlItemBag(IDevHandle* handle)
{
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    FakeDevice* device = findDevice(handle);
    return device ? device->record.get() : nullptr;
}

// With no known device the answer is true once the interface is initialised. An unplugged device
// keeps its entry with m_initReady 0, so it holds the answer at false.
bool hid_isDevicesInitReady()
{
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    if (!g_bag)
        return false;
    for (auto& [handle, device] : g_devices) {
        CtrlItemBagLock recordLock(*device.record);
        if (!device.record->m_initReady)
            return false;
    }
    return true;
}

void hid_resetDevice(IDevHandle*) {}

void hid_queryClose() {}

bool hid_canClose()
{
    return true;
}

// ---- controls --------------------------------------------------------------------------------

FAKE_EXPORT void fakeMorvane_reset()
{
    // Leaves g_devices, g_bag and g_config alone, as those belong to the init and close calls.
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    g_commands.clear();
    g_autoImage.reset();
    g_postResult = true;
    g_listHook = nullptr;
    g_listHookContext = nullptr;
    g_listCalls = 0;
    g_initCount = 0;
    g_closeCount = 0;
}

FAKE_EXPORT void fakeMorvane_setAutoReady(const FakeMorvaneDeviceImage* image)
{
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    if (image)
        g_autoImage = *image;
    else
        g_autoImage.reset();
}

FAKE_EXPORT void fakeMorvane_fillRecord(CtrlItemBag* record, const FakeMorvaneDeviceImage* image, int ready)
{
    if (record && image)
        fill(*record, *image, ready != 0);
}

FAKE_EXPORT void fakeMorvane_setPostResult(int ok)
{
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    g_postResult = ok != 0;
}

FAKE_EXPORT int fakeMorvane_commandCount()
{
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    return static_cast<int>(g_commands.size());
}

FAKE_EXPORT int fakeMorvane_command(int index, FakeMorvaneCommand* out)
{
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    // With 3 logged commands the valid indexes are 0 to 2, oldest first; for others out is not
    // written.
    if (index < 0 || index >= static_cast<int>(g_commands.size()) || !out)
        return 0;
    *out = g_commands[static_cast<std::size_t>(index)];
    return 1;
}

FAKE_EXPORT void fakeMorvane_clearCommands()
{
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    g_commands.clear();
}

FAKE_EXPORT void fakeMorvane_setFrameStats(IDevHandle* handle, int fpsX100, unsigned int elapsedMs, long long frames)
{
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    // Figures for an unknown handle are dropped, and those of an unplugged one show only after it
    // returns.
    if (FakeDevice* device = findDevice(handle)) {
        device->fpsX100 = fpsX100;
        device->elapsedMs = elapsedMs;
        device->frames = frames;
    }
}

FAKE_EXPORT void fakeMorvane_setListHook(FakeMorvaneListHook hook, void* context)
{
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    // Hook and context change under one lock, so a list call never pairs a new hook with an old
    // context.
    g_listHook = hook;
    g_listHookContext = context;
}

FAKE_EXPORT int fakeMorvane_listCallCount()
{
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    return g_listCalls;
}

FAKE_EXPORT int fakeMorvane_initCount()
{
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    return g_initCount;
}

FAKE_EXPORT int fakeMorvane_closeCount()
{
    // Closing does not reset the count, so it can be read after the window is gone, as long as the
    // library stays loaded.
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    return g_closeCount;
}
