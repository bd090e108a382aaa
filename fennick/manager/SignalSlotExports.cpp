#include "fennick/manager/SignalSlotExports.h"

#include "fennick/manager/SignalSlotManager.h"

#include <cstdint>
#include <mutex>

// The module-wide manager (exported) and the number of its users, both changed under g_moduleLock.
SignalSlotManagerInterface* g_signalSlotManager = nullptr;

namespace {

std::mutex g_moduleLock;
int32_t g_referenceCount = 0;

} // namespace

int initSignalSlotManager()
{
    std::lock_guard<std::mutex> lock(g_moduleLock);
    try {
        if (g_referenceCount == 0)
            g_signalSlotManager = new SignalSlotManager();
    } catch (...) {
        // Nothing throws across the library boundary: no manager, no user.
        return 0;
    }
    return ++g_referenceCount;
}

void closeSignalSlotManager()
{
    std::lock_guard<std::mutex> lock(g_moduleLock);
    if (g_referenceCount == 0)
        return;
    if (--g_referenceCount == 0) {
        delete g_signalSlotManager;
        g_signalSlotManager = nullptr;
    }
}

SignalSlotManagerInterface* getSignalSlotManagerInterface()
{
    std::lock_guard<std::mutex> lock(g_moduleLock);
    return g_signalSlotManager;
}
