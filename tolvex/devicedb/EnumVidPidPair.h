// A device identity (EnumVidPidPair) and a row of the device table (DralDeviceData).
#pragma once

#include "tolvex/devicedb/DralDeviceTypes.h"

#include <cstddef>

struct EnumVidPidPair {
    static constexpr std::size_t kSeriesSize = 32;
    static constexpr std::size_t kSubSysSize = 12;

    int vid = 0;
    int pid = 0;                                 // for PCI the device id
    char seriesStr[kSeriesSize] = {};            // USB only; zero-filled
    char subSysStr[kSubSysSize] = {};            // PCI subsystem text; zero-filled
    DralDeviceBusType busType = DralDeviceBusType_None;

    constexpr EnumVidPidPair() = default;

    // Stores the ids and the bus type; a non-empty text goes, upper-cased, into the series text
    // for USB or into the subsystem text for PCI (cut to 31 or 11 characters); other buses keep
    // no text.
    constexpr EnumVidPidPair(int vid_, int pid_, const char* text, DralDeviceBusType bus)
        : vid(vid_), pid(pid_), busType(bus)
    {
        if (bus == DralDeviceBusType_Usb)
            copyUpper(seriesStr, kSeriesSize, text);
        else if (bus == DralDeviceBusType_Pci)
            copyUpper(subSysStr, kSubSysSize, text);
    }

    // Clears the field and copies text, upper-cased and cut to size - 1 characters.
    static constexpr void copyUpper(char* field, std::size_t size, const char* text)
    {
        for (std::size_t i = 0; i < size; ++i)
            field[i] = 0;
        if (!text)
            return;
        for (std::size_t i = 0; i + 1 < size && text[i] != 0; ++i) {
            char c = text[i];
            field[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        }
    }
};

// Orders by vendor id, product id, then the 32 bytes of the series text (unsigned, trailing
// zeros included). Subsystem text and bus type take no part.
bool operator<(const EnumVidPidPair& a, const EnumVidPidPair& b);

struct DralDeviceData : EnumVidPidPair {
    DralDevGroup group = DralDevGroup_Unknown;
    DralDevAttributes attributes = DralDevAttr_None;
    DralCompany company = DralCompany_Maker;
    int chCount = 1;

    constexpr DralDeviceData() = default;
    constexpr DralDeviceData(int vid_, int pid_, const char* text, DralDeviceBusType bus,
                             DralCompany company_, DralDevGroup group_, DralDevAttributes attr)
        : EnumVidPidPair(vid_, pid_, text, bus), group(group_), attributes(attr),
          company(company_), chCount(1)
    {
    }
    constexpr DralDeviceData(const DralDeviceData&) = default;
    constexpr explicit DralDeviceData(const DralDeviceData* other) : DralDeviceData(*other) {}
    DralDeviceData& operator=(const DralDeviceData&) = default;
};

static_assert(sizeof(EnumVidPidPair) == 56, "EnumVidPidPair is copied as a plain record");
static_assert(sizeof(DralDeviceData) == 72, "DralDeviceData is a plain record");
