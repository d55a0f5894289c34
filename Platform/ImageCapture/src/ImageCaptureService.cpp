/*
 * Keeps a list of cameras, USB or socket, and runs PTP transactions on them for callers who hold
 * only a numeric ref. A ref is looked up under the service lock, the device is connected on first
 * use, and the operation then runs on the device's shared session. Events travel the other way,
 * from the session through Deliver to the one registered callback. Locks nest in the order
 * openMutex, m_mutex, sessionMutex, so openMutex must not be taken while m_mutex is held. The free
 * functions at the end forward to one process-wide instance.
 */
#include "plat/capture/ImageCaptureService.h"

#include "plat/capture/CaptureResults.h"
#include "plat/capture/SocketPtpTransport.h"
#include "plat/capture/UsbPtpTransport.h"

#include <algorithm>
#include <cstring>

namespace plat::capture
{

// Builds the request that SendPassThrough reads: a zeroed header followed by dataSize bytes, which
// the caller fills for an outgoing transfer or receives into for an incoming one. Parameters
// beyond kPassThroughMaxParams are dropped without an error, and the stored count is the reduced
// one.
std::vector<uint8_t> MakePassThroughBlock(uint32_t code, const std::vector<uint32_t>& params, uint32_t outputs,
                                          bool dataIn, uint32_t dataSize)
{
    std::vector<uint8_t> block(kPassThroughHeaderSize + size_t(dataSize), 0);
    StoreU32(&block[kPassThroughCommand], code);
    const size_t count = std::min<size_t>(params.size(), kPassThroughMaxParams);
    StoreU32(&block[kPassThroughInputCount], uint32_t(count));
    StoreU32(&block[kPassThroughOutputCount], outputs);
    for (size_t i = 0; i < count; ++i)
        StoreU32(&block[kPassThroughParams + 4 * i], params[i]);
    StoreU32(&block[kPassThroughDataUsage], dataIn ? 1 : 0);
    StoreU32(&block[kPassThroughDataSize], dataSize);
    return block;
}

// One entry in the service's list. It is held by shared_ptr, so a caller that has found it can go
// on using it after m_mutex is released. The entry outlives its session: CloseDevice clears the
// session but leaves key, opener and name, so the same ref can be opened again.
struct ImageCaptureService::Device
{
    DeviceRef ref = 0;
    std::string key;
    TransportOpener opener;
    bool usb = false;

    // Opening and closing are one at a time; transactions serialise in the session itself.
    std::mutex openMutex;
    std::mutex sessionMutex; // guards the pointer only
    std::shared_ptr<PtpSession> session;
    bool sessionOpen = false; // under openMutex
    std::string name;         // under openMutex

