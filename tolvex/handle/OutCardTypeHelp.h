// Defaults of the MDIN output-chip records and the output-card property commands that carry them.
#pragma once

#include "tolvex/handle/DevParamRecords.h"

class OutCardTypeHelp {
public:
    // 1920 x 1080, 60.00 Hz, progressive.
    static StdVideoInfo initStdVideoInfoDefault();
    // The low 16 bits of the first three, the low 8 bits of interlace.
    static StdVideoInfo initStdVideoInfo(int width, int height, int frameRateX100, int interlace);
    // 2200 / 1920 / 1125 / 1080, 6000, attributes 0, last field 0.
    static void initMDinSrcVideoAttb(MDinSrcVideoAttb* a);
    // Display mode 0x31, OSD mode 2, the default output format and source timing.
    static void initMDinCtrlData(MDinCtrlData* d);
    // Commands 2, 4 and 55 (low 8 bits).
    static bool isMDinCtrlCmdID(BoxPropID id);
    // Data size in bytes: 2 -> 14, 4 -> 7, 55 -> 1, any other 0.
    static int getCmdDataSize(BoxPropID id);
};

bool operator==(const StdVideoInfo& a, const StdVideoInfo& b);
