// The control socket: a Unix stream socket on which each connection carries one command line
// and gets one reply ("OK\n" or "ERROR\n", then the text), served by a thread of its own.
#pragma once

#include <string>
#include <thread>

namespace devsim {

class Bus;

class ControlSocket {
public:
    explicit ControlSocket(Bus& bus);
    ~ControlSocket();
    ControlSocket(const ControlSocket&) = delete;
    ControlSocket& operator=(const ControlSocket&) = delete;

    // Binds `path` (replacing a stale socket file, never a live one or another kind of file)
    // and starts serving.
    bool start(const std::string& path, std::string& error);
    // Stops serving, joins the thread and removes the socket file.
    void stop();

private:
    void serve();
    void serveClient(int fd);

    Bus& bus_;
    std::string path_;
    int listenFd_ = -1;
    int wakeFds_[2] = {-1, -1};
    std::thread thread_;
};

}  // namespace devsim
