// The base of the flash updaters: the SPI ROM behind an H56 chip, programmed through the bridge
// controller's I2C interface (address 0x55) in 64-byte pages after an enable command that the
// bridge acknowledges, and the status messages every updater posts.
//
// This library has no page transfer for that ROM (i2c_access_SPIROM always fails), so the
// writer and the reader move no page data and report every page as failed. Nothing in the
// library calls these operations; the firmware and FPGA updates use the flash reports of
// UvcCypressSpiRom.
//
// The slot order of the virtual operations is the updaters' layout. There is no virtual
// destructor: an updater is deleted through its concrete class.
#pragma once

#include "fennick/params/MyParamInterface.h"

#include <cstdint>
#include <string>

class FennickMsgInterface;
class I2C_IO_Interface;
class IDevHandle;
class ITimerToolsInterface;
class MyParamPoolInterface;
struct FirmwareCmdBase;

class H56SpiRom {
public:
    static constexpr uint8_t kBridgeAddress = 0x55;
    static constexpr int kPageSize = 64;
    static constexpr int kPageDataOnRead = 61; // a read page: 3 address bytes, then 61 data bytes
    // The bridge's answers to the enable commands.
    static constexpr uint8_t kWriteEnableAck[3] = {0xA5, 0x35, 0x5A};
    static constexpr uint8_t kReadEnableAck[3] = {0xA5, 0x36, 0x5A};

    // None of the pointers is owned; `msg` may be null (no status messages then).
    H56SpiRom(IDevHandle* device, I2C_IO_Interface* i2c, ITimerToolsInterface* timer, FennickMsgInterface* msg);
    ~H56SpiRom() = default;
    H56SpiRom(const H56SpiRom&) = delete;
    H56SpiRom& operator=(const H56SpiRom&) = delete;

    // Writes the file, padded with zeros to a multiple of 256 bytes; false when it cannot be read
    // or a page failed.
    virtual bool UpdateSpiRomFromFile(const std::string& path, bool report);
    // Reads as many bytes as the file holds into "<path>_2" and tells whether they equal the file.
    virtual bool GetSpiRomToFile(const std::string& path, bool report);
    virtual bool EnableWriteSPIROM(int pageCount);
    virtual bool EnableReadSPIROM(int pageCount);
    // Posts one status message (the stored device handle is used, not `device`).
    virtual void myHwStatusMsgCallBackString(IDevHandle* device, int code, int value, const char* text);

    // The per-page transfer: not available in this library; answers false.
    bool i2c_access_SPIROM(uint8_t address, uint32_t writeLength, const uint8_t* write, uint32_t readLength,
                           uint8_t* read);
    // True when every page went through.
    bool writeSpiROM(const uint8_t* bytes, int size, bool report);
    bool readSpiROM(uint8_t* out, int size, bool report);

protected:
    // The id of the status messages: WM_UPDATE_ROM_EX_MSG for a command of kind 22, else
    // WM_UPDATE_ROM_MSG.
    FennickID statusMsgId() const;
    // Posts a status message with the given id.
    void postStatus(FennickID id, int code, int value, const char* text);

    I2C_IO_Interface* m_i2c;
    ITimerToolsInterface* m_timer;
    FennickMsgInterface* m_msg;
    MyParamPoolInterface* m_pool = nullptr;
    FirmwareCmdBase* m_currentCmd = nullptr;
    IDevHandle* m_device;

private:
    bool sendEnable(uint8_t command, int pageCount, const uint8_t (&ack)[3]);
};
