/*
 * Validates packed YUV frames, sizes the output buffers and leaves the pixel work to
 * FrameConvertTools. A conversion checks its input, computes the output size, secures the buffer,
 * copies the frame fields and only then writes pixels, so an early return leaves the output as it
 * was. RGB conversion and duplication get their memory from uvc_ensure_frame_size; plane
 * extraction uses ensureFrameSizes, so that two outputs succeed or fail together. In both,
 * m_libraryOwnsData decides whether a buffer may be replaced or must already fit.
 */
#include "morvane/uvc/UvcFrame.h"

#include "morvane/uvc/FrameConvertTools.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// width x height x bytesPerPixel, false when it does not fit in size_t.
bool frameBytes(uint32_t width, uint32_t height, uint32_t bytesPerPixel, size_t& bytes)
{
    // Two 32-bit factors cannot overflow 64 bits once one is widened, so only the multiplication
    // by bytesPerPixel needs a check.
    uint64_t pixels = uint64_t(width) * height;
    uint64_t total;
    // The second test matters where size_t is narrower than 64 bits. On failure `bytes` stays
    // unset and must not be read.
    if (__builtin_mul_overflow(pixels, uint64_t(bytesPerPixel), &total) || total > SIZE_MAX)
        return false;
    bytes = static_cast<size_t>(total);
    return true;
}

// The input holds width x height pixels of 2 bytes.
bool packedInputValid(const UvcFrame* in)
{
    // A 640 x 480 frame needs 614400 bytes; a larger buffer passes, and an empty frame passes even
    // with null data.
    size_t needed;
    return frameBytes(in->m_width, in->m_height, 2, needed) && in->m_dataBytes >= needed &&
           (needed == 0 || in->m_data);
}

// Leaves m_data, m_dataBytes and m_libraryOwnsData alone, because they describe the output's own
// buffer. m_source is copied as a plain pointer.
void copyFrameInfo(const UvcFrame* in, UvcFrame* out, UvcFrameFormat format, size_t step)
{
    out->m_width = in->m_width;
    out->m_height = in->m_height;
    out->m_frameFormat = format;
    out->m_step = step;
    out->m_sequence = in->m_sequence;
    out->m_captureTime = in->m_captureTime;
    out->m_source = in->m_source;
}

int convertToRgb(const UvcFrame* in, UvcFrame* out, UvcFrameFormat inputFormat, UvcFrameFormat outputFormat)
{
    // Converting in place is refused: resizing the output could free or move the input's pixels
    // before they are read.
    if (!in || !out || in == out || in->m_frameFormat != inputFormat || !packedInputValid(in))
        return UvcFrame::kErrorWrongInput;
    size_t bytes;
    // Three bytes per pixel can overflow where two did not.
    if (!frameBytes(in->m_width, in->m_height, 3, bytes))
        return UvcFrame::kErrorNoMemory;
    int result = UvcFrame::uvc_ensure_frame_size(out, bytes);
    if (result != UvcFrame::kSuccess)
        return result;
    copyFrameInfo(in, out, outputFormat, size_t(in->m_width) * 3);
    // Rows follow one another without padding, so with an odd width a pixel pair spans two rows:
    // at width 3, the second pair is the last pixel of row 0 and the first of row 1.
    FrameConvertTools::packedYuvToRgb(
        static_cast<const uint8_t*>(in->m_data), static_cast<uint8_t*>(out->m_data), uint64_t(in->m_width) * in->m_height,
        inputFormat == UVC_FRAME_FORMAT_YUYV ? FrameConvertTools::YuvLayout::Yuyv : FrameConvertTools::YuvLayout::Uyvy,
        outputFormat == UVC_FRAME_FORMAT_RGB ? FrameConvertTools::RgbOrder::Rgb : FrameConvertTools::RgbOrder::Bgr);
    return UvcFrame::kSuccess;
}

