// The queue of a message channel: unbounded, first in, first out (new envelopes at the front, the
// oldest taken from the back), guarded by its own recursive lock.
#pragma once

#include "common/sync/BoostMutexGuard.h"
#include "fennick/channels/FennickFifo.h"
#include "fennick/channels/FennickMsgInterface.h"

#include <boost/shared_ptr.hpp>

class IFennickMsgQueueBase {
public:
    virtual ~IFennickMsgQueueBase() = default;
    virtual void pushTriggerSignal(IDevHandle* handle, MyParamInterface* param, void* data) = 0;
    virtual bool peekFennickMsg(boost::shared_ptr<FennickMsgData>& out) = 0;
};

class FennickMsgQueueBase : public IFennickMsgQueueBase {
protected:
    BoostMutexRecursive m_lock;
};

class FennickMsgQueue : public FennickMsgQueueBase {
public:
    // Envelopes made here carry id 0, whatever the record's id.
    void pushTriggerSignal(IDevHandle* handle, MyParamInterface* param, void* data) override;
    bool peekFennickMsg(boost::shared_ptr<FennickMsgData>& out) override;
    size_t size();

private:
    FennickFifo<boost::shared_ptr<FennickMsgData>> m_queue{m_lock};
};
