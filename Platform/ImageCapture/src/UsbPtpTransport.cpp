/*
 * Carries PTP traffic over USB through libusb, from finding a camera to moving its bytes. Listing
 * picks the still-image interface out of each device's active configuration and returns candidates
 * whose callback opens the device later. Opening claims that interface and gives the transport an
 * owned UsbCalls object, through which its later transfers and requests go. Bulk reads and writes
 * share Transfer, which waits in short slices so that cancels and stalls are noticed. Small bulk
 * reads are served from a staging buffer, which a cancel or reset empties.
 */
#include "plat/capture/UsbPtpTransport.h"

#include "plat/capture/CaptureResults.h"
#include "plat/capture/PtpCodec.h"

#include <libusb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>

namespace plat::capture
{

namespace
{

using Clock = std::chrono::steady_clock;

constexpr uint8_t kClassStillImage = 6;
constexpr uint8_t kDescriptorInterface = 4;
constexpr uint8_t kDescriptorEndpoint = 5;
constexpr uint8_t kRequestTypeClassOut = 0x21; // host to device, class, interface
// The same class request to an interface, with the direction bit 0x80 added: 0x21 + 0x80 = 0xA1.
constexpr uint8_t kRequestTypeClassIn = 0xA1;
constexpr uint16_t kCancelCode = 0x4001;
constexpr unsigned kControlMs = 1000;
// Size of the staging buffer in packets; with 512-byte packets it holds 32 * 512 = 16384 bytes.
constexpr size_t kStagePackets = 32;

// One open device through libusb.
class LibusbCalls final : public UsbCalls
{
public:
    // Takes ownership of an open handle; the destructor closes it.
    explicit LibusbCalls(libusb_device_handle* handle) : m_handle(handle) {}
    ~LibusbCalls() override { libusb_close(m_handle); }

