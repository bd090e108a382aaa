// Text conversions: wide <-> narrow through the user's locale, numbers <-> text, tokenising,
// replacing and case changes. No function throws.
#pragma once

#include <string>
#include <vector>

class MyStringTools {
public:
    // Wide to narrow text through the codecvt facet of the user's locale (the environment's; the
    // classic locale when that cannot be made). On a failed conversion a line naming the result
    // ("partial", "error", "noconv") goes to standard error and the text converted so far is
    // returned. Every call starts from a fresh conversion state.
    static std::string wstr2str(const std::wstring& text);
    static std::string wchar_t2str(const wchar_t* text); // null gives ""
    static void wstr2str_2(const std::wstring& text, std::string& out);
    // Narrow to wide text, the same way.
    static std::wstring str2wstr(const std::string& text);

    // '0'..'9' -> 0..9, 'A'..'F' / 'a'..'f' -> 10..15, anything else 0.
    static int hexCharToInteger(char c);

    // Blanks separate tokens and every punctuation character is a token of its own; tokens equal
    // to the whole delimiter text are left out. Appends; returns the vector's size afterwards.
    static int parseTokensDelimiters(const std::string& text, std::vector<std::string>& tokens,
                                     const std::string& delimiters);
    // Appends the non-empty pieces between the characters of `separators`; returns the vector's
    // size afterwards.
    static int parseTokens(const std::string& text, std::vector<std::string>& tokens,
                           const std::string& separators);

    // Replaces every occurrence of `what` left to right, continuing after each inserted `with`;
    // an empty `what` changes nothing.
    static void find_and_replaceA(std::string& text, const std::string& what, const std::string& with);
    static void find_and_replaceW(std::wstring& text, const std::wstring& what, const std::wstring& with);

    // Base 16 when the text holds "0x"/"0X" anywhere (read from its start), else base 10; reading
    // stops at the first character that does not fit. Not a number gives 0.
    static int stringToInt(const std::string& text);
    // Always base 16, with or without a "0x" prefix.
    static int hexStringToInt(const std::string& text);
    // Only texts made of decimal digits and '.' are read; anything else gives 0.0.
    static float stringToFloat(const std::string& text);

    static std::string intToString(int value);                // "%d"
    static std::string intToHexString(int value, int width);  // "0x" + lower-case hex, '0'-padded
    static std::wstring intToStringW(int value);
    static std::string floatToString(float value);            // "%f"

    // In place, byte by byte (bytes above 127 are taken as unsigned char).
    static void toUpperCase(std::string& text);
    static void toLowerCase(std::string& text);
    // Every character a letter or digit in the current C locale; true for "".
    static bool isAlphaNumString(const std::string& text);
};
