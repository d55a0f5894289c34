/*
 * Checks the USB transport for PTP without a device. Descriptors built byte by byte go through the
 * parser and the interface choice, and a fake libusb answers the transport's calls from a script
 * while recording what it was asked. A test queues the answers first, then calls the transport,
 * then compares the results with the fake's records. The transport owns the fake, so the pointer a
 * test keeps is good only as long as that transport lives.
 */
#include "plat/capture/CaptureResults.h"
#include "plat/capture/PtpCodec.h"
#include "plat/capture/UsbPtpTransport.h"

#include <gtest/gtest.h>

#include <libusb.h>

#include <cstring>
#include <deque>
#include <functional>
#include <vector>

using namespace plat::capture;

namespace
{

// A configuration descriptor as a device sends it.
struct ConfigBuilder
{
    // The total length and the interface count stay 0 whatever is appended, so the parser has to
    // go by the size it is handed.
    std::vector<uint8_t> bytes{9, 2, 0, 0, 0, 1, 0, 0x80, 50};
    ConfigBuilder& Interface(uint8_t number, uint8_t cls, uint8_t sub, uint8_t proto, uint8_t endpoints)
    {
        // The endpoint count is written as given and not checked against the Endpoint calls that
        // follow, so the caller keeps the two in step.
        bytes.insert(bytes.end(), {9, 4, number, 0, endpoints, cls, sub, proto, 0});
        return *this;
    }
    ConfigBuilder& Endpoint(uint8_t address, uint8_t kind, uint16_t packet)
    {
        // The kind is 1 for isochronous, 2 for bulk and 3 for interrupt. The packet size goes low
        // byte first: 512 becomes 0x00, 0x02.
        bytes.insert(bytes.end(), {7, 5, address, kind, uint8_t(packet), uint8_t(packet >> 8), 0});
        return *this;
    }
};

// libusb answers scripted call by call; what was sent is kept.
struct FakeUsb final : UsbCalls
{
    struct Answer
    {
        int result = 0;
        std::vector<uint8_t> bytes; // for reads: what arrives
        int transferred = -1;       // for writes: how much went (default all)
    };
    // One queue for both directions, used up in call order. Once it is empty, reads time out with
    // no bytes and writes succeed in full.
    std::deque<Answer> bulk;
    // One entry per bulk write; a zero-length packet shows up as an empty one.
    std::vector<std::vector<uint8_t>> written;
    std::vector<int> askedLengths;
    int claim = 0;
    int clearHalts = 0;
    std::vector<uint8_t> controlRequests;

    // Bit 0x80 of the endpoint address marks a read. Result and bytes are independent, so an
    // answer can report a timeout and still deliver data, as libusb does when a transfer stops
    // part way.
    int BulkTransfer(uint8_t endpoint, uint8_t* data, int length, int& transferred, unsigned) override
    {
        askedLengths.push_back(length);
        Answer a;
        if (!bulk.empty())
        {
            a = bulk.front();
            bulk.pop_front();
        }
        else if (endpoint & 0x80)
            a.result = LIBUSB_ERROR_TIMEOUT;
        if (endpoint & 0x80)
        {
            // Bytes beyond the requested length are dropped, not kept for the next call, so a
            // scripted answer must fit in what the transport asks for.
            transferred = int(std::min<size_t>(a.bytes.size(), size_t(length)));
            if (transferred)
                std::memcpy(data, a.bytes.data(), size_t(transferred));
        }
        else
        {
            transferred = a.transferred < 0 ? length : a.transferred;
            written.emplace_back(data, data + transferred);
        }
        return a.result;
    }
    int InterruptTransfer(uint8_t, uint8_t*, int, int& transferred, unsigned) override
    {
        transferred = 0;
        return LIBUSB_ERROR_TIMEOUT;
    }
    int ControlTransfer(uint8_t, uint8_t request, uint16_t, uint16_t, uint8_t* data, uint16_t length,
                        unsigned) override
    {
        controlRequests.push_back(request);
        // The status request is answered with four bytes: the length of the reply itself, then the
        // response code. Other requests report their full length as transferred, which libusb's
        // callers read as success.
        if (request == 0x67 && length >= 4)
        {
            StoreU16(data, 4);
            StoreU16(data + 2, kPtpResponseOk);
            return 4;
        }
        return length;
    }
    int ClearHalt(uint8_t) override { return ++clearHalts, 0; }
    // Set claim before the fake is handed to Open.
    int ClaimInterface(int) override { return claim; }
    int ReleaseInterface(int) override { return 0; }
    int SetAlternate(int, int) override { return 0; }
    int SetAutoDetachKernelDriver(bool) override { return 0; }
};

UsbPtpEndpoints Endpoints()
{
    UsbPtpEndpoints e;
    e.interfaceNumber = 0;
    e.bulkIn = 0x81;
    e.bulkOut = 0x02;
    e.interruptIn = 0x83;
    e.packetSize = 512;
    return e;
}

// Opens a transport on a new fake and hands back a plain pointer to it, taken before ownership
// moves. The result starts at 1 so that the check for 0 shows Open has written it.
std::unique_ptr<UsbPtpTransport> OpenFake(FakeUsb*& fake)
{
    auto calls = std::make_unique<FakeUsb>();
    fake = calls.get();
    short result = 1;
    auto t = UsbPtpTransport::Open(std::move(calls), Endpoints(), result);
    EXPECT_EQ(result, 0);
    return t;
}

} // namespace

