// The test hooks' socket: it takes only a path that is free or holds a stale socket, is born
// private, removes only its own file, and never waits for a client.
#include "common/testhook/TestHookServer.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Gives each test a temporary folder of its own, so that the socket path starts out free. Client
// and server share one thread: connect returns once the listening socket has queued the
// connection, so a test can connect and send first and then poll serveReady. Nothing on the client
// side may block before the server has been polled.
class TestHookServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char folder[] = "/tmp/testhook.XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        m_folder = folder;
        m_path = m_folder + "/hook.sock";
    }
    void TearDown() override { std::system(("rm -rf '" + m_folder + "'").c_str()); }

    // A connected client of the socket at `path` (-1 when none could connect).
    static int connectTo(const std::string& path)
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address starts zeroed and at most one byte less than the field is copied, so the
        // path stays terminated even when it is cut.
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            return fd;
        if (fd >= 0)
            close(fd);
        return -1;
    }

    // A listener of another process's kind at `path`, bound and listening.
    static int listenAt(const std::string& path)
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 1) != 0) {
            close(fd);
            return -1;
        }
        return fd;
    }

    static std::string readAll(int fd)
    {
        std::string out;
        char buffer[256];
        // The loop ends when recv returns 0, that is when the server has closed the connection, or
        // on an error. Called earlier, it would block the thread that has to serve.
        for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;)
            out.append(buffer, static_cast<std::size_t>(n));
        return out;
    }

    static std::string fileText(const std::string& path)
    {
        std::ifstream file(path);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    // Stands in for the command handler. Its reply repeats the line it was given, which shows that
    // the newline was taken off: "dump\n" comes back as "ran dump".
    static std::string echo(const std::string& line) { return "ran " + line + "\nOK\n"; }

    // Serves until `client` has its reply (at most `rounds` polls).
    static std::string serveUntilAnswered(TestHookServer& server, int client, int rounds = 500)
    {
        for (int i = 0; i < rounds; ++i) {
            server.serveReady(echo);
            char byte;
            // Peeking leaves the byte in place for readAll, and not waiting lets the loop poll the
            // server again. A result of 0 counts as answered too, because the connection was
            // closed. With 10 ms between polls, 500 rounds are about five seconds.
            const ssize_t n = recv(client, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
            if (n >= 0)
                return readAll(client);
            usleep(10000);
        }
        return "<no reply>";
    }

    std::string m_folder;
    std::string m_path;
};

TEST_F(TestHookServerTest, ServesAFreePathWithMode0600AndRemovesItsSocket)
{
    {
        // The inner block ends the server's life before the last check, which expects the socket
        // file to be gone.
        auto server = TestHookServer::open("test", "TEST_SOCKET", m_path);
        ASSERT_TRUE(server);
        struct stat st;
        ASSERT_EQ(lstat(m_path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISSOCK(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0600u);

        const int client = connectTo(m_path);
        ASSERT_GE(client, 0);
        ASSERT_EQ(send(client, "dump\n", 5, 0), 5);
        EXPECT_EQ(serveUntilAnswered(*server, client), "ran dump\nOK\n");
        close(client);
    }
    EXPECT_NE(access(m_path.c_str(), F_OK), 0) << "the socket file stays";
}

TEST_F(TestHookServerTest, RefusesAPathThatHoldsAnythingButAStaleSocket)
{
    // A file, a link to a file, and a socket another process serves: each stays as it was.
    const std::string target = m_folder + "/target";
    // The temporary stream is destroyed at the end of the statement, so the text is in the file
    // before the server looks at the path.
    std::ofstream(target) << "keep me";
    std::ofstream(m_path) << "a file";
    EXPECT_FALSE(TestHookServer::open("test", "TEST_SOCKET", m_path));
    EXPECT_EQ(fileText(m_path), "a file");

    ASSERT_EQ(unlink(m_path.c_str()), 0);
    ASSERT_EQ(symlink(target.c_str(), m_path.c_str()), 0);
    EXPECT_FALSE(TestHookServer::open("test", "TEST_SOCKET", m_path));
    EXPECT_EQ(fileText(target), "keep me");
    struct stat st;
    ASSERT_EQ(lstat(m_path.c_str(), &st), 0);
    // lstat looks at the link itself, so this shows that the link was neither followed nor
    // replaced.
    EXPECT_TRUE(S_ISLNK(st.st_mode));

    ASSERT_EQ(unlink(m_path.c_str()), 0);
    // This listener stays open during the attempt below, which makes the path a socket in use and
    // not a stale one.
    const int other = listenAt(m_path);
    ASSERT_GE(other, 0);
    EXPECT_FALSE(TestHookServer::open("test", "TEST_SOCKET", m_path));
    const int client = connectTo(m_path);
    EXPECT_GE(client, 0) << "the other process's socket was taken over";
    int accepted = accept(other, nullptr, nullptr);
    EXPECT_GE(accepted, 0);
    close(accepted);
    close(client);
    close(other);
}

TEST_F(TestHookServerTest, ReplacesAStaleSocketButLeavesAFileThatReplacedItsOwn)
{
    const int stale = listenAt(m_path);
    ASSERT_GE(stale, 0);
    close(stale);  // the file stays, nobody listens
    auto server = TestHookServer::open("test", "TEST_SOCKET", m_path);
    ASSERT_TRUE(server);

    // Someone else's file now at the path: the server's end leaves it alone.
    ASSERT_EQ(unlink(m_path.c_str()), 0);
    std::ofstream(m_path) << "someone else's";
    // Runs the server's destructor while a foreign file holds the path, so going by the path name
    // alone would delete the wrong file.
    server.reset();
    EXPECT_EQ(fileText(m_path), "someone else's");
}

TEST_F(TestHookServerTest, AClientThatSendsNothingNeverHoldsUpAnother)
{
    auto server = TestHookServer::open("test", "TEST_SOCKET", m_path);
    ASSERT_TRUE(server);
    const int silent = connectTo(m_path);
    ASSERT_GE(silent, 0);
    // This call takes in the silent client but has no command to run, so it returns false and
    // keeps the client pending.
    EXPECT_FALSE(server->serveReady(echo)) << "nothing to answer yet";
    EXPECT_TRUE(server->hasPendingClients());

    const int talker = connectTo(m_path);
    ASSERT_GE(talker, 0);
    ASSERT_EQ(send(talker, "click x\n", 8, 0), 8);
    EXPECT_EQ(serveUntilAnswered(*server, talker), "ran click x\nOK\n");
    char byte;
    // With -1 and EAGAIN the connection is open but has no data. A 0 would mean that the server
    // had already dropped the client.
    EXPECT_EQ(recv(silent, &byte, 1, MSG_DONTWAIT), -1) << "the silent client was answered first";
    EXPECT_EQ(errno, EAGAIN);

    // Past its deadline the silent one is told and dropped.
    EXPECT_EQ(serveUntilAnswered(*server, silent, 400), "ERR no command\n");
    EXPECT_FALSE(server->hasPendingClients());
    close(silent);
    close(talker);
}

TEST_F(TestHookServerTest, APartialLineIsServedWhenTheClientEndsItsSending)
{
    auto server = TestHookServer::open("test", "TEST_SOCKET", m_path);
    ASSERT_TRUE(server);
    struct Case {
        std::string sent;
        std::string reply;
    };
    // The end of sending completes a line without a newline. Sending nothing gets the error, and
    // so does a line of 5000 characters, even though its newline is there.
    const Case cases[] = {
        {"dump", "ran dump\nOK\n"},
        {"", "ERR no command\n"},
        {std::string(5000, 'x') + "\n", "ERR no command\n"},
    };
    // One server handles all the cases, so a refused client must not disturb the next.
    for (const Case& c : cases) {
        const int client = connectTo(m_path);
        ASSERT_GE(client, 0);
        ASSERT_EQ(send(client, c.sent.data(), c.sent.size(), 0), static_cast<ssize_t>(c.sent.size()));
        // Only the sending half is closed, which tells the server that no more will come while the
        // reply can still be read.
        shutdown(client, SHUT_WR);
        EXPECT_EQ(serveUntilAnswered(*server, client), c.reply) << c.sent.size() << " bytes";
        close(client);
    }
}

}  // namespace
