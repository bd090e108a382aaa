// The ini store bound to its file: loading, saving, auto-save and what it does with bad files.

#include "common/ini/FileStorage.h"
#include "common/tests/ini_TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using ini_test::exists;
using ini_test::FolderOsTools;
using ini_test::header;
using ini_test::padded;
using ini_test::readBytes;
using ini_test::TempFolder;
using ini_test::writeBytes;
using testing::ElementsAre;
using testing::HasSubstr;

namespace {

// Gives each test its own folder and a settings path in it that does not exist yet. Tests write
// the file first, open a store on it, and let the store go out of scope when they want the
// auto-save to happen.
class IniFileStorage : public testing::Test {
protected:
    // A store on path, with the "Ini path" line it prints kept out of the test's output.
    std::unique_ptr<FileStorage> open(const std::string& path, int autoSave = 1, IOsToolsBase* osTools = nullptr)
    {
        testing::internal::CaptureStdout();
        // The last argument leaves scrambling off. Auto-save is on unless a test passes 0, so the
        // destructor of the returned store writes the file.
        auto store = std::make_unique<FileStorage>(autoSave, path, osTools, false);
        printed = testing::internal::GetCapturedStdout();
        return store;
    }

    // Must stay above path, whose initializer calls dir.file(); members are initialized in the
    // order of declaration.
    TempFolder dir;
    std::string path = dir.file("settings.ini");
    std::string printed;
};

}  // namespace

TEST_F(IniFileStorage, PrintsThePathAndLoadsTheFile)
{
    writeBytes(path, "[UIOPTINS]\nk=12\nh=0x1F\n");
    auto store = open(path, 0);
    EXPECT_EQ(printed, "******************* Ini path = " + path + " *******************\n");
    EXPECT_EQ(store->getLoadResult(), FileStorage::LoadResult::kLoaded);
    EXPECT_EQ(store->getSaveFileName(), path);

    // The folder is found although its case differs from the [UIOPTINS] in the file.
    IStorageFolder* folder = store->getFolder("UiOptins");
    EXPECT_EQ(folder->queryInteger("k", 0), 12);
    EXPECT_EQ(folder->getFloat("k", 0), 12.0);
    // Hexadecimal text is read as a number: 0x1F is 1 * 16 + 15 = 31.
    EXPECT_EQ(folder->queryInteger("h", 0), 31);
    // Reading keys that the file already holds does not count as a change. Asking for a missing
    // key does, because its default is stored.
    EXPECT_FALSE(store->isAnythingChanged());
}

TEST_F(IniFileStorage, EmptyNameBindsToDefaultIniInTheOsToolsFolder)
{
    // The folder is passed with its slash at the end, and the expected name has just one slash
    // before default.ini.
    FolderOsTools osTools(dir.path() + "/");
    EXPECT_EQ(FileStorage::getMyDefaultIniFileName(&osTools), dir.file("default.ini"));
    EXPECT_EQ(FileStorage::getMyDefaultIniFileNameA(&osTools), dir.file("default.ini"));

    writeBytes(dir.file("default.ini"), "[A]\nk=1\n");
    {
        auto store = open("", 1, &osTools);
        EXPECT_EQ(printed, "******************* Ini path =  *******************\n");
        EXPECT_EQ(store->getSaveFileName(), dir.file("default.ini"));
        EXPECT_EQ(store->getFolder("A")->queryInteger("k", 0), 1);
        // The store saves when this block ends, so the file may be read only after it.
        store->getFolder("A")->setInteger("k", 2);
    }
    EXPECT_EQ(readBytes(dir.file("default.ini")), padded("[A]\nk=2\n"));
}

TEST_F(IniFileStorage, MissingFileGivesAnEmptyStoreAndAutoSaveCreatesIt)
{
    {
        auto store = open(path);
        EXPECT_EQ(store->getLoadResult(), FileStorage::LoadResult::kNotFound);
        EXPECT_TRUE(store->getFolders().empty());
        // The query does more than return 3: it creates the folder and stores the default under
        // the key. That is why both appear in the file below, the folder name in upper case and
        // the key as it was given.
        EXPECT_EQ(store->getFolder("GlobalOptins")->queryInteger("Index", 3), 3);
    }
    EXPECT_EQ(readBytes(path), padded("[GLOBALOPTINS]\nIndex=3\n"));
    EXPECT_THAT(dir.entries(), ElementsAre("settings.ini"));
}