TEST(UsbPtpTransport, StillImageInterfaceIsChosen)
{
    ConfigBuilder config;
    config.Interface(0, 0xFF, 0, 0, 2).Endpoint(0x81, 2, 512).Endpoint(0x01, 2, 512);
    config.Interface(1, 1, 1, 0, 1).Endpoint(0x82, 1, 192);
    // Class 6, subclass 1, protocol 1 is the still-image interface. It stands last, behind a
    // vendor and an audio interface, so taking the first interface or the first bulk pair would
    // fail.
    config.Interface(2, 6, 1, 1, 3).Endpoint(0x83, 2, 512).Endpoint(0x04, 2, 512).Endpoint(0x85, 3, 8);
    UsbPtpEndpoints e;
    ASSERT_TRUE(SelectPtpInterface(ParseConfigurationDescriptor(config.bytes.data(), config.bytes.size()), e));
    EXPECT_EQ(e.interfaceNumber, 2);
    EXPECT_EQ(e.bulkIn, 0x83);
    EXPECT_EQ(e.bulkOut, 0x04);
    EXPECT_EQ(e.interruptIn, 0x85);
    EXPECT_EQ(e.packetSize, 512);

    // Without an interrupt endpoint: accepted, and no events are read.
    ConfigBuilder quiet;
    quiet.Interface(0, 6, 1, 1, 2).Endpoint(0x81, 2, 64).Endpoint(0x02, 2, 64);
    ASSERT_TRUE(SelectPtpInterface(ParseConfigurationDescriptor(quiet.bytes.data(), quiet.bytes.size()), e));
    // e still holds 0x85 from the first choice, so 0 here also shows that the old endpoint does
    // not survive.
    EXPECT_EQ(e.interruptIn, 0);
    short result = 1;
    auto transport = UsbPtpTransport::Open(std::make_unique<FakeUsb>(), e, result);
    ASSERT_TRUE(transport);
    EXPECT_FALSE(transport->HasInterrupt());

    // Only a vendor interface, or a still-image one without bulk-out, or a descriptor cut short: none.
    ConfigBuilder vendor;
    // Same subclass, protocol and endpoints as an accepted interface; only the class differs.
    vendor.Interface(0, 0xFF, 1, 1, 2).Endpoint(0x81, 2, 512).Endpoint(0x02, 2, 512);
    EXPECT_FALSE(SelectPtpInterface(ParseConfigurationDescriptor(vendor.bytes.data(), vendor.bytes.size()), e));
    ConfigBuilder halfway;
    halfway.Interface(0, 6, 1, 1, 1).Endpoint(0x81, 2, 512);
    EXPECT_FALSE(SelectPtpInterface(ParseConfigurationDescriptor(halfway.bytes.data(), halfway.bytes.size()), e));
    ConfigBuilder cut;
    cut.Interface(0, 6, 1, 1, 2).Endpoint(0x81, 2, 512).Endpoint(0x02, 2, 512);
    // One byte short cuts into the last descriptor, which is the bulk-out endpoint.
    EXPECT_FALSE(SelectPtpInterface(ParseConfigurationDescriptor(cut.bytes.data(), cut.bytes.size() - 1), e));
}

TEST(UsbPtpTransport, SlicesAreJoinedAndWholePacketsGetAZeroLengthPacket)
{
    FakeUsb* fake = nullptr;
    auto t = OpenFake(fake);
    // 1 MiB arriving in four slices that each time out part way.
    std::vector<uint8_t> expected(1 << 20);
    // i * 31 repeats every 256 bytes, which would make all 512-byte packets alike; the second term
    // makes neighbouring packets differ, so a lost one is noticed.
    for (size_t i = 0; i < expected.size(); ++i)
        expected[i] = uint8_t(i * 31 + (i >> 9));
    for (int part = 0; part < 4; ++part)
    {
        std::vector<uint8_t> slice(expected.begin() + part * (1 << 18), expected.begin() + (part + 1) * (1 << 18));
        // The first three slices deliver 262144 bytes each together with a timeout; the transport
        // must keep those bytes and go on reading.
        fake->bulk.push_back({part < 3 ? LIBUSB_ERROR_TIMEOUT : LIBUSB_SUCCESS, slice});
    }
    std::vector<uint8_t> area(1 << 20);
    size_t got = 0;
    bool ended = true;
    ASSERT_EQ(t->BulkIn(area.data(), area.size(), got, ended, TransferWait{5000, t->CancelEpoch()}), 0);
    EXPECT_EQ(got, area.size());
    // 1 MiB is a whole number of 512-byte packets, so the buffer filled without a short packet and
    // the end of the transfer has not been seen.
    EXPECT_FALSE(ended);
    EXPECT_TRUE(area == expected);

    // A 512-byte container fills one packet: a zero-length packet follows it; 500 bytes do not.
    std::vector<uint8_t> container(512, 7);
    ASSERT_EQ(t->BulkOut(container.data(), container.size(), TransferWait{5000, t->CancelEpoch()}), 0);
    ASSERT_EQ(fake->written.size(), 2u);
    EXPECT_EQ(fake->written[0].size(), 512u);
    EXPECT_EQ(fake->written[1].size(), 0u);
    ASSERT_EQ(t->BulkOut(container.data(), 500, TransferWait{5000, t->CancelEpoch()}), 0);
    EXPECT_EQ(fake->written.size(), 3u);

    // A header read of 12 bytes asks for whole packets and keeps the rest for the next read.
    std::vector<uint8_t> short20(20, 9);
    fake->bulk.push_back({LIBUSB_SUCCESS, short20});
    uint8_t header[12];
    ASSERT_EQ(t->BulkIn(header, sizeof header, got, ended, TransferWait{5000, t->CancelEpoch()}), 0);
    EXPECT_EQ(got, 12u);
    EXPECT_FALSE(ended);
    // With libusb, a read shorter than the packet that arrives can end in an overflow error, hence
    // whole packets.
    EXPECT_EQ(fake->askedLengths.back() % 512, 0);
    // The fake's queue is empty now, so the 8 bytes can only come from what the transport kept: 20
    // - 12. The 20-byte packet was short, which is why the transfer ends here and not at the
    // header.
    ASSERT_EQ(t->BulkIn(area.data(), 100, got, ended, TransferWait{5000, t->CancelEpoch()}), 0);
    EXPECT_EQ(got, 8u);
    EXPECT_TRUE(ended);
}

