// The firmware updater of the devices made for the Norvik firm: besides the boot image it
// programs the record's serial number into the image's unprogrammed USB serial string and
// replaces the image's EDID with the record's. The EEPROM is not written on the model whose EDID
// lives in its firmware; elsewhere a refused EDID is reported ("Update EDID Error") and the
// update goes on.
#pragma once

#include "morvane/flash/UvcCypressSpiRom.h"

class UvcNorvikCypressSpiRom : public UvcCypressSpiRom {
public:
    using UvcCypressSpiRom::UvcCypressSpiRom;

    // The edition's place of the ids and strings (manufacturer and product only).
    bool updateCypressSpiRom_VidPid(uint8_t* image, int size, FirmwareCmdData* cmd) override;

protected:
    bool skipsEdidEeprom() override;
    bool stopsOnEdidError() override;
    // The serial string only with a non-empty serial, the EDID only with a valid one.
    void patchImage(FirmwareCmdData* cmd, uint8_t* image, int size) override;
};
