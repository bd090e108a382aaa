// The I2C channel of a USB capture device over its vendor HID reports: raw and register
// transfers to the chips behind the bridge controller, the 256-byte EDID EEPROM, and the reset.
//
// An object serves one piece of work on one thread (the device's worker makes one per EDID,
// reset or firmware command): every operation builds its report in the object's own buffer.
// Its construction already talks to the device: it probes the codec and stores the bridge's
// firmware version in the device handle.
//
// Every operation reports what the device answered: false without a HID channel, when a report
// was refused, or when a request does not fit a report (at most 32 bytes written, 33 read). A
// read that fails leaves the caller's buffer as it was.
#pragma once

#include "morvane/hid/IHidTools.h"
#include "morvane/i2c/I2C_IO_Interface.h"

#include <array>
#include <cstdint>

class IDevHandle;
class ITimerToolsInterface;

class MyI2cUvc : public I2C_IO_Uvc {
public:
    static constexpr uint8_t kBridgeAddress = 0x55;
    static constexpr uint8_t kCodecAddress = 0x4A;
    static constexpr uint8_t kCodecChipIdRegister = 1;
    static constexpr uint8_t kCodecChipId = 0xD9;
    static constexpr uint8_t kFirmwareVersionRegister = 2;
    static constexpr int kMaxWriteCount = 32; // data bytes of an I2C write report
    static constexpr int kMaxReadCount = 33;  // bytes of an I2C read result
    static constexpr int kEdidSize = 256;
    static constexpr int kEdidChunk = 8;      // the EEPROM's page
    static constexpr int kEepromWriteCycleMs = 20;
    static constexpr int kEdidChunkAttempts = 3; // writes of one chunk before the EDID write gives up

    // None of the three is owned; `hid` may be null (every transfer then fails).
    MyI2cUvc(IHidTools* hid, IDevHandle* device, ITimerToolsInterface* timer);
    ~MyI2cUvc();
    MyI2cUvc(const MyI2cUvc&) = delete;
    MyI2cUvc& operator=(const MyI2cUvc&) = delete;

    // Not supported on this channel: logs and answers false.
    bool i2c_access_LDROM(uint8_t address, uint32_t writeLength, const uint8_t* write, uint32_t readLength,
                          uint8_t* read) override;
    // Sends the read request {9, address, first write byte, write length, write bytes} when the
    // write length is not 0, then, when the read length is not 0, fetches the result into `read`.
    bool i2c_access_LE(uint8_t address, uint32_t writeLength, const uint8_t* write, uint32_t readLength,
                       uint8_t* read, int unused) override;
    bool set_gpio_3(bool on) override;
    bool get_gpio_3() override;
    void EnableMCU(bool on) override;
    // Reads the EEPROM's 256 bytes, then writes the EDID in 8-byte chunks, waiting out the EEPROM's
    // write cycle after each and reading it back; a chunk that does not read back as written is
    // written again, up to kEdidChunkAttempts times. When one still fails, the chunks written so
    // far and the failed one get their earlier bytes back (with the same retries), so that the
    // EEPROM holds the old EDID or the new one whole, and the result is false; when that too
    // fails, eepromHoldsWholeEdid() answers false. False, with nothing written, for a block that
    // is not a valid EDID (header and 256-byte sum) and when the EEPROM cannot be read first.
    bool UpdateEDIDContent(VideoSourceType source, const uint8_t* edid256) override;
    bool eepromHoldsWholeEdid() override;
    // Reads the 256 bytes; false, with `edid256` unchanged, when any read failed.
    bool getEDIDContent(VideoSourceType source, uint8_t* edid256) override;
    bool CheckIsMcuExistAndDisableMcuIfExist() override;
    void EnableMCU_DisableMcu12_288Clk() override;
    void enableHotPlugDetectPin() override;
    void disableHotPlugDetectPin() override;
    void onUpdateMcuFirmware(Qm820McuFirmwareData* firmware) override;
    // Sends the cold reset {18, 0}.
    bool i2cResetDevices() override;
    int getRxVFreqX100() override;
    // Not used on this channel: logs an error line.
    void WaitI2CReady(int timeoutMs) override;
    void SetMCUGPIO(int gpio, bool on) override;
    I2C_IO_Qm70x* dynamic_cast_I2C_IO_Qm70x() override;
    I2C_IO_H58* dynamic_cast_I2C_IO_H58() override;
    I2C_IO_H56* dynamic_cast_I2C_IO_H56() override;
    I2C_IO_Uvc* dynamic_cast_I2C_IO_Uvc() override;
    bool i2c_proxy_LE(uint8_t address, uint32_t writeLength, const uint8_t* write, uint32_t readLength,
                      uint8_t* read) override;
    // At most 32 bytes, with report 11.
    bool WriteI2cData(int address, int reg, const uint8_t* data, int count) override;
    // At most 33 bytes: the read request, then the result report.
    bool ReadI2cData(int address, int reg, uint8_t* out, int count) override;

    // The bridge's firmware version a.b.c.d as a * 1000000 + b * 10000 + c * 100 + d; 0 when the
    // read failed.
    int getCypressFirmwareVersion();
    // Whether the codec answers its chip id.
    bool devTestI2C_Cs5321();

    // The 7-bit address of this device's EDID EEPROM (0x51 on the Norvik model that has it there).
    uint8_t edidAddress() const;

private:
    uint8_t* clearBuffer();
    bool sendReadRequest(uint8_t address, uint8_t reg, uint8_t count, const uint8_t* extra, uint32_t extraLength);
    bool fetchReadResult(uint8_t* out, int count);
    // One chunk, with its retries; true once it reads back as `chunk`.
    bool writeEdidChunk(uint8_t address, int offset, const uint8_t* chunk);
    // Puts `before` back into the chunks up to `failedOffset` after `written` failed there.
    bool restoreEdid(uint8_t address, const uint8_t* before, const uint8_t* written, int failedOffset);
    // Sleeps with the library's timer tools (the thread's own sleep without them).
    void sleepMs(int ms);

    IHidTools* m_hid;
    IDevHandle* m_device;
    ITimerToolsInterface* m_timer;
    std::array<uint8_t, kVendorHidReportBufferSize> m_buffer{};
    bool m_eepromHoldsWholeEdid = true; // nothing written yet
};
