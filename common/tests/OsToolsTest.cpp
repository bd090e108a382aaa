/*
 * Checks the path, file and folder helpers against the real file system, using throwaway
 * directories, and the pure string helpers with tables of input and expected result. Two helper
 * families cover much the same ground but differ on symbolic links, on paths without a slash and
 * on extensions, and the tests pin both behaviours side by side. The search tests share one small
 * tree that is rebuilt for each test. Some checks expect the running executable to be called
 * common_tests.
 */
#include "common/os/DirFileTools.h"
#include "common/os/OsToolsLinux.h"
#include "platform/proc/libproc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// A fresh directory under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir()
    {
        // mkdtemp writes the final name over the X characters, so this has to be a writable array
        // and not a pointer to a literal. If it fails, the path stays empty, which the tests check
        // before they use the directory.
        char pattern[] = "/tmp/common_os_XXXXXX";
        const char* made = mkdtemp(pattern);
        if (made)
            m_path = made;
    }
    ~TempDir()
    {
        // rm removes symbolic links without following them, so the link in the search tree that
        // points back to this directory does no harm.
        if (!m_path.empty())
            std::system(("rm -rf '" + m_path + "'").c_str());
    }
    const std::string& path() const { return m_path; }
    std::string file(const std::string& name, const std::string& text = "x") const
    {
        const std::string full = m_path + "/" + name;
        // The stream is a temporary that closes at the end of this statement, so the text is on
        // disk before the path is returned. The parent folder must already exist.
        std::ofstream(full) << text;
        return full;
    }
    std::string dir(const std::string& name) const
    {
        const std::string full = m_path + "/" + name;
        mkdir(full.c_str(), 0755);
        return full;
    }

private:
    std::string m_path;
};

