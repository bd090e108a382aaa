// The firmware and FPGA commands as the device's worker runs them. The worker builds the
// device's I2C channel (MyI2cUvc) for the command, then:
//   firmware (REMOTE_CMD_UPDATE_FIRMWARE): runFirmwareUpdateCommand(...); then m_bDone = 1;
//   FPGA (REMOTE_CMD_UPDATE_FPGA): m_bAccepted = 1; runFpgaUpdateCommand(...); then m_bDone = 1;
// and deletes the I2C channel. Each call makes the updater, runs the one update on the calling
// thread and deletes the updater; status messages go to `msg` (may be null).
#pragma once

class FennickMsgInterface;
class I2C_IO_Interface;
class IDevHandle;
class IHidTools;
class ITimerToolsInterface;
struct FirmwareCmdBase;
struct FirmwareCmdData;

enum class FirmwareEdition {
    Base,   // UvcCypressSpiRom
    Norvik, // UvcNorvikCypressSpiRom: DralCompany 5
    Pelrin, // UvcPelrinCypressSpiRom: DralCompany 1 or 3
};

// The edition of the firmware update for a device (Base without a device).
FirmwareEdition firmwareEditionOf(IDevHandle* device);

// The firmware update of the device's edition; an edition updater sets m_bRunning first.
bool runFirmwareUpdateCommand(FirmwareCmdData* cmd, IDevHandle* device, IHidTools* hid, I2C_IO_Interface* i2c,
                              ITimerToolsInterface* timer, FennickMsgInterface* msg);
// The FPGA download with the base updater, whatever the edition; sets m_bRunning first.
bool runFpgaUpdateCommand(FirmwareCmdBase* cmd, IDevHandle* device, IHidTools* hid, I2C_IO_Interface* i2c,
                          ITimerToolsInterface* timer, FennickMsgInterface* msg);
