/*
 * Expands the constant identity rows into one mutable table, which the lookups scan from start to
 * end. Constructing a MyDeviceVidPidDb completes the channel counts once, under a mutex shared
 * with isInitChCountOk; the lookups and array functions take no lock. getDefaultEnumProductVidPid
 * needs no such object, since the table is filled at compile time.
 */
#include "tolvex/devicedb/DeviceVidPidDbDral.h"

#include "tolvex/handle/IDevHandle.h"

#include <mutex>
#include <utility>

namespace {

struct DralDeviceTable {
    DralDeviceData rows[kDralDeviceRowCount];
};

constexpr DralDeviceData makeRow(const DralDeviceIdRow& r)
{
    return DralDeviceData(r.id.vid, r.id.pid, r.pciSubsystem, r.bus, r.company, r.group,
                          static_cast<DralDevAttributes>(r.attributes));
}

template <std::size_t... I>
constexpr DralDeviceTable buildTable(std::index_sequence<I...>)
{
    // The pack expands in index order, so row n here is row n of kDralDeviceRows.
    return DralDeviceTable{{makeRow(kDralDeviceRows[I])...}};
}

// Built at compile time, so the table is constant-initialised: filled before any dynamic
// initialisation of the process runs.
constexpr DralDeviceTable kBuiltTable = buildTable(std::make_index_sequence<kDralDeviceRowCount>());
DralDeviceTable g_dralDeviceTable = kBuiltTable;

std::mutex g_chCountMutex;

} // namespace

DralDeviceData* const gEnumVidPidArray = g_dralDeviceTable.rows;

bool MyDeviceVidPidDb::m_bInitChCountOk = false;

MyDeviceVidPidDb::MyDeviceVidPidDb()
{
    std::lock_guard<std::mutex> lock(g_chCountMutex);
    // Tested under the lock, so that of two simultaneous first constructions only one changes the
    // rows.
    if (m_bInitChCountOk)
        return;
    for (DralDeviceData& row : g_dralDeviceTable.rows) {
        // An exact comparison, not a bit test: rows with attributes 1 match, while the group 5 row
        // with 5 keeps its count.
        if (row.group == DralDevGroup_Xilinx && row.attributes == DralDevAttr_FourChannel)
            row.chCount = 4;
    }
    m_bInitChCountOk = true;
}

bool MyDeviceVidPidDb::isInitChCountOk()
{
    std::lock_guard<std::mutex> lock(g_chCountMutex);
    return m_bInitChCountOk;
}

bool MyDeviceVidPidDb::isDeviceGroupVidPid(DralDevGroup group, int vid, int pid)
{
    for (const DralDeviceData& row : g_dralDeviceTable.rows) {
        // Several group 5 rows share their ids, so a match does not tell which row it was.
        if (row.group == group && row.vid == vid && row.pid == pid)
            return true;
    }
    return false;
}

bool MyDeviceVidPidDb::isCompnanyDeviceVidPid(DralCompany company, int vid, int pid)
{
    for (const DralDeviceData& row : g_dralDeviceTable.rows) {
        if (row.company == company && row.vid == vid && row.pid == pid)
            return true;
    }
    return false;
}

int MyDeviceVidPidDb::getDeviceDataBaseArray(DralDeviceData** out, int max)
{
    if (!out || max <= 0)
        return 0;
    int n = 0;
    while (n < max && n < kEnumVidPidArrayCount) {
        // Points into the table itself, so a write through it changes what later lookups see.
        out[n] = &g_dralDeviceTable.rows[n];
        ++n;
    }
    return n;
}

int getDefaultEnumProductVidPid(EnumVidPidPair* out, int max)
{
    if (!out || max == 0)
        return kEnumVidPidArrayCount;
    int n = 0;
    while (n < max && n < kEnumVidPidArrayCount) {
        out[n] = g_dralDeviceTable.rows[n];
        ++n;
    }
    return n;
}

bool isHardwareSeries_Mdin(IDevHandle* h)
{
    if (!h)
        return false;
    // Evaluation stops at the first series that matches.
    return h->isDeviceGroup(DralDevGroup_Qm820, DralDevAttr_MdinSeriesA) ||
           h->isDeviceGroup(DralDevGroup_Qm820, DralDevAttr_MdinSeriesB) ||
           h->isDeviceGroup(DralDevGroup_Qm820, DralDevAttr_MdinSeriesC);
}
