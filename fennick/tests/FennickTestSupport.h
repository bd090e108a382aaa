// Small helpers shared by the libFennick unit tests.
#pragma once

#include "common/testing/VtableSlot.h"
#include "fennick/params/MyParamInterface.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

// A device handle the code under test only stores and compares, never calls.
inline IDevHandle* fakeHandle(uintptr_t n = 1)
{
    return reinterpret_cast<IDevHandle*>(0x10000 + n * 0x100);
}

// Polls `done` until it holds or the deadline passes; answers whether it held.
inline bool waitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds deadline = std::chrono::seconds(10))
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
