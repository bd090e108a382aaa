#include "morvane/uvc/FrameConvertTools.h"

#if defined(__x86_64__) || defined(__i386__)
#define FRAME_CONVERT_X86 1
#include <immintrin.h>
#endif

namespace {

using YuvLayout = FrameConvertTools::YuvLayout;
using RgbOrder = FrameConvertTools::RgbOrder;
using Path = FrameConvertTools::Path;

// 14-bit fixed-point coefficients of the full-range BT.601 matrix.
constexpr int kVr = 22987;
constexpr int kUg = -5636;
constexpr int kVg = -11698;
constexpr int kUb = 29049;

// y + delta lies in -227 .. 481 (the deltas' extremes are (29049 * -128) >> 14 and
// (29049 * 127) >> 14); a table clamps it with one load.
constexpr int kClampLow = 227;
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

// The pairs from `pair` on, then a lone last pixel.
template <YuvLayout kLayout, RgbOrder kOrder>
void convertTail(const uint8_t* in, uint8_t* out, uint64_t pixels, uint64_t pair)
{
    uint64_t pairs = pixels / 2;
    for (; pair < pairs; ++pair)
        pairAt<kLayout, kOrder>(in + 4 * pair, out + 6 * pair);
    if (pixels & 1) {
        const uint8_t* last = in + 4 * pairs;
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

template <YuvLayout kLayout, RgbOrder kOrder>
void convertScalar(const uint8_t* in, uint8_t* out, uint64_t pixels)
{
    // 8 pixels (4 pairs) per step.
    uint64_t steps = pixels / 8;
    for (uint64_t s = 0; s < steps; ++s) {
        const uint8_t* from = in + 16 * s;
        uint8_t* to = out + 24 * s;
        pairAt<kLayout, kOrder>(from, to);
        pairAt<kLayout, kOrder>(from + 4, to + 6);
        pairAt<kLayout, kOrder>(from + 8, to + 12);
        pairAt<kLayout, kOrder>(from + 12, to + 18);
    }
    convertTail<kLayout, kOrder>(in, out, pixels, steps * 4);
}

#ifdef FRAME_CONVERT_X86

// Vector form, 16 pixels (32 input bytes, 48 output bytes) per step. Each pair's three deltas
// come from one multiply-add of (u, v) with the coefficient pair and an arithmetic shift, exactly
// as in the scalar form; the saturating pack is the clamp.
template <YuvLayout kLayout>
__attribute__((target("ssse3"))) inline void splitSsse3(__m128i x, __m128i& y, __m128i& uv)
{
    const __m128i low = _mm_set1_epi16(0x00FF);
    if (kLayout == YuvLayout::Yuyv) {
        y = _mm_and_si128(x, low);
        uv = _mm_srli_epi16(x, 8);
    } else {
        y = _mm_srli_epi16(x, 8);
        uv = _mm_and_si128(x, low);
    }
    uv = _mm_sub_epi16(uv, _mm_set1_epi16(128));
}

// Deltas of 8 pairs (two registers of 4 pairs) as 16 pixels: lo holds pixels 0-7, hi 8-15.
__attribute__((target("ssse3"))) inline void deltasSsse3(__m128i uvA, __m128i uvB, __m128i coef, __m128i& lo,
                                                         __m128i& hi)
{
    __m128i a = _mm_srai_epi32(_mm_madd_epi16(uvA, coef), 14);
    __m128i b = _mm_srai_epi32(_mm_madd_epi16(uvB, coef), 14);
    __m128i d = _mm_packs_epi32(a, b);
    lo = _mm_unpacklo_epi16(d, d);
    hi = _mm_unpackhi_epi16(d, d);
}

#define M(x) static_cast<char>(x)
#define Z M(0x80)

template <YuvLayout kLayout, RgbOrder kOrder>
__attribute__((target("ssse3"))) void convertSsse3(const uint8_t* in, uint8_t* out, uint64_t pixels)
{
    // Multipliers of (u, v), the pair's chroma as two 16-bit lanes.
    const __m128i coefR = _mm_setr_epi16(0, kVr, 0, kVr, 0, kVr, 0, kVr);
    const __m128i coefG = _mm_setr_epi16(kUg, kVg, kUg, kVg, kUg, kVg, kUg, kVg);
    const __m128i coefB = _mm_setr_epi16(kUb, 0, kUb, 0, kUb, 0, kUb, 0);
    // Byte k of the 48 output bytes takes channel k % 3 of pixel k / 3.
    const __m128i c0p0 = _mm_setr_epi8(0, Z, Z, 1, Z, Z, 2, Z, Z, 3, Z, Z, 4, Z, Z, 5);
    const __m128i c1p0 = _mm_setr_epi8(Z, 0, Z, Z, 1, Z, Z, 2, Z, Z, 3, Z, Z, 4, Z, Z);
    const __m128i c2p0 = _mm_setr_epi8(Z, Z, 0, Z, Z, 1, Z, Z, 2, Z, Z, 3, Z, Z, 4, Z);
    const __m128i c0p1 = _mm_setr_epi8(Z, Z, 6, Z, Z, 7, Z, Z, 8, Z, Z, 9, Z, Z, 10, Z);
    const __m128i c1p1 = _mm_setr_epi8(5, Z, Z, 6, Z, Z, 7, Z, Z, 8, Z, Z, 9, Z, Z, 10);
    const __m128i c2p1 = _mm_setr_epi8(Z, 5, Z, Z, 6, Z, Z, 7, Z, Z, 8, Z, Z, 9, Z, Z);
    const __m128i c0p2 = _mm_setr_epi8(Z, 11, Z, Z, 12, Z, Z, 13, Z, Z, 14, Z, Z, 15, Z, Z);
    const __m128i c1p2 = _mm_setr_epi8(Z, Z, 11, Z, Z, 12, Z, Z, 13, Z, Z, 14, Z, Z, 15, Z);
    const __m128i c2p2 = _mm_setr_epi8(10, Z, Z, 11, Z, Z, 12, Z, Z, 13, Z, Z, 14, Z, Z, 15);

    uint64_t steps = pixels / 16;
    for (uint64_t s = 0; s < steps; ++s) {
        const uint8_t* from = in + 32 * s;
        uint8_t* to = out + 48 * s;
        __m128i yA, uvA, yB, uvB;
        splitSsse3<kLayout>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from)), yA, uvA);
        splitSsse3<kLayout>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16)), yB, uvB);

        __m128i lo, hi;
        deltasSsse3(uvA, uvB, coefR, lo, hi);
        __m128i r = _mm_packus_epi16(_mm_add_epi16(yA, lo), _mm_add_epi16(yB, hi));
        deltasSsse3(uvA, uvB, coefG, lo, hi);
        __m128i g = _mm_packus_epi16(_mm_add_epi16(yA, lo), _mm_add_epi16(yB, hi));
        deltasSsse3(uvA, uvB, coefB, lo, hi);
        __m128i b = _mm_packus_epi16(_mm_add_epi16(yA, lo), _mm_add_epi16(yB, hi));

        __m128i c0 = kOrder == RgbOrder::Rgb ? r : b;
        __m128i c2 = kOrder == RgbOrder::Rgb ? b : r;
        __m128i o0 = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(c0, c0p0), _mm_shuffle_epi8(g, c1p0)),
                                  _mm_shuffle_epi8(c2, c2p0));
        __m128i o1 = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(c0, c0p1), _mm_shuffle_epi8(g, c1p1)),
                                  _mm_shuffle_epi8(c2, c2p1));
        __m128i o2 = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(c0, c0p2), _mm_shuffle_epi8(g, c1p2)),
                                  _mm_shuffle_epi8(c2, c2p2));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), o0);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 16), o1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 32), o2);
    }
    convertTail<kLayout, kOrder>(in, out, pixels, steps * 8);
}

