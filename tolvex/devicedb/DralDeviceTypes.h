// Enumerations of the device table: bus types, device groups, attribute bits and edition firms.
// All are 32-bit signed integers; a value outside the named ones is kept as it is.
#pragma once

#include <cstdint>

enum DralDeviceBusType : int32_t {
    DralDeviceBusType_None = 0,  // the factory's pseudo-devices
    DralDeviceBusType_Usb = 1,
    DralDeviceBusType_Pci = 2,
};

enum DralDevGroup : int32_t {
    DralDevGroup_Unknown = 0,
    DralDevGroup_Qm820 = 1,        // USB capture model family
    DralDevGroup_Qm810 = 2,        // USB capture model family
    DralDevGroup_Qm70x = 3,        // USB capture model family
    DralDevGroup_Uvc = 4,          // USB Video Class capture devices driven by this system
    DralDevGroup_Xilinx = 5,       // PCI capture and output cards
    DralDevGroup_DralHidCtrl = 6,  // USB devices reached only through their vendor HID interface
};

// The firm a device edition was made for.
enum DralCompany : int32_t {
    DralCompany_Maker = 0,   // the maker's own models
    DralCompany_Pelrin = 1,
    DralCompany_Firm2 = 2,
    DralCompany_Firm3 = 3,
    DralCompany_Unused4 = 4,  // no row uses it
    DralCompany_Norvik = 5,
};

// A bit set.
enum DralDevAttributes : int32_t {
    DralDevAttr_None = 0,
    DralDevAttr_FourChannel = 0x1,  // group 5: a four-channel card
    DralDevAttr_Bit2 = 0x2,         // carried by rows, tested by nothing
    DralDevAttr_Bit4 = 0x4,         // carried by rows, tested by nothing
    DralDevAttr_OutputCard = 0x8,   // group 5: an output card
    DralDevAttr_MdinSeriesA = 0x200,  // group 1: hardware series with an MDIN output chip
    DralDevAttr_MdinSeriesB = 0x400,
    DralDevAttr_MdinSeriesC = 0x800,
    DralDevAttr_Bit10000 = 0x10000,  // carried by one row, tested by nothing
};

constexpr DralDevAttributes operator|(DralDevAttributes a, DralDevAttributes b)
{
    return static_cast<DralDevAttributes>(static_cast<int32_t>(a) | static_cast<int32_t>(b));
}

// The name a device handle reports for its group: "Unknown", "Qm820", "Qm810", "Qm70x", "Uvc",
// "Xilinx", "DralHidCtrl"; null for a value outside 0 to 6.
constexpr const char* dralDevGroupName(DralDevGroup group)
{
    switch (group) {
    case DralDevGroup_Unknown: return "Unknown";
    case DralDevGroup_Qm820: return "Qm820";
    case DralDevGroup_Qm810: return "Qm810";
    case DralDevGroup_Qm70x: return "Qm70x";
    case DralDevGroup_Uvc: return "Uvc";
    case DralDevGroup_Xilinx: return "Xilinx";
    case DralDevGroup_DralHidCtrl: return "DralHidCtrl";
    }
    return nullptr;
}
