/*
 * Turns a HID report descriptor into a table of fields and per-report byte lengths, and uses such
 * fields to read and write values in report buffers. The object loop asks for one field at a time;
 * items are read until a main item yields fields, with m_data carrying the global state from item
 * to item while usages are used up field by field. The running bit offsets in m_offsets place the
 * fields and must outlive the parse, because the constructor takes the report lengths from them.
 * Lookups search the finished table, so a new parse replaces what they find.
 */
#include "morvane/descriptors/HidParserTools.h"

#include "common/debug/MyDebug.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

// Item prefixes with the two low size bits cleared, so one value matches an item whatever its data
// length: 0x26 & 0xFC gives 0x24, a Logical Maximum with two data bytes.
enum HidItemTag : uint8_t {
    TAG_USAGE_PAGE = 0x04,
    TAG_USAGE = 0x08,
    TAG_LOGICAL_MIN = 0x14,
    TAG_LOGICAL_MAX = 0x24,
    TAG_PHYSICAL_MIN = 0x34,
    TAG_PHYSICAL_MAX = 0x44,
    TAG_UNIT_EXPONENT = 0x54,
    TAG_UNIT = 0x64,
    TAG_REPORT_SIZE = 0x74,
    TAG_REPORT_ID = 0x84,
    TAG_REPORT_COUNT = 0x94,
    TAG_COLLECTION = 0xA0,
    TAG_END_COLLECTION = 0xC0,
    TAG_INPUT = 0x80,
    TAG_OUTPUT = 0x90,
    TAG_FEATURE = 0xB0,
};

// Marks a path node that holds a collection's index instead of a usage; the index sits in the low
// 7 bits.
constexpr uint32_t kIndexNodeMark = 0x00FF0000;

// Only the upper end is limited, since the offsets and lengths passed in are not negative.
int32_t clampToInt32(long long value)
{
    return static_cast<int32_t>(std::min<long long>(value, INT32_MAX));
}

// Byte length of a report whose last field ends at `endBit`.
int bytesOf(long long endBit)
{
    // Rounds up to whole bytes: 9 bits give (9 + 7) >> 3 = 2.
    return clampToInt32((std::max<long long>(endBit, 0) + 7) >> 3);
}

} // namespace

HidParserTools::HidParserTools(const unsigned char* descriptor, int length)
{
    // The parse has to finish first: the lengths stored below come from the final running offsets,
    // not from the fields seen so far.
    Parse_ReportDesc(descriptor, length);
    for (int i = 0; i < m_desc.nObjects; ++i) {
        const HIDData_t& field = m_desc.objects[i];
        if (m_reports.count(field.ReportID))
            continue;
        // The first counted field of an id decides the record's kind. An id used for both input
        // and feature reports keeps only the kind that comes first, with that kind's length.
        m_reports[field.ReportID] =
            MyHidReport{field.ReportID, field.Type, byteLengthOf(field.ReportID, field.Type)};
    }
}

MyHidReport* HidParserTools::getMyHidReport(int reportId)
{
    auto it = m_reports.find(reportId);
    return it == m_reports.end() ? nullptr : &it->second;
}

bool HidParserTools::addMyHidReport(const MyHidReport& report)
{
    return m_reports.emplace(report.reportId, report).second;
}

const HIDData_t* HidParserTools::getObject(int index) const
{
    if (index < 0 || index >= m_desc.nObjects)
        return nullptr;
    return &m_desc.objects[index];
}

int HidParserTools::getReportLength(int reportId) const
{
    if (reportId < 0 || reportId >= static_cast<int>(m_desc.replen.size()))
        return 0;
    return m_desc.replen[reportId];
}

int HidParserTools::Parse_ReportDesc(const unsigned char* descriptor, int length)
{
    resetParseState(descriptor, length);
    parseObjects();
    // The bytes are the caller's; nothing reads them after the parse.
    m_descriptor = nullptr;
    // With the length at 0 as well, HIDParse's loop condition fails before the cleared pointer
    // could be read.
    m_length = 0;
    m_pos = 0;
    return m_desc.nObjects;
}

