/*
 * Carries PTP traffic over a Unix stream socket, with bulk, interrupt and class channels sharing
 * it as length-prefixed frames. Connect checks which user runs the peer before it builds the
 * transport, whose constructor starts a reader thread. That thread alone reads the socket: it
 * sorts frames into a bulk queue, an event queue and a class reply slot, guarded by m_mutex, and
 * signals m_changed, on which BulkIn, InterruptIn and ClassRequest wait. Writers send from their
 * own thread under a separate mutex. A cancel or reset makes the reader drop bulk frames until the
 * class reply arrives.
 */
#include "plat/capture/SocketPtpTransport.h"

#include "plat/capture/CaptureResults.h"
#include "plat/capture/PtpCodec.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

namespace plat::capture
{

namespace
{

using Clock = std::chrono::steady_clock;

// Frames queued ahead of the reader of the session; beyond this the socket waits.
constexpr size_t kBulkFramesAhead = 8;
// Events kept for the event thread; a camera that floods beyond this loses the rest here.
constexpr size_t kEventsAhead = 4096;
// Longest wait for a class reply, counted from the moment the request has been written.
constexpr int kClassReplyMs = 1000;

} // namespace

// Equality is the whole rule: a peer running as root is refused too, unless this process also runs
// as root.
bool PeerIsThisUser(uid_t peer, uid_t self)
{
    return peer == self;
}

// The kernel supplies these credentials, so the peer cannot choose them by what it sends. `uid` is
// written only on success.
bool PeerUserOf(int fd, uid_t& uid)
{
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || length != sizeof credentials)
        return false;
    uid = credentials.uid;
    return true;
}

// Sends one frame, a channel byte and a 32-bit length before the payload, and loops because a
// stream socket may accept only part of it. Callers must keep other writers out until it returns,
// or two frames would mix.
bool WriteSocketFrame(int fd, uint8_t channel, const uint8_t* data, size_t size)
{
    uint8_t header[kSocketFrameHeader];
    header[0] = channel;
    StoreU32(header + 1, uint32_t(size));
    iovec parts[2] = {{header, sizeof header}, {const_cast<uint8_t*>(data), size}};
    size_t done = 0;
    const size_t total = sizeof header + size;
    while (done < total)
    {
        iovec now[2];
        int count = 0;
        // While header bytes remain, header and payload go out in one call. After that only the
        // payload's tail is left: with 100 payload bytes and `done` 40 past the header, the next
        // send starts at data + 40 and carries 60.
        if (done < sizeof header)
        {
            now[count++] = {header + done, sizeof header - done};
            if (size)
                now[count++] = parts[1];
        }
        else
            now[count++] = {const_cast<uint8_t*>(data) + (done - sizeof header), total - done};
        msghdr message{};
        message.msg_iov = now;
        message.msg_iovlen = size_t(count);
        // MSG_NOSIGNAL turns a vanished peer into an EPIPE error here; without it SIGPIPE would
        // end the process.
        const ssize_t n = sendmsg(fd, &message, MSG_NOSIGNAL);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += size_t(n);
    }
    return true;
}

std::unique_ptr<SocketPtpTransport> SocketPtpTransport::Connect(const std::string& path, short& result)
{
    sockaddr_un address{};
    // The size test keeps one byte of sun_path for the terminating zero, which the copy below
    // includes.
    if (path.empty() || path.size() >= sizeof address.sun_path)
    {
        result = kCaptureNoDevice;
        return nullptr;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
    {
        result = kCaptureNoDevice;
        return nullptr;
    }
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    {
        // errno has to be read before close(), which may overwrite it.
        result = errno == EACCES || errno == EPERM ? kCaptureAccessDenied : kCaptureNoDevice;
        close(fd);
        return nullptr;
    }
    // The check comes before the transport exists, so its reader thread never takes a frame from
    // another user's process.
    uid_t peer = 0;
    if (!PeerUserOf(fd, peer) || !PeerIsThisUser(peer, geteuid()))
    {
        result = kCaptureAccessDenied;
        close(fd);
        return nullptr;
    }
    const int wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0)
    {
        result = kCaptureNoDevice;
        close(fd);
        return nullptr;
    }
    result = 0;
    return std::unique_ptr<SocketPtpTransport>(new SocketPtpTransport(fd, wakeFd));
}

SocketPtpTransport::SocketPtpTransport(int fd, int wakeFd) : m_fd(fd), m_wakeFd(wakeFd)
{
    m_reader = std::thread([this] { ReadLoop(); });
}

// The reader can be blocked in two places: on m_changed, released by m_stop and the notify, or in
// poll(), released by the eventfd. Both descriptors are closed only after the join, since the
// reader uses them until it ends.
SocketPtpTransport::~SocketPtpTransport()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        m_changed.notify_all();
    }
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(m_wakeFd, &one, sizeof one);
    if (m_reader.joinable())
        m_reader.join();
    close(m_fd);
    close(m_wakeFd);
}

