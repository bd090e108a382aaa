/*
 * Queues messages and hands them out oldest first, either as a copy to a caller that pulls or to
 * the connected callbacks on the calling thread.
 */
#include "fennick/channels/FennickMsgImpl.h"

FennickMsgImpl::FennickMsgImpl(IDevHandle* handle) : m_handle(handle), m_queue(std::make_unique<FennickMsgQueue>()) {}

FennickMsgImpl::~FennickMsgImpl() = default;

void FennickMsgImpl::pushTriggerSignal(IDevHandle* handle, MyParamInterface* param, void* data)
{
    m_queue->pushTriggerSignal(handle, param, data);
}

bool FennickMsgImpl::peekFennickMsg(FennickMsgData* out)
{
    if (!out)
        return false;
    boost::shared_ptr<FennickMsgData> msg;
    if (!m_queue->peekFennickMsg(msg))
        return false;
    *out = *msg;
    return true;
}

bool FennickMsgImpl::processSignalQueue()
{
    boost::shared_ptr<FennickMsgData> msg;
    // The message leaves the queue before the channel lock is taken, so callbacks run without the
    // queue's own lock and other threads can keep pushing.
    if (!m_queue->peekFennickMsg(msg))
        return false;
    BoostMutexRecursiveGuard guard(m_lock);
    m_slots.callAll(msg->m_handle, msg->m_param, msg->m_data);
    return true;
}

size_t FennickMsgImpl::queuedMessageCount()
{
    return m_queue->size();
}
