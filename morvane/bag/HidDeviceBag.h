// The root object of libMorvane: loads libusb, runs the libusb event thread, initialises HIDAPI
// and follows the devices of the device factory as an IPnpChangeCallback, keeping one device
// record (MyUvcDevInfo) per supported device it has seen (device group 4 "Uvc" or 6
// "DralHidCtrl"). The records live until the bag is destroyed.
//
// One mutex guards the map and, through it, every record's worker and driver holder: every
// hot-plug callback and every operation below holds it for its whole duration; the workers never
// take it. Lock order: the factory's registry lock (held by the caller of a callback) before the
// bag's mutex; the bag never calls the factory while holding it.
#pragma once

#include "morvane/bag/HidDevInfo.h"
#include "morvane/state/CtrlItemBag.h"
#include "morvane/state/RemoteCmdData.h"
#include "tolvex/config/ApGlobalConfig.h"
#include "tolvex/factory/IPnpChangeCallback.h"

#include <boost/thread/recursive_mutex.hpp>

#include <map>

class DeviceVidPidDbInterface;
class IDevHandle;
class IDeviceFactory;
class ITimerToolsInterface;
class LibUsbThread;
class LibUsb_LoadLib;
class MyUvcDevInfo;

class HidDeviceBag final : public IPnpChangeCallback {
public:
    // Loads libusb, starts the event thread, hid_init, then registers with the configuration
    // record's device factory, which answers at once with the devices registered so far.
    // `maker` (tests) chooses the drivers; null: by the devices' driver types.
    explicit HidDeviceBag(IApGlobalConfig* config, DevUsbDriverMaker maker = nullptr);
    // Unregisters, deletes every record (workers, then drivers), stops the event thread,
    // hid_exit, unloads the entry points.
    ~HidDeviceBag();
    HidDeviceBag(const HidDeviceBag&) = delete;
    HidDeviceBag& operator=(const HidDeviceBag&) = delete;

    void notifyEnumDevicesComplete(IDevHandle** handles, int count) override;
    void notifyRemoveDevice_PnpCtrl(IDevHandle* handle) override;
    void notifyAddDevice_PnpCtrl(IDevHandle* handle) override;
    void onEnterSuspend_PnpCtrl() override {}
    void onResumeSuspend_PnpCtrl() override {}

    // At most max records (ascending handle order), only present devices when onlyPresent.
    int getDeviceListItem(CtrlItemBag** list, int max, bool onlyPresent);
    // False, outputs untouched, for a handle without a record.
    bool getFrameRateFromFw(IDevHandle* handle, int& fpsX100, unsigned int& elapsedMs, long long& frames);
    // False for a handle without a record, without a running worker, or with null buffer
    // arguments for a command that needs them.
    bool postCmd(IDevHandle* handle, RemoteCtrlCmdID id, void* first, void* second);
    CtrlItemBag* getCtrlItemBag(IDevHandle* handle);
    // Every present device's worker has read its device (true without present devices).
    bool isDevicesInitReady();
    void resetDevice(IDevHandle* handle);
    // Every worker ends once its queue is empty.
    void queryClose();
    // Every device's hardware control is closed and no worker of it still runs.
    bool canClose();
    // A device of group 4 or 6 (false for null).
    bool isInterestingDevice(IDevHandle* handle);

    // The number of records.
    int getRecordCount();

private:
    MyUvcDevInfo* findRecord(IDevHandle* handle);
    void addRecord(IDevHandle* handle);

    ITimerToolsInterface* m_timerTools;
    std::map<IDevHandle*, MyUvcDevInfo*> m_devices;
    LibUsbThread* m_libUsbThread = nullptr;
    IDeviceFactory* m_deviceFactory;
    LibUsb_LoadLib* m_libUsbLoader = nullptr;
    DeviceVidPidDbInterface* m_deviceDb;
    IApGlobalConfig* m_config;
    boost::recursive_mutex m_mutex;
    DevUsbDriverMaker m_driverMaker;
    bool m_registered = false;
};