void SocketPtpTransport::ReadLoop()
{
    bool discarding = false;
    auto readFull = [this](uint8_t* data, size_t size) {
        size_t done = 0;
        while (done < size)
        {
            // MSG_DONTWAIT affects this call alone; the descriptor stays blocking for the writers.
            // Waiting happens in poll() instead, where the wake descriptor can interrupt it.
            const ssize_t n = recv(m_fd, data + done, size - done, MSG_DONTWAIT);
            if (n > 0)
            {
                done += size_t(n);
                continue;
            }
            if (n == 0)
                return false;
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                return false;
            pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
            if (poll(fds, 2, -1) < 0 && errno != EINTR)
                return false;
            // The eventfd is never read back, so once written it stays readable. After an
            // interrupted poll() both revents are still zero and the loop simply tries recv()
            // again.
            if (fds[1].revents)
                return false;
        }
        return true;
    };
    for (;;)
    {
        uint8_t header[kSocketFrameHeader];
        if (!readFull(header, sizeof header))
            break;
        const uint8_t channel = header[0];
        const uint32_t length = LoadU32(header + 1);
        // A peer that breaks the framing is treated as gone: nothing after it can be trusted.
        if (length > kSocketFrameMax || channel < kSocketChannelBulk || channel > kSocketChannelClass)
            break;
        std::vector<uint8_t> frame;
        {
            // Reuses a buffer that BulkIn has emptied, which saves an allocation per frame.
            std::lock_guard lock(m_mutex);
            if (!m_spare.empty())
            {
                frame = std::move(m_spare.back());
                m_spare.pop_back();
            }
        }
        frame.resize(length);
        if (length && !readFull(frame.data(), length))
            break;
        std::unique_lock lock(m_mutex);
        // Only bulk frames wait for room in the queue. A discard request also ends the wait,
        // because the reader must get past this frame to reach the class reply behind it.
        if (channel == kSocketChannelBulk)
            m_changed.wait(lock, [&] {
                return m_stop || m_discardRequested || discarding || m_bulk.size() < kBulkFramesAhead;
            });
        if (m_stop)
            break;
        // Turns the request into the reader's own state. If the class reply is the first frame
        // seen after the request, `discarding` is set here and cleared again below in the same
        // pass.
        if (m_discardRequested)
        {
            // Until the class reply, bulk frames belong to the abandoned transaction.
            discarding = true;
            m_discardRequested = false;
        }
        if (channel == kSocketChannelBulk)
        {
            if (!discarding)
                m_bulk.push_back(std::move(frame));
        }
        else if (channel == kSocketChannelInterrupt)
        {
            if (m_events.size() < kEventsAhead)
                m_events.push_back(std::move(frame));
        }
        else
        {
            // The status follows the reply's first byte, hence the minimum of 3; a shorter reply
            // counts as status 0.
            m_classStatus = length >= 3 ? LoadU16(frame.data() + 1) : 0;
            m_haveClassReply = true;
            discarding = false;
        }
        m_changed.notify_all();
    }
    // Every way out of the loop ends here, so waiting callers learn that no further frame will
    // come.
    std::lock_guard lock(m_mutex);
    m_closed = true;
    m_changed.notify_all();
}

// m_writeMutex is held for the whole frame so that frames of different threads stay whole. m_mutex
// is held just for the look at m_closed; keeping it during a blocking send would stop the reader
// from queueing frames.
short SocketPtpTransport::Write(uint8_t channel, const uint8_t* data, size_t size, const TransferWait& wait)
{
    std::lock_guard lock(m_writeMutex);
    {
        std::lock_guard state(m_mutex);
        if (m_closed)
            return kCaptureDeviceGone;
    }
    if (CancelEpoch() != wait.cancelEpoch)
        return kCaptureCancelled;
    // The simulator reads every frame at once; a blocking write is bounded by its reader.
    return WriteSocketFrame(m_fd, channel, data, size) ? short(0) : kCaptureDeviceGone;
}

// A frame shorter than kSocketFrameMax marks the end of a transfer. Data of exactly two full
// frames is therefore followed by an empty third one, and a size of 0 sends a single empty frame.
short SocketPtpTransport::BulkOut(const uint8_t* data, size_t size, const TransferWait& wait)
{
    size_t sent = 0;
    do
    {
        const size_t n = std::min(kSocketFrameMax, size - sent);
        if (const short r = Write(kSocketChannelBulk, data + sent, n, wait); r != 0)
            return r;
        sent += n;
        if (n < kSocketFrameMax)
            return 0;
    } while (true);
}

