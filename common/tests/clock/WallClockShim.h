// A wall clock that a test can set: this binary's readings of the wall clock (clock_gettime of
// CLOCK_REALTIME, gettimeofday, time) are moved by an offset, as if the system time had been set,
// without touching the machine's clock. The monotonic clocks are left alone.
#pragma once

#include <chrono>

namespace wall_clock_shim {

// Moves every later wall-clock reading by `offset` from the real time.
void setOffset(std::chrono::seconds offset);

} // namespace wall_clock_shim
