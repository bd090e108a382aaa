/*
 * Derives the usable pixel formats from a device's group and render type, and brings loaded
 * settings back within what the device can use. The list functions write into the caller's array
 * and return how many entries count; the name functions turn a format into text. The repair
 * function reads the current values through the handle, fixes the render type first because the
 * formats depend on it, and writes only values that do not fit. Nothing is remembered between
 * calls.
 */
#include "tolvex/handle/DeviceInfoTools.h"

#include "tolvex/handle/IDevHandle.h"

namespace {

// Accepts null and answers false, so the list functions give a null handle the short list of an
// ordinary device.
bool isPciCard(IDevHandle* h)
{
    return h && h->isDeviceGroup(DralDevGroup_Xilinx, DralDevAttr_None);
}

// Has no null test, unlike isPciCard(); the caller must have checked the handle.
bool isGroup(IDevHandle* h, DralDevGroup group)
{
    return h->isDeviceGroup(group, DralDevAttr_None);
}

// Edits a copy of the whole record, so the other fields keep their values when the setter stores
// it.
void setRxFourCC(IDevHandle* h, uint32_t fourCC)
{
    RxFpgaParam param = *h->getRxFpgaParam();
    param.videoFourCC = fourCC;
    h->setRxFpgaParam(&param);
}

} // namespace

int DeviceInfoTools::getDeviceValidVideoRenderFormat(IDevHandle* h, ApVideoRenderType type,
                                                     MyPixelFormat* out, int&)
{
    if (!out)
        return 0;
    // Tested before the device, so even a PCI card gets just RGB32 under OpenGL: one entry instead
    // of three.
    if (type == ApVideoRenderType_OpenGl) {
        out[0] = MyPixelFormat_RGB32;
        return 1;
    }
    out[0] = MyPixelFormat_YUY2;
    out[1] = MyPixelFormat_RGB32;
    if (isPciCard(h)) {
        out[2] = MyPixelFormat_P010;
        return 3;
    }
    return 2;
}

int DeviceInfoTools::getDeviceValid_Fpga_EncOutFormat(IDevHandle* h, RxFpgaParam* out, int&)
{
    if (!out)
        return 0;
    // Only the FourCC of an entry is written. The other fields stay as the caller left them, so
    // initialise the array first.
    out[0].videoFourCC = kFourCC_YUY2;
    if (!isPciCard(h))
        return 1;
    out[1].videoFourCC = kFourCC_P010;
    out[2].videoFourCC = kFpgaFormat_RGB24;
    out[3].videoFourCC = kFpgaFormat_YUV24;
    return 4;
}

int DeviceInfoTools::getDeviceValidVideoOutFormat(IDevHandle* h, MyPixelFormat* out, int&)
{
    if (!out)
        return 0;
    out[0] = MyPixelFormat_YUY2;
    // The remaining entries are left untouched here, so a caller must read no further than the
    // returned count.
    if (!isPciCard(h))
        return 1;
    out[1] = MyPixelFormat_RGB32;
    out[2] = MyPixelFormat_P010;
    out[3] = MyPixelFormat_RGB24;
    return 4;
}

const char* DeviceInfoTools::getMyPixelFormatString(MyPixelFormat format)
{
    switch (format) {
    case MyPixelFormat_UnDefined: return "UnDefined";
    case MyPixelFormat_Y8: return "Y8";
    case MyPixelFormat_P010: return "P010";
    case MyPixelFormat_Y16: return "Y16";
    case MyPixelFormat_RGB24: return "RGB24";
    case MyPixelFormat_RGB32: return "RGB32";
    case MyPixelFormat_BGR24: return "BGR24";
    case MyPixelFormat_H264: return "H264";
    case MyPixelFormat_BGR32: return "BGR32";
    case MyPixelFormat_Yuv420P: return "Yuv420P";
    case MyPixelFormat_YUY2: return "YUY2";
    case MyPixelFormat_AVC1: return "AVC1";
    }
    // Reached by a value outside the list. With no default label in the switch, a compiler can
    // warn when a new enumerator is not handled.
    return "ErrorFmt";
}

