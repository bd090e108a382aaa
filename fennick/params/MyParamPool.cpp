/*
 * Builds parameter records on request and decides when each one is freed. A getter forwards its
 * arguments to make, which reserves a number and a slot under m_lock, builds the record with the
 * lock released, and then has store file it under the lock. copyFromParam works out the kind of an
 * existing record and goes back through the matching getter, so a copy is an allocation like any
 * other. The receiver gets a plain pointer while the pool stays the owner, and it is the taking of
 * further records that ends the life of older ones.
 */
#include "fennick/params/MyParamPool.h"

#include "fennick/params/MyParamKinds.h"

MyParamPool::MyParamPool() = default;

// Frees what is left without taking the lock, so no other thread may still be using the pool or
// its records. store files a record in one of the two containers, not both, so the loops do not
// meet the same record twice. Slots not yet used, or left empty by a failed build, hold null, and
// deleting null does nothing.
MyParamPool::~MyParamPool()
{
    for (MyParamInterface* record : m_ring)
        delete record;
    for (MyParamInterface* record : m_overtaken)
        delete record;
}

// Counts reserved numbers rather than finished records: a build that throws and a call to
// getNextMyParamInterface each add one.
uint32_t MyParamPool::allocationCount() const
{
    BoostMutexRecursiveGuard guard(m_lock);
    return m_allocationCount;
}

// Takes the next number and empties its slot in one locked step, so two threads cannot get the
// same number. Allocation 300 uses slot 300 % 256 = 44 and frees the record of allocation 44 if
// that is still there.
uint32_t MyParamPool::reserveSlot()
{
    MyParamInterface* old = nullptr;
    uint32_t n;
    {
        BoostMutexRecursiveGuard guard(m_lock);
        n = m_allocationCount++;
        // 256 divides 2^32, so the slots keep their order when the counter wraps: 4294967295 gives
        // slot 255 and the next number, 0, gives slot 0. A ring size that is not a power of two
        // would break this.
        const uint32_t slot = n % kRingSize;
        old = m_ring[slot];
        // The slot has to be emptied before old is deleted; if the build then fails, a stale
        // pointer left here would be deleted a second time later.
        m_ring[slot] = nullptr;
        m_slotAllocation[slot] = n;
    }
    // Runs after the guard's scope has ended, so a slow record destructor does not hold up other
    // threads. The pointer has already left the ring, so no other allocation can free it too.
    delete old;
    return n;
}

MyParamInterface* MyParamPool::store(uint32_t n, std::unique_ptr<MyParamInterface> record)
{
    BoostMutexRecursiveGuard guard(m_lock);
    const uint32_t slot = n % kRingSize;
    // A slow build can lose its slot: if allocation 5 is still being built when 261 reserves slot
    // 5, the slot is marked 261 and record 5 goes to m_overtaken. Putting it in the ring anyway
    // would let one of the two records overwrite the other, and the overwritten one would leak.
    if (m_slotAllocation[slot] == n)
        m_ring[slot] = record.get();
    else
        m_overtaken.push_back(record.get());
    // Ownership is given up only after the pointer has been filed, so if push_back throws, the
    // unique_ptr still frees the record.
    return record.release();
}

// The make_unique argument is evaluated before store is entered, which is what keeps the build
// outside the lock. Numbers follow the order of reservation, not the order in which builds finish.
template <class Kind, class... Args>
MyParamInterface* MyParamPool::make(Args&&... args)
{
    const uint32_t n = reserveSlot();
    // A failure to build leaves the reserved slot empty.
    return store(n, std::make_unique<Kind>(std::forward<Args>(args)...));
}

// Spends an allocation without building a record. The address points into m_ring, which does not
// move, so it holds for the life of the pool. A pointer written there belongs to the pool and is
// deleted when the slot comes round again, so it must come from new.
MyParamInterface** MyParamPool::getNextMyParamInterface()
{
    const uint32_t n = reserveSlot();
    BoostMutexRecursiveGuard guard(m_lock);
    return &m_ring[n % kRingSize];
}

