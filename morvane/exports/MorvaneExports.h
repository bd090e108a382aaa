// The ten exported functions of libMorvane, with plain (unmangled) names, and the types of the
// pointers that a program binds them to with dlsym. The library defines them; a program includes
// this header for the types only and never links the library.
//
//   initHidApi_Interface(config)       creates the device bag on the configuration record (after
//                                      libTolvex has set up its device factory); a second call
//                                      while the bag exists does nothing.
//   closeHidApi_Interface()            destroys the bag: every worker and driver, then libusb and
//                                      HIDAPI. The CtrlItemBag pointers handed out die with it.
//   getHidDeviceListItem(list, max, onlyPresent)
//                                      stores at most max record pointers (ascending handle
//                                      order; only present devices when onlyPresent) and returns
//                                      how many it stored.
//   hid_getFrameRateFromFw(device, &fpsX100, &elapsedMs, &frames)
//                                      the frame rate measured from the device's frame counter
//                                      (hundredths; 0 until the first measurement), the
//                                      milliseconds and frames since the measurement started;
//                                      false with zeros for a device without a worker, false with
//                                      the outputs untouched for an unknown handle.
//   hid_postCmd(device, id, first, second)
//                                      queues a command (RemoteCmdData.h) on the device's worker;
//                                      true when queued. The outcome shows in the device's record.
//   hid_getCtrlItemBag(device)         the device's live record, or null.
//   hid_isDevicesInitReady()           true when every known device's worker has read its device
//                                      (also for no device).
//   hid_resetDevice(device)            queues REMOTE_CMD_RESET_DEVICES.
//   hid_queryClose()                   every worker ends once its queue is empty.
//   hid_canClose()                     true when every known device's hardware control is closed.
// Before initHidApi_Interface (and after closeHidApi_Interface) every function does nothing and
// answers 0, false or null; hid_canClose answers true. Nothing throws.
//
// The records behind the CtrlItemBag pointers are written by the devices' worker threads: read
// them only through CtrlItemBag::copySharedFrom() (see morvane/state/CtrlItemBag.h).
#pragma once

#include "morvane/state/CtrlItemBag.h"
#include "morvane/state/RemoteCmdData.h"
#include "tolvex/config/ApGlobalConfig.h"

#include <type_traits>

class IDevHandle;

#if defined(MORVANE_BUILD_DYLIB)
#define MORVANE_EXPORT __attribute__((visibility("default")))
#else
#define MORVANE_EXPORT
#endif

// The file name under which the programs look for the library beside their executable.
#define MORVANE_LIBRARY_FILE_NAME "libMorvane.dylib"

using InitHidApi_InterfaceFn = void (*)(IApGlobalConfig* config);
using CloseHidApi_InterfaceFn = void (*)();
using GetHidDeviceListItemFn = int (*)(CtrlItemBag** list, int max, bool onlyPresent);
using Hid_getFrameRateFromFwFn = bool (*)(IDevHandle* device, int* fpsX100,
                                          unsigned int* elapsedMs, long long* totalFrames);
using Hid_postCmdFn = bool (*)(IDevHandle* device, RemoteCtrlCmdID id, void* first, void* second);
using Hid_getCtrlItemBagFn = CtrlItemBag* (*)(IDevHandle* device);
using Hid_isDevicesInitReadyFn = bool (*)();
using Hid_resetDeviceFn = void (*)(IDevHandle* device);
using Hid_queryCloseFn = void (*)();
using Hid_canCloseFn = bool (*)();

// The declarations are left out where a program keeps function pointers under the same names
// (define MORVANE_EXPORTS_TYPES_ONLY before including).
#if !defined(MORVANE_EXPORTS_TYPES_ONLY)
extern "C" {
MORVANE_EXPORT void initHidApi_Interface(IApGlobalConfig* config);
MORVANE_EXPORT void closeHidApi_Interface();
MORVANE_EXPORT int getHidDeviceListItem(CtrlItemBag** list, int max, bool onlyPresent);
MORVANE_EXPORT bool hid_getFrameRateFromFw(IDevHandle* device, int* fpsX100,
                                           unsigned int* elapsedMs, long long* totalFrames);
MORVANE_EXPORT bool hid_postCmd(IDevHandle* device, RemoteCtrlCmdID id, void* first, void* second);
MORVANE_EXPORT CtrlItemBag* hid_getCtrlItemBag(IDevHandle* device);
MORVANE_EXPORT bool hid_isDevicesInitReady();
MORVANE_EXPORT void hid_resetDevice(IDevHandle* device);
MORVANE_EXPORT void hid_queryClose();
MORVANE_EXPORT bool hid_canClose();
}

// The declarations and the pointer types must agree.
static_assert(std::is_same<decltype(&initHidApi_Interface), InitHidApi_InterfaceFn>::value, "");
static_assert(std::is_same<decltype(&closeHidApi_Interface), CloseHidApi_InterfaceFn>::value, "");
static_assert(std::is_same<decltype(&getHidDeviceListItem), GetHidDeviceListItemFn>::value, "");
static_assert(std::is_same<decltype(&hid_getFrameRateFromFw), Hid_getFrameRateFromFwFn>::value, "");
static_assert(std::is_same<decltype(&hid_postCmd), Hid_postCmdFn>::value, "");
static_assert(std::is_same<decltype(&hid_getCtrlItemBag), Hid_getCtrlItemBagFn>::value, "");
static_assert(std::is_same<decltype(&hid_isDevicesInitReady), Hid_isDevicesInitReadyFn>::value, "");
static_assert(std::is_same<decltype(&hid_resetDevice), Hid_resetDeviceFn>::value, "");
static_assert(std::is_same<decltype(&hid_queryClose), Hid_queryCloseFn>::value, "");
static_assert(std::is_same<decltype(&hid_canClose), Hid_canCloseFn>::value, "");
#endif
