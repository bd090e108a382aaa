/*
 * Checks the conversions of packed YUYV and UYVY frames to RGB, BGR, luma and chroma on two
 * levels: whole frames through the static UvcFrame functions, and bare kernels through
 * FrameConvertTools with a chosen Path. Expected bytes come from a table worked out by hand, from
 * reference(), which spells out the formula pixel by pixel, and from the scalar kernel that the
 * vector kernels must match. frameOver() wraps a test's vector as a caller-owned frame, which the
 * library may fill but not resize; uvc_allocate_frame() gives a library-owned one that is resized
 * as needed and must go back through uvc_free_frame(). Failure tests fill the output with marker
 * values first, then check that a refused call left them alone.
 */
#include "morvane/uvc/FrameConvertTools.h"
#include "morvane/uvc/UvcFrame.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using Rgb = std::array<uint8_t, 3>;

// One YUYV pixel pair and its two pixels, computed by hand from the fixed-point formula.
struct PairCase {
    // Goes into SCOPED_TRACE, so a failing pixel names its case.
    const char* name;
    // In YUYV byte order. Both pixels share u and v, so their results differ through y0 and y1
    // alone.
    uint8_t y0, u, y1, v;
    // Kept as r, g, b even for the BGR conversions; appendPixel() swaps them when the expected
    // bytes are built.
    Rgb first, second;
};

// The rows with -1 pin the rounding direction: for v = -1, 22987 * -1 / 16384 is -1.4, which
// floors to -2, so r is 100 - 2 = 98, where truncation would give 99. Others push a sum past
// either end: in "U and V apart" r is 100 - 110 = -10, stored as 0, and the second b is 150 + 127
// = 277, stored as 255.
const PairCase kPairs[] = {
    {"grey", 128, 128, 128, 128, {128, 128, 128}, {128, 128, 128}},
    {"luma 255 with V 255 clamps r", 255, 128, 255, 255, {255, 164, 255}, {255, 164, 255}},
    {"all zero clamps r and b at 0", 0, 0, 0, 0, {0, 135, 0}, {0, 135, 0}},
    {"all 255", 255, 255, 255, 255, {255, 120, 255}, {255, 120, 255}},
    {"v = -1 rounds r down by 2", 100, 128, 100, 127, {98, 100, 100}, {98, 100, 100}},
    {"u = -1 rounds b down by 2", 100, 127, 100, 128, {100, 100, 98}, {100, 100, 98}},
    {"U and V apart", 100, 200, 150, 50, {0, 130, 227}, {40, 180, 255}},
    {"V above U", 50, 60, 200, 180, {122, 36, 0}, {255, 186, 79}},
    {"U 255 with V 0", 0, 255, 16, 0, {0, 47, 225}, {0, 63, 241}},
};

enum class Conversion { YuyvToRgb, YuyvToBgr, UyvyToRgb, UyvyToBgr };

// Ties a conversion to the format it accepts, the format it must report, and the byte orders the
// helpers need to build its input and expected output.
struct ConversionInfo {
    const char* name;
    // Takes input, then output; returns 0 on success or one of the UvcFrame error codes.
    int (*convert)(const UvcFrame*, UvcFrame*);
    UvcFrameFormat input;
    UvcFrameFormat output;
    // Has to agree with input: the format labels the frame, while this flag decides how
    // appendPair() and reference() lay out or read its bytes.
    bool uyvy;
    // Has to agree with output in the same way, for appendPixel().
    bool bgr;
};

// Four tests loop over this table, so a conversion added here gets the pixel, output field, odd
// size and short buffer checks together.
const ConversionInfo kConversions[] = {
    {"yuyv2rgb", UvcFrame::uvc_yuyv2rgb, UVC_FRAME_FORMAT_YUYV, UVC_FRAME_FORMAT_RGB, false, false},
    {"yuyv2bgr", UvcFrame::uvc_yuyv2bgr, UVC_FRAME_FORMAT_YUYV, UVC_FRAME_FORMAT_BGR, false, true},
    {"uyvy2rgb", UvcFrame::uvc_uyvy2rgb, UVC_FRAME_FORMAT_UYVY, UVC_FRAME_FORMAT_RGB, true, false},
    {"uyvy2bgr", UvcFrame::uvc_uyvy2bgr, UVC_FRAME_FORMAT_UYVY, UVC_FRAME_FORMAT_BGR, true, true},
};

// Appends four bytes for two pixels. The pair 100, 200, 150, 50 goes in as it stands for YUYV and
// as 200, 100, 50, 150 for UYVY, where chroma takes the even positions.
void appendPair(std::vector<uint8_t>& in, const PairCase& p, bool uyvy)
{
    if (uyvy)
        in.insert(in.end(), {p.u, p.y0, p.v, p.y1});
    else
        in.insert(in.end(), {p.y0, p.u, p.y1, p.v});
}

// Appends three bytes; {0, 130, 227} becomes 227, 130, 0 when bgr is set.
void appendPixel(std::vector<uint8_t>& out, const Rgb& rgb, bool bgr)
{
    if (bgr)
        out.insert(out.end(), {rgb[2], rgb[1], rgb[0]});
    else
        out.insert(out.end(), {rgb[0], rgb[1], rgb[2]});
}

// A frame over caller-owned bytes.
UvcFrame frameOver(std::vector<uint8_t>& bytes, uint32_t width, uint32_t height, UvcFrameFormat format)
{
    // The frame borrows the vector's storage, so the vector must outlive it and must not be
    // resized while the frame is in use.
    UvcFrame frame;
    frame.m_data = bytes.data();
    // For an input this is the number of bytes present, for an output the capacity. Tests
    // overwrite it to claim another size than the vector has.
    frame.m_dataBytes = bytes.size();
    frame.m_width = width;
    frame.m_height = height;
    frame.m_frameFormat = format;
    // Two bytes per pixel, right for YUYV and UYVY inputs. Tests with RGB data or exact step
    // checks set their own value.
    frame.m_step = width * 2;
    // The sequence, time and source are recognisable values, so that a test can tell metadata
    // carried over to the output from defaults.
    frame.m_sequence = 42;
    frame.m_captureTime = {1700000000, 123456};
    // Serves as an identity: tests compare this pointer with the vector's address and never read
    // through it.
    frame.m_source = &bytes;
    return frame;
}

