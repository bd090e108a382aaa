/*
 * Chooses the EDID for an update from one EEPROM read made in the constructor. The two flags set
 * there are not refreshed, so they describe the device as it was then. The record carries the EDID
 * between the steps: onImageRead may fill it from the image, and patchImage puts the record's EDID
 * into the image, so onImageRead has to run first.
 */
#include "morvane/flash/UvcPelrinCypressSpiRom.h"

#include "common/debug/MyDebug.h"
#include "morvane/edid/CypressEdidTools.h"
#include "morvane/flash/FirmwareCmdData.h"
#include "morvane/i2c/NorvikEdidModel.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace {

// All-zero EDID bytes also sum to zero, so a checksum alone cannot tell an empty EDID from a real
// one. One non-zero byte among the first eight is enough here.
bool hasHeaderBytes(const uint8_t* edid)
{
    return std::any_of(edid, edid + 8, [](uint8_t b) { return b != 0; });
}

} // namespace

UvcPelrinCypressSpiRom::UvcPelrinCypressSpiRom(IDevHandle* device, IHidTools* hid, I2C_IO_Interface* i2c,
                                               ITimerToolsInterface* timer, FennickMsgInterface* msg)
    : UvcCypressSpiRom(device, hid, i2c, timer, msg)
{
    uint8_t edid[CypressEdidTools::kEdidSize] = {};
    // A null I2C interface counts as a failed read and blocks the update. A blank EEPROM that was
    // read gives true here and false below, which lets onImageRead use the image's EDID.
    m_eepromWasRead = m_i2c && m_i2c->getEDIDContent(kEdidSource, edid);
    m_eepromHadValidEdid = m_eepromWasRead && hasHeaderBytes(edid) && isValidEdid(edid);
}

const char* UvcPelrinCypressSpiRom::cannotUpdateBecause()
{
    // Without the EEPROM's content the update cannot tell whether to keep its EDID.
    return m_eepromWasRead ? nullptr : "updateCypressSpiRomFromFile : the EDID EEPROM could not be read";
}

bool UvcPelrinCypressSpiRom::updateCypressSpiRom_VidPid(uint8_t* image, int size, FirmwareCmdData* cmd)
{
    static constexpr VidPidLayout kLayout = {{726, 694}, {724, 692}, 2, {254, 128, 0}};
    return stampVidPid(image, size, cmd, kLayout);
}

void UvcPelrinCypressSpiRom::onImageRead(FirmwareCmdData* cmd, uint8_t* image, int size)
{
    if ((hasHeaderBytes(cmd->m_edidData) && isValidEdid(cmd->m_edidData)) || m_eepromHadValidEdid)
        return;
    // Work is done on a local copy, so the record stays as it was when the image holds no EDID.
    uint8_t edid[CypressEdidTools::kEdidSize];
    if (!CypressEdidTools::getEdidDataFromSpiRom(image, size, edid))
        return;
    // If getSeriesNo throws, the serial update is skipped but the copy below still runs: the
    // record then gets the image's EDID with the serial it already had.
    try {
        const std::string serial = CypressEdidTools::getSeriesNo(CypressEdidTools::kSerialLongLength, 0, 0, 0);
        CypressEdidTools::updateEdidSeriesNo(edid, CypressEdidTools::kEdidSize, serial, UPDATE_SERIES_NUM_ALWAYS);
    } catch (const std::exception& e) {
        MyDebug::myOutputDebugStringA(MyDebugLevel::FIRMWARE_MSG, "updateCypressSpiRomFromFile : no serial number: %s",
                                      e.what());
    }
    std::memcpy(cmd->m_edidData, edid, sizeof edid);
}

bool UvcPelrinCypressSpiRom::skipsEdidEeprom()
{
    return isNorvikEdidInFirmwareModel(m_device);
}

void UvcPelrinCypressSpiRom::patchImage(FirmwareCmdData* cmd, uint8_t* image, int size)
{
    if (isValidEdid(cmd->m_edidData))
        updateEdidDataInSpiRom(image, size, cmd->m_edidData, m_device);
}
