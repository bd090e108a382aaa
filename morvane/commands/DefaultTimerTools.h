// The timer tools to use when a configuration record brings none: the system clock.
#pragma once

#include "common/timer/TimerToolsLinux.h"

inline ITimerToolsInterface* timerToolsOrSystem(ITimerToolsInterface* timer)
{
    static TimerToolsLinux systemTimer;
    return timer ? timer : &systemTimer;
}
