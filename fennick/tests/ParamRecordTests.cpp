/*
 * Checks what the parameter records hold and how the payload structures behind them are copied.
 * Two tables drive the first tests: typedGetters lists the getters that answer a pointer, and
 * typedKindCases lists how to make each typed record, with its expected size and getter. A test
 * makes a record through a pool and then asks which getters answer something other than null, so a
 * kind that answers through a foreign getter is noticed. The PayloadTest group needs no pool. It
 * covers default values, the lookup of video formats and the copy rules that clear scratch bytes,
 * limit counts and move inner pointers into the copy.
 */
#include "fennick/params/MyParamKinds.h"
#include "fennick/params/MyParamPool.h"
#include "fennick/tests/FennickTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

struct TypedGetter {
    const char* name;
    // Widens each typed result to void*, so that getters with different return types fit in one
    // table.
    std::function<void*(MyParamInterface*)> get;
};

// Every getter that answers a payload or a carried pointer, by name.
const std::vector<TypedGetter>& typedGetters()
{
    // The names are more than labels. typedKindCases refers to them, and the GeneralPtr test
    // derives its expectation from the prefix Ptr_, so a new entry has to keep that pattern.
    static const std::vector<TypedGetter> getters = {
        {"MySignalStatus", [](MyParamInterface* p) -> void* { return p->getMySignalStatus_Param(); }},
        {"DevSignalReport", [](MyParamInterface* p) -> void* { return p->getDevSignalReport_Param(); }},
        {"InOutStatus", [](MyParamInterface* p) -> void* { return p->getInOutStatus_Param(); }},
        {"Qm820HwVersion", [](MyParamInterface* p) -> void* { return p->getQm820HwVersion_Param(); }},
        {"H58PARAMS", [](MyParamInterface* p) -> void* { return p->getH58PARAMS_Param(); }},
        {"DralScaler", [](MyParamInterface* p) -> void* { return p->getDralScaler_Param(); }},
        {"H5xEncRes", [](MyParamInterface* p) -> void* { return p->getH5xEncRes_Param(); }},
        {"VIDEOPARAMS", [](MyParamInterface* p) -> void* { return p->getVIDEOPARAMS_Param(); }},
        {"Qm820AdcSetting", [](MyParamInterface* p) -> void* { return p->getQm820AdcSetting_Param(); }},
        {"SaveStreamOption", [](MyParamInterface* p) -> void* { return p->getSaveStreamOption_Param(); }},
        {"TranscodeFileSetting", [](MyParamInterface* p) -> void* { return p->getTranscodeFileSetting_Param(); }},
        {"Qm820Setting", [](MyParamInterface* p) -> void* { return p->getQm820Setting_Param(); }},
        {"DevSrcSetting", [](MyParamInterface* p) -> void* { return p->getDevSrcSetting_Param(); }},
        {"ChStatusXilinx", [](MyParamInterface* p) -> void* { return p->getChStatusXilinx_Param(); }},
        {"Ptr_I2C_RW_PARAMETER", [](MyParamInterface* p) -> void* { return p->getPtr_I2C_RW_PARAMETER_Param(); }},
        {"Ptr_RX_RW_PARAMETER", [](MyParamInterface* p) -> void* { return p->getPtr_RX_RW_PARAMETER_Param(); }},
        {"Ptr_MStarLatchPhase", [](MyParamInterface* p) -> void* { return p->getPtr_MStarLatchPhase_Param(); }},
        {"Ptr_Qm820McuFirmwareData",
         [](MyParamInterface* p) -> void* { return p->getPtr_Qm820McuFirmwareData_Param(); }},
        {"Ptr_FirmwareCmdData", [](MyParamInterface* p) -> void* { return p->getPtr_FirmwareCmdData_Param(); }},
        {"Ptr_LedSpiRomData", [](MyParamInterface* p) -> void* { return p->getPtr_LedSpiRomData_Param(); }},
        {"Ptr_LED_ANIMATION_SEQUENCE",
         [](MyParamInterface* p) -> void* { return p->getPtr_LED_ANIMATION_SEQUENCE_Param(); }},
        {"DummyObject", [](MyParamInterface* p) -> void* { return p->get_DummyObject(); }},
    };
    return getters;
}

