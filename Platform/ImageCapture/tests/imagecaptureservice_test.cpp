/*
 * Runs the capture service against a simulated camera in the same process, so device listing,
 * pass-through requests, events and cancelling are tested without hardware. A request is one byte
 * block, header first and data behind it; the service sends the operation over a loopback link and
 * writes the result and the data back into that block. The tests look at both ends: the block and
 * return code on one side, the camera's record or buffer on the other. Rigs share nothing, so the
 * tests can run in any order.
 */
#include "CaptureTestRig.h"

#include "plat/capture/ImageCaptureService.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

using namespace capture_test;

namespace
{

// The in-process camera as a device of a service of its own.
struct ServiceRig
{
    // The camera is started on the link before the device is added, so whoever opens the device
    // finds an answering end. USB is turned off because a real camera on the machine would add an
    // entry to a list that must hold exactly one.
    explicit ServiceRig(SimOptions options = {}, std::shared_ptr<CaptureSource> source = nullptr)
        : link(std::make_shared<LoopbackLink>()), camera(options, std::move(source))
    {
        camera.Start(link);
        service.SetUsbEnabled(false);
        service.SetStallLimit(kTestStallMs);
        // The service may ask for a transport more than once: after CloseDevice the next use needs
        // a new one on the same link. The lambda captures this, so the rig must not be moved while
        // the service lives.
        device = service.AddDevice("loopback", [this](short& result) -> std::unique_ptr<PtpTransport> {
            result = 0;
            return std::make_unique<LoopbackPtpTransport>(link);
        });
    }

    std::shared_ptr<LoopbackLink> link;
    SimulatedCamera camera;
    ImageCaptureService service;
    DeviceRef device = 0;
};

} // namespace

TEST(ImageCaptureService, ListsAndNamesTheCamera)
{
    ServiceRig rig;
    std::vector<CaptureDevice> devices;
    ASSERT_EQ(rig.service.GetDeviceList(devices), 0);
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].ref, rig.device);
    EXPECT_EQ(devices[0].objectType, kObjectTypeDevice);
    EXPECT_EQ(devices[0].subtype, kSubtypeCamera);

    char name[64];
    ASSERT_EQ(rig.service.GetDeviceName(rig.device, name, sizeof name), 0);
    EXPECT_STREQ(name, "Tavu Mireal Sim");
    // Room for four characters and the terminator: the name is cut to fit and the call still
    // reports success.
    char small[5];
    ASSERT_EQ(rig.service.GetDeviceName(rig.device, small, sizeof small), 0);
    EXPECT_STREQ(small, "Tavu");
    EXPECT_EQ(rig.service.GetDeviceName(rig.device + 7, name, sizeof name), kCaptureNoDevice);
}

TEST(ImageCaptureService, PassThroughOpensTheSessionAndCarriesTheBlock)
{
    ServiceRig rig;
    // A session some earlier program left open.
    {
        // This session goes out of scope without closing session 1 on the camera, so the service
        // later meets an open session it did not start.
        PtpSession other(std::make_unique<LoopbackPtpTransport>(rig.link));
        PtpOperation open;
        open.code = kPtpOpenSession;
        open.params[0] = 1;
        open.paramCount = 1;
        ASSERT_EQ(other.Transact(open), 0);
    }
    std::vector<uint8_t> block = MakePassThroughBlock(kVendorConnect, {1, 0, 0}, 2, true, 8);
    size_t received = 0;
    ASSERT_EQ(rig.service.SendPassThrough(rig.device, block.data(), block.size(), received), 0);
    EXPECT_EQ(received, 8u);
    EXPECT_EQ(LoadU32(&block[kPassThroughResult]), kPtpResponseOk);
    EXPECT_NE(LoadU32(&block[kPassThroughHeaderSize]), 0u);

    const auto record = rig.camera.Record();
    std::vector<std::pair<uint16_t, uint16_t>> served;
    for (const auto& e : record)
        served.emplace_back(e.code, e.response);
    // Entry 0 is the other program's open. The service's own open is then answered with "already
    // open", so it closes that session, opens again and only then sends the vendor operation. An
    // extra or missing step fails the comparison.
    const std::vector<std::pair<uint16_t, uint16_t>> expected{{kPtpOpenSession, kPtpResponseOk},
                                                              {kPtpOpenSession, kPtpResponseSessionAlreadyOpen},
                                                              {kPtpCloseSession, kPtpResponseOk},
                                                              {kPtpOpenSession, kPtpResponseOk},
                                                              {kVendorConnect, kPtpResponseOk}};
    EXPECT_EQ(served, expected);
    EXPECT_EQ(record[3].params, std::vector<uint32_t>{1});

    // A data-out block, then the value read back through a data-in block.
    std::vector<uint8_t> set = MakePassThroughBlock(kVendorSetPropValue, {0xD210}, 0, false, 1);
    set[kPassThroughHeaderSize] = 131;
    ASSERT_EQ(rig.service.SendPassThrough(rig.device, set.data(), set.size(), received), 0);
    std::vector<uint8_t> get = MakePassThroughBlock(kVendorGetPropValue, {0xD210}, 1, true, 1);
    ASSERT_EQ(rig.service.SendPassThrough(rig.device, get.data(), get.size(), received), 0);
    EXPECT_EQ(get[kPassThroughHeaderSize], 131);

    // The camera's refusal comes back as its response code, in the block too.
    std::vector<uint8_t> unknown = MakePassThroughBlock(kVendorGetPropValue, {0x1234}, 1, true, 2);
    EXPECT_EQ(rig.service.SendPassThrough(rig.device, unknown.data(), unknown.size(), received), 0x200A);
    EXPECT_EQ(LoadU32(&unknown[kPassThroughResult]), 0x200Au);

    // A block whose data size is larger than the block is refused before anything is sent.
    std::vector<uint8_t> lying = MakePassThroughBlock(kVendorGetAllExtDeviceProp, {}, 1, true, 16);
    // The block was built with 16 data bytes, so a claim of 1024 would run past its end. The
    // service can tell only from the size passed beside the pointer.
    StoreU32(&lying[kPassThroughDataSize], 1024);
    EXPECT_EQ(rig.service.SendPassThrough(rig.device, lying.data(), lying.size(), received), kCaptureOverflow);
    EXPECT_EQ(rig.service.SendPassThrough(rig.device + 1, get.data(), get.size(), received), kCaptureNoDevice);
}

