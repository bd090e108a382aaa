/*
 * Pins down the built-in device table: its 54 rows, their order, ids, attributes and channel
 * counts, and the functions that look rows up or copy them out. The rows live in one global array,
 * so a test that writes to a row has to put the old value back. Positions are used as plain
 * numbers, with USB rows at 0 to 39 and PCI rows at 40 to 53, so an inserted row shifts several
 * expectations. The later tests cover how a single entry is built, ordered and copied, and how
 * handles and the lookup interface behave.
 */
#include "tolvex/devicedb/DeviceVidPidDbDral.h"
#include "tolvex/handle/DeviceEnumInfo.h"
#include "tolvex/config/ApGlobalConfig.h"
#include "tolvex/tests/TolvexTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

struct GroupComposition {
    DralDevGroup group;
    int first;  // index of the group's first row
    int rows;
    std::map<DralCompany, int> companies;
};

// Each first is the previous first plus its rows, for example 16 + 9 = 25, and the last block ends
// at 40 + 14 = 54. A new row therefore moves the start of the blocks after it.
const std::vector<GroupComposition> kComposition = {
    {DralDevGroup_DralHidCtrl, 0, 2, {{DralCompany_Maker, 2}}},
    {DralDevGroup_Qm820, 2, 10, {{DralCompany_Maker, 5}, {DralCompany_Norvik, 4}, {DralCompany_Pelrin, 1}}},
    {DralDevGroup_Qm810, 12, 4, {{DralCompany_Maker, 3}, {DralCompany_Norvik, 1}}},
    {DralDevGroup_Qm70x, 16, 9,
     {{DralCompany_Maker, 2}, {DralCompany_Firm2, 3}, {DralCompany_Norvik, 3}, {DralCompany_Pelrin, 1}}},
    {DralDevGroup_Uvc, 25, 15,
     {{DralCompany_Maker, 6}, {DralCompany_Norvik, 5}, {DralCompany_Firm3, 3}, {DralCompany_Pelrin, 1}}},
    {DralDevGroup_Xilinx, 40, 14, {{DralCompany_Maker, 4}, {DralCompany_Norvik, 8}, {DralCompany_Pelrin, 2}}},
};

// Returns pointers into the global table, not copies; they stay usable after the local db is gone,
// and a write through them changes the table itself.
std::vector<DralDeviceData*> allRows()
{
    MyDeviceVidPidDb db;
    std::vector<DralDeviceData*> rows(100, nullptr);
    // The call fills the 100 slots and returns its count before resize trims the vector, so the
    // unused null entries are dropped.
    rows.resize(db.getDeviceDataBaseArray(rows.data(), 100));
    return rows;
}

} // namespace

TEST(DeviceTable, HasFiftyFourRowsInGroupOrderWithTheirCompanies)
{
    std::vector<DralDeviceData*> rows = allRows();
    // Later indexing runs up to row 53, so a short table must stop the test here.
    ASSERT_EQ(rows.size(), 54u);
    for (const GroupComposition& g : kComposition) {
        std::map<DralCompany, int> companies;
        for (int i = g.first; i < g.first + g.rows; ++i) {
            EXPECT_EQ(rows[i]->group, g.group) << "row " << i;
            EXPECT_EQ(rows[i]->busType, g.group == DralDevGroup_Xilinx ? DralDeviceBusType_Pci
                                                                      : DralDeviceBusType_Usb)
                << "row " << i;
            EXPECT_EQ(rows[i]->seriesStr[0], 0) << "no row carries a series text";
            ++companies[rows[i]->company];
        }
        EXPECT_EQ(companies, g.companies) << "group " << g.group;
    }
}

TEST(DeviceTable, UsbAttributesAreZeroExceptOneNorvikCaptureRow)
{
    std::vector<DralDeviceData*> rows = allRows();
    int marked = 0;
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(rows[i]->subSysStr[0], 0);
        if (rows[i]->attributes == 0)
            continue;
        ++marked;
        EXPECT_EQ(rows[i]->attributes, DralDevAttr_Bit10000);
        EXPECT_EQ(rows[i]->group, DralDevGroup_Uvc);
        EXPECT_EQ(rows[i]->company, DralCompany_Norvik);
    }
    // Without this count the loop would also pass if no row were marked, or several.
    EXPECT_EQ(marked, 1);
}