    // Returns a copy of the pointer, so the session stays alive for a running transaction even if
    // CloseDevice clears the field meanwhile.
    std::shared_ptr<PtpSession> Session()
    {
        std::lock_guard lock(sessionMutex);
        return session;
    }
    void SetSession(std::shared_ptr<PtpSession> s)
    {
        std::lock_guard lock(sessionMutex);
        session = std::move(s);
    }
};

ImageCaptureService::ImageCaptureService() = default;

ImageCaptureService::~ImageCaptureService()
{
    // Refs are gathered first and closed after the lock is released, because CloseDevice takes
    // m_mutex again through Find and std::mutex is not recursive. Closing here also stops the
    // event handlers, which hold a raw pointer to this service.
    std::vector<DeviceRef> refs;
    {
        std::lock_guard lock(m_mutex);
        for (auto& d : m_devices)
            refs.push_back(d->ref);
    }
    for (DeviceRef ref : refs)
        CloseDevice(ref);
}

ImageCaptureService& ImageCaptureService::Shared()
{
    static ImageCaptureService service;
    return service;
}

void ImageCaptureService::SetUsbEnabled(bool enabled)
{
    std::lock_guard lock(m_mutex);
    m_usb = enabled;
}

void ImageCaptureService::SetStallLimit(int ms)
{
    std::vector<std::shared_ptr<Device>> devices;
    {
        std::lock_guard lock(m_mutex);
        // Zero or a negative value selects the default. The stored value is what Open gives to
        // sessions created later; the loop below reaches those that already exist.
        m_stallMs = ms > 0 ? ms : PtpSession::kDefaultStallMs;
        devices = m_devices;
    }
    for (auto& d : devices)
        if (auto s = d->Session())
            s->SetStallLimit(ms);
}

// Only records the device; the opener runs when Open first needs a transport. Keys are not
// compared here, so adding the same key twice yields two refs.
DeviceRef ImageCaptureService::AddDevice(const std::string& key, TransportOpener opener)
{
    auto device = std::make_shared<Device>();
    device->key = key;
    device->opener = std::move(opener);
    std::lock_guard lock(m_mutex);
    device->ref = m_nextRef++;
    m_devices.push_back(device);
    return device->ref;
}

DeviceRef ImageCaptureService::AddSimulatedCamera(const std::string& socketPath)
{
    // The path is captured by value because the opener runs long after the caller's string may be
    // gone.
    return AddDevice("socket:" + socketPath, [socketPath](short& result) -> std::unique_ptr<PtpTransport> {
        return SocketPtpTransport::Connect(socketPath, result);
    });
}

short ImageCaptureService::GetDeviceList(std::vector<CaptureDevice>& devices)
{
    devices.clear();
    bool usb = false;
    {
        // The flag is copied so that the USB scan below runs without m_mutex, leaving other calls
        // free to proceed.
        std::lock_guard lock(m_mutex);
        usb = m_usb;
    }
    // USB devices come and go: the list is made afresh; a device already known keeps its ref.
    std::vector<UsbDeviceCandidate> found;
    if (usb)
        found = UsbPtpTransport::ListDevices();
    std::lock_guard lock(m_mutex);
    for (UsbDeviceCandidate& candidate : found)
    {
        const bool known = std::any_of(m_devices.begin(), m_devices.end(),
                                       [&](const auto& d) { return d->usb && d->key == candidate.key; });
        if (known)
            continue;
        auto device = std::make_shared<Device>();
        device->key = candidate.key;
        device->opener = std::move(candidate.opener);
        device->usb = true;
        device->ref = m_nextRef++;
        m_devices.push_back(device);
    }
    for (const auto& d : m_devices)
    {
        // An unplugged USB device is left out of the result, but its entry stays, so its ref still
        // resolves. While it has a session it is still listed, which lets the caller see the ref
        // and close it. Socket devices are listed regardless of the scan.
        if (d->usb && std::none_of(found.begin(), found.end(), [&](const auto& c) { return c.key == d->key; }) &&
            !d->Session())
            continue;
        devices.push_back(CaptureDevice{d->ref, kObjectTypeDevice, kSubtypeCamera});
    }
    return 0;
}

std::shared_ptr<ImageCaptureService::Device> ImageCaptureService::Find(DeviceRef device)
{
    std::lock_guard lock(m_mutex);
    for (auto& d : m_devices)
        if (d->ref == device)
            return d;
    return nullptr;
}

std::shared_ptr<PtpSession> ImageCaptureService::SessionOf(DeviceRef device)
{
    auto d = Find(device);
    return d ? d->Session() : nullptr;
}

void ImageCaptureService::Deliver(DeviceRef device, const PtpEvent& event)
{
    // Callback and reference are copied together under the lock and used outside it, so the
    // callback may itself call functions that take m_mutex. A call already past the copy still
    // uses the old pair after a new registration.
    CaptureEventCallback callback;
    void* reference = nullptr;
    {
        std::lock_guard lock(m_mutex);
        callback = m_callback;
        reference = m_reference;
    }
    if (callback)
        callback(device, event, reference);
}

// Called with device.openMutex held.
short ImageCaptureService::Open(Device& device, bool withSession)
{
    std::shared_ptr<PtpSession> session = device.Session();
    // A device gone stays gone for this ref until it is closed; a new plug gets a new ref.
    if (session && session->IsGone())
        return kCaptureDeviceGone;
    if (!session)
    {
        // Starts as an error so that a missing opener, or one that fails without setting a result,
        // is still reported. A null transport never returns 0, and callers rely on that when they
        // use the session after success.
        short result = kCaptureNoDevice;
        std::unique_ptr<PtpTransport> transport = device.opener ? device.opener(result) : nullptr;
        if (!transport)
            return result ? result : kCaptureNoDevice;
        session = std::make_shared<PtpSession>(std::move(transport));
        {
            std::lock_guard lock(m_mutex);
            session->SetStallLimit(m_stallMs);
        }
        // Stored before OpenSession is tried. If that fails, the connection is kept with
        // sessionOpen false, and the next call retries only the session step.
        device.SetSession(session);
        device.sessionOpen = false;
    }
    if (!withSession || device.sessionOpen)
        return 0;

    PtpOperation open;
    open.code = kPtpOpenSession;
    open.params[0] = 1;
    open.paramCount = 1;
    short r = session->Transact(open);
    // Transact returns a short, so the response code is narrowed the same way before comparing.
    if (r == short(kPtpResponseSessionAlreadyOpen))
    {
        // Left open by an earlier program: close it and start ours.
        PtpOperation close;
        close.code = kPtpCloseSession;
        session->Transact(close);
        r = session->Transact(open);
    }
    if (r != 0)
        return r;
    device.sessionOpen = true;
    const DeviceRef ref = device.ref;
    // Events start only once the session is open. The handler captures the ref rather than the
    // Device, so session and device do not keep each other alive.
    session->StartEvents([this, ref](const PtpEvent& event) { Deliver(ref, event); });
    return 0;
}

short ImageCaptureService::GetDeviceName(DeviceRef ref, char* buffer, size_t size)
{
    auto device = Find(ref);
    if (!device)
        return kCaptureNoDevice;
    if (!buffer || size == 0)
        return kCaptureOverflow;
    std::string name;
    {
        std::lock_guard lock(device->openMutex);
        if (device->name.empty())
        {
            // No session is requested, since PTP allows GetDeviceInfo outside one. The name is
            // then kept for the life of the entry, so later calls need no camera; an empty name is
            // asked for again.
            if (const short r = Open(*device, false); r != 0)
                return r;
            // A data area the size any real DeviceInfo fits in; the camera's counts choose nothing.
            std::vector<uint8_t> data(64 * 1024);
            PtpOperation op;
            op.code = kPtpGetDeviceInfo;
            op.phase = PtpDataPhase::in;
            op.data = data.data();
            op.dataSize = data.size();
            if (const short r = device->Session()->Transact(op); r != 0)
                return r;
            PtpDeviceInfo info;
            if (const short r = ParseDeviceInfo(data.data(), op.received, info); r != 0)
                return r;
            device->name = info.manufacturer.empty() ? info.model : info.manufacturer + " " + info.model;
        }
        name = device->name;
    }
    // One byte is kept for the terminator, and a cut name still returns 0. With size 8 and the
    // name "ABCDEFGHIJ", n is 7 and the buffer holds "ABCDEFG".
    const size_t n = std::min(name.size(), size - 1);
    std::memcpy(buffer, name.data(), n);
    buffer[n] = '\0';
    return 0;
}

// Runs the request in place: data moves directly to or from the caller's block, which must stay
// valid until this returns. The result code and response parameters are written back into the same
// header.
short ImageCaptureService::SendPassThrough(DeviceRef ref, uint8_t* block, size_t blockSize, size_t& received)
{
    received = 0;
    if (!block || blockSize < kPassThroughHeaderSize)
        return kCaptureProtocolError;
    const uint32_t dataSize = LoadU32(block + kPassThroughDataSize);
    const uint32_t inputCount = LoadU32(block + kPassThroughInputCount);
    const uint32_t outputCount = LoadU32(block + kPassThroughOutputCount);
    // The subtraction cannot wrap because the header size was checked above. A block with 512
    // bytes after its header accepts a dataSize of 512 and refuses 513.
    if (dataSize > blockSize - kPassThroughHeaderSize)
        return kCaptureOverflow;
    if (inputCount > uint32_t(kPassThroughMaxParams))
        return kCaptureProtocolError;
    auto device = Find(ref);
    if (!device)
        return kCaptureNoDevice;
    // openMutex is held only while opening. The transaction runs on the copied pointer, so a long
    // transfer does not block other calls that need openMutex.
    std::shared_ptr<PtpSession> session;
    {
        std::lock_guard lock(device->openMutex);
        if (const short r = Open(*device, true); r != 0)
            return r;
        session = device->Session();
    }
    if (!session)
        return kCaptureNoDevice;

    PtpOperation op;
    // Only the low 16 bits of the command are used: 0x00011001 is sent as 0x1001.
    op.code = uint16_t(LoadU32(block + kPassThroughCommand));
    op.paramCount = int(inputCount);
    for (int i = 0; i < op.paramCount; ++i)
        op.params[i] = LoadU32(block + kPassThroughParams + 4 * size_t(i));
    // Usage 1 means data comes in, even with a size of 0. Any other value means data goes out if
    // there is some, and otherwise the phase keeps its default.
    const uint32_t usage = LoadU32(block + kPassThroughDataUsage);
    if (usage == 1)
        op.phase = PtpDataPhase::in;
    else if (dataSize != 0)
        op.phase = PtpDataPhase::out;
    op.data = block + kPassThroughHeaderSize;
    op.dataSize = dataSize;
    op.discardData = op.phase == PtpDataPhase::in && (LoadU32(block + kPassThroughFlags) & kPassThroughFlagDiscardData);
    const short result = session->Transact(op);
    received = op.received;
    StoreU32(block + kPassThroughResult, op.responseCode);
    // Response parameters overwrite the input ones, so a request must be refilled before it is
    // sent again. With three asked for and one returned, the first slot gets the value and the
    // other two get 0. A response code of 0 leaves the inputs untouched.
    if (op.responseCode)
    {
        const int asked = int(std::min<uint32_t>(outputCount, kPassThroughMaxParams));
        for (int i = 0; i < asked; ++i)
            StoreU32(block + kPassThroughParams + 4 * size_t(i), i < op.responseParamCount ? op.responseParams[i] : 0);
    }
    return result;
}

short ImageCaptureService::RegisterEventNotification(CaptureEventCallback callback, void* reference)
{
    std::lock_guard lock(m_mutex);
    m_callback = std::move(callback);
    m_reference = reference;
    return 0;
}

short ImageCaptureService::CancelTransfers(DeviceRef ref)
{
    auto device = Find(ref);
    if (!device)
        return kCaptureNoDevice;
    // Works without openMutex, so it can reach a session while another thread holds that lock.
    // With no session there is nothing to cancel and the call succeeds.
    if (auto session = device->Session())
        session->Cancel();
    return 0;
}

short ImageCaptureService::CloseDevice(DeviceRef ref)
{
    auto device = Find(ref);
    if (!device)
        return kCaptureNoDevice;
    // Cancel comes before the lock because GetDeviceName and Open run transactions while holding
    // openMutex, and closing would otherwise have to wait for them.
    if (auto session = device->Session())
        session->Cancel();
    std::lock_guard lock(device->openMutex);
    std::shared_ptr<PtpSession> session = device->Session();
    if (!session)
        return 0;
    if (device->sessionOpen && !session->IsGone())
    {
        PtpOperation close;
        close.code = kPtpCloseSession;
        close.stallMs = 1000;
        // The result is ignored, as the local state is torn down either way. A device that is gone
        // is not asked at all.
        session->Transact(close);
    }
    session->StopEvents();
    device->SetSession(nullptr);
    device->sessionOpen = false;
    return 0;
}

// These wrappers all use Shared(). Refs are numbered per service object, so one obtained from
// another instance must not be passed here.
short GetDeviceList(std::vector<CaptureDevice>& devices)
{
    return ImageCaptureService::Shared().GetDeviceList(devices);
}

short GetDeviceName(DeviceRef device, char* buffer, size_t size)
{
    return ImageCaptureService::Shared().GetDeviceName(device, buffer, size);
}

short SendPassThrough(DeviceRef device, uint8_t* block, size_t blockSize, size_t& received)
{
    return ImageCaptureService::Shared().SendPassThrough(device, block, blockSize, received);
}

short RegisterEventNotification(CaptureEventCallback callback, void* reference)
{
    return ImageCaptureService::Shared().RegisterEventNotification(std::move(callback), reference);
}

short CancelTransfers(DeviceRef device)
{
    return ImageCaptureService::Shared().CancelTransfers(device);
}

short CloseDevice(DeviceRef device)
{
    return ImageCaptureService::Shared().CloseDevice(device);
}

DeviceRef AddSimulatedCamera(const std::string& socketPath)
{
    return ImageCaptureService::Shared().AddSimulatedCamera(socketPath);
}

} // namespace plat::capture
