#pragma once

#include "plat/capture/CaptureResults.h"
#include "plat/capture/LoopbackPtpTransport.h"
#include "plat/capture/PtpSession.h"
#include "plat/capture/SimulatedCamera.h"

#include <chrono>
#include <initializer_list>
#include <memory>

namespace capture_test
{

using namespace plat::capture;

// How late a bounded answer may come, and the stall limit of the tests. The service promises 100 ms
// past the limit, but a test on a loaded machine only guards against a hang: the answer's code tells a
// cancel or a stall from a timeout. Sanitizer builds run many times slower (a camera that makes a
// capture, or a 1 MiB copy, can take longer than 200 ms there), so they get more room.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
inline constexpr int kSlackMs = 3000;
inline constexpr int kTestStallMs = 2000;
#else
inline constexpr int kSlackMs = 1000;
inline constexpr int kTestStallMs = 200;
#endif

inline long long MillisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// One operation on a session, with its results copied to `out` when given.
inline short Transact(PtpSession& session, uint16_t code, std::initializer_list<uint32_t> params,
                      PtpDataPhase phase = PtpDataPhase::none, uint8_t* data = nullptr, size_t size = 0,
                      PtpOperation* out = nullptr)
{
    PtpOperation op;
    op.code = code;
    for (uint32_t p : params)
        op.params[op.paramCount++] = p;
    op.phase = phase;
    op.data = data;
    op.dataSize = size;
    const short r = session.Transact(op);
    if (out)
        *out = op;
    return r;
}

// The in-process camera on a loopback link, with a session on the host side.
struct SimRig
{
    explicit SimRig(SimOptions options = {}, std::shared_ptr<CaptureSource> source = nullptr,
                    size_t packetSize = 512 * 1024)
        : link(std::make_shared<LoopbackLink>(packetSize)), camera(options, std::move(source))
    {
        camera.Start(link);
        session = std::make_unique<PtpSession>(std::make_unique<LoopbackPtpTransport>(link));
        session->SetStallLimit(kTestStallMs);
    }

    short Op(uint16_t code, std::initializer_list<uint32_t> params, PtpDataPhase phase = PtpDataPhase::none,
             uint8_t* data = nullptr, size_t size = 0, PtpOperation* out = nullptr)
    {
        return Transact(*session, code, params, phase, data, size, out);
    }

    short Open() { return Op(kPtpOpenSession, {1}); }

    std::shared_ptr<LoopbackLink> link;
    SimulatedCamera camera;
    std::unique_ptr<PtpSession> session;
};

} // namespace capture_test
