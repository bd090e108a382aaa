#include "DescriptorWalk.h"

#include <algorithm>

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
            ep.maxPacketSize = static_cast<uint16_t>(d[4] | (d[5] << 8));
            layout.altSettings.back().endpoints.push_back(ep);
        } else if (type == 0x30 && length >= 6 && !layout.altSettings.empty()
                   && !layout.altSettings.back().endpoints.empty()) {
            EndpointLayout& ep = layout.altSettings.back().endpoints.back();
            ep.maxBurst = d[2];
            ep.companionAttributes = d[3];
        } else if (type == 0x31 && length >= 8 && !layout.altSettings.empty()
                   && !layout.altSettings.back().endpoints.empty()) {
            layout.altSettings.back().endpoints.back().plusBytesPerInterval =
                static_cast<uint32_t>(d[4] | d[5] << 8 | d[6] << 16) | static_cast<uint32_t>(d[7]) << 24;
        }
        pos += length;
    }
    return layout;
}

std::vector<uint8_t> kernelCopy(const std::vector<uint8_t>& configuration)
{
    constexpr std::size_t kConfigSize = 9;
    if (configuration.size() < 4)
        return configuration;
    const std::size_t total = static_cast<std::size_t>(configuration[2] | configuration[3] << 8);
    const std::size_t size = std::min(configuration.size(), std::max(total, kConfigSize));
    if (size < kConfigSize || configuration[1] != 0x02 || configuration[0] < kConfigSize || configuration[0] > size)
        return configuration;
    std::size_t pos = configuration[0];
    while (size - pos >= 2) {
        const uint8_t length = configuration[pos];
        if (length < 2 || length > size - pos)
            break;
        pos += length;
    }
    return std::vector<uint8_t>(configuration.begin(), configuration.begin() + static_cast<long>(pos));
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
