/*
 * Keeps vendor and product id pairs in constant arrays and answers lookups by group, by firm and
 * by model feature. A query picks an array, wraps it as a pointer and a row count, and scans it
 * from the front for one row matching both ids. Nothing writes to the arrays, so the functions
 * need no lock and no setup call. Many rows stand in several arrays, so adding or dropping a model
 * means editing each list it belongs to.
 */
#include "brintel/devicedb/DeviceNameDb.h"

#include "morvane/commands/CommandSetModels.h"

namespace {

// Takes the array by reference so that N is deduced and the count can't drift from the rows. The
// result points at the array without copying it, so the array must outlive the result; those
// passed here have static storage.
template <std::size_t N>
constexpr DeviceNameDbList listOf(const DralDeviceId (&rows)[N])
{
    return {rows, N};
}

constexpr DralDeviceId kGroup1[] = {
    kDralQm820Maker1, kDralQm820Maker2, kDralQm820Maker3, kDralQm820Maker4, kDralQm820Maker5,
    kDralQm820Norvik1, kDralQm820Norvik2, kDralQm820Norvik3, kDralQm820Norvik4, kDralQm820Pelrin1,
};
constexpr DralDeviceId kGroup2[] = {
    kDralQm810Maker1, kDralQm810Maker2, kDralQm810Maker3, kDralQm810Norvik1,
};
constexpr DralDeviceId kGroup3[] = {
    kDralQm70xMaker1, kDralQm70xMaker2, kDralQm70xFirm2_1, kDralQm70xFirm2_2,
    kDralQm70xFirm2_3, kDralQm70xNorvik1, kDralQm70xNorvik2, kDralQm70xPelrin1,
};
// Every model the simulated capture devices present is here.
constexpr DralDeviceId kGroup4[] = {
    kDralUvcMaker1, kDralUvcMaker2, kDralUvcMaker3, kDralUvcNorvik1, kDralUvcNorvik3,
    kDralUvcNorvik4, kDralUvcFirm3_1, kDralUvcFirm3_2, kDralUvcPelrin1,
};
constexpr DralDeviceId kGroup5[] = {
    kDralXilinxMaker1, kDralXilinxMaker2,
};
// The firm lists cut across the groups: these three rows also stand in groups 1, 3 and 4.
constexpr DralDeviceId kCompany1[] = {
    kDralQm820Pelrin1, kDralQm70xPelrin1, kDralUvcPelrin1,
};
constexpr DralDeviceId kCompany2[] = {
    kDralQm70xFirm2_1, kDralQm70xFirm2_2, kDralQm70xFirm2_3,
};
// Group 4 has a second Firm3 row, kDralUvcFirm3_2, which is not repeated here.
constexpr DralDeviceId kCompany3[] = {
    kDralUvcFirm3_1,
};

// Group 4 without the Norvik model with its EEPROM at 0x51 and the vendor-form model under firm
// 3's vendor id.
constexpr DralDeviceId kInteresting[] = {
    kDralUvcMaker1, kDralUvcMaker2, kDralUvcMaker3, kDralUvcNorvik1,
    kDralUvcNorvik4, kDralUvcFirm3_1, kDralUvcPelrin1,
};
// The eight rows of group 3 followed by the seven of kInteresting, 15 in all; a change to either
// list has to be repeated here.
constexpr DralDeviceId kHotPlug[] = {
    kDralQm70xMaker1, kDralQm70xMaker2, kDralQm70xFirm2_1, kDralQm70xFirm2_2,
    kDralQm70xFirm2_3, kDralQm70xNorvik1, kDralQm70xNorvik2, kDralQm70xPelrin1,
    kDralUvcMaker1, kDralUvcMaker2, kDralUvcMaker3, kDralUvcNorvik1,
    kDralUvcNorvik4, kDralUvcFirm3_1, kDralUvcPelrin1,
};
// Groups 1 to 5 in table order, then the HID control device.
constexpr DralDeviceId kDefaultEnumTable[] = {
    kDralQm820Maker1, kDralQm820Maker2, kDralQm820Maker3, kDralQm820Maker4, kDralQm820Maker5,
    kDralQm820Norvik1, kDralQm820Norvik2, kDralQm820Norvik3, kDralQm820Norvik4, kDralQm820Pelrin1,
    kDralQm810Maker1, kDralQm810Maker2, kDralQm810Maker3, kDralQm810Norvik1,
    kDralQm70xMaker1, kDralQm70xMaker2, kDralQm70xFirm2_1, kDralQm70xFirm2_2,
    kDralQm70xFirm2_3, kDralQm70xNorvik1, kDralQm70xNorvik2, kDralQm70xPelrin1,
    kDralUvcMaker1, kDralUvcMaker2, kDralUvcMaker3, kDralUvcNorvik1, kDralUvcNorvik3,
    kDralUvcNorvik4, kDralUvcFirm3_1, kDralUvcFirm3_2, kDralUvcPelrin1,
    kDralXilinxMaker1, kDralXilinxMaker2,
    kDralHidCtrl1,
};

// These stop the build when a row is added or lost without its count being updated. They check how
// many rows there are, not which, so a wrong id still compiles.
static_assert(sizeof(kGroup1) / sizeof(DralDeviceId) == 10);
static_assert(sizeof(kGroup2) / sizeof(DralDeviceId) == 4);
static_assert(sizeof(kGroup3) / sizeof(DralDeviceId) == 8);
static_assert(sizeof(kGroup4) / sizeof(DralDeviceId) == 9);
static_assert(sizeof(kGroup5) / sizeof(DralDeviceId) == 2);
static_assert(sizeof(kCompany1) / sizeof(DralDeviceId) == 3);
static_assert(sizeof(kCompany2) / sizeof(DralDeviceId) == 3);
static_assert(sizeof(kCompany3) / sizeof(DralDeviceId) == 1);
static_assert(sizeof(kInteresting) / sizeof(DralDeviceId) == 7);
static_assert(sizeof(kHotPlug) / sizeof(DralDeviceId) == 15);
// Groups 1 to 5 give 10 + 4 + 8 + 9 + 2 = 33 rows, and the HID control device makes 34.
static_assert(sizeof(kDefaultEnumTable) / sizeof(DralDeviceId) == 34);

// The library's reduced models, with the vendor-form model under the maker's vendor id only.
constexpr DralDeviceId kHdmiAudioOnly[] = {kVendorFormModelIds[0], kHdmiAudioOnlyModelIds[2]};
constexpr DralDeviceId kSdi[] = {kSdiModelId};

} // namespace

