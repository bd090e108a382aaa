/*
 * Moves a handle's output, rendering and channel settings between the handle and the ini folder of
 * its model. Reading gathers stored values into local records, passes them to the handle's setters
 * and ends with a pass that corrects formats; writing takes the same keys from the handle's
 * getters. One table of MDIN keys drives both directions, so a key and its field stay paired. The
 * folder is chosen by model, so the handle written last decides what its siblings load next.
 */
#include "tolvex/settings/DeviceIniSettings.h"

#include "common/ini/IStorageDb.h"
#include "tolvex/handle/DeviceEnumInfo.h"
#include "tolvex/handle/DeviceInfoTools.h"
#include "tolvex/handle/OutCardTypeHelp.h"
#include "tolvex/names/DeviceNameTools.h"

#include <cstdint>

namespace {

// The MDIN keys in the order they are read, with their fields.
struct MdinKey {
    const char* key;
    // Lambdas without captures convert to plain function pointers, so the table is constant data.
    // Values travel as int because that is what the store reads and writes.
    int (*get)(const MDinCtrlData&);
    void (*set)(MDinCtrlData&, int);
};

// The value goes through uint32_t before the field type, so a stored number that does not fit
// wraps to its low bits: 70000 in a uint16_t field becomes 4464, and -1 in a uint8_t field becomes
// 255.
#define MDIN_FIELD(name, member, type)                                                       \
    MdinKey                                                                                  \
    {                                                                                        \
        name, [](const MDinCtrlData& d) { return static_cast<int>(d.member); },              \
            [](MDinCtrlData& d, int v) { d.member = static_cast<type>(static_cast<uint32_t>(v)); } \
    }

// The texts are the keys in saved folders. Changing a spelling, even mdinSrcAttb_Vtol, which feeds
// Vtot, leaves the saved value unread and the default takes its place.
const MdinKey kMdinKeys[] = {
    MDIN_FIELD("mdinDisplayMode", displayMode, uint8_t),
    MDIN_FIELD("mdinOsdMode", osdMode, uint8_t),
    MDIN_FIELD("mdinOutVideoFormatWidth", outVideoFormat.width, uint16_t),
    MDIN_FIELD("mdinOutVideoFormatHeight", outVideoFormat.height, uint16_t),
    MDIN_FIELD("mdinOutVideoFormatFrameRateX100", outVideoFormat.frameRateX100, uint16_t),
    MDIN_FIELD("mdinOutVideoFormatInterlace", outVideoFormat.interlace, uint8_t),
    MDIN_FIELD("mdinSrcAttb_Htot", srcVideoAttb.Htot, uint16_t),
    MDIN_FIELD("mdinSrcAttb_Vtol", srcVideoAttb.Vtot, uint16_t),
    MDIN_FIELD("mdinSrcAttb_Hact", srcVideoAttb.Hact, uint16_t),
    MDIN_FIELD("mdinSrcAttb_Vact", srcVideoAttb.Vact, uint16_t),
    MDIN_FIELD("mdinSrcAttb_Freq", srcVideoAttb.Freq, uint16_t),
    MDIN_FIELD("mdinSrcAttb_Attb", srcVideoAttb.Attb, uint16_t),
    MDIN_FIELD("mdinSrcAttb_dumy", srcVideoAttb.dumy, uint16_t),
};

#undef MDIN_FIELD

}  // namespace

std::string DeviceIniSettings::getSaveIniString(DeviceEnumInfo* h)
{
    // Every bus type other than USB takes the PCI form, whose name also holds the series text.
    if (h->getDeviceBusType() == DralDeviceBusType_Usb)
        return DeviceNameTools::VidPid2UsbIniFolderString(h->getVid(), h->getPid());
    return DeviceNameTools::VidPidSub2PciIniFolderString(h->getVid(), h->getPid(), h->getSeriesStr());
}

