// The vector kernels of FrameConvertKernels written once over a set of vector operations `Ops`;
// each instruction-set source file defines its `Ops` (in an anonymous namespace, so that every
// instantiation stays inside the file compiled for that instruction set) and instantiates them.
//
// `Ops` holds registers of Ops::kBytes bytes made of 128-bit lanes, and:
//   Reg pattern(const int8_t (&)[16])     the 16 bytes in every lane
//   Reg set16(int), set16Pair(even, odd)  16-bit lanes
//   loadInput(from, a, b)                 2 * kBytes bytes, laid out so that packing a with b
//                                         (lane by lane) keeps the bytes' order
//   store(to, r), stream(to, r)           kBytes bytes, a plain store or a streaming
//                                         (non-temporal) one to an address aligned to kBytes
//   rgbInOrder(o0, o1, o2)                lane j of o0, o1, o2 holding the 48 bytes of output
//                                         from 48 * j on: the three registers in memory order
//   fence()                               orders the streaming stores before every later store
//   and/or, add16, sub16, srli16<n>, madd16, srai32<n>, packs32, packus16, unpacklo16,
//   unpackhi16, shuffle8 (within each lane)
#pragma once

#include "morvane/uvc/FrameConvertKernels.h"

#include <cstdint>

namespace FrameConvertKernels {

using YuvLayout = FrameConvertTools::YuvLayout;
using RgbOrder = FrameConvertTools::RgbOrder;

// Bytes of one lane's first, second and third 16 output bytes, channel by channel: output byte k
// takes channel k % 3 of pixel k / 3; -128 (0x80) gives 0.
constexpr int8_t Z = -128;
constexpr int8_t kChannel0[3][16] = {
    {0, Z, Z, 1, Z, Z, 2, Z, Z, 3, Z, Z, 4, Z, Z, 5},
    {Z, Z, 6, Z, Z, 7, Z, Z, 8, Z, Z, 9, Z, Z, 10, Z},
    {Z, 11, Z, Z, 12, Z, Z, 13, Z, Z, 14, Z, Z, 15, Z, Z},
};
constexpr int8_t kChannel1[3][16] = {
    {Z, 0, Z, Z, 1, Z, Z, 2, Z, Z, 3, Z, Z, 4, Z, Z},
    {5, Z, Z, 6, Z, Z, 7, Z, Z, 8, Z, Z, 9, Z, Z, 10},
    {Z, Z, 11, Z, Z, 12, Z, Z, 13, Z, Z, 14, Z, Z, 15, Z},
};
constexpr int8_t kChannel2[3][16] = {
    {Z, Z, 0, Z, Z, 1, Z, Z, 2, Z, Z, 3, Z, Z, 4, Z},
    {Z, 5, Z, Z, 6, Z, Z, 7, Z, Z, 8, Z, Z, 9, Z, Z},
    {10, Z, Z, 11, Z, Z, 12, Z, Z, 13, Z, Z, 14, Z, Z, 15},
};

// The lumas (16-bit lanes) and the chroma pairs (u, v) less 128 of kBytes / 2 pixels.
template <class Ops, YuvLayout kLayout>
inline void lumaAndChroma(typename Ops::Reg x, typename Ops::Reg& y, typename Ops::Reg& uv)
{
    const typename Ops::Reg low = Ops::set16(0x00FF);
    if (kLayout == YuvLayout::Yuyv) {
        y = Ops::and_(x, low);
        uv = Ops::template srli16<8>(x);
    } else {
        y = Ops::template srli16<8>(x);
        uv = Ops::and_(x, low);
    }
    uv = Ops::sub16(uv, Ops::set16(128));
}

// One channel of kBytes pixels as bytes: each pair's delta is one multiply-add of (u, v) with the
// coefficient pair and an arithmetic shift, exactly as in the scalar form; the saturating pack
// is the clamp.
template <class Ops>
inline typename Ops::Reg channel(typename Ops::Reg yA, typename Ops::Reg yB, typename Ops::Reg uvA,
                                 typename Ops::Reg uvB, typename Ops::Reg coef)
{
    typename Ops::Reg a = Ops::template srai32<14>(Ops::madd16(uvA, coef));
    typename Ops::Reg b = Ops::template srai32<14>(Ops::madd16(uvB, coef));
    typename Ops::Reg pairs = Ops::packs32(a, b);
    typename Ops::Reg first = Ops::add16(yA, Ops::unpacklo16(pairs, pairs));
    typename Ops::Reg second = Ops::add16(yB, Ops::unpackhi16(pairs, pairs));
    return Ops::packus16(first, second);
}

template <class Ops>
inline typename Ops::Reg interleave(typename Ops::Reg c0, typename Ops::Reg c1, typename Ops::Reg c2,
                                    const typename Ops::Reg (&masks)[3][3], int part)
{
    return Ops::or_(Ops::or_(Ops::shuffle8(c0, masks[0][part]), Ops::shuffle8(c1, masks[1][part])),
                    Ops::shuffle8(c2, masks[2][part]));
}

template <class Ops, bool kStream>
inline void put(uint8_t* to, typename Ops::Reg r)
{
    if (kStream)
        Ops::stream(to, r);
    else
        Ops::store(to, r);
}

template <class Ops, YuvLayout kLayout, RgbOrder kOrder, bool kStream>
uint64_t convertPackedYuv(const uint8_t* in, uint8_t* out, uint64_t pixels)
{
    using Reg = typename Ops::Reg;
    const Reg coefR = Ops::set16Pair(0, kVr);
    const Reg coefG = Ops::set16Pair(kUg, kVg);
    const Reg coefB = Ops::set16Pair(kUb, 0);
    const Reg masks[3][3] = {
        {Ops::pattern(kChannel0[0]), Ops::pattern(kChannel0[1]), Ops::pattern(kChannel0[2])},
        {Ops::pattern(kChannel1[0]), Ops::pattern(kChannel1[1]), Ops::pattern(kChannel1[2])},
        {Ops::pattern(kChannel2[0]), Ops::pattern(kChannel2[1]), Ops::pattern(kChannel2[2])},
    };

    constexpr uint64_t kPixels = Ops::kBytes;
    const uint64_t steps = pixels / kPixels;
    for (uint64_t s = 0; s < steps; ++s) {
        Reg xA, xB, yA, uvA, yB, uvB;
        Ops::loadInput(in + 2 * kPixels * s, xA, xB);
        lumaAndChroma<Ops, kLayout>(xA, yA, uvA);
        lumaAndChroma<Ops, kLayout>(xB, yB, uvB);
        Reg r = channel<Ops>(yA, yB, uvA, uvB, coefR);
        Reg g = channel<Ops>(yA, yB, uvA, uvB, coefG);
        Reg b = channel<Ops>(yA, yB, uvA, uvB, coefB);
        Reg c0 = kOrder == RgbOrder::Rgb ? r : b;
        Reg c2 = kOrder == RgbOrder::Rgb ? b : r;
        Reg o0 = interleave<Ops>(c0, g, c2, masks, 0);
        Reg o1 = interleave<Ops>(c0, g, c2, masks, 1);
        Reg o2 = interleave<Ops>(c0, g, c2, masks, 2);
        Ops::rgbInOrder(o0, o1, o2);
        uint8_t* to = out + 3 * kPixels * s;
        put<Ops, kStream>(to, o0);
        put<Ops, kStream>(to + Ops::kBytes, o1);
        put<Ops, kStream>(to + 2 * Ops::kBytes, o2);
    }
    return steps * kPixels;
}

// kBytes byte pairs per step: the even bytes to `luma`, the odd ones to `chroma`.
template <class Ops, bool kLuma, bool kChroma, bool kStream>
uint64_t splitPackedYuv(const uint8_t* in, uint8_t* luma, uint8_t* chroma, uint64_t count)
{
    using Reg = typename Ops::Reg;
    const Reg low = Ops::set16(0x00FF);
    constexpr uint64_t kPairs = Ops::kBytes;
    const uint64_t steps = count / kPairs;
    for (uint64_t s = 0; s < steps; ++s) {
        Reg a, b;
        Ops::loadInput(in + 2 * kPairs * s, a, b);
        if (kLuma)
            put<Ops, kStream>(luma + kPairs * s, Ops::packus16(Ops::and_(a, low), Ops::and_(b, low)));
        if (kChroma)
            put<Ops, kStream>(chroma + kPairs * s,
                              Ops::packus16(Ops::template srli16<8>(a), Ops::template srli16<8>(b)));
    }
    return steps * kPairs;
}

template <class Ops, bool kStream>
constexpr Table tableOf()
{
    return Table{
        {{convertPackedYuv<Ops, YuvLayout::Yuyv, RgbOrder::Rgb, kStream>,
          convertPackedYuv<Ops, YuvLayout::Yuyv, RgbOrder::Bgr, kStream>},
         {convertPackedYuv<Ops, YuvLayout::Uyvy, RgbOrder::Rgb, kStream>,
          convertPackedYuv<Ops, YuvLayout::Uyvy, RgbOrder::Bgr, kStream>}},
        {splitPackedYuv<Ops, true, false, kStream>, splitPackedYuv<Ops, false, true, kStream>,
         splitPackedYuv<Ops, true, true, kStream>},
        Ops::kBytes,
        kStream,
        Ops::fence,
    };
}

} // namespace FrameConvertKernels
