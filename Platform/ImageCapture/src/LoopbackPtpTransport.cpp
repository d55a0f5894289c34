/*
 * Carries PTP traffic between a host side and a device side in one process, through three queues:
 * bulk packets to the device, bulk packets to the host, and events. One mutex guards them all, and
 * one shared condition variable announces new data, new room or a close, so a woken waiter has to
 * test its own condition again. Bulk queues keep USB framing: a packet shorter than the packet
 * size ends a transfer. LoopbackPtpTransport forwards the host's calls to the link and passes
 * class requests straight to the device's handler, outside the queues.
 */
#include "plat/capture/LoopbackPtpTransport.h"

#include "plat/capture/CaptureResults.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace plat::capture
{

using Clock = std::chrono::steady_clock;

// Small arguments are raised to a floor, so 16 becomes a packet size of 64. A packet size of zero
// would make the modulo in HostSend divide by zero.
LoopbackLink::LoopbackLink(size_t packetSize, size_t queueDepth)
    : m_packetSize(std::max<size_t>(packetSize, 64)), m_queueDepth(std::max<size_t>(queueDepth, 2))
{
}

// The handler is kept as a raw pointer, so it must outlive its use here. A class request that
// fetched the old pointer may still be running when this returns.
void LoopbackLink::SetClassHandler(LoopbackClassHandler* handler)
{
    std::lock_guard lock(m_mutex);
    m_handler = handler;
}

LoopbackClassHandler* LoopbackLink::ClassHandler()
{
    std::lock_guard lock(m_mutex);
    return m_handler;
}

// The device side reads this before it starts an answer and hands it to DeviceSend, which then
// refuses the rest of that answer once DeviceAbandon has run.
uint64_t LoopbackLink::DeviceGeneration()
{
    std::lock_guard lock(m_mutex);
    return m_generation;
}

// Blocks while the host queue is full. The packet is queued whole, with no splitting and no
// closing empty packet, so the caller must end a transfer with a packet shorter than the packet
// size.
bool LoopbackLink::DeviceSend(LoopbackPacket packet, uint64_t generation, const std::atomic<bool>& stop)
{
    std::unique_lock lock(m_mutex);
    for (;;)
    {
        if (m_closed || m_generation != generation || stop.load())
            return false;
        if (m_toHost.size() < m_queueDepth)
            break;
        // The stop flag can change without a signal on m_changed, so the wait is cut into 50 ms
        // slices to notice it.
        m_changed.wait_for(lock, std::chrono::milliseconds(50));
    }
    m_toHost.push_back(std::move(packet));
    m_changed.notify_all();
    return true;
}

// The bytes are copied into a shared buffer that the packet keeps alive, so the caller may reuse
// its memory once this returns.
bool LoopbackLink::DeviceSendBytes(const uint8_t* data, size_t size, uint64_t generation,
                                   const std::atomic<bool>& stop)
{
    auto copy = std::make_shared<std::vector<uint8_t>>(data, data + size);
    LoopbackPacket packet{copy, copy->data(), copy->size()};
    return DeviceSend(std::move(packet), generation, stop);
}

void LoopbackLink::DeviceSendEvents(std::vector<std::vector<uint8_t>> events)
{
    std::lock_guard lock(m_mutex);
    if (m_closed)
        return;
    for (auto& e : events)
        m_events.push_back(std::move(e));
    m_changed.notify_all();
}

// Copies across packet borders until the buffer is full or a transfer ends; the caller must hold
// the mutex. With 512-byte packets, a 612-byte transfer read into 600 bytes gives 512 + 88 and
// leaves the offset at 88. The next call gives the last 12 bytes, pops the packet and sets ended.
short LoopbackLink::Take(std::deque<LoopbackPacket>& queue, size_t& offset, size_t packetSize, uint8_t* data,
                         size_t capacity, size_t& got, bool& ended)
{
    got = 0;
    ended = false;
    while (!queue.empty() && got < capacity)
    {
        const LoopbackPacket& packet = queue.front();
        const size_t take = std::min(capacity - got, packet.size - offset);
        // An empty packet has nothing to copy, and its data pointer may be null. It still counts
        // as short below, so it ends the transfer.
        if (take)
            std::memcpy(data + got, packet.data + offset, take);
        got += take;
        offset += take;
        if (offset < packet.size)
            break;
        const bool shortPacket = packet.size < packetSize;
        queue.pop_front();
        offset = 0;
        if (shortPacket)
        {
            ended = true;
            break;
        }
    }
    return 0;
}

short LoopbackLink::DeviceReceive(uint8_t* data, size_t capacity, size_t& got, bool& ended, int timeoutMs)
{
    std::unique_lock lock(m_mutex);
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (m_toDevice.empty())
    {
        if (m_closed)
            return kCaptureDeviceGone;
        // The queue is tested again after a timeout, because a packet may have arrived just as the
        // deadline passed.
        if (m_changed.wait_until(lock, deadline) == std::cv_status::timeout && m_toDevice.empty())
            return m_closed ? kCaptureDeviceGone : kCaptureTimedOut;
    }
    Take(m_toDevice, m_toDeviceOffset, m_packetSize, data, capacity, got, ended);
    m_changed.notify_all();
    return 0;
}

// Drops bulk data in both directions but keeps events. Raising the generation makes a DeviceSend
// that is waiting for room give up instead of putting stale data into the emptied queue.
void LoopbackLink::DeviceAbandon()
{
    std::lock_guard lock(m_mutex);
    ++m_generation;
    m_toHost.clear();
    // Without this reset the next packet would be read from the middle.
    m_toHostOffset = 0;
    m_toDevice.clear();
    m_toDeviceOffset = 0;
    m_changed.notify_all();
}

// Splits the data into packets and waits while the device queue is full, with one deadline for the
// whole send. Packets queued before a failure stay in the queue.
short LoopbackLink::HostSend(const uint8_t* data, size_t size, const TransferWait& wait, const PtpTransport& owner)
{
    std::unique_lock lock(m_mutex);
    const auto deadline = Clock::now() + std::chrono::milliseconds(wait.stallMs);
    size_t sent = 0;
    // A size that is a multiple of the packet size needs an empty packet to mark its end. With
    // 512-byte packets, 1024 bytes go out as 512, 512, 0, while 700 go out as 512, 188. A size of
    // 0 sends one empty packet.
    bool zeroLength = size % m_packetSize == 0;
    while (sent < size || zeroLength)
    {
        if (m_closed)
            return kCaptureDeviceGone;
        if (owner.CancelEpoch() != wait.cancelEpoch)
            return kCaptureCancelled;
        if (m_toDevice.size() >= m_queueDepth)
        {
            if (m_changed.wait_until(lock, deadline) == std::cv_status::timeout && m_toDevice.size() >= m_queueDepth)
                return kCaptureTimedOut;
            continue;
        }
        const size_t n = std::min(m_packetSize, size - sent);
        auto copy = std::make_shared<std::vector<uint8_t>>(data + sent, data + sent + n);
        m_toDevice.push_back(LoopbackPacket{copy, copy->data(), n});
        if (n == 0)
            zeroLength = false;
        sent += n;
        m_changed.notify_all();
    }
    return 0;
}

short LoopbackLink::HostReceive(uint8_t* data, size_t capacity, size_t& got, bool& ended, const TransferWait& wait,
                                const PtpTransport& owner)
{
    got = 0;
    ended = false;
    std::unique_lock lock(m_mutex);
    const auto deadline = Clock::now() + std::chrono::milliseconds(wait.stallMs);
    for (;;)
    {
        // An unplug loses what was in flight, as on a cable.
        if (m_closed)
            return kCaptureDeviceGone;
        // Cancellation is tested before the queue, so a cancelled read takes no data even when
        // some is waiting.
        if (owner.CancelEpoch() != wait.cancelEpoch)
            return kCaptureCancelled;
        if (!m_toHost.empty())
            break;
        // If a close, a cancel or data coincides with the timeout, the loop runs once more and
        // reports that instead.
        if (m_changed.wait_until(lock, deadline) == std::cv_status::timeout && m_toHost.empty() && !m_closed &&
            owner.CancelEpoch() == wait.cancelEpoch)
            return kCaptureTimedOut;
    }
    Take(m_toHost, m_toHostOffset, m_packetSize, data, capacity, got, ended);
    m_changed.notify_all();
    return 0;
}

// Hands over one event per call. A timeout of 0 makes this a poll, since the deadline has already
// passed at the first wait.
short LoopbackLink::HostInterrupt(uint8_t* data, size_t capacity, size_t& got, int timeoutMs,
                                  const PtpTransport* owner)
{
    got = 0;
    std::unique_lock lock(m_mutex);
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (m_events.empty())
    {
        if (m_closed)
            return kCaptureDeviceGone;
        if (owner && owner->InterruptStopped())
            return kCaptureCancelled;
        if (m_changed.wait_until(lock, deadline) == std::cv_status::timeout && m_events.empty())
            return m_closed ? kCaptureDeviceGone : kCaptureTimedOut;
    }
    const std::vector<uint8_t>& event = m_events.front();
    got = std::min(capacity, event.size());
    std::memcpy(data, event.data(), got);
    m_events.pop_front();
    return 0;
}

// Ignores the queue depth, so unlike HostSend it does not wait for room. The caller chooses the
// packet borders.
short LoopbackLink::HostSendPacket(const uint8_t* data, size_t size)
{
    auto copy = std::make_shared<std::vector<uint8_t>>(data, data + size);
    std::lock_guard lock(m_mutex);
    if (m_closed)
        return kCaptureDeviceGone;
    m_toDevice.push_back(LoopbackPacket{copy, copy->data(), size});
    m_changed.notify_all();
    return 0;
}

bool LoopbackLink::HostWaitAny(int timeoutMs)
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_closed || !m_toHost.empty() || !m_events.empty(); });
}

