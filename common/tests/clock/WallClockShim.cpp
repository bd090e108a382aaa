/*
 * Defines clock_gettime, gettimeofday and time in the test binary so that they take the place of
 * the C library's. The first calls the real function and adds the offset to wall-clock ids; the
 * other two read through it, so the offset is added once. The offset is atomic because other
 * threads may read the time while a test sets it.
 */
#include "common/tests/clock/WallClockShim.h"

#include <atomic>
#include <cstdint>

#include <dlfcn.h>
#include <sys/time.h>
#include <time.h>

namespace {

std::atomic<int64_t> g_offsetSeconds{0};

using ClockGettimeFn = int (*)(clockid_t, struct timespec*);

ClockGettimeFn realClockGettime()
{
    // RTLD_NEXT looks past this binary to the next definition; a plain lookup would find the
    // replacement below and recurse.
    static const ClockGettimeFn real = reinterpret_cast<ClockGettimeFn>(dlsym(RTLD_NEXT, "clock_gettime"));
    return real;
}

bool isWallClock(clockid_t id)
{
    return id == CLOCK_REALTIME || id == CLOCK_REALTIME_COARSE || id == CLOCK_TAI;
}

} // namespace

void wall_clock_shim::setOffset(std::chrono::seconds offset)
{
    g_offsetSeconds = offset.count();
}

// These replace the C library's functions for the whole binary, the shared libraries it loads
// included, so they must be visible in its dynamic symbol table.
extern "C" __attribute__((visibility("default"))) int clock_gettime(clockid_t id, struct timespec* ts) noexcept
{
    const int result = realClockGettime()(id, ts);
    if (result == 0 && isWallClock(id))
        ts->tv_sec += static_cast<time_t>(g_offsetSeconds.load());
    return result;
}

extern "C" __attribute__((visibility("default"))) int gettimeofday(struct timeval* __restrict tv,
                                                                  void* __restrict) noexcept
{
    struct timespec now;
    if (clock_gettime(CLOCK_REALTIME, &now) != 0)
        return -1;
    tv->tv_sec = now.tv_sec;
    tv->tv_usec = static_cast<suseconds_t>(now.tv_nsec / 1000);
    return 0;
}

extern "C" __attribute__((visibility("default"))) time_t time(time_t* out) noexcept
{
    struct timespec now;
    if (clock_gettime(CLOCK_REALTIME, &now) != 0)
        return static_cast<time_t>(-1);
    if (out)
        *out = now.tv_sec;
    return now.tv_sec;
}