// Calls each listed getter on the record and collects the names of those that answer a pointer.
// Being a set, the result does not depend on the order of the table.
std::set<std::string> nonNullGetters(MyParamInterface* p)
{
    std::set<std::string> names;
    for (const TypedGetter& g : typedGetters()) {
        if (g.get(p))
            names.insert(g.name);
    }
    return names;
}

struct TypedKindCase {
    // Shown in failure messages, and compared by the channel index test to pick out the one kind
    // with an index.
    const char* kind;
    std::function<MyParamInterface*(MyParamPool&)> make;
    // The expected byte size of the payload, written as a plain number so that a change to the
    // structure's layout is noticed.
    int size;
    // Must be spelled as in typedGetters, otherwise the comparison of the name sets fails.
    const char* getter;
};

IDevHandle* const kHandle = fakeHandle();
constexpr CmdMsgSource kSrc = CMD_MSG_SRC_HW_DEVICE;
constexpr FennickID kId = WM_UPDATE_ROM_MSG;

// Builds the table on first use and keeps it. Each entry makes a fresh record in the pool it is
// given.
const std::vector<TypedKindCase>& typedKindCases()
{
    // These payloads are static, so the lambdas can use them without a capture and their addresses
    // stay valid for each later call.
    static const HdcpAudioStatus hdcp{};
    static const DevSignalReport report{};
    static const InOutStatus inOut{};
    static const Qm820HwVersion hw{};
    static const DevChEncParams enc{};
    static const DralScaler scaler{};
    static const DevChEncRes encRes{};
    static const VIDEOPARAMS video{};
    static const Qm820AdcSetting adc{};
    static const SaveStreamCtrl save{};
    static const TranscodeFileSetting transcode{};
    static const Qm820Setting qm{};
    static const DevSrcSetting src{};
    static const ChFpgaStatus fpga{};
    // The kind and its getter do not always share a name: MyParam_TamsorDevSignalReport answers
    // through DevSignalReport, and MyParam_ChFpgaStatus through ChStatusXilinx.
    static const std::vector<TypedKindCase> cases = {
        {"MyParam_MySignalStatus", [](MyParamPool& p) { return p.getMySignalStatus(kHandle, kSrc, kId, &hdcp); }, 12,
         "MySignalStatus"},
        {"MyParam_TamsorDevSignalReport",
         [](MyParamPool& p) { return p.getDevSignalReport(kHandle, kSrc, kId, &report); }, 96, "DevSignalReport"},
        {"MyParam_InOutStatus", [](MyParamPool& p) { return p.getInOutStatus(kHandle, kSrc, kId, &inOut); }, 70136,
         "InOutStatus"},
        {"MyParam_Qm820HwVersion", [](MyParamPool& p) { return p.getQm820HwVersion(kHandle, kSrc, kId, &hw); }, 36,
         "Qm820HwVersion"},
        {"MyParam_H58PARAMS", [](MyParamPool& p) { return p.getH58PARAMS(kHandle, kSrc, kId, &enc); }, 112,
         "H58PARAMS"},
        {"MyParam_DralScaler", [](MyParamPool& p) { return p.getDralScaler(kHandle, kSrc, kId, &scaler); }, 100,
         "DralScaler"},
        {"MyParam_H5xEncRes", [](MyParamPool& p) { return p.getH5xEncRes(kHandle, kSrc, kId, &encRes); }, 72,
         "H5xEncRes"},
        {"MyParam_VIDEOPARAMS", [](MyParamPool& p) { return p.getVIDEOPARAMS(kHandle, kSrc, kId, &video); }, 5,
         "VIDEOPARAMS"},
        {"MyParam_Qm820AdcSetting", [](MyParamPool& p) { return p.getQm820AdcSetting(kHandle, kSrc, kId, &adc); },
         204, "Qm820AdcSetting"},
        {"MyParam_SaveStreamOption",
         [](MyParamPool& p) { return p.getSaveStreamOption(kHandle, kSrc, kId, &save, 3); }, 36, "SaveStreamOption"},
        {"MyParam_TranscodeFileSetting",
         [](MyParamPool& p) { return p.getTranscodeFileSetting(kHandle, kSrc, kId, &transcode); }, 1064,
         "TranscodeFileSetting"},
        {"MyParam_Qm820Setting", [](MyParamPool& p) { return p.getQm820Setting(kHandle, kSrc, kId, &qm); }, 200,
         "Qm820Setting"},
        {"MyParam_DevSrcSetting", [](MyParamPool& p) { return p.getDevSrcSetting(kHandle, kSrc, kId, &src); }, 28,
         "DevSrcSetting"},
        {"MyParam_ChFpgaStatus", [](MyParamPool& p) { return p.getChFpgaStatusXilinx(kHandle, kSrc, kId, &fpga); },
         12, "ChStatusXilinx"},
    };
    return cases;
}

} // namespace

