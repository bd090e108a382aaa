/*
 * Runs real programs as tied children and checks how they end. runTiedProgram waits for the
 * program and returns its status, output and a time-out flag; death by a signal shows as 128 plus
 * the signal number. startTiedChild returns only a pid, so the last test learns the child's end
 * through OrphanReaper, once the process that started it has been killed.
 */
#include "common/testing/TiedChildProcess.h"

#include "common/testing/OrphanReaper.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

namespace {

TEST(TiedChildProcess, RunsAProgramAndGivesItsOutputAndStatus)
{
    setenv("TIED_CHILD_KEPT", "kept", 1);
    setenv("TIED_CHILD_REMOVED", "removed", 1);
    struct Case {
        const char* script;
        bool withStandardError;
        int status;
        const char* output;
    };
    const Case cases[] = {
        {"echo \"$TIED_CHILD_KEPT $TIED_CHILD_ADDED [$TIED_CHILD_REMOVED]\"", true, 0, "kept added []\n"},
        {"echo out; echo err >&2; exit 3", true, 3, "out\nerr\n"},
        {"echo out; echo err >&2", false, 0, "out\n"},
        {"read line; echo \"[$line]\"", true, 0, "[]\n"},  // standard input is /dev/null
        {"kill -TERM $$", true, 128 + SIGTERM, ""},
    };
    for (const Case& c : cases) {
        const TiedProgramRun run = runTiedProgram(
            "sh", {"-c", c.script}, {{"TIED_CHILD_ADDED", "added"}, {"TIED_CHILD_REMOVED", ""}}, c.withStandardError);
        EXPECT_EQ(run.status, c.status) << c.script;
        EXPECT_EQ(run.output, c.output) << c.script;
    }
    EXPECT_EQ(runTiedProgram("/nonexistent/program", {}).status, 127);
    unsetenv("TIED_CHILD_KEPT");
    unsetenv("TIED_CHILD_REMOVED");
}

TEST(TiedChildProcess, AProgramThatOutlivesItsTimeIsKilled)
{
    const auto start = std::chrono::steady_clock::now();
    // exec puts sleep in the shell's place, so no second process is left holding the output open
    // after the kill.
    const TiedProgramRun run = runTiedProgram("sh", {"-c", "echo started; exec sleep 30"}, {}, true,
                                              std::chrono::milliseconds(300));
    EXPECT_TRUE(run.timedOut);
    EXPECT_EQ(run.status, 128 + SIGKILL);
    EXPECT_EQ(run.output, "started\n");
    // Ten seconds is far above the 300 ms limit and far below the 30 s sleep, so waiting for the
    // program's own end would show.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_FALSE(runTiedProgram("true", {}).timedOut);
}

TEST(TiedChildProcess, AChildEndsWhenTheProcessThatStartedItDies)
{
    const OrphanReaper reaper;
    ASSERT_TRUE(reaper.active());
    int died = -1;
    // The process dies once its child runs the program.
    const pid_t child = OrphanReaper::startInADyingProcess(
        [] {
            int started[2];
            if (pipe2(started, O_CLOEXEC) != 0)
                return -1;
            TiedChildSpec spec;
            spec.program = "sh";
            spec.arguments = {"-c", "echo up; exec sleep 600"};
            spec.standardOutput = started[1];
            const pid_t sleeper = startTiedChild(spec);
            // With this write end closed, the read below gets end of file if the child ends
            // without writing.
            close(started[1]);
            // Room for "up" and its newline; a shorter read gives -1.
            char up[3] = {};
            return read(started[0], up, sizeof up) == sizeof up ? sleeper : -1;
        },
        SIGKILL, &died);
    EXPECT_EQ(died, 128 + SIGKILL);
    ASSERT_GT(child, 0);
    EXPECT_EQ(OrphanReaper::waitForOrphan(child, 10000), 128 + SIGKILL)
        << "the child outlived the process that started it";
}

}  // namespace
