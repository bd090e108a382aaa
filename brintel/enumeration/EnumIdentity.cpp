/*
 * Fills the fixed text fields of the identity records and gives the records an order. The memcmp
 * comparisons cover the whole field, so they rely on the bytes behind each text being zero, as
 * copyEnumText leaves them.
 */
#include "brintel/enumeration/EnumIdentity.h"

#include <cstring>

void copyEnumText(char* field, std::size_t size, const char* source)
{
    std::memset(field, 0, size);
    // Size 0 must leave before size - 1 is worked out, as that would wrap to a huge length.
    if (!source || size == 0)
        return;
    // A 256-character field takes at most 255 characters, so its last byte stays zero.
    const std::size_t length = strnlen(source, size - 1);
    std::memcpy(field, source, length);
}

DeviceSingleInstanceId::DeviceSingleInstanceId(const char* id, SysEnumDriverType type) : m_driverType(type)
{
    copyEnumText(m_id, kSize, id);
}

bool operator<(const DeviceSingleInstanceId& a, const DeviceSingleInstanceId& b)
{
    const int order = std::strcmp(a.m_id, b.m_id);
    if (order != 0)
        return order < 0;
    return a.m_driverType < b.m_driverType;
}

EnumVidPidPair::EnumVidPidPair(int32_t vid_, int32_t pid_, const char* text_) : vid(vid_), pid(pid_)
{
    copyEnumText(text, kTextSize, text_);
}

bool operator==(const EnumVidPidPair& a, const EnumVidPidPair& b)
{
    return a.vid == b.vid && a.pid == b.pid && std::memcmp(a.text, b.text, EnumVidPidPair::kTextSize) == 0;
}

bool operator<(const EnumVidPidPair& a, const EnumVidPidPair& b)
{
    if (a.vid != b.vid)
        return a.vid < b.vid;
    if (a.pid != b.pid)
        return a.pid < b.pid;
    return std::memcmp(a.text, b.text, EnumVidPidPair::kTextSize) < 0;
}