// The formula written out with explicit floor division, for frames too large for a hand table.
int floorDiv(int a, int b)
{
    // Plain C++ division truncates towards zero, which differs for negative sums. floorDiv(-22987,
    // 16384) is -((22987 + 16383) / 16384) = -2, while -22987 / 16384 is -1. b must be positive.
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

uint8_t clamp(int x)
{
    // The cast alone would wrap, turning 277 into 21 instead of 255.
    return static_cast<uint8_t>(x < 0 ? 0 : x > 255 ? 255 : x);
}

// Treats the frame as one run of pixels without regard to rows. With an odd width a pair therefore
// spans the end of one row and the start of the next, as in a 3x3 frame, where pixels 2 and 3
// share their chroma.
std::vector<uint8_t> reference(const std::vector<uint8_t>& in, uint64_t pixels, bool uyvy, bool bgr)
{
    std::vector<uint8_t> out;
    for (uint64_t p = 0; p < pixels; ++p) {
        // Pixels 2k and 2k + 1 share the four bytes at 4k: pixel 5 belongs to pair 2, at byte 8.
        const uint8_t* pair = in.data() + 4 * (p / 2);
        // p / 2 * 2 + 1 is the index of the pair's second pixel. With 3 pixels, p = 2 gives 3 < 3,
        // false: the input ends after that pixel's two bytes.
        bool hasV = p / 2 * 2 + 1 < pixels;
        int y = uyvy ? pair[p % 2 ? 3 : 1] : pair[p % 2 ? 2 : 0];
        int u = (uyvy ? pair[0] : pair[1]) - 128;
        // hasV is tested before the byte is indexed, because for a lone last pixel that byte lies
        // past the end of the input. A missing V contributes nothing, the same as 128.
        int v = hasV ? (uyvy ? pair[2] : pair[3]) - 128 : 0;
        // The factors are scaled by 16384, so 22987 stands for about 1.403. Both chroma terms of g
        // are summed before the one division: with u = 1 and v = -1 the sum 6062 floors to 0,
        // while flooring each term on its own would give -1.
        Rgb rgb = {clamp(y + floorDiv(22987 * v, 16384)), clamp(y + floorDiv(-5636 * u - 11698 * v, 16384)),
                   clamp(y + floorDiv(29049 * u, 16384))};
        appendPixel(out, rgb, bgr);
    }
    return out;
}

// A pseudo-random sequence fixed by the seed, so a failure repeats with the same bytes on the next
// run.
std::vector<uint8_t> noise(size_t size, uint32_t seed)
{
    std::vector<uint8_t> bytes(size);
    for (uint8_t& b : bytes) {
        // Unsigned arithmetic wraps modulo 2^32, which the generator relies on.
        seed = seed * 1664525u + 1013904223u;
        // Takes the top byte, since the low bits of such a generator repeat after short periods.
        b = static_cast<uint8_t>(seed >> 24);
    }
    return bytes;
}

TEST(UvcFrameConversionTest, HandComputedPixels)
{
    // Each pair alone, and all of them in a row repeated over 80 pixels, so that the vector steps
    // and the tails both see every case.
    for (const ConversionInfo& conv : kConversions) {
        SCOPED_TRACE(conv.name);
        for (const PairCase& p : kPairs) {
            SCOPED_TRACE(p.name);
            std::vector<uint8_t> in, expected;
            appendPair(in, p, conv.uyvy);
            appendPixel(expected, p.first, conv.bgr);
            appendPixel(expected, p.second, conv.bgr);
            UvcFrame frame = frameOver(in, 2, 1, conv.input);
            // Size 0 leaves the frame without a buffer, so the conversion has to allocate one
            // itself.
            UvcFrame* out = UvcFrame::uvc_allocate_frame(0);
            ASSERT_EQ(conv.convert(&frame, out), 0);
            // An ASSERT, because the next statement reads six bytes from the output.
            ASSERT_EQ(out->m_dataBytes, 6u);
            EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(out->m_data), static_cast<uint8_t*>(out->m_data) + 6),
                      expected);
            UvcFrame::uvc_free_frame(out);
        }
        std::vector<uint8_t> in, expected;
        // The nine cases repeat every 18 pixels, which does not line up with steps of 8, 16 or 32,
        // so a case falls on different positions within a vector as the row goes on. 40 pairs make
        // the 16 x 5 = 80 pixels of the frame.
        for (int i = 0; i < 40; ++i) {
            const PairCase& p = kPairs[i % (sizeof kPairs / sizeof kPairs[0])];
            appendPair(in, p, conv.uyvy);
            appendPixel(expected, p.first, conv.bgr);
            appendPixel(expected, p.second, conv.bgr);
        }
        UvcFrame frame = frameOver(in, 16, 5, conv.input);
        UvcFrame* out = UvcFrame::uvc_allocate_frame(0);
        ASSERT_EQ(conv.convert(&frame, out), 0);
        EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(out->m_data),
                                       static_cast<uint8_t*>(out->m_data) + out->m_dataBytes),
                  expected);
        UvcFrame::uvc_free_frame(out);
    }
}

TEST(UvcFrameConversionTest, OutputFields)
{
    for (const ConversionInfo& conv : kConversions) {
        SCOPED_TRACE(conv.name);
        // 42 bytes for 7 x 3 pixels. The odd width makes the output step, 7 x 3 = 21, clearly
        // distinct from the input step of 14.
        std::vector<uint8_t> in = noise(7 * 3 * 2, 1);
        UvcFrame frame = frameOver(in, 7, 3, conv.input);
        UvcFrame* out = UvcFrame::uvc_allocate_frame(0);
        ASSERT_EQ(conv.convert(&frame, out), 0);
        EXPECT_EQ(out->m_width, 7u);
        EXPECT_EQ(out->m_height, 3u);
        EXPECT_EQ(out->m_frameFormat, conv.output);
        EXPECT_EQ(out->m_step, 21u);
        EXPECT_EQ(out->m_dataBytes, 63u);
        EXPECT_EQ(out->m_sequence, 42u);
        EXPECT_EQ(out->m_captureTime.tv_sec, 1700000000);
        EXPECT_EQ(out->m_captureTime.tv_usec, 123456);
        // The pointer itself is carried over, so the output names the same source as the input.
        EXPECT_EQ(out->m_source, &in);
        UvcFrame::uvc_free_frame(out);
    }
}

TEST(UvcFrameConversionTest, OddSizes)
{
    // Most totals are odd and end in a lone pixel. 7x2 has an odd width but 14 pixels in all, so a
    // pair crosses the row end and no pixel is left over.
    struct Size {
        uint32_t width, height;
    } sizes[] = {{1, 1}, {3, 1}, {3, 3}, {5, 1}, {7, 2}, {15, 1}, {17, 1}, {17, 3}, {33, 1}, {641, 3}};
    for (const ConversionInfo& conv : kConversions) {
        for (const Size& s : sizes) {
            SCOPED_TRACE(std::string(conv.name) + " " + std::to_string(s.width) + "x" + std::to_string(s.height));
            // Widened before the multiplication, so the product is formed in 64 bits.
            uint64_t pixels = uint64_t(s.width) * s.height;
            // Exactly width x height x 2 input bytes, exactly x 3 output bytes, both on the heap.
            std::vector<uint8_t> in = noise(pixels * 2, s.width * 31 + s.height);
            std::vector<uint8_t> outBytes(pixels * 3);
            UvcFrame frame = frameOver(in, s.width, s.height, conv.input);
            // Width, height and format start out empty: the conversion must take them from the
            // input and use only the data pointer and capacity given here.
            UvcFrame out = frameOver(outBytes, 0, 0, UVC_FRAME_FORMAT_ANY);
            ASSERT_EQ(conv.convert(&frame, &out), 0);
            EXPECT_EQ(outBytes, reference(in, pixels, conv.uyvy, conv.bgr));
        }
    }
}

