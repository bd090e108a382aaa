/*
 * Serves one-line commands over a Unix socket from a caller's polling loop. open() claims the path
 * and records the identity of the socket file, which the destructor checks before removing it.
 * Each serveReady() call accepts all waiting connections, then goes through the clients in order
 * of arrival until it can answer one. Partial lines stay with their client between calls, so the
 * caller must keep polling while clients are pending, even when the listener shows no activity.
 */
#include "common/testhook/TestHookServer.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr std::size_t kMaxCommandLength = 4096;
constexpr std::chrono::seconds kClientDeadline{2};

bool fillAddress(const std::string& path, sockaddr_un& address)
{
    address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    // The path must be shorter than the field, so that the zeroed structure supplies the ending
    // null byte. With a field of 108 bytes, 107 characters fit.
    if (path.empty() || path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.data(), path.size());
    return true;
}

// A socket file that nobody listens on any more (left by a program that ended).
bool isStaleSocket(const std::string& path)
{
    struct stat st;
    sockaddr_un address;
    // lstat() does not follow links, so a symbolic link to a socket is not taken for a stale
    // socket.
    if (lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || !fillAddress(path, address))
        return false;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // Only a refused connection proves that nobody listens; any other failure leaves the file in
    // place. errno is tested before close() can change it.
    const bool refused =
        connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno == ECONNREFUSED;
    close(fd);
    return refused;
}

void sendAll(int fd, const std::string& data)
{
    for (std::size_t done = 0; done < data.size();) {
        // MSG_NOSIGNAL turns a client that has hung up into an error result instead of a SIGPIPE
        // that could end the program.
        const ssize_t n = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;  // a client that does not read gets no more
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

std::unique_ptr<TestHookServer> TestHookServer::open(const char* program, const char* variable,
                                                     const std::string& path)
{
    sockaddr_un address;
    if (!fillAddress(path, address)) {
        std::fprintf(stderr, "%s: %s is empty or too long for a Unix socket\n", program, variable);
        return nullptr;
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        std::fprintf(stderr, "%s: cannot serve %s: %s\n", program, path.c_str(), std::strerror(errno));
        return nullptr;
    }
    // Born private: on Linux bind gives the file the socket's own mode (less the umask), so the
    // mode is set before it without touching the process's umask.
    if (fchmod(fd, 0600) != 0) {
        std::fprintf(stderr, "%s: cannot serve %s: %s\n", program, path.c_str(), std::strerror(errno));
        close(fd);
        return nullptr;
    }
    int rc = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    // The path is tried first and cleared only after a conflict with a stale socket; the second
    // bind is the last attempt.
    if (rc != 0 && errno == EADDRINUSE && isStaleSocket(path)) {
        unlink(path.c_str());
        rc = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    const int bindError = errno;
    if (rc != 0) {
        std::fprintf(stderr, "%s: cannot serve %s: %s\n", program, path.c_str(),
                     bindError == EADDRINUSE ? "something else is there (a file, or a socket in use)"
                                             : std::strerror(bindError));
        close(fd);
        return nullptr;
    }
    struct stat st {};
    // The file's identity is read before listen(), so no client can connect until it is known.
    if (lstat(path.c_str(), &st) != 0 || listen(fd, 4) != 0) {
        std::fprintf(stderr, "%s: cannot serve %s: %s\n", program, path.c_str(), std::strerror(errno));
        unlink(path.c_str());
        close(fd);
        return nullptr;
    }
    return std::unique_ptr<TestHookServer>(new TestHookServer(fd, path, st.st_dev, st.st_ino));
}

TestHookServer::TestHookServer(int listenFd, std::string path, dev_t device, ino_t inode)
    : m_listenFd(listenFd), m_path(std::move(path)), m_device(device), m_inode(inode)
{
}

TestHookServer::~TestHookServer()
{
    for (const Client& client : m_clients)
        close(client.fd);
    close(m_listenFd);
    struct stat st;
    // Device and inode must both match: if another program has put its own socket at this path
    // since, that file stays.
    if (lstat(m_path.c_str(), &st) == 0 && st.st_dev == m_device && st.st_ino == m_inode)
        unlink(m_path.c_str());
}

void TestHookServer::acceptWaiting()
{
    for (;;) {
        // The listener is non-blocking, so the loop ends once the queue is empty. The flags are
        // given again because on Linux an accepted socket does not inherit them.
        const int fd = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return;  // none waiting (or the listener failed)
        }
        // The 2 s run from acceptance, not from the client's connect, and later bytes do not
        // extend them.
        m_clients.push_back({fd, std::string(), false, std::chrono::steady_clock::now() + kClientDeadline});
    }
}

bool TestHookServer::readAvailable(Client& client)
{
    char buffer[512];
    while (!client.complete) {
        const ssize_t n = recv(client.fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        // Nothing more for now: what has arrived stays in client.line and the next call goes on
        // from there.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return false;
        if (n <= 0) {
            client.complete = true;  // the end of its sending: the line is what came
            break;
        }
        for (ssize_t i = 0; i < n && !client.complete; ++i) {
            if (buffer[i] == '\n') {
                // Bytes after the line break are dropped, since a connection carries one command.
                client.complete = true;
            } else if (client.line.size() == kMaxCommandLength) {
                // A line of exactly 4096 characters still passes when its break follows; character
                // 4097 empties it, and serveReady() then answers with the error.
                client.line.clear();  // no command is this long
                client.complete = true;
            } else {
                client.line += buffer[i];
            }
        }
    }
    return true;
}

bool TestHookServer::serveReady(const Runner& run)
{
    acceptWaiting();
    const auto now = std::chrono::steady_clock::now();
    for (auto it = m_clients.begin(); it != m_clients.end(); ++it) {
        // The read comes before the deadline test, so a whole line that is already waiting is
        // served even when the poll comes late.
        if (!readAvailable(*it) && now < it->deadline)
            continue;
        // Copied because erase() destroys the element. The client leaves the list before run() is
        // called, so hasPendingClients() no longer counts it.
        const Client client = *it;
        m_clients.erase(it);
        // A client past its deadline with half a line is not complete, so the fragment is never
        // run as a command.
        const bool hasLine = client.complete && !client.line.empty();
        sendAll(client.fd, hasLine ? run(client.line) : std::string("ERR no command\n"));
        close(client.fd);
        return true;
    }
    return false;
}
