// Compiled with -mavx2.
#include "CopyLimit.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

namespace {

struct Ops256 {
    using Reg = __m256i;
    static constexpr size_t kBytes = 32;
    static Reg load(const uint8_t* from) { return _mm256_loadu_si256(reinterpret_cast<const Reg*>(from)); }
    static void store(uint8_t* to, Reg r) { _mm256_storeu_si256(reinterpret_cast<Reg*>(to), r); }
    static void stream(uint8_t* to, Reg r) { _mm256_stream_si256(reinterpret_cast<Reg*>(to), r); }
    static Reg xor_(Reg a, Reg b) { return _mm256_xor_si256(a, b); }
    static void fence() { _mm_sfence(); }
};

} // namespace

CopyLimit copyLimitAvx2(CopyStores stores)
{
    return stores == CopyStores::Streaming ? copyWith<Ops256, CopyStores::Streaming> : copyWith<Ops256, CopyStores::Plain>;
}

#else

CopyLimit copyLimitAvx2(CopyStores)
{
    return nullptr;
}

#endif
