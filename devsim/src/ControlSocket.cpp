/*
 * Serves text commands over a Unix stream socket and passes each one to the bus. start() binds the
 * path, makes a wake pipe and starts a thread; that thread accepts one client at a time, reads a
 * line, runs it with Bus::runCommand and writes the status and reply back. stop() writes to the
 * pipe, which both the accept loop and a client being read watch, then joins the thread before it
 * closes the descriptors they share.
 */
#include "ControlSocket.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <utility>

#include "Bus.h"

namespace devsim {

namespace {

constexpr std::size_t kMaxCommand = 64 * 1024;
constexpr int kClientTimeoutMs = 5000;

// sun_path must also hold the terminating zero, so a path as long as the array is refused along
// with an empty one.
bool fillAddress(const std::string& path, sockaddr_un& address)
{
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// A socket file nobody listens on any more.
bool isStaleSocket(const std::string& path)
{
    struct stat st;
    // lstat does not follow a symbolic link, so a link to a socket does not count as a socket
    // file.
    if (lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode))
        return false;
    sockaddr_un address;
    if (!fillAddress(path, address))
        return false;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // Only a refused connection proves that nobody listens; any other failure leaves the file
    // alone. errno is read here because close() may change it.
    const bool refused = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno == ECONNREFUSED;
    close(fd);
    return refused;
}

bool writeAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        // MSG_NOSIGNAL turns a vanished client into an error return; without it SIGPIPE could end
        // the whole process. send may take just part of the text, hence the loop.
        const ssize_t n = send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

ControlSocket::ControlSocket(Bus& bus) : bus_(bus) {}

ControlSocket::~ControlSocket()
{
    stop();
}

bool ControlSocket::start(const std::string& path, std::string& error)
{
    sockaddr_un address;
    if (!fillAddress(path, address)) {
        error = "the path is empty or too long for a Unix socket";
        return false;
    }
    listenFd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) {
        error = std::strerror(errno);
        return false;
    }
    // Every failure after the socket exists goes through here, so listenFd_ is -1 again whenever
    // start() returns false.
    auto fail = [&](std::string why) {
        error = std::move(why);
        close(listenFd_);
        listenFd_ = -1;
        return false;
    };
    // Linux gives the socket file the mode of the socket's inode (less the umask) at bind, so the
    // file is private from its first moment.
    if (fchmod(listenFd_, 0600) != 0)
        return fail(std::strerror(errno));
    int rc = bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    if (rc != 0 && errno == EADDRINUSE && isStaleSocket(path)) {
        unlink(path.c_str());
        rc = bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    if (rc != 0)
        return fail(errno == EADDRINUSE ? "in use (another process serves it, or it is not a socket)"
                                        : std::strerror(errno));
    if (listen(listenFd_, 8) != 0 || pipe2(wakeFds_, O_CLOEXEC | O_NONBLOCK) != 0) {
        // Saved first, since unlink can overwrite errno.
        const int why = errno;
        unlink(path.c_str());
        return fail(std::strerror(why));
    }
    path_ = path;
    // Started last, because serve() reads listenFd_ and wakeFds_ at once.
    thread_ = std::thread([this] { serve(); });
    return true;
}

void ControlSocket::stop()
{
    // Covers a start() that failed or never ran and a second stop(), such as the destructor's
    // after an explicit one.
    if (!thread_.joinable())
        return;
    const char byte = 1;
    // Nobody reads this byte, so the pipe stays readable: serveClient() returns on it, and then
    // serve() sees it too and ends.
    while (write(wakeFds_[1], &byte, 1) < 0 && errno == EINTR) {
    }
    thread_.join();
    close(listenFd_);
    close(wakeFds_[0]);
    close(wakeFds_[1]);
    listenFd_ = wakeFds_[0] = wakeFds_[1] = -1;
    unlink(path_.c_str());
}

void ControlSocket::serve()
{
    for (;;) {
        pollfd fds[2] = {{wakeFds_[0], POLLIN, 0}, {listenFd_, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[0].revents)
            return;
        if (fds[1].revents & POLLIN) {
            const int client = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                serveClient(client);
                close(client);
            }
        }
    }
}

void ControlSocket::serveClient(int fd)
{
    std::string line;
    char buffer[4096];
    for (;;) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFds_[0], POLLIN, 0}};
        // The timeout runs anew for each wait, so it limits a silent client and not the length of
        // the whole exchange.
        const int ready = poll(fds, 2, kClientTimeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0 || fds[1].revents)
            return;
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return;
        // A client may end its command by closing its sending side instead of sending a newline.
        if (n == 0)
            break;
        line.append(buffer, static_cast<std::size_t>(n));
        if (line.find('\n') != std::string::npos)
            break;
        if (line.size() > kMaxCommand) {
            writeAll(fd, "ERROR\ncommand too long\n");
            return;
        }
    }
    // Anything after the first newline is dropped: one connection carries one command.
    const std::size_t end = line.find('\n');
    if (end != std::string::npos)
        line.resize(end);
    std::string reply;
    const int rc = bus_.runCommand(line, reply);
    if (!reply.empty() && reply.back() != '\n')
        reply += '\n';
    writeAll(fd, (rc < 0 ? "ERROR\n" : "OK\n") + reply);
}

}  // namespace devsim
