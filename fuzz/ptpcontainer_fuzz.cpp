// Arbitrary bytes as what a camera sends: the bulk-in transfers of a session in the middle of two
// data-in transactions, and the interrupt transfers its event reader takes.
//
// Input: byte 0 chooses the packet size (16 << n % 6), byte 1 holds flags (bit 7: no data phase,
// bit 6: one packet per read), bytes 2-3 the operation code, 4-5 the caller's area size, 6-9 the
// first parameter, all little-endian. Then transfers as on the simulator's socket: a channel byte
// (1 bulk-in, 2 interrupt), a 32-bit length (cut to what is left) and the bytes. As on USB, a bulk
// transfer of whole packets runs on into the next one; a zero-length one ends it.
// ptp_fuzz_seeds writes seeds of this form from the simulated camera's replies.

#include "plat/capture/CaptureResults.h"
#include "plat/capture/PtpCodec.h"
#include "plat/capture/PtpSession.h"
#include "plat/capture/SocketPtpTransport.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

using namespace plat::capture;

namespace
{

struct Transfer
{
    const uint8_t* data;
    size_t size;
};

class ScriptedTransport final : public PtpTransport
{
public:
    ScriptedTransport(std::vector<Transfer> bulk, std::vector<Transfer> interrupt, size_t packet, bool packetReads)
        : m_bulk(std::move(bulk)), m_interrupt(std::move(interrupt)), m_packet(packet), m_packetReads(packetReads)
    {
    }

    short BulkOut(const uint8_t*, size_t, const TransferWait&) override { return 0; }
    short BulkIn(uint8_t* data, size_t capacity, size_t& got, bool& ended, const TransferWait&) override
    {
        got = 0;
        ended = false;
        // Nothing more comes: the camera stalls.
        if (m_next >= m_bulk.size())
            return kCaptureTimedOut;
        const Transfer& t = m_bulk[m_next];
        size_t take = std::min(capacity, t.size - m_offset);
        if (m_packetReads)
            take = std::min(take, m_packet - m_offset % m_packet);
        std::memcpy(data, t.data + m_offset, take);
        got = take;
        m_offset += take;
        if (m_offset == t.size)
        {
            ended = t.size % m_packet != 0 || t.size == 0;
            ++m_next;
            m_offset = 0;
        }
        return 0;
    }
    short InterruptIn(uint8_t* data, size_t capacity, size_t& got, int) override
    {
        got = 0;
        if (m_nextEvent >= m_interrupt.size())
        {
            m_drained = true;
            return kCaptureDeviceGone;
        }
        const Transfer& t = m_interrupt[m_nextEvent++];
        got = std::min(capacity, t.size);
        std::memcpy(data, t.data, got);
        return 0;
    }
    bool HasInterrupt() const override { return true; }
    short ClassCancel(uint32_t) override { return 0; }
    short ClassGetStatus(uint16_t& status) override
    {
        status = kPtpResponseOk;
        return 0;
    }
    short ClassReset() override { return 0; }
    short ClearHalt() override { return 0; }
    size_t MaxPacketSize() const override { return m_packet; }
    bool Drained() const { return m_drained.load(); }

protected:
    void WakeWaiters() override {}

private:
    std::vector<Transfer> m_bulk;
    std::vector<Transfer> m_interrupt;
    size_t m_packet;
    bool m_packetReads;
    size_t m_next = 0;
    size_t m_offset = 0;
    size_t m_nextEvent = 0;
    std::atomic<bool> m_drained{false};
};

constexpr size_t kInputHeader = 10;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < kInputHeader)
        return 0;
    const size_t packet = size_t(16) << (data[0] % 6);
    const uint8_t flags = data[1];
    const uint16_t code = LoadU16(data + 2);
    const size_t areaSize = LoadU16(data + 4);
    const uint32_t param = LoadU32(data + 6);
    const uint8_t* stream = data + kInputHeader;
    const size_t streamSize = size - kInputHeader;

    std::vector<Transfer> bulk, interrupt;
    for (size_t pos = 0; pos + kSocketFrameHeader <= streamSize;)
    {
        const uint8_t channel = stream[pos];
        const size_t length = std::min<size_t>(LoadU32(stream + pos + 1), streamSize - pos - kSocketFrameHeader);
        const Transfer t{stream + pos + kSocketFrameHeader, length};
        if (channel == kSocketChannelBulk)
            bulk.push_back(t);
        else if (channel == kSocketChannelInterrupt)
            interrupt.push_back(t);
        pos += kSocketFrameHeader + length;
    }

    // Two transactions into an area of exactly the caller's size: nothing past it is written,
    // nothing is allocated from the camera's lengths.
    const bool haveEvents = !interrupt.empty();
    auto owned = std::make_unique<ScriptedTransport>(std::move(bulk), std::move(interrupt), packet, flags & 0x40);
    ScriptedTransport& transport = *owned;
    PtpSession session(std::move(owned));
    session.SetStallLimit(1);
    session.SetNextTransactionId(1);
    std::vector<uint8_t> area(areaSize);
    for (int i = 0; i < 2; ++i)
    {
        PtpOperation op;
        op.code = code;
        op.params[0] = param;
        op.paramCount = 1;
        op.phase = flags & 0x80 ? PtpDataPhase::none : PtpDataPhase::in;
        op.data = area.data();
        op.dataSize = area.size();
        session.Transact(op);
        if (op.received > area.size() || op.responseParamCount > kPtpMaxParams)
            __builtin_trap();
    }

    // The interrupt transfers through the session's event reader, which ends when they run out
    // (a thread is started only when there are some: its start is most of a run's time).
    if (haveEvents)
    {
        session.StartEvents([](const PtpEvent& e) {
            if (e.paramCount < 0 || e.paramCount > kPtpMaxEventParams)
                __builtin_trap();
        });
        while (!transport.Drained())
            std::this_thread::yield();
        session.StopEvents();
    }

    // The incremental container reader over the same stream.
    uint8_t small[32];
    PtpContainerParser parser(small, sizeof small);
    for (size_t pos = 0; pos < streamSize;)
    {
        const size_t used = parser.Feed(stream + pos, streamSize - pos);
        pos += used;
        if (parser.GetState() == PtpContainerParser::State::needMore)
            break;
        if (parser.GetState() == PtpContainerParser::State::error && used == 0)
            ++pos;
        parser.Reset();
    }
    return 0;
}
