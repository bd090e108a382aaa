// Programs that tests start end with the test that started them, also when the test dies by a
// signal: each child is killed (SIGKILL) as soon as the thread that started it is gone, which
// for a test is its process. Start children from the test's own thread, never from a thread that
// ends before them.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

extern char** environ;

struct TiedChildSpec {
    std::string program;                 // a path, or a name looked up in PATH
    std::vector<std::string> arguments;  // after the program's name
    std::map<std::string, std::string> environment;  // added to this process's; an empty value removes
    std::string workFolder;              // empty: this process's
    // Descriptors the child gets as its standard input, output and error; -1 gives /dev/null.
    int standardInput = -1;
    int standardOutput = -1;
    int standardError = -1;
};

namespace tied_child_detail {

inline std::string findInPath(const std::string& program)
{
    if (program.find('/') != std::string::npos)
        return program;
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    for (std::size_t start = 0; start <= folders.size();) {
        const std::size_t colon = std::min(folders.find(':', start), folders.size());
        const std::string folder = colon > start ? folders.substr(start, colon - start) : ".";
        const std::string candidate = folder + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = colon + 1;
    }
    return program;
}

// Gives the child `fd` as `target` (a copy that survives exec), /dev/null for -1.
inline bool giveDescriptor(int fd, int target, int nullFd)
{
    const int from = fd < 0 ? nullFd : fd;
    if (from == target)
        return fcntl(target, F_SETFD, 0) == 0;
    return dup2(from, target) == target;
}

}  // namespace tied_child_detail

// fork() for a child that is killed (SIGKILL) when the forking thread is gone: 0 in the child, the
// child's pid here, -1 on failure. A child whose parent died before the death signal was armed
// ends at once with 125. Async-signal-safe in the child.
inline pid_t forkTiedToThisProcess()
{
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child == 0 && (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent))
        _exit(125);
    return child;
}

// The child's pid, or -1 when it could not be made. What the child runs is all prepared before
// the fork, so that the child calls nothing but async-signal-safe functions. A child that cannot
// arm its death signal, reach its folder or run the program ends with 125, 126 or 127.
inline pid_t startTiedChild(const TiedChildSpec& spec)
{
    const std::string program = tied_child_detail::findInPath(spec.program);
    std::vector<std::string> argumentTexts{spec.program};
    argumentTexts.insert(argumentTexts.end(), spec.arguments.begin(), spec.arguments.end());
    std::vector<char*> arguments;
    for (std::string& text : argumentTexts)
        arguments.push_back(&text[0]);
    arguments.push_back(nullptr);

    std::map<std::string, std::string> variables;
    for (char** entry = environ; entry && *entry; ++entry) {
        const char* equals = std::strchr(*entry, '=');
        if (equals)
            variables[std::string(*entry, static_cast<std::size_t>(equals - *entry))] = equals + 1;
    }
    for (const auto& [name, value] : spec.environment) {
        if (value.empty())
            variables.erase(name);
        else
            variables[name] = value;
    }
    std::vector<std::string> environmentTexts;
    for (const auto& [name, value] : variables)
        environmentTexts.push_back(name + "=" + value);
    std::vector<char*> environment;
    for (std::string& text : environmentTexts)
        environment.push_back(&text[0]);
    environment.push_back(nullptr);

    const int nullFd = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (nullFd < 0)
        return -1;
    const pid_t child = forkTiedToThisProcess();
    if (child == 0) {
        if (!spec.workFolder.empty() && chdir(spec.workFolder.c_str()) != 0)
            _exit(126);
        if (!tied_child_detail::giveDescriptor(spec.standardInput, 0, nullFd) ||
            !tied_child_detail::giveDescriptor(spec.standardOutput, 1, nullFd) ||
            !tied_child_detail::giveDescriptor(spec.standardError, 2, nullFd))
            _exit(126);
        execve(program.c_str(), arguments.data(), environment.data());
        _exit(127);
    }
    close(nullFd);
    return child;
}

// Waits for the child; its exit code, or 128 plus the signal that ended it, or -1 on an error.
inline int waitForTiedChild(pid_t child)
{
    int status = 0;
    pid_t done;
    do {
        done = waitpid(child, &status, 0);
    } while (done < 0 && errno == EINTR);
    if (done != child)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

struct TiedProgramRun {
    int status = -1;        // as waitForTiedChild gives it
    std::string output;     // standard output, and standard error when it was asked for
    bool timedOut = false;  // the program outlived its time and was killed
};

// Runs a program to its end with standard output (and, with `withStandardError`, standard error
// in the same stream) captured. A program still running after `timeout` is killed.
inline TiedProgramRun runTiedProgram(const std::string& program, const std::vector<std::string>& arguments,
                                     const std::map<std::string, std::string>& environment = {},
                                     bool withStandardError = true,
                                     std::chrono::milliseconds timeout = std::chrono::seconds(60))
{
    TiedProgramRun run;
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return run;
    TiedChildSpec spec;
    spec.program = program;
    spec.arguments = arguments;
    spec.environment = environment;
    spec.standardOutput = pipeFds[1];
    spec.standardError = withStandardError ? pipeFds[1] : -1;
    const pid_t child = startTiedChild(spec);
    close(pipeFds[1]);
    if (child < 0) {
        close(pipeFds[0]);
        return run;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    char buffer[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            run.timedOut = true;
            kill(child, SIGKILL);
            break;
        }
        pollfd readable{pipeFds[0], POLLIN, 0};
        const int ready = poll(&readable, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            break;
        if (ready == 0)
            continue;
        const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        run.output.append(buffer, static_cast<std::size_t>(n));
    }
    close(pipeFds[0]);
    run.status = waitForTiedChild(child);
    return run;
}
