// The control socket's file mode from the moment the file exists.
//
// This file defines bind(): the executable comes first in symbol lookup, so the simulator's call
// lands here. It binds through the C library's bind and notes the mode the new socket file has
// before the simulator's next step.
#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "TestModel.h"

namespace {

std::mutex g_watchMutex;
std::string g_watchedPath;
std::vector<mode_t> g_modesAtBind;

}  // namespace

extern "C" __attribute__((visibility("default"))) int bind(int fd, const sockaddr* address, socklen_t length)
{
    using BindFunction = int (*)(int, const sockaddr*, socklen_t);
    static const auto systemBind = reinterpret_cast<BindFunction>(dlsym(RTLD_NEXT, "bind"));
    const int rc = systemBind(fd, address, length);
    if (rc == 0 && address && address->sa_family == AF_UNIX) {
        const auto* local = reinterpret_cast<const sockaddr_un*>(address);
        std::lock_guard<std::mutex> lock(g_watchMutex);
        struct stat st;
        if (!g_watchedPath.empty() && g_watchedPath == local->sun_path && lstat(local->sun_path, &st) == 0)
            g_modesAtBind.push_back(st.st_mode & 07777);
    }
    return rc;
}

namespace devsim::test {
namespace {

// Whatever the umask, nobody but the owner can reach the socket at any moment.
TEST(ControlSocketTest, SocketFileIsPrivateFromItsCreation)
{
    const std::string path = "/tmp/devsim-mode-test-" + std::to_string(getpid()) + ".sock";
    {
        std::lock_guard<std::mutex> lock(g_watchMutex);
        g_watchedPath = path;
        g_modesAtBind.clear();
    }
    const mode_t umaskBefore = umask(022);
    setenv("DEVSIM_SOCKET", path.c_str(), 1);
    libusb_context* ctx = nullptr;
    ASSERT_EQ(libusb_init(&ctx), 0);
    unsetenv("DEVSIM_SOCKET");
    umask(umaskBefore);

    struct stat st;
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    {
        std::lock_guard<std::mutex> lock(g_watchMutex);
        EXPECT_EQ(g_modesAtBind, std::vector<mode_t>{0600});
        g_watchedPath.clear();
    }
    libusb_exit(ctx);
    EXPECT_NE(access(path.c_str(), F_OK), 0);
}

}  // namespace
}  // namespace devsim::test
