/*
 * Talks to the camera in pass-through blocks, each a fixed header followed by a data area.
 * SetHeader fills a block, SendMessage sends it through the test function or the capture service,
 * and the caller decodes the reply from the data area. Connect tries the listed cameras, and
 * ConnectDevice runs the connect phases with the version check and descriptor readings before the
 * last one. The device handle gates every transaction: Disconnect clears it first, cancels what is
 * still in flight, then closes the device. The free functions at the end forward to the process's
 * one link, or report no device without it.
 */
#include "PTPControlMac.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <thread>

#include "RcNotificationCenter.h"
#include "plat/capture/CaptureResults.h"

using plat::capture::kCaptureNoDevice;

// SendMessage does not read the record it is given, so common and polling transactions take the
// same way out.
const ICAMessageRecord g_msgPB_common{"common", 0x70617373, 0x64617461};
const ICAMessageRecord g_msgPB_Polling{"polling", 0x70617373, 0x64617461};

// Shared between threads: GetAllDevicePropValue updates it under PropValueListLock(), and readers
// take a snapshot with CopyPropValueList(). The update inserts or overwrites, so a code absent
// from a later reply keeps its earlier value.
std::map<unsigned long, unsigned long> g_mapPropValueList;
// CreateInstance sets this pointer and InitApp the global one below; the destructor clears
// whichever still names the object being destroyed.
PTPControlMac* PTPControlMac::m_pPTPCtrl = nullptr;
PTPControlMac* g_pPTPCtrl = nullptr;

