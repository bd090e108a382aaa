/*
 * Wraps each signal's three pointers in a shared envelope on push and hands the envelopes back,
 * oldest first, one per peek.
 */
#include "fennick/channels/FennickMsgQueue.h"

#include <boost/make_shared.hpp>

void FennickMsgQueue::pushTriggerSignal(IDevHandle* handle, MyParamInterface* param, void* data)
{
    m_queue.push(boost::make_shared<FennickMsgData>(FennickMsgData{param, data, handle, FENNICK_ID_NONE}));
}

bool FennickMsgQueue::peekFennickMsg(boost::shared_ptr<FennickMsgData>& out)
{
    return m_queue.take(out);
}

size_t FennickMsgQueue::size()
{
    return m_queue.size();
}
