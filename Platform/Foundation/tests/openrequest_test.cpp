// Open requests forwarded from a second launch: one listener, forwarding in order, a stale socket
// replaced, racing launches, and hostile requests (too long, too many, foreign users, cut short).

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "XpTestSupport.h"
#include "plat/OpenRequestChannel.h"

namespace
{

using plat::OpenRequestChannel;

class Received
{
public:
    OpenRequestChannel::Handler Handler()
    {
        return [this](std::vector<std::string> paths) {
            std::lock_guard<std::mutex> lock(m_lock);
            m_requests.push_back(std::move(paths));
            m_changed.notify_all();
        };
    }
    // The requests once `count` have come (or what came within five seconds).
    std::vector<std::vector<std::string>> WaitFor(std::size_t count)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_requests.size() >= count; });
        return m_requests;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::vector<std::string>> m_requests;
};

// Sends raw bytes and answers whether the listener took the request.
bool SendRaw(const std::string& path, const std::string& bytes)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    {
        ::close(fd);
        return false;
    }
    [[maybe_unused]] const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    char answer = 0;
    const bool taken = ::recv(fd, &answer, 1, 0) == 1 && answer == 1;
    ::close(fd);
    return taken;
}

class OpenRequests : public ::testing::Test
{
protected:
    xptest::TempFolder m_folder{"openreq"};
    std::string m_socket = m_folder.Path("program.open");
};

TEST_F(OpenRequests, ASecondLaunchForwardsInOrderAndTheSocketGoesAtStop)
{
    Received received;
    {
        OpenRequestChannel first(m_socket);
        ASSERT_EQ(first.ListenOrForward({}, received.Handler()), OpenRequestChannel::Role::listening);
        OpenRequestChannel second(m_socket);
        EXPECT_EQ(second.ListenOrForward({"/p/a.ZRW", "/p/b c.ZRW"}, nullptr), OpenRequestChannel::Role::forwarded);
        EXPECT_TRUE(OpenRequestChannel::Forward(m_socket, {"/p/é.ZRW"}));
        const auto requests = received.WaitFor(2);
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[0], (std::vector<std::string>{"/p/a.ZRW", "/p/b c.ZRW"}));
        EXPECT_EQ(requests[1], std::vector<std::string>{"/p/é.ZRW"});
    }
    EXPECT_FALSE(std::filesystem::exists(m_socket));
    EXPECT_FALSE(OpenRequestChannel::Forward(m_socket, {"/p/a.ZRW"}));
}

TEST_F(OpenRequests, AStaleSocketIsReplaced)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, m_socket.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd); // the file stays, nobody listens: a program that died
    Received received;
    OpenRequestChannel channel(m_socket);
    ASSERT_EQ(channel.ListenOrForward({}, received.Handler()), OpenRequestChannel::Role::listening);
    EXPECT_TRUE(OpenRequestChannel::Forward(m_socket, {"/x"}));
    EXPECT_EQ(received.WaitFor(1).size(), 1u);
}

TEST_F(OpenRequests, RacingLaunchesMakeOneListener)
{
    Received received;
    OpenRequestChannel a(m_socket), b(m_socket);
    OpenRequestChannel::Role roleA{}, roleB{};
    std::thread first([&] { roleA = a.ListenOrForward({"/a"}, received.Handler()); });
    std::thread second([&] { roleB = b.ListenOrForward({"/b"}, received.Handler()); });
    first.join();
    second.join();
    const bool aListens = roleA == OpenRequestChannel::Role::listening;
    EXPECT_EQ(aListens ? roleB : roleA, OpenRequestChannel::Role::forwarded);
    EXPECT_EQ(aListens ? roleA : roleB, OpenRequestChannel::Role::listening);
    const auto requests = received.WaitFor(1);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0], std::vector<std::string>{aListens ? "/b" : "/a"});
}

