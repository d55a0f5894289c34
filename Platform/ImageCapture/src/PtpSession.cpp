/*
 * Runs PTP operations over a transport, one at a time: Transact takes the lock and an id, Run
 * performs the command, data and response phases, and Recover brings the device back to a ready
 * state after a failure. Once the device is marked gone, further operations fail without touching
 * the transport. Events are independent of this: a second thread reads the interrupt channel and
 * calls the callback from there.
 */
#include "plat/capture/PtpSession.h"

#include "plat/capture/CaptureResults.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace plat::capture
{

PtpSession::PtpSession(std::unique_ptr<PtpTransport> transport) : m_transport(std::move(transport)) {}

// The thread uses this object's members and must be joined first; destroying a joinable
// std::thread would end the program.
PtpSession::~PtpSession()
{
    StopEvents();
}

// PTP reserves the ids 0 and 0xFFFFFFFF, so both are replaced by 1. The call waits for a running
// transaction to finish.
void PtpSession::SetNextTransactionId(uint32_t id)
{
    std::lock_guard lock(m_transaction);
    m_nextId = id == 0 || id == 0xFFFFFFFFu ? 1 : id;
}

// Takes no lock, because Transact holds m_transaction for the whole exchange and a cancel has to
// get through during it.
void PtpSession::Cancel()
{
    m_transport->Cancel();
}

// Returns 0, a transport error, or the device's own response code. Such a code is a complete
// answer, so it needs no recovery and clears the failure mark.
short PtpSession::Transact(PtpOperation& operation)
{
    operation.received = 0;
    operation.responseCode = 0;
    operation.responseParamCount = 0;
    std::lock_guard lock(m_transaction);
    if (m_gone.load())
        return kCaptureDeviceGone;
    const uint32_t id = m_nextId;
    // The id is used up even if the operation fails. After 0xFFFFFFFE the next one is 1.
    m_nextId = id + 1;
    if (m_nextId == 0xFFFFFFFFu || m_nextId == 0)
        m_nextId = 1;
    operation.transactionId = id;

    // The cancel epoch is read once, so a cancel during any phase ends the whole operation, while
    // one made earlier does not affect it.
    const TransferWait wait{operation.stallMs > 0 ? operation.stallMs : m_stallMs.load(), m_transport->CancelEpoch()};
    const short result = Run(operation, id, wait);
    switch (result)
    {
    case kCaptureDeviceGone:
        m_gone = true;
        return result;
    case kCaptureTimedOut:
    case kCaptureProtocolError:
    case kCaptureOverflow:
    case kCaptureCancelled:
    {
        const bool counts = result != kCaptureCancelled;
        // Recover comes first in the condition so that it runs after every such failure. A second
        // failure in a row marks the device gone even if recovery worked. A cancel does not count
        // and resets the mark, so timeout, cancel, timeout keeps the session open.
        if (!Recover(id) || (counts && m_failedLast))
            m_gone = true;
        m_failedLast = counts;
        return result;
    }
    default:
        m_failedLast = false;
        return result;
    }
}

// Gathers partial reads until the buffer is full or the transfer ends. An early end still returns
// 0, so the caller must compare got with the size it wanted.
short PtpSession::ReadExactly(uint8_t* data, size_t size, size_t& got, bool& ended, const TransferWait& wait)
{
    got = 0;
    ended = false;
    while (got < size && !ended)
    {
        size_t n = 0;
        const short r = m_transport->BulkIn(data + got, size - got, n, ended, wait);
        if (r != 0)
            return r;
        got += n;
    }
    return 0;
}

short PtpSession::Run(PtpOperation& op, uint32_t id, const TransferWait& wait)
{
    if (op.paramCount < 0 || op.paramCount > kPtpMaxParams || (op.phase != PtpDataPhase::none && !op.data && op.dataSize))
        return kCaptureProtocolError;
    PtpContainer command{PtpContainerType::command, op.code, id, {}, op.paramCount};
    std::memcpy(command.params, op.params, sizeof command.params);
    uint8_t bytes[kPtpMaxParamContainer];
    short r = m_transport->BulkOut(bytes, EncodeContainer(command, bytes), wait);
    if (r != 0)
        return r;

    if (op.phase == PtpDataPhase::out)
    {
        // Header and payload go out in one call because they form one transfer. Sent alone, the
        // header would be a short packet and end it.
        std::vector<uint8_t> container(kPtpHeaderSize + op.dataSize);
        EncodeDataHeader(op.code, id, op.dataSize, container.data());
        if (op.dataSize)
            std::memcpy(container.data() + kPtpHeaderSize, op.data, op.dataSize);
        r = m_transport->BulkOut(container.data(), container.size(), wait);
        if (r != 0)
            return r;
    }

    size_t filled = 0;
    bool ended = false;
    if (op.phase == PtpDataPhase::in)
    {
        // Reading just the header first lets the payload go directly into op.data. If a response
        // comes instead, ReadResponse carries on from the bytes already read.
        r = ReadExactly(bytes, kPtpHeaderSize, filled, ended, wait);
        if (r != 0)
            return r;
        if (filled < kPtpHeaderSize)
            return kCaptureProtocolError;
        const PtpHeader header = ReadHeader(bytes);
        if (header.type == uint16_t(PtpContainerType::response))
        {
            // A camera that refuses the operation answers without a data phase; an OK without
            // the data is a violation.
            const short answer = ReadResponse(op, id, wait, bytes, filled, ended);
            if (answer == 0)
                return kCaptureProtocolError;
            return answer;
        }
        if (header.type != uint16_t(PtpContainerType::data) || header.length < kPtpHeaderSize ||
            header.length == 0xFFFFFFFFu || header.code != op.code || header.transactionId != id)
            return kCaptureProtocolError;
        const size_t payload = header.length - kPtpHeaderSize;
        // In discard mode op.data is a scratch buffer that each part overwrites. A payload of 1000
        // with a buffer of 256 is read as 256, 256, 256 and 232, and op.received still becomes
        // 1000.
        const bool discard = op.discardData && op.dataSize != 0;
        if (payload > op.dataSize && !discard)
            return kCaptureOverflow;
        size_t got = 0;
        if (payload && !ended && discard)
        {
            while (got < payload && !ended)
            {
                size_t part = 0;
                r = ReadExactly(op.data, std::min(op.dataSize, payload - got), part, ended, wait);
                if (r != 0)
                    return r;
                got += part;
            }
        }
        else if (payload && !ended)
        {
            r = ReadExactly(op.data, payload, got, ended, wait);
            if (r != 0)
                return r;
        }
        if (got < payload)
            return kCaptureProtocolError;
        // With 512-byte packets and the 12-byte header, a payload of 500 ends on a full packet and
        // comes here; one of 501 ends in a 1-byte packet and does not.
        if (!ended)
        {
            // The transfer filled whole packets: a zero-length packet ends it, anything else is
            // more data than the header said.
            uint8_t extra[1];
            size_t n = 0;
            r = m_transport->BulkIn(extra, sizeof extra, n, ended, wait);
            if (r != 0)
                return r;
            if (n != 0 || !ended)
                return kCaptureProtocolError;
        }
        op.received = payload;
        // The response is a new transfer. With ended still true, ReadResponse would read nothing
        // and decode the old bytes.
        filled = 0;
        ended = false;
    }
    return ReadResponse(op, id, wait, bytes, filled, ended);
}

// The buffer must hold kPtpMaxParamContainer bytes, of which the first filled are already read. A
// transfer that fills it without ending is too long for a response.
short PtpSession::ReadResponse(PtpOperation& op, uint32_t id, const TransferWait& wait, uint8_t* bytes, size_t filled,
                               bool ended)
{
    while (!ended && filled < kPtpMaxParamContainer)
    {
        size_t n = 0;
        const short r = m_transport->BulkIn(bytes + filled, kPtpMaxParamContainer - filled, n, ended, wait);
        if (r != 0)
            return r;
        filled += n;
    }
    if (!ended)
        return kCaptureProtocolError;
    PtpContainer response;
    if (DecodeContainer(bytes, filled, response) != 0 || response.type != PtpContainerType::response ||
        response.transactionId != id)
        return kCaptureProtocolError;
    op.responseCode = response.code;
    op.responseParamCount = response.paramCount;
    std::memcpy(op.responseParams, response.params, sizeof op.responseParams);
    return response.code == kPtpResponseOk ? short(0) : short(response.code);
}

// Asks the device to drop the transaction, then queries its status every 2 ms for up to a second.
// If it is still not ready, a reset and one last query decide. Errors other than a lost device do
// not stop the polling.
bool PtpSession::Recover(uint32_t id)
{
    PtpTransport& t = *m_transport;
    if (t.ClassCancel(id) == kCaptureDeviceGone || t.ClearHalt() == kCaptureDeviceGone)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    for (;;)
    {
        uint16_t status = 0;
        const short r = t.ClassGetStatus(status);
        if (r == kCaptureDeviceGone)
            return false;
        if (r == 0 && status == kPtpResponseOk)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    uint16_t status = 0;
    return t.ClassReset() == 0 && t.ClassGetStatus(status) == 0 && status == kPtpResponseOk;
}

void PtpSession::StartEvents(std::function<void(const PtpEvent&)> callback)
{
    // The old thread must be gone first: it reads m_eventCallback, and assigning to a joinable
    // std::thread would end the program.
    StopEvents();
    if (!m_transport->HasInterrupt())
        return;
    m_transport->ResumeInterrupt();
    m_eventCallback = std::move(callback);
    // StopEvents has left this set, and the new thread would exit at once if it were not cleared
    // before the start.
    m_stopEvents = false;
    m_eventThread = std::thread([this] { EventLoop(); });
}

// Must not be called from the event callback, since the thread would then try to join itself. A
// repeated call finds nothing to join.
void PtpSession::StopEvents()
{
    // Set before the interrupt read is ended; otherwise the loop could wake, find no stop request
    // and read again.
    m_stopEvents = true;
    if (m_eventThread.joinable())
    {
        // Interrupt reads end from now on: the session is closing and reads no more events.
        m_transport->StopInterrupt();
        m_eventThread.join();
    }
}

void PtpSession::EventLoop()
{
    std::vector<PtpEvent> queue;
    queue.reserve(kEventQueueSize);
    uint8_t bytes[64];
    auto add = [&](size_t got) {
        PtpContainer c;
        if (DecodeContainer(bytes, got, c) != 0 || c.type != PtpContainerType::event)
            return;
        // The queue is bounded, so a burst beyond kEventQueueSize loses its newest events, and the
        // loss is counted.
        if (queue.size() >= kEventQueueSize)
        {
            m_droppedEvents.fetch_add(1);
            return;
        }
        PtpEvent e{c.code, c.transactionId, {}, c.paramCount};
        for (int i = 0; i < c.paramCount; ++i)
            e.params[i] = c.params[i];
        queue.push_back(e);
    };
    while (!m_stopEvents.load())
    {
        size_t got = 0;
        // The 100 ms limit also sets how often the stop flag is looked at when no events come.
        short r = m_transport->InterruptIn(bytes, sizeof bytes, got, 100);
        if (r == kCaptureDeviceGone)
            break;
        if (r != 0)
            continue;
        add(got);
        // Whatever has arrived meanwhile joins the queue before it is delivered.
        while (!m_stopEvents.load() && m_transport->InterruptIn(bytes, sizeof bytes, got, 0) == 0)
            add(got);
        // Callbacks run on this thread, so a slow one delays further reads. A batch once started
        // is delivered in full, even if a stop is requested meanwhile.
        for (const PtpEvent& e : queue)
            if (m_eventCallback)
                m_eventCallback(e);
        queue.clear();
    }
}

} // namespace plat::capture
