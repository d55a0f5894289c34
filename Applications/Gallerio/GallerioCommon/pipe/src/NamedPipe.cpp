#include "NamedPipe.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "XpPathUtil.h"
#include "plat/Process.h"

namespace
{

// Attempts at replacing whatever is planted at the path before the reading end gives up.
constexpr int kOpenAttempts = 4;
// How long a writer waits for room in the FIFO before its message counts as not sent.
constexpr int kWriteWaitMilliseconds = 2000;

bool isOurFifo(const struct stat& info)
{
    return S_ISFIFO(info.st_mode) && info.st_uid == ::geteuid();
}

void closeOnce(int fd)
{
    // Linux releases the descriptor even when close reports EINTR: never close twice.
    ::close(fd);
}

// Something that is not our FIFO sits at the path: take it away so a FIFO can be made there.
void removePlanted(const char* path)
{
    if (::unlink(path) != 0 && errno == EISDIR)
        ::rmdir(path);
}

} // namespace

XpStringT<char> PipePathFor(const XpStringT<char>& pipeName)
{
    const XpStringT<char> folder = XpPathUtil::GetPath(XpPathUtil::PathTemporary, false);
    if (folder.IsEmpty())
        return XpStringT<char>();
    return XpPathUtil::Concatenate(folder, pipeName);
}

NamedPipe::NamedPipe(const XpStringT<char>& name) : m_name(name), m_path(name) {}

NamedPipe::~NamedPipe()
{
    closePipe();
}

bool NamedPipe::stopRequested() const
{
    if (m_stopFd < 0)
        return false;
    pollfd stop{m_stopFd, POLLIN, 0};
    return ::poll(&stop, 1, 0) > 0 && (stop.revents & POLLIN) != 0;
}

long NamedPipe::halfOpenPipe()
{
    if (!m_halfOpen.exchange(true))
    {
        // Mode 0600: the folder is the user's own (0700), nobody else may write into the FIFO.
        if (!m_path.IsEmpty())
            ::mkfifo(m_path.GetBuffer(), 0600);
    }
    return kPipeSuccess;
}

