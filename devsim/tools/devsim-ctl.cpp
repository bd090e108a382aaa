// devsim-ctl: sends one command to the simulated USB bus of a running program, over the control
// socket that the program's libusb (devsim) serves at $DEVSIM_SOCKET.
//
//   devsim-ctl [-s socket] <command> [args ...]      (devsim-ctl help lists the commands)
//
// Exit status: 0 done, 1 the bus refused (its message on standard error), 2 no connection.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

int usage()
{
    std::fprintf(stderr,
                 "usage: devsim-ctl [-s socket] <command> [args ...]\n"
                 "  the socket defaults to $DEVSIM_SOCKET; 'devsim-ctl help' lists the commands\n");
    return 2;
}

// Wraps a word that is empty or holds a space or tab in double quotes, so that it still reads as
// one word on the request line. Nothing is escaped, which is why main refuses words with a double
// quote in them before calling this.
std::string quoted(const std::string& word)
{
    if (!word.empty() && word.find_first_of(" \t") == std::string::npos)
        return word;
    return "\"" + word + "\"";
}

}  // namespace

int main(int argc, char** argv)
{
    const char* path = std::getenv("DEVSIM_SOCKET");
    int first = 1;
    // The option counts only as the first argument and with a value after it. For -s /tmp/bus
    // list, argc is 4, the path is argv[2] and the command starts at index 3.
    if (argc > 2 && (std::strcmp(argv[1], "-s") == 0 || std::strcmp(argv[1], "--socket") == 0)) {
        path = argv[2];
        first = 3;
    }
    if (first >= argc || std::strcmp(argv[first], "-h") == 0 || std::strcmp(argv[first], "--help") == 0)
        return usage();
    if (!path || !*path) {
        std::fprintf(stderr, "devsim-ctl: no socket (set DEVSIM_SOCKET or pass -s)\n");
        return 2;
    }
    std::string line;
    for (int i = first; i < argc; ++i) {
        // A newline would end the request early and a double quote would break the quoting, so
        // either one stops the run before a socket is opened.
        if (std::strchr(argv[i], '\n') || std::strchr(argv[i], '"')) {
            std::fprintf(stderr, "devsim-ctl: arguments may not hold newlines or double quotes\n");
            return 2;
        }
        // The words set, a b and an empty one become: set "a b" ""
        line += (line.empty() ? "" : " ") + quoted(argv[i]);
    }
    line += '\n';

    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path as long as sun_path is refused too, because strcpy below also writes the terminating
    // null.
    if (std::strlen(path) >= sizeof address.sun_path) {
        std::fprintf(stderr, "devsim-ctl: socket path too long: %s\n", path);
        return 2;
    }
    std::strcpy(address.sun_path, path);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        std::fprintf(stderr, "devsim-ctl: cannot connect to %s: %s\n", path, std::strerror(errno));
        return 2;
    }
    for (std::size_t done = 0; done < line.size();) {
        // A stream socket may take only part of the line, so the loop goes on from done.
        // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would
        // end the process.
        const ssize_t n = send(fd, line.data() + done, line.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            std::fprintf(stderr, "devsim-ctl: send: %s\n", std::strerror(errno));
            return 2;
        }
        done += static_cast<std::size_t>(n);
    }
    // Closes only the sending half: the peer sees the end of the request while the reply can still
    // be read.
    shutdown(fd, SHUT_WR);
    std::string reply;
    char buffer[4096];
    for (;;) {
        pollfd p = {fd, POLLIN, 0};
        // The 30 seconds apply to each wait, not to the whole reply, so every chunk received
        // starts them again.
        const int ready = poll(&p, 1, 30000);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            std::fprintf(stderr, "devsim-ctl: no reply from %s\n", path);
            return 2;
        }
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        // The peer ends its reply by closing the connection. A receive error ends the loop as
        // well, and whatever has arrived is judged below.
        if (n <= 0)
            break;
        reply.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    // The first line is the status and the rest is the text: "OK\nport 1\n" gives OK and "port
    // 1\n". Without a newline the whole reply is the status and the text is empty.
    const std::size_t end = reply.find('\n');
    const std::string status = reply.substr(0, end);
    const std::string text = end == std::string::npos ? std::string() : reply.substr(end + 1);
    if (status == "OK") {
        std::fputs(text.c_str(), stdout);
        return 0;
    }
    if (status == "ERROR") {
        std::fprintf(stderr, "devsim-ctl: %s", text.c_str());
        return 1;
    }
    std::fprintf(stderr, "devsim-ctl: unexpected reply from %s\n", path);
    return 2;
}
