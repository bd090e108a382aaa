// The UVC probe and commit control, as the host keeps it.
#pragma once

#include <cstdint>

#pragma pack(push, 1)
struct UvcStreamCtrlInfo {
    uint16_t bmHint;
    uint8_t bFormatIndex;
    uint8_t bFrameIndex;
    uint32_t dwFrameInterval;
    uint16_t wKeyFrameRate;
    uint16_t wPFrameRate;
    uint16_t wCompQuality;
    uint16_t wCompWindowSize;
    uint16_t wDelay;
    uint32_t dwMaxVideoFrameSize;
    uint32_t dwMaxPayloadTransferSize;
    uint32_t dwClockFrequency;   // 34-byte form only
    uint8_t bmFramingInfo;       // 34-byte form only
    uint8_t bPreferedVersion;    // 34-byte form only
    uint8_t bMinVersion;         // 34-byte form only
    uint8_t bMaxVersion;         // 34-byte form only
    // Filled by the descriptor parser: the video-streaming interface and its alternate setting.
    uint8_t bInterfaceNumber;
    uint8_t bAlternateSetting;
};
#pragma pack(pop)

static_assert(sizeof(UvcStreamCtrlInfo) == 36, "34 wire bytes and the interface and setting");
