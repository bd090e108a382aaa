// The parameter record carried by every command and message of the signal/slot library.
//
// A record says what a message is (its id), who made it (its source), which device it concerns,
// and carries its payload: two integers, two pointers with sizes, and for the typed kinds a
// private copy of one payload structure. Records are made only by a parameter pool, which owns
// them; senders fill them, channels pass their pointers and receivers read them, never freeing
// them.
//
// The order of the virtual operations is the record's binary interface: other libraries call
// them through the vtable. Do not reorder.
#pragma once

#include <cstdint>

class IDevHandle;

// Id of a command or message.
enum FennickID : int32_t {
    FENNICK_ID_NONE = 0,
    WM_UPDATE_ROM_MSG = 1246,    // firmware or flash update status
    WM_UPDATE_ROM_EX_MSG = 1247, // the same status from the extended updater
};

// Where a record comes from.
enum CmdMsgSource : int32_t {
    CMD_MSG_SRC_NONE = 0,
    CMD_MSG_SRC_HW_DEVICE = 2, // made by the device control library
    CMD_MSG_SRC_UI_WORK = 6,   // the user-interface work source
};

// Payload structures (fennick/params/ParamPayloads.h).
struct HdcpAudioStatus;
struct DevSignalReport;
struct InOutStatus;
struct Qm820HwVersion;
struct DevChEncParams;
struct DralScaler;
struct DevChEncRes;
struct VIDEOPARAMS;
struct Qm820AdcSetting;
struct SaveStreamCtrl;
struct TranscodeFileSetting;
struct Qm820Setting;
struct DevSrcSetting;
struct ChFpgaStatus;

// Structures carried by reference: the record keeps the caller's pointer and never looks inside.
struct I2C_RW_PARAMETER;
struct RX_CHIP_REG_PARAM;
struct MStarLatchPhase;
struct Qm820McuFirmwareData;
struct FirmwareCmdData;
struct FirmwareCmdBase;
struct LedSpiRomData;
struct LED_ANIMATION_SEQUENCE;

class MyParamInterface {
public:
    virtual FennickID getCmdMsgID() = 0;
    virtual CmdMsgSource getCmdMsgSource() = 0;

    // Typed payloads: the record's private copy, or null when the record is of another kind.
    virtual HdcpAudioStatus* getMySignalStatus_Param() = 0;
    virtual DevSignalReport* getDevSignalReport_Param() = 0;
    virtual InOutStatus* getInOutStatus_Param() = 0;
    virtual Qm820HwVersion* getQm820HwVersion_Param() = 0;
    virtual DevChEncParams* getH58PARAMS_Param() = 0;
    virtual DralScaler* getDralScaler_Param() = 0;
    virtual DevChEncRes* getH5xEncRes_Param() = 0;
    virtual VIDEOPARAMS* getVIDEOPARAMS_Param() = 0;
    virtual Qm820AdcSetting* getQm820AdcSetting_Param() = 0;
    virtual SaveStreamCtrl* getSaveStreamOption_Param() = 0;

    // The channel index: 0 unless the record kind sets it.
    virtual int getChIndex() = 0;

    virtual TranscodeFileSetting* getTranscodeFileSetting_Param() = 0;
    virtual Qm820Setting* getQm820Setting_Param() = 0;
    virtual DevSrcSetting* getDevSrcSetting_Param() = 0;
    virtual ChFpgaStatus* getChStatusXilinx_Param() = 0;

    // Structures carried by reference: pointer 1 of the general kinds, null otherwise.
    virtual I2C_RW_PARAMETER* getPtr_I2C_RW_PARAMETER_Param() = 0;
    virtual RX_CHIP_REG_PARAM* getPtr_RX_RW_PARAMETER_Param() = 0;
    virtual MStarLatchPhase* getPtr_MStarLatchPhase_Param() = 0;
    virtual Qm820McuFirmwareData* getPtr_Qm820McuFirmwareData_Param() = 0;
    virtual FirmwareCmdData* getPtr_FirmwareCmdData_Param() = 0;
    virtual LedSpiRomData* getPtr_LedSpiRomData_Param() = 0;
    virtual LED_ANIMATION_SEQUENCE* getPtr_LED_ANIMATION_SEQUENCE_Param() = 0;

    virtual void* get_DummyObject() = 0;

    virtual int get_Int1_Param() = 0;
    virtual int get_Int2_Param() = 0;
    virtual void set_Int1_Param(int value) = 0;
    virtual void set_Int2_Param(int value) = 0;

    virtual int get_Ptr1_StructSize() = 0;
    virtual int get_Ptr2_StructSize() = 0;

    // The setters change only the stored pointer: a record that owns a copy keeps owning it.
    virtual void* get_Ptr1_Param() = 0;
    virtual void* get_Ptr2_Param() = 0;
    virtual void set_Ptr1_Param(void* ptr) = 0;
    virtual void set_Ptr2_Param(void* ptr) = 0;

    virtual IDevHandle* getDevHandle() = 0;

    virtual ~MyParamInterface() = default;
};
