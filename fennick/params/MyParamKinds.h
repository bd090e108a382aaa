// The parameter record kinds.
//
// A typed kind owns a private copy of one payload structure: pointer 1 is the copy, its size the
// structure's size, and the kind's typed getter returns it. The general kinds carry the caller's
// pointers (MyPtrParam_GeneralPtr) or own copies of byte buffers (MyParam_GeneralBuffer,
// MyParam_ByteArrayMsgBuffer, MyParam_DummyObj). Bad input never fails a record: a null payload
// gives a default payload, a null or negative-length buffer an empty one.
#pragma once

#include "fennick/params/MyParamBase.h"
#include "fennick/params/ParamPayloads.h"
#include "tolvex/handle/DevChSigStatus.h"

#include <cstddef>
#include <memory>

// The payload sizes that records report; other code relies on them.
static_assert(sizeof(HdcpAudioStatus) == 12);
static_assert(sizeof(DevSignalReport) == 96 && offsetof(DevSignalReport, m_scratch) == DevSignalReport::kKeptBytes);
static_assert(sizeof(InOutStatus) == 70136);
static_assert(sizeof(Qm820HwVersion) == 36);
static_assert(sizeof(DevChEncParams) == 112);
static_assert(sizeof(DralScaler) == 100);
static_assert(sizeof(DevChEncRes) == 72);
static_assert(sizeof(VIDEOPARAMS) == 5);
static_assert(sizeof(Qm820AdcSetting) == 204);
static_assert(sizeof(SaveStreamCtrl) == 36);
static_assert(sizeof(TranscodeFileSetting) == 1064 && offsetof(TranscodeFileSetting, m_targetPath) == 512);
static_assert(sizeof(Qm820Setting) == 200);
static_assert(sizeof(DevSrcSetting) == 28);
static_assert(sizeof(ChFpgaStatus) == 12);

// A record owning a heap copy of one T.
template <class T>
class MyParam_template : public MyParamBase {
public:
    MyParam_template(IDevHandle* handle, CmdMsgSource source, FennickID id, const T* payload)
        : MyParamBase(handle, source, id),
          m_payload(payload ? std::make_unique<T>(*payload) : std::make_unique<T>())
    {
        setPtr1(m_payload.get(), static_cast<int>(sizeof(T)));
    }

protected:
    T* payload() const { return m_payload.get(); }

private:
    std::unique_ptr<T> m_payload;
};

class MyParam_MySignalStatus final : public MyParam_template<HdcpAudioStatus> {
public:
    using MyParam_template::MyParam_template;
    HdcpAudioStatus* getMySignalStatus_Param() override { return payload(); }
};

class MyParam_TamsorDevSignalReport final : public MyParam_template<DevSignalReport> {
public:
    using MyParam_template::MyParam_template;
    DevSignalReport* getDevSignalReport_Param() override { return payload(); }
};

class MyParam_InOutStatus final : public MyParam_template<InOutStatus> {
public:
    using MyParam_template::MyParam_template;
    InOutStatus* getInOutStatus_Param() override { return payload(); }
};

class MyParam_Qm820HwVersion final : public MyParam_template<Qm820HwVersion> {
public:
    using MyParam_template::MyParam_template;
    Qm820HwVersion* getQm820HwVersion_Param() override { return payload(); }
};

class MyParam_H58PARAMS final : public MyParam_template<DevChEncParams> {
public:
    using MyParam_template::MyParam_template;
    DevChEncParams* getH58PARAMS_Param() override { return payload(); }
};

class MyParam_DralScaler final : public MyParam_template<DralScaler> {
public:
    using MyParam_template::MyParam_template;
    DralScaler* getDralScaler_Param() override { return payload(); }
};

class MyParam_H5xEncRes final : public MyParam_template<DevChEncRes> {
public:
    using MyParam_template::MyParam_template;
    DevChEncRes* getH5xEncRes_Param() override { return payload(); }
};

class MyParam_VIDEOPARAMS final : public MyParam_template<VIDEOPARAMS> {
public:
    using MyParam_template::MyParam_template;
    VIDEOPARAMS* getVIDEOPARAMS_Param() override { return payload(); }
};

class MyParam_Qm820AdcSetting final : public MyParam_template<Qm820AdcSetting> {
public:
    using MyParam_template::MyParam_template;
    Qm820AdcSetting* getQm820AdcSetting_Param() override { return payload(); }
};

// The only kind that carries a channel index.
class MyParam_SaveStreamOption final : public MyParam_template<SaveStreamCtrl> {
public:
    MyParam_SaveStreamOption(IDevHandle* handle, CmdMsgSource source, FennickID id,
                             const SaveStreamCtrl* payload, int chIndex)
        : MyParam_template(handle, source, id, payload)
    {
        setChIndex(chIndex);
    }
    SaveStreamCtrl* getSaveStreamOption_Param() override { return payload(); }
};