void HidParserTools::resetParseState(const unsigned char* descriptor, int length)
{
    m_descriptor = descriptor;
    // A null or empty descriptor becomes length 0, so the parse ends without reading an item and
    // leaves no objects.
    m_length = descriptor && length > 0 ? length : 0;
    m_pos = 0;
    m_item = 0;
    m_itemSize = 0;
    m_value = 0;
    m_data = HIDData_t{};
    m_pathNodes.clear();
    m_offsets.assign(kMaxReports, ReportOffset{});
    m_reportCount = 0;
    m_count = 0;
    m_bulkFields = 0;
    m_fieldsTotal = 0;
    m_usagePage = 0;
    m_usageDropped = false;
    ResetLocalState();
    m_desc.nObjects = 0;
    m_desc.objects.assign(kMaxObjects, HIDData_t{});
    m_desc.replen.assign(kMaxReports, 0);
}

// HIDParse writes straight into the next free slot. A field without a usage returns 0, so the slot
// is not counted and the next field overwrites it.
void HidParserTools::parseObjects()
{
    for (;;) {
        HIDData_t& field = m_desc.objects[m_desc.nObjects];
        int result = HIDParse(&field);
        if (result < 0)
            break;
        // Done before the result is counted, so that padding fields without a usage still lengthen
        // their report.
        noteReportLength(field.ReportID, static_cast<long long>(field.Offset) + field.Size);
        m_desc.nObjects += result;
        // Must be tested before the loop comes round, as the slot at index kMaxObjects does not
        // exist. The message appears only if descriptor bytes or pending fields are left over.
        if (m_desc.nObjects >= kMaxObjects) {
            if (m_pos < m_length || m_count > 0)
                MyDebug::myOutputDebugStringA(MyDebugLevel::HID_PARSE_MSG, "ERROR in %s: Too many HID objects",
                                              "Parse_ReportDesc");
            break;
        }
    }
}

// While m_count is above 0 the current main item still has fields to give, so no new item is read.
// Otherwise items are applied until one yields fields or the bytes run out.
int HidParserTools::HIDParse(HIDData_t* out)
{
    int result = -1;
    while (m_count > 0 || m_pos < m_length) {
        if (m_count == 0) {
            readItem();
            if (!startItem())
                continue;
            // The main item was accounted for entirely in bulk because the total field budget is
            // used up.
            if (m_count == 0)
                continue;   // nothing to produce one by one
        }
        result = produceField(out);
        break;
    }
    logCallLimits();
    return result;
}

void HidParserTools::readItem()
{
    // The size code 3 stands for four bytes, not three.
    static const uint8_t kDataBytes[4] = {0, 1, 2, 4};
    m_item = m_descriptor[m_pos];
    m_itemSize = kDataBytes[m_item & 0x03];
    m_value = 0;
    for (int i = 0; i < m_itemSize; ++i) {
        int at = m_pos + 1 + i;
        if (at < m_length)
            m_value |= static_cast<uint64_t>(m_descriptor[at]) << (8 * i);
    }
    // This may step past the end when the last item is cut short; HIDParse then stops because
    // m_pos is no longer below m_length.
    m_pos += 1 + m_itemSize;
}

