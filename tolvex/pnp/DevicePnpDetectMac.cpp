/*
 * Runs USB hot-plug detection on its own thread and lets other threads wait until its setup is
 * over. OnInitInstance creates the tools object, OnRunning detects with it, and OnExitInstance
 * deletes it. Other threads reach that object too, so its pointer is atomic and a mutex guards its
 * use against its deletion.
 */
#include "tolvex/pnp/DevicePnpDetectMac.h"

#include "common/debug/MyDebug.h"
#include "common/timer/ITimerToolsInterface.h"
#include "tolvex/pnp/MacUsbPnpTools.h"
#include "tolvex/registry/SystemDeviceEnumToolsMac.h"

#include <exception>

DevicePnpDetectMac::DevicePnpDetectMac(std::map<void*, IPnpChangeCallback*>* callbacks, const char* name,
                                       DeviceVidPidDbInterface* db, ITimerToolsInterface* timer,
                                       ISystemDeviceEnumTools* registry)
    : Boost_CThread(name, false),
      m_timer(timer),
      m_callbacks(callbacks),
      m_registry(registry),
      m_registryMac(dynamic_cast<SystemDeviceEnumToolsMac*>(registry)),
      m_db(db),
      m_firstWalkDone(m_condition.createEvent())
{
    try {
        // Called from the body, when the initialiser list has already created the event and set
        // the pointers the thread uses.
        StartThread();
    } catch (const std::exception& e) {
        MyDebug::myOutputDebugStringA(MyDebugLevel::PNP_MSG, "Hot-plug thread not started: %s", e.what());
        signalFirstWalkDone();  // nobody will do the walk; nobody may wait for it
    }
}

DevicePnpDetectMac::~DevicePnpDetectMac()
{
    // Frees the tools object if OnExitInstance has not; after a normal exit the pointer is already
    // null.
    delete m_tools.exchange(nullptr);
    m_condition.closeHandle(m_firstWalkDone);
}

void DevicePnpDetectMac::signalFirstWalkDone()
{
    m_condition.setEvent(m_firstWalkDone);
}

bool DevicePnpDetectMac::waitFirstWalkDone(unsigned int ms)
{
    if (m_firstWalkDone->isSignaled())
        return true;
    if (!m_condition.waitForSingleObject_1(m_firstWalkDone, ms))
        return false;
    m_condition.setEvent(m_firstWalkDone);  // the wait cleared it: it stays a fact
    return true;
}

void DevicePnpDetectMac::OnInitInstance()
{
    Boost_CThread::OnInitInstance();
    // The destructor signals on every way out, so a waiter is released even when creating the
    // tools object throws.
    struct Done {
        DevicePnpDetectMac* self;
        ~Done() { self->signalFirstWalkDone(); }
    } done{this};
    m_tools.store(new MacUsbPnpTools(m_callbacks, m_db, m_registry, m_timer));
}

void DevicePnpDetectMac::OnRunning()
{
    if (!isTerminateRequested()) {
        if (MacUsbPnpTools* tools = m_tools.load())
            tools->detectUsbDeviceMac();
        if (m_timer)
            m_timer->sleep_ms(10);
    }
    m_terminate = true;
}

int DevicePnpDetectMac::OnExitInstance()
{
    MacUsbPnpTools* tools;
    {
        // Swapping under the lock means notifyApQueryClose either finishes with the object first
        // or finds null. The deletion itself then needs no lock.
        std::lock_guard<std::mutex> lock(m_toolsMutex);
        tools = m_tools.exchange(nullptr);
    }
    delete tools;
    return Boost_CThread::OnExitInstance();
}

bool DevicePnpDetectMac::setThreadLoopTerminate(bool wait)
{
    // The run loop is stopped first, before the base class may wait for the thread.
    if (m_tools.load())
        MacUsbPnpTools::stopCFRunLoop();
    return Boost_CThread::setThreadLoopTerminate(wait);
}

void DevicePnpDetectMac::notifyApQueryClose()
{
    // Held for the whole call, so that the thread cannot delete the object in the middle of it.
    std::lock_guard<std::mutex> lock(m_toolsMutex);
    if (MacUsbPnpTools* tools = m_tools.load())
        tools->notifyApQueryClose();
}
