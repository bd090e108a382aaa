// The command channel of a device (or of no device).
#pragma once

#include "common/sync/BoostMutexGuard.h"
#include "fennick/channels/FennickCmdInterface.h"
#include "fennick/channels/FennickCmdQueue.h"
#include "fennick/params/MyParamPool.h"

#include <condition_variable>
#include <memory>
#include <mutex>

class IDevHandle;

class FennickCmdImpl : public FennickCmdInterfaceBase {
public:
    // `condition` is the one the channel's events come from; a ConditionLinux when none is given.
    explicit FennickCmdImpl(IDevHandle* handle, const FennickCmdWaitLimits& limits = {},
                            std::shared_ptr<IConditionBase> condition = nullptr);
    // Releases every waiting sender and waits until they have left, then frees the queue (and the
    // done events of the envelopes in it), the channel's events, the condition and the pool.
    // Must not be called from a thread that waits in this channel.
    ~FennickCmdImpl() override;
    FennickCmdImpl(const FennickCmdImpl&) = delete;
    FennickCmdImpl& operator=(const FennickCmdImpl&) = delete;

    void connectSlot(FennickSlotCallback cb, void* ctx) override;
    void removeSlot(FennickSlotCallback cb) override;
    MyParamPoolInterface* getMyParamPoolInterface() override;
    void pushTriggerSignalNoWait(MyParamInterface* param) override;
    void pushTriggerSignalAndWaitComplete(MyParamInterface* param) override;
    bool peekFennickCmd(FennickCmdData* out) override;
    void clearAllWaitCmd() override;
    void stopWaitCmdComplete() override;

    // Calls every connected callback with these values, in ascending callback address.
    void iteratorCallback(IDevHandle* handle, MyParamInterface* param, void* data);

    IDevHandle* getDevHandle() const { return m_handle; }
    const FennickCmdWaitLimits& waitLimits() const { return m_limits; }
    int waitingSenderCount();
    size_t queuedCommandCount();

private:
    IDevHandle* m_handle;
    BoostMutexRecursive m_slotLock;
    std::unique_ptr<FennickCmdQueue> m_queue;
    std::unique_ptr<MyParamPool> m_pool;
    std::shared_ptr<IConditionBase> m_condition;
    MyOsEvent* m_clearAllEvent;
    MyOsEvent* m_stopEvent;
    FennickSlotList m_slots;
    FennickCmdWaitLimits m_limits;

    std::mutex m_waitersMutex;
    std::condition_variable m_waitersLeft;
    int m_waitingSenders = 0;
};
