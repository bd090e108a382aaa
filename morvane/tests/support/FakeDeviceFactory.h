// A device factory for tests of the device bag: handles made by the test, registered and
// announced by hand, the callbacks called under a recursive registry lock as libTolvex does.
#pragma once

#include "tolvex/factory/IDeviceFactory.h"
#include "tolvex/factory/IPnpChangeCallback.h"
#include "tolvex/handle/IDevHandle.h"

#include <algorithm>
#include <mutex>
#include <vector>

class FakeDeviceFactory final : public IDeviceFactory {
public:
    // The registration answer's array has at least this many slots, as libTolvex's has.
    static constexpr size_t kAnswerMinSlots = 10;

    bool registerCallback(IPnpChangeCallback* cb, bool notifyNow) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_registry);
        if (std::find(m_callbacks.begin(), m_callbacks.end(), cb) != m_callbacks.end())
            return false;
        m_callbacks.push_back(cb);
        if (notifyNow) {
            std::vector<IDevHandle*> all(m_devices);
            all.resize(std::max(all.size(), kAnswerMinSlots), nullptr);
            cb->notifyEnumDevicesComplete(all.data(), static_cast<int>(m_devices.size()));
        }
        return true;
    }
    bool unregisterCallback(IPnpChangeCallback* cb) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_registry);
        auto found = std::find(m_callbacks.begin(), m_callbacks.end(), cb);
        if (found == m_callbacks.end())
            return false;
        m_callbacks.erase(found);
        return true;
    }
    int getSupportedDeviceArray(IDevHandle** out, int max) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_registry);
        int n = 0;
        for (IDevHandle* h : m_devices) {
            if (n >= max)
                break;
            out[n++] = h;
        }
        return n;
    }
    void retrieveDevicesInitData() override {}
    IDevHandle* getDummyDevHandle() override { return nullptr; }
    IDevHandle* getPlayFileDevHandle() override { return nullptr; }
    int getSysDeviceVidPidIndex(IDevHandle*) override { return 0; }
    void onApQueryCloseReceived() override {}
    void peekOsMsg() override {}
    void createPnpMsgQueue() override {}
    void deletePnpMsgQueue() override {}

    // Registers a device without announcing it (as the first scan does).
    void registerSilently(IDevHandle* handle)
    {
        std::lock_guard<std::recursive_mutex> lock(m_registry);
        if (std::find(m_devices.begin(), m_devices.end(), handle) == m_devices.end())
            m_devices.push_back(handle);
    }
    // The device arrives (or returns): present, registered, announced.
    void arrive(IDevHandle* handle)
    {
        std::lock_guard<std::recursive_mutex> lock(m_registry);
        // Presence is set before the callbacks run, so a callback that checks it already sees the
        // device as there.
        handle->setBusDevExist(true);
        // Takes the lock a second time on the same thread, which the recursive mutex permits. A
        // returning handle is already listed and is not added twice.
        registerSilently(handle);
        // The loop walks the live list, so a callback must not register or unregister callbacks
        // from inside the notification.
        for (IPnpChangeCallback* cb : m_callbacks)
            cb->notifyAddDevice_PnpCtrl(handle);
    }
    // The device leaves: not present, announced; its handle stays registered.
    void leave(IDevHandle* handle)
    {
        std::lock_guard<std::recursive_mutex> lock(m_registry);
        // Only the flag changes: the handle still counts in getSupportedDeviceArray after the
        // device has left.
        handle->setBusDevExist(false);
        for (IPnpChangeCallback* cb : m_callbacks)
            cb->notifyRemoveDevice_PnpCtrl(handle);
    }
    size_t callbackCount()
    {
        std::lock_guard<std::recursive_mutex> lock(m_registry);
        return m_callbacks.size();
    }

private:
    std::recursive_mutex m_registry;
    std::vector<IPnpChangeCallback*> m_callbacks;
    // Handles are borrowed and never deleted here, so the test must keep them alive while the
    // factory is in use.
    std::vector<IDevHandle*> m_devices;
};
