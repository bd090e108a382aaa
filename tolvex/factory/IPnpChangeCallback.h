// The hot-plug callback interface: what a client of the device factory hears of devices arriving
// and leaving. The slot order is part of the interface between libraries.
#pragma once

class IDevHandle;

class IPnpChangeCallback {
public:
    // Every device registered when the callback registered, on the registering thread: count
    // handles, in an array of at least 10 slots (those past count are null).
    virtual void notifyEnumDevicesComplete(IDevHandle** handles, int count) = 0;
    // The device has left the bus; its handle's present flag is already cleared.
    virtual void notifyRemoveDevice_PnpCtrl(IDevHandle* handle) = 0;
    // The device has arrived (or returned) and settled; its present flag is already set.
    virtual void notifyAddDevice_PnpCtrl(IDevHandle* handle) = 0;
    // Never called by the factory.
    virtual void onEnterSuspend_PnpCtrl() = 0;
    virtual void onResumeSuspend_PnpCtrl() = 0;

protected:
    // A callback object is never deleted through this interface.
    ~IPnpChangeCallback() = default;
};
