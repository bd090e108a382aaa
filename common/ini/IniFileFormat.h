#pragma once
// Byte layout of the store's ini files: a 128-byte header line, the body lines (folder lines and
// key lines, each ended by a line feed) and space padding up to a multiple of 128 bytes. In the
// scrambled form the header is filled with 'a' instead of spaces and every byte after it is XORed
// with a keystream that depends only on the byte's position.

#include <cstddef>
#include <cstdint>
#include <string>

class IniFileFormat {
public:
    static constexpr size_t kHeaderSize = 128;
    static constexpr size_t kBlockSize = 128;
    static constexpr char kPlainFiller = ' ';
    static constexpr char kScrambledFiller = 'a';
    static constexpr char kPadding = ' ';

    // Keystream byte i (i = 0 at the first byte after the header): low 8 bits of
    // (i - kKeystreamC1) * i - kKeystreamC2 in 32-bit unsigned arithmetic.
    static constexpr uint32_t kKeystreamC1 = 11;
    static constexpr uint32_t kKeystreamC2 = 7;

    static uint8_t keystreamByte(uint32_t index)
    {
        return static_cast<uint8_t>((index - kKeystreamC1) * index - kKeystreamC2);
    }

    // XORs length bytes with the keystream from index 0; the same call undoes it.
    static void applyKeystream(unsigned char* data, size_t length);

    // Whether a file read into a buffer of bufferSize bytes is in the scrambled form: the buffer
    // is longer than the header and bytes 4, 6, 8 and 10 are 'a'.
    static bool isScrambled(const unsigned char* buffer, size_t bufferSize);

    // The smallest multiple of kBlockSize greater than size (so at least one block of padding).
    static size_t roundUpPastBlock(size_t size) { return (size / kBlockSize + 1) * kBlockSize; }

    // Body lines. Line breaks inside names and values are dropped, so that no text can start a
    // line of its own in the file.
    static std::string folderLine(const std::string& name);
    static std::string keyLine(const std::string& key, const std::string& value);
};
