// One watched USB device of the hot-plug code: its removal notification, its device interface and
// what was read from it.
#pragma once

#include "platform/iokit/IOKitLayer.h"

#include <cstdint>
#include <string>

class MacUsbPnpTools;
class SystemDeviceEnumToolsMac;

struct MyMacUsbPrivateData {
    MyMacUsbPrivateData(MacUsbPnpTools* owner, SystemDeviceEnumToolsMac* reg) : tools(owner), registry(reg) {}
    // Releases the device interface and the notification.
    ~MyMacUsbPrivateData();
    MyMacUsbPrivateData(const MyMacUsbPrivateData&) = delete;
    MyMacUsbPrivateData& operator=(const MyMacUsbPrivateData&) = delete;

    io_object_t notification = IO_OBJECT_NULL;
    IOUSBDeviceInterface** deviceInterface = nullptr;
    std::string deviceName;  // UTF-8
    std::string devicePath;  // in the IOService plane, UTF-8
    uint32_t locationID = 0;
    uint32_t vendorId = 0;   // read as 16 bits
    uint32_t productId = 0;  // read as 16 bits
    MacUsbPnpTools* tools;
    SystemDeviceEnumToolsMac* registry;
    uint16_t deviceAddress = 0;
};
