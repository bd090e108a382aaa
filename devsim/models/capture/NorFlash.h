// The bridge's 16 MiB SPI NOR flash: 64 KiB sectors erased to 0xFF, 256-byte pages whose
// programming only clears bits, and an erase that reports busy for a number of status polls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace devsim::capture {

class NorFlash {
public:
    static constexpr size_t kSize = 16u << 20;
    static constexpr size_t kSectorSize = 64u << 10;
    static constexpr size_t kPageSize = 256;
    static constexpr int kForeverBusy = -1;

    NorFlash();

    const uint8_t* data() const { return m_data.data(); }
    size_t size() const { return m_data.size(); }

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

    // The bench's direct access (no erase needed, no busy time).
    void load(size_t address, const uint8_t* bytes, size_t count);
    void fill(size_t address, size_t count, uint8_t value);

private:
    std::vector<uint8_t> m_data;
    int m_busyPolls = 3;
    int m_busyLeft = 0;  // kForeverBusy while an erase never ends
};

}  // namespace devsim::capture
