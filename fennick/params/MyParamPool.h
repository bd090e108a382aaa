// A ring of 256 owned parameter records.
//
// Allocation n uses slot n % 256 and frees the record that slot held, so a record stays valid
// until 256 further records have been taken from the same pool, or until the pool is destroyed.
// Records are built outside the pool lock, so a large copy does not hold up other senders.
#pragma once

#include "common/sync/BoostMutexGuard.h"
#include "fennick/params/MyParamPoolInterface.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class MyParamPool : public MyParamPoolInterface {
public:
    static constexpr uint32_t kRingSize = 256;

    MyParamPool();
    ~MyParamPool() override;
    MyParamPool(const MyParamPool&) = delete;
    MyParamPool& operator=(const MyParamPool&) = delete;

    MyParamInterface* copyFromParam(MyParamInterface* p) override;
    MyParamInterface* getDevSrcSetting(IDevHandle* handle, CmdMsgSource source, FennickID id,
                                       const DevSrcSetting* setting) override;
    MyParamInterface* getChFpgaStatusXilinx(IDevHandle* handle, CmdMsgSource source, FennickID id,
                                            const ChFpgaStatus* status) override;
    MyParamInterface* getGeneralBufWithParam(IDevHandle* handle, CmdMsgSource source, FennickID id,
                                             const void* buf1, int len1, const void* buf2, int len2, int int1,
                                             int int2) override;
    MyParamInterface* getGeneralPtrWithParam(IDevHandle* handle, CmdMsgSource source, FennickID id, void* ptr1,
                                             void* ptr2, int int1, int int2) override;
    MyParamInterface* getH58PARAMS(IDevHandle* handle, CmdMsgSource source, FennickID id,
                                   const DevChEncParams* params) override;
    MyParamInterface* getH5xEncRes(IDevHandle* handle, CmdMsgSource source, FennickID id,
                                   const DevChEncRes* encRes) override;
    MyParamInterface* getInOutStatus(IDevHandle* handle, CmdMsgSource source, FennickID id,
                                     const InOutStatus* status) override;
    MyParamInterface* getMySignalStatus(IDevHandle* handle, CmdMsgSource source, FennickID id,
                                        const HdcpAudioStatus* status) override;
    MyParamInterface* getParam1_2(IDevHandle* handle, CmdMsgSource source, FennickID id, int int1,
                                  int int2) override;
    MyParamInterface* getPtr_FirmwareCmdData(IDevHandle* handle, CmdMsgSource source, FennickID id,
                                             FirmwareCmdData* data) override;
    MyParamInterface* getPtr_FirmwareCmdBase(IDevHandle* handle, CmdMsgSource source, FennickID id,
                                             FirmwareCmdBase* data) override;
    MyParamInterface* getPtr_I2C_RW_PARAMETER(IDevHandle* handle, CmdMsgSource source, FennickID id,
                                              I2C_RW_PARAMETER* param) override;
    MyParamInterface* getPtr_LED_ANIMATION_SEQUENCE(IDevHandle* handle, CmdMsgSource source, FennickID id,
                                                    LED_ANIMATION_SEQUENCE* sequence, int int1,
                                                    int int2) override;
    MyParamInterface* getPtr_LedSpiRomData(IDevHandle* handle, CmdMsgSource source, FennickID id,
                                           LedSpiRomData* data) override;
    MyParamInterface* getPtr_MStarLatchPhase(IDevHandle* handle, CmdMsgSource source, FennickID id,
                                             MStarLatchPhase* phase) override;
    MyParamInterface* getPtr_RX_RW_PARAMETER(IDevHandle* handle, CmdMsgSource source, FennickID id,
                                             RX_CHIP_REG_PARAM* param) override;
    MyParamInterface* getPtr_Qm820McuFirmwareData(IDevHandle* handle, CmdMsgSource source, FennickID id,
                                                  Qm820McuFirmwareData* data) override;
    MyParamInterface* getSaveStreamOption(IDevHandle* handle, CmdMsgSource source, FennickID id,
                                          const SaveStreamCtrl* option, int chIndex) override;
    MyParamInterface* getTranscodeFileSetting(IDevHandle* handle, CmdMsgSource source, FennickID id,
                                              const TranscodeFileSetting* setting) override;
    MyParamInterface* getQm820AdcSetting(IDevHandle* handle, CmdMsgSource source, FennickID id,
                                         const Qm820AdcSetting* setting) override;
    MyParamInterface* getDevSignalReport(IDevHandle* handle, CmdMsgSource source, FennickID id,
                                         const DevSignalReport* report) override;
    MyParamInterface* getQm820HwVersion(IDevHandle* handle, CmdMsgSource source, FennickID id,
                                        const Qm820HwVersion* version) override;
    MyParamInterface* getByteArrayMsgBuffer(IDevHandle* handle, CmdMsgSource source, FennickID id,
                                            const void* data, int len) override;
    MyParamInterface* getQm820Setting(IDevHandle* handle, CmdMsgSource source, FennickID id,
                                      const Qm820Setting* setting) override;
    MyParamInterface* getVIDEOPARAMS(IDevHandle* handle, CmdMsgSource source, FennickID id,
                                     const VIDEOPARAMS* params) override;
    MyParamInterface* getDralScaler(IDevHandle* handle, CmdMsgSource source, FennickID id,
                                    const DralScaler* scaler) override;
    MyParamInterface* getDralScalerH5xEncRes(IDevHandle* handle, CmdMsgSource source, FennickID id,
                                             const DralScaler* scaler, const DevChEncRes* encRes) override;
    MyParamInterface* getDummyObject(IDevHandle* handle, CmdMsgSource source, FennickID id, const void* data,
                                     int len) override;

    // Reserves the next slot as an allocation does (freeing the record in it) and returns the
    // address of that empty slot.
    MyParamInterface** getNextMyParamInterface();

    // Records made so far (wraps after 2^32).
    uint32_t allocationCount() const;

private:
    // Reserves the slot of the next allocation, freeing its record; answers the allocation number.
    uint32_t reserveSlot();
    // Stores a record built for allocation n and returns it.
    MyParamInterface* store(uint32_t n, std::unique_ptr<MyParamInterface> record);
    // One allocation: reserve, build without the lock, store.
    template <class Kind, class... Args>
    MyParamInterface* make(Args&&... args);

    mutable BoostMutexRecursive m_lock;
    std::array<MyParamInterface*, kRingSize> m_ring{};
    // The allocation that last reserved each slot.
    std::array<uint32_t, kRingSize> m_slotAllocation{};
    uint32_t m_allocationCount = 0;
    // Records whose slot 256 newer allocations had taken before they were built; freed with the
    // pool.
    std::vector<MyParamInterface*> m_overtaken;
};
