// The layouts of the class descriptors that describe video formats and frames (uncompressed and
// frame-based formats, and the frames of every kind). Both the UVC and the UAC parser read them,
// each into its own records of the same fields.
#pragma once

#include "morvane/descriptors/DescriptorBytes.h"

// An uncompressed or frame-based format descriptor; `frameBased` adds its frame count and its
// variable-size flag.
template <class Format>
void readVideoFormat(Format& format, const DescriptorBytes& d, bool frameBased)
{
    format.bDescriptorSubtype = d.u8(2);
    format.bFormatIndex = d.u8(3);
    d.copy(5, 16, format.guidFormat);
    format.bBitsPerPixel = d.u8(21);
    format.bDefaultFrameIndex = d.u8(22);
    format.bAspectRatioX = d.u8(23);
    format.bAspectRatioY = d.u8(24);
    format.bmInterlaceFlags = d.u8(25);
    format.bCopyProtect = d.u8(26);
    if (frameBased) {
        format.bNumFrameDescriptors = d.u8(4);
        format.bVariableSize = d.u8(27);
    }
}

// A frame descriptor (uncompressed, MJPEG or, with `frameBased`, frame-based) with its frame
// intervals: a range when the interval type is 0, else that many discrete intervals, of which
// those past the descriptor's length are not read.
template <class Frame>
void readVideoFrame(Frame& frame, const DescriptorBytes& d, bool frameBased)
{
    frame.bDescriptorSubtype = d.u8(2);
    frame.bFrameIndex = d.u8(3);
    frame.bmCapabilities = d.u8(4);
    frame.wWidth = d.u16(5);
    frame.wHeight = d.u16(7);
    frame.dwMinBitRate = d.u32(9);
    frame.dwMaxBitRate = d.u32(13);
    if (frameBased) {
        frame.dwDefaultFrameInterval = d.u32(17);
        frame.bFrameIntervalType = d.u8(21);
        frame.dwBytesPerLine = d.u32(22);
    } else {
        frame.dwMaxVideoFrameBufferSize = d.u32(17);
        frame.dwDefaultFrameInterval = d.u32(21);
        frame.bFrameIntervalType = d.u8(25);
    }
    if (frame.bFrameIntervalType == 0) {
        frame.dwMinFrameInterval = d.u32(26);
        frame.dwMaxFrameInterval = d.u32(30);
        frame.dwFrameIntervalStep = d.u32(34);
        return;
    }
    for (int i = 0; i < frame.bFrameIntervalType && d.holds(26 + 4 * i, 4); ++i)
        frame.intervals.push_back(d.u32(26 + 4 * i));
}
