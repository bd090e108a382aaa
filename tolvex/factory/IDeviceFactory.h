// The device factory: the one object through which the other libraries and the program reach
// the devices libTolvex knows. The slot order is part of the interface between libraries.
//
// Callbacks run with the registry's lock held: arrivals and removals on the hot-plug thread, the
// registration answer on the registering thread. A callback may call the factory again on its
// own thread, but must not wait for another thread that calls the factory. Once
// unregisterCallback has returned, the callback is not running and will not be called again.
#pragma once

class IDevHandle;
class IPnpChangeCallback;

class IDeviceFactory {
public:
    // False, calling nothing, when cb is already registered. Otherwise adds cb and, with
    // notifyNow, calls its notifyEnumDevicesComplete before returning, with every registered
    // device in registry order (ascending single-instance id) and their count, in an array of at
    // least 10 slots.
    virtual bool registerCallback(IPnpChangeCallback* cb, bool notifyNow) = 0;
    // True when cb was registered and is now removed.
    virtual bool unregisterCallback(IPnpChangeCallback* cb) = 0;
    // The registered handles in registry order, at most max of them; their number.
    virtual int getSupportedDeviceArray(IDevHandle** out, int max) = 0;
    // Loads the per-device ini settings of every registered device.
    virtual void retrieveDevicesInitData() = 0;
    // The two pseudo-devices, never in the registry.
    virtual IDevHandle* getDummyDevHandle() = 0;
    virtual IDevHandle* getPlayFileDevHandle() = 0;
    // The 0-based index of h among the registered devices with its vendor and product id.
    virtual int getSysDeviceVidPidIndex(IDevHandle* h) = 0;
    // The application is closing.
    virtual void onApQueryCloseReceived() = 0;
    virtual ~IDeviceFactory() = default;
    virtual void peekOsMsg() = 0;
    virtual void createPnpMsgQueue() = 0;
    virtual void deletePnpMsgQueue() = 0;
};
