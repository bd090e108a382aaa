// The input signal and the audio format of a device, as parts of its state record.
#pragma once

#include <cstdint>

// The input signal. Plain: copied with the record byte for byte.
struct VideoSignalInfo {
    int32_t m_width = 0;          // pixels
    int32_t m_height = 0;         // pixels
    int32_t m_fpsX100 = 0;        // frame rate in hundredths of a frame per second
    bool m_bInterlaced = false;   // status bit 0
    bool m_bSignalLock = false;   // status bit 2
    bool m_bStatusBit1 = false;   // status bit 1, passed on as it is
    bool m_bHdcpOn = false;       // status bit 3
    bool m_bStatusBit4 = true;    // status bit 4, passed on as it is

    // Back to the defaults (no signal; the fifth flag set).
    void clear() { *this = VideoSignalInfo{}; }
};

// Field by field: the sizes, the rate and each of the five flags.
inline bool operator==(const VideoSignalInfo& a, const VideoSignalInfo& b)
{
    return a.m_width == b.m_width && a.m_height == b.m_height && a.m_fpsX100 == b.m_fpsX100 &&
           a.m_bInterlaced == b.m_bInterlaced && a.m_bSignalLock == b.m_bSignalLock &&
           a.m_bStatusBit1 == b.m_bStatusBit1 && a.m_bHdcpOn == b.m_bHdcpOn &&
           a.m_bStatusBit4 == b.m_bStatusBit4;
}
inline bool operator!=(const VideoSignalInfo& a, const VideoSignalInfo& b) { return !(a == b); }

// The audio format; nothing in the system changes it.
struct AudioSignalInfo {
    int32_t m_channels = 2;
    int32_t m_sampleRate = 48000;  // Hz
    int32_t m_bitsPerSample = 16;
    int32_t m_reserved[5] = {0, 0, 0, 0, 0};
};

static_assert(sizeof(bool) == 1, "the signal flags are one byte each");
static_assert(sizeof(VideoSignalInfo) == 20, "VideoSignalInfo: three ints and five flags");
static_assert(sizeof(AudioSignalInfo) == 32, "AudioSignalInfo: eight ints");
