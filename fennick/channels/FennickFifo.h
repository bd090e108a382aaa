// The queue inside every channel: unbounded, first in, first out (new items at the front, the
// oldest taken from the back). Each operation holds the lock that the queue's owner names.
#pragma once

#include "common/sync/BoostMutexGuard.h"

#include <deque>
#include <utility>

template <typename T>
class FennickFifo {
public:
    explicit FennickFifo(BoostMutexRecursive& lock) : m_lock(lock) {}
    FennickFifo(const FennickFifo&) = delete;
    FennickFifo& operator=(const FennickFifo&) = delete;

    void push(T item)
    {
        BoostMutexRecursiveGuard guard(m_lock);
        m_items.push_front(std::move(item));
    }

    // Takes the oldest item into `out`; false (out unchanged) when the queue is empty.
    bool take(T& out)
    {
        BoostMutexRecursiveGuard guard(m_lock);
        if (m_items.empty())
            return false;
        out = std::move(m_items.back());
        m_items.pop_back();
        return true;
    }

    void clear()
    {
        BoostMutexRecursiveGuard guard(m_lock);
        m_items.clear();
    }

    size_t size()
    {
        BoostMutexRecursiveGuard guard(m_lock);
        return m_items.size();
    }

private:
    BoostMutexRecursive& m_lock;
    std::deque<T> m_items;
};
