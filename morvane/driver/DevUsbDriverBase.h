// The hardware-neutral base of every USB driver: the device handle, the timer tools, the device
// strings and the driver type, with the default answers of the driver interface.
#pragma once

#include "morvane/driver/IDevUsbDriver.h"

#include <memory>
#include <string>

class BoostMutexRecursive;

class DevUsbDriverBase : public IDevUsbDriver {
public:
    // Keeps both pointers (not owned) and reads the driver type from the handle (-1 without one).
    DevUsbDriverBase(IDevHandle* handle, ITimerToolsInterface* timer);
    ~DevUsbDriverBase() override;

    DevUsbDriverBase(const DevUsbDriverBase&) = delete;
    DevUsbDriverBase& operator=(const DevUsbDriverBase&) = delete;

    void deviceRemoveNotify() override {}
    void deviceAddNotify() override {}
    bool isDeviceNotifyRemove() override { return false; }
    void devResetByDriver() override {}
    int testGetVersion() override { return 0; }
    IDevHandle* getDevHandle() override { return m_devHandle; }
    void onResolutionChanged(DevChInfo*) override {}
    int getMyDevDriverType() override { return m_driverType; }
    void setOnGetDeviceDataCallback(IOnGetDeviceDataCallback* callback) override
    {
        m_onGetDeviceDataCallback = callback;
    }

    bool usb_control_msg(int, int, int, int, char*, int, int) override { return false; }
    int usb_interrupt_read(int, char*, int, int) override { return 0; }
    int usb_bulk_msg(unsigned int, void*, int, int*, int) override { return 0; }
    int read_stream_from_usb(char*, int) override { return 0; }
    int write_stream_to_usb(char*, int) override { return 0; }
    IHidTools* getHidTools() override { return nullptr; }

    // The bandwidth level 1, 2 or 3 of a video format (mode 0 never gives 3).
    static int getAlternateSizeSettingFromVideoSize(int mode, int width, int height, int fps);

    const std::string& getManufactureString() const { return m_manufactureStr; }
    const std::string& getProductString() const { return m_productStr; }
    const std::string& getSeriesNumString() const { return m_seriesNumStr; }

protected:
    std::unique_ptr<BoostMutexRecursive> m_lockHolder;
    IDevHandle* m_devHandle;
    ITimerToolsInterface* m_timerTools;
    IOnGetDeviceDataCallback* m_onGetDeviceDataCallback = nullptr;
    std::string m_manufactureStr;
    std::string m_productStr;
    std::string m_seriesNumStr;
    int m_driverType;
};
