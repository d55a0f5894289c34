#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace plat::capture
{

// How long one transfer call may go without a byte of progress, and the cancel generation the
// caller started under: a Cancel() after that makes every blocked call return kCaptureCancelled.
struct TransferWait
{
    int stallMs = 5000;
    uint64_t cancelEpoch = 0;
};

// The three pipes and the class requests of a PTP device. Results are 0 or a service result of
// CaptureResults.h. A transfer ends with a packet shorter than MaxPacketSize() (a zero-length one
// after a transfer of whole packets); BulkIn reports that as `ended`.
class PtpTransport
{
public:
    virtual ~PtpTransport() = default;

    // One whole outgoing transfer, followed by a zero-length packet when it fills whole packets.
    virtual short BulkOut(const uint8_t* data, size_t size, const TransferWait& wait) = 0;
    // The next bytes of the incoming stream, at most `capacity`, never past the end of a transfer.
    virtual short BulkIn(uint8_t* data, size_t capacity, size_t& got, bool& ended, const TransferWait& wait) = 0;
    // One event transfer; kCaptureTimedOut when none came within `timeoutMs`.
    virtual short InterruptIn(uint8_t* data, size_t capacity, size_t& got, int timeoutMs) = 0;
    virtual bool HasInterrupt() const = 0;

    virtual short ClassCancel(uint32_t transactionId) = 0;
    virtual short ClassGetStatus(uint16_t& status) = 0;
    virtual short ClassReset() = 0;
    virtual short ClearHalt() = 0;
    virtual size_t MaxPacketSize() const = 0;

    // From any thread: every call blocked under an older epoch returns kCaptureCancelled.
    void Cancel()
    {
        m_cancelEpoch.fetch_add(1);
        WakeWaiters();
    }
    uint64_t CancelEpoch() const { return m_cancelEpoch.load(); }
    // From any thread: InterruptIn returns kCaptureCancelled at once, now and from then on (the
    // session's event reader stops without waiting out its time-out).
    void StopInterrupt()
    {
        m_interruptStopped.store(true);
        WakeWaiters();
    }
    bool InterruptStopped() const { return m_interruptStopped.load(); }
    void ResumeInterrupt() { m_interruptStopped.store(false); }

protected:
    virtual void WakeWaiters() = 0;

private:
    std::atomic<uint64_t> m_cancelEpoch{0};
    std::atomic<bool> m_interruptStopped{false};
};

} // namespace plat::capture
