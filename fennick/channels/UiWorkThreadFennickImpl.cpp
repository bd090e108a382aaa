#include "fennick/channels/UiWorkThreadFennickImpl.h"

UiWorkThreadFennickImpl::UiWorkThreadFennickImpl() : m_pool(std::make_unique<MyParamPool>()) {}

UiWorkThreadFennickImpl::~UiWorkThreadFennickImpl() = default;

void UiWorkThreadFennickImpl::connectSlot(FennickSlotCallback cb, void* ctx)
{
    BoostMutexRecursiveGuard guard(m_lock);
    m_slots.connect(cb, ctx);
}

void UiWorkThreadFennickImpl::removeSlot(FennickSlotCallback cb)
{
    BoostMutexRecursiveGuard guard(m_lock);
    m_slots.remove(cb);
}

MyParamPoolInterface* UiWorkThreadFennickImpl::getMyParamPoolInterface()
{
    return m_pool.get();
}

void UiWorkThreadFennickImpl::pushTriggerSignal(IDevHandle* handle, MyParamInterface* param, void* data)
{
    if (!param)
        return;
    const CmdMsgSource source = param->getCmdMsgSource();
    if (source != CMD_MSG_SRC_UI_WORK && source != CMD_MSG_SRC_HW_DEVICE)
        return;
    const FennickMsgData msg{param, data, handle, param->getCmdMsgID()};
    BoostMutexRecursiveGuard guard(m_lock);
    m_queue.push_front(msg);
}

bool UiWorkThreadFennickImpl::peekFennickMsg(FennickMsgData* out)
{
    if (!out)
        return false;
    BoostMutexRecursiveGuard guard(m_lock);
    if (m_queue.empty())
        return false;
    *out = m_queue.back();
    m_queue.pop_back();
    return true;
}

bool UiWorkThreadFennickImpl::processSignalQueue()
{
    return false;
}

void UiWorkThreadFennickImpl::iteratorCallback(IDevHandle* handle, MyParamInterface* param, void* data)
{
    BoostMutexRecursiveGuard guard(m_lock);
    m_slots.callAll(handle, param, data);
}

void UiWorkThreadFennickImpl::resetMsgQueue()
{
    BoostMutexRecursiveGuard guard(m_lock);
    m_queue.clear();
}

size_t UiWorkThreadFennickImpl::queuedMessageCount()
{
    BoostMutexRecursiveGuard guard(m_lock);
    return m_queue.size();
}
