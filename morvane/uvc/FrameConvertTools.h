// Pixel kernels behind UvcFrame: packed YUV (YUYV, UYVY) to RGB or BGR, and the even or odd
// bytes of a buffer (the luma and chroma planes of YUYV). Each has a portable scalar form and, on
// x86, SSSE3, AVX2 and AVX-512 forms chosen at run time, each with plain stores or with streaming
// (non-temporal) stores; all give the same bytes. Every operation takes a path; one that this
// machine lacks runs as Auto.
//
// Auto takes the widest instruction set there is, with streaming stores when the output is larger
// than streamingFromBytes(): so large an output does not stay in this processor's part of the
// cache anyway, and streamed its lines go to memory without first being read in. An operation
// fences its streaming stores before it returns, so what it wrote can be handed to another thread
// like anything stored plainly. A streaming path stores plainly up to the output's first aligned
// pixel pair and after its last whole vector step; an RGB output at an odd address, where no pair
// starts aligned, is stored plainly throughout. Luma and chroma planes aligned differently are
// streamed one after the other, a few kilobytes of input at a time.
#pragma once

#include <cstddef>
#include <cstdint>

class FrameConvertTools {
public:
    enum class YuvLayout { Yuyv, Uyvy };
    enum class RgbOrder { Rgb, Bgr };
    enum class Path { Auto, Scalar, Ssse3, Avx2, Avx512, Ssse3Streaming, Avx2Streaming, Avx512Streaming };

    // Whether this machine (and this build) can run `path`; Auto and Scalar always can.
    static bool pathAvailable(Path path);
    // The path Auto stands for on this machine for an output of `outputBytes`.
    static Path bestPath(size_t outputBytes = 0);
    static const char* pathName(Path path);
    // Auto streams outputs larger than this: this processor's share of its last-level cache
    // (FrameConvertCache), read once.
    static size_t streamingFromBytes();

    // Converts `pixels` pixels: reads pixels * 2 bytes from `in` (for an odd count, the last
    // pixel's Y and U or U and Y, converted with V = 128) and writes pixels * 3 bytes to `out`.
    static void packedYuvToRgb(const uint8_t* in, uint8_t* out, uint64_t pixels, YuvLayout layout,
                               RgbOrder order, Path path = Path::Auto);

    // out[i] = in[2 * i] (even) or in[2 * i + 1] (odd), for i below `count`.
    static void evenBytes(const uint8_t* in, uint8_t* out, uint64_t count, Path path = Path::Auto);
    static void oddBytes(const uint8_t* in, uint8_t* out, uint64_t count, Path path = Path::Auto);
    // Both in one pass over `in`: even[i] = in[2 * i], odd[i] = in[2 * i + 1].
    static void evenAndOddBytes(const uint8_t* in, uint8_t* even, uint8_t* odd, uint64_t count,
                                Path path = Path::Auto);
};
