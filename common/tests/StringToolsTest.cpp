/*
 * Checks the number parsing, formatting, splitting, replacing, case and wide/narrow conversion of
 * MyStringTools, edge cases included. The parsers run as parameterised suites, where each row of a
 * Values list becomes a test of its own. The other tests walk local tables or call the functions
 * in turn on one object, so there the order of the lines matters: a later expectation builds on
 * what earlier calls left behind. The conversion tests share a fixture that swaps LC_ALL for the
 * length of a test, and they capture stderr because failed conversions are reported there.
 */
#include "common/text/MyStringTools.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct IntCase {
    const char* text;
    int expected;
};

class StringToInt : public ::testing::TestWithParam<IntCase> {};

TEST_P(StringToInt, ReadsDecimalOrHexadecimal)
{
    EXPECT_EQ(MyStringTools::stringToInt(GetParam().text), GetParam().expected) << GetParam().text;
}

// An x or X selects base 16 even when it is no prefix: "10X5" is read as hexadecimal 10 up to the
// X, which gives 16, not 10. A leading zero does not mean octal ("010" is 10), "0xffffffff" wraps
// to -1, and text that starts with no number gives 0.
INSTANTIATE_TEST_SUITE_P(Cases, StringToInt,
                         ::testing::Values(IntCase{"0x1F", 31}, IntCase{"0x10", 16}, IntCase{"0X10", 16},
                                           IntCase{"010", 10}, IntCase{"-12", -12}, IntCase{"12abc", 12},
                                           IntCase{"abc", 0}, IntCase{"", 0}, IntCase{"  42", 42},
                                           IntCase{"10X5", 16}, IntCase{"-0x10", -16},
                                           IntCase{"0xffffffff", -1}, IntCase{"+7", 7}));

class HexStringToInt : public ::testing::TestWithParam<IntCase> {};

TEST_P(HexStringToInt, ReadsBaseSixteenWithOrWithoutPrefix)
{
    EXPECT_EQ(MyStringTools::hexStringToInt(GetParam().text), GetParam().expected) << GetParam().text;
}

// Reading stops at the first character that is no hexadecimal digit, so "12g4" keeps 12, which is
// 18 in decimal, and "zz" keeps nothing and gives 0.
INSTANTIATE_TEST_SUITE_P(Cases, HexStringToInt,
                         ::testing::Values(IntCase{"1F", 31}, IntCase{"1f", 31}, IntCase{"0x1F", 31},
                                           IntCase{"ff", 255}, IntCase{"10", 16}, IntCase{"", 0},
                                           IntCase{"zz", 0}, IntCase{"7fffffff", INT_MAX},
                                           IntCase{"12g4", 0x12}));

struct FloatCase {
    const char* text;
    float expected;
};

class StringToFloat : public ::testing::TestWithParam<FloatCase> {};

TEST_P(StringToFloat, ReadsOnlyDigitsAndPoints)
{
    EXPECT_FLOAT_EQ(MyStringTools::stringToFloat(GetParam().text), GetParam().expected) << GetParam().text;
}

// Unlike the integer parsers, which keep the leading number, one foreign character makes the whole
// result 0: "3.x" is 0, not 3. Signs, blanks and exponents count as foreign too.
INSTANTIATE_TEST_SUITE_P(Cases, StringToFloat,
                         ::testing::Values(FloatCase{"1.5", 1.5f}, FloatCase{"12", 12.0f}, FloatCase{"0.25", 0.25f},
                                           FloatCase{"-1.5", 0.0f}, FloatCase{" 2", 0.0f}, FloatCase{"1e3", 0.0f},
                                           FloatCase{"", 0.0f}, FloatCase{"3.x", 0.0f}, FloatCase{".5", 0.5f}));

TEST(MyStringTools, NumbersToText)
{
    // The second argument is the least number of digits after "0x", filled with zeros: 255 with 4
    // gives 00ff. It never cuts, so -1 with 2 still shows all eight digits, and a negative width
    // acts like 0.
    EXPECT_EQ(MyStringTools::intToHexString(255, 4), "0x00ff");
    EXPECT_EQ(MyStringTools::intToHexString(255, 0), "0xff");
    EXPECT_EQ(MyStringTools::intToHexString(-1, 2), "0xffffffff");
    EXPECT_EQ(MyStringTools::intToHexString(0, 0), "0x0");
    EXPECT_EQ(MyStringTools::intToHexString(0xABC, 8), "0x00000abc");
    EXPECT_EQ(MyStringTools::intToHexString(255, -3), "0xff");
    EXPECT_EQ(MyStringTools::intToString(-7), "-7");
    EXPECT_EQ(MyStringTools::intToString(INT_MIN), "-2147483648");
    EXPECT_EQ(MyStringTools::intToStringW(42), L"42");
    EXPECT_EQ(MyStringTools::floatToString(1.5f), "1.500000");
    EXPECT_EQ(MyStringTools::floatToString(-0.125f), "-0.125000");
    EXPECT_EQ(MyStringTools::floatToString(3e38f).substr(0, 4), "3000"); // no fixed buffer to overrun
}

