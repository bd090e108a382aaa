// The vendor HID report family of the control interface and its report descriptor.
#pragma once

#include <cstdint>
#include <vector>

namespace devsim::capture {

enum class ReportKind : uint8_t { Input = 0x80, Output = 0x90, Feature = 0xB0 };

struct VendorReport {
    uint8_t id;
    ReportKind kind;
    uint16_t size;  // bytes without the id byte
};

namespace report {
constexpr uint8_t FlashMode = 1;
constexpr uint8_t FlashPageWrite = 4;
constexpr uint8_t FlashSectorErase = 5;
constexpr uint8_t FlashEraseStatus = 6;
constexpr uint8_t I2cReadRequest = 9;
constexpr uint8_t I2cReadResult = 10;
constexpr uint8_t I2cWrite = 11;
constexpr uint8_t DeviceReset = 18;
}  // namespace report

// The 19 reports, ids 1 to 19.
const std::vector<VendorReport>& vendorReportFamily();
// The reports of `reports` whose ids are in `ids`, in their order.
std::vector<VendorReport> reportsWithIds(const std::vector<VendorReport>& reports, const std::vector<uint8_t>& ids);
const VendorReport* findReport(const std::vector<VendorReport>& reports, uint8_t id);

// A vendor-page application collection declaring each report as 8-bit fields.
std::vector<uint8_t> buildReportDescriptor(const std::vector<VendorReport>& reports);

}  // namespace devsim::capture
