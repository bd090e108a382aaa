// Waits in tests for a condition with a deadline, never on a sleep alone.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

// Checks `done` every `step` until it holds; false when `limit` passed first.
inline bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit,
                      std::chrono::milliseconds step)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(step);
    }
    return true;
}
