/*
 * Tests PtpSession, the host side of a PTP conversation, against the in-process camera. A test
 * opens the session, puts a picture into the camera with Release if it needs one, may arm a fault,
 * and runs transactions through the rig's Op. Results come in two kinds: the camera's own response
 * codes, passed on as they came, and kCapture codes for failures the host found itself. Much of
 * the checking is about what follows a failure, whether the session still works or has given the
 * device up as gone.
 */
#include "CaptureTestRig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

using namespace capture_test;

namespace
{

constexpr size_t kMiB = 1 << 20;

// Without the delay a released picture is in the buffer at once, which the tests rely on when they
// read or fetch it right after Release.
SimOptions Immediate()
{
    SimOptions options;
    options.processingDelayMs = 0;
    return options;
}

} // namespace

TEST(PtpSession, VendorTransactionCarriesThreeParametersAndItsDataIn)
{
    SimRig rig;
    ASSERT_EQ(rig.Open(), 0);
    uint8_t reply[8];
    PtpOperation op;
    // The 8-byte reply holds two 32-bit values, which must go back as the second and third
    // parameter of the next step.
    ASSERT_EQ(rig.Op(kVendorConnect, {1, 0, 0}, PtpDataPhase::in, reply, sizeof reply, &op), 0);
    EXPECT_EQ(op.received, 8u);
    uint32_t a = LoadU32(reply), b = LoadU32(reply + 4);
    ASSERT_EQ(rig.Op(kVendorConnect, {2, a, b}, PtpDataPhase::in, reply, sizeof reply), 0);
    a = LoadU32(reply), b = LoadU32(reply + 4);
    EXPECT_EQ(rig.Op(kVendorConnect, {3, a, b}, PtpDataPhase::in, reply, sizeof reply), 0);
    // A phase 3 with values of another handshake is refused by the camera, as it came.
    EXPECT_EQ(rig.Op(kVendorConnect, {3, 1, 2}, PtpDataPhase::in, reply, sizeof reply), 0x2002);

    const auto record = rig.camera.Record();
    ASSERT_GE(record.size(), 4u);
    EXPECT_EQ(record[3].params, (std::vector<uint32_t>{3, a, b}));

    // A data-out phase: the value reaches the camera.
    uint8_t kelvin[2];
    // 6100 differs from the camera's starting value of 5500, so reading it back proves that the
    // write arrived.
    StoreU16(kelvin, 6100);
    ASSERT_EQ(rig.Op(kVendorSetPropValue, {0xD20F}, PtpDataPhase::out, kelvin, 2), 0);
    uint8_t value[2] = {};
    ASSERT_EQ(rig.Op(kVendorGetPropValue, {0xD20F}, PtpDataPhase::in, value, 2), 0);
    EXPECT_EQ(LoadU16(value), 6100);
}

TEST(PtpSession, GetObjectOf40MBArrivesWhole)
{
    const size_t size = 40 * kMiB;
    SimRig rig(Immediate(), std::make_shared<PatternCaptureSource>(size, kMiB));
    ASSERT_EQ(rig.Open(), 0);
    rig.camera.Release();
    const auto expected = rig.camera.OldestObjectBytes();
    ASSERT_TRUE(expected);

    // The area is 4096 bytes larger than the object, so the received count must come from the data
    // and not from the area's size. The 0xA5 fill shows whether anything was written behind the
    // object.
    std::vector<uint8_t> area(size + 4096, 0xA5);
    PtpOperation op;
    ASSERT_EQ(rig.Op(kPtpGetObject, {kPtpOldestCaptureHandle}, PtpDataPhase::in, area.data(), size + 4096, &op), 0);
    EXPECT_EQ(op.received, size);
    EXPECT_EQ(std::memcmp(area.data(), expected->data(), size), 0);
    EXPECT_EQ(area[size], 0xA5);
    // A completed GetObject takes the picture out of the camera, which is why the expected bytes
    // are fetched before the transfer.
    EXPECT_EQ(rig.camera.BufferCount(), 0u);
}

