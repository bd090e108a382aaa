/*
 * Declares the concrete system-message queue: a FIFO of shared envelopes and the lock it works
 * under.
 */
#pragma once

#include "common/sync/BoostMutexGuard.h"
#include "fennick/channels/FennickFifo.h"
#include "fennick/channels/UiSysMsgFennickInterface.h"

#include <boost/shared_ptr.hpp>

class UiSysMsgFennickImpl final : public UiSysMsgFennickInterface {
public:
    UiSysMsgFennickImpl() = default;
    ~UiSysMsgFennickImpl() = default;
    UiSysMsgFennickImpl(const UiSysMsgFennickImpl&) = delete;
    UiSysMsgFennickImpl& operator=(const UiSysMsgFennickImpl&) = delete;

    void postMyFmxMsgDataToUi(IDevHandle* handle, FennickID id, MyParamInterface* param, void* data) override;
    bool peekFennickMsg(FennickMsgData* out) override;
    size_t queuedMessageCount();

private:
    /* Must stay declared before m_queue: members are built in declaration order, and the queue's
       initializer uses this lock. */
    BoostMutexRecursive m_lock;
    FennickFifo<boost::shared_ptr<FennickMsgData>> m_queue{m_lock};
};
