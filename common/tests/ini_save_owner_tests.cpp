// Saving an ini file of another user, or one in a folder the saver may not write: the file keeps
// its owner, group and mode, and is rewritten in place where no new file can take its place.
// Under root the unprivileged user is nobody, played by a child process that drops to it;
// otherwise it is the user running the tests, and the cases that need a second user are skipped.

#include "common/ini/FileStorage.h"
#include "common/tests/ini_TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using ini_test::padded;
using ini_test::readBytes;
using ini_test::TempFolder;
using ini_test::writeBytes;
using testing::ElementsAre;

namespace {

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

bool runningAsRoot()
{
    return geteuid() == 0;
}

// The unprivileged user (nobody under root, else the user running the tests) or root.
enum class Who { kUser, kRoot };

uid_t uidOf(Who who)
{
    return who == Who::kRoot ? 0 : runningAsRoot() ? kNobody : geteuid();
}

gid_t gidOf(Who who)
{
    return who == Who::kRoot ? 0 : runningAsRoot() ? kNogroup : getegid();
}

// Loads the store from path, sets A/k to value and saves it back to path, with files limited to
// fileSizeLimit bytes. Prints what the store prints.
bool loadChangeSave(const std::string& path, const std::string& value, rlim_t fileSizeLimit)
{
    FileStorage store(0, path, nullptr, false);
    store.getFolder("A")->setString("k", value.c_str());

    struct rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved;
    limited.rlim_cur = fileSizeLimit;
    setrlimit(RLIMIT_FSIZE, &limited);
    const bool ok = store.saveToFile(path);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
    return ok;
}

struct SaveResult {
    bool saved = false;
    std::string reported;  // standard error
};

// loadChangeSave as who: the unprivileged user under root runs it in a child that has become
// nobody, whose standard error comes back through a pipe and whose exit status is the result.
SaveResult saveAs(Who who, const std::string& path, const std::string& value,
                  rlim_t fileSizeLimit = RLIM_INFINITY)
{
    SaveResult result;
    if (who == Who::kRoot || !runningAsRoot()) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        result.saved = loadChangeSave(path, value, fileSizeLimit);
        result.reported = testing::internal::GetCapturedStderr();
        testing::internal::GetCapturedStdout();
        return result;
    }

    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe2: " << std::strerror(errno);
        return result;
    }
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        const int devNull = open("/dev/null", O_WRONLY);
        if (devNull < 0 || dup2(devNull, STDOUT_FILENO) < 0 || dup2(pipeFds[1], STDERR_FILENO) < 0)
            _exit(3);
        if (setgroups(0, nullptr) != 0 || setgid(kNogroup) != 0 || setuid(kNobody) != 0)
            _exit(4);
        const bool saved = loadChangeSave(path, value, fileSizeLimit);
        std::fflush(stderr);
        _exit(saved ? 0 : 1);
    }
    close(pipeFds[1]);
    if (child < 0) {
        ADD_FAILURE() << "fork: " << std::strerror(errno);
        close(pipeFds[0]);
        return result;
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool finished = false;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd readable{pipeFds[0], POLLIN, 0};
        if (poll(&readable, 1, 100) <= 0)
            continue;
        char chunk[512];
        const ssize_t got = read(pipeFds[0], chunk, sizeof chunk);
        if (got <= 0) {
            finished = true;
            break;
        }
        result.reported.append(chunk, static_cast<size_t>(got));
    }
    close(pipeFds[0]);
    if (!finished) {
        ADD_FAILURE() << "the save as nobody did not end";
        kill(child, SIGKILL);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) > 1)
        ADD_FAILURE() << "the save as nobody ended with status " << status << ": " << result.reported;
    result.saved = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return result;
}

class IniSaveOwner : public testing::Test {
protected:
    void SetUp() override
    {
        if (runningAsRoot()) {
            ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0) << "nobody must reach the folders inside";
        }
    }
    void TearDown() override
    {
        // A folder the user may not write cannot be emptied by that user.
        for (const std::string& folder : folders_)
            chmod(folder.c_str(), 0755);
    }

    std::string makeFolder(const std::string& name, Who owner, mode_t mode)
    {
        const std::string folder = dir.file(name);
        folders_.push_back(folder);
        EXPECT_EQ(mkdir(folder.c_str(), 0700), 0) << folder;
        EXPECT_EQ(chown(folder.c_str(), uidOf(owner), gidOf(owner)), 0) << folder;
        EXPECT_EQ(chmod(folder.c_str(), mode), 0) << folder;
        return folder;
    }

    static void makeFile(const std::string& path, const std::string& bytes, Who owner, mode_t mode)
    {
        writeBytes(path, bytes);
        ASSERT_EQ(chown(path.c_str(), uidOf(owner), gidOf(owner)), 0) << path;
        ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
    }

    static struct stat statOf(const std::string& path)
    {
        struct stat st {};
        EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
        return st;
    }

    TempFolder dir;