// Directory listings come in no fixed order, so lists of files are compared after sorting. The
// vector is taken by value and the caller's list keeps its order.
std::vector<std::string> sorted(std::vector<std::string> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

TEST(ProcPidPath, GivesTheExecutableOrZero)
{
    char path[PROC_PIDPATHINFO_MAXSIZE];
    const int len = proc_pidpath(static_cast<int>(getpid()), path, sizeof path);
    ASSERT_GT(len, 0);
    EXPECT_EQ(static_cast<size_t>(len), std::string(path).size());
    EXPECT_EQ(path[0], '/');
    EXPECT_NE(std::string(path).find("common_tests"), std::string::npos);

    // Filled with 'z' so that the '\0' checked below must come from the call. A buffer that is too
    // small gives 0 and an empty string, not a shortened path.
    char tiny[4] = {'z', 'z', 'z', 'z'};
    EXPECT_EQ(proc_pidpath(static_cast<int>(getpid()), tiny, sizeof tiny), 0);
    EXPECT_EQ(tiny[0], '\0');
    EXPECT_EQ(proc_pidpath(-1, path, sizeof path), 0);
    EXPECT_EQ(proc_pidpath(static_cast<int>(getpid()), nullptr, 100), 0);
}

TEST(OsToolsLinux, ExecutableFolderEndsWithSlash)
{
    OsToolsLinux os;
    const std::string folder = os.getExeModulePathA();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    EXPECT_TRUE(os.isFileExist(folder + "common_tests"));
    // On this platform the library, application and settings paths are all the executable's folder
    // with its slash. Even getAppExeFileNameA gives the folder, without a file name.
    EXPECT_EQ(os.getDllModulePathA(), folder);
    EXPECT_EQ(os.getAppExeFileNameA(), folder);
    EXPECT_EQ(os.getDefaultIniFilePath(), folder);
    EXPECT_EQ(DirFileTools::getMacOsXModulePath(), folder);
    EXPECT_EQ(os.getExeModulePathW(), std::wstring(folder.begin(), folder.end()));
    EXPECT_EQ(os.getDllModulePathW(), os.getExeModulePathW());
    EXPECT_FALSE(OsToolsLinux::isSubDirOfProgramFile(folder));
    os.myPostMessage(nullptr, 1, nullptr, nullptr);
}

TEST(OsToolsLinux, ExistenceTests)
{
    TempDir tmp;
    ASSERT_FALSE(tmp.path().empty());
    OsToolsLinux os;
    const std::string dir = tmp.dir("sub");
    const std::string file = tmp.file("plain.txt");
    const std::string link = tmp.path() + "/link-to-dir";
    ASSERT_EQ(symlink(dir.c_str(), link.c_str()), 0);
    const std::string dangling = tmp.path() + "/dangling";
    ASSERT_EQ(symlink((tmp.path() + "/nothing").c_str(), dangling.c_str()), 0);

    // This test looks at the entry itself, so a link to a folder does not count as one.
    EXPECT_TRUE(os.isDirectoryExist(dir));
    EXPECT_FALSE(os.isDirectoryExist(file));
    EXPECT_FALSE(os.isDirectoryExist(link)); // a symbolic link to a folder is not a folder
    EXPECT_FALSE(os.isDirectoryExist(tmp.path() + "/missing"));
    EXPECT_FALSE(os.isDirectoryExist(""));

    // This one follows links and accepts any kind of entry: folders pass, and a link passes only
    // if its target exists.
    EXPECT_TRUE(os.isFileExist(dir));
    EXPECT_TRUE(os.isFileExist(file));
    EXPECT_TRUE(os.isFileExist(link));
    EXPECT_FALSE(os.isFileExist(dangling));
    EXPECT_FALSE(os.isFileExist(tmp.path() + "/missing"));

    // The other family separates the kinds: fileExist refuses folders, and directoryExist refuses
    // plain files.
    EXPECT_TRUE(DirFileTools::fileExist(file));
    EXPECT_FALSE(DirFileTools::fileExist(dir));
    EXPECT_FALSE(DirFileTools::fileExist(tmp.path() + "/missing"));
    EXPECT_TRUE(DirFileTools::directoryExist(dir));
    EXPECT_TRUE(DirFileTools::directoryExist(link)); // follows the link
    EXPECT_FALSE(DirFileTools::directoryExist(file));
    EXPECT_FALSE(DirFileTools::directoryExist(tmp.path() + "/missing"));
}

TEST(OsToolsLinux, AddTrailingPathDelimiter)
{
    OsToolsLinux os;
    const struct {
        const char* in;
        // An empty path stays empty, because adding a slash would turn it into the root folder. A
        // path that already ends in a slash does not get a second one.
        const char* out;
    } cases[] = {{"", ""}, {"/a", "/a/"}, {"/a/", "/a/"}, {"/", "/"}, {"rel", "rel/"}};
    for (const auto& c : cases) {
        std::string path = c.in;
        os.addTrailingPathDelimiter(path);
        EXPECT_EQ(path, c.out);
        EXPECT_EQ(DirFileTools::addPathDelimiter(c.in), c.out);
    }
}

TEST(OsToolsBase, DevPathToRegPath)
{
    // '#' and '&' become '_', ASCII letters become upper case, and underscores already there stay.
    // The byte 0xe9 in the last case passes through unchanged.
    EXPECT_EQ(OsToolsBase::devPathToRegPath("usb#vid_1d6b&pid_0102#loc_01a0"), "USB_VID_1D6B_PID_0102_LOC_01A0");
    EXPECT_EQ(OsToolsBase::devPathToRegPath(""), "");
    EXPECT_EQ(OsToolsBase::devPathToRegPath("a\xe9#"), "A\xe9_");
}

TEST(OsToolsBase, HextoDecReadsEveryDigitOntoTheStartingValue)
{
    // Each character multiplies the value by 16 and adds its digit, even when it is not a hex
    // digit. "1g" therefore gives 1 x 16 + 0 = 16 and does not stop at 1. "FFFFFFFF" fills all 32
    // bits and reads as -1 in the signed result.
    const struct {
        const char* text;
        int start;
        int value;
    } cases[] = {
        {"1f", 0, 31},
        {"1f", 1, 287}, // (1 x 16 + 1) x 16 + 15
        {"11f", 0, 287},
        {"x1f", 0, 31}, // other characters count as 0
        {"1g", 0, 16},
        {"aBcD", 0, 0xabcd},
        {"FFFFFFFF", 0, -1},
        {"100000000", 0, 0}, // 32-bit wrap-around
        {"0", 0x10000000, 0},
        {"1f", -1, -225}, // 0xffffffff x 256 + 0x1f, wrapped
        {"", 0, 0},
        {"", 7, 7}, // no digits leave the starting value
        {nullptr, 0, 0},
        {nullptr, 5, 5},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OsToolsBase::HextoDec(c.text, c.start), c.value)
            << (c.text ? c.text : "(null)") << " from " << c.start;
}

TEST(OsToolsBase, TheTwoFormsOfFileNameExtraction)
{
    // The first form cuts at the last slash and gives an empty name when there is none. It takes
    // the extension after the last dot of the whole path, so "/dir.d/name" yields "d/name". The
    // second form looks for the dot in the name only, keeps it in the result, and gives "/" as the
    // folder of "/top".
    const struct {
        const char* path;
        const char* osPath;
        const char* osName;
        const char* osExt;
        const char* dirPath;
        const char* dirName;
        const char* dirExt;
    } cases[] = {
        {"/a/b/file.bin", "/a/b", "file.bin", "bin", "/a/b", "file.bin", ".bin"},
        {"file.tar.gz", "", "", "gz", "", "file.tar.gz", ".gz"},
        {"noext", "", "", "", "", "noext", ""},
        {"/dir.d/name", "/dir.d", "name", "d/name", "/dir.d", "name", ""},
        {"/top", "", "top", "", "/", "top", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(OsToolsBase::extractFilePath(c.path), c.osPath);
        EXPECT_EQ(OsToolsBase::extractFileName(c.path), c.osName);
        EXPECT_EQ(OsToolsBase::extractFileNameExt(c.path), c.osExt);
        EXPECT_EQ(DirFileTools::extractFilePath(c.path), c.dirPath);
        EXPECT_EQ(DirFileTools::extractFileName(c.path), c.dirName);
        EXPECT_EQ(DirFileTools::extractFileNameExt(c.path), c.dirExt);
    }
}

// The tree holds four files at the top level and two below it. Folders are made before the files
// inside them, since the helpers do not create parents. Adding a file here changes the counts of 4
// and 6 in the tests.
class DirSearch : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(tmp.path().empty());
        a = tmp.file("a.bin");
        b = tmp.file("b.Bin");
        tmp.file("a.bin.txt");
        tmp.file("firmware-notes.md");
        tmp.dir("nested");
        nested = tmp.file("nested/c.BIN");
        tmp.dir("nested/deeper");
        deeper = tmp.file("nested/deeper/d.bin");
        tmp.dir("x.bin"); // a folder with a matching name is not a file
        // A link cycle must not make a recursive walk loop.
        symlink(tmp.path().c_str(), (tmp.path() + "/nested/loop").c_str());
    }

    TempDir tmp;
    std::string a, b, nested, deeper;
};

