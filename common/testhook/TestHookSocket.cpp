/*
 * Serves one-line commands over a Unix socket, one client per call. openListener() returns a plain
 * descriptor that the caller keeps, passes to serveOne() for each client and ends with
 * closeListener(), giving the same path. Nothing is kept between calls, so serveOne() reads, runs
 * and replies before it returns.
 */
#include "common/testhook/TestHookSocket.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace TestHookSocket {

namespace {

constexpr std::size_t kMaxCommandLength = 4096;

bool readLine(int fd, std::string& line)
{
    timeval timeout{2, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    char c = 0;
    while (line.size() < kMaxCommandLength) {
        const ssize_t n = recv(fd, &c, 1, 0);
        if (n < 0 && errno == EINTR)
            continue;
        // The end of sending, a time-out and an error are treated alike: what has come so far
        // counts as the line unless it is empty.
        if (n <= 0)
            return !line.empty();
        if (c == '\n')
            return true;
        line += c;
    }
    // The limit is tested before each read: 4095 characters and a break pass, while 4096
    // characters without one end here and are not run.
    return false;
}

void sendAll(int fd, const std::string& data)
{
    for (std::size_t done = 0; done < data.size();) {
        const ssize_t n = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

int openListener(const char* program, const char* variable, const std::string& path, bool nonBlocking)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        std::fprintf(stderr, "%s: %s is too long\n", program, variable);
        return -1;
    }
    std::memcpy(address.sun_path, path.data(), path.size());
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0), 0);
    if (fd < 0)
        return -1;
    // bind() fails on an existing path, so whatever file is there goes first.
    unlink(path.c_str());
    // The mask keeps group and others out from the moment the file exists. It belongs to the whole
    // process, so it is put back right after bind().
    const mode_t oldMask = umask(077);
    const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    umask(oldMask);
    if (!bound || listen(fd, 4) != 0) {
        std::fprintf(stderr, "%s: cannot serve %s: %s\n", program, path.c_str(), std::strerror(errno));
        close(fd);
        return -1;
    }
    return fd;
}

bool serveOne(int listenFd, const std::function<std::string(const std::string& line)>& run)
{
    // Without SOCK_NONBLOCK the client's socket blocks, which the receive time-out in readLine()
    // relies on. On a blocking listener this call itself waits for a client.
    const int client = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0)
        return false;
    std::string line;
    sendAll(client, readLine(client, line) ? run(line) : std::string("ERR no command\n"));
    close(client);
    return true;
}

void closeListener(int listenFd, const std::string& path)
{
    close(listenFd);
    unlink(path.c_str());
}

}  // namespace TestHookSocket
