/*
 * Mutex records forward lock and unlock to a heap-held Boost mutex, or do nothing when they hold
 * none. A guard locks its record when built and unlocks it when destroyed; its own flag keeps the
 * two paired when my_release() and my_acquire() are called in between.
 */
#include "common/sync/BoostMutexGuard.h"

BoostMutex::BoostMutex() : m_mutex(std::make_unique<boost::mutex>()) {}
BoostMutex::~BoostMutex() = default;

void BoostMutex::lock()
{
    if (m_mutex)
        m_mutex->lock();
}

void BoostMutex::unlock()
{
    if (m_mutex)
        m_mutex->unlock();
}

BoostMutexRecursive::BoostMutexRecursive() : m_mutex(std::make_unique<boost::recursive_mutex>()) {}
BoostMutexRecursive::~BoostMutexRecursive() = default;

void BoostMutexRecursive::lock()
{
    if (m_mutex)
        m_mutex->lock();
}

void BoostMutexRecursive::unlock()
{
    if (m_mutex)
        m_mutex->unlock();
}

BoostMutexGuard::BoostMutexGuard(BoostMutex& mutex) : m_mutex(mutex)
{
    my_acquire();
}

BoostMutexGuard::~BoostMutexGuard()
{
    my_release();
}

void BoostMutexGuard::my_acquire()
{
    if (m_locked)
        return;
    m_mutex.lock();
    // Set only after lock() returns, so a lock that throws leaves nothing to release. It becomes
    // true even over a record without a mutex.
    m_locked = true;
}

void BoostMutexGuard::my_release()
{
    if (!m_locked)
        return;
    m_locked = false;
    m_mutex.unlock();
}

BoostMutexRecursiveGuard::BoostMutexRecursiveGuard(BoostMutexRecursive& mutex) : m_mutex(mutex)
{
    my_acquire();
}

BoostMutexRecursiveGuard::~BoostMutexRecursiveGuard()
{
    my_release();
}

void BoostMutexRecursiveGuard::my_acquire()
{
    if (m_locked)
        return;
    m_mutex.lock();
    // The flag covers this guard alone: with two nested guards in one thread, the mutex stays held
    // until both have released.
    m_locked = true;
}

void BoostMutexRecursiveGuard::my_release()
{
    if (!m_locked)
        return;
    m_locked = false;
    m_mutex.unlock();
}
