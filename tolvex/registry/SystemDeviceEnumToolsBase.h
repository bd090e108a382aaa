// The device registry: one handle per USB device seen since the factory started, and the list of
// callbacks that hear of devices arriving and leaving.
//
// The registry lock (recursive) guards the device map and the callback list; the callbacks run
// with it held, one after another. The loaded-settings list has a lock of its own, so the settings
// can be written while a callback holds the registry lock. The match table and the software-driver
// table are written by the constructor only. Handles stay until the registry is destroyed.
#pragma once

#include "common/sync/BoostMutexGuard.h"
#include "tolvex/config/ApGlobalConfig.h"
#include "tolvex/devicedb/EnumVidPidPair.h"
#include "tolvex/registry/ISystemDeviceEnumTools.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

class DeviceEnumInfo;
class DeviceVidPidDbInterface;
class IPnpChangeCallback;
class ITimerToolsInterface;

class SystemDeviceEnumToolsBase : public ISystemDeviceEnumTools {
public:
    using CallbackMap = std::map<void*, IPnpChangeCallback*>;

    // The 800 ms settle of an arrival, then up to 21 lookups 100 ms apart.
    static constexpr int kSettleMs = 800;
    static constexpr int kRetryMs = 100;
    static constexpr int kRetryCount = 21;
    // The registration answer's array has at least this many slots.
    static constexpr size_t kEnumAnswerMinSlots = 10;
    // Rows read from the device table for the match table.
    static constexpr int kMatchTableRows = 100;

    // With pairs and count, one match-table entry per pair; without (or count 0), one per row of
    // the device table. Timer tools and device table come from the record.
    SystemDeviceEnumToolsBase(EnumVidPidPair* pairs, int count, IApGlobalConfig* cfg);
    // Writes the settings of every loaded handle, then deletes every handle.
    ~SystemDeviceEnumToolsBase() override;
    SystemDeviceEnumToolsBase(const SystemDeviceEnumToolsBase&) = delete;
    SystemDeviceEnumToolsBase& operator=(const SystemDeviceEnumToolsBase&) = delete;

    int getCurrentDeviceEnumInfoArray(IDevHandle** out, int max) override;
    IDevHandle* getDeviceEnumInfoFromMyDevPathId(const char* pathId) override;

    // False when cb is registered already; otherwise adds it and, with notifyNow, answers with
    // notifyEnumDevicesComplete carrying every registered device in registry order (also for no
    // device) before returning true.
    bool registerCallback(IPnpChangeCallback* cb, bool notifyNow);
    bool unregisterCallback(IPnpChangeCallback* cb);
    CallbackMap* getCallbackMap() { return &m_callbacks; }

    void addProductVidPid(EnumVidPidPair* pairs, int count);
    void addEnumVidPid(int vid, int pid, DralDeviceBusType bus);
    // A software driver, or ids in the text that a match-table entry has.
    bool isMatchEnumVidPid(std::string path);
    bool isMySwDriver(std::string name);
    bool getMySwDriver(std::string name, int& vid, int& pid);

    // Keeps an existing entry; loads the handle's settings. The registry takes the handle.
    void insertDeviceToEnumInfoMap(std::string key, DeviceEnumInfo* handle);
    // The 0-based index of h among the registered devices with its ids (USB) or its ids and
    // series text (other buses); for an unregistered handle the number of matches minus one.
    int getSysDeviceVidPidIndex(IDevHandle* h);

    // Per-device ini settings (DeviceIniSettings), through the record's store.
    std::string getSaveIniString(DeviceEnumInfo* h);
    void readDeviceInitData(DeviceEnumInfo* h);
    void writeDeviceInitData(DeviceEnumInfo* h);
    // Loads every registered handle; only these are written back.
    void retrieveDevicesInitData();
    // Writes the loaded handles in registry order. Takes only the loaded-settings lock.
    void saveDevicesInitData();
    bool isDeviceInitDataLoaded(DeviceEnumInfo* h);

    size_t getMatchTableSize() const { return m_matchTable.size(); }
    ITimerToolsInterface* getTimerTools() const { return m_timer; }
    DeviceVidPidDbInterface* getDevVidPidDb() const { return m_db; }

protected:
    // Calls fn(cb) for every callback registered now, in list order, skipping one that a callback
    // before it has unregistered. Under the registry lock.
    template <typename Fn>
    void forEachCallback(Fn fn);

    std::map<EnumVidPidPair, EnumVidPidPair> m_matchTable;
    CallbackMap m_callbacks;
    std::map<std::string, DeviceEnumInfo*> m_devices;
    IApGlobalConfig* m_config;
    ITimerToolsInterface* m_timer;
    DeviceVidPidDbInterface* m_db;
    BoostMutexRecursive m_lock;
    std::map<std::string, EnumVidPidPair> m_swDrivers;
    // The handles whose settings were loaded, by single-instance id (registry order).
    std::map<std::string, DeviceEnumInfo*> m_loaded;
    mutable std::mutex m_loadedMutex;

private:
    std::unique_ptr<ITimerToolsInterface> m_ownTimer;  // when the record has none
};

template <typename Fn>
void SystemDeviceEnumToolsBase::forEachCallback(Fn fn)
{
    const CallbackMap snapshot = m_callbacks;
    for (const auto& entry : snapshot) {
        if (m_callbacks.count(entry.first))
            fn(entry.second);
    }
}
