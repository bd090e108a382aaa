// The device registry as the hot-plug code and the factory see it. The slot order matches the
// registry's other implementations.
#pragma once

class IDevHandle;

class ISystemDeviceEnumTools {
public:
    // An attached device has appeared: settles it, marks its handle present and tells every
    // callback. Runs on the hot-plug thread.
    virtual void notifyAddDevicePathFromOsPnpEvent(const char* pathId) = 0;
    // An attached device has left: marks its handle absent and tells every callback.
    virtual void notifyRemoveDevicePathFromOsPnpEvent(const char* pathId) = 0;
    // The registered handles in registry order, at most max of them; their number.
    virtual int getCurrentDeviceEnumInfoArray(IDevHandle** out, int max) = 0;
    // The first handle whose root open-device text equals the text, else null.
    virtual IDevHandle* getDeviceEnumInfoFromMyDevPathId(const char* pathId) = 0;
    virtual ~ISystemDeviceEnumTools() = default;
    // The first handle whose path id equals the text exactly, else null.
    virtual IDevHandle* findDeviceEnumInfoFromDevInterfacePathString(const char* pathId) = 0;
    virtual void initDeviceListFromBusDriver() = 0;
    // Called while an arrival waits for its handle.
    virtual void updateDeviceListFromBusDriver() = 0;
};
