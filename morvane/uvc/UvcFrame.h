// A video frame in memory and the conversions of packed luma-chroma frames (YUYV, UYVY) to RGB,
// BGR and grey.
//
// The colour conversion is full-range BT.601 in 14-bit fixed point, per pixel pair (y0, y1 and
// the pair's U and V, u = U - 128, v = V - 128):
//   r = y + ((22987 * v) >> 14)
//   g = y + ((-5636 * u - 11698 * v) >> 14)
//   b = y + ((29049 * u) >> 14)
// clamped to 0..255 (>> rounds down). A frame of w x h pixels is a stream of w * h pixels; when
// that count is odd the last pixel has no V and is converted with V = 128.
//
// Results: 0 success, -2 wrong input (format, or fewer than width x height x 2 bytes), -11 no
// memory (an allocation failed or a caller-owned buffer is too small), -12 format not supported.
// A failed operation leaves the output frame as it was.
#pragma once

#include "morvane/descriptors/UvcParserTools.h"

#include <cstddef>
#include <cstdint>
#include <sys/time.h>

struct UvcFrame {
    static constexpr int kSuccess = 0;
    static constexpr int kErrorWrongInput = -2;
    static constexpr int kErrorNoMemory = -11;
    static constexpr int kErrorNotSupported = -12;

    void* m_data = nullptr;
    size_t m_dataBytes = 0;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    UvcFrameFormat m_frameFormat = UVC_FRAME_FORMAT_ANY;
    size_t m_step = 0; // bytes per line
    uint32_t m_sequence = 0;
    timeval m_captureTime{};
    void* m_source = nullptr;
    // The library owns m_data (may grow and free it); otherwise the caller does and it must
    // already be large enough.
    bool m_libraryOwnsData = false;

    // A zeroed frame owned by the library, with a buffer of `dataBytes` when above 0; null when
    // an allocation fails.
    static UvcFrame* uvc_allocate_frame(size_t dataBytes);
    // Frees the data when the library owns it, then the frame. Null does nothing.
    static void uvc_free_frame(UvcFrame* frame);
    // A library-owned buffer is resized to exactly `size`; a caller-owned one must hold it.
    static int uvc_ensure_frame_size(UvcFrame* frame, size_t size);
    // Copies the input's data and its fields (width, height, format, step, sequence, capture
    // time, source) into the output.
    static int uvc_duplicate_frame(const UvcFrame* in, UvcFrame* out);

    static int uvc_yuyv2rgb(const UvcFrame* in, UvcFrame* out);
    static int uvc_yuyv2bgr(const UvcFrame* in, UvcFrame* out);
    static int uvc_uyvy2rgb(const UvcFrame* in, UvcFrame* out);
    static int uvc_uyvy2bgr(const UvcFrame* in, UvcFrame* out);
    // The luma of a YUYV frame (every even byte) as a GRAY8 frame.
    static int uvc_yuyv2y(const UvcFrame* in, UvcFrame* out);
    // The chroma of a YUYV frame (every odd byte, U and V alternating) as a GRAY8 frame.
    static int uvc_yuyv2uv(const UvcFrame* in, UvcFrame* out);
    // Both planes in one pass over the input: what uvc_yuyv2y gives in `luma` and uvc_yuyv2uv in
    // `chroma`. When either output cannot get its buffer, neither changes.
    static int uvc_yuyv2y_uv(const UvcFrame* in, UvcFrame* luma, UvcFrame* chroma);
    // RGB is duplicated, YUYV and UYVY are converted, anything else gives -12.
    static int uvc_any2rgb(const UvcFrame* in, UvcFrame* out);
    // BGR is duplicated, YUYV and UYVY are converted, anything else gives -12.
    static int uvc_any2bgr(const UvcFrame* in, UvcFrame* out);
};