class MyParam_TranscodeFileSetting final : public MyParam_template<TranscodeFileSetting> {
public:
    using MyParam_template::MyParam_template;
    TranscodeFileSetting* getTranscodeFileSetting_Param() override { return payload(); }
};

class MyParam_Qm820Setting final : public MyParam_template<Qm820Setting> {
public:
    using MyParam_template::MyParam_template;
    Qm820Setting* getQm820Setting_Param() override { return payload(); }
};

class MyParam_DevSrcSetting final : public MyParam_template<DevSrcSetting> {
public:
    using MyParam_template::MyParam_template;
    DevSrcSetting* getDevSrcSetting_Param() override { return payload(); }
};

class MyParam_ChFpgaStatus final : public MyParam_template<ChFpgaStatus> {
public:
    using MyParam_template::MyParam_template;
    ChFpgaStatus* getChStatusXilinx_Param() override { return payload(); }
};

// Answers pointer 1 from every typed pointer getter.
class MyParamPtr1Getters : public MyParamBase {
public:
    using MyParamBase::MyParamBase;

    I2C_RW_PARAMETER* getPtr_I2C_RW_PARAMETER_Param() override { return ptr1As<I2C_RW_PARAMETER>(); }
    RX_CHIP_REG_PARAM* getPtr_RX_RW_PARAMETER_Param() override { return ptr1As<RX_CHIP_REG_PARAM>(); }
    MStarLatchPhase* getPtr_MStarLatchPhase_Param() override { return ptr1As<MStarLatchPhase>(); }
    Qm820McuFirmwareData* getPtr_Qm820McuFirmwareData_Param() override
    {
        return ptr1As<Qm820McuFirmwareData>();
    }
    FirmwareCmdData* getPtr_FirmwareCmdData_Param() override { return ptr1As<FirmwareCmdData>(); }
    LedSpiRomData* getPtr_LedSpiRomData_Param() override { return ptr1As<LedSpiRomData>(); }
    LED_ANIMATION_SEQUENCE* getPtr_LED_ANIMATION_SEQUENCE_Param() override
    {
        return ptr1As<LED_ANIMATION_SEQUENCE>();
    }

private:
    template <class T>
    T* ptr1As()
    {
        return static_cast<T*>(get_Ptr1_Param());
    }
};

// Keeps the caller's two pointers (sizes 0) and two integers; the caller keeps the data alive.
class MyPtrParam_GeneralPtr final : public MyParamPtr1Getters {
public:
    MyPtrParam_GeneralPtr(IDevHandle* handle, CmdMsgSource source, FennickID id, void* ptr1, void* ptr2,
                          int int1, int int2);
};

// Owns copies of two byte buffers. A buffer with a length of 0 or less, or without data, is not
// copied and its pointer stays null; both lengths are kept as given.
class MyParam_GeneralBuffer final : public MyParamPtr1Getters {
public:
    MyParam_GeneralBuffer(IDevHandle* handle, CmdMsgSource source, FennickID id, const void* buf1, int len1,
                          const void* buf2, int len2, int int1, int int2);

private:
    std::unique_ptr<unsigned char[]> m_buf1;
    std::unique_ptr<unsigned char[]> m_buf2;
};

// Owns a copy of one byte buffer: pointer 1 and its size.
class MyParam_ByteArrayMsgBuffer final : public MyParamBase {
public:
    MyParam_ByteArrayMsgBuffer(IDevHandle* handle, CmdMsgSource source, FennickID id, const void* data,
                               int len);

private:
    std::unique_ptr<unsigned char[]> m_data;
};

// Owns a copy of a byte buffer that only get_DummyObject() returns; pointer 1 stays null.
class MyParam_DummyObj final : public MyParamBase {
public:
    MyParam_DummyObj(IDevHandle* handle, CmdMsgSource source, FennickID id, const void* data, int len);
    void* get_DummyObject() override { return m_object.get(); }

private:
    std::unique_ptr<unsigned char[]> m_object;
};

// Owns a copy of a scaler (pointer 1) and of an encoded resolution (pointer 2).
class MyParam_DralScalerH5xEncRes final : public MyParamBase {
public:
    MyParam_DralScalerH5xEncRes(IDevHandle* handle, CmdMsgSource source, FennickID id,
                                const DralScaler* scaler, const DevChEncRes* encRes);
    DralScaler* getDralScaler_Param() override { return m_scaler.get(); }
    DevChEncRes* getH5xEncRes_Param() override { return m_encRes.get(); }

private:
    std::unique_ptr<DralScaler> m_scaler;
    std::unique_ptr<DevChEncRes> m_encRes;
};
