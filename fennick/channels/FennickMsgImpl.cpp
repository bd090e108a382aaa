#include "fennick/channels/FennickMsgImpl.h"

FennickMsgImpl::FennickMsgImpl(IDevHandle* handle)
    : m_handle(handle), m_queue(std::make_unique<FennickMsgQueue>()), m_pool(std::make_unique<MyParamPool>())
{
}

FennickMsgImpl::~FennickMsgImpl() = default;

void FennickMsgImpl::connectSlot(FennickSlotCallback cb, void* ctx)
{
    BoostMutexRecursiveGuard guard(m_slotLock);
    m_slots.connect(cb, ctx);
}

void FennickMsgImpl::removeSlot(FennickSlotCallback cb)
{
    BoostMutexRecursiveGuard guard(m_slotLock);
    m_slots.remove(cb);
}

MyParamPoolInterface* FennickMsgImpl::getMyParamPoolInterface()
{
    return m_pool.get();
}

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
    if (!m_queue->peekFennickMsg(msg))
        return false;
    BoostMutexRecursiveGuard guard(m_slotLock);
    m_slots.callAll(msg->m_handle, msg->m_param, msg->m_data);
    return true;
}

void FennickMsgImpl::iteratorCallback(IDevHandle* handle, MyParamInterface* param, void* data)
{
    BoostMutexRecursiveGuard guard(m_slotLock);
    m_slots.callAll(handle, param, data);
}

size_t FennickMsgImpl::queuedMessageCount()
{
    return m_queue->size();
}
