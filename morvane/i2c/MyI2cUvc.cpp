/*
 * Turns register transfers to the chips behind the bridge into HID reports: a write is one report,
 * while a read is a request report followed by a fetched result report. The transfer methods check
 * their lengths, then build the report in the one shared buffer. The EDID code sits on top of
 * them, working in chunks and reading each one back after writing it. UpdateEDIDContent copies the
 * EEPROM first, as restoreEdid needs that copy when a chunk fails. Since request and result are
 * separate reports, calls on one object must not overlap.
 */
#include "morvane/i2c/MyI2cUvc.h"

#include "common/debug/MyDebug.h"
#include "common/timer/ITimerToolsInterface.h"
#include "morvane/edid/CypressEdidTools.h"
#include "morvane/i2c/NorvikEdidModel.h"
#include "tolvex/handle/IDevHandle.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace {

// Lengths handed to the channel: the whole report buffer (the transport sends each report's own
// size, which the device may declare larger than the family's).
constexpr unsigned long kReadRequestLength = kVendorHidReportBufferSize;
constexpr unsigned long kReadResultLength = kVendorHidReportBufferSize;
constexpr unsigned long kWriteLength = kVendorHidReportBufferSize;
constexpr unsigned long kResetLength = kVendorHidReportBufferSize;
// Bytes 0 to 3 hold the report number, chip address, register and count; data starts here. A full
// 32-byte write thus fills bytes 4 to 35.
constexpr size_t kRequestPayloadOffset = 4;

} // namespace

MyI2cUvc::MyI2cUvc(IHidTools* hid, IDevHandle* device, ITimerToolsInterface* timer)
    : m_hid(hid), m_device(device), m_timer(timer)
{
    if (m_hid) {
        // Codec probe: the answer is not needed, the request wakes the bridge's I2C master.
        const uint8_t chipIdRegister = kCodecChipIdRegister;
        uint8_t answer = 0;
        i2c_access_LE(kCodecAddress, 1, &chipIdRegister, 1, &answer, 0);
    }
    // Without a HID channel, or when the read fails, this is 0, and that 0 is still stored in the
    // handle.
    int version = getCypressFirmwareVersion();
    if (m_device)
        m_device->setFirmwareVersion(FirmwareType_Bridge, version);
}

MyI2cUvc::~MyI2cUvc() = default;

// Zeroes the whole buffer, so that no byte of an earlier report goes out behind a shorter one. The
// pointer returned leads into m_buffer, and the next call wipes what it points to.
uint8_t* MyI2cUvc::clearBuffer()
{
    m_buffer.fill(0);
    return m_buffer.data();
}

uint8_t MyI2cUvc::edidAddress() const
{
    return edidEepromAddress(m_device);
}

// Needs a HID channel and an `extraLength` that fits, both checked by the callers. `count` is the
// number of bytes to read when ReadI2cData calls, but the write length when i2c_access_LE does.
bool MyI2cUvc::sendReadRequest(uint8_t address, uint8_t reg, uint8_t count, const uint8_t* extra,
                               uint32_t extraLength)
{
    uint8_t* report = clearBuffer();
    report[0] = HID_RPT_I2C_READ_REQUEST;
    report[1] = address;
    report[2] = reg;
    report[3] = count;
    if (extra && extraLength)
        std::memcpy(report + kRequestPayloadOffset, extra, extraLength);
    return m_hid->hidReportWrite(report, kReadRequestLength) > 0;
}

bool MyI2cUvc::fetchReadResult(uint8_t* out, int count)
{
    uint8_t* report = clearBuffer();
    report[0] = HID_RPT_I2C_READ_RESULT;
    if (m_hid->hidReportRead(report, kReadResultLength) <= 0)
        return false;
    // The result is taken from byte 0 of the buffer, where the report number stood before the
    // read. `out` is written only on this path, so a failed read leaves it alone.
    std::memcpy(out, report, static_cast<size_t>(count));
    return true;
}

bool MyI2cUvc::i2c_access_LE(uint8_t address, uint32_t writeLength, const uint8_t* write, uint32_t readLength,
                             uint8_t* read, int)
{
    // Lengths are checked before the cast to a byte and the copies into fixed buffers. With both
    // lengths 0 the call succeeds without any traffic; with only the write length 0 it fetches a
    // result without a new request.
    if (!m_hid || writeLength > static_cast<uint32_t>(kMaxWriteCount) ||
        readLength > static_cast<uint32_t>(kMaxReadCount) || (writeLength && !write) || (readLength && !read))
        return false;
    if (writeLength && !sendReadRequest(address, write[0], static_cast<uint8_t>(writeLength), write, writeLength))
        return false;
    if (!readLength)
        return true;
    uint8_t result[kMaxReadCount];
    if (!fetchReadResult(result, static_cast<int>(readLength)))
        return false;
    std::memcpy(read, result, readLength);
    return true;
}

