// The HID report-descriptor parser.
#include "morvane/descriptors/HidParserTools.h"
#include "morvane/tests/support/DebugLogCapture.h"
#include "morvane/tests/support/DescriptorFixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

using fixtures::Bytes;
using testing::HasSubstr;

namespace {

// Short items, each with the smallest data size that holds its value (or the size given).
struct Items {
    // The descriptor built so far; the tests pass it to parse() or pad it by its length.
    Bytes bytes;

    // Appends one prefix byte, the tag with a size code in its low two bits, and then the value
    // with its low byte first. For example, tag 0x24 with 0x1234 gives 26 34 12. Returning the
    // object lets calls be chained in descriptor order.
    Items& item(uint8_t tag, uint32_t value, int size = -1)
    {
        if (size < 0)
            size = value <= 0xFF ? 1 : value <= 0xFFFF ? 2 : 4;
        // The code is not the byte count: 3 stands for four data bytes, and three data bytes
        // cannot be expressed.
        uint8_t code = size == 0 ? 0 : size == 1 ? 1 : size == 2 ? 2 : 3;
        bytes.push_back(tag | code);
        for (int i = 0; i < size; ++i)
            bytes.push_back((value >> (8 * i)) & 0xFF);
        return *this;
    }
    Items& usagePage(uint32_t v) { return item(0x04, v); }
    Items& usage(uint32_t v) { return item(0x08, v); }
    // The size matters for limits because the parser takes the sign from the top bit of the data
    // given: 0x80 in one byte is -128, and -1 can be written as 0xFFFFFFFF in four.
    Items& logicalMin(uint32_t v, int size = -1) { return item(0x14, v, size); }
    Items& logicalMax(uint32_t v, int size = -1) { return item(0x24, v, size); }
    Items& unitExponent(uint32_t v) { return item(0x54, v); }
    Items& reportSize(uint32_t v) { return item(0x74, v); }
    Items& reportId(uint32_t v) { return item(0x84, v); }
    // A given size keeps the encoding the same for small and large counts, so a table of counts
    // tests the value alone.
    Items& reportCount(uint32_t v, int size = -1) { return item(0x94, v, size); }
    Items& collection(uint32_t v) { return item(0xA0, v); }
    Items& endCollection() { return item(0xC0, 0, 0); }
    Items& input(uint32_t v = 2) { return item(0x80, v); }
    Items& output(uint32_t v = 2) { return item(0x90, v); }
    Items& feature(uint32_t v = 2) { return item(0xB0, v); }

    // One numbered report of `count` fields of `bits` bits with one usage.
    Items& report(uint8_t id, uint8_t kind, int count, int bits = 8)
    {
        // The usage equals the report id, so the last node of a field's path tells which report it
        // came from. Id, size and count are global items and stay in force for later main items,
        // while the usage is used up by the next one.
        reportId(id).usage(id).reportSize(bits).reportCount(count);
        return item(kind, 2);
    }
};

// Leaves its collection open, so the caller adds the reports and then endCollection(). Fields
// inside get 0xFF000001 as their first path node, the page in the upper 16 bits and the usage in
// the lower.
Items vendorApplication()
{
    Items d;
    d.usagePage(0xFF00).usage(0x01).collection(0x01);
    return d;
}

// The parsing is done in the constructor. That is why the tests put their timers and log captures
// around this call rather than around the getters.
HidParserTools parse(const Bytes& b)
{
    return HidParserTools(b.data(), static_cast<int>(b.size()));
}

} // namespace

// A null pointer is allowed with length 0. Id 0 is the key of an unnumbered report, so the lookup
// also shows that no such entry is made up.
TEST(HidParserTools, EmptyDescriptorGivesNothing)
{
    HidParserTools parser(nullptr, 0);
    EXPECT_EQ(parser.getObjectCount(), 0);
    EXPECT_TRUE(parser.getMyHidReportMap().empty());
    EXPECT_EQ(parser.getMyHidReport(0), nullptr);
}

