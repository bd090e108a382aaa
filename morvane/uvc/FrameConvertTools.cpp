#include "morvane/uvc/FrameConvertTools.h"

#include "morvane/uvc/FrameConvertCache.h"
#include "morvane/uvc/FrameConvertKernels.h"

#include <algorithm>

#include <cstdint>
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

// The instruction set and the kind of store of a path.
enum class Isa { None, Ssse3, Avx2, Avx512 };

struct PathInfo {
    Path path;
    const char* name;
    Isa isa;
    bool streaming;
};

constexpr PathInfo kPaths[] = {
    {Path::Auto, "auto", Isa::None, false},
    {Path::Scalar, "scalar", Isa::None, false},
    {Path::Ssse3, "ssse3", Isa::Ssse3, false},
    {Path::Avx2, "avx2", Isa::Avx2, false},
    {Path::Avx512, "avx512", Isa::Avx512, false},
    {Path::Ssse3Streaming, "ssse3-streaming", Isa::Ssse3, true},
    {Path::Avx2Streaming, "avx2-streaming", Isa::Avx2, true},
    {Path::Avx512Streaming, "avx512-streaming", Isa::Avx512, true},
};

const PathInfo& infoOf(Path path)
{
    for (const PathInfo& info : kPaths) {
        if (info.path == path)
            return info;
    }
    return kPaths[0];
}

const Table* tableOf(Isa isa, bool streaming)
{
    switch (isa) {
    case Isa::Ssse3: return ssse3Table(streaming);
    case Isa::Avx2: return avx2Table(streaming);
    case Isa::Avx512: return avx512Table(streaming);
    case Isa::None: break;
    }
    return nullptr;
}

bool cpuHas(Isa isa)
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    switch (isa) {
    case Isa::Ssse3: return __builtin_cpu_supports("ssse3");
    case Isa::Avx2: return __builtin_cpu_supports("avx2");
    case Isa::Avx512: return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    case Isa::None: break;
    }
    return true;
#else
    return isa == Isa::None;
#endif
}

bool isaAvailable(Isa isa)
{
    static const bool ssse3 = tableOf(Isa::Ssse3, false) && cpuHas(Isa::Ssse3);
    static const bool avx2 = tableOf(Isa::Avx2, false) && cpuHas(Isa::Avx2);
    static const bool avx512 = tableOf(Isa::Avx512, false) && cpuHas(Isa::Avx512);
    switch (isa) {
    case Isa::Ssse3: return ssse3;
    case Isa::Avx2: return avx2;
    case Isa::Avx512: return avx512;
    case Isa::None: break;
    }
    return true;
}

// `path`, or for Auto and an unavailable path the best one for `outputBytes`.
Path resolve(Path path, uint64_t outputBytes)
{
    if (path == Path::Auto || !FrameConvertTools::pathAvailable(path))
        return FrameConvertTools::bestPath(outputBytes > SIZE_MAX ? SIZE_MAX : size_t(outputBytes));
    return path;
}

// The kernels of a resolved path; null for Scalar.
const Table* tableFor(Path path)
{
    return tableOf(infoOf(path).isa, infoOf(path).streaming);
}

// Pixels (a whole number of pairs, below 2 * alignment) before `out + 3 * pixels` is aligned to
// `alignment`, a power of 2; false when no whole number of pairs gets there (an odd address).
bool pixelsToAlignRgb(const uint8_t* out, uint32_t alignment, uint64_t& pixels)
{
    const uintptr_t address = reinterpret_cast<uintptr_t>(out);
    for (uint64_t pairs = 0; pairs < alignment; ++pairs) {
        if ((address + 6 * pairs) % alignment == 0) {
            pixels = 2 * pairs;
            return true;
        }
    }
    return false;
}

// Bytes before `out` is aligned to `alignment`, a power of 2.
uint64_t bytesToAlign(const uint8_t* out, uint32_t alignment)
{
    return (alignment - reinterpret_cast<uintptr_t>(out) % alignment) % alignment;
}

void splitScalar(const uint8_t* in, uint8_t* even, uint8_t* odd, uint64_t from, uint64_t to)
{
    for (uint64_t i = from; i < to; ++i) {
        if (even)
            even[i] = in[2 * i];
        if (odd)
            odd[i] = in[2 * i + 1];
    }
}

