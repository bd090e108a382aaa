/*
 * Turns numbers and date-times into text, and builds, shifts and splits date-time values. A
 * date-time is a double counting days from 1899-12-30, with the time of day as its fraction;
 * decoding and shifting first round it to whole milliseconds and then work in integers. The
 * separators come from one settings object, filled from a locale on first use and shared by
 * FloatToStr and FormatDateTime. Encoding throws an Exception when a date or time part is out of
 * range.
 */
#include "platform/fmx/SysUtils.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <langinfo.h>
#include <locale.h>

namespace {

constexpr int64_t kMsPerDay = 86400000;

// The first character of a strftime pattern that is neither a conversion nor a letter.
char16_t separatorOf(const char* pattern, char16_t fallback)
{
    if (!pattern)
        return fallback;
    for (const char* p = pattern; *p; ++p) {
        // A percent sign and the character after it are skipped as a pair, so "%d.%m.%Y" yields
        // the dot. A lone percent sign at the end stops the scan.
        if (*p == '%') {
            if (p[1] == 0)
                break;
            ++p;
            continue;
        }
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x80 && c != ' ' && !std::isalnum(c))
            return static_cast<char16_t>(c);
    }
    return fallback;
}

// Queries a locale object of its own, so the process-wide locale stays as it is. If that object
// cannot be created, the defaults of TFormatSettings remain.
TFormatSettings userFormatSettings()
{
    TFormatSettings settings;
    locale_t user = newlocale(LC_ALL_MASK, "", static_cast<locale_t>(nullptr));
    if (!user)
        return settings;
    settings.DateSeparator = separatorOf(nl_langinfo_l(D_FMT, user), u'/');
    settings.TimeSeparator = separatorOf(nl_langinfo_l(T_FMT, user), u':');
    const char* radix = nl_langinfo_l(RADIXCHAR, user);
    // Only a radix of one ASCII byte is taken over; a longer one keeps the default. It must be
    // copied before freelocale, which may invalidate the string.
    if (radix && radix[0] && static_cast<unsigned char>(radix[0]) < 0x80 && radix[1] == 0)
        settings.DecimalSeparator = static_cast<char16_t>(radix[0]);
    freelocale(user);
    return settings;
}

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian calendar).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d)
{
    // Years run from March here, which puts the leap day at the year's end. For 1899-12-30, era is
    // 4, yoe 299, doy 304 and doe 109511, giving 584388 + 109511 - 719468 = -25569.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // March counts as month 0 and February as 11. The -3 wraps in unsigned arithmetic, and the sum
    // still comes out right.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void civilFromDays(int64_t z, int& year, int& month, int& day)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes the leap days out before dividing by 365; otherwise the last day of a leap year would
    // spill into the next year.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February belong to the March-based year before, so they get one year back.
    year = static_cast<int>(y + (month <= 2));
}

// 1899-12-30 as days since 1970-01-01.
const int64_t kEpochOffsetDays = daysFromCivil(1899, 12, 30);

bool isLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int year, int month)
{
    // Needs a month from 1 to 12; EncodeDate tests the month before it calls this.
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : days[month - 1];
}

// The value as whole milliseconds since 1899-12-30 00:00, rounded to the nearest millisecond.
int64_t toMilliseconds(TDateTime value)
{
    // DecodeDate and DecodeTime both round here, so they agree around midnight: a value 0.1 ms
    // short of it becomes 00:00 of the next day in both.
    return static_cast<int64_t>(std::llround(value * static_cast<double>(kMsPerDay)));
}

TDateTime fromMilliseconds(int64_t ms)
{
    return static_cast<double>(ms) / static_cast<double>(kMsPerDay);
}

void appendNumber(std::u16string& out, int value, int digits)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%0*d", digits, value);
    for (const char* p = buffer; *p; ++p)
        out.push_back(static_cast<char16_t>(*p));
}

// Floor division for negative values too.
int64_t floorDiv(int64_t a, int64_t b)
{
    // Integer division truncates toward zero: -21600000 / 86400000 gives 0, which is lowered to -1
    // because the signs differ and a remainder is left.
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

} // namespace

TFormatSettings& FormatSettings()
{
    // Built on the first call. Callers get a reference to the shared object, so a change to it
    // affects later conversions.
    static TFormatSettings settings = userFormatSettings();
    return settings;
}

UnicodeString IntToStr(int value)
{
    return UnicodeString(std::to_string(value));
}

UnicodeString FloatToStr(double value)
{
    if (std::isnan(value))
        return UnicodeString("NAN");
    if (std::isinf(value))
        return UnicodeString(value > 0 ? "INF" : "-INF");
    char buffer[64];
    // Fifteen significant digits hide binary rounding noise: 0.1 + 0.2 comes out as 0.3.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
    std::string text(buffer, result.ptr);
    // The general form of to_chars writes 1e+20; the run time writes 1E20.
    const size_t e = text.find('e');
    if (e != std::string::npos) {
        std::string exponent = text.substr(e + 1);
        const bool negative = !exponent.empty() && exponent[0] == '-';
        if (!exponent.empty() && (exponent[0] == '+' || exponent[0] == '-'))
            exponent.erase(0, 1);
        // Drops the exponent's padding but keeps its last digit, so 1e-05 ends as 1E-5.
        while (exponent.size() > 1 && exponent[0] == '0')
            exponent.erase(0, 1);
        text = text.substr(0, e) + "E" + (negative ? "-" : "") + exponent;
    }
    // to_chars writes a dot whatever the locale, so the user's separator is put in here.
    std::u16string out;
    for (char c : text)
        out.push_back(c == '.' ? FormatSettings().DecimalSeparator : static_cast<char16_t>(c));
    return UnicodeString(std::move(out));
}