namespace
{

// The data area starts this many bytes into a block, so every block is allocated as kHeader plus
// its data size.
constexpr std::size_t kHeader = plat::capture::kPassThroughHeaderSize;
constexpr std::size_t kPollData = 1024;
constexpr std::size_t kDescData = 1024;
// 100 MiB (100 × 1024 × 1024), allocated and freed again at once by CreateInstance as a test of
// available memory.
constexpr std::size_t kProbeBytes = 104857600;

constexpr std::uint32_t kOpConnect = 0x9201;
constexpr std::uint32_t kOpGetDeviceInfo = 0x9202;
constexpr std::uint32_t kOpGetPropDesc = 0x9203;
constexpr std::uint32_t kOpGetPropValue = 0x9204;
constexpr std::uint32_t kOpSetPropValue = 0x9205;
constexpr std::uint32_t kOpGetCtrlDesc = 0x9206;
constexpr std::uint32_t kOpSetControl = 0x9207;
constexpr std::uint32_t kOpGetAllExtDeviceProp = 0x9208;

// Guards the two replacements below. It is held only while they are read or set, never across a
// transaction.
std::mutex g_serviceLock;
plat::capture::ImageCaptureService* g_service = nullptr;
PassThroughFunction g_passThrough;

// Goes through memcpy, so p needs no alignment. 0x9201 is stored as the bytes 01 92 00 00 on any
// host.
void Store32(std::uint8_t* p, std::uint32_t value)
{
    value = NativeToLittleUint32(value);
    std::memcpy(p, &value, 4);
}

std::uint32_t Load32(const std::uint8_t* p)
{
    std::uint32_t value;
    std::memcpy(&value, p, 4);
    return LittleToNativeUint32(value);
}

std::uint16_t Load16(const std::uint8_t* p)
{
    std::uint16_t value;
    std::memcpy(&value, p, 2);
    return LittleToNativeUint16(value);
}

// Zeroes the block and sets the header of one operation.
void SetHeader(std::uint8_t* block, std::size_t blockSize, std::uint32_t operation,
               std::initializer_list<std::uint32_t> params, std::uint32_t outputs, bool dataIn, std::uint32_t dataSize,
               std::uint32_t flags = 0)
{
    // Clears the data area too, so a value to be sent must be stored after SetHeader, and a reply
    // area that nothing writes to reads as zeros.
    std::memset(block, 0, blockSize);
    Store32(block + plat::capture::kPassThroughCommand, operation);
    Store32(block + plat::capture::kPassThroughInputCount, static_cast<std::uint32_t>(params.size()));
    Store32(block + plat::capture::kPassThroughOutputCount, outputs);
    std::size_t i = 0;
    // Parameter i lands 4 × i bytes after the first slot: the third one (i = 2) is at +8.
    for (const std::uint32_t param : params)
        Store32(block + plat::capture::kPassThroughParams + 4 * i++, param);
    // 1 when the camera sends the data (the reading operations), 0 when the block carries a value
    // to it.
    Store32(block + plat::capture::kPassThroughDataUsage, dataIn ? 1 : 0);
    Store32(block + plat::capture::kPassThroughFlags, flags);
    Store32(block + plat::capture::kPassThroughDataSize, dataSize);
}

// A value of the type's width into the data area, little-endian; false for a type without a width.
bool StoreValue(std::uint8_t* data, PTP_DTC_DataType type, long value)
{
    // Signed and unsigned types share a path because only the low bytes are kept: -1 as INT16 is
    // stored as FF FF. The 8 and 16 byte types have width 0 and leave the data area untouched.
    switch (GetDataSize(type))
    {
    case 1:
        data[0] = static_cast<std::uint8_t>(value);
        return true;
    case 2:
    {
        const std::uint16_t v = NativeToLittleUint16(static_cast<std::uint16_t>(value));
        std::memcpy(data, &v, 2);
        return true;
    }
    case 4:
        Store32(data, static_cast<std::uint32_t>(value));
        return true;
    default:
        return false;
    }
}

// Four hex digits are a minimum, not a limit: code 0x5005 with value 2 gives "Code[5005]
// Value[0002]", while a value of -1 shows as ffffffff.
XpStringT<char> CodeValueText(unsigned long code, long value)
{
    XpStringT<char> text;
    text.Format("Code[%04x] Value[%04x]", static_cast<unsigned>(code), static_cast<unsigned>(value));
    return text;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------

std::mutex& PropValueListLock()
{
    // Built on the first call, which the language makes thread-safe, so the lock is usable
    // whatever the order in which the program's static objects are built.
    static std::mutex lock;
    return lock;
}

// The copy can be read without any lock. Do not call this with PropValueListLock() already held:
// the mutex is not recursive.
std::map<unsigned long, unsigned long> CopyPropValueList()
{
    std::lock_guard<std::mutex> lock(PropValueListLock());
    return g_mapPropValueList;
}

// Null brings back the shared service. The object is not owned here and must outlive every call
// that may still use it.
void SetCaptureServiceForTesting(plat::capture::ImageCaptureService* service)
{
    std::lock_guard<std::mutex> lock(g_serviceLock);
    g_service = service;
}

// An empty function sends transactions to the capture service again.
void SetPassThroughForTesting(PassThroughFunction passThrough)
{
    std::lock_guard<std::mutex> lock(g_serviceLock);
    g_passThrough = std::move(passThrough);
}

// The lock covers the choice only; the reference is used after it has been released.
plat::capture::ImageCaptureService& CaptureService()
{
    std::lock_guard<std::mutex> lock(g_serviceLock);
    return g_service != nullptr ? *g_service : plat::capture::ImageCaptureService::Shared();
}

// An empty list counts as a failure (1), so a result of 0 guarantees at least one device. A failed
// query leaves count at 0.
short GetICADeviceList(std::vector<ICAObjectInfo>& list, unsigned long& count)
{
    count = 0;
    const short result = CaptureService().GetDeviceList(list);
    if (result != 0)
        return result;
    count = list.size();
    return count == 0 ? 1 : 0;
}

bool IsDeviceACamera(const ICAObjectInfo& info)
{
    return info.objectType == plat::capture::kObjectTypeDevice && info.subtype == plat::capture::kSubtypeCamera;
}

short GetDeviceName(ICAObject object, char* buffer, std::size_t size)
{
    return CaptureService().GetDeviceName(object, buffer, size);
}

// Registered by RegisterEventNotification. Events are ignored; property values come from the poll
// instead.
void MyCompletion(plat::capture::DeviceRef, const plat::capture::PtpEvent&, void*)
{
}

// ---------------------------------------------------------------------------------------------------------

PTPControlMac* PTPControlMac::CreateInstance()
{
    // One link per process: later calls return the first. The pointer is a plain one, so the first
    // calls must not run on two threads at once.
    if (m_pPTPCtrl != nullptr)
        return m_pPTPCtrl;
    // Without room for a capture and its copies the program cannot work: it says so and quits.
    void* probe = ::operator new(kProbeBytes, std::nothrow);
    if (probe == nullptr)
        return nullptr;
    ::operator delete(probe);
    PTPControlMac* link = new (std::nothrow) PTPControlMac(true);
    if (link == nullptr)
        return nullptr;
    // The download block waits for the first transfer: zeroing 40 MiB would hold back the window.
    bool allocated = true;
    // The vector reports a lack of memory by an exception; it is turned into a null result, so
    // callers have one form of failure to check for.
    try
    {
        link->m_pollBlock.assign(kHeader + kPollData, 0);
    }
    catch (const std::exception&)
    {
        allocated = false;
    }
    if (!allocated)
    {
        // Runs the destructor and with it Release. m_pPTPCtrl is set only after this point, so a
        // link without its poll block is never handed out.
        delete link;
        return nullptr;
    }
    m_pPTPCtrl = link;
    return link;
}

// False means that CreateInstance found too little memory; g_pPTPCtrl is then null and the free
// functions answer kCaptureNoDevice.
bool InitApp()
{
    InitApplication();
    g_pPTPCtrl = PTPControlMac::CreateInstance();
    return g_pPTPCtrl != nullptr;
}

void FinalizeApp()
{
}

// Null before InitApp and after the link's destruction, so callers must check it.
PTPControlMac* GetPTPCtrl()
{
    return g_pPTPCtrl;
}

// Disconnects before taking either lock: a poll holds m_pollLock through its whole transaction,
// and Disconnect is what cancels that transaction. Each block is then freed under its own lock. A
// second call is harmless to the blocks, which matters because the destructor calls this again.
long PTPControlMac::Release()
{
    if (m_isConnected.load() || m_device.load() != 0)
        Disconnect();
    {
        std::lock_guard<std::mutex> lock(m_pollLock);
        // Swapping with an empty vector gives the memory back, which clear() need not do. The
        // empty block is also how a later poll knows to stop.
        std::vector<std::uint8_t>().swap(m_pollBlock);
    }
    {
        std::lock_guard<std::mutex> lock(m_downloadLock);
        m_imageBlock.reset();
        m_bufferCapacity = 0;
    }
    stopGAThread();
    return 0;
}

PTPControlMac::~PTPControlMac()
{
    Release();
    // Compared first, because a link deleted by CreateInstance before it was published must not
    // clear a pointer to another one.
    if (m_pPTPCtrl == this)
        m_pPTPCtrl = nullptr;
    if (g_pPTPCtrl == this)
        g_pPTPCtrl = nullptr;
}

short PTPControlMac::SendMessage([[maybe_unused]] const ICAMessageRecord& record, std::uint8_t* block,
                                 std::size_t size, std::size_t& received)
{
    // Set before the early return, so a caller never reads an old count after a failure.
    received = 0;
    // Counted before the device is read, so Disconnect, which clears the device first, sees every
    // transaction that could still use it.
    struct Use
    {
        // Counting in a constructor and destructor lowers the count on every way out, an exception
        // included; a count left raised would keep Disconnect waiting for ever.
        explicit Use(std::atomic<int>& count) : count(count) { ++count; }
        ~Use() { --count; }
        std::atomic<int>& count;
    } use(m_inFlight);
    // If Disconnect clears the handle before this load, it reads 0 and nothing is sent. If it
    // clears it afterwards, the count is already raised and Disconnect waits. Swapping the two
    // steps would open a gap between them.
    const ICAObject device = m_device.load();
    if (device == 0)
        return kCaptureNoDevice;
    PassThroughFunction passThrough;
    {
        std::lock_guard<std::mutex> lock(g_serviceLock);
        // Copied so that the lock is free during the call, and so that a replacement made
        // meanwhile does not destroy the function being run.
        passThrough = g_passThrough;
    }
    if (passThrough)
        return passThrough(device, block, size, received);
    return CaptureService().SendPassThrough(device, block, size, received);
}

// Sets the handle without opening a device or running the connect phases; 0 makes the link read as
// disconnected.
void PTPControlMac::AttachDeviceForTesting(ICAObject device)
{
    m_device = device;
    m_isConnected = device != 0;
}

// ---------------------------------------------------------------------------------------------------------
// Connecting

short PTPControlMac::Connect()
{
    // Reset on each attempt. It separates a camera that was there but refused from no camera at
    // all, which the result 1 alone does not tell.
    m_cameraDidNotAnswer = false;
    std::vector<ICAObjectInfo> list;
    unsigned long count = 0;
    short result = GetICADeviceList(list, count);
    if (result != 0)
    {
        m_device = 0;
        WriteLog(result, "Connect", __LINE__, "Failed to get device!");
        return result;
    }
    // The first camera to accept the connection is used; one that refuses only moves the search on
    // to the next device.
    for (unsigned long i = 0; i < count && i < list.size(); ++i)
    {
        if (!IsDeviceACamera(list[i]))
            continue;
        ICAObject object = list[i].ref;
        // Refused with a response code, busy or silent: a camera is there that did not answer. (1 is a
        // camera of another connectivity version; a device that cannot be opened is no camera found.)
        if (const short refused = ConnectDevice(object); refused != 0)
        {
            if (refused > 1 || refused == plat::capture::kCaptureTimedOut || refused == plat::capture::kCaptureBusy)
                m_cameraDidNotAnswer = true;
            continue;
        }
        m_isConnected = true;
        result = RegisterEventNotification();
        WriteLog(result, "Connect", __LINE__, "");
        return result;
    }
    // Reached when no listed device was a camera, or when each camera refused.
    WriteLog(1, "Connect", __LINE__, "");
    return 1;
}

short PTPControlMac::ConnectDevice(ICAObject& object)
{
    // Set before the first phase because SendMessage sends nothing while the handle is 0.
    m_device = object;
    std::uint8_t block[kHeader + 8];
    // Each phase hands back the two values the previous one returned: phase 1 sends {1, 0, 0},
    // phase 2 sends {2, a, b} with phase 1's reply, and phase 3 uses phase 2's.
    std::uint32_t a = 0;
    std::uint32_t b = 0;
    std::size_t received = 0;
    // The first two phases' results are not looked at: the third one decides.
    for (std::uint32_t phase = 1; phase <= 2; ++phase)
    {
        SetHeader(block, sizeof block, kOpConnect, {phase, a, b}, 2, true, 8, 1);
        SendMessage(g_msgPB_common, block, sizeof block, received);
        // After a send that failed without touching the block, both values are 0, since SetHeader
        // cleared it.
        a = Load32(block + kHeader);
        b = Load32(block + kHeader + 4);
    }
    // Both readings come before the last phase, so a camera of another version, or one whose
    // descriptors cannot be read, never receives phase 3.
    short result = GetDeviceInfo();
    if (result == 0)
        result = EnumDevicePropDesc();
    if (result == 0)
    {
        SetHeader(block, sizeof block, kOpConnect, {3, a, b}, 2, true, 8, 1);
        result = SendMessage(g_msgPB_common, block, sizeof block, received);
    }
    if (result == 0)
        return 0;
    WriteLog(result, "ConnectDevice", __LINE__, "Failed to connect!");
    // A camera that refused is let go, so another program may use it.
    m_device = 0;
    // The handle is already 0, so no new transaction can start on the device being closed.
    CaptureService().CloseDevice(object);
    return result;
}

short PTPControlMac::GetDeviceInfo()
{
    std::uint8_t block[kHeader + 128];
    SetHeader(block, sizeof block, kOpGetDeviceInfo, {101}, 1, true, 128);
    std::size_t received = 0;
    const short result = SendMessage(g_msgPB_common, block, sizeof block, received);
    if (result != 0)
    {
        WriteLog(result, "GetDeviceInfo", __LINE__, "Failed to getDeviceInfo!");
        return result;
    }
    m_connectivityVersion = Load16(block + kHeader);
    // Integer division, so only the hundreds count: 100 to 199 give 1 and pass, 200 gives 2 and is
    // refused. The refusal is 1, which Connect does not take for a camera that failed to answer.
    if (m_connectivityVersion / 100 > 1)
    {
        WriteLog(1, "GetDeviceInfo", __LINE__, "Wrong Connectivity Version!");
        return 1;
    }
    return 0;
}

short PTPControlMac::RegisterEventNotification()
{
    const short result = CaptureService().RegisterEventNotification(MyCompletion, this);
    if (result != 0)
        WriteLog(result, "RegisterEventNotification", __LINE__, "Failed to register event notification!");
    return result;
}

short PTPControlMac::Disconnect()
{
    // Taking and clearing the handle in one step means that of two simultaneous calls only one
    // gets it and closes the device.
    const ICAObject device = m_device.exchange(0);
    m_isConnected = false;
    if (device != 0)
    {
        plat::capture::ImageCaptureService& service = CaptureService();
        // A transaction that took the device before it was cleared is cancelled until it has returned;
        // each returns within the service's cancel time, and no new one can start.
        while (m_inFlight.load() > 0)
        {
            // Repeated, because a counted transaction may not have begun its transfer when the
            // first cancel arrives. Disconnect must not be called from inside a transaction: that
            // transaction's own count would never fall.
            service.CancelTransfers(device);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        service.CloseDevice(device);
    }
    WriteLog(0, "Disconnect", __LINE__, "");
    return 0;
}

bool PTPControlMac::IsIntervalEnabled()
{
    // Only version 100 depends on the stored setting; for any other version intervals are enabled.
    // Without an application object the answer for 100 is no.
    if (m_connectivityVersion.load() != 100)
        return true;
    RcApplication* application = GetApplication();
    return application != nullptr && application->LoadIntervalVersionControl() != 0;
}

// ---------------------------------------------------------------------------------------------------------
// Single values

short PTPControlMac::SetControlDevice(unsigned long code, PTP_DTC_DataType type, long value)
{
    const unsigned long width = GetDataSize(type);
    std::vector<std::uint8_t> block(kHeader + width);
    SetHeader(block.data(), block.size(), kOpSetControl, {static_cast<std::uint32_t>(code)}, 0, false,
              static_cast<std::uint32_t>(width));
    // Must follow SetHeader, which zeroes the data area.
    if (!StoreValue(block.data() + kHeader, type, value))
        WriteLog(1, "SetControlDevice", __LINE__, "Property data type error!");
    std::size_t received = 0;
    const short result = SendMessage(g_msgPB_common, block.data(), block.size(), received);
    WriteLog(result, "SetControlDevice", __LINE__, CodeValueText(code, value));
    return result;
}

// The same steps as SetControlDevice with the property operation; the result is logged with code
// and value whether or not the camera accepted it.
short PTPControlMac::SetDevicePropertyValue(unsigned long code, PTP_DTC_DataType type, long value)
{
    const unsigned long width = GetDataSize(type);
    std::vector<std::uint8_t> block(kHeader + width);
    SetHeader(block.data(), block.size(), kOpSetPropValue, {static_cast<std::uint32_t>(code)}, 0, false,
              static_cast<std::uint32_t>(width));
    if (!StoreValue(block.data() + kHeader, type, value))
        WriteLog(1, "SetDevicePropertyValue", __LINE__, "Property data type error!");
    std::size_t received = 0;
    const short result = SendMessage(g_msgPB_common, block.data(), block.size(), received);
    WriteLog(result, "SetDevicePropertyValue", __LINE__, CodeValueText(code, value));
    return result;
}

// A failed transaction returns its result and leaves value as it was.
short PTPControlMac::GetDevicePropertyValue(unsigned long code, PTP_DTC_DataType type, long& value)
{
    const unsigned long width = GetDataSize(type);
    std::vector<std::uint8_t> block(kHeader + width);
    SetHeader(block.data(), block.size(), kOpGetPropValue, {static_cast<std::uint32_t>(code)}, 1, true,
              static_cast<std::uint32_t>(width));
    std::size_t received = 0;
    const short result = SendMessage(g_msgPB_common, block.data(), block.size(), received);
    if (result != 0)
    {
        WriteLog(result, "GetDevicePropertyValue", __LINE__, "");
        return result;
    }
    const std::uint8_t* data = block.data() + kHeader;
    // One and two byte values are widened without a sign, whatever the type says: an INT16 of -1
    // arrives as 65535.
    switch (width)
    {
    case 1:
        value = data[0];
        break;
    case 2:
        value = Load16(data);
        break;
    case 4:
        value = static_cast<long>(Load32(data));
        break;
    default:
        WriteLog(1, "GetDevicePropertyValue", __LINE__, "Property data type error!");
        break;
    }
    WriteLog(0, "GetDevicePropertyValue", __LINE__, CodeValueText(code, value));
    return 0;
}

// ---------------------------------------------------------------------------------------------------------
// Descriptors and the poll

short PTPControlMac::GetDescDataBlock(unsigned long operation, unsigned long code, unsigned char* dst,
                                      unsigned long len, unsigned long* received)
{
    // received may be null; otherwise it is 0 after any failure.
    if (received != nullptr)
        *received = 0;
    std::vector<std::uint8_t> block;
    try
    {
        block.resize(kHeader + len);
    }
    catch (const std::exception&)
    {
        // Observers run at once on this thread, before the failure is returned.
        RcNotificationCenter::Default().Post("lowMemory");
        return 1;
    }
    SetHeader(block.data(), block.size(), static_cast<std::uint32_t>(operation), {static_cast<std::uint32_t>(code)},
              1, true, static_cast<std::uint32_t>(len));
    std::size_t got = 0;
    const short result = SendMessage(g_msgPB_common, block.data(), block.size(), got);
    if (result != 0)
    {
        WriteLog(result, "GetDescDataBlock", __LINE__, "Failed to get devicePropDesc!");
        return result;
    }
    // dst must have room for len bytes whatever the camera sent: all of them are copied, and only
    // the received count tells how many belong to the reply.
    std::memcpy(dst, block.data() + kHeader, len);
    if (received != nullptr)
        *received = std::min<unsigned long>(got, len);
    return 0;
}

// The property readers take the form as an enumeration whatever its flag says; the control readers
// read the flag. Every value read lies within the bytes the camera sent.
short PTPControlMac::ReadDescriptor(unsigned long operation, unsigned long code, unsigned width, bool control,
                                    std::vector<unsigned long>& values)
{
    // Cleared first, so values from an earlier camera do not survive a failed reading.
    values.clear();
    std::vector<unsigned char> buffer;
    try
    {
        buffer.resize(kDescData);
    }
    catch (const std::exception&)
    {
        RcNotificationCenter::Default().Post("lowMemory");
        return 1;
    }
    unsigned long received = 0;
    const short result = GetDescDataBlock(operation, code, buffer.data(), kDescData, &received);
    if (result != 0)
    {
        XpStringT<char> message;
        message.Format("Failed to GetDevicePropDesc for prop:%x!", static_cast<unsigned>(code));
        WriteLog(result, "EnumDesc", __LINE__, message);
        return result;
    }
    // Fields before the form: code, type, get/set, then default and current value of `width` bytes.
    const std::size_t formFlag = 5 + 2 * static_cast<std::size_t>(width);
    // The 5 bytes are code (2), type (2) and get/set (1). With width 1 the form flag is at 7 and
    // the enumeration's count at 8; with width 2 they are at 9 and 10.
    if (!control)
    {
        if (!ReadDescEnumeration(buffer.data(), received, formFlag + 1, width, values))
        {
            WriteLog(1, "EnumPropDesc", __LINE__, "");
            return 1;
        }
        return 0;
    }
    // A flag that is neither range nor enumeration and a form running past the reply are logged
    // differently, but both return 1.
    switch (ReadCtrlDescForm(buffer.data(), received, formFlag, width, values))
    {
    case 0:
        return 0;
    case 1:
        WriteLog(1, "EnumCtrlDesc", __LINE__, "Form flag error!");
        return 1;
    default:
        WriteLog(1, "EnumCtrlDesc", __LINE__, "");
        return 1;
    }
}

// The list is read one byte per value, so narrowing it loses nothing. values is replaced even on
// failure.
short PTPControlMac::EnumPropDescUINT8(unsigned long code, std::vector<unsigned char>& values)
{
    std::vector<unsigned long> read;
    const short result = ReadDescriptor(kOpGetPropDesc, code, 1, false, read);
    values.assign(read.begin(), read.end());
    return result;
}

short PTPControlMac::EnumPropDescUINT16(unsigned long code, std::vector<unsigned short>& values)
{
    std::vector<unsigned long> read;
    const short result = ReadDescriptor(kOpGetPropDesc, code, 2, false, read);
    values.assign(read.begin(), read.end());
    return result;
}

short PTPControlMac::EnumCtrlDescUINT8(unsigned long code, std::vector<unsigned char>& values)
{
    std::vector<unsigned long> read;
    const short result = ReadDescriptor(kOpGetCtrlDesc, code, 1, true, read);
    values.assign(read.begin(), read.end());
    return result;
}

// A range form is expanded into single values: minimum 2500, maximum 2700 and step 100 give 2500,
// 2600 and 2700.
short PTPControlMac::EnumCtrlDescUINT16(unsigned long code, std::vector<unsigned short>& values)
{
    std::vector<unsigned long> read;
    const short result = ReadDescriptor(kOpGetCtrlDesc, code, 2, true, read);
    values.assign(read.begin(), read.end());
    return result;
}

short PTPControlMac::EnumDevicePropDesc()
{
    // All ten are read even when one fails; the colour filter's failure does not count.
    bool failed = false;
    // The |= operator evaluates its right side every time; writing failed || ... instead would
    // skip the remaining readings after the first failure.
    failed |= EnumPropDescUINT16(0x5005, m_enumWhiteBalance) != 0;
    failed |= EnumPropDescUINT16(0x5013, m_enumDriveMode) != 0;
    failed |= EnumCtrlDescUINT16(0xD20F, m_enumColorTemp) != 0;
    EnumCtrlDescUINT8(0xD210, m_enumCCFilter);
    failed |= EnumPropDescUINT16(0xD200, m_enumSecondCompensation) != 0;
    failed |= EnumPropDescUINT16(0xD216, m_enumISO) != 0;
    failed |= EnumPropDescUINT8(0xD201, m_enumTRE) != 0;
    failed |= EnumPropDescUINT8(0x5004, m_enumCompressionSetting) != 0;
    failed |= EnumPropDescUINT8(0xD203, m_enumImageSize) != 0;
    failed |= EnumPropDescUINT8(0xD211, m_enumAspectRatio) != 0;
    // A 1 here makes ConnectDevice let the camera go.
    return failed ? 1 : 0;
}

short PTPControlMac::GetAllDevicePropValue(std::map<unsigned long, unsigned long>& map)
{
    // Held through the transaction and the walk, since both use the one poll block, which Release
    // may free.
    std::lock_guard<std::mutex> lock(m_pollLock);
    short result = kCaptureNoDevice;
    std::size_t received = 0;
    // The block is empty once Release has run; the poll then fails with kCaptureNoDevice.
    if (!m_pollBlock.empty())
    {
        SetHeader(m_pollBlock.data(), m_pollBlock.size(), kOpGetAllExtDeviceProp, {}, 1, true, kPollData);
        result = SendMessage(g_msgPB_Polling, m_pollBlock.data(), m_pollBlock.size(), received);
    }
    if (result != 0)
    {
        WriteLog(result, "GetAllDevicePropValue", __LINE__, "Failed on PTP_OC_VEXOGetAllExtDeviceProp");
        return result;
    }
    PtpWalkResult walk;
    {
        // Locked only when the target is the shared map, and only for the walk, so readers of the
        // map never wait for the camera. The order is m_pollLock first, then this lock.
        std::unique_lock<std::mutex> mapLock(PropValueListLock(), std::defer_lock);
        if (&map == &g_mapPropValueList)
            mapLock.lock();
        // The smaller of the two sizes keeps the walk inside the block even if a larger count is
        // reported.
        walk = WalkAllDevicePropValues(m_pollBlock.data() + kHeader, std::min(received, kPollData), map);
    }
    for (unsigned long i = 0; i < walk.unsupported; ++i)
        WriteLog(1, "GetAllDevicePropValue", __LINE__, "Property data type unsupported!");
    // A cut-off reply is only logged: the poll still succeeds.
    if (walk.truncated)
        WriteLog(1, "GetAllDevicePropValue", __LINE__, "Property records run past the reply!");
    return 0;
}

// ---------------------------------------------------------------------------------------------------------
// The free forms act on the process's link.

short GetAllDevicePropValue(std::map<unsigned long, unsigned long>& map)
{
    PTPControlMac* link = GetPTPCtrl();
    if (link == nullptr)
        return kCaptureNoDevice;
    return link->GetAllDevicePropValue(map);
}

// Does not tell the caller how many bytes of dst the camera sent.
short GetDescDataBlock(unsigned long operation, unsigned long code, unsigned char* dst, unsigned long len)
{
    PTPControlMac* link = GetPTPCtrl();
    return link == nullptr ? kCaptureNoDevice : link->GetDescDataBlock(operation, code, dst, len);
}

// Without a link values is left untouched, whereas the link's own method replaces it even on
// failure; the three functions below do the same.
short EnumPropDescUINT8(unsigned long code, std::vector<unsigned char>& values)
{
    PTPControlMac* link = GetPTPCtrl();
    return link == nullptr ? kCaptureNoDevice : link->EnumPropDescUINT8(code, values);
}

short EnumPropDescUINT16(unsigned long code, std::vector<unsigned short>& values)
{
    PTPControlMac* link = GetPTPCtrl();
    return link == nullptr ? kCaptureNoDevice : link->EnumPropDescUINT16(code, values);
}

short EnumCtrlDescUINT8(unsigned long code, std::vector<unsigned char>& values)
{
    PTPControlMac* link = GetPTPCtrl();
    return link == nullptr ? kCaptureNoDevice : link->EnumCtrlDescUINT8(code, values);
}

short EnumCtrlDescUINT16(unsigned long code, std::vector<unsigned short>& values)
{
    PTPControlMac* link = GetPTPCtrl();
    return link == nullptr ? kCaptureNoDevice : link->EnumCtrlDescUINT16(code, values);
}

// Runs the connect phases only; marking the link connected and registering for events is done by
// Connect.
short ConnectDevice(ICAObject& object)
{
    PTPControlMac* link = GetPTPCtrl();
    return link == nullptr ? kCaptureNoDevice : link->ConnectDevice(object);
}

short GetDeviceInfo()
{
    PTPControlMac* link = GetPTPCtrl();
    return link == nullptr ? kCaptureNoDevice : link->GetDeviceInfo();
}

short RegisterEventNotification()
{
    PTPControlMac* link = GetPTPCtrl();
    return link == nullptr ? kCaptureNoDevice : link->RegisterEventNotification();
}