// Pairs [from, to) with the kernels of `table` (none: the scalar loop alone).
void splitRange(const Table* table, const uint8_t* in, uint8_t* even, uint8_t* odd, uint64_t from, uint64_t to)
{
    uint64_t done = from;
    if (table && from < to) {
        SplitKernel kernel = table->split[even && odd ? kBothPlanes : (even ? kLumaOnly : kChromaOnly)];
        done += kernel(in + 2 * from, even ? even + from : nullptr, odd ? odd + from : nullptr, to - from);
    }
    splitScalar(in, even, odd, done, to);
}

// Pairs per chunk when the planes are streamed one at a time: a whole number of every kernel's
// steps, and little enough input that it is still in the first-level cache for the second plane.
constexpr uint64_t kSplitChunk = 1024;

void split(const uint8_t* in, uint8_t* even, uint8_t* odd, uint64_t count, Path path)
{
    path = resolve(path, count * ((even ? 1 : 0) + (odd ? 1 : 0)));
    const Table* table = tableFor(path);
    if (!table || !table->streaming)
        return splitRange(table, in, even, odd, 0, count);
    // A plane's kernel starts at its first aligned byte.
    const uint64_t evenHead = even ? std::min<uint64_t>(count, bytesToAlign(even, table->storeBytes)) : 0;
    const uint64_t oddHead = odd ? std::min<uint64_t>(count, bytesToAlign(odd, table->storeBytes)) : 0;
    if (!even || !odd || evenHead == oddHead) {
        const uint64_t head = std::max(evenHead, oddHead);
        splitScalar(in, even, odd, 0, head);
        splitRange(table, in, even, odd, head, count);
        return table->fence();
    }
    // Planes aligned differently: chunk by chunk, one plane after the other from their own
    // aligned starts, the second reading the chunk from the cache.
    splitScalar(in, even, nullptr, 0, evenHead);
    splitScalar(in, nullptr, odd, 0, oddHead);
    for (uint64_t chunk = 0; evenHead + chunk < count || oddHead + chunk < count; chunk += kSplitChunk) {
        splitRange(table, in, even, nullptr, std::min(count, evenHead + chunk),
                   std::min(count, evenHead + chunk + kSplitChunk));
        splitRange(table, in, nullptr, odd, std::min(count, oddHead + chunk),
                   std::min(count, oddHead + chunk + kSplitChunk));
    }
    table->fence();
}

} // namespace

bool FrameConvertTools::pathAvailable(Path path)
{
    return isaAvailable(infoOf(path).isa);
}

size_t FrameConvertTools::streamingFromBytes()
{
    static const size_t bytes = FrameConvertCache::lastLevel().shareBytes();
    return bytes;
}

FrameConvertTools::Path FrameConvertTools::bestPath(size_t outputBytes)
{
    const bool streaming = outputBytes > streamingFromBytes();
    for (Isa isa : {Isa::Avx512, Isa::Avx2, Isa::Ssse3}) {
        if (!isaAvailable(isa))
            continue;
        for (const PathInfo& info : kPaths) {
            if (info.isa == isa && info.streaming == streaming)
                return info.path;
        }
    }
    return Path::Scalar;
}

const char* FrameConvertTools::pathName(Path path)
{
    return infoOf(path).name;
}

void FrameConvertTools::packedYuvToRgb(const uint8_t* in, uint8_t* out, uint64_t pixels, YuvLayout layout,
                                       RgbOrder order, Path path)
{
    const int l = layout == YuvLayout::Yuyv ? 0 : 1;
    const int o = order == RgbOrder::Rgb ? 0 : 1;
    const ScalarConvert scalar = kScalarConvert[l][o];
    path = resolve(path, pixels * 3);
    const Table* table = tableFor(path);
    uint64_t head = 0;
    if (table && table->streaming && !pixelsToAlignRgb(out, table->storeBytes, head))
        table = tableOf(infoOf(path).isa, false); // no pair boundary is aligned: plain stores
    if (!table || !table->streaming) {
        scalar(in, out, pixels, table ? table->convert[l][o](in, out, pixels) : 0);
        return;
    }
    // The pairs before the first aligned output byte, and those after the last whole step, go out
    // with plain stores.
    head = std::min(head, pixels & ~uint64_t(1));
    scalar(in, out, head, 0);
    const uint64_t done = head + table->convert[l][o](in + 2 * head, out + 3 * head, pixels - head);
    table->fence();
    scalar(in, out, pixels, done);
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