TEST(UvcFrameConversionTest, LonePixelHasNoV)
{
    // 3 pixels: a pair and the first half of another (Y 100, U 200); V counts as 128.
    std::vector<uint8_t> in = {128, 128, 128, 128, 100, 200};
    // Filled with 0xAA, which is in none of the expected bytes, so a byte that is not written
    // shows up.
    std::vector<uint8_t> bytes(9, 0xAA);
    UvcFrame frame = frameOver(in, 3, 1, UVC_FRAME_FORMAT_YUYV);
    UvcFrame out = frameOver(bytes, 0, 0, UVC_FRAME_FORMAT_ANY);
    ASSERT_EQ(UvcFrame::uvc_yuyv2rgb(&frame, &out), 0);
    // u = 72, v = 0: g = 100 + (-405792 >> 14) = 100 - 25, b = 100 + (2091528 >> 14) = 227.
    EXPECT_EQ(bytes, (std::vector<uint8_t>{128, 128, 128, 128, 128, 128, 100, 75, 227}));
}

using Path = FrameConvertTools::Path;

// Scalar is left out because it is the baseline, and Auto because it is a choice among paths.
// Tests that need either add it themselves.
const Path kVectorPaths[] = {Path::Ssse3,          Path::Avx2,          Path::Avx512,
                             Path::Ssse3Streaming, Path::Avx2Streaming, Path::Avx512Streaming};

// The vector paths this machine has, and Auto (each one that it lacks is named once).
std::vector<Path> availableVectorPaths()
{
    // Asking for an unsupported path could execute instructions the processor lacks, so each one
    // is queried first.
    std::vector<Path> paths;
    for (Path path : kVectorPaths) {
        if (FrameConvertTools::pathAvailable(path))
            paths.push_back(path);
        else
            std::printf("kernel path %s not available here\n", FrameConvertTools::pathName(path));
    }
    // Added unconditionally, so the list is never empty and the tests still compare something on a
    // machine without vector paths.
    paths.push_back(Path::Auto);
    return paths;
}

// Recognises the streaming paths by their names, so it depends on pathName() putting "-streaming"
// in them. For Auto's choice the caller passes the result of bestPath().
bool isStreaming(Path path)
{
    return std::string(FrameConvertTools::pathName(path)).find("-streaming") != std::string::npos;
}

// Counts around the 8-, 16-, 32- and 64-pixel steps, and a frame's worth with a ragged end.
const uint64_t kKernelCounts[] = {0,  1,  2,  3,  7,  8,  15, 16,  17,  31,  32,  33,  47,
                                  48, 63, 64, 65, 95, 96, 97, 127, 128, 129, 191, 193, 1920 * 3 + 1};

// Where an output starts past a 64-byte boundary: even and odd, on and off every store size.
const unsigned kOutputOffsets[] = {0, 1, 2, 3, 6, 16, 17, 32, 34, 48, 62, 63};

// `size` bytes at `offset` past a 64-byte boundary, with 64 guard bytes of 0xAA on either side.
class GuardedOutput {
public:
    // Three guards' worth of extra room covers the front guard, up to 63 bytes of alignment
    // padding and the offset.
    GuardedOutput(size_t size, unsigned offset) : m_bytes(size + 3 * kGuard, kFill), m_size(size)
    {
        // One guard past the allocation has the same remainder modulo 64 as the allocation itself,
        // so this base also serves for the padding.
        uintptr_t base = reinterpret_cast<uintptr_t>(m_bytes.data()) + kGuard;
        // Padding to the next boundary, then a full guard, then the offset. If the storage begins
        // 16 past a boundary, the padding is 48 and offset 34 gives m_start = 48 + 64 + 34 = 146;
        // the address is then 16 + 146 = 162, or 34 past 128. The outer modulo makes the padding 0
        // instead of 64 when the storage is already aligned. The largest start, 63 + 64 + 63 =
        // 190, stays within the 192 extra bytes.
        m_start = (kGuard - base % kGuard) % kGuard + kGuard + offset;
    }
    uint8_t* data() { return m_bytes.data() + m_start; }
    // A caller-owned output frame over the bytes.
    UvcFrame frame()
    {
        // Sets just the pointer and the capacity. The frame refers to this object's bytes, so the
        // GuardedOutput must outlive it.
        UvcFrame out;
        out.m_data = data();
        out.m_dataBytes = m_size;
        return out;
    }
    std::vector<uint8_t> contents() const
    {
        return std::vector<uint8_t>(m_bytes.begin() + m_start, m_bytes.begin() + m_start + m_size);
    }
    // Nothing before or after the output changed.
    bool guardsIntact() const
    {
        // Goes over the whole allocation, alignment padding included. With a size of 0 the output
        // range is empty and every byte must still hold the fill.
        for (size_t i = 0; i < m_bytes.size(); ++i) {
            if ((i < m_start || i >= m_start + m_size) && m_bytes[i] != kFill)
                return false;
        }
        return true;
    }

private:
    // Both the guard width and the boundary that offsets are measured from, so changing it changes
    // the alignments being tested.
    static constexpr size_t kGuard = 64;
    static constexpr uint8_t kFill = 0xAA;
    std::vector<uint8_t> m_bytes;
    size_t m_size;
    // An index into m_bytes worked out from its address. A copy of the object would keep the index
    // but get other storage, and so could lose the alignment.
    size_t m_start;
};

