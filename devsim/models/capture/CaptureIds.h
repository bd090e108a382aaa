// Vendor and product ids of the simulated devices, taken from the device table.
#pragma once

#include <cstdint>

#include "tolvex/devicedb/DralDeviceIds.h"

namespace devsim::capture {

struct UsbIds {
    uint16_t vid;
    uint16_t pid;
};

constexpr UsbIds idsOf(const DralDeviceId& id)
{
    return {static_cast<uint16_t>(id.vid), static_cast<uint16_t>(id.pid)};
}

// Group 4.
constexpr UsbIds kCaptureIds = idsOf(kDralUvcMaker1);          // the maker's HDMI capture device
constexpr UsbIds kCaptureSdiIds = idsOf(kDralUvcMaker3);       // the maker's SDI model
constexpr UsbIds kVendorFormIds = idsOf(kDralUvcMaker2);       // vendor-form model, maker's id
constexpr UsbIds kVendorFormEditionIds = idsOf(kDralUvcFirm3_2);  // the same product under firm 3
constexpr UsbIds kReducedEditionIds = idsOf(kDralUvcNorvik4);  // another firm's model, HDMI audio only
constexpr UsbIds kPelrinIds = idsOf(kDralUvcPelrin1);          // keeps its serial number in the EDID
constexpr UsbIds kNorvikIds = idsOf(kDralUvcNorvik1);
constexpr UsbIds kNorvikEeprom51Ids = idsOf(kDralUvcNorvikEdidAt51);  // EEPROM at 0x51
constexpr UsbIds kFirm3Ids = idsOf(kDralUvcFirm3_1);
// Group 6: the HID-only control device.
constexpr UsbIds kHidCtrlIds = idsOf(kDralHidCtrl1);

// wIndex that the vendor-form model expects in its vendor requests in place of the interface.
constexpr uint16_t kVendorFormMarker = 0x5A5A;

}  // namespace devsim::capture
