// Timer tools for tests that step a thread through its sleeps: every sleep_ms is recorded and
// then blocks until the test releases it (release, runFree), and the virtual tick count moves on
// by the slept time. A test so knows exactly how many loop passes a worker has made. Once running
// free, each sleep takes half a millisecond of real time.
//
//   PacedTimerTools timer;                      // sleeps block
//   timer.waitForSleepCount(1, deadline);       // the thread is in its first sleep
//   timer.release(19);                          // let it make 19 more
//   timer.runFree();                            // before stopping the thread
#pragma once

#include "common/timer/TimerToolsLinux.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

class PacedTimerTools : public TimerToolsBase {
public:
    void sleep_ms(int ms) override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        const size_t index = m_sleeps.size();
        m_sleeps.push_back(ms);
        m_changed.notify_all();
        const bool wasFree = m_free;
        m_changed.wait(lock, [&] { return m_free || index < m_released; });
        if (ms > 0)
            m_nowMs += static_cast<uint32_t>(ms);
        ++m_finished;
        m_changed.notify_all();
        if (wasFree && ms > 0) {
            // Free sleeps still take a little real time, so that what a thread waits for (another
            // thread's start) can happen meanwhile and a loop does not spin a core.
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    }
    void SleepHighRes(int) override {}
    uint32_t getTickCount() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_nowMs;
    }

    // Lets `count` more sleeps complete (those begun and those to come, in order).
    void release(size_t count = 1)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_released += count;
        m_changed.notify_all();
    }
    // Sleeps no longer block (they still record and move the tick count).
    void runFree()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_free = true;
        m_changed.notify_all();
    }
    // Sleeps block again from now on (those already begun complete).
    void pace()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_free = false;
        m_released = m_sleeps.size();
        m_changed.notify_all();
    }
    // Releases sleeps one at a time until `count` sleeps have begun; false at the deadline.
    bool stepUntilSleepCount(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (m_sleeps.size() < count) {
            if (m_released < m_sleeps.size()) {
                m_released = m_sleeps.size();
                m_changed.notify_all();
            }
            if (m_changed.wait_until(lock, deadline) == std::cv_status::timeout && m_sleeps.size() < count)
                return false;
        }
        return true;
    }
    // Waits until `count` sleeps have begun; false at the deadline.
    bool waitForSleepCount(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return m_sleeps.size() >= count; });
    }
    // Sleeps begun so far, and their lengths in order.
    size_t sleepCount() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_sleeps.size();
    }
    std::vector<int> sleepsMs() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_sleeps;
    }
    // Whether the most recent sleep is still blocked (the thread waits in it).
    bool isBlocked() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_finished < m_sleeps.size();
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<int> m_sleeps;
    size_t m_released = 0;
    size_t m_finished = 0;
    bool m_free = false;
    uint32_t m_nowMs = 0;
};
