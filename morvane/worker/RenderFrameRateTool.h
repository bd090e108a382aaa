// Measures a frame rate from a device's 16-bit frame counter and the timer tools' tick count.
//
// The worker feeds it; other threads read its elapsed time and frame total (and the worker's
// rate) while it runs, so those are atomic.
#pragma once

#include <atomic>
#include <cstdint>

class ITimerToolsInterface;

class RenderFrameRateTool {
public:
    // The counter is 16 bits wide and wraps.
    static constexpr int64_t kCounterRange = 0x10000;

    explicit RenderFrameRateTool(ITimerToolsInterface* timer);

    // Starts a measurement at this counter value.
    void startGetFrameRateX100(int counter);
    // The frame rate in hundredths of a frame per second since the previous call (or the start).
    // When no millisecond has passed since then, nothing is measured (the frames count in the
    // next measurement) and the previous rate is given again.
    int getFrameRateX100(int counter);

    // The rate of a counter difference over an interval (0 for an interval of 0).
    static int rateX100(int64_t frames, uint32_t intervalMs);
    // The frames between two counter values, across one wrap of the counter.
    static int counterDifference(int last, int counter);

    int64_t getTotalFrames() const { return m_totalFrames.load(std::memory_order_relaxed); }
    uint32_t getElapsedMs() const { return m_elapsedMs.load(std::memory_order_relaxed); }
    int getLastDifference() const { return m_lastDifference; }

private:
    ITimerToolsInterface* m_timer;
    std::atomic<int64_t> m_totalFrames{0};
    int m_lastCounter = 0;
    int m_lastDifference = 0;
    uint32_t m_lastTick = 0;
    std::atomic<uint32_t> m_elapsedMs{0};
    uint32_t m_startTick = 0;
    int m_lastRateX100 = 0;
};
