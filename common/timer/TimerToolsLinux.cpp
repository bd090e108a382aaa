/*
 * Turns the system clocks into date texts, sleeps and a tick count. Each text getter takes a
 * single reading from localNow() and passes it to the matching static formatter, so the fields of
 * one text belong to the same second. Both sleeps end in one shared helper that works in 64-bit
 * microseconds.
 */
#include "common/timer/TimerToolsLinux.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include <time.h>

std::string TimerToolsBase::formatDateTime(const std::tm& t)
{
    char text[64];
    std::snprintf(text, sizeof text, "%d%02d%02d_%02d%02d%02d", t.tm_year + 1900, t.tm_mon + 1,
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    return text;
}

std::string TimerToolsBase::formatTime(const std::tm& t)
{
    char text[32];
    std::snprintf(text, sizeof text, "%02d%02d%02d", t.tm_hour, t.tm_min, t.tm_sec);
    return text;
}

std::string TimerToolsBase::formatDate(const std::tm& t)
{
    char text[32];
    std::snprintf(text, sizeof text, "%d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
    return text;
}

std::tm TimerToolsBase::localNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    return t;
}

std::string TimerToolsBase::getCurrentDateTime()
{
    return formatDateTime(localNow());
}

std::string TimerToolsBase::getCurrentTime()
{
    return formatTime(localNow());
}

std::string TimerToolsBase::getCurrentDate()
{
    return formatDate(localNow());
}

TimerToolsLinux::TimerToolsLinux() : m_start(boost::chrono::steady_clock::now()) {}

namespace {

// Sleeps until `us` microseconds from now on the monotonic clock; a signal handled meanwhile
// does not cut the sleep short.
void sleepMicroseconds(int64_t us)
{
    if (us <= 0)
        return;
    timespec until;
    clock_gettime(CLOCK_MONOTONIC, &until);
    // The sum can pass one second, and clock_nanosleep rejects a tv_nsec of 1000000000 or more, so
    // the carry moves to tv_sec. With us = 1500000 and tv_nsec = 700000000, ns is 1200000000:
    // tv_sec grows by 2 and tv_nsec becomes 200000000.
    const int64_t ns = until.tv_nsec + (us % 1000000) * 1000;
    until.tv_sec += static_cast<time_t>(us / 1000000 + ns / 1000000000);
    until.tv_nsec = static_cast<long>(ns % 1000000000);
    // The deadline is absolute, so a restart after EINTR waits only for what remains.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

} // namespace

void TimerToolsLinux::sleep_ms(int ms)
{
    // Widened before multiplying, since ms above 2147483 would overflow a 32-bit int.
    sleepMicroseconds(int64_t(ms) * 1000);
}

void TimerToolsLinux::SleepHighRes(int us)
{
    sleepMicroseconds(us);
}

uint32_t TimerToolsLinux::getTickCount()
{
    const auto elapsed = boost::chrono::duration_cast<boost::chrono::milliseconds>(
        boost::chrono::steady_clock::now() - m_start);
    return static_cast<uint32_t>(static_cast<uint64_t>(elapsed.count()));
}