TEST(UvcFrameConversionTest, EveryKernelPathGivesTheSameBytes)
{
    using Layout = FrameConvertTools::YuvLayout;
    using Order = FrameConvertTools::RgbOrder;
    // Fetched once, outside the loops, so that missing paths are printed once and not for each
    // combination.
    const std::vector<Path> paths = availableVectorPaths();
    for (Layout layout : {Layout::Yuyv, Layout::Uyvy}) {
        for (Order order : {Order::Rgb, Order::Bgr}) {
            for (uint64_t pixels : kKernelCounts) {
                std::vector<uint8_t> in = noise(pixels * 2 + (pixels & 1), uint32_t(pixels) + 5);
                in.resize(pixels * 2); // exact, so that a read past it is caught
                std::vector<uint8_t> scalar(pixels * 3);
                // The baseline depends on pixels, layout and order but not on path or offset, so
                // it is computed once per input. AllInputValuesMatchTheFormulaOnEveryPath ties the
                // scalar path itself to the formula.
                FrameConvertTools::packedYuvToRgb(in.data(), scalar.data(), pixels, layout, order, Path::Scalar);
                for (Path path : paths) {
                    for (unsigned offset : kOutputOffsets) {
                        SCOPED_TRACE(std::string(FrameConvertTools::pathName(path)) + " " + std::to_string(pixels) +
                                     " pixels at +" + std::to_string(offset));
                        // A new buffer for each run, so correct bytes left by an earlier path
                        // cannot hide a pixel this one skips.
                        GuardedOutput out(pixels * 3, offset);
                        FrameConvertTools::packedYuvToRgb(in.data(), out.data(), pixels, layout, order, path);
                        EXPECT_EQ(out.contents(), scalar);
                        EXPECT_TRUE(out.guardsIntact());
                    }
                }
            }
        }
    }
}

TEST(UvcFrameConversionTest, AllInputValuesMatchTheFormulaOnEveryPath)
{
    // Every (U, V) with two lumas that sweep 0..255: 65536 pairs.
    std::vector<uint8_t> in;
    // For a fixed u, u ^ v takes each value from 0 to 255 once as v runs, and so does 255 - v.
    // Each U thus meets the full luma range in both pixel positions.
    for (int u = 0; u < 256; ++u) {
        for (int v = 0; v < 256; ++v)
            in.insert(in.end(), {uint8_t(u ^ v), uint8_t(u), uint8_t(255 - v), uint8_t(v)});
    }
    // Two bytes per pixel: 65536 pairs are 262144 bytes and 131072 pixels.
    uint64_t pixels = in.size() / 2;
    std::vector<uint8_t> expected = reference(in, pixels, false, false);
    std::vector<Path> paths = availableVectorPaths();
    // Scalar has to match the formula here too, which justifies its use as the baseline elsewhere.
    paths.insert(paths.begin(), Path::Scalar);
    for (Path path : paths) {
        SCOPED_TRACE(FrameConvertTools::pathName(path));
        std::vector<uint8_t> out(pixels * 3);
        FrameConvertTools::packedYuvToRgb(in.data(), out.data(), pixels, FrameConvertTools::YuvLayout::Yuyv,
                                          FrameConvertTools::RgbOrder::Rgb, path);
        // Compared inside EXPECT_TRUE, so a mismatch is reported without printing vectors of
        // 393216 bytes.
        EXPECT_TRUE(out == expected);
    }
}

TEST(UvcFrameConversionTest, EveryKernelPathSplitsEvenAndOddBytes)
{
    std::vector<Path> paths = availableVectorPaths();
    paths.insert(paths.begin(), Path::Scalar);
    // Planes on the same and on different offsets past a 64-byte boundary: a streaming path
    // aligns both at once or, when it cannot, each on its own.
    const std::pair<unsigned, unsigned> planeOffsets[] = {{0, 0}, {3, 3}, {0, 16}, {16, 0}, {1, 40}, {63, 2}};
    for (uint64_t count : kKernelCounts) {
        // Exact sizes, so that a read past them is caught.
        std::vector<uint8_t> in = noise(count * 2, uint32_t(count) + 11);
        std::vector<uint8_t> evens(count), odds(count);
        // A plain loop gives the expected planes: for YUYV input the even bytes are luma and the
        // odd ones chroma.
        for (uint64_t i = 0; i < count; ++i) {
            evens[i] = in[2 * i];
            odds[i] = in[2 * i + 1];
        }
        for (Path path : paths) {
            for (auto [evenOffset, oddOffset] : planeOffsets) {
                SCOPED_TRACE(std::string(FrameConvertTools::pathName(path)) + " " + std::to_string(count) +
                             " pairs at +" + std::to_string(evenOffset) + ", +" + std::to_string(oddOffset));
                GuardedOutput even(count, evenOffset), odd(count, oddOffset);
                FrameConvertTools::evenAndOddBytes(in.data(), even.data(), odd.data(), count, path);
                EXPECT_EQ(even.contents(), evens);
                EXPECT_EQ(odd.contents(), odds);
                // The offsets are swapped against the combined call above, so the single-plane
                // kernels meet each plane at the other alignment as well.
                GuardedOutput one(count, oddOffset), other(count, evenOffset);
                FrameConvertTools::evenBytes(in.data(), one.data(), count, path);
                EXPECT_EQ(one.contents(), evens);
                FrameConvertTools::oddBytes(in.data(), other.data(), count, path);
                EXPECT_EQ(other.contents(), odds);
                EXPECT_TRUE(even.guardsIntact() && odd.guardsIntact() && one.guardsIntact() && other.guardsIntact());
            }
        }
    }
}

TEST(UvcFrameConversionTest, AutoStreamsOutputsLargerThanItsShareOfTheCache)
{
    // The largest output size, in bytes, that Auto still writes with ordinary stores; one byte
    // more moves it to a streaming path.
    const size_t share = FrameConvertTools::streamingFromBytes();
    bool vectors = false;
    for (Path path : kVectorPaths)
        vectors = vectors || FrameConvertTools::pathAvailable(path);
    EXPECT_FALSE(isStreaming(FrameConvertTools::bestPath(share)));
    // Without any vector path there is nothing to stream with, so the expectation follows what the
    // machine has.
    EXPECT_EQ(isStreaming(FrameConvertTools::bestPath(share + 1)), vectors);

    // Frames just above the share, through UvcFrame, into outputs off the store alignment (the
    // planes off by different amounts): the same bytes as the scalar path, nothing around them.
    const uint32_t width = 1920;
    // Enough rows for width x height x 2, the size of both planes together, to exceed the share.
    // With a share of 1000000, 1000000 / 3840 + 1 = 261 rows give 1002240 bytes. Setting the low
    // bit can only add a row, so the size stays above the share, and the RGB output at three bytes
    // per pixel is larger still.
    const uint32_t height = uint32_t(share / (width * 2) + 1) | 1; // odd, for a ragged end
    const uint64_t pixels = uint64_t(width) * height;
    std::vector<uint8_t> in = noise(pixels * 2, 77);
    UvcFrame frame = frameOver(in, width, height, UVC_FRAME_FORMAT_UYVY);

    GuardedOutput rgb(pixels * 3, 34);
    std::vector<uint8_t> scalar(pixels * 3);
    FrameConvertTools::packedYuvToRgb(in.data(), scalar.data(), pixels, FrameConvertTools::YuvLayout::Uyvy,
                                      FrameConvertTools::RgbOrder::Bgr, Path::Scalar);
    UvcFrame out = rgb.frame();
    ASSERT_EQ(UvcFrame::uvc_uyvy2bgr(&frame, &out), 0);
    EXPECT_TRUE(rgb.contents() == scalar);
    EXPECT_TRUE(rgb.guardsIntact());

    // The same noise is relabelled, because the plane split accepts YUYV only; random bytes are
    // equally valid in either layout.
    frame.m_frameFormat = UVC_FRAME_FORMAT_YUYV;
    GuardedOutput luma(pixels, 16), chroma(pixels, 48);
    UvcFrame y = luma.frame(), uv = chroma.frame();
    ASSERT_EQ(UvcFrame::uvc_yuyv2y_uv(&frame, &y, &uv), 0);
    // Collected into one flag, so a mismatch gives one failure instead of one per pixel.
    bool same = true;
    std::vector<uint8_t> lumaBytes = luma.contents(), chromaBytes = chroma.contents();
    for (uint64_t i = 0; i < pixels; ++i)
        same = same && lumaBytes[i] == in[2 * i] && chromaBytes[i] == in[2 * i + 1];
    EXPECT_TRUE(same);
    EXPECT_TRUE(luma.guardsIntact() && chroma.guardsIntact());
}

