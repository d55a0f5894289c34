#pragma once

#include "plat/capture/PtpTransport.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

namespace plat::capture
{

// Frames on the simulator's socket: a channel byte, a 32-bit little-endian length of at most
// kSocketFrameMax, then the bytes. One frame is one transfer of a USB packet's role: a frame shorter
// than kSocketFrameMax ends a transfer.
inline constexpr uint8_t kSocketChannelBulk = 1;
inline constexpr uint8_t kSocketChannelInterrupt = 2;
inline constexpr uint8_t kSocketChannelClass = 3;
inline constexpr size_t kSocketFrameMax = 1 << 20;
inline constexpr size_t kSocketFrameHeader = 5;

// Class request codes, carried as the first byte of a class frame.
inline constexpr uint8_t kClassRequestCancel = 0x64;
inline constexpr uint8_t kClassRequestReset = 0x66;
inline constexpr uint8_t kClassRequestGetStatus = 0x67;

// Only a peer of this user may serve or use a camera socket.
bool PeerIsThisUser(uid_t peer, uid_t self);
// The peer's user of a connected Unix socket; false when the system does not say.
bool PeerUserOf(int fd, uid_t& uid);

// Writes one frame whole (blocking); false when the peer is gone.
bool WriteSocketFrame(int fd, uint8_t channel, const uint8_t* data, size_t size);

class SocketPtpTransport final : public PtpTransport
{
public:
    // Connects to `path`; kCaptureNoDevice when nothing listens, kCaptureAccessDenied when the
    // peer is another user.
    static std::unique_ptr<SocketPtpTransport> Connect(const std::string& path, short& result);
    ~SocketPtpTransport() override;

    short BulkOut(const uint8_t* data, size_t size, const TransferWait& wait) override;
    short BulkIn(uint8_t* data, size_t capacity, size_t& got, bool& ended, const TransferWait& wait) override;
    short InterruptIn(uint8_t* data, size_t capacity, size_t& got, int timeoutMs) override;
    bool HasInterrupt() const override { return true; }
    short ClassCancel(uint32_t transactionId) override;
    short ClassGetStatus(uint16_t& status) override;
    short ClassReset() override;
    short ClearHalt() override;
    size_t MaxPacketSize() const override { return kSocketFrameMax; }

protected:
    void WakeWaiters() override;

private:
    SocketPtpTransport(int fd, int wakeFd);
    void ReadLoop();
    short ClassRequest(uint8_t request, uint32_t transactionId, uint16_t* status);
    short Write(uint8_t channel, const uint8_t* data, size_t size, const TransferWait& wait);

    int m_fd;
    int m_wakeFd; // an eventfd that ends the reader's poll
    std::thread m_reader;
    std::mutex m_writeMutex; // one frame at a time on the socket

    std::mutex m_mutex; // everything below
    std::condition_variable m_changed;
    std::deque<std::vector<uint8_t>> m_bulk;
    size_t m_bulkOffset = 0;
    std::vector<std::vector<uint8_t>> m_spare; // frame buffers for reuse
    std::deque<std::vector<uint8_t>> m_events;
    bool m_haveClassReply = false;
    uint16_t m_classStatus = 0;
    bool m_closed = false;
    bool m_stop = false;
    bool m_discardRequested = false;
};

} // namespace plat::capture
