#include "common/thread/Boost_CThread.h"

#include <boost/chrono.hpp>

Boost_CThread::Boost_CThread(const char* name, bool autoFree, int* threadCounter, int priority,
                             MyThreadPolicyPriority* policy)
    : ThreadBase(name, autoFree, threadCounter, priority, policy)
{
}

Boost_CThread::~Boost_CThread()
{
    releaseHandle();
}

void Boost_CThread::releaseHandle()
{
    if (!m_thread)
        return;
    if (m_thread->joinable()) {
        // A finished procedure touches the object no more; joining it only reaps the OS thread.
        if (IsOsThreadExit() && m_thread->get_id() != boost::this_thread::get_id())
            m_thread->join();
        else
            m_thread->detach();
    }
    delete m_thread;
    m_thread = nullptr;
}

bool Boost_CThread::StartThread()
{
    m_terminate = false;
    const uint32_t state = m_state;
    if (state != 0 && state != (kStateStarted | kStateFinished)) {
        if (IsPaused())
            set_paused(false);
        return true;
    }
    if (!m_autoFree)
        releaseHandle();
    // Marked started before the OS thread exists, so that a stop request that comes before the
    // new thread has run still waits for it.
    m_state = kStateStarted;
    // Held until the handle is stored: the new thread waits for it before it runs, so that it
    // always sees its own handle (a self-stop, an auto-free object deleting itself).
    boost::lock_guard<boost::mutex> launch(m_launchMutex);
    try {
        m_thread = new boost::thread(&Boost_CThread::MyThreadProc, this);
    } catch (...) {
        m_thread = nullptr;
        m_state = 0;
        throw;
    }
    return true;
}

bool Boost_CThread::StartAndWait()
{
    const bool started = StartThread();
    if (started && m_thread)
        m_thread->join();
    return started;
}

bool Boost_CThread::Pause()
{
    if (m_terminate || IsOsThreadExit())
        return false;
    if (IsPaused())
        return true;
    set_paused(true);
    return true;
}

bool Boost_CThread::WaitUntilTerminate(unsigned int ms)
{
    if (!m_thread || !m_thread->joinable())
        return !(m_state & kStateStarted) || IsOsThreadExit();
    // A thread cannot wait for itself to end.
    if (m_thread->get_id() == boost::this_thread::get_id())
        return false;
    return m_thread->try_join_for(boost::chrono::milliseconds(ms));
}

void Boost_CThread::SetPriority(int priority)
{
    m_priorityNumber = priority;
}

void Boost_CThread::forceTerminate()
{
    m_terminate = true;
    set_paused(false);
}

void Boost_CThread::MyThreadProc(void* self)
{
    Boost_CThread* thread = static_cast<Boost_CThread*>(self);
    {
        boost::lock_guard<boost::mutex> launched(thread->m_launchMutex);
    }
    thread->_ThreadProc(self);
}

void Boost_CThread::OnInitInstance()
{
    ThreadBase::OnInitInstance();
    if (m_policy && m_policy->m_policy != -1)
        setMyThreadPriority();
}

int Boost_CThread::OnExitInstance()
{
    return ThreadBase::OnExitInstance();
}