TEST_F(IniFileStorage, AutoSaveRewritesEvenAnUnchangedStore)
{
    // The input has a byte order mark, CRLF line ends, spaces around the equals sign and a
    // trailing note. None of them survives the rewrite, which shows that the file is built anew
    // from the parsed keys.
    writeBytes(path, "\xEF\xBB\xBF[A]\r\nk = v # note\r\n");
    open(path).reset();
    EXPECT_EQ(readBytes(path), padded("[A]\nk=v\n"));
}

TEST_F(IniFileStorage, WithoutAutoSaveTheFileIsLeftAlone)
{
    writeBytes(path, "[A]\nk=v\n");
    {
        auto store = open(path, 0);
        store->getFolder("A")->setString("k", "new");
    }
    EXPECT_EQ(readBytes(path), "[A]\nk=v\n");
}

TEST_F(IniFileStorage, SaveAsFileSkipsAnUnchangedBoundFile)
{
    writeBytes(path, "[A]\nk=v\n");
    auto store = open(path, 0);
    // Changes the file behind the store's back, so that a write by the next call would be visible.
    writeBytes(path, "outside");
    EXPECT_TRUE(store->saveAsFile(path));
    EXPECT_EQ(readBytes(path), "outside") << "unchanged store, bound file exists: nothing written";

    const std::string other = dir.file("other.ini");
    // An unchanged store is still written in full to a name it is not bound to; the shortcut holds
    // for the bound file alone.
    EXPECT_TRUE(store->saveAsFile(other));
    EXPECT_EQ(readBytes(other), padded("[A]\nk=v\n"));
    EXPECT_EQ(store->getSaveFileName(), path) << "the bound name stays";

    store->getFolder("A")->setString("k", "w");
    EXPECT_TRUE(store->saveAsFile(path));
    EXPECT_EQ(readBytes(path), padded("[A]\nk=w\n"));
}

TEST_F(IniFileStorage, SaveAsFileWritesABoundFileThatIsGone)
{
    writeBytes(path, "[A]\nk=v\n");
    auto store = open(path, 0);
    // The store has no changes here, so only the absence of the file can make the save write.
    ASSERT_EQ(unlink(path.c_str()), 0);
    EXPECT_TRUE(store->saveAsFile(path));
    EXPECT_EQ(readBytes(path), padded("[A]\nk=v\n"));
}

TEST_F(IniFileStorage, SetSaveFileNameMovesTheAutoSave)
{
    writeBytes(path, "[A]\nk=v\n");
    const std::string other = dir.file("moved.ini");
    {
        auto store = open(path);
        // The destructor saves to the name bound at that moment, so the first file keeps its bytes
        // without the header and padding of a saved one.
        store->setSaveFileName(other);
    }
    EXPECT_EQ(readBytes(path), "[A]\nk=v\n");
    EXPECT_EQ(readBytes(other), padded("[A]\nk=v\n"));
}

