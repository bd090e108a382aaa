// The run-time helpers of the FMX class library that the program uses: its exception type,
// number and date texts, and the user's format settings.
#pragma once

#include "platform/fmx/UnicodeString.h"

#include <exception>
#include <string>

// The run time's exception: a message text.
class Exception : public std::exception {
public:
    explicit Exception(const UnicodeString& message) : Message(message), m_what(message.toStdString()) {}
    const char* what() const noexcept override { return m_what.c_str(); }

    UnicodeString Message;

private:
    std::string m_what;
};

// The user's separators, read from the environment's locale when first used (LC_TIME for the
// date and time, LC_NUMERIC for the decimal point); '/', ':' and '.' when it names none. A
// program or a test may change them.
struct TFormatSettings {
    char16_t DateSeparator = u'/';
    char16_t TimeSeparator = u':';
    char16_t DecimalSeparator = u'.';
};
TFormatSettings& FormatSettings();

UnicodeString IntToStr(int value);
// The shortest general form with up to 15 significant digits ("60", "59.94", "1E20"), with the
// user's decimal separator. Independent of the process's C locale.
UnicodeString FloatToStr(double value);

// Days since 1899-12-30 00:00, the fraction the time of day.
using TDateTime = double;

// A date; years 1 to 9999, months 1 to 12, days within the month. Throws Exception otherwise.
TDateTime EncodeDate(int year, int month, int day);
// A time of day; hours 0 to 23, minutes and seconds 0 to 59, ms 0 to 999. Throws otherwise.
TDateTime EncodeTime(int hour, int minute, int second, int ms);
TDateTime IncSecond(TDateTime value, long long seconds);
void DecodeDate(TDateTime value, int& year, int& month, int& day);
void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& ms);

// Formats a date and time by a pattern: d, dd, m, mm, yy, yyyy, h, hh, n, nn, s, ss, z, zzz
// (m and mm right after an hour read as minutes), '/' the user's date separator, ':' the user's
// time separator, text in single or double quotes as it is; every other character as it is.
UnicodeString FormatDateTime(const UnicodeString& pattern, TDateTime value);
