/*
 * Keeps a flag per event and lets threads sleep until a flag is set. The condition object owns the
 * mutex and the condition variable, and its events borrow both by pointer. Setting an event
 * changes its flag under the mutex and wakes all waiters, which test their own flags again. Single
 * waits consume the flag they report, while multiple waits leave it set until resetEvent() or a
 * single wait clears it.
 */
#include "common/sync/ConditionLinux.h"

#include <boost/chrono.hpp>

namespace {

using Clock = boost::chrono::steady_clock;
using Lock = boost::unique_lock<boost::mutex>;

// Time-outs run on the steady clock so that setting the wall clock neither stretches nor cuts
// them short.
Clock::time_point deadlineAfter(unsigned int ms)
{
    return Clock::now() + boost::chrono::milliseconds(ms);
}

} // namespace

void MyOsEvent::setEvent()
{
    {
        // Without the mutex, the flag could change between a waiter's test and its sleep, and that
        // waiter would miss the wake-up.
        BoostMutexGuard guard(*m_mutex);
        m_signaled = true;
    }
    m_cond->notify_all();
}

bool MyOsEvent::isSignaled() const
{
    BoostMutexGuard guard(*m_mutex);
    return m_signaled;
}

ConditionLinux::ConditionLinux() : m_mutex(new BoostMutex()) {}

ConditionLinux::~ConditionLinux()
{
    delete m_mutex;
}

MyOsEvent* ConditionLinux::createEvent()
{
    // The caller owns the event and gives it back through closeHandle(); the condition object
    // keeps no list of its events.
    return new MyOsEvent(&m_cond, m_mutex);
}

void ConditionLinux::closeHandle(MyOsEvent* event)
{
    delete event;
}

void ConditionLinux::setEvent(MyOsEvent* event)
{
    if (event)
        event->setEvent();
}

void ConditionLinux::resetEvent(MyOsEvent* event)
{
    if (!event)
        return;
    BoostMutexGuard guard(*m_mutex);
    event->m_signaled = false;
}

BoostMutex* ConditionLinux::getMutex()
{
    return m_mutex;
}

MyOsEvent* ConditionLinux::waitForSingleObject_1(MyOsEvent* event, unsigned int ms)
{
    if (!event)
        return nullptr;
    Lock lock(*m_mutex->mutex());
    if (ms == MY_WAIT_INFINITE) {
        while (!event->m_signaled)
            m_cond.wait(lock);
    } else {
        // One fixed deadline for the whole loop: wake-ups meant for other events do not restart
        // the time-out.
        const Clock::time_point deadline = deadlineAfter(ms);
        while (!event->m_signaled) {
            // The flag is tested again on time-out, so an event set just as the time ran out still
            // counts.
            if (m_cond.wait_until(lock, deadline) == boost::cv_status::timeout && !event->m_signaled)
                return nullptr;
        }
    }
    // Cleared while the lock is still held, so when two threads wait for the same event, one
    // setEvent() releases just one of them.
    event->m_signaled = false;
    return event;
}

MyOsEvent* ConditionLinux::waitForMultipleObjects_1(int count, MyOsEvent** events, unsigned int ms)
{
    const bool served = (count == 2 || count == 3) && events;
    auto firstSignaled = [&]() -> MyOsEvent* {
        for (int i = 0; i < count; ++i) {
            if (events[i] && events[i]->m_signaled)
                return events[i];
        }
        return nullptr;
    };

    if (ms == MY_WAIT_INFINITE) {
        if (!served)
            return nullptr;
        Lock lock(*m_mutex->mutex());
        for (;;) {
            if (MyOsEvent* found = firstSignaled())
                return found;
            m_cond.wait(lock);
        }
    }

    // Taken before the lock, so time spent waiting for the mutex counts against the time-out.
    const Clock::time_point deadline = deadlineAfter(ms);
    Lock lock(*m_mutex->mutex());
    if (!served) {
        // A wait for the next wake-up of this object or the time-out, whichever comes first.
        m_cond.wait_until(lock, deadline);
        return nullptr;
    }
    if (MyOsEvent* found = firstSignaled())
        return found;
    // There is no loop here: a wake-up for an unrelated event also ends the wait, and null then
    // does not prove that the full time has passed.
    m_cond.wait_until(lock, deadline);
    return firstSignaled();
}

MyOsEvent* ConditionLinux::waitForSingleObject_2(BoostMutex* held, MyOsEvent* event, unsigned int ms)
{
    // Released before the wait takes this object's mutex; if `held` is the one from getMutex(),
    // keeping it would deadlock. An event set in the gap is not lost, because its flag stays set.
    if (held)
        held->unlock();
    MyOsEvent* result = waitForSingleObject_1(event, ms);
    if (held)
        held->lock();
    return result;
}

MyOsEvent* ConditionLinux::waitForMultipleObjects_2(BoostMutex* held, int count, MyOsEvent** events,
                                                    unsigned int ms)
{
    if (held)
        held->unlock();
    MyOsEvent* result = waitForMultipleObjects_1(count, events, ms);
    // Taken again on time-out too, so the caller holds it on every normal return, but what it
    // protects may have changed meanwhile.
    if (held)
        held->lock();
    return result;
}
