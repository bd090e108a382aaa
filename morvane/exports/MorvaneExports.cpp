// The ten exported functions of libMorvane over the one module-wide device bag.
#include "morvane/exports/MorvaneExports.h"

#include "common/debug/MyDebug.h"
#include "common/os/OsToolsLinux.h"
#include "morvane/bag/HidDeviceBag.h"
#include "morvane/exports/MorvaneModule.h"

#include <exception>

// Doubles as the mark of being initialised: the exported functions test it before they use the
// bag.
HidDeviceBag* g_hidDeviceBag = nullptr;
// Borrowed from the configuration record and never deleted here, unlike the bag and g_osTools.
ITimerToolsInterface* g_timerTools = nullptr;
OsToolsLinux* g_osTools = nullptr;

namespace {

// Read when initHidApi_Interface creates the bag, so a maker set later has no effect on an
// existing one.
DevUsbDriverMaker g_driverMaker = nullptr;

}  // namespace

void setMorvaneDriverMakerForTests(DevUsbDriverMaker maker) { g_driverMaker = maker; }

extern "C" {

void initHidApi_Interface(IApGlobalConfig* config)
{
    if (g_hidDeviceBag || !config)
        return;
    // Set before anything is created, so that a failure below can be logged.
    MyDebug::setDebugInterface(config->m_debugManager);
    try {
        g_osTools = new OsToolsLinux();
        g_timerTools = config->m_timerTools;
        g_hidDeviceBag = new HidDeviceBag(config, g_driverMaker);
    } catch (const std::exception& e) {
        MyDebug::myOutputDebugStringA(MyDebugLevel::DLL_MAIN_MSG, "***** initHidApi_Interface failed: %s", e.what());
        // A throwing constructor leaves g_hidDeviceBag null, so the other functions keep answering
        // as before initialisation and a later call can try again. No exception of this kind
        // crosses the C interface.
        delete g_osTools;
        g_osTools = nullptr;
        g_timerTools = nullptr;
    }
}

void closeHidApi_Interface()
{
    if (!g_hidDeviceBag)
        return;
    // The bag goes first, while the tools and the log interface are still in place for its
    // teardown.
    delete g_hidDeviceBag;
    g_hidDeviceBag = nullptr;
    g_timerTools = nullptr;
    delete g_osTools;
    g_osTools = nullptr;
    // The debug manager is libTolvex's: this library's log lets go of it.
    MyDebug::setDebugInterface(nullptr);
}

int getHidDeviceListItem(CtrlItemBag** list, int max, bool onlyPresent)
{
    return g_hidDeviceBag ? g_hidDeviceBag->getDeviceListItem(list, max, onlyPresent) : 0;
}

bool hid_getFrameRateFromFw(IDevHandle* device, int* fpsX100, unsigned int* elapsedMs,
                            long long* totalFrames)
{
    // The outputs are passed on as references, so null pointers must be refused here.
    if (!g_hidDeviceBag || !fpsX100 || !elapsedMs || !totalFrames)
        return false;
    return g_hidDeviceBag->getFrameRateFromFw(device, *fpsX100, *elapsedMs, *totalFrames);
}

bool hid_postCmd(IDevHandle* device, RemoteCtrlCmdID id, void* first, void* second)
{
    return g_hidDeviceBag && g_hidDeviceBag->postCmd(device, id, first, second);
}

CtrlItemBag* hid_getCtrlItemBag(IDevHandle* device)
{
    return g_hidDeviceBag ? g_hidDeviceBag->getCtrlItemBag(device) : nullptr;
}

bool hid_isDevicesInitReady()
{
    return g_hidDeviceBag && g_hidDeviceBag->isDevicesInitReady();
}

void hid_resetDevice(IDevHandle* device)
{
    if (g_hidDeviceBag)
        g_hidDeviceBag->resetDevice(device);
}

void hid_queryClose()
{
    if (g_hidDeviceBag)
        g_hidDeviceBag->queryClose();
}

bool hid_canClose()
{
    // Without a bag there is nothing to wait for, so the answer is true, unlike in the other
    // queries.
    return !g_hidDeviceBag || g_hidDeviceBag->canClose();
}

}  // extern "C"
