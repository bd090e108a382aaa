// The identities of the supported devices: one named constant per row of the device table, and
// the rows themselves in table order, as plain constant data that needs no library.
//
// The vendor ids are a block of values (0xD7A0 to 0xD7A8) that belongs to no maker we know of, and
// the product ids are numbered per device group (0x0gnn: g the group, nn the model), so none of
// these is the identity of a real product. The simulated devices take their ids from here.
//
// Rows share a vendor and product id only in group 5, where they differ by PCI subsystem text.
// The last character of a subsystem text follows the rule by which a card whose row has no
// attributes derives them: '5' -> 6, '6' -> 5, '7' -> 2, '8' -> 1.
#pragma once

#include "tolvex/devicedb/DralDeviceTypes.h"

#include <cstddef>

// Vendor ids, one per edition firm, and the one of the PCI cards.
inline constexpr int kDralVidMaker = 0xD7A0;
inline constexpr int kDralVidPelrin = 0xD7A1;
inline constexpr int kDralVidFirm2 = 0xD7A2;
inline constexpr int kDralVidFirm3 = 0xD7A3;
inline constexpr int kDralVidNorvik = 0xD7A5;
inline constexpr int kDralVidPciCards = 0xD7A8;

struct DralDeviceId {
    int vid;
    int pid;
};

// Group 6: USB devices reached only through their vendor HID control interface.
inline constexpr DralDeviceId kDralHidCtrl1{kDralVidMaker, 0x0601};
inline constexpr DralDeviceId kDralHidCtrl2{kDralVidMaker, 0x0602};

// Group 1: the Qm820 family.
inline constexpr DralDeviceId kDralQm820Maker1{kDralVidMaker, 0x0101};
inline constexpr DralDeviceId kDralQm820Maker2{kDralVidMaker, 0x0102};
inline constexpr DralDeviceId kDralQm820Maker3{kDralVidMaker, 0x0103};
inline constexpr DralDeviceId kDralQm820Maker4{kDralVidMaker, 0x0104};
inline constexpr DralDeviceId kDralQm820Maker5{kDralVidMaker, 0x0105};
inline constexpr DralDeviceId kDralQm820Norvik1{kDralVidNorvik, 0x0101};
inline constexpr DralDeviceId kDralQm820Norvik2{kDralVidNorvik, 0x0102};
inline constexpr DralDeviceId kDralQm820Norvik3{kDralVidNorvik, 0x0103};
inline constexpr DralDeviceId kDralQm820Norvik4{kDralVidNorvik, 0x0104};
inline constexpr DralDeviceId kDralQm820Pelrin1{kDralVidPelrin, 0x0101};

// Group 2: the Qm810 family.
inline constexpr DralDeviceId kDralQm810Maker1{kDralVidMaker, 0x0201};
inline constexpr DralDeviceId kDralQm810Maker2{kDralVidMaker, 0x0202};
inline constexpr DralDeviceId kDralQm810Maker3{kDralVidMaker, 0x0203};
inline constexpr DralDeviceId kDralQm810Norvik1{kDralVidNorvik, 0x0201};

// Group 3: the Qm70x family.
inline constexpr DralDeviceId kDralQm70xMaker1{kDralVidMaker, 0x0301};
inline constexpr DralDeviceId kDralQm70xMaker2{kDralVidMaker, 0x0302};
inline constexpr DralDeviceId kDralQm70xFirm2_1{kDralVidFirm2, 0x0301};
inline constexpr DralDeviceId kDralQm70xFirm2_2{kDralVidFirm2, 0x0302};
inline constexpr DralDeviceId kDralQm70xFirm2_3{kDralVidFirm2, 0x0303};
inline constexpr DralDeviceId kDralQm70xNorvik1{kDralVidNorvik, 0x0301};
inline constexpr DralDeviceId kDralQm70xNorvik2{kDralVidNorvik, 0x0302};
inline constexpr DralDeviceId kDralQm70xNorvik3{kDralVidNorvik, 0x0303};
inline constexpr DralDeviceId kDralQm70xPelrin1{kDralVidPelrin, 0x0301};

