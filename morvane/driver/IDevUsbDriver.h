// A driver's hold on one attached USB device: the device-neutral operations of IDevDriver, then
// the USB transfers and the device's HID channel.
//
// Transfers answer only success or failure: usb_control_msg answers true or false (a short
// transfer counts as success); interrupt and bulk reads answer 0 or -1.
#pragma once

#include "morvane/driver/IDevDriver.h"

class IDevUsbDriver : public IDevDriver {
public:
    virtual bool usb_control_msg(int requestType, int request, int value, int index, char* data,
                                 int length, int timeoutMs) = 0;
    virtual int usb_interrupt_read(int endpoint, char* data, int length, int timeoutMs) = 0;
    virtual int usb_bulk_msg(unsigned int endpoint, void* data, int length, int* transferred,
                             int timeoutMs) = 0;
    virtual int read_stream_from_usb(char* data, int length) = 0;
    virtual int write_stream_to_usb(char* data, int length) = 0;
    // The device's HID channel, null when it has none.
    virtual IHidTools* getHidTools() = 0;
    virtual ~IDevUsbDriver() = default;
};
