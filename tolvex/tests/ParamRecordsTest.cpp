/*
 * Pins the byte layout of the packed video records and the FPGA parameter records, then checks the
 * helpers that fill, name, list and correct them. The format lists say what a UVC device and a PCI
 * card may use. The correction pass, checkDevHandleInitData, is driven by a table: each row sets
 * up a handle, runs the pass, compares four values with the row, and runs it again. The counting
 * handle shows whether the second run wrote through one of its four overridden setters.
 */
#include "tolvex/handle/DeviceInfoTools.h"
#include "tolvex/handle/OutCardTypeHelp.h"
#include "tolvex/tests/TolvexTestSupport.h"

#include <gtest/gtest.h>

#include <cstddef>

// Alignment 1 means no padding, so the sizes add up by hand: two leading bytes, 7 for the output
// format and 14 for the source attributes make the 23 of MDinCtrlData. That gives the offsets 2
// and 9 below. A field added or widened breaks this arithmetic.
static_assert(sizeof(StdVideoInfo) == 7 && alignof(StdVideoInfo) == 1, "");
static_assert(sizeof(MDinSrcVideoAttb) == 14 && alignof(MDinSrcVideoAttb) == 1, "");
static_assert(sizeof(MDinCtrlData) == 23 && alignof(MDinCtrlData) == 1, "");
static_assert(offsetof(MDinCtrlData, outVideoFormat) == 2 && offsetof(MDinCtrlData, srcVideoAttb) == 9, "");
static_assert(offsetof(StdVideoInfo, interlace) == 6, "");
static_assert(offsetof(MDinSrcVideoAttb, dumy) == 12, "");
static_assert(sizeof(RxFpgaParam) == 32 && sizeof(TxFpgaParam) == 32, "");

TEST(OutCardTypeHelpTools, Defaults)
{
    StdVideoInfo v = OutCardTypeHelp::initStdVideoInfoDefault();
    EXPECT_EQ(v.width, 1920);
    EXPECT_EQ(v.height, 1080);
    EXPECT_EQ(v.frameRateX100, 6000);
    EXPECT_EQ(v.interlace, 0);
    EXPECT_TRUE(v == OutCardTypeHelp::initStdVideoInfo(1920, 1080, 6000, 0));
    EXPECT_FALSE(v == OutCardTypeHelp::initStdVideoInfo(1920, 1080, 6000, 1));

    // Values too large for a field lose their high bits instead of being clamped: 0x12345 becomes
    // 0x2345 in 16 bits, -1 becomes 0xFFFF, and 0x1FF becomes 0xFF in the one-byte interlace
    // field.
    StdVideoInfo cut = OutCardTypeHelp::initStdVideoInfo(0x12345, 0x10438, -1, 0x1FF);
    EXPECT_EQ(cut.width, 0x2345);
    EXPECT_EQ(cut.height, 0x0438);
    EXPECT_EQ(cut.frameRateX100, 0xFFFF);
    EXPECT_EQ(cut.interlace, 0xFF);

    MDinCtrlData d;
    // The fill pattern exposes any byte the initializer leaves unwritten, since 0xAA appears
    // nowhere in the expected bytes.
    std::memset(&d, 0xAA, sizeof d);
    OutCardTypeHelp::initMDinCtrlData(&d);
    // The 16-bit fields are little-endian: 0x80, 0x07 is 1920, 0x38, 0x04 is 1080 and 0x70, 0x17
    // is 6000. From offset 9 the source attributes read 2200, 1920, 1125, 1080, 6000 and then four
    // zero bytes.
    const unsigned char expected[23] = {0x31, 2,    0x80, 0x07, 0x38, 0x04, 0x70, 0x17, 0,    0x98, 0x08, 0x80,
                                        0x07, 0x65, 0x04, 0x38, 0x04, 0x70, 0x17, 0,    0,    0,    0};
    EXPECT_EQ(std::memcmp(&d, expected, sizeof expected), 0);
    // A null record is accepted; the call only has to return.
    OutCardTypeHelp::initMDinCtrlData(nullptr);
}

