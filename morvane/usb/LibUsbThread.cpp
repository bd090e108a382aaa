/*
 * Runs libusb's event handling on a thread of its own. OnInitInstance opens the default context,
 * OnRunning makes one bounded pass, and OnExitInstance gives the context back. Two atomics report
 * the outcome to other threads, and a condition variable stands in for libusb's own wait when
 * there are no events to handle.
 */
#include "morvane/usb/LibUsbThread.h"

#include "common/debug/MyDebug.h"
#include "common/timer/ITimerToolsInterface.h"
#include "morvane/loader/LibUsb_LoadLib.h"
#include "morvane/usb/LibUsbDefaultContext.h"

#include <sys/time.h>

#include <chrono>
#include <thread>

LibUsbThread::LibUsbThread(const char* name, ITimerToolsInterface* timer, MyThreadPolicyPriority* policy)
    : Boost_CThread(name, false, nullptr, 0, policy), m_timerTools(timer)
{
    try {
        StartThread();
    } catch (const std::exception& e) {
        MyDebug::myOutputDebugStringA(MyDebugLevel::LIBUSB_MSG, "***** LibUsbThread not started: %s ***********",
                                      e.what());
        return;
    }
    // 51 sleeps of 20 ms make about one second; after that the constructor returns even if
    // initialisation is still going on.
    for (int i = 0; i < kStartWaitPolls && !m_initAttempted.load(); ++i) {
        if (m_timerTools)
            m_timerTools->sleep_ms(kStartWaitPollMs);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(kStartWaitPollMs));
    }
}

LibUsbThread::~LibUsbThread()
{
    // Must happen here, while the mutex and condition variable that idleWait uses still exist.
    setThreadLoopTerminate(true);
}

bool LibUsbThread::setThreadLoopTerminate(bool wait)
{
    // Ask first, then wake: a pass woken before the request would simply wait once more.
    bool ended = Boost_CThread::setThreadLoopTerminate(false);
    {
        // idleWait tests its condition under this mutex, so the wake cannot fall between its test
        // and its sleep.
        std::lock_guard<std::mutex> lock(m_idleMutex);
        m_idleWake.notify_all();
    }
    if (ended)
        return true;
    LibUsbDefaultContext::interruptEventHandler();
    return wait ? Boost_CThread::setThreadLoopTerminate(true) : false;
}

void LibUsbThread::OnInitInstance()
{
    const bool ready = LibUsbDefaultContext::open();
    Boost_CThread::OnInitInstance();
    // Stored before m_initAttempted, so whoever sees the attempt also sees its result.
    m_initialized = ready;
    m_initAttempted = true;
}

void LibUsbThread::OnRunning()
{
    const auto handleEvents = g_libusb.libusb_handle_events_timeout_completed;
    if (!m_initialized.load() || !handleEvents) {
        idleWait();
        return;
    }
    timeval timeout{0, kEventTimeoutUs};
    if (handleEvents(nullptr, &timeout, nullptr) < 0)
        idleWait();   // a pass that fails at once must not spin
}

int LibUsbThread::OnExitInstance()
{
    // The exchange gives the context back at most once, and not at all when open failed.
    if (m_initialized.exchange(false))
        LibUsbDefaultContext::close();
    return Boost_CThread::OnExitInstance();
}

void LibUsbThread::idleWait()
{
    std::unique_lock<std::mutex> lock(m_idleMutex);
    m_idleWake.wait_for(lock, std::chrono::microseconds(kEventTimeoutUs),
                        [this] { return isTerminateRequested(); });
}
