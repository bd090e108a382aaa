// The records of the USB descriptor model: the device, its configurations, their interfaces with
// alternate settings, and endpoints, plus one summary per interface kind.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

// One interface of a kind (HID, video control, ...) as the driver and the transports need it.
struct MyUsbInterfaceInfo {
    uint8_t interfaceNumber = 0xFF;   // 0xFF: none
    int alternateSetting = 0;
    uint8_t endpointAddress = 0xFF;   // 0xFF: none
    int maxPacketSize = 0;
    int reserved1 = 0;
    int reserved2 = 0;
};

// The standard 18-byte device descriptor as on the wire.
#pragma pack(push, 1)
struct MY_USB_DEVICE_DESCRIPTOR {
    uint8_t bLength;
    uint8_t bDescriptorType;
    uint16_t bcdUSB;
    uint8_t bDeviceClass;
    uint8_t bDeviceSubClass;
    uint8_t bDeviceProtocol;
    uint8_t bMaxPacketSize0;
    uint16_t idVendor;
    uint16_t idProduct;
    uint16_t bcdDevice;
    uint8_t iManufacturer;
    uint8_t iProduct;
    uint8_t iSerialNumber;
    uint8_t bNumConfigurations;
};
#pragma pack(pop)
static_assert(sizeof(MY_USB_DEVICE_DESCRIPTOR) == 18, "device descriptor is 18 bytes");

// The standard bytes of the configuration, interface and endpoint descriptors. Laid out so that
// each field sits at its wire offset (what myUsbi_parse_descriptor relies on).
struct MyUsbConfigDescriptorFields {
    uint8_t bLength = 0;
    uint8_t bDescriptorType = 0;
    uint16_t wTotalLength = 0;
    uint8_t bNumInterfaces = 0;
    uint8_t bConfigurationValue = 0;
    uint8_t iConfiguration = 0;
    uint8_t bmAttributes = 0;
    uint8_t MaxPower = 0;
};

struct MyUsbInterfaceDescriptorFields {
    uint8_t bLength = 0;
    uint8_t bDescriptorType = 0;
    uint8_t bInterfaceNumber = 0;
    uint8_t bAlternateSetting = 0;
    uint8_t bNumEndpoints = 0;
    uint8_t bInterfaceClass = 0;
    uint8_t bInterfaceSubClass = 0;
    uint8_t bInterfaceProtocol = 0;
    uint8_t iInterface = 0;
};

struct MyUsbEndpointDescriptorFields {
    uint8_t bLength = 0;
    uint8_t bDescriptorType = 0;
    uint8_t bEndpointAddress = 0;
    uint8_t bmAttributes = 0;
    uint16_t wMaxPacketSize = 0;
    uint8_t bInterval = 0;
    uint8_t bRefresh = 0;       // 0 for a 7-byte endpoint descriptor
    uint8_t bSynchAddress = 0;  // 0 for a 7-byte endpoint descriptor
};

struct MyUsb_endpoint_descriptor : MyUsbEndpointDescriptorFields {
    std::vector<unsigned char> extra;   // class and vendor descriptors after the endpoint
};

struct MyAltUsb_interface;

struct MyUsb_interface_descriptor : MyUsbInterfaceDescriptorFields {
    std::vector<std::unique_ptr<MyUsb_endpoint_descriptor>> endpoints;
    // Every descriptor between the interface descriptor and its first endpoint.
    std::vector<unsigned char> extra;
    MyAltUsb_interface* owner = nullptr;
};

// The alternate settings of one interface.
struct MyAltUsb_interface {
    std::map<int, std::unique_ptr<MyUsb_interface_descriptor>> altSettings;
    int interfaceNumber = 0;

    MyUsb_interface_descriptor* getUsbInterfaceDespByAltSettingNum(int alternateSetting) const;
};

struct MyUsb_config_descriptor : MyUsbConfigDescriptorFields {
    std::map<int, std::unique_ptr<MyAltUsb_interface>> interfaces;
    // The non-standard descriptors met between interfaces (the last such run).
    std::vector<unsigned char> extra;
    // The configuration's bytes as read.
    std::vector<unsigned char> raw;

    MyUsb_interface_descriptor* getUsbInterfaceDesp(int interfaceNumber, int alternateSetting) const;
};

struct MyLibusb_device_descriptor {
    int bcdUSB = 0;
    int bDeviceClass = 0;
    int bDeviceSubClass = 0;
    int bDeviceProtocol = 0;
    int bMaxPacketSize0 = 0;
    int idVendor = 0;
    int idProduct = 0;
    int bcdDevice = 0;
    std::string manufacturer;
    std::string product;
    std::string serialNumber;
    int bNumConfigurations = 0;
    std::vector<std::unique_ptr<MyUsb_config_descriptor>> configs;

    MyLibusb_device_descriptor() = default;
    // Copies everything but the configurations, which start empty.
    MyLibusb_device_descriptor(const MyLibusb_device_descriptor& other);
    MyLibusb_device_descriptor& operator=(const MyLibusb_device_descriptor&) = delete;
};

// Unpacks a descriptor by format into `destination`: 'b' one byte, 'w' two bytes little-endian
// at the next even offset, 'd' four bytes at the next even offset, 'u' 16 bytes; other characters
// copy nothing. Returns the bytes read from `source`, which must hold them.
int myUsbi_parse_descriptor(const unsigned char* source, const char* format, void* destination);