TEST(MyStringTools, HexCharToInteger)
{
    // Characters that are no hexadecimal digit give 0, the same value as '0', so the result alone
    // cannot tell them apart. '\xff' is negative where char is signed and must not upset the
    // lookup.
    const struct {
        char c;
        int value;
    } cases[] = {{'0', 0}, {'9', 9}, {'A', 10}, {'F', 15}, {'a', 10}, {'f', 15},
                 {'g', 0}, {'G', 0}, {' ', 0}, {'\xff', 0}};
    for (const auto& c : cases)
        EXPECT_EQ(MyStringTools::hexCharToInteger(c.c), c.value) << int(c.c);
}

TEST(MyStringTools, ParseTokensDropsEmptyPiecesAndAppends)
{
    std::vector<std::string> tokens;
    // The result is the size of the vector after the call, not the number of pieces added: 3 here,
    // then 4 once ";d;" has added only "d", and still 4 after an empty text.
    EXPECT_EQ(MyStringTools::parseTokens("a,,b;c", tokens, ",;"), 3);
    EXPECT_EQ(tokens, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(MyStringTools::parseTokens(";d;", tokens, ",;"), 4);
    EXPECT_EQ(tokens.back(), "d");
    EXPECT_EQ(MyStringTools::parseTokens("", tokens, ","), 4);
    EXPECT_EQ(MyStringTools::parseTokens("x y", tokens, ""), 5); // no separator: the whole text
    EXPECT_EQ(tokens.back(), "x y");
}

TEST(MyStringTools, ParseTokensDelimitersSplitsAtBlanksAndPunctuation)
{
    std::vector<std::string> tokens;
    EXPECT_EQ(MyStringTools::parseTokensDelimiters("a b,c", tokens, ","), 3);
    EXPECT_EQ(tokens, (std::vector<std::string>{"a", "b", "c"}));
    tokens.clear();
    // Blanks split although only "-" is passed, and two in a row leave no empty piece. The point
    // is kept as a token of its own, which makes five.
    EXPECT_EQ(MyStringTools::parseTokensDelimiters("x-y  z.w", tokens, "-"), 5);
    EXPECT_EQ(tokens, (std::vector<std::string>{"x", "y", "z", ".", "w"}));
}

TEST(MyStringTools, FindAndReplace)
{
    // Replaced text is not searched again: "aa" with a for aa ends at four letters instead of
    // growing for ever, and "aaaa" with aa for a stops at "aa". An empty search text changes
    // nothing.
    const struct {
        const char* text;
        const char* what;
        const char* with;
        const char* expected;
    } cases[] = {
        {"aaaa", "aa", "a", "aa"}, {"aa", "a", "aa", "aaaa"}, {"abc", "", "x", "abc"},
        {"a%b%", "%", "%%", "a%%b%%"}, {"abcabc", "bc", "", "aa"}, {"", "a", "b", ""},
        {"xyz", "xyz", "1", "1"},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        MyStringTools::find_and_replaceA(text, c.what, c.with);
        EXPECT_EQ(text, c.expected) << c.text << " / " << c.what;
    }
    std::wstring wide = L"a\u00e9a\u00e9";
    MyStringTools::find_and_replaceW(wide, L"\u00e9", L"ee");
    EXPECT_EQ(wide, L"aeeaee");
    MyStringTools::find_and_replaceW(wide, L"", L"x");
    EXPECT_EQ(wide, L"aeeaee");
}

TEST(MyStringTools, CaseChangesAreDefinedForEveryByte)
{
    std::string text = "Hello, World 09_z";
    MyStringTools::toUpperCase(text);
    EXPECT_EQ(text, "HELLO, WORLD 09_Z");
    MyStringTools::toLowerCase(text);
    EXPECT_EQ(text, "hello, world 09_z");

    // Bytes above 127 are taken as unsigned char; in the C locale they stay as they are.
    std::string all;
    // Zero is left out, so byte b sits at index b - 1, which the checks below rely on.
    for (int b = 1; b < 256; ++b)
        all += static_cast<char>(b);
    std::string upper = all;
    MyStringTools::toUpperCase(upper);
    std::string lower = all;
    MyStringTools::toLowerCase(lower);
    for (int b = 128; b < 256; ++b) {
        EXPECT_EQ(static_cast<unsigned char>(upper[b - 1]), b);
        EXPECT_EQ(static_cast<unsigned char>(lower[b - 1]), b);
    }
}

TEST(MyStringTools, IsAlphaNumString)
{
    EXPECT_TRUE(MyStringTools::isAlphaNumString(""));
    EXPECT_TRUE(MyStringTools::isAlphaNumString("abc123XYZ"));
    EXPECT_FALSE(MyStringTools::isAlphaNumString("ab c"));
    EXPECT_FALSE(MyStringTools::isAlphaNumString("a_b"));
    EXPECT_FALSE(MyStringTools::isAlphaNumString("\xe9t\xe9"));
}

// Wide <-> narrow conversion goes through the locale named by the environment.
class WideNarrow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The value is copied into a string before setenv runs, because the pointer from getenv
        // may no longer be valid afterwards.
        const char* old = std::getenv("LC_ALL");
        m_hadLcAll = old != nullptr;
        if (old)
            m_oldLcAll = old;
        setenv("LC_ALL", "C.UTF-8", 1);
    }
    void TearDown() override
    {
        if (m_hadLcAll)
            setenv("LC_ALL", m_oldLcAll.c_str(), 1);
        else
            unsetenv("LC_ALL");
    }

    // A lone surrogate between two convertible parts: a converter can get as far as "ab" and no
    // further.
    static std::wstring withSurrogate()
    {
        std::wstring text = L"ab";
        text += static_cast<wchar_t>(0xD800); // not a character: cannot be encoded
        text += L"cd";
        return text;
    }