TEST_F(IniFileStorage, CopyOfAStoreNeitherLoadsNorPrints)
{
    writeBytes(path, "[A]\nk=from file\n");
    // The plain in-memory store serves as the source; the file store built from it takes over its
    // folders instead of reading the path.
    StorageDb source(false, nullptr);
    source.getFolder("B")->setInteger("x", 1);

    testing::internal::CaptureStdout();
    {
        // The copy is bound to the path with auto-save on, so at the end of the block it replaces
        // the [A] already in the file with its own [B].
        FileStorage copy(1, path, source);
        EXPECT_FALSE(copy.isFolderExist("A"));
        EXPECT_EQ(copy.getFolder("B")->queryInteger("x", 0), 1);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(readBytes(path), padded("[B]\nx=1\n"));
}

TEST_F(IniFileStorage, ScrambledStoreWritesAndReadsItsForm)
{
    {
        testing::internal::CaptureStdout();
        FileStorage store(1, path, nullptr, true);
        testing::internal::GetCapturedStdout();
        store.getFolder("A")->setString("k", "secret");
    }
    const std::string bytes = readBytes(path);
    // 128 bytes of header plus one 128-byte block: the body "[A]\nk=secret\n" has only 13 bytes
    // and is padded up to the block.
    ASSERT_EQ(bytes.size(), 256u);
    EXPECT_EQ(bytes.substr(0, 128), header(true));
    EXPECT_EQ(bytes.find("secret"), std::string::npos);

    // This store is opened with scrambling off and still reads the file, so the form is recognised
    // from the file and not from the store's flag.
    auto plain = open(path, 0);
    EXPECT_STREQ(plain->getFolder("A")->queryString("k", ""), "secret");
    EXPECT_TRUE(plain->saveToUnEncryptionFile(dir.file("plain.ini")));
    EXPECT_EQ(readBytes(dir.file("plain.ini")), padded("[A]\nk=secret\n")) << "the store's flag decides";
}

// --- saving safely ---

TEST_F(IniFileStorage, SaveReplacesThroughATemporaryFileAndKeepsTheMode)
{
    writeBytes(path, "[A]\nk=v\n");
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    // Inode and mode are noted before the save: the inode has to change, since a new file takes
    // the name, while the mode has to be carried over to that new file.
    struct stat before;
    ASSERT_EQ(stat(path.c_str(), &before), 0);

    auto store = open(path, 0);
    store->getFolder("A")->setString("k", "w");
    EXPECT_TRUE(store->saveToFile(path));

    struct stat after;
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << "a new file renamed over the old one";
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(readBytes(path), padded("[A]\nk=w\n"));
    EXPECT_THAT(dir.entries(), ElementsAre("settings.ini"));
}

TEST_F(IniFileStorage, SaveThroughASymbolicLinkReplacesItsTarget)
{
    const std::string target = dir.file("target.ini");
    writeBytes(target, "[A]\nk=v\n");
    // The link text is relative, so it counts from the folder of the link and not from the working
    // directory.
    ASSERT_EQ(symlink("target.ini", path.c_str()), 0);

    auto store = open(path, 0);
    store->getFolder("A")->setString("k", "w");
    EXPECT_TRUE(store->saveToFile(path));

    struct stat st;
    // lstat looks at the link itself; stat would follow it and report the regular file behind it.
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(readBytes(target), padded("[A]\nk=w\n"));
}

// A link is followed only where the kernel's protected-symlinks rule would follow it: the link is
// the saving user's, its folder is not both world-writable and sticky, or the link belongs to the
// folder's owner.
struct LinkCase {
    const char* name;
    bool strangersLink;         // the link belongs to another user
    bool sharedFolder;          // the link's folder is world-writable and sticky
    bool strangersFolder;       // the link's folder belongs to that other user
    bool reachedThroughOwnLink;  // the store's path is an own link to the link
    bool followed;
};

// googletest finds this overload by its argument's type and prints the case by name in its
// messages, not as raw bytes.
void PrintTo(const LinkCase& c, std::ostream* os)
{
    *os << c.name;
}

// Adds the link cases to the fixture, so each case gets a fresh folder and the same open().
class IniSaveThroughALink : public IniFileStorage, public testing::WithParamInterface<LinkCase> {};

TEST_P(IniSaveThroughALink, FollowsOnlyWhereTheKernelWouldElseSavesNothingWithOneLine)
{
    const LinkCase& c = GetParam();
    constexpr uid_t kStranger = 65534;
    // The cases with a foreign owner run only as root; the own-link case runs for every user.
    if ((c.strangersLink || c.strangersFolder) && geteuid() != 0)
        GTEST_SKIP() << "giving files another owner needs root";

    const std::string folder = dir.file("links");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    if (c.sharedFolder) {
        // The mode is set by chmod because the umask would take write bits out of a mode given to
        // mkdir.
        ASSERT_EQ(chmod(folder.c_str(), 01777), 0);
    }
    if (c.strangersFolder) {
        ASSERT_EQ(chown(folder.c_str(), kStranger, kStranger), 0);
    }
    const std::string target = dir.file("target.ini");
    writeBytes(target, "[A]\nk=v\n");
    const std::string link = folder + "/settings.ini";
    ASSERT_EQ(symlink("../target.ini", link.c_str()), 0);
    if (c.strangersLink) {
        // lchown changes the owner of the link itself, where chown would follow it and give away
        // the target.
        ASSERT_EQ(lchown(link.c_str(), kStranger, kStranger), 0);
    }
    // With an own link in front, the path is own.ini, then links/settings.ini, then target.ini;
    // the middle link is the one that decides.
    const std::string storePath = c.reachedThroughOwnLink ? dir.file("own.ini") : link;
    if (c.reachedThroughOwnLink) {
        ASSERT_EQ(symlink("links/settings.ini", storePath.c_str()), 0);
    }

    // The capture has to enclose the whole block, because the save and its report happen in the
    // store's destructor.
    testing::internal::CaptureStderr();
    {
        auto store = open(storePath);  // saves when it goes
        ASSERT_EQ(store->getLoadResult(), FileStorage::LoadResult::kLoaded);
        store->getFolder("A")->setString("k", "w");
    }
    const std::string reported = testing::internal::GetCapturedStderr();

    if (c.followed) {
        EXPECT_EQ(readBytes(target), padded("[A]\nk=w\n"));
        EXPECT_EQ(reported, "");
    } else {
        EXPECT_EQ(readBytes(target), "[A]\nk=v\n") << "the link's target is left alone";
        EXPECT_THAT(reported, HasSubstr("Ini file not saved"));
        // The message names the link that was refused, even when the store's path is the own link
        // in front of it.
        EXPECT_THAT(reported, HasSubstr(link));
        EXPECT_EQ(std::count(reported.begin(), reported.end(), '\n'), 1) << reported;
    }
    // readlink adds no terminating zero; the zeroed buffer and the size less one leave one in
    // place.
    char text[64] = {};
    ASSERT_GT(readlink(link.c_str(), text, sizeof text - 1), 0) << "the link is left alone";
    EXPECT_STREQ(text, "../target.ini");
    EXPECT_THAT(ini_test::TempFolder::entriesOf(folder), ElementsAre("settings.ini"));
}

// In the third case the link and its shared folder have the same owner, so it is followed although
// both belong to a stranger. In the fourth the folder is the saving user's and the link is not, so
// nothing is saved. The fifth adds an own link in front, which does not change that answer:
// checking the first link alone would not be enough. The names become parts of the test names, so
// they hold only letters.
INSTANTIATE_TEST_SUITE_P(
    Links, IniSaveThroughALink,
    testing::Values(LinkCase{"OwnLinkInASharedFolder", false, true, false, false, true},
                    LinkCase{"StrangersLinkInAPrivateFolder", true, false, false, false, true},
                    LinkCase{"StrangersLinkInTheirOwnSharedFolder", true, true, true, false, true},
                    LinkCase{"StrangersLinkInASharedFolder", true, true, false, false, false},
                    LinkCase{"OwnLinkToAStrangersLinkInASharedFolder", true, true, false, true, false}),
    [](const testing::TestParamInfo<LinkCase>& info) { return std::string(info.param.name); });

TEST_F(IniFileStorage, FailedSaveIsReportedAndWritesNothing)
{
    // Auto-save is off, so the explicit saves below are the only writes and the folder must still
    // be empty at the end.
    auto store = open(path, 0);
    store->getFolder("A")->setString("k", "v");
    // Several levels of the path are absent, and the save is expected to fail rather than create
    // them.
    const std::string missing = dir.file("no/such/folder/x.ini");

    testing::internal::CaptureStderr();
    EXPECT_FALSE(store->saveToFile(missing));
    const std::string reported = testing::internal::GetCapturedStderr();
    EXPECT_THAT(reported, HasSubstr("Ini file not saved"));
    EXPECT_THAT(reported, HasSubstr(missing));
    EXPECT_THAT(store->getLastError(), HasSubstr(missing));
    EXPECT_FALSE(exists(missing));

    testing::internal::CaptureStderr();
    EXPECT_FALSE(store->saveToFile(dir.path()));  // a folder is not replaced
    testing::internal::GetCapturedStderr();
    EXPECT_THAT(dir.entries(), ElementsAre());
}

TEST_F(IniFileStorage, WriteFailureMidwayLeavesTheOldFileWhole)
{
    // Files may grow to 200 bytes only: writing the new 256-byte file fails part way (this
    // works for root too, unlike permissions).
    const std::string old = padded("[A]\nk=old\n");
    // The old file is written and loaded before the limit is set, since the limit holds for every
    // file this process writes.
    writeBytes(path, old);
    auto store = open(path, 0);
    store->getFolder("A")->setString("k", "new");

    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // SIGXFSZ ends the process by default. When it is ignored, the write that goes past the limit
    // fails with an error that the store can handle.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit is lowered; the hard limit stays, so the process can raise the soft one
    // again without privileges.
    small.rlim_cur = 200;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);

    testing::internal::CaptureStderr();
    const bool saved_ok = store->saveToFile(path);
    const std::string reported = testing::internal::GetCapturedStderr();

    // Limit and signal handler are put back before the results are checked. No ASSERT may come
    // between setting the limit and this point: it would return from the test and leave both in
    // force for later tests.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(saved_ok);
    EXPECT_THAT(reported, HasSubstr("Ini file not saved"));
    EXPECT_EQ(readBytes(path), old);
    EXPECT_THAT(dir.entries(), ElementsAre("settings.ini")) << "no temporary file left behind";
}

