// Helpers of the registry, factory and module tests.
#pragma once

#include "tolvex/factory/IPnpChangeCallback.h"
#include "tolvex/handle/IDevHandle.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// Records what a hot-plug callback hears; hooks run inside the calls, before the call is recorded
// (so what a hook wrote is visible once waitFor has seen the call).
class RecordingCallback : public IPnpChangeCallback {
public:
    struct Event {
        enum Kind { Enum, Add, Remove } kind;
        IDevHandle* handle;     // Add, Remove
        bool presentWhenCalled; // Add, Remove
        std::vector<IDevHandle*> handles;  // Enum: every slot of the array
        int count = 0;                     // Enum
    };

    void notifyEnumDevicesComplete(IDevHandle** handles, int count) override
    {
        Event e{Event::Enum, nullptr, false, {}, count};
        for (int i = 0; i < std::max(count, 10); ++i)  // the answer has at least ten slots
            e.handles.push_back(handles[i]);
        if (onEnum)
            onEnum(handles, count);
        push(e);
    }
    void notifyRemoveDevice_PnpCtrl(IDevHandle* h) override
    {
        const Event e{Event::Remove, h, h->isBusDevExist(), {}, 0};
        if (onRemove)
            onRemove(h);
        push(e);
    }
    void notifyAddDevice_PnpCtrl(IDevHandle* h) override
    {
        const Event e{Event::Add, h, h->isBusDevExist(), {}, 0};
        if (onAdd)
            onAdd(h);
        push(e);
    }
    void onEnterSuspend_PnpCtrl() override {}
    void onResumeSuspend_PnpCtrl() override {}

    std::vector<Event> events() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    int count(Event::Kind kind) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        int n = 0;
        for (const Event& e : m_events)
            n += e.kind == kind ? 1 : 0;
        return n;
    }
    // Waits until at least n events of the kind arrived; false at the deadline.
    bool waitFor(Event::Kind kind, int n, std::chrono::milliseconds limit = std::chrono::seconds(20))
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, limit, [&] {
            int k = 0;
            for (const Event& e : m_events)
                k += e.kind == kind ? 1 : 0;
            return k >= n;
        });
    }
    // The handles of the add (or remove) events, in order.
    std::vector<IDevHandle*> handlesOf(Event::Kind kind) const
    {
        std::vector<IDevHandle*> out;
        for (const Event& e : events())
            if (e.kind == kind)
                out.push_back(e.handle);
        return out;
    }

    std::function<void(IDevHandle**, int)> onEnum;
    std::function<void(IDevHandle*)> onAdd;
    std::function<void(IDevHandle*)> onRemove;

private:
    void push(const Event& e)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_events.push_back(e);
        }
        m_changed.notify_all();
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Event> m_events;
};

// A callback's registration for a scope: unregistered when the scope ends, also when an assertion
// ended the test first, so that nothing is left to call a callback whose object is gone. Declare it
// after its callback. `exists` tells, at the end, whether the registrar is still there (a factory
// closed within the scope took its callbacks along).
template <typename Registrar>
class ScopedRegistration {
public:
    ScopedRegistration(Registrar* registrar, IPnpChangeCallback* cb, bool notifyNow,
                       std::function<bool()> exists = [] { return true; })
        : m_registrar(registrar), m_cb(cb), m_exists(std::move(exists)),
          m_registered(registrar && registrar->registerCallback(cb, notifyNow))
    {
    }
    ScopedRegistration(ScopedRegistration&& other) noexcept
        : m_registrar(other.m_registrar), m_cb(other.m_cb), m_exists(std::move(other.m_exists)),
          m_registered(std::exchange(other.m_registered, false))
    {
    }
    ScopedRegistration(const ScopedRegistration&) = delete;
    ScopedRegistration& operator=(const ScopedRegistration&) = delete;
    ScopedRegistration& operator=(ScopedRegistration&&) = delete;
    ~ScopedRegistration()
    {
        if (m_registered && m_exists())
            m_registrar->unregisterCallback(m_cb);
    }

    // registerCallback's answer.
    bool registered() const { return m_registered; }
    // Unregisters now: unregisterCallback's answer (false when this scope holds no registration).
    bool release()
    {
        if (!std::exchange(m_registered, false))
            return false;
        return m_registrar->unregisterCallback(m_cb);
    }

private:
    Registrar* m_registrar;
    IPnpChangeCallback* m_cb;
    std::function<bool()> m_exists;
    bool m_registered;
};

// Joins a thread when the scope ends, also when an assertion ended the test first.
class JoinAtScopeEnd {
public:
    explicit JoinAtScopeEnd(std::thread& thread) : m_thread(thread) {}
    JoinAtScopeEnd(const JoinAtScopeEnd&) = delete;
    JoinAtScopeEnd& operator=(const JoinAtScopeEnd&) = delete;
    ~JoinAtScopeEnd()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::thread& m_thread;
};

// The path id of a device on bus 1 at a one-level port.
inline std::string pathIdOf(int vid, int pid, unsigned location)
{
    char text[64];
    std::snprintf(text, sizeof text, "USB#VID_%04X&PID_%04X__%X", vid, pid, location);
    return text;
}
