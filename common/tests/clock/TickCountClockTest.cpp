// The tick count against changes of the wall clock and of the local time. This binary reads the
// wall clock through WallClockShim, so a test can set it.
#include "common/tests/clock/WallClockShim.h"
#include "common/timer/TimerToolsLinux.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>

namespace {

using namespace std::chrono_literals;

// Sets TZ for the time it lives, then puts back what was there.
class TimeZone {
public:
    explicit TimeZone(const char* zone)
    {
        if (const char* old = std::getenv("TZ")) {
            m_hadZone = true;
            m_saved = old;
        }
        set(zone);
    }
    ~TimeZone() { m_hadZone ? set(m_saved.c_str()) : set(nullptr); }
    TimeZone(const TimeZone&) = delete;
    TimeZone& operator=(const TimeZone&) = delete;

    static void set(const char* zone)
    {
        zone ? setenv("TZ", zone, 1) : unsetenv("TZ");
        tzset();
    }

private:
    bool m_hadZone = false;
    std::string m_saved;
};

// Each change happens between two readings of a tick count; a count on a wall clock, UTC or
// local, moves by hours with one of them.
struct Change {
    const char* what;
    std::chrono::seconds wallClockStep;
    const char* zoneAfter; // null: the zone stays
};
const Change kChanges[] = {
    {"the wall clock set five hours ahead", 5h, nullptr},
    {"the wall clock set an hour back", -1h, nullptr},
    {"the local time five hours ahead (the time zone changes)", 0s, "XYZ-5"},
};

// How far (modulo 2^32) a tick count moves across the change.
uint32_t movedAcross(const Change& change, const std::function<uint32_t()>& ticks)
{
    TimeZone zone("UTC0");
    const uint32_t before = ticks();
    wall_clock_shim::setOffset(change.wallClockStep);
    if (change.zoneAfter)
        TimeZone::set(change.zoneAfter);
    const uint32_t after = ticks();
    wall_clock_shim::setOffset(0s);
    return after - before;
}

constexpr uint32_t kAlmostAnHour = 3'599'000;

} // namespace

// The changes are real to anything that counts on a wall clock, read as the platform's date-time
// library reads it: each moves a count on the UTC or on the local wall clock by an hour or more.
TEST(TickCountClock, EachChangeMovesACountOnAWallClock)
{
    using boost::posix_time::microsec_clock;
    using boost::posix_time::ptime;
    const ptime utcStart = microsec_clock::universal_time();
    const ptime localStart = microsec_clock::local_time();
    const auto utcTicks = [&] { return uint32_t((microsec_clock::universal_time() - utcStart).total_milliseconds()); };
    const auto localTicks = [&] { return uint32_t((microsec_clock::local_time() - localStart).total_milliseconds()); };
    for (const Change& change : kChanges)
        EXPECT_GE(std::max(movedAcross(change, utcTicks), movedAcross(change, localTicks)), kAlmostAnHour)
            << change.what;
}

TEST(TickCountClock, NeitherTheWallClockNorTheLocalTimeMovesTheTickCount)
{
    TimerToolsLinux timer;
    for (const Change& change : kChanges)
        EXPECT_LT(movedAcross(change, [&] { return timer.getTickCount(); }), 1000u) << change.what;
}
