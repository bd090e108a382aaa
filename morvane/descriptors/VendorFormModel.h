// The vendor-form model: one capture device sold under the maker's vendor id and under one
// edition firm's. Its firmware takes the vendor form of the HID report requests, with a marker in
// wIndex where other models take the HID interface number, and its report descriptor leaves out
// reports that the default report table supplies.
#pragma once

#include "tolvex/devicedb/DralDeviceIds.h"

#include <cstdint>

inline constexpr DralDeviceId kVendorFormModelIds[] = {kDralUvcMaker2, kDralUvcFirm3_2};

// The wIndex of the vendor-form HID report requests.
inline constexpr uint16_t kVendorFormHidMarker = 0x5A5A;

constexpr bool isVendorFormModel(int vid, int pid)
{
    for (const DralDeviceId& id : kVendorFormModelIds) {
        if (id.vid == vid && id.pid == pid)
            return true;
    }
    return false;
}
