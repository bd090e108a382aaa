/*
 * Reads a file whole and turns its bytes into lines. readFile fills a string or fails with an
 * empty one; decode copies it into a zero-filled buffer, undoes the keystream where needed and
 * hands over to splitLines, which picks an 8-bit or a 16-bit splitter by the byte-order mark. The
 * zeros after the text matter: both splitters end a line's text at a zero, which is how an
 * unterminated last line finds its end.
 */
#include "common/ini/IniFileReader.h"

#include "common/ini/IniFileFormat.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string describe(const char* what, const std::string& path, int err)
{
    return std::string(what) + " " + path + ": " + std::strerror(err);
}

void appendUtf8(std::string& out, uint32_t codePoint)
{
    if (codePoint < 0x80) {
        out.push_back(static_cast<char>(codePoint));
    } else if (codePoint < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else if (codePoint < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
}

constexpr uint32_t kReplacementCharacter = 0xFFFD;

// UTF-16 code units [begin, end) as UTF-8, up to the first zero unit; a surrogate without its
// partner becomes U+FFFD.
std::string utf16ToUtf8(const uint16_t* begin, const uint16_t* end)
{
    std::string out;
    out.reserve(static_cast<size_t>(end - begin));
    for (const uint16_t* p = begin; p < end && *p != 0; ++p) {
        const uint32_t unit = *p;
        if (unit >= 0xD800 && unit < 0xDC00 && p + 1 < end && p[1] >= 0xDC00 && p[1] < 0xE000) {
            // Each half carries 10 bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
            appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (p[1] - 0xDC00u));
            ++p;
        } else if (unit >= 0xD800 && unit < 0xE000) {
            appendUtf8(out, kReplacementCharacter);
        } else {
            appendUtf8(out, unit);
        }
    }
    return out;
}

void split8Bit(const unsigned char* text, size_t length, std::vector<std::string>& lines, bool lastLine)
{
    size_t start = 0;
    while (start < length) {
        const void* found = std::memchr(text + start, '\n', length - start);
        if (!found && !lastLine)
            break;
        const size_t end = found ? static_cast<size_t>(static_cast<const unsigned char*>(found) - text) : length;
        size_t lineEnd = end;
        // A carriage return goes only with a line feed after it; lineEnd > start keeps an empty
        // line from looking at the byte before it.
        if (found && lineEnd > start && text[lineEnd - 1] == '\r')
            --lineEnd;
        const void* zero = std::memchr(text + start, 0, lineEnd - start);
        if (zero)
            lineEnd = static_cast<size_t>(static_cast<const unsigned char*>(zero) - text);
        lines.emplace_back(reinterpret_cast<const char*>(text + start), lineEnd - start);
        // Continues after the line feed, not after the zero, so what follows a zero in the line is
        // dropped. For an unterminated line end is length, and the loop stops.
        start = end + 1;
    }
}

void split16BitLittleEndian(const unsigned char* text, size_t length, std::vector<std::string>& lines,
                            bool lastLine)
{
    // An odd last byte is dropped by the division. Units are built byte by byte, so the host's
    // byte order and the text's alignment play no part.
    std::vector<uint16_t> units(length / 2);
    for (size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<uint16_t>(text[2 * i] | (text[2 * i + 1] << 8));

    const uint16_t* const end = units.data() + units.size();
    const uint16_t* start = units.data();
    while (start < end) {
        const uint16_t* lineFeed = start;
        while (lineFeed < end && *lineFeed != '\n')
            ++lineFeed;
        if (lineFeed == end && !lastLine)
            break;
        const uint16_t* lineEnd = lineFeed;
        if (lineFeed < end && lineEnd > start && lineEnd[-1] == '\r')
            --lineEnd;
        lines.push_back(utf16ToUtf8(start, lineEnd));
        start = lineFeed + 1;
    }
}

}  // namespace

IniFileReader::ReadStatus IniFileReader::readFile(const std::string& path, std::string& bytes,
                                                  std::string& error)
{
    bytes.clear();
    // The kind of file is checked before it is opened, and the open never waits: a FIFO or a
    // device in place of the file must not hold up the program.
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        // errno is saved first, since building the message can change it and the return still
        // needs it.
        const int err = errno;
        error = describe("cannot open", path, err);
        // Only ENOENT counts as a missing file; a refused permission, for example, is a read
        // error, on which FileStorage withholds its auto-save.
        return err == ENOENT ? ReadStatus::kNotFound : ReadStatus::kReadError;
    }
    const std::string notRegular = "cannot read " + path + ": not a regular file";
    if (!S_ISREG(st.st_mode)) {
        error = notRegular;
        return ReadStatus::kReadError;
    }
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        error = describe("cannot open", path, err);
        return err == ENOENT ? ReadStatus::kNotFound : ReadStatus::kReadError;
    }
    // The path may have been replaced between the two looks.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = notRegular;
        close(fd);
        return ReadStatus::kReadError;
    }
    // st now describes the opened file, and the limit is checked before bytes is sized from it.
    if (st.st_size > kMaxFileSize) {
        error = "cannot read " + path + ": " + std::to_string(st.st_size) + " bytes is too large for an ini file";
        close(fd);
        return ReadStatus::kReadError;
    }

    bytes.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = read(fd, &bytes[got], bytes.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero means the file became shorter since fstat; the size check after the loop turns that
        // and any other read error into a failure.
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    if (got != bytes.size()) {
        error = "cannot read " + path + ": short read";
        bytes.clear();
        return ReadStatus::kReadError;
    }
    return ReadStatus::kOk;
}

