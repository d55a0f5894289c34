#include "plat/OpenRequestChannel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <cstring>

#include "plat/StandardFolders.h"

namespace plat
{

namespace
{

// A peer that sends nothing for this long is dropped, and a request not whole this long after its
// connection is accepted (a byte now and then) as well: one stuck or slow client never holds the channel.
constexpr int kPeerTimeoutMs = 1000;
constexpr auto kRequestTime = std::chrono::seconds(2);
using Deadline = std::chrono::steady_clock::time_point;
// Two launches racing: the one that did not get to decide waits this long in all for the other to listen.
constexpr auto kRaceTime = std::chrono::seconds(10);
constexpr auto kRaceStep = std::chrono::milliseconds(20);

// Launches decide who listens one at a time: between another launch's bind and its listen, a connect is
// refused as on a socket left by a program that died, and the live socket would be replaced. The lock file
// stays (removing it would let two launches hold locks on different files).
class DecisionLock
{
public:
    explicit DecisionLock(const std::string& socketPath)
        : m_fd(::open((socketPath + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600))
    {
    }
    ~DecisionLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    DecisionLock(const DecisionLock&) = delete;
    DecisionLock& operator=(const DecisionLock&) = delete;
    // False while another launch decides. Without a lock file (a folder not writable) there is nothing
    // to wait for.
    bool TryTake() { return m_fd < 0 || ::flock(m_fd, LOCK_EX | LOCK_NB) == 0; }
    void Release()
    {
        if (m_fd >= 0)
            ::flock(m_fd, LOCK_UN);
    }

private:
    int m_fd;
};

bool makeAddress(const std::string& path, sockaddr_un& address)
{
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

int connectTo(const std::string& path)
{
    sockaddr_un address;
    if (!makeAddress(path, address))
        return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0)
    {
        const ssize_t done = ::send(fd, data, size, MSG_NOSIGNAL);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        data += done;
        size -= static_cast<std::size_t>(done);
    }
    return true;
}

// Reads exactly `size` bytes, each wait bounded, all of them by `deadline`.
bool readAll(int fd, char* data, std::size_t size, Deadline deadline)
{
    while (size > 0)
    {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd ready{fd, POLLIN, 0};
        const int polled = ::poll(&ready, 1, static_cast<int>(std::min<long long>(left.count(), kPeerTimeoutMs)));
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled <= 0)
            return false;
        const ssize_t done = ::recv(fd, data, size, 0);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        data += done;
        size -= static_cast<std::size_t>(done);
    }
    return true;
}

void putU32(std::string& out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

bool readU32(int fd, std::uint32_t& value, Deadline deadline)
{
    unsigned char bytes[4];
    if (!readAll(fd, reinterpret_cast<char*>(bytes), 4, deadline))
        return false;
    value = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
    return true;
}

} // namespace

std::string OpenRequestChannel::SocketPathFor(const std::string& name)
{
    const std::string folder = TemporaryFolder();
    return folder.empty() ? std::string() : folder + "/" + name + ".open";
}

OpenRequestChannel::OpenRequestChannel(std::string socketPath) : m_path(std::move(socketPath)) {}

OpenRequestChannel::~OpenRequestChannel()
{
    Stop();
}

std::string OpenRequestChannel::Encode(const std::vector<std::string>& paths)
{
    std::string out;
    putU32(out, static_cast<std::uint32_t>(paths.size()));
    for (const std::string& path : paths)
    {
        putU32(out, static_cast<std::uint32_t>(path.size()));
        out += path;
    }
    return out;
}

bool OpenRequestChannel::Forward(const std::string& socketPath, const std::vector<std::string>& paths)
{
    const int fd = connectTo(socketPath);
    if (fd < 0)
        return false;
    const std::string bytes = Encode(paths);
    bool taken = writeAll(fd, bytes.data(), bytes.size());
    // The listener answers one byte once it has the request.
    char answer = 0;
    taken = taken && readAll(fd, &answer, 1, std::chrono::steady_clock::now() + kRequestTime) && answer == 1;
    ::close(fd);
    return taken;
}

OpenRequestChannel::Role OpenRequestChannel::ListenOrForward(const std::vector<std::string>& paths, Handler handler)
{
    if (m_thread.joinable())
        return Role::listening;
    sockaddr_un address;
    if (!makeAddress(m_path, address))
        return Role::failed;
    DecisionLock decision(m_path);
    const auto until = std::chrono::steady_clock::now() + kRaceTime;
    for (bool first = true; first || std::chrono::steady_clock::now() < until; first = false)
    {
        if (!first)
            std::this_thread::sleep_for(kRaceStep);
        if (Forward(m_path, paths))
            return Role::forwarded;
        if (!decision.TryTake())
            continue;
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return Role::failed;
        // Only this user may connect; the peer's uid is checked as well.
        const mode_t previous = ::umask(0077);
        int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        if (bound != 0 && errno == EADDRINUSE)
        {
            // Every live listener listened before it let the decision go: a socket file nobody answers
            // on is left from a program that died, and is replaced. One that answers took over since
            // this launch's forward: forward again.
            const int probe = connectTo(m_path);
            if (probe >= 0)
            {
                ::close(probe);
            }
            else
            {
                struct stat info;
                if (::lstat(m_path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode) && info.st_uid == ::getuid())
                    ::unlink(m_path.c_str());
                bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
            }
        }
        ::umask(previous);
        if (bound == 0 && ::listen(fd, 16) == 0)
        {
            decision.Release();
            if (::pipe2(m_wake, O_CLOEXEC) != 0)
            {
                ::close(fd);
                ::unlink(m_path.c_str());
                return Role::failed;
            }
            m_listener = fd;
            m_handler = std::move(handler);
            m_thread = std::thread([this] { serve(); });
            return Role::listening;
        }
        decision.Release();
        ::close(fd);
    }
    return Role::failed;
}

void OpenRequestChannel::Stop()
{
    if (!m_thread.joinable())
        return;
    const char wake = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_wake[1], &wake, 1);
    m_thread.join();
    ::close(m_listener);
    ::close(m_wake[0]);
    ::close(m_wake[1]);
    m_listener = m_wake[0] = m_wake[1] = -1;
    ::unlink(m_path.c_str());
}

void OpenRequestChannel::serve()
{
    for (;;)
    {
        pollfd ready[2] = {{m_listener, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (::poll(ready, 2, -1) < 0)
        {
            if (errno == EINTR)
                continue;
            return;
        }
        if (ready[1].revents != 0)
            return;
        if (ready[0].revents & POLLIN)
        {
            const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0)
            {
                serveOne(client);
                ::close(client);
            }
        }
    }
}

void OpenRequestChannel::serveOne(int client)
{
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::getuid())
        return;
    const Deadline deadline = std::chrono::steady_clock::now() + kRequestTime;
    std::uint32_t count = 0;
    if (!readU32(client, count, deadline))
        return;
    std::vector<std::string> paths;
    const std::size_t taken = std::min<std::size_t>(count, kMaxPaths);
    paths.reserve(taken);
    for (std::size_t i = 0; i < taken; ++i)
    {
        std::uint32_t length = 0;
        if (!readU32(client, length, deadline) || length > kMaxPathBytes)
            return;
        std::string path(length, '\0');
        if (!readAll(client, path.data(), length, deadline))
            return;
        paths.push_back(std::move(path));
    }
    // Paths past the limit are not read: the answer goes at once and the connection closes.
    const char answer = 1;
    writeAll(client, &answer, 1);
    if (m_handler)
        m_handler(std::move(paths));
}

} // namespace plat
