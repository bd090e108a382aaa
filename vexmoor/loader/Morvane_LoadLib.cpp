/*
 * Defines the program-wide function pointers and the table that ties each one to its exported
 * name. The constructor hands that table to the base loader to fill the pointers, and the
 * destructor sets them back through the same table.
 */
#include "vexmoor/loader/Morvane_LoadLib.h"

InitHidApi_InterfaceFn initHidApi_Interface = nullptr;
CloseHidApi_InterfaceFn closeHidApi_Interface = nullptr;
GetHidDeviceListItemFn getHidDeviceListItem = nullptr;
Hid_getFrameRateFromFwFn hid_getFrameRateFromFw = nullptr;
Hid_postCmdFn hid_postCmd = nullptr;
Hid_getCtrlItemBagFn hid_getCtrlItemBag = nullptr;
Hid_isDevicesInitReadyFn hid_isDevicesInitReady = nullptr;
Hid_resetDeviceFn hid_resetDevice = nullptr;
Hid_queryCloseFn hid_queryClose = nullptr;
Hid_canCloseFn hid_canClose = nullptr;

namespace {

// Makes the exported name and the pointer's address from one word, so renaming a pointer also
// changes the symbol that is looked up.
#define VEXMOOR_ENTRY(name) {#name, reinterpret_cast<void**>(&name)}
const VexmoorLoadLib::EntryPoint kMorvaneNames[] = {
    VEXMOOR_ENTRY(initHidApi_Interface),
    VEXMOOR_ENTRY(closeHidApi_Interface),
    VEXMOOR_ENTRY(getHidDeviceListItem),
    VEXMOOR_ENTRY(hid_getFrameRateFromFw),
    VEXMOOR_ENTRY(hid_postCmd),
    VEXMOOR_ENTRY(hid_getCtrlItemBag),
    VEXMOOR_ENTRY(hid_isDevicesInitReady),
    VEXMOOR_ENTRY(hid_resetDevice),
    VEXMOOR_ENTRY(hid_queryClose),
    VEXMOOR_ENTRY(hid_canClose),
};
#undef VEXMOOR_ENTRY
constexpr int kMorvaneNameCount = static_cast<int>(sizeof kMorvaneNames / sizeof kMorvaneNames[0]);

}  // namespace

Morvane_LoadLib::Morvane_LoadLib(const std::string& folder)
    : VexmoorLoadLib(kFileName, MyDebugLevel::CHIPS_MSG), m_folder(folder)
{
    // Inside a constructor this virtual call runs this class's own version, and m_folder is
    // already set by then.
    loadMyLib();
}

Morvane_LoadLib::~Morvane_LoadLib()
{
    clearEntryPoints(kMorvaneNames, kMorvaneNameCount);
}

void Morvane_LoadLib::loadMyLib()
{
    loadFrom(m_folder.empty() ? getDllModulePath() : m_folder, kMorvaneNames, kMorvaneNameCount);
}
