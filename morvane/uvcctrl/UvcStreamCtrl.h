// Negotiates a video stream through the probe and commit controls of the device's
// video-streaming interface, on a UvcStreamCtrlInfo record that the caller keeps.
//
// The control is 34 bytes long on a UVC 1.1 device (bcdUVC above 0x010F), 26 bytes before. A
// failed request leaves the record as it was; a get succeeds only with the whole control.
#pragma once

#include "morvane/uvcctrl/UvcCtrlTypes.h"

#include <cstdint>

class IDevUsbDriver;
class IUsbDevInfo;
class UvcParserTools;
struct UvcStreamCtrlInfo;

class UvcStreamCtrl {
public:
    static constexpr int kShortControlLength = 26;
    static constexpr int kLongControlLength = 34;
    static constexpr uint16_t kProbeControl = 0x0100;
    static constexpr uint16_t kCommitControl = 0x0200;

    // None of the pointers is owned.
    UvcStreamCtrl(IDevUsbDriver* driver, IUsbDevInfo* usbDevInfo, UvcParserTools* parser,
                  UvcStreamCtrlInfo* ctrl);
    ~UvcStreamCtrl() {}

    // One request on the probe (probe 1) or commit (probe 0) control with the record: SET_CUR
    // sends it, any get fills it from the answer. 0 or -1.
    int uvc_query_stream_ctrl(uint8_t probe, UvcReqCode request);
    // A SET_CUR probe with the record, then a GET_CUR probe into it: 0, or -1 when either
    // failed.
    int uvc_probe_stream_ctrl();
    // Fills `ctrl` for the first frame of that size and rate (the parser's choice); false
    // without a parser or when nothing fits.
    bool uvc_get_stream_ctrl_format_size(UvcStreamCtrlInfo* ctrl, int format, int width,
                                         int height, int fps);
    // Streaming itself is not done here: both return 0.
    int uvc_start_streaming() { return 0; }
    int uvc_start_iso_streaming() { return 0; }

    // The length of the control on this device.
    int controlLength() const;

private:
    IDevUsbDriver* m_driver;
    IUsbDevInfo* m_usbDevInfo;
    UvcParserTools* m_parser;
    UvcStreamCtrlInfo* m_ctrl;
};
