#include "fennick/channels/FennickCmdData.h"

#include <algorithm>
#include <chrono>

FennickCmdData::FennickCmdData(MyParamInterface* param, IConditionBase* cond, FennickCmdDoneCallback cb,
                               void* cbCtx)
    : m_param(param), m_doneCallback(cb), m_doneCallbackCtx(cbCtx), m_condition(cond)
{
    if (param) {
        m_source = param->getCmdMsgSource();
        m_id = param->getCmdMsgID();
    }
    if (cond)
        m_doneEvent = cond->createEvent();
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