// --- bad files ---

struct BadFile {
    const char* name;
    std::string bytes;
    FileStorage::LoadResult result;
};

// Runs the fixture once for each kind of unusable content.
class IniBadFile : public IniFileStorage, public testing::WithParamInterface<BadFile> {};

TEST_P(IniBadFile, GivesAClearResultAndTheUnchangedFileStaysAsItWas)
{
    writeBytes(path, GetParam().bytes);
    {
        // Auto-save is on, and a store loaded from a good file would be rewritten even without
        // changes. Here the load gave no folders, so the destructor must leave the bytes alone.
        auto store = open(path);
        EXPECT_EQ(store->getLoadResult(), GetParam().result);
        // Loading again by hand gives the same verdict, as a bool that is true only for kLoaded.
        EXPECT_EQ(store->loadFromFile(path), GetParam().result == FileStorage::LoadResult::kLoaded);
        EXPECT_FALSE(store->getLastError().empty());
    }
    EXPECT_EQ(readBytes(path), GetParam().bytes);
}

// Contents with zero bytes are built with an explicit length, since a plain literal would end at
// the first zero. The binary literal is split after \x7f because the E that follows is a
// hexadecimal digit and would be taken into the escape. FolderWithoutKeys shows that folder lines
// alone do not count as a usable file.
INSTANTIATE_TEST_SUITE_P(
    Files, IniBadFile,
    testing::Values(
        BadFile{"Empty", "", FileStorage::LoadResult::kNoFolders},
        BadFile{"Binary", std::string("\x7f" "ELF\x02\x01\x01\0\0\0\xff\xfe\x00\x01", 14), FileStorage::LoadResult::kNoFolders},
        BadFile{"OnlyAHeader", header(), FileStorage::LoadResult::kNoFolders},
        BadFile{"FolderWithoutKeys", "[A]\n[B]\n", FileStorage::LoadResult::kNoFolders},
        BadFile{"TruncatedUtf16", std::string("\xFF\xFE[\0A\0]\0\n\0k\0", 12), FileStorage::LoadResult::kNoFolders},
        BadFile{"ScrambledHeaderShortBody", header(true) + "\x01", FileStorage::LoadResult::kNoFolders},
        BadFile{"ZerosOnly", std::string(300, '\0'), FileStorage::LoadResult::kNoFolders}),
    [](const testing::TestParamInfo<BadFile>& info) { return std::string(info.param.name); });