bool HidParserTools::startItem()
{
    switch (m_item & 0xFC) {
    case TAG_USAGE_PAGE:
        m_usagePage = static_cast<uint16_t>(m_value & 0xFFFF);
        break;
    case TAG_USAGE:
        // A four-byte usage carries its own page. A shorter one is joined to the page in force
        // when it is read: page 0x01 with usage 0x30 gives 0x00010030.
        if (m_usageSize < kUsageStackSize) {
            m_usages[m_usageSize++] =
                m_itemSize == 4 ? static_cast<uint32_t>(m_value)
                                : (static_cast<uint32_t>(m_usagePage) << 16) |
                                      static_cast<uint32_t>(m_value & 0xFFFF);
        } else {
            m_usageDropped = true;
        }
        break;
    case TAG_LOGICAL_MIN:
        // The sign depends on the data size: one byte 0xFF is -1, while the two bytes FF 00 are
        // 255.
        m_data.LogMin = FormatValue(static_cast<long>(m_value), m_itemSize);
        break;
    case TAG_LOGICAL_MAX:
        m_data.LogMax = FormatValue(static_cast<long>(m_value), m_itemSize);
        break;
    case TAG_PHYSICAL_MIN:
        m_data.PhyMin = FormatValue(static_cast<long>(m_value), m_itemSize);
        m_data.have_PhyMin = 1;
        break;
    case TAG_PHYSICAL_MAX:
        m_data.PhyMax = FormatValue(static_cast<long>(m_value), m_itemSize);
        m_data.have_PhyMax = 1;
        break;
    case TAG_UNIT_EXPONENT: {
        // The exponent is a signed 4-bit number. Values 8 to 15 are filled up to a negative byte:
        // 0x0E becomes 0xFE, which is -2.
        uint8_t exponent = static_cast<uint8_t>(m_value & 0xFF);
        if (static_cast<int8_t>(exponent) >= 8)
            exponent |= 0xF0;
        m_data.UnitExp = static_cast<int8_t>(exponent);
        break;
    }
    case TAG_UNIT:
        m_data.Unit = static_cast<int64_t>(m_value);
        break;
    case TAG_REPORT_SIZE:
        m_data.Size = static_cast<uint8_t>(m_value & 0xFF);
        break;
    case TAG_REPORT_ID:
        m_data.ReportID = static_cast<uint8_t>(m_value & 0xFF);
        break;
    case TAG_REPORT_COUNT:
        // Not sign-extended from its data size, so a one-byte 0xFF means 255. Only a four-byte
        // value with its top bit set turns negative, and then it yields no fields.
        m_reportCount = static_cast<int32_t>(static_cast<uint32_t>(m_value));
        m_data.ReportCount = m_reportCount;
        break;
    case TAG_COLLECTION:
        // The collection is named by the first pending usage, or by 0 if there is none. Types from
        // 0x80 up add a second node, for example 0x00FF0001 for 0x81.
        pushPathNode(stackBottom());
        shiftStack();
        if (m_value >= 0x80)
            pushPathNode(kIndexNodeMark | static_cast<uint32_t>(m_value & 0x7F));
        ResetLocalState();
        break;
    case TAG_END_COLLECTION:
        // A collection with an index node leaves with both of its nodes.
        if (!m_pathNodes.empty()) {
            // The index node was pushed last, so it comes off first and shows that a usage node
            // lies beneath it. The emptiness checks matter because popPathNode needs a node to
            // remove.
            uint32_t dropped = popPathNode();
            if ((dropped & 0xFFFF0000) == kIndexNodeMark && !m_pathNodes.empty())
                popPathNode();
        }
        ResetLocalState();
        break;
    case TAG_INPUT:
    case TAG_OUTPUT:
    case TAG_FEATURE: {
        m_data.Type = static_cast<uint8_t>(m_item & 0xFC);
        m_data.Attribute = static_cast<uint8_t>(m_value & 0xFF);
        if (m_reportCount <= 0) {
            // Pending usages belong to this main item and would otherwise be attached to the next
            // one.
            ResetLocalState();   // no fields
            return false;
        }
        // Splits the item's fields: with Report Count 200 and enough budget, 64 are produced
        // singly and 136 go to m_bulkFields. At 8 bits each, those 136 later add 1088 bits to the
        // report.
        int budget = std::max(0, kMaxFieldsTotal - m_fieldsTotal);
        m_count = static_cast<int>(
            std::min<long long>({m_reportCount, kMaxFieldsPerMainItem, budget}));
        m_bulkFields = static_cast<long long>(m_reportCount) - m_count;
        // With no single field to produce, produceField will not run for this item, so the bulk
        // bits and the local state are settled here.
        if (m_count == 0)
            finishMainItem();
        return true;
    }
    default:
        break;   // other items, long items included, are ignored
    }
    return false;
}

