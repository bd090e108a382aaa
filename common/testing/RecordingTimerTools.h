// Timer tools for tests: records every sleep instead of sleeping and advances a virtual tick
// count by the slept time. Thread-safe; a test can wait (with a deadline) until some thread has
// made a given sleep.
#pragma once

#include "common/timer/TimerToolsLinux.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

class RecordingTimerTools : public TimerToolsBase {
public:
    enum class Unit { Milliseconds, Microseconds };
    struct Sleep {
        Unit unit;
        int amount; // as passed (ms for sleep_ms, us for SleepHighRes)
        bool operator==(const Sleep& o) const { return unit == o.unit && amount == o.amount; }
    };

    void sleep_ms(int ms) override { record({Unit::Milliseconds, ms}, ms > 0 ? int64_t(ms) * 1000 : 0); }
    void SleepHighRes(int us) override { record({Unit::Microseconds, us}, us > 0 ? us : 0); }

    uint32_t getTickCount() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return static_cast<uint32_t>(static_cast<uint64_t>(m_nowUs / 1000));
    }

    // Sets the virtual tick count (milliseconds).
    void setTickCount(uint32_t ms)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_nowUs = int64_t(ms) * 1000;
    }

    // Moves the virtual clock on without recording a sleep.
    void advanceMs(uint32_t ms)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_nowUs += int64_t(ms) * 1000;
    }

    // Every sleep in call order.
    std::vector<Sleep> sleeps() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_sleeps;
    }

    // The values passed to sleep_ms, in call order.
    std::vector<int> sleepsMs() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<int> out;
        for (const Sleep& s : m_sleeps)
            if (s.unit == Unit::Milliseconds)
                out.push_back(s.amount);
        return out;
    }

    // How many times sleep_ms(ms) was called.
    size_t countSleepMs(int ms) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return static_cast<size_t>(std::count(m_sleeps.begin(), m_sleeps.end(), Sleep{Unit::Milliseconds, ms}));
    }

    // Waits until sleep_ms(ms) has been called at least `times` times; false at the deadline.
    bool waitForSleepMs(int ms, size_t times, std::chrono::milliseconds timeout)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] {
            return static_cast<size_t>(std::count(m_sleeps.begin(), m_sleeps.end(),
                                                  Sleep{Unit::Milliseconds, ms})) >= times;
        });
    }

    // Waits until at least `count` sleeps of any kind were recorded; false at the deadline.
    bool waitForSleepCount(size_t count, std::chrono::milliseconds timeout)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return m_sleeps.size() >= count; });
    }

    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sleeps.clear();
    }

    // Each recorded sleep also really sleeps this long (default: only a yield), so that a thread
    // looping on its idle sleep does not spin a core.
    void setRealSleepPerCall(std::chrono::microseconds us)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_realSleep = us;
    }

private:
    void record(Sleep s, int64_t advanceUs)
    {
        std::chrono::microseconds real;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_sleeps.push_back(s);
            m_nowUs += advanceUs;
            real = m_realSleep;
        }
        m_changed.notify_all();
        if (real.count() > 0)
            std::this_thread::sleep_for(real);
        else
            std::this_thread::yield();
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Sleep> m_sleeps;
    int64_t m_nowUs = 0;
    std::chrono::microseconds m_realSleep{0};
};