// Separates two counts: the 35 fields all add to the report's size, but only a field with a usage
// of its own becomes an object.
TEST(HidParserTools, VendorOutputReport)
{
    Items d = vendorApplication();
    d.report(11, 0x90, 35).endCollection();
    HidParserTools parser = parse(d.bytes);

    const MyHidReport* report = parser.getMyHidReport(11);
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->reportId, 11);
    EXPECT_EQ(report->kind, HID_REPORT_KIND_OUTPUT);
    EXPECT_EQ(report->size, 35);
    EXPECT_EQ(parser.getReportLength(11), 35);
    ASSERT_EQ(parser.getObjectCount(), 1);   // one usage: only the first field carries it
    const HIDData_t* field = parser.getObject(0);
    EXPECT_EQ(field->ReportID, 11);
    // Offsets are in bits and leave out the report id byte, so the first field is at 0.
    EXPECT_EQ(field->Offset, 0);
    EXPECT_EQ(field->Size, 8);
    EXPECT_EQ(field->ReportCount, 35);
    EXPECT_EQ(field->Type, 0x90);
    EXPECT_EQ(field->Attribute, 2);
    ASSERT_EQ(field->Path.Size, 2);
    // The first node is the enclosing collection and the second the field's usage: page 0xFF00 and
    // usage 11 give 0xFF00000B.
    EXPECT_EQ(field->Path.Node[0], 0xFF000001u);
    EXPECT_EQ(field->Path.Node[1], 0xFF00000Bu);
}

// Turns the default table into a descriptor and expects the parser to give back the same 19 rows,
// so the table and the parser have to agree on what a size means.
TEST(HidParserTools, ReportsOfTheVendorFamily)
{
    Items d = vendorApplication();
    // The kind can be passed as the item tag because the kind constants have the values of the
    // main item tags, such as 0x90 for output.
    for (const MyHidReport& row : g_zt410DefaultPidReport)
        d.report(static_cast<uint8_t>(row.reportId), row.kind, row.size);
    d.endCollection();
    HidParserTools parser = parse(d.bytes);
    EXPECT_EQ(parser.getMyHidReportMap().size(), 19u);
    for (const MyHidReport& row : g_zt410DefaultPidReport) {
        const MyHidReport* report = parser.getMyHidReport(row.reportId);
        ASSERT_NE(report, nullptr) << row.reportId;
        EXPECT_EQ(report->kind, row.kind) << row.reportId;
        EXPECT_EQ(report->size, row.size) << row.reportId;
    }
}

// The size of a report is its byte length, whatever the fields' sizes.
TEST(HidParserTools, ReportSizeIsTheByteLength)
{
    struct Case {
        const char* name;
        // Held by value: the chained calls return a reference to a temporary, which is copied here
        // before it is destroyed.
        Items items;
        int id;
        int expected;
    } cases[] = {
        {"35 bytes", Items().report(1, 0x80, 35), 1, 35},
        {"12 bits round up to 2 bytes", Items().report(2, 0x80, 3, 4), 2, 2},
        {"two main items add up", Items().report(3, 0x90, 2, 8).reportSize(16).reportCount(3).output(), 3, 8},
        {"one 1-bit field is one byte", Items().report(4, 0xB0, 1, 1), 4, 1},
        {"a 258-byte input report", Items().report(5, 0x80, 258), 5, 258},
    };
    // Bits are summed over the whole report and rounded up once. Three 4-bit fields are 12 bits,
    // so 2 bytes; two 8-bit and three 16-bit fields are 64 bits, so 8 bytes.
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        HidParserTools parser = parse(c.items.bytes);
        ASSERT_NE(parser.getMyHidReport(c.id), nullptr);
        EXPECT_EQ(parser.getMyHidReport(c.id)->size, c.expected);
    }
}

// Lengths are kept per id and kind, so the 4 and 9 bytes are not added up. The map has one entry
// per id and the first kind takes it, so whoever sizes a buffer for both kinds needs
// getReportLength().
TEST(HidParserTools, InputAndOutputWithTheSameIdKeepTheFirstKind)
{
    Items d = vendorApplication();
    d.report(7, 0x80, 4).report(7, 0x90, 9).endCollection();
    HidParserTools parser = parse(d.bytes);
    ASSERT_NE(parser.getMyHidReport(7), nullptr);
    EXPECT_EQ(parser.getMyHidReport(7)->kind, HID_REPORT_KIND_INPUT);
    EXPECT_EQ(parser.getMyHidReport(7)->size, 4);
    EXPECT_EQ(parser.getReportLength(7), 9);   // the longest kind of the id
}

