#include "tolvex/factory/DeviceMacFactory.h"

#include "common/debug/MyDebug.h"
#include "common/sync/ConditionLinux.h"
#include "tolvex/pnp/DevicePnpDetectMac.h"
#include "tolvex/registry/SystemDeviceEnumToolsMac.h"

#include <vector>

namespace {

// Factories whose hot-plug thread did not end; they stay until the process ends.
std::vector<DeviceMacFactory*>& keptFactories()
{
    static auto* kept = new std::vector<DeviceMacFactory*>;
    return *kept;
}

}  // namespace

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

std::atomic<unsigned int> DeviceMacFactory::s_pnpStopWaitMs{ThreadBase::kStopWaitMs};

bool DeviceMacFactory::stopPnpThread()
{
    if (!m_pnpThread)
        return true;
    m_pnpThread->setThreadLoopTerminate(false);  // stops the run loop, does not wait
    if (!m_pnpThread->WaitUntilTerminate(s_pnpStopWaitMs))
        return false;
    delete m_pnpThread;
    m_pnpThread = nullptr;
    return true;
}

void DeviceMacFactory::deletePnpMsgQueue()
{
    if (!stopPnpThread()) {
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

bool DeviceMacFactory::closeDeviceFactory()
{
    IDeviceFactory* factory = m_deviceFactory;
    if (!factory)
        return true;
    m_deviceFactory = nullptr;
    auto* mac = dynamic_cast<DeviceMacFactory*>(factory);
    if (!mac || mac->stopPnpThread()) {
        delete factory;
        return true;
    }
    // The thread may be inside a callback, holding the registry lock: the settings are written
    // without it.
    if (mac->m_registry)
        mac->m_registry->saveDevicesInitData();
    keptFactories().push_back(mac);
    MyDebug::myOutputDebugStringA(MyDebugLevel::PNP_MSG,
                                  "Hot-plug thread did not end; left running with its factory, which is kept.");
    return false;
}