// Each field takes the oldest pending usage. With two usages and Report Count 3, the results are
// 1, 1 and 0.
int HidParserTools::produceField(HIDData_t* out)
{
    uint32_t usage = stackBottom();
    int result = usage != 0 ? 1 : 0;
    // The usage is on the path while the record is copied out, so the field's path ends in its own
    // usage. It is popped afterwards to bring m_data back to the collection level.
    pushPathNode(usage);
    shiftStack();
    m_data.Type = static_cast<uint8_t>(m_item & 0xFC);
    m_data.Attribute = static_cast<uint8_t>(m_value & 0xFF);

    // When the offset table is full, the field is still produced, but with offset 0.
    ReportOffset* entry = findOrClaimOffset(m_data.ReportID, m_data.Type);
    m_data.Offset = entry ? clampToInt32(entry->offset) : 0;
    *out = m_data;
    // Advanced only after the copy, so that the record holds the field's start and the next field
    // begins at its end.
    if (entry)
        entry->offset += m_data.Size;

    popPathNode();
    --m_count;
    ++m_fieldsTotal;
    if (m_count == 0)
        finishMainItem();
    return result;
}

void HidParserTools::finishMainItem()
{
    if (m_bulkFields > 0) {
        ReportOffset* entry = findOrClaimOffset(m_data.ReportID, m_data.Type);
        if (entry) {
            entry->offset += m_bulkFields * m_data.Size;
            // Bulk fields have no record of their own, so parseObjects cannot note their length.
            // It notes the last single field after this, but the maximum keeps the longer value.
            noteReportLength(m_data.ReportID, entry->offset);
        }
        m_bulkFields = 0;
    }
    ResetLocalState();
}

// Entries are filled from the front without gaps, so the first unused one proves that the pair is
// absent. The read-only searches stop there for the same reason.
HidParserTools::ReportOffset* HidParserTools::findOrClaimOffset(uint8_t reportId, uint8_t type)
{
    for (ReportOffset& entry : m_offsets) {
        if (!entry.used) {
            entry = ReportOffset{reportId, type, 0, true};
            return &entry;
        }
        if (entry.reportId == reportId && entry.type == type)
            return &entry;
    }
    return nullptr;   // table full
}

// The length only grows and is shared by all kinds of an id, so an id with a 3-byte input and an
// 8-byte feature report ends at the larger one. A uint8_t id lies within the table's 500 entries.
void HidParserTools::noteReportLength(uint8_t reportId, long long endBit)
{
    int& length = m_desc.replen[reportId];
    length = std::max(length, bytesOf(endBit));
}

int HidParserTools::byteLengthOf(uint8_t reportId, uint8_t type) const
{
    for (const ReportOffset& entry : m_offsets) {
        if (!entry.used)
            break;
        if (entry.reportId == reportId && entry.type == type)
            return bytesOf(entry.offset);
    }
    // Reached when the pair found no room in the offset table; the length over all kinds is the
    // best figure left.
    return m_desc.replen[reportId];
}

// m_pathNodes keeps the true depth even beyond the stored nodes, so that the matching pops of a
// deeply nested collection come out right.
void HidParserTools::pushPathNode(uint32_t node)
{
    m_pathNodes.push_back(node);
    size_t depth = m_pathNodes.size();
    if (depth <= kPathNodes)
        m_data.Path.Node[depth - 1] = node;
    m_data.Path.Size = static_cast<uint8_t>(std::min<size_t>(depth, kPathNodes));
}

// The path must not be empty. Clearing the slot keeps unused nodes at 0 in the records copied
// later.
uint32_t HidParserTools::popPathNode()
{
    uint32_t node = m_pathNodes.back();
    size_t depth = m_pathNodes.size();
    if (depth <= kPathNodes)
        m_data.Path.Node[depth - 1] = 0;
    m_pathNodes.pop_back();
    m_data.Path.Size = static_cast<uint8_t>(std::min<size_t>(m_pathNodes.size(), kPathNodes));
    return node;
}

uint32_t HidParserTools::stackBottom() const
{
    return m_usageSize > 0 ? m_usages[0] : 0;
}

