#include "morvane/uvcctrl/UvcClassRequest.h"

#include "morvane/driver/UsbControlTransferCount.h"

#include <cstring>
#include <vector>

bool UvcClassRequest::transfer(IDevUsbDriver* driver, int requestType, int request, uint16_t value,
                               uint16_t index, char* data, int length)
{
    if (!driver || length < 0 || length > kMaxLength || (length > 0 && !data))
        return false;
    // A driver that cannot count answers a whole length; the buffer was zeroed, so a short answer
    // there reads as zeros.
    return usbControlTransferCount(driver, requestType, request, value, index, data, length, kTimeoutMs) == length;
}

bool UvcClassRequest::get(IDevUsbDriver* driver, UvcReqCode request, uint16_t value, uint16_t index,
                          uint8_t* data, int length)
{
    if (request == SET_CUR || length < 0 || length > kMaxLength || (length > 0 && !data))
        return false;
    // The answer lands here first, so that a failed transfer never reaches `data`.
    std::vector<char> answer(static_cast<size_t>(length), 0);
    if (!transfer(driver, kGetRequestType, request, value, index, answer.data(), length))
        return false;
    if (length > 0)
        std::memcpy(data, answer.data(), static_cast<size_t>(length));
    return true;
}

bool UvcClassRequest::set(IDevUsbDriver* driver, uint16_t value, uint16_t index, const uint8_t* data,
                          int length)
{
    // Checked before the copy below, which would otherwise read through a null pointer or build a
    // range from a negative length.
    if (length < 0 || length > kMaxLength || (length > 0 && !data))
        return false;
    // The driver takes a writable buffer; the caller's bytes stay const.
    std::vector<char> bytes(data, data + length);
    return transfer(driver, kSetRequestType, SET_CUR, value, index, bytes.data(), length);
}
