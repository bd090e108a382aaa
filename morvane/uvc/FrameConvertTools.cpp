/*
 * Converts packed 4:2:2 YUV to RGB or BGR, and separates interleaved bytes into their even and odd
 * streams. Each public call has tableFor turn the requested path into a kernel table; the vector
 * kernel does as many whole steps as fit and returns its progress, and scalar code continues from
 * there. Without a table the scalar code starts at 0 and does everything, so it also defines the
 * result for short inputs and tails.
 */
#include "morvane/uvc/FrameConvertTools.h"

#include "morvane/uvc/FrameConvertKernels.h"

#include <initializer_list>

namespace {

using YuvLayout = FrameConvertTools::YuvLayout;
using RgbOrder = FrameConvertTools::RgbOrder;
using Path = FrameConvertTools::Path;
using namespace FrameConvertKernels;

// y + delta lies in -227 .. 481 (the deltas' extremes are (29049 * -128) >> 14 and
// (29049 * 127) >> 14); a table clamps it with one load.
constexpr int kClampLow = 227;
// Entry i stands for the value i - 227: entries 0 to 226 hold 0, entries 227 to 482 hold 0 to 255,
// and the rest hold 255.
struct ClampTable {
    uint8_t values[kClampLow + 256 + 227];
    constexpr ClampTable() : values()
    {
        for (int i = 0; i < int(sizeof values); ++i) {
            int x = i - kClampLow;
            values[i] = static_cast<uint8_t>(x < 0 ? 0 : (x > 255 ? 255 : x));
        }
    }
};
constexpr ClampTable kClamp;
// The shift rounds down, so -226.9 becomes -227, which is exactly entry 0. Changing a coefficient
// can break this bound.
static_assert(((kUb * -128) >> 14) >= -kClampLow, "clamp table too short below 0");
static_assert(255 + ((kUb * 127) >> 14) < int(sizeof kClamp.values) - kClampLow, "clamp table too short above 255");

inline uint8_t clampByte(int x)
{
    return kClamp.values[x + kClampLow];
}

// Converts one pixel pair: two lumas sharing U and V.
template <RgbOrder kOrder>
inline void pairToRgb(int y0, int y1, int u, int v, uint8_t* out)
{
    u -= 128;
    v -= 128;
    // The shift divides by 16384, so kVr stands for about 1.403: v = 255 gives 127 * 22987 >> 14 =
    // 178. Green adds both products before its shift and so is rounded only once.
    int dr = (kVr * v) >> 14;
    int dg = (kUg * u + kVg * v) >> 14;
    int db = (kUb * u) >> 14;
    int first = kOrder == RgbOrder::Rgb ? dr : db;
    int last = kOrder == RgbOrder::Rgb ? db : dr;
    out[0] = clampByte(y0 + first);
    out[1] = clampByte(y0 + dg);
    out[2] = clampByte(y0 + last);
    out[3] = clampByte(y1 + first);
    out[4] = clampByte(y1 + dg);
    out[5] = clampByte(y1 + last);
}

template <YuvLayout kLayout, RgbOrder kOrder>
inline void pairAt(const uint8_t* in, uint8_t* out)
{
    if (kLayout == YuvLayout::Yuyv)
        pairToRgb<kOrder>(in[0], in[2], in[1], in[3], out);
    else
        pairToRgb<kOrder>(in[1], in[3], in[0], in[2], out);
}

// The pixels from `done` (even) on: 8 pixels (4 pairs) per step, then single pairs, then a lone
// last pixel.
template <YuvLayout kLayout, RgbOrder kOrder>
void convertScalar(const uint8_t* in, uint8_t* out, uint64_t pixels, uint64_t done)
{
    uint64_t pairs = pixels / 2;
    uint64_t pair = done / 2;
    // A pair takes 4 bytes in and 6 bytes out, which gives the offsets here. An odd `done` would
    // be rounded down and its last pixel converted again.
    for (; pair + 4 <= pairs; pair += 4) {
        const uint8_t* from = in + 4 * pair;
        uint8_t* to = out + 6 * pair;
        pairAt<kLayout, kOrder>(from, to);
        pairAt<kLayout, kOrder>(from + 4, to + 6);
        pairAt<kLayout, kOrder>(from + 8, to + 12);
        pairAt<kLayout, kOrder>(from + 12, to + 18);
    }
    for (; pair < pairs; ++pair)
        pairAt<kLayout, kOrder>(in + 4 * pair, out + 6 * pair);
    // A lone pixel has only two input bytes, its luma and the U of its pair. V is taken as 128,
    // which adds no colour, and nothing past the input is read. With 5 pixels, last is in + 8 and
    // to is out + 12.
    if (pixels & 1) {
        const uint8_t* last = in + 4 * pairs;
        // pairToRgb writes two pixels; the scratch array keeps the unwanted second one from
        // running past the end of the output.
        uint8_t rgb[6];
        if (kLayout == YuvLayout::Yuyv)
            pairToRgb<kOrder>(last[0], 0, last[1], 128, rgb);
        else
            pairToRgb<kOrder>(last[1], 0, last[0], 128, rgb);
        uint8_t* to = out + 6 * pairs;
        to[0] = rgb[0];
        to[1] = rgb[1];
        to[2] = rgb[2];
    }
}

using ScalarConvert = void (*)(const uint8_t*, uint8_t*, uint64_t, uint64_t);
// Indexed like Table::convert, layout first and then order, so packedYuvToRgb can use one pair of
// indices for both.
constexpr ScalarConvert kScalarConvert[2][2] = {
    {convertScalar<YuvLayout::Yuyv, RgbOrder::Rgb>, convertScalar<YuvLayout::Yuyv, RgbOrder::Bgr>},
    {convertScalar<YuvLayout::Uyvy, RgbOrder::Rgb>, convertScalar<YuvLayout::Uyvy, RgbOrder::Bgr>},
};

bool cpuHas(Path path)
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    switch (path) {
    // The table is checked as well as the processor, so a path counts as available only when the
    // build contains its kernels.
    case Path::Ssse3: return ssse3Table() && __builtin_cpu_supports("ssse3");
    case Path::Avx2: return avx2Table() && __builtin_cpu_supports("avx2");
    case Path::Auto:
    case Path::Scalar: return true;
    }
    return false;
#else
    return path == Path::Auto || path == Path::Scalar;
#endif
}

