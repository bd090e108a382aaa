// The queue of a command channel: unbounded, first in, first out (new envelopes at the front, the
// oldest taken from the back), guarded by its own recursive lock.
#pragma once

#include "common/sync/BoostMutexGuard.h"
#include "fennick/channels/FennickCmdData.h"
#include "fennick/channels/FennickFifo.h"

#include <boost/shared_ptr.hpp>

class IFennickCmdQueueBase {
public:
    virtual ~IFennickCmdQueueBase() = default;

    // Queues a command that nobody waits for. A null record is refused.
    virtual void pushTriggerSignalNoWait(MyParamInterface* param) = 0;
    // Queues a command with a done event made by `cond` and returns the shared envelope; null
    // (nothing queued) for a null record.
    virtual boost::shared_ptr<FennickCmdData> pushTriggerSignalAndWaitComplete(MyParamInterface* param,
                                                                               IConditionBase* cond) = 0;
    // Takes the oldest envelope; false when the queue is empty.
    virtual bool peekFennickCmd(boost::shared_ptr<FennickCmdData>& out) = 0;
};

class FennickCmdQueueBase : public IFennickCmdQueueBase {
public:
    FennickCmdQueueBase() = default;
    // The callback is kept for the envelopes' owner; the queue never calls it.
    FennickCmdQueueBase(FennickCmdDoneCallback cb, void* cbCtx) : m_doneCallback(cb), m_doneCallbackCtx(cbCtx) {}

protected:
    FennickCmdDoneCallback m_doneCallback = nullptr;
    void* m_doneCallbackCtx = nullptr;
    BoostMutexRecursive m_lock;
};

class FennickCmdQueue : public FennickCmdQueueBase {
public:
    using FennickCmdQueueBase::FennickCmdQueueBase;

    void pushTriggerSignalNoWait(MyParamInterface* param) override;
    boost::shared_ptr<FennickCmdData> pushTriggerSignalAndWaitComplete(MyParamInterface* param,
                                                                       IConditionBase* cond) override;
    bool peekFennickCmd(boost::shared_ptr<FennickCmdData>& out) override;

    size_t size();

private:
    FennickFifo<boost::shared_ptr<FennickCmdData>> m_queue{m_lock};
};
