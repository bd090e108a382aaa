/*
 * Turns USB records from the hot-plug thread into registry handles and passes arrivals and
 * removals on to the callbacks. updateDevicesEnumInfoMap creates the handle, and the two notify
 * methods find it again by the path id made from vendor, product and location. A removal only
 * marks the handle absent, so the same handle serves when the device returns to that port.
 */
#include "tolvex/registry/SystemDeviceEnumToolsMac.h"

#include "common/debug/MyDebug.h"
#include "common/timer/ITimerToolsInterface.h"
#include "tolvex/factory/IPnpChangeCallback.h"
#include "tolvex/handle/DeviceEnumInfo.h"
#include "tolvex/names/DeviceNameTools.h"
#include "tolvex/pnp/MyMacUsbPrivateData.h"

#include <cstring>

// Null pairs and a count of 0 make the base class fill the match table from the device table.
SystemDeviceEnumToolsMac::SystemDeviceEnumToolsMac(IApGlobalConfig* cfg) : SystemDeviceEnumToolsBase(nullptr, 0, cfg)
{
}

// The comparison is exact, so the id must come from getMacDevSingleInstanceIdStr, as the one
// stored in the handle does.
IDevHandle* SystemDeviceEnumToolsMac::findDeviceEnumInfoFromDevInterfacePathString(const char* pathId)
{
    if (!pathId)
        return nullptr;
    BoostMutexRecursiveGuard guard(m_lock);
    for (const auto& entry : m_devices) {
        if (std::strcmp(entry.second->getRootDeviceSingleIdStr(), pathId) == 0)
            return entry.second;
    }
    return nullptr;
}

void SystemDeviceEnumToolsMac::notifyAddDevicePathFromOsPnpEvent(const char* pathId)
{
    IDevHandle* h = findDeviceEnumInfoFromDevInterfacePathString(pathId);
    // Slept even when the handle is already known, to let the device settle. The registry lock is
    // not held here or in the retries, so other threads can go on using the registry.
    m_timer->sleep_ms(kSettleMs);
    // Runs only if the first lookup failed. The sleeps then add up to at most 800 + 21 * 100 =
    // 2900 ms, after which the arrival is dropped without telling the callbacks.
    for (int i = 0; !h && i < kRetryCount; ++i) {
        updateDeviceListFromBusDriver();
        h = findDeviceEnumInfoFromDevInterfacePathString(pathId);
        m_timer->sleep_ms(kRetryMs);
    }
    if (!h)
        return;
    // Keeps the flag change and the callbacks together; a callback may call back into the registry
    // on this thread because the lock is recursive.
    BoostMutexRecursiveGuard guard(m_lock);
    h->setBusDevExist(true);
    forEachCallback([h](IPnpChangeCallback* cb) { cb->notifyAddDevice_PnpCtrl(h); });
}

// Marks the handle absent before the callbacks run, so they already see the new state. The handle
// is not deleted, and pointers held elsewhere stay valid.
void SystemDeviceEnumToolsMac::notifyRemoveDevicePathFromOsPnpEvent(const char* pathId)
{
    BoostMutexRecursiveGuard guard(m_lock);
    IDevHandle* h = findDeviceEnumInfoFromDevInterfacePathString(pathId);
    if (!h) {
        MyDebug::myOutputDebugStringA(MyDebugLevel::PNP_MSG, "********** Strange behavior **********");
        return;
    }
    h->setBusDevExist(false);
    forEachCallback([h](IPnpChangeCallback* cb) { cb->notifyRemoveDevice_PnpCtrl(h); });
}

// The location tells apart two devices of the same model on different ports.
std::string SystemDeviceEnumToolsMac::getMacDevSingleInstanceIdStr(MyMacUsbPrivateData* rec)
{
    return DeviceNameTools::HexVidPidSeries2MyDevPathIdStringMac(static_cast<int>(rec->vendorId),
                                                                 static_cast<int>(rec->productId),
                                                                 static_cast<int>(rec->locationID));
}

// Ids outside the match table create no handle. A device whose key is already registered keeps its
// old handle unchanged.
void SystemDeviceEnumToolsMac::updateDevicesEnumInfoMap(MyMacUsbPrivateData* rec)
{
    if (!rec)
        return;
    bool matched = false;
    for (const auto& entry : m_matchTable) {
        if (entry.second.vid == static_cast<int>(rec->vendorId) && entry.second.pid == static_cast<int>(rec->productId)) {
            matched = true;
            break;
        }
    }
    if (!matched)
        return;

    // The ids are filled in after construction, so the copy is what makes the handle string,
    // the group name and the channel status from the device's table row.
    const std::string pathId = getMacDevSingleInstanceIdStr(rec);
    // A local template: only its copy goes into the map, and only when the key is new.
    DeviceEnumInfo first(m_config, DralDeviceBusType_Usb);
    first.setVid(static_cast<int>(rec->vendorId));
    first.setPid(static_cast<int>(rec->productId));
    first.setMyDevDriverType(MyDevDriverType_IoKitUsb);
    first.setBusDevExist(true);
    first.setRootDeviceSingleIdStr(pathId);
    first.setDevMutexSingleInstanceIdStr(pathId);
    first.setMyDralDeviceDataPtr();

    BoostMutexRecursiveGuard guard(m_lock);
    const std::string key = first.getDevMutexSingleInstanceIdStr();
    if (m_devices.count(key) == 0)
        m_devices.emplace(key, new DeviceEnumInfo(first));
}
