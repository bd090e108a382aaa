// The copy limits of the frame-conversion benchmark: read `inBytes` and write `outBytes` (each a
// multiple of 128; `out` aligned to 64 bytes) with nothing computed, storing the bytes read and,
// for 3 output bytes per 2 input bytes, their XOR. With plain stores every output line is read in
// before it is written; with streaming (non-temporal) stores it is not. Each instruction set has
// its source file, compiled for it, with the widest loads and stores it has.
#pragma once

#include <cstddef>
#include <cstdint>

enum class CopyStores { Plain, Streaming };

// Null where the build has no such copy (not x86); call only on a processor that has the set.
using CopyLimit = void (*)(const uint8_t* in, size_t inBytes, uint8_t* out, size_t outBytes);
CopyLimit copyLimitAvx2(CopyStores stores);
CopyLimit copyLimitAvx512(CopyStores stores);

// `Ops` holds registers of Ops::kBytes bytes: load(from), store(to, r), stream(to, r), xor_(a, b),
// fence().
template <class Ops, CopyStores kStores>
void copyWith(const uint8_t* in, size_t inBytes, uint8_t* out, size_t outBytes)
{
    using Reg = typename Ops::Reg;
    constexpr size_t kBytes = Ops::kBytes;
    auto put = [](uint8_t* to, Reg r) {
        if (kStores == CopyStores::Streaming)
            Ops::stream(to, r);
        else
            Ops::store(to, r);
    };
    const bool third = outBytes > inBytes;
    for (size_t i = 0, o = 0; i < inBytes; i += 2 * kBytes) {
        Reg a = Ops::load(in + i);
        Reg b = Ops::load(in + i + kBytes);
        put(out + o, a);
        put(out + o + kBytes, b);
        o += 2 * kBytes;
        if (third) {
            put(out + o, Ops::xor_(a, b));
            o += kBytes;
        }
    }
    Ops::fence();
}
