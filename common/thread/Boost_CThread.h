#pragma once

#include "common/thread/ThreadBase.h"

#include <boost/thread/thread.hpp>

// The base of every thread class of the system: the OS thread through Boost.Thread. Subclasses
// write OnRunning() (and optionally OnInitInstance/OnExitInstance, calling these versions).
// End a thread with stopAndDeleteThread() below, or setThreadLoopTerminate(true) and delete it
// only when that returned true.
class Boost_CThread : public ThreadBase {
public:
    Boost_CThread(const char* name, bool autoFree = false, int* threadCounter = nullptr,
                  int priority = 0, MyThreadPolicyPriority* policy = nullptr);
    // Releases the OS thread handle. The procedure must have ended (see stopAndDeleteThread).
    ~Boost_CThread() override;

    // Clears the stop request. A thread whose procedure has begun and not finished is only
    // resumed when paused; otherwise a new OS thread runs the procedure (a finished object is
    // run again). A stop request made from here on waits for this run, even before the new
    // thread has begun. Throws Boost's thread_resource_error when no thread can be made.
    bool StartThread() override;
    bool StartAndWait() override;
    bool Pause() override;
    bool WaitUntilTerminate(unsigned int ms) override;
    void SetPriority(int priority) override;

    // Requests the stop and releases a paused thread, without waiting.
    void forceTerminate();
    void SpeedUp() {}
    void SlowDown() {}

    static void MyThreadProc(void* self);

protected:
    void OnInitInstance() override;
    int OnExitInstance() override;

private:
    void releaseHandle();

    boost::mutex m_launchMutex;
    boost::thread* m_thread = nullptr;
    int m_priorityNumber = 0;
};

// Stops the thread (waiting up to 100,000 ms) and deletes it once it has ended; clears the
// pointer. A thread that is still running is left alive and the pointer kept, so that nothing it
// uses is freed under it; the result is then false. Null is fine.
template <typename Thread>
bool stopAndDeleteThread(Thread*& thread)
{
    if (!thread)
        return true;
    if (!thread->setThreadLoopTerminate(true))
        return false;
    delete thread;
    thread = nullptr;
    return true;
}
