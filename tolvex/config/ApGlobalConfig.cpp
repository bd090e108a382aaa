/*
 * Checks at compile time that the configuration record stays plain, and implements the bounded
 * copy behind its text setters.
 */
#include "tolvex/config/ApGlobalConfig.h"

#include <cstring>
#include <type_traits>

static_assert(!std::is_polymorphic<ApGlobalConfig>::value, "a plain record");
static_assert(std::is_standard_layout<ApGlobalConfig>::value, "a plain record");
static_assert(std::is_trivially_copyable<ApGlobalConfig>::value, "copied field by field");

bool ApGlobalConfig::copyText(char* field, std::size_t size, const char* text)
{
    std::memset(field, 0, size);
    if (!text)
        return true;
    std::size_t len = strnlen(text, size);
    // A text that exactly fills the field counts as cut: 512 characters in 512 bytes keep 511.
    bool whole = len < size;
    if (!whole)
        len = size - 1;
    std::memcpy(field, text, len);
    return whole;
}