// For an empty list begin() and end() are both null, so the loop doesn't run and the answer is
// false.
bool DeviceNameDbList::contains(int vid, int pid) const
{
    for (const DralDeviceId& id : *this) {
        if (id.vid == vid && id.pid == pid)
            return true;
    }
    return false;
}

// The default case returns no rows instead of failing, which lets isDeviceVidPid call contains on
// the result without a check.
DeviceNameDbList DeviceNameDb::groupList(DralDevGroup group)
{
    switch (group) {
    case DralDevGroup_Qm820: return listOf(kGroup1);
    case DralDevGroup_Qm810: return listOf(kGroup2);
    case DralDevGroup_Qm70x: return listOf(kGroup3);
    case DralDevGroup_Uvc: return listOf(kGroup4);
    case DralDevGroup_Xilinx: return listOf(kGroup5);
    default: return {nullptr, 0};
    }
}

DeviceNameDbList DeviceNameDb::companyList(DralCompany company)
{
    switch (company) {
    case DralCompany_Pelrin: return listOf(kCompany1);
    case DralCompany_Firm2: return listOf(kCompany2);
    case DralCompany_Firm3: return listOf(kCompany3);
    default: return {nullptr, 0};
    }
}

bool DeviceNameDb::isDeviceVidPid(DralDevGroup group, int vid, int pid)
{
    return groupList(group).contains(vid, pid);
}

bool DeviceNameDb::isCompnanyDeviceVidPid(DralCompany company, int vid, int pid)
{
    return companyList(company).contains(vid, pid);
}

DeviceNameDbList DeviceNameDb::interestingDevices()
{
    return listOf(kInteresting);
}

DeviceNameDbList DeviceNameDb::hotPlugDevices()
{
    return listOf(kHotPlug);
}

DeviceNameDbList DeviceNameDb::defaultEnumTable()
{
    return listOf(kDefaultEnumTable);
}

bool DeviceNameDb::isHdmiAudioOnlyModel(int vid, int pid)
{
    return listOf(kHdmiAudioOnly).contains(vid, pid);
}

bool DeviceNameDb::isSdiModel(int vid, int pid)
{
    return listOf(kSdi).contains(vid, pid);
}
