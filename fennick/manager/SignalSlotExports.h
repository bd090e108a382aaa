// What libFennick exports, with plain (unmangled) names: three functions, the manager pointer,
// and the types of the pointers a loader binds them to with dlsym.
//
//   initSignalSlotManager()          creates the manager on the first call; answers the number of
//                                    users (1, 2, ...).
//   closeSignalSlotManager()         one user less; the last one destroys the manager with every
//                                    channel, pool and record. Without a user: nothing.
//   getSignalSlotManagerInterface()  the manager, or null while nobody uses it; takes no reference.
//   g_signalSlotManager              the same manager pointer as data: null before the first
//                                    initSignalSlotManager and after the last close. It changes
//                                    together with the count under the module lock; a reader on
//                                    another thread than the one that opens and closes the
//                                    manager reads it through getSignalSlotManagerInterface.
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
FENNICK_EXPORT extern SignalSlotManagerInterface* g_signalSlotManager;
}

using InitSignalSlotManagerFn = int (*)();
using CloseSignalSlotManagerFn = void (*)();
using GetSignalSlotManagerInterfaceFn = SignalSlotManagerInterface* (*)();
