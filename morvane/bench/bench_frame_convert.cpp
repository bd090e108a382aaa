// Benchmark: YUYV frames to packed RGB (R, G, B in memory) on one thread, at 1920x1080 and
// 3840x2160, with UvcFrame's conversion (Auto, and each available kernel path with plain and with
// streaming stores) beside libyuv (full-range BT.601, the JPEG matrix) and FFmpeg's swscale (full
// range in and out, point sampling); then the split of YUYV into its Y and UV planes, in one pass
// and in two.
//
// Each figure is measured twice: from main memory (a ring of frames several times the size of
// the last-level cache, so that every frame's input and output come from and go to memory) and
// cache-resident (one frame again and again). Beside them stand two copy limits of the same bytes
// on this machine, a read of the input and a write of the output with nothing computed: one with
// plain stores, which read every output line in before writing it, and one with streaming
// (non-temporal) stores, which do not. Prints the best and the median round in milliseconds per
// frame, each contender's ratio to the faster limit, and whether every kernel path gives the same
// bytes.
//
//   bench_frame_convert [rounds] [frames-per-round at 1920x1080]
#include "CopyLimit.h"
#include "morvane/uvc/FrameConvertCache.h"
#include "morvane/uvc/FrameConvertTools.h"
#include "morvane/uvc/UvcFrame.h"

#include <libyuv.h>
extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Path = FrameConvertTools::Path;
using Layout = FrameConvertTools::YuvLayout;
using Order = FrameConvertTools::RgbOrder;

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

// Frames of `bytes` bytes, each its own allocation aligned to 64 bytes with 64 bytes to spare after
// it (for an output placed off the alignment), filled with pseudo-random bytes (every Y, U, V
// value and every clamp occur).
class FrameRing {
public:
    FrameRing(size_t count, size_t bytes, uint32_t seed)
    {
        for (size_t i = 0; i < count; ++i) {
            uint8_t* frame = static_cast<uint8_t*>(std::aligned_alloc(64, (bytes + 127) / 64 * 64));
            if (!frame) {
                std::fprintf(stderr, "out of memory\n");
                std::exit(1);
            }
            for (size_t b = 0; b < bytes; ++b) {
                seed = seed * 1664525u + 1013904223u;
                frame[b] = static_cast<uint8_t>(seed >> 24);
            }
            m_frames.emplace_back(frame, &std::free);
        }
    }
    uint8_t* operator[](size_t index) { return m_frames[index % m_frames.size()].get(); }

private:
    std::vector<std::unique_ptr<uint8_t, decltype(&std::free)>> m_frames;
};

// Without vector stores there are no streaming ones either: both limits are plain.
void copyPlain(const uint8_t* in, size_t inBytes, uint8_t* out, size_t outBytes)
{
    const bool third = outBytes > inBytes;
    for (size_t i = 0, o = 0; i < inBytes; i += 64) {
        uint64_t words[8];
        std::memcpy(words, in + i, 64);
        std::memcpy(out + o, words, 64);
        o += 64;
        if (third) {
            for (int w = 0; w < 4; ++w)
                words[w] ^= words[w + 4];
            std::memcpy(out + o, words, 32);
            o += 32;
        }
    }
}

// The copy with the widest loads and stores this machine has (the kernels' own kind).
CopyLimit widestCopy(CopyStores stores)
{
#if defined(__x86_64__) || defined(__i386__)
    if (__builtin_cpu_supports("avx512f") && copyLimitAvx512(stores))
        return copyLimitAvx512(stores);
    if (__builtin_cpu_supports("avx2") && copyLimitAvx2(stores))
        return copyLimitAvx2(stores);
#endif
    return copyPlain;
}

