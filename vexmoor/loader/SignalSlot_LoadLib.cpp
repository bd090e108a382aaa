/*
 * Binds the signal-slot library's three functions and ties the manager's lifetime to the loader
 * object: it is initialised right after loading and closed in the destructor.
 */
#include "vexmoor/loader/SignalSlot_LoadLib.h"

InitSignalSlotManagerFn initSignalSlotManager = nullptr;
CloseSignalSlotManagerFn closeSignalSlotManager = nullptr;
GetSignalSlotManagerInterfaceFn getSignalSlotManagerInterface = nullptr;

namespace {

#define VEXMOOR_ENTRY(name) {#name, reinterpret_cast<void**>(&name)}
const VexmoorLoadLib::EntryPoint kFennickNames[] = {
    VEXMOOR_ENTRY(initSignalSlotManager),
    VEXMOOR_ENTRY(closeSignalSlotManager),
    VEXMOOR_ENTRY(getSignalSlotManagerInterface),
};
#undef VEXMOOR_ENTRY
constexpr int kFennickNameCount = static_cast<int>(sizeof kFennickNames / sizeof kFennickNames[0]);

}  // namespace

SignalSlot_LoadLib::SignalSlot_LoadLib(const std::string& folder)
    : VexmoorLoadLib(kFileName, MyDebugLevel::LOAD_LIB_MSG), m_folder(folder)
{
    loadMyLib();
}

SignalSlot_LoadLib::~SignalSlot_LoadLib()
{
    // The close call must come before the pointers are cleared, since it goes through one of them.
    // The pointer is null when the function was not bound, and then there is nothing to call.
    if (closeSignalSlotManager)
        closeSignalSlotManager();
    clearEntryPoints(kFennickNames, kFennickNameCount);
}

void SignalSlot_LoadLib::loadMyLib()
{
    loadFrom(m_folder.empty() ? getDllModulePath() : m_folder, kFennickNames, kFennickNameCount);
    if (initSignalSlotManager)
        initSignalSlotManager();
}