TEST(UvcFrameConversionTest, CallerBufferTooSmallTouchesNothing)
{
    for (const ConversionInfo& conv : kConversions) {
        SCOPED_TRACE(conv.name);
        std::vector<uint8_t> in = noise(6 * 4 * 2, 3);
        UvcFrame frame = frameOver(in, 6, 4, conv.input);
        std::vector<uint8_t> bytes(6 * 4 * 3, 0xAA);
        // 9x9 and MJPEG, with the step and sequence set below, differ from what a successful
        // conversion would write, so an early write to any of these fields is seen.
        UvcFrame out = frameOver(bytes, 9, 9, UVC_FRAME_FORMAT_MJPEG);
        // Claims 71 bytes where 6 x 4 x 3 = 72 are needed. The vector really holds 72, so a write
        // despite the refusal would land in it and show.
        out.m_dataBytes = bytes.size() - 1;
        out.m_step = 77;
        out.m_sequence = 7;
        EXPECT_EQ(conv.convert(&frame, &out), UvcFrame::kErrorNoMemory);
        EXPECT_EQ(bytes, std::vector<uint8_t>(bytes.size(), 0xAA));
        EXPECT_EQ(out.m_width, 9u);
        EXPECT_EQ(out.m_height, 9u);
        EXPECT_EQ(out.m_frameFormat, UVC_FRAME_FORMAT_MJPEG);
        EXPECT_EQ(out.m_step, 77u);
        EXPECT_EQ(out.m_sequence, 7u);
        EXPECT_EQ(out.m_dataBytes, bytes.size() - 1);
    }
}

TEST(UvcFrameConversionTest, CallerBufferTooSmallForPlanesAndCopiesTouchesNothing)
{
    std::vector<uint8_t> yuyv = noise(6 * 4 * 2, 5);
    std::vector<uint8_t> rgb = noise(6 * 4 * 3, 6);
    struct Case {
        const char* name;
        int (*convert)(const UvcFrame*, UvcFrame*);
        std::vector<uint8_t>* input;
        UvcFrameFormat format;
        // Output bytes for 6 x 4 pixels: one per pixel for a plane, three for the RGB copy.
        size_t needed;
    } cases[] = {
        {"luma", UvcFrame::uvc_yuyv2y, &yuyv, UVC_FRAME_FORMAT_YUYV, 6 * 4},
        {"chroma", UvcFrame::uvc_yuyv2uv, &yuyv, UVC_FRAME_FORMAT_YUYV, 6 * 4},
        {"rgb copy", UvcFrame::uvc_any2rgb, &rgb, UVC_FRAME_FORMAT_RGB, 6 * 4 * 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UvcFrame frame = frameOver(*c.input, 6, 4, c.format);
        std::vector<uint8_t> bytes(c.needed, 0xAA);
        UvcFrame out = frameOver(bytes, 9, 9, UVC_FRAME_FORMAT_MJPEG);
        out.m_dataBytes = c.needed - 1;
        EXPECT_EQ(c.convert(&frame, &out), UvcFrame::kErrorNoMemory);
        EXPECT_EQ(bytes, std::vector<uint8_t>(c.needed, 0xAA));
        EXPECT_EQ(out.m_width, 9u);
        EXPECT_EQ(out.m_frameFormat, UVC_FRAME_FORMAT_MJPEG);
        EXPECT_EQ(out.m_dataBytes, c.needed - 1);
        // Exactly large enough: converted.
        out.m_dataBytes = c.needed;
        // Uses the frame from the refused call again, so that call must also have left it fit for
        // use.
        EXPECT_EQ(c.convert(&frame, &out), 0);
        EXPECT_EQ(out.m_width, 6u);
    }
}

TEST(UvcFrameConversionTest, LargerCallerBufferKeepsItsTail)
{
    std::vector<uint8_t> in = noise(5 * 2, 9);
    std::vector<uint8_t> bytes(5 * 3 + 10, 0xAA);
    UvcFrame frame = frameOver(in, 5, 1, UVC_FRAME_FORMAT_UYVY);
    UvcFrame out = frameOver(bytes, 0, 0, UVC_FRAME_FORMAT_ANY);
    ASSERT_EQ(UvcFrame::uvc_uyvy2bgr(&frame, &out), 0);
    // A caller's frame keeps its capacity of 25 here although only 5 x 3 = 15 bytes were written.
    // The used length has to be worked out from the dimensions.
    EXPECT_EQ(out.m_dataBytes, bytes.size());
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 15), reference(in, 5, true, true));
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 15, bytes.end()), std::vector<uint8_t>(10, 0xAA));
}

