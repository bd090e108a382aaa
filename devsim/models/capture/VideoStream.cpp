/*
 * Produces test video as a paced sequence of UVC payloads. start() fixes the time origin from
 * which due times are counted; nextPayload() opens a frame once it is due, then hands out
 * consecutive slices until the last one carries the end-of-frame bit. YUY2 keeps a single row and
 * repeats it, while MJPEG sends a whole cached JPEG. The frame number drives both the pacing and
 * the stripe's position.
 */
#include "devsim/models/capture/VideoStream.h"

#include <algorithm>
#include <cstring>

namespace devsim::capture {

namespace {

struct Yuv {
    uint8_t y, u, v;
};

// 75% colour bars: white, yellow, cyan, green, magenta, red, blue, black.
constexpr Yuv kBars[8] = {{180, 128, 128}, {162, 44, 142}, {131, 156, 44}, {112, 72, 58},
                          {84, 184, 198},  {65, 100, 212}, {35, 212, 114}, {16, 128, 128}};
constexpr Yuv kStripe{235, 128, 128};
constexpr Yuv kBlack{16, 128, 128};
constexpr unsigned kStripeWidth = 16;

std::vector<uint8_t> makeRow(const FrameSize& size, uint32_t frameNumber, bool signal)
{
    std::vector<uint8_t> row(size_t(size.width) * 2);
    // The stripe wraps at the right edge: at width 1920, frame 119 puts it at 1904 and frame 120
    // back at 0.
    const unsigned stripeX = (frameNumber * kStripeWidth) % size.width;
    for (unsigned x = 0; x + 1 < size.width; x += 2) {
        Yuv c = kBlack;
        if (signal) {
            // A bar is an eighth of the width: at 1920, x = 240 gives 240 * 8 / 1920 = 1, the
            // yellow bar.
            c = kBars[x * 8 / size.width];
            if (x >= stripeX && x < stripeX + kStripeWidth)
                c = kStripe;
        }
        // Two neighbouring pixels share one U and one V, so a pair takes four bytes and x advances
        // by two.
        uint8_t* p = row.data() + size_t(x) * 2;
        p[0] = c.y;
        p[1] = c.u;
        p[2] = c.y;
        p[3] = c.v;
    }
    return row;
}

void putMarker(std::vector<uint8_t>& out, uint8_t marker, std::initializer_list<uint8_t> body)
{
    out.push_back(0xFF);
    out.push_back(marker);
    // The segment length counts its own two bytes but not the marker.
    const size_t length = body.size() + 2;
    out.push_back(static_cast<uint8_t>(length >> 8));
    out.push_back(static_cast<uint8_t>(length));
    out.insert(out.end(), body);
}

}  // namespace

std::vector<uint8_t> makeYuy2TestFrame(const FrameSize& size, uint32_t frameNumber, bool signal)
{
    const std::vector<uint8_t> row = makeRow(size, frameNumber, signal);
    std::vector<uint8_t> frame;
    frame.reserve(row.size() * size.height);
    for (unsigned y = 0; y < size.height; ++y)
        frame.insert(frame.end(), row.begin(), row.end());
    return frame;
}

std::vector<uint8_t> makeGreyJpeg(const FrameSize& size)
{
    std::vector<uint8_t> j{0xFF, 0xD8};
    // Quantisation table 0: all ones.
    j.insert(j.end(), {0xFF, 0xDB, 0x00, 0x43, 0x00});
    j.insert(j.end(), 64, 0x01);
    // Baseline frame, 8-bit, one component.
    putMarker(j, 0xC0, {0x08, static_cast<uint8_t>(size.height >> 8), static_cast<uint8_t>(size.height),
                        static_cast<uint8_t>(size.width >> 8), static_cast<uint8_t>(size.width), 0x01, 0x01,
                        0x11, 0x00});
    // Huffman tables with one code each ("0"): DC category 0, AC end of block.
    for (uint8_t tableClass : {0x00, 0x10}) {
        // The length 0x14 is 20: two length bytes, the class byte, 16 code counts and one symbol.
        j.insert(j.end(), {0xFF, 0xC4, 0x00, 0x14, tableClass, 0x01});
        j.insert(j.end(), 15, 0x00);
        j.push_back(0x00);
    }
    putMarker(j, 0xDA, {0x01, 0x01, 0x00, 0x00, 0x3F, 0x00});
    // Each 8x8 block: DC difference 0, end of block: two zero bits.
    const size_t blocks = size_t(size.width / 8) * (size.height / 8);
    // 1920x1080 has 240 * 135 = 32400 blocks, so 64800 bits or 8100 zero bytes with no padding.
    const size_t bits = blocks * 2;
    j.insert(j.end(), bits / 8, 0x00);
    if (bits % 8)
        j.push_back(static_cast<uint8_t>(0xFF >> (bits % 8)));  // padded with one bits
    j.insert(j.end(), {0xFF, 0xD9});
    return j;
}

VideoStream::VideoStream(const IModelClock& clock) : m_clock(clock) {}

void VideoStream::start(const Config& config)
{
    m_config = config;
    // A zero interval would make periodNs() zero, and beginFrame() divides by it.
    if (m_config.interval == 0)
        m_config.interval = kDefaultInterval;
    m_running = true;
    m_startNs = m_clock.nowNs();
    m_frameNumber = 0;
    m_inFrame = false;
    m_framesCompleted = 0;
    m_bytesSent = 0;
}

void VideoStream::stop()
{
    m_running = false;
    m_inFrame = false;
}

int64_t VideoStream::nextReadyNs() const
{
    if (m_inFrame)
        return m_clock.nowNs();
    return m_startNs + static_cast<int64_t>(m_frameNumber) * periodNs();
}

void VideoStream::beginFrame()
{
    // A host that fell behind gets the frame that is due now, not the ones it missed.
    const int64_t now = m_clock.nowNs();
    // At the default interval a period is 33333300 ns. 100 ms after the start this gives 3, so a
    // host still waiting for frame 1 gets frame 3.
    const uint64_t due = static_cast<uint64_t>((now - m_startNs) / periodNs());
    if (due > m_frameNumber)
        m_frameNumber = due;
    const uint32_t n = static_cast<uint32_t>(m_frameNumber);
    if (m_config.format == kFormatMjpg) {
        const uint32_t key = uint32_t(m_config.size.width) << 16 | m_config.size.height;
        auto it = m_jpegCache.find(key);
        if (it == m_jpegCache.end())
            it = m_jpegCache.emplace(key, makeGreyJpeg(m_config.size)).first;
        m_jpeg = it->second;
    } else {
        // The signal state is read once per frame, so a change in mid-frame shows from the next
        // frame on.
        m_row = makeRow(m_config.size, n, m_signal);
    }
    m_inFrame = true;
    m_offset = 0;
}

size_t VideoStream::nextPayload(uint8_t* out, size_t capacity)
{
    if (!m_running || capacity < 3)
        return 0;
    if (!m_inFrame) {
        if (m_clock.nowNs() < nextReadyNs())
            return 0;
        beginFrame();
    }
    const bool mjpeg = m_config.format == kFormatMjpg;
    const size_t frameSize = mjpeg ? m_jpeg.size() : frameBytes(m_config.size);
    // Both limits are at least 3 here, so the two header bytes always leave room for data and the
    // subtraction cannot wrap.
    const size_t room = std::min(capacity, std::max<size_t>(m_config.maxPayload, 3)) - 2;
    const size_t n = std::min(room, frameSize - m_offset);
    if (mjpeg) {
        std::memcpy(out + 2, m_jpeg.data() + m_offset, n);
    } else {
        const size_t rowBytes = m_row.size();
        size_t done = 0;
        while (done < n) {
            // The frame offset modulo the row length is the place within the line; a slice may
            // start and end in mid-row.
            const size_t inRow = (m_offset + done) % rowBytes;
            const size_t chunk = std::min(n - done, rowBytes - inRow);
            std::memcpy(out + 2 + done, m_row.data() + inRow, chunk);
            done += chunk;
        }
    }
    m_offset += n;
    const bool endOfFrame = m_offset >= frameSize;
    out[0] = 2;
    // 0x80 ends the header, 0x02 marks the frame's last payload, and bit 0 is the frame id. The id
    // flips only after that payload, so all payloads of one frame share it.
    out[1] = static_cast<uint8_t>(0x80 | m_fid | (endOfFrame ? 0x02 : 0));
    if (endOfFrame) {
        m_inFrame = false;
        m_fid ^= 1;
        ++m_frameNumber;
        ++m_framesCompleted;
    }
    m_bytesSent += n + 2;
    return n + 2;
}

}  // namespace devsim::capture
