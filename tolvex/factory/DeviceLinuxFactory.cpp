/*
 * Supplies the base factory with a registry but no thread that reports devices to it, and manages
 * the process-wide instance.
 */
#include "tolvex/factory/DeviceLinuxFactory.h"

#include "tolvex/registry/SystemDeviceEnumToolsMac.h"

DeviceLinuxFactory::DeviceLinuxFactory(IApGlobalConfig* cfg) : DeviceFactoryBase(cfg)
{
    m_registry = new SystemDeviceEnumToolsMac(cfg);
}

DeviceLinuxFactory::~DeviceLinuxFactory()
{
    deleteRegistry();
}

IDeviceFactory* DeviceLinuxFactory::createDeviceFactory(IApGlobalConfig* cfg)
{
    // A later call returns the existing factory and ignores its cfg.
    if (!m_deviceFactory)
        m_deviceFactory = new DeviceLinuxFactory(cfg);
    return m_deviceFactory;
}

void DeviceLinuxFactory::closeDeviceFactory()
{
    IDeviceFactory* factory = m_deviceFactory;
    if (!factory)
        return;
    delete factory;
    m_deviceFactory = nullptr;
}
