/*
 * Orders device identities; comparing the whole series field works because copyUpper zero-fills
 * what the text leaves over.
 */
#include "tolvex/devicedb/EnumVidPidPair.h"

#include <cstring>

bool operator<(const EnumVidPidPair& a, const EnumVidPidPair& b)
{
    if (a.vid != b.vid)
        return a.vid < b.vid;
    if (a.pid != b.pid)
        return a.pid < b.pid;
    return std::memcmp(a.seriesStr, b.seriesStr, EnumVidPidPair::kSeriesSize) < 0;
}