TEST(UvcFrameConversionTest, WrongInputTouchesNothing)
{
    std::vector<uint8_t> small(16, 0x80);
    struct Case {
        const char* name;
        UvcFrameFormat format;
        uint32_t width, height;
        // The size the frame claims, whatever the 16-byte vector holds. With SIZE_MAX an input
        // length check passes, so the output size calculation has to refuse the call before data
        // is touched.
        size_t dataBytes;
        bool nullData;
        int expected;
    } cases[] = {
        {"wrong format", UVC_FRAME_FORMAT_MJPEG, 4, 2, 16, false, UvcFrame::kErrorWrongInput},
        {"input one byte short", UVC_FRAME_FORMAT_YUYV, 4, 2, 15, false, UvcFrame::kErrorWrongInput},
        {"no input data", UVC_FRAME_FORMAT_YUYV, 4, 2, 16, true, UvcFrame::kErrorWrongInput},
        // 65536 x 65536 x 2 is 0 in 32 bits.
        {"size that wraps 32 bits", UVC_FRAME_FORMAT_YUYV, 65536, 65536, 16, false, UvcFrame::kErrorWrongInput},
        {"input size that wraps 64 bits", UVC_FRAME_FORMAT_YUYV, 0xFFFFFFFF, 0xFFFFFFFF, SIZE_MAX, false,
         UvcFrame::kErrorWrongInput},
        // 3 x 2^61 pixels: the input's size (x 2) fits in 64 bits, the output's (x 3) does not.
        {"output size that wraps 64 bits", UVC_FRAME_FORMAT_YUYV, 0xC0000000, 0x80000000, SIZE_MAX, false,
         UvcFrame::kErrorNoMemory},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UvcFrame frame = frameOver(small, c.width, c.height, c.format);
        frame.m_dataBytes = c.dataBytes;
        if (c.nullData)
            frame.m_data = nullptr;
        UvcFrame* out = UvcFrame::uvc_allocate_frame(0);
        std::vector<int (*)(const UvcFrame*, UvcFrame*)> conversions = {UvcFrame::uvc_yuyv2rgb,
                                                                         UvcFrame::uvc_yuyv2bgr};
        // The planes are left out of the case expecting kErrorNoMemory: they need one byte per
        // pixel, and 3 x 2^61 does not wrap 64 bits.
        if (c.expected == UvcFrame::kErrorWrongInput) {
            conversions.push_back(UvcFrame::uvc_yuyv2y);
            conversions.push_back(UvcFrame::uvc_yuyv2uv);
        }
        // One output serves all the conversions in turn, so each refusal must leave it as newly
        // allocated for the next.
        for (auto convert : conversions) {
            EXPECT_EQ(convert(&frame, out), c.expected);
            EXPECT_EQ(out->m_data, nullptr);
            EXPECT_EQ(out->m_width, 0u);
            EXPECT_EQ(out->m_frameFormat, UVC_FRAME_FORMAT_ANY);
        }
        UvcFrame::uvc_free_frame(out);
    }
    UvcFrame frame = frameOver(small, 4, 2, UVC_FRAME_FORMAT_YUYV);
    UvcFrame* out = UvcFrame::uvc_allocate_frame(0);
    EXPECT_EQ(UvcFrame::uvc_uyvy2rgb(&frame, out), UvcFrame::kErrorWrongInput);
    // Conversion in place is refused: the output has three bytes per pixel against the input's
    // two.
    EXPECT_EQ(UvcFrame::uvc_yuyv2rgb(&frame, &frame), UvcFrame::kErrorWrongInput);
    EXPECT_EQ(UvcFrame::uvc_yuyv2rgb(nullptr, out), UvcFrame::kErrorWrongInput);
    EXPECT_EQ(UvcFrame::uvc_yuyv2rgb(&frame, nullptr), UvcFrame::kErrorWrongInput);
    UvcFrame::uvc_free_frame(out);
}

TEST(UvcFrameConversionTest, LibraryBufferIsSizedOnceAndReused)
{
    std::vector<uint8_t> in = noise(8 * 2 * 2, 4);
    UvcFrame frame = frameOver(in, 8, 2, UVC_FRAME_FORMAT_YUYV);
    // Starts larger than needed, to show that a library-owned frame reports the size in use, 8 x 2
    // x 3 = 48, and not its earlier 1000.
    UvcFrame* out = UvcFrame::uvc_allocate_frame(1000);
    ASSERT_EQ(UvcFrame::uvc_yuyv2rgb(&frame, out), 0);
    EXPECT_EQ(out->m_dataBytes, 48u);
    // Taken after the first conversion has settled the size. The second needs the same 48 bytes
    // and must keep the buffer.
    void* data = out->m_data;
    ASSERT_EQ(UvcFrame::uvc_yuyv2bgr(&frame, out), 0);
    EXPECT_EQ(out->m_data, data);
    UvcFrame::uvc_free_frame(out);
}

TEST(UvcFrameConversionTest, LumaAndChroma)
{
    struct Case {
        uint32_t width, height;
    } sizes[] = {{1, 1}, {3, 1}, {8, 1}, {8, 2}, {17, 1}, {37, 3}};
    for (const Case& s : sizes) {
        SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height));
        size_t pixels = size_t(s.width) * s.height;
        std::vector<uint8_t> in(pixels * 2);
        // Each byte holds its own index. The largest size, 37x3, has 222 bytes, so the values are
        // distinct and a misplaced sample cannot go unnoticed.
        for (size_t i = 0; i < in.size(); ++i)
            in[i] = static_cast<uint8_t>(i);
        std::vector<uint8_t> evens, odds;
        for (size_t i = 0; i < pixels; ++i) {
            evens.push_back(static_cast<uint8_t>(2 * i));
            odds.push_back(static_cast<uint8_t>(2 * i + 1));
        }
        UvcFrame frame = frameOver(in, s.width, s.height, UVC_FRAME_FORMAT_YUYV);
        // Checks one plane, whoever owns it. A plane is reported as GRAY8 with a step equal to the
        // width, one byte per sample, for chroma as well as luma.
        auto expectPlane = [&](const UvcFrame* out, const std::vector<uint8_t>& plane) {
            EXPECT_EQ(out->m_frameFormat, UVC_FRAME_FORMAT_GRAY8);
            EXPECT_EQ(out->m_width, s.width);
            EXPECT_EQ(out->m_height, s.height);
            EXPECT_EQ(out->m_step, s.width);
            EXPECT_EQ(out->m_sequence, 42u);
            // Guards the read below. Inside a lambda a failed ASSERT leaves only the lambda, and
            // the test goes on.
            ASSERT_EQ(out->m_dataBytes, pixels);
            const uint8_t* data = static_cast<const uint8_t*>(out->m_data);
            EXPECT_EQ(std::vector<uint8_t>(data, data + pixels), plane);
        };
        for (bool chroma : {false, true}) {
            UvcFrame* out = UvcFrame::uvc_allocate_frame(0);
            ASSERT_EQ((chroma ? UvcFrame::uvc_yuyv2uv : UvcFrame::uvc_yuyv2y)(&frame, out), 0);
            expectPlane(out, chroma ? odds : evens);
            UvcFrame::uvc_free_frame(out);
        }
        // Both in one pass, into a library-owned frame of another size and a caller's buffer.
        UvcFrame* luma = UvcFrame::uvc_allocate_frame(3);
        std::vector<uint8_t> chromaBytes(pixels + 4, 0xAA);
        UvcFrame chroma = frameOver(chromaBytes, 0, 0, UVC_FRAME_FORMAT_ANY);
        ASSERT_EQ(UvcFrame::uvc_yuyv2y_uv(&frame, luma, &chroma), 0);
        expectPlane(luma, evens);
        // The caller-owned frame still reports pixels + 4, so it is cut to the used length for the
        // exact size check in expectPlane.
        chroma.m_dataBytes = pixels;
        expectPlane(&chroma, odds);
        EXPECT_EQ(std::vector<uint8_t>(chromaBytes.begin() + pixels, chromaBytes.end()),
                  std::vector<uint8_t>(4, 0xAA));
        UvcFrame::uvc_free_frame(luma);
    }
    // 8 bytes are the right amount for 2x2, so the format is the one reason left to refuse the
    // frame.
    std::vector<uint8_t> uyvy(8);
    UvcFrame frame = frameOver(uyvy, 2, 2, UVC_FRAME_FORMAT_UYVY);
    UvcFrame* out = UvcFrame::uvc_allocate_frame(0);
    UvcFrame* other = UvcFrame::uvc_allocate_frame(0);
    EXPECT_EQ(UvcFrame::uvc_yuyv2y(&frame, out), UvcFrame::kErrorWrongInput);
    EXPECT_EQ(UvcFrame::uvc_yuyv2uv(&frame, out), UvcFrame::kErrorWrongInput);
    EXPECT_EQ(UvcFrame::uvc_yuyv2y_uv(&frame, out, other), UvcFrame::kErrorWrongInput);
    UvcFrame::uvc_free_frame(other);
    UvcFrame::uvc_free_frame(out);
}

