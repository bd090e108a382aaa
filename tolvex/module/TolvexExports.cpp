/*
 * Forwards the exported C functions to the single module object, running each call through
 * guarded. The global pointer here decides whether a module exists: init sets it, close clears it,
 * and the functions in between answer null without it.
 */
#include "tolvex/module/TolvexExports.h"

#include "common/debug/MyDebug.h"
#include "tolvex/module/ApModuleData.h"

#include <exception>

ApModuleData* g_apModuleData = nullptr;

namespace {

// Nothing crosses the library boundary as an exception: it is logged and the neutral result given.
template <typename Result, typename Fn>
Result guarded(const char* function, Result neutral, Fn fn)
{
    try {
        return fn();
    } catch (const std::exception& e) {
        MyDebug::myOutputDebugStringA(MyDebugLevel::API_FALSE_MSG, "%s failed: %s", function, e.what());
    } catch (...) {
        MyDebug::myOutputDebugStringA(MyDebugLevel::API_FALSE_MSG, "%s failed", function);
    }
    return neutral;
}

}  // namespace

void tolvex_initDeviceFactory(DeviceVidPidDbInterface* db)
{
    // The 0 has no meaning to the caller; guarded needs some value to return, even for a void
    // function.
    guarded(__func__, 0, [db] {
        if (!g_apModuleData)
            g_apModuleData = ApModuleData::newApModuleData(db);
        return 0;
    });
}

IApGlobalConfig* tolvex_getApGlobalConfig()
{
    // Result is named explicitly because a bare nullptr would be deduced as std::nullptr_t, which
    // cannot hold the returned pointer.
    return guarded<IApGlobalConfig*>(__func__, nullptr,
                                     [] { return g_apModuleData ? g_apModuleData->getApGlobalConfig() : nullptr; });
}

IStorageDb* tolvex_setupStorageDb(const char* iniPath)
{
    return guarded<IStorageDb*>(__func__, nullptr, [iniPath] {
        return g_apModuleData ? g_apModuleData->setupStorageDb(iniPath) : nullptr;
    });
}

IDeviceFactory* tolvex_setupDeviceFactory()
{
    return guarded<IDeviceFactory*>(__func__, nullptr,
                                    [] { return g_apModuleData ? g_apModuleData->setupDeviceFactory() : nullptr; });
}

void tolvex_closeDeviceFactory()
{
    guarded(__func__, 0, [] {
        if (g_apModuleData) {
            ApModuleData::deleteApModuleData();
            // deleteApModuleData clears only the class's static pointer; this separate global
            // would otherwise still point to the closed module.
            g_apModuleData = nullptr;
        }
        return 0;
    });
}
