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
    m_eepromWasRead = m_i2c && m_i2c->getEDIDContent(kEdidSource, m_eepromEdid.data());
    m_eepromHadValidEdid = m_eepromWasRead && hasHeaderBytes(m_eepromEdid.data()) && isValidEdid(m_eepromEdid.data());
}

const char* UvcPelrinCypressSpiRom::cannotUpdateBecause(const FirmwareCmdData* cmd)
{
    // Without the EEPROM's content the update cannot tell whether to keep its EDID.
    if (!m_eepromWasRead)
        return "updateCypressSpiRomFromFile : the EDID EEPROM could not be read";
    if (replacesIdentity(cmd) && !eepromReadsAlike())
        return "updateCypressSpiRomFromFile : two reads of the EDID EEPROM differ; its EDID is kept";
    return nullptr;
}

bool UvcPelrinCypressSpiRom::replacesIdentity(const FirmwareCmdData* cmd) const
{
    return !m_eepromHadValidEdid && !(hasHeaderBytes(cmd->m_edidData) && isValidEdid(cmd->m_edidData));
}

bool UvcPelrinCypressSpiRom::eepromReadsAlike()
{
    uint8_t again[CypressEdidTools::kEdidSize];
    return m_i2c && m_i2c->getEDIDContent(kEdidSource, again) &&
           std::equal(m_eepromEdid.begin(), m_eepromEdid.end(), again);
}

bool UvcPelrinCypressSpiRom::updateCypressSpiRom_VidPid(uint8_t* image, int size, FirmwareCmdData* cmd)
{
    static constexpr VidPidLayout kLayout = {{726, 694}, {724, 692}, 2, {254, 128, 0}};
    return stampVidPid(image, size, cmd, kLayout);
}

void UvcPelrinCypressSpiRom::onImageRead(FirmwareCmdData* cmd, uint8_t* image, int size)
{
    if (!replacesIdentity(cmd))
        return;
    uint8_t edid[CypressEdidTools::kEdidSize];
    if (!CypressEdidTools::getEdidDataFromSpiRom(image, size, edid))
        return;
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