// Without a Report ID item the fields belong to id 0. The second input has no usage and yields no
// object, yet it takes up bits 8 to 15, which is why the next object starts at 16 and not at 8.
TEST(HidParserTools, UnnumberedReportAddsUpItsFields)
{
    Items d;
    d.usagePage(0x01).usage(0x06).collection(0x01)
        .usage(0xE0).usage(0xE1).reportSize(1).reportCount(8).input()
        .reportSize(8).reportCount(1).input(1)
        .usage(0x04).usage(0x05).reportCount(6).input(0)
        .endCollection();
    HidParserTools parser = parse(d.bytes);
    ASSERT_EQ(parser.getMyHidReportMap().size(), 1u);
    const MyHidReport* report = parser.getMyHidReport(0);
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->kind, HID_REPORT_KIND_INPUT);
    EXPECT_EQ(report->size, 8);   // 8 bits + 1 byte + 6 bytes
    ASSERT_EQ(parser.getObjectCount(), 4);
    EXPECT_EQ(parser.getObject(0)->Offset, 0);
    EXPECT_EQ(parser.getObject(1)->Offset, 1);
    EXPECT_EQ(parser.getObject(2)->Offset, 16);
    EXPECT_EQ(parser.getObject(3)->Offset, 24);
}

// The count is taken as signed, so 0xFFFFFFFF is -1 and 0x80000000 the lowest integer. Read as
// unsigned, either would mean billions of fields, hence the time limit. The empty report gets no
// map entry, and the report after it must come out whole.
TEST(HidParserTools, ReportCountZeroOrLessYieldsNoFields)
{
    for (uint32_t count : {0u, 0xFFFFFFFFu, 0x80000000u}) {
        SCOPED_TRACE(count);
        Items d = vendorApplication();
        d.reportId(1).usage(1).reportSize(8).reportCount(count, 4).input();
        d.report(2, 0x90, 4).endCollection();
        auto start = std::chrono::steady_clock::now();
        HidParserTools parser = parse(d.bytes);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
        EXPECT_EQ(parser.getMyHidReport(1), nullptr);
        ASSERT_NE(parser.getMyHidReport(2), nullptr);
        EXPECT_EQ(parser.getMyHidReport(2)->size, 4);
        EXPECT_EQ(parser.getObjectCount(), 1);
    }
}

// The length has to be calculated, not counted field by field, or the largest counts would not
// finish within the second. 0x7FFFFFFF fields of 8 bits are about 17 billion bits, more than 32
// bits can hold; with 255-bit fields even the byte length exceeds an int and is held at the
// maximum.
TEST(HidParserTools, HugeReportCountIsCappedButKeepsTheByteLength)
{
    struct Case {
        uint32_t count;
        int bits;
        int expectedBytes;
    } cases[] = {
        {1000, 8, 1000},
        {65535, 8, 65535},
        {0x7FFFFFFF, 8, 0x7FFFFFFF},
        {0x7FFFFFFF, 255, 0x7FFFFFFF},   // saturates
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        Items d = vendorApplication();
        d.reportId(3).usage(3).reportSize(c.bits).reportCount(c.count, 4).input().endCollection();
        auto start = std::chrono::steady_clock::now();
        HidParserTools parser = parse(d.bytes);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
        ASSERT_NE(parser.getMyHidReport(3), nullptr);
        EXPECT_EQ(parser.getMyHidReport(3)->size, c.expectedBytes);
    }
}

