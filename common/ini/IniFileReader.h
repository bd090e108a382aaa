#pragma once
// Reads ini files: the whole file in one read, the scrambled form undone, the text cut into lines.
// The reader is tolerant: it takes files without the header, CR LF line ends, a UTF-8 byte-order
// mark and UTF-16 text (either byte order, with its byte-order mark).

#include <cstddef>
#include <string>
#include <vector>

class IniFileReader {
public:
    enum class ReadStatus {
        kOk,
        kNotFound,   // nothing at the path
        kReadError,  // something is there but it is not a regular file, or cannot be read whole
    };

    // Larger files are refused: no ini file of the system comes near this size.
    static constexpr long long kMaxFileSize = 64LL * 1024 * 1024;

    // Reads the whole file into bytes; on failure bytes is empty and error tells why. Never
    // blocks on what stands at the path: a FIFO, device or folder is refused unopened.
    static ReadStatus readFile(const std::string& path, std::string& bytes, std::string& error);

    // The lines of a file's bytes, in file order: the bytes go into a zero-filled buffer of the
    // next multiple of 128 past their size, the scrambled form is undone, and the buffer is cut
    // with splitLines. Text after the last line feed is a line of its own in a file without the
    // writer's header (a hand-written file whose editor left no final line end); in a written
    // file it can only be padding or a line cut off.
    static void decode(const std::string& bytes, std::vector<std::string>& lines);

    // Whether the bytes start with the 128-byte header line of a written file.
    static bool hasHeader(const std::string& bytes);

    // Cuts length bytes of text into lines (appended to lines). A byte-order mark selects UTF-8
    // (EF BB BF, skipped), UTF-16 LE (FF FE) or UTF-16 BE (FE FF; the buffer is swapped in place
    // to LE); anything else is 8-bit text. A line ends at a line feed, a carriage return right
    // before it is dropped, and a zero character ends the line's text early. Text after the last
    // line feed is ignored unless unterminatedLastLine is set. UTF-16 text is converted to UTF-8.
    static void splitLines(unsigned char* buffer, size_t length, std::vector<std::string>& lines,
                           bool unterminatedLastLine = false);
};
