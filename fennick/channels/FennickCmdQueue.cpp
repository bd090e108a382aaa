/*
 * Builds the envelopes and passes them through a locked first-in, first-out queue. Whether a
 * condition is given decides if an envelope carries a done event.
 */
#include "fennick/channels/FennickCmdQueue.h"

#include <boost/make_shared.hpp>

void FennickCmdQueue::pushTriggerSignalNoWait(MyParamInterface* param)
{
    if (!param)
        return;
    m_queue.push(boost::make_shared<FennickCmdData>(param, static_cast<IConditionBase*>(nullptr), nullptr, nullptr));
}

boost::shared_ptr<FennickCmdData> FennickCmdQueue::pushTriggerSignalAndWaitComplete(MyParamInterface* param,
                                                                                    IConditionBase* cond)
{
    if (!param)
        return nullptr;
    // The envelope is shared between queue and sender, so the sender can still read its done event
    // after the consumer has taken it.
    auto cmd = boost::make_shared<FennickCmdData>(param, cond, nullptr, nullptr);
    m_queue.push(cmd);
    return cmd;
}

bool FennickCmdQueue::peekFennickCmd(boost::shared_ptr<FennickCmdData>& out)
{
    return m_queue.take(out);
}

size_t FennickCmdQueue::size()
{
    return m_queue.size();
}
