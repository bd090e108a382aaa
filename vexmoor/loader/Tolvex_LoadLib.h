// Loads libTolvex from the executable's folder and binds its five exported functions into the
// program-wide pointers below (null while unbound).
#pragma once

#include "vexmoor/loader/VexmoorLoadLib.h"
#include "tolvex/config/ApGlobalConfig.h"

class DeviceVidPidDbInterface;
class IStorageDb;
class IDeviceFactory;

using Tolvex_initDeviceFactoryFn = void (*)(DeviceVidPidDbInterface* db);
using Tolvex_closeDeviceFactoryFn = void (*)();
using Tolvex_setupStorageDbFn = IStorageDb* (*)(const char* iniPath);
using Tolvex_setupDeviceFactoryFn = IDeviceFactory* (*)();
using Tolvex_getApGlobalConfigFn = IApGlobalConfig* (*)();

extern Tolvex_initDeviceFactoryFn tolvex_initDeviceFactory;
extern Tolvex_closeDeviceFactoryFn tolvex_closeDeviceFactory;
extern Tolvex_setupStorageDbFn tolvex_setupStorageDb;
extern Tolvex_setupDeviceFactoryFn tolvex_setupDeviceFactory;
extern Tolvex_getApGlobalConfigFn tolvex_getApGlobalConfig;

class Tolvex_LoadLib : public VexmoorLoadLib {
public:
    static constexpr const char* kFileName = "libTolvex.dylib";

    // Loads from the executable's folder, or from `folder` (with its trailing '/') when given.
    explicit Tolvex_LoadLib(const std::string& folder = std::string());
    ~Tolvex_LoadLib() override;

    void loadMyLib() override;

private:
    std::string m_folder;
};
