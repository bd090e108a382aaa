// Small text helpers of the simulator: numbers, words, hex bytes, UTF-16 strings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace devsim {

// Decimal or 0x-prefixed hex, optionally negative; the whole text must be the number.
bool parseInteger(const std::string& text, long long& value);

// Splits at white space; "double quoted" words may contain spaces.
std::vector<std::string> splitWords(const std::string& line);
std::string joinWords(const std::vector<std::string>& words, std::size_t first = 0);

// "01 02 ff", "0102ff" or "01:02:ff" -> bytes; false on anything else.
bool parseHexBytes(const std::vector<std::string>& words, std::vector<uint8_t>& bytes);
std::string hexBytes(const uint8_t* data, std::size_t size, std::size_t limit = SIZE_MAX);

// UTF-8 to UTF-16LE code units, at most `maxUnits` (invalid bytes become U+FFFD).
std::vector<uint8_t> utf8ToUtf16le(const std::string& text, std::size_t maxUnits);

}  // namespace devsim
