// The common part of the program's enumerators: the set of supported pairs, the registry of
// device records (owned) and the hot-plug callback.
#pragma once

#include "brintel/enumeration/DevicesEnumInfo.h"
#include "brintel/enumeration/EnumIdentity.h"
#include "brintel/enumeration/ISystemDeviceEnumTools.h"

#include <map>
#include <mutex>

class IPnpDevHwCtrl;  // passed through, never used
class ITimerToolsInterface;
class UIPnpChangeCallback;

// The 34 rows of the default table: groups 1 to 5 of the program's device table in order, then
// the HID control device (built when the program starts).
inline constexpr int kDefaultProductVidPidCount = 34;
extern const EnumVidPidPair* const gEnumVidPidArray;

// With `out` null, the number of rows (34); otherwise copies the first min(max, 34) rows in table
// order and returns that number.
int getDefaultProductVidPid(EnumVidPidPair* out, int max);

class SystemDeviceEnumToolsBase : public ISystemDeviceEnumTools {
public:
    // With no table, the rows of getDefaultProductVidPid make the set of supported pairs.
    SystemDeviceEnumToolsBase(EnumVidPidPair* table, int count, UIPnpChangeCallback* callback,
                              IPnpDevHwCtrl* hw, ITimerToolsInterface* timer);
    virtual ~SystemDeviceEnumToolsBase();
    SystemDeviceEnumToolsBase(const SystemDeviceEnumToolsBase&) = delete;
    SystemDeviceEnumToolsBase& operator=(const SystemDeviceEnumToolsBase&) = delete;

    int getCurrentDeviceEnumInfoArray(IDevicesEnumInfoInterface** out, int max) override;
    IDevicesEnumInfoInterface* getDeviceEnumInfoFromMyDevPathId(const char* pathId) override;

    virtual DevicesEnumInfo* findDeviceEnumInfoFromSysEnumDevicePathString(const char* path) = 0;
    virtual int initDeviceListFromBusDriver() = 0;
    virtual int updateDeviceListFromBusDriver() = 0;

    void addProductVidPid(EnumVidPidPair* table, int count);
    // A pair already present is kept.
    void addEnumVidPid(int vid, int pid);

    int getSupportedPairCount() const;
    int getRegistrySize() const;

protected:
    using Registry = std::map<DeviceSingleInstanceId, DevicesEnumInfo*>;

    std::map<EnumVidPidPair, EnumVidPidPair, VidPidPairComparer> m_supportedPairs;
    UIPnpChangeCallback* m_callback;
    Registry m_registry;  // owns the records; records are never removed while the enumerator lives
    ITimerToolsInterface* m_timer;
    // Guards both maps; never held while the callback runs.
    mutable std::mutex m_registryMutex;
};