private:
    // Tells an unset variable from an empty one, so that TearDown can restore either state.
    bool m_hadLcAll = false;
    std::string m_oldLcAll;
};

TEST_F(WideNarrow, ValidTextRoundTrips)
{
    const std::wstring wide = L"Gr\u00fc\u00dfe \u20ac 100% \U0001F600";
    // The text holds characters of one, two, three and four UTF-8 bytes. The literal is split
    // before the e because a hexadecimal escape takes every hexadecimal digit that follows it.
    const std::string narrow = "Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac 100% \xf0\x9f\x98\x80";
    testing::internal::CaptureStderr();
    EXPECT_EQ(MyStringTools::wstr2str(wide), narrow);
    EXPECT_EQ(MyStringTools::str2wstr(narrow), wide);
    EXPECT_EQ(MyStringTools::wchar_t2str(wide.c_str()), narrow);
    std::string out;
    MyStringTools::wstr2str_2(wide, out);
    EXPECT_EQ(out, narrow);
    EXPECT_EQ(MyStringTools::wstr2str(L""), "");
    EXPECT_EQ(MyStringTools::str2wstr(""), L"");
    EXPECT_EQ(MyStringTools::wchar_t2str(nullptr), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(WideNarrow, InvalidTextKeepsTheConvertedPrefixAndSaysSo)
{
    testing::internal::CaptureStderr();
    EXPECT_EQ(MyStringTools::wstr2str(withSurrogate()), "ab");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "error, please check out_cvt_state.\n");

    testing::internal::CaptureStderr();
    EXPECT_EQ(MyStringTools::str2wstr("ab\xff" "cd"), L"ab");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "error, please check in_cvt_state.\n");
}

TEST_F(WideNarrow, FailedConversionDoesNotCorruptTheNext)
{
    testing::internal::CaptureStderr();
    // The result is ignored; the call is there only to fail, so that anything it left behind would
    // spoil the next one.
    MyStringTools::wstr2str(withSurrogate());
    EXPECT_EQ(MyStringTools::wstr2str(L"\u00e9t\u00e9"), "\xc3\xa9t\xc3\xa9");
    MyStringTools::str2wstr("ab\xff");
    EXPECT_EQ(MyStringTools::str2wstr("\xc3\xa9t\xc3\xa9"), L"\u00e9t\u00e9");
    // A text cut inside a character must not leave its first bytes behind for the next call.
    MyStringTools::str2wstr("ab\xe2\x82");
    // The bytes e2 82 ac encode the euro sign. Had e2 82 been kept from the call before, this lone
    // ac would complete it.
    EXPECT_NE(MyStringTools::str2wstr("\xac"), L"\u20ac");
    EXPECT_EQ(MyStringTools::str2wstr("ok"), L"ok");
    // Ends the capture and drops the messages that the failures above were bound to write.
    testing::internal::GetCapturedStderr();
}

TEST_F(WideNarrow, MissingLocaleFallsBackToClassic)
{
    setenv("LC_ALL", "xx_NOWHERE.UTF-8", 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(MyStringTools::str2wstr("plain ascii"), L"plain ascii");
    EXPECT_EQ(MyStringTools::wstr2str(L"plain ascii"), "plain ascii");
    // Falling back is silent; only the character that cannot be encoded, further down, causes a
    // message.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // The classic locale cannot encode this, but the call still returns.
    testing::internal::CaptureStderr();
    EXPECT_EQ(MyStringTools::wstr2str(L"a\u00e9"), "a");
    EXPECT_NE(testing::internal::GetCapturedStderr(), "");
}

} // namespace
