/*
 * Assembles the raw bytes of USB device and configuration descriptors. A ConfigurationBuilder
 * starts with the nine-byte configuration header, and each chained call appends one descriptor
 * through raw(), so the calls must come in descriptor order: an interface, its class descriptors,
 * then its endpoints. The total length and the interface and endpoint counts stay zero until
 * build() derives them from the bytes.
 */
#include "devsim/DescriptorBuilder.h"

#include <set>

namespace devsim {

// USB sends 16-bit fields low byte first: 0x1234 is appended as 0x34, 0x12.
void putLe16(std::vector<uint8_t>& out, uint16_t value)
{
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

std::vector<uint8_t> deviceDescriptor(const DeviceDescriptorFields& f)
{
    // The length is fixed at 18: these 2 bytes, then 2 for bcdUSB, 4 single bytes, 6 for the three
    // 16-bit ids and 4 more single bytes.
    std::vector<uint8_t> d{18, 0x01};
    putLe16(d, f.bcdUSB);
    d.push_back(f.bDeviceClass);
    d.push_back(f.bDeviceSubClass);
    d.push_back(f.bDeviceProtocol);
    d.push_back(f.bMaxPacketSize0);
    putLe16(d, f.idVendor);
    putLe16(d, f.idProduct);
    putLe16(d, f.bcdDevice);
    d.push_back(f.iManufacturer);
    d.push_back(f.iProduct);
    d.push_back(f.iSerialNumber);
    d.push_back(f.bNumConfigurations);
    return d;
}

ConfigurationBuilder::ConfigurationBuilder(uint8_t configurationValue, uint8_t bmAttributes, uint8_t bMaxPower,
                                           uint8_t iConfiguration)
    : bytes_{9, 0x02, 0, 0, 0, configurationValue, iConfiguration, bmAttributes, bMaxPower}
{
}

ConfigurationBuilder& ConfigurationBuilder::interfaceAssociation(uint8_t firstInterface, uint8_t interfaceCount,
                                                                 uint8_t functionClass, uint8_t functionSubClass,
                                                                 uint8_t functionProtocol, uint8_t iFunction)
{
    return raw({8, 0x0b, firstInterface, interfaceCount, functionClass, functionSubClass, functionProtocol,
                iFunction});
}

ConfigurationBuilder& ConfigurationBuilder::interface(uint8_t number, uint8_t alternateSetting, uint8_t interfaceClass,
                                                      uint8_t interfaceSubClass, uint8_t interfaceProtocol,
                                                      uint8_t iInterface)
{
    // The zero is the endpoint count, at offset 4, which build() fills in.
    return raw({9, 0x04, number, alternateSetting, 0, interfaceClass, interfaceSubClass, interfaceProtocol,
                iInterface});
}

ConfigurationBuilder& ConfigurationBuilder::endpoint(uint8_t address, uint8_t bmAttributes, uint16_t wMaxPacketSize,
                                                     uint8_t bInterval)
{
    return raw({7, 0x05, address, bmAttributes, static_cast<uint8_t>(wMaxPacketSize),
                static_cast<uint8_t>(wMaxPacketSize >> 8), bInterval});
}

ConfigurationBuilder& ConfigurationBuilder::audioEndpoint(uint8_t address, uint8_t bmAttributes,
                                                          uint16_t wMaxPacketSize, uint8_t bInterval,
                                                          uint8_t bRefresh, uint8_t bSynchAddress)
{
    // Two bytes longer than endpoint(), but of the same type 0x05, so build() counts it like any
    // other endpoint.
    return raw({9, 0x05, address, bmAttributes, static_cast<uint8_t>(wMaxPacketSize),
                static_cast<uint8_t>(wMaxPacketSize >> 8), bInterval, bRefresh, bSynchAddress});
}

ConfigurationBuilder& ConfigurationBuilder::hid(uint16_t reportLength, uint16_t bcdHID, uint8_t countryCode)
{
    return raw({9, 0x21, static_cast<uint8_t>(bcdHID), static_cast<uint8_t>(bcdHID >> 8), countryCode, 1, 0x22,
                static_cast<uint8_t>(reportLength), static_cast<uint8_t>(reportLength >> 8)});
}

ConfigurationBuilder& ConfigurationBuilder::raw(const std::vector<uint8_t>& descriptor)
{
    // Appended unchecked. The first byte must equal the descriptor's own size, because build()
    // steps from one descriptor to the next by it.
    bytes_.insert(bytes_.end(), descriptor.begin(), descriptor.end());
    return *this;
}

std::vector<uint8_t> ConfigurationBuilder::build() const
{
    // Works on a copy, so the builder can be extended and built again.
    std::vector<uint8_t> out = bytes_;
    std::set<uint8_t> interfaces;
    std::size_t currentInterface = 0;  // offset of the interface descriptor being counted
    bool inInterface = false;
    // Starts behind the configuration header. A length below 2 ends the walk, since a zero would
    // keep pos where it is for ever.
    for (std::size_t pos = 9; pos + 2 <= out.size() && out[pos] >= 2;) {
        const uint8_t type = out[pos + 1];
        if (type == 0x04 && out[pos] >= 9) {
            // A set, so that alternate settings of one interface count once. Interface 0 with two
            // endpoints, then its setting 1 without any, gives one interface, endpoint counts 2
            // and 0, and a total of 9 + 9 + 7 + 7 + 9 = 41 bytes.
            interfaces.insert(out[pos + 2]);
            currentInterface = pos;
            inInterface = true;
            out[pos + 4] = 0;
        } else if (type == 0x05 && inInterface) {
            ++out[currentInterface + 4];
        }
        pos += out[pos];
    }
    out[2] = static_cast<uint8_t>(out.size());
    out[3] = static_cast<uint8_t>(out.size() >> 8);
    out[4] = static_cast<uint8_t>(interfaces.size());
    return out;
}

}  // namespace devsim
