// Where the running program lives, and existence tests for paths.
#pragma once

#include <string>

class IOsToolsBase {
public:
    virtual ~IOsToolsBase() = default;

    // The executable's folder, with a trailing '/' ("" when it cannot be found).
    virtual std::string getExeModulePathA() = 0;
    virtual std::wstring getExeModulePathW() = 0;
    // Also the executable's folder (not the folder of the calling library).
    virtual std::string getDllModulePathA() = 0;
    virtual std::wstring getDllModulePathW() = 0;
    // Does nothing.
    virtual void myPostMessage(void* target, unsigned int message, void* param1, void* param2) = 0;
    // Something exists at the path, it is not a regular file, and the path is not a symbolic link.
    virtual bool isDirectoryExist(const std::string& path) = 0;
    // Anything (file or directory) exists at the path.
    virtual bool isFileExist(const std::string& path) = 0;
    // Appends '/' unless the text is empty or already ends with '/'.
    virtual void addTrailingPathDelimiter(std::string& path) = 0;
    // The executable's folder, like getExeModulePathA().
    virtual std::string getAppExeFileNameA() = 0;
    // The folder in which the ini store puts "default.ini".
    virtual std::string getDefaultIniFilePath() = 0;
};

// Path and device-path text functions; the interface's operations stay abstract.
class OsToolsBase : public IOsToolsBase {
public:
    // Upper-cased, with every '#' and '&' replaced by '_'.
    static std::string devPathToRegPath(const std::string& path);
    // Starting from the value `start`, reads every character of the text as one hexadecimal digit
    // (value = value x 16 + digit; any other character counts as 0), wrapping at 32 bits. A null
    // or empty text gives `start`.
    static int HextoDec(const char* text, int start);
    // The text before the last '/' ("" without one).
    static std::string extractFilePath(const std::string& path);
    // The text after the last '/' ("" without one).
    static std::string extractFileName(const std::string& path);
    // The text after the last '.' ("" without one).
    static std::string extractFileNameExt(const std::string& path);
};

class OsToolsLinux : public OsToolsBase {
public:
    std::string getExeModulePathA() override;
    std::wstring getExeModulePathW() override;
    std::string getDllModulePathA() override;
    std::wstring getDllModulePathW() override;
    void myPostMessage(void* target, unsigned int message, void* param1, void* param2) override;
    bool isDirectoryExist(const std::string& path) override;
    bool isFileExist(const std::string& path) override;
    void addTrailingPathDelimiter(std::string& path) override;
    std::string getAppExeFileNameA() override;
    std::string getDefaultIniFilePath() override;

    // The running executable's folder with its trailing '/'; "" when the lookup fails.
    static std::string getMacOsXModulePath();
    // Always false.
    static bool isSubDirOfProgramFile(const std::string& path);
};
