// One report of a device's HID interface, and the vendor report family's default table.
#pragma once

#include <cstdint>

// HID main-item tags, used as report kinds.
enum MyHidReportKind : uint8_t {
    HID_REPORT_KIND_INPUT = 0x80,
    HID_REPORT_KIND_OUTPUT = 0x90,
    HID_REPORT_KIND_FEATURE = 0xB0,
};

struct MyHidReport {
    int reportId;   // 0..255
    uint8_t kind;   // a MyHidReportKind
    int size;       // bytes on the wire without the report-id byte
};

// Whether a report fits a caller's buffer that holds the id byte and `bufferLength` - 1 payload
// bytes; a transport refuses a report that does not fit instead of reading or writing past it.
inline bool hidReportFitsBuffer(const MyHidReport& report, unsigned long bufferLength)
{
    return report.size >= 0 && static_cast<unsigned long>(report.size) < bufferLength;
}

// The 19 reports of the vendor report family (ids 1 to 19 in ascending order) with their default
// kinds and sizes. Merged into the report list of the vendor-form model where its descriptor
// leaves a report out. libMorvane.dylib exports it (exports/libMorvane.map).
inline constexpr int kVendorHidReportCount = 19;
extern __attribute__((visibility("default"))) const MyHidReport g_zt410DefaultPidReport[kVendorHidReportCount];