TEST(ParamRecordTest, TypedKindsReportTheirPayloadSizeAndOnlyTheirOwnGetter)
{
    MyParamPool pool;
    for (const TypedKindCase& c : typedKindCases()) {
        SCOPED_TRACE(c.kind);
        MyParamInterface* p = c.make(pool);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->get_Ptr1_StructSize(), c.size);
        EXPECT_NE(p->get_Ptr1_Param(), nullptr);
        // A typed record has one payload. Its second pointer, that pointer's size and both
        // integers stay at zero.
        EXPECT_EQ(p->get_Ptr2_Param(), nullptr);
        EXPECT_EQ(p->get_Ptr2_StructSize(), 0);
        // Exact equality of the sets: the kind's own getter has to answer, and each other getter
        // in the table has to give null.
        EXPECT_EQ(nonNullGetters(p), std::set<std::string>{c.getter});
        EXPECT_EQ(p->getDevHandle(), kHandle);
        EXPECT_EQ(p->getCmdMsgSource(), kSrc);
        EXPECT_EQ(p->getCmdMsgID(), kId);
        EXPECT_EQ(p->get_Int1_Param(), 0);
        EXPECT_EQ(p->get_Int2_Param(), 0);
    }
}

TEST(ParamRecordTest, OnlySaveStreamOptionCarriesAChannelIndex)
{
    MyParamPool pool;
    for (const TypedKindCase& c : typedKindCases()) {
        SCOPED_TRACE(c.kind);
        // The 3 is the index that the SaveStreamOption entry passes when it makes its record.
        EXPECT_EQ(c.make(pool)->getChIndex(), std::string(c.kind) == "MyParam_SaveStreamOption" ? 3 : 0);
    }
    char bytes[4] = {};
    // The kinds below are not in the table, so they are checked one by one.
    EXPECT_EQ(pool.getGeneralPtrWithParam(kHandle, kSrc, kId, bytes, nullptr, 1, 2)->getChIndex(), 0);
    EXPECT_EQ(pool.getGeneralBufWithParam(kHandle, kSrc, kId, bytes, 4, bytes, 4, 1, 2)->getChIndex(), 0);
    EXPECT_EQ(pool.getByteArrayMsgBuffer(kHandle, kSrc, kId, bytes, 4)->getChIndex(), 0);
    EXPECT_EQ(pool.getDummyObject(kHandle, kSrc, kId, bytes, 4)->getChIndex(), 0);
    EXPECT_EQ(pool.getDralScalerH5xEncRes(kHandle, kSrc, kId, nullptr, nullptr)->getChIndex(), 0);
}

TEST(ParamRecordTest, TypedKindOwnsAPrivateCopyOfThePayload)
{
    MyParamPool pool;
    DevSrcSetting setting;
    setting.m_audioSource = 4;
    setting.m_edidIndex = 7;
    MyParamInterface* p = pool.getDevSrcSetting(kHandle, kSrc, kId, &setting);
    // Changed after the record was made. The record must still hold 4, which shows that it copied
    // the payload and did not keep the address.
    setting.m_audioSource = 99;

    DevSrcSetting* copy = p->getDevSrcSetting_Param();
    ASSERT_NE(copy, &setting);
    EXPECT_EQ(copy, p->get_Ptr1_Param());
    EXPECT_EQ(copy->m_audioSource, 4);
    EXPECT_EQ(copy->m_edidIndex, 7);
}