TEST(ImageCaptureService, EventsReachTheRegisteredCallback)
{
    ServiceRig rig;
    std::atomic<int> added{0};
    int reference = 0;
    std::atomic<void*> seen{nullptr};
    rig.service.RegisterEventNotification(
        [&](DeviceRef device, const PtpEvent& event, void* ref) {
            if (device == rig.device && event.code == kPtpEventObjectAdded)
                added.fetch_add(1);
            seen = ref;
        },
        &reference);
    std::vector<uint8_t> block = MakePassThroughBlock(kPtpInitiateCapture, {0, 0}, 0, false, 0);
    size_t received = 0;
    ASSERT_EQ(rig.service.SendPassThrough(rig.device, block.data(), block.size(), received), 0);
    // The event may come after the operation has been answered, so the test polls for it. The 30
    // second end turns a lost event into a failure instead of a hang.
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         added.load() == 0 && std::chrono::steady_clock::now() < end;)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(added.load(), 1);
    EXPECT_EQ(seen.load(), &reference);
    EXPECT_EQ(rig.camera.BufferCount(), 1u);
}

TEST(ImageCaptureService, CancelAndCloseFromAnotherThreadEndAStalledTransfer)
{
    SimOptions options;
    options.processingDelayMs = 0;
    ServiceRig rig(options, std::make_shared<PatternCaptureSource>(4 << 20, 1 << 20));
    // Long enough that the other thread, and not a timeout, ends the stall. The single release
    // below serves both rounds, because a transfer cut short leaves the object in the camera.
    rig.service.SetStallLimit(10000);
    rig.camera.Release();
    SimFault stall;
    stall.kind = SimFault::Kind::stall;
    stall.phase = SimFault::Phase::dataIn;
    stall.bytes = 1 << 20;
    stall.operation = kPtpGetObject;
    for (bool close : {false, true})
    {
        rig.camera.SetFault(stall);
        std::vector<uint8_t> block = MakePassThroughBlock(kPtpGetObject, {kPtpOldestCaptureHandle}, 1, true, 4 << 20);
        std::chrono::steady_clock::time_point cancelled;
        // Waits up to about 5 seconds for the stall, so the call hits a transfer under way. The
        // time is noted before the call, so the whole way from request to return is measured.
        std::thread other([&] {
            for (int i = 0; i < 5000 && !rig.camera.IsStalled(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            cancelled = std::chrono::steady_clock::now();
            if (close)
                rig.service.CloseDevice(rig.device);
            else
                rig.service.CancelTransfers(rig.device);
        });
        size_t received = 0;
        EXPECT_EQ(rig.service.SendPassThrough(rig.device, block.data(), block.size(), received), kCaptureCancelled);
        const long long took = MillisecondsSince(cancelled);
        other.join();
        EXPECT_LE(took, kSlackMs) << (close ? "close" : "cancel");
        // 1 MiB was sent before the stall, but a cancelled transfer reports none of it.
        EXPECT_EQ(received, 0u);
    }
    // Closed, the device opens again on the next use.
    std::vector<uint8_t> get = MakePassThroughBlock(kVendorGetPropValue, {0xD20F}, 1, true, 2);
    size_t received = 0;
    EXPECT_EQ(rig.service.SendPassThrough(rig.device, get.data(), get.size(), received), 0);
    EXPECT_EQ(LoadU16(&get[kPassThroughHeaderSize]), 5500);
}

// Uses a bare service with no added device: result 0 with an empty list means that nothing was
// found, not that the search failed. The machine must have no USB camera attached.
TEST(ImageCaptureService, NoUsbCameraOnThisMachineIsNotAFailure)
{
    ImageCaptureService service;
    std::vector<CaptureDevice> devices;
    EXPECT_EQ(service.GetDeviceList(devices), 0);
    EXPECT_TRUE(devices.empty());
}