// The vector kernels of `path` (Auto or unavailable: the best there is); null for Scalar.
const Table* tableFor(Path path)
{
    // An unavailable path falls back to the best one and not straight to scalar: Avx2 asked for on
    // a processor with only SSSE3 gives Ssse3. After this line path is never Auto.
    if (path == Path::Auto || !FrameConvertTools::pathAvailable(path))
        path = FrameConvertTools::bestPath();
    switch (path) {
    case Path::Ssse3: return ssse3Table();
    case Path::Avx2: return avx2Table();
    case Path::Auto:
    case Path::Scalar: break;
    }
    return nullptr;
}

// A null even or odd means that stream is not wanted; at least one must be given, because the
// kernel choice takes a null even to mean that odd is present.
void split(const uint8_t* in, uint8_t* even, uint8_t* odd, uint64_t count, Path path)
{
    uint64_t i = 0;
    if (const Table* table = tableFor(path))
        i = table->split[even && odd ? kBothPlanes : (even ? kLumaOnly : kChromaOnly)](in, even, odd, count);
    for (; i < count; ++i) {
        if (even)
            even[i] = in[2 * i];
        if (odd)
            odd[i] = in[2 * i + 1];
    }
}

} // namespace

bool FrameConvertTools::pathAvailable(Path path)
{
    // Function statics run the processor check once, on the first call, even when several threads
    // arrive together.
    static const bool ssse3 = cpuHas(Path::Ssse3);
    static const bool avx2 = cpuHas(Path::Avx2);
    switch (path) {
    case Path::Ssse3: return ssse3;
    case Path::Avx2: return avx2;
    case Path::Auto:
    case Path::Scalar: return true;
    }
    return false;
}

FrameConvertTools::Path FrameConvertTools::bestPath()
{
    // Widest first, since the first available path wins.
    for (Path path : {Path::Avx2, Path::Ssse3}) {
        if (pathAvailable(path))
            return path;
    }
    return Path::Scalar;
}

const char* FrameConvertTools::pathName(Path path)
{
    switch (path) {
    case Path::Auto: return "auto";
    case Path::Scalar: return "scalar";
    case Path::Ssse3: return "ssse3";
    case Path::Avx2: return "avx2";
    }
    // Reached only by a value outside the enumeration.
    return "?";
}

void FrameConvertTools::packedYuvToRgb(const uint8_t* in, uint8_t* out, uint64_t pixels, YuvLayout layout,
                                       RgbOrder order, Path path)
{
    const int l = layout == YuvLayout::Yuyv ? 0 : 1;
    const int o = order == RgbOrder::Rgb ? 0 : 1;
    uint64_t done = 0;
    if (const Table* table = tableFor(path))
        done = table->convert[l][o](in, out, pixels);
    // Runs even after a kernel: with `done` equal to an even pixel count it does nothing, and an
    // odd count always leaves it the last pixel.
    kScalarConvert[l][o](in, out, pixels, done);
}

void FrameConvertTools::evenBytes(const uint8_t* in, uint8_t* out, uint64_t count, Path path)
{
    split(in, out, nullptr, count, path);
}

void FrameConvertTools::oddBytes(const uint8_t* in, uint8_t* out, uint64_t count, Path path)
{
    split(in, nullptr, out, count, path);
}

void FrameConvertTools::evenAndOddBytes(const uint8_t* in, uint8_t* even, uint8_t* odd, uint64_t count,
                                        Path path)
{
    split(in, even, odd, count, path);
}
