// Benchmark: one 1920x1080 YUYV frame to packed RGB (R, G, B in memory) on one thread, with
// UvcFrame's conversion (each available kernel path) beside libyuv (full-range BT.601, the JPEG
// matrix) and FFmpeg's swscale (full range in and out, point sampling). Prints milliseconds per
// frame, the ratio of ours to each, and the largest per-channel difference to each.
//
//   bench_frame_convert [rounds] [frames-per-round]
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
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

struct Contender {
    std::string name;
    std::function<void()> run;
    const std::vector<uint8_t>* output;
    double bestMs = 1e30;
};

int maxDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    int worst = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    return worst;
}

} // namespace

int main(int argc, char** argv)
{
    int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    int framesPerRound = argc > 2 ? std::max(1, std::atoi(argv[2])) : 40;

    // A frame of pseudo-random YUYV bytes: every Y, U, V value and every clamp occur.
    std::vector<uint8_t> yuyv(size_t(kWidth) * kHeight * 2);
    uint32_t seed = 12345;
    for (uint8_t& byte : yuyv) {
        seed = seed * 1664525u + 1013904223u;
        byte = static_cast<uint8_t>(seed >> 24);
    }
    const size_t rgbBytes = size_t(kWidth) * kHeight * 3;

    // Ours, through UvcFrame (the automatic path), with an output frame already of its size.
    UvcFrame in;
    in.m_data = yuyv.data();
    in.m_dataBytes = yuyv.size();
    in.m_width = kWidth;
    in.m_height = kHeight;
    in.m_frameFormat = UVC_FRAME_FORMAT_YUYV;
    in.m_step = kWidth * 2;
    std::vector<uint8_t> oursRgb(rgbBytes);
    UvcFrame out;
    out.m_data = oursRgb.data();
    out.m_dataBytes = oursRgb.size();

    std::vector<Contender> contenders;
    contenders.push_back({std::string("ours, UvcFrame (") +
                              FrameConvertTools::pathName(FrameConvertTools::bestPath()) + ")",
                          [&] { UvcFrame::uvc_yuyv2rgb(&in, &out); }, &oursRgb});

    using Path = FrameConvertTools::Path;
    std::vector<std::vector<uint8_t>> pathOutputs;
    std::vector<Path> paths;
    for (Path path : {Path::Scalar, Path::Ssse3}) {
        if (FrameConvertTools::pathAvailable(path))
            paths.push_back(path);
    }
    pathOutputs.resize(paths.size(), std::vector<uint8_t>(rgbBytes));
    for (size_t i = 0; i < paths.size(); ++i) {
        Path path = paths[i];
        uint8_t* dst = pathOutputs[i].data();
        contenders.push_back({std::string("ours, ") + FrameConvertTools::pathName(path) + " kernel",
                              [&yuyv, dst, path] {
                                  FrameConvertTools::packedYuvToRgb(yuyv.data(), dst, uint64_t(kWidth) * kHeight,
                                                                    FrameConvertTools::YuvLayout::Yuyv,
                                                                    FrameConvertTools::RgbOrder::Rgb, path);
                              },
                              &pathOutputs[i]});
    }

    // libyuv: YUY2 -> I422 one row at a time (the row stays in cache), then I422 -> packed
    // 24-bit with the full-range matrix. libyuv's "RGB24" is B, G, R in memory; passing V as U
    // with the mirrored JPEG matrix gives R, G, B.
    std::vector<uint8_t> yuvRgb(rgbBytes);
    std::vector<uint8_t> rowY(kWidth), rowU(kWidth / 2), rowV(kWidth / 2);
    contenders.push_back({"libyuv (YUY2ToI422 + I422ToRGB24Matrix, JPEG)",
                          [&] {
                              for (int row = 0; row < kHeight; ++row) {
                                  libyuv::YUY2ToI422(yuyv.data() + size_t(row) * kWidth * 2, kWidth * 2, rowY.data(),
                                                     kWidth, rowU.data(), kWidth / 2, rowV.data(), kWidth / 2,
                                                     kWidth, 1);
                                  libyuv::I422ToRGB24Matrix(rowY.data(), kWidth, rowV.data(), kWidth / 2,
                                                            rowU.data(), kWidth / 2,
                                                            yuvRgb.data() + size_t(row) * kWidth * 3, kWidth * 3,
                                                            &libyuv::kYvuJPEGConstants, kWidth, 1);
                              }
                          },
                          &yuvRgb});

    // swscale: YUYV422 -> RGB24, point sampling, full range in and out.
    SwsContext* sws = sws_getContext(kWidth, kHeight, AV_PIX_FMT_YUYV422, kWidth, kHeight, AV_PIX_FMT_RGB24,
                                     SWS_POINT, nullptr, nullptr, nullptr);
    if (!sws) {
        std::fprintf(stderr, "sws_getContext failed\n");
        return 1;
    }
    const int* bt601 = sws_getCoefficients(SWS_CS_ITU601);
    sws_setColorspaceDetails(sws, bt601, 1, bt601, 1, 0, 1 << 16, 1 << 16);
    std::vector<uint8_t> swsRgb(rgbBytes);
    const uint8_t* swsSrc[4] = {yuyv.data(), nullptr, nullptr, nullptr};
    const int swsSrcStride[4] = {kWidth * 2, 0, 0, 0};
    uint8_t* swsDst[4] = {swsRgb.data(), nullptr, nullptr, nullptr};
    const int swsDstStride[4] = {kWidth * 3, 0, 0, 0};
    contenders.push_back({"swscale (SWS_POINT, full range)",
                          [&] { sws_scale(sws, swsSrc, swsSrcStride, 0, kHeight, swsDst, swsDstStride); },
                          &swsRgb});

    // Warm up, then rounds in turn, so every contender sees the same machine state.
    for (Contender& c : contenders)
        c.run();
    for (int round = 0; round < rounds; ++round) {
        for (Contender& c : contenders) {
            auto start = std::chrono::steady_clock::now();
            for (int f = 0; f < framesPerRound; ++f)
                c.run();
            std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
            c.bestMs = std::min(c.bestMs, took.count() / framesPerRound);
        }
    }

    std::printf("%dx%d YUYV -> RGB24, one thread, best of %d rounds of %d frames\n\n", kWidth, kHeight, rounds,
                framesPerRound);
    const Contender& ours = contenders.front();
    const Contender& yuv = contenders[contenders.size() - 2];
    const Contender& swscale = contenders.back();
    for (const Contender& c : contenders)
        std::printf("  %-48s %8.3f ms/frame\n", c.name.c_str(), c.bestMs);
    std::printf("\n");
    for (size_t i = 1; i + 2 < contenders.size(); ++i) {
        std::printf("  %-48s same bytes as UvcFrame: %s\n", contenders[i].name.c_str(),
                    *contenders[i].output == oursRgb ? "yes" : "NO");
    }
    double toYuv = ours.bestMs / yuv.bestMs;
    double toSws = ours.bestMs / swscale.bestMs;
    std::printf("  ours / libyuv  = %.2f   largest channel difference %d\n", toYuv,
                maxDifference(oursRgb, yuvRgb));
    std::printf("  ours / swscale = %.2f   largest channel difference %d\n", toSws,
                maxDifference(oursRgb, swsRgb));
    std::printf("\n  faster than swscale: %s; within 1.25x of libyuv: %s\n", toSws < 1.0 ? "yes" : "no",
                toYuv <= 1.25 ? "yes" : "no");

    sws_freeContext(sws);
    return 0;
}
