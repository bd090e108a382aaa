/*
 * Picks the updater class that matches the device's company and runs one update with it on the
 * calling thread. The updater is a local object, so it is gone before the result returns. A null
 * command gives false with nothing touched, and m_bDone is left to the caller.
 */
#include "morvane/flash/FirmwareUpdateCommands.h"

#include "morvane/flash/FirmwareCmdData.h"
#include "morvane/flash/UvcCypressSpiRom.h"
#include "morvane/flash/UvcNorvikCypressSpiRom.h"
#include "morvane/flash/UvcPelrinCypressSpiRom.h"
#include "tolvex/handle/IDevHandle.h"

FirmwareEdition firmwareEditionOf(IDevHandle* device)
{
    if (!device)
        return FirmwareEdition::Base;
    // Norvik is asked first, so it wins if a device answers to several companies.
    if (device->isCompnanyDevice(DralCompany_Norvik))
        return FirmwareEdition::Norvik;
    if (device->isCompnanyDevice(DralCompany_Pelrin) || device->isCompnanyDevice(DralCompany_Firm3))
        return FirmwareEdition::Pelrin;
    return FirmwareEdition::Base;
}

bool runFirmwareUpdateCommand(FirmwareCmdData* cmd, IDevHandle* device, IHidTools* hid, I2C_IO_Interface* i2c,
                              ITimerToolsInterface* timer, FennickMsgInterface* msg)
{
    if (!cmd)
        return false;
    switch (firmwareEditionOf(device)) {
    // The braces give the updater its own scope; without them the later case labels would jump
    // over its initialisation.
    case FirmwareEdition::Norvik: {
        UvcNorvikCypressSpiRom updater(device, hid, i2c, timer, msg);
        cmd->m_bRunning = 1;
        return updater.updateCypressSpiRomFromFile(cmd);
    }
    case FirmwareEdition::Pelrin: {
        UvcPelrinCypressSpiRom updater(device, hid, i2c, timer, msg);
        cmd->m_bRunning = 1;
        return updater.updateCypressSpiRomFromFile(cmd);
    }
    case FirmwareEdition::Base:
        break;
    }
    UvcCypressSpiRom updater(device, hid, i2c, timer, msg);
    return updater.updateCypressSpiRomFromFile(cmd);
}

bool runFpgaUpdateCommand(FirmwareCmdBase* cmd, IDevHandle* device, IHidTools* hid, I2C_IO_Interface* i2c,
                          ITimerToolsInterface* timer, FennickMsgInterface* msg)
{
    if (!cmd)
        return false;
    // The device's edition is not consulted here, unlike in the firmware update.
    UvcCypressSpiRom updater(device, hid, i2c, timer, msg);
    cmd->m_bRunning = 1;
    return updater.downloadFpgaFileToHidDevice(cmd);
}
