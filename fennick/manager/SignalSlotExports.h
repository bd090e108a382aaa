// The three exported functions of libFennick, with plain (unmangled) names, and the types of the
// pointers a loader binds them to with dlsym.
//
//   initSignalSlotManager()          creates the manager on the first call; answers the number of
//                                    users (1, 2, ...).
//   closeSignalSlotManager()         one user less; the last one destroys the manager with every
//                                    channel, pool and record. Without a user: nothing.
//   getSignalSlotManagerInterface()  the manager, or null while nobody uses it; takes no reference.
#pragma once

#include "fennick/manager/SignalSlotManagerInterface.h"

#if defined(FENNICK_BUILD_DYLIB)
#define FENNICK_EXPORT __attribute__((visibility("default")))
#else
#define FENNICK_EXPORT
#endif

extern "C" {
FENNICK_EXPORT int initSignalSlotManager();
FENNICK_EXPORT void closeSignalSlotManager();
FENNICK_EXPORT SignalSlotManagerInterface* getSignalSlotManagerInterface();
}

using InitSignalSlotManagerFn = int (*)();
using CloseSignalSlotManagerFn = void (*)();
using GetSignalSlotManagerInterfaceFn = SignalSlotManagerInterface* (*)();
