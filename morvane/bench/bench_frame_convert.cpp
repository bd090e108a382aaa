// Benchmark: 1920x1080 YUYV frames to packed RGB (R, G, B in memory) on one thread, with
// UvcFrame's conversion (each available kernel path) beside libyuv (full-range BT.601, the JPEG
// matrix) and FFmpeg's swscale (full range in and out, point sampling); then the split of YUYV
// into its Y and UV planes, in one pass and in two.
//
// Each figure is measured twice: from main memory (a ring of frames several times the size of
// the last-level cache, so that every frame's input and output come from and go to memory) and
// cache-resident (one frame again and again). Beside them stands the copy limit of the same bytes
// on this machine: a streaming read of the input and write of the output, with nothing computed.
// Prints the best and the median round in milliseconds per frame, each contender's ratio to the
// limit, and whether every kernel path gives the same bytes.
//
//   bench_frame_convert [rounds] [frames-per-round]
#include "morvane/uvc/FrameConvertTools.h"
#include "morvane/uvc/UvcFrame.h"

#include <libyuv.h>
extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr size_t kPixels = size_t(kWidth) * kHeight;
constexpr size_t kYuyvBytes = kPixels * 2;
constexpr size_t kRgbBytes = kPixels * 3;

using Path = FrameConvertTools::Path;

// One contender: converts frame `index` of the ring (0 when cache-resident).
struct Contender {
    std::string name;
    std::function<void(size_t index)> run;
    std::vector<double> roundMs; // milliseconds per frame, one entry per round

    double best() const { return *std::min_element(roundMs.begin(), roundMs.end()); }
    double median() const
    {
        std::vector<double> sorted = roundMs;
        std::sort(sorted.begin(), sorted.end());
        size_t n = sorted.size();
        return n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
    }
};

// Frames of `bytes` bytes, each its own allocation, filled with pseudo-random bytes (every Y, U,
// V value and every clamp occur).
struct FrameRing {
    FrameRing(size_t count, size_t bytes, uint32_t seed) : frames(count, std::vector<uint8_t>(bytes))
    {
        for (std::vector<uint8_t>& frame : frames) {
            for (uint8_t& byte : frame) {
                seed = seed * 1664525u + 1013904223u;
                byte = static_cast<uint8_t>(seed >> 24);
            }
        }
    }
    uint8_t* operator[](size_t index) { return frames[index % frames.size()].data(); }
    std::vector<std::vector<uint8_t>> frames;
};

// The copy limit: reads `inBytes` and writes `outBytes` (each a multiple of 64) in one streaming
// pass, storing the bytes it read and their XOR, with the widest plain loads and stores the
// machine has (the kernels' own kind of store).
#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) void streamAvx2(const uint8_t* in, size_t inBytes, uint8_t* out, size_t outBytes)
{
    const size_t outPerIn = outBytes / (inBytes / 64); // output bytes per 64 input bytes: 64 or 96
    for (size_t i = 0, o = 0; i < inBytes; i += 64, o += outPerIn) {
        __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
        __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i + 32));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + o), a);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + o + 32), b);
        if (outPerIn == 96)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + o + 64), _mm256_xor_si256(a, b));
    }
}
#endif

void streamPlain(const uint8_t* in, size_t inBytes, uint8_t* out, size_t outBytes)
{
    const size_t outPerIn = outBytes / (inBytes / 64);
    for (size_t i = 0, o = 0; i < inBytes; i += 64, o += outPerIn) {
        uint64_t words[8];
        std::memcpy(words, in + i, 64);
        std::memcpy(out + o, words, 64);
        if (outPerIn == 96) {
            for (int w = 0; w < 4; ++w)
                words[w] ^= words[w + 4];
            std::memcpy(out + o + 64, words, 32);
        }
    }
}

void stream(const uint8_t* in, size_t inBytes, uint8_t* out, size_t outBytes)
{
#if defined(__x86_64__) || defined(__i386__)
    if (__builtin_cpu_supports("avx2"))
        return streamAvx2(in, inBytes, out, outBytes);
#endif
    streamPlain(in, inBytes, out, outBytes);
}

