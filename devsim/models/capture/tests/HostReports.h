// The vendor reports of the I2C tunnel as a host builds them, for the capture device's tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace devsim::capture::host {

// An I2C read request (report 9): address, register, byte count.
inline std::vector<uint8_t> i2cReadRequest(uint8_t address, uint8_t reg, uint8_t count)
{
    return {9, address, reg, count};
}

// An I2C write (report 11, 36 bytes): address, register, byte count, the bytes.
inline std::vector<uint8_t> i2cWriteReport(uint8_t address, uint8_t reg, const std::vector<uint8_t>& bytes)
{
    std::vector<uint8_t> report(36, 0);
    report[0] = 11;
    report[1] = address;
    report[2] = reg;
    report[3] = static_cast<uint8_t>(bytes.size());
    std::copy(bytes.begin(), bytes.begin() + std::min<std::size_t>(bytes.size(), report.size() - 4),
              report.begin() + 4);
    return report;
}

}  // namespace devsim::capture::host
