#pragma once
// Writes ini files: renders body lines into the file's bytes and replaces a file safely.

#include <string>
#include <vector>

class IniFileWriter {
public:
    // The whole file for these body lines: the header, each line with its line feed, and the
    // padding; the part after the header scrambled when asked.
    static std::string render(const std::vector<std::string>& lines, bool scrambled);

    // Replaces the file at path with bytes: they go to a new file in the same folder, which gets
    // the old file's owner, group and permission bits, is flushed to disk and then renamed over
    // the old one, so the old file stays whole until the new one is complete. Where the folder
    // takes no new file, or the new file could not be given the old one's owner or group (only
    // root gives a file away), the old file is rewritten in place instead: it keeps its inode,
    // owner and mode, gets room for the new bytes before any old byte is overwritten, and gets
    // back what was overwritten when a write fails part way.
    // A symbolic link is followed and its target saved only where the kernel's protected-symlinks
    // rule would follow it (the link is the saving user's, its folder is not both world-writable
    // and sticky, or the link belongs to the folder's owner); else nothing is written. The link
    // itself stays. An existing file that is not writable is not replaced.
    // On failure no temporary file is left and error tells why and in what state the file is;
    // the file at path is as it was unless error says it could not be put back.
    static bool replaceFile(const std::string& path, const std::string& bytes, std::string& error);
};