void DeviceIniSettings::readDeviceInitData(IStorageDb* store, DeviceEnumInfo* h)
{
    if (!store || !h)
        return;
    IStorageFolder* f = store->getFolder(getSaveIniString(h).c_str());
    if (!f)
        return;

    h->setDsOpenGlRenderFormat(static_cast<MyPixelFormat>(f->queryInteger("m_dsOpenGlRenderFormat", kDefaultRenderFormat)));
    h->setDeviceDecParserOutputPixelFormat(
        static_cast<MyPixelFormat>(f->queryInteger("m_deviceOutputPixelFormat", kDefaultOutputPixelFormat)));

    RxFpgaParam rx;
    rx.videoFourCC = static_cast<uint32_t>(f->queryInteger("m_devVideoOutTypeFourCC", static_cast<int>(kFourCC_YUY2)));
    rx.sampleDepth = f->queryInteger("m_devVideoOutTypeSampleDepth", kDefaultSampleDepth);
    rx.alignBits = f->queryInteger("m_devVideoOutTypeAlignBits", kDefaultAlignBits);
    rx.useSgDma = f->queryInteger("m_devVideoOutTypeUseSgDma", kDefaultUseSgDma);
    // These words have no ini keys. setRxFpgaParam takes the whole record, so each load puts 0, 1,
    // 0, 0 over what the handle held.
    rx.ext[0] = 0;
    rx.ext[1] = 1;
    rx.ext[2] = 0;
    rx.ext[3] = 0;
    h->setRxFpgaParam(&rx);

    MDinCtrlData mdin;
    // Has to run before the loop: the field's current value is the default handed to queryInteger,
    // so an unfilled record would store garbage for missing keys.
    OutCardTypeHelp::initMDinCtrlData(&mdin);
    for (const MdinKey& k : kMdinKeys)
        k.set(mdin, f->queryInteger(k.key, k.get(mdin)));
    h->setOutCardMdinParam(&mdin);

    h->setApVideoRenderType(static_cast<ApVideoRenderType>(f->queryInteger("m_apVideoRenderType", kDefaultRenderType)));

    // Queried before the test for a status object, so missing keys are added to the folder even
    // when the handle has none.
    const uint32_t status1 = static_cast<uint32_t>(f->queryInteger("xRegInt_2si", kDefaultStatus1));
    const uint32_t status2 = static_cast<uint32_t>(f->queryInteger("xRegInt_qsd", kDefaultStatus2));
    const bool independent = f->queryInteger("xRegInt_bQsd", kDefaultIndependentWins) != 0;
    if (DevChSigStatus* sig = h->getDevChSigStatus()) {
        ChFpgaStatus s;  // every field is loaded
        s.status1 = status1;
        s.status2 = status2;
        s.bIndependentWins = independent ? 1 : 0;
        // The flag overrides the bit in the stored words. With the defaults the flag is off, so
        // 0x3f00 becomes 0x2f00 and 0x3100 becomes 0x2100.
        if (independent) {
            s.status1 |= kIndependentWinsBit;
            s.status2 |= kIndependentWinsBit;
        } else {
            s.status1 &= ~kIndependentWinsBit;
            s.status2 &= ~kIndependentWinsBit;
        }
        sig->setChFpgaStatus(s);
    }

    h->setDevDebugParam(DevDebugParam_FpgaHvError, f->queryInteger("fpgaHvError", kDefaultFpgaHvError));

    // Comes last because it judges the formats set above.
    DeviceInfoTools::checkDevHandleInitData(h);
}

void DeviceIniSettings::writeDeviceInitData(IStorageDb* store, DeviceEnumInfo* h)
{
    if (!store || !h)
        return;
    IStorageFolder* f = store->getFolder(getSaveIniString(h).c_str());
    if (!f)
        return;

    const RxFpgaParam* rx = h->getRxFpgaParam();
    f->setInteger("m_devVideoOutTypeFourCC", static_cast<int>(rx->videoFourCC));
    f->setInteger("m_devVideoOutTypeSampleDepth", rx->sampleDepth);
    f->setInteger("m_devVideoOutTypeAlignBits", rx->alignBits);
    f->setInteger("m_devVideoOutTypeUseSgDma", rx->useSgDma);

    const MDinCtrlData* mdin = h->getOutCardMdinParam();
    for (const MdinKey& k : kMdinKeys)
        f->setInteger(k.key, k.get(*mdin));

    f->setInteger("m_dsOpenGlRenderFormat", h->getDsOpenGlRenderFormat());
    f->setInteger("m_deviceOutputPixelFormat", h->getDeviceDecParserOutputPixelFormat());
    f->setInteger("m_apVideoRenderType", h->getApVideoRenderType());
    if (const DevChSigStatus* sig = h->getDevChSigStatus()) {
        const ChFpgaStatus s = sig->getChFpgaStatus();
        // The words are saved with the window bit as it stands; the next load sets or clears it
        // again from xRegInt_bQsd.
        f->setInteger("xRegInt_2si", static_cast<int>(s.status1));
        f->setInteger("xRegInt_qsd", static_cast<int>(s.status2));
        f->setInteger("xRegInt_bQsd", s.bIndependentWins ? 1 : 0);
    }
    f->setInteger("fpgaHvError", h->getDevDebugParam(DevDebugParam_FpgaHvError));
}