TEST(PtpSession, GetPartialObjectAtThreeOffsets)
{
    const size_t size = 3 * 524288 + 1000;
    SimRig rig(Immediate(), std::make_shared<PatternCaptureSource>(size, kMiB));
    ASSERT_EQ(rig.Open(), 0);
    rig.camera.Release();
    const auto expected = rig.camera.OldestObjectBytes();
    std::vector<uint8_t> part(524288);
    for (uint32_t offset : {0u, 524288u, uint32_t(3 * 524288)})
    {
        PtpOperation op;
        ASSERT_EQ(rig.Op(kPtpGetPartialObject, {kPtpOldestCaptureHandle, offset, 524288}, PtpDataPhase::in,
                         part.data(), part.size(), &op),
                  0);
        // The object is 1573864 bytes long. The first two offsets give a full 524288, and the
        // last, 1572864, gives the remaining 1000. Partial reads leave the object in place, so one
        // release is enough for all three.
        const size_t want = std::min<size_t>(524288, size - offset);
        EXPECT_EQ(op.received, want) << offset;
        EXPECT_EQ(op.responseParams[0], want);
        EXPECT_EQ(std::memcmp(part.data(), expected->data() + offset, want), 0) << offset;
    }
}

TEST(PtpSession, TransactionIdsSkipZeroAndAllOnes)
{
    SimRig rig;
    // Opening uses up 0xFFFFFFFE. The next number would be 0xFFFFFFFF and then 0, both reserved in
    // PTP, so the following transaction gets 1.
    rig.session->SetNextTransactionId(0xFFFFFFFE);
    ASSERT_EQ(rig.Open(), 0);
    uint8_t value[1];
    ASSERT_EQ(rig.Op(kVendorGetPropValue, {0x5004}, PtpDataPhase::in, value, 1), 0);
    ASSERT_EQ(rig.Op(kVendorGetPropValue, {0x5004}, PtpDataPhase::in, value, 1), 0);
    const auto record = rig.camera.Record();
    ASSERT_EQ(record.size(), 3u);
    EXPECT_EQ(record[0].transactionId, 0xFFFFFFFEu);
    EXPECT_EQ(record[1].transactionId, 1u);
    EXPECT_EQ(record[2].transactionId, 2u);
}

// Each row: the camera misbehaves once, the host answers within the stall limit plus the slack,
// writes nothing past the caller's area, and the next transaction works.
TEST(PtpSession, FaultTable)
{
    struct Case
    {
        const char* spec;
        short expected;
    };
    // The area passed below is exactly as large as the object, so a header that announces more
    // cannot fit and gives kCaptureOverflow. The other rows either fall silent, which is a
    // timeout, or contradict the protocol.
    const Case cases[] = {
        {"stall:answer", kCaptureTimedOut},
        {"stall:data:1048576", kCaptureTimedOut},
        {"stall:response", kCaptureTimedOut},
        {"short:1000", kCaptureProtocolError},
        {"long:1000", kCaptureProtocolError},
        {"long:1", kCaptureProtocolError},
        {"bigheader:1", kCaptureOverflow},
        {"malformed:length", kCaptureProtocolError},
        {"malformed:type", kCaptureProtocolError},
        {"malformed:id", kCaptureProtocolError},
        {"malformed:early", kCaptureProtocolError},
        {"malformed:params", kCaptureProtocolError},
    };
    const size_t size = 2 * kMiB + 100;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.spec);
        // A new rig for each row, because two failures in a row on one session would mark the
        // device gone and spoil the later rows.
        SimRig rig(Immediate(), std::make_shared<PatternCaptureSource>(size, kMiB));
        ASSERT_EQ(rig.Open(), 0);
        rig.camera.Release();
        SimFault fault;
        int flood = 0, connectivity = 0;
        // The suffix limits the fault to GetObject, so the property read that checks recovery is
        // not hit by it.
        ASSERT_TRUE(ParseFaultSpec(std::string(c.spec) + "@0x1009", fault, flood, connectivity));
        rig.camera.SetFault(fault);

        const size_t guard = 4096;
        std::vector<uint8_t> area(size + guard, 0xA5);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(rig.Op(kPtpGetObject, {kPtpOldestCaptureHandle}, PtpDataPhase::in, area.data(), size), c.expected);
        const long long took = MillisecondsSince(start);
        RecordProperty(c.spec, std::to_string(took) + " ms");
        EXPECT_LE(took, kTestStallMs + kSlackMs);
        for (size_t i = size; i < area.size(); ++i)
            ASSERT_EQ(area[i], 0xA5) << "written past the area at " << i;

        uint8_t value[2];
        EXPECT_EQ(rig.Op(kVendorGetPropValue, {0xD20F}, PtpDataPhase::in, value, 2), 0);
        EXPECT_EQ(LoadU16(value), 5500);
        EXPECT_FALSE(rig.session->IsGone());
    }
}

