// Loads libMorvane from the executable's folder and binds its ten exported functions into the
// program-wide pointers below (null while unbound). The pointer types come from the library's
// export header, so the program and the library share one declaration.
#pragma once

#if !defined(MORVANE_EXPORTS_TYPES_ONLY)
#define MORVANE_EXPORTS_TYPES_ONLY
#endif
#include "morvane/exports/MorvaneExports.h"
#include "vexmoor/loader/VexmoorLoadLib.h"

extern InitHidApi_InterfaceFn initHidApi_Interface;
extern CloseHidApi_InterfaceFn closeHidApi_Interface;
extern GetHidDeviceListItemFn getHidDeviceListItem;
extern Hid_getFrameRateFromFwFn hid_getFrameRateFromFw;
extern Hid_postCmdFn hid_postCmd;
extern Hid_getCtrlItemBagFn hid_getCtrlItemBag;
extern Hid_isDevicesInitReadyFn hid_isDevicesInitReady;
extern Hid_resetDeviceFn hid_resetDevice;
extern Hid_queryCloseFn hid_queryClose;
extern Hid_canCloseFn hid_canClose;

class Morvane_LoadLib : public VexmoorLoadLib {
public:
    static constexpr const char* kFileName = MORVANE_LIBRARY_FILE_NAME;

    explicit Morvane_LoadLib(const std::string& folder = std::string());
    ~Morvane_LoadLib() override;

    void loadMyLib() override;

private:
    std::string m_folder;
};