// Finds the kind by dynamic type, not by message id. A getter is called only after a match, so a
// null result uses up no slot. A new record kind needs a branch here as well as a getter, or
// copying it gives null.
MyParamInterface* MyParamPool::copyFromParam(MyParamInterface* p)
{
    if (!p)
        return nullptr;
    IDevHandle* const h = p->getDevHandle();
    const CmdMsgSource s = p->getCmdMsgSource();
    const FennickID id = p->getCmdMsgID();

    if (dynamic_cast<MyParam_MySignalStatus*>(p))
        return getMySignalStatus(h, s, id, p->getMySignalStatus_Param());
    if (dynamic_cast<MyParam_TamsorDevSignalReport*>(p))
        return getDevSignalReport(h, s, id, p->getDevSignalReport_Param());
    if (dynamic_cast<MyParam_InOutStatus*>(p))
        return getInOutStatus(h, s, id, p->getInOutStatus_Param());
    if (dynamic_cast<MyParam_Qm820HwVersion*>(p))
        return getQm820HwVersion(h, s, id, p->getQm820HwVersion_Param());
    if (dynamic_cast<MyParam_H58PARAMS*>(p))
        return getH58PARAMS(h, s, id, p->getH58PARAMS_Param());
    if (dynamic_cast<MyParam_DralScaler*>(p))
        return getDralScaler(h, s, id, p->getDralScaler_Param());
    if (dynamic_cast<MyParam_H5xEncRes*>(p))
        return getH5xEncRes(h, s, id, p->getH5xEncRes_Param());
    if (dynamic_cast<MyParam_VIDEOPARAMS*>(p))
        return getVIDEOPARAMS(h, s, id, p->getVIDEOPARAMS_Param());
    if (dynamic_cast<MyParam_Qm820AdcSetting*>(p))
        return getQm820AdcSetting(h, s, id, p->getQm820AdcSetting_Param());
    // The channel index is passed beside the payload; without it the copy would lose its channel.
    if (dynamic_cast<MyParam_SaveStreamOption*>(p))
        return getSaveStreamOption(h, s, id, p->getSaveStreamOption_Param(), p->getChIndex());
    if (dynamic_cast<MyParam_TranscodeFileSetting*>(p))
        return getTranscodeFileSetting(h, s, id, p->getTranscodeFileSetting_Param());
    if (dynamic_cast<MyParam_Qm820Setting*>(p))
        return getQm820Setting(h, s, id, p->getQm820Setting_Param());
    if (dynamic_cast<MyParam_DevSrcSetting*>(p))
        return getDevSrcSetting(h, s, id, p->getDevSrcSetting_Param());
    if (dynamic_cast<MyParam_ChFpgaStatus*>(p))
        return getChFpgaStatusXilinx(h, s, id, p->getChStatusXilinx_Param());
    if (dynamic_cast<MyParam_DralScalerH5xEncRes*>(p))
        return getDralScalerH5xEncRes(h, s, id, p->getDralScaler_Param(), p->getH5xEncRes_Param());
    if (dynamic_cast<MyParam_ByteArrayMsgBuffer*>(p))
        return getByteArrayMsgBuffer(h, s, id, p->get_Ptr1_Param(), p->get_Ptr1_StructSize());
    // Records from getParam1_2 and the getPtr_ getters are of this kind too and are copied here.
    // Only the pointers and integers are taken over, so original and copy refer to the same caller
    // data.
    if (dynamic_cast<MyPtrParam_GeneralPtr*>(p))
        return getGeneralPtrWithParam(h, s, id, p->get_Ptr1_Param(), p->get_Ptr2_Param(), p->get_Int1_Param(),
                                      p->get_Int2_Param());
    if (dynamic_cast<MyParam_GeneralBuffer*>(p))
        return getGeneralBufWithParam(h, s, id, p->get_Ptr1_Param(), p->get_Ptr1_StructSize(),
                                      p->get_Ptr2_Param(), p->get_Ptr2_StructSize(), p->get_Int1_Param(),
                                      p->get_Int2_Param());
    // MyParam_DummyObj and kinds this pool does not make.
    return nullptr;
}

// The payload pointer is not tested here or in the other typed getters; it reaches the record's
// constructor as given.
MyParamInterface* MyParamPool::getDevSrcSetting(IDevHandle* handle, CmdMsgSource source, FennickID id,
                                                const DevSrcSetting* setting)
{
    return make<MyParam_DevSrcSetting>(handle, source, id, setting);
}

MyParamInterface* MyParamPool::getChFpgaStatusXilinx(IDevHandle* handle, CmdMsgSource source, FennickID id,
                                                     const ChFpgaStatus* status)
{
    return make<MyParam_ChFpgaStatus>(handle, source, id, status);
}

