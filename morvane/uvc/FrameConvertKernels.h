// The vector kernels behind FrameConvertTools, two tables per instruction set: one with plain
// stores, one with streaming (non-temporal) stores. Each instruction set's tables live in a source
// file of its own, compiled for that instruction set; FrameConvertTools picks a table only when
// the processor has it. A kernel converts or splits as many whole steps as `count` holds and
// returns how many pixels (or byte pairs) it did; the caller finishes the rest. A streaming
// kernel's outputs must be aligned to the table's store size, and the caller fences once, after
// its last streaming kernel (a fence waits until the stores are visible: about a trip to memory).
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
    uint32_t storeBytes; // bytes per store
    bool streaming;
    // Orders the streaming stores before every later store (of this thread, as others see them).
    void (*fence)();
};

// Null where the build has no such kernels (not x86).
const Table* ssse3Table(bool streaming);
const Table* avx2Table(bool streaming);
const Table* avx512Table(bool streaming);

} // namespace FrameConvertKernels
