// The 512-bit kernels (AVX-512 F and BW), 64 pixels per step. This file is compiled with
// -mavx512f -mavx512bw; FrameConvertTools calls it only on a processor that has both.
//
// As in the 256-bit kernels, packs and shuffles work within 128-bit lanes: the input is loaded so
// that lane j of one register holds bytes 32j to 32j + 15 and lane j of the other the 16 bytes
// after them, lane j then converts pixels 16j to 16j + 15, and the stores put the four lanes'
// 48-byte runs in order.
#include "morvane/uvc/FrameConvertKernels.h"

#if defined(__x86_64__) || defined(__i386__)

#include "morvane/uvc/FrameConvertVector.h"

#include <immintrin.h>

// GCC 12's AVX-512 intrinsics fill their unused pass-through operand with a self-initialised
// variable (_mm512_undefined_epi32), which its uninitialised-use warnings then name at every call.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace {

struct Ops512 {
    using Reg = __m512i;
    static constexpr int kBytes = 64;

    static Reg pattern(const int8_t (&bytes)[16])
    {
        return _mm512_broadcast_i32x4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)));
    }
    static Reg set16(int value) { return _mm512_set1_epi16(static_cast<short>(value)); }
    static Reg set16Pair(int even, int odd) { return _mm512_set1_epi32(int(uint32_t(uint16_t(odd)) << 16 | uint16_t(even))); }
    static void loadInput(const uint8_t* from, Reg& a, Reg& b)
    {
        Reg first = _mm512_loadu_si512(from);
        Reg second = _mm512_loadu_si512(from + 64);
        a = _mm512_shuffle_i64x2(first, second, _MM_SHUFFLE(2, 0, 2, 0));
        b = _mm512_shuffle_i64x2(first, second, _MM_SHUFFLE(3, 1, 3, 1));
    }
    static void store(uint8_t* to, Reg r) { _mm512_storeu_si512(to, r); }
    static void stream(uint8_t* to, Reg r) { _mm512_stream_si512(reinterpret_cast<Reg*>(to), r); }
    static void fence() { _mm_sfence(); }
    // Memory order by 16-byte lanes: o0.0 o1.0 o2.0 o0.1 | o1.1 o2.1 o0.2 o1.2 | o2.2 o0.3 o1.3 o2.3.
    // Each register takes two sources in one permute (64-bit indices, 8 and up the second source)
    // and its third in a masked one.
    static void rgbInOrder(Reg& o0, Reg& o1, Reg& o2)
    {
        Reg first = _mm512_permutex2var_epi64(o0, _mm512_setr_epi64(0, 1, 8, 9, 0, 0, 2, 3), o1);
        first = _mm512_mask_permutexvar_epi64(first, 0x30, _mm512_setr_epi64(0, 0, 0, 0, 0, 1, 0, 0), o2);
        Reg second = _mm512_permutex2var_epi64(o1, _mm512_setr_epi64(2, 3, 10, 11, 0, 0, 4, 5), o2);
        second = _mm512_mask_permutexvar_epi64(second, 0x30, _mm512_setr_epi64(0, 0, 0, 0, 4, 5, 0, 0), o0);
        Reg third = _mm512_permutex2var_epi64(o2, _mm512_setr_epi64(4, 5, 14, 15, 0, 0, 6, 7), o0);
        third = _mm512_mask_permutexvar_epi64(third, 0x30, _mm512_setr_epi64(0, 0, 0, 0, 6, 7, 0, 0), o1);
        o0 = first;
        o1 = second;
        o2 = third;
    }

    static Reg and_(Reg a, Reg b) { return _mm512_and_si512(a, b); }
    static Reg or_(Reg a, Reg b) { return _mm512_or_si512(a, b); }
    static Reg add16(Reg a, Reg b) { return _mm512_add_epi16(a, b); }
    static Reg sub16(Reg a, Reg b) { return _mm512_sub_epi16(a, b); }
    template <int kShift> static Reg srli16(Reg a) { return _mm512_srli_epi16(a, kShift); }
    static Reg madd16(Reg a, Reg b) { return _mm512_madd_epi16(a, b); }
    template <int kShift> static Reg srai32(Reg a) { return _mm512_srai_epi32(a, kShift); }
    static Reg packs32(Reg a, Reg b) { return _mm512_packs_epi32(a, b); }
    static Reg packus16(Reg a, Reg b) { return _mm512_packus_epi16(a, b); }
    static Reg unpacklo16(Reg a, Reg b) { return _mm512_unpacklo_epi16(a, b); }
    static Reg unpackhi16(Reg a, Reg b) { return _mm512_unpackhi_epi16(a, b); }
    static Reg shuffle8(Reg a, Reg mask) { return _mm512_shuffle_epi8(a, mask); }
};

constexpr FrameConvertKernels::Table kTables[2] = {FrameConvertKernels::tableOf<Ops512, false>(),
                                                   FrameConvertKernels::tableOf<Ops512, true>()};

} // namespace

const FrameConvertKernels::Table* FrameConvertKernels::avx512Table(bool streaming)
{
    return &kTables[streaming];
}

#else

const FrameConvertKernels::Table* FrameConvertKernels::avx512Table(bool)
{
    return nullptr;
}

#endif
