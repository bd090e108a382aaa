// The 128-bit kernels (SSSE3: the byte shuffles of the RGB interleave), 16 pixels per step. This
// file is compiled with -mssse3; FrameConvertTools calls it only on a processor that has SSSE3.
#include "morvane/uvc/FrameConvertKernels.h"

#if defined(__x86_64__) || defined(__i386__)

#include "morvane/uvc/FrameConvertVector.h"

#include <immintrin.h>

namespace {

// The 128-bit set of operations from which tableOf builds the kernels. It offers the same names
// and signatures as Ops256 and Ops512, so an operation added or changed here has to match in those
// too.
struct Ops128 {
    using Reg = __m128i;
    static constexpr int kBytes = 16;

    static Reg pattern(const int8_t (&bytes)[16]) { return _mm_loadu_si128(reinterpret_cast<const Reg*>(bytes)); }
    static Reg set16(int value) { return _mm_set1_epi16(static_cast<short>(value)); }
    // The uint16_t casts stop a negative `even` from spreading its sign bits over `odd`: -5636 and
    // -11698 give 0xD24EE9FC. This is the pair layout that madd16 multiplies and sums.
    static Reg set16Pair(int even, int odd) { return _mm_set1_epi32(int(uint32_t(uint16_t(odd)) << 16 | uint16_t(even))); }
    // 32 bytes hold 16 two-byte pixels. With a single lane, plain consecutive loads are already in
    // order.
    static void loadInput(const uint8_t* from, Reg& a, Reg& b)
    {
        a = _mm_loadu_si128(reinterpret_cast<const Reg*>(from));
        b = _mm_loadu_si128(reinterpret_cast<const Reg*>(from + 16));
    }
    static void store(uint8_t* to, Reg r) { _mm_storeu_si128(reinterpret_cast<Reg*>(to), r); }
    // Unlike store, this needs `to` aligned to 16 bytes and faults otherwise.
    static void stream(uint8_t* to, Reg r) { _mm_stream_si128(reinterpret_cast<Reg*>(to), r); }
    static void fence() { _mm_sfence(); }
    // Nothing to reorder: each register is one lane, so the three are already in memory order.
    static void rgbInOrder(Reg&, Reg&, Reg&) {}

    static Reg and_(Reg a, Reg b) { return _mm_and_si128(a, b); }
    static Reg or_(Reg a, Reg b) { return _mm_or_si128(a, b); }
    static Reg add16(Reg a, Reg b) { return _mm_add_epi16(a, b); }
    static Reg sub16(Reg a, Reg b) { return _mm_sub_epi16(a, b); }
    template <int kShift> static Reg srli16(Reg a) { return _mm_srli_epi16(a, kShift); }
    static Reg madd16(Reg a, Reg b) { return _mm_madd_epi16(a, b); }
    template <int kShift> static Reg srai32(Reg a) { return _mm_srai_epi32(a, kShift); }
    static Reg packs32(Reg a, Reg b) { return _mm_packs_epi32(a, b); }
    // Saturates signed 16-bit values to 0..255: -5 becomes 0 and 300 becomes 255.
    static Reg packus16(Reg a, Reg b) { return _mm_packus_epi16(a, b); }
    static Reg unpacklo16(Reg a, Reg b) { return _mm_unpacklo_epi16(a, b); }
    static Reg unpackhi16(Reg a, Reg b) { return _mm_unpackhi_epi16(a, b); }
    static Reg shuffle8(Reg a, Reg mask) { return _mm_shuffle_epi8(a, mask); }
};

// Indexed by the `streaming` flag, so the plain table must come first.
constexpr FrameConvertKernels::Table kTables[2] = {FrameConvertKernels::tableOf<Ops128, false>(),
                                                   FrameConvertKernels::tableOf<Ops128, true>()};

} // namespace

const FrameConvertKernels::Table* FrameConvertKernels::ssse3Table(bool streaming)
{
    return &kTables[streaming];
}

#else

const FrameConvertKernels::Table* FrameConvertKernels::ssse3Table(bool)
{
    return nullptr;
}

#endif
