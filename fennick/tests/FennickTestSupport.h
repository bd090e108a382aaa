// Small helpers shared by the libFennick unit tests.
#pragma once

#include "fennick/params/MyParamInterface.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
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

// The virtual-table slot of a member function (Itanium C++ ABI: a pointer to a virtual member
// holds 1 + the slot's byte offset), -1 for a function that is not virtual.
template <typename Pmf>
long vtableSlot(Pmf pmf)
{
    struct Raw {
        uintptr_t ptr;
        ptrdiff_t adj;
    } raw;
    static_assert(sizeof(Pmf) == sizeof(Raw), "Itanium member pointers");
    std::memcpy(&raw, &pmf, sizeof raw);
    return (raw.ptr & 1) ? static_cast<long>((raw.ptr - 1) / sizeof(void*)) : -1L;
}
