/*
 * Fills and copies records of fixed-width texts, cutting each text to its field and keeping it
 * zero-terminated.
 */
#include "tolvex/handle/FunDeviceInfo.h"

#include <cstring>

void FunDeviceInfo::copyText(char* field, std::size_t size, const char* text)
{
    // Clearing first supplies the terminator: a 32-byte field takes at most 31 characters. A null
    // text leaves the field empty.
    std::memset(field, 0, size);
    if (text)
        std::memcpy(field, text, strnlen(text, size - 1));
}

FunDeviceInfo& FunDeviceInfo::operator=(const FunDeviceInfo& other)
{
    // Needed because copyText() clears the target before reading the source, so self-assignment
    // would erase every text.
    if (this == &other)
        return *this;
    setText(m_desc1, other.m_desc1);
    setText(m_desc2, other.m_desc2);
    setText(m_desc3, other.m_desc3);
    setText(m_desc4, other.m_desc4);
    setText(m_desc5, other.m_desc5);
    setText(m_className, other.m_className);
    m_reserved1 = other.m_reserved1;
    m_reserved2 = other.m_reserved2;
    m_reserved3 = other.m_reserved3;
    m_bRoot = other.m_bRoot;
    setText(m_text, other.m_text);
    m_funKind = other.m_funKind;
    setText(m_openDeviceStr, other.m_openDeviceStr);
    setText(m_singleInstanceIdStr, other.m_singleInstanceIdStr);
    m_reserved4 = other.m_reserved4;
    return *this;
}

bool FunDeviceInfo::isHidClass() const
{
    // An exact, case-sensitive match; the width only bounds the read.
    return std::strncmp(m_className, "HIDClass", sizeof(m_className)) == 0;
}
