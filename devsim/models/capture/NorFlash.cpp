#include "devsim/models/capture/NorFlash.h"

#include <algorithm>
#include <cstring>

namespace devsim::capture {

NorFlash::NorFlash() : m_data(kSize, 0xFF) {}

bool NorFlash::pollBusy()
{
    if (m_busyLeft == 0)
        return false;
    if (m_busyLeft > 0)
        --m_busyLeft;
    return true;
}

bool NorFlash::eraseSector(unsigned sector)
{
    if (busy() || static_cast<size_t>(sector) >= kSize / kSectorSize)
        return false;
    std::fill_n(m_data.begin() + static_cast<ptrdiff_t>(sector * kSectorSize), kSectorSize, 0xFF);
    m_busyLeft = m_busyPolls;
    return true;
}

bool NorFlash::programPage(unsigned page, const uint8_t* bytes, size_t count)
{
    const size_t address = static_cast<size_t>(page) * kPageSize;
    if (busy() || count > kPageSize || address + count > kSize)
        return false;
    for (size_t i = 0; i < count; ++i)
        m_data[address + i] &= bytes[i];
    return true;
}

void NorFlash::load(size_t address, const uint8_t* bytes, size_t count)
{
    if (address >= kSize)
        return;
    std::memcpy(m_data.data() + address, bytes, std::min(count, kSize - address));
}

void NorFlash::fill(size_t address, size_t count, uint8_t value)
{
    if (address >= kSize)
        return;
    std::fill_n(m_data.begin() + static_cast<ptrdiff_t>(address), std::min(count, kSize - address), value);
}

}  // namespace devsim::capture
