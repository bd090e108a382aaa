// The video formats, frame sizes and frame intervals the capture device offers.
#pragma once

#include <cstdint>

namespace devsim::capture {

struct FrameSize {
    uint16_t width;
    uint16_t height;
};

constexpr uint8_t kFormatYuy2 = 1;
constexpr uint8_t kFormatMjpg = 2;
constexpr uint8_t kNumFormats = 2;

// Frame indices 1, 2, 3 of each format.
constexpr FrameSize kFrameSizes[] = {{1920, 1080}, {1280, 720}, {720, 480}};
constexpr uint8_t kNumFrames = 3;
// Frame intervals (100 ns units) of every frame: 60, 50, 30 and 25 frames per second.
constexpr uint32_t kFrameIntervals[] = {166666, 200000, 333333, 400000};
constexpr uint8_t kNumIntervals = 4;
constexpr uint32_t kDefaultInterval = 333333;

constexpr uint32_t frameBytes(const FrameSize& size) { return uint32_t(size.width) * size.height * 2; }

// Interface numbers, unit ids and endpoints of the capture device's configuration.
namespace layout {
constexpr uint8_t kVideoControl = 0;
constexpr uint8_t kVideoStreaming = 1;
constexpr uint8_t kAudioControl = 2;
constexpr uint8_t kAudioStreaming = 3;
constexpr uint8_t kHid = 4;

constexpr uint8_t kCameraTerminal = 1;
constexpr uint8_t kSelectorUnit = 2;
constexpr uint8_t kProcessingUnit = 3;
constexpr uint8_t kOutputTerminal = 4;

constexpr uint8_t kAudioInputTerminal = 1;
constexpr uint8_t kAudioFeatureUnit = 2;
constexpr uint8_t kAudioOutputTerminal = 3;

constexpr uint8_t kHidEndpoint = 0x81;
constexpr uint8_t kAudioEndpoint = 0x82;
constexpr uint8_t kVideoEndpoint = 0x83;

constexpr uint16_t kBulkPacket = 512;
// wMaxPacketSize of the isochronous alternate settings 1 to 4 (high-bandwidth encoding).
constexpr uint16_t kIsoPackets[] = {0x0200, 0x0400, 0x0C00, 0x1400};
constexpr uint8_t kNumIsoAlternates = 4;

constexpr uint32_t kAudioRate = 48000;
constexpr uint16_t kAudioPacket = 192;  // 1 ms of 16-bit stereo
constexpr uint32_t kUvcClock = 48000000;
}  // namespace layout

}  // namespace devsim::capture
