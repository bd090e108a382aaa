// The factory that is built: the registry fed by the IOKit hot-plug thread.
#pragma once

#include "tolvex/factory/DeviceFactoryBase.h"

class DevicePnpDetectMac;

class DeviceMacFactory : public DeviceFactoryBase {
public:
    // Creates the registry, stores the factory in the record's m_deviceFactory, starts the
    // hot-plug thread and returns once its first walk of the attached devices has ended.
    explicit DeviceMacFactory(IApGlobalConfig* cfg);
    // Stops and joins the hot-plug thread, then deletes the registry.
    ~DeviceMacFactory() override;

    void onApQueryCloseReceived() override;
    void peekOsMsg() override {}
    void createPnpMsgQueue() override;
    void deletePnpMsgQueue() override;

    DevicePnpDetectMac* getPnpThread() const { return m_pnpThread; }

    // The process-wide factory: the existing one, or a new one.
    static IDeviceFactory* createDeviceFactory(IApGlobalConfig* cfg);
    static void closeDeviceFactory();

    static constexpr const char* kPnpThreadName = "DevCtrlQueueMac_ID";

private:
    DevicePnpDetectMac* m_pnpThread = nullptr;  // owned
};
