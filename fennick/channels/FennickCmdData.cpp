#include "fennick/channels/FennickCmdData.h"

#include "common/sync/ConditionLinux.h"

#include <algorithm>
#include <chrono>

// Closes the done event when the last envelope holding it goes.
struct FennickCmdData::DoneEvent {
    DoneEvent(IConditionBase* cond, std::shared_ptr<IConditionBase> keep)
        : condition(cond), keepCondition(std::move(keep)), event(cond->createEvent())
    {
    }
    ~DoneEvent() { condition->closeHandle(event); }
    DoneEvent(const DoneEvent&) = delete;
    DoneEvent& operator=(const DoneEvent&) = delete;

    IConditionBase* condition;
    std::shared_ptr<IConditionBase> keepCondition;
    MyOsEvent* event;
};

FennickCmdData::FennickCmdData(MyParamInterface* param, IConditionBase* cond, FennickCmdDoneCallback cb,
                               void* cbCtx)
    : m_param(param), m_doneCallback(cb), m_doneCallbackCtx(cbCtx)
{
    if (param) {
        m_source = param->getCmdMsgSource();
        m_id = param->getCmdMsgID();
    }
    attachDoneEvent(cond, nullptr);
}

FennickCmdData::FennickCmdData(MyParamInterface* param, std::shared_ptr<IConditionBase> cond,
                               FennickCmdDoneCallback cb, void* cbCtx)
    : FennickCmdData(param, static_cast<IConditionBase*>(nullptr), cb, cbCtx)
{
    IConditionBase* raw = cond.get();
    attachDoneEvent(raw, std::move(cond));
}

void FennickCmdData::attachDoneEvent(IConditionBase* cond, std::shared_ptr<IConditionBase> keep)
{
    if (!cond)
        return;
    m_eventOwner = std::make_shared<DoneEvent>(cond, std::move(keep));
    m_condition = cond;
    m_doneEvent = m_eventOwner->event;
}

bool FennickCmdData::waitCmdComplete(MyOsEvent* stop, const FennickCmdWaitLimits& limits) const
{
    if (!m_condition || (!m_doneEvent && !stop))
        return false;
    // The condition serves waits for two or three events; a single one is watched twice.
    MyOsEvent* events[2] = {m_doneEvent ? m_doneEvent : stop, stop ? stop : m_doneEvent};

    using Clock = std::chrono::steady_clock;
    const auto slice = std::chrono::milliseconds(limits.sliceMs);
    const Clock::time_point deadline = Clock::now() + slice * std::max(limits.slices, 0);
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return events[0]->isSignaled() || events[1]->isSignaled();
        // Any event of the condition wakes this wait; only the command's own events end it.
        const auto ms = static_cast<unsigned int>(std::min(left, slice).count());
        if (m_condition->waitForMultipleObjects_1(2, events, ms))
            return true;
    }
}

void FennickCmdData::onProcessComplete()
{
    if (m_condition && m_doneEvent)
        m_condition->setEvent(m_doneEvent);
}
