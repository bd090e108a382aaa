// The socket side of the programs' test hooks: a Unix socket, named by the environment, that
// serves one command line per connection and answers with the reply's bytes. It never blocks
// the thread that polls it: clients are accepted and read without waiting, and one that sends
// no line within 2 s is answered "ERR no command" and dropped.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TestHookServer {
public:
    using Runner = std::function<std::string(const std::string& line)>;

    // A listening socket at `path`, created with mode 0600. A socket file that nobody serves any
    // more is replaced; anything else at the path (a live socket of another process, a file, a
    // link) is left alone and refused. Null when it cannot be served, with "<program>: <reason>"
    // on standard error (`variable` names the environment variable that gave the path).
    static std::unique_ptr<TestHookServer> open(const char* program, const char* variable, const std::string& path);
    // Closes every connection and the listener, and removes the socket file if it is still ours.
    ~TestHookServer();

    TestHookServer(const TestHookServer&) = delete;
    TestHookServer& operator=(const TestHookServer&) = delete;

    int listenFd() const { return m_listenFd; }
    // Accepts the waiting clients and reads what they sent; then answers one client whose
    // command line is complete (up to a line break or the end of its sending) with run(line),
    // or one past its deadline, or with a line over 4096 bytes, with "ERR no command", and
    // closes it. False when no client was ready.
    bool serveReady(const Runner& run);
    // Clients connected that have not sent their whole line yet: poll again soon.
    bool hasPendingClients() const { return !m_clients.empty(); }

private:
    struct Client {
        int fd;
        std::string line;
        bool complete;
        std::chrono::steady_clock::time_point deadline;
    };

    TestHookServer(int listenFd, std::string path, dev_t device, ino_t inode);
    void acceptWaiting();
    // Reads what the client has sent, without waiting; true once its line is complete.
    static bool readAvailable(Client& client);

    int m_listenFd;
    std::string m_path;
    dev_t m_device;  // the socket file that bind made
    ino_t m_inode;
    std::vector<Client> m_clients;
};
