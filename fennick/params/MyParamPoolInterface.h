// The parameter pool: the only place where parameter records are made.
//
// Every getter stores the device handle, source and id in a new record and returns it; the pool
// keeps ownership and frees the record by itself 256 allocations later (or when the pool goes).
// A receiver is done with a record before then and never frees it. Typed getters copy the payload
// they are given; the getPtr_ getters and getGeneralPtrWithParam keep the caller's pointers, so
// the caller keeps that data alive while the record is in use.
//
// The order of the virtual operations is the pool's binary interface. Do not reorder.
#pragma once

#include "fennick/params/MyParamInterface.h"

class MyParamPoolInterface {
public:
    // A new record of the same kind as p, with p's handle, source and id; the payload is copied
    // again. Null for a null p, a MyParam_DummyObj or a kind the pool does not make.
    virtual MyParamInterface* copyFromParam(MyParamInterface* p) = 0;

    virtual MyParamInterface* getDevSrcSetting(IDevHandle* handle, CmdMsgSource source, FennickID id,
                                               const DevSrcSetting* setting) = 0;
    virtual MyParamInterface* getChFpgaStatusXilinx(IDevHandle* handle, CmdMsgSource source, FennickID id,
                                                    const ChFpgaStatus* status) = 0;
    virtual MyParamInterface* getGeneralBufWithParam(IDevHandle* handle, CmdMsgSource source, FennickID id,
                                                     const void* buf1, int len1, const void* buf2, int len2,
                                                     int int1, int int2) = 0;
    virtual MyParamInterface* getGeneralPtrWithParam(IDevHandle* handle, CmdMsgSource source, FennickID id,
                                                     void* ptr1, void* ptr2, int int1, int int2) = 0;
    virtual MyParamInterface* getH58PARAMS(IDevHandle* handle, CmdMsgSource source, FennickID id,
                                           const DevChEncParams* params) = 0;
    virtual MyParamInterface* getH5xEncRes(IDevHandle* handle, CmdMsgSource source, FennickID id,
                                           const DevChEncRes* encRes) = 0;
    virtual MyParamInterface* getInOutStatus(IDevHandle* handle, CmdMsgSource source, FennickID id,
                                             const InOutStatus* status) = 0;
    virtual MyParamInterface* getMySignalStatus(IDevHandle* handle, CmdMsgSource source, FennickID id,
                                                const HdcpAudioStatus* status) = 0;
    virtual MyParamInterface* getParam1_2(IDevHandle* handle, CmdMsgSource source, FennickID id, int int1,
                                          int int2) = 0;
    virtual MyParamInterface* getPtr_FirmwareCmdData(IDevHandle* handle, CmdMsgSource source, FennickID id,
                                                     FirmwareCmdData* data) = 0;
    virtual MyParamInterface* getPtr_FirmwareCmdBase(IDevHandle* handle, CmdMsgSource source, FennickID id,
                                                     FirmwareCmdBase* data) = 0;
    virtual MyParamInterface* getPtr_I2C_RW_PARAMETER(IDevHandle* handle, CmdMsgSource source, FennickID id,
                                                      I2C_RW_PARAMETER* param) = 0;
    virtual MyParamInterface* getPtr_LED_ANIMATION_SEQUENCE(IDevHandle* handle, CmdMsgSource source,
                                                            FennickID id, LED_ANIMATION_SEQUENCE* sequence,
                                                            int int1, int int2) = 0;
    virtual MyParamInterface* getPtr_LedSpiRomData(IDevHandle* handle, CmdMsgSource source, FennickID id,
                                                   LedSpiRomData* data) = 0;
    virtual MyParamInterface* getPtr_MStarLatchPhase(IDevHandle* handle, CmdMsgSource source, FennickID id,
                                                     MStarLatchPhase* phase) = 0;
    virtual MyParamInterface* getPtr_RX_RW_PARAMETER(IDevHandle* handle, CmdMsgSource source, FennickID id,
                                                     RX_CHIP_REG_PARAM* param) = 0;
    virtual MyParamInterface* getPtr_Qm820McuFirmwareData(IDevHandle* handle, CmdMsgSource source,
                                                          FennickID id, Qm820McuFirmwareData* data) = 0;
    virtual MyParamInterface* getSaveStreamOption(IDevHandle* handle, CmdMsgSource source, FennickID id,
                                                  const SaveStreamCtrl* option, int chIndex) = 0;
    virtual MyParamInterface* getTranscodeFileSetting(IDevHandle* handle, CmdMsgSource source, FennickID id,
                                                      const TranscodeFileSetting* setting) = 0;
    virtual MyParamInterface* getQm820AdcSetting(IDevHandle* handle, CmdMsgSource source, FennickID id,
                                                 const Qm820AdcSetting* setting) = 0;
    virtual MyParamInterface* getDevSignalReport(IDevHandle* handle, CmdMsgSource source, FennickID id,
                                                 const DevSignalReport* report) = 0;
    virtual MyParamInterface* getQm820HwVersion(IDevHandle* handle, CmdMsgSource source, FennickID id,
                                                const Qm820HwVersion* version) = 0;
    virtual MyParamInterface* getByteArrayMsgBuffer(IDevHandle* handle, CmdMsgSource source, FennickID id,
                                                    const void* data, int len) = 0;
    virtual MyParamInterface* getQm820Setting(IDevHandle* handle, CmdMsgSource source, FennickID id,
                                              const Qm820Setting* setting) = 0;
    virtual MyParamInterface* getVIDEOPARAMS(IDevHandle* handle, CmdMsgSource source, FennickID id,
                                             const VIDEOPARAMS* params) = 0;
    virtual MyParamInterface* getDralScaler(IDevHandle* handle, CmdMsgSource source, FennickID id,
                                            const DralScaler* scaler) = 0;
    virtual MyParamInterface* getDralScalerH5xEncRes(IDevHandle* handle, CmdMsgSource source, FennickID id,
                                                     const DralScaler* scaler, const DevChEncRes* encRes) = 0;
    virtual MyParamInterface* getDummyObject(IDevHandle* handle, CmdMsgSource source, FennickID id,
                                             const void* data, int len) = 0;

    virtual ~MyParamPoolInterface() = default;
};
