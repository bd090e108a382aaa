// The number of data bytes one control transfer moved, whatever the driver: a driver that can
// count them (IUsbControlTransferCount) says so; for one that answers only true or false, a
// transfer it took moved the whole length.
#pragma once

#include "morvane/driver/IDevUsbDriver.h"
#include "morvane/driver/IUsbControlTransferCount.h"

// 0 to `length` bytes, or a negative value when the transfer failed (or there is no driver).
inline int usbControlTransferCount(IDevUsbDriver* driver, int requestType, int request, int value, int index,
                                   char* data, int length, int timeoutMs)
{
    if (!driver)
        return -1;
    if (auto* counting = dynamic_cast<IUsbControlTransferCount*>(driver))
        return counting->usb_control_transfer_count(requestType, request, value, index, data, length, timeoutMs);
    return driver->usb_control_msg(requestType, request, value, index, data, length, timeoutMs) ? length : -1;
}
