// A USB device's location id, which tells apart devices with the same vendor and product id, as
// the hot-plug code gives it and the path id of a device handle carries it (UsbLocationId.h): the
// bus number in the top byte, then one nibble per port of the port path from the root, the first
// port in the highest nibble, where that holds the place; else the top byte 0xFF over a digest of
// the place. 0 stands for "no location".
#pragma once

#include <cstdint>

class IDevHandle;

class UsbLocationTools {
public:
    // 0 when there is no port path: no ports, more than 7, or a port 0.
    static uint32_t locationIdFromPortPath(uint8_t bus, const uint8_t* ports, int count);
    // The hexadecimal location id after the last "__" of the handle's path id; 0 without one.
    static uint32_t locationIdOfDevHandle(const IDevHandle* handle);
    // The location id of a path of HIDAPI's libusb backend, "<bus>-<port>[.<port>...]:<config>.<interface>";
    // 0 for any other text.
    static uint32_t locationIdFromHidApiPath(const char* path);
};
