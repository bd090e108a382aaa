/*
 * Fills the MDIN records with fixed defaults and maps a property command to the size of its data.
 * initMDinCtrlData combines the other initialisers. A new command needs one new case in
 * getCmdDataSize, since isMDinCtrlCmdID asks that same table.
 */
#include "tolvex/handle/OutCardTypeHelp.h"

StdVideoInfo OutCardTypeHelp::initStdVideoInfoDefault()
{
    return initStdVideoInfo(1920, 1080, 6000, 0);
}

StdVideoInfo OutCardTypeHelp::initStdVideoInfo(int width, int height, int frameRateX100, int interlace)
{
    StdVideoInfo v;
    v.width = static_cast<uint16_t>(width);
    v.height = static_cast<uint16_t>(height);
    // Sixteen bits hold at most 65535, which is 655.35 Hz; 70000 would be stored as 4464.
    v.frameRateX100 = static_cast<uint16_t>(frameRateX100);
    v.interlace = static_cast<uint8_t>(interlace);
    return v;
}

void OutCardTypeHelp::initMDinSrcVideoAttb(MDinSrcVideoAttb* a)
{
    if (!a)
        return;
    a->Htot = 2200;
    a->Hact = 1920;
    a->Vtot = 1125;
    a->Vact = 1080;
    a->Freq = 6000;
    a->Attb = 0;
    a->dumy = 0;
}

void OutCardTypeHelp::initMDinCtrlData(MDinCtrlData* d)
{
    if (!d)
        return;
    d->displayMode = 0x31;
    d->osdMode = 2;
    d->outVideoFormat = initStdVideoInfoDefault();
    initMDinSrcVideoAttb(&d->srcVideoAttb);
}

bool OutCardTypeHelp::isMDinCtrlCmdID(BoxPropID id)
{
    // Size 0 stands for an unknown command, so a command without data could not be recognised this
    // way.
    return getCmdDataSize(id) != 0;
}

int OutCardTypeHelp::getCmdDataSize(BoxPropID id)
{
    // Higher bits are ignored: 0x102 is treated as command 2.
    switch (static_cast<uint32_t>(id) & 0xFFu) {
    case BoxPropID_MDinSrcVideoAttb: return static_cast<int>(sizeof(MDinSrcVideoAttb));
    case BoxPropID_MDinOutVideoFormat: return static_cast<int>(sizeof(StdVideoInfo));
    case BoxPropID_MDinOneByte: return 1;
    default: return 0;
    }
}

bool operator==(const StdVideoInfo& a, const StdVideoInfo& b)
{
    return a.width == b.width && a.height == b.height && a.frameRateX100 == b.frameRateX100 &&
           a.interlace == b.interlace;
}
