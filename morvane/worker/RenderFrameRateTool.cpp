/*
 * Measures a frame rate, in hundredths of a frame per second, from successive readings of a
 * running frame counter. Starting stores the baseline tick and counter; each later reading is
 * compared with the one before it, and the totals since the start are kept in atomics.
 */
#include "morvane/worker/RenderFrameRateTool.h"

#include "common/timer/ITimerToolsInterface.h"

#include <limits>

RenderFrameRateTool::RenderFrameRateTool(ITimerToolsInterface* timer) : m_timer(timer) {}

void RenderFrameRateTool::startGetFrameRateX100(int counter)
{
    const uint32_t now = m_timer ? m_timer->getTickCount() : 0;
    m_lastTick = now;
    m_startTick = now;
    m_lastCounter = counter;
    m_lastDifference = 0;
    m_lastRateX100 = 0;
    m_elapsedMs.store(0, std::memory_order_relaxed);
    m_totalFrames.store(0, std::memory_order_relaxed);
}

// A counter lower than the last one is taken as a single wrap, so one full counter range is added.
int RenderFrameRateTool::counterDifference(int last, int counter)
{
    int difference = counter - last;
    if (last > counter)
        difference += static_cast<int>(kCounterRange);
    return difference;
}

int RenderFrameRateTool::rateX100(int64_t frames, uint32_t intervalMs)
{
    if (intervalMs == 0)
        return 0;
    // 30 frames in 1000 ms give 3000, that is 30.00 per second. The 64-bit product cannot overflow
    // for an int frame count.
    const int64_t rate = frames * 100000 / static_cast<int64_t>(intervalMs);
    if (rate > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (rate < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return static_cast<int>(rate);
}

int RenderFrameRateTool::getFrameRateX100(int counter)
{
    const uint32_t now = m_timer ? m_timer->getTickCount() : 0;
    const uint32_t interval = now - m_lastTick;  // unsigned: right across a tick-count wrap
    // Returns before the stored tick and counter change, which also avoids a zero interval.
    if (interval == 0)
        return m_lastRateX100;  // the frames count in the next measurement

    const int difference = counterDifference(m_lastCounter, counter);
    m_lastDifference = difference;
    m_lastCounter = counter;
    m_totalFrames.fetch_add(difference, std::memory_order_relaxed);
    m_elapsedMs.store(now - m_startTick, std::memory_order_relaxed);
    m_lastRateX100 = rateX100(difference, interval);
    m_lastTick = now;
    return m_lastRateX100;
}