private:
    std::vector<std::string> folders_;
};

struct OwnerCase {
    const char* name;
    Who folderOwner;
    mode_t folderMode;
    Who fileOwner;
    mode_t fileMode;
    bool throughLink;  // the store's path is a link of the file's owner, in a folder of theirs
    Who saver;
    enum Outcome { kReplaced, kRewrittenInPlace, kRefused } outcome;

    bool needsRoot() const
    {
        return folderOwner == Who::kRoot || fileOwner == Who::kRoot || saver == Who::kRoot;
    }
};

void PrintTo(const OwnerCase& c, std::ostream* os)
{
    *os << c.name;
}

class IniSaveOwnerCase : public IniSaveOwner, public testing::WithParamInterface<OwnerCase> {};

TEST_P(IniSaveOwnerCase, KeepsOwnerGroupAndModeAndWritesInPlaceWhereNoNewFileFits)
{
    const OwnerCase& c = GetParam();
    if (c.needsRoot() && !runningAsRoot())
        GTEST_SKIP() << "files of a second user need root";

    const std::string folder = makeFolder("settings", c.folderOwner, 0755);
    const std::string file = folder + "/settings.ini";
    // Longer than what is saved, so that a rewrite in place must also shorten the file.
    const std::string old = "[A]\nk=" + std::string(600, 'o') + "\n";
    makeFile(file, old, c.fileOwner, c.fileMode);
    ASSERT_EQ(chmod(folder.c_str(), c.folderMode), 0);
    std::string storePath = file;
    std::string link;
    if (c.throughLink) {
        link = makeFolder("links", c.fileOwner, 0755) + "/settings.ini";
        ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
        ASSERT_EQ(lchown(link.c_str(), uidOf(c.fileOwner), gidOf(c.fileOwner)), 0);
        storePath = link;
    }
    const struct stat before = statOf(file);

    const SaveResult result = saveAs(c.saver, storePath, "new");

    const struct stat after = statOf(file);
    if (c.outcome == OwnerCase::kRefused) {
        EXPECT_FALSE(result.saved);
        EXPECT_EQ(result.reported, "Ini file not saved: cannot write " + file + ": Permission denied\n");
        EXPECT_EQ(readBytes(file), old);
        EXPECT_EQ(after.st_ino, before.st_ino);
    } else {
        EXPECT_TRUE(result.saved) << result.reported;
        EXPECT_EQ(result.reported, "");
        EXPECT_EQ(readBytes(file), padded("[A]\nk=new\n"));
        if (c.outcome == OwnerCase::kReplaced) {
            EXPECT_NE(after.st_ino, before.st_ino) << "a new file renamed over the old one where one fits";
        } else {
            EXPECT_EQ(after.st_ino, before.st_ino) << "the old file rewritten in place";
        }
    }
    EXPECT_EQ(after.st_uid, uidOf(c.fileOwner));
    EXPECT_EQ(after.st_gid, gidOf(c.fileOwner));
    EXPECT_EQ(after.st_mode & 07777, c.fileMode);
    EXPECT_THAT(TempFolder::entriesOf(folder), ElementsAre("settings.ini")) << "no temporary file left behind";
    if (c.throughLink) {
        struct stat linkStat;
        ASSERT_EQ(lstat(link.c_str(), &linkStat), 0);
        EXPECT_TRUE(S_ISLNK(linkStat.st_mode)) << "the link stays a link";
        char text[PATH_MAX] = {};
        ASSERT_GT(readlink(link.c_str(), text, sizeof text - 1), 0);
        EXPECT_EQ(std::string(text), file);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Owners, IniSaveOwnerCase,
    testing::Values(
        OwnerCase{"UserSavesTheirOwnFile", Who::kUser, 0755, Who::kUser, 0644, false, Who::kUser, OwnerCase::kReplaced},
        OwnerCase{"RootSavesAUsersFile", Who::kUser, 0755, Who::kUser, 0644, false, Who::kRoot, OwnerCase::kReplaced},
        OwnerCase{"RootSavesAUsersFileInASharedFolder", Who::kRoot, 01777, Who::kUser, 0640, false, Who::kRoot,
                  OwnerCase::kReplaced},
        OwnerCase{"RootSavesThroughAUsersLink", Who::kUser, 0755, Who::kUser, 0600, true, Who::kRoot,
                  OwnerCase::kReplaced},
        OwnerCase{"UserSavesAWritableFileInAFolderTheyMayNotWrite", Who::kUser, 0555, Who::kUser, 0666, false,
                  Who::kUser, OwnerCase::kRewrittenInPlace},
        OwnerCase{"UserSavesThroughTheirLinkAWritableFileInAFolderTheyMayNotWrite", Who::kUser, 0555, Who::kUser,
                  0666, true, Who::kUser, OwnerCase::kRewrittenInPlace},
        OwnerCase{"UserSavesRootsWritableFileBesideTheProgram", Who::kRoot, 0755, Who::kRoot, 0666, false,
                  Who::kUser, OwnerCase::kRewrittenInPlace},
        OwnerCase{"UserSavesRootsWritableFileInAnOpenFolder", Who::kRoot, 0777, Who::kRoot, 0666, false, Who::kUser,
                  OwnerCase::kRewrittenInPlace},
        OwnerCase{"UserSavesRootsWritableFileInASharedFolder", Who::kRoot, 01777, Who::kRoot, 0666, false,
                  Who::kUser, OwnerCase::kRewrittenInPlace},
        OwnerCase{"UserMayWriteNeitherTheFileNorItsFolder", Who::kUser, 0555, Who::kUser, 0444, false, Who::kUser,
                  OwnerCase::kRefused},
        OwnerCase{"UserMayWriteNeitherRootsFileNorItsFolder", Who::kRoot, 0755, Who::kRoot, 0644, false, Who::kUser,
                  OwnerCase::kRefused}),
    [](const testing::TestParamInfo<OwnerCase>& info) { return std::string(info.param.name); });

// A rewrite in place that fails part way (files limited in size) leaves the old file as it was:
// a longer file gets its new end before any old byte is overwritten (which is all that protects
// a file the user may write but not read), a shorter one gets back the bytes that were
// overwritten.
struct InPlaceFailure {
    const char* name;
    mode_t mode;
    std::string old;
    std::string value;
    rlim_t fileSizeLimit;
};

void PrintTo(const InPlaceFailure& c, std::ostream* os)
{
    *os << c.name;
}

class IniSaveInPlaceFailure : public IniSaveOwner, public testing::WithParamInterface<InPlaceFailure> {};

TEST_P(IniSaveInPlaceFailure, LeavesTheOldFileAsItWasAndSaysSo)
{
    const InPlaceFailure& c = GetParam();
    const std::string folder = makeFolder("settings", Who::kUser, 0755);
    const std::string file = folder + "/settings.ini";
    makeFile(file, c.old, Who::kUser, c.mode);
    ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
    const struct stat before = statOf(file);

    const SaveResult result = saveAs(Who::kUser, file, c.value, c.fileSizeLimit);

    EXPECT_FALSE(result.saved);
    // (after the line that the file could not be read, where the user may not read it)
    EXPECT_THAT(result.reported, testing::EndsWith("Ini file not saved: cannot write " + file + ": " +
                                                   std::strerror(EFBIG) + "; the file is left as it was\n"));
    ASSERT_EQ(chmod(file.c_str(), 0644), 0);
    EXPECT_EQ(readBytes(file), c.old);
    EXPECT_EQ(statOf(file).st_ino, before.st_ino);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, IniSaveInPlaceFailure,
    testing::Values(InPlaceFailure{"Growing", 0666, padded("[A]\nk=old\n"), std::string(1000, 'n'), 600},
                    InPlaceFailure{"GrowingAFileTheUserMayNotRead", 0222, padded("[A]\nk=old\n"),
                                   std::string(1000, 'n'), 600},
                    InPlaceFailure{"Shrinking", 0666, "[A]\nk=" + std::string(1000, 'o') + "\n", "new", 200}),
    [](const testing::TestParamInfo<InPlaceFailure>& info) { return std::string(info.param.name); });

}  // namespace
