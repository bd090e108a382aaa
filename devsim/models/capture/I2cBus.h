// The board's I2C bus behind the bridge: chips by 7-bit address, and a log of every access.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "devsim/models/capture/ModelClock.h"

namespace devsim::capture {

enum class I2cStatus { Ack, Nak };

class II2cChip {
public:
    virtual ~II2cChip() = default;
    virtual std::string name() const = 0;
    // A register read: the register byte is written, then `count` bytes are read.
    virtual I2cStatus read(uint8_t reg, uint8_t* out, size_t count) = 0;
    // A register write: the register byte, then the data bytes.
    virtual I2cStatus write(uint8_t reg, const uint8_t* data, size_t count) = 0;
    // The board's reset line: volatile state returns to its power-on values.
    virtual void boardReset() {}
};

struct I2cLogEntry {
    int64_t timeNs = 0;
    bool isWrite = false;
    uint8_t address = 0;
    uint8_t reg = 0;
    std::vector<uint8_t> bytes;  // written, or read (empty when not acknowledged)
    bool acked = false;
};

class I2cBus {
public:
    static constexpr size_t kLogLimit = 8192;

    explicit I2cBus(const IModelClock& clock);

    // The bus owns the chip; a chip already at the address is replaced.
    II2cChip* attach(uint8_t address, std::unique_ptr<II2cChip> chip);
    void detach(uint8_t address);
    II2cChip* chip(uint8_t address) const;
    std::vector<uint8_t> addresses() const;

    I2cStatus read(uint8_t address, uint8_t reg, uint8_t* out, size_t count);
    I2cStatus write(uint8_t address, uint8_t reg, const uint8_t* data, size_t count);
    void boardReset();

    const std::deque<I2cLogEntry>& log() const { return m_log; }
    void clearLog() { m_log.clear(); }

private:
    void record(I2cLogEntry entry);

    const IModelClock& m_clock;
    std::map<uint8_t, std::unique_ptr<II2cChip>> m_chips;
    std::deque<I2cLogEntry> m_log;
};

// A chip that is a plain file of 256 byte registers with auto-increment.
class RegisterChip : public II2cChip {
public:
    explicit RegisterChip(std::string name);
    std::string name() const override { return m_name; }
    I2cStatus read(uint8_t reg, uint8_t* out, size_t count) override;
    I2cStatus write(uint8_t reg, const uint8_t* data, size_t count) override;
    void boardReset() override;

    // Power-on value of a register (also set now).
    void setDefault(uint8_t reg, uint8_t value);
    // A read-only register ignores writes.
    void setReadOnly(uint8_t reg, bool readOnly = true);
    uint8_t value(uint8_t reg) const { return m_regs[reg]; }
    void setValue(uint8_t reg, uint8_t value) { m_regs[reg] = value; }

private:
    std::string m_name;
    uint8_t m_regs[256] = {};
    uint8_t m_defaults[256] = {};
    bool m_readOnly[256] = {};
};

// The 256-byte EDID EEPROM: sequential reads wrap at 256; writes go into 8-byte pages, wrapping
// inside the page, and start a write cycle during which the chip acknowledges nothing.
class EdidEeprom : public II2cChip {
public:
    static constexpr size_t kSize = 256;
    static constexpr size_t kPageSize = 8;

    explicit EdidEeprom(const IModelClock& clock);
    std::string name() const override { return "EDID EEPROM"; }
    I2cStatus read(uint8_t reg, uint8_t* out, size_t count) override;
    I2cStatus write(uint8_t reg, const uint8_t* data, size_t count) override;

    void setWriteCycleNs(int64_t ns) { m_writeCycleNs = ns; }
    int64_t writeCycleNs() const { return m_writeCycleNs; }
    void setWriteProtected(bool on) { m_writeProtected = on; }
    const uint8_t* data() const { return m_data; }
    void load(const uint8_t* bytes, size_t count);  // count ≤ 256, from offset 0

private:
    bool busy() const;

    const IModelClock& m_clock;
    uint8_t m_data[kSize];
    int64_t m_writeCycleNs = 5000000;
    int64_t m_busyUntilNs = 0;
    bool m_writeProtected = false;
};

}  // namespace devsim::capture