TEST(PtpSession, UnplugMidTransferIsFinal)
{
    SimRig rig(Immediate(), std::make_shared<PatternCaptureSource>(4 * kMiB, kMiB));
    ASSERT_EQ(rig.Open(), 0);
    rig.camera.Release();
    SimFault fault;
    int flood = 0, connectivity = 0;
    ASSERT_TRUE(ParseFaultSpec("unplug:1048576", fault, flood, connectivity));
    rig.camera.SetFault(fault);
    std::vector<uint8_t> area(4 * kMiB);
    // With 5 seconds allowed for a stall, a quick return shows that the broken link itself ended
    // the wait. From then on even opening the session is refused.
    rig.session->SetStallLimit(5000);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(rig.Op(kPtpGetObject, {kPtpOldestCaptureHandle}, PtpDataPhase::in, area.data(), area.size()),
              kCaptureDeviceGone);
    EXPECT_LE(MillisecondsSince(start), kSlackMs);
    EXPECT_TRUE(rig.session->IsGone());
    EXPECT_EQ(rig.Open(), kCaptureDeviceGone);
    uint8_t value[2];
    EXPECT_EQ(rig.Op(kVendorGetPropValue, {0xD20F}, PtpDataPhase::in, value, 2), kCaptureDeviceGone);
}

TEST(PtpSession, BusyIsReturnedAsItCameThenTheOperationWorks)
{
    SimRig rig;
    ASSERT_EQ(rig.Open(), 0);
    SimFault busy;
    busy.kind = SimFault::Kind::busy;
    // The camera answers busy three times and the session does not retry by itself, so the caller
    // sees each one. A busy answer is no failure of the device: three in a row do not mark it
    // gone, where two timeouts do.
    busy.count = 3;
    rig.camera.SetFault(busy);
    uint8_t value[2];
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(rig.Op(kVendorGetPropValue, {0xD20F}, PtpDataPhase::in, value, 2), kPtpResponseDeviceBusy);
    EXPECT_EQ(rig.Op(kVendorGetPropValue, {0xD20F}, PtpDataPhase::in, value, 2), 0);
    EXPECT_FALSE(rig.session->IsGone());
}

TEST(PtpSession, TwoFailuresInARowMarkTheDeviceGone)
{
    SimRig rig;
    ASSERT_EQ(rig.Open(), 0);
    SimFault stall;
    stall.kind = SimFault::Kind::stall;
    stall.phase = SimFault::Phase::commandAnswer;
    uint8_t value[2];
    rig.camera.SetFault(stall);
    EXPECT_EQ(rig.Op(kVendorGetPropValue, {0xD20F}, PtpDataPhase::in, value, 2), kCaptureTimedOut);
    EXPECT_FALSE(rig.session->IsGone());
    // A fault strikes once, so it has to be armed again for the second timeout. The last call
    // below has no fault armed and still fails, since a gone device is not tried again.
    rig.camera.SetFault(stall);
    EXPECT_EQ(rig.Op(kVendorGetPropValue, {0xD20F}, PtpDataPhase::in, value, 2), kCaptureTimedOut);
    EXPECT_TRUE(rig.session->IsGone());
    EXPECT_EQ(rig.Op(kVendorGetPropValue, {0xD20F}, PtpDataPhase::in, value, 2), kCaptureDeviceGone);
}

