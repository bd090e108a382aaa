/*
 * Stateless text conversions whose one piece of shared data is a cached locale guarded by a mutex.
 * Both wide/narrow directions take a copy of that locale, run its codecvt facet into a zero-filled
 * buffer and cut the result at the first null. The integer readers work on an upper-cased copy, so
 * one search finds either spelling of the hex prefix. The hex and float writers call snprintf
 * twice, first to measure and then to format.
 */
#include "common/text/MyStringTools.h"

#include "common/text/HexDigit.h"

#include <boost/tokenizer.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <locale>
#include <mutex>
#include <stdexcept>
#include <string>

namespace {

using WideCvt = std::codecvt<wchar_t, char, std::mbstate_t>;

// The user's locale; the classic one when the environment names a locale that is not there.
// Building it reads the locale's files, so it is kept and built again only when one of the
// variables that name it has changed.
std::locale userLocale()
{
    static const char* const kVariables[] = {
        "LC_ALL",   "LC_CTYPE", "LC_NUMERIC", "LC_TIME",      "LC_COLLATE",     "LC_MONETARY",       "LC_MESSAGES",
        "LC_PAPER", "LC_NAME",  "LC_ADDRESS", "LC_TELEPHONE", "LC_MEASUREMENT", "LC_IDENTIFICATION", "LANG"};
    std::string names;
    for (const char* variable : kVariables) {
        const char* value = std::getenv(variable);
        names += value ? value : "\x01"; // unset is not the same as empty
        // Ends each value, so that "ab" followed by "c" and "a" followed by "bc" give different
        // keys.
        names += '\0';
    }
    static std::mutex mutex;
    static std::string builtFor;
    static std::locale built = std::locale::classic();
    std::lock_guard<std::mutex> lock(mutex);
    // The key holds 14 terminators even when every variable is empty, so it differs from the
    // initial builtFor and the first call always builds.
    if (names != builtFor) {
        try {
            built = std::locale("");
        } catch (const std::runtime_error&) {
            built = std::locale::classic();
        }
        // Stored after a failure too, so a locale that cannot be made is not tried again until a
        // variable changes.
        builtFor = names;
    }
    // The copy is made under the lock, because another thread may replace the cached locale right
    // afterwards.
    return built;
}

const char* resultName(std::codecvt_base::result r)
{
    switch (r) {
    case std::codecvt_base::partial: return "partial";
    case std::codecvt_base::error: return "error";
    case std::codecvt_base::noconv: return "noconv";
    default: return "unknown";
    }
}

template <typename Str>
void replaceAll(Str& text, const Str& what, const Str& with)
{
    // An empty pattern matches at every position, so the loop below would never end.
    if (what.empty())
        return;
    // Searching resumes behind the inserted text, so a replacement that contains the pattern is
    // not replaced again: "a" to "aa" turns "aba" into "aabaa".
    for (typename Str::size_type pos = text.find(what); pos != Str::npos;
         pos = text.find(what, pos + with.size())) {
        text.replace(pos, what.size(), with);
    }
}

// Finds the capital spelling only, so callers pass text that went through upperCopy.
bool containsHexPrefix(const std::string& upper)
{
    return upper.find("0X") != std::string::npos;
}

std::string upperCopy(std::string text)
{
    MyStringTools::toUpperCase(text);
    return text;
}

} // namespace

std::string MyStringTools::wstr2str(const std::wstring& text)
{
    if (text.empty())
        return std::string();
    // This copy must outlive cvt: the facet reference is valid only while some locale object holds
    // the facet.
    const std::locale loc = userLocale();
    const WideCvt& cvt = std::use_facet<WideCvt>(loc);
    // Room for at least 4 bytes per wide character: 3 characters with a max_length of 4 or less
    // give 13 bytes, of which 12 are offered to the facet and the last stays null.
    const size_t perChar = static_cast<size_t>(std::max(cvt.max_length(), 4));
    std::string buffer(text.size() * perChar + 1, '\0');

    std::mbstate_t state{};
    const wchar_t* fromNext = nullptr;
    char* toNext = nullptr;
    const std::codecvt_base::result r =
        cvt.out(state, text.data(), text.data() + text.size(), fromNext, &buffer[0],
                &buffer[0] + buffer.size() - 1, toNext);
    if (r != std::codecvt_base::ok)
        std::fprintf(stderr, "%s, please check out_cvt_state.\n", resultName(r));
    // The unwritten rest is null, so this ends after the last converted byte, also on failure. A
    // null character inside the input cuts the result there as well.
    return std::string(buffer.c_str());
}

std::string MyStringTools::wchar_t2str(const wchar_t* text)
{
    return text ? wstr2str(std::wstring(text)) : std::string();
}

void MyStringTools::wstr2str_2(const std::wstring& text, std::string& out)
{
    out = wstr2str(text);
}