#undef Z
#undef M

bool cpuHas(Path path)
{
    __builtin_cpu_init();
    return path != Path::Ssse3 || __builtin_cpu_supports("ssse3");
}

#else

bool cpuHas(Path path)
{
    return path == Path::Auto || path == Path::Scalar;
}

#endif

using Kernel = void (*)(const uint8_t*, uint8_t*, uint64_t);

template <YuvLayout kLayout, RgbOrder kOrder>
Kernel kernelFor(Path path)
{
#ifdef FRAME_CONVERT_X86
    if (path == Path::Ssse3)
        return convertSsse3<kLayout, kOrder>;
#endif
    (void)path;
    return convertScalar<kLayout, kOrder>;
}

} // namespace

bool FrameConvertTools::pathAvailable(Path path)
{
    static const bool ssse3 = cpuHas(Path::Ssse3);
    return path != Path::Ssse3 || ssse3;
}

FrameConvertTools::Path FrameConvertTools::bestPath()
{
    if (pathAvailable(Path::Ssse3))
        return Path::Ssse3;
    return Path::Scalar;
}

const char* FrameConvertTools::pathName(Path path)
{
    switch (path) {
    case Path::Auto: return "auto";
    case Path::Scalar: return "scalar";
    case Path::Ssse3: return "ssse3";
    }
    return "?";
}

void FrameConvertTools::packedYuvToRgb(const uint8_t* in, uint8_t* out, uint64_t pixels, YuvLayout layout,
                                       RgbOrder order, Path path)
{
    if (path == Path::Auto || !pathAvailable(path))
        path = bestPath();
    Kernel kernel;
    if (layout == YuvLayout::Yuyv)
        kernel = order == RgbOrder::Rgb ? kernelFor<YuvLayout::Yuyv, RgbOrder::Rgb>(path)
                                        : kernelFor<YuvLayout::Yuyv, RgbOrder::Bgr>(path);
    else
        kernel = order == RgbOrder::Rgb ? kernelFor<YuvLayout::Uyvy, RgbOrder::Rgb>(path)
                                        : kernelFor<YuvLayout::Uyvy, RgbOrder::Bgr>(path);
    kernel(in, out, pixels);
}

namespace {

template <int kOffset>
void everySecondByte(const uint8_t* in, uint8_t* out, uint64_t count)
{
    uint64_t i = 0;
#ifdef __SSE2__
    // 16 output bytes from 32 input bytes per step.
    const __m128i low = _mm_set1_epi16(0x00FF);
    for (; i + 16 <= count; i += 16) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * i));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * i + 16));
        if (kOffset == 0) {
            a = _mm_and_si128(a, low);
            b = _mm_and_si128(b, low);
        } else {
            a = _mm_srli_epi16(a, 8);
            b = _mm_srli_epi16(b, 8);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(a, b));
    }
#endif
    for (; i < count; ++i)
        out[i] = in[2 * i + kOffset];
}

} // namespace

void FrameConvertTools::evenBytes(const uint8_t* in, uint8_t* out, uint64_t count)
{
    everySecondByte<0>(in, out, count);
}

void FrameConvertTools::oddBytes(const uint8_t* in, uint8_t* out, uint64_t count)
{
    everySecondByte<1>(in, out, count);
}
