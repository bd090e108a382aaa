// A device's driver holder: chooses the driver by the device's driver type (9: LibUsbUvc, 18 and
// 52: UvcHidApiDevice, any other: none), attaches it when the device is present, and hands out
// the driver's vendor HID channel.
#pragma once

#include "tolvex/config/ApGlobalConfig.h"

class IDevHandle;
class IDevUsbDriver;
class IHidTools;

// Makes the driver of a device, or null for a device without one. Tests give their own.
using DevUsbDriverMaker = IDevUsbDriver* (*)(IDevHandle* device, IApGlobalConfig* config);

class HidDevInfo {
public:
    // Builds and attaches the driver on the calling thread. `maker` null: the driver of the
    // device's driver type.
    HidDevInfo(IDevHandle* device, IApGlobalConfig* config, DevUsbDriverMaker maker = nullptr);
    // Detaches (when attached) and deletes the driver.
    ~HidDevInfo();
    HidDevInfo(const HidDevInfo&) = delete;
    HidDevInfo& operator=(const HidDevInfo&) = delete;

    // The driver's channel; null without a driver.
    IHidTools* getHidTools();
    IDevHandle* getDevHandle() const { return m_device; }
    IDevUsbDriver* getDriver() const { return m_driver; }
    bool isAttached() const { return m_attached; }

    // The driver of the device's driver type.
    static IDevUsbDriver* makeDriverForType(IDevHandle* device, IApGlobalConfig* config);

private:
    IDevHandle* m_device;
    IDevUsbDriver* m_driver = nullptr;
    bool m_attached = false;
    IApGlobalConfig* m_config;
};
