// Time source of the device models: a real monotonic clock, or one that tests move by hand.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace devsim::capture {

class IModelClock {
public:
    virtual ~IModelClock() = default;
    // Nanoseconds on a monotonic scale; only differences carry meaning.
    virtual int64_t nowNs() const = 0;
};

class SteadyModelClock : public IModelClock {
public:
    int64_t nowNs() const override
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
};

// A clock that moves only when a test moves it. Work that waits for a moment of this clock
// (callAt) runs, on the thread that moves the clock, once the clock reaches that moment.
class ManualModelClock : public IModelClock {
public:
    using Callback = std::function<void()>;

    int64_t nowNs() const override
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_now;
    }

    void advanceMs(int64_t ms) { advanceNs(ms * 1000000); }
    void advanceNs(int64_t ns)
    {
        int64_t target;
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            target = m_now + ns;
        }
        // Due callbacks run one at a time, each seeing the clock at its own moment.
        for (;;) {
            Callback due;
            {
                std::lock_guard<std::mutex> guard(m_mutex);
                auto it = m_pending.begin();
                if (it == m_pending.end() || it->first.first > target) {
                    m_now = target;
                    return;
                }
                m_now = std::max(m_now, it->first.first);
                due = std::move(it->second);
                m_pending.erase(it);
            }
            due();
        }
    }

    uint64_t callAt(int64_t atNs, Callback fn)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        const uint64_t id = ++m_nextId;
        m_pending.emplace(std::make_pair(atNs, id), std::move(fn));
        return id;
    }

    void cancel(uint64_t id)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        for (auto it = m_pending.begin(); it != m_pending.end(); ++it)
            if (it->first.second == id) {
                m_pending.erase(it);
                return;
            }
    }

    size_t pendingCount() const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_pending.size();
    }

private:
    mutable std::mutex m_mutex;
    int64_t m_now = 1000000000;
    uint64_t m_nextId = 0;
    std::map<std::pair<int64_t, uint64_t>, Callback> m_pending;
};

}  // namespace devsim::capture
