// Path and directory functions on Boost.Filesystem. None throws: a missing path reads as not
// existing, and walks over missing directories add nothing.
#pragma once

#include <string>
#include <vector>

class DirFileTools {
public:
    // Sets `found` to directory + name (the caller supplies the '/') and tells whether anything
    // exists there. `recursive` is not used.
    static bool findFileInDirectory(std::string& found, const std::string& directory,
                                    const std::string& name, bool recursive);
    // Something exists at the path and it is not a directory.
    static bool fileExist(const std::string& path);
    // The path is a directory (following symbolic links).
    static bool directoryExist(const std::string& path);
    // Parent path, file name and extension (with its '.'), as Boost.Filesystem gives them.
    static std::string extractFilePath(const std::string& path);
    static std::string extractFileName(const std::string& path);
    static std::string extractFileNameExt(const std::string& path);
    // The running executable's folder with its trailing '/'; "" when the lookup fails.
    static std::string getMacOsXModulePath();
    // The path with '/' appended unless it is empty or already ends with '/'.
    static std::string addPathDelimiter(const std::string& path);

    // Append the full paths of the regular files in `directory` whose lower-cased name ends with
    // the lower-cased `extension` (an empty extension matches nothing) / contains the lower-cased
    // `part` (an empty part matches every file), in the order the file system gives them. With
    // `recursive`, sub-directories are walked too (symbolic links to directories are not
    // followed, so a link cycle cannot loop). `files` is not cleared.
    static void findFilesExtInDirectory(std::vector<std::string>& files, const std::string& directory,
                                        const std::string& extension, bool recursive);
    static void findFilesInDirectory(std::vector<std::string>& files, const std::string& directory,
                                     const std::string& part, bool recursive);
};
