// Arbitrary bytes as what a camera sends: the bulk-in stream of a session in the middle of a data-in
// transaction, and the interrupt stream of the event reader. The first byte chooses the packet size
// the bytes are cut into (a short packet ends a transfer).

#include "plat/capture/CaptureResults.h"
#include "plat/capture/PtpCodec.h"
#include "plat/capture/PtpSession.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

using namespace plat::capture;

namespace
{

class ScriptedTransport final : public PtpTransport
{
public:
    ScriptedTransport(const uint8_t* data, size_t size, size_t packet) : m_data(data), m_size(size), m_packet(packet) {}

    short BulkOut(const uint8_t*, size_t, const TransferWait&) override { return 0; }
    short BulkIn(uint8_t* data, size_t capacity, size_t& got, bool& ended, const TransferWait&) override
    {
        got = 0;
        ended = false;
        if (m_pos >= m_size)
            return kCaptureTimedOut;
        const size_t inPacket = m_pos % m_packet;
        const size_t packetEnd = std::min(m_size, m_pos - inPacket + m_packet);
        got = std::min(capacity, packetEnd - m_pos);
        std::memcpy(data, m_data + m_pos, got);
        m_pos += got;
        ended = m_pos == packetEnd && (packetEnd - (packetEnd - 1) / m_packet * m_packet) < m_packet;
        return 0;
    }
    short InterruptIn(uint8_t*, size_t, size_t& got, int) override
    {
        got = 0;
        return kCaptureTimedOut;
    }
    bool HasInterrupt() const override { return false; }
    short ClassCancel(uint32_t) override { return 0; }
    short ClassGetStatus(uint16_t& status) override
    {
        status = kPtpResponseOk;
        return 0;
    }
    short ClassReset() override { return 0; }
    short ClearHalt() override { return 0; }
    size_t MaxPacketSize() const override { return m_packet; }

protected:
    void WakeWaiters() override {}

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_packet;
    size_t m_pos = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const size_t packet = size_t(16) << (data[0] % 6);
    const uint8_t mode = data[1];
    data += 2;
    size -= 2;

    // A data-in transaction into a small area: nothing past it is written, nothing is allocated
    // from the camera's lengths.
    {
        PtpSession session(std::make_unique<ScriptedTransport>(data, size, packet));
        session.SetStallLimit(1);
        session.SetNextTransactionId(1);
        std::vector<uint8_t> area(64 + mode % 64);
        PtpOperation op;
        op.code = kPtpGetObject;
        op.params[0] = kPtpOldestCaptureHandle;
        op.paramCount = 1;
        op.phase = mode & 0x80 ? PtpDataPhase::none : PtpDataPhase::in;
        op.data = area.data();
        op.dataSize = area.size();
        session.Transact(op);
        if (op.received > area.size())
            __builtin_trap();
        session.Transact(op);
    }

    // The same bytes as the interrupt stream, a container at a time.
    uint8_t area[32];
    PtpContainerParser parser(area, sizeof area);
    size_t pos = 0;
    while (pos < size)
    {
        const size_t used = parser.Feed(data + pos, size - pos);
        pos += used;
        if (parser.GetState() == PtpContainerParser::State::needMore)
            break;
        if (parser.GetState() == PtpContainerParser::State::error && used == 0)
            ++pos;
        parser.Reset();
    }
    return 0;
}
