#include "tolvex/registry/SystemDeviceEnumToolsBase.h"

#include "common/text/MyStringTools.h"
#include "common/timer/TimerToolsLinux.h"
#include "tolvex/devicedb/DeviceVidPidDbDral.h"
#include "tolvex/factory/IPnpChangeCallback.h"
#include "tolvex/handle/DeviceEnumInfo.h"
#include "tolvex/names/DeviceNameTools.h"
#include "tolvex/settings/DeviceIniSettings.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The software driver of the table: a device-interface class and the ids it stands for.
constexpr const char* kSwDriverClass = "{806045A0-A284-4DA8-BBC5-67C3EC2EC7B9}";

// Used on both sides of the software-driver comparison, so letter case does not matter there.
std::string upper(std::string text)
{
    MyStringTools::toUpperCase(text);
    return text;
}

}  // namespace

SystemDeviceEnumToolsBase::SystemDeviceEnumToolsBase(EnumVidPidPair* pairs, int count, IApGlobalConfig* cfg)
    : m_config(cfg), m_timer(cfg ? cfg->m_timerTools : nullptr), m_db(cfg ? cfg->m_devVidPidDb : nullptr)
{
    // Arrival handling sleeps through m_timer, so it must be set even when there is no config or
    // the config has no timer.
    if (!m_timer) {
        m_ownTimer = std::make_unique<TimerToolsLinux>();
        m_timer = m_ownTimer.get();
    }
    addProductVidPid(pairs, count);
    // Lets a path that holds this class text be accepted, and given these ids, without vid and pid
    // in the text.
    m_swDrivers[kSwDriverClass] =
        EnumVidPidPair(kDralXilinxMaker1.vid, kDralXilinxMaker1.pid, nullptr, DralDeviceBusType_Pci);
}

SystemDeviceEnumToolsBase::~SystemDeviceEnumToolsBase()
{
    // Must come before the handles are deleted, since m_loaded points to the same objects.
    saveDevicesInitData();
    BoostMutexRecursiveGuard guard(m_lock);
    for (auto& entry : m_devices)
        delete entry.second;
    m_devices.clear();
    m_callbacks.clear();
}

// Three cases: pairs with a positive count add just those pairs; pairs with a negative count add
// nothing; null pairs or a count of 0 fall back to the device table, up to kMatchTableRows rows.
void SystemDeviceEnumToolsBase::addProductVidPid(EnumVidPidPair* pairs, int count)
{
    if (pairs && count > 0) {
        for (int i = 0; i < count; ++i)
            addEnumVidPid(pairs[i].vid, pairs[i].pid, pairs[i].busType);
        return;
    }
    if (pairs && count < 0)
        return;
    std::vector<EnumVidPidPair> rows(kMatchTableRows);
    const int n = getDefaultEnumProductVidPid(rows.data(), kMatchTableRows);
    for (int i = 0; i < n; ++i)
        addEnumVidPid(rows[i].vid, rows[i].pid, rows[i].busType);
}

void SystemDeviceEnumToolsBase::addEnumVidPid(int vid, int pid, DralDeviceBusType bus)
{
    EnumVidPidPair entry;
    entry.vid = vid;
    entry.pid = pid;
    entry.busType = bus;
    m_matchTable.emplace(entry, entry);  // an equal entry stays as it is
}

// The software-driver test comes first because such a name need not contain ids. The bus type read
// from the text plays no part in the match.
bool SystemDeviceEnumToolsBase::isMatchEnumVidPid(std::string path)
{
    if (isMySwDriver(path))
        return true;
    int vid = 0;
    int pid = 0;
    DralDeviceBusType bus = DralDeviceBusType_None;
    if (!DeviceNameTools::vidPidStringToHexValue(path, vid, pid, bus))
        return false;
    for (const auto& entry : m_matchTable) {
        if (entry.second.vid == vid && entry.second.pid == pid)
            return true;
    }
    return false;
}

bool SystemDeviceEnumToolsBase::isMySwDriver(std::string name)
{
    int vid = 0;
    int pid = 0;
    return getMySwDriver(std::move(name), vid, pid);
}

// Finds the key anywhere in the name, ignoring case. vid and pid are written only when the result
// is true.
bool SystemDeviceEnumToolsBase::getMySwDriver(std::string name, int& vid, int& pid)
{
    const std::string text = upper(std::move(name));
    for (const auto& entry : m_swDrivers) {
        const std::string key = upper(entry.first);
        if (key.empty() || text.find(key) != std::string::npos) {
            vid = entry.second.vid;
            pid = entry.second.pid;
            return true;
        }
    }
    return false;
}

// The pointers stay owned by the registry. With 12 handles and a max of 10, the first 10 in key
// order are returned and the result is 10.
int SystemDeviceEnumToolsBase::getCurrentDeviceEnumInfoArray(IDevHandle** out, int max)
{
    if (!out || max <= 0)
        return 0;
    BoostMutexRecursiveGuard guard(m_lock);
    int n = 0;
    for (const auto& entry : m_devices) {
        if (n >= max)
            break;
        out[n++] = entry.second;
    }
    return n;
}