// The lengths and the two integers are all int, so the compiler does not notice if they are
// swapped. Their order must match the constructor and the call in copyFromParam.
MyParamInterface* MyParamPool::getGeneralBufWithParam(IDevHandle* handle, CmdMsgSource source, FennickID id,
                                                      const void* buf1, int len1, const void* buf2, int len2,
                                                      int int1, int int2)
{
    return make<MyParam_GeneralBuffer>(handle, source, id, buf1, len1, buf2, len2, int1, int2);
}

// The pointers carry neither type nor length, so sender and receiver must agree on what they point
// to.
MyParamInterface* MyParamPool::getGeneralPtrWithParam(IDevHandle* handle, CmdMsgSource source, FennickID id,
                                                      void* ptr1, void* ptr2, int int1, int int2)
{
    return make<MyPtrParam_GeneralPtr>(handle, source, id, ptr1, ptr2, int1, int2);
}

MyParamInterface* MyParamPool::getH58PARAMS(IDevHandle* handle, CmdMsgSource source, FennickID id,
                                            const DevChEncParams* params)
{
    return make<MyParam_H58PARAMS>(handle, source, id, params);
}

MyParamInterface* MyParamPool::getH5xEncRes(IDevHandle* handle, CmdMsgSource source, FennickID id,
                                            const DevChEncRes* encRes)
{
    return make<MyParam_H5xEncRes>(handle, source, id, encRes);
}

MyParamInterface* MyParamPool::getInOutStatus(IDevHandle* handle, CmdMsgSource source, FennickID id,
                                              const InOutStatus* status)
{
    return make<MyParam_InOutStatus>(handle, source, id, status);
}

MyParamInterface* MyParamPool::getMySignalStatus(IDevHandle* handle, CmdMsgSource source, FennickID id,
                                                 const HdcpAudioStatus* status)
{
    return make<MyParam_MySignalStatus>(handle, source, id, status);
}

// Needs no record kind of its own: it is a general pointer record with both pointers null. They
// must be written as nullptr, because make would forward a literal 0 as an int, which does not
// convert to a pointer.
MyParamInterface* MyParamPool::getParam1_2(IDevHandle* handle, CmdMsgSource source, FennickID id, int int1,
                                           int int2)
{
    return make<MyPtrParam_GeneralPtr>(handle, source, id, nullptr, nullptr, int1, int2);
}

// The record does not keep the type of data, so a receiver must cast the first pointer back to
// exactly the type this getter took. The same holds for the other getPtr_ getters.
MyParamInterface* MyParamPool::getPtr_FirmwareCmdData(IDevHandle* handle, CmdMsgSource source, FennickID id,
                                                      FirmwareCmdData* data)
{
    return make<MyPtrParam_GeneralPtr>(handle, source, id, static_cast<void*>(data), nullptr, 0, 0);
}

// The stored address is that of the FirmwareCmdBase part. A receiver casts back to FirmwareCmdBase
// first, since a direct cast to a derived type goes wrong when the base does not lie at its start.
MyParamInterface* MyParamPool::getPtr_FirmwareCmdBase(IDevHandle* handle, CmdMsgSource source, FennickID id,
                                                      FirmwareCmdBase* data)
{
    return make<MyPtrParam_GeneralPtr>(handle, source, id, static_cast<void*>(data), nullptr, 0, 0);
}

MyParamInterface* MyParamPool::getPtr_I2C_RW_PARAMETER(IDevHandle* handle, CmdMsgSource source, FennickID id,
                                                       I2C_RW_PARAMETER* param)
{
    return make<MyPtrParam_GeneralPtr>(handle, source, id, static_cast<void*>(param), nullptr, 0, 0);
}

// The other getPtr_ getters set both integers to 0; this one passes on the caller's values.
MyParamInterface* MyParamPool::getPtr_LED_ANIMATION_SEQUENCE(IDevHandle* handle, CmdMsgSource source,
                                                             FennickID id, LED_ANIMATION_SEQUENCE* sequence,
                                                             int int1, int int2)
{
    return make<MyPtrParam_GeneralPtr>(handle, source, id, static_cast<void*>(sequence), nullptr, int1, int2);
}

