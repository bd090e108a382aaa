/*
 * Looks up interface records by number and alternate setting, copies a device record without its
 * configurations, and unpacks descriptor bytes into the field structs. The unpacker writes by
 * offset and knows nothing of field names, so a format string and the struct it fills must be
 * changed together.
 */
#include "morvane/descriptors/UsbDescriptorRecords.h"

#include <cstddef>
#include <cstring>

// These offsets prove that the compiler put no padding between the fields, since the unpacker
// would otherwise write into the wrong ones.
static_assert(offsetof(MyUsbConfigDescriptorFields, wTotalLength) == 2, "wire offset");
static_assert(offsetof(MyUsbConfigDescriptorFields, MaxPower) == 8, "wire offset");
static_assert(offsetof(MyUsbInterfaceDescriptorFields, iInterface) == 8, "wire offset");
static_assert(offsetof(MyUsbEndpointDescriptorFields, wMaxPacketSize) == 4, "wire offset");
static_assert(offsetof(MyUsbEndpointDescriptorFields, bSynchAddress) == 8, "wire offset");

MyUsb_interface_descriptor* MyAltUsb_interface::getUsbInterfaceDespByAltSettingNum(
    int alternateSetting) const
{
    auto it = altSettings.find(alternateSetting);
    return it == altSettings.end() ? nullptr : it->second.get();
}

// Null when either step misses: an unknown interface number, or a known one without that alternate
// setting.
MyUsb_interface_descriptor* MyUsb_config_descriptor::getUsbInterfaceDesp(int interfaceNumber,
                                                                         int alternateSetting) const
{
    auto it = interfaces.find(interfaceNumber);
    return it == interfaces.end() ? nullptr
                                  : it->second->getUsbInterfaceDespByAltSettingNum(alternateSetting);
}

// The configurations are held by unique_ptr and cannot be copied member by member. A field added
// to the record must be added here too, or copies get its default.
MyLibusb_device_descriptor::MyLibusb_device_descriptor(const MyLibusb_device_descriptor& other)
    : bcdUSB(other.bcdUSB),
      bDeviceClass(other.bDeviceClass),
      bDeviceSubClass(other.bDeviceSubClass),
      bDeviceProtocol(other.bDeviceProtocol),
      bMaxPacketSize0(other.bMaxPacketSize0),
      idVendor(other.idVendor),
      idProduct(other.idProduct),
      bcdDevice(other.bcdDevice),
      manufacturer(other.manufacturer),
      product(other.product),
      serialNumber(other.serialNumber),
      bNumConfigurations(other.bNumConfigurations)
{
}

int myUsbi_parse_descriptor(const unsigned char* source, const char* format, void* destination)
{
    const unsigned char* sp = source;
    unsigned char* dp = static_cast<unsigned char*>(destination);
    auto alignEven = [&]() {
        // Only the destination moves: at offset 3 it steps to 4, at offset 4 it stays. The source
        // is packed and has no gap to skip.
        dp += (dp - static_cast<unsigned char*>(destination)) & 1;
    };
    for (const char* f = format; *f; ++f) {
        switch (*f) {
        case 'b':
            *dp++ = *sp++;
            break;
        case 'w': {
            alignEven();
            // Low byte first, whatever the host's order: bytes 0x22 0x01 give 0x0122, which is
            // 290.
            uint16_t w = static_cast<uint16_t>(sp[0] | sp[1] << 8);
            std::memcpy(dp, &w, sizeof(w));
            sp += 2;
            dp += 2;
            break;
        }
        case 'd': {
            alignEven();
            uint32_t d = static_cast<uint32_t>(sp[0]) | static_cast<uint32_t>(sp[1]) << 8 |
                         static_cast<uint32_t>(sp[2]) << 16 | static_cast<uint32_t>(sp[3]) << 24;
            std::memcpy(dp, &d, sizeof(d));
            sp += 4;
            dp += 4;
            break;
        }
        case 'u':
            std::memcpy(dp, sp, 16);
            sp += 16;
            dp += 16;
            break;
        default:
            break;
        }
    }
    return static_cast<int>(sp - source);
}
