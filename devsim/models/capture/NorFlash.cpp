/*
 * Models NOR flash contents as a table of per-sector buffers, where a null entry stands for a
 * sector that reads as 0xFF throughout. Reads walk the range sector by sector, and programPage,
 * load and fill share writeRange, which creates a buffer only when the data needs one. Erasing
 * frees the buffer at once but leaves a busy count that only pollBusy lowers, and eraseSector and
 * programPage refuse work until it reaches zero. The bench calls load and fill ignore that count.
 */
#include "devsim/models/capture/NorFlash.h"

#include <algorithm>
#include <cstring>

namespace devsim::capture {

namespace {

constexpr uint8_t kErased = 0xFF;

bool allErased(const uint8_t* bytes, size_t count)
{
    return std::all_of(bytes, bytes + count, [](uint8_t b) { return b == kErased; });
}

}  // namespace

NorFlash::NorFlash() = default;
NorFlash::~NorFlash() = default;

void NorFlash::read(size_t address, uint8_t* out, size_t count) const
{
    while (count > 0) {
        if (address >= kSize) {
            std::memset(out, kErased, count);
            return;
        }
        const size_t offset = address % kSectorSize;
        const size_t n = std::min(count, kSectorSize - offset);
        if (const Sector* sector = m_sectors[address / kSectorSize].get())
            std::memcpy(out, sector->data() + offset, n);
        else
            std::memset(out, kErased, n);
        address += n;
        out += n;
        count -= n;
    }
}

std::vector<uint8_t> NorFlash::read(size_t address, size_t count) const
{
    std::vector<uint8_t> bytes(count);
    read(address, bytes.data(), count);
    return bytes;
}

uint8_t NorFlash::at(size_t address) const
{
    uint8_t byte = kErased;
    read(address, &byte, 1);
    return byte;
}

size_t NorFlash::storedSectors() const
{
    return static_cast<size_t>(std::count_if(m_sectors.begin(), m_sectors.end(),
                                             [](const std::unique_ptr<Sector>& s) { return s != nullptr; }));
}

// The erase ends by polling, not by clock time. With the default of 3, three calls return true
// while the count drops to 0, and the fourth returns false. A negative count is never lowered, so
// the chip stays busy.
bool NorFlash::pollBusy()
{
    if (m_busyLeft == 0)
        return false;
    if (m_busyLeft > 0)
        --m_busyLeft;
    return true;
}

// Splits the range at sector borders: 32 bytes at 0xFFF0 become 16 at offset 0xFFF0 of sector 0
// and 16 at offset 0 of sector 1.
template <typename Changes, typename Write>
void NorFlash::writeRange(size_t address, size_t count, Changes changes, Write write)
{
    if (address >= kSize)
        return;
    count = std::min(count, kSize - address);
    size_t done = 0;
    while (done < count) {
        const size_t offset = (address + done) % kSectorSize;
        const size_t n = std::min(count - done, kSectorSize - offset);
        std::unique_ptr<Sector>& sector = m_sectors[(address + done) / kSectorSize];
        if (!sector && changes(done, n)) {
            sector = std::make_unique<Sector>();
            sector->fill(kErased);
        }
        if (sector)
            write(*sector, offset, done, n);
        done += n;
    }
}

bool NorFlash::eraseSector(unsigned sector)
{
    if (busy() || static_cast<size_t>(sector) >= kSectorCount)
        return false;
    m_sectors[sector].reset();
    m_busyLeft = m_busyPolls;
    return true;
}

bool NorFlash::programPage(unsigned page, const uint8_t* bytes, size_t count)
{
    const size_t address = static_cast<size_t>(page) * kPageSize;
    if (busy() || count > kPageSize || address + count > kSize)
        return false;
    writeRange(
        address, count, [&](size_t from, size_t n) { return !allErased(bytes + from, n); },
        [&](Sector& sector, size_t offset, size_t from, size_t n) {
            // AND can only turn ones into zeros: programming 0x3C over 0xF0 leaves 0x30.
            for (size_t i = 0; i < n; ++i)
                sector[offset + i] &= bytes[from + i];
        });
    return true;
}

void NorFlash::load(size_t address, const uint8_t* bytes, size_t count)
{
    writeRange(
        address, count, [&](size_t from, size_t n) { return !allErased(bytes + from, n); },
        [&](Sector& sector, size_t offset, size_t from, size_t n) {
            std::memcpy(sector.data() + offset, bytes + from, n);
        });
}

void NorFlash::fill(size_t address, size_t count, uint8_t value)
{
    if (address >= kSize)
        return;
    count = std::min(count, kSize - address);
    // Whole sectors filled with the erased value give their storage back.
    if (value == kErased) {
        // The start rounds up and the end must cover the sector fully: for address 0x8000 and
        // count 0x20000 only sector 1 is freed, and the parts of sectors 0 and 2 are written below
        // if they have storage.
        for (size_t s = (address + kSectorSize - 1) / kSectorSize; (s + 1) * kSectorSize <= address + count; ++s)
            m_sectors[s].reset();
    }
    writeRange(
        address, count, [&](size_t, size_t) { return value != kErased; },
        [&](Sector& sector, size_t offset, size_t, size_t n) { std::memset(sector.data() + offset, value, n); });
}

}  // namespace devsim::capture