TEST(UsbPtpTransport, LibusbErrorsBecomeServiceResults)
{
    struct Case
    {
        const char* what;
        // One entry per bulk read, in order; a success brings 12 bytes, an error none.
        std::vector<int> answers;
        short expected;
        int clearHalts;
    };
    const Case cases[] = {
        {"no device", {LIBUSB_ERROR_NO_DEVICE}, kCaptureDeviceGone, 0},
        {"stall cleared once, then refused", {LIBUSB_ERROR_PIPE, LIBUSB_ERROR_PIPE}, kCaptureProtocolError, 1},
        {"stall cleared once, then data", {LIBUSB_ERROR_PIPE, LIBUSB_SUCCESS}, 0, 1},
        {"i/o error", {LIBUSB_ERROR_IO}, kCaptureDeviceGone, 0},
    };
    for (const Case& c : cases)
    {
        FakeUsb* fake = nullptr;
        auto t = OpenFake(fake);
        for (int a : c.answers)
            fake->bulk.push_back({a, a == LIBUSB_SUCCESS ? std::vector<uint8_t>(12, 1) : std::vector<uint8_t>()});
        uint8_t buffer[512];
        size_t got = 0;
        bool ended = false;
        EXPECT_EQ(t->BulkIn(buffer, sizeof buffer, got, ended, TransferWait{5000, t->CancelEpoch()}), c.expected)
            << c.what;
        EXPECT_EQ(fake->clearHalts, c.clearHalts) << c.what;
    }

    for (auto [claim, expected] : {std::pair{LIBUSB_ERROR_ACCESS, kCaptureAccessDenied},
                                   std::pair{LIBUSB_ERROR_BUSY, kCaptureBusy}})
    {
        auto calls = std::make_unique<FakeUsb>();
        // The claim fails inside Open, which then returns null and reports the reason through
        // result.
        calls->claim = claim;
        short result = 0;
        EXPECT_EQ(UsbPtpTransport::Open(std::move(calls), Endpoints(), result), nullptr);
        EXPECT_EQ(result, expected);
    }

    // Nothing arrives: the stall limit ends the read, counted from the last progress.
    FakeUsb* fake = nullptr;
    auto t = OpenFake(fake);
    uint8_t buffer[512];
    size_t got = 0;
    bool ended = false;
    // The empty queue makes each read time out without a byte, so there is never progress to
    // restart the limit.
    EXPECT_EQ(t->BulkIn(buffer, sizeof buffer, got, ended, TransferWait{250, t->CancelEpoch()}), kCaptureTimedOut);
    // A cancel is seen between two slices.
    const uint64_t epoch = t->CancelEpoch();
    t->Cancel();
    // The epoch was taken before Cancel, so this wait is already out of date and ends as cancelled
    // even though the read starts afterwards.
    EXPECT_EQ(t->BulkIn(buffer, sizeof buffer, got, ended, TransferWait{5000, epoch}), kCaptureCancelled);
    // The class requests go to the interface.
    uint16_t status = 0;
    EXPECT_EQ(t->ClassCancel(5), 0);
    EXPECT_EQ(t->ClassGetStatus(status), 0);
    EXPECT_EQ(status, kPtpResponseOk);
    EXPECT_EQ(t->ClassReset(), 0);
    // The whole list is compared, in call order: cancel, status, reset. It also shows that the
    // timed-out and cancelled reads above sent no class request.
    EXPECT_EQ(fake->controlRequests, (std::vector<uint8_t>{0x64, 0x67, 0x66}));
}