TEST(DeviceTable, PciRowsHaveTheirAttributesAndSubsystemTexts)
{
    // Both arrays are indexed from the start of the PCI block, so entry 7, with attributes 5, is
    // table row 47.
    const int attributes[14] = {2, 2, 8, 2, 2, 6, 2, 5, 1, 1, 1, 0, 2, 2};
    const bool hasText[14] = {false, false, true, false, true, true, true, true, true, true, true,
                              false, false, false};
    std::vector<DralDeviceData*> rows = allRows();
    for (int i = 0; i < 14; ++i) {
        const DralDeviceData* r = rows[40 + i];
        EXPECT_EQ(r->attributes, attributes[i]) << "pci row " << i;
        ASSERT_EQ(r->subSysStr[0] != 0, hasText[i]) << "pci row " << i;
        if (hasText[i]) {
            EXPECT_EQ(std::strlen(r->subSysStr), 8u);
            // A span of 8 over a text of length 8 leaves no room for another character, so
            // lower-case hex fails too.
            EXPECT_EQ(std::strspn(r->subSysStr, "0123456789ABCDEF"), 8u);
        }
    }
}

TEST(DeviceTable, IdsStandInOneGroupAndRepeatOnlyAmongPciRowsWithDistinctTexts)
{
    // The two containers check different rules: an id pair belongs to one group, while the pair
    // together with the subsystem text is unique in the table.
    std::map<std::pair<int, int>, std::set<DralDevGroup>> groupsOf;
    std::set<std::pair<std::pair<int, int>, std::string>> identities;
    for (const DralDeviceData* r : allRows()) {
        groupsOf[{r->vid, r->pid}].insert(r->group);
        EXPECT_TRUE(identities.insert({{r->vid, r->pid}, r->subSysStr}).second)
            << std::hex << r->vid << ":" << r->pid << " " << r->subSysStr;
    }
    for (const auto& entry : groupsOf)
        EXPECT_EQ(entry.second.size(), 1u);
    // Only group-5 rows share ids.
    std::map<std::pair<int, int>, int> uses;
    for (const DralDeviceData* r : allRows())
        ++uses[{r->vid, r->pid}];
    for (const DralDeviceData* r : allRows()) {
        if (uses[{r->vid, r->pid}] > 1) {
            EXPECT_EQ(r->group, DralDevGroup_Xilinx);
        }
    }
}

TEST(DeviceTable, IdHeaderDescribesTheTable)
{
    std::vector<DralDeviceData*> rows = allRows();
    // Row i of the id header must describe row i of the table; the same rows in another order
    // would fail.
    for (std::size_t i = 0; i < kDralDeviceRowCount; ++i) {
        const DralDeviceIdRow& id = kDralDeviceRows[i];
        EXPECT_EQ(rows[i]->vid, id.id.vid);
        EXPECT_EQ(rows[i]->pid, id.id.pid);
        EXPECT_EQ(rows[i]->group, id.group);
        EXPECT_EQ(rows[i]->company, id.company);
    }
    EXPECT_EQ(dralDeviceRowCount(DralDevGroup_Uvc), 15u);
    EXPECT_EQ(dralDeviceRowCount(DralDevGroup_DralHidCtrl), 2u);
    EXPECT_EQ(dralDeviceRow(DralDevGroup_DralHidCtrl, 1)->id.pid, kDralHidCtrl2.pid);
    // The index is zero-based within the group, so 2 is one past its two rows and gives null.
    EXPECT_EQ(dralDeviceRow(DralDevGroup_DralHidCtrl, 2), nullptr);
    const DralDeviceIdRow* edid51 = dralDeviceRowOf(kDralUvcNorvikEdidAt51.vid, kDralUvcNorvikEdidAt51.pid);
    ASSERT_NE(edid51, nullptr);
    EXPECT_EQ(edid51->group, DralDevGroup_Uvc);
    EXPECT_EQ(edid51->company, DralCompany_Norvik);
    EXPECT_EQ(dralDeviceRowOf(kDralUvcPelrin1.vid, kDralUvcPelrin1.pid)->company, DralCompany_Pelrin);
    EXPECT_EQ(dralDeviceRowOf(0x1234, 0x5678), nullptr);
}

