/*
 * Relays between a Unix stream socket and the LoopbackLink of a SimulatedCamera, so that a host in
 * another process can use the camera. Start publishes the socket name and starts a thread that
 * accepts a peer, serves it to its end and then waits for the next. While a peer is served, that
 * thread carries frames from host to camera and a second one carries packets and events back, with
 * a mutex ordering their writes. Stop signals the wake descriptor, joins the thread and only then
 * closes the descriptors it polls.
 */
#include "plat/capture/SimCameraServer.h"

#include "plat/capture/CaptureResults.h"
#include "plat/capture/SocketPtpTransport.h"

#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace plat::capture
{

namespace
{

bool MakeAddress(const std::string& path, sockaddr_un& address)
{
    // The terminator must fit too: with a sun_path of 108 bytes, 107 characters pass and 108 do
    // not.
    if (path.empty() || path.size() >= sizeof address.sun_path)
        return false;
    address = {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Reads exactly `size` bytes; false at the end of the stream, on an error or when `wakeFd` fires.
bool ReadFull(int fd, int wakeFd, uint8_t* data, size_t size)
{
    size_t done = 0;
    while (done < size)
    {
        pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        // Checked before the data, so a stop wins over bytes still waiting. Nothing reads the
        // eventfd, so once signalled it ends later waits as well.
        if (fds[1].revents)
            return false;
        const ssize_t n = recv(fd, data + done, size - done, 0);
        if (n == 0)
            return false;
        if (n < 0)
        {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return false;
        }
        done += size_t(n);
    }
    return true;
}

} // namespace

SimCameraServer::SimCameraServer(SimulatedCamera& camera, std::string socketPath)
    : m_camera(camera), m_path(std::move(socketPath))
{
}

SimCameraServer::~SimCameraServer()
{
    Stop();
}

bool SimCameraServer::Start()
{
    sockaddr_un address;
    if (!MakeAddress(m_path, address))
        return false;
    struct stat st;
    // lstat judges a symbolic link itself, not its target, so a link at this path is left alone.
    if (lstat(m_path.c_str(), &st) == 0)
    {
        // A socket nobody listens on is a leftover of ours; anything else stays untouched.
        if (!S_ISSOCK(st.st_mode) || st.st_uid != geteuid())
            return false;
        const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const bool live = connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        close(probe);
        if (live)
            return false;
        unlink(m_path.c_str());
    }
    // The socket is made under a name beside the final one and takes the final name only once it
    // listens: a host that sees the final name never finds it refusing connections.
    const std::string staging = m_path + "~";
    sockaddr_un stagingAddress;
    // The suffix costs one byte, so the longest path that fits gets no staging name and is bound
    // directly.
    const bool staged = MakeAddress(staging, stagingAddress);
    if (staged && lstat(staging.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == geteuid())
        unlink(staging.c_str());
    const sockaddr_un& bindAddress = staged ? stagingAddress : address;
    m_listenFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A mask of 0177 leaves the new socket 0600. It holds for the whole process, so it is put back
    // right after bind.
    const mode_t previous = umask(0177);
    const bool bound =
        m_listenFd >= 0 && bind(m_listenFd, reinterpret_cast<const sockaddr*>(&bindAddress), sizeof bindAddress) == 0;
    umask(previous);
    bool listening = bound && listen(m_listenFd, 2) == 0;
    if (bound && staged)
    {
        // link never replaces a name something else took meanwhile.
        listening = listening && link(staging.c_str(), m_path.c_str()) == 0;
        // Both names are hard links to one inode, so the final name stays when this one goes.
        unlink(staging.c_str());
    }
    if (!listening || lstat(m_path.c_str(), &st) != 0)
    {
        if (m_listenFd >= 0)
            close(m_listenFd);
        m_listenFd = -1;
        return false;
    }
    m_inode = st.st_ino;
    m_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_stop = false;
    m_thread = std::thread([this] { AcceptLoop(); });
    return true;
}

bool SimCameraServer::SocketStillOurs() const
{
    struct stat st;
    return lstat(m_path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_ino == m_inode;
}

void SimCameraServer::Stop()
{
    // m_listenFd doubles as the mark of a running server, so the destructor may call this again
    // after an explicit Stop.
    if (m_listenFd < 0)
        return;
    m_stop = true;
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(m_wakeFd, &one, sizeof one);
    if (m_thread.joinable())
        m_thread.join();
    if (SocketStillOurs())
        unlink(m_path.c_str());
    close(m_listenFd);
    close(m_wakeFd);
    m_listenFd = m_wakeFd = -1;
}

void SimCameraServer::AcceptLoop()
{
    while (!m_stop.load())
    {
        pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 && errno != EINTR)
            break;
        if (fds[1].revents)
            break;
        if (!(fds[0].revents & POLLIN))
            continue;
        const int fd = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        uid_t peer = 0;
        if (PeerUserOf(fd, peer) && PeerIsThisUser(peer, geteuid()))
            ServeConnection(fd);
        // ServeConnection only shuts the stream down; closing the descriptor is left to this loop.
        close(fd);
    }
}

void SimCameraServer::ServeConnection(int fd)
{
    // Each host gets a new link but the same camera, so captures, properties and an open session
    // carry over.
    auto link = std::make_shared<LoopbackLink>(kSocketFrameMax, 8);
    m_camera.Start(link);
    std::mutex writeMutex;
    std::atomic<bool> done{false};

    // Camera to host. A packet is taken off the link and written under the write lock, so a class
    // reply written under the same lock follows every packet taken before it.
    std::thread outbound([&] {
        LoopbackPacket packet;
        std::vector<uint8_t> event;
        while (!done.load())
        {
            // Waiting happens without the lock, or a class reply would be held up; the limit lets
            // `done` be seen.
            if (!link->HostWaitAny(50))
                continue;
            std::lock_guard lock(writeMutex);
            int channel = 0;
            const short r = link->HostTakeAny(channel, packet, event, 0);
            if (r == kCaptureDeviceGone)
                break;
            if (r != 0)
                continue;
            const bool ok = channel == 1 ? WriteSocketFrame(fd, kSocketChannelBulk, packet.data, packet.size)
                                         : WriteSocketFrame(fd, kSocketChannelInterrupt, event.data(), event.size());
            // Drops the share in the capture's bytes before the next wait.
            packet = {};
            if (!ok)
                break;
        }
        done = true;
        // The host side is gone or the link closed: wake the reader below.
        shutdown(fd, SHUT_RDWR);
    });

    std::vector<uint8_t> frame;
    for (;;)
    {
        uint8_t header[kSocketFrameHeader];
        if (!ReadFull(fd, m_wakeFd, header, sizeof header))
            break;
        const uint8_t channel = header[0];
        const uint32_t length = LoadU32(header + 1);
        // Tested before the resize, so a frame cannot ask for a larger buffer.
        if (length > kSocketFrameMax)
            break;
        frame.resize(length);
        if (length && !ReadFull(fd, m_wakeFd, frame.data(), length))
            break;
        if (channel == kSocketChannelBulk)
        {
            if (link->HostSendPacket(frame.data(), frame.size()) != 0)
                break;
        }
        else if (channel == kSocketChannelClass && length >= 1)
        {
            // Runs here and not on the camera's thread, which may be stuck in the very transaction
            // a cancel has to end.
            std::lock_guard lock(writeMutex);
            uint16_t status = kPtpResponseOk;
            if (LoopbackClassHandler* handler = link->ClassHandler())
            {
                const uint32_t id = length >= 5 ? LoadU32(frame.data() + 1) : 0;
                if (frame[0] == kClassRequestCancel)
                    handler->OnClassCancel(id);
                else if (frame[0] == kClassRequestReset)
                    handler->OnClassReset();
                else
                    status = handler->OnClassGetStatus();
            }
            uint8_t reply[3] = {frame[0]};
            StoreU16(reply + 1, status);
            if (!WriteSocketFrame(fd, kSocketChannelClass, reply, sizeof reply))
                break;
        }
    }
    // The outbound thread uses locals of this function, so it is told to end, woken by the close
    // and joined before the return.
    done = true;
    link->Close();
    outbound.join();
    m_camera.Stop();
}

} // namespace plat::capture
