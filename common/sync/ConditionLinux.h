// Event objects on top of one mutex and one condition variable.
//
// Events are made from a condition object, set and reset by one thread and waited for by another,
// singly or two or three at a time. Every event of one condition object shares its condition
// variable, so any setEvent() wakes every waiter of that object; each waiter re-tests its events.
// An event must not be closed while a thread waits for it, and the condition object must outlive
// its events' waiters.
#pragma once

#include "common/sync/BoostMutexGuard.h"

#include <boost/thread/condition_variable.hpp>

// Time-out value meaning "wait without a time limit".
constexpr unsigned int MY_WAIT_INFINITE = 0xFFFFFFFFu;

// A manual-reset event made by IConditionBase::createEvent(). Only a single-event wait clears the
// flag it reports.
class MyOsEvent {
public:
    MyOsEvent(boost::condition_variable* cond, BoostMutex* mutex) : m_cond(cond), m_mutex(mutex) {}
    MyOsEvent(const MyOsEvent&) = delete;
    MyOsEvent& operator=(const MyOsEvent&) = delete;

    // Sets the flag under the owner's mutex, then wakes every waiter of the owner.
    void setEvent();
    // The flag, read under the owner's mutex.
    bool isSignaled() const;

private:
    friend class ConditionLinux;
    boost::condition_variable* m_cond;
    BoostMutex* m_mutex;
    bool m_signaled = false;
};

class IConditionBase {
public:
    virtual ~IConditionBase() = default;

    // A new, not signalled event bound to this object.
    virtual MyOsEvent* createEvent() = 0;
    // Deletes the event; null is ignored.
    virtual void closeHandle(MyOsEvent* event) = 0;
    // Sets / clears the event; null is ignored.
    virtual void setEvent(MyOsEvent* event) = 0;
    virtual void resetEvent(MyOsEvent* event) = 0;
    virtual BoostMutex* getMutex() = 0;

    // Waits until the event is signalled, clears it and returns it; null on time-out.
    virtual MyOsEvent* waitForSingleObject_1(MyOsEvent* event, unsigned int ms) = 0;
    // Waits for the first signalled of 2 or 3 events (array order); the flags stay as they are.
    // With a time-out the wait ends at the first wake-up of this object (any setEvent) and
    // answers the first signalled event or null. Other counts answer null: at once without a
    // time limit, else after the time-out or the next wake-up.
    virtual MyOsEvent* waitForMultipleObjects_1(int count, MyOsEvent** events, unsigned int ms) = 0;
    // The same, releasing the caller's `held` mutex (when it has one) for the wait.
    virtual MyOsEvent* waitForSingleObject_2(BoostMutex* held, MyOsEvent* event, unsigned int ms) = 0;
    virtual MyOsEvent* waitForMultipleObjects_2(BoostMutex* held, int count, MyOsEvent** events,
                                                unsigned int ms) = 0;
};

class ConditionBase : public IConditionBase {
public:
    ~ConditionBase() override = default;
};

class ConditionLinux : public ConditionBase {
public:
    ConditionLinux();
    ~ConditionLinux() override;
    ConditionLinux(const ConditionLinux&) = delete;
    ConditionLinux& operator=(const ConditionLinux&) = delete;

    MyOsEvent* createEvent() override;
    void closeHandle(MyOsEvent* event) override;
    void setEvent(MyOsEvent* event) override;
    void resetEvent(MyOsEvent* event) override;
    BoostMutex* getMutex() override;

    MyOsEvent* waitForSingleObject_1(MyOsEvent* event, unsigned int ms) override;
    MyOsEvent* waitForMultipleObjects_1(int count, MyOsEvent** events, unsigned int ms) override;
    MyOsEvent* waitForSingleObject_2(BoostMutex* held, MyOsEvent* event, unsigned int ms) override;
    MyOsEvent* waitForMultipleObjects_2(BoostMutex* held, int count, MyOsEvent** events,
                                        unsigned int ms) override;

private:
    BoostMutex* m_mutex;
    boost::condition_variable m_cond;
};
