#include "tolvex/module/ApModuleData.h"

#include "common/debug/DebugManager.h"
#include "common/debug/MyDebug.h"
#include "common/ini/FileStorage.h"
#include "common/os/OsToolsLinux.h"
#include "common/timer/TimerToolsLinux.h"
#include "tolvex/devicedb/DeviceVidPidDbDral.h"
#include "tolvex/factory/DeviceMacFactory.h"

#include <dlfcn.h>

#include <vector>

namespace {

// Modules whose hot-plug thread did not end; they stay until the process ends.
std::vector<ApModuleData*>& keptModules()
{
    static auto* kept = new std::vector<ApModuleData*>;
    return *kept;
}

// Marks the object file that holds this code as never to be unloaded, so that a thread still
// running in it survives the program's dlclose.
void keepThisLibraryLoaded()
{
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&keepThisLibraryLoaded), &info) && info.dli_fname)
        dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

}  // namespace

ApModuleData* ApModuleData::g_apModuleData = nullptr;

ApModuleData* ApModuleData::newApModuleData(DeviceVidPidDbInterface* db, ITimerToolsInterface* timerTools)
{
    if (!g_apModuleData)
        g_apModuleData = new ApModuleData(db, timerTools);
    return g_apModuleData;
}

void ApModuleData::deleteApModuleData()
{
    ApModuleData* module = g_apModuleData;
    if (!module)
        return;
    g_apModuleData = nullptr;
    if (module->close())
        delete module;
    else
        keptModules().push_back(module);
}

ApModuleData::ApModuleData(DeviceVidPidDbInterface* db, ITimerToolsInterface* timerTools) : m_givenDevVidPidDb(db)
{
    m_osTools = new OsToolsLinux();
    m_config = new ApGlobalConfig();
    m_debugManager = new DebugManager();
    m_config->m_debugManager = m_debugManager;
    if (timerTools) {
        m_timerTools = timerTools;
        m_ownsTimerTools = false;
    } else {
        m_timerTools = new TimerToolsLinux();
    }
    m_config->m_timerTools = m_timerTools;
    m_devVidPidDb = db ? db : new MyDeviceVidPidDb();
    m_config->m_devVidPidDb = m_devVidPidDb;
    MyDebug::setDebugInterface(m_debugManager);
}

bool ApModuleData::close()
{
    // The hot-plug thread and the handles use the table, the timer tools and the log until the
    // factory is closed; the store must still be there for the device settings.
    const bool factoryClosed = DeviceMacFactory::closeDeviceFactory();
    m_deviceFactory = nullptr;
    if (!factoryClosed && m_config->m_storageDb == m_storageDb)
        m_config->m_storageDb = nullptr;  // the kept registry must not reach the freed store
    delete m_storageDb;  // auto-save: writes the ini file
    m_storageDb = nullptr;
    if (!factoryClosed) {
        MyDebug::myOutputDebugStringA(MyDebugLevel::PNP_MSG,
                                      "Hot-plug thread still running: configuration record, device table, "
                                      "timer tools, debug manager and OS tools kept.");
        MyDebug::setDebugInterface(nullptr);
        keepThisLibraryLoaded();
        return false;
    }
    if (m_devVidPidDb != m_givenDevVidPidDb) {
        delete m_devVidPidDb;
        m_config->m_devVidPidDb = nullptr;
    }
    m_devVidPidDb = nullptr;
    if (m_ownsTimerTools)
        delete m_timerTools;
    m_timerTools = nullptr;
    MyDebug::setDebugInterface(nullptr);
    delete m_debugManager;
    m_debugManager = nullptr;
    delete m_config;
    m_config = nullptr;
    delete m_osTools;
    m_osTools = nullptr;
    return true;
}

IStorageDb* ApModuleData::setupStorageDb(const char* iniPath)
{
    if (!m_storageDb)
        m_storageDb = new FileStorage(1, iniPath ? iniPath : "", m_osTools, false);
    return m_storageDb;
}

IDeviceFactory* ApModuleData::setupDeviceFactory()
{
    if (!m_deviceFactory) {
        m_deviceFactory = DeviceMacFactory::createDeviceFactory(m_config);
        m_config->m_deviceFactory = m_deviceFactory;
    }
    return m_deviceFactory;
}
