/*
 * Repeats the main session checks with a Unix socket between host and camera: a large transfer,
 * recovery from faults, and cancelling from a second thread. The camera runs behind a server in
 * this process, and the session reaches it through a socket transport. The check that the peer
 * belongs to the same user is tested on its own, without a camera.
 */
#include "CaptureTestRig.h"

#include "plat/capture/SimCameraServer.h"
#include "plat/capture/SocketPtpTransport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <thread>

#include <sys/socket.h>
#include <unistd.h>

using namespace capture_test;
namespace fs = std::filesystem;

namespace
{

constexpr size_t kMiB = 1 << 20;

// The in-process camera served on a socket in a folder of its own, and a session over the socket.
struct SocketRig
{
    explicit SocketRig(std::shared_ptr<CaptureSource> source)
        : camera(Options(), std::move(source))
    {
        // mkdtemp writes the chosen name over the X characters, so the pattern must be a writable
        // array. The server is started before connecting because the socket has to exist by then.
        // If connecting fails, session stays null, and a test must check it before calling Op.
        char pattern[] = "/tmp/ptpsocket-test-XXXXXX";
        folder = mkdtemp(pattern);
        server = std::make_unique<SimCameraServer>(camera, folder + "/camera.sock");
        started = server->Start();
        short result = 0;
        auto transport = SocketPtpTransport::Connect(server->SocketPath(), result);
        if (transport)
        {
            session = std::make_unique<PtpSession>(std::move(transport));
            session->SetStallLimit(kTestStallMs);
        }
    }
    ~SocketRig()
    {
        // The client end goes first, then the server, and the folder with the socket is removed
        // when neither uses it any more.
        session.reset();
        server->Stop();
        fs::remove_all(folder);
    }
    static SimOptions Options()
    {
        SimOptions options;
        options.processingDelayMs = 0;
        return options;
    }
    short Op(uint16_t code, std::initializer_list<uint32_t> params, PtpDataPhase phase = PtpDataPhase::none,
             uint8_t* data = nullptr, size_t size = 0, PtpOperation* out = nullptr)
    {
        return Transact(*session, code, params, phase, data, size, out);
    }

    // The server works on this camera, so the camera is declared first and destroyed after it.
    SimulatedCamera camera;
    std::string folder;
    std::unique_ptr<SimCameraServer> server;
    bool started = false;
    std::unique_ptr<PtpSession> session;
};

} // namespace

TEST(SocketPtpTransport, PeerMustBeThisUser)
{
    // Only an equal user id passes; even root, 0, is refused.
    EXPECT_TRUE(PeerIsThisUser(1000, 1000));
    EXPECT_FALSE(PeerIsThisUser(0, 1000));
    EXPECT_FALSE(PeerIsThisUser(1001, 1000));
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    // A value that must be overwritten: both ends of the pair belong to this process, so the
    // answer has to be its own user id.
    uid_t uid = 12345;
    EXPECT_TRUE(PeerUserOf(pair[0], uid));
    EXPECT_EQ(uid, geteuid());
    close(pair[0]);
    close(pair[1]);

    short result = 0;
    EXPECT_EQ(SocketPtpTransport::Connect("/nonexistent/camera.sock", result), nullptr);
    EXPECT_EQ(result, kCaptureNoDevice);
}

TEST(SocketPtpTransport, GetObjectOf40MBAndFaultsOverTheSocket)
{
    const size_t size = 40 * kMiB;
    SocketRig rig(std::make_shared<PatternCaptureSource>(size, kMiB));
    ASSERT_TRUE(rig.started);
    ASSERT_TRUE(rig.session);
    // Operations that must succeed get a limit a loaded machine cannot reach (40 MB once timed out at
    // 200 ms at load 40); only the faulted ones run with the short one.
    constexpr int kRoomyStallMs = 20000;
    rig.session->SetStallLimit(kRoomyStallMs);
    ASSERT_EQ(rig.Op(kPtpOpenSession, {1}), 0);
    // Two pictures, because the complete transfer below takes one and the first faulted round
    // needs another.
    rig.camera.Release();
    rig.camera.Release();
    const auto expected = rig.camera.OldestObjectBytes();
    std::vector<uint8_t> area(size);
    PtpOperation op;
    ASSERT_EQ(rig.Op(kPtpGetObject, {kPtpOldestCaptureHandle}, PtpDataPhase::in, area.data(), size, &op), 0);
    EXPECT_EQ(op.received, size);
    EXPECT_TRUE(std::memcmp(area.data(), expected->data(), size) == 0);

    // A stall in the data phase and a malformed response, each recovered over the socket.
    for (const char* spec : {"stall:data:1048576@0x1009", "malformed:id@0x1009", "long:5@0x1009"})
    {
        SCOPED_TRACE(spec);
        SimFault fault;
        int flood = 0, connectivity = 0;
        ASSERT_TRUE(ParseFaultSpec(spec, fault, flood, connectivity));
        rig.camera.SetFault(fault);
        // Depending on the fault, the camera may have given up its picture in the round before, so
        // one is added only when the buffer is empty.
        if (rig.camera.BufferCount() == 0)
            rig.camera.Release();
        // The short limit covers just the faulted transfer and is put back at once, so the
        // property read that proves recovery cannot time out on a busy machine.
        rig.session->SetStallLimit(kTestStallMs);
        const auto start = std::chrono::steady_clock::now();
        const short r = rig.Op(kPtpGetObject, {kPtpOldestCaptureHandle}, PtpDataPhase::in, area.data(), size);
        rig.session->SetStallLimit(kRoomyStallMs);
        EXPECT_TRUE(r == kCaptureTimedOut || r == kCaptureProtocolError) << r;
        // A stall answers within the limit; the other faults show only after the whole 40 MB.
        if (r == kCaptureTimedOut)
        {
            EXPECT_LE(MillisecondsSince(start), kTestStallMs + kSlackMs);
        }
        uint8_t value[2];
        EXPECT_EQ(rig.Op(kVendorGetPropValue, {0xD20F}, PtpDataPhase::in, value, 2), 0);
        EXPECT_EQ(LoadU16(value), 5500);
    }

    // Cancel from another thread while the camera stalls.
    rig.session->SetStallLimit(10000);
    SimFault stall;
    stall.kind = SimFault::Kind::stall;
    stall.bytes = kMiB;
    stall.operation = kPtpGetObject;
    if (rig.camera.BufferCount() == 0)
        rig.camera.Release();
    // Each round stops 1 MiB into the 40 MiB object. Repeating it shows that leftovers of one
    // cancelled transfer do not disturb the next over the same connection.
    for (int round = 0; round < 20; ++round)
    {
        rig.camera.SetFault(stall);
        std::chrono::steady_clock::time_point cancelled;
        std::thread other([&] {
            for (int i = 0; i < 5000 && !rig.camera.IsStalled(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            cancelled = std::chrono::steady_clock::now();
            rig.session->Cancel();
        });
        const short r = rig.Op(kPtpGetObject, {kPtpOldestCaptureHandle}, PtpDataPhase::in, area.data(), size);
        other.join();
        ASSERT_EQ(r, kCaptureCancelled);
        EXPECT_LE(MillisecondsSince(cancelled), kSlackMs);
    }
    // No fault is armed now, so the object must arrive whole, and twenty cancels have not made the
    // session give up the device.
    ASSERT_EQ(rig.Op(kPtpGetObject, {kPtpOldestCaptureHandle}, PtpDataPhase::in, area.data(), size), 0);
    EXPECT_FALSE(rig.session->IsGone());
}