TEST(ParamRecordTest, NullPayloadGivesADefaultPayload)
{
    MyParamPool pool;
    MyParamInterface* p = pool.getDralScaler(kHandle, kSrc, kId, nullptr);
    ASSERT_NE(p->getDralScaler_Param(), nullptr);
    // The value -1 comes from the structure's own defaults. Memory that was merely zeroed would
    // show 0 here.
    EXPECT_EQ(p->getDralScaler_Param()->m_scalerIndex, -1);
    EXPECT_NE(pool.getChFpgaStatusXilinx(kHandle, kSrc, kId, nullptr)->getChStatusXilinx_Param(), nullptr);
}

TEST(ParamRecordTest, SettingPointer1KeepsTheOwnedCopy)
{
    MyParamPool pool;
    HdcpAudioStatus status{1, 48000, 2};
    MyParamInterface* p = pool.getMySignalStatus(kHandle, kSrc, kId, &status);
    HdcpAudioStatus* copy = p->getMySignalStatus_Param();
    int other = 0;
    // The typed getter and pointer 1 start at the same payload but are held apart. Replacing
    // pointer 1 changes what get_Ptr1_Param answers and leaves the typed getter at the copy. The
    // new address is that of a local, so a record must free its own copy and not whatever pointer
    // 1 holds.
    p->set_Ptr1_Param(&other);
    p->set_Ptr2_Param(&other);
    p->set_Int1_Param(5);
    p->set_Int2_Param(-6);
    EXPECT_EQ(p->get_Ptr1_Param(), &other);
    EXPECT_EQ(p->get_Ptr2_Param(), &other);
    EXPECT_EQ(p->get_Int1_Param(), 5);
    EXPECT_EQ(p->get_Int2_Param(), -6);
    EXPECT_EQ(p->getMySignalStatus_Param(), copy);
    EXPECT_EQ(copy->m_audioSampleRate, 48000);
}

TEST(ParamRecordTest, GeneralPtrKeepsTheCallersPointersAndAnswersPointer1FromEveryPointerGetter)
{
    MyParamPool pool;
    // Static, because this kind of record keeps the address alone: the caller has to keep the
    // memory alive for as long as the record may be read.
    static const char text[] = "Erasing flash";
    MyParamInterface* p =
        pool.getGeneralPtrWithParam(kHandle, kSrc, WM_UPDATE_ROM_EX_MSG, const_cast<char*>(text), nullptr, 3, 40);
    EXPECT_EQ(p->get_Ptr1_Param(), text);
    EXPECT_EQ(p->get_Ptr2_Param(), nullptr);
    EXPECT_EQ(p->get_Int1_Param(), 3);
    EXPECT_EQ(p->get_Int2_Param(), 40);
    // The record was given no lengths, so it reports 0 for both pointers even though the first is
    // set.
    EXPECT_EQ(p->get_Ptr1_StructSize(), 0);
    EXPECT_EQ(p->get_Ptr2_StructSize(), 0);
    EXPECT_EQ(p->getCmdMsgID(), WM_UPDATE_ROM_EX_MSG);
    for (const TypedGetter& g : typedGetters()) {
        SCOPED_TRACE(g.name);
        // rfind with position 0 can match at the start alone, so this tests for the prefix.
        // Ptr_LedSpiRomData qualifies, DummyObject does not.
        const bool pointerGetter = std::string(g.name).rfind("Ptr_", 0) == 0;
        // The Ptr_ getters all answer pointer 1, whatever type they name, so the message id has to
        // tell the reader which type is meant. The typed getters answer null.
        EXPECT_EQ(g.get(p), pointerGetter ? static_cast<const void*>(text) : nullptr);
    }
}

TEST(ParamRecordTest, PointerGettersOfThePoolKeepTheirPointer)
{
    MyParamPool pool;
    int data = 0;
    // The cast merely produces a pointer of the wanted type. The address is compared and the
    // object behind it is not read.
    auto* any = reinterpret_cast<FirmwareCmdData*>(&data);
    EXPECT_EQ(pool.getPtr_FirmwareCmdData(kHandle, kSrc, kId, any)->getPtr_FirmwareCmdData_Param(), any);
    EXPECT_EQ(pool.getPtr_FirmwareCmdBase(kHandle, kSrc, kId, reinterpret_cast<FirmwareCmdBase*>(&data))
                  ->get_Ptr1_Param(),
              &data);
    MyParamInterface* led = pool.getPtr_LED_ANIMATION_SEQUENCE(
        kHandle, kSrc, kId, reinterpret_cast<LED_ANIMATION_SEQUENCE*>(&data), 8, 9);
    EXPECT_EQ(led->get_Ptr1_Param(), &data);
    EXPECT_EQ(led->get_Int1_Param(), 8);
    EXPECT_EQ(led->get_Int2_Param(), 9);
    // A record made from two integers carries no pointer at all.
    MyParamInterface* ints = pool.getParam1_2(kHandle, kSrc, kId, 11, 12);
    EXPECT_EQ(ints->get_Ptr1_Param(), nullptr);
    EXPECT_EQ(ints->get_Int1_Param(), 11);
    EXPECT_EQ(ints->get_Int2_Param(), 12);
}

