/*
 * Converts between text and the simulator's values: integers, command words, hex bytes and
 * UTF-16LE strings. The functions keep no state and do not call one another. The two parsers
 * report bad input by returning false, whereas the UTF-8 conversion replaces what it cannot
 * decode.
 */
#include "TextTools.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace devsim {

bool parseInteger(const std::string& text, long long& value)
{
    if (text.empty())
        return false;
    std::size_t pos = 0;
    bool negative = false;
    if (text[0] == '-' || text[0] == '+') {
        negative = text[0] == '-';
        pos = 1;
    }
    int base = 10;
    // A prefix needs at least one digit after it. "0x" alone stays in base 10 and fails at the
    // 'x'; "-0x1F" gives -31.
    if (text.size() > pos + 2 && text[pos] == '0' && (text[pos + 1] == 'x' || text[pos + 1] == 'X')) {
        base = 16;
        pos += 2;
    }
    if (pos >= text.size())
        return false;
    // Checking the digits first matters because strtoull() itself would skip spaces, take a second
    // sign and stop quietly at trailing text.
    for (std::size_t i = pos; i < text.size(); ++i)
        if (base == 16 ? !std::isxdigit(static_cast<unsigned char>(text[i]))
                       : !std::isdigit(static_cast<unsigned char>(text[i])))
            return false;
    errno = 0;
    const unsigned long long magnitude = std::strtoull(text.c_str() + pos, nullptr, base);
    // Limiting the magnitude to INT64_MAX keeps the negation below from overflowing; `value` is
    // left alone on failure.
    if (errno == ERANGE || magnitude > static_cast<unsigned long long>(INT64_MAX))
        return false;
    value = negative ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude);
    return true;
}

std::vector<std::string> splitWords(const std::string& line)
{
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i])))
            ++i;
        if (i >= line.size())
            break;
        std::string word;
        // A quote has meaning only at the start of a word, where "" yields an empty word. An
        // unclosed quote runs to the end of the line.
        if (line[i] == '"') {
            ++i;
            while (i < line.size() && line[i] != '"')
                word += line[i++];
            if (i < line.size())
                ++i;
        } else {
            while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i])))
                word += line[i++];
        }
        words.push_back(word);
    }
    return words;
}

std::string joinWords(const std::vector<std::string>& words, std::size_t first)
{
    std::string out;
    for (std::size_t i = first; i < words.size(); ++i) {
        // The separator depends on the text so far, so leading empty words add no space.
        if (!out.empty())
            out += ' ';
        out += words[i];
    }
    return out;
}

bool parseHexBytes(const std::vector<std::string>& words, std::vector<uint8_t>& bytes)
{
    bytes.clear();
    for (const std::string& w : words) {
        std::string digits;
        for (char c : w) {
            if (c == ':' || c == ',' || c == '-')
                continue;
            if (!std::isxdigit(static_cast<unsigned char>(c)))
                return false;
            digits += c;
        }
        // Digits pair up within one word: "1:2" is the byte 0x12, but "1 2" as two words fails.
        // After a failure `bytes` may hold the words already converted.
        if (digits.size() % 2)
            return false;
        for (std::size_t i = 0; i < digits.size(); i += 2)
            bytes.push_back(static_cast<uint8_t>(std::strtoul(digits.substr(i, 2).c_str(), nullptr, 16)));
    }
    return true;
}

std::string hexBytes(const uint8_t* data, std::size_t size, std::size_t limit)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    const std::size_t n = size < limit ? size : limit;
    for (std::size_t i = 0; i < n; ++i) {
        if (i)
            out += ' ';
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    // The dots mark bytes left out: 01 2f 03 with a limit of 2 prints "01 2f ...".
    if (n < size)
        out += " ...";
    return out;
}

std::vector<uint8_t> utf8ToUtf16le(const std::string& text, std::size_t maxUnits)
{
    std::vector<uint16_t> units;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        uint32_t cp = 0xfffd;
        std::size_t extra = 0;
        const unsigned char c = s[i];
        if (c < 0x80) {
            cp = c;
        } else if ((c & 0xe0) == 0xc0) {
            cp = c & 0x1f;
            extra = 1;
        } else if ((c & 0xf0) == 0xe0) {
            cp = c & 0x0f;
            extra = 2;
        } else if ((c & 0xf8) == 0xf0) {
            cp = c & 0x07;
            extra = 3;
        }
        bool ok = c < 0x80 || extra > 0;
        for (std::size_t k = 1; ok && k <= extra; ++k) {
            if (i + k >= n || (s[i + k] & 0xc0) != 0x80)
                ok = false;
            else
                cp = (cp << 6) | (s[i + k] & 0x3f);
        }
        // Only the lead byte of a broken sequence is consumed, so the following byte is decoded
        // afresh: e2 41 gives U+FFFD and then 'A'.
        if (!ok) {
            cp = 0xfffd;
            extra = 0;
        }
        i += 1 + extra;
        if (cp >= 0x10000) {
            // Code points above U+FFFF become a surrogate pair: U+1F600 leaves 0xf600, giving d83d
            // and de00. Such a character counts as two units towards the limit.
            cp -= 0x10000;
            units.push_back(static_cast<uint16_t>(0xd800 | (cp >> 10)));
            units.push_back(static_cast<uint16_t>(0xdc00 | (cp & 0x3ff)));
        } else {
            units.push_back(static_cast<uint16_t>(cp));
        }
    }
    if (units.size() > maxUnits)
        units.resize(maxUnits);
    std::vector<uint8_t> out;
    for (uint16_t u : units) {
        out.push_back(static_cast<uint8_t>(u));
        out.push_back(static_cast<uint8_t>(u >> 8));
    }
    return out;
}

}  // namespace devsim
