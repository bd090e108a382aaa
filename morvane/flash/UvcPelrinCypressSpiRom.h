// The firmware updater of the devices made for the Pelrin firm. A device whose EEPROM held no
// valid EDID when the updater was made, updated with a record without one, gets the image's EDID
// with a fresh serial number (long form, from the clock) in its EEPROM and in the image; the
// record then shows that EDID. An EEPROM that could not be read when the updater was made (a
// failed read, not an invalid EDID) stops the update before any device traffic, so a device
// never loses its EDID and serial to a read error; a refused EDID stops it before the flash is
// touched. Before it replaces an EDID and serial the update reads the EEPROM once more and goes
// on only when both reads brought the same bytes: a read that the device answered with earlier
// data must not pass for an EEPROM without a valid EDID.
#pragma once

#include "morvane/edid/CypressEdidTools.h"
#include "morvane/flash/UvcCypressSpiRom.h"

#include <array>

class UvcPelrinCypressSpiRom : public UvcCypressSpiRom {
public:
    // Reads the device's EEPROM to learn whether it holds a valid EDID.
    UvcPelrinCypressSpiRom(IDevHandle* device, IHidTools* hid, I2C_IO_Interface* i2c, ITimerToolsInterface* timer,
                           FennickMsgInterface* msg);

    bool updateCypressSpiRom_VidPid(uint8_t* image, int size, FirmwareCmdData* cmd) override;

    bool eepromHadValidEdid() const { return m_eepromHadValidEdid; }

protected:
    const char* cannotUpdateBecause(const FirmwareCmdData* cmd) override;
    void onImageRead(FirmwareCmdData* cmd, uint8_t* image, int size) override;
    bool skipsEdidEeprom() override;
    void patchImage(FirmwareCmdData* cmd, uint8_t* image, int size) override;

private:
    // Whether the update would give the device the image's EDID and a new serial number.
    bool replacesIdentity(const FirmwareCmdData* cmd) const;
    // Whether a second read of the EEPROM brings the bytes of the first.
    bool eepromReadsAlike();

    bool m_eepromWasRead = false;
    bool m_eepromHadValidEdid = false;
    std::array<uint8_t, CypressEdidTools::kEdidSize> m_eepromEdid{}; // the first read
};
