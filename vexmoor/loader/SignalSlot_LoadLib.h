// Loads libFennick from the executable's folder, binds its three exported functions into the
// program-wide pointers below (null while unbound) and starts the signal/slot manager; the
// destructor closes the manager again. The library is optional: without it the pointers stay null.
#pragma once

#include "vexmoor/loader/VexmoorLoadLib.h"

class SignalSlotManagerInterface;

using InitSignalSlotManagerFn = int (*)();
using CloseSignalSlotManagerFn = void (*)();
using GetSignalSlotManagerInterfaceFn = SignalSlotManagerInterface* (*)();

extern InitSignalSlotManagerFn initSignalSlotManager;
extern CloseSignalSlotManagerFn closeSignalSlotManager;
extern GetSignalSlotManagerInterfaceFn getSignalSlotManagerInterface;

class SignalSlot_LoadLib : public VexmoorLoadLib {
public:
    static constexpr const char* kFileName = "libFennick.dylib";

    explicit SignalSlot_LoadLib(const std::string& folder = std::string());
    ~SignalSlot_LoadLib() override;

    void loadMyLib() override;

private:
    std::string m_folder;
};