TEST(HidParserTools, ManyFieldsWithoutUsagesEndInBoundedTime)
{
    // Thousands of main items of many fields each, none with a usage: nothing is counted, so
    // only the caps on produced fields bound the work.
    Items d;
    d.reportId(9).reportSize(1).reportCount(0xFFFF, 2);
    for (int i = 0; i < 5000; ++i)
        d.input(1);
    auto start = std::chrono::steady_clock::now();
    HidParserTools parser = parse(d.bytes);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(parser.getObjectCount(), 0);
    // 5000 items of 65535 one-bit fields are 327675000 bits, or 40959375 bytes: the length stays
    // exact although the work on fields is capped.
    EXPECT_EQ(parser.getReportLength(9), (5000LL * 0xFFFF + 7) / 8);
}

// The parser has to finish the last report when the bytes run out, without relying on a later item
// to close it.
TEST(HidParserTools, DescriptorEndingInAMainItemKeepsItsLength)
{
    Items d;
    d.report(4, 0x90, 260);   // no End Collection after it
    HidParserTools parser = parse(d.bytes);
    ASSERT_NE(parser.getMyHidReport(4), nullptr);
    EXPECT_EQ(parser.getMyHidReport(4)->size, 260);
}

TEST(HidParserTools, ItemDataPastTheEndReadsAsZero)
{
    const Bytes cases[] = {
        {0x85},                     // Report ID without its byte
        {0x85, 0x05, 0x96, 0x10},   // Report Count with one of its two bytes
        {0x27, 0xFF},               // Logical Maximum with one of its four bytes
        {0xFE, 0x10},               // a long item's header
        {0x95, 0x04, 0x75, 0x08, 0x81},   // Input without its data byte
    };
    // The parser is told the true length, so it must supply the missing bytes itself and not read
    // beyond the array. Most of these cases have no main item, so the main demand is that parsing
    // returns.
    for (const Bytes& b : cases) {
        HidParserTools parser = parse(b);
        EXPECT_LE(parser.getObjectCount(), 1);
    }
    // The last one: 4 bytes of an unnumbered input report, uncounted (no usage).
    HidParserTools parser = parse(cases[4]);
    // The prefix 0x81 promises one data byte that is absent. The item still counts as an input
    // with data 0, and 4 fields of 8 bits make 4 bytes.
    EXPECT_EQ(parser.getReportLength(0), 4);
}

// There are 60 fields for 51 usages, so the limit of 50 stored usages is what holds the object
// count at 50. The length does not depend on usages: 60 bits round up to 8 bytes.
TEST(HidParserTools, UsageBeyondTheFiftiethIsDroppedAndLogged)
{
    Items d;
    d.usagePage(0x09).reportId(1).reportSize(1).reportCount(60);
    for (int i = 1; i <= 51; ++i)
        d.usage(i);
    d.input();
    std::string log;
    {
        // Must exist before the parser is built, because the messages are logged during
        // construction.
        DebugLogCapture capture({MyDebugLevel::HID_PARSE_MSG});
        HidParserTools parser = parse(d.bytes);
        log = capture.take();
        EXPECT_EQ(parser.getObjectCount(), 50);
        EXPECT_EQ(parser.getObject(49)->Path.Node[0], 0x00090032u);   // usage 50
        EXPECT_EQ(parser.getMyHidReport(1)->size, 8);
    }
    EXPECT_THAT(log, HasSubstr("HIDParse: HID Usage too high"));
}

// Shows that the size limit only causes a message. Report 2 lies behind more than 6200 bytes, so
// finding it proves that parsing went on to the end.
TEST(HidParserTools, LongDescriptorIsParsedAndLogged)
{
    Items d = vendorApplication();
    d.report(1, 0x80, 4);
    // Each filler item is three bytes and repeats the page already set, so it adds length without
    // changing what is parsed.
    while (d.bytes.size() < 6200)
        d.usagePage(0xFF00);
    d.report(2, 0x90, 6).endCollection();
    std::string log;
    {
        DebugLogCapture capture({MyDebugLevel::HID_PARSE_MSG});
        HidParserTools parser = parse(d.bytes);
        log = capture.take();
        ASSERT_NE(parser.getMyHidReport(2), nullptr);
        EXPECT_EQ(parser.getMyHidReport(2)->size, 6);
    }
    EXPECT_THAT(log, HasSubstr("HIDParse: Report descriptor too big"));
}

