// The libusb event thread: initialises libusb's default context on its own thread, then handles
// libusb's events in passes of at most 50 ms until it is stopped, and exits the context last.
//
// The owner creates it before the first libusb driver attaches and stops it (with
// setThreadLoopTerminate(true), then delete) only after every driver has detached. Should a
// driver still be attached when the thread ends, libusb_exit waits for it (LibUsbDefaultContext).
// When libusb is not loaded or libusb_init fails, the thread handles no events and no driver
// attaches; it still waits for its stop request.
#pragma once

#include "common/thread/Boost_CThread.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

class ITimerToolsInterface;

class LibUsbThread : public Boost_CThread {
public:
    static constexpr long kEventTimeoutUs = 50000;
    // The constructor's wait for the thread's initialisation: at most this many sleeps of 20 ms.
    static constexpr int kStartWaitPolls = 51;
    static constexpr int kStartWaitPollMs = 20;

    // Starts the thread and waits (through the timer tools) until it has initialised libusb or
    // found that it cannot, for at most kStartWaitPolls sleeps. `timer` is not owned; without one
    // the wait sleeps on the system clock.
    LibUsbThread(const char* name, ITimerToolsInterface* timer, MyThreadPolicyPriority* policy);
    // Stops the thread when its owner has not.
    ~LibUsbThread() override;

    // Also wakes a pass that waits in libusb, so that the stop is seen at once.
    bool setThreadLoopTerminate(bool wait) override;

    // libusb's default context is initialised by this thread and not yet exited.
    bool isInitialized() const { return m_initialized.load(); }
    // The thread has tried to initialise libusb (whether or not that worked).
    bool isInitAttempted() const { return m_initAttempted.load(); }

protected:
    void OnInitInstance() override;
    void OnRunning() override;
    int OnExitInstance() override;

private:
    // Waits one event time-out, or until a stop is requested.
    void idleWait();

    std::atomic<bool> m_initialized{false};
    std::atomic<bool> m_initAttempted{false};
    ITimerToolsInterface* m_timerTools;
    std::mutex m_idleMutex;
    std::condition_variable m_idleWake;
};