TEST(ParamRecordTest, GeneralBufferCopiesOnlyBuffersWithAPositiveLength)
{
    MyParamPool pool;
    unsigned char bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The first buffer has a valid address but length 0, so it is not copied. The second is copied
    // in full, which shows that the two are handled independently.
    MyParamInterface* p = pool.getGeneralBufWithParam(kHandle, kSrc, kId, bytes, 0, bytes, 8, 21, 22);
    EXPECT_EQ(p->get_Ptr1_Param(), nullptr);
    EXPECT_EQ(p->get_Ptr1_StructSize(), 0);
    ASSERT_NE(p->get_Ptr2_Param(), nullptr);
    EXPECT_NE(p->get_Ptr2_Param(), bytes);
    EXPECT_EQ(p->get_Ptr2_StructSize(), 8);
    EXPECT_EQ(std::memcmp(p->get_Ptr2_Param(), bytes, 8), 0);
    EXPECT_EQ(p->get_Int1_Param(), 21);
    EXPECT_EQ(p->get_Int2_Param(), 22);

    // The two halves fail for different reasons: the first has a length of -3, the second has a
    // null address with length 5. Both pointers become null, while the lengths stay at -3 and 5. A
    // reader must therefore test the pointer and not rely on the length.
    MyParamInterface* negative = pool.getGeneralBufWithParam(kHandle, kSrc, kId, bytes, -3, nullptr, 5, 0, 0);
    EXPECT_EQ(negative->get_Ptr1_Param(), nullptr);
    EXPECT_EQ(negative->get_Ptr1_StructSize(), -3); // lengths are kept as given
    EXPECT_EQ(negative->get_Ptr2_Param(), nullptr);
    EXPECT_EQ(negative->get_Ptr2_StructSize(), 5);
}

TEST(ParamRecordTest, ByteArrayAndDummyObjectOwnTheirCopies)
{
    MyParamPool pool;
    unsigned char bytes[5] = {9, 8, 7, 6, 5};
    MyParamInterface* array = pool.getByteArrayMsgBuffer(kHandle, kSrc, kId, bytes, 5);
    ASSERT_NE(array->get_Ptr1_Param(), nullptr);
    // Another address with the same bytes: the record has its own copy, and the caller may reuse
    // the buffer.
    EXPECT_NE(array->get_Ptr1_Param(), bytes);
    EXPECT_EQ(array->get_Ptr1_StructSize(), 5);
    EXPECT_EQ(std::memcmp(array->get_Ptr1_Param(), bytes, 5), 0);
    // The two kinds keep their copy in different places. A byte array answers through pointer 1
    // and not through get_DummyObject. The dummy object does the reverse and reports size 0, so
    // its length cannot be read back through the size of pointer 1.
    EXPECT_EQ(array->get_DummyObject(), nullptr);

    MyParamInterface* dummy = pool.getDummyObject(kHandle, kSrc, kId, bytes, 5);
    EXPECT_EQ(dummy->get_Ptr1_Param(), nullptr);
    EXPECT_EQ(dummy->get_Ptr1_StructSize(), 0);
    ASSERT_NE(dummy->get_DummyObject(), nullptr);
    EXPECT_NE(dummy->get_DummyObject(), bytes);
    EXPECT_EQ(std::memcmp(dummy->get_DummyObject(), bytes, 5), 0);
}