long NamedPipe::halfClosePipe()
{
    if (m_halfOpen.exchange(false) && !m_path.IsEmpty())
    {
        // Wakes an opening reading end, as the writers' rendezvous does; a planted link is not followed.
        const int fd = ::open(m_path.GetBuffer(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0)
            closeOnce(fd);
        ::unlink(m_path.GetBuffer());
    }
    return kPipeSuccess;
}

long NamedPipe::openPipe(bool writer)
{
    if (m_open)
        return kPipeFailure;
    if (m_path.IsEmpty())
        return kPipeFailure;
    if (!writer)
        return openReadingEnd();

    const int fd = ::open(m_path.GetBuffer(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return kPipeFailure; // no FIFO, no reader (ENXIO), or a link at the path
    struct stat info;
    if (::fstat(fd, &info) != 0 || !isOurFifo(info))
    {
        // A file planted at the path receives nothing and stays as it is.
        closeOnce(fd);
        return kPipeFailure;
    }
    // One writer per connection: the next one finds no FIFO until the reader makes a new one.
    ::unlink(m_path.GetBuffer());
    m_fd = fd;
    m_open = true;
    return kPipeSuccess;
}

long NamedPipe::openReadingEnd()
{
    halfOpenPipe();
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt)
    {
        if (stopRequested())
            break;
        // Without O_NONBLOCK the open would wait for a writer where no stop can reach it; the
        // waiting is done in poll instead.
        const int fd = ::open(m_path.GetBuffer(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
        {
            if (errno == ELOOP)
                removePlanted(m_path.GetBuffer());
            if (errno != ELOOP && errno != ENOENT)
                break;
            ::mkfifo(m_path.GetBuffer(), 0600);
            continue;
        }
        struct stat info;
        if (::fstat(fd, &info) != 0 || !isOurFifo(info))
        {
            closeOnce(fd);
            removePlanted(m_path.GetBuffer());
            ::mkfifo(m_path.GetBuffer(), 0600);
            continue;
        }
        if (!m_halfOpen.load() || stopRequested())
        {
            closeOnce(fd); // stopped meanwhile
            break;
        }
        m_fd = fd;
        m_device = info.st_dev;
        m_inode = info.st_ino;
        m_connected = false;
        m_takenIdle = false;
        m_open = true;
        return kPipeSuccess;
    }
    // A stop may have taken the FIFO away before this end made it again: none is left behind.
    m_halfOpen.store(false);
    ::unlink(m_path.GetBuffer());
    return kPipeFailure;
}

bool NamedPipe::pathIsOurs() const
{
    struct stat info;
    return ::lstat(m_path.GetBuffer(), &info) == 0 && info.st_dev == m_device && info.st_ino == m_inode;
}

void NamedPipe::unlinkIfOurs() const
{
    if (pathIsOurs())
        ::unlink(m_path.GetBuffer());
}

long NamedPipe::readPipe(void* buffer, unsigned long size, long& count)
{
    count = 0;
    if (!m_open)
        return kPipeNotOpen;
    for (;;)
    {
        pollfd fds[2] = {{m_stopFd, POLLIN, 0}, {m_fd, POLLIN, 0}};
        // Before the first writer the FIFO may stay empty for ever; a connection whose writer took the
        // FIFO off the path gets the idle limit, so a silent writer cannot keep the others out.
        const int ready = ::poll(fds, 2, kIdleConnectionMilliseconds);
        if (ready < 0)
        {
            if (errno == EINTR)
                continue;
            return kPipeFailure;
        }
        if (ready == 0)
        {
            if (pathIsOurs())
                continue;
            // A writer takes the FIFO off the path just before it writes: ending at the first idle tick
            // after that could close this end between its write and its close, and the message it counts
            // as sent would be lost. It gets a whole idle period, and what it wrote meanwhile is read.
            if (!m_takenIdle)
            {
                m_takenIdle = true;
                continue;
            }
            const ssize_t n = ::read(m_fd, buffer, size);
            if (n <= 0)
                return kPipeSuccess; // ends the connection; count 0
            m_takenIdle = false;
            m_connected = true;
            count = static_cast<long>(n);
            return kPipeSuccess;
        }
        if (fds[0].revents != 0)
            return kPipeFailure;
        const ssize_t n = ::read(m_fd, buffer, size);
        if (n < 0)
        {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return kPipeFailure;
        }
        if (n > 0 && !m_connected)
        {
            m_connected = true;
            unlinkIfOurs();
        }
        if (n > 0)
            m_takenIdle = false;
        count = static_cast<long>(n);
        return kPipeSuccess;
    }
}

long NamedPipe::writePipe(const void* data, unsigned long size)
{
    if (!m_open)
        return kPipeNotOpen;
    // The whole message or a failure: a short write is not a message sent.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWriteWaitMilliseconds);
    const char* bytes = static_cast<const char*>(data);
    unsigned long written = 0;
    while (written < size)
    {
        size_t done = 0;
        const plat::PipeResult result = plat::WriteSome(m_fd, bytes + written, size - written, done);
        if (result == plat::PipeResult::ok)
        {
            written += done;
            continue;
        }
        if (result != plat::PipeResult::failed || errno != EAGAIN)
            return kPipeFailure;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return kPipeFailure;
        pollfd room{m_fd, POLLOUT, 0};
        ::poll(&room, 1, static_cast<int>(left.count()));
    }
    return kPipeSuccess;
}

long NamedPipe::closePipe()
{
    if (m_open)
    {
        const int fd = m_fd;
        m_fd = 0;
        m_open = false;
        const bool closed = ::close(fd) == 0;
        halfClosePipe();
        return closed ? kPipeSuccess : kPipeFailure;
    }
    if (m_halfOpen.load())
    {
        halfClosePipe();
        return kPipeSuccess;
    }
    return kPipeNotOpen;
}

long NamedPipeServer::Read(void* buffer, unsigned long size, long& count)
{
    count = 0;
    if (!m_pipe.IsValid() && m_pipe.openPipe(false) != kPipeSuccess)
    {
        m_pipe.closePipe();
        return kPipeFailure;
    }
    const long result = m_pipe.readPipe(buffer, size, count);
    if (result != kPipeSuccess)
        return result;
    if (count > 0)
        return kPipeSuccess;
    m_pipe.closePipe();
    return kPipeNoData;
}

long NamedPipeClient::Open()
{
    return m_pipe.openPipe(true);
}

long NamedPipeClient::Write(const void* data, unsigned long size)
{
    return m_pipe.IsValid() ? m_pipe.writePipe(data, size) : kPipeNotOpen;
}
