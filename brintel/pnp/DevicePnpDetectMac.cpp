/*
 * Runs the hot-plug detection on its own thread and lets other threads stop it at any stage. The
 * tools object is created, run and deleted on that thread, while m_toolsMutex guards the pointer
 * that a stop or isRunning reads. The detection call is made once and blocks, so a stop has to end
 * the run loop from outside.
 */
#include "brintel/pnp/DevicePnpDetectMac.h"

#include "brintel/pnp/MacUsbPnpTools.h"
#include "common/debug/MyDebug.h"
#include "common/timer/ITimerToolsInterface.h"

#include <exception>

DevicePnpDetectMac::DevicePnpDetectMac(UIPnpChangeCallback* callback, int debugId, ITimerToolsInterface* timer,
                                       IPnpDevHwCtrl* hw, ISystemDeviceEnumTools* enumerator)
    : DebugIdThread(debugId), m_timer(timer), m_hw(hw), m_callback(callback), m_enumerator(enumerator)
{
    try {
        StartThread();
    } catch (const std::exception& e) {
        MyDebug::myOutputDebugStringA(MyDebugLevel::PNP_MSG, "Hot-plug thread not started: %s", e.what());
    }
}

DevicePnpDetectMac::~DevicePnpDetectMac()
{
    delete m_tools;
}

void DevicePnpDetectMac::OnInitInstance()
{
    DebugIdThread::OnInitInstance();
    auto* tools = new MacUsbPnpTools(m_callback, m_enumerator, m_timer, m_hw);
    std::lock_guard<std::mutex> lock(m_toolsMutex);
    m_tools = tools;
    // A stop that came before the tools existed found nothing to stop, so it is passed on here.
    if (m_stopRequested)
        tools->stopCFRunLoop();
}

void DevicePnpDetectMac::OnRunning()
{
    if (!isTerminateRequested()) {
        MacUsbPnpTools* tools;
        {
            std::lock_guard<std::mutex> lock(m_toolsMutex);
            tools = m_tools;
        }
        // Only this thread deletes the tools, so they outlive the run.
        if (tools)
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
        std::lock_guard<std::mutex> lock(m_toolsMutex);
        tools = m_tools;
        // Cleared under the lock before the deletion, so no other thread can reach a deleted
        // object.
        m_tools = nullptr;
    }
    delete tools;
    return DebugIdThread::OnExitInstance();
}

bool DevicePnpDetectMac::setThreadLoopTerminate(bool wait)
{
    {
        std::lock_guard<std::mutex> lock(m_toolsMutex);
        m_stopRequested = true;
        if (m_tools)
            m_tools->stopCFRunLoop();
    }
    // Called after the lock is released: the ending thread takes the same mutex in OnExitInstance,
    // and waiting for it while holding the mutex would never end.
    return DebugIdThread::setThreadLoopTerminate(wait);
}

bool DevicePnpDetectMac::isRunning()
{
    std::lock_guard<std::mutex> lock(m_toolsMutex);
    return m_tools && m_tools->isRunning();
}