TEST(OutCardTypeHelpTools, MdinCommands)
{
    struct Case {
        int id;
        bool mdin;
        int size;
    };
    // Only the low byte of the id counts: 0x102 acts as 2, and 0x137 acts as 0x37, which is 55. An
    // id outside the group has size 0. The sizes 14 and 7 equal those of MDinSrcVideoAttb and
    // StdVideoInfo.
    for (Case c : {Case{2, true, 14}, Case{4, true, 7}, Case{55, true, 1}, Case{3, false, 0}, Case{0, false, 0},
                   Case{0x102, true, 14}, Case{0x137, true, 1}, Case{-1, false, 0}}) {
        EXPECT_EQ(OutCardTypeHelp::isMDinCtrlCmdID(static_cast<BoxPropID>(c.id)), c.mdin) << c.id;
        EXPECT_EQ(OutCardTypeHelp::getCmdDataSize(static_cast<BoxPropID>(c.id)), c.size) << c.id;
    }
}

TEST(DeviceInfoToolsNames, PixelFormatAndFpgaNames)
{
    // 0 has a name of its own, while a number without an entry, such as 421 or -1, gives
    // "ErrorFmt" rather than a null pointer.
    const std::pair<int, const char*> formats[] = {
        {0, "UnDefined"}, {8, "Y8"},       {10, "P010"},     {16, "Y16"},   {24, "RGB24"},  {32, "RGB32"},
        {241, "BGR24"},   {264, "H264"},   {321, "BGR32"},   {420, "Yuv420P"}, {422, "YUY2"}, {2641, "AVC1"},
        {421, "ErrorFmt"}, {-1, "ErrorFmt"},
    };
    for (const auto& f : formats)
        EXPECT_STREQ(DeviceInfoTools::getMyPixelFormatString(static_cast<MyPixelFormat>(f.first)), f.second);

    // The codes are case-sensitive. kFourCC_YUY2 is built from lowercase letters, 0x79 0x75 0x79
    // 0x32 from the low byte up, so the uppercase spelling in the last row is not recognised.
    const std::pair<uint32_t, const char*> fpga[] = {
        {0, "RGB24"}, {1, "YUV24"}, {kFourCC_P010, "P010"}, {kFourCC_AVC1, "AVC1"}, {kFourCC_YUY2, "YUY2"},
        {kFourCC_H264, "H264"}, {2, "ErrorFmt"}, {myFourCC('Y', 'U', 'Y', '2'), "ErrorFmt"},
    };
    for (const auto& f : fpga) {
        RxFpgaParam p;
        p.videoFourCC = f.first;
        EXPECT_STREQ(DeviceInfoTools::getRxFpgaParamString(p), f.second);
    }
    EXPECT_EQ(kFourCC_YUY2, 0x32797579u);
}

TEST(DeviceInfoToolsLists, ValidFormatsByDeviceKind)
{
    TableConfig t;
    auto uvc = makeUsbHandle(&t.config, kDralUvcMaker1);
    auto card = makePciHandle(&t.config, "PCI#VEN_D7A8&DEV_0501");
    int unused = 0;
    // The calls below reuse this array, and the longest list has four entries. Only as many
    // entries as the latest call returned belong to that call.
    MyPixelFormat f[4] = {};

    EXPECT_EQ(DeviceInfoTools::getDeviceValidVideoRenderFormat(uvc.get(), ApVideoRenderType_OpenGl, f, unused), 1);
    EXPECT_EQ(f[0], MyPixelFormat_RGB32);
    EXPECT_EQ(DeviceInfoTools::getDeviceValidVideoRenderFormat(uvc.get(), ApVideoRenderType_1, f, unused), 2);
    EXPECT_EQ(f[0], MyPixelFormat_YUY2);
    EXPECT_EQ(f[1], MyPixelFormat_RGB32);
    EXPECT_EQ(DeviceInfoTools::getDeviceValidVideoRenderFormat(card.get(), ApVideoRenderType_0, f, unused), 3);
    EXPECT_EQ(f[2], MyPixelFormat_P010);

    EXPECT_EQ(DeviceInfoTools::getDeviceValidVideoOutFormat(uvc.get(), f, unused), 1);
    EXPECT_EQ(f[0], MyPixelFormat_YUY2);
    EXPECT_EQ(DeviceInfoTools::getDeviceValidVideoOutFormat(card.get(), f, unused), 4);
    EXPECT_EQ(f[1], MyPixelFormat_RGB32);
    EXPECT_EQ(f[2], MyPixelFormat_P010);
    EXPECT_EQ(f[3], MyPixelFormat_RGB24);

    RxFpgaParam p[4];
    EXPECT_EQ(DeviceInfoTools::getDeviceValid_Fpga_EncOutFormat(uvc.get(), p, unused), 1);
    EXPECT_EQ(p[0].videoFourCC, kFourCC_YUY2);
    EXPECT_EQ(DeviceInfoTools::getDeviceValid_Fpga_EncOutFormat(card.get(), p, unused), 4);
    EXPECT_EQ(p[1].videoFourCC, kFourCC_P010);
    // 0 and 1 are real entries here, not empty slots: the name test above maps them to RGB24 and
    // YUV24.
    EXPECT_EQ(p[2].videoFourCC, 0u);
    EXPECT_EQ(p[3].videoFourCC, 1u);
}