short SocketPtpTransport::BulkIn(uint8_t* data, size_t capacity, size_t& got, bool& ended, const TransferWait& wait)
{
    got = 0;
    ended = false;
    std::unique_lock lock(m_mutex);
    // The deadline is fixed once, so wake-ups meant for other waiters do not extend it.
    const auto deadline = Clock::now() + std::chrono::milliseconds(wait.stallMs);
    for (;;)
    {
        if (m_closed)
            return kCaptureDeviceGone;
        if (CancelEpoch() != wait.cancelEpoch)
            return kCaptureCancelled;
        if (!m_bulk.empty())
            break;
        // A timeout counts only if nothing else happened meanwhile: a frame, close or cancel that
        // lands at the deadline is handled by another pass.
        if (m_changed.wait_until(lock, deadline) == std::cv_status::timeout && m_bulk.empty() && !m_closed &&
            CancelEpoch() == wait.cancelEpoch)
            return kCaptureTimedOut;
    }
    // Only this thread takes frames off the queue, and a deque keeps its elements in place while
    // the reader appends: the copy runs without the lock, beside the reader's next frame.
    std::vector<uint8_t>& frame = m_bulk.front();
    const size_t offset = m_bulkOffset;
    const size_t take = std::min(capacity, frame.size() - offset);
    lock.unlock();
    if (take)
        std::memcpy(data, frame.data() + offset, take);
    lock.lock();
    got = take;
    m_bulkOffset += take;
    // A frame may be used up over several calls, with m_bulkOffset marking the place; `ended` is
    // reported only with its last byte. The notify lets a reader waiting for queue room go on.
    if (m_bulkOffset == frame.size())
    {
        ended = frame.size() < kSocketFrameMax;
        if (m_spare.size() < kBulkFramesAhead + 2)
            m_spare.push_back(std::move(frame));
        m_bulk.pop_front();
        m_bulkOffset = 0;
        m_changed.notify_all();
    }
    return 0;
}

short SocketPtpTransport::InterruptIn(uint8_t* data, size_t capacity, size_t& got, int timeoutMs)
{
    got = 0;
    std::unique_lock lock(m_mutex);
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // State is looked at only while the queue is empty, so events that arrived before the link
    // closed are still delivered.
    while (m_events.empty())
    {
        if (m_closed || m_stop)
            return kCaptureDeviceGone;
        if (InterruptStopped())
            return kCaptureCancelled;
        if (m_changed.wait_until(lock, deadline) == std::cv_status::timeout && m_events.empty())
            return m_closed ? kCaptureDeviceGone : kCaptureTimedOut;
    }
    const std::vector<uint8_t>& event = m_events.front();
    // An event longer than `capacity` is cut, and its rest goes with the pop below.
    got = std::min(capacity, event.size());
    std::memcpy(data, event.data(), got);
    m_events.pop_front();
    return 0;
}

short SocketPtpTransport::ClassRequest(uint8_t request, uint32_t transactionId, uint16_t* status)
{
    {
        // All of this precedes the write: a reply could otherwise arrive before its flag is
        // cleared, or stale bulk frames be queued before the discard is requested. A status query
        // leaves bulk data alone.
        std::lock_guard lock(m_mutex);
        m_haveClassReply = false;
        if (request != kClassRequestGetStatus)
        {
            m_bulk.clear();
            m_bulkOffset = 0;
            m_discardRequested = true;
            m_changed.notify_all();
        }
    }
    uint8_t payload[5] = {request};
    StoreU32(payload + 1, transactionId);
    // Passing the current epoch keeps an earlier cancel from refusing the very request that
    // reports it to the device.
    if (const short r = Write(kSocketChannelClass, payload, sizeof payload, TransferWait{kClassReplyMs, CancelEpoch()});
        r != 0)
        return r;
    std::unique_lock lock(m_mutex);
    if (!m_changed.wait_for(lock, std::chrono::milliseconds(kClassReplyMs),
                            [&] { return m_haveClassReply || m_closed; }))
        return kCaptureTimedOut;
    // A reply that arrived before the link closed still counts.
    if (!m_haveClassReply)
        return kCaptureDeviceGone;
    if (status)
        *status = m_classStatus;
    return 0;
}

short SocketPtpTransport::ClassCancel(uint32_t transactionId)
{
    return ClassRequest(kClassRequestCancel, transactionId, nullptr);
}

short SocketPtpTransport::ClassGetStatus(uint16_t& status)
{
    return ClassRequest(kClassRequestGetStatus, 0, &status);
}

short SocketPtpTransport::ClassReset()
{
    return ClassRequest(kClassRequestReset, 0, nullptr);
}

// A socket has no endpoint to stall, so this only reports whether the link is up.
short SocketPtpTransport::ClearHalt()
{
    std::lock_guard lock(m_mutex);
    return m_closed ? kCaptureDeviceGone : short(0);
}

// Taking the lock keeps the notify from falling between a waiter's check of its condition and its
// sleep, where it would be lost.
void SocketPtpTransport::WakeWaiters()
{
    std::lock_guard lock(m_mutex);
    m_changed.notify_all();
}

} // namespace plat::capture