// Drops the oldest usage, so usages are handed out in the order they were declared.
void HidParserTools::shiftStack()
{
    if (m_usageSize == 0)
        return;
    std::memmove(m_usages, m_usages + 1, (m_usageSize - 1) * sizeof(m_usages[0]));
    --m_usageSize;
    m_usages[m_usageSize] = 0;
}

// The usage page stays, being global state, and so does m_usageDropped, which logCallLimits still
// has to report.
void HidParserTools::ResetLocalState()
{
    std::memset(m_usages, 0, sizeof(m_usages));
    m_usageSize = 0;
}

// These limits only produce messages; parsing goes on. The dropped flag is cleared so that one
// overflow is not reported on every later call.
void HidParserTools::logCallLimits()
{
    if (m_pathNodes.size() >= static_cast<size_t>(kPathNodes))
        MyDebug::myOutputDebugStringA(MyDebugLevel::HID_PARSE_MSG, "%s: HID path too long", "HIDParse");
    if (m_length >= kMaxDescriptorSize)
        MyDebug::myOutputDebugStringA(MyDebugLevel::HID_PARSE_MSG, "%s: Report descriptor too big", "HIDParse");
    if (m_usageDropped || m_usageSize >= kUsageStackSize)
        MyDebug::myOutputDebugStringA(MyDebugLevel::HID_PARSE_MSG, "%s: HID Usage too high", "HIDParse");
    m_usageDropped = false;
}

// Only Path and Type of the argument are used for the search. On success the whole record is
// overwritten; on a miss it stays as it was.
int HidParserTools::FindObject(HIDData_t* data)
{
    if (!data)
        return 0;
    HIDData_t* found = FindObject_with_Path(&data->Path, data->Type);
    if (!found)
        return 0;
    *data = *found;
    return 1;
}

HIDData_t* HidParserTools::FindObject_with_Path(const HIDPath_t* path, unsigned char type)
{
    if (!path)
        return nullptr;
    // Only the given nodes are compared, so a shorter path matches as a prefix, and a path of size
    // 0 finds the first field of that type.
    int nodes = std::min<int>(path->Size, kPathNodes);
    for (int i = 0; i < m_desc.nObjects; ++i) {
        HIDData_t& field = m_desc.objects[i];
        if (field.Type != type)
            continue;
        if (std::memcmp(field.Path.Node, path->Node, nodes * sizeof(uint32_t)) == 0)
            return &field;
    }
    return nullptr;
}

HIDData_t* HidParserTools::FindObject_with_ID(unsigned char reportId, unsigned char offset,
                                              unsigned char type)
{
    for (int i = 0; i < m_desc.nObjects; ++i) {
        HIDData_t& field = m_desc.objects[i];
        if (field.ReportID == reportId && field.Type == type && field.Offset == offset)
            return &field;
    }
    return nullptr;
}

namespace {

// Whether the field's bits (from bit Offset + 8) lie inside a report of `length` bytes.
bool fieldInside(const HIDData_t* data, int length)
{
    if (!data || data->Offset < 0 || length <= 0)
        return false;
    // The 8 extra bits are the report-id byte: a field at offset 8 with 8 bits ends at bit 24 and
    // needs a report of 3 bytes.
    long long endBit = static_cast<long long>(data->Offset) + 8 + data->Size;
    return endBit <= static_cast<long long>(length) * 8;
}

int64_t signExtend(uint64_t value, int bits)
{
    // These widths need no extension, and shifting by 64 or more would be undefined.
    if (bits <= 0 || bits >= 64)
        return static_cast<int64_t>(value);
    uint64_t sign = uint64_t{1} << (bits - 1);
    uint64_t low = value & ((uint64_t{1} << bits) - 1);
    // Flipping the sign bit and subtracting it extends the sign: for 8 bits, 0xFE ^ 0x80 is 0x7E,
    // and 0x7E - 0x80 is -2.
    return static_cast<int64_t>((low ^ sign) - sign);
}

} // namespace