// Each of the 600 inputs would be an object, so the cap on objects ends the parse. The ids run
// from 1 to 200 and then repeat, and all 200 are already in the map when that happens.
TEST(HidParserTools, TooManyObjectsEndTheParse)
{
    Items d;
    d.usagePage(0x09).reportSize(1).reportCount(1);
    for (int i = 0; i < 600; ++i)
        d.reportId(1 + i % 200).usage(1).input();
    std::string log;
    {
        DebugLogCapture capture({MyDebugLevel::HID_PARSE_MSG});
        HidParserTools parser = parse(d.bytes);
        log = capture.take();
        EXPECT_EQ(parser.getObjectCount(), HidParserTools::kMaxObjects);
        EXPECT_EQ(parser.getMyHidReportMap().size(), 200u);
    }
    EXPECT_THAT(log, HasSubstr("ERROR in Parse_ReportDesc: Too many HID objects"));
}

// Nests deeper than a path can hold. The outermost ten collections are kept, and the field's own
// usage 0x77 no longer fits. After all the ends the path must be empty again, although there are
// more ends than collections and fewer stored nodes than either.
TEST(HidParserTools, CollectionPathKeepsItsTenNodes)
{
    Items d;
    d.usagePage(0xFF00);
    for (int depth = 1; depth <= 14; ++depth)
        d.usage(depth).collection(0x02);
    d.reportId(1).usage(0x77).reportSize(8).reportCount(1).input();
    for (int depth = 1; depth <= 14; ++depth)
        d.endCollection();
    // Surplus ends must not take the path size below zero, or the field that follows would get a
    // wrong path.
    d.endCollection().endCollection();   // more ends than collections
    d.reportId(2).usage(0x78).reportSize(8).reportCount(1).input();
    std::string log;
    {
        DebugLogCapture capture({MyDebugLevel::HID_PARSE_MSG});
        HidParserTools parser = parse(d.bytes);
        log = capture.take();
        ASSERT_EQ(parser.getObjectCount(), 2);
        const HIDData_t* deep = parser.getObject(0);
        EXPECT_EQ(deep->Path.Size, HidParserTools::kPathNodes);
        for (int i = 0; i < HidParserTools::kPathNodes; ++i)
            EXPECT_EQ(deep->Path.Node[i], 0xFF000000u | (i + 1));
        const HIDData_t* top = parser.getObject(1);
        // A size of 1 means that only the field's own usage is left, with no remains of the nested
        // collections.
        ASSERT_EQ(top->Path.Size, 1);
        EXPECT_EQ(top->Path.Node[0], 0xFF000078u);
    }
    EXPECT_THAT(log, HasSubstr("HIDParse: HID path too long"));
}

// A collection value with the top bit set adds two nodes: its usage, and an index node made from
// the low seven bits, so 0x85 gives 0x00FF0005. Its end has to remove both, or the second report's
// path would start with a leftover node.
TEST(HidParserTools, VendorCollectionLeavesWithItsIndexNode)
{
    Items d;
    d.usagePage(0xFF00).usage(0x10).collection(0x85)
        .report(1, 0x80, 1)
        .endCollection()
        .report(2, 0x80, 1);
    HidParserTools parser = parse(d.bytes);
    ASSERT_EQ(parser.getObjectCount(), 2);
    const HIDData_t* inner = parser.getObject(0);
    ASSERT_EQ(inner->Path.Size, 3);
    EXPECT_EQ(inner->Path.Node[0], 0xFF000010u);
    EXPECT_EQ(inner->Path.Node[1], 0x00FF0005u);
    EXPECT_EQ(inner->Path.Node[2], 0xFF000001u);
    const HIDData_t* outer = parser.getObject(1);
    ASSERT_EQ(outer->Path.Size, 1);
    EXPECT_EQ(outer->Path.Node[0], 0xFF000002u);
}

