// Time source of the device models: a real monotonic clock, or one that tests move by hand.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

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

class ManualModelClock : public IModelClock {
public:
    int64_t nowNs() const override { return m_now.load(); }
    void advanceNs(int64_t ns) { m_now += ns; }
    void advanceMs(int64_t ms) { m_now += ms * 1000000; }
    void setNs(int64_t ns) { m_now = ns; }

private:
    std::atomic<int64_t> m_now{1000000000};
};

}  // namespace devsim::capture