bool HidParserTools::GetValue(const unsigned char* report, int reportLength, const HIDData_t* data,
                              long* value)
{
    if (!report || !value || !fieldInside(data, reportLength))
        return false;
    uint64_t raw = 0;
    long long start = static_cast<long long>(data->Offset) + 8;
    // Bits are gathered lowest first and may cross byte borders; those past the 64th are left out.
    for (int b = 0; b < data->Size && b < 64; ++b) {
        long long bit = start + b;
        if ((report[bit >> 3] >> (bit & 7)) & 1)
            raw |= uint64_t{1} << b;
    }
    int64_t range = data->LogMax - data->LogMin;
    // A maximum below the minimum gives no usable range, so the bits are returned unsigned.
    // Returning here also keeps std::clamp below within its precondition.
    if (range < 0) {
        *value = static_cast<long>(raw);
        return true;
    }
    // The value is cut to the bits the range needs, not to the field's size. For -127 to 127 the
    // range is 254, so 8 bits are kept and 0xFE reads as -2.
    int b = hibit(static_cast<unsigned int>(std::min<int64_t>(range, UINT_MAX)));
    uint64_t mask = b >= 64 ? ~uint64_t{0} : (uint64_t{1} << b) - 1;
    int64_t v = static_cast<int64_t>(raw & mask);
    if (data->LogMin < 0)
        v = signExtend(raw & mask, b);
    if (data->LogMin <= v && v <= data->LogMax) {
        *value = static_cast<long>(v);
        return true;
    }
    // Recovers values whose top bit the mask removed. With a range of 1 to 8 the mask is 7, so raw
    // 8 becomes 0; (0 - 1) & 7 is 7, and adding the minimum gives 8 again.
    int64_t w = static_cast<int64_t>((static_cast<uint64_t>(v - data->LogMin)) & mask) + data->LogMin;
    if (w <= data->LogMax) {
        *value = static_cast<long>(w);
        return true;
    }
    // Nothing fitted, so the full-width value is forced into the range: raw 7 in a field of 0 to 5
    // gives 5.
    int64_t r = data->LogMin < 0 ? signExtend(raw, data->Size) : static_cast<int64_t>(raw);
    *value = static_cast<long>(std::clamp<int64_t>(r, data->LogMin, data->LogMax));
    return true;
}

// Changes only the field's own bits and leaves its neighbours alone. The value is not checked
// against the logical range; its low bits are written as they are, so -2 in 8 bits is stored as
// 0xFE.
bool HidParserTools::SetValue(const HIDData_t* data, unsigned char* report, int reportLength,
                              long value)
{
    if (!report || !fieldInside(data, reportLength))
        return false;
    long long start = static_cast<long long>(data->Offset) + 8;
    uint64_t bits = static_cast<uint64_t>(value);
    for (int b = 0; b < data->Size; ++b) {
        long long bit = start + b;
        unsigned char mask = static_cast<unsigned char>(1u << (bit & 7));
        // Bits beyond the 64th are written as 0, and the test on b keeps the shift within its
        // defined range.
        bool set = b < 64 && ((bits >> b) & 1);
        if (set)
            report[bit >> 3] |= mask;
        else
            report[bit >> 3] &= static_cast<unsigned char>(~mask);
    }
    return true;
}

// For 5 (binary 101) the loop shifts three times and returns 3.
int HidParserTools::hibit(unsigned int value)
{
    int bits = 0;
    while (value) {
        ++bits;
        value >>= 1;
    }
    return bits;
}

long HidParserTools::FormatValue(long value, unsigned char size)
{
    switch (size) {
    case 0:
        return 0;
    case 1:
        return static_cast<int8_t>(value);
    case 2:
        return static_cast<int16_t>(value);
    case 4:
        return static_cast<int32_t>(value);
    default:
        return value;
    }
}

// After a parse the value is the total number of bits of that report and kind. The pointer leads
// into m_offsets, so another Parse_ReportDesc resets what it points to.
long long* HidParserTools::GetReportOffset(unsigned char reportId, unsigned char type)
{
    for (ReportOffset& entry : m_offsets) {
        if (!entry.used)
            break;
        if (entry.reportId == reportId && entry.type == type)
            return &entry.offset;
    }
    return nullptr;
}
