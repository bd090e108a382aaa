/*
 * Supplies the points where this edition differs from the inherited update: where ids and strings
 * are stamped, whether the EDID EEPROM is skipped, whether an EDID error ends the update, and what
 * is changed in the image buffer.
 */
#include "morvane/flash/UvcNorvikCypressSpiRom.h"

#include "morvane/edid/CypressEdidTools.h"
#include "morvane/flash/FirmwareCmdData.h"
#include "morvane/i2c/NorvikEdidModel.h"

#include <cwchar>
#include <string>

bool UvcNorvikCypressSpiRom::updateCypressSpiRom_VidPid(uint8_t* image, int size, FirmwareCmdData* cmd)
{
    static constexpr VidPidLayout kLayout = {{726, 694}, {724, 692}, 2, {254, 128, 0}};
    return stampVidPid(image, size, cmd, kLayout);
}

bool UvcNorvikCypressSpiRom::skipsEdidEeprom()
{
    return isNorvikEdidInFirmwareModel(m_device);
}

bool UvcNorvikCypressSpiRom::stopsOnEdidError()
{
    return false;
}

void UvcNorvikCypressSpiRom::patchImage(FirmwareCmdData* cmd, uint8_t* image, int size)
{
    // The length is bounded by kStringSize, so a serial that has no terminator within that many
    // characters is cut there.
    const std::wstring serial(cmd->m_seriesNumStr, wcsnlen(cmd->m_seriesNumStr, FirmwareCmdData::kStringSize));
    if (!serial.empty())
        CypressEdidTools::updateSeriesNumberInSpiRom(image, size, serial);
    // Independent of the serial: either change can be made without the other.
    if (isValidEdid(cmd->m_edidData))
        updateEdidDataInSpiRom(image, size, cmd->m_edidData, m_device);
}