// Another launch that has bound the socket but not yet listened, holding the decision: a socket nobody
// answers on yet, which a later launch must wait for instead of replacing it as one left by a dead program.
TEST_F(OpenRequests, ALaunchStillDecidingIsWaitedFor)
{
    const int decision = ::open((m_socket + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(decision, 0);
    ASSERT_EQ(::flock(decision, LOCK_EX), 0);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, m_socket.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    struct stat bound{};
    ASSERT_EQ(::stat(m_socket.c_str(), &bound), 0);

    OpenRequestChannel late(m_socket);
    OpenRequestChannel::Role role = OpenRequestChannel::Role::failed;
    std::thread launch([&] { role = late.ListenOrForward({"/late"}, nullptr); });
    // Paces the test only: time for the launch to find the socket silent.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_EQ(::listen(fd, 4), 0);
    ASSERT_EQ(::flock(decision, LOCK_UN), 0);
    // The launch's request, answered as a listener does.
    pollfd asked{fd, POLLIN, 0};
    if (::poll(&asked, 1, 30000) != 1)
    {
        launch.join();
        ::close(fd);
        ::close(decision);
        FAIL() << "the launch did not wait for the deciding one: it became " << static_cast<int>(role);
    }
    const int client = ::accept(fd, nullptr, nullptr);
    ASSERT_GE(client, 0);
    const std::string expected = OpenRequestChannel::Encode({"/late"});
    std::string got(expected.size(), '\0');
    EXPECT_EQ(::recv(client, got.data(), got.size(), MSG_WAITALL), static_cast<ssize_t>(got.size()));
    const char taken = 1;
    EXPECT_EQ(::send(client, &taken, 1, MSG_NOSIGNAL), 1);
    launch.join();
    EXPECT_EQ(role, OpenRequestChannel::Role::forwarded);
    EXPECT_EQ(got, expected);
    struct stat now{};
    ASSERT_EQ(::stat(m_socket.c_str(), &now), 0);
    EXPECT_EQ(now.st_ino, bound.st_ino);
    ::close(client);
    ::close(fd);
    ::close(decision);
}

TEST_F(OpenRequests, HostileRequests)
{
    Received received;
    OpenRequestChannel channel(m_socket);
    ASSERT_EQ(channel.ListenOrForward({}, received.Handler()), OpenRequestChannel::Role::listening);

    // Too long a path refuses the request; the longest allowed passes.
    EXPECT_FALSE(SendRaw(m_socket, OpenRequestChannel::Encode({"/ok", std::string(4097, 'a')})));
    EXPECT_TRUE(SendRaw(m_socket, OpenRequestChannel::Encode({std::string(4096, 'b')})));
    // A count the bytes never follow: dropped after the peer's time, and the channel goes on.
    std::string cut = OpenRequestChannel::Encode({"/1", "/2"});
    cut.resize(cut.size() - 1);
    EXPECT_FALSE(SendRaw(m_socket, cut));
    // 1 001 paths are cut at 1 000.
    std::vector<std::string> many;
    for (int i = 0; i < 1001; ++i)
        many.push_back("/p/" + std::to_string(i));
    EXPECT_TRUE(SendRaw(m_socket, OpenRequestChannel::Encode(many)));
    const auto requests = received.WaitFor(2);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0], std::vector<std::string>{std::string(4096, 'b')});
    ASSERT_EQ(requests[1].size(), 1000u);
    EXPECT_EQ(requests[1].back(), "/p/999");
}

// A client that sends a byte now and then, each well within the wait for the next: the request as a
// whole has a bounded time, so it is dropped, and the next client is heard.
TEST_F(OpenRequests, ASlowClientDoesNotHoldTheChannel)
{
    Received received;
    OpenRequestChannel channel(m_socket);
    ASSERT_EQ(channel.ListenOrForward({}, received.Handler()), OpenRequestChannel::Role::listening);
    const std::string bytes = OpenRequestChannel::Encode({"/slowpath"}); // 17 bytes
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, m_socket.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // 0.3 s apart: the whole request would take 5 s. The listener closes its end once it gives up.
    for (char byte : bytes)
    {
        if (::send(fd, &byte, 1, MSG_NOSIGNAL) != 1)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    char answer = 0;
    EXPECT_NE(::recv(fd, &answer, 1, 0), 1);
    ::close(fd);
    EXPECT_TRUE(OpenRequestChannel::Forward(m_socket, {"/next"}));
    const auto requests = received.WaitFor(1);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0], std::vector<std::string>{"/next"});
}

TEST_F(OpenRequests, AnotherUserIsNotHeard)
{
    if (::getuid() != 0)
        GTEST_SKIP() << "needs to run as root to become another user";
    Received received;
    OpenRequestChannel channel(m_socket);
    ASSERT_EQ(channel.ListenOrForward({}, received.Handler()), OpenRequestChannel::Role::listening);
    // Even with the socket open to everybody, the peer's uid is checked.
    ::chmod(m_socket.c_str(), 0777);
    ::chmod(m_folder.Path("").c_str(), 0777);
    const pid_t child = ::fork();
    if (child == 0)
    {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        ::_exit(SendRaw(m_socket, OpenRequestChannel::Encode({"/evil"})) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(OpenRequestChannel::Forward(m_socket, {"/mine"}));
    const auto requests = received.WaitFor(1);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0], std::vector<std::string>{"/mine"});
}

} // namespace
