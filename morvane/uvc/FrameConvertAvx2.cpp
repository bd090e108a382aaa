// The 256-bit kernels (AVX2), 32 pixels per step. This file is compiled with -mavx2;
// FrameConvertTools calls it only on a processor that has AVX2.
//
// AVX2 packs and shuffles work within 128-bit lanes, so the input is loaded lane-wise: a register
// pair holds bytes 0-15 and 32-47 in one register and 16-31 and 48-63 in the other. Packing them
// then leaves pixels 0-15 in the low lanes and 16-31 in the high lanes, each lane goes through the
// same interleave as the 128-bit kernel, and the stores put the lanes' 48-byte halves in order.
#include "morvane/uvc/FrameConvertKernels.h"

#if defined(__x86_64__) || defined(__i386__)

#include "morvane/uvc/FrameConvertVector.h"

#include <immintrin.h>

namespace {

struct Ops256 {
    using Reg = __m256i;
    static constexpr int kBytes = 32;

    static Reg pattern(const int8_t (&bytes)[16])
    {
        return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)));
    }
    static Reg set16(int value) { return _mm256_set1_epi16(static_cast<short>(value)); }
    static Reg set16Pair(int even, int odd) { return _mm256_set1_epi32(int(uint32_t(uint16_t(odd)) << 16 | uint16_t(even))); }
    static void loadInput(const uint8_t* from, Reg& a, Reg& b)
    {
        a = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(from + 32), reinterpret_cast<const __m128i*>(from));
        b = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(from + 48),
                                reinterpret_cast<const __m128i*>(from + 16));
    }
    static void store(uint8_t* to, Reg r) { _mm256_storeu_si256(reinterpret_cast<Reg*>(to), r); }
    static void stream(uint8_t* to, Reg r) { _mm256_stream_si256(reinterpret_cast<Reg*>(to), r); }
    static void fence() { _mm_sfence(); }
    static void rgbInOrder(Reg& o0, Reg& o1, Reg& o2)
    {
        Reg first = _mm256_permute2x128_si256(o0, o1, 0x20);
        Reg second = _mm256_permute2x128_si256(o2, o0, 0x30);
        Reg third = _mm256_permute2x128_si256(o1, o2, 0x31);
        o0 = first;
        o1 = second;
        o2 = third;
    }

    static Reg and_(Reg a, Reg b) { return _mm256_and_si256(a, b); }
    static Reg or_(Reg a, Reg b) { return _mm256_or_si256(a, b); }
    static Reg add16(Reg a, Reg b) { return _mm256_add_epi16(a, b); }
    static Reg sub16(Reg a, Reg b) { return _mm256_sub_epi16(a, b); }
    template <int kShift> static Reg srli16(Reg a) { return _mm256_srli_epi16(a, kShift); }
    static Reg madd16(Reg a, Reg b) { return _mm256_madd_epi16(a, b); }
    template <int kShift> static Reg srai32(Reg a) { return _mm256_srai_epi32(a, kShift); }
    static Reg packs32(Reg a, Reg b) { return _mm256_packs_epi32(a, b); }
    static Reg packus16(Reg a, Reg b) { return _mm256_packus_epi16(a, b); }
    static Reg unpacklo16(Reg a, Reg b) { return _mm256_unpacklo_epi16(a, b); }
    static Reg unpackhi16(Reg a, Reg b) { return _mm256_unpackhi_epi16(a, b); }
    static Reg shuffle8(Reg a, Reg mask) { return _mm256_shuffle_epi8(a, mask); }
};

constexpr FrameConvertKernels::Table kTables[2] = {FrameConvertKernels::tableOf<Ops256, false>(),
                                                   FrameConvertKernels::tableOf<Ops256, true>()};

} // namespace

const FrameConvertKernels::Table* FrameConvertKernels::avx2Table(bool streaming)
{
    return &kTables[streaming];
}

#else

const FrameConvertKernels::Table* FrameConvertKernels::avx2Table(bool)
{
    return nullptr;
}

#endif
