#include "fennick/channels/UiSysMsgFennickImpl.h"

#include <boost/make_shared.hpp>

void UiSysMsgFennickImpl::postMyFmxMsgDataToUi(IDevHandle* handle, FennickID id, MyParamInterface* param,
                                               void* data)
{
    auto msg = boost::make_shared<FennickMsgData>(FennickMsgData{param, data, handle, id});
    BoostMutexRecursiveGuard guard(m_lock);
    m_queue.push_front(std::move(msg));
}

bool UiSysMsgFennickImpl::peekFennickMsg(FennickMsgData* out)
{
    if (!out)
        return false;
    BoostMutexRecursiveGuard guard(m_lock);
    if (m_queue.empty())
        return false;
    *out = *m_queue.back();
    m_queue.pop_back();
    return true;
}

size_t UiSysMsgFennickImpl::queuedMessageCount()
{
    BoostMutexRecursiveGuard guard(m_lock);
    return m_queue.size();
}
