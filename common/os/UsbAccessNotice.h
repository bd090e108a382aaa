// The line a program prints when the system refuses it a USB device it supports: on Linux,
// libusb needs write access to the device node, which the project's udev rule gives the user
// at the seat. Said once per device (vendor, product, bus and port path) for the process.
#pragma once

#include <cstdint>

namespace UsbAccessNotice {

// The udev rule's file name, as the line names it.
constexpr const char* kRuleFileName = "70-capture-device-tools.rules";
constexpr int kLibUsbErrorAccess = -3;  // LIBUSB_ERROR_ACCESS

// libusb_open's result for a supported device: LIBUSB_ERROR_ACCESS prints the line (once per
// device); every other result does nothing. True when the result was that refusal.
bool noteOpenResult(int libusbResult, int vid, int pid, int bus, const uint8_t* ports, int portCount);

// The same for a libusb device, its bus and ports read through `usb`, a record of bound libusb
// functions (libusb_get_bus_number and libusb_get_port_numbers may be null).
template <class LibUsbFunctions, class Device>
bool noteOpenResult(const LibUsbFunctions& usb, Device* device, int libusbResult, int vid, int pid)
{
    if (libusbResult != kLibUsbErrorAccess)
        return false;
    uint8_t ports[8] = {};
    const int count = usb.libusb_get_port_numbers ? usb.libusb_get_port_numbers(device, ports, 8) : 0;
    const int bus = usb.libusb_get_bus_number ? usb.libusb_get_bus_number(device) : 0;
    return noteOpenResult(libusbResult, vid, pid, bus, ports, count);
}

}  // namespace UsbAccessNotice
