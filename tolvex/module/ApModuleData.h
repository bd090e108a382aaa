// The module object of libTolvex: creates and owns the shared services the configuration record
// points to (debug manager, timer tools, device table unless the creator brings one, ini store,
// OS tools) and, through the factory singleton, the device factory with its hot-plug thread.
// One instance lives from newApModuleData to deleteApModuleData.
#pragma once

#include "tolvex/config/ApGlobalConfig.h"

class DeviceVidPidDbInterface;
class IDebugManager;
class IDeviceFactory;
class IOsToolsBase;
class IStorageDb;
class ITimerToolsInterface;

class ApModuleData {
public:
    // The existing instance, or a new one. timerTools (for tests; not owned) replaces the
    // module's own timer tools when given; it must outlive the instance.
    static ApModuleData* newApModuleData(DeviceVidPidDbInterface* db, ITimerToolsInterface* timerTools = nullptr);
    // Closes the instance, when there is one, and frees it; an instance whose hot-plug thread
    // did not end is kept instead (see close()). Either way there is no instance afterwards.
    static void deleteApModuleData();

    // The first call creates the store (auto-save, not scrambled; it reads the file at once);
    // every call returns that store, whatever the path.
    IStorageDb* setupStorageDb(const char* iniPath);
    // The first call creates the factory (its hot-plug thread's first walk done) and stores it in
    // the record; every call returns it.
    IDeviceFactory* setupDeviceFactory();

    ApGlobalConfig* getApGlobalConfig() const { return m_config; }
    DeviceVidPidDbInterface* getDevVidPidDb() const { return m_devVidPidDb; }
    ITimerToolsInterface* getTimerTools() const { return m_timerTools; }
    IDebugManager* getDebugInterface() const { return m_debugManager; }
    IDebugManager* getDebugManager() const { return m_debugManager; }
    IStorageDb* getStorageDb() const { return m_storageDb; }
    IDeviceFactory* getDeviceFactory() const { return m_deviceFactory; }

    static ApModuleData* g_apModuleData;

private:
    ApModuleData(DeviceVidPidDbInterface* db, ITimerToolsInterface* timerTools);
    ~ApModuleData() = default;  // close() frees the services
    // Closes the factory, writes the store and frees every service, in that order. When the
    // hot-plug thread did not end, it may still use the record, the device table, the timer tools
    // and the debug manager: the store is still written, the log detached, the rest kept with
    // this library's code, and the result is false.
    bool close();
    ApModuleData(const ApModuleData&) = delete;
    ApModuleData& operator=(const ApModuleData&) = delete;

    IDebugManager* m_debugManager = nullptr;                 // owned
    DeviceVidPidDbInterface* m_devVidPidDb = nullptr;        // in use
    DeviceVidPidDbInterface* m_givenDevVidPidDb = nullptr;   // the creator's, not owned
    IStorageDb* m_storageDb = nullptr;                       // owned
    ITimerToolsInterface* m_timerTools = nullptr;            // owned unless given
    IDeviceFactory* m_deviceFactory = nullptr;               // the factory singleton's
    IOsToolsBase* m_osTools = nullptr;                       // owned
    ApGlobalConfig* m_config = nullptr;                      // owned
    bool m_ownsTimerTools = true;
};
