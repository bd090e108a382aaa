/*
 * Answers questions about paths through Boost.Filesystem, taking file system failures as error
 * codes, and lists files by name. Both list functions check the folder, lower-case the search text
 * once and pass walk a test for names. The walk goes through the folder, lower-cases each regular
 * file's name before testing it, and appends the matching paths in their original spelling to the
 * caller's vector.
 */
#include "common/os/DirFileTools.h"

#include "common/os/OsToolsLinux.h"

#include <boost/filesystem.hpp>

#include <functional>
#include <locale>

namespace fs = boost::filesystem;

namespace {

// Works char by char under the current global C++ locale, so both sides of a comparison must pass
// through it.
std::string lowerCase(std::string text)
{
    const std::locale loc;
    for (char& c : text)
        c = std::tolower(c, loc);
    return text;
}

bool endsWith(const std::string& text, const std::string& tail)
{
    // The size test must come first: for a shorter text the subtraction would wrap round and
    // compare would throw.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

void walk(std::vector<std::string>& files, const fs::path& directory, bool recursive,
          const std::function<bool(const std::string&)>& matches)
{
    boost::system::error_code ec;
    fs::directory_iterator it(directory, ec), end;
    // An error while opening or advancing ends the walk of this folder only; files already found
    // stay in the list.
    for (; !ec && it != end; it.increment(ec)) {
        const fs::path& entry = it->path();
        boost::system::error_code statusEc;
        const fs::file_status st = fs::status(entry, statusEc);
        // An entry whose status cannot be read, such as a link to nothing, is passed over and the
        // walk goes on.
        if (statusEc)
            continue;
        if (fs::is_regular_file(st)) {
            if (matches(lowerCase(entry.filename().string())))
                files.push_back(entry.string());
        } else if (fs::is_directory(st) && recursive) {
            // The status above follows links, so a linked folder looks like a real one;
            // symlink_status examines the entry itself. Links to regular files are still listed.
            const fs::file_status own = fs::symlink_status(entry, statusEc);
            if (!statusEc && !fs::is_symlink(own))
                walk(files, entry, recursive, matches);
        }
    }
}

bool pathExists(const std::string& path)
{
    boost::system::error_code ec;
    return fs::exists(path, ec) && !ec;
}

} // namespace

bool DirFileTools::findFileInDirectory(std::string& found, const std::string& directory,
                                       const std::string& name, bool)
{
    // The joined path is stored even when nothing exists there, so the return value must be
    // checked.
    found = directory + name;
    return pathExists(found);
}

bool DirFileTools::fileExist(const std::string& path)
{
    boost::system::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    return !ec && fs::exists(st) && !fs::is_directory(st);
}

bool DirFileTools::directoryExist(const std::string& path)
{
    boost::system::error_code ec;
    return fs::is_directory(path, ec) && !ec;
}

std::string DirFileTools::extractFilePath(const std::string& path)
{
    return fs::path(path).parent_path().string();
}

std::string DirFileTools::extractFileName(const std::string& path)
{
    return fs::path(path).filename().string();
}

std::string DirFileTools::extractFileNameExt(const std::string& path)
{
    // "/a/b.ts" gives ".ts", while OsToolsBase::extractFileNameExt gives "ts" without the dot.
    return fs::path(path).extension().string();
}

std::string DirFileTools::getMacOsXModulePath()
{
    return OsToolsLinux::getMacOsXModulePath();
}

std::string DirFileTools::addPathDelimiter(const std::string& path)
{
    if (path.empty() || path.back() == '/')
        return path;
    return path + '/';
}

void DirFileTools::findFilesExtInDirectory(std::vector<std::string>& files, const std::string& directory,
                                           const std::string& extension, bool recursive)
{
    if (!pathExists(directory))
        return;
    const std::string ext = lowerCase(extension);
    // The end of the whole name is compared, not a parsed extension: ".TS" matches "Clip.Ts", and
    // "ts" without a dot would also match a file named "hits".
    walk(files, directory, recursive,
         [&ext](const std::string& name) { return !ext.empty() && endsWith(name, ext); });
}

void DirFileTools::findFilesInDirectory(std::vector<std::string>& files, const std::string& directory,
                                        const std::string& part, bool recursive)
{
    if (!pathExists(directory))
        return;
    const std::string lowered = lowerCase(part);
    // Finding an empty text succeeds at position 0, which is why an empty part accepts every file.
    walk(files, directory, recursive,
         [&lowered](const std::string& name) { return name.find(lowered) != std::string::npos; });
}
