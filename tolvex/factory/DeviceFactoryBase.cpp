/*
 * Forwards client calls to a registry that is null until the derived constructor makes it, so the
 * forwarding methods test the pointer first and otherwise answer false, 0 or -1, or do nothing.
 * The two pseudo-devices are built here, live as long as the factory and are handed out without
 * asking the registry.
 */
#include "tolvex/factory/DeviceFactoryBase.h"

#include "tolvex/handle/DeviceEnumInfo.h"
#include "tolvex/registry/SystemDeviceEnumToolsBase.h"

IDeviceFactory* DeviceFactoryBase::m_deviceFactory = nullptr;

DeviceFactoryBase::DeviceFactoryBase(IApGlobalConfig* cfg)
    : m_config(cfg),
      m_dummyDevice(new DeviceEnumInfo(cfg, "USB#VID_0000&PID_0000", MyDevDriverType_None, DralDeviceBusType_None)),
      m_playFileDevice(new DeviceEnumInfo(cfg, "USB#VID_0000&PID_0001", MyDevDriverType_None, DralDeviceBusType_None))
{
    // Unlike the dummy, the play-file device counts as present from the start.
    m_playFileDevice->setBusDevExist(true);
    m_playFileDevice->setApVideoRenderType(ApVideoRenderType_OpenGl);
}

DeviceFactoryBase::~DeviceFactoryBase()
{
    deleteRegistry();
    delete m_dummyDevice;
    delete m_playFileDevice;
}

void DeviceFactoryBase::deleteRegistry()
{
    delete m_registry;
    // Clearing the pointer allows a second call: a derived destructor deletes the registry first,
    // and the base destructor then finds null.
    m_registry = nullptr;
}

bool DeviceFactoryBase::registerCallback(IPnpChangeCallback* cb, bool notifyNow)
{
    return m_registry && m_registry->registerCallback(cb, notifyNow);
}

bool DeviceFactoryBase::unregisterCallback(IPnpChangeCallback* cb)
{
    return m_registry && m_registry->unregisterCallback(cb);
}

int DeviceFactoryBase::getSupportedDeviceArray(IDevHandle** out, int max)
{
    return m_registry ? m_registry->getCurrentDeviceEnumInfoArray(out, max) : 0;
}

void DeviceFactoryBase::retrieveDevicesInitData()
{
    if (m_registry)
        m_registry->retrieveDevicesInitData();
}

IDevHandle* DeviceFactoryBase::getDummyDevHandle()
{
    return m_dummyDevice;
}

IDevHandle* DeviceFactoryBase::getPlayFileDevHandle()
{
    return m_playFileDevice;
}

int DeviceFactoryBase::getSysDeviceVidPidIndex(IDevHandle* h)
{
    return m_registry ? m_registry->getSysDeviceVidPidIndex(h) : -1;
}
