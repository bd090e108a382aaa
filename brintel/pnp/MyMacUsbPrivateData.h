// One watched USB device of the hot-plug code: its termination notification, its device
// interface, its registry-entry name and what was read from it. A new record is all zero.
#pragma once

#include "platform/iokit/IOKitLayer.h"

#include <cstdint>

class MacUsbPnpTools;

struct MyMacUsbPrivateData {
    explicit MyMacUsbPrivateData(MacUsbPnpTools* owner = nullptr) : tools(owner) {}
    // Releases the notification, the device interface and the name.
    ~MyMacUsbPrivateData();
    MyMacUsbPrivateData(const MyMacUsbPrivateData&) = delete;
    MyMacUsbPrivateData& operator=(const MyMacUsbPrivateData&) = delete;

    io_object_t notification = IO_OBJECT_NULL;
    IOUSBDeviceInterface** deviceInterface = nullptr;
    CFStringRef deviceName = nullptr;  // the registry-entry name
    uint32_t locationID = 0;
    uint32_t vendorId = 0;   // read as 16 bits
    uint32_t productId = 0;  // read as 16 bits
    MacUsbPnpTools* tools;   // not owned
};
