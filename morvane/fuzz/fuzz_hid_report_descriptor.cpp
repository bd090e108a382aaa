// libFuzzer target: the HID report-descriptor parser on any bytes, then the value access of every
// object it found on a report of the size the descriptor gives.
#include "morvane/descriptors/HidParserTools.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    HidParserTools parser(data, static_cast<int>(size));
    for (int i = 0; i < parser.getObjectCount(); ++i) {
        const HIDData_t* field = parser.getObject(i);
        int length = 1 + (parser.getReportLength(field->ReportID) & 0xFFF);
        std::vector<unsigned char> report(length, 0xA5);
        report[0] = field->ReportID;
        long value = 0;
        if (parser.GetValue(report.data(), length, field, &value))
            parser.SetValue(field, report.data(), length, value);
        parser.FindObject_with_ID(field->ReportID, static_cast<unsigned char>(field->Offset), field->Type);
    }
    for (const auto& entry : parser.getMyHidReportMap())
        (void)parser.getMyHidReport(entry.first);
    return 0;
}
