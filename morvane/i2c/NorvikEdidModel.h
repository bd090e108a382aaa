// The Norvik model whose EDID EEPROM answers at I2C address 0x51 and whose firmware image carries
// its EDID after an "EDID" tag.
#pragma once

#include "tolvex/devicedb/DralDeviceIds.h"
#include "tolvex/handle/IDevHandle.h"

#include <cstdint>

inline bool isNorvikEdidInFirmwareModel(IDevHandle* device)
{
    return device && device->isCompnanyDevice(DralCompany_Norvik) &&
           device->getPid() == kDralUvcNorvikEdidAt51.pid;
}

// The 7-bit I2C address of a device's EDID EEPROM.
inline uint8_t edidEepromAddress(IDevHandle* device)
{
    return isNorvikEdidInFirmwareModel(device) ? 0x51 : 0x50;
}
