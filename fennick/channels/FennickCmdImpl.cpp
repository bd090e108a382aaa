/*
 * Joins the queue, the condition and the wait limits into one command channel. A waiting sender
 * counts itself in, queues its envelope, waits on the done and stop events, gives up its hold on
 * the done event and counts itself out. The destructor relies on that count to keep the members
 * alive until the last sender has left.
 */
#include "fennick/channels/FennickCmdImpl.h"

#include "common/sync/ConditionLinux.h"

FennickCmdImpl::FennickCmdImpl(IDevHandle* handle, const FennickCmdWaitLimits& limits,
                               std::shared_ptr<IConditionBase> condition)
    : m_handle(handle),
      m_queue(std::make_unique<FennickCmdQueue>()),
      m_condition(std::make_unique<FennickCmdCondition>(condition ? std::move(condition)
                                                                   : std::make_shared<ConditionLinux>())),
      m_clearAllEvent(m_condition->createChannelEvent()),
      m_stopEvent(m_condition->createChannelEvent()),
      m_limits(limits)
{
}

FennickCmdImpl::~FennickCmdImpl()
{
    m_condition->setEvent(m_clearAllEvent);
    // Wakes the senders still waiting; without it the wait below would last until each had
    // completed or run out of time.
    m_condition->setEvent(m_stopEvent);
    {
        std::unique_lock<std::mutex> lock(m_waitersMutex);
        m_waitersLeft.wait(lock, [this] { return m_waitingSenders == 0; });
    }
    // The queue goes before the pool because its envelopes point to records that the pool owns.
    m_queue.reset();
    FennickCmdCondition::retire(std::move(m_condition)); // closes every event still held
    m_pool.reset();
}

void FennickCmdImpl::pushTriggerSignalNoWait(MyParamInterface* param)
{
    m_queue->pushTriggerSignalNoWait(param);
}

void FennickCmdImpl::pushTriggerSignalAndWaitComplete(MyParamInterface* param)
{
    if (!param)
        return;
    {
        std::lock_guard<std::mutex> lock(m_waitersMutex);
        // Counted before the queue or condition is touched, so that the destructor waits for this
        // sender too.
        ++m_waitingSenders;
    }
    {
        boost::shared_ptr<FennickCmdData> cmd = m_queue->pushTriggerSignalAndWaitComplete(param, m_condition.get());
        // The result is not used: completion, stop and timeout all return to the caller alike.
        // After a timeout the command stays queued and the consumer can still take it.
        cmd->waitCmdComplete(m_stopEvent, m_limits);
        m_condition->senderLeft(cmd->m_doneEvent);
    }
    // Once counted out the sender touches nothing of the channel: destruction may proceed.
    std::lock_guard<std::mutex> lock(m_waitersMutex);
    --m_waitingSenders;
    // Notified with the mutex held, so the destructor cannot pass its wait and destroy the
    // condition variable during this call.
    m_waitersLeft.notify_all();
}

bool FennickCmdImpl::peekFennickCmd(FennickCmdData* out)
{
    if (!out)
        return false;
    // The consumer gets a plain copy, whose done event stays open until the consumer completes it
    // or the channel goes.
    boost::shared_ptr<FennickCmdData> cmd;
    if (!m_queue->peekFennickCmd(cmd))
        return false;
    *out = *cmd;
    return true;
}

void FennickCmdImpl::clearAllWaitCmd()
{
    m_condition->setEvent(m_clearAllEvent);
}

void FennickCmdImpl::stopWaitCmdComplete()
{
    m_condition->setEvent(m_stopEvent);
}

int FennickCmdImpl::waitingSenderCount()
{
    std::lock_guard<std::mutex> lock(m_waitersMutex);
    return m_waitingSenders;
}

size_t FennickCmdImpl::queuedCommandCount()
{
    return m_queue->size();
}

size_t FennickCmdImpl::heldDoneEventCount()
{
    return m_condition->doneEventCount();
}