void IniFileReader::decode(const std::string& bytes, std::vector<std::string>& lines)
{
    std::vector<unsigned char> buffer(IniFileFormat::roundUpPastBlock(bytes.size()), 0);
    std::memcpy(buffer.data(), bytes.data(), bytes.size());
    // A file of exactly 128 bytes gets a 256-byte buffer, so the second test is what leaves out a
    // scrambled header without a body.
    if (IniFileFormat::isScrambled(buffer.data(), buffer.size()) && bytes.size() > IniFileFormat::kHeaderSize) {
        // Only the file's own bytes are XORed; the zeros after them must stay zeros to end the
        // text.
        IniFileFormat::applyKeystream(buffer.data() + IniFileFormat::kHeaderSize,
                                      bytes.size() - IniFileFormat::kHeaderSize);
    }
    // The keystream does not cover the header, so testing the bytes as read is enough. A written
    // header comes out as an ordinary first line, which AnalysisIni skips for lack of brackets and
    // '='.
    splitLines(buffer.data(), buffer.size(), lines, !hasHeader(bytes));
}

bool IniFileReader::hasHeader(const std::string& bytes)
{
    const size_t fill = IniFileFormat::kHeaderSize - 1;
    if (bytes.size() < IniFileFormat::kHeaderSize || bytes[fill] != '\n')
        return false;
    const char filler = bytes[0];
    if (filler != IniFileFormat::kPlainFiller && filler != IniFileFormat::kScrambledFiller)
        return false;
    return bytes.find_first_not_of(filler, 1) == fill;
}

void IniFileReader::splitLines(unsigned char* buffer, size_t length, std::vector<std::string>& lines,
                               bool unterminatedLastLine)
{
    if (length >= 3 && buffer[0] == 0xEF && buffer[1] == 0xBB && buffer[2] == 0xBF) {
        split8Bit(buffer + 3, length - 3, lines, unterminatedLastLine);
    } else if (length >= 2 && buffer[0] == 0xFF && buffer[1] == 0xFE) {
        split16BitLittleEndian(buffer + 2, length - 2, lines, unterminatedLastLine);
    } else if (length >= 2 && buffer[0] == 0xFE && buffer[1] == 0xFF) {
        // The mark is swapped too and then skipped: FE FF 00 41 becomes FF FE 41 00. An odd last
        // byte has no partner and stays put.
        for (size_t i = 0; i + 1 < length; i += 2)
            std::swap(buffer[i], buffer[i + 1]);
        split16BitLittleEndian(buffer + 2, length - 2, lines, unterminatedLastLine);
    } else {
        split8Bit(buffer, length, lines, unterminatedLastLine);
    }
}
