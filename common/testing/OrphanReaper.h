// For tests of what becomes of the children of a test process that died.
#pragma once

#include "common/testing/TiedChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

// While it exists, orphaned descendants of this process become its children (a child subreaper),
// so that it can wait for them.
class OrphanReaper {
public:
    OrphanReaper() : m_active(prctl(PR_SET_CHILD_SUBREAPER, 1) == 0) {}
    ~OrphanReaper()
    {
        if (m_active)
            prctl(PR_SET_CHILD_SUBREAPER, 0);
    }
    OrphanReaper(const OrphanReaper&) = delete;
    OrphanReaper& operator=(const OrphanReaper&) = delete;

    bool active() const { return m_active; }

    // Runs `start` in a forked process that then tells the pid `start` answered and dies by
    // `signal` (leaving no core file): that pid, -1 when none came, and in `died` how the process
    // ended, as waitForTiedChild gives it.
    static pid_t startInADyingProcess(const std::function<pid_t()>& start, int signal, int* died)
    {
        *died = -1;
        int report[2];
        if (pipe2(report, O_CLOEXEC) != 0)
            return -1;
        const pid_t dying = fork();
        if (dying == 0) {
            close(report[0]);
            const pid_t started = start();
            prctl(PR_SET_DUMPABLE, 0);
            if (write(report[1], &started, sizeof started) == sizeof started)
                raise(signal);
            _exit(3);
        }
        close(report[1]);
        pid_t started = -1;
        if (dying < 0 || read(report[0], &started, sizeof started) != sizeof started)
            started = -1;
        close(report[0]);
        if (dying > 0)
            *died = waitForTiedChild(dying);
        return started;
    }

    // Waits up to `limitMs` for the orphan `pid` to end: how it ended, as waitForTiedChild gives
    // it, or -1 when it was still running (it is then killed and reaped).
    static int waitForOrphan(pid_t pid, int limitMs)
    {
        for (int waited = 0;; waited += 10) {
            int status = 0;
            const pid_t done = waitpid(pid, &status, WNOHANG);
            if (done == pid)
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            if (done < 0 && errno != EINTR)
                return -1;
            if (waited >= limitMs)
                break;
            usleep(10000);
        }
        kill(pid, SIGKILL);
        waitForTiedChild(pid);
        return -1;
    }

private:
    bool m_active;
};
