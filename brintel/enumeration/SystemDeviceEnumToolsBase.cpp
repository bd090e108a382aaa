/*
 * Keeps a table of supported id pairs and a registry of device records, and hands out records as
 * an array or by root path. The constructor fills the table, from the default rows when given
 * none. One mutex guards both containers while a method reads or extends them. The record pointers
 * handed out stay in use after the lock is released, but the registry still owns them and the
 * destructor deletes them.
 */
#include "brintel/enumeration/SystemDeviceEnumToolsBase.h"

#include "brintel/devicedb/DeviceNameDb.h"

#include <array>
#include <cstring>

namespace {

// The rows, made on first use (also from other static initialisers).
const EnumVidPidPair* defaultRows()
{
    static const auto rows = [] {
        std::array<EnumVidPidPair, kDefaultProductVidPidCount> table{};
        const DeviceNameDbList list = DeviceNameDb::defaultEnumTable();
        for (std::size_t i = 0; i < list.count && i < table.size(); ++i)
            table[i] = EnumVidPidPair(list.rows[i].vid, list.rows[i].pid);
        return table;
    }();
    return rows.data();
}

} // namespace

const EnumVidPidPair* const gEnumVidPidArray = defaultRows();

// A null out asks for the row count; otherwise at most max rows are copied, and a negative max
// counts as 0. Reading defaultRows() rather than gEnumVidPidArray keeps this usable during static
// initialisation, when that pointer may not be set yet.
int getDefaultProductVidPid(EnumVidPidPair* out, int max)
{
    if (!out)
        return kDefaultProductVidPidCount;
    const int n = max < 0 ? 0 : (max < kDefaultProductVidPidCount ? max : kDefaultProductVidPidCount);
    for (int i = 0; i < n; ++i)
        out[i] = defaultRows()[i];
    return n;
}

SystemDeviceEnumToolsBase::SystemDeviceEnumToolsBase(EnumVidPidPair* table, int count,
                                                     UIPnpChangeCallback* callback, IPnpDevHwCtrl*,
                                                     ITimerToolsInterface* timer)
    : m_callback(callback), m_timer(timer)
{
    addProductVidPid(table, count);
}

SystemDeviceEnumToolsBase::~SystemDeviceEnumToolsBase()
{
    // No lock is taken, so no other thread may still be using the object, and record pointers
    // handed out earlier become invalid here.
    for (auto& entry : m_registry)
        delete entry.second;
}

// addEnumVidPid takes the lock once per row, so this method must not hold it: one thread can't
// lock a std::mutex twice.
void SystemDeviceEnumToolsBase::addProductVidPid(EnumVidPidPair* table, int count)
{
    if (!table) {
        EnumVidPidPair rows[50];
        const int n = getDefaultProductVidPid(rows, 50);
        for (int i = 0; i < n; ++i)
            addEnumVidPid(rows[i].vid, rows[i].pid);
        return;
    }
    for (int i = 0; i < count; ++i)
        addEnumVidPid(table[i].vid, table[i].pid);
}

void SystemDeviceEnumToolsBase::addEnumVidPid(int vid, int pid)
{
    const EnumVidPidPair pair(vid, pid);
    std::lock_guard<std::mutex> lock(m_registryMutex);
    m_supportedPairs.emplace(pair, pair);
}

int SystemDeviceEnumToolsBase::getSupportedPairCount() const
{
    std::lock_guard<std::mutex> lock(m_registryMutex);
    return static_cast<int>(m_supportedPairs.size());
}

int SystemDeviceEnumToolsBase::getRegistrySize() const
{
    std::lock_guard<std::mutex> lock(m_registryMutex);
    return static_cast<int>(m_registry.size());
}

int SystemDeviceEnumToolsBase::getCurrentDeviceEnumInfoArray(IDevicesEnumInfoInterface** out, int max)
{
    if (!out)
        return 0;
    std::lock_guard<std::mutex> lock(m_registryMutex);
    int n = 0;
    for (auto& entry : m_registry) {
        if (n >= max)
            break;
        out[n++] = entry.second;
    }
    return n;
}

IDevicesEnumInfoInterface* SystemDeviceEnumToolsBase::getDeviceEnumInfoFromMyDevPathId(const char* pathId)
{
    if (!pathId)
        return nullptr;
    std::lock_guard<std::mutex> lock(m_registryMutex);
    for (auto& entry : m_registry) {
        // For a DevicesEnumInfo record with one function this compares that function's m_myPath,
        // otherwise the root instance id. Letter case counts, unlike in isEqualSysTolvexPath.
        if (std::strcmp(entry.second->getMyRootDevicePathIdStr(), pathId) == 0)
            return entry.second;
    }
    return nullptr;
}