bool MyI2cUvc::i2c_access_LDROM(uint8_t, uint32_t, const uint8_t*, uint32_t, uint8_t*)
{
    WaitI2CReady(0);
    return false;
}

void MyI2cUvc::WaitI2CReady(int)
{
    MyDebug::myOutputDebugStringA(MyDebugLevel::I2C_MSG, "*** Error : H58 should not Using WaitI2CReady ****");
}

bool MyI2cUvc::ReadI2cData(int address, int reg, uint8_t* out, int count)
{
    // Ranges are checked while the values are still ints: cast to a byte, register 256 would turn
    // into 0 and the read would hit the wrong place.
    if (!m_hid || !out || address < 0 || address > 0x7F || reg < 0 || reg > 0xFF || count < 1 ||
        count > kMaxReadCount)
        return false;
    uint8_t result[kMaxReadCount];
    if (!sendReadRequest(static_cast<uint8_t>(address), static_cast<uint8_t>(reg), static_cast<uint8_t>(count),
                         nullptr, 0) ||
        !fetchReadResult(result, count))
        return false;
    std::memcpy(out, result, static_cast<size_t>(count));
    return true;
}

bool MyI2cUvc::WriteI2cData(int address, int reg, const uint8_t* data, int count)
{
    if (!m_hid || address < 0 || address > 0x7F || reg < 0 || reg > 0xFF || count < 0 || count > kMaxWriteCount ||
        (count && !data))
        return false;
    uint8_t* report = clearBuffer();
    report[0] = HID_RPT_I2C_WRITE;
    report[1] = static_cast<uint8_t>(address);
    report[2] = static_cast<uint8_t>(reg);
    report[3] = static_cast<uint8_t>(count);
    if (count)
        std::memcpy(report + kRequestPayloadOffset, data, static_cast<size_t>(count));
    return m_hid->hidReportWrite(report, kWriteLength) > 0;
}

bool MyI2cUvc::getEDIDContent(VideoSourceType, uint8_t* edid256)
{
    if (!m_hid || !edid256)
        return false;
    const uint8_t address = edidAddress();
    uint8_t edid[kEdidSize];
    if (!ReadI2cData(address, 0, edid, kEdidChunk))
        return false;
    for (int offset = 0; offset < kEdidSize; offset += kEdidChunk) {
        if (!ReadI2cData(address, offset, edid + offset, kEdidChunk))
            return false;
    }
    std::memcpy(edid256, edid, sizeof edid);
    return true;
}

bool MyI2cUvc::UpdateEDIDContent(VideoSourceType source, const uint8_t* edid256)
{
    if (!m_hid || !edid256)
        return false;
    // This test comes before any transfer. The flag behind eepromHoldsWholeEdid keeps its earlier
    // value on this return and on the next, as this call has written nothing yet.
    if (CypressEdidTools::getEdidCheckSum(edid256, kEdidSize) != 0) {
        MyDebug::myOutputDebugStringA(MyDebugLevel::I2C_MSG,
                                      "*** UpdateEDIDContent : not a valid EDID, nothing written ***");
        return false;
    }
    // What the EEPROM holds now: put back when the new EDID cannot be written whole, so that the
    // EEPROM never ends with part of each.
    uint8_t before[kEdidSize];
    if (!getEDIDContent(source, before))
        return false;
    const uint8_t address = edidAddress();
    m_eepromHoldsWholeEdid = false; // from the first chunk write on, until one EDID is whole again
    // A full write is 32 chunks with at least one 20 ms wait each, so the calling thread sleeps
    // for at least 640 ms.
    for (int offset = 0; offset < kEdidSize; offset += kEdidChunk) {
        if (writeEdidChunk(address, offset, edid256 + offset))
            continue;
        MyDebug::myOutputDebugStringA(MyDebugLevel::I2C_MSG, "********* UVC update EDID error ****************");
        m_eepromHoldsWholeEdid = restoreEdid(address, before, edid256, offset);
        return false;
    }
    m_eepromHoldsWholeEdid = true;
    return true;
}

bool MyI2cUvc::eepromHoldsWholeEdid()
{
    return m_eepromHoldsWholeEdid;
}