// Group 4: USB Video Class capture devices, the ones this system drives.
inline constexpr DralDeviceId kDralUvcMaker1{kDralVidMaker, 0x0401};
inline constexpr DralDeviceId kDralUvcMaker2{kDralVidMaker, 0x0402};
inline constexpr DralDeviceId kDralUvcMaker3{kDralVidMaker, 0x0403};
inline constexpr DralDeviceId kDralUvcMaker4{kDralVidMaker, 0x0404};
inline constexpr DralDeviceId kDralUvcMaker5{kDralVidMaker, 0x0405};
inline constexpr DralDeviceId kDralUvcMaker6{kDralVidMaker, 0x0406};
inline constexpr DralDeviceId kDralUvcNorvik1{kDralVidNorvik, 0x0401};
inline constexpr DralDeviceId kDralUvcNorvik2{kDralVidNorvik, 0x0402};  // attributes 0x10000
inline constexpr DralDeviceId kDralUvcNorvik3{kDralVidNorvik, 0x0403};
inline constexpr DralDeviceId kDralUvcNorvik4{kDralVidNorvik, 0x0404};
inline constexpr DralDeviceId kDralUvcNorvik5{kDralVidNorvik, 0x0405};
inline constexpr DralDeviceId kDralUvcFirm3_1{kDralVidFirm3, 0x0401};
inline constexpr DralDeviceId kDralUvcFirm3_2{kDralVidFirm3, 0x0402};
inline constexpr DralDeviceId kDralUvcFirm3_3{kDralVidFirm3, 0x0403};
inline constexpr DralDeviceId kDralUvcPelrin1{kDralVidPelrin, 0x0401};  // keeps a serial number

// The Norvik model whose EDID EEPROM answers at I2C address 0x51 and whose firmware image holds
// its EDID after an "EDID" tag.
inline constexpr DralDeviceId kDralUvcNorvikEdidAt51 = kDralUvcNorvik3;

// Group 5: PCI capture and output cards.
inline constexpr DralDeviceId kDralXilinxMaker1{kDralVidPciCards, 0x0501};
inline constexpr DralDeviceId kDralXilinxMaker2{kDralVidPciCards, 0x0502};
inline constexpr DralDeviceId kDralXilinxMakerOut{kDralVidPciCards, 0x0503};  // output card
inline constexpr DralDeviceId kDralXilinxMaker4{kDralVidPciCards, 0x0504};
inline constexpr DralDeviceId kDralXilinxNorvik{kDralVidPciCards, 0x0510};  // 7 rows, by subsystem
inline constexpr DralDeviceId kDralXilinxNorvikBare{kDralVidPciCards, 0x0511};  // attributes 0
inline constexpr DralDeviceId kDralXilinxPelrin1{kDralVidPciCards, 0x0521};
inline constexpr DralDeviceId kDralXilinxPelrin2{kDralVidPciCards, 0x0522};

// One row of the device table as constant data.
struct DralDeviceIdRow {
    DralDeviceId id;
    const char* pciSubsystem;  // null for USB rows and PCI rows without one
    DralDeviceBusType bus;
    DralCompany company;
    DralDevGroup group;
    int attributes;
};

inline constexpr std::size_t kDralDeviceRowCount = 54;

