// For tests that pin a class's binary interface: the virtual-table slot of a member function.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// The virtual-table slot of a member function (Itanium C++ ABI: a pointer to a virtual member
// holds 1 + the slot's byte offset), -1 for a function that is not virtual.
template <typename Pmf>
long vtableSlot(Pmf pmf)
{
    struct Raw {
        std::uintptr_t ptr;
        std::ptrdiff_t adj;
    } raw;
    static_assert(sizeof(Pmf) == sizeof(Raw), "Itanium member pointers");
    std::memcpy(&raw, &pmf, sizeof raw);
    return (raw.ptr & 1) ? static_cast<long>((raw.ptr - 1) / sizeof(void*)) : -1L;
}