TEST_F(IniFileStorage, UnusableFileIsReplacedOnlyWithNewSettings)
{
    const std::string garbage = "not an ini file\n";
    writeBytes(path, garbage);
    {
        auto store = open(path);
        EXPECT_EQ(store->getLoadResult(), FileStorage::LoadResult::kNoFolders);
        // Asking for the missing key stores its default, and that change is enough to let the
        // auto-save replace the garbage.
        store->getFolder("A")->queryInteger("k", 1);
    }
    EXPECT_EQ(readBytes(path), padded("[A]\nk=1\n"));
}

TEST_F(IniFileStorage, UnusableFileGuardGoesWithTheBoundName)
{
    writeBytes(path, "garbage");
    const std::string other = dir.file("other.ini");
    {
        auto store = open(path);
        // The unusable content belongs to the old name. With a new name bound, even a store
        // without folders is written: a header and padding.
        store->setSaveFileName(other);
        // The result describes the latest load, so kNoFolders from the opening gives way to
        // kNotFound.
        EXPECT_FALSE(store->loadFromFile(dir.file("missing.ini")));
        EXPECT_EQ(store->getLoadResult(), FileStorage::LoadResult::kNotFound);
    }
    EXPECT_EQ(readBytes(path), "garbage");
    EXPECT_EQ(readBytes(other), padded("")) << "another file is written as usual";
}

