// Compiled with -mavx512f.
#include "CopyLimit.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

namespace {

struct Ops512 {
    using Reg = __m512i;
    static constexpr size_t kBytes = 64;
    static Reg load(const uint8_t* from) { return _mm512_loadu_si512(from); }
    static void store(uint8_t* to, Reg r) { _mm512_storeu_si512(to, r); }
    static void stream(uint8_t* to, Reg r) { _mm512_stream_si512(reinterpret_cast<Reg*>(to), r); }
    static Reg xor_(Reg a, Reg b) { return _mm512_xor_si512(a, b); }
    static void fence() { _mm_sfence(); }
};

} // namespace

CopyLimit copyLimitAvx512(CopyStores stores)
{
    return stores == CopyStores::Streaming ? copyWith<Ops512, CopyStores::Streaming> : copyWith<Ops512, CopyStores::Plain>;
}

#else

CopyLimit copyLimitAvx512(CopyStores)
{
    return nullptr;
}

#endif