inline constexpr DralDeviceIdRow kDralDeviceRows[kDralDeviceRowCount] = {
    // group 6
    {kDralHidCtrl1, nullptr, DralDeviceBusType_Usb, DralCompany_Maker, DralDevGroup_DralHidCtrl, 0},
    {kDralHidCtrl2, nullptr, DralDeviceBusType_Usb, DralCompany_Maker, DralDevGroup_DralHidCtrl, 0},
    // group 1
    {kDralQm820Maker1, nullptr, DralDeviceBusType_Usb, DralCompany_Maker, DralDevGroup_Qm820, 0},
    {kDralQm820Maker2, nullptr, DralDeviceBusType_Usb, DralCompany_Maker, DralDevGroup_Qm820, 0},
    {kDralQm820Maker3, nullptr, DralDeviceBusType_Usb, DralCompany_Maker, DralDevGroup_Qm820, 0},
    {kDralQm820Maker4, nullptr, DralDeviceBusType_Usb, DralCompany_Maker, DralDevGroup_Qm820, 0},
    {kDralQm820Maker5, nullptr, DralDeviceBusType_Usb, DralCompany_Maker, DralDevGroup_Qm820, 0},
    {kDralQm820Norvik1, nullptr, DralDeviceBusType_Usb, DralCompany_Norvik, DralDevGroup_Qm820, 0},
    {kDralQm820Norvik2, nullptr, DralDeviceBusType_Usb, DralCompany_Norvik, DralDevGroup_Qm820, 0},
    {kDralQm820Norvik3, nullptr, DralDeviceBusType_Usb, DralCompany_Norvik, DralDevGroup_Qm820, 0},
    {kDralQm820Norvik4, nullptr, DralDeviceBusType_Usb, DralCompany_Norvik, DralDevGroup_Qm820, 0},
    {kDralQm820Pelrin1, nullptr, DralDeviceBusType_Usb, DralCompany_Pelrin, DralDevGroup_Qm820, 0},
    // group 2
    {kDralQm810Maker1, nullptr, DralDeviceBusType_Usb, DralCompany_Maker, DralDevGroup_Qm810, 0},
    {kDralQm810Maker2, nullptr, DralDeviceBusType_Usb, DralCompany_Maker, DralDevGroup_Qm810, 0},
    {kDralQm810Maker3, nullptr, DralDeviceBusType_Usb, DralCompany_Maker, DralDevGroup_Qm810, 0},
    {kDralQm810Norvik1, nullptr, DralDeviceBusType_Usb, DralCompany_Norvik, DralDevGroup_Qm810, 0},
    // group 3
    {kDralQm70xMaker1, nullptr, DralDeviceBusType_Usb, DralCompany_Maker, DralDevGroup_Qm70x, 0},
    {kDralQm70xMaker2, nullptr, DralDeviceBusType_Usb, DralCompany_Maker, DralDevGroup_Qm70x, 0},
    {kDralQm70xFirm2_1, nullptr, DralDeviceBusType_Usb, DralCompany_Firm2, DralDevGroup_Qm70x, 0},
    {kDralQm70xFirm2_2, nullptr, DralDeviceBusType_Usb, DralCompany_Firm2, DralDevGroup_Qm70x, 0},
    {kDralQm70xFirm2_3, nullptr, DralDeviceBusType_Usb, DralCompany_Firm2, DralDevGroup_Qm70x, 0},
    {kDralQm70xNorvik1, nullptr, DralDeviceBusType_Usb, DralCompany_Norvik, DralDevGroup_Qm70x, 0},
    {kDralQm70xNorvik2, nullptr, DralDeviceBusType_Usb, DralCompany_Norvik, DralDevGroup_Qm70x, 0},
    {kDralQm70xNorvik3, nullptr, DralDeviceBusType_Usb, DralCompany_Norvik, DralDevGroup_Qm70x, 0},
    {kDralQm70xPelrin1, nullptr, DralDeviceBusType_Usb, DralCompany_Pelrin, DralDevGroup_Qm70x, 0},
    // group 4
    {kDralUvcMaker1, nullptr, DralDeviceBusType_Usb, DralCompany_Maker, DralDevGroup_Uvc, 0},
    {kDralUvcMaker2, nullptr, DralDeviceBusType_Usb, DralCompany_Maker, DralDevGroup_Uvc, 0},
    {kDralUvcMaker3, nullptr, DralDeviceBusType_Usb, DralCompany_Maker, DralDevGroup_Uvc, 0},
    {kDralUvcMaker4, nullptr, DralDeviceBusType_Usb, DralCompany_Maker, DralDevGroup_Uvc, 0},
    {kDralUvcMaker5, nullptr, DralDeviceBusType_Usb, DralCompany_Maker, DralDevGroup_Uvc, 0},
    {kDralUvcMaker6, nullptr, DralDeviceBusType_Usb, DralCompany_Maker, DralDevGroup_Uvc, 0},
    {kDralUvcNorvik1, nullptr, DralDeviceBusType_Usb, DralCompany_Norvik, DralDevGroup_Uvc, 0},
    {kDralUvcNorvik2, nullptr, DralDeviceBusType_Usb, DralCompany_Norvik, DralDevGroup_Uvc, 0x10000},
    {kDralUvcNorvik3, nullptr, DralDeviceBusType_Usb, DralCompany_Norvik, DralDevGroup_Uvc, 0},
    {kDralUvcNorvik4, nullptr, DralDeviceBusType_Usb, DralCompany_Norvik, DralDevGroup_Uvc, 0},
    {kDralUvcNorvik5, nullptr, DralDeviceBusType_Usb, DralCompany_Norvik, DralDevGroup_Uvc, 0},
    {kDralUvcFirm3_1, nullptr, DralDeviceBusType_Usb, DralCompany_Firm3, DralDevGroup_Uvc, 0},
    {kDralUvcFirm3_2, nullptr, DralDeviceBusType_Usb, DralCompany_Firm3, DralDevGroup_Uvc, 0},
    {kDralUvcFirm3_3, nullptr, DralDeviceBusType_Usb, DralCompany_Firm3, DralDevGroup_Uvc, 0},
    {kDralUvcPelrin1, nullptr, DralDeviceBusType_Usb, DralCompany_Pelrin, DralDevGroup_Uvc, 0},
    // group 5
    {kDralXilinxMaker1, nullptr, DralDeviceBusType_Pci, DralCompany_Maker, DralDevGroup_Xilinx, 2},
    {kDralXilinxMaker2, nullptr, DralDeviceBusType_Pci, DralCompany_Maker, DralDevGroup_Xilinx, 2},
    {kDralXilinxMakerOut, "0503D7A9", DralDeviceBusType_Pci, DralCompany_Maker, DralDevGroup_Xilinx, 8},
    {kDralXilinxMaker4, nullptr, DralDeviceBusType_Pci, DralCompany_Maker, DralDevGroup_Xilinx, 2},
    {kDralXilinxNorvik, "0010D7A7", DralDeviceBusType_Pci, DralCompany_Norvik, DralDevGroup_Xilinx, 2},
    {kDralXilinxNorvik, "0020D7A5", DralDeviceBusType_Pci, DralCompany_Norvik, DralDevGroup_Xilinx, 6},
    {kDralXilinxNorvik, "0030D7A7", DralDeviceBusType_Pci, DralCompany_Norvik, DralDevGroup_Xilinx, 2},
    {kDralXilinxNorvik, "0040D7A6", DralDeviceBusType_Pci, DralCompany_Norvik, DralDevGroup_Xilinx, 5},
    {kDralXilinxNorvik, "0050D7A8", DralDeviceBusType_Pci, DralCompany_Norvik, DralDevGroup_Xilinx, 1},
    {kDralXilinxNorvik, "0060D7A8", DralDeviceBusType_Pci, DralCompany_Norvik, DralDevGroup_Xilinx, 1},
    {kDralXilinxNorvik, "0070D7A8", DralDeviceBusType_Pci, DralCompany_Norvik, DralDevGroup_Xilinx, 1},
    {kDralXilinxNorvikBare, nullptr, DralDeviceBusType_Pci, DralCompany_Norvik, DralDevGroup_Xilinx, 0},
    {kDralXilinxPelrin1, nullptr, DralDeviceBusType_Pci, DralCompany_Pelrin, DralDevGroup_Xilinx, 2},
    {kDralXilinxPelrin2, nullptr, DralDeviceBusType_Pci, DralCompany_Pelrin, DralDevGroup_Xilinx, 2},
};

// The number of rows of a group.
constexpr std::size_t dralDeviceRowCount(DralDevGroup group)
{
    std::size_t n = 0;
    for (const DralDeviceIdRow& row : kDralDeviceRows)
        n += row.group == group ? 1 : 0;
    return n;
}

// The index-th row (in table order) of a group, null when the group has fewer rows.
constexpr const DralDeviceIdRow* dralDeviceRow(DralDevGroup group, std::size_t index)
{
    for (const DralDeviceIdRow& row : kDralDeviceRows) {
        if (row.group != group)
            continue;
        if (index == 0)
            return &row;
        --index;
    }
    return nullptr;
}

// The row of a vendor and product id (the first, for the PCI ids that several rows share), null
// when no row has them.
constexpr const DralDeviceIdRow* dralDeviceRowOf(int vid, int pid)
{
    for (const DralDeviceIdRow& row : kDralDeviceRows) {
        if (row.id.vid == vid && row.id.pid == pid)
            return &row;
    }
    return nullptr;
}
