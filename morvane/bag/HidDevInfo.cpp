/*
 * Ties a device handle to the driver that serves it: the constructor makes the driver, attaches it
 * if the device is present and prepares its HID channel, and the destructor detaches and deletes
 * it.
 */
#include "morvane/bag/HidDevInfo.h"

#include "morvane/driver/LibUsbUvc.h"
#include "morvane/driver/UvcHidApiDevice.h"
#include "morvane/hid/IHidTools.h"
#include "tolvex/handle/IDevHandle.h"

IDevUsbDriver* HidDevInfo::makeDriverForType(IDevHandle* device, IApGlobalConfig* config)
{
    if (!device)
        return nullptr;
    ITimerToolsInterface* timer = config ? config->m_timerTools : nullptr;
    switch (device->getMyDevDriverType()) {
    case MyDevDriverType_IoKitUsb:
        return new LibUsbUvc(device, timer);
    case MyDevDriverType_HidApi18:
    case MyDevDriverType_HidApi52:
        return new UvcHidApiDevice(device, timer);
    default:
        return nullptr;
    }
}

HidDevInfo::HidDevInfo(IDevHandle* device, IApGlobalConfig* config, DevUsbDriverMaker maker)
    : m_device(device), m_config(config)
{
    // The maker runs before the null checks, so it can receive a null device. For an absent device
    // the driver is kept but not attached.
    m_driver = (maker ? maker : &HidDevInfo::makeDriverForType)(device, config);
    if (!m_driver || !m_device || !m_device->isBusDevExist())
        return;
    m_driver->attachHw(m_device);
    m_attached = true;
    const MyDevDriverType type = m_device->getMyDevDriverType();
    if (type == MyDevDriverType_HidApi18 || type == MyDevDriverType_HidApi52) {
        if (IHidTools* channel = m_driver->getHidTools())
            channel->hidSetNonBlocking(1);
    }
}

HidDevInfo::~HidDevInfo()
{
    // A driver that was never attached is deleted without a detach.
    if (m_driver && m_attached)
        m_driver->detatchHw();
    delete m_driver;
}

IHidTools* HidDevInfo::getHidTools() { return m_driver ? m_driver->getHidTools() : nullptr; }
