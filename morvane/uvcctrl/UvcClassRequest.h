// One UVC class request on a device's default control pipe, addressed to an interface (the
// video-control interface's units, or a video-streaming interface): bmRequestType 0xA1 for a get,
// 0x21 for SET_CUR, timeout 0.
//
// A get succeeds only when the device answered with the whole length; a short answer is a
// failure, not data (with a driver that can count its bytes, IUsbControlTransferCount). A failed
// get leaves the caller's buffer as it was.
#pragma once

#include "morvane/uvcctrl/UvcCtrlTypes.h"

#include <cstdint>

class IDevUsbDriver;

class UvcClassRequest {
public:
    static constexpr int kGetRequestType = 0xA1;
    static constexpr int kSetRequestType = 0x21;
    static constexpr int kTimeoutMs = 0;
    static constexpr int kMaxLength = 0xFFFF;

    // Any request but SET_CUR, `length` bytes into `data`.
    static bool get(IDevUsbDriver* driver, UvcReqCode request, uint16_t value, uint16_t index,
                    uint8_t* data, int length);
    // SET_CUR with `length` bytes of `data`.
    static bool set(IDevUsbDriver* driver, uint16_t value, uint16_t index, const uint8_t* data,
                    int length);

    // wIndex of a unit's control: the unit id in the high byte, the interface in the low byte.
    static uint16_t unitIndex(uint8_t unitId, uint8_t interfaceNumber)
    {
        return static_cast<uint16_t>(unitId << 8 | interfaceNumber);
    }
    // wValue of a control: the selector in the high byte.
    static uint16_t selectorValue(uint8_t selector) { return static_cast<uint16_t>(selector << 8); }

private:
    static bool transfer(IDevUsbDriver* driver, int requestType, int request, uint16_t value,
                         uint16_t index, char* data, int length);
};
