/*
 * Holds the table of vendor reports and derives from such tables: a subset by id, a lookup, and
 * the HID report descriptor. The functions take the list as a parameter, so a changed copy of the
 * family works in the same way.
 */
#include "devsim/models/capture/VendorReports.h"

#include <algorithm>

namespace devsim::capture {

const std::vector<VendorReport>& vendorReportFamily()
{
    using K = ReportKind;
    // Built once on the first call and shared; callers that want other sizes change a copy.
    static const std::vector<VendorReport> family{
        {1, K::Feature, 1},  {2, K::Output, 4},   {3, K::Input, 258},  {4, K::Output, 260}, {5, K::Output, 1},
        {6, K::Input, 1},    {7, K::Feature, 1},  {8, K::Feature, 1},  {9, K::Output, 3},   {10, K::Input, 33},
        {11, K::Output, 35}, {12, K::Output, 1},  {13, K::Input, 1},   {14, K::Output, 2},  {15, K::Output, 3},
        {16, K::Input, 32},  {17, K::Output, 35}, {18, K::Output, 1},  {19, K::Input, 1},
    };
    return family;
}

std::vector<VendorReport> reportsWithIds(const std::vector<VendorReport>& reports, const std::vector<uint8_t>& ids)
{
    std::vector<VendorReport> out;
    for (const auto& r : reports)
        if (std::find(ids.begin(), ids.end(), r.id) != ids.end())
            out.push_back(r);
    return out;
}

// Returns a pointer into the given vector, valid while that vector is unchanged, or null for an
// unknown id.
const VendorReport* findReport(const std::vector<VendorReport>& reports, uint8_t id)
{
    for (const auto& r : reports)
        if (r.id == id)
            return &r;
    return nullptr;
}

// Report Count takes one byte up to 255 and two bytes, low one first, above: 260 becomes 0x96 0x04
// 0x01.
std::vector<uint8_t> buildReportDescriptor(const std::vector<VendorReport>& reports)
{
    std::vector<uint8_t> d{
        0x06, 0x00, 0xFF,  // Usage Page (Vendor Defined 0xFF00)
        0x09, 0x01,        // Usage (1)
        0xA1, 0x01,        // Collection (Application)
        0x15, 0x00,        //   Logical Minimum (0)
        0x26, 0xFF, 0x00,  //   Logical Maximum (255)
        0x75, 0x08,        //   Report Size (8)
    };
    for (const auto& r : reports) {
        d.insert(d.end(), {0x85, r.id, 0x09, r.id});  // Report ID, Usage
        if (r.size <= 0xFF)
            d.insert(d.end(), {0x95, static_cast<uint8_t>(r.size)});
        else
            d.insert(d.end(), {0x96, static_cast<uint8_t>(r.size & 0xFF), static_cast<uint8_t>(r.size >> 8)});
        // The kind is the main item's tag; the 0x01 adds one data byte, so Output 0x90 becomes
        // 0x91.
        d.insert(d.end(), {static_cast<uint8_t>(static_cast<uint8_t>(r.kind) | 0x01), 0x02});  // Data,Var,Abs
    }
    d.push_back(0xC0);  // End Collection
    return d;
}

}  // namespace devsim::capture
