// A driver that can tell how many bytes a control transfer moved. IDevUsbDriver::usb_control_msg
// answers only true or false and counts a short transfer as success; callers that must not take
// a short answer for data (the UVC requests) ask for this interface and compare the count.
#pragma once

class IUsbControlTransferCount {
public:
    // The same transfer as usb_control_msg; the number of data bytes transferred (0 to length),
    // or a negative value when the transfer failed.
    virtual int usb_control_transfer_count(int requestType, int request, int value, int index,
                                           char* data, int length, int timeoutMs) = 0;

protected:
    ~IUsbControlTransferCount() = default;
};
