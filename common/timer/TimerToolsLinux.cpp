#include "common/timer/TimerToolsLinux.h"

#include <boost/thread/thread.hpp>

#include <cstdio>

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

void TimerToolsLinux::sleep_ms(int ms)
{
    if (ms > 0)
        boost::this_thread::sleep_for(boost::chrono::milliseconds(ms));
}

void TimerToolsLinux::SleepHighRes(int us)
{
    if (us > 0)
        boost::this_thread::sleep_for(boost::chrono::microseconds(us));
}

uint32_t TimerToolsLinux::getTickCount()
{
    const auto elapsed = boost::chrono::duration_cast<boost::chrono::milliseconds>(
        boost::chrono::steady_clock::now() - m_start);
    return static_cast<uint32_t>(static_cast<uint64_t>(elapsed.count()));
}
