// What the command and message channels have in common beside their queues: the channel's lock,
// the parameter pool that its senders take records from, and the connected callbacks, which are
// added, removed and called under that lock.
#pragma once

#include "common/sync/BoostMutexGuard.h"
#include "fennick/channels/FennickSlotList.h"
#include "fennick/params/MyParamPool.h"

#include <memory>

template <class Interface>
class FennickChannelBase : public Interface {
public:
    void connectSlot(FennickSlotCallback cb, void* ctx) override
    {
        BoostMutexRecursiveGuard guard(m_lock);
        m_slots.connect(cb, ctx);
    }

    void removeSlot(FennickSlotCallback cb) override
    {
        BoostMutexRecursiveGuard guard(m_lock);
        m_slots.remove(cb);
    }

    MyParamPoolInterface* getMyParamPoolInterface() override { return m_pool.get(); }

    // Calls every connected callback with these values (the callback's context last), in
    // ascending callback address.
    void iteratorCallback(IDevHandle* handle, MyParamInterface* param, void* data)
    {
        BoostMutexRecursiveGuard guard(m_lock);
        m_slots.callAll(handle, param, data);
    }

protected:
    FennickChannelBase() = default;

    // The slot-list lock (recursive: a callback may connect others).
    BoostMutexRecursive m_lock;
    // Frees every record it made when it goes.
    std::unique_ptr<MyParamPool> m_pool = std::make_unique<MyParamPool>();
    FennickSlotList m_slots;
};
