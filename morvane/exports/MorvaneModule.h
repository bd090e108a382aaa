// The module variables of libMorvane behind its exported functions (kept inside the library).
#pragma once

#include "morvane/bag/HidDevInfo.h"

class HidDeviceBag;
class ITimerToolsInterface;
class OsToolsLinux;

// The device bag: null before initHidApi_Interface and after closeHidApi_Interface.
extern HidDeviceBag* g_hidDeviceBag;
// The configuration record's timer tools while the bag exists (not owned).
extern ITimerToolsInterface* g_timerTools;
// The module's OS tools, from initHidApi_Interface to closeHidApi_Interface.
extern OsToolsLinux* g_osTools;

// In-process tests choose the drivers of the next bag; null: by the devices' driver types.
void setMorvaneDriverMakerForTests(DevUsbDriverMaker maker);
