// The program's device table, path texts and value tables.
#include "brintel/devicedb/DeviceNameDb.h"
#include "brintel/enumeration/SystemDeviceEnumToolsBase.h"
#include "brintel/names/DeviceNameTools.h"
#include "brintel/values/MyObjectMap.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

namespace {

TEST(BrintelPathTexts, PathIdsHaveFourLowerCaseDigitsEach)
{
    // The serial text does not reach the result: "any" here and a null pointer in the next check
    // both give only the two ids.
    EXPECT_EQ(DeviceNameTools::VidPidSeriesNum2MyDevPathIdStringLibUsb(0x1234, 0xabcd, "any"), "USB#VID_1234&PID_abcd");
    EXPECT_EQ(DeviceNameTools::VidPidSeriesNum2MyDevPathIdStringLibUsb(0x1, 0x2, nullptr), "USB#VID_0001&PID_0002");
    EXPECT_EQ(DeviceNameTools::HexVidPidSeries2MyDevPathIdStringLibUsb(0xD7A0, 0x0401, 7), "USB#VID_d7a0&PID_0401");
    // Only the low 16 bits of an id are written.
    EXPECT_EQ(DeviceNameTools::HexVidPidSeries2MyDevPathIdStringLibUsb(0x1D7A0, -1, 0), "USB#VID_d7a0&PID_ffff");
}

TEST(BrintelPathTexts, SystemPathTextsBecomePathIds)
{
    // Each pair is an input and the path id expected from it. The results have upper-case digits,
    // while the builder functions in the test above write lower-case ones, so the two forms of one
    // device differ as plain strings. A USB or HID id is at most 21 characters long, and the PCI
    // form keeps its SUBSYS part, which makes 37.
    const std::pair<const char*, const char*> cases[] = {
        {"USB#VID_d7a0&PID_0401", "USB#VID_D7A0&PID_0401"},
        {"usb#vid_d7a0&pid_0401", "USB#VID_D7A0&PID_0401"},
        {"IOService:/USB#VID_d7a0&PID_0401__14100000", "USB#VID_D7A0&PID_0401"},
        {"HID#VID_d7a0&PID_0401&MI_03", "HID#VID_D7A0&PID_0401"},
        {"PCI#VEN_d7a8&DEV_0501&SUBSYS_0503D7A9&REV_01", "PCI#VEN_D7A8&DEV_0501&SUBSYS_0503D7A9"},
        {"USB#VID_d7a0&PID_04", "USB#VID_D7A0&PID_04"},   // the text ends first
        {"HID#VID_d7a0#{4d1e55b2-f16f}", "HID#VID_D7A0"},  // one '&' at most: up to before the '{'
        {"USB#VID_d7a0&PID_0401#6&1a2b&0#{a5dcbf10}", "USB#VID_D7A0&PID_0401"},  // two '&': 21 characters
        {"{guid}USB#VID_d7a0&PID_0401", "USB#VID_D7A0&PID_0401"},  // a GUID in front of the marker
        {"Bluetooth#1234", "Error"},
        {"", "Error"},
    };
    for (const auto& [text, pathId] : cases)
        EXPECT_EQ(DeviceNameTools::SysTolvexString2MyDevPathIdStringLibUsb(text), pathId) << text;
}

TEST(BrintelPathTexts, IdsAreReadBackFromAnyLetterCase)
{
    struct Case {
        const char* text;
        bool found;
        int vid;
        int pid;
    };
    // The marker may be VID_ or VEN_ and the second id PID_ or DEV_, in mixed pairs as well. Both
    // ids are needed for a hit.
    const Case cases[] = {
        {"USB#VID_d7a0&PID_0401", true, 0xD7A0, 0x0401},
        {"usb#vid_D7A1&pid_0401", true, 0xD7A1, 0x0401},
        {"PCI#VEN_d7a8&DEV_0501_SUB_0503D7A9", true, 0xD7A8, 0x0501},
        {"USB#VID_d7a0&DEV_0101", true, 0xD7A0, 0x0101},  // VID_ with DEV_
        {"USB#VID_12", false, 0, 0},                     // no PID_/DEV_: the vendor id stays 0 too
        {"USB#PID_0401", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const Case& c : cases) {
        // Starting from -1 shows that the call writes both outputs even when it fails: a miss has
        // to leave 0 in them, not the caller's old values.
        int vid = -1, pid = -1;
        const bool found = DeviceNameTools::vidPidStringToHexValue(c.text, vid, pid);
        EXPECT_EQ(found, c.found) << c.text;
        EXPECT_EQ(vid, c.vid) << c.text;
        EXPECT_EQ(pid, c.pid) << c.text;
    }
}

TEST(BrintelPathTexts, EditionFirmOfAPathText)
{
    // The texts are made from the device table's constants by the same builder the program uses,
    // so the firm check is tried on its lower-case digits.
    const std::string pelrin = DeviceNameTools::VidPidSeriesNum2MyDevPathIdStringLibUsb(kDralUvcPelrin1.vid, kDralUvcPelrin1.pid, "");
    const std::string maker = DeviceNameTools::VidPidSeriesNum2MyDevPathIdStringLibUsb(kDralUvcMaker1.vid, kDralUvcMaker1.pid, "");
    EXPECT_TRUE(DeviceNameTools::isCompnanyDeviceString(DralCompany_Pelrin, pelrin));
    EXPECT_FALSE(DeviceNameTools::isCompnanyDeviceString(DralCompany_Pelrin, maker));
    EXPECT_FALSE(DeviceNameTools::isCompnanyDeviceString(DralCompany_Maker, maker)) << "no list for firm 0";
    EXPECT_FALSE(DeviceNameTools::isCompnanyDeviceString(DralCompany_Pelrin, "/Applications/"));
    EXPECT_TRUE(DeviceNameTools::isCompnanyDeviceString(DralCompany_Firm3, "usb#vid_d7a3&pid_0401"));
}

TEST(BrintelDeviceTable, ListsHaveTheirSizesAndNest)
{
    // The last two groups have empty lists, so a lookup in them finds nothing and a loop over them
    // does no work.
    const std::pair<DralDevGroup, size_t> groups[] = {
        {DralDevGroup_Qm820, 10}, {DralDevGroup_Qm810, 4}, {DralDevGroup_Qm70x, 8},
        {DralDevGroup_Uvc, 9},    {DralDevGroup_Xilinx, 2}, {DralDevGroup_DralHidCtrl, 0},
        {DralDevGroup_Unknown, 0},
    };
    for (const auto& [group, size] : groups)
        EXPECT_EQ(DeviceNameDb::groupList(group).count, size) << group;
    EXPECT_EQ(DeviceNameDb::companyList(DralCompany_Pelrin).count, 3u);
    EXPECT_EQ(DeviceNameDb::companyList(DralCompany_Firm2).count, 3u);
    EXPECT_EQ(DeviceNameDb::companyList(DralCompany_Firm3).count, 1u);
    EXPECT_EQ(DeviceNameDb::companyList(DralCompany_Norvik).count, 0u);

    EXPECT_EQ(DeviceNameDb::interestingDevices().count, 7u);
    // Each of the seven interesting devices must also be in the Uvc group. The list is a subset of
    // that group, which has nine entries.
    for (const DralDeviceId& id : DeviceNameDb::interestingDevices())
        EXPECT_TRUE(DeviceNameDb::isDeviceVidPid(DralDevGroup_Uvc, id.vid, id.pid));
    EXPECT_EQ(DeviceNameDb::hotPlugDevices().count, 15u);
    // A set drops repeated pairs, so fifteen distinct entries from a list of fifteen prove that no
    // device is listed twice.
    std::set<std::pair<int, int>> distinct;
    for (const DralDeviceId& id : DeviceNameDb::hotPlugDevices()) {
        distinct.insert({id.vid, id.pid});
        // A hot-plug entry may come from either of two groups. One from elsewhere would make the
        // program watch a device that neither list describes.
        EXPECT_TRUE(DeviceNameDb::isDeviceVidPid(DralDevGroup_Qm70x, id.vid, id.pid) ||
                    DeviceNameDb::isDeviceVidPid(DralDevGroup_Uvc, id.vid, id.pid));
    }
    EXPECT_EQ(distinct.size(), 15u);
    // The nesting goes one step further: what is interesting must also be watched for hot-plug, so
    // a change to one list may require a change to the other.
    for (const DralDeviceId& id : DeviceNameDb::interestingDevices())
        EXPECT_TRUE(DeviceNameDb::hotPlugDevices().contains(id.vid, id.pid));

    // The control device's own id is refused for its own group, because that group's list is
    // empty.
    EXPECT_FALSE(DeviceNameDb::isDeviceVidPid(DralDevGroup_DralHidCtrl, kDralHidCtrl1.vid, kDralHidCtrl1.pid));
    EXPECT_FALSE(DeviceNameDb::isDeviceVidPid(DralDevGroup_Uvc, kDralQm820Maker1.vid, kDralQm820Maker1.pid));
}

TEST(BrintelDeviceTable, Group4HoldsTheSimulatedCaptureModels)
{
    // The models of devsim's capture device (devsim/models/capture/CaptureIds.h).
    for (const DralDeviceId& id : {kDralUvcMaker1, kDralUvcMaker2, kDralUvcMaker3, kDralUvcFirm3_2, kDralUvcNorvik4,
                                   kDralUvcPelrin1, kDralUvcNorvik1, kDralUvcNorvik3, kDralUvcFirm3_1})
        EXPECT_TRUE(DeviceNameDb::isDeviceVidPid(DralDevGroup_Uvc, id.vid, id.pid)) << std::hex << id.vid << ":" << id.pid;
}

TEST(BrintelDeviceTable, DefaultTableRows)
{
    // A null buffer with size 0 asks for the number of rows, so a caller can learn the 34 before
    // it allocates.
    EXPECT_EQ(getDefaultProductVidPid(nullptr, 0), 34);
    EnumVidPidPair rows[40];
    // With a buffer, the result is the number of rows copied, the smaller of the room and the
    // table: 10 for room for 10, and 34 for room for 40.
    EXPECT_EQ(getDefaultProductVidPid(rows, 10), 10);
    EXPECT_EQ(rows[0], EnumVidPidPair(kDralQm820Maker1.vid, kDralQm820Maker1.pid));
    EXPECT_EQ(getDefaultProductVidPid(rows, 40), 34);
    // A negative size copies nothing and returns 0. The rows from the call before are compared
    // below, so this call must also leave the buffer alone.
    EXPECT_EQ(getDefaultProductVidPid(rows, -1), 0);
    std::set<std::pair<int, int>> table;
    for (int i = 0; i < 34; ++i) {
        EXPECT_EQ(rows[i], gEnumVidPidArray[i]);
        table.insert({rows[i].vid, rows[i].pid});
    }
    // Thirty-four distinct pairs in thirty-four rows: the default table holds no duplicates.
    EXPECT_EQ(table.size(), 34u);
    // These groups list 10 + 4 + 8 + 9 = 31 ids, and each must have a row. The table has 34
    // distinct rows, so at least three come from outside these groups.
    for (DralDevGroup group : {DralDevGroup_Qm820, DralDevGroup_Qm810, DralDevGroup_Qm70x, DralDevGroup_Uvc})
        for (const DralDeviceId& id : DeviceNameDb::groupList(group))
            EXPECT_TRUE(table.count({id.vid, id.pid}));
}

TEST(BrintelValueTables, AddReplacesTheNameAndKeepsTheObject)
{
    MyObjectMap table;
    table.addObject("HDMI", 0xE4);
    table.addObject("SDI", 0x57);
    MyObject* hdmi = table.getObject(0xE4);
    ASSERT_NE(hdmi, nullptr);
    EXPECT_EQ(hdmi->m_id, 0xE4);
    EXPECT_EQ(hdmi->m_name, UnicodeString("HDMI"));

    table.addObject("HDMI 2", 0xE4);
    // Adding an id that exists keeps the object at its address and changes only the name. Code
    // that holds the pointer from an earlier getObject therefore sees the new name, and the count
    // stays at 2.
    EXPECT_EQ(table.getObject(0xE4), hdmi);
    EXPECT_EQ(hdmi->m_name, UnicodeString("HDMI 2"));
    EXPECT_EQ(table.count(), 2);
    // An id that was never added gives null, and the lookup does not create an entry.
    EXPECT_EQ(table.getObject(0x45), nullptr);
}

} // namespace