// Events go ahead of bulk packets, and channel tells which output was filled: 2 for event, 1 for
// packet.
short LoopbackLink::HostTakeAny(int& channel, LoopbackPacket& packet, std::vector<uint8_t>& event, int timeoutMs)
{
    std::unique_lock lock(m_mutex);
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;)
    {
        if (m_closed)
            return kCaptureDeviceGone;
        if (!m_events.empty())
        {
            channel = 2;
            event = std::move(m_events.front());
            m_events.pop_front();
            return 0;
        }
        if (!m_toHost.empty())
        {
            channel = 1;
            packet = std::move(m_toHost.front());
            m_toHost.pop_front();
            // The packet is handed over whole, so an offset left by a partial HostReceive must not
            // carry over to the next one.
            m_toHostOffset = 0;
            m_changed.notify_all();
            return 0;
        }
        if (m_changed.wait_until(lock, deadline) == std::cv_status::timeout && m_toHost.empty() && m_events.empty())
            return m_closed ? kCaptureDeviceGone : kCaptureTimedOut;
    }
}

void LoopbackLink::Close()
{
    std::lock_guard lock(m_mutex);
    m_closed = true;
    m_toHost.clear();
    m_toDevice.clear();
    m_events.clear();
    m_changed.notify_all();
}

bool LoopbackLink::IsClosed()
{
    std::lock_guard lock(m_mutex);
    return m_closed;
}

