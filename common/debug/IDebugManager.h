// The debug-level manager: which levels of the levelled log are on.
#pragma once

#include "common/debug/MyDebugLevel.h"

class IStorageFolder;

class IDebugManager {
public:
    // Switches a level on or off; an unknown level is ignored. Needs no unlock code.
    virtual void enableDebug(MyDebugLevel level, bool on) = 0;
    // The level's entry, or null for a level the manager does not know.
    virtual MyDebugSetting* getDebugSetting(MyDebugLevel level) = 0;
    virtual int getDebugLevelItemCount() = 0;
    // Writes at most `max` levels in ascending order; returns how many it wrote.
    virtual int getDebugLevelItemList(MyDebugLevel* out, int max) = 0;
    virtual void setFunProfileTime(int ms) = 0;
    virtual int getFunProfileTime() = 0;
    // Stores the code that unlocks reading levels from an ini folder.
    virtual void setDebugPassword(int code) = 0;
    // The stored code is one of the unlock codes.
    virtual bool isDebugEnabled() = 0;
    // Reads "debugPassword" and "m_funProfileTime" (adding them when absent) and, when the code
    // unlocks, each level's flag under its name. Null is ignored.
    virtual void readDebugLevel(IStorageFolder* folder) = 0;
    // Writes "debugPassword", "m_funProfileTime" and, when the code unlocks, every level's flag.
    virtual void writeDebugLevel(IStorageFolder* folder) = 0;
    virtual ~IDebugManager() = default;
};
