/*
 * Moves the caller's stream record to and from the device: the put and get helpers fix the byte
 * order, encode and decode fix the field offsets, and the class sends the bytes as one class
 * request. The length is worked out from the device's UVC version for each query and also decides
 * whether the last five fields travel. A probe is a set followed by a get on the same record,
 * which then holds what the device answered.
 */
#include "morvane/uvcctrl/UvcStreamCtrl.h"

#include "morvane/descriptors/IUsbDevInfo.h"
#include "morvane/descriptors/UvcParserTools.h"
#include "morvane/descriptors/UvcStreamCtrlInfo.h"
#include "morvane/uvcctrl/UvcClassRequest.h"

namespace {

// UVC 1.1 and later have the 34-byte control.
constexpr int kLastShortFormBcdUvc = 0x010F;

// Fields of the control on the wire, little-endian.
void put8(uint8_t* b, int offset, uint8_t v)
{
    b[offset] = v;
}
void put16(uint8_t* b, int offset, uint16_t v)
{
    b[offset] = static_cast<uint8_t>(v);
    b[offset + 1] = static_cast<uint8_t>(v >> 8);
}
// Low half first: 333333 (0x00051615) goes out as 15 16 05 00.
void put32(uint8_t* b, int offset, uint32_t v)
{
    put16(b, offset, static_cast<uint16_t>(v));
    put16(b, offset + 2, static_cast<uint16_t>(v >> 16));
}
uint8_t get8(const uint8_t* b, int offset)
{
    return b[offset];
}
uint16_t get16(const uint8_t* b, int offset)
{
    return static_cast<uint16_t>(b[offset] | b[offset + 1] << 8);
}
uint32_t get32(const uint8_t* b, int offset)
{
    return static_cast<uint32_t>(get16(b, offset)) | static_cast<uint32_t>(get16(b, offset + 2)) << 16;
}

// The buffer must hold 26 bytes, or 34 for the long form. Offsets must stay the same as in decode.
void encode(const UvcStreamCtrlInfo& ctrl, uint8_t* b, int length)
{
    put16(b, 0, ctrl.bmHint);
    put8(b, 2, ctrl.bFormatIndex);
    put8(b, 3, ctrl.bFrameIndex);
    put32(b, 4, ctrl.dwFrameInterval);
    put16(b, 8, ctrl.wKeyFrameRate);
    put16(b, 10, ctrl.wPFrameRate);
    put16(b, 12, ctrl.wCompQuality);
    put16(b, 14, ctrl.wCompWindowSize);
    put16(b, 16, ctrl.wDelay);
    put32(b, 18, ctrl.dwMaxVideoFrameSize);
    put32(b, 22, ctrl.dwMaxPayloadTransferSize);
    if (length < UvcStreamCtrl::kLongControlLength)
        return;
    put32(b, 26, ctrl.dwClockFrequency);
    put8(b, 30, ctrl.bmFramingInfo);
    put8(b, 31, ctrl.bPreferedVersion);
    put8(b, 32, ctrl.bMinVersion);
    put8(b, 33, ctrl.bMaxVersion);
}

void decode(const uint8_t* b, int length, UvcStreamCtrlInfo& ctrl)
{
    ctrl.bmHint = get16(b, 0);
    ctrl.bFormatIndex = get8(b, 2);
    ctrl.bFrameIndex = get8(b, 3);
    ctrl.dwFrameInterval = get32(b, 4);
    ctrl.wKeyFrameRate = get16(b, 8);
    ctrl.wPFrameRate = get16(b, 10);
    ctrl.wCompQuality = get16(b, 12);
    ctrl.wCompWindowSize = get16(b, 14);
    ctrl.wDelay = get16(b, 16);
    ctrl.dwMaxVideoFrameSize = get32(b, 18);
    ctrl.dwMaxPayloadTransferSize = get32(b, 22);
    // After a short answer the remaining fields keep what ctrl held before the call.
    if (length < UvcStreamCtrl::kLongControlLength)
        return;
    ctrl.dwClockFrequency = get32(b, 26);
    ctrl.bmFramingInfo = get8(b, 30);
    ctrl.bPreferedVersion = get8(b, 31);
    ctrl.bMinVersion = get8(b, 32);
    ctrl.bMaxVersion = get8(b, 33);
}

} // namespace

UvcStreamCtrl::UvcStreamCtrl(IDevUsbDriver* driver, IUsbDevInfo* usbDevInfo, UvcParserTools* parser,
                             UvcStreamCtrlInfo* ctrl)
    : m_driver(driver), m_usbDevInfo(usbDevInfo), m_parser(parser), m_ctrl(ctrl)
{
}

int UvcStreamCtrl::controlLength() const
{
    // Without device info the version counts as 0 and selects the short form; 0x0100 gives 26
    // bytes, 0x0110 gives 34.
    const int bcdUvc = m_usbDevInfo ? m_usbDevInfo->getVideoCtrlInterfaceBcdUVC() : 0;
    return bcdUvc > kLastShortFormBcdUvc ? kLongControlLength : kShortControlLength;
}

int UvcStreamCtrl::uvc_query_stream_ctrl(uint8_t probe, UvcReqCode request)
{
    if (!m_driver || !m_ctrl)
        return -1;
    const int length = controlLength();
    const uint16_t value = probe ? kProbeControl : kCommitControl;
    const uint16_t index = m_ctrl->bInterfaceNumber;
    // Sized for the long form, so either length fits.
    uint8_t bytes[kLongControlLength] = {};

    if (request == SET_CUR) {
        encode(*m_ctrl, bytes, length);
        return UvcClassRequest::set(m_driver, value, index, bytes, length) ? 0 : -1;
    }
    if (!UvcClassRequest::get(m_driver, request, value, index, bytes, length))
        return -1;

    // Decoding into a copy of the record keeps the old values of fields that a short answer lacks,
    // and the record itself changes only after the transfer succeeded.
    UvcStreamCtrlInfo answer = *m_ctrl;
    decode(bytes, length, answer);
    if (length < kLongControlLength && m_parser)
        answer.dwClockFrequency = m_parser->dwClockFrequency();
    // The lookup uses the format and frame indexes just answered, which may differ from those
    // sent; without a match the size stays 0.
    if (answer.dwMaxVideoFrameSize == 0 && m_parser) {
        // Some devices leave the frame size to the host: take the frame descriptor's buffer size.
        if (const UvcFrameDesc* frame =
                m_parser->uvc_find_frame_desc(answer.bFormatIndex, answer.bFrameIndex))
            answer.dwMaxVideoFrameSize = frame->dwMaxVideoFrameBufferSize;
    }
    *m_ctrl = answer;
    return 0;
}

int UvcStreamCtrl::uvc_probe_stream_ctrl()
{
    const int set = uvc_query_stream_ctrl(1, SET_CUR);
    // Sent even when the SET_CUR failed, so the record can be refreshed although the result is -1.
    const int get = uvc_query_stream_ctrl(1, GET_CUR);
    return set == 0 && get == 0 ? 0 : -1;
}

// Writes to the record passed in, so later queries see the result only if that is also the record
// given to the constructor.
bool UvcStreamCtrl::uvc_get_stream_ctrl_format_size(UvcStreamCtrlInfo* ctrl, int format, int width,
                                                    int height, int fps)
{
    return m_parser && m_parser->uvc_get_stream_ctrl_format_size(ctrl, format, width, height, fps);
}
