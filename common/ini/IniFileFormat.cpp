/*
 * Holds the byte-level rules shared by reading and writing: a position-based XOR, the test for the
 * scrambled header, and body lines that stay on one line whatever their text.
 */
#include "common/ini/IniFileFormat.h"

namespace {

void appendWithoutLineBreaks(std::string& out, const std::string& text)
{
    for (char c : text) {
        if (c != '\r' && c != '\n')
            out.push_back(c);
    }
}

}  // namespace

void IniFileFormat::applyKeystream(unsigned char* data, size_t length)
{
    // Byte 0 is XORed with 0xF9 (0 - 7 in 8 bits) and byte 1 with 0xEF ((1 - 11) * 1 - 7 = -17),
    // so 'A' at index 0 becomes 0xB8.
    for (size_t i = 0; i < length; ++i)
        data[i] ^= keystreamByte(static_cast<uint32_t>(i));
}

bool IniFileFormat::isScrambled(const unsigned char* buffer, size_t bufferSize)
{
    // Rules out short buffers before offsets up to 10 are read.
    if (bufferSize <= kHeaderSize)
        return false;
    for (size_t offset : {4, 6, 8, 10}) {
        if (buffer[offset] != static_cast<unsigned char>(kScrambledFiller))
            return false;
    }
    return true;
}

std::string IniFileFormat::folderLine(const std::string& name)
{
    std::string line;
    line.reserve(name.size() + 2);
    line.push_back('[');
    appendWithoutLineBreaks(line, name);
    line.push_back(']');
    return line;
}

std::string IniFileFormat::keyLine(const std::string& key, const std::string& value)
{
    std::string line;
    line.reserve(key.size() + value.size() + 1);
    appendWithoutLineBreaks(line, key);
    line.push_back('=');
    appendWithoutLineBreaks(line, value);
    return line;
}
