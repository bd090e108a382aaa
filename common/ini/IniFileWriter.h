#pragma once
// Writes ini files: renders body lines into the file's bytes and replaces a file safely.

#include <string>
#include <vector>

class IniFileWriter {
public:
    // The whole file for these body lines: the header, each line with its line feed, and the
    // padding; the part after the header scrambled when asked.
    static std::string render(const std::vector<std::string>& lines, bool scrambled);

    // Replaces the file at path with bytes: they go to a new file in the same folder, which is
    // flushed to disk and then renamed over the old one, so the old file stays whole until the
    // new one is complete. A symbolic link is followed and its target replaced only where the
    // kernel's protected-symlinks rule would follow it (the link is the saving user's, its folder
    // is not both world-writable and sticky, or the link belongs to the folder's owner); else
    // nothing is written. An existing file keeps its permission bits, and one that is not
    // writable is not replaced.
    // On failure nothing at path changes, no temporary file is left and error tells why.
    static bool replaceFile(const std::string& path, const std::string& bytes, std::string& error);
};