std::wstring MyStringTools::str2wstr(const std::string& text)
{
    if (text.empty())
        return std::wstring();
    const std::locale loc = userLocale();
    const WideCvt& cvt = std::use_facet<WideCvt>(loc);
    // A wide character takes at least one input byte, so the byte count is enough; the extra
    // element stays null as the terminator.
    std::wstring buffer(text.size() + 1, L'\0');

    std::mbstate_t state{};
    const char* fromNext = nullptr;
    wchar_t* toNext = nullptr;
    const std::codecvt_base::result r =
        cvt.in(state, text.data(), text.data() + text.size(), fromNext, &buffer[0],
               &buffer[0] + buffer.size() - 1, toNext);
    if (r != std::codecvt_base::ok)
        std::fprintf(stderr, "%s, please check in_cvt_state.\n", resultName(r));
    return std::wstring(buffer.c_str());
}

int MyStringTools::hexCharToInteger(char c)
{
    const int digit = hexDigit(c);
    // A result of 0 therefore stands for '0' as well as for a character that is no hex digit.
    return digit < 0 ? 0 : digit;
}

int MyStringTools::parseTokensDelimiters(const std::string& text, std::vector<std::string>& tokens,
                                         const std::string& delimiters)
{
    // The default separator drops blanks and keeps punctuation: "a,b c" gives "a", ",", "b", "c",
    // and with "," as delimiters the second one is skipped below.
    boost::tokenizer<boost::char_separator<char>> tok(text, boost::char_separator<char>());
    for (const std::string& t : tok) {
        if (t != delimiters)
            tokens.push_back(t);
    }
    return static_cast<int>(tokens.size());
}

int MyStringTools::parseTokens(const std::string& text, std::vector<std::string>& tokens,
                               const std::string& separators)
{
    // With only dropped separators given, empty pieces vanish: "a;;b" split at ";" adds two
    // tokens, and the result is 4 if the vector already held two.
    boost::char_separator<char> sep(separators.c_str());
    boost::tokenizer<boost::char_separator<char>> tok(text, sep);
    for (const std::string& t : tok)
        tokens.push_back(t);
    return static_cast<int>(tokens.size());
}

void MyStringTools::find_and_replaceA(std::string& text, const std::string& what, const std::string& with)
{
    replaceAll(text, what, with);
}

void MyStringTools::find_and_replaceW(std::wstring& text, const std::wstring& what,
                                      const std::wstring& with)
{
    replaceAll(text, what, with);
}

int MyStringTools::stringToInt(const std::string& text)
{
    // "0x1f" becomes "0X1F" and gives 31, while "1F" has no prefix, is read in base 10 and gives
    // 1.
    const std::string upper = upperCopy(text);
    const int base = containsHexPrefix(upper) ? 16 : 10;
    return static_cast<int>(std::strtol(upper.c_str(), nullptr, base));
}

int MyStringTools::hexStringToInt(const std::string& text)
{
    std::string upper = upperCopy(text);
    // "ff" becomes "0xFF" and gives 255; text that already holds a prefix is passed on as it is.
    if (!containsHexPrefix(upper))
        upper.insert(0, "0x");
    return static_cast<int>(std::strtol(upper.c_str(), nullptr, 16));
}

float MyStringTools::stringToFloat(const std::string& text)
{
    for (char c : text) {
        // Signs, exponents and blanks are refused as well, so "-1.5" and "1e3" both give 0.
        if (!(c == '.' || (c >= '0' && c <= '9')))
            return 0.0f;
    }
    return text.empty() ? 0.0f : static_cast<float>(std::atof(text.c_str()));
}

std::string MyStringTools::intToString(int value)
{
    return std::to_string(value);
}

std::string MyStringTools::intToHexString(int value, int width)
{
    // printf takes a negative '*' width as a request for left alignment, which would drop the zero
    // padding.
    if (width < 0)
        width = 0;
    const unsigned int bits = static_cast<unsigned int>(value);
    // The width counts the digits after "0x" and is a minimum: 255 with width 4 gives "0x00ff",
    // and -1 gives "0xffffffff" where int has 32 bits.
    const int len = std::snprintf(nullptr, 0, "0x%0*x", width, bits);
    std::string out(static_cast<size_t>(len) + 1, '\0');
    std::snprintf(&out[0], out.size(), "0x%0*x", width, bits);
    out.resize(static_cast<size_t>(len));
    return out;
}

std::wstring MyStringTools::intToStringW(int value)
{
    return std::to_wstring(value);
}

std::string MyStringTools::floatToString(float value)
{
    const double v = value;
    // The length depends on the value, so it is measured first: 1.5 needs 8 characters,
    // "1.500000", plus the terminator that resize removes.
    const int len = std::snprintf(nullptr, 0, "%f", v);
    std::string out(static_cast<size_t>(len) + 1, '\0');
    std::snprintf(&out[0], out.size(), "%f", v);
    out.resize(static_cast<size_t>(len));
    return out;
}

void MyStringTools::toUpperCase(std::string& text)
{
    // toupper is undefined for negative values other than EOF, which a plain char above 127 can
    // be; hence the cast.
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

void MyStringTools::toLowerCase(std::string& text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool MyStringTools::isAlphaNumString(const std::string& text)
{
    for (char c : text) {
        if (!std::isalnum(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}
