// Pixel kernels behind UvcFrame: packed YUV (YUYV, UYVY) to RGB or BGR, and the even or odd
// bytes of a buffer (the luma and chroma planes of YUYV). Each has a portable scalar form and, on
// x86, SSSE3 and AVX2 forms chosen at run time; all give the same bytes. Every operation takes a
// path; one that this machine lacks runs as Auto.
#pragma once

#include <cstdint>

class FrameConvertTools {
public:
    enum class YuvLayout { Yuyv, Uyvy };
    enum class RgbOrder { Rgb, Bgr };
    enum class Path { Auto, Scalar, Ssse3, Avx2 };

    // Whether this machine (and this build) can run `path`; Auto and Scalar always can.
    static bool pathAvailable(Path path);
    // The path Auto stands for on this machine.
    static Path bestPath();
    static const char* pathName(Path path);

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