// Enough frames that the ring's input and output are 4 times the last-level cache. The size the
// system reports is taken as 8 to 64 MB: virtual machines report anything.
size_t ringFrames(size_t frameBytes)
{
    long cache = sysconf(_SC_LEVEL3_CACHE_SIZE);
    if (cache <= 0)
        cache = sysconf(_SC_LEVEL2_CACHE_SIZE);
    size_t bytes = std::clamp<size_t>(cache > 0 ? size_t(cache) : 0, size_t(8) << 20, size_t(64) << 20);
    return (4 * bytes + frameBytes - 1) / frameBytes;
}

// Runs every contender `rounds` times, `framesPerRound` frames a round, in turn so that every
// contender sees the same machine state. `cursor` walks the ring (ringSize 1: cache-resident).
void measure(std::vector<Contender>& contenders, int rounds, int framesPerRound, size_t ringSize)
{
    size_t cursor = 0;
    for (Contender& c : contenders) {
        c.roundMs.clear();
        c.run(cursor++ % ringSize); // warm-up
    }
    for (int round = 0; round < rounds; ++round) {
        for (Contender& c : contenders) {
            auto start = std::chrono::steady_clock::now();
            for (int f = 0; f < framesPerRound; ++f)
                c.run(cursor++ % ringSize);
            std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
            c.roundMs.push_back(took.count() / framesPerRound);
        }
    }
}

// The table: each contender's best and median, and both as a ratio to the first row (the limit).
void report(const char* title, const std::vector<Contender>& contenders)
{
    std::printf("%s\n  %-52s %8s %8s   %s\n", title, "", "best", "median", "ratio to the limit (best, median)");
    const Contender& limit = contenders.front();
    for (const Contender& c : contenders) {
        std::printf("  %-52s %8.3f %8.3f", c.name.c_str(), c.best(), c.median());
        if (&c != &limit)
            std::printf("   %5.2f  %5.2f", c.best() / limit.best(), c.median() / limit.median());
        std::printf("\n");
    }
    std::printf("\n");
}

const Contender& named(const std::vector<Contender>& contenders, const std::string& prefix)
{
    for (const Contender& c : contenders) {
        if (c.name.compare(0, prefix.size(), prefix) == 0)
            return c;
    }
    return contenders.front();
}

int maxDifference(const uint8_t* a, const uint8_t* b, size_t size)
{
    int worst = 0;
    for (size_t i = 0; i < size; ++i)
        worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    return worst;
}

UvcFrame frameOver(uint8_t* data, size_t bytes, UvcFrameFormat format, size_t step)
{
    UvcFrame frame;
    frame.m_data = data;
    frame.m_dataBytes = bytes;
    frame.m_width = kWidth;
    frame.m_height = kHeight;
    frame.m_frameFormat = format;
    frame.m_step = step;
    return frame;
}