// Gives every frame of `outputs` a buffer of `size` bytes as uvc_ensure_frame_size does, or
// changes none: caller-owned buffers are checked first, and a library-owned buffer of another size
// is replaced only once all new buffers are there.
int ensureFrameSizes(UvcFrame* const* outputs, int count, size_t size)
{
    constexpr int kMaxOutputs = 2;
    void* fresh[kMaxOutputs] = {};
    bool ok = count <= kMaxOutputs;
    for (int i = 0; ok && i < count; ++i) {
        const UvcFrame* frame = outputs[i];
        // fresh[i] stays null for a caller-owned buffer, for one that already has the right size
        // and for size 0; the second loop relies on this.
        if (!frame->m_libraryOwnsData)
            ok = frame->m_data && frame->m_dataBytes >= size;
        else if (size > 0 && !(frame->m_data && frame->m_dataBytes == size))
            ok = (fresh[i] = std::malloc(size)) != nullptr;
    }
    if (!ok) {
        for (void* data : fresh)
            std::free(data);
        return UvcFrame::kErrorNoMemory;
    }
    for (int i = 0; i < count; ++i) {
        UvcFrame* frame = outputs[i];
        // With size 0 a null fresh[i] does not mean "keep": the old buffer is freed and the frame
        // ends with null data and 0 bytes.
        if (!frame->m_libraryOwnsData || (size > 0 && !fresh[i]))
            continue;
        std::free(frame->m_data);
        frame->m_data = fresh[i];
        frame->m_dataBytes = size;
    }
    return UvcFrame::kSuccess;
}

// The luma and chroma planes of a YUYV frame into those of `luma` and `chroma` that are not null.
int extractPlanes(const UvcFrame* in, UvcFrame* luma, UvcFrame* chroma)
{
    // One frame cannot take both planes, as the second would overwrite the first.
    if (!in || (!luma && !chroma) || in == luma || in == chroma || luma == chroma ||
        in->m_frameFormat != UVC_FRAME_FORMAT_YUYV || !packedInputValid(in))
        return UvcFrame::kErrorWrongInput;
    size_t bytes;
    // Cannot fail after packedInputValid, which has already fitted twice this size.
    if (!frameBytes(in->m_width, in->m_height, 1, bytes))
        return UvcFrame::kErrorNoMemory;
    UvcFrame* outputs[2];
    int count = 0;
    for (UvcFrame* out : {luma, chroma}) {
        if (out)
            outputs[count++] = out;
    }
    int result = ensureFrameSizes(outputs, count, bytes);
    if (result != UvcFrame::kSuccess)
        return result;
    for (int i = 0; i < count; ++i)
        copyFrameInfo(in, outputs[i], UVC_FRAME_FORMAT_GRAY8, in->m_width);
    // `bytes` doubles as the number of byte pairs, one per pixel: a 4 x 2 frame has 16 input bytes
    // and gives 8 per plane.
    FrameConvertTools::evenAndOddBytes(static_cast<const uint8_t*>(in->m_data),
                                       luma ? static_cast<uint8_t*>(luma->m_data) : nullptr,
                                       chroma ? static_cast<uint8_t*>(chroma->m_data) : nullptr, bytes);
    return UvcFrame::kSuccess;
}

} // namespace

UvcFrame* UvcFrame::uvc_allocate_frame(size_t dataBytes)
{
    UvcFrame* frame = new (std::nothrow) UvcFrame();
    if (!frame)
        return nullptr;
    frame->m_libraryOwnsData = true;
    if (dataBytes > 0) {
        frame->m_data = std::calloc(dataBytes, 1);
        if (!frame->m_data) {
            delete frame;
            return nullptr;
        }
        frame->m_dataBytes = dataBytes;
    }
    return frame;
}

void UvcFrame::uvc_free_frame(UvcFrame* frame)
{
    if (!frame)
        return;
    if (frame->m_libraryOwnsData && frame->m_dataBytes != 0)
        std::free(frame->m_data);
    // The frame must have come from new, as in uvc_allocate_frame.
    delete frame;
}

int UvcFrame::uvc_ensure_frame_size(UvcFrame* frame, size_t size)
{
    if (!frame)
        return kErrorNoMemory;
    if (!frame->m_libraryOwnsData)
        return frame->m_data && frame->m_dataBytes >= size ? kSuccess : kErrorNoMemory;
    if (frame->m_data && frame->m_dataBytes == size)
        return kSuccess;
    // Handled apart because realloc with size 0 behaves differently between C libraries.
    if (size == 0) {
        std::free(frame->m_data);
        frame->m_data = nullptr;
        frame->m_dataBytes = 0;
        return kSuccess;
    }
    // The result goes to a separate variable because a failed realloc leaves the old block valid,
    // and the frame must keep it.
    void* data = std::realloc(frame->m_data, size);
    if (!data)
        return kErrorNoMemory;
    frame->m_data = data;
    frame->m_dataBytes = size;
    return kSuccess;
}

