#include "common/testing/TiedChildProcess.h"

#include <gtest/gtest.h>

#include <sys/prctl.h>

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

TEST(TiedChildProcess, AChildEndsWhenTheProcessThatStartedItDies)
{
    const OrphanReaper reaper;
    ASSERT_TRUE(reaper.active());
    int report[2];
    ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
    const pid_t dying = fork();
    ASSERT_GE(dying, 0);
    if (dying == 0) {
        // Dies once its child runs the program.
        int started[2];
        if (pipe2(started, O_CLOEXEC) != 0)
            _exit(3);
        TiedChildSpec spec;
        spec.program = "sh";
        spec.arguments = {"-c", "echo up; exec sleep 600"};
        spec.standardOutput = started[1];
        const pid_t child = startTiedChild(spec);
        close(started[1]);
        char up[3] = {};
        prctl(PR_SET_DUMPABLE, 0);  // no core file
        if (read(started[0], up, sizeof up) == sizeof up && write(report[1], &child, sizeof child) == sizeof child)
            raise(SIGKILL);
        _exit(3);
    }
    close(report[1]);
    pid_t child = -1;
    const bool told = read(report[0], &child, sizeof child) == sizeof child;
    close(report[0]);
    ASSERT_EQ(waitForTiedChild(dying), 128 + SIGKILL);
    ASSERT_TRUE(told && child > 0);
    EXPECT_EQ(OrphanReaper::waitForOrphan(child, 10000), 128 + SIGKILL)
        << "the child outlived the process that started it";
}

}  // namespace
