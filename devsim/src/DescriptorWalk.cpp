/*
 * Reads a raw configuration descriptor into a flat list of alternate settings, each with its
 * endpoints, and looks entries up in it. layoutOf() steps by each descriptor's length and attaches
 * an endpoint to the setting read last, so the order of the bytes decides ownership.
 */
#include "DescriptorWalk.h"

namespace devsim {

const AltSettingLayout* ConfigLayout::find(uint8_t interfaceNumber, uint8_t alternateSetting) const
{
    for (const AltSettingLayout& alt : altSettings)
        if (alt.interfaceNumber == interfaceNumber && alt.alternateSetting == alternateSetting)
            return &alt;
    return nullptr;
}

bool ConfigLayout::hasInterface(uint8_t interfaceNumber) const
{
    // An interface counts as present only if it has alternate setting 0, the one USB makes active
    // by default.
    return find(interfaceNumber, 0) != nullptr;
}

ConfigLayout layoutOf(const std::vector<uint8_t>& configuration)
{
    ConfigLayout layout;
    const std::size_t size = configuration.size();
    if (size >= 9 && configuration[1] == 0x02) {
        layout.configurationValue = configuration[5];
        layout.attributes = configuration[7];
    }
    std::size_t pos = 0;
    while (pos + 2 <= size) {
        const uint8_t length = configuration[pos];
        const uint8_t type = configuration[pos + 1];
        if (length < 2 || pos + length > size)
            break;
        const uint8_t* d = configuration.data() + pos;
        if (type == 0x04 && length >= 9) {
            AltSettingLayout alt;
            alt.interfaceNumber = d[2];
            alt.alternateSetting = d[3];
            alt.interfaceClass = d[5];
            layout.altSettings.push_back(alt);
        } else if (type == 0x05 && length >= 7 && !layout.altSettings.empty()) {
            EndpointLayout ep;
            ep.address = d[2];
            ep.attributes = d[3];
            // Low byte first: 0x00, 0x02 gives 512.
            ep.maxPacketSize = static_cast<uint16_t>(d[4] | (d[5] << 8));
            layout.altSettings.back().endpoints.push_back(ep);
        }
        pos += length;
    }
    return layout;
}

const std::vector<uint8_t>* configurationByValue(const std::vector<std::vector<uint8_t>>& configurations,
                                                 uint8_t value)
{
    // The size check keeps c[5] readable. The result points into configurations and is valid only
    // as long as that vector is unchanged.
    for (const std::vector<uint8_t>& c : configurations)
        if (c.size() >= 9 && c[5] == value)
            return &c;
    return nullptr;
}

}  // namespace devsim
