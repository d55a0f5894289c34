#pragma once

#include "plat/capture/PtpCodec.h"
#include "plat/capture/PtpTransport.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace plat::capture
{

enum class PtpDataPhase
{
    none,
    in,  // the camera sends at most `dataSize` bytes into `data`
    out, // `dataSize` bytes of `data` go to the camera
};

// One PTP transaction: what to send, and what came back.
struct PtpOperation
{
    uint16_t code = 0;
    uint32_t params[kPtpMaxParams] = {};
    int paramCount = 0;
    PtpDataPhase phase = PtpDataPhase::none;
    uint8_t* data = nullptr;
    size_t dataSize = 0;
    int stallMs = 0; // 0: the session's limit
    // A data-in phase longer than `dataSize` is read through `data` in parts and dropped (an object
    // too large to keep); `received` then counts every byte that came.
    bool discardData = false;

    size_t received = 0;
    uint16_t responseCode = 0;
    uint32_t responseParams[kPtpMaxParams] = {};
    int responseParamCount = 0;
    uint32_t transactionId = 0;
};

struct PtpEvent
{
    uint16_t code = 0;
    uint32_t transactionId = 0;
    uint32_t params[kPtpMaxEventParams] = {};
    int paramCount = 0;
};

// A PTP session over one transport. One transaction at a time; every phase has a stall limit;
// a failed transaction recovers the pipe, and a second failure in a row marks the device gone.
class PtpSession
{
public:
    static constexpr int kDefaultStallMs = 5000;
    static constexpr size_t kEventQueueSize = 64;

    explicit PtpSession(std::unique_ptr<PtpTransport> transport);
    ~PtpSession();
    PtpSession(const PtpSession&) = delete;
    PtpSession& operator=(const PtpSession&) = delete;

    // 0 for the response OK, the response code as it came, or a negative service result.
    short Transact(PtpOperation& operation);

    void SetStallLimit(int ms) { m_stallMs.store(ms > 0 ? ms : kDefaultStallMs); }
    // The id the next transaction uses (0 and 0xFFFFFFFF are skipped).
    void SetNextTransactionId(uint32_t id);
    // From any thread: a transaction blocked in a transfer returns kCaptureCancelled.
    void Cancel();
    bool IsGone() const { return m_gone.load(); }

    // Events are read on one thread into a queue of kEventQueueSize; what does not fit is dropped
    // and counted. The callback runs on that thread.
    void StartEvents(std::function<void(const PtpEvent&)> callback);
    void StopEvents();
    uint64_t DroppedEvents() const { return m_droppedEvents.load(); }

    PtpTransport& Transport() { return *m_transport; }

private:
    short Run(PtpOperation& operation, uint32_t id, const TransferWait& wait);
    short ReadDataIn(PtpOperation& operation, uint32_t id, const TransferWait& wait, uint8_t* first, bool& haveResponse,
                     size_t& responseBytes);
    short ReadResponse(PtpOperation& operation, uint32_t id, const TransferWait& wait, uint8_t* bytes, size_t filled,
                       bool ended);
    short ReadExactly(uint8_t* data, size_t size, size_t& got, bool& ended, const TransferWait& wait);
    bool Recover(uint32_t id);
    void EventLoop();

    std::unique_ptr<PtpTransport> m_transport;
    std::mutex m_transaction;
    uint32_t m_nextId = 1;
    std::atomic<int> m_stallMs{kDefaultStallMs};
    std::atomic<bool> m_gone{false};
    bool m_failedLast = false;

    std::function<void(const PtpEvent&)> m_eventCallback;
    std::thread m_eventThread;
    std::atomic<bool> m_stopEvents{false};
    std::atomic<uint64_t> m_droppedEvents{0};
};

} // namespace plat::capture