const char* DeviceInfoTools::getRxFpgaParamString(RxFpgaParam param)
{
    switch (param.videoFourCC) {
    case kFpgaFormat_RGB24: return "RGB24";
    case kFpgaFormat_YUV24: return "YUV24";
    case kFourCC_P010: return "P010";
    case kFourCC_AVC1: return "AVC1";
    case kFourCC_YUY2: return "YUY2";
    case kFourCC_H264: return "H264";
    default: return "ErrorFmt";
    }
}

bool DeviceInfoTools::isPciUsableFormat(MyPixelFormat format)
{
    switch (format) {
    case MyPixelFormat_Y8:
    case MyPixelFormat_P010:
    case MyPixelFormat_Y16:
    case MyPixelFormat_RGB24:
    case MyPixelFormat_RGB32:
    case MyPixelFormat_BGR24:
    case MyPixelFormat_Yuv420P:
    case MyPixelFormat_YUY2:
        return true;
    // Catches the compressed formats H264 and AVC1, and also BGR32 and UnDefined.
    default:
        return false;
    }
}

void DeviceInfoTools::checkDevHandleInitData(IDevHandle* h)
{
    if (!h)
        return;

    // These two driver types work with render type 1 only. This has to come before openGl is
    // computed, or the formats below would be chosen for the render type just replaced.
    MyDevDriverType driver = h->getMyDevDriverType();
    if ((driver == MyDevDriverType_5 || driver == MyDevDriverType_HidApi18) &&
        h->getApVideoRenderType() != ApVideoRenderType_1)
        h->setApVideoRenderType(ApVideoRenderType_1);

    bool openGl = h->getApVideoRenderType() == ApVideoRenderType_OpenGl;

    // The first matching group decides; a device in none of the groups keeps its formats as
    // loaded.
    if (isGroup(h, DralDevGroup_Qm70x) || isGroup(h, DralDevGroup_Uvc)) {
        if (h->getRxFpgaParam()->videoFourCC != kFourCC_YUY2)
            setRxFourCC(h, kFourCC_YUY2);
        MyPixelFormat render = h->getDsOpenGlRenderFormat();
        if (openGl) {
            if (render != MyPixelFormat_RGB32)
                h->setDsOpenGlRenderFormat(MyPixelFormat_RGB32);
        } else if (render != MyPixelFormat_RGB32 && render != MyPixelFormat_YUY2) {
            // Without OpenGL both RGB32 and YUY2 are kept, and anything else falls back: a loaded
            // P010 becomes YUY2.
            h->setDsOpenGlRenderFormat(MyPixelFormat_YUY2);
        }
        if (h->getDeviceDecParserOutputPixelFormat() != MyPixelFormat_YUY2)
            h->setDeviceDecParserOutputPixelFormat(MyPixelFormat_YUY2);
    } else if (isGroup(h, DralDevGroup_Xilinx)) {
        // A PCI card accepts a wider set, so a loaded P010 survives here unless OpenGL is in use.
        // The FourCC is not checked in this branch.
        MyPixelFormat render = h->getDsOpenGlRenderFormat();
        if (openGl) {
            if (render != MyPixelFormat_RGB32)
                h->setDsOpenGlRenderFormat(MyPixelFormat_RGB32);
        } else if (!isPciUsableFormat(render)) {
            h->setDsOpenGlRenderFormat(MyPixelFormat_YUY2);
        }
        if (!isPciUsableFormat(h->getDeviceDecParserOutputPixelFormat()))
            h->setDeviceDecParserOutputPixelFormat(MyPixelFormat_YUY2);
    } else if (isGroup(h, DralDevGroup_Qm810) || isGroup(h, DralDevGroup_Qm820)) {
        if (openGl && h->getDsOpenGlRenderFormat() != MyPixelFormat_RGB32)
            h->setDsOpenGlRenderFormat(MyPixelFormat_RGB32);
        // Either H.264 code is kept, so a loaded AVC1 stays; any other, such as YUY2, becomes
        // H264.
        uint32_t fourCC = h->getRxFpgaParam()->videoFourCC;
        if (fourCC != kFourCC_AVC1 && fourCC != kFourCC_H264)
            setRxFourCC(h, kFourCC_H264);
    }
}