namespace {

// Counts the writes checkDevHandleInitData makes.
class CountingHandle : public DeviceEnumInfo {
public:
    using DeviceEnumInfo::DeviceEnumInfo;
    // Calls made while the base constructor runs do not reach these overrides, so the count starts
    // at 0 for a new handle.
    int writes = 0;
    // Each override also forwards to the base. Without that the handle would keep its bad values
    // and the second run would write again.
    void setRxFpgaParam(RxFpgaParam* p) override { ++writes; DeviceEnumInfo::setRxFpgaParam(p); }
    void setDsOpenGlRenderFormat(MyPixelFormat f) override { ++writes; DeviceEnumInfo::setDsOpenGlRenderFormat(f); }
    void setDeviceDecParserOutputPixelFormat(MyPixelFormat f) override
    {
        ++writes;
        DeviceEnumInfo::setDeviceDecParserOutputPixelFormat(f);
    }
    void setApVideoRenderType(ApVideoRenderType t) override { ++writes; DeviceEnumInfo::setApVideoRenderType(t); }
};

// Formats and render types are plain ints so that a row can hold a value the enum does not name,
// such as 7. The test casts them when it prepares the handle.
struct CheckCase {
    const char* name;
    const char* path;
    DralDeviceBusType bus;
    MyDevDriverType driver;
    int renderType;
    int render;
    int output;
    uint32_t fourCC;
    // expected
    int renderTypeAfter;
    int renderAfter;
    int outputAfter;
    uint32_t fourCCAfter;
};

const char* const kUvc = "USB#VID_D7A0&PID_0401__100000";
const char* const kQm70x = "USB#VID_D7A2&PID_0301__100000";
const char* const kQm820 = "USB#VID_D7A0&PID_0101__100000";
const char* const kQm810 = "USB#VID_D7A5&PID_0201__100000";
const char* const kHidCtrl = "USB#VID_D7A0&PID_0601__100000";
const char* const kUnknown = "USB#VID_1111&PID_2222__100000";
const char* const kCard = "PCI#VEN_D7A8&DEV_0502";

// The render type is settled before the render format. In "hidapi driver forces type 1" type 3
// becomes 1, and format 0 then becomes 422, the choice for type 1, not the 32 that OpenGL would
// demand. A card keeps 241 under type 0 but gets 32 under OpenGL. The qm820 and qm810 rows keep
// their output format and accept AVC1, while other codes there become H264. The unknown device
// changes only through its driver: type 3 becomes 1 with driver 18.
const CheckCase kChecks[] = {
    {"uvc fixes formats", kUvc, DralDeviceBusType_Usb, MyDevDriverType_IoKitUsb, 0, 0, 264, kFourCC_P010, 0, 422, 422, kFourCC_YUY2},
    {"uvc opengl", kUvc, DralDeviceBusType_Usb, MyDevDriverType_IoKitUsb, 3, 422, 422, kFourCC_YUY2, 3, 32, 422, kFourCC_YUY2},
    {"uvc keeps rgb32", kUvc, DralDeviceBusType_Usb, MyDevDriverType_IoKitUsb, 1, 32, 422, kFourCC_YUY2, 1, 32, 422, kFourCC_YUY2},
    {"qm70x like uvc", kQm70x, DralDeviceBusType_Usb, MyDevDriverType_IoKitUsb, 0, 241, 32, kFourCC_H264, 0, 422, 422, kFourCC_YUY2},
    {"hidapi driver forces type 1", kUvc, DralDeviceBusType_Usb, MyDevDriverType_HidApi18, 3, 0, 422, kFourCC_YUY2, 1, 422, 422, kFourCC_YUY2},
    {"card keeps usable", kCard, DralDeviceBusType_Pci, MyDevDriverType_IoKitUsb, 0, 241, 24, kFourCC_P010, 0, 241, 24, kFourCC_P010},
    {"card fixes unusable", kCard, DralDeviceBusType_Pci, MyDevDriverType_IoKitUsb, 0, 264, 321, 0, 0, 422, 422, 0},
    {"card opengl", kCard, DralDeviceBusType_Pci, MyDevDriverType_IoKitUsb, 3, 241, 10, 0, 3, 32, 10, 0},
    {"card driver 5", kCard, DralDeviceBusType_Pci, MyDevDriverType_5, 3, 264, 422, 0, 1, 422, 422, 0},
    {"qm820 keeps avc1", kQm820, DralDeviceBusType_Usb, MyDevDriverType_IoKitUsb, 0, 0, 264, kFourCC_AVC1, 0, 0, 264, kFourCC_AVC1},
    {"qm820 gets h264", kQm820, DralDeviceBusType_Usb, MyDevDriverType_IoKitUsb, 3, 0, 0, kFourCC_YUY2, 3, 32, 0, kFourCC_H264},
    {"qm810 like qm820", kQm810, DralDeviceBusType_Usb, MyDevDriverType_IoKitUsb, 0, 7, 7, kFourCC_P010, 0, 7, 7, kFourCC_H264},
    {"hid control untouched", kHidCtrl, DralDeviceBusType_Usb, MyDevDriverType_IoKitUsb, 3, 0, 0, 0, 3, 0, 0, 0},
    {"unknown untouched", kUnknown, DralDeviceBusType_Usb, MyDevDriverType_IoKitUsb, 3, 0, 0, 0, 3, 0, 0, 0},
    {"unknown driver 18", kUnknown, DralDeviceBusType_Usb, MyDevDriverType_HidApi18, 3, 0, 0, 0, 1, 0, 0, 0},
};

} // namespace