TEST(HidParserTools, GlobalItemValues)
{
    Items d;
    // The sign of each value follows from its encoded size: 0x80 in one byte is -128, and 0xFF9C
    // in two bytes is -100.
    d.usagePage(0x01).usage(0x30).logicalMin(0x80).logicalMax(0x7F).unitExponent(0x0E)
        .item(0x64, 0x11)   // Unit
        .item(0x34, 0xFF9C, 2).item(0x44, 100)
        .reportSize(8).reportCount(1).input()
        .usage(0x31).logicalMin(0xFFFFFFFF, 4).logicalMax(1, 0).input();
    HidParserTools parser = parse(d.bytes);
    ASSERT_EQ(parser.getObjectCount(), 2);
    const HIDData_t* x = parser.getObject(0);
    EXPECT_EQ(x->LogMin, -128);
    EXPECT_EQ(x->LogMax, 127);
    // The exponent is a signed 4-bit number, so 0x0E is 14 - 16 = -2.
    EXPECT_EQ(x->UnitExp, -2);
    EXPECT_EQ(x->Unit, 0x11);
    EXPECT_EQ(x->PhyMin, -100);
    EXPECT_EQ(x->PhyMax, 100);
    EXPECT_EQ(x->have_PhyMin, 1);
    EXPECT_EQ(x->have_PhyMax, 1);
    const HIDData_t* y = parser.getObject(1);
    EXPECT_EQ(y->LogMin, -1);
    EXPECT_EQ(y->LogMax, 0);   // no data bytes give 0
    // The second field follows the 8 bits of the first, in the same unnumbered report.
    EXPECT_EQ(y->Offset, 8);
}

// The three fields take bits 0 to 7, 8 to 15 and 16 to 19 after the id byte, so they land in bytes
// 1, 2 and 3 of the 4-byte report.
TEST(HidParserTools, GetAndSetValueStayInsideTheReport)
{
    Items d;
    d.reportId(5).usagePage(0x01).usage(0x30).usage(0x31).logicalMin(0x81).logicalMax(0x7F)
        .reportSize(8).reportCount(2).input()
        .usage(0x32).logicalMin(0).logicalMax(15).reportSize(4).reportCount(1).input();
    HidParserTools parser = parse(d.bytes);
    ASSERT_EQ(parser.getObjectCount(), 3);
    const HIDData_t* x = parser.getObject(0);
    const HIDData_t* y = parser.getObject(1);
    const HIDData_t* z = parser.getObject(2);

    unsigned char report[4] = {5, 0, 0, 0};
    EXPECT_TRUE(parser.SetValue(x, report, sizeof(report), -5));
    EXPECT_TRUE(parser.SetValue(y, report, sizeof(report), 100));
    EXPECT_TRUE(parser.SetValue(z, report, sizeof(report), 9));
    // -5 is stored as the low 8 bits of its two's complement, 256 - 5 = 0xFB.
    EXPECT_EQ(report[1], 0xFB);
    EXPECT_EQ(report[2], 100);
    EXPECT_EQ(report[3], 0x09);
    long value = 0;
    EXPECT_TRUE(parser.GetValue(report, sizeof(report), x, &value));
    EXPECT_EQ(value, -5);
    EXPECT_TRUE(parser.GetValue(report, sizeof(report), y, &value));
    EXPECT_EQ(value, 100);
    EXPECT_TRUE(parser.GetValue(report, sizeof(report), z, &value));
    // 9 has the top bit of its 4-bit field set. It must not come back as -7, since this field's
    // logical range is 0 to 15.
    EXPECT_EQ(value, 9);

    // A marker value: a failed read must leave the caller's variable as it was.
    value = 1234;
    EXPECT_FALSE(parser.GetValue(report, 3, z, &value));   // the field lies past a 3-byte report
    EXPECT_EQ(value, 1234);
    EXPECT_FALSE(parser.SetValue(z, report, 3, 1));
}