TEST_F(IniFileStorage, TruncatedFileKeepsWhatIsWhole)
{
    const std::string whole = padded("[A]\nk=1\n[B]\nlong=abcdef\n");
    // The cut falls 18 bytes into the body: "[A]\nk=1\n" takes 8, "[B]\n" takes 4 and "long=a"
    // takes 6. The last line has lost its newline, which marks it as incomplete.
    writeBytes(path, whole.substr(0, 128 + 18));  // cut after "long=a"
    auto store = open(path, 0);
    EXPECT_EQ(store->getLoadResult(), FileStorage::LoadResult::kLoaded);
    EXPECT_EQ(store->getFolder("A")->queryInteger("k", 0), 1);
    EXPECT_STREQ(store->getFolder("B")->queryString("long", "none"), "none") << "a cut-off line is dropped";
}

// --- paths that are not regular files ---

struct NotARegularFile {
    const char* name;
    // Creates the special file at the path and tells whether that worked. Lambdas without captures
    // convert to this plain function pointer.
    bool (*make)(const std::string& path);
    mode_t kind;  // what lstat finds at the path before and after
};

void PrintTo(const NotARegularFile& path, std::ostream* os)
{
    *os << path.name;
}

// Runs the fixture once for each kind of path that is not a regular file.
class IniNotARegularFile : public IniFileStorage, public testing::WithParamInterface<NotARegularFile> {};

TEST_P(IniNotARegularFile, NeverBlocksGivesDefaultsWithOneLineAndIsLeftAsItIs)
{
    ASSERT_TRUE(GetParam().make(path));
    testing::internal::CaptureStderr();
    {
        // The store is made on another thread, so the test can notice a blocked open and report it
        // instead of hanging. The future carries the store back.
        auto opening = std::async(std::launch::async, [this] { return open(path); });
        const bool blocked = opening.wait_for(std::chrono::seconds(5)) != std::future_status::ready;
        // Opening a FIFO for reading waits for a writer. Opening and closing the write end
        // releases such a reader, without which get() below would never return. O_NONBLOCK keeps
        // this open from waiting in its turn when there is no reader.
        if (blocked) {
            // Let a reader blocked in open() see the end of the file.
            const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                close(fd);
        }
        auto store = opening.get();
        EXPECT_FALSE(blocked) << "making the store blocked on " << path;
        EXPECT_EQ(store->getLoadResult(), FileStorage::LoadResult::kReadError);
        EXPECT_THAT(store->getLastError(), HasSubstr(path));
        EXPECT_EQ(store->getFolder("A")->queryInteger("k", 5), 5) << "the settings start from their defaults";
        // A changed value gives the auto-save something to write. Unlike an unusable regular file,
        // this path must not be replaced even then.
        store->getFolder("A")->setInteger("k", 1);
    }
    const std::string reported = testing::internal::GetCapturedStderr();
    EXPECT_THAT(reported, HasSubstr("Ini file not read"));
    EXPECT_THAT(reported, HasSubstr(path));
    // The capture covers both the failed load and the end of the store, so the skipped save must
    // not add a second line.
    EXPECT_EQ(std::count(reported.begin(), reported.end(), '\n'), 1) << reported;

    struct stat st;
    // lstat is needed for the link to the device: it must still be a link, and stat would show the
    // device.
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & S_IFMT, GetParam().kind) << "the path is not written over";
    EXPECT_THAT(dir.entries(), ElementsAre("settings.ini")) << "no temporary file left behind";
}

