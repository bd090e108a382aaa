/*
 * Routes register transfers to the simulated chip at a 7-bit address and logs each one with its
 * time, whether acknowledged or not. The bus owns its chips, and callers keep only raw pointers to
 * them. RegisterChip acknowledges at once from a register array, while EdidEeprom refuses
 * transfers until its last write cycle has run out on the model's clock.
 */
#include "devsim/models/capture/I2cBus.h"

#include <algorithm>
#include <cstring>

namespace devsim::capture {

I2cBus::I2cBus(const IModelClock& clock) : m_clock(clock) {}

II2cChip* I2cBus::attach(uint8_t address, std::unique_ptr<II2cChip> chip)
{
    II2cChip* raw = chip.get();
    // The mask makes 0xD0 and 0x50 the same slot. Attaching to an occupied address destroys the
    // chip there, so pointers to the old one dangle.
    m_chips[address & 0x7F] = std::move(chip);
    return raw;
}

void I2cBus::detach(uint8_t address) { m_chips.erase(address & 0x7F); }

II2cChip* I2cBus::chip(uint8_t address) const
{
    auto it = m_chips.find(address & 0x7F);
    return it == m_chips.end() ? nullptr : it->second.get();
}

std::vector<uint8_t> I2cBus::addresses() const
{
    std::vector<uint8_t> out;
    for (const auto& [address, chip] : m_chips)
        out.push_back(address);
    return out;
}

I2cStatus I2cBus::read(uint8_t address, uint8_t reg, uint8_t* out, size_t count)
{
    II2cChip* target = chip(address);
    I2cStatus status = target ? target->read(reg, out, count) : I2cStatus::Nak;
    I2cLogEntry entry;
    entry.isWrite = false;
    entry.address = address & 0x7F;
    entry.reg = reg;
    entry.acked = status == I2cStatus::Ack;
    // The buffer is copied only after an acknowledge, as a refused read may have left it unfilled.
    // Writes log their data either way.
    if (entry.acked)
        entry.bytes.assign(out, out + count);
    record(std::move(entry));
    return status;
}

I2cStatus I2cBus::write(uint8_t address, uint8_t reg, const uint8_t* data, size_t count)
{
    II2cChip* target = chip(address);
    I2cStatus status = target ? target->write(reg, data, count) : I2cStatus::Nak;
    I2cLogEntry entry;
    entry.isWrite = true;
    entry.address = address & 0x7F;
    entry.reg = reg;
    entry.bytes.assign(data, data + count);
    entry.acked = status == I2cStatus::Ack;
    record(std::move(entry));
    return status;
}

void I2cBus::boardReset()
{
    for (auto& [address, chip] : m_chips)
        chip->boardReset();
}

void I2cBus::record(I2cLogEntry entry)
{
    entry.timeNs = m_clock.nowNs();
    // A full log drops its oldest entry, so positions in it shift.
    if (m_log.size() >= kLogLimit)
        m_log.pop_front();
    m_log.push_back(std::move(entry));
}

RegisterChip::RegisterChip(std::string name) : m_name(std::move(name)) {}

I2cStatus RegisterChip::read(uint8_t reg, uint8_t* out, size_t count)
{
    // The register number wraps: four bytes from 0xFE come from 0xFE, 0xFF, 0x00 and 0x01.
    for (size_t i = 0; i < count; ++i)
        out[i] = m_regs[(reg + i) & 0xFF];
    return I2cStatus::Ack;
}

I2cStatus RegisterChip::write(uint8_t reg, const uint8_t* data, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        uint8_t r = (reg + i) & 0xFF;
        // A read-only register ignores its byte, but the write is still acknowledged and goes on
        // to the next register.
        if (!m_readOnly[r])
            m_regs[r] = data[i];
    }
    return I2cStatus::Ack;
}

void RegisterChip::boardReset() { std::memcpy(m_regs, m_defaults, sizeof m_regs); }

// Sets the live value too, so the default applies without a reset. The read-only mark is not
// consulted here or in boardReset().
void RegisterChip::setDefault(uint8_t reg, uint8_t value)
{
    m_defaults[reg] = value;
    m_regs[reg] = value;
}

void RegisterChip::setReadOnly(uint8_t reg, bool readOnly) { m_readOnly[reg] = readOnly; }

EdidEeprom::EdidEeprom(const IModelClock& clock) : m_clock(clock) { std::memset(m_data, 0xFF, kSize); }

// No timer ends the cycle; the chip is ready once the clock reaches the stored time.
bool EdidEeprom::busy() const { return m_clock.nowNs() < m_busyUntilNs; }

I2cStatus EdidEeprom::read(uint8_t reg, uint8_t* out, size_t count)
{
    if (busy())
        return I2cStatus::Nak;
    for (size_t i = 0; i < count; ++i)
        out[i] = m_data[(reg + i) % kSize];
    return I2cStatus::Ack;
}

I2cStatus EdidEeprom::write(uint8_t reg, const uint8_t* data, size_t count)
{
    if (busy())
        return I2cStatus::Nak;
    if (count == 0)
        return I2cStatus::Ack;  // an address-only write starts no cycle
    if (!m_writeProtected) {
        // A write stays in the page it starts in. With pages of 8 bytes, for example, four bytes
        // at 0x06 would land at 0x06, 0x07, 0x00 and 0x01, and a write longer than the page
        // overwrites its own start. The mask needs a page size that is a power of two.
        const size_t pageStart = reg & ~(kPageSize - 1);
        for (size_t i = 0; i < count; ++i)
            m_data[pageStart + ((reg + i) % kPageSize)] = data[i];
    }
    // A write-protected chip drops the data, yet acknowledges and goes through the busy time all
    // the same.
    m_busyUntilNs = m_clock.nowNs() + m_writeCycleNs;
    return I2cStatus::Ack;
}

void EdidEeprom::load(const uint8_t* bytes, size_t count)
{
    // Bypasses write protection and the busy time. Bytes beyond kSize are dropped, and a shorter
    // image leaves the rest as it was.
    std::memcpy(m_data, bytes, std::min(count, kSize));
}

}  // namespace devsim::capture