TEST(ParamRecordTest, BadBufferInputGivesAnEmptyRecord)
{
    MyParamPool pool;
    unsigned char bytes[4] = {};
    struct Case {
        const void* data;
        int len;
    };
    // A zero length, a negative length and a null address each give a record without a copy. The
    // call still returns a record, not null.
    for (const Case c : {Case{bytes, 0}, Case{bytes, -1}, Case{nullptr, 4}}) {
        SCOPED_TRACE(c.len);
        MyParamInterface* array = pool.getByteArrayMsgBuffer(kHandle, kSrc, kId, c.data, c.len);
        EXPECT_EQ(array->get_Ptr1_Param(), nullptr);
        // Reported as 0 even for the lengths -1 and 4. General buffers differ here, as they keep
        // the length they were given.
        EXPECT_EQ(array->get_Ptr1_StructSize(), 0);
        EXPECT_EQ(pool.getDummyObject(kHandle, kSrc, kId, c.data, c.len)->get_DummyObject(), nullptr);
    }
}

TEST(ParamRecordTest, DralScalerH5xEncResOwnsBothPayloads)
{
    MyParamPool pool;
    DralScaler scaler;
    scaler.m_outWidth = 1280;
    DevChEncRes res;
    res.m_bitRateKbps = 8000;
    MyParamInterface* p = pool.getDralScalerH5xEncRes(kHandle, kSrc, kId, &scaler, &res);
    ASSERT_NE(p->getDralScaler_Param(), nullptr);
    ASSERT_NE(p->getH5xEncRes_Param(), nullptr);
    EXPECT_NE(p->getDralScaler_Param(), &scaler);
    // Each payload can be reached in two ways, by its typed getter and by position: the scaler is
    // pointer 1 with 100 bytes, the encoder settings are pointer 2 with 72 bytes.
    EXPECT_EQ(p->get_Ptr1_Param(), p->getDralScaler_Param());
    EXPECT_EQ(p->get_Ptr2_Param(), p->getH5xEncRes_Param());
    EXPECT_EQ(p->get_Ptr1_StructSize(), 100);
    EXPECT_EQ(p->get_Ptr2_StructSize(), 72);
    EXPECT_EQ(p->getDralScaler_Param()->m_outWidth, 1280);
    EXPECT_EQ(p->getH5xEncRes_Param()->m_bitRateKbps, 8000);
    // The one kind here for which two getters answer. The extra parentheses keep the macro from
    // splitting the braces at the comma.
    EXPECT_EQ(nonNullGetters(p), (std::set<std::string>{"DralScaler", "H5xEncRes"}));
}

TEST(PayloadTest, DevSignalReportCopyClearsItsScratchTail)
{
    DevSignalReport report;
    report.m_width = 1920;
    report.m_reportFlags = 0x55;
    // Filled with a value other than zero, so that a tail copied as it stands would be noticed.
    std::memset(report.m_scratch, 0xAB, sizeof report.m_scratch);
    const DevSignalReport copy(report);
    // The leading kKeptBytes bytes are carried over unchanged, and the scratch area behind them is
    // cleared in the copy.
    EXPECT_EQ(std::memcmp(&copy, &report, DevSignalReport::kKeptBytes), 0);
    for (uint8_t b : copy.m_scratch)
        EXPECT_EQ(b, 0);

    DevSignalReport assigned;
    // Assignment follows the same rule as construction: the flags arrive, while entry 39 of the
    // scratch area, 0xAB in the source, reads 0.
    assigned = report;
    EXPECT_EQ(assigned.m_reportFlags, 0x55);
    EXPECT_EQ(assigned.m_scratch[39], 0);
}

TEST(PayloadTest, DefaultDralScaler)
{
    const DralScaler s;
    // The default input is the format that the lookup test expects for mode 0: 1920 by 1080,
    // interlaced, with a rate of 6000.
    EXPECT_EQ(s.m_input.m_videoMode, 0);
    EXPECT_EQ(s.m_input.m_width, 1920);
    EXPECT_EQ(s.m_input.m_height, 1080);
    EXPECT_TRUE(s.m_input.m_interlaced);
    EXPECT_EQ(s.m_input.m_frameRateX100, 6000);
    EXPECT_EQ(s.m_outFrameRateX100, 6000);
    EXPECT_EQ(s.m_scalerIndex, -1);
    EXPECT_EQ(s.m_enabled, 1);
    EXPECT_EQ(s.m_bufferCount, 4);
    EXPECT_EQ(s.m_outWidth, 0);
    EXPECT_EQ(s.m_cropHeight, 0);
}

