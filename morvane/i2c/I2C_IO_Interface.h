// Access to the chips on a device's I2C bus, and the device operations that go with it (EDID
// EEPROM, reset). The slot order of the virtual operations is the interface's binary layout: do
// not reorder. It has no virtual destructor: an I2C channel is always deleted through its
// concrete class.
#pragma once

#include "tolvex/handle/DevChSigStatus.h"

#include <cstdint>

class I2C_IO_Qm70x;
class I2C_IO_H58;
class I2C_IO_H56;
class I2C_IO_Uvc;

// Firmware data of an MCU update (carried by reference, never looked into here).
struct Qm820McuFirmwareData;

class I2C_IO_Interface {
public:
    // Raw transfers: `writeLength` bytes from `write` to the chip at the 7-bit `address`, then
    // `readLength` bytes into `read`. False when the transfer failed or was refused.
    virtual bool i2c_access_LDROM(uint8_t address, uint32_t writeLength, const uint8_t* write,
                                  uint32_t readLength, uint8_t* read) = 0;
    virtual bool i2c_access_LE(uint8_t address, uint32_t writeLength, const uint8_t* write,
                               uint32_t readLength, uint8_t* read, int unused) = 0;
    virtual bool set_gpio_3(bool on) = 0;
    virtual bool get_gpio_3() = 0;
    virtual void EnableMCU(bool on) = 0;
    // The 256-byte EDID of the video input: written and verified, or read.
    virtual bool UpdateEDIDContent(VideoSourceType source, const uint8_t* edid256) = 0;
    virtual bool getEDIDContent(VideoSourceType source, uint8_t* edid256) = 0;
    virtual bool CheckIsMcuExistAndDisableMcuIfExist() = 0;
    virtual void EnableMCU_DisableMcu12_288Clk() = 0;
    virtual void enableHotPlugDetectPin() = 0;
    virtual void disableHotPlugDetectPin() = 0;
    virtual void onUpdateMcuFirmware(Qm820McuFirmwareData* firmware) = 0;
    // Resets the device (it leaves the bus and comes back). False when the reset was not sent.
    virtual bool i2cResetDevices() = 0;
    virtual int getRxVFreqX100() = 0;
    virtual void WaitI2CReady(int timeoutMs) = 0;
    virtual void SetMCUGPIO(int gpio, bool on) = 0;
    // Which kind of channel this is: the object itself for its own kind, null for the others.
    virtual I2C_IO_Qm70x* dynamic_cast_I2C_IO_Qm70x() = 0;
    virtual I2C_IO_H58* dynamic_cast_I2C_IO_H58() = 0;
    virtual I2C_IO_H56* dynamic_cast_I2C_IO_H56() = 0;
    virtual I2C_IO_Uvc* dynamic_cast_I2C_IO_Uvc() = 0;
    virtual bool i2c_proxy_LE(uint8_t address, uint32_t writeLength, const uint8_t* write,
                              uint32_t readLength, uint8_t* read) = 0;
    // `count` bytes at register `reg` of the chip at `address`: written, or read into `out`.
    virtual bool WriteI2cData(int address, int reg, const uint8_t* data, int count) = 0;
    virtual bool ReadI2cData(int address, int reg, uint8_t* out, int count) = 0;

protected:
    ~I2C_IO_Interface() = default;
};

// The I2C channel of the USB capture devices: the vendor HID reports.
class I2C_IO_Uvc : public I2C_IO_Interface {
public:
    // Whether the EEPROM holds one whole EDID after the last UpdateEDIDContent: the new one, or,
    // after a failure, the one it had (never touched, or written back). False when the write
    // stopped with part of the new EDID written and the earlier bytes could not all be put back.
    virtual bool eepromHoldsWholeEdid() = 0;

protected:
    ~I2C_IO_Uvc() = default;
};
