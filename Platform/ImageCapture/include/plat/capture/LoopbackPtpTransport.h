#pragma once

#include "plat/capture/PtpTransport.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace plat::capture
{

// One packet on the in-process link. Bytes are borrowed from `owner`, so a device can hand out
// an object's bytes without copying them; the host copies once, into the caller's area.
struct LoopbackPacket
{
    std::shared_ptr<const void> owner;
    const uint8_t* data = nullptr;
    size_t size = 0;
};

// What the device side answers to the class requests (called on the host's thread).
class LoopbackClassHandler
{
public:
    virtual ~LoopbackClassHandler() = default;
    virtual void OnClassCancel(uint32_t transactionId) = 0;
    virtual uint16_t OnClassGetStatus() = 0;
    virtual void OnClassReset() = 0;
};

// The wire between a host transport and an in-process device. The device's sends carry the
// device generation they were made under; a class Cancel or Reset moves the generation on and
// empties both directions, so nothing of an abandoned transaction reaches the host afterwards.
class LoopbackLink
{
public:
    explicit LoopbackLink(size_t packetSize = 512 * 1024, size_t queueDepth = 16);

    size_t PacketSize() const { return m_packetSize; }
    void SetClassHandler(LoopbackClassHandler* handler);

    // Device side.
    uint64_t DeviceGeneration();
    // Waits while the host-bound queue is full; false when the generation moved on, the link
    // closed or `stop` was set.
    bool DeviceSend(LoopbackPacket packet, uint64_t generation, const std::atomic<bool>& stop);
    bool DeviceSendBytes(const uint8_t* data, size_t size, uint64_t generation, const std::atomic<bool>& stop);
    // Pushes event transfers at once (a burst arrives as one).
    void DeviceSendEvents(std::vector<std::vector<uint8_t>> events);
    // The next bytes the host sent; kCaptureTimedOut after `timeoutMs`, kCaptureDeviceGone once closed.
    short DeviceReceive(uint8_t* data, size_t capacity, size_t& got, bool& ended, int timeoutMs);
    // Empties both bulk directions and moves the generation on.
    void DeviceAbandon();

    // Host side (used by LoopbackPtpTransport).
    short HostSend(const uint8_t* data, size_t size, const TransferWait& wait, const PtpTransport& owner);
    short HostReceive(uint8_t* data, size_t capacity, size_t& got, bool& ended, const TransferWait& wait,
                      const PtpTransport& owner);
    short HostInterrupt(uint8_t* data, size_t capacity, size_t& got, int timeoutMs, const PtpTransport* owner = nullptr);
    LoopbackClassHandler* ClassHandler();
    // For a bridge that carries whole packets elsewhere (the simulator's socket): one packet in
    // as sent, or the next packet or event out as it is.
    short HostSendPacket(const uint8_t* data, size_t size);
    // channel: 1 bulk (`packet`), 2 event (`event`); kCaptureTimedOut when nothing came.
    short HostTakeAny(int& channel, LoopbackPacket& packet, std::vector<uint8_t>& event, int timeoutMs);
    // Waits until a packet or event is there (or the link closed); false after `timeoutMs`.
    bool HostWaitAny(int timeoutMs);

    // Unplugs: every waiting call on either side returns kCaptureDeviceGone.
    void Close();
    bool IsClosed();
    void WakeAll();

private:
    static short Take(std::deque<LoopbackPacket>& queue, size_t& offset, size_t packetSize, uint8_t* data,
                      size_t capacity, size_t& got, bool& ended);

    const size_t m_packetSize;
    const size_t m_queueDepth;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<LoopbackPacket> m_toHost;
    size_t m_toHostOffset = 0;
    std::deque<LoopbackPacket> m_toDevice;
    size_t m_toDeviceOffset = 0;
    std::deque<std::vector<uint8_t>> m_events;
    uint64_t m_generation = 1;
    bool m_closed = false;
    LoopbackClassHandler* m_handler = nullptr;
};

class LoopbackPtpTransport final : public PtpTransport
{
public:
    explicit LoopbackPtpTransport(std::shared_ptr<LoopbackLink> link);
    ~LoopbackPtpTransport() override;

    short BulkOut(const uint8_t* data, size_t size, const TransferWait& wait) override;
    short BulkIn(uint8_t* data, size_t capacity, size_t& got, bool& ended, const TransferWait& wait) override;
    short InterruptIn(uint8_t* data, size_t capacity, size_t& got, int timeoutMs) override;
    bool HasInterrupt() const override { return true; }
    short ClassCancel(uint32_t transactionId) override;
    short ClassGetStatus(uint16_t& status) override;
    short ClassReset() override;
    short ClearHalt() override;
    size_t MaxPacketSize() const override { return m_link->PacketSize(); }

protected:
    void WakeWaiters() override;

private:
    std::shared_ptr<LoopbackLink> m_link;
};

} // namespace plat::capture
