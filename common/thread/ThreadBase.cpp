/*
 * Implements the loop that a thread object runs and the flags other threads steer it with.
 * _ThreadProc repeats OnRunning until m_terminate is set and publishes its progress in m_state: 0
 * before a start, 1 while started, 3 once finished. Pausing goes through m_paused, a mutex and a
 * condition variable. The start, pause and wait methods here handle no OS thread, so
 * setThreadLoopTerminate relies on a subclass's WaitUntilTerminate for a real wait.
 */
#include "common/thread/ThreadBase.h"

#include "common/debug/MyDebug.h"

#include <cstring>
#include <exception>

#include <pthread.h>

namespace {

// Names the calling OS thread, so that top -H, perf and debuggers tell the threads apart. Linux
// keeps 15 characters; an empty name leaves the one the thread was given.
void nameOsThread(const char* name)
{
    constexpr size_t kOsNameLength = 15;
    // Zeroed and one byte longer than the limit, so the copy stays terminated; pthread_setname_np
    // refuses a longer name instead of cutting it.
    char osName[kOsNameLength + 1] = {};
    std::memcpy(osName, name, strnlen(name, kOsNameLength));
    if (osName[0])
        pthread_setname_np(pthread_self(), osName);
}

} // namespace

int MyThreadPolicyPriority::m_niceValue = 0;
bool MyThreadPolicyPriority::m_niceValueSetOk = false;

ThreadBase::ThreadBase(const char* name, bool autoFree, int* threadCounter, int priority,
                       MyThreadPolicyPriority* policy)
    : m_policy(policy), m_autoFree(autoFree), m_threadCounter(threadCounter), m_priority(priority)
{
    // A null name leaves m_name empty. The last byte is never written, so a cut name stays
    // terminated.
    if (name)
        std::strncpy(m_name, name, kNameSize - 1);
    MyDebug::myOutputDebugStringA(MyDebugLevel::Boost_CThread, "*********** New Thread : %s ******", m_name);
}

ThreadBase::~ThreadBase()
{
    MyDebug::myOutputDebugStringA(MyDebugLevel::Boost_CThread, "*********** Delete Thread : %s ******",
                                  m_name);
}

bool ThreadBase::StartThread()
{
    m_terminate = false;
    return true;
}

bool ThreadBase::StartAndWait()
{
    m_terminate = false;
    return true;
}

bool ThreadBase::Pause()
{
    return true;
}

bool ThreadBase::WaitUntilTerminate(unsigned int)
{
    return true;
}

bool ThreadBase::setThreadLoopTerminate(bool wait)
{
    const uint32_t state = m_state;
    if (state == (kStateStarted | kStateFinished))
        return true;
    // Set before the pause is lifted, so that the woken loop finds the request at its next test
    // and does no further pass.
    m_terminate = true;
    // A paused loop would never see the request.
    set_paused(false);
    if (!(state & kStateStarted))
        return true;
    if (!wait)
        return false;
    return WaitUntilTerminate(kStopWaitMs);
}

int ThreadBase::GetPriority()
{
    return m_priority;
}

void ThreadBase::set_paused(bool paused)
{
    {
        // Without the mutex the change could fall between the loop's test of m_paused and its
        // wait, and the wake-up would be lost.
        boost::lock_guard<boost::mutex> lock(m_pauseMutex);
        m_paused = paused;
    }
    m_pauseCond.notify_all();
}

void ThreadBase::while_loop_paused()
{
    boost::unique_lock<boost::mutex> lock(m_pauseMutex);
    // Tested again after each wake-up, since a condition variable may wake without a notification.
    while (m_paused)
        m_pauseCond.wait(lock);
}

bool ThreadBase::IsOsThreadExit()
{
    return m_state == (kStateStarted | kStateFinished);
}

bool ThreadBase::isAutoFreeOnTerminate()
{
    return m_autoFree;
}

const char* ThreadBase::getThreadIdStr()
{
    return m_name;
}

void ThreadBase::OnInitInstance()
{
    m_running = true;
}

int ThreadBase::OnExitInstance()
{
    m_running = false;
    return 0;
}

void ThreadBase::_ThreadProc(void*)
{
    nameOsThread(m_name);
    int* const counter = m_threadCounter;
    if (counter)
        __atomic_add_fetch(counter, 1, __ATOMIC_SEQ_CST);
    m_state = kStateStarted;
    SetPriority(m_priority);
    try {
        OnInitInstance();
        // A request that arrives before the first test skips OnRunning altogether; the init and
        // exit hooks still run.
        while (!m_terminate) {
            OnRunning();
            while_loop_paused();
        }
    } catch (const std::exception& e) {
        // An exception must not take the process down: end this thread's loop instead.
        MyDebug::myOutputDebugStringA(MyDebugLevel::Boost_CThread, "*********** Thread %s ended by exception: %s",
                                      m_name, e.what());
    } catch (const boost::thread_interrupted&) {
        // Boost's interruption type does not derive from std::exception, so it needs its own
        // handler.
        MyDebug::myOutputDebugStringA(MyDebugLevel::Boost_CThread, "*********** Thread %s interrupted", m_name);
    }
    OnExitInstance();

    // Read before the finished state is stored. The counter also drops before that, so whoever
    // sees the finished state no longer finds this run counted.
    const bool autoFree = m_autoFree;
    if (counter)
        __atomic_sub_fetch(counter, 1, __ATOMIC_SEQ_CST);
    // After this store the owner may delete the object: no member is touched below.
    m_state = kStateStarted | kStateFinished;
    if (autoFree)
        delete this;
}
