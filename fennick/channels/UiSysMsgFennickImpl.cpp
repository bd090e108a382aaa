/*
 * Queues user-interface messages as shared envelopes and copies one out per peek.
 */
#include "fennick/channels/UiSysMsgFennickImpl.h"

#include <boost/make_shared.hpp>

void UiSysMsgFennickImpl::postMyFmxMsgDataToUi(IDevHandle* handle, FennickID id, MyParamInterface* param,
                                               void* data)
{
    m_queue.push(boost::make_shared<FennickMsgData>(FennickMsgData{param, data, handle, id}));
}

bool UiSysMsgFennickImpl::peekFennickMsg(FennickMsgData* out)
{
    boost::shared_ptr<FennickMsgData> msg;
    // The null test comes first, so a call without a destination leaves the queue untouched.
    if (!out || !m_queue.take(msg))
        return false;
    *out = *msg;
    return true;
}

size_t UiSysMsgFennickImpl::queuedMessageCount()
{
    return m_queue.size();
}
