// The image-capture layer's transfers:
//   LoopbackRoundTrip  one vendor transaction (a 2-byte value read) over the in-process link
//   LoopbackGetObject  40 MB into the caller's area over the in-process link (goal: at least 2 GB/s)
//   SocketGetObject    the same over the simulator's socket, in process
//   PlainSocketRead    a plain read loop of the same 40 MB over a socket pair in 1 MiB writes: the
//                      reference SocketGetObject is compared with (goal: at least 85 % of it)
//   ContainerParse     response containers through the incremental reader

#include "plat/capture/CaptureResults.h"
#include "plat/capture/LoopbackPtpTransport.h"
#include "plat/capture/PtpSession.h"
#include "plat/capture/SimCameraServer.h"
#include "plat/capture/SimulatedCamera.h"
#include "plat/capture/SocketPtpTransport.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

using namespace plat::capture;

namespace
{

// 41,943,040 bytes, which still fits the 32-bit operation parameter that carries the length.
constexpr size_t kObjectSize = 40 << 20;

// With no processing delay in the simulated camera, the figures show the transfer and not a wait.
SimOptions Options()
{
    SimOptions options;
    options.processingDelayMs = 0;
    return options;
}

// Runs one data-in transaction that writes into the caller's area, which has to stay valid until
// Transact returns. The parameter list must fit op.params, as the loop does not check its length.
// The byte count is handed back whatever the result, so callers test both.
short Read(PtpSession& session, uint16_t code, std::initializer_list<uint32_t> params, uint8_t* area, size_t size,
           size_t& received)
{
    PtpOperation op;
    op.code = code;
    for (uint32_t p : params)
        op.params[op.paramCount++] = p;
    op.phase = PtpDataPhase::in;
    op.data = area;
    op.dataSize = size;
    const short r = session.Transact(op);
    received = op.received;
    return r;
}

// GetPartialObject of the whole object keeps it in the camera for the next round.
void GetWholeObject(benchmark::State& state, PtpSession& session)
{
    // Allocated and zero-filled before the timing starts, so its pages are already present and the
    // rounds do not pay for first-touch faults.
    std::vector<uint8_t> area(kObjectSize);
    size_t received = 0;
    for (auto _ : state)
    {
        // A zero result alone is not enough: a transfer that ends early would raise the reported
        // rate, so the length has to match as well.
        if (Read(session, kPtpGetPartialObject, {kPtpOldestCaptureHandle, 0, uint32_t(kObjectSize)}, area.data(),
                 area.size(), received) != 0 ||
            received != kObjectSize)
        {
            state.SkipWithError("transfer failed");
            break;
        }
        benchmark::DoNotOptimize(area.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kObjectSize));
}

void BM_LoopbackRoundTrip(benchmark::State& state)
{
    auto link = std::make_shared<LoopbackLink>();
    SimulatedCamera camera(Options());
    camera.Start(link);
    // Created after the camera is started on the link, and destroyed before it, because locals go
    // in reverse order.
    PtpSession session(std::make_unique<LoopbackPtpTransport>(link));
    PtpOperation open;
    open.code = kPtpOpenSession;
    open.params[0] = 1;
    open.paramCount = 1;
    session.Transact(open);
    uint8_t value[2];
    size_t received = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(Read(session, kVendorGetPropValue, {0xD20F}, value, sizeof value, received));
}
// Wall time is used because a caller waiting for the other end of the link spends little processor
// time of its own, which would make the round trip look too cheap.
BENCHMARK(BM_LoopbackRoundTrip)->UseRealTime();

void BM_LoopbackGetObject(benchmark::State& state)
{
    auto link = std::make_shared<LoopbackLink>();
    SimulatedCamera camera(Options(), std::make_shared<PatternCaptureSource>(kObjectSize, 1024));
    camera.Start(link);
    PtpSession session(std::make_unique<LoopbackPtpTransport>(link));
    PtpOperation open;
    open.code = kPtpOpenSession;
    open.params[0] = 1;
    open.paramCount = 1;
    session.Transact(open);
    // Done once, after the session is open and before the first read, so that there is a capture
    // for kPtpOldestCaptureHandle to name.
    camera.Release();
    GetWholeObject(state, session);
}
BENCHMARK(BM_LoopbackGetObject)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SocketGetObject(benchmark::State& state)
{
    SimulatedCamera camera(Options(), std::make_shared<PatternCaptureSource>(kObjectSize, 1024));
    // A writable array and not a literal, since mkdtemp replaces the six X characters in place.
    char pattern[] = "/tmp/ptpbench-XXXXXX";
    const std::string folder = mkdtemp(pattern);
    {
        // The inner block makes the session and then the server go away before the folder holding
        // the socket is removed.
        SimCameraServer server(camera, folder + "/camera.sock");
        if (!server.Start())
        {
            state.SkipWithError("no socket");
            return;
        }
        short result = 0;
        // Connecting has to wait until Start() has succeeded, because the socket path can only be
        // reached once the server listens on it.
        PtpSession session(SocketPtpTransport::Connect(server.SocketPath(), result));
        PtpOperation open;
        open.code = kPtpOpenSession;
        open.params[0] = 1;
        open.paramCount = 1;
        session.Transact(open);
        camera.Release();
        GetWholeObject(state, session);
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_SocketGetObject)->Unit(benchmark::kMillisecond)->UseRealTime();

// The writer needs its own thread: 40 MB is far more than a socket buffer holds, so one thread
// doing both would block in write with nobody reading. Creating the pair and the thread is timed
// too, a small fixed cost beside the transfer.
void BM_PlainSocketRead(benchmark::State& state)
{
    std::vector<uint8_t> source(kObjectSize, 0x5A);
    std::vector<uint8_t> area(kObjectSize);
    for (auto _ : state)
    {
        int pair[2];
        socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
        std::thread writer([&] {
            for (size_t sent = 0; sent < kObjectSize;)
            {
                // At most 1 MiB is offered at a time, so 40 calls do if each is taken whole; a
                // short write just moves the start of the next.
                const ssize_t n = write(pair[1], source.data() + sent, std::min<size_t>(1 << 20, kObjectSize - sent));
                if (n <= 0)
                    break;
                sent += size_t(n);
            }
        });
        for (size_t got = 0; got < kObjectSize;)
        {
            // Asks for all that is left but gets what the socket has ready, so the loop adds up
            // partial reads until the object is complete.
            const ssize_t n = read(pair[0], area.data() + got, kObjectSize - got);
            if (n <= 0)
                break;
            got += size_t(n);
        }
        // Joined before the descriptors are closed, as the writer uses pair[1] and captures it by
        // reference.
        writer.join();
        close(pair[0]);
        close(pair[1]);
        benchmark::DoNotOptimize(area.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kObjectSize));
}
BENCHMARK(BM_PlainSocketRead)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ContainerParse(benchmark::State& state)
{
    std::vector<uint8_t> stream;
    for (int i = 0; i < 4096; ++i)
    {
        // The parameter count runs 0, 1, 2, 3 and round again, 1024 containers of each, so the
        // parser keeps meeting different lengths.
        PtpContainer c{PtpContainerType::response, kPtpResponseOk, uint32_t(i), {1, 2, 3}, i % 4};
        uint8_t bytes[kPtpMaxParamContainer];
        // EncodeContainer fills bytes and returns the length. Both arguments are evaluated before
        // insert copies anything, so the range read is already encoded.
        stream.insert(stream.end(), bytes, bytes + EncodeContainer(c, bytes));
    }
    PtpContainerParser parser;
    for (auto _ : state)
    {
        size_t pos = 0, count = 0;
        while (pos < stream.size())
        {
            // Feed is offered the whole rest and reports how much it used; pos moves by that, and
            // Reset readies the parser for the next container. The loop ends only because each
            // call uses at least one byte.
            pos += parser.Feed(stream.data() + pos, stream.size() - pos);
            count += parser.GetState() == PtpContainerParser::State::container;
            parser.Reset();
        }
        benchmark::DoNotOptimize(count);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream.size()));
}
// Everything runs on the calling thread, so processor time is the right measure and UseRealTime is
// not needed.
BENCHMARK(BM_ContainerParse);

} // namespace
