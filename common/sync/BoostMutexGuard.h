// Mutex records and their scope guards.
//
// A queue, map or pool owns a mutex record and takes it for a scope through a guard. A record
// made with BoostMutex::none() (or BoostMutexRecursive::none()) holds no mutex: guards over it
// do nothing, which is how a caller asks for no locking.
#pragma once

#include <boost/thread/mutex.hpp>
#include <boost/thread/recursive_mutex.hpp>

#include <memory>

class BoostMutex {
public:
    // A record with its own mutex.
    BoostMutex();
    // A record without a mutex: locking it does nothing.
    static BoostMutex none() { return BoostMutex(nullptr); }

    BoostMutex(BoostMutex&&) noexcept = default;
    BoostMutex& operator=(BoostMutex&&) noexcept = default;
    BoostMutex(const BoostMutex&) = delete;
    BoostMutex& operator=(const BoostMutex&) = delete;
    ~BoostMutex();

    // The mutex, or null for a record without one.
    boost::mutex* mutex() const { return m_mutex.get(); }

    // Lock and unlock the mutex when the record has one (BasicLockable).
    void lock();
    void unlock();

private:
    explicit BoostMutex(std::nullptr_t) {}
    std::unique_ptr<boost::mutex> m_mutex;
};

class BoostMutexRecursive {
public:
    BoostMutexRecursive();
    static BoostMutexRecursive none() { return BoostMutexRecursive(nullptr); }

    BoostMutexRecursive(BoostMutexRecursive&&) noexcept = default;
    BoostMutexRecursive& operator=(BoostMutexRecursive&&) noexcept = default;
    BoostMutexRecursive(const BoostMutexRecursive&) = delete;
    BoostMutexRecursive& operator=(const BoostMutexRecursive&) = delete;
    ~BoostMutexRecursive();

    boost::recursive_mutex* mutex() const { return m_mutex.get(); }

    void lock();
    void unlock();

private:
    explicit BoostMutexRecursive(std::nullptr_t) {}
    std::unique_ptr<boost::recursive_mutex> m_mutex;
};

// Locks the record's mutex for the guard's scope. A guard over a plain BoostMutex must not be
// taken twice by one thread; my_release() may be called early and is idempotent.
class BoostMutexGuard {
public:
    explicit BoostMutexGuard(BoostMutex& mutex);
    ~BoostMutexGuard();
    BoostMutexGuard(const BoostMutexGuard&) = delete;
    BoostMutexGuard& operator=(const BoostMutexGuard&) = delete;

    // Takes the lock again after my_release(); does nothing while the guard holds it.
    void my_acquire();
    // Gives the lock back when the guard holds it; otherwise does nothing.
    void my_release();
    bool isLocked() const { return m_locked; }

private:
    BoostMutex& m_mutex;
    bool m_locked = false;
};

// The same over a recursive mutex: a thread that holds it may take a second guard.
class BoostMutexRecursiveGuard {
public:
    explicit BoostMutexRecursiveGuard(BoostMutexRecursive& mutex);
    ~BoostMutexRecursiveGuard();
    BoostMutexRecursiveGuard(const BoostMutexRecursiveGuard&) = delete;
    BoostMutexRecursiveGuard& operator=(const BoostMutexRecursiveGuard&) = delete;

    void my_acquire();
    void my_release();
    bool isLocked() const { return m_locked; }

private:
    BoostMutexRecursive& m_mutex;
    bool m_locked = false;
};
