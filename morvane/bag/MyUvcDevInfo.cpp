/*
 * Builds, replaces and tears down the two parts that serve one device, the driver holder and the
 * worker thread, and passes calls on to them. The holder is made first and deleted last, because
 * the worker uses its channel. Either part can be absent, so the calls test for it before they use
 * it.
 */
#include "morvane/bag/MyUvcDevInfo.h"

#include "common/debug/MyDebug.h"
#include "morvane/commands/RemoteCmdRunner.h"
#include "morvane/worker/UvcRwThread.h"
#include "tolvex/handle/IDevHandle.h"

#include <exception>
#include <string>

MyUvcDevInfo::MyUvcDevInfo(IDevHandle* device, IApGlobalConfig* config, DevUsbDriverMaker maker)
    : CtrlItemBag(device), m_device(device), m_config(config), m_driverMaker(maker)
{
    newInternalDev();
}

MyUvcDevInfo::~MyUvcDevInfo() { deleteInternalDev(); }

void MyUvcDevInfo::newInternalDev()
{
    if (!m_holder)
        m_holder = new HidDevInfo(m_device, m_config, m_driverMaker);
    if (!m_worker) {
        std::string name = "UvcRwThread_";
        // Appending a null string to a std::string is undefined, so without a handle string the
        // name stays "UvcRwThread_".
        if (m_device && m_device->getDevHandleString())
            name += m_device->getDevHandleString();
        try {
            // If this throws, m_worker keeps its null and the next newInternalDev() tries again.
            m_worker = new UvcRwThread(name.c_str(), this, m_config);
        } catch (const std::exception& e) {
            // No thread could be made: the record stays without a worker (commands answer false).
            MyDebug::myOutputDebugStringA(MyDebugLevel::Boost_CThread,
                                          "*********** New Thread : %s failed: %s ******", name.c_str(), e.what());
        }
    }
}

bool MyUvcDevInfo::deleteInternalDev()
{
    if (!stopAndDeleteThread(m_worker)) {
        // Still running after the stop wait: it may yet use the record and the holder's channel.
        MyDebug::myOutputDebugStringA(MyDebugLevel::Boost_CThread,
                                      "*********** Thread %s did not stop: kept ******",
                                      m_worker->getThreadIdStr());
        return false;
    }
    delete m_holder;
    m_holder = nullptr;
    return true;
}

void MyUvcDevInfo::renewInternalDev()
{
    const bool workerEnded = m_worker && m_worker->hasEnded();
    // A holder that has no driver at all does not count as unattached and is kept.
    const bool driverUnattached = m_holder && m_holder->getDriver() && !m_holder->isAttached();
    // Either condition replaces both parts, even under a running worker, since that worker uses
    // the old holder's channel. If it cannot be stopped, the old pair stays and nothing new is
    // made.
    if ((workerEnded || driverUnattached) && !deleteInternalDev())
        return;
    newInternalDev();
}

IHidTools* MyUvcDevInfo::getHidTools() { return m_holder ? m_holder->getHidTools() : nullptr; }

bool MyUvcDevInfo::getFrameRateFromFw(int& fpsX100, unsigned int& elapsedMs, long long& frames)
{
    if (!m_worker) {
        fpsX100 = 0;
        elapsedMs = 0;
        frames = 0;
        return false;
    }
    m_worker->getFrameRate(fpsX100, elapsedMs, frames);
    return true;
}

bool MyUvcDevInfo::postCmd(RemoteCtrlCmdID id, void* first, void* second)
{
    if (!m_worker || !RemoteCmdRunner::argumentsAcceptable(id, first, second))
        return false;
    return m_worker->postCmdToQueue(id, first, second);
}

bool MyUvcDevInfo::isDeviceInitReady() const
{
    CtrlItemBagLock lock(*this);
    return m_initReady != 0;
}

bool MyUvcDevInfo::hasQueuedCommands()
{
    // Commands left in the queue of an ended worker do not count, as it will not run them.
    return m_worker && !m_worker->hasEnded() && m_worker->queuedCommandCount() > 0;
}
