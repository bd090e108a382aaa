// The command channel of a device (or of no device).
#pragma once

#include "fennick/channels/FennickChannelBase.h"
#include "fennick/channels/FennickCmdCondition.h"
#include "fennick/channels/FennickCmdInterface.h"
#include "fennick/channels/FennickCmdQueue.h"

#include <condition_variable>
#include <memory>
#include <mutex>

class IDevHandle;

class FennickCmdImpl : public FennickChannelBase<FennickCmdInterfaceBase> {
public:
    // `condition` is the one the channel's events come from; a ConditionLinux when none is given.
    explicit FennickCmdImpl(IDevHandle* handle, const FennickCmdWaitLimits& limits = {},
                            std::shared_ptr<IConditionBase> condition = nullptr);
    // Releases every waiting sender and waits until they have left, then frees the queue, every
    // event the channel still holds (its own, and the done events of commands not yet completed),
    // the condition and the pool.
    // Must not be called from a thread that waits in this channel.
    ~FennickCmdImpl() override;
    FennickCmdImpl(const FennickCmdImpl&) = delete;
    FennickCmdImpl& operator=(const FennickCmdImpl&) = delete;

    void pushTriggerSignalNoWait(MyParamInterface* param) override;
    void pushTriggerSignalAndWaitComplete(MyParamInterface* param) override;
    bool peekFennickCmd(FennickCmdData* out) override;
    void clearAllWaitCmd() override;
    void stopWaitCmdComplete() override;

    IDevHandle* getDevHandle() const { return m_handle; }
    const FennickCmdWaitLimits& waitLimits() const { return m_limits; }
    int waitingSenderCount();
    size_t queuedCommandCount();
    // Done events held for commands whose sender is still waiting or whose consumer has not
    // completed them yet.
    size_t heldDoneEventCount();

private:
    IDevHandle* m_handle;
    std::unique_ptr<FennickCmdQueue> m_queue;
    std::unique_ptr<FennickCmdCondition> m_condition;
    MyOsEvent* m_clearAllEvent;
    MyOsEvent* m_stopEvent;
    FennickCmdWaitLimits m_limits;

    std::mutex m_waitersMutex;
    std::condition_variable m_waitersLeft;
    int m_waitingSenders = 0;
};
