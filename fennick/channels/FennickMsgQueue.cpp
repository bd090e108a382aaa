#include "fennick/channels/FennickMsgQueue.h"

#include <boost/make_shared.hpp>

void FennickMsgQueue::pushTriggerSignal(IDevHandle* handle, MyParamInterface* param, void* data)
{
    auto msg = boost::make_shared<FennickMsgData>(FennickMsgData{param, data, handle, FENNICK_ID_NONE});
    BoostMutexRecursiveGuard guard(m_lock);
    m_queue.push_front(std::move(msg));
}

bool FennickMsgQueue::peekFennickMsg(boost::shared_ptr<FennickMsgData>& out)
{
    BoostMutexRecursiveGuard guard(m_lock);
    if (m_queue.empty())
        return false;
    out = std::move(m_queue.back());
    m_queue.pop_back();
    return true;
}

size_t FennickMsgQueue::size()
{
    BoostMutexRecursiveGuard guard(m_lock);
    return m_queue.size();
}
