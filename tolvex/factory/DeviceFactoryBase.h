// The common part of the device factories: the registry, the two pseudo-devices (dummy and
// play file, never in the registry) and the forwarding of the client operations.
#pragma once

#include "common/sync/BoostMutexGuard.h"
#include "tolvex/config/ApGlobalConfig.h"
#include "tolvex/factory/IDeviceFactory.h"

class DeviceEnumInfo;
class SystemDeviceEnumToolsBase;

class DeviceFactoryBase : public IDeviceFactory {
public:
    // Builds the pseudo-devices; the registry is the derived factory's to make.
    explicit DeviceFactoryBase(IApGlobalConfig* cfg);
    // Deletes the registry (which writes the loaded settings) and the pseudo-devices.
    ~DeviceFactoryBase() override;
    DeviceFactoryBase(const DeviceFactoryBase&) = delete;
    DeviceFactoryBase& operator=(const DeviceFactoryBase&) = delete;

    bool registerCallback(IPnpChangeCallback* cb, bool notifyNow) override;
    bool unregisterCallback(IPnpChangeCallback* cb) override;
    int getSupportedDeviceArray(IDevHandle** out, int max) override;
    void retrieveDevicesInitData() override;
    IDevHandle* getDummyDevHandle() override;
    IDevHandle* getPlayFileDevHandle() override;
    int getSysDeviceVidPidIndex(IDevHandle* h) override;
    void onApQueryCloseReceived() override {}

    SystemDeviceEnumToolsBase* getSystemDeviceEnumTools() const { return m_registry; }
    IApGlobalConfig* getApGlobalConfig() const { return m_config; }

    // The process-wide factory, null when none exists.
    static IDeviceFactory* m_deviceFactory;

protected:
    void deleteRegistry();

    BoostMutexRecursive m_mutex;
    IApGlobalConfig* m_config;
    SystemDeviceEnumToolsBase* m_registry = nullptr;  // owned
    DeviceEnumInfo* m_dummyDevice;                    // owned
    DeviceEnumInfo* m_playFileDevice;                 // owned
};
