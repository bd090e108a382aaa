// The vendor reports a device received, read back from the simulated bus's transfer log: every
// class request on the default pipe (SET_REPORT / GET_REPORT), without the standard requests.
#pragma once

#include "devsim/devsim.h"

#include <cstdint>
#include <ostream>
#include <vector>

// A control transfer with its setup packet split into fields. For the HID report requests the
// value carries the report type in the high byte and the report id in the low one: 0x0305 is type
// 3, id 5.
struct VendorReportTransfer {
    uint8_t requestType = 0;
    uint8_t request = 0;
    uint16_t value = 0;
    uint16_t index = 0;
    uint16_t length = 0;
    int status = 0;
    std::vector<uint8_t> data;  // OUT: what was sent; IN: what came back

    // 0x21 is a class request to an interface, host to device; the 0xA1 below is the same in the
    // other direction.
    bool isSetReport() const { return requestType == 0x21 && request == 0x09; }
    bool isGetReport() const { return requestType == 0xA1 && request == 0x01; }
    uint8_t reportId() const { return static_cast<uint8_t>(value & 0xFF); }
    uint8_t reportType() const { return static_cast<uint8_t>(value >> 8); }
};

inline std::vector<VendorReportTransfer> vendorReportLog()
{
    std::vector<VendorReportTransfer> out;
    const size_t count = devsim_log_count();
    for (size_t i = 0; i < count; ++i) {
        devsim_log_entry entry{};
        // Bits 5 and 6 of the request type tell the kind of request. They are zero for standard
        // ones such as 0x80, which are skipped, while 0x21 leaves 0x20 and is kept.
        if (devsim_log_get(i, &entry) != 0 || entry.kind != DEVSIM_LOG_TRANSFER || entry.endpoint != 0 ||
            (entry.setup[0] & 0x60) == 0)
            continue;
        VendorReportTransfer t;
        t.requestType = entry.setup[0];
        t.request = entry.setup[1];
        // Setup words are little-endian: the bytes 05 03 make 0x0305.
        t.value = static_cast<uint16_t>(entry.setup[2] | entry.setup[3] << 8);
        t.index = static_cast<uint16_t>(entry.setup[4] | entry.setup[5] << 8);
        t.length = static_cast<uint16_t>(entry.setup[6] | entry.setup[7] << 8);
        t.status = entry.status;
        t.data.resize(entry.data_length);
        if (!t.data.empty())
            devsim_log_data(i, t.data.data(), t.data.size());
        out.push_back(t);
    }
    return out;
}

// Lets a failed check print the transfer. Bytes are cast to int so that they appear as numbers,
// and only the first eight are shown.
inline std::ostream& operator<<(std::ostream& out, const VendorReportTransfer& t)
{
    out << std::hex << "{type " << int(t.requestType) << " req " << int(t.request) << " value " << t.value
        << " index " << t.index << " length " << std::dec << t.length << " data";
    for (size_t i = 0; i < t.data.size() && i < 8; ++i)
        out << ' ' << std::hex << int(t.data[i]) << std::dec;
    return out << "}";
}