TEST(UvcFrameConversionTest, BothPlanesFailTogether)
{
    std::vector<uint8_t> in = noise(6 * 4 * 2, 12);
    UvcFrame frame = frameOver(in, 6, 4, UVC_FRAME_FORMAT_YUYV);
    // 5 bytes, so success would need it to grow to 24. The checks on its pointer and size below
    // then show that it is not resized before the other output has been accepted.
    UvcFrame* library = UvcFrame::uvc_allocate_frame(5);
    void* libraryData = library->m_data;
    std::vector<uint8_t> small(6 * 4 - 1, 0xAA);
    UvcFrame caller = frameOver(small, 9, 9, UVC_FRAME_FORMAT_MJPEG);
    // A caller's buffer one byte short, as either plane: neither output changes.
    EXPECT_EQ(UvcFrame::uvc_yuyv2y_uv(&frame, library, &caller), UvcFrame::kErrorNoMemory);
    EXPECT_EQ(UvcFrame::uvc_yuyv2y_uv(&frame, &caller, library), UvcFrame::kErrorNoMemory);
    EXPECT_EQ(library->m_data, libraryData);
    EXPECT_EQ(library->m_dataBytes, 5u);
    EXPECT_EQ(library->m_frameFormat, UVC_FRAME_FORMAT_ANY);
    EXPECT_EQ(small, std::vector<uint8_t>(6 * 4 - 1, 0xAA));
    EXPECT_EQ(caller.m_width, 9u);
    EXPECT_EQ(caller.m_frameFormat, UVC_FRAME_FORMAT_MJPEG);
    // The same frame twice, the input as an output, or a missing output: wrong input.
    EXPECT_EQ(UvcFrame::uvc_yuyv2y_uv(&frame, library, library), UvcFrame::kErrorWrongInput);
    EXPECT_EQ(UvcFrame::uvc_yuyv2y_uv(&frame, &frame, library), UvcFrame::kErrorWrongInput);
    EXPECT_EQ(UvcFrame::uvc_yuyv2y_uv(&frame, library, &frame), UvcFrame::kErrorWrongInput);
    EXPECT_EQ(UvcFrame::uvc_yuyv2y_uv(&frame, nullptr, library), UvcFrame::kErrorWrongInput);
    EXPECT_EQ(UvcFrame::uvc_yuyv2y_uv(&frame, library, nullptr), UvcFrame::kErrorWrongInput);
    EXPECT_EQ(UvcFrame::uvc_yuyv2y_uv(nullptr, library, &caller), UvcFrame::kErrorWrongInput);
    // Checked again, because the wrong-input calls must not have replaced the buffer either.
    EXPECT_EQ(library->m_data, libraryData);
    UvcFrame::uvc_free_frame(library);
}

