// The bridge's 16 MiB SPI NOR flash: 64 KiB sectors erased to 0xFF, 256-byte pages whose
// programming only clears bits, and an erase that reports busy for a number of status polls.
//
// Storage is kept per sector and only for sectors that hold something other than 0xFF: an
// erased sector costs no memory, so a plugged device costs what its images take.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace devsim::capture {

class NorFlash {
public:
    static constexpr size_t kSize = 16u << 20;
    static constexpr size_t kSectorSize = 64u << 10;
    static constexpr size_t kPageSize = 256;
    static constexpr size_t kSectorCount = kSize / kSectorSize;
    static constexpr int kForeverBusy = -1;

    NorFlash();
    ~NorFlash();

    size_t size() const { return kSize; }

    // Reads `count` bytes from `address` (bytes beyond the chip read 0xFF).
    void read(size_t address, uint8_t* out, size_t count) const;
    std::vector<uint8_t> read(size_t address, size_t count) const;
    uint8_t at(size_t address) const;

    // The memory the contents take: the sectors that hold written bytes.
    size_t storedSectors() const;

    // Status polls that report busy after each erase (kForeverBusy: the erase never ends).
    void setBusyPolls(int polls) { m_busyPolls = polls; }
    int busyPolls() const { return m_busyPolls; }

    bool busy() const { return m_busyLeft != 0; }
    // One read of the status register: true while the erase runs; each poll brings its end nearer.
    bool pollBusy();

    // Starts a sector erase; false while a previous erase runs or for a sector beyond the chip.
    bool eraseSector(unsigned sector);
    // Programs bytes from a page's start (clearing bits only); false while busy or beyond the chip.
    bool programPage(unsigned page, const uint8_t* bytes, size_t count);

    // The bench's direct access (no erase needed, no busy time); cut at the end of the chip.
    void load(size_t address, const uint8_t* bytes, size_t count);
    void fill(size_t address, size_t count, uint8_t value);

private:
    using Sector = std::array<uint8_t, kSectorSize>;

    // Calls write(sector storage, offset in sector, offset in the input, length) for each sector
    // piece of [address, address + count), after cutting the range at the end of the chip. A
    // piece whose write would change nothing in an erased sector (`changes` false for it) gets
    // no storage.
    template <typename Changes, typename Write>
    void writeRange(size_t address, size_t count, Changes changes, Write write);

    std::array<std::unique_ptr<Sector>, kSectorCount> m_sectors;
    int m_busyPolls = 3;
    int m_busyLeft = 0;  // kForeverBusy while an erase never ends
};

}  // namespace devsim::capture