TEST(DeviceTable, ChannelCountFixGivesFourOnlyToAttributesExactlyOneAndOnce)
{
    MyDeviceVidPidDb db;
    EXPECT_TRUE(MyDeviceVidPidDb::isInitChCountOk());
    for (const DralDeviceData* r : allRows()) {
        // This is equality, not a bit test: rows 48, 49 and 50 hold exactly 1 and get four
        // channels.
        bool fourChannel = r->group == DralDevGroup_Xilinx && r->attributes == 1;
        EXPECT_EQ(r->chCount, fourChannel ? 4 : 1) << std::hex << r->pid << " " << r->subSysStr;
    }
    // A row with attributes 5 (bit 0x1 among others) keeps one channel.
    EXPECT_EQ(gEnumVidPidArray[47].attributes, 5);
    EXPECT_EQ(gEnumVidPidArray[47].chCount, 1);

    // The fix is not applied again: a changed count stays as it is.
    gEnumVidPidArray[48].chCount = 7;
    MyDeviceVidPidDb again;
    EXPECT_EQ(gEnumVidPidArray[48].chCount, 7);
    // The array is shared by the whole process; leaving 7 behind would break the channel check
    // above on a repeated run.
    gEnumVidPidArray[48].chCount = 4;
}

TEST(DeviceTable, GroupAndCompanyQueries)
{
    MyDeviceVidPidDb db;
    EXPECT_TRUE(db.isDeviceGroupVidPid(DralDevGroup_Uvc, kDralUvcMaker1.vid, kDralUvcMaker1.pid));
    EXPECT_FALSE(db.isDeviceGroupVidPid(DralDevGroup_Qm70x, kDralUvcMaker1.vid, kDralUvcMaker1.pid));
    EXPECT_FALSE(db.isDeviceGroupVidPid(DralDevGroup_Uvc, kDralUvcMaker1.vid, 0));
    EXPECT_TRUE(db.isDeviceGroupVidPid(DralDevGroup_DralHidCtrl, kDralHidCtrl1.vid, kDralHidCtrl1.pid));
    EXPECT_TRUE(db.isDeviceGroupVidPid(DralDevGroup_Xilinx, kDralXilinxNorvik.vid, kDralXilinxNorvik.pid));

    EXPECT_TRUE(db.isCompnanyDeviceVidPid(DralCompany_Pelrin, kDralUvcPelrin1.vid, kDralUvcPelrin1.pid));
    EXPECT_FALSE(db.isCompnanyDeviceVidPid(DralCompany_Maker, kDralUvcPelrin1.vid, kDralUvcPelrin1.pid));
    EXPECT_TRUE(db.isCompnanyDeviceVidPid(DralCompany_Norvik, kDralUvcNorvik2.vid, kDralUvcNorvik2.pid));
    EXPECT_FALSE(db.isCompnanyDeviceVidPid(DralCompany_Unused4, kDralUvcNorvik2.vid, kDralUvcNorvik2.pid));
}

