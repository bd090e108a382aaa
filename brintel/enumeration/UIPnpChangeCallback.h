// The program's hot-plug callback interface: the enumeration reports the devices it found at
// start, and the hot-plug code each arrival and removal, on the program's own device records.
#pragma once

class IDevicesEnumInfoInterface;

class UIPnpChangeCallback {
public:
    virtual void notifyEnumDevicesComplete(IDevicesEnumInfoInterface** list, int count) = 0;
    virtual void notifyRemoveDevice_PnpCtrl(IDevicesEnumInfoInterface* device) = 0;
    virtual void notifyAddDevice_PnpCtrl(IDevicesEnumInfoInterface* device) = 0;
    virtual void onEnterSuspend_PnpCtrl() = 0;
    virtual void onResumeSuspend_PnpCtrl() = 0;

protected:
    // No destructor slot: a callback is never deleted through this interface.
    ~UIPnpChangeCallback() = default;
};
