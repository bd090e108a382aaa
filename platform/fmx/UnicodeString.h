// The FMX run time's text type: UTF-16 text with value semantics. Narrow texts are taken and
// given as UTF-8; wide texts (wchar_t) as UTF-32.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <ostream>
#include <string>

class QString;

#if defined(__GNUC__)
#define FMX_PRINTF_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define FMX_PRINTF_FORMAT(fmt, args)
#endif

class UnicodeString {
public:
    UnicodeString() = default;
    UnicodeString(const char* text);  // null gives ""
    UnicodeString(const std::string& text);
    UnicodeString(const wchar_t* text);  // null gives ""
    UnicodeString(const std::wstring& text);
    UnicodeString(const char16_t* text);  // null gives ""
    UnicodeString(std::u16string text) : m_text(std::move(text)) {}
    UnicodeString(const QString& text);

    // Replaces the text by the printf-style formatting of the arguments (UTF-8 format and %s
    // arguments); returns *this. cat_sprintf appends instead.
    UnicodeString& sprintf(const char* format, ...) FMX_PRINTF_FORMAT(2, 3);
    UnicodeString& cat_sprintf(const char* format, ...) FMX_PRINTF_FORMAT(2, 3);
    static UnicodeString vformat(const char* format, va_list args);

    bool IsEmpty() const { return m_text.empty(); }
    // The number of UTF-16 code units.
    int Length() const { return static_cast<int>(m_text.size()); }
    // Zero-terminated UTF-16.
    const char16_t* c_str() const { return m_text.c_str(); }
    // The code unit at a 1-based index (the run time's convention); 0 outside the text.
    char16_t operator[](int index) const;

    // 1-based: `count` units from `index` on, cut at the end of the text.
    UnicodeString SubString(int index, int count) const;
    // 1-based position of the first occurrence of `part`, 0 when absent (also for "" ).
    int Pos(const UnicodeString& part) const;
    UnicodeString UpperCase() const;  // ASCII letters only
    UnicodeString LowerCase() const;
    // The text as a decimal or "0x"-prefixed hexadecimal number; `fallback` when it is none.
    int ToIntDef(int fallback) const;

    std::string toStdString() const;    // UTF-8
    std::wstring toStdWString() const;  // UTF-32
    const std::u16string& toU16String() const { return m_text; }
    QString toQString() const;

    UnicodeString& operator+=(const UnicodeString& other)
    {
        m_text += other.m_text;
        return *this;
    }

    friend bool operator==(const UnicodeString& a, const UnicodeString& b) { return a.m_text == b.m_text; }
    friend bool operator!=(const UnicodeString& a, const UnicodeString& b) { return a.m_text != b.m_text; }
    friend bool operator<(const UnicodeString& a, const UnicodeString& b) { return a.m_text < b.m_text; }

private:
    std::u16string m_text;
};

inline UnicodeString operator+(UnicodeString a, const UnicodeString& b)
{
    a += b;
    return a;
}
inline UnicodeString operator+(UnicodeString a, const char* b)
{
    a += UnicodeString(b);
    return a;
}
inline UnicodeString operator+(const char* a, const UnicodeString& b)
{
    return UnicodeString(a) + b;
}

// Printing in test failure messages.
inline std::ostream& operator<<(std::ostream& out, const UnicodeString& text)
{
    return out << '"' << text.toStdString() << '"';
}