TEST(DeviceInfoToolsCheck, ReplacesOnlyWhatTheDeviceCannotUse)
{
    TableConfig t;
    for (const CheckCase& c : kChecks) {
        SCOPED_TRACE(c.name);
        CountingHandle h(&t.config, c.path, c.driver, c.bus);
        RxFpgaParam rx = *h.getRxFpgaParam();
        rx.videoFourCC = c.fourCC;
        // Marks a field the pass has no reason to touch. If it stored a fresh record instead of
        // changing only the code, the 10 would be lost.
        rx.sampleDepth = 10;
        // Qualified calls bypass the counting overrides, so preparing the handle is not counted.
        h.DeviceEnumInfo::setRxFpgaParam(&rx);
        h.DeviceEnumInfo::setApVideoRenderType(static_cast<ApVideoRenderType>(c.renderType));
        h.DeviceEnumInfo::setDsOpenGlRenderFormat(static_cast<MyPixelFormat>(c.render));
        h.DeviceEnumInfo::setDeviceDecParserOutputPixelFormat(static_cast<MyPixelFormat>(c.output));

        DeviceInfoTools::checkDevHandleInitData(&h);
        EXPECT_EQ(h.getApVideoRenderType(), c.renderTypeAfter);
        EXPECT_EQ(h.getDsOpenGlRenderFormat(), c.renderAfter);
        EXPECT_EQ(h.getDeviceDecParserOutputPixelFormat(), c.outputAfter);
        EXPECT_EQ(h.getRxFpgaParam()->videoFourCC, c.fourCCAfter);
        EXPECT_EQ(h.getRxFpgaParam()->sampleDepth, 10) << "other fields unchanged";

        // A second run finds everything acceptable and writes nothing.
        h.writes = 0;
        DeviceInfoTools::checkDevHandleInitData(&h);
        EXPECT_EQ(h.writes, 0);
    }
    DeviceInfoTools::checkDevHandleInitData(nullptr);
}

TEST(DeviceInfoToolsCheck, PciUsableFormats)
{
    // These are the formats a card keeps in the table above: 241 stays, while 264 and 321 are
    // replaced by 422.
    for (int f : {8, 10, 16, 24, 32, 241, 420, 422})
        EXPECT_TRUE(DeviceInfoTools::isPciUsableFormat(static_cast<MyPixelFormat>(f))) << f;
    for (int f : {0, 264, 321, 2641, 421})
        EXPECT_FALSE(DeviceInfoTools::isPciUsableFormat(static_cast<MyPixelFormat>(f))) << f;
}
