// Small helpers shared by the tolvex tests.
#pragma once

#include "common/testing/VtableSlot.h"
#include "tolvex/config/ApGlobalConfig.h"
#include "tolvex/devicedb/DeviceVidPidDbDral.h"
#include "tolvex/handle/DeviceEnumInfo.h"
#include "tolvex/names/DeviceNameTools.h"

#include <cstdint>
#include <memory>

// A configuration record with the built-in device table.
struct TableConfig {
    MyDeviceVidPidDb db;
    ApGlobalConfig config;
    TableConfig() { config.m_devVidPidDb = &db; }
};

// A handle as the registry makes one for an attached USB device.
inline std::unique_ptr<DeviceEnumInfo> makeUsbHandle(ApGlobalConfig* config, DralDeviceId id,
                                                     int location = 0x14100000)
{
    auto h = std::make_unique<DeviceEnumInfo>(config, DralDeviceBusType_Usb);
    std::string pathId = DeviceNameTools::HexVidPidSeries2MyDevPathIdStringMac(id.vid, id.pid, location);
    h->setVid(id.vid);
    h->setPid(id.pid);
    h->setMyDevDriverType(MyDevDriverType_IoKitUsb);
    h->setBusDevExist(true);
    h->setRootDeviceSingleIdStr(pathId);
    h->setDevMutexSingleInstanceIdStr(pathId);
    h->setMyDralDeviceDataPtr();
    return std::make_unique<DeviceEnumInfo>(*h);
}

// A PCI card handle from its path text.
inline std::unique_ptr<DeviceEnumInfo> makePciHandle(ApGlobalConfig* config, const char* path)
{
    return std::make_unique<DeviceEnumInfo>(config, path, MyDevDriverType_5, DralDeviceBusType_Pci);
}
