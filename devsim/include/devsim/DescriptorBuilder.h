// Helpers that write standard USB descriptors byte by byte, for device models.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "devsim/DeviceModel.h"

namespace devsim {

// Appends a 16-bit little-endian value.
DEVSIM_API void putLe16(std::vector<uint8_t>& out, uint16_t value);

struct DeviceDescriptorFields {
    uint16_t bcdUSB = 0x0200;
    uint8_t bDeviceClass = 0;
    uint8_t bDeviceSubClass = 0;
    uint8_t bDeviceProtocol = 0;
    uint8_t bMaxPacketSize0 = 64;
    uint16_t idVendor = 0;
    uint16_t idProduct = 0;
    uint16_t bcdDevice = 0x0100;
    uint8_t iManufacturer = 0;
    uint8_t iProduct = 0;
    uint8_t iSerialNumber = 0;
    uint8_t bNumConfigurations = 1;
};

// The 18-byte device descriptor.
DEVSIM_API std::vector<uint8_t> deviceDescriptor(const DeviceDescriptorFields& fields);

// A configuration descriptor with everything that follows it. build() fills in wTotalLength,
// bNumInterfaces (the number of distinct interface numbers) and every interface's bNumEndpoints.
class DEVSIM_API ConfigurationBuilder {
public:
    explicit ConfigurationBuilder(uint8_t configurationValue = 1, uint8_t bmAttributes = 0x80,
                                  uint8_t bMaxPower = 50, uint8_t iConfiguration = 0);

    ConfigurationBuilder& interfaceAssociation(uint8_t firstInterface, uint8_t interfaceCount,
                                               uint8_t functionClass, uint8_t functionSubClass,
                                               uint8_t functionProtocol, uint8_t iFunction = 0);
    ConfigurationBuilder& interface(uint8_t number, uint8_t alternateSetting, uint8_t interfaceClass,
                                    uint8_t interfaceSubClass, uint8_t interfaceProtocol,
                                    uint8_t iInterface = 0);
    // The 7-byte endpoint descriptor (bmAttributes: 1 isochronous, 2 bulk, 3 interrupt, with the
    // synchronisation and usage bits of isochronous endpoints).
    ConfigurationBuilder& endpoint(uint8_t address, uint8_t bmAttributes, uint16_t wMaxPacketSize,
                                   uint8_t bInterval);
    // The 9-byte audio-class endpoint descriptor (bRefresh, bSynchAddress).
    ConfigurationBuilder& audioEndpoint(uint8_t address, uint8_t bmAttributes, uint16_t wMaxPacketSize,
                                        uint8_t bInterval, uint8_t bRefresh, uint8_t bSynchAddress);
    // The HID class descriptor naming one report descriptor of `reportLength` bytes.
    ConfigurationBuilder& hid(uint16_t reportLength, uint16_t bcdHID = 0x0111, uint8_t countryCode = 0);
    // Any other descriptor, whole (bLength and bDescriptorType included).
    ConfigurationBuilder& raw(const std::vector<uint8_t>& descriptor);

    std::vector<uint8_t> build() const;

private:
    std::vector<uint8_t> bytes_;
};

}  // namespace devsim
