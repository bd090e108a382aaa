/*
 * Runs the program under test as a child process and talks to it and to the simulator over two
 * Unix sockets in the work folder. start() prepares the environment and launches the child,
 * waitUntilServing() then polls the test hook until it answers, and only after that are hook(),
 * dump() and devsim() useful. Each command opens a connection of its own through socketRequest(),
 * so no connection state is kept between calls. The process state lives in m_pid and m_exitCode,
 * which isRunning() updates, and the waiting loops rely on it to notice an early end.
 */
#include "tests/e2e/VexmoorRun.h"

#include "common/testing/IniTextLookup.h"
#include "common/testing/TiedChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Unknown escapes give the character itself, so a doubled backslash becomes one, and a lone
// backslash at the end is kept: "a\pb" becomes "a|b".
std::string unescape(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char c = text[++i];
        out += c == 'n' ? '\n' : c == 't' ? '\t' : c == 'p' ? '|' : c;
    }
    return out;
}

}  // namespace

// The reply has no length or end mark here: reading goes on until the peer closes the connection.
// timeoutMs bounds that reading as a whole, not each piece. After a time-out the result is false,
// though reply may hold what had come so far.
bool socketRequest(const std::string& path, const std::string& line, std::string& reply, bool halfClose,
                   int timeoutMs)
{
    reply.clear();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must leave room for the terminating zero, which the zeroed address supplies.
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size());
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return false;
    }
    const std::string data = line + "\n";
    // MSG_NOSIGNAL turns a peer that has already gone into a failed send; a SIGPIPE would end the
    // test process by default.
    bool ok = send(fd, data.data(), data.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(data.size());
    if (ok && halfClose)
        shutdown(fd, SHUT_WR);
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    char buffer[4096];
    while (ok) {
        const int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
        pollfd p{fd, POLLIN, 0};
        // A negative timeout makes poll wait without limit, so a deadline already passed is given
        // as 0.
        const int ready = poll(&p, 1, left > 0 ? left : 0);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            ok = false;
            break;
        }
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        reply.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    return ok;
}

