/*
 * Finds the running program's folder and tests or edits paths. The executable, library,
 * application and default ini lookups all end in getMacOsXModulePath, which asks proc_pidpath for
 * this process's path and cuts off the file name; the wide versions convert that result. The text
 * functions of OsToolsBase work on the string alone and do not look at the disk.
 */
#include "common/os/OsToolsLinux.h"

#include "common/text/MyStringTools.h"
#include "platform/proc/libproc.h"

#include <boost/filesystem.hpp>

#include <cctype>
#include <cstdint>
#include <unistd.h>

namespace fs = boost::filesystem;

std::string OsToolsBase::devPathToRegPath(const std::string& path)
{
    std::string out = path;
    for (char& c : out) {
        if (c == '#' || c == '&')
            c = '_';
        else
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

int OsToolsBase::HextoDec(const char* text, int start)
{
    uint32_t value = static_cast<uint32_t>(start);
    // Unsigned arithmetic makes the wrap at 32 bits well defined. With start 1 and text "1F" the
    // value goes 1, 17, 287.
    for (const char* p = text; p && *p; ++p)
        value = value * 16u + static_cast<uint32_t>(MyStringTools::hexCharToInteger(*p));
    return static_cast<int>(value);
}

std::string OsToolsBase::extractFilePath(const std::string& path)
{
    const size_t slash = path.rfind('/');
    // The slash itself is dropped, so "/a/b" gives "/a" and "/a" gives an empty text.
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string OsToolsBase::extractFileName(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(slash + 1);
}

std::string OsToolsBase::extractFileNameExt(const std::string& path)
{
    const size_t dot = path.rfind('.');
    return dot == std::string::npos ? std::string() : path.substr(dot + 1);
}

std::string OsToolsLinux::getMacOsXModulePath()
{
    char path[PROC_PIDPATHINFO_MAXSIZE];
    // A result below 1 counts as failure, and the buffer is then not read.
    if (proc_pidpath(static_cast<int>(getpid()), path, sizeof path) < 1)
        return std::string();
    std::string out(path);
    const size_t slash = out.rfind('/');
    // Keeping one character past the position retains the slash: "/opt/app/run" becomes
    // "/opt/app/".
    if (slash != std::string::npos)
        out.resize(slash + 1);
    return out;
}

bool OsToolsLinux::isSubDirOfProgramFile(const std::string&)
{
    return false;
}

std::string OsToolsLinux::getExeModulePathA()
{
    return getMacOsXModulePath();
}

std::wstring OsToolsLinux::getExeModulePathW()
{
    return MyStringTools::str2wstr(getExeModulePathA());
}

std::string OsToolsLinux::getDllModulePathA()
{
    return getMacOsXModulePath();
}

std::wstring OsToolsLinux::getDllModulePathW()
{
    return getExeModulePathW();
}

void OsToolsLinux::myPostMessage(void*, unsigned int, void*, void*) {}

bool OsToolsLinux::isDirectoryExist(const std::string& path)
{
    boost::system::error_code ec;
    // Looks at the path itself without following it, so a link to a folder gives false here but
    // true in DirFileTools::directoryExist.
    const fs::file_status own = fs::symlink_status(path, ec);
    if (ec || !fs::exists(own) || fs::is_symlink(own))
        return false;
    return !fs::is_regular_file(own);
}

bool OsToolsLinux::isFileExist(const std::string& path)
{
    boost::system::error_code ec;
    // Follows links, so a link to nothing gives false; a folder gives true, unlike in
    // DirFileTools::fileExist.
    return fs::exists(path, ec) && !ec;
}

void OsToolsLinux::addTrailingPathDelimiter(std::string& path)
{
    if (!path.empty() && path.back() != '/')
        path += '/';
}

std::string OsToolsLinux::getAppExeFileNameA()
{
    return getExeModulePathA();
}

std::string OsToolsLinux::getDefaultIniFilePath()
{
    // Gives only the folder; its trailing '/' lets a file name be appended directly, but the text
    // is empty when the lookup fails.
    return getDllModulePathA();
}
