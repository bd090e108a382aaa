#include "tolvex/factory/DeviceMacFactory.h"

#include "common/debug/MyDebug.h"
#include "common/sync/ConditionLinux.h"
#include "tolvex/pnp/DevicePnpDetectMac.h"
#include "tolvex/registry/SystemDeviceEnumToolsMac.h"

DeviceMacFactory::DeviceMacFactory(IApGlobalConfig* cfg) : DeviceFactoryBase(cfg)
{
    m_registry = new SystemDeviceEnumToolsMac(cfg);
    if (cfg)
        cfg->m_deviceFactory = this;
    createPnpMsgQueue();
    // Every attached device is registered once the first walk is over, whether it succeeded or not.
    if (m_pnpThread)
        m_pnpThread->waitFirstWalkDone(MY_WAIT_INFINITE);
}

DeviceMacFactory::~DeviceMacFactory()
{
    deletePnpMsgQueue();
    deleteRegistry();
}

void DeviceMacFactory::createPnpMsgQueue()
{
    if (m_pnpThread || !m_registry)
        return;
    m_pnpThread = new DevicePnpDetectMac(m_registry->getCallbackMap(), kPnpThreadName, m_registry->getDevVidPidDb(),
                                         m_registry->getTimerTools(), m_registry);
}

void DeviceMacFactory::deletePnpMsgQueue()
{
    if (!m_pnpThread)
        return;
    if (!stopAndDeleteThread(m_pnpThread)) {
        // Still running after the stop wait: it keeps its object and the registry it uses.
        MyDebug::myOutputDebugStringA(MyDebugLevel::PNP_MSG, "Hot-plug thread did not end; left running.");
        m_pnpThread = nullptr;
        m_registry = nullptr;
    }
}

void DeviceMacFactory::onApQueryCloseReceived()
{
    if (m_pnpThread)
        m_pnpThread->notifyApQueryClose();
}

IDeviceFactory* DeviceMacFactory::createDeviceFactory(IApGlobalConfig* cfg)
{
    if (!m_deviceFactory)
        m_deviceFactory = new DeviceMacFactory(cfg);
    return m_deviceFactory;
}

void DeviceMacFactory::closeDeviceFactory()
{
    IDeviceFactory* factory = m_deviceFactory;
    if (!factory)
        return;
    delete factory;
    m_deviceFactory = nullptr;
}
