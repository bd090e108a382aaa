/*
 * Runs the library's start and stop sequences around one configuration record. The start checks
 * the loader, initialises the factory, fills in the folders, opens the ini store and only then
 * sets up the devices; a step that fails leaves its reason in m_startError and ends the sequence.
 * The stop writes the options back before it closes the factory.
 */
#include "vexmoor/config/TApGlobalConfigModule.h"

#include "common/ini/IStorageDb.h"
#include "tolvex/factory/IDeviceFactory.h"
#include "vexmoor/loader/OsDefaultPathTools.h"
#include "vexmoor/loader/Tolvex_LoadLib.h"

#include <cstring>
#include <string>

const char* const g_apIniFileName = "brintel.ini";

namespace {

constexpr const char* kGlobalFolder = "GlobalOptins";

// The length is bounded by the field size, so a field filled to its last character without a
// terminator is not read past its end.
std::string fieldText(const char (&field)[ApGlobalConfig::kPathSize])
{
    return std::string(field, strnlen(field, ApGlobalConfig::kPathSize));
}

}  // namespace

TApGlobalConfigModule::TApGlobalConfigModule(const std::string& libraryFolder)
    : m_loader(std::make_unique<Tolvex_LoadLib>(libraryFolder))
{
    DataModuleCreate();
}

TApGlobalConfigModule::~TApGlobalConfigModule()
{
    // The stop sequence calls into the library, so it has to finish before the loader is released.
    DataModuleDestroy();
    m_loader.reset();
}

IStorageDb* TApGlobalConfigModule::getStorageDb() const
{
    return m_config ? m_config->m_storageDb : nullptr;
}

void TApGlobalConfigModule::DataModuleCreate()
{
    if (m_started || m_factoryInitialised)
        return;
    if (!m_loader->isComplete()) {
        m_startError = m_loader->describeProblem();
        return;
    }

    tolvex_initDeviceFactory(nullptr);
    m_factoryInitialised = true;
    m_config = tolvex_getApGlobalConfig();
    if (!m_config) {
        m_startError = std::string(Tolvex_LoadLib::kFileName) + " gave no configuration record";
        return;
    }
    OsDefaultPathTools::getDefaultPathMac(m_config);

    // The two texts are joined as they are, so the folder field must already end with its
    // delimiter.
    const std::string iniPath = fieldText(m_config->m_iniFilePath) + g_apIniFileName;
    m_config->m_storageDb = tolvex_setupStorageDb(iniPath.c_str());
    IStorageDb* store = m_config->m_storageDb;
    if (!store) {
        m_startError = std::string(Tolvex_LoadLib::kFileName) + " gave no ini store";
        return;
    }

    IStorageFolder* global = store->getFolder(kGlobalFolder);
    const char* active = global->queryString("m_activeMyDevicePathID", "");
    m_config->setActiveMyDevicePathID(active);

    tolvex_setupDeviceFactory();
    if (m_config->m_deviceFactory)
        m_config->m_deviceFactory->retrieveDevicesInitData();

    // The record's current value is passed as the default, so a missing key leaves it unchanged.
    m_config->m_uiStyleFlag = global->queryInteger("m_uiStyleFlag", m_config->m_uiStyleFlag);
    m_config->m_bEmbeddedVideoForm =
        global->queryInteger("m_bEmbeddedVideoForm", m_config->m_bEmbeddedVideoForm ? 1 : 0) != 0;
    m_started = true;
}

void TApGlobalConfigModule::DataModuleDestroy()
{
    // Tests the factory flag and not m_started, so a start that failed after
    // tolvex_initDeviceFactory is still closed.
    if (!m_factoryInitialised)
        return;
    if (m_config && m_config->m_storageDb) {
        IStorageFolder* global = m_config->m_storageDb->getFolder(kGlobalFolder);
        global->setInteger("m_uiStyle", m_config->m_uiStyle);
        global->setInteger("m_uiStyleFlag", m_config->m_uiStyleFlag);
        global->setString("m_activeMyDevicePathID", fieldText(m_config->m_activeMyDevicePathID).c_str());
        global->setInteger("m_bEmbeddedVideoForm", m_config->m_bEmbeddedVideoForm ? 1 : 0);
    }
    tolvex_closeDeviceFactory();
    m_factoryInitialised = false;
    m_started = false;
    m_config = nullptr;
}
