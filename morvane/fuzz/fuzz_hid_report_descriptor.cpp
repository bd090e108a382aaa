// libFuzzer target: the HID report-descriptor parser on any bytes, then the value access of every
// object it found on a report whose length a device chose: the one the descriptor gives, shorter,
// or any other.
//
// Input: one byte choosing the report's length, then the descriptor. With bit 7 set the report is
// the descriptor's length less the low 7 bits (0x80: exactly the descriptor's length, 0x81: one
// byte short, ...); else the byte is the length itself (0 to 127 bytes). The report buffer has
// exactly that length, so a read or write past it is caught.
//
// GetValue and SetValue must succeed exactly when the field's bits lie inside the report; a
// failed call changes neither the value nor the report, and SetValue writes the field's bits and
// no other.
#include "morvane/descriptors/HidParserTools.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

bool bitAt(const std::vector<unsigned char>& bytes, long long bit)
{
    return (bytes[bit >> 3] >> (bit & 7)) & 1;
}

void checkValueAccess(HidParserTools& parser, const HIDData_t* field, int length)
{
    std::vector<unsigned char> report(length, 0xA5);
    if (length > 0)
        report[0] = field->ReportID;
    // Bit 0 of the field is bit Offset + 8 of the report (byte 0 is the report id).
    const long long first = static_cast<long long>(field->Offset) + 8;
    const long long end = first + field->Size;
    const bool inside = field->Offset >= 0 && length > 0 && end <= static_cast<long long>(length) * 8;

    const long untouched = 0x5A5A5A5A;
    long value = untouched;
    const bool got = parser.GetValue(report.data(), length, field, &value);
    check(got == inside);
    if (!got)
        check(value == untouched);

    const std::vector<unsigned char> before = report;
    const long written = got ? ~value : value;
    check(parser.SetValue(field, report.data(), length, written) == inside);
    if (!inside) {
        check(report == before);
        return;
    }
    if (field->Size == 0) {
        check(report == before);
        return;
    }
    // Whole bytes away from the field are compared as bytes, the ones it touches bit by bit.
    const long long firstByte = first >> 3;
    const long long lastByte = (end - 1) >> 3;
    check(std::equal(report.begin(), report.begin() + firstByte, before.begin()));
    check(std::equal(report.begin() + lastByte + 1, report.end(), before.begin() + lastByte + 1));
    for (long long bit = firstByte * 8; bit < (lastByte + 1) * 8; ++bit) {
        if (bit < first || bit >= end)
            check(bitAt(report, bit) == bitAt(before, bit));
        else
            check(bitAt(report, bit) == (bit - first < 64 && ((static_cast<uint64_t>(written) >> (bit - first)) & 1)));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t choice = data[0];
    HidParserTools parser(data + 1, static_cast<int>(size - 1));
    for (int i = 0; i < parser.getObjectCount(); ++i) {
        const HIDData_t* field = parser.getObject(i);
        const int full = 1 + (parser.getReportLength(field->ReportID) & 0xFFF);
        const int length = choice & 0x80 ? std::max(0, full - (choice & 0x7F)) : choice;
        checkValueAccess(parser, field, length);
        parser.FindObject_with_ID(field->ReportID, static_cast<unsigned char>(field->Offset), field->Type);
    }
    for (const auto& entry : parser.getMyHidReportMap())
        (void)parser.getMyHidReport(entry.first);
    return 0;
}
