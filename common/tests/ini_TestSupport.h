#pragma once
// Helpers for the ini tests: a temporary folder and whole-file reads and writes.

#include "common/ini/IniFileFormat.h"
#include "common/os/OsToolsLinux.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <dirent.h>
#include <unistd.h>

namespace ini_test {

// A fresh folder under /tmp, removed with everything in it at the end of the test.
class TempFolder {
public:
    TempFolder()
    {
        char pattern[] = "/tmp/ini-test-XXXXXX";
        const char* made = mkdtemp(pattern);
        EXPECT_NE(made, nullptr);
        path_ = made ? made : "/tmp";
    }
    ~TempFolder()
    {
        const std::string command = "rm -rf '" + path_ + "'";
        if (std::system(command.c_str()) != 0)
            ADD_FAILURE() << "cannot remove " << path_;
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

    // The names in the folder, sorted.
    std::vector<std::string> entries() const { return entriesOf(path_); }

    static std::vector<std::string> entriesOf(const std::string& folder)
    {
        std::vector<std::string> names;
        if (DIR* dir = opendir(folder.c_str())) {
            while (const dirent* entry = readdir(dir)) {
                const std::string name = entry->d_name;
                if (name != "." && name != "..")
                    names.push_back(name);
            }
            closedir(dir);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::string path_;
};

inline std::string readBytes(const std::string& path)
{
    std::string bytes;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        char chunk[4096];
        size_t got;
        while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0)
            bytes.append(chunk, got);
        std::fclose(f);
    }
    return bytes;
}

inline void writeBytes(const std::string& path, const std::string& bytes)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
}

inline bool exists(const std::string& path)
{
    return access(path.c_str(), F_OK) == 0;
}

// The 128-byte header line of a written file.
inline std::string header(bool scrambled = false)
{
    return std::string(127, scrambled ? 'a' : ' ') + "\n";
}

// The whole file the store writes for these body lines (unscrambled).
inline std::string padded(const std::string& body)
{
    return header() + body + std::string(IniFileFormat::roundUpPastBlock(body.size()) - body.size(), ' ');
}

// OS tools whose default ini folder is a test folder.
class FolderOsTools : public OsToolsLinux {
public:
    explicit FolderOsTools(std::string folder) : folder_(std::move(folder)) {}
    std::string getDefaultIniFilePath() override { return folder_; }

private:
    std::string folder_;
};

}  // namespace ini_test
