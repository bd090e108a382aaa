/*
 * Binds the five device-library pointers through one name table when the loader is built and nulls
 * them through the same table when it goes, leaving search and opening to loadFrom.
 */
#include "vexmoor/loader/Tolvex_LoadLib.h"

Tolvex_initDeviceFactoryFn tolvex_initDeviceFactory = nullptr;
Tolvex_closeDeviceFactoryFn tolvex_closeDeviceFactory = nullptr;
Tolvex_setupStorageDbFn tolvex_setupStorageDb = nullptr;
Tolvex_setupDeviceFactoryFn tolvex_setupDeviceFactory = nullptr;
Tolvex_getApGlobalConfigFn tolvex_getApGlobalConfig = nullptr;

namespace {

// The pointer's own name becomes the symbol looked up, so the two must stay spelled alike.
#define VEXMOOR_ENTRY(name) {#name, reinterpret_cast<void**>(&name)}
const VexmoorLoadLib::EntryPoint kTolvexNames[] = {
    VEXMOOR_ENTRY(tolvex_initDeviceFactory),
    VEXMOOR_ENTRY(tolvex_closeDeviceFactory),
    VEXMOOR_ENTRY(tolvex_setupStorageDb),
    VEXMOOR_ENTRY(tolvex_setupDeviceFactory),
    VEXMOOR_ENTRY(tolvex_getApGlobalConfig),
};
#undef VEXMOOR_ENTRY
constexpr int kTolvexNameCount = static_cast<int>(sizeof kTolvexNames / sizeof kTolvexNames[0]);

}  // namespace

Tolvex_LoadLib::Tolvex_LoadLib(const std::string& folder)
    : VexmoorLoadLib(kFileName, MyDebugLevel::CHIPS_MSG), m_folder(folder)
{
    loadMyLib();
}

Tolvex_LoadLib::~Tolvex_LoadLib()
{
    // Runs before the base destructors, so the pointers are already null by then.
    clearEntryPoints(kTolvexNames, kTolvexNameCount);
}

void Tolvex_LoadLib::loadMyLib()
{
    loadFrom(m_folder.empty() ? getDllModulePath() : m_folder, kTolvexNames, kTolvexNameCount);
}
