/*
 * Turns enumeration results and hot-plug notices into map entries that the device bag later
 * merges. A removal keeps the entry and lowers its presence, so the bag can still see that the
 * device left.
 */
#include "brintel/bag/UvcPnpChangeCallback.h"

#include "brintel/devicedb/DeviceNameDb.h"

void UvcPnpChangeCallback::notifyEnumDevicesComplete(IDevicesEnumInfoInterface** list, int count)
{
    if (!list)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    for (int i = 0; i < count; ++i) {
        IDevicesEnumInfoInterface* device = list[i];
        // The filter also rejects null list items, so it must run before the id is read.
        if (isInterestingDevice(device))
            m_map.emplace(device->getRootDevSingleInstanceIdStr(), UvcPnpDevInfo(device));
    }
}

void UvcPnpChangeCallback::notifyRemoveDevice_PnpCtrl(IDevicesEnumInfoInterface* device)
{
    if (!device)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = m_map.find(device->getMyRootDevicePathIdStr());
    if (found == m_map.end())
        return;
    // setConnected takes the entry's record lock while m_mutex is held; code that holds a record
    // lock must therefore not wait for this mutex.
    found->second.setConnected(0);
    found->second.countPnpChange();
}

void UvcPnpChangeCallback::notifyAddDevice_PnpCtrl(IDevicesEnumInfoInterface* device)
{
    if (!isInterestingDevice(device))
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = m_map.find(device->getMyRootDevicePathIdStr());
    if (found == m_map.end())
        found = m_map.emplace(device->getRootDevSingleInstanceIdStr(), UvcPnpDevInfo(device)).first;
    // A new entry starts with count 0 and leaves here with 1.
    found->second.setConnected(1);
    found->second.countPnpChange();
}

bool UvcPnpChangeCallback::isInterestingDevice(IDevicesEnumInfoInterface* device)
{
    return device && DeviceNameDb::interestingDevices().contains(device->getVid(), device->getPid());
}
