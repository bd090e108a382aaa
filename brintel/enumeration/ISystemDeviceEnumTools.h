// The enumerator as the hot-plug code sees it: system path texts of arriving and leaving devices
// in, device records out.
#pragma once

class IDevicesEnumInfoInterface;

class ISystemDeviceEnumTools {
public:
    virtual void notifyAddDevicePathFromOsPnpEvent(const char* path) = 0;
    virtual void notifyRemoveDevicePathFromOsPnpEvent(const char* path) = 0;
    // Stores up to `max` records, in registry order; returns the number stored.
    virtual int getCurrentDeviceEnumInfoArray(IDevicesEnumInfoInterface** out, int max) = 0;
    // The first record whose root path id equals `pathId` exactly; null when none.
    virtual IDevicesEnumInfoInterface* getDeviceEnumInfoFromMyDevPathId(const char* pathId) = 0;

protected:
    ~ISystemDeviceEnumTools() = default;
};
