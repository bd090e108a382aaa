// The video the capture device streams while committed: YUY2 colour bars with a stripe that
// moves one step per frame (black while the input has no signal), or a flat grey JPEG for MJPEG,
// cut into UVC payloads with the two-byte payload header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "devsim/models/capture/ModelClock.h"
#include "devsim/models/capture/VideoFormats.h"

namespace devsim::capture {

// One frame of YUY2 colour bars of the given size, frame number and signal state.
std::vector<uint8_t> makeYuy2TestFrame(const FrameSize& size, uint32_t frameNumber, bool signal);
// A baseline JPEG of a flat mid-grey picture of the given size (a multiple of 8 in both ways).
std::vector<uint8_t> makeGreyJpeg(const FrameSize& size);

class VideoStream {
public:
    struct Config {
        uint8_t format = kFormatYuy2;
        FrameSize size{1920, 1080};
        uint32_t interval = kDefaultInterval;  // 100 ns units
        size_t maxPayload = 32768;             // header included
    };

    explicit VideoStream(const IModelClock& clock);

    void start(const Config& config);
    void stop();
    bool running() const { return m_running; }
    const Config& config() const { return m_config; }
    void setSignal(bool locked) { m_signal = locked; }

    // When the next payload can be sent (now or earlier while a frame is under way).
    int64_t nextReadyNs() const;
    // Writes the next payload (header and data) of at most `capacity` bytes into `out`;
    // returns its length, 0 when no frame is due yet or capacity is below 3.
    size_t nextPayload(uint8_t* out, size_t capacity);

    uint32_t framesCompleted() const { return m_framesCompleted; }
    uint64_t bytesSent() const { return m_bytesSent; }

private:
    void beginFrame();
    int64_t periodNs() const { return static_cast<int64_t>(m_config.interval) * 100; }

    const IModelClock& m_clock;
    Config m_config;
    bool m_running = false;
    bool m_signal = true;
    int64_t m_startNs = 0;
    uint64_t m_frameNumber = 0;  // the frame under way or next
    bool m_inFrame = false;
    size_t m_offset = 0;
    uint8_t m_fid = 0;
    std::vector<uint8_t> m_row;   // YUY2: one line of the frame (every line is alike)
    std::vector<uint8_t> m_jpeg;  // MJPEG: the whole frame
    std::map<uint32_t, std::vector<uint8_t>> m_jpegCache;
    uint32_t m_framesCompleted = 0;
    uint64_t m_bytesSent = 0;
};

}  // namespace devsim::capture