TEST(PayloadTest, InitH58EncInputDataSetsTheFormatOfTheMode)
{
    struct Case {
        int mode;
        int width;
        int height;
        bool interlaced;
        int frameRateX100;
    };
    // The rates are hundredths of a frame per second, so 5994 is 59.94 and 2398 is 23.98. The
    // modes 1020 and -1 both give 121 for width, height and rate.
    const Case cases[] = {
        {0, 1920, 1080, true, 6000},    {4, 1920, 1080, true, 5000},    {9, 1280, 720, false, 5994},
        {17, 720, 480, true, 5994},     {20, 720, 576, true, 5000},     {33, 720, 480, false, 5994},
        {36, 720, 576, false, 5000},    {124, 1920, 1080, false, 5000}, {129, 1920, 1080, false, 2997},
        {136, 1920, 1080, false, 2398}, {137, 1920, 1080, false, 2400}, {168, 1280, 720, false, 2400},
        {169, 1280, 720, false, 2398},  {1020, 121, 121, false, 121},   {-1, 121, 121, false, 121},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        H58EncInput in;
        // The mode is the input. The call reads it and fills in the other four fields.
        in.m_videoMode = c.mode;
        in.initH58EncInputData();
        EXPECT_EQ(in.m_width, c.width);
        EXPECT_EQ(in.m_height, c.height);
        EXPECT_EQ(in.m_interlaced, c.interlaced);
        EXPECT_EQ(in.m_frameRateX100, c.frameRateX100);
    }
}

TEST(PayloadTest, InitH58EncInputDataLeavesUnknownModesAlone)
{
    // Three of these lie right beside modes with a known format: 5 after 4, 130 after 129 and 1019
    // before 1020. A range test in place of exact values would catch them by mistake.
    for (int mode : {2, 5, 130, 1019}) {
        SCOPED_TRACE(mode);
        // The marker values 11, 22 and 33 belong to no known format, so any write by the call
        // would show.
        H58EncInput in{mode, 11, 22, true, 33};
        in.initH58EncInputData();
        EXPECT_EQ(in.m_width, 11);
        EXPECT_EQ(in.m_height, 22);
        EXPECT_TRUE(in.m_interlaced);
        EXPECT_EQ(in.m_frameRateX100, 33);
    }
}

TEST(PayloadTest, TableCopyPointsItsCurrentEntryAtTheEntryWithTheSameKey)
{
    DralScalerArray src;
    src.m_scalerCount = 3;
    // The three entries share one video mode and differ in output size: 640 by 360, 1280 by 720
    // and 1920 by 1080. The mode alone therefore cannot single out the right entry.
    for (int i = 0; i < 3; ++i) {
        src.m_scalers[i].m_input.m_videoMode = 8;
        src.m_scalers[i].m_outWidth = 640 * (i + 1);
        src.m_scalers[i].m_outHeight = 360 * (i + 1);
    }
    // A current entry outside the table (as in a copy made byte by byte) is found by its key.
    DralScaler elsewhere = src.m_scalers[2];
    src.m_currentScaler = &elsewhere;

    const DralScalerArray copy(src);
    EXPECT_EQ(copy.m_scalerCount, 3);
    // The result must be the entry inside the copy, not &elsewhere and not the source's entry,
    // since either of those could disappear before the copy does.
    EXPECT_EQ(copy.m_currentScaler, &copy.m_scalers[2]);
    EXPECT_EQ(copy.m_scalers[1].m_outWidth, 1280);
    // Entries beyond the count are default ones.
    EXPECT_EQ(copy.m_scalers[3].m_scalerIndex, -1);
    // The count is 3, so index 3 is the first entry that is not carried over.
    EXPECT_EQ(copy.m_scalers[3].m_outWidth, 0);
}