// The link case shows that the target counts: the link itself is allowed, but what it leads to is
// not a regular file.
INSTANTIATE_TEST_SUITE_P(
    Paths, IniNotARegularFile,
    testing::Values(
        NotARegularFile{"Folder", [](const std::string& p) { return mkdir(p.c_str(), 0755) == 0; }, S_IFDIR},
        NotARegularFile{"Fifo", [](const std::string& p) { return mkfifo(p.c_str(), 0644) == 0; }, S_IFIFO},
        NotARegularFile{"LinkToADevice", [](const std::string& p) { return symlink("/dev/null", p.c_str()) == 0; },
                        S_IFLNK}),
    [](const testing::TestParamInfo<NotARegularFile>& info) { return std::string(info.param.name); });

// --- locale ---

namespace {

// Tries the locale on the whole process and then sets every category to "C", whatever was active
// before. localeconv() is asked only if setlocale accepted the name, as otherwise it would
// describe the previous locale.
bool commaLocale(const char* name)
{
    const bool comma = std::setlocale(LC_NUMERIC, name) != nullptr && std::localeconv()->decimal_point[0] == ',';
    std::setlocale(LC_ALL, "C");
    return comma;
}

// The name of an available locale whose decimal separator is ','; builds one in folder (used
// through LOCPATH) when none is installed. Empty when there is none.
std::string findCommaLocale(const std::string& folder)
{
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "nl_NL.UTF-8", "it_IT.UTF-8",
                             "es_ES.UTF-8", "ru_RU.UTF-8", "de_DE", "fr_FR"}) {
        if (commaLocale(name))
            return name;
    }
    // localedef builds the locale from this source file, so without it there is nothing to try.
    if (access("/usr/share/i18n/locales/de_DE", R_OK) != 0)
        return "";
    const std::string command = "localedef -i de_DE -f UTF-8 '" + folder + "/de_DE.UTF-8' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0)
        return "";
    // On success LOCPATH stays set, because the store has to find the built locale too; the caller
    // removes it when done.
    setenv("LOCPATH", folder.c_str(), 1);
    if (commaLocale("de_DE.UTF-8"))
        return "de_DE.UTF-8";
    unsetenv("LOCPATH");
    return "";
}

}  // namespace

TEST_F(IniFileStorage, RealNumbersUseAPointUnderACommaLocale)
{
    // A folder of its own keeps a built locale apart from the settings, and it lives to the end of
    // the test, as long as the locale may be needed.
    TempFolder locales;
    const std::string locale = findCommaLocale(locales.path());
    if (locale.empty())
        GTEST_SKIP() << "no locale with a decimal comma is available";

    writeBytes(path, "[A]\nr=2.25\n");
    const char* previous = std::getenv("LC_ALL");
    // The text is copied because the setenv below may invalidate the pointer from getenv.
    // Afterwards the pointer serves only to tell an unset variable from a set one.
    const std::string previousAll = previous ? previous : "";
    // LC_ALL takes precedence over LC_NUMERIC and LANG, so the locale is used whatever else the
    // environment says.
    setenv("LC_ALL", locale.c_str(), 1);
    {
        auto store = open(path);
        // The store sets the process locale from the environment...
        EXPECT_STREQ(std::localeconv()->decimal_point, ",");
        char text[32];
        // Shows that ordinary formatting really uses the comma now; otherwise the checks on the
        // store's numbers would prove nothing.
        std::snprintf(text, sizeof text, "%f", 1.5);
        EXPECT_STREQ(text, "1,500000");
        // ...but its own numbers keep the point.
        EXPECT_EQ(store->getFolder("A")->getFloat("r", 0), 2.25);
        store->getFolder("A")->setFloat("w", 1.5);
    }
    // The locale belongs to the whole process, so it is put back before other tests run.
    std::setlocale(LC_ALL, "C");
    if (previous)
        setenv("LC_ALL", previousAll.c_str(), 1);
    else
        unsetenv("LC_ALL");
    unsetenv("LOCPATH");

    // The loaded 2.25 keeps its text, while the value set from a float is written with six
    // decimals.
    EXPECT_EQ(readBytes(path), padded("[A]\nr=2.25\nw=1.500000\n"));
    auto reread = open(path, 0);
    EXPECT_EQ(reread->getFolder("A")->getFloat("w", 0), 1.5);
    // Opening the second store set the process locale from the environment once more, so it is
    // reset again.
    std::setlocale(LC_ALL, "C");
}
