#pragma once

#include "common/timer/ITimerToolsInterface.h"

#include <boost/chrono.hpp>

#include <ctime>
#include <string>

// The date and time texts, from time() in local time.
class TimerToolsBase : public ITimerToolsInterface {
public:
    std::string getCurrentDateTime() override;
    std::string getCurrentTime() override;
    std::string getCurrentDate() override;

    // The texts for a given broken-down time: "%d%02d%02d_%02d%02d%02d", "%02d%02d%02d" and
    // "%d%02d%02d" (full year, month 1..12).
    static std::string formatDateTime(const std::tm& t);
    static std::string formatTime(const std::tm& t);
    static std::string formatDate(const std::tm& t);

protected:
    static std::tm localNow();
};

// Sleeps with clock_nanosleep on the monotonic clock; the tick count runs on the steady clock, so
// setting the wall clock or a daylight-saving change moves neither.
class TimerToolsLinux : public TimerToolsBase {
public:
    TimerToolsLinux();

    void sleep_ms(int ms) override;
    void SleepHighRes(int us) override;
    uint32_t getTickCount() override;

private:
    boost::chrono::steady_clock::time_point m_start;
};
