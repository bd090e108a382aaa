/*
 * Implements reference counting, text creation and export, and UUID access for
 * CoreFoundation-style references. Untyped references are cast back to CFObject, whose atomic
 * count and immortal flag decide its lifetime and whose virtual describe() supplies the text
 * CFShow writes. Text is checked against its encoding before a string object is built, and the
 * object keeps the bytes as UTF-8 beside a UTF-16 length computed once.
 */
#include "platform/iokit/CFObjects.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

CFObject* object(CFTypeRef ref)
{
    // The cast checks nothing, so ref must be null or point to a CFObject. Constness is dropped
    // because retain and release change the count through const references.
    return const_cast<CFObject*>(static_cast<const CFObject*>(ref));
}

// The number of UTF-16 units of valid UTF-8 text, -1 when the text is not valid UTF-8
// (overlong forms, surrogates and values above U+10FFFF included).
CFIndex utf16LengthOfUtf8(const std::string& s)
{
    CFIndex units = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* end = p + s.size();
    while (p < end) {
        const unsigned char c = *p;
        int extra;
        uint32_t cp;
        if (c < 0x80) {
            extra = 0;
            cp = c;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return -1;
        }
        // Keeps p[i] below within the text: a lone 0xC3 as the last byte has extra 1 and one byte
        // left, so it is refused.
        if (end - p <= extra)
            return -1;
        for (int i = 1; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return -1;
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        static const uint32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
        // Indexed by continuation bytes, kMin exposes overlong forms: C0 80 decodes to 0, below
        // the 0x80 a two-byte form must reach.
        if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return -1;
        // F0 9F 98 80 decodes to 0x1F600, so it adds two units and p moves four bytes.
        units += cp >= 0x10000 ? 2 : 1;
        p += extra + 1;
    }
    return units;
}

bool isAscii(const std::string& s)
{
    for (unsigned char c : s) {
        if (c > 0x7F)
            return false;
    }
    return true;
}

}  // namespace

std::string CFObject::describe() const
{
    char text[64];
    std::snprintf(text, sizeof text, "<CFType %p>", static_cast<const void*>(this));
    return text;
}

CFStringObject::CFStringObject(std::string text) : utf8(std::move(text))
{
    // Stays -1 for invalid UTF-8, which is why CFStringCreateWithCString validates before
    // constructing.
    utf16Length = utf16LengthOfUtf8(utf8);
}

std::string CFDictionaryObject::describe() const
{
    std::string out = "{";
    for (const auto& kv : values) {
        // The opening brace alone has size 1, so only later entries get a separator.
        if (out.size() > 1)
            out += ", ";
        out += kv.first + " = " + kv.second;
    }
    return out + "}";
}

std::string CFUUIDObject::describe() const
{
    const UInt8* b = &bytes.byte0;
    char text[40];
    // 32 hex digits, 4 hyphens and the terminator take 37 of the 40 bytes.
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                  b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                  b[14], b[15]);
    return text;
}

CFTypeRef CFRetain(CFTypeRef ref)
{
    CFObject* obj = object(ref);
    // Relaxed order suffices, since the caller's own reference already keeps the object alive.
    if (obj && !obj->immortal)
        obj->refs.fetch_add(1, std::memory_order_relaxed);
    return ref;
}

void CFRelease(CFTypeRef ref)
{
    CFObject* obj = object(ref);
    if (!obj || obj->immortal)
        return;
    // fetch_sub returns the count before the decrement, so 1 means this was the last reference.
    // The acquire-release order makes other threads' earlier writes to the object visible before
    // its deletion.
    if (obj->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete obj;
}

CFIndex CFGetRetainCount(CFTypeRef ref)
{
    const CFObject* obj = object(ref);
    return obj ? obj->refs.load() : 0;
}

void CFShow(CFTypeRef ref)
{
    const CFObject* obj = object(ref);
    std::string line = obj ? obj->describe() : std::string("(null)");
    line += '\n';
    // One write, so that lines of different threads do not mix.
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

CFStringRef CFStringCreateWithCString(CFAllocatorRef, const char* text, CFStringEncoding encoding)
{
    if (!text)
        return nullptr;
    std::string s(text);
    if (encoding == kCFStringEncodingASCII) {
        if (!isAscii(s))
            return nullptr;
    } else if (encoding == kCFStringEncodingUTF8) {
        if (utf16LengthOfUtf8(s) < 0)
            return nullptr;
    } else {
        return nullptr;
    }
    return new CFStringObject(std::move(s));
}

CFIndex CFStringGetLength(CFStringRef s)
{
    return s ? s->utf16Length : 0;
}

CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding)
{
    if (length <= 0)
        return 0;
    if (encoding == kCFStringEncodingUTF8)
        return length * 3;  // a surrogate pair (2 units) takes 4 bytes, a single unit at most 3
    return length;
}

Boolean CFStringGetCString(CFStringRef s, char* buffer, CFIndex size, CFStringEncoding encoding)
{
    if (!buffer || size <= 0)
        return false;
    // Cleared before the remaining checks, so each later failure leaves an empty string.
    buffer[0] = '\0';
    if (!s)
        return false;
    if (encoding == kCFStringEncodingASCII) {
        if (!isAscii(s->utf8))
            return false;
    } else if (encoding != kCFStringEncodingUTF8) {
        return false;
    }
    // Nothing is truncated: "abc" needs size 4, and size 3 fails.
    if (static_cast<CFIndex>(s->utf8.size()) + 1 > size)
        return false;
    std::memcpy(buffer, s->utf8.c_str(), s->utf8.size() + 1);
    return true;
}

CFUUIDBytes CFUUIDGetUUIDBytes(CFUUIDRef uuid)
{
    return uuid ? uuid->bytes : CFUUIDBytes{};
}

bool operator==(const CFUUIDBytes& a, const CFUUIDBytes& b)
{
    // The struct holds only single bytes, so no padding can affect the comparison.
    return std::memcmp(&a, &b, sizeof a) == 0;
}
