// HID report-descriptor parser (HID 1.11 short items).
//
// The constructor walks the whole descriptor, produces one object per report field (usage path,
// report id, bit offset, size, count, logical and physical range) and keeps one MyHidReport
// {id, kind, byte length} per report id. The descriptor comes from a device, so nothing in it can
// make the parser read past its end, loop, or grow without bound:
// - the read position is an int checked against the length; data bytes past the end read as 0;
// - a main item whose Report Count is 0 or less yields no fields;
// - a main item yields at most kMaxFieldsPerMainItem fields one by one (no field past the 50th
//   can carry a usage); the bits of the rest are added to the report in one step, so the
//   report's byte length stays exact;
// - at most kMaxFieldsTotal fields are produced for the whole descriptor;
// - the collection path stores at most its 10 nodes; deeper nodes are counted, never stored.
#pragma once

#include "morvane/descriptors/MyHidReport.h"

#include <cstdint>
#include <map>
#include <vector>

struct HIDPath_t {
    uint8_t Size;        // nodes in use, at most kPathNodes
    uint32_t Node[10];   // usage page << 16 | usage, or 0xFF0000 | index of a collection
};

struct HIDData_t {
    HIDPath_t Path;
    uint8_t ReportID;
    int32_t Offset;       // bit offset in the report, not counting the report-id byte
    uint8_t Size;         // bits
    int32_t ReportCount;  // the Report Count in effect for the field
    uint8_t Type;         // 0x80 input, 0x90 output, 0xB0 feature
    uint8_t Attribute;    // the main item's data byte
    int64_t Unit;
    int8_t UnitExp;
    int64_t LogMin;
    int64_t LogMax;
    int64_t PhyMin;
    int64_t PhyMax;
    int8_t have_PhyMin;
    int8_t have_PhyMax;
};

struct HIDDesc_t {
    int nObjects = 0;
    std::vector<HIDData_t> objects;   // kMaxObjects records, zeroed
    std::vector<int> replen;          // byte length per report id (kMaxReports entries)
};

class HidParserTools {
public:
    static constexpr int kMaxObjects = 500;
    static constexpr int kMaxReports = 500;
    static constexpr int kPathNodes = 10;
    static constexpr int kUsageStackSize = 50;
    static constexpr int kMaxDescriptorSize = 6144;
    static constexpr int kMaxFieldsPerMainItem = 64;
    static constexpr int kMaxFieldsTotal = 65536;

    // Parses the whole descriptor and builds the report map; the caller may free the bytes after.
    HidParserTools(const unsigned char* descriptor, int length);

    HidParserTools(const HidParserTools&) = delete;
    HidParserTools& operator=(const HidParserTools&) = delete;

    // The record of a report id, null when the map has none. Valid for the parser's life.
    MyHidReport* getMyHidReport(int reportId);
    // Adds the record when its id is not in the map yet; returns whether it was added.
    bool addMyHidReport(const MyHidReport& report);
    const std::map<int, MyHidReport>& getMyHidReportMap() const { return m_reports; }

    // The counted objects (fields that carry a usage).
    int getObjectCount() const { return m_desc.nObjects; }
    const HIDData_t* getObject(int index) const;
    // The greatest byte length that any field of the report id reaches (0 for an unknown id).
    int getReportLength(int reportId) const;

    // The object loop alone on a new descriptor; the report map is left as it is. Returns the
    // number of counted objects.
    int Parse_ReportDesc(const unsigned char* descriptor, int length);

    // The first object of the same Type whose first Path.Size nodes equal those of `data`;
    // copied into `data`. 1 when found, else 0.
    int FindObject(HIDData_t* data);
    HIDData_t* FindObject_with_Path(const HIDPath_t* path, unsigned char type);
    HIDData_t* FindObject_with_ID(unsigned char reportId, unsigned char offset, unsigned char type);

    // Reads the field's value from a report (byte 0 the report id) of `reportLength` bytes.
    // False, with *value untouched, when the field does not lie inside the report.
    bool GetValue(const unsigned char* report, int reportLength, const HIDData_t* data, long* value);
    // Writes the field's Size low bits of `value` into the report; false when it does not fit.
    bool SetValue(const HIDData_t* data, unsigned char* report, int reportLength, long value);

    // The bit length of a number: 0 for 0, else the index of its highest set bit + 1.
    static int hibit(unsigned int value);
    // An item's value sign-extended from its data size in bytes (1, 2 or 4; 0 bytes give 0,
    // other sizes leave the value as it is).
    static long FormatValue(long value, unsigned char size);
    // Clears the usage stack (the local state).
    void ResetLocalState();
    // The running bit offset of a report id and kind, null when the pair has no entry.
    long long* GetReportOffset(unsigned char reportId, unsigned char type);

private:
    struct ReportOffset {
        uint32_t reportId;
        uint32_t type;
        long long offset;   // bits
        bool used;
    };

    void resetParseState(const unsigned char* descriptor, int length);
    void parseObjects();
    // One call yields at most one field: 1 when it carries a usage, 0 when not, -1 at the end.
    int HIDParse(HIDData_t* out);
    void readItem();
    // Applies the item just read; true for a main item with fields.
    bool startItem();
    int produceField(HIDData_t* out);
    void finishMainItem();
    ReportOffset* findOrClaimOffset(uint8_t reportId, uint8_t type);
    void noteReportLength(uint8_t reportId, long long endBit);
    int byteLengthOf(uint8_t reportId, uint8_t type) const;
    void pushPathNode(uint32_t node);
    uint32_t popPathNode();
    uint32_t stackBottom() const;
    void shiftStack();
    void logCallLimits();

    const unsigned char* m_descriptor = nullptr;
    int m_length = 0;
    int m_pos = 0;
    uint8_t m_item = 0;       // the current item's prefix
    uint8_t m_itemSize = 0;   // its data bytes
    uint64_t m_value = 0;
    HIDData_t m_data{};       // the current field: carries the global state
    std::vector<uint32_t> m_pathNodes;   // the whole collection path; m_data.Path holds its first 10
    std::vector<ReportOffset> m_offsets;
    int32_t m_reportCount = 0;
    int m_count = 0;          // fields of the current main item still to produce one by one
    long long m_bulkFields = 0;   // fields of the current main item added in one step
    int m_fieldsTotal = 0;
    uint16_t m_usagePage = 0;
    uint32_t m_usages[kUsageStackSize] = {};
    uint8_t m_usageSize = 0;
    bool m_usageDropped = false;
    HIDDesc_t m_desc;
    std::map<int, MyHidReport> m_reports;
};
