// Descriptors of the capture device (UVC video, UAC audio, vendor HID) and of the HID-only
// control device.
#pragma once

#include <string>
#include <vector>

#include "devsim/DeviceModel.h"
#include "devsim/models/capture/CaptureIds.h"
#include "devsim/models/capture/UvcControls.h"
#include "devsim/models/capture/VendorReports.h"

namespace devsim::capture {

struct CaptureLayout {
    UsbIds ids{};
    uint16_t bcdDevice = 0x0100;
    std::string manufacturer;
    std::string product;
    std::string serial;
    bool hidOnly = false;      // only the vendor HID interface (interface 0)
    bool isochronous = false;  // video on isochronous alternate settings, else on one bulk endpoint
    uint16_t bcdUvc = 0x0100;
    bool hidKernelDriver = true;  // a host kernel driver is bound to the HID interface at enumeration
    std::vector<VendorReport> declaredReports;  // the reports the report descriptor declares
};

// `controls` supplies the bmControls of the video units.
Descriptors buildCaptureDescriptors(const CaptureLayout& layout, const UnitControls& videoControls);

inline uint8_t hidInterfaceOf(const CaptureLayout& layout) { return layout.hidOnly ? 0 : 4; }

}  // namespace devsim::capture