TEST_F(DirSearch, FindsFilesByExtensionIgnoringCase)
{
    std::vector<std::string> files;
    DirFileTools::findFilesExtInDirectory(files, tmp.path(), ".BIN", false);
    EXPECT_EQ(sorted(files), sorted({a, b}));

    // The entry put in first shows that the search appends to the list, so callers who reuse a
    // vector have to clear it themselves.
    files.assign(1, "kept");
    DirFileTools::findFilesExtInDirectory(files, tmp.path(), ".bin", true);
    EXPECT_EQ(files.front(), "kept"); // not cleared
    files.erase(files.begin());
    EXPECT_EQ(sorted(files), sorted({a, b, nested, deeper}));

    files.clear();
    // An empty extension finds nothing, unlike the empty name part in the next test, which finds
    // every file.
    DirFileTools::findFilesExtInDirectory(files, tmp.path(), "", true);
    EXPECT_TRUE(files.empty());
    DirFileTools::findFilesExtInDirectory(files, tmp.path() + "/missing", ".bin", true);
    EXPECT_TRUE(files.empty());
}

TEST_F(DirSearch, FindsFilesByNamePart)
{
    std::vector<std::string> files;
    DirFileTools::findFilesInDirectory(files, tmp.path(), "FIRMWARE", false);
    EXPECT_EQ(files, std::vector<std::string>{tmp.path() + "/firmware-notes.md"});

    files.clear();
    // The 4 are the top-level files alone; the folders "nested" and "x.bin" are not counted. The
    // recursive search adds c.BIN and d.bin, which makes 6.
    DirFileTools::findFilesInDirectory(files, tmp.path(), "", false);
    EXPECT_EQ(files.size(), 4u);
    files.clear();
    DirFileTools::findFilesInDirectory(files, tmp.path(), "", true);
    EXPECT_EQ(files.size(), 6u);
    files.clear();
    DirFileTools::findFilesInDirectory(files, tmp.path() + "/missing", "", true);
    EXPECT_TRUE(files.empty());
}

TEST_F(DirSearch, FindFileInDirectoryJoinsWithoutSearching)
{
    std::string found;
    EXPECT_TRUE(DirFileTools::findFileInDirectory(found, tmp.path() + "/", "a.bin", true));
    EXPECT_EQ(found, a);
    EXPECT_TRUE(DirFileTools::findFileInDirectory(found, tmp.path() + "/", "nested", false));
    // The file exists only inside "nested", so this shows that no search takes place. The joined
    // path is written to the output even on failure, so only the return value tells whether it
    // exists.
    EXPECT_FALSE(DirFileTools::findFileInDirectory(found, tmp.path() + "/", "c.BIN", true));
    EXPECT_EQ(found, tmp.path() + "/c.BIN");
    // Folder and name are joined as they are. Without the trailing slash the result names a file
    // next to the folder, which does not exist.
    EXPECT_FALSE(DirFileTools::findFileInDirectory(found, tmp.path(), "a.bin", false));
}

} // namespace
