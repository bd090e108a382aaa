// The vector kernels behind FrameConvertTools, one table per instruction set. Each table lives in
// a source file of its own, compiled for that instruction set; FrameConvertTools picks a table
// only when the processor has it. A kernel converts or splits as many whole steps as `count`
// holds and returns how many pixels (or byte pairs) it did; the caller finishes the rest.
#pragma once

#include "morvane/uvc/FrameConvertTools.h"

#include <cstdint>

namespace FrameConvertKernels {

// 14-bit fixed-point coefficients of the full-range BT.601 matrix.
constexpr int kVr = 22987;
constexpr int kUg = -5636;
constexpr int kVg = -11698;
constexpr int kUb = 29049;

// Packed YUV pixels to RGB or BGR: reads pixels * 2 bytes, writes pixels * 3 bytes.
using ConvertKernel = uint64_t (*)(const uint8_t* in, uint8_t* out, uint64_t pixels);
// luma[i] = in[2 * i], chroma[i] = in[2 * i + 1]; an output the kernel is not for is null.
using SplitKernel = uint64_t (*)(const uint8_t* in, uint8_t* luma, uint8_t* chroma, uint64_t count);

enum SplitPlanes { kLumaOnly, kChromaOnly, kBothPlanes, kSplitPlanesCount };

struct Table {
    ConvertKernel convert[2][2]; // [YuvLayout][RgbOrder]
    SplitKernel split[kSplitPlanesCount];
};

// Null where the build has no such kernel (not x86).
const Table* ssse3Table();
const Table* avx2Table();

} // namespace FrameConvertKernels