// FindObject() matches on type and path, returns the index, and fills the rest of the caller's
// struct, here the report id. The lookup by id and offset needs the type to agree as well, so the
// same place asked for as output gives null.
TEST(HidParserTools, FindObjects)
{
    Items d = vendorApplication();
    d.report(1, 0x80, 2).report(2, 0x90, 3).endCollection();
    HidParserTools parser = parse(d.bytes);
    HIDData_t wanted{};
    wanted.Type = 0x90;
    wanted.Path.Size = 2;
    wanted.Path.Node[0] = 0xFF000001;
    wanted.Path.Node[1] = 0xFF000002;
    ASSERT_EQ(parser.FindObject(&wanted), 1);
    EXPECT_EQ(wanted.ReportID, 2);
    EXPECT_EQ(parser.FindObject_with_ID(1, 0, 0x80), parser.getObject(0));
    EXPECT_EQ(parser.FindObject_with_ID(1, 0, 0x90), nullptr);
    ASSERT_NE(parser.GetReportOffset(2, 0x90), nullptr);
    // The offset is where the next field would go, not where the report starts: 3 fields of 8 bits
    // give 24.
    EXPECT_EQ(*parser.GetReportOffset(2, 0x90), 24);
    EXPECT_EQ(parser.GetReportOffset(3, 0x90), nullptr);
}

// hibit() gives the position of the highest set bit counted from 1, with 0 for no bit.
// FormatValue() extends the sign from the given number of bytes, so 0xFF in one byte is -1, and
// with zero bytes the result is 0.
TEST(HidParserTools, SmallHelpers)
{
    EXPECT_EQ(HidParserTools::hibit(0), 0);
    EXPECT_EQ(HidParserTools::hibit(1), 1);
    EXPECT_EQ(HidParserTools::hibit(255), 8);
    EXPECT_EQ(HidParserTools::hibit(0x80000000u), 32);
    EXPECT_EQ(HidParserTools::FormatValue(0xFF, 1), -1);
    EXPECT_EQ(HidParserTools::FormatValue(0x8000, 2), -32768);
    EXPECT_EQ(HidParserTools::FormatValue(0x7F, 1), 127);
    EXPECT_EQ(HidParserTools::FormatValue(0x1234, 0), 0);
}

// The descriptor takes precedence over the defaults: a row for an id already known is refused and
// its 40 bytes stay, while an absent id is added.
TEST(HidParserTools, DefaultRowsAreAddedOnlyWhereAbsent)
{
    Items d = vendorApplication();
    d.report(11, 0x90, 40).endCollection();
    HidParserTools parser = parse(d.bytes);
    EXPECT_FALSE(parser.addMyHidReport({11, HID_REPORT_KIND_OUTPUT, 35}));
    EXPECT_TRUE(parser.addMyHidReport({10, HID_REPORT_KIND_INPUT, 33}));
    EXPECT_EQ(parser.getMyHidReport(11)->size, 40);
    EXPECT_EQ(parser.getMyHidReport(10)->size, 33);
}

// The buffer also has to hold the id byte, so a 260-byte report needs 261. The check must not
// overflow when a size of 0x7FFFFFFF gets that extra byte, and a negative size fits nowhere.
TEST(MyHidReport, ReportLargerThanTheBufferDoesNotFit)
{
    MyHidReport report{4, HID_REPORT_KIND_OUTPUT, 260};
    EXPECT_TRUE(hidReportFitsBuffer(report, 262));
    EXPECT_TRUE(hidReportFitsBuffer(report, 261));
    EXPECT_FALSE(hidReportFitsBuffer(report, 260));
    EXPECT_FALSE(hidReportFitsBuffer({1, HID_REPORT_KIND_INPUT, 0x7FFFFFFF}, 262));
    EXPECT_FALSE(hidReportFitsBuffer({1, HID_REPORT_KIND_INPUT, -1}, 262));
}

// Row i holds id i + 1 without gaps, so the rows checked by index below are those of ids 4, 10, 11
// and 1.
TEST(MyHidReport, DefaultTableIsTheVendorFamily)
{
    for (int i = 0; i < kVendorHidReportCount; ++i)
        EXPECT_EQ(g_zt410DefaultPidReport[i].reportId, i + 1);
    EXPECT_EQ(g_zt410DefaultPidReport[3].size, 260);
    EXPECT_EQ(g_zt410DefaultPidReport[9].kind, HID_REPORT_KIND_INPUT);
    EXPECT_EQ(g_zt410DefaultPidReport[10].size, 35);
    EXPECT_EQ(g_zt410DefaultPidReport[0].kind, HID_REPORT_KIND_FEATURE);
}