std::vector<Path> kernelPaths()
{
    std::vector<Path> paths;
    for (Path path : {Path::Scalar, Path::Ssse3, Path::Avx2}) {
        if (FrameConvertTools::pathAvailable(path))
            paths.push_back(path);
    }
    return paths;
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    const int framesPerRound = argc > 2 ? std::max(1, std::atoi(argv[2])) : 40;
    const size_t ring = ringFrames(kYuyvBytes + kRgbBytes);

    FrameRing yuyv(ring, kYuyvBytes, 12345);
    FrameRing rgb(ring, kRgbBytes, 1);
    FrameRing luma(ring, kPixels, 2);
    FrameRing chroma(ring, kPixels, 3);

    SwsContext* sws = sws_getContext(kWidth, kHeight, AV_PIX_FMT_YUYV422, kWidth, kHeight, AV_PIX_FMT_RGB24,
                                     SWS_POINT, nullptr, nullptr, nullptr);
    if (!sws) {
        std::fprintf(stderr, "sws_getContext failed\n");
        return 1;
    }
    const int* bt601 = sws_getCoefficients(SWS_CS_ITU601);
    sws_setColorspaceDetails(sws, bt601, 1, bt601, 1, 0, 1 << 16, 1 << 16);

    // YUYV -> RGB24.
    std::vector<Contender> toRgb;
    toRgb.push_back({"copy limit (read 2, write 3 bytes a pixel)",
                     [&](size_t i) { stream(yuyv[i], kYuyvBytes, rgb[i], kRgbBytes); }, {}});
    toRgb.push_back({std::string("ours, UvcFrame (") + FrameConvertTools::pathName(FrameConvertTools::bestPath()) + ")",
                     [&](size_t i) {
                         UvcFrame in = frameOver(yuyv[i], kYuyvBytes, UVC_FRAME_FORMAT_YUYV, kWidth * 2);
                         UvcFrame out = frameOver(rgb[i], kRgbBytes, UVC_FRAME_FORMAT_ANY, 0);
                         UvcFrame::uvc_yuyv2rgb(&in, &out);
                     },
                     {}});
    for (Path path : kernelPaths()) {
        toRgb.push_back({std::string("ours, ") + FrameConvertTools::pathName(path) + " kernel",
                         [&, path](size_t i) {
                             FrameConvertTools::packedYuvToRgb(yuyv[i], rgb[i], kPixels,
                                                               FrameConvertTools::YuvLayout::Yuyv,
                                                               FrameConvertTools::RgbOrder::Rgb, path);
                         },
                         {}});
    }
    // libyuv: YUY2 -> I422 one row at a time (the row stays in cache), then I422 -> packed 24-bit
    // with the full-range matrix. libyuv's "RGB24" is B, G, R in memory; passing V as U with the
    // mirrored JPEG matrix gives R, G, B.
    std::vector<uint8_t> rowY(kWidth), rowU(kWidth / 2), rowV(kWidth / 2);
    toRgb.push_back({"libyuv (YUY2ToI422 + I422ToRGB24Matrix, JPEG)",
                     [&](size_t i) {
                         for (int row = 0; row < kHeight; ++row) {
                             libyuv::YUY2ToI422(yuyv[i] + size_t(row) * kWidth * 2, kWidth * 2, rowY.data(), kWidth,
                                                rowU.data(), kWidth / 2, rowV.data(), kWidth / 2, kWidth, 1);
                             libyuv::I422ToRGB24Matrix(rowY.data(), kWidth, rowV.data(), kWidth / 2, rowU.data(),
                                                       kWidth / 2, rgb[i] + size_t(row) * kWidth * 3, kWidth * 3,
                                                       &libyuv::kYvuJPEGConstants, kWidth, 1);
                         }
                     },
                     {}});
    toRgb.push_back({"swscale (SWS_POINT, full range)",
                     [&](size_t i) {
                         const uint8_t* src[4] = {yuyv[i], nullptr, nullptr, nullptr};
                         const int srcStride[4] = {kWidth * 2, 0, 0, 0};
                         uint8_t* dst[4] = {rgb[i], nullptr, nullptr, nullptr};
                         const int dstStride[4] = {kWidth * 3, 0, 0, 0};
                         sws_scale(sws, src, srcStride, 0, kHeight, dst, dstStride);
                     },
                     {}});

    // YUYV -> Y and UV planes.
    std::vector<Contender> toPlanes;
    toPlanes.push_back({"copy limit (read 2, write 2 bytes a pixel)",
                        [&](size_t i) {
                            stream(yuyv[i], kYuyvBytes / 2, luma[i], kPixels);
                            stream(yuyv[i] + kYuyvBytes / 2, kYuyvBytes / 2, chroma[i], kPixels);
                        },
                        {}});
    auto planes = [&](size_t i, bool onePass) {
        UvcFrame in = frameOver(yuyv[i], kYuyvBytes, UVC_FRAME_FORMAT_YUYV, kWidth * 2);
        UvcFrame y = frameOver(luma[i], kPixels, UVC_FRAME_FORMAT_ANY, 0);
        UvcFrame uv = frameOver(chroma[i], kPixels, UVC_FRAME_FORMAT_ANY, 0);
        if (onePass) {
            UvcFrame::uvc_yuyv2y_uv(&in, &y, &uv);
        } else {
            UvcFrame::uvc_yuyv2y(&in, &y);
            UvcFrame::uvc_yuyv2uv(&in, &uv);
        }
    };
    toPlanes.push_back({"ours, one pass (uvc_yuyv2y_uv)", [&](size_t i) { planes(i, true); }, {}});
    toPlanes.push_back({"ours, two passes (uvc_yuyv2y, uvc_yuyv2uv)", [&](size_t i) { planes(i, false); }, {}});
    for (Path path : kernelPaths()) {
        toPlanes.push_back({std::string("ours, one pass, ") + FrameConvertTools::pathName(path) + " kernel",
                            [&, path](size_t i) {
                                FrameConvertTools::evenAndOddBytes(yuyv[i], luma[i], chroma[i], kPixels, path);
                            },
                            {}});
    }

    std::printf("%dx%d, one thread; %d rounds of %d frames; milliseconds per frame\n", kWidth, kHeight, rounds,
                framesPerRound);
    std::printf("from main memory: a ring of %zu frames (%zu MB of YUYV and RGB)\n\n", ring,
                ring * (kYuyvBytes + kRgbBytes) >> 20);
    for (bool fromMemory : {true, false}) {
        const char* where = fromMemory ? "from main memory" : "cache-resident";
        measure(toRgb, rounds, framesPerRound, fromMemory ? ring : 1);
        report((std::string("YUYV -> RGB24, ") + where).c_str(), toRgb);
        if (fromMemory) {
            const Contender& limit = toRgb.front();
            const Contender& ours = toRgb[1];
            std::printf("  ours within 1.2x of the copy limit from main memory: %s (best %.2f, median %.2f)\n\n",
                        ours.median() <= 1.2 * limit.median() ? "yes" : "no", ours.best() / limit.best(),
                        ours.median() / limit.median());
        } else {
            const Contender& ours = toRgb[1];
            std::printf("  ours / libyuv = %.2f, ours / swscale = %.2f (best rounds)\n\n",
                        ours.best() / named(toRgb, "libyuv").best(), ours.best() / named(toRgb, "swscale").best());
        }
        measure(toPlanes, rounds, framesPerRound, fromMemory ? ring : 1);
        report((std::string("YUYV -> Y and UV planes, ") + where).c_str(), toPlanes);
    }

    // The same bytes from every path, and how far libyuv and swscale are from ours.
    std::vector<uint8_t> expected(kRgbBytes), got(kRgbBytes);
    FrameConvertTools::packedYuvToRgb(yuyv[0], expected.data(), kPixels, FrameConvertTools::YuvLayout::Yuyv,
                                      FrameConvertTools::RgbOrder::Rgb, Path::Scalar);
    for (Path path : kernelPaths()) {
        FrameConvertTools::packedYuvToRgb(yuyv[0], got.data(), kPixels, FrameConvertTools::YuvLayout::Yuyv,
                                          FrameConvertTools::RgbOrder::Rgb, path);
        std::vector<uint8_t> y(kPixels), uv(kPixels);
        FrameConvertTools::evenAndOddBytes(yuyv[0], y.data(), uv.data(), kPixels, path);
        bool planesSame = true;
        for (size_t i = 0; i < kPixels; ++i)
            planesSame = planesSame && y[i] == yuyv[0][2 * i] && uv[i] == yuyv[0][2 * i + 1];
        std::printf("  %-8s kernel: same RGB bytes as the scalar kernel: %s; planes right: %s\n",
                    FrameConvertTools::pathName(path), got == expected ? "yes" : "NO", planesSame ? "yes" : "NO");
    }
    named(toRgb, "libyuv").run(0);
    std::printf("  largest channel difference to libyuv %d", maxDifference(expected.data(), rgb[0], kRgbBytes));
    named(toRgb, "swscale").run(0);
    std::printf(", to swscale %d\n", maxDifference(expected.data(), rgb[0], kRgbBytes));

    sws_freeContext(sws);
    return 0;
}
