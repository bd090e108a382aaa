/*
 * Turns narrow, wide and Qt texts into the UTF-16 string in m_text and back, with QString as the
 * converter, and formats, slices, searches and parses that string. sprintf and cat_sprintf both go
 * through vformat and differ in whether they replace or append its result. Callers count from 1
 * and m_text from 0, so indexes and positions are shifted by one on the way in and out.
 */
#include "platform/fmx/UnicodeString.h"

#include <QString>

#include <cstdio>
#include <vector>

UnicodeString::UnicodeString(const char* text)
    : m_text(text ? QString::fromUtf8(text).toStdU16String() : std::u16string())
{
}

UnicodeString::UnicodeString(const std::string& text)
    : m_text(QString::fromUtf8(text.data(), static_cast<int>(text.size())).toStdU16String())
{
}

UnicodeString::UnicodeString(const wchar_t* text)
    : m_text(text ? QString::fromWCharArray(text).toStdU16String() : std::u16string())
{
}

UnicodeString::UnicodeString(const std::wstring& text)
    : m_text(QString::fromStdWString(text).toStdU16String())
{
}

UnicodeString::UnicodeString(const char16_t* text) : m_text(text ? text : u"") {}

UnicodeString::UnicodeString(const QString& text) : m_text(text.toStdU16String()) {}

UnicodeString UnicodeString::vformat(const char* format, va_list args)
{
    if (!format)
        return UnicodeString();
    // The measuring pass uses up its argument list, so it gets a copy and args stays fresh for the
    // second pass.
    va_list probe;
    va_copy(probe, args);
    const int length = std::vsnprintf(nullptr, 0, format, probe);
    va_end(probe);
    if (length <= 0)
        return UnicodeString();
    // One byte more than the length, for the terminating zero that vsnprintf writes; the result
    // leaves it out.
    std::vector<char> buffer(static_cast<size_t>(length) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, args);
    return UnicodeString(std::string(buffer.data(), static_cast<size_t>(length)));
}

UnicodeString& UnicodeString::sprintf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    *this = vformat(format, args);
    va_end(args);
    return *this;
}

UnicodeString& UnicodeString::cat_sprintf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    *this += vformat(format, args);
    va_end(args);
    return *this;
}

char16_t UnicodeString::operator[](int index) const
{
    if (index < 1 || index > Length())
        return 0;
    return m_text[static_cast<size_t>(index - 1)];
}

UnicodeString UnicodeString::SubString(int index, int count) const
{
    // A start before the text moves to 1 without shortening count: SubString(-1, 3) gives the
    // first three units.
    if (index < 1)
        index = 1;
    if (count <= 0 || index > Length())
        return UnicodeString();
    return UnicodeString(m_text.substr(static_cast<size_t>(index - 1), static_cast<size_t>(count)));
}

int UnicodeString::Pos(const UnicodeString& part) const
{
    if (part.IsEmpty())
        return 0;
    const size_t at = m_text.find(part.m_text);
    return at == std::u16string::npos ? 0 : static_cast<int>(at) + 1;
}

UnicodeString UnicodeString::UpperCase() const
{
    std::u16string out = m_text;
    for (char16_t& c : out) {
        if (c >= u'a' && c <= u'z')
            c = static_cast<char16_t>(c - u'a' + u'A');
    }
    return UnicodeString(std::move(out));
}

UnicodeString UnicodeString::LowerCase() const
{
    std::u16string out = m_text;
    for (char16_t& c : out) {
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
    }
    return UnicodeString(std::move(out));
}

int UnicodeString::ToIntDef(int fallback) const
{
    bool ok = false;
    const QString text = toQString().trimmed();
    int value = 0;
    // The prefix is cut off before the base 16 parse, so "0x3C" gives 60. ok stays false unless
    // the whole rest is a number that fits an int, so "4x" gives the fallback.
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        value = text.mid(2).toInt(&ok, 16);
    else
        value = text.toInt(&ok, 10);
    return ok ? value : fallback;
}

std::string UnicodeString::toStdString() const
{
    return toQString().toStdString();
}

std::wstring UnicodeString::toStdWString() const
{
    return toQString().toStdWString();
}

QString UnicodeString::toQString() const
{
    return QString::fromStdU16String(m_text);
}