MyParamInterface* MyParamPool::getPtr_LedSpiRomData(IDevHandle* handle, CmdMsgSource source, FennickID id,
                                                    LedSpiRomData* data)
{
    return make<MyPtrParam_GeneralPtr>(handle, source, id, static_cast<void*>(data), nullptr, 0, 0);
}

MyParamInterface* MyParamPool::getPtr_MStarLatchPhase(IDevHandle* handle, CmdMsgSource source, FennickID id,
                                                      MStarLatchPhase* phase)
{
    return make<MyPtrParam_GeneralPtr>(handle, source, id, static_cast<void*>(phase), nullptr, 0, 0);
}

MyParamInterface* MyParamPool::getPtr_RX_RW_PARAMETER(IDevHandle* handle, CmdMsgSource source, FennickID id,
                                                      RX_CHIP_REG_PARAM* param)
{
    return make<MyPtrParam_GeneralPtr>(handle, source, id, static_cast<void*>(param), nullptr, 0, 0);
}

MyParamInterface* MyParamPool::getPtr_Qm820McuFirmwareData(IDevHandle* handle, CmdMsgSource source,
                                                           FennickID id, Qm820McuFirmwareData* data)
{
    return make<MyPtrParam_GeneralPtr>(handle, source, id, static_cast<void*>(data), nullptr, 0, 0);
}

MyParamInterface* MyParamPool::getSaveStreamOption(IDevHandle* handle, CmdMsgSource source, FennickID id,
                                                   const SaveStreamCtrl* option, int chIndex)
{
    return make<MyParam_SaveStreamOption>(handle, source, id, option, chIndex);
}

MyParamInterface* MyParamPool::getTranscodeFileSetting(IDevHandle* handle, CmdMsgSource source, FennickID id,
                                                       const TranscodeFileSetting* setting)
{
    return make<MyParam_TranscodeFileSetting>(handle, source, id, setting);
}

MyParamInterface* MyParamPool::getQm820AdcSetting(IDevHandle* handle, CmdMsgSource source, FennickID id,
                                                  const Qm820AdcSetting* setting)
{
    return make<MyParam_Qm820AdcSetting>(handle, source, id, setting);
}

MyParamInterface* MyParamPool::getDevSignalReport(IDevHandle* handle, CmdMsgSource source, FennickID id,
                                                  const DevSignalReport* report)
{
    return make<MyParam_TamsorDevSignalReport>(handle, source, id, report);
}

MyParamInterface* MyParamPool::getQm820HwVersion(IDevHandle* handle, CmdMsgSource source, FennickID id,
                                                 const Qm820HwVersion* version)
{
    return make<MyParam_Qm820HwVersion>(handle, source, id, version);
}

MyParamInterface* MyParamPool::getByteArrayMsgBuffer(IDevHandle* handle, CmdMsgSource source, FennickID id,
                                                     const void* data, int len)
{
    return make<MyParam_ByteArrayMsgBuffer>(handle, source, id, data, len);
}

MyParamInterface* MyParamPool::getQm820Setting(IDevHandle* handle, CmdMsgSource source, FennickID id,
                                               const Qm820Setting* setting)
{
    return make<MyParam_Qm820Setting>(handle, source, id, setting);
}

MyParamInterface* MyParamPool::getVIDEOPARAMS(IDevHandle* handle, CmdMsgSource source, FennickID id,
                                              const VIDEOPARAMS* params)
{
    return make<MyParam_VIDEOPARAMS>(handle, source, id, params);
}

MyParamInterface* MyParamPool::getDralScaler(IDevHandle* handle, CmdMsgSource source, FennickID id,
                                             const DralScaler* scaler)
{
    return make<MyParam_DralScaler>(handle, source, id, scaler);
}

// Puts both payloads in one record, so they use one slot and are freed together.
MyParamInterface* MyParamPool::getDralScalerH5xEncRes(IDevHandle* handle, CmdMsgSource source, FennickID id,
                                                      const DralScaler* scaler, const DevChEncRes* encRes)
{
    return make<MyParam_DralScalerH5xEncRes>(handle, source, id, scaler, encRes);
}

// copyFromParam has no branch for this kind, yet the record takes a slot like any other and pushes
// out the one from 256 allocations earlier.
MyParamInterface* MyParamPool::getDummyObject(IDevHandle* handle, CmdMsgSource source, FennickID id,
                                              const void* data, int len)
{
    return make<MyParam_DummyObj>(handle, source, id, data, len);
}
