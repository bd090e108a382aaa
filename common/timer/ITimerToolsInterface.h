// The system's clock and sleeps, handed between the libraries as an interface so that code that
// waits on a fixed timing can be given a recording implementation in tests.
#pragma once

#include <cstdint>
#include <string>

class ITimerToolsInterface {
public:
    // Blocks the calling thread for `ms` milliseconds; zero or less returns at once.
    virtual void sleep_ms(int ms) = 0;
    // Blocks the calling thread for `us` microseconds; zero or less returns at once.
    virtual void SleepHighRes(int us) = 0;
    // Milliseconds since the object was made, low 32 bits (wraps after about 49.7 days).
    virtual uint32_t getTickCount() = 0;
    // Local date and time "YYYYMMDD_hhmmss", local time "hhmmss", local date "YYYYMMDD".
    virtual std::string getCurrentDateTime() = 0;
    virtual std::string getCurrentTime() = 0;
    virtual std::string getCurrentDate() = 0;
    virtual ~ITimerToolsInterface() = default;
};