IDevHandle* SystemDeviceEnumToolsBase::getDeviceEnumInfoFromMyDevPathId(const char* pathId)
{
    if (!pathId)
        return nullptr;
    BoostMutexRecursiveGuard guard(m_lock);
    for (const auto& entry : m_devices) {
        if (std::strcmp(entry.second->getRootDeviceOpenDeviceStr(), pathId) == 0)
            return entry.second;
    }
    return nullptr;
}

bool SystemDeviceEnumToolsBase::registerCallback(IPnpChangeCallback* cb, bool notifyNow)
{
    if (!cb)
        return false;
    BoostMutexRecursiveGuard guard(m_lock);
    if (!m_callbacks.emplace(cb, cb).second)
        return false;
    if (notifyNow) {
        // Every registered device: one left out would never get a notice until it is replugged.
        // At least the ten slots callers have always been given, the unused ones null.
        std::vector<IDevHandle*> handles(std::max<size_t>(m_devices.size(), kEnumAnswerMinSlots), nullptr);
        const int n = getCurrentDeviceEnumInfoArray(handles.data(), static_cast<int>(handles.size()));
        cb->notifyEnumDevicesComplete(handles.data(), n);
    }
    return true;
}

bool SystemDeviceEnumToolsBase::unregisterCallback(IPnpChangeCallback* cb)
{
    BoostMutexRecursiveGuard guard(m_lock);
    return m_callbacks.erase(cb) > 0;
}

// Ownership passes with the call. If the key is taken the new handle is deleted, so the caller
// must not use its pointer afterwards without looking it up.
void SystemDeviceEnumToolsBase::insertDeviceToEnumInfoMap(std::string key, DeviceEnumInfo* handle)
{
    if (!handle)
        return;
    BoostMutexRecursiveGuard guard(m_lock);
    auto inserted = m_devices.emplace(key, handle);
    if (!inserted.second) {
        delete handle;  // the registry's entry stays; the newcomer is not kept
        return;
    }
    readDeviceInitData(handle);
}

// Counts matching handles in key order up to and including h itself. With USB devices A, B and C,
// where A and C share their ids, A gets 0 and C gets 1. An unregistered handle with no match gets
// -1.
int SystemDeviceEnumToolsBase::getSysDeviceVidPidIndex(IDevHandle* h)
{
    if (!h)
        return -1;
    BoostMutexRecursiveGuard guard(m_lock);
    const bool usb = h->getDeviceBusType() == DralDeviceBusType_Usb;
    const std::string series = h->getSeriesStr();
    const std::string own = h->getDevMutexSingleInstanceIdStr();
    int index = -1;
    for (const auto& entry : m_devices) {
        DeviceEnumInfo* e = entry.second;
        if (e->getVid() == h->getVid() && e->getPid() == h->getPid() && (usb || series == e->getSeriesStr()))
            ++index;
        // Tested after the count, so the handle's own entry is already included.
        if (own == e->getDevMutexSingleInstanceIdStr())
            return index;
    }
    return index;
}

std::string SystemDeviceEnumToolsBase::getSaveIniString(DeviceEnumInfo* h)
{
    return DeviceIniSettings::getSaveIniString(h);
}

// Does nothing without a settings store. Repeated calls read the settings again, but the first
// handle noted under an id stays the one that is saved.
void SystemDeviceEnumToolsBase::readDeviceInitData(DeviceEnumInfo* h)
{
    if (!h || !m_config || !m_config->m_storageDb)
        return;
    BoostMutexRecursiveGuard guard(m_lock);
    DeviceIniSettings::readDeviceInitData(m_config->m_storageDb, h);
    std::lock_guard<std::mutex> loaded(m_loadedMutex);
    m_loaded.emplace(h->getDevMutexSingleInstanceIdStr(), h);
}

void SystemDeviceEnumToolsBase::writeDeviceInitData(DeviceEnumInfo* h)
{
    if (!h || !m_config || !m_config->m_storageDb)
        return;
    DeviceIniSettings::writeDeviceInitData(m_config->m_storageDb, h);
}

// Holds the lock over the whole walk; readDeviceInitData takes it again, which the recursive mutex
// allows.
void SystemDeviceEnumToolsBase::retrieveDevicesInitData()
{
    BoostMutexRecursiveGuard guard(m_lock);
    for (const auto& entry : m_devices)
        readDeviceInitData(entry.second);
}

// Must not take m_lock in here: readDeviceInitData takes the two locks in the other order, and the
// threads could deadlock.
void SystemDeviceEnumToolsBase::saveDevicesInitData()
{
    std::lock_guard<std::mutex> guard(m_loadedMutex);
    for (const auto& entry : m_loaded)
        writeDeviceInitData(entry.second);
}

// Compares the pointer too, so another handle with the same id does not count as loaded.
bool SystemDeviceEnumToolsBase::isDeviceInitDataLoaded(DeviceEnumInfo* h)
{
    if (!h)
        return false;
    std::lock_guard<std::mutex> guard(m_loadedMutex);
    auto it = m_loaded.find(h->getDevMutexSingleInstanceIdStr());
    return it != m_loaded.end() && it->second == h;
}