TEST(DeviceTable, GetDeviceDataBaseArrayBounds)
{
    MyDeviceVidPidDb db;
    struct Case {
        int max;
        int expected;
    };
    for (Case c : {Case{100, 54}, Case{54, 54}, Case{10, 10}, Case{3, 3}, Case{1, 1}, Case{0, 0}, Case{-1, 0}}) {
        std::vector<DralDeviceData*> out(100, nullptr);
        EXPECT_EQ(db.getDeviceDataBaseArray(out.data(), c.max), c.expected) << "max " << c.max;
        // Slots past the count must still be null, and the filled ones must be addresses in the
        // global table itself.
        for (int i = 0; i < 100; ++i)
            EXPECT_EQ(out[i], i < c.expected ? &gEnumVidPidArray[i] : nullptr) << "max " << c.max;
    }
    EXPECT_EQ(db.getDeviceDataBaseArray(nullptr, 10), 0);
}

TEST(DeviceTable, GetDefaultEnumProductVidPidBounds)
{
    // A null buffer asks for the total and ignores max, unlike getDeviceDataBaseArray, which
    // returns 0 for null.
    EXPECT_EQ(getDefaultEnumProductVidPid(nullptr, 0), 54);
    EXPECT_EQ(getDefaultEnumProductVidPid(nullptr, 10), 54);

    struct Case {
        int max;
        int expected;
    };
    for (Case c : {Case{0, 54}, Case{-1, 0}, Case{-100, 0}, Case{3, 3}, Case{10, 10}, Case{100, 54}}) {
        std::vector<EnumVidPidPair> out(100, EnumVidPidPair(-7, -7, nullptr, DralDeviceBusType_None));
        EXPECT_EQ(getDefaultEnumProductVidPid(out.data(), c.max), c.expected) << "max " << c.max;
        // With max 0 the function returns 54 but copies nothing, so the return value isn't always
        // the number of filled slots; with max 100 both are 54.
        int copied = c.max > 0 ? c.expected : 0;
        for (int i = 0; i < 100; ++i) {
            if (i < copied) {
                EXPECT_EQ(out[i].vid, gEnumVidPidArray[i].vid);
                EXPECT_EQ(out[i].pid, gEnumVidPidArray[i].pid);
                EXPECT_EQ(out[i].busType, gEnumVidPidArray[i].busType);
                EXPECT_STREQ(out[i].subSysStr, gEnumVidPidArray[i].subSysStr);
            } else {
                EXPECT_EQ(out[i].vid, -7) << "max " << c.max << " wrote past its count at " << i;
            }
        }
    }
}

TEST(EnumVidPidPair, ConstructorStoresTextByBusUpperCasedAndCut)
{
    // The bus picks the field: Usb stores the text as the series, Pci as the subsystem, and None
    // drops it.
    EnumVidPidPair usb(1, 2, "ab-c", DralDeviceBusType_Usb);
    EXPECT_STREQ(usb.seriesStr, "AB-C");
    EXPECT_STREQ(usb.subSysStr, "");

    EnumVidPidPair pci(1, 2, "00a1b2c3", DralDeviceBusType_Pci);
    EXPECT_STREQ(pci.seriesStr, "");
    EXPECT_STREQ(pci.subSysStr, "00A1B2C3");

    EnumVidPidPair none(1, 2, "abc", DralDeviceBusType_None);
    EXPECT_STREQ(none.seriesStr, "");
    EXPECT_STREQ(none.subSysStr, "");

    // Forty letters are cut to 31 for the series and 11 for the subsystem, terminated in both
    // cases.
    std::string longText(40, 'x');
    EnumVidPidPair cutUsb(1, 2, longText.c_str(), DralDeviceBusType_Usb);
    EXPECT_EQ(std::string(cutUsb.seriesStr), std::string(31, 'X'));
    EnumVidPidPair cutPci(1, 2, longText.c_str(), DralDeviceBusType_Pci);
    EXPECT_EQ(std::string(cutPci.subSysStr), std::string(11, 'X'));

    EnumVidPidPair empty(1, 2, "", DralDeviceBusType_Usb);
    EXPECT_STREQ(empty.seriesStr, "");
}

