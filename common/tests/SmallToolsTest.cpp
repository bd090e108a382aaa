/*
 * Checks three small helpers: the filling of snapshot name templates, a per-process record of
 * taken names backed by POSIX named semaphores, and the UI message interface. The semaphore tests
 * look both at the record (checkDevMutextNameExist) and at the system itself (semaphoreExists),
 * because a name can be recorded here while its semaphore belongs to another process. Two of them
 * fork a child to play that process. Named semaphores outlive their maker, so a test has to end
 * with its names removed.
 */
#include "common/misc/MyFileNameTools.h"
#include "common/misc/MyUiMsgToolsBase.h"
#include "common/misc/SingleInstanceTools.h"
#include "common/testing/TiedChildProcess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <semaphore.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <utility>

namespace {

TEST(MyFileNameTools, FillsTheFirstOfEachPlaceholder)
{
    // The expected times fit pts / 1000 split at the hundreds: 1234567 gives 1234 and so 12_34,
    // 5000 gives 5 and so 0_05. In the fourth row 3, -1 and 0_00 join to 3-10_00. Percent signs
    // are plain text, not conversions.
    const struct {
        const char* format;
        int pts, position, frame;
        const char* expected;
    } cases[] = {
        {"snap_$(PTS).jpg", 1234567, 0, 0, "snap_12_34.jpg"},
        {"$(PTS)-$(PTS)", 5000, 0, 0, "0_05-$(PTS)"},
        {"p$(TS_POS)_f$(FRAME_NO)", 0, 17, 42, "p17_f42"},
        {"$(FRAME_NO)$(TS_POS)$(PTS)", 999, -1, 3, "3-10_00"},
        {"plain 100%d %s.png", 1, 2, 3, "plain 100%d %s.png"},
        {"", 1, 2, 3, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MyFileNameTools::getSnapFileNameFromFormatString(c.format, c.pts, c.position, c.frame),
                  c.expected)
            << c.format;
}

TEST(MyFileNameTools, ResultIsCutTo511Characters)
{
    // 505 letters and the nine digits of the position would make 514 characters; the cut at 511
    // leaves six digits.
    const std::string longFormat = std::string(505, 'a') + "$(TS_POS)";
    const std::string out = MyFileNameTools::getSnapFileNameFromFormatString(longFormat, 0, 123456789, 0);
    EXPECT_EQ(out.size(), 511u);
    EXPECT_EQ(out.substr(505), "123456");
    // A template without placeholders is returned unchanged, whatever its length.
    const std::string plain(600, 'b');
    EXPECT_EQ(MyFileNameTools::getSnapFileNameFromFormatString(plain, 0, 0, 0), plain);
}

// A unique semaphore name per test, so that runs do not meet each other's names.
std::string semName(const char* what)
{
    // A test that forks has to build its name before the fork: getpid() gives another value in the
    // child, and the two processes would not meet on one name.
    return "/common_tests_" + std::string(what) + "_" + std::to_string(getpid());
}

bool semaphoreExists(const std::string& name)
{
    sem_t* s = sem_open(name.c_str(), 0);
    if (s == SEM_FAILED)
        return false;
    sem_close(s);
    return true;
}

TEST(SingleInstanceTools, ClaimedNames)
{
    const std::string name = semName("claim");
    EXPECT_FALSE(SingleInstanceTools::checkDevMutextNameExist(name.c_str()));
    EXPECT_TRUE(SingleInstanceTools::tryGetResource(name.c_str()));
    EXPECT_TRUE(SingleInstanceTools::checkDevMutextNameExist(name.c_str()));
    EXPECT_FALSE(SingleInstanceTools::tryGetResource(name.c_str()));
    SingleInstanceTools::releaseResource(name.c_str());
    EXPECT_FALSE(SingleInstanceTools::checkDevMutextNameExist(name.c_str()));
    EXPECT_TRUE(SingleInstanceTools::tryGetResource(name.c_str()));
    SingleInstanceTools::releaseResource(name.c_str());
    EXPECT_FALSE(SingleInstanceTools::tryGetResource(nullptr));
}

TEST(SingleInstanceTools, CreateRecordsTheSemaphoreAndReleaseRemovesIt)
{
    const std::string name = semName("own");
    void* handle = SingleInstanceTools::myCreateMutex(name.c_str());
    ASSERT_NE(handle, static_cast<void*>(SEM_FAILED));
    EXPECT_TRUE(semaphoreExists(name));
    // Creating a held name again in the same process answers the recorded handle, while
    // tryGetResource on it is refused.
    EXPECT_EQ(SingleInstanceTools::myCreateMutex(name.c_str()), handle);
    EXPECT_FALSE(SingleInstanceTools::tryGetResource(name.c_str()));
    SingleInstanceTools::myReleaseMutex(name.c_str());
    EXPECT_FALSE(SingleInstanceTools::checkDevMutextNameExist(name.c_str()));
    EXPECT_FALSE(semaphoreExists(name));
}

TEST(SingleInstanceTools, SecondProcessCannotTakeTheName)
{
    const std::string name = semName("second");
    // toChild carries the go-ahead byte, fromChild the two answer bytes. The parent sends the byte
    // only once it holds the name, so the outcome does not depend on scheduling.
    int toChild[2], fromChild[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(fromChild), 0);
    const pid_t child = forkTiedToThisProcess();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The second instance: waits until the parent holds the name (or has given up), then tries it.
        close(toChild[1]);
        close(fromChild[0]);
        char go = 0;
        // End of file instead of a byte means that the parent gave up; the child sees it only
        // because it closed its own copy of the write end.
        if (read(toChild[0], &go, 1) != 1)
            _exit(2);
        void* handle = SingleInstanceTools::myCreateMutex(name.c_str());
        const char failed = handle == static_cast<void*>(SEM_FAILED) ? 1 : 0;
        const char recorded = SingleInstanceTools::checkDevMutextNameExist(name.c_str()) ? 1 : 0;
        // Releasing the failed name must leave the parent's semaphore alone.
        SingleInstanceTools::myReleaseMutex(name.c_str());
        const char answer[2] = {failed, recorded};
        _exit(write(fromChild[1], answer, 2) == 2 ? 0 : 3);
    }
    close(toChild[0]);
    // If the parent kept this write end, its read would hang when the child died without an
    // answer.
    close(fromChild[1]);
    // However the case ends, the child's pipe is closed (it stops waiting) and the child reaped.
    struct Reap {
        pid_t child;
        int go;
        int fromChild;
        int status = -1;
        // Closes the go pipe before reaping: a child still waiting for the byte then reads end of
        // file and exits, where the other order would block both sides. With go at -1 a later
        // call, such as the destructor's, returns the stored status and closes nothing twice.
        int wait()
        {
            if (go >= 0) {
                close(std::exchange(go, -1));
                close(fromChild);
                status = waitForTiedChild(child);
            }
            return status;
        }
        ~Reap() { wait(); }
    } reap{child, toChild[1], fromChild[0]};
    void* handle = SingleInstanceTools::myCreateMutex(name.c_str());
    ASSERT_NE(handle, static_cast<void*>(SEM_FAILED));
    ASSERT_EQ(write(toChild[1], "g", 1), 1);
    char answer[2] = {0, 0};
    EXPECT_EQ(read(fromChild[0], answer, 2), 2);
    // Has to follow the read, since wait() closes fromChild. Status 0 means that both answer bytes
    // were written.
    EXPECT_EQ(reap.wait(), 0);
    EXPECT_EQ(answer[0], 1) << "the second process got the name";
    EXPECT_EQ(answer[1], 1) << "the failed create was not recorded";
    EXPECT_TRUE(semaphoreExists(name)) << "the second process removed the first one's semaphore";
    SingleInstanceTools::myReleaseMutex(name.c_str());
    EXPECT_FALSE(semaphoreExists(name));
}

TEST(SingleInstanceTools, NameCreatedElsewhereIsRecordedAsFailureAndNotUnlinked)
{
    const std::string name = semName("foreign");
    // Another process makes the name first.
    const pid_t child = forkTiedToThisProcess();
    ASSERT_GE(child, 0);
    if (child == 0) {
        sem_t* s = sem_open(name.c_str(), O_CREAT | O_EXCL, 0600, 1);
        _exit(s == SEM_FAILED ? 1 : 0);
    }
    ASSERT_EQ(waitForTiedChild(child), 0);

    EXPECT_EQ(SingleInstanceTools::myCreateMutex(name.c_str()), static_cast<void*>(SEM_FAILED));
    // The failed create leaves an entry, so the name counts as existing although this process has
    // no handle to it. The release drops that entry but must not unlink a semaphore made
    // elsewhere.
    EXPECT_TRUE(SingleInstanceTools::checkDevMutextNameExist(name.c_str()));
    EXPECT_EQ(SingleInstanceTools::myCreateMutex(name.c_str()), static_cast<void*>(SEM_FAILED));
    SingleInstanceTools::releaseAllNamedMutex();
    EXPECT_FALSE(SingleInstanceTools::checkDevMutextNameExist(name.c_str()));
    EXPECT_TRUE(semaphoreExists(name));
    sem_unlink(name.c_str());
}

TEST(SingleInstanceTools, ReleaseAllRemovesOwnSemaphoresAndForgetsNames)
{
    const std::string one = semName("all1");
    const std::string two = semName("all2");
    const std::string claimed = semName("all3");
    ASSERT_NE(SingleInstanceTools::myCreateMutex(one.c_str()), static_cast<void*>(SEM_FAILED));
    ASSERT_NE(SingleInstanceTools::myCreateMutex(two.c_str()), static_cast<void*>(SEM_FAILED));
    ASSERT_TRUE(SingleInstanceTools::tryGetResource(claimed.c_str()));
    SingleInstanceTools::releaseAllNamedMutex();
    EXPECT_FALSE(semaphoreExists(one));
    EXPECT_FALSE(semaphoreExists(two));
    for (const std::string& n : {one, two, claimed})
        EXPECT_FALSE(SingleInstanceTools::checkDevMutextNameExist(n.c_str()));
    // The names can be taken again.
    ASSERT_NE(SingleInstanceTools::myCreateMutex(one.c_str()), static_cast<void*>(SEM_FAILED));
    SingleInstanceTools::myReleaseMutex(one.c_str());
    EXPECT_FALSE(semaphoreExists(one));
}

// Keeps the last message and text for comparison. The destructor counts through a pointer, as the
// object's own fields are gone when the test looks; the int must outlive the object.
class RecordingUiMsgTools : public MyUiMsgToolsBase {
public:
    explicit RecordingUiMsgTools(int* destroyed) : m_destroyed(destroyed) {}
    ~RecordingUiMsgTools() override { ++*m_destroyed; }
    bool postUiMessage(unsigned int message, void*, void*) override
    {
        last = message;
        return true;
    }
    bool sendUiMessage(unsigned int message, void* p1, void*) override
    {
        last = message;
        return p1 != nullptr;
    }
    void showUiMessageText(const char* t) override { text = t; }

    unsigned int last = 0;
    std::string text;

private:
    int* m_destroyed;
};

TEST(MyUiMsgToolsBase, ImplementationsAreReachedThroughTheInterface)
{
    int destroyed = 0;
    auto* impl = new RecordingUiMsgTools(&destroyed);
    IMyUiMsgTools* ui = impl;
    EXPECT_TRUE(ui->postUiMessage(7, nullptr, nullptr));
    EXPECT_EQ(impl->last, 7u);
    EXPECT_FALSE(ui->sendUiMessage(9, nullptr, nullptr));
    EXPECT_EQ(impl->last, 9u);
    ui->showUiMessageText("hello");
    EXPECT_EQ(impl->text, "hello");
    // Reaches the derived destructor only because the interface's destructor is virtual. impl
    // points at the same object and must not be used afterwards.
    delete ui;
    EXPECT_EQ(destroyed, 1);
}

} // namespace
