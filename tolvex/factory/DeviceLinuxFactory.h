// A factory without a hot-plug thread: the registry only, filled by nobody. Nothing creates it;
// it is kept beside the macOS factory as the variant for systems without IOKit.
#pragma once

#include "tolvex/factory/DeviceFactoryBase.h"

class DeviceLinuxFactory : public DeviceFactoryBase {
public:
    // Creates the registry; neither stores itself in the record nor starts a thread.
    explicit DeviceLinuxFactory(IApGlobalConfig* cfg);
    ~DeviceLinuxFactory() override;

    void peekOsMsg() override {}
    void createPnpMsgQueue() override {}
    void deletePnpMsgQueue() override {}

    static IDeviceFactory* createDeviceFactory(IApGlobalConfig* cfg);
    static void closeDeviceFactory();
};
