// The registry the device factory builds: USB devices reported by the IOKit hot-plug code.
#pragma once

#include "tolvex/registry/SystemDeviceEnumToolsBase.h"

#include <string>

struct MyMacUsbPrivateData;

class SystemDeviceEnumToolsMac : public SystemDeviceEnumToolsBase {
public:
    // The match table holds the rows of the device table.
    explicit SystemDeviceEnumToolsMac(IApGlobalConfig* cfg);
    ~SystemDeviceEnumToolsMac() override = default;

    // Looks the handle up, sleeps 800 ms for the device to settle, looks again up to 21 times
    // 100 ms apart, then (when found) marks it present and calls every callback with it. The
    // sleeps are taken without the registry lock.
    void notifyAddDevicePathFromOsPnpEvent(const char* pathId) override;
    // Marks the handle absent and calls every callback with it; an unknown path id logs
    // "********** Strange behavior **********" at PNP_MSG.
    void notifyRemoveDevicePathFromOsPnpEvent(const char* pathId) override;
    IDevHandle* findDeviceEnumInfoFromDevInterfacePathString(const char* pathId) override;
    void initDeviceListFromBusDriver() override {}
    void updateDeviceListFromBusDriver() override {}

    // The device's path id (despite the name, which is what arrival and removal take).
    std::string getMacDevSingleInstanceIdStr(MyMacUsbPrivateData* rec);
    // Registers a device whose ids the match table has: a new handle, present, under its
    // single-instance id; a device already registered keeps its handle unchanged.
    void updateDevicesEnumInfoMap(MyMacUsbPrivateData* rec);
};