    int BulkTransfer(uint8_t endpoint, uint8_t* data, int length, int& transferred, unsigned timeoutMs) override
    {
        return libusb_bulk_transfer(m_handle, endpoint, data, length, &transferred, timeoutMs);
    }
    int InterruptTransfer(uint8_t endpoint, uint8_t* data, int length, int& transferred, unsigned timeoutMs) override
    {
        return libusb_interrupt_transfer(m_handle, endpoint, data, length, &transferred, timeoutMs);
    }
    // Unlike the other calls, success here is a byte count of zero or more, so callers must test
    // for a negative result and not for nonzero.
    int ControlTransfer(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index, uint8_t* data,
                        uint16_t length, unsigned timeoutMs) override
    {
        return libusb_control_transfer(m_handle, requestType, request, value, index, data, length, timeoutMs);
    }
    int ClearHalt(uint8_t endpoint) override { return libusb_clear_halt(m_handle, endpoint); }
    int ClaimInterface(int number) override { return libusb_claim_interface(m_handle, number); }
    int ReleaseInterface(int number) override { return libusb_release_interface(m_handle, number); }
    int SetAlternate(int number, int alternate) override
    {
        return libusb_set_interface_alt_setting(m_handle, number, alternate);
    }
    int SetAutoDetachKernelDriver(bool enable) override
    {
        return libusb_set_auto_detach_kernel_driver(m_handle, enable ? 1 : 0);
    }

private:
    libusb_device_handle* m_handle;
};

// Set up once, on first use, and shared by listing and opening. If libusb_init fails, the null
// result is kept for the life of the process and not tried again.
libusb_context* Context()
{
    static libusb_context* context = [] {
        libusb_context* c = nullptr;
        return libusb_init(&c) == 0 ? c : nullptr;
    }();
    return context;
}

// Flattens the tree: each alternate setting becomes an entry of its own, so an interface with two
// settings appears twice under the same number.
std::vector<UsbInterfaceDesc> InterfacesOf(const libusb_config_descriptor& config)
{
    std::vector<UsbInterfaceDesc> out;
    for (int i = 0; i < config.bNumInterfaces; ++i)
    {
        const libusb_interface& interface = config.interface[i];
        for (int a = 0; a < interface.num_altsetting; ++a)
        {
            const libusb_interface_descriptor& alt = interface.altsetting[a];
            UsbInterfaceDesc d{alt.bInterfaceNumber, alt.bAlternateSetting, alt.bInterfaceClass,
                               alt.bInterfaceSubClass, alt.bInterfaceProtocol, {}};
            for (int e = 0; e < alt.bNumEndpoints; ++e)
                d.endpoints.push_back(UsbEndpointDesc{alt.endpoint[e].bEndpointAddress, alt.endpoint[e].bmAttributes,
                                                      alt.endpoint[e].wMaxPacketSize});
            out.push_back(std::move(d));
        }
    }
    return out;
}

} // namespace

// Walks the raw descriptor bytes, where each block starts with its length and type. Blocks of 9, 9
// and 7 bytes are visited at positions 0, 9 and 18; types other than interface and endpoint are
// stepped over.
std::vector<UsbInterfaceDesc> ParseConfigurationDescriptor(const uint8_t* bytes, size_t size)
{
    std::vector<UsbInterfaceDesc> out;
    size_t pos = 0;
    while (pos + 2 <= size)
    {
        const uint8_t length = bytes[pos];
        const uint8_t type = bytes[pos + 1];
        // A length below 2 cannot cover its own two-byte head, and a length of 0 would keep the
        // loop in place forever. A block that runs past the end stops the walk, and what was
        // parsed so far is returned.
        if (length < 2 || pos + length > size)
            break;
        const uint8_t* d = bytes + pos;
        // Endpoints belong to the interface descriptor before them, so one that precedes any
        // interface is dropped. The mask keeps the low eleven bits, the packet size: a field of
        // 0x1400 gives 0x400, or 1024 bytes.
        if (type == kDescriptorInterface && length >= 9)
            out.push_back(UsbInterfaceDesc{d[2], d[3], d[5], d[6], d[7], {}});
        else if (type == kDescriptorEndpoint && length >= 7 && !out.empty())
            out.back().endpoints.push_back(UsbEndpointDesc{d[2], d[3], uint16_t(LoadU16(d + 4) & 0x7FF)});
        pos += length;
    }
    return out;
}

// Takes the first still-image interface with both bulk directions, and the first endpoint of each
// kind in it. The interrupt endpoint is optional: it stays 0 when absent, which InterruptIn
// checks. `out` is left alone when nothing fits.
bool SelectPtpInterface(const std::vector<UsbInterfaceDesc>& interfaces, UsbPtpEndpoints& out)
{
    for (const UsbInterfaceDesc& i : interfaces)
    {
        if (i.interfaceClass != kClassStillImage || i.interfaceSubclass != 1 || i.interfaceProtocol != 1)
            continue;
        UsbPtpEndpoints e;
        e.interfaceNumber = i.number;
        e.alternate = i.alternate;
        for (const UsbEndpointDesc& ep : i.endpoints)
        {
            // Bit 7 of the address is the direction and the low two attribute bits are the kind:
            // address 0x81 with attributes 2 is a bulk endpoint towards the host, address 0x02 one
            // towards the device.
            const bool in = ep.address & 0x80;
            const uint8_t kind = ep.attributes & 3;
            if (kind == LIBUSB_TRANSFER_TYPE_BULK && in && !e.bulkIn)
            {
                e.bulkIn = ep.address;
                e.packetSize = ep.maxPacketSize ? ep.maxPacketSize : 512;
            }
            else if (kind == LIBUSB_TRANSFER_TYPE_BULK && !in && !e.bulkOut)
                e.bulkOut = ep.address;
            else if (kind == LIBUSB_TRANSFER_TYPE_INTERRUPT && in && !e.interruptIn)
                e.interruptIn = ep.address;
        }
        if (e.bulkIn && e.bulkOut)
        {
            out = e;
            return true;
        }
    }
    return false;
}

// Meant for error codes only. A positive byte count would fall into the default case and read as a
// lost device, so control transfer results are tested for r < 0 first.
short UsbResult(int error)
{
    switch (error)
    {
    case LIBUSB_SUCCESS:
        return 0;
    case LIBUSB_ERROR_TIMEOUT:
        return kCaptureTimedOut;
    case LIBUSB_ERROR_ACCESS:
        return kCaptureAccessDenied;
    case LIBUSB_ERROR_BUSY:
        return kCaptureBusy;
    case LIBUSB_ERROR_PIPE:
    case LIBUSB_ERROR_OVERFLOW:
        return kCaptureProtocolError;
    case LIBUSB_ERROR_INTERRUPTED:
        return kCaptureCancelled;
    default: // no device, I/O error, and the rest: the device is not usable any more
        return kCaptureDeviceGone;
    }
}

std::unique_ptr<UsbPtpTransport> UsbPtpTransport::Open(std::unique_ptr<UsbCalls> calls,
                                                       const UsbPtpEndpoints& endpoints, short& result)
{
    // Must come before the claim, which is when libusb detaches a kernel driver. The result is not
    // needed: if a driver still holds the interface, the claim reports it.
    calls->SetAutoDetachKernelDriver(true);
    // On failure `calls` is destroyed on return, and with LibusbCalls that closes the device.
    if (const int r = calls->ClaimInterface(endpoints.interfaceNumber); r != 0)
    {
        result = UsbResult(r);
        return nullptr;
    }
    // Setting 0 is the one in force by default, so only another one is requested, and only once
    // the interface is claimed.
    if (endpoints.alternate != 0)
        calls->SetAlternate(endpoints.interfaceNumber, endpoints.alternate);
    result = 0;
    return std::unique_ptr<UsbPtpTransport>(new UsbPtpTransport(std::move(calls), endpoints));
}

UsbPtpTransport::UsbPtpTransport(std::unique_ptr<UsbCalls> calls, const UsbPtpEndpoints& endpoints)
    : m_calls(std::move(calls)), m_endpoints(endpoints)
{
    if (m_endpoints.packetSize == 0)
        m_endpoints.packetSize = 512;
    m_stage.resize(size_t(m_endpoints.packetSize) * kStagePackets);
}

// The release runs in the body, before the members are destroyed, because it needs the device
// still open.
UsbPtpTransport::~UsbPtpTransport()
{
    m_calls->ReleaseInterface(m_endpoints.interfaceNumber);
}

bool UsbPtpTransport::BusesPresent()
{
    // libusb starts and lists nothing on a system without USB, as on one without a camera; the
    // kernel's device tree has a root hub ("usbN") for every bus.
    if (!Context())
        return false;
    std::error_code error;
    // The error_code forms make a missing or unreadable directory end the loop, giving false
    // instead of an exception. A name such as "usb1" matches, while "1-1.2" does not start with
    // "usb".
    for (std::filesystem::directory_iterator entry("/sys/bus/usb/devices", error), end; !error && entry != end;
         entry.increment(error))
        if (entry->path().filename().string().rfind("usb", 0) == 0)
            return true;
    return false;
}

std::vector<UsbDeviceCandidate> UsbPtpTransport::ListDevices()
{
    std::vector<UsbDeviceCandidate> out;
    libusb_context* context = Context();
    if (!context)
        return out;
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(context, &list);
    // A failed listing gives a negative count, so the loop does not run and `list` stays null.
    for (ssize_t i = 0; i < count; ++i)
    {
        libusb_device* device = list[i];
        libusb_config_descriptor* config = nullptr;
        // A device without an active configuration has no interfaces to offer and is skipped.
        if (libusb_get_active_config_descriptor(device, &config) != 0)
            continue;
        UsbPtpEndpoints endpoints;
        const bool still = SelectPtpInterface(InterfacesOf(*config), endpoints);
        libusb_free_config_descriptor(config);
        if (!still)
            continue;
        uint8_t ports[8];
        const int depth = libusb_get_port_numbers(device, ports, sizeof ports);
        // The key names the place and not the device: bus 3, port 1, then port 4 of a hub gives
        // "usb:3-1.4". The same port yields the same key as long as the bus number stays.
        std::string key = "usb:" + std::to_string(libusb_get_bus_number(device));
        for (int p = 0; p < depth; ++p)
            key += (p ? "." : "-") + std::to_string(ports[p]);
        // The extra reference keeps the device valid after the list is freed below, for as long as
        // any copy of the callback lives. Nothing is opened until the callback runs, so listing
        // needs no access rights to the device itself.
        std::shared_ptr<libusb_device> held(libusb_ref_device(device), libusb_unref_device);
        out.push_back(UsbDeviceCandidate{key, [held, endpoints](short& result) -> std::unique_ptr<PtpTransport> {
                                             libusb_device_handle* handle = nullptr;
                                             if (const int r = libusb_open(held.get(), &handle); r != 0)
                                             {
                                                 result = UsbResult(r);
                                                 return nullptr;
                                             }
                                             // From here the LibusbCalls object owns the handle,
                                             // so a failed claim inside Open closes it as well.
                                             return Open(std::make_unique<LibusbCalls>(handle), endpoints, result);
                                         }});
    }
    if (list)
        libusb_free_device_list(list, 1);
    return out;
}

// Moves up to `length` bytes in calls of at most kSliceMs, checking for a cancel before each one.
// The stall limit runs from the last byte moved and not from the start, so a long transfer may
// take any time while data keeps flowing.
short UsbPtpTransport::Transfer(uint8_t endpoint, uint8_t* data, size_t length, size_t& moved,
                                const TransferWait& wait)
{
    moved = 0;
    bool pipeCleared = false;
    auto lastProgress = Clock::now();
    for (;;)
    {
        if (CancelEpoch() != wait.cancelEpoch)
            return kCaptureCancelled;
        int transferred = 0;
        // libusb takes the length as an int. 1 << 30 fits in one and is a multiple of 512, so a
        // split read still asks for whole packets of that size.
        const int chunk = int(std::min<size_t>(length - moved, size_t(1) << 30));
        const int r = m_calls->BulkTransfer(endpoint, data ? data + moved : nullptr, chunk, transferred, kSliceMs);
        // Looked at before the result code, since a call that timed out may still have moved
        // bytes.
        if (transferred > 0)
        {
            moved += size_t(transferred);
            lastProgress = Clock::now();
        }
        // A short count ends the transfer successfully: asking for 16384 and getting 700 returns 0
        // with `moved` at 700.
        if (r == LIBUSB_SUCCESS)
        {
            // Whole and more to move: a transfer larger than one call carries.
            if (moved < length && transferred == chunk && chunk != 0)
                continue;
            return 0;
        }
        if (r == LIBUSB_ERROR_TIMEOUT)
        {
            // Everything arrived just as the slice ran out. Length 0 is excluded because `moved`
            // equals it from the start, even when the empty packet has not gone out.
            if (moved == length && length != 0)
                return 0;
            if (Clock::now() - lastProgress >= std::chrono::milliseconds(wait.stallMs))
                return kCaptureTimedOut;
            continue;
        }
        if (r == LIBUSB_ERROR_PIPE && !pipeCleared)
        {
            // A stalled endpoint is cleared once; a second stall is the device's answer.
            pipeCleared = true;
            m_calls->ClearHalt(endpoint);
            continue;
        }
        return UsbResult(r);
    }
}

short UsbPtpTransport::BulkOut(const uint8_t* data, size_t size, const TransferWait& wait)
{
    size_t moved = 0;
    if (const short r = Transfer(m_endpoints.bulkOut, const_cast<uint8_t*>(data), size, moved, wait); r != 0)
        return r;
    // The device sees the end of a transfer by a packet that is not full. With 512-byte packets,
    // 1000 bytes end in one of 488, while 1024 fill two exactly and need an empty packet after
    // them.
    if (size != 0 && size % m_endpoints.packetSize == 0)
        return Transfer(m_endpoints.bulkOut, nullptr, 0, moved, wait);
    return 0;
}

short UsbPtpTransport::BulkIn(uint8_t* data, size_t capacity, size_t& got, bool& ended, const TransferWait& wait)
{
    got = 0;
    ended = false;
    const size_t packet = m_endpoints.packetSize;
    // Staged bytes go first, whatever the capacity, or data would be returned out of order.
    if (m_stageBegin == m_stageEnd)
    {
        if (capacity >= packet)
        {
            // Whole packets go straight into the caller's area; a read never asks for less than a
            // packet, or the device's next packet would overflow it.
            const size_t ask = capacity - capacity % packet;
            size_t moved = 0;
            if (const short r = Transfer(m_endpoints.bulkIn, data, ask, moved, wait); r != 0)
                return r;
            got = moved;
            // With 512-byte packets and a capacity of 1300, `ask` is 1024. Receiving 700 ends the
            // transfer; receiving all 1024 leaves that open, and the next read decides, possibly
            // with an empty packet.
            ended = moved < ask || moved % packet != 0;
            return 0;
        }
        size_t moved = 0;
        if (const short r = Transfer(m_endpoints.bulkIn, m_stage.data(), m_stage.size(), moved, wait); r != 0)
            return r;
        m_stageBegin = 0;
        m_stageEnd = moved;
        // Worked out when the buffer is filled but reported only with its last byte, so a caller
        // taking 12 bytes of a staged 700 does not see the end too early.
        m_stageEndsTransfer = moved < m_stage.size() || moved % packet != 0;
        // An empty packet closes a transfer whose length was a whole number of packets.
        if (moved == 0)
        {
            ended = true;
            return 0;
        }
    }
    got = std::min(capacity, m_stageEnd - m_stageBegin);
    std::memcpy(data, m_stage.data() + m_stageBegin, got);
    m_stageBegin += got;
    ended = m_stageBegin == m_stageEnd && m_stageEndsTransfer;
    return 0;
}

short UsbPtpTransport::InterruptIn(uint8_t* data, size_t capacity, size_t& got, int timeoutMs)
{
    got = 0;
    if (!m_endpoints.interruptIn)
        return kCaptureNoDevice;
    int transferred = 0;
    // Waits one slice at most, so a longer `timeoutMs` can time out early and the caller has to
    // ask again. The lower bound of 1 matters because libusb takes 0 as no limit.
    const int r = m_calls->InterruptTransfer(m_endpoints.interruptIn, data, int(capacity), transferred,
                                             unsigned(std::clamp(timeoutMs, 1, int(kSliceMs))));
    got = size_t(std::max(transferred, 0));
    if (r == LIBUSB_SUCCESS)
        return 0;
    return UsbResult(r);
}

// Sends the cancel code in two bytes and the transaction id in four. Staged bytes belong to the
// abandoned transaction and are dropped even if the request fails; otherwise the next read would
// return them.
short UsbPtpTransport::ClassCancel(uint32_t transactionId)
{
    uint8_t payload[6];
    StoreU16(payload, kCancelCode);
    StoreU32(payload + 2, transactionId);
    const int r = m_calls->ControlTransfer(kRequestTypeClassOut, 0x64, 0, m_endpoints.interfaceNumber, payload,
                                           sizeof payload, kControlMs);
    m_stageBegin = m_stageEnd = 0;
    return r < 0 ? UsbResult(r) : short(0);
}

short UsbPtpTransport::ClassGetStatus(uint16_t& status)
{
    uint8_t reply[32] = {};
    const int r = m_calls->ControlTransfer(kRequestTypeClassIn, 0x67, 0, m_endpoints.interfaceNumber, reply,
                                           sizeof reply, kControlMs);
    if (r < 0)
        return UsbResult(r);
    // The status sits at offset 2 after a two-byte field, so a usable reply has at least 4 bytes;
    // anything after those is ignored.
    if (r < 4)
        return kCaptureProtocolError;
    status = LoadU16(reply + 2);
    return 0;
}

short UsbPtpTransport::ClassReset()
{
    // A reset has no payload. As with a cancel, whatever was staged is dropped whether or not the
    // request succeeds.
    const int r =
        m_calls->ControlTransfer(kRequestTypeClassOut, 0x66, 0, m_endpoints.interfaceNumber, nullptr, 0, kControlMs);
    m_stageBegin = m_stageEnd = 0;
    return r < 0 ? UsbResult(r) : short(0);
}

short UsbPtpTransport::ClearHalt()
{
    // Only a missing device counts as failure; other errors on one endpoint do not keep the other
    // from being cleared.
    for (uint8_t endpoint : {m_endpoints.bulkIn, m_endpoints.bulkOut})
        if (const int r = m_calls->ClearHalt(endpoint); r == LIBUSB_ERROR_NO_DEVICE)
            return kCaptureDeviceGone;
    return 0;
}

} // namespace plat::capture