int UvcFrame::uvc_duplicate_frame(const UvcFrame* in, UvcFrame* out)
{
    if (!in || !out || (in->m_dataBytes > 0 && !in->m_data))
        return kErrorWrongInput;
    // A larger caller-owned output keeps its own m_dataBytes: copying 100 bytes into a buffer of
    // 200 leaves it at 200.
    int result = uvc_ensure_frame_size(out, in->m_dataBytes);
    if (result != kSuccess)
        return result;
    copyFrameInfo(in, out, in->m_frameFormat, in->m_step);
    // Equal pointers occur when a frame is duplicated into itself; there is nothing to move then.
    if (in->m_dataBytes > 0 && out->m_data != in->m_data)
        std::memmove(out->m_data, in->m_data, in->m_dataBytes);
    return kSuccess;
}

int UvcFrame::uvc_yuyv2rgb(const UvcFrame* in, UvcFrame* out)
{
    return convertToRgb(in, out, UVC_FRAME_FORMAT_YUYV, UVC_FRAME_FORMAT_RGB);
}

int UvcFrame::uvc_yuyv2bgr(const UvcFrame* in, UvcFrame* out)
{
    return convertToRgb(in, out, UVC_FRAME_FORMAT_YUYV, UVC_FRAME_FORMAT_BGR);
}

int UvcFrame::uvc_uyvy2rgb(const UvcFrame* in, UvcFrame* out)
{
    return convertToRgb(in, out, UVC_FRAME_FORMAT_UYVY, UVC_FRAME_FORMAT_RGB);
}

int UvcFrame::uvc_uyvy2bgr(const UvcFrame* in, UvcFrame* out)
{
    return convertToRgb(in, out, UVC_FRAME_FORMAT_UYVY, UVC_FRAME_FORMAT_BGR);
}

int UvcFrame::uvc_yuyv2y(const UvcFrame* in, UvcFrame* out)
{
    return out ? extractPlanes(in, out, nullptr) : kErrorWrongInput;
}

int UvcFrame::uvc_yuyv2uv(const UvcFrame* in, UvcFrame* out)
{
    return out ? extractPlanes(in, nullptr, out) : kErrorWrongInput;
}

int UvcFrame::uvc_yuyv2y_uv(const UvcFrame* in, UvcFrame* luma, UvcFrame* chroma)
{
    // Both are tested here because extractPlanes takes a single null as a plane that is not
    // wanted.
    return luma && chroma ? extractPlanes(in, luma, chroma) : kErrorWrongInput;
}

int UvcFrame::uvc_any2rgb(const UvcFrame* in, UvcFrame* out)
{
    if (!in)
        return kErrorWrongInput;
    switch (in->m_frameFormat) {
    // Unlike the conversions, this path accepts the same frame as input and output, and it keeps
    // the input's m_step.
    case UVC_FRAME_FORMAT_RGB: return uvc_duplicate_frame(in, out);
    case UVC_FRAME_FORMAT_YUYV: return uvc_yuyv2rgb(in, out);
    case UVC_FRAME_FORMAT_UYVY: return uvc_uyvy2rgb(in, out);
    default: return kErrorNotSupported;
    }
}

int UvcFrame::uvc_any2bgr(const UvcFrame* in, UvcFrame* out)
{
    if (!in)
        return kErrorWrongInput;
    // An RGB input is not reordered to BGR; it ends in the default case.
    switch (in->m_frameFormat) {
    case UVC_FRAME_FORMAT_BGR: return uvc_duplicate_frame(in, out);
    case UVC_FRAME_FORMAT_YUYV: return uvc_yuyv2bgr(in, out);
    case UVC_FRAME_FORMAT_UYVY: return uvc_uyvy2bgr(in, out);
    default: return kErrorNotSupported;
    }
}