// Cancel and stop flags live outside the mutex. Taking it before the signal means a waiter has
// either not tested them yet or is already waiting, so a flag set before this call is not missed.
void LoopbackLink::WakeAll()
{
    std::lock_guard lock(m_mutex);
    m_changed.notify_all();
}

LoopbackPtpTransport::LoopbackPtpTransport(std::shared_ptr<LoopbackLink> link) : m_link(std::move(link)) {}

LoopbackPtpTransport::~LoopbackPtpTransport() = default;

short LoopbackPtpTransport::BulkOut(const uint8_t* data, size_t size, const TransferWait& wait)
{
    return m_link->HostSend(data, size, wait, *this);
}

short LoopbackPtpTransport::BulkIn(uint8_t* data, size_t capacity, size_t& got, bool& ended, const TransferWait& wait)
{
    return m_link->HostReceive(data, capacity, got, ended, wait, *this);
}

short LoopbackPtpTransport::InterruptIn(uint8_t* data, size_t capacity, size_t& got, int timeoutMs)
{
    return m_link->HostInterrupt(data, capacity, got, timeoutMs, this);
}

short LoopbackPtpTransport::ClassCancel(uint32_t transactionId)
{
    if (m_link->IsClosed())
        return kCaptureDeviceGone;
    // ClassHandler has released the mutex by now, so the handler can call link methods such as
    // DeviceAbandon without deadlock.
    if (LoopbackClassHandler* handler = m_link->ClassHandler())
        handler->OnClassCancel(transactionId);
    return 0;
}

short LoopbackPtpTransport::ClassGetStatus(uint16_t& status)
{
    if (m_link->IsClosed())
        return kCaptureDeviceGone;
    LoopbackClassHandler* handler = m_link->ClassHandler();
    // With no handler the device counts as ready, so PtpSession's recovery ends at its first
    // status query.
    status = handler ? handler->OnClassGetStatus() : kPtpResponseOk;
    return 0;
}

short LoopbackPtpTransport::ClassReset()
{
    if (m_link->IsClosed())
        return kCaptureDeviceGone;
    if (LoopbackClassHandler* handler = m_link->ClassHandler())
        handler->OnClassReset();
    return 0;
}

// The link has no halted state to clear, so this just reports whether it is still open.
short LoopbackPtpTransport::ClearHalt()
{
    return m_link->IsClosed() ? kCaptureDeviceGone : short(0);
}

void LoopbackPtpTransport::WakeWaiters()
{
    m_link->WakeAll();
}

} // namespace plat::capture
