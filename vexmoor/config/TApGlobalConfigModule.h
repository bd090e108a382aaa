// Starts and stops libTolvex for the program: the configuration record, the program's folders,
// the ini store of "brintel.ini", the device factory with its hot-plug thread, the attached
// devices' settings and the style options of the GlobalOptins folder.
#pragma once

#include "tolvex/config/ApGlobalConfig.h"

#include <memory>
#include <string>

class IStorageDb;
class Tolvex_LoadLib;

// The program's ini file name.
extern const char* const g_apIniFileName;

class TApGlobalConfigModule {
public:
    // Loads libTolvex from the executable's folder (or from `libraryFolder`, with its trailing
    // '/', when given) and runs the start sequence when the library is complete.
    explicit TApGlobalConfigModule(const std::string& libraryFolder = std::string());
    // Writes GlobalOptins, closes the device factory (which saves the ini file) and unloads the
    // library. Nothing of libTolvex is called when the start did not run.
    ~TApGlobalConfigModule();

    TApGlobalConfigModule(const TApGlobalConfigModule&) = delete;
    TApGlobalConfigModule& operator=(const TApGlobalConfigModule&) = delete;

    // Whether the start sequence ran: the library is complete and gave a record and a store.
    bool isStarted() const { return m_config != nullptr && m_started; }
    // Why it did not, naming the library; "" when it did.
    const std::string& getStartError() const { return m_startError; }

    IApGlobalConfig* getApGlobalConfig() const { return m_config; }
    IStorageDb* getStorageDb() const;

    // The start and stop sequences (the constructor and destructor run them).
    void DataModuleCreate();
    void DataModuleDestroy();

private:
    std::unique_ptr<Tolvex_LoadLib> m_loader;
    IApGlobalConfig* m_config = nullptr;
    bool m_started = false;
    bool m_factoryInitialised = false;
    std::string m_startError;
};