TEST(UvcFrameConversionTest, AnyToRgbAndBgr)
{
    // A grey pair and the "U and V apart" pair of kPairs. uyvy holds the same pixels in the other
    // layout, so both must give the same colours.
    std::vector<uint8_t> yuyv = {128, 128, 128, 128, 100, 200, 150, 50};
    std::vector<uint8_t> uyvy = {128, 128, 128, 128, 200, 100, 50, 150};
    std::vector<uint8_t> rgb = {1, 2, 3, 4, 5, 6};
    std::vector<uint8_t> jpeg(16, 0xFF);
    struct Case {
        const char* name;
        std::vector<uint8_t>* bytes;
        UvcFrameFormat format;
        // Picks the conversion from the input's m_frameFormat; a format already matching the
        // target is copied byte for byte.
        int (*any)(const UvcFrame*, UvcFrame*);
        int expected;
        std::vector<uint8_t> output;
        UvcFrameFormat outputFormat;
    } cases[] = {
        {"yuyv to rgb", &yuyv, UVC_FRAME_FORMAT_YUYV, UvcFrame::uvc_any2rgb, 0,
         {128, 128, 128, 128, 128, 128, 0, 130, 227, 40, 180, 255}, UVC_FRAME_FORMAT_RGB},
        {"uyvy to rgb", &uyvy, UVC_FRAME_FORMAT_UYVY, UvcFrame::uvc_any2rgb, 0,
         {128, 128, 128, 128, 128, 128, 0, 130, 227, 40, 180, 255}, UVC_FRAME_FORMAT_RGB},
        {"yuyv to bgr", &yuyv, UVC_FRAME_FORMAT_YUYV, UvcFrame::uvc_any2bgr, 0,
         {128, 128, 128, 128, 128, 128, 227, 130, 0, 255, 180, 40}, UVC_FRAME_FORMAT_BGR},
        {"uyvy to bgr", &uyvy, UVC_FRAME_FORMAT_UYVY, UvcFrame::uvc_any2bgr, 0,
         {128, 128, 128, 128, 128, 128, 227, 130, 0, 255, 180, 40}, UVC_FRAME_FORMAT_BGR},
        {"rgb is duplicated", &rgb, UVC_FRAME_FORMAT_RGB, UvcFrame::uvc_any2rgb, 0, rgb, UVC_FRAME_FORMAT_RGB},
        {"bgr is duplicated", &rgb, UVC_FRAME_FORMAT_BGR, UvcFrame::uvc_any2bgr, 0, rgb, UVC_FRAME_FORMAT_BGR},
        {"bgr to rgb is not supported", &rgb, UVC_FRAME_FORMAT_BGR, UvcFrame::uvc_any2rgb,
         UvcFrame::kErrorNotSupported, {}, UVC_FRAME_FORMAT_ANY},
        {"mjpeg to rgb is not supported", &jpeg, UVC_FRAME_FORMAT_MJPEG, UvcFrame::uvc_any2rgb,
         UvcFrame::kErrorNotSupported, {}, UVC_FRAME_FORMAT_ANY},
        {"gray to bgr is not supported", &jpeg, UVC_FRAME_FORMAT_GRAY8, UvcFrame::uvc_any2bgr,
         UvcFrame::kErrorNotSupported, {}, UVC_FRAME_FORMAT_ANY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UvcFrame frame = frameOver(*c.bytes, 2, 2, c.format);
        // The rgb vector holds 6 bytes, two pixels, so the 2x2 frame made above is cut to 2x1 with
        // a step of 2 x 3.
        if (c.format == UVC_FRAME_FORMAT_RGB || c.format == UVC_FRAME_FORMAT_BGR) {
            frame.m_width = 2;
            frame.m_height = 1;
            frame.m_step = 6;
        }
        UvcFrame* out = UvcFrame::uvc_allocate_frame(0);
        EXPECT_EQ(c.any(&frame, out), c.expected);
        const uint8_t* data = static_cast<const uint8_t*>(out->m_data);
        // After an unsupported conversion the output still has no data and size 0, so the range is
        // empty and equals the empty expected output.
        EXPECT_EQ(std::vector<uint8_t>(data, data + out->m_dataBytes), c.output);
        EXPECT_EQ(out->m_frameFormat, c.outputFormat);
        if (c.expected == 0) {
            EXPECT_EQ(out->m_step, 6u);
            EXPECT_EQ(out->m_sequence, 42u);
            EXPECT_EQ(out->m_source, c.bytes);
        }
        UvcFrame::uvc_free_frame(out);
    }
}

TEST(UvcFrameTest, AllocateEnsureFree)
{
    UvcFrame* empty = UvcFrame::uvc_allocate_frame(0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->m_data, nullptr);
    EXPECT_EQ(empty->m_dataBytes, 0u);
    EXPECT_TRUE(empty->m_libraryOwnsData);
    EXPECT_EQ(empty->m_frameFormat, UVC_FRAME_FORMAT_ANY);

    UvcFrame* frame = UvcFrame::uvc_allocate_frame(100);
    ASSERT_NE(frame, nullptr);
    ASSERT_NE(frame->m_data, nullptr);
    EXPECT_EQ(frame->m_dataBytes, 100u);
    const uint8_t* data = static_cast<const uint8_t*>(frame->m_data);
    // A newly allocated buffer is zeroed.
    EXPECT_EQ(std::vector<uint8_t>(data, data + 100), std::vector<uint8_t>(100, 0));

    EXPECT_EQ(UvcFrame::uvc_ensure_frame_size(frame, 100), 0);
    // Asking for the current size keeps the buffer. This is compared before the growth to 5000,
    // which can bring a new address.
    EXPECT_EQ(frame->m_data, data);
    EXPECT_EQ(UvcFrame::uvc_ensure_frame_size(frame, 5000), 0);
    EXPECT_EQ(frame->m_dataBytes, 5000u);
    std::memset(frame->m_data, 1, 5000); // the whole buffer is there
    EXPECT_EQ(UvcFrame::uvc_ensure_frame_size(frame, 10), 0);
    EXPECT_EQ(frame->m_dataBytes, 10u);
    // Size 0 is a valid request for a library-owned frame, unlike for the caller's frame without
    // data further down.
    EXPECT_EQ(UvcFrame::uvc_ensure_frame_size(frame, 0), 0);
    EXPECT_EQ(frame->m_dataBytes, 0u);
    EXPECT_EQ(UvcFrame::uvc_ensure_frame_size(empty, 64), 0);
    EXPECT_EQ(empty->m_dataBytes, 64u);

    std::vector<uint8_t> bytes(32);
    UvcFrame caller = frameOver(bytes, 4, 4, UVC_FRAME_FORMAT_YUYV);
    EXPECT_EQ(UvcFrame::uvc_ensure_frame_size(&caller, 32), 0);
    EXPECT_EQ(UvcFrame::uvc_ensure_frame_size(&caller, 16), 0);
    EXPECT_EQ(caller.m_dataBytes, 32u); // a caller's buffer keeps its size
    EXPECT_EQ(UvcFrame::uvc_ensure_frame_size(&caller, 33), UvcFrame::kErrorNoMemory);
    // A caller-owned frame without data is refused even for 0 bytes, since the library does not
    // allocate on the caller's behalf.
    caller.m_data = nullptr;
    EXPECT_EQ(UvcFrame::uvc_ensure_frame_size(&caller, 0), UvcFrame::kErrorNoMemory);
    EXPECT_EQ(UvcFrame::uvc_ensure_frame_size(nullptr, 0), UvcFrame::kErrorNoMemory);

    UvcFrame::uvc_free_frame(frame);
    UvcFrame::uvc_free_frame(empty);
    // Freeing null is allowed and does nothing that the test would notice.
    UvcFrame::uvc_free_frame(nullptr);
}

TEST(UvcFrameTest, Duplicate)
{
    std::vector<uint8_t> bytes = noise(24, 8);
    UvcFrame in = frameOver(bytes, 4, 3, UVC_FRAME_FORMAT_YUYV);
    in.m_step = 8;
    // Starts at 3 bytes, so the copy has to grow the buffer to the input's 24.
    UvcFrame* out = UvcFrame::uvc_allocate_frame(3);
    ASSERT_EQ(UvcFrame::uvc_duplicate_frame(&in, out), 0);
    EXPECT_EQ(out->m_dataBytes, 24u);
    const uint8_t* data = static_cast<const uint8_t*>(out->m_data);
    EXPECT_EQ(std::vector<uint8_t>(data, data + 24), bytes);
    EXPECT_EQ(out->m_width, 4u);
    EXPECT_EQ(out->m_height, 3u);
    EXPECT_EQ(out->m_frameFormat, UVC_FRAME_FORMAT_YUYV);
    EXPECT_EQ(out->m_step, 8u);
    EXPECT_EQ(out->m_sequence, 42u);
    EXPECT_EQ(out->m_captureTime.tv_usec, 123456);
    EXPECT_EQ(out->m_source, &bytes);
    UvcFrame::uvc_free_frame(out);

    // One byte short of the 24 needed: the copy must fail with neither the bytes nor the format
    // changed.
    std::vector<uint8_t> small(23, 0xAA);
    UvcFrame caller = frameOver(small, 1, 1, UVC_FRAME_FORMAT_GRAY8);
    EXPECT_EQ(UvcFrame::uvc_duplicate_frame(&in, &caller), UvcFrame::kErrorNoMemory);
    EXPECT_EQ(small, std::vector<uint8_t>(23, 0xAA));
    EXPECT_EQ(caller.m_frameFormat, UVC_FRAME_FORMAT_GRAY8);
}

} // namespace
