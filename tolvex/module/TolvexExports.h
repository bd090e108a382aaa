// The five exported functions of libTolvex (plain names, bound with dlsym by the program) and
// their pointer types. None throws; before tolvex_initDeviceFactory the others do nothing and
// answer null.
#pragma once

#include "tolvex/TolvexExport.h"
#include "tolvex/config/ApGlobalConfig.h"

class ApModuleData;
class DeviceVidPidDbInterface;
class IDeviceFactory;
class IStorageDb;

extern "C" {
// Creates the module (configuration record, debug manager, timer tools, device table unless db
// is given); a second call does nothing.
TOLVEX_EXPORT void tolvex_initDeviceFactory(DeviceVidPidDbInterface* db);
TOLVEX_EXPORT IApGlobalConfig* tolvex_getApGlobalConfig();
// The ini store (created by the first call, bound to its path). The caller puts it into the
// record.
TOLVEX_EXPORT IStorageDb* tolvex_setupStorageDb(const char* iniPath);
// The device factory; returns once the devices attached now are registered.
TOLVEX_EXPORT IDeviceFactory* tolvex_setupDeviceFactory();
// Stops the hot-plug thread, writes the loaded device settings and the ini file, and frees
// everything the library made; every pointer it handed out is invalid afterwards.
TOLVEX_EXPORT void tolvex_closeDeviceFactory();

// The module instance (the same as ApModuleData::g_apModuleData), null when there is none.
TOLVEX_EXPORT extern ApModuleData* g_apModuleData;
}

typedef void (*tolvex_initDeviceFactory_fn)(DeviceVidPidDbInterface*);
typedef IApGlobalConfig* (*tolvex_getApGlobalConfig_fn)();
typedef IStorageDb* (*tolvex_setupStorageDb_fn)(const char*);
typedef IDeviceFactory* (*tolvex_setupDeviceFactory_fn)();
typedef void (*tolvex_closeDeviceFactory_fn)();