TEST(PtpSession, EventFloodKeepsSixtyFourInOrderAndTransactionsGoOn)
{
    SimRig rig;
    ASSERT_EQ(rig.Open(), 0);
    std::mutex mutex;
    std::vector<uint32_t> delivered;
    std::atomic<bool> release{false};
    std::atomic<size_t> count{0};
    rig.session->StartEvents([&](const PtpEvent& e) {
        // The first delivery waits until the test has sent its flood, so the queue is full.
        while (!release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::lock_guard lock(mutex);
        delivered.push_back(e.params[0]);
        count.fetch_add(1);
    });
    rig.camera.FloodEvents(10000);
    uint8_t value[2];
    // Runs while the callback is still blocked, so a slow event receiver must not hold up
    // transactions.
    EXPECT_EQ(rig.Op(kVendorGetPropValue, {0xD20F}, PtpDataPhase::in, value, 2), 0);
    release = true;
    // Every flooded event ends up either delivered or dropped, so the sum reaching 10000 means the
    // flood is over. The oldest 64 are kept, numbers 0 to 63, and the other 9936 are dropped.
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         rig.session->DroppedEvents() + count.load() < 10000 && std::chrono::steady_clock::now() < end;)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The vector is read below without the mutex, which relies on no callback running after this
    // call.
    rig.session->StopEvents();
    EXPECT_EQ(delivered.size(), 64u);
    EXPECT_EQ(rig.session->DroppedEvents(), 10000u - 64u);
    for (size_t i = 0; i < delivered.size(); ++i)
        EXPECT_EQ(delivered[i], i);
    EXPECT_EQ(rig.Op(kVendorGetPropValue, {0xD20F}, PtpDataPhase::in, value, 2), 0);
}

// A second thread cancels a data phase the camera stalls; run many times for the race checker.
TEST(PtpSession, CancelFromAnotherThreadEndsAStalledDataPhase)
{
    SimRig rig(Immediate(), std::make_shared<PatternCaptureSource>(8192, 1024), 512);
    rig.session->SetStallLimit(10000);
    ASSERT_EQ(rig.Open(), 0);
    rig.camera.Release();
    std::atomic<int> events{0};
    rig.session->StartEvents([&](const PtpEvent&) { events.fetch_add(1); });
    SimFault stall;
    stall.kind = SimFault::Kind::stall;
    stall.phase = SimFault::Phase::dataIn;
    stall.bytes = 1024;
    std::vector<uint8_t> area(8192);
    long long worst = 0;
    // One release serves all the rounds, as a cancelled transfer leaves the object in the camera.
    // Cancelling does not count as a failure either, or the second round would already mark the
    // device gone.
    for (int round = 0; round < 1000; ++round)
    {
        rig.camera.SetFault(stall);
        std::chrono::steady_clock::time_point cancelled;
        std::thread canceller([&] {
            // Yielding instead of sleeping lets the cancel land close to the start of the stall.
            // The 5 second end makes sure the thread finishes even if no stall comes. The small
            // flood puts event delivery beside the cancel.
            for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
                 !rig.camera.IsStalled() && std::chrono::steady_clock::now() < until;)
                std::this_thread::yield();
            rig.camera.FloodEvents(3);
            cancelled = std::chrono::steady_clock::now();
            rig.session->Cancel();
        });
        const short r = rig.Op(kPtpGetObject, {kPtpOldestCaptureHandle}, PtpDataPhase::in, area.data(), area.size());
        canceller.join();
        ASSERT_EQ(r, kCaptureCancelled) << "round " << round;
        worst = std::max(worst, MillisecondsSince(cancelled));
    }
    RecordProperty("worst_cancel_ms", std::to_string(worst));
    EXPECT_LE(worst, kSlackMs);
    EXPECT_FALSE(rig.session->IsGone());
    EXPECT_EQ(rig.Op(kPtpGetObject, {kPtpOldestCaptureHandle}, PtpDataPhase::in, area.data(), area.size()), 0);
    rig.session->StopEvents();
    // 3000 events were sent, but the queue drops what it cannot hold, so the exact number is not
    // checked.
    EXPECT_GT(events.load(), 0);
}
