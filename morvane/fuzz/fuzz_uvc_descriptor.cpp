// libFuzzer target: the UVC parser on a video-control block, a video-streaming block, or both
// (the first byte chooses), then every lookup over what it stored.
#include "morvane/descriptors/UvcParserTools.h"
#include "morvane/descriptors/UvcStreamCtrlInfo.h"
#include "morvane/fuzz/FuzzQuietStderr.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzzQuietStderr(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    uint8_t mode = data[0];
    const unsigned char* block = data + 1;
    int length = static_cast<int>(size - 1);

    UvcParserTools parser;
    if (mode & 1)
        parser.uvc_scan_control(mode >> 4, block, length);
    if (mode & 2) {
        // Split the rest into two streaming blocks of interfaces 1 and 2.
        int first = length / 2;
        parser.uvc_scan_streaming(1, mode >> 4, block, first);
        parser.uvc_scan_streaming(2, 0, block + first, length - first);
    }
    if (!(mode & 3))
        parser.uvc_scan_streaming(1, 0, block, length);

    (void)parser.uvc_get_camera_terminal();
    (void)parser.uvc_get_processing_units();
    (void)parser.uvc_get_selector_units();
    (void)parser.uvc_get_extension_units();
    for (const auto& entry : parser.getUvcStreamInterfaces()) {
        for (const UvcFormatDesc& format : entry.second->formats) {
            (void)UvcParserTools::uvc_frame_format_for_guid(format.guidFormat);
            for (const UvcFrameDesc& frame : format.frames) {
                (void)parser.uvc_find_frame_desc(format.bFormatIndex, frame.bFrameIndex);
                UvcStreamCtrlInfo ctrl{};
                for (int fps : {0, 1, 30, 60, -5})
                    parser.uvc_get_stream_ctrl_format_size(&ctrl, 0, frame.wWidth, frame.wHeight, fps);
            }
        }
    }
    return 0;
}
