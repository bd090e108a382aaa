// The video stream's payloads and pacing.
#include <gtest/gtest.h>

#include "devsim/models/capture/VideoStream.h"

using namespace devsim::capture;

namespace {

struct Frame {
    std::vector<uint8_t> bytes;
    // One frame id bit for each payload, so a test can check that it holds still within a frame.
    std::vector<uint8_t> fids;
};

// Collects payloads until one ends a frame.
Frame readFrame(VideoStream& stream, size_t capacity)
{
    // Each payload starts with a two-byte header: its length (2), then flags, where 0x80 is
    // expected on every payload, bit 0 is the frame id and bit 1 ends the frame.
    Frame frame;
    std::vector<uint8_t> buffer(capacity);
    // The bound makes a stream that never ends a frame fail a test instead of hanging it.
    for (int guard = 0; guard < 1000000; ++guard) {
        const size_t n = stream.nextPayload(buffer.data(), buffer.size());
        // Nothing is ready, so the caller gets what was gathered so far, possibly an empty frame;
        // the size checks in the tests catch that.
        if (n == 0)
            break;
        EXPECT_EQ(buffer[0], 2);
        EXPECT_TRUE(buffer[1] & 0x80);
        frame.fids.push_back(buffer[1] & 1);
        // n counts the header too, so only n - 2 bytes are picture data.
        frame.bytes.insert(frame.bytes.end(), buffer.begin() + 2, buffer.begin() + static_cast<long>(n));
        if (buffer[1] & 0x02)
            break;
    }
    return frame;
}

TEST(VideoStreamTest, FramesComeAtTheFrameRateWithTogglingFrameId)
{
    ManualModelClock clock;
    VideoStream stream(clock);
    VideoStream::Config config;
    config.size = {720, 480};
    // In units of 100 ns: 333333 * 100 = 33333300 ns, the amount the clock is advanced below.
    config.interval = 333333;
    config.maxPayload = 3072;
    stream.start(config);

    const Frame first = readFrame(stream, 4096);
    ASSERT_EQ(first.bytes.size(), 720u * 480 * 2);
    EXPECT_EQ(first.bytes, makeYuy2TestFrame({720, 480}, 0, true));
    for (uint8_t fid : first.fids)
        EXPECT_EQ(fid, first.fids[0]);

    // The next frame is not due before a frame interval has passed.
    std::vector<uint8_t> buffer(4096);
    EXPECT_EQ(stream.nextPayload(buffer.data(), buffer.size()), 0u);
    clock.advanceNs(33333300);
    const Frame second = readFrame(stream, 4096);
    ASSERT_EQ(second.bytes.size(), 720u * 480 * 2);
    EXPECT_NE(second.fids[0], first.fids[0]);
    EXPECT_NE(second.bytes, first.bytes);  // the stripe moved
    EXPECT_EQ(stream.framesCompleted(), 2u);
}

TEST(VideoStreamTest, PayloadsKeepToTheNegotiatedSize)
{
    ManualModelClock clock;
    VideoStream stream(clock);
    VideoStream::Config config;
    config.size = {720, 480};
    config.maxPayload = 1000;
    stream.start(config);
    std::vector<uint8_t> buffer(8192);
    EXPECT_EQ(stream.nextPayload(buffer.data(), buffer.size()), 1000u);
    EXPECT_EQ(stream.nextPayload(buffer.data(), 512), 512u);
    // Two bytes would hold only the header, so no payload is produced.
    EXPECT_EQ(stream.nextPayload(buffer.data(), 2), 0u);
}

TEST(VideoStreamTest, NoSignalGivesBlackFrames)
{
    const auto frame = makeYuy2TestFrame({1280, 720}, 3, false);
    ASSERT_EQ(frame.size(), 1280u * 720 * 2);
    // YUY2 keeps luma in the even bytes, and 16 is black in video range; the chroma bytes between
    // are not checked.
    for (size_t i = 0; i < frame.size(); i += 2)
        ASSERT_EQ(frame[i], 16);
}

TEST(VideoStreamTest, MjpegFramesAreWholeJpegPictures)
{
    ManualModelClock clock;
    VideoStream stream(clock);
    VideoStream::Config config;
    config.format = kFormatMjpg;
    config.size = {1280, 720};
    stream.start(config);
    const Frame frame = readFrame(stream, 16384);
    ASSERT_GT(frame.bytes.size(), 4u);
    // The header bytes are already stripped, so the joined payloads must equal the picture byte
    // for byte.
    EXPECT_EQ(frame.bytes, makeGreyJpeg({1280, 720}));
    EXPECT_EQ(frame.bytes[0], 0xFF);
    EXPECT_EQ(frame.bytes[1], 0xD8);
    EXPECT_EQ(frame.bytes[frame.bytes.size() - 2], 0xFF);
    EXPECT_EQ(frame.bytes.back(), 0xD9);
}

TEST(VideoStreamTest, ASlowReaderGetsTheFrameThatIsDue)
{
    ManualModelClock clock;
    VideoStream stream(clock);
    VideoStream::Config config;
    config.size = {720, 480};
    config.interval = 400000;
    stream.start(config);
    readFrame(stream, 65536);
    clock.advanceMs(1000);  // 25 frames due
    readFrame(stream, 65536);
    EXPECT_EQ(stream.framesCompleted(), 2u);
    // Frames keep to a 40 ms grid: 1000000000 % 40000000 is 0, so the next one is due a full
    // 40000000 ns from now. The missed frames are skipped, not sent in a burst.
    EXPECT_EQ(stream.nextReadyNs(), clock.nowNs() + 40000000 - (1000000000 % 40000000));
}

}  // namespace
