// Common state of every parameter record: id, source, device handle, two pointers with sizes,
// two integers and the channel index. Every typed getter answers null here; each record kind
// overrides the one that returns its payload.
#pragma once

#include "fennick/params/MyParamInterface.h"

// Derived kinds fill this state from their constructors through the protected setters. The two
// pointers are plain and are not freed here; a kind that owns a copy holds it in a member of its
// own.
class MyParamBase : public MyParamInterface {
public:
    MyParamBase(IDevHandle* handle, CmdMsgSource source, FennickID id);
    ~MyParamBase() override;
    // A copied record would share raw pointers into the first one's data, and an implicit copy
    // constructor would skip the live count that the destructor still lowers.
    MyParamBase(const MyParamBase&) = delete;
    MyParamBase& operator=(const MyParamBase&) = delete;

    FennickID getCmdMsgID() override { return m_id; }
    CmdMsgSource getCmdMsgSource() override { return m_source; }

    HdcpAudioStatus* getMySignalStatus_Param() override { return nullptr; }
    DevSignalReport* getDevSignalReport_Param() override { return nullptr; }
    InOutStatus* getInOutStatus_Param() override { return nullptr; }
    Qm820HwVersion* getQm820HwVersion_Param() override { return nullptr; }
    DevChEncParams* getH58PARAMS_Param() override { return nullptr; }
    DralScaler* getDralScaler_Param() override { return nullptr; }
    DevChEncRes* getH5xEncRes_Param() override { return nullptr; }
    VIDEOPARAMS* getVIDEOPARAMS_Param() override { return nullptr; }
    Qm820AdcSetting* getQm820AdcSetting_Param() override { return nullptr; }
    SaveStreamCtrl* getSaveStreamOption_Param() override { return nullptr; }

    int getChIndex() override { return m_chIndex; }

    TranscodeFileSetting* getTranscodeFileSetting_Param() override { return nullptr; }
    Qm820Setting* getQm820Setting_Param() override { return nullptr; }
    DevSrcSetting* getDevSrcSetting_Param() override { return nullptr; }
    ChFpgaStatus* getChStatusXilinx_Param() override { return nullptr; }

    // MyParamPtr1Getters overrides this whole group to cast pointer 1. In the typed kinds these
    // stay null although pointer 1 is set.
    I2C_RW_PARAMETER* getPtr_I2C_RW_PARAMETER_Param() override { return nullptr; }
    RX_CHIP_REG_PARAM* getPtr_RX_RW_PARAMETER_Param() override { return nullptr; }
    MStarLatchPhase* getPtr_MStarLatchPhase_Param() override { return nullptr; }
    Qm820McuFirmwareData* getPtr_Qm820McuFirmwareData_Param() override { return nullptr; }
    FirmwareCmdData* getPtr_FirmwareCmdData_Param() override { return nullptr; }
    LedSpiRomData* getPtr_LedSpiRomData_Param() override { return nullptr; }
    LED_ANIMATION_SEQUENCE* getPtr_LED_ANIMATION_SEQUENCE_Param() override { return nullptr; }

    // MyParam_DummyObj answers its copy here instead of through pointer 1.
    void* get_DummyObject() override { return nullptr; }

    int get_Int1_Param() override { return m_int1; }
    int get_Int2_Param() override { return m_int2; }
    void set_Int1_Param(int value) override { m_int1 = value; }
    void set_Int2_Param(int value) override { m_int2 = value; }

    // The size recorded by setPtr1(); set_Ptr1_Param() leaves it alone. A DralScaler record still
    // answers 100 after its pointer 1 is replaced.
    int get_Ptr1_StructSize() override { return m_ptr1Size; }
    int get_Ptr2_StructSize() override { return m_ptr2Size; }

    void* get_Ptr1_Param() override { return m_ptr1; }
    void* get_Ptr2_Param() override { return m_ptr2; }
    // In a typed kind the typed getter keeps returning the private copy after this call, while
    // get_Ptr1_Param() returns the new pointer.
    void set_Ptr1_Param(void* ptr) override { m_ptr1 = ptr; }
    void set_Ptr2_Param(void* ptr) override { m_ptr2 = ptr; }

    IDevHandle* getDevHandle() override { return m_handle; }

    // Records alive in this process, for tests that check what a pool frees.
    static int liveRecordCount();

protected:
    // Stores pointer and size together, without checking one against the other: a size of 0 may go
    // with a valid pointer, as for borrowed data.
    void setPtr1(void* ptr, int size)
    {
        m_ptr1 = ptr;
        m_ptr1Size = size;
    }
    void setPtr2(void* ptr, int size)
    {
        m_ptr2 = ptr;
        m_ptr2Size = size;
    }
    void setInts(int int1, int int2)
    {
        m_int1 = int1;
        m_int2 = int2;
    }
    void setChIndex(int chIndex) { m_chIndex = chIndex; }

private:
    // Id, source and handle are fixed at construction; no setter changes them.
    FennickID m_id;
    CmdMsgSource m_source;
    // Either borrowed from the caller or the address of a copy in the derived class. Derived
    // members are destroyed before this base, so the base destructor must not follow these
    // pointers.
    void* m_ptr1 = nullptr;
    int32_t m_ptr1Size = 0;
    void* m_ptr2 = nullptr;
    int32_t m_ptr2Size = 0;
    int32_t m_int1 = 0;
    int32_t m_int2 = 0;
    IDevHandle* m_handle;
    int32_t m_chIndex = 0;
};