// A file that cannot be opened reads as an empty string.
std::string readFile(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

bool iniLookup(const std::string& text, const std::string& folder, const std::string& key, std::string& value)
{
    return findIniValue(text, folder, key, value);
}

VexmoorRun::VexmoorRun(Options options) : m_options(std::move(options))
{
    m_devsimSocket = m_options.workFolder + "/devsim.sock";
    m_hookSocket = m_options.workFolder + "/" + fileStem() + ".sock";
}

std::string VexmoorRun::fileStem() const
{
    std::string stem = m_options.program;
    for (char& c : stem)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return stem;
}

VexmoorRun::~VexmoorRun()
{
    // The check on m_pid matters, since kill with -1 addresses every process the user may signal.
    // The waitpid afterwards keeps the killed child from staying a zombie.
    if (m_pid > 0 && isRunning()) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
}

bool VexmoorRun::start()
{
    std::string plug;
    for (const std::string& device : m_options.plug)
        plug += (plug.empty() ? "" : ",") + device;
    std::map<std::string, std::string> variables = {
        {"LD_LIBRARY_PATH", m_options.programFolder},
        {"QT_QPA_PLATFORM", "offscreen"},
        {"DEVSIM_SOCKET", m_devsimSocket},
        {m_options.hookVariable, m_hookSocket},
        {"TZ", "UTC"},
    };
    if (!plug.empty())
        variables["DEVSIM_PLUG"] = plug;
    // In sanitizer builds the leak checker looks at the program too; Qt's offscreen platform
    // plugin never deletes the screen it adds, which is Qt's and not ours.
    const std::string suppressions = m_options.workFolder + "/lsan.supp";
    std::ofstream(suppressions) << "leak:libqoffscreen.so\n";
    const char* lsan = std::getenv("LSAN_OPTIONS");
    variables["LSAN_OPTIONS"] = (lsan && *lsan ? std::string(lsan) + ":" : std::string()) + "suppressions=" + suppressions;
    // Applied last, so a test's own variables replace the defaults above, as the Brintel tests do
    // with LD_LIBRARY_PATH.
    for (const auto& [name, value] : m_options.environment)
        variables[name] = value;

    const std::string out = m_options.workFolder + "/" + fileStem() + ".stdout";
    const std::string err = m_options.workFolder + "/" + fileStem() + ".stderr";
    TiedChildSpec spec;
    // No separator is added, so programFolder must end with a slash.
    spec.program = m_options.programFolder + m_options.program;
    spec.environment = variables;
    spec.workFolder = m_options.workFolder;
    spec.standardOutput = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    spec.standardError = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (spec.standardOutput >= 0 && spec.standardError >= 0)
        m_pid = startTiedChild(spec);
    // The parent's descriptors are closed whether or not the start succeeded.
    for (const int fd : {spec.standardOutput, spec.standardError}) {
        if (fd >= 0)
            close(fd);
    }
    return m_pid > 0;
}

bool VexmoorRun::isRunning()
{
    if (m_pid <= 0)
        return false;
    // A child can be reaped only once, so its stored exit code answers all later calls.
    if (m_exitCode >= 0)
        return false;
    int status = 0;
    const pid_t done = waitpid(m_pid, &status, WNOHANG);
    if (done == 0)
        return true;
    // Death by a signal is told apart from a normal exit as the shell does it: SIGKILL (9) gives
    // 137.
    m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return false;
}

bool VexmoorRun::waitUntilServing(int ms)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    std::string reply;
    while (Clock::now() < deadline) {
        if (!isRunning())
            return false;
        if (socketRequest(m_hookSocket, "dump", reply, false, 5000) && reply.size() >= 3 &&
            reply.compare(reply.size() - 3, 3, "OK\n") == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

std::string VexmoorRun::hook(const std::string& command)
{
    std::string reply;
    if (!socketRequest(m_hookSocket, command, reply, false))
        return "ERR no connection";
    return reply;
}

bool VexmoorRun::dump(WidgetDump& out)
{
    out.clear();
    const std::string reply = hook("dump");
    if (reply.size() < 3 || reply.compare(reply.size() - 3, 3, "OK\n") != 0)
        return false;
    std::istringstream lines(reply);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        const std::string key = line.substr(0, equals);
        const std::string value = line.substr(equals + 1);
        // Item lists stay escaped, because splitItems must still tell a '|' between items from a
        // "\p" inside one.
        out[key] = key.size() > 6 && key.compare(key.size() - 6, 6, ".items") == 0 ? value : unescape(value);
    }
    return true;
}

bool VexmoorRun::waitForDump(const std::function<bool(const WidgetDump&)>& done, int ms, WidgetDump* last)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    WidgetDump current;
    for (;;) {
        // The dump is taken before the deadline is checked, so done gets at least one chance even
        // with ms at 0. It may be called many times, once per successful dump.
        const bool have = dump(current);
        if (have && done(current)) {
            if (last)
                *last = current;
            return true;
        }
        if (Clock::now() > deadline || !isRunning()) {
            if (last)
                *last = current;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

bool VexmoorRun::devsim(const std::string& command, std::string* reply)
{
    std::string text;
    if (!socketRequest(m_devsimSocket, command, text, true))
        return false;
    const std::size_t end = text.find('\n');
    // The first line is the status and the rest is the answer; without a newline the whole text is
    // the status.
    const std::string status = text.substr(0, end);
    if (reply)
        *reply = end == std::string::npos ? std::string() : text.substr(end + 1);
    return status == "OK";
}

// Also gives -1 when the program was never started.
int VexmoorRun::waitForExit(int ms)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (isRunning()) {
        if (Clock::now() > deadline)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return m_exitCode;
}

int VexmoorRun::closeAndWait(int ms)
{
    if (isRunning())
        hook("close");
    const int code = waitForExit(ms);
    if (code < 0 && m_pid > 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        // The pid is reaped and may be reused, so the destructor must not signal it again.
        m_pid = -1;
    }
    return code;
}

std::string VexmoorRun::standardError() const
{
    return readFile(m_options.workFolder + "/" + fileStem() + ".stderr");
}

std::string VexmoorRun::standardOutput() const
{
    return readFile(m_options.workFolder + "/" + fileStem() + ".stdout");
}
