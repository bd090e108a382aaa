#include "fennick/channels/FennickCmdQueue.h"

#include <boost/make_shared.hpp>

void FennickCmdQueue::push(const boost::shared_ptr<FennickCmdData>& cmd)
{
    BoostMutexRecursiveGuard guard(m_lock);
    m_queue.push_front(cmd);
}

void FennickCmdQueue::pushTriggerSignalNoWait(MyParamInterface* param)
{
    if (!param)
        return;
    push(boost::make_shared<FennickCmdData>(param, static_cast<IConditionBase*>(nullptr), nullptr, nullptr));
}

boost::shared_ptr<FennickCmdData> FennickCmdQueue::pushTriggerSignalAndWaitComplete(
    MyParamInterface* param, const std::shared_ptr<IConditionBase>& cond)
{
    if (!param)
        return nullptr;
    auto cmd = boost::make_shared<FennickCmdData>(param, cond, nullptr, nullptr);
    push(cmd);
    return cmd;
}

bool FennickCmdQueue::peekFennickCmd(boost::shared_ptr<FennickCmdData>& out)
{
    BoostMutexRecursiveGuard guard(m_lock);
    if (m_queue.empty())
        return false;
    out = std::move(m_queue.back());
    m_queue.pop_back();
    return true;
}

size_t FennickCmdQueue::size()
{
    BoostMutexRecursiveGuard guard(m_lock);
    return m_queue.size();
}