// Enough frames that the ring is 4 times the last-level cache (the whole cache, not a share).
size_t ringFrames(size_t frameBytes)
{
    size_t cache = FrameConvertCache::lastLevel().bytes;
    size_t bytes = std::clamp<size_t>(cache, size_t(8) << 20, size_t(256) << 20);
    return std::max<size_t>(2, (4 * bytes + frameBytes - 1) / frameBytes);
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

// The first two contenders are the limits with plain and with streaming stores; the faster of
// them (by best and by median round) is the limit every row is compared with.
struct Limit {
    double best;
    double median;
};

Limit fasterLimit(const std::vector<Contender>& contenders)
{
    return {std::min(contenders[0].best(), contenders[1].best()),
            std::min(contenders[0].median(), contenders[1].median())};
}

void report(const std::string& title, const std::vector<Contender>& contenders)
{
    const Limit limit = fasterLimit(contenders);
    std::printf("%s\n  %-52s %8s %8s   %s\n", title.c_str(), "", "best", "median",
                "ratio to the faster limit (best, median)");
    for (const Contender& c : contenders) {
        std::printf("  %-52s %8.3f %8.3f   %5.2f  %5.2f\n", c.name.c_str(), c.best(), c.median(),
                    c.best() / limit.best, c.median() / limit.median);
    }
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

UvcFrame frameOver(uint8_t* data, size_t bytes, int width, int height, UvcFrameFormat format, size_t step)
{
    UvcFrame frame;
    frame.m_data = data;
    frame.m_dataBytes = bytes;
    frame.m_width = uint32_t(width);
    frame.m_height = uint32_t(height);
    frame.m_frameFormat = format;
    frame.m_step = step;
    return frame;
}

std::vector<Path> kernelPaths()
{
    std::vector<Path> paths;
    for (Path path : {Path::Scalar, Path::Ssse3, Path::Ssse3Streaming, Path::Avx2, Path::Avx2Streaming, Path::Avx512,
                      Path::Avx512Streaming}) {
        if (FrameConvertTools::pathAvailable(path))
            paths.push_back(path);
    }
    return paths;
}

void benchmarkSize(int width, int height, int rounds, int framesPerRound)
{
    const size_t pixels = size_t(width) * height;
    const size_t yuyvBytes = pixels * 2;
    const size_t rgbBytes = pixels * 3;
    const size_t ring = ringFrames(yuyvBytes + rgbBytes);

    FrameRing yuyv(ring, yuyvBytes, 12345);
    FrameRing rgb(ring, rgbBytes, 1);
    FrameRing luma(ring, pixels, 2);
    FrameRing chroma(ring, pixels, 3);

    SwsContext* sws = sws_getContext(width, height, AV_PIX_FMT_YUYV422, width, height, AV_PIX_FMT_RGB24, SWS_POINT,
                                     nullptr, nullptr, nullptr);
    if (!sws) {
        std::fprintf(stderr, "sws_getContext failed\n");
        std::exit(1);
    }
    const int* bt601 = sws_getCoefficients(SWS_CS_ITU601);
    sws_setColorspaceDetails(sws, bt601, 1, bt601, 1, 0, 1 << 16, 1 << 16);

    const CopyLimit copyPlainStores = widestCopy(CopyStores::Plain);
    const CopyLimit copyStreaming = widestCopy(CopyStores::Streaming);

    // YUYV -> RGB24.
    std::vector<Contender> toRgb;
    toRgb.push_back({"copy limit, plain stores (read 2, write 3 bytes a pixel)",
                     [&](size_t i) { copyPlainStores(yuyv[i], yuyvBytes, rgb[i], rgbBytes); }, {}});
    toRgb.push_back({"copy limit, streaming stores",
                     [&](size_t i) { copyStreaming(yuyv[i], yuyvBytes, rgb[i], rgbBytes); }, {}});
    toRgb.push_back({std::string("ours, UvcFrame (") + FrameConvertTools::pathName(FrameConvertTools::bestPath(rgbBytes)) +
                         ")",
                     [&](size_t i) {
                         UvcFrame in = frameOver(yuyv[i], yuyvBytes, width, height, UVC_FRAME_FORMAT_YUYV, width * 2);
                         UvcFrame out = frameOver(rgb[i], rgbBytes, width, height, UVC_FRAME_FORMAT_ANY, 0);
                         UvcFrame::uvc_yuyv2rgb(&in, &out);
                     },
                     {}});
    for (Path path : kernelPaths()) {
        toRgb.push_back({std::string("ours, ") + FrameConvertTools::pathName(path) + " kernel",
                         [&, path](size_t i) {
                             FrameConvertTools::packedYuvToRgb(yuyv[i], rgb[i], pixels, Layout::Yuyv, Order::Rgb, path);
                         },
                         {}});
    }
    // libyuv: YUY2 -> I422 one row at a time (the row stays in cache), then I422 -> packed 24-bit
    // with the full-range matrix. libyuv's "RGB24" is B, G, R in memory; passing V as U with the
    // mirrored JPEG matrix gives R, G, B.
    std::vector<uint8_t> rowY(width), rowU(width / 2), rowV(width / 2);
    toRgb.push_back({"libyuv (YUY2ToI422 + I422ToRGB24Matrix, JPEG)",
                     [&](size_t i) {
                         for (int row = 0; row < height; ++row) {
                             libyuv::YUY2ToI422(yuyv[i] + size_t(row) * width * 2, width * 2, rowY.data(), width,
                                                rowU.data(), width / 2, rowV.data(), width / 2, width, 1);
                             libyuv::I422ToRGB24Matrix(rowY.data(), width, rowV.data(), width / 2, rowU.data(),
                                                       width / 2, rgb[i] + size_t(row) * width * 3, width * 3,
                                                       &libyuv::kYvuJPEGConstants, width, 1);
                         }
                     },
                     {}});
    toRgb.push_back({"swscale (SWS_POINT, full range)",
                     [&](size_t i) {
                         const uint8_t* src[4] = {yuyv[i], nullptr, nullptr, nullptr};
                         const int srcStride[4] = {width * 2, 0, 0, 0};
                         uint8_t* dst[4] = {rgb[i], nullptr, nullptr, nullptr};
                         const int dstStride[4] = {width * 3, 0, 0, 0};
                         sws_scale(sws, src, srcStride, 0, height, dst, dstStride);
                     },
                     {}});

    // YUYV -> Y and UV planes.
    std::vector<Contender> toPlanes;
    auto planesLimit = [&](size_t i, CopyLimit copy) {
        copy(yuyv[i], yuyvBytes / 2, luma[i], pixels);
        copy(yuyv[i] + yuyvBytes / 2, yuyvBytes / 2, chroma[i], pixels);
    };
    toPlanes.push_back({"copy limit, plain stores (read 2, write 2 bytes a pixel)",
                        [&](size_t i) { planesLimit(i, copyPlainStores); }, {}});
    toPlanes.push_back({"copy limit, streaming stores", [&](size_t i) { planesLimit(i, copyStreaming); }, {}});
    auto planes = [&](size_t i, bool onePass) {
        UvcFrame in = frameOver(yuyv[i], yuyvBytes, width, height, UVC_FRAME_FORMAT_YUYV, width * 2);
        UvcFrame y = frameOver(luma[i], pixels, width, height, UVC_FRAME_FORMAT_ANY, 0);
        UvcFrame uv = frameOver(chroma[i], pixels, width, height, UVC_FRAME_FORMAT_ANY, 0);
        if (onePass) {
            UvcFrame::uvc_yuyv2y_uv(&in, &y, &uv);
        } else {
            UvcFrame::uvc_yuyv2y(&in, &y);
            UvcFrame::uvc_yuyv2uv(&in, &uv);
        }
    };
    toPlanes.push_back({std::string("ours, one pass (uvc_yuyv2y_uv, ") +
                            FrameConvertTools::pathName(FrameConvertTools::bestPath(2 * pixels)) + ")",
                        [&](size_t i) { planes(i, true); }, {}});
    toPlanes.push_back({"ours, one pass, the UV plane 16 bytes past a 64-byte boundary",
                        [&](size_t i) {
                            UvcFrame in = frameOver(yuyv[i], yuyvBytes, width, height, UVC_FRAME_FORMAT_YUYV, width * 2);
                            UvcFrame y = frameOver(luma[i], pixels, width, height, UVC_FRAME_FORMAT_ANY, 0);
                            UvcFrame uv = frameOver(chroma[i] + 16, pixels, width, height, UVC_FRAME_FORMAT_ANY, 0);
                            UvcFrame::uvc_yuyv2y_uv(&in, &y, &uv);
                        },
                        {}});
    toPlanes.push_back({std::string("ours, two passes (uvc_yuyv2y, uvc_yuyv2uv, ") +
                            FrameConvertTools::pathName(FrameConvertTools::bestPath(pixels)) + ")",
                        [&](size_t i) { planes(i, false); }, {}});
    for (Path path : kernelPaths()) {
        toPlanes.push_back({std::string("ours, one pass, ") + FrameConvertTools::pathName(path) + " kernel",
                            [&, path](size_t i) {
                                FrameConvertTools::evenAndOddBytes(yuyv[i], luma[i], chroma[i], pixels, path);
                            },
                            {}});
    }

    std::printf("== %dx%d, one thread; %d rounds of %d frames; milliseconds per frame\n", width, height, rounds,
                framesPerRound);
    std::printf("from main memory: a ring of %zu frames (%zu MB of YUYV and RGB); Auto streams from %zu KB of output\n\n",
                ring, ring * (yuyvBytes + rgbBytes) >> 20, FrameConvertTools::streamingFromBytes() >> 10);
    for (bool fromMemory : {true, false}) {
        const std::string where = fromMemory ? "from main memory" : "cache-resident";
        measure(toRgb, rounds, framesPerRound, fromMemory ? ring : 1);
        report("YUYV -> RGB24, " + where, toRgb);
        const Contender& ours = toRgb[2];
        if (fromMemory) {
            const Contender& streaming = toRgb[1];
            std::printf("  ours within 1.2x of the streaming limit: %s (best %.2f, median %.2f)\n\n",
                        ours.median() <= 1.2 * streaming.median() ? "yes" : "no", ours.best() / streaming.best(),
                        ours.median() / streaming.median());
        } else {
            std::printf("  ours / libyuv = %.2f, ours / swscale = %.2f (best rounds)\n\n",
                        ours.best() / named(toRgb, "libyuv").best(), ours.best() / named(toRgb, "swscale").best());
        }
        measure(toPlanes, rounds, framesPerRound, fromMemory ? ring : 1);
        report("YUYV -> Y and UV planes, " + where, toPlanes);
        if (fromMemory) {
            const Contender& onePass = toPlanes[2];
            const Contender& streaming = toPlanes[1];
            std::printf("  one pass within 1.2x of the streaming limit: %s (best %.2f, median %.2f)\n",
                        onePass.median() <= 1.2 * streaming.median() ? "yes" : "no",
                        onePass.best() / streaming.best(), onePass.median() / streaming.median());
        }
        std::printf("\n");
    }

    // The same bytes from every path, and how far libyuv and swscale are from ours.
    std::vector<uint8_t> expected(rgbBytes);
    FrameConvertTools::packedYuvToRgb(yuyv[0], expected.data(), pixels, Layout::Yuyv, Order::Rgb, Path::Scalar);
    for (Path path : kernelPaths()) {
        std::memset(rgb[0], 0, rgbBytes);
        FrameConvertTools::packedYuvToRgb(yuyv[0], rgb[0], pixels, Layout::Yuyv, Order::Rgb, path);
        const bool rgbSame = std::memcmp(rgb[0], expected.data(), rgbBytes) == 0;
        FrameConvertTools::evenAndOddBytes(yuyv[0], luma[0], chroma[0], pixels, path);
        bool planesSame = true;
        for (size_t i = 0; i < pixels; ++i)
            planesSame = planesSame && luma[0][i] == yuyv[0][2 * i] && chroma[0][i] == yuyv[0][2 * i + 1];
        std::printf("  %-16s kernel: same RGB bytes as the scalar kernel: %s; planes right: %s\n",
                    FrameConvertTools::pathName(path), rgbSame ? "yes" : "NO", planesSame ? "yes" : "NO");
    }
    named(toRgb, "libyuv").run(0);
    std::printf("  largest channel difference to libyuv %d", maxDifference(expected.data(), rgb[0], rgbBytes));
    named(toRgb, "swscale").run(0);
    std::printf(", to swscale %d\n\n", maxDifference(expected.data(), rgb[0], rgbBytes));

    sws_freeContext(sws);
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    const int framesPerRound = argc > 2 ? std::max(1, std::atoi(argv[2])) : 40;
    benchmarkSize(1920, 1080, rounds, framesPerRound);
    benchmarkSize(3840, 2160, rounds, std::max(1, framesPerRound / 4));
    return 0;
}