TDateTime EncodeDate(int year, int month, int day)
{
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month))
        throw Exception(UnicodeString().sprintf("Invalid date %04d-%02d-%02d", year, month, day));
    // Day 0 is 1899-12-30 itself; 2024-03-01 gives 45352.
    return static_cast<double>(daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) -
                               kEpochOffsetDays);
}

TDateTime EncodeTime(int hour, int minute, int second, int ms)
{
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || ms < 0 || ms > 999)
        throw Exception(UnicodeString().sprintf("Invalid time %02d:%02d:%02d.%03d", hour, minute, second, ms));
    // The result has no day part: 18:00 is 64800000 ms, or 0.75.
    return fromMilliseconds(((int64_t(hour) * 60 + minute) * 60 + second) * 1000 + ms);
}

TDateTime IncSecond(TDateTime value, long long seconds)
{
    // Adding in whole milliseconds keeps fractions of a day from building up rounding errors over
    // repeated calls.
    return fromMilliseconds(toMilliseconds(value) + static_cast<int64_t>(seconds) * 1000);
}

void DecodeDate(TDateTime value, int& year, int& month, int& day)
{
    const int64_t days = floorDiv(toMilliseconds(value), kMsPerDay);
    civilFromDays(days + kEpochOffsetDays, year, month, day);
}

void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& ms)
{
    const int64_t total = toMilliseconds(value);
    // Removing the floored days leaves 0 to 86399999 even for negative values: -0.25 is day -1
    // with 64800000 ms left, which reads as 1899-12-29 18:00.
    int64_t inDay = total - floorDiv(total, kMsPerDay) * kMsPerDay;
    ms = static_cast<int>(inDay % 1000);
    inDay /= 1000;
    second = static_cast<int>(inDay % 60);
    inDay /= 60;
    minute = static_cast<int>(inDay % 60);
    hour = static_cast<int>(inDay / 60);
}

UnicodeString FormatDateTime(const UnicodeString& pattern, TDateTime value)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, ms = 0;
    DecodeDate(value, year, month, day);
    DecodeTime(value, hour, minute, second, ms);

    const std::u16string& p = pattern.toU16String();
    std::u16string out;
    // Decides what m means: minutes when the last field was an hour, otherwise the month. In
    // "hh:mm dd.mm" the first mm is minutes and the second the month.
    bool afterHour = false;
    size_t i = 0;
    // Counts how often the letter repeats from the current position, in either case; c must be
    // lower case.
    auto runOf = [&](char16_t c) {
        size_t n = 0;
        while (i + n < p.size() && (p[i + n] == c || p[i + n] == c - u'a' + u'A'))
            ++n;
        return n;
    };
    while (i < p.size()) {
        const char16_t c = p[i];
        const char16_t lower = (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c;
        if (c == u'\'' || c == u'"') {
            const size_t end = p.find(c, i + 1);
            // Quoted text is copied without its quotes; when the closing quote is absent, it runs
            // to the end of the pattern.
            const size_t stop = end == std::u16string::npos ? p.size() : end;
            out.append(p, i + 1, stop - i - 1);
            i = stop == p.size() ? stop : stop + 1;
            continue;
        }
        if (c == u'/') {
            out.push_back(FormatSettings().DateSeparator);
            ++i;
            continue;
        }
        if (c == u':') {
            out.push_back(FormatSettings().TimeSeparator);
            ++i;
            continue;
        }
        switch (lower) {
        case u'y': {
            const size_t n = runOf(u'y');
            // One or two letters give the year within its century, so 2005 becomes 05; longer runs
            // give four digits.
            if (n <= 2)
                appendNumber(out, year % 100, 2);
            else
                appendNumber(out, year, 4);
            i += n;
            afterHour = false;
            continue;
        }
        case u'm': {
            const size_t n = std::min<size_t>(runOf(u'm'), 2);
            appendNumber(out, afterHour ? minute : month, static_cast<int>(n));
            i += n;
            afterHour = false;
            continue;
        }
        case u'd': {
            const size_t n = std::min<size_t>(runOf(u'd'), 2);
            appendNumber(out, day, static_cast<int>(n));
            i += n;
            afterHour = false;
            continue;
        }
        case u'h': {
            const size_t n = std::min<size_t>(runOf(u'h'), 2);
            appendNumber(out, hour, static_cast<int>(n));
            i += n;
            afterHour = true;
            continue;
        }
        case u'n': {
            const size_t n = std::min<size_t>(runOf(u'n'), 2);
            appendNumber(out, minute, static_cast<int>(n));
            i += n;
            afterHour = false;
            continue;
        }
        case u's': {
            const size_t n = std::min<size_t>(runOf(u's'), 2);
            appendNumber(out, second, static_cast<int>(n));
            i += n;
            afterHour = false;
            continue;
        }
        case u'z': {
            const size_t n = runOf(u'z');
            // With 7 ms, zzz gives 007 and a single z gives 7.
            appendNumber(out, ms, n >= 3 ? 3 : 1);
            i += n >= 3 ? 3 : 1;
            afterHour = false;
            continue;
        }
        default:
            // Other characters are copied as they are and leave afterHour set, as the separators
            // and quoted text do, so m still means minutes after them.
            out.push_back(c);
            ++i;
            continue;
        }
    }
    return UnicodeString(std::move(out));
}