bool MyI2cUvc::writeEdidChunk(uint8_t address, int offset, const uint8_t* chunk)
{
    // Offsets are multiples of 8, so a write stays inside one EEPROM page; an EEPROM wraps at the
    // page end rather than going on into the next.
    for (int attempt = 0; attempt < kEdidChunkAttempts; ++attempt) {
        WriteI2cData(address, offset, chunk, kEdidChunk);
        // During its write cycle an EEPROM does not answer, so reading back sooner could fail
        // although the write is good.
        sleepMs(kEepromWriteCycleMs);
        // The bytes read back decide, whatever the write's answer: a write can be acknowledged
        // and lost, or refused over bytes that already are the right ones.
        uint8_t back[kEdidChunk];
        if (ReadI2cData(address, offset, back, kEdidChunk) && std::memcmp(back, chunk, kEdidChunk) == 0)
            return true;
    }
    return false;
}

bool MyI2cUvc::restoreEdid(uint8_t address, const uint8_t* before, const uint8_t* written, int failedOffset)
{
    // The chunks before the failed one read back as `written`: where that equals `before` they
    // already hold the earlier bytes. The failed one may hold anything.
    bool restored = true;
    // After a failure at offset 16, the chunks at 0 and 8 are rewritten only where the two EDIDs
    // differ, and the one at 16 in any case. Those from 24 on were not reached and still hold the
    // earlier bytes.
    for (int offset = 0; offset <= failedOffset; offset += kEdidChunk) {
        if (offset < failedOffset && std::memcmp(before + offset, written + offset, kEdidChunk) == 0)
            continue;
        if (!writeEdidChunk(address, offset, before + offset))
            restored = false; // the others are still put back
    }
    MyDebug::myOutputDebugStringA(MyDebugLevel::I2C_MSG,
                                  restored ? "UpdateEDIDContent : the EEPROM holds its earlier EDID again"
                                           : "*** UpdateEDIDContent : the earlier EDID could not be written back ***");
    return restored;
}

void MyI2cUvc::sleepMs(int ms)
{
    if (m_timer)
        m_timer->sleep_ms(ms);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool MyI2cUvc::i2cResetDevices()
{
    if (!m_hid) {
        MyDebug::myOutputDebugStringA(MyDebugLevel::I2C_MSG, "SetTransferMode : Failed to reset device fail ! ");
        return false;
    }
    uint8_t* report = clearBuffer();
    report[0] = HID_RPT_DEVICE_RESET;
    report[1] = 0; // cold reset
    // True means that the report was accepted, not that the device is back on the bus.
    if (m_hid->hidReportWrite(report, kResetLength) <= 0)
        return false;
    MyDebug::myOutputDebugStringA(MyDebugLevel::I2C_MSG, "SetTransferMode : Success to reset device ! ");
    return true;
}

int MyI2cUvc::getCypressFirmwareVersion()
{
    uint8_t b[4];
    if (!ReadI2cData(kBridgeAddress, kFirmwareVersionRegister, b, 4))
        return 0;
    // Bytes 1, 2, 3, 4 give 1020304. The last three parts have two decimal digits each, so a byte
    // above 99 carries into the part before it. Even four bytes of 255 give 257575755, which fits
    // an int.
    return b[0] * 1000000 + b[1] * 10000 + b[2] * 100 + b[3];
}

bool MyI2cUvc::devTestI2C_Cs5321()
{
    const uint8_t chipIdRegister = kCodecChipIdRegister;
    uint8_t id = 0;
    return i2c_access_LE(kCodecAddress, 1, &chipIdRegister, 1, &id, 0) && id == kCodecChipId;
}

// Operations of other I2C channels, without effect here.
bool MyI2cUvc::set_gpio_3(bool) { return false; }
bool MyI2cUvc::get_gpio_3() { return false; }
void MyI2cUvc::EnableMCU(bool) {}
bool MyI2cUvc::CheckIsMcuExistAndDisableMcuIfExist() { return false; }
void MyI2cUvc::EnableMCU_DisableMcu12_288Clk() {}
void MyI2cUvc::enableHotPlugDetectPin() {}
void MyI2cUvc::disableHotPlugDetectPin() {}
void MyI2cUvc::onUpdateMcuFirmware(Qm820McuFirmwareData*) {}
int MyI2cUvc::getRxVFreqX100() { return 0; }
void MyI2cUvc::SetMCUGPIO(int, bool) {}
I2C_IO_Qm70x* MyI2cUvc::dynamic_cast_I2C_IO_Qm70x() { return nullptr; }
I2C_IO_H58* MyI2cUvc::dynamic_cast_I2C_IO_H58() { return nullptr; }
I2C_IO_H56* MyI2cUvc::dynamic_cast_I2C_IO_H56() { return nullptr; }
I2C_IO_Uvc* MyI2cUvc::dynamic_cast_I2C_IO_Uvc() { return this; }
bool MyI2cUvc::i2c_proxy_LE(uint8_t, uint32_t, const uint8_t*, uint32_t, uint8_t*) { return false; }
