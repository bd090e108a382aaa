// The text type and the run-time text helpers.
#include "platform/fmx/SysUtils.h"

#include <gtest/gtest.h>

namespace {

TEST(FmxUnicodeString, ConvertsBetweenEncodings)
{
    const std::string utf8 = "Ger\xC3\xA4t \xE2\x82\xAC";  // "Gerät €"
    const UnicodeString text(utf8);
    // Ten bytes of UTF-8 become seven UTF-16 units: the umlaut takes two bytes and the euro sign
    // three, but each is one unit.
    EXPECT_EQ(text.Length(), 7);
    EXPECT_EQ(text.toStdString(), utf8);
    EXPECT_EQ(text.toStdWString(), std::wstring(L"Ger\u00E4t \u20AC"));
    EXPECT_EQ(UnicodeString(L"Ger\u00E4t \u20AC"), text);
    // The cast picks the narrow constructor; a bare nullptr would fit several of them and not
    // compile.
    EXPECT_EQ(UnicodeString(static_cast<const char*>(nullptr)), UnicodeString());
    EXPECT_TRUE(UnicodeString("").IsEmpty());
}

TEST(FmxUnicodeString, FormatsAndSlices)
{
    UnicodeString text;
    text.sprintf(", Ver:%d_%d", 2, 15);
    EXPECT_EQ(text, UnicodeString(", Ver:2_15"));
    text.cat_sprintf(" %s", "x");
    EXPECT_EQ(text, UnicodeString(", Ver:2_15 x"));
    EXPECT_EQ(UnicodeString("abc") + "def" + UnicodeString("g"), UnicodeString("abcdefg"));

    const UnicodeString path("USB#VID_d7a0&PID_0401");
    EXPECT_EQ(path.SubString(1, 3), UnicodeString("USB"));
    // The text has 21 units, so only four are left from 18 on and the count of 10 is cut. A start
    // at 40 lies past the end and gives an empty text.
    EXPECT_EQ(path.SubString(18, 10), UnicodeString("0401"));
    EXPECT_EQ(path.SubString(40, 2), UnicodeString());
    EXPECT_EQ(path.Pos("PID_"), 14);
    EXPECT_EQ(path.Pos("none"), 0);
    EXPECT_EQ(path.UpperCase(), UnicodeString("USB#VID_D7A0&PID_0401"));
    EXPECT_EQ(path[1], u'U');
    // Indexes start at 1, so 0 is already outside and gives a zero unit.
    EXPECT_EQ(path[0], 0);
    EXPECT_EQ(UnicodeString("0x3C").ToIntDef(-1), 60);
    EXPECT_EQ(UnicodeString("42").ToIntDef(-1), 42);
    EXPECT_EQ(UnicodeString("4x").ToIntDef(-1), -1);
}

TEST(FmxSysUtils, NumbersInTheShortestGeneralForm)
{
    // The settings are shared by the whole program and start from the environment's locale, so the
    // test sets the separator it expects and puts the point back after trying the comma.
    FormatSettings().DecimalSeparator = u'.';
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {60.0, "60"}, {59.94, "59.94"}, {29.97, "29.97"}, {0.0, "0"}, {-2.5, "-2.5"},
        {1e20, "1E20"}, {1.5e-7, "1.5E-7"}, {1.0 / 3.0, "0.333333333333333"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FloatToStr(c.value).toStdString(), c.text) << c.value;
    FormatSettings().DecimalSeparator = u',';
    EXPECT_EQ(FloatToStr(59.94), UnicodeString("59,94"));
    FormatSettings().DecimalSeparator = u'.';
    EXPECT_EQ(IntToStr(-1080), UnicodeString("-1080"));
}

TEST(FmxSysUtils, DatesAndTheirTexts)
{
    TFormatSettings saved = FormatSettings();
    FormatSettings().DateSeparator = u'/';
    FormatSettings().TimeSeparator = u':';

    const TDateTime base = EncodeDate(2008, 1, 1);
    EXPECT_EQ(FormatDateTime("yy/mm/dd:hh/nn/ss", IncSecond(base, 60)), UnicodeString("08/01/01:00/01/00"));
    // 0x7FFFFFFF seconds are 24855 days and 11647 seconds, which is 3:14:07 on 2086-01-19. The
    // first mm is the month; the second follows hh and so reads as minutes.
    EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:mm:ss.zzz", IncSecond(EncodeDate(2018, 1, 1), 0x7FFFFFFF)),
              UnicodeString("2086-01-19 03:14:07.000"));
    // A date and a time of day are added to make one value, as days and their fraction. 2024 is a
    // leap year, so 29 February is accepted.
    EXPECT_EQ(FormatDateTime("d/m/yy 'at' h", EncodeDate(2024, 2, 29) + EncodeTime(7, 5, 0, 0)),
              UnicodeString("29/2/24 at 7"));

    FormatSettings().DateSeparator = u'.';
    FormatSettings().TimeSeparator = u'-';
    // 3661 seconds are one hour, one minute and one second. Each slash becomes the date separator,
    // even between hours and minutes, and the colon becomes the time separator.
    EXPECT_EQ(FormatDateTime("yy/mm/dd:hh/nn/ss", IncSecond(base, 3661)), UnicodeString("08.01.01-01.01.01"));
    // Puts the shared settings back for the tests that follow.
    FormatSettings() = saved;

    int y, m, d, h, n, s, ms;
    DecodeDate(EncodeDate(1899, 12, 30), y, m, d);
    EXPECT_EQ((std::vector<int>{y, m, d}), (std::vector<int>{1899, 12, 30}));
    EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
    // The last millisecond of a day is a fraction just below 1; decoding must give 999 again and
    // not slip to 998 or over into the next day.
    DecodeTime(EncodeTime(23, 59, 59, 999), h, n, s, ms);
    EXPECT_EQ((std::vector<int>{h, n, s, ms}), (std::vector<int>{23, 59, 59, 999}));

    EXPECT_THROW(EncodeDate(2023, 2, 29), Exception);
    EXPECT_THROW(EncodeTime(24, 0, 0, 0), Exception);
}

} // namespace
