// Request codes and values of the UVC class requests.
#pragma once

#include <cstdint>

// bRequest of a UVC class request, as the UVC standard numbers them.
enum UvcReqCode : uint8_t {
    SET_CUR = 0x01,
    GET_CUR = 0x81,
    GET_MIN = 0x82,
    GET_MAX = 0x83,
    GET_RES = 0x84,
    GET_LEN = 0x85,
    GET_INFO = 0x86,
    GET_DEF = 0x87,
};

// The video-control interface's power mode byte: the setting in bits 0 to 3 (0 full power,
// 1 device dependent), the device's capabilities in bits 4 to 7 (read only).
enum UvcDevicePowerMode : uint8_t {
    UVC_VC_VIDEO_POWER_MODE_FULL = 0x00,
    UVC_VC_VIDEO_POWER_MODE_DEVICE_DEPENDENT = 0x01,
};