TEST(PayloadTest, TableCopyWithoutAMatchingEntryPointsAtTheFirstEntry)
{
    ScalerOutputSetting src;
    src.m_modeCount = 2;
    src.m_modes[0].m_videoMode = 8;
    src.m_modes[1].m_videoMode = 9;
    ScalerModeEntry other;
    // Mode 12 equals neither 8 nor 9, so the search finds nothing and the first entry is taken.
    other.m_videoMode = 12;
    src.m_currentMode = &other;
    ScalerOutputSetting copy(src);
    EXPECT_EQ(copy.m_currentMode, &copy.m_modes[0]);

    // No current entry leads to the same result: after a copy the pointer is set even if it was
    // null in the source.
    src.m_currentMode = nullptr;
    copy = src;
    EXPECT_EQ(copy.m_currentMode, &copy.m_modes[0]);

    // The key counts only among the copied entries.
    src.m_modeCount = 1;
    // Entry 1 still holds mode 9, but with a count of 1 it is not copied. Its key finds no
    // partner, and the first entry is taken again.
    src.m_currentMode = &src.m_modes[1];
    copy = src;
    EXPECT_EQ(copy.m_currentMode, &copy.m_modes[0]);
    // This entry held 9 from the earlier copies. Assignment must reset the entries beyond the
    // count and not leave old values behind.
    EXPECT_EQ(copy.m_modes[1].m_videoMode, 0);
}

TEST(PayloadTest, TableCopyClampsItsCountToTheCapacity)
{
    struct Case {
        int32_t count;
        int32_t expected;
    };
    // Too large a count becomes the capacity, a negative one becomes 0, and 30 fits and is kept.
    for (const Case c : {Case{1000, DralScalerArray::kCapacity}, Case{-5, 0}, Case{30, 30}}) {
        SCOPED_TRACE(c.count);
        DralScalerArray scalers;
        scalers.m_scalerCount = c.count;
        EXPECT_EQ(DralScalerArray(scalers).m_scalerCount, c.expected);

        Qm820VideoModeSetting modes;
        modes.m_outputCount = c.count;
        // The inner table has its own, separate limit. With counts of 1000 and 30 this sets 10000
        // and 300, and both must shrink to ScalerOutputSetting::kCapacity.
        modes.m_outputs[0].m_modeCount = c.count * 10;
        const Qm820VideoModeSetting copy(modes);
        EXPECT_EQ(copy.m_outputCount, c.expected);
        // With the count -5 no output is copied, so there is no inner table to check.
        if (c.expected > 0) {
            EXPECT_EQ(copy.m_outputs[0].m_modeCount, ScalerOutputSetting::kCapacity);
        }
    }
}

TEST(PayloadTest, InOutStatusCopyRePointsEveryTableIntoTheCopy)
{
    // Both objects are kept on the heap because of the size of the structure.
    auto src = std::make_unique<InOutStatus>();
    src->m_inputWidth = 3840;
    src->m_updateCount = 17;
    src->m_scalerArray.m_scalerCount = 2;
    src->m_scalerArray.m_scalers[1].m_outWidth = 1920;
    // Each current pointer in this test selects entry 1. Falling back to the first entry would
    // give entry 0, so such a copy cannot pass.
    src->m_scalerArray.m_currentScaler = &src->m_scalerArray.m_scalers[1];
    Qm820VideoModeSetting& modes = src->m_videoModeSetting;
    modes.m_outputCount = 2;
    modes.m_outputs[1].m_outputMode = 120;
    modes.m_outputs[1].m_modeCount = 2;
    modes.m_outputs[1].m_modes[1].m_videoMode = 129;
    // The tables are nested: an output has its own list of modes with its own pointer, and the
    // copy has to re-point the inner level as well as the outer one.
    modes.m_outputs[1].m_currentMode = &modes.m_outputs[1].m_modes[1];
    modes.m_currentOutput = &modes.m_outputs[1];

    auto copy = std::make_unique<InOutStatus>(*src);
    EXPECT_EQ(copy->m_inputWidth, 3840);
    EXPECT_EQ(copy->m_updateCount, 17);
    EXPECT_EQ(copy->m_scalerArray.m_currentScaler, &copy->m_scalerArray.m_scalers[1]);
    EXPECT_EQ(copy->m_videoModeSetting.m_currentOutput, &copy->m_videoModeSetting.m_outputs[1]);
    EXPECT_EQ(copy->m_videoModeSetting.m_outputs[1].m_currentMode,
              &copy->m_videoModeSetting.m_outputs[1].m_modes[1]);
    // Reads through the re-pointed inner pointer, which confirms that the entry it reaches was
    // filled and not just addressed correctly.
    EXPECT_EQ(copy->m_videoModeSetting.m_outputs[1].m_currentMode->m_videoMode, 129);
}
