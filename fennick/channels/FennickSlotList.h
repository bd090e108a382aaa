// The callbacks connected to a channel, each with its context, called in ascending callback
// address. The owner guards the list with its own lock.
#pragma once

#include <functional>
#include <map>

class IDevHandle;
class MyParamInterface;

using FennickSlotCallback = void (*)(IDevHandle* handle, MyParamInterface* param, void* data, void* ctx);

class FennickSlotList {
public:
    // A callback already in the list keeps its first context.
    void connect(FennickSlotCallback cb, void* ctx)
    {
        if (cb)
            m_slots.emplace(cb, ctx);
    }
    void remove(FennickSlotCallback cb) { m_slots.erase(cb); }
    bool empty() const { return m_slots.empty(); }
    size_t size() const { return m_slots.size(); }

    // Calls every callback once, each after the previous one returned. A callback may connect
    // others (those after it in address order are called in this pass) and may even remove
    // callbacks without breaking the walk.
    void callAll(IDevHandle* handle, MyParamInterface* param, void* data)
    {
        for (auto it = m_slots.begin(); it != m_slots.end();) {
            const FennickSlotCallback cb = it->first;
            cb(handle, param, data, it->second);
            it = m_slots.upper_bound(cb);
        }
    }

private:
    std::map<FennickSlotCallback, void*, std::less<FennickSlotCallback>> m_slots;
};
