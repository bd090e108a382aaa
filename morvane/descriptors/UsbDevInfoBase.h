// The data every descriptor model has: the device record and a driver type nothing sets.
#pragma once

#include "morvane/descriptors/IUsbDevInfo.h"

#include <memory>

class UsbDevInfoBase : public IUsbDevInfo {
public:
    int getMyDevDriverType() override { return m_driverType; }

protected:
    std::unique_ptr<MyLibusb_device_descriptor> m_deviceDescriptor;
    int m_driverType = -1;
};
