// Reading the interface and endpoint layout out of a whole configuration descriptor, for the
// bus's checks (does an endpoint exist, which interface owns it). The structured form that
// libusb hands out is built by ConfigParser.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace devsim {

struct EndpointLayout {
    uint8_t address = 0;
    uint8_t attributes = 0;
    uint16_t maxPacketSize = 0;
    // The SuperSpeed endpoint companion that follows it (zeros without one), and the
    // SuperSpeedPlus isochronous companion's dwBytesPerInterval (0 without one).
    uint8_t maxBurst = 0;
    uint8_t companionAttributes = 0;
    uint32_t plusBytesPerInterval = 0;
};

struct AltSettingLayout {
    uint8_t interfaceNumber = 0;
    uint8_t alternateSetting = 0;
    uint8_t interfaceClass = 0;
    std::vector<EndpointLayout> endpoints;
};

struct ConfigLayout {
    uint8_t configurationValue = 0;
    uint8_t attributes = 0;
    std::vector<AltSettingLayout> altSettings;  // in descriptor order

    const AltSettingLayout* find(uint8_t interfaceNumber, uint8_t alternateSetting) const;
    bool hasInterface(uint8_t interfaceNumber) const;
};

// Walks the descriptors; stops quietly at a malformed one (bLength < 2 or past the end).
ConfigLayout layoutOf(const std::vector<uint8_t>& configuration);

// What the Linux kernel keeps of a configuration it read: at most wTotalLength bytes (9 at
// least), and of those only the descriptors before the first one whose bLength is below 2 or
// runs past the end. libusb parses this copy (sysfs hands it out); the device's own bytes still
// answer GET_DESCRIPTOR. A configuration whose own descriptor is invalid is returned as it is.
std::vector<uint8_t> kernelCopy(const std::vector<uint8_t>& configuration);

// The configuration whose bConfigurationValue is `value`, or null.
const std::vector<uint8_t>* configurationByValue(const std::vector<std::vector<uint8_t>>& configurations,
                                                 uint8_t value);

}  // namespace devsim
