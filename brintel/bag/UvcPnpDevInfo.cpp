/*
 * Keeps two views of a device's presence in step: the enumeration record's value and the connected
 * flag in the state record. Construction, copying and setConnected each derive the flag from the
 * presence.
 */
#include "brintel/bag/UvcPnpDevInfo.h"

UvcPnpDevInfo::UvcPnpDevInfo(IDevicesEnumInfoInterface* record)
    : DevicesEnumInfo(record), m_ctrlItemBag(getRootDevSingleInstanceIdStr())
{
    m_ctrlItemBag.m_devConnected = isBusDevExist() ? 1 : 0;
}

UvcPnpDevInfo::UvcPnpDevInfo(const UvcPnpDevInfo& other)
    : DevicesEnumInfo(other),
      m_ctrlItemBag(other.m_ctrlItemBag),
      m_stopFlag(other.m_stopFlag.load()),
      m_pnpChangeCount(other.m_pnpChangeCount)
{
    auto lock = m_ctrlItemBag.lock();
    m_ctrlItemBag.m_devConnected = isBusDevExist() ? 1 : 0;
}

UvcPnpDevInfo& UvcPnpDevInfo::operator=(const UvcPnpDevInfo& other)
{
    if (this == &other)
        return *this;
    // The base is assigned first because the flag below is computed from the presence it brings.
    DevicesEnumInfo::operator=(other);
    m_ctrlItemBag = other.m_ctrlItemBag;
    m_stopFlag.store(other.m_stopFlag.load());
    m_pnpChangeCount = other.m_pnpChangeCount;
    auto lock = m_ctrlItemBag.lock();
    m_ctrlItemBag.m_devConnected = isBusDevExist() ? 1 : 0;
    return *this;
}

void UvcPnpDevInfo::setConnected(int exist)
{
    setBusDevExist(exist);
    auto lock = m_ctrlItemBag.lock();
    // The flag is reduced to 0 or 1, which the bag's comparison relies on; setBusDevExist gets the
    // value as given.
    m_ctrlItemBag.m_devConnected = exist ? 1 : 0;
}

int UvcPnpDevInfo::getConnected() const
{
    auto lock = m_ctrlItemBag.lock();
    return m_ctrlItemBag.m_devConnected;
}