TEST(EnumVidPidPair, OrderIgnoresBusTypeAndSubsystemText)
{
    // Neither is less than the other, so a std::set would treat these two as one entry although
    // bus and subsystem differ.
    EnumVidPidPair a(0x10, 0x20, nullptr, DralDeviceBusType_Usb);
    EnumVidPidPair b(0x10, 0x20, "ffff0001", DralDeviceBusType_Pci);
    EXPECT_FALSE(a < b);
    EXPECT_FALSE(b < a);

    // The vendor decides first, so 1:9 precedes 2:0; the product compares as signed, placing -1
    // before 0.
    EXPECT_TRUE(EnumVidPidPair(1, 9, nullptr, DralDeviceBusType_Usb) < EnumVidPidPair(2, 0, nullptr, DralDeviceBusType_Usb));
    EXPECT_TRUE(EnumVidPidPair(2, -1, nullptr, DralDeviceBusType_Usb) < EnumVidPidPair(2, 0, nullptr, DralDeviceBusType_Usb));

    EnumVidPidPair s1(1, 1, "A", DralDeviceBusType_Usb);
    EnumVidPidPair s2(1, 1, "AB", DralDeviceBusType_Usb);
    EnumVidPidPair s3(1, 1, "B", DralDeviceBusType_Usb);
    EXPECT_TRUE(s1 < s2);  // the trailing zero orders first
    EXPECT_TRUE(s2 < s3);
    EXPECT_FALSE(s3 < s1);

    // Bytes compare unsigned.
    char high[2] = {static_cast<char>(0xC0), 0};
    EnumVidPidPair h(1, 1, high, DralDeviceBusType_Usb);
    EXPECT_TRUE(s3 < h);
}

TEST(DralDeviceData, CopiesEveryFieldFromReferenceOrPointer)
{
    DralDeviceData row(5, 6, "abc", DralDeviceBusType_Pci, DralCompany_Norvik, DralDevGroup_Xilinx,
                       DralDevAttr_OutputCard | DralDevAttr_Bit2);
    EXPECT_EQ(row.chCount, 1);
    // A count other than the constructor's 1 reveals a copy that sets the default again instead of
    // taking the source value.
    row.chCount = 4;
    DralDeviceData byRef(row);
    DralDeviceData byPtr(&row);
    for (const DralDeviceData* c : {&byRef, &byPtr}) {
        EXPECT_EQ(std::memcmp(c, &row, sizeof row), 0);
    }
}

TEST(DeviceTable, NoTableDeviceIsAnMdinHardwareSeries)
{
    TableConfig t;
    ApGlobalConfig& config = t.config;
    for (const DralDeviceData* r : allRows()) {
        DeviceEnumInfo h(&config, r->busType);
        h.setVid(r->vid);
        h.setPid(r->pid);
        h.setMyDralDeviceDataPtr();
        ASSERT_NE(h.getMyDralDeviceDataPtr(), nullptr);
        EXPECT_FALSE(isHardwareSeries_Mdin(&h));
    }
    EXPECT_FALSE(isHardwareSeries_Mdin(nullptr));

    DeviceEnumInfo qm820(&config, DralDeviceBusType_Usb);
    qm820.setVid(kDralQm820Maker1.vid);
    qm820.setPid(kDralQm820Maker1.pid);
    qm820.setMyDralDeviceDataPtr();
    // The ids are those of a Qm820 device, and the Qm820 table rows have attributes 0; the
    // attribute set here is what turns the answer to true.
    qm820.setDeviceGroup(DralDevGroup_Qm820, DralDevAttr_MdinSeriesB);
    EXPECT_TRUE(isHardwareSeries_Mdin(&qm820));
}

// Callers built against the interface reach a virtual method by its slot, so reordering or
// inserting declarations would make them call the wrong one.
TEST(DeviceVidPidDbInterface, SlotOrder)
{
    EXPECT_EQ(vtableSlot(&DeviceVidPidDbInterface::isDeviceGroupVidPid), 0);
    EXPECT_EQ(vtableSlot(&DeviceVidPidDbInterface::isCompnanyDeviceVidPid), 1);
    EXPECT_EQ(vtableSlot(&DeviceVidPidDbInterface::getDeviceDataBaseArray), 2);
}
