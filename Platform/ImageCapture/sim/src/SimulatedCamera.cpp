/*
 * Answers PTP transactions one at a time on a thread of its own and can break a chosen phase on
 * request. Serve reads a command, Handle takes the pending fault and any data-out phase, Dispatch
 * works out the answer under m_mutex, and SendDataIn and SendResponse put it on the link. The
 * link's generation is read once per transaction and handed to each send, so a cancelled
 * transaction stops instead of running into the next one. m_mutex is not recursive: helpers such
 * as Find, Step and AllValues expect it held, while Release and DeviceInfoBytes take it
 * themselves.
 */
#include "plat/capture/SimulatedCamera.h"

#include "plat/capture/CaptureResults.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace plat::capture
{

namespace
{

using Clock = std::chrono::steady_clock;

constexpr uint16_t kRespGeneralError = 0x2002;
constexpr uint16_t kRespSessionNotOpen = 0x2003;
constexpr uint16_t kRespOperationNotSupported = 0x2005;
constexpr uint16_t kRespInvalidObjectHandle = 0x2009;
constexpr uint16_t kRespDevicePropNotSupported = 0x200A;
constexpr uint16_t kRespInvalidParameter = 0x201D;

constexpr uint16_t kTypeInt8 = 1, kTypeUint8 = 2, kTypeInt16 = 3, kTypeUint16 = 4, kTypeUint32 = 6;

constexpr uint32_t kHandshakeA = 0x52454D31;
constexpr uint32_t kHandshakeB = 0x00000064;

// Bytes taken by a value of a PTP data type code. Codes come in signed and unsigned pairs of one
// width, so 3 and 4 both give 2. An unknown code gives 0, which makes AppendValue write nothing
// and ReadValue return 0.
size_t WidthOf(uint16_t type)
{
    switch (type)
    {
    case 1:
    case 2:
        return 1;
    case 3:
    case 4:
        return 2;
    case 5:
    case 6:
        return 4;
    case 7:
    case 8:
        return 8;
    case 9:
    case 10:
        return 16;
    default:
        return 0;
    }
}

// Writes the low bytes of the value, lowest first. As a two-byte type, -3000 is 0xF448 and goes
// out as 48 F4.
void AppendValue(std::vector<uint8_t>& out, uint16_t type, int64_t value)
{
    const size_t width = WidthOf(type);
    // Shifting a 64-bit value by 64 or more is undefined, so the upper half of a 16-byte type is
    // written as zeros.
    for (size_t i = 0; i < width; ++i)
        out.push_back(i < 8 ? uint8_t(uint64_t(value) >> (8 * i)) : 0);
}

// Reverse of AppendValue. Input shorter than the type is read as far as it goes, with the missing
// high bytes as 0.
int64_t ReadValue(const uint8_t* p, size_t size, uint16_t type)
{
    const size_t width = std::min(WidthOf(type), size);
    uint64_t v = 0;
    for (size_t i = 0; i < width && i < 8; ++i)
        v |= uint64_t(p[i]) << (8 * i);
    // The narrowing cast brings the sign back: 48 F4 is -3000 as type 3 but 62536 as type 4. Step
    // compares stored values with its ladder as 64-bit numbers, so a lost sign would keep a
    // negative value from being found.
    switch (type)
    {
    case kTypeInt8:
        return int8_t(v);
    case kTypeInt16:
        return int16_t(v);
    case 5:
        return int32_t(v);
    default:
        return int64_t(v);
    }
}

std::vector<uint8_t> Container(PtpContainerType type, uint16_t code, uint32_t id, const uint32_t* params, int count)
{
    PtpContainer c{type, code, id, {}, count};
    for (int i = 0; i < count && i < kPtpMaxParams; ++i)
        c.params[i] = params[i];
    // Sized for the largest container first, then cut to the length the encoder reports.
    std::vector<uint8_t> out(kPtpMaxParamContainer);
    out.resize(EncodeContainer(c, out.data()));
    return out;
}

std::string DateStamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    // Six int fields of at most 11 characters, the T and the terminator come to 68 bytes, so no tm
    // value can be cut short.
    char text[80];
    std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

} // namespace

PatternCaptureSource::PatternCaptureSource(size_t jpegSize, size_t rawSize) : m_jpegSize(jpegSize), m_rawSize(rawSize)
{
}

// The bytes follow from kind, sequence and size alone, so the same arguments give the same capture
// again. The added 7 or 1 makes the raw and JPEG halves of one release differ.
CaptureObject PatternCaptureSource::Make(CaptureKind kind, uint32_t sequence)
{
    const size_t size = kind == CaptureKind::jpeg ? m_jpegSize : m_rawSize;
    auto bytes = std::make_shared<std::vector<uint8_t>>(size);
    uint32_t x = sequence * 2654435761u + (kind == CaptureKind::raw ? 7 : 1);
    for (size_t i = 0; i < size; ++i)
    {
        // The top byte is used because the low bits of such a generator repeat soon: its lowest
        // byte comes round after at most 256 steps.
        x = x * 1664525u + 1013904223u;
        (*bytes)[i] = uint8_t(x >> 24);
    }
    char name[32];
    // The remainder keeps the number at five digits: sequence 100007 gives DSC00007, with the same
    // stem for both halves of a release.
    std::snprintf(name, sizeof name, "DSC%05u.%s", sequence % 100000, kind == CaptureKind::jpeg ? "JPG" : "ZRW");
    return CaptureObject{bytes, kind == CaptureKind::jpeg ? kPtpFormatJpeg : kPtpFormatRaw, name, 6000, 4000};
}

// Cuts off the part after '@', splits the rest at colons and picks the fault by the first word.
// "stall:data:4096@0x1009" gives a stall in dataIn after 4096 bytes for operation 0x1009 only.
// When it returns false, none of the outputs has been changed. "flood" and "connectivity" set
// their own output and leave `fault` as it was.
bool ParseFaultSpec(const std::string& specIn, SimFault& fault, int& floodCount, int& connectivity)
{
    std::string spec = specIn;
    uint16_t operation = 0;
    if (const size_t at = spec.find('@'); at != std::string::npos)
    {
        // Base 0 takes both 0x1009 and decimal. Text that is no number gives 0, which stands for
        // any operation.
        operation = uint16_t(std::strtoul(spec.c_str() + at + 1, nullptr, 0));
        spec.resize(at);
    }
    std::vector<std::string> parts;
    for (size_t start = 0;;)
    {
        const size_t colon = spec.find(':', start);
        // For the last part `colon` is npos, and the count is still larger than what is left, so
        // substr takes the rest. Even an empty spec yields one part, which keeps parts[0] valid
        // below.
        parts.push_back(spec.substr(start, colon - start));
        if (colon == std::string::npos)
            break;
        start = colon + 1;
    }
    // The fallback is for a part that is absent, not for one that is empty: "short" gives 1 and
    // "short:" gives 0.
    auto number = [&](size_t i, uint64_t fallback) {
        return i < parts.size() ? std::strtoull(parts[i].c_str(), nullptr, 0) : fallback;
    };
    SimFault f;
    f.operation = operation;
    const std::string& kind = parts[0];
    if (kind == "stall")
    {
        f.kind = SimFault::Kind::stall;
        const std::string phase = parts.size() > 1 ? parts[1] : "data";
        if (phase == "answer")
            f.phase = SimFault::Phase::commandAnswer;
        else if (phase == "response")
            f.phase = SimFault::Phase::response;
        else if (phase == "data")
            f.phase = SimFault::Phase::dataIn, f.bytes = number(2, 0);
        else
            return false;
    }
    else if (kind == "unplug")
        f.kind = SimFault::Kind::unplug, f.bytes = number(1, 0);
    else if (kind == "short")
        f.kind = SimFault::Kind::shortData, f.bytes = number(1, 1);
    else if (kind == "long")
        f.kind = SimFault::Kind::longData, f.bytes = number(1, 1);
    else if (kind == "bigheader")
        f.kind = SimFault::Kind::bigHeader, f.bytes = number(1, 1);
    else if (kind == "sizelie")
        f.kind = SimFault::Kind::sizeLie;
    else if (kind == "busy")
        f.kind = SimFault::Kind::busy, f.count = int(number(1, 1));
    else if (kind == "refuse")
        f.kind = SimFault::Kind::refuse;
    else if (kind == "noready")
        f.kind = SimFault::Kind::noReady;
    else if (kind == "malformed")
    {
        f.kind = SimFault::Kind::malformed;
        const std::string what = parts.size() > 1 ? parts[1] : "length";
        if (what == "length")
            f.malformation = SimFault::Malformation::shortLength;
        else if (what == "type")
            f.malformation = SimFault::Malformation::unknownType;
        else if (what == "id")
            f.malformation = SimFault::Malformation::wrongId;
        else if (what == "early")
            f.malformation = SimFault::Malformation::responseFirst;
        else if (what == "params")
            f.malformation = SimFault::Malformation::sixParams;
        else
            return false;
    }
    else if (kind == "flood")
    {
        floodCount = int(number(1, 10000));
        return true;
    }
    else if (kind == "connectivity")
    {
        connectivity = int(number(1, 200));
        return true;
    }
    else
        return false;
    fault = f;
    return true;
}

SimulatedCamera::SimulatedCamera(SimOptions options, std::shared_ptr<CaptureSource> source)
    : m_options(std::move(options)), m_source(source ? std::move(source) : std::make_shared<PatternCaptureSource>())
{
    m_rate = m_options.rateBytesPerSecond;
    // Must come before the backlog, since Release reads the picture quality from the property
    // table.
    InitProperties();
    // No link is set yet, so these captures send no events; a host finds them through the buffer
    // state or the object handles.
    for (int i = 0; i < m_options.backlog; ++i)
        Release();
}

SimulatedCamera::~SimulatedCamera()
{
    Stop();
}

void SimulatedCamera::Start(std::shared_ptr<LoopbackLink> link)
{
    // The old thread reads m_link without a lock, so it has to be joined before the pointer is
    // replaced.
    Stop();
    m_link = std::move(link);
    // Set before the thread starts, so a cancel can reach the camera from the first transaction
    // on.
    m_link->SetClassHandler(this);
    m_stop = false;
    m_thread = std::thread([this] { Serve(); });
}

void SimulatedCamera::Stop()
{
    // The serving thread looks at this flag between its waits and gives up the current
    // transaction.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    // The link may outlive the camera, so it must not keep a pointer to it. The camera keeps its
    // share in the link until the next Start.
    if (m_link)
        m_link->SetClassHandler(nullptr);
}

// Busy, noReady and refuse have state of their own because they last beyond a single operation,
// and they can be active beside another fault. Any other kind goes into the single slot m_fault
// and replaces what was waiting there.
void SimulatedCamera::SetFault(const SimFault& fault)
{
    std::lock_guard lock(m_mutex);
    if (fault.kind == SimFault::Kind::busy)
        m_busyLeft = fault.count;
    else if (fault.kind == SimFault::Kind::noReady)
        m_noReady = true;
    else if (fault.kind == SimFault::Kind::refuse)
        m_refuse = true;
    else
        m_fault = fault;
}

void SimulatedCamera::ClearFault()
{
    std::lock_guard lock(m_mutex);
    m_fault = SimFault{};
    m_busyLeft = 0;
    m_noReady = false;
    m_refuse = false;
}

void SimulatedCamera::SetConnectivityVersion(uint16_t version)
{
    std::lock_guard lock(m_mutex);
    m_options.connectivityVersion = version;
}

void SimulatedCamera::SetBatteryScript(std::vector<int8_t> values)
{
    std::lock_guard lock(m_mutex);
    m_batteryScript = std::move(values);
    m_batteryIndex = 0;
}

// Hands out the waiting fault when it fits this operation. A fault set for 0x1009 stays in place
// while 0x1008 is served and is taken by the next 0x1009.
SimFault SimulatedCamera::TakeFault(uint16_t code)
{
    std::lock_guard lock(m_mutex);
    if (m_fault.kind == SimFault::Kind::none || (m_fault.operation && m_fault.operation != code))
        return {};
    SimFault f = m_fault;
    // A size lie stays: every ObjectInfo lies. The others hit one operation.
    if (f.kind != SimFault::Kind::sizeLie)
        m_fault = SimFault{};
    return f;
}

// `count` must not be negative, or the reserve throws. The parameters simply run from 0 to count -
// 1 and need not match captures in the buffer.
void SimulatedCamera::FloodEvents(int count)
{
    std::vector<std::vector<uint8_t>> events;
    events.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
    {
        const uint32_t param = uint32_t(i);
        events.push_back(Container(PtpContainerType::event, kPtpEventObjectAdded, 0, &param, 1));
    }
    // Handed over in one call, so the link receives them as a single batch.
    if (m_link)
        m_link->DeviceSendEvents(std::move(events));
}

// Drops the event when no link has been set, as for the backlog made in the constructor.
void SimulatedCamera::SendEvent(uint16_t code, uint32_t param)
{
    if (!m_link)
        return;
    std::vector<std::vector<uint8_t>> events;
    events.push_back(Container(PtpContainerType::event, code, 0, &param, 1));
    m_link->DeviceSendEvents(std::move(events));
}

// Puts one or two captures in the buffer and then announces them. With quality 0x13, the first
// release has sequence 1 and handles 1 and 2; the events are ObjectAdded 1, ObjectAdded 2 and
// CaptureComplete 1. Takes m_mutex itself, so the caller must not hold it.
uint32_t SimulatedCamera::Release()
{
    std::vector<uint32_t> added;
    uint32_t sequence = 0;
    {
        std::lock_guard lock(m_mutex);
        sequence = m_nextSequence++;
        const uint8_t quality = uint8_t(m_properties[kPropCompressionSetting].value);
        std::vector<CaptureKind> kinds;
        // Any value but 0x10 makes a JPEG, so 0x02 does as well. For 0x13 the JPEG comes first and
        // is therefore the older of the two in the buffer.
        if (quality != kQualityRaw)
            kinds.push_back(CaptureKind::jpeg);
        if (quality == kQualityRaw || quality == kQualityRawJpeg)
            kinds.push_back(CaptureKind::raw);
        const std::string date = DateStamp();
        for (CaptureKind kind : kinds)
        {
            Capture c;
            c.handle = m_nextHandle++;
            c.object = m_source->Make(kind, sequence);
            c.info.storageId = 0x00010001;
            c.info.objectFormat = c.object.format;
            // The field has 32 bits; a larger object is reported as 0xFFFFFFFE instead of a size
            // that wrapped round.
            c.info.compressedSize = uint32_t(std::min<size_t>(c.object.bytes->size(), 0xFFFFFFFEu));
            c.info.imageWidth = c.object.width;
            c.info.imageHeight = c.object.height;
            c.info.imageBitDepth = 24;
            c.info.sequenceNumber = sequence;
            c.info.filename = c.object.filename;
            c.info.captureDate = date;
            c.info.modificationDate = date;
            // Counted from the moment the bytes exist, so time spent in the capture source does
            // not shorten the delay.
            c.ready = Clock::now() + std::chrono::milliseconds(m_options.processingDelayMs);
            added.push_back(c.handle);
            m_buffer.push_back(std::move(c));
        }
    }
    // Sent after the captures are in the buffer and the lock is free, so a host that reacts at
    // once finds the handle.
    for (uint32_t handle : added)
        SendEvent(kPtpEventObjectAdded, handle);
    // Carries the sequence number, unlike the events above, which carry handles.
    SendEvent(kPtpEventCaptureComplete, sequence);
    return sequence;
}

std::vector<SimRecordEntry> SimulatedCamera::Record()
{
    std::lock_guard lock(m_mutex);
    return m_record;
}

std::shared_ptr<const std::vector<uint8_t>> SimulatedCamera::OldestObjectBytes()
{
    std::lock_guard lock(m_mutex);
    // A share in the bytes, so they stay valid for the caller after the capture has left the
    // buffer.
    return m_buffer.empty() ? nullptr : m_buffer.front().object.bytes;
}

size_t SimulatedCamera::BufferCount()
{
    std::lock_guard lock(m_mutex);
    return m_buffer.size();
}

bool SimulatedCamera::SessionOpen()
{
    std::lock_guard lock(m_mutex);
    return m_sessionOpen;
}

std::vector<uint8_t> SimulatedCamera::DeviceInfoBytes()
{
    PtpDeviceInfo info;
    info.vendorExtensionId = 0x00000011;
    info.vendorExtensionVersion = 100;
    info.vendorExtensionDesc = "Tavu PTP extensions";
    info.operations = {kPtpGetDeviceInfo, kPtpOpenSession, kPtpCloseSession, kPtpGetObjectHandles,
                       kPtpGetObjectInfo, kPtpGetObject, kPtpInitiateCapture, kPtpGetPartialObject};
    // Relies on the vendor codes being consecutive, from 0x9201 to 0x9208. A new operation outside
    // that run has to be added to the list separately.
    for (uint16_t op = kVendorConnect; op <= kVendorGetAllExtDeviceProp; ++op)
        info.operations.push_back(op);
    info.events = {kPtpEventObjectAdded, kPtpEventDevicePropChanged, kPtpEventCaptureComplete};
    {
        // Taken here for the property table and the options, which is why Dispatch calls this
        // function before it locks.
        std::lock_guard lock(m_mutex);
        for (const auto& [code, property] : m_properties)
            info.properties.push_back(code);
        info.manufacturer = m_options.manufacturer;
        info.model = m_options.model;
    }
    info.captureFormats = {kPtpFormatJpeg, kPtpFormatRaw};
    info.imageFormats = {kPtpFormatJpeg, kPtpFormatRaw};
    info.deviceVersion = "1.00";
    info.serialNumber = "SIM0000001";
    return EncodeDeviceInfo(info);
}

void SimulatedCamera::InitProperties()
{
    // Form 2. The order of `values` matters: Descriptor lists them in this order and Step moves
    // along them.
    auto enumeration = [](uint16_t type, int64_t value, std::vector<int64_t> values) {
        Property p;
        p.type = type;
        p.value = p.defaultValue = value;
        p.form = 2;
        p.values = std::move(values);
        return p;
    };
    // Form 0 with an empty ladder, so Step leaves such a property unchanged.
    auto plain = [](uint16_t type, int64_t value) {
        Property p;
        p.type = type;
        p.value = p.defaultValue = value;
        return p;
    };
    std::vector<int64_t> shutter;
    // A fraction packed in 32 bits, numerator above denominator: 30 seconds is 0x001E0001 and
    // 1/125 is 0x0001007D. The list runs from slow to fast, so a positive step shortens the
    // exposure.
    for (int64_t seconds : {30, 15, 8, 4, 2, 1})
        shutter.push_back(seconds << 16 | 1);
    for (int64_t d : {2, 4, 8, 15, 30, 60, 125, 250, 500, 1000, 2000, 4000})
        shutter.push_back(1 << 16 | d);
    std::vector<int64_t> compensation;
    // Thirds in thousandths, rounded toward zero: 1 gives 333, -2 gives -666 and 9 gives 3000.
    for (int i = -9; i <= 9; ++i)
        compensation.push_back(int64_t(i) * 1000 / 3);
    // 0xFFFF stands first although it is the largest number. Step goes by position, so one step
    // down from 100 lands on it and one step up from 1600 gives 3200.
    std::vector<int64_t> iso{0xFFFF};
    for (int64_t v : {100, 125, 160, 200, 250, 320, 400, 500, 640, 800, 1000, 1250, 1600, 3200, 6400, 12800, 25600})
        iso.push_back(v);

    auto& m = m_properties;
    m[kPropCompressionSetting] = enumeration(kTypeUint8, m_options.quality, {0x02, kQualityJpeg, kQualityRaw, kQualityRawJpeg});
    m[0x5005] = enumeration(kTypeUint16, 0x0002, {0x0002, 0x0004, 0x8011, 0x8010, 0x0006, 0x8001, 0x0007, 0x8012, 0x8020});
    m[0x5007] = enumeration(kTypeUint16, 560, {280, 320, 350, 400, 450, 500, 560, 630, 710, 800, 900, 1000, 1100, 1300, 1400, 1600, 1800, 2000, 2200});
    m[0x500A] = plain(kTypeUint16, 0x0002);
    m[0x500B] = plain(kTypeUint16, 0x8001);
    m[0x500C] = plain(kTypeUint16, 0x0002);
    m[0x500E] = plain(kTypeUint16, m_options.exposureProgram);
    m[0x5010] = enumeration(kTypeInt16, 0, compensation);
    m[0x5013] = enumeration(kTypeUint16, 1, {1, 2, 0x8019});
    m[0xD200] = enumeration(kTypeUint16, 0, compensation);
    m[0xD201] = enumeration(kTypeUint8, 0x1F, {0x01, 0x1F, 0x10, 0x11, 0x12, 0x13, 0x14});
    m[0xD203] = enumeration(kTypeUint8, 1, {1, 2, 3});
    m[0xD20D] = enumeration(kTypeUint32, 1 << 16 | 125, shutter);
    m[0xD20E] = plain(kTypeUint8, 3);
    Property temperature = plain(kTypeUint16, 5500);
    // Form 1: Descriptor writes the minimum, maximum and step in place of a list.
    temperature.form = 1;
    temperature.minimum = 2500;
    temperature.maximum = 9900;
    temperature.step = 100;
    m[0xD20F] = temperature;
    std::vector<int64_t> filter;
    for (int v = 121; v <= 135; ++v)
        filter.push_back(v);
    m[0xD210] = enumeration(kTypeUint8, 128, filter);
    m[0xD211] = enumeration(kTypeUint8, 1, {1, 2});
    m[0xD213] = plain(kTypeUint8, 1);
    m[0xD214] = plain(kTypeUint32, 12 << 20);
    // The stored value is only a starting point; it is refreshed from BufferState when the host
    // reads the property's value.
    m[kPropCaptureBuffer] = plain(kTypeUint16, 0);
    m[0xD216] = enumeration(kTypeUint16, 0xFFFF, iso);
    m[0xD217] = plain(kTypeUint8, 1);
    m[kPropBatteryRemaining] = plain(kTypeInt8, 80);
    m[0xD219] = plain(kTypeUint8, 1);
    m[0xD21A] = plain(kTypeUint8, 0);
}

// Value of 0xD215: the number of captures in the low 15 bits, and bit 15 once the oldest can be
// fetched. Two captures give 0x0002 at first and 0x8002 after the delay of the front one. The
// caller holds m_mutex.
uint16_t SimulatedCamera::BufferState()
{
    if (m_buffer.empty())
        return 0;
    // Capped at 0x7FFF so that the count cannot spill into the ready bit.
    uint16_t state = uint16_t(std::min<size_t>(m_buffer.size(), 0x7FFF));
    if (!m_noReady && Clock::now() >= m_buffer.front().ready)
        state |= 0x8000;
    return state;
}

// Writes code, type, access byte, default, current value and form, then what the form needs. For
// 0xD211, a one-byte type with two choices, that makes 12 bytes: 8 up to the form, 2 for the count
// and 2 values. An empty result means the property is unknown, which Dispatch turns into an error
// response.
std::vector<uint8_t> SimulatedCamera::Descriptor(uint16_t code)
{
    std::vector<uint8_t> out;
    auto it = m_properties.find(code);
    if (it == m_properties.end())
        return out;
    const Property& p = it->second;
    AppendU16(out, code);
    AppendU16(out, p.type);
    // In a PTP property descriptor, 1 means get and set.
    out.push_back(1);
    AppendValue(out, p.type, p.defaultValue);
    AppendValue(out, p.type, p.value);
    out.push_back(p.form);
    if (p.form == 1)
    {
        AppendValue(out, p.type, p.minimum);
        AppendValue(out, p.type, p.maximum);
        AppendValue(out, p.type, p.step);
    }
    else if (p.form == 2)
    {
        AppendU16(out, uint16_t(p.values.size()));
        for (int64_t v : p.values)
            AppendValue(out, p.type, v);
    }
    return out;
}

// Dumps the table as an 8-byte count followed by code, type and value of each property, in order
// of code. The caller holds m_mutex.
std::vector<uint8_t> SimulatedCamera::AllValues()
{
    if (!m_batteryScript.empty())
    {
        // Each dump uses one script entry and the last one stays: {80, 50, 10} reads as 80, 50,
        // 10, 10. A single GetPropValue does not advance the script.
        m_properties[kPropBatteryRemaining].value = m_batteryScript[m_batteryIndex];
        m_batteryIndex = std::min(m_batteryIndex + 1, m_batteryScript.size() - 1);
    }
    m_properties[kPropCaptureBuffer].value = BufferState();
    // Room for the count, which is filled in once the properties have been walked.
    std::vector<uint8_t> out(8, 0);
    uint64_t count = 0;
    for (const auto& [code, p] : m_properties)
    {
        AppendU16(out, code);
        AppendU16(out, p.type);
        AppendValue(out, p.type, p.value);
        ++count;
    }
    for (int i = 0; i < 8; ++i)
        out[size_t(i)] = uint8_t(count >> (8 * i));
    return out;
}

// `bytes` is the whole data container, so the value starts behind its header. If the data phase
// never came, the vector is empty and the property keeps its value.
void SimulatedCamera::SetPropertyFromBytes(uint16_t code, const std::vector<uint8_t>& bytes)
{
    auto it = m_properties.find(code);
    if (it == m_properties.end() || bytes.size() < kPtpHeaderSize)
        return;
    it->second.value = ReadValue(bytes.data() + kPtpHeaderSize, bytes.size() - kPtpHeaderSize, it->second.type);
}

// Moves a property along its ladder and stops at the ends. From 560 on 0x5007, which is index 6, a
// delta of 1 gives 630 and a delta of -20 gives 280. A value that is not on the ladder counts as
// index 0.
void SimulatedCamera::Step(uint16_t code, int64_t delta)
{
    auto it = m_properties.find(code);
    if (it == m_properties.end() || it->second.values.empty())
        return;
    Property& p = it->second;
    auto at = std::find(p.values.begin(), p.values.end(), p.value);
    int64_t index = at == p.values.end() ? 0 : at - p.values.begin();
    index = std::clamp<int64_t>(index + delta, 0, int64_t(p.values.size()) - 1);
    p.value = p.values[size_t(index)];
}

// Looks up a real handle or the alias for the oldest capture. The pointer leads into m_buffer, so
// it holds only while m_mutex is held and the buffer is not changed.
SimulatedCamera::Capture* SimulatedCamera::Find(uint32_t handle)
{
    if (handle == kPtpOldestCaptureHandle)
        return m_buffer.empty() ? nullptr : &m_buffer.front();
    for (Capture& c : m_buffer)
        if (c.handle == handle)
            return &c;
    return nullptr;
}

void SimulatedCamera::Remove(uint32_t handle)
{
    // With an empty buffer the alias falls through to the erase below, which then finds nothing.
    if (handle == kPtpOldestCaptureHandle && !m_buffer.empty())
    {
        m_buffer.pop_front();
        return;
    }
    std::erase_if(m_buffer, [&](const Capture& c) { return c.handle == handle; });
}

// Comes in on the transport's thread while the camera's thread may be sending or stalled. It takes
// no lock: abandoning on the link changes the generation, and the running transaction notices
// that. The id is not compared, as one transaction runs at a time.
void SimulatedCamera::OnClassCancel(uint32_t)
{
    if (m_link)
        m_link->DeviceAbandon();
}

uint16_t SimulatedCamera::OnClassGetStatus()
{
    // Stays busy after a cancel until Handle has returned, so a host can poll this to learn when
    // the transaction is really over.
    return m_inTransaction.load() ? kPtpResponseDeviceBusy : kPtpResponseOk;
}

void SimulatedCamera::OnClassReset()
{
    // Comes before the lock, so a transaction in progress is told to stop first. Captures and
    // properties are kept; only the session is closed.
    if (m_link)
        m_link->DeviceAbandon();
    std::lock_guard lock(m_mutex);
    m_sessionOpen = false;
}

// Collects one bulk transfer up to its end. A transfer over `limit` is still read to the end
// before it is refused, since its tail would otherwise be taken for the start of the next one.
bool SimulatedCamera::ReadTransfer(std::vector<uint8_t>& out, size_t limit)
{
    out.clear();
    uint8_t chunk[4096];
    bool ended = false;
    bool overflow = false;
    while (!ended)
    {
        if (m_stop.load())
            return false;
        size_t got = 0;
        const short r = m_link->DeviceReceive(chunk, sizeof chunk, got, ended, 50);
        if (r == kCaptureTimedOut)
        {
            // With nothing received yet, the caller gets control back, which lets Serve look at
            // the link again. Once a transfer has begun, a timeout only means more waiting.
            if (out.empty())
                return false;
            continue;
        }
        if (r != 0)
            return false;
        if (out.size() + got > limit)
            overflow = true;
        else
            out.insert(out.end(), chunk, chunk + got);
    }
    return !overflow;
}

void SimulatedCamera::Serve()
{
    std::vector<uint8_t> transfer;
    while (!m_stop.load() && !m_link->IsClosed())
    {
        // No command is longer than this, so a longer transfer is read and dropped.
        if (!ReadTransfer(transfer, kPtpMaxParamContainer))
            continue;
        PtpContainer command;
        // Anything but a command here is the rest of an abandoned transaction.
        if (DecodeContainer(transfer.data(), transfer.size(), command) != 0 ||
            command.type != PtpContainerType::command)
            continue;
        m_inTransaction = true;
        Handle(command);
        m_inTransaction = false;
    }
}

// Holds one packet back for as long as the rate asks: 16384 bytes at 1000000 per second take 16384
// microseconds. The rate is read anew for each packet, so SetRate also works in the middle of a
// transfer. False means the transaction must be given up.
bool SimulatedCamera::Throttle(uint64_t bytes, uint64_t generation)
{
    const uint64_t rate = m_rate.load();
    if (!rate)
        return true;
    auto until = Clock::now() + std::chrono::microseconds(bytes * 1000000 / rate);
    while (Clock::now() < until)
    {
        if (m_stop.load() || m_link->DeviceGeneration() != generation)
            return false;
        // Sleeps in slices of at most 5 ms, so that a cancel or a stop is noticed soon even at a
        // very low rate.
        std::this_thread::sleep_for(std::min<Clock::duration>(until - Clock::now(), std::chrono::milliseconds(5)));
    }
    return true;
}

// Returns only after a stop, a closed link or a change of generation, and the result is false each
// time, so SendDataIn can pass it straight on as its own failure.
bool SimulatedCamera::StallUntilCancelled(uint64_t generation)
{
    m_stalled = true;
    while (!m_stop.load() && !m_link->IsClosed() && m_link->DeviceGeneration() == generation)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    m_stalled = false;
    return false;
}

// Sends one data container cut into link packets. `head` is a small reply that is copied next to
// the header; `body` is a capture that is borrowed through `owner`. Returns false when the
// transaction ended before the last packet.
bool SimulatedCamera::SendDataIn(uint16_t code, uint32_t id, const uint8_t* head, size_t headSize,
                                 std::shared_ptr<const std::vector<uint8_t>> owner, const uint8_t* body,
                                 size_t bodySize, const SimFault& fault, uint64_t generation)
{
    // The container is a stream of segments: the header, the body (borrowed), extra bytes.
    uint64_t declared = headSize + bodySize;
    uint64_t sendBody = bodySize;
    std::vector<uint8_t> extra;
    uint64_t stopAfter = UINT64_MAX;
    bool unplug = false;
    // The faults set the declared length and the bytes really sent apart. For a body of 1000,
    // shortData 100 still declares 1000 but sends 900, longData 100 sends 1100, and bigHeader 100
    // declares 1100 but sends 1000. Only the body is shortened, so a reply passed in `head` goes
    // out whole.
    switch (fault.kind)
    {
    case SimFault::Kind::shortData:
        sendBody = bodySize - std::min<uint64_t>(fault.bytes, bodySize);
        break;
    case SimFault::Kind::longData:
        extra.assign(size_t(fault.bytes), 0xEE);
        break;
    case SimFault::Kind::bigHeader:
        declared += fault.bytes;
        break;
    case SimFault::Kind::stall:
        if (fault.phase == SimFault::Phase::dataIn)
            stopAfter = fault.bytes;
        break;
    case SimFault::Kind::unplug:
        stopAfter = fault.bytes;
        unplug = true;
        break;
    default:
        break;
    }
    uint8_t header[kPtpHeaderSize];
    EncodeDataHeader(code, id, declared, header);
    // On the heap and shared, because the link may hold a packet that points here after this
    // function has returned.
    auto first = std::make_shared<std::vector<uint8_t>>(header, header + kPtpHeaderSize);
    first->insert(first->end(), head, head + headSize);
    auto tail = std::make_shared<std::vector<uint8_t>>(std::move(extra));
    struct Segment
    {
        std::shared_ptr<const void> owner;
        const uint8_t* p;
        size_t n;
    };
    std::vector<Segment> segments{{first, first->data(), first->size()}};
    if (sendBody)
        segments.push_back({owner, body, size_t(sendBody)});
    if (!tail->empty())
        segments.push_back({tail, tail->data(), tail->size()});
    uint64_t total = 0;
    for (const Segment& s : segments)
        total += s.n;

    const size_t packet = m_link->PacketSize();
    // A transfer ends with a packet that is not full. With packets of 1024, 2060 bytes end in one
    // of 12, but 2048 bytes fill two exactly and need an empty third one, or the host would go on
    // waiting.
    bool zeroLength = total % packet == 0;
    uint64_t pos = 0;
    size_t si = 0, off = 0;
    while (pos < total || zeroLength)
    {
        const size_t n = size_t(std::min<uint64_t>(packet, total - pos));
        // The limit counts from the start of the container and is tested per whole packet. With
        // packets of 1024 and a limit of 1500, the first goes out and the second, which would
        // reach 2048, does not.
        if (pos + n > stopAfter)
        {
            if (unplug)
            {
                m_link->Close();
                return false;
            }
            return StallUntilCancelled(generation);
        }
        if (!Throttle(n, generation))
            return false;
        LoopbackPacket p{first, first->data(), 0};
        if (n == 0)
            zeroLength = false;
        else if (segments[si].n - off >= n)
        {
            // Within one segment: borrowed, not copied.
            p = LoopbackPacket{segments[si].owner, segments[si].p + off, n};
            off += n;
        }
        else
        {
            auto copy = std::make_shared<std::vector<uint8_t>>();
            copy->reserve(n);
            // Joins bytes across a segment border. With packets of 1024, the first one takes the
            // 12 header bytes and 1012 of the body; the following ones can borrow the body from
            // offset 1012.
            while (copy->size() < n)
            {
                if (off == segments[si].n)
                    ++si, off = 0;
                const size_t take = std::min(n - copy->size(), segments[si].n - off);
                copy->insert(copy->end(), segments[si].p + off, segments[si].p + off + take);
                off += take;
            }
            p = LoopbackPacket{copy, copy->data(), n};
        }
        // Moves on as soon as a segment is used up, so the next packet can be borrowed from the
        // new one. Before a closing empty packet `si` is already past the end, hence the bound.
        if (si < segments.size() && off == segments[si].n)
            ++si, off = 0;
        // Fails when the generation is no longer current, so nothing of a cancelled transfer
        // reaches the host after the cancel.
        if (!m_link->DeviceSend(std::move(p), generation, m_stop))
            return false;
        pos += n;
        if (n < packet)
            break;
    }
    return true;
}

bool SimulatedCamera::SendResponse(uint16_t code, uint32_t id, const uint32_t* params, int count, const SimFault& fault,
                                   uint64_t generation)
{
    std::vector<uint8_t> bytes;
    if (fault.kind == SimFault::Kind::malformed)
    {
        uint32_t six[6] = {};
        switch (fault.malformation)
        {
        case SimFault::Malformation::shortLength:
            bytes = Container(PtpContainerType::response, code, id, params, count);
            // Only the length field at the front is changed, to less than a header; the bytes sent
            // stay the same.
            StoreU32(bytes.data(), 8);
            break;
        case SimFault::Malformation::unknownType:
            bytes = Container(PtpContainerType::response, code, id, params, count);
            StoreU16(bytes.data() + 4, 7);
            break;
        case SimFault::Malformation::wrongId:
            bytes = Container(PtpContainerType::response, code, id + 1, params, count);
            break;
        case SimFault::Malformation::sixParams:
            // Container carries at most five parameters, so the sixth is appended by hand and the
            // length rewritten to 12 + 6 * 4 = 36.
            bytes = Container(PtpContainerType::response, code, id, six, 5);
            AppendU32(bytes, 6);
            StoreU32(bytes.data(), uint32_t(bytes.size()));
            break;
        // The early response itself is well formed. Handle makes the fault by sending it in place
        // of the data, so here it only arrives for operations without a data phase.
        case SimFault::Malformation::responseFirst:
            bytes = Container(PtpContainerType::response, code, id, params, count);
            break;
        }
    }
    else
        bytes = Container(PtpContainerType::response, code, id, params, count);
    return m_link->DeviceSendBytes(bytes.data(), bytes.size(), generation, m_stop);
}

void SimulatedCamera::Handle(const PtpContainer& command)
{
    // Read before anything else, so a cancel at any later point of this transaction shows as a
    // changed generation.
    const uint64_t generation = m_link->DeviceGeneration();
    // Taken before the busy test below, so a command answered with DeviceBusy uses up a matching
    // fault too.
    const SimFault fault = TakeFault(command.code);
    SimRecordEntry entry;
    entry.when = Clock::now();
    entry.code = command.code;
    entry.transactionId = command.transactionId;
    entry.params.assign(command.params, command.params + command.paramCount);

    // These two operations bring data from the host. It is read even when the answer will be
    // DeviceBusy, so that it does not stay on the link and get read as the next command.
    const bool dataOut = command.code == kVendorSetPropValue || command.code == kVendorSetControl;
    std::vector<uint8_t> dataOutBytes;
    if (dataOut && !ReadTransfer(dataOutBytes, 4096))
        dataOutBytes.clear();
    if (dataOutBytes.size() > kPtpHeaderSize)
        entry.data.assign(dataOutBytes.begin() + kPtpHeaderSize, dataOutBytes.end());

    bool busy = false;
    {
        std::lock_guard lock(m_mutex);
        if (m_busyLeft > 0)
        {
            --m_busyLeft;
            busy = true;
        }
    }
    // Moves the entry into the record, so each path may call it only once. A response of 0 marks a
    // transaction that ended without one.
    auto finish = [&](uint16_t response) {
        entry.response = response;
        std::lock_guard lock(m_mutex);
        m_record.push_back(std::move(entry));
    };
    if (busy)
    {
        finish(kPtpResponseDeviceBusy);
        SendResponse(kPtpResponseDeviceBusy, command.transactionId, nullptr, 0, {}, generation);
        return;
    }
    if (fault.kind == SimFault::Kind::stall && fault.phase == SimFault::Phase::commandAnswer)
    {
        finish(0);
        StallUntilCancelled(generation);
        return;
    }

    std::vector<uint8_t> reply;
    std::shared_ptr<const std::vector<uint8_t>> object;
    size_t objectOffset = 0, objectSize = 0;
    uint32_t responseParams[kPtpMaxParams] = {};
    int responseCount = 0;
    bool unused = false;
    std::vector<uint8_t> unusedBytes;
    const uint16_t response = Dispatch(command, reply, object, objectOffset, objectSize, responseParams,
                                       responseCount, unused, dataOut ? dataOutBytes : unusedBytes);
    // An object of zero bytes still has a data phase, since the pointer is tested and not the
    // size. An error response has none, even if Dispatch had already set `object`.
    const bool hasData = response == kPtpResponseOk && (object || !reply.empty());
    if (hasData && fault.kind == SimFault::Kind::malformed && fault.malformation == SimFault::Malformation::responseFirst)
    {
        // The response takes the place of the data, which is never sent, and the capture stays in
        // the buffer.
        finish(response);
        SendResponse(response, command.transactionId, responseParams, responseCount, {}, generation);
        return;
    }
    if (hasData)
    {
        const uint8_t* body = object ? object->data() + objectOffset : nullptr;
        if (!SendDataIn(command.code, command.transactionId, reply.data(), object ? 0 : reply.size(), object, body,
                        object ? objectSize : 0, fault, generation))
        {
            // After a cancelled or broken transfer the capture is still in the buffer, so the host
            // can ask for it again.
            finish(0);
            return;
        }
        entry.bytesSent = object ? objectSize : reply.size();
        // Only a GetObject sent in full takes the capture out; partial reads leave it. New
        // captures join at the back, so the alias for the oldest still means the one just sent.
        if (object && command.code == kPtpGetObject)
        {
            std::lock_guard lock(m_mutex);
            Remove(command.params[0]);
        }
    }
    if (fault.kind == SimFault::Kind::stall && fault.phase == SimFault::Phase::response)
    {
        finish(0);
        StallUntilCancelled(generation);
        return;
    }
    // Recorded before the host can see the response, so the record is complete when it returns.
    finish(response);
    SendResponse(response, command.transactionId, responseParams, responseCount,
                 fault.kind == SimFault::Kind::malformed ? fault : SimFault{}, generation);
}

// Works out the response code and fills either `reply` or `object`, never sending data itself.
// Events and a release are only noted while m_mutex is held and carried out after it is free. A
// return from inside the locked block skips both.
uint16_t SimulatedCamera::Dispatch(const PtpContainer& command, std::vector<uint8_t>& reply,
                                   std::shared_ptr<const std::vector<uint8_t>>& object, size_t& objectOffset,
                                   size_t& objectSize, uint32_t* responseParams, int& responseCount, bool&,
                                   std::vector<uint8_t>& dataOut)
{
    const uint32_t* p = command.params;
    // Answered before the lock, which DeviceInfoBytes takes itself, and before the session test,
    // so a host may ask without a session.
    if (command.code == kPtpGetDeviceInfo)
    {
        reply = DeviceInfoBytes();
        return kPtpResponseOk;
    }
    std::vector<uint16_t> events;
    uint16_t result = kPtpResponseOk;
    bool release = false;
    {
        std::lock_guard lock(m_mutex);
        if (command.code == kPtpOpenSession)
        {
            if (m_sessionOpen)
                return kPtpResponseSessionAlreadyOpen;
            m_sessionOpen = true;
            return kPtpResponseOk;
        }
        if (!m_sessionOpen)
            return kRespSessionNotOpen;
        switch (command.code)
        {
        case kPtpCloseSession:
            m_sessionOpen = false;
            m_handshakePhase = 0;
            break;
        case kPtpGetObjectHandles:
        {
            std::vector<uint32_t> handles;
            for (const Capture& c : m_buffer)
                handles.push_back(c.handle);
            AppendU32(reply, uint32_t(handles.size()));
            for (uint32_t h : handles)
                AppendU32(reply, h);
            break;
        }
        case kPtpGetObjectInfo:
        {
            Capture* c = Find(p[0]);
            if (!c)
                return kRespInvalidObjectHandle;
            PtpObjectInfo info = c->info;
            // TakeFault leaves this fault in m_fault, so it can be seen here. Only the copy is
            // altered; GetObject still sends the true size.
            if (m_fault.kind == SimFault::Kind::sizeLie)
                info.compressedSize = 0xFFFFFFF0u;
            reply = EncodeObjectInfo(info);
            break;
        }
        case kPtpGetObject:
        case kPtpGetPartialObject:
        {
            Capture* c = Find(p[0]);
            if (!c)
                return kRespInvalidObjectHandle;
            // The share keeps the bytes alive while they are sent without the lock.
            object = c->object.bytes;
            const size_t size = object->size();
            if (command.code == kPtpGetObject)
                objectSize = size;
            else
            {
                // An offset equal to the size is allowed and gives zero bytes. For an object of
                // 1000, offset 900 and count 200 give 100 bytes, and the response parameter says
                // 100.
                if (p[1] > size)
                    return kRespInvalidParameter;
                objectOffset = p[1];
                objectSize = std::min<size_t>(p[2], size - objectOffset);
                responseParams[0] = uint32_t(objectSize);
                responseCount = 1;
            }
            break;
        }
        case kPtpInitiateCapture:
            release = true;
            break;
        case kVendorConnect:
        {
            const uint32_t phase = p[0];
            // Phase 1 can restart the handshake at any time. Phases 2 and 3 must come in order and
            // echo the pair from the previous reply. Phase 2 changes that pair, the second number
            // from 0x64 to 0x65, so repeating the first pair in phase 3 fails.
            if (phase == 1)
                m_handshakeA = kHandshakeA, m_handshakeB = kHandshakeB, m_handshakePhase = 1;
            else if (phase == 2 && m_handshakePhase == 1 && p[1] == m_handshakeA && p[2] == m_handshakeB)
                m_handshakeA ^= 0x5A5A5A5A, m_handshakeB += 1, m_handshakePhase = 2;
            else if (phase == 3 && m_handshakePhase == 2 && p[1] == m_handshakeA && p[2] == m_handshakeB && !m_refuse)
                m_handshakePhase = 3;
            else
                return kRespGeneralError;
            AppendU32(reply, m_handshakeA);
            AppendU32(reply, m_handshakeB);
            break;
        }
        case kVendorGetDeviceInfo:
            AppendU16(reply, m_options.connectivityVersion);
            AppendU16(reply, 0);
            AppendU32(reply, 0);
            break;
        case kVendorGetPropDesc:
        case kVendorGetCtrlDesc:
            reply = Descriptor(uint16_t(p[0]));
            if (reply.empty())
                return kRespDevicePropNotSupported;
            break;
        case kVendorGetPropValue:
        {
            auto it = m_properties.find(uint16_t(p[0]));
            if (it == m_properties.end())
                return kRespDevicePropNotSupported;
            if (it->first == kPropCaptureBuffer)
                it->second.value = BufferState();
            AppendValue(reply, it->second.type, it->second.value);
            break;
        }
        case kVendorSetPropValue:
            if (!m_properties.count(uint16_t(p[0])))
                return kRespDevicePropNotSupported;
            SetPropertyFromBytes(uint16_t(p[0]), dataOut);
            events.push_back(uint16_t(p[0]));
            break;
        case kVendorSetControl:
        {
            const uint16_t code = uint16_t(p[0]);
            // The same payload is read in two ways: as a signed byte for steps, where FF means one
            // down, and as 16 bits for switches, where 02 00 means 2. With a single byte the wide
            // reading falls back to the signed one.
            const int64_t value = dataOut.size() > kPtpHeaderSize ? int64_t(int8_t(dataOut[kPtpHeaderSize])) : 0;
            const int64_t wide = dataOut.size() >= kPtpHeaderSize + 2 ? int64_t(LoadU16(dataOut.data() + kPtpHeaderSize)) : value;
            switch (code)
            {
            case 0xD2C1:
                m_halfPressed = wide == 2;
                break;
            case 0xD2C2:
                // Releases only while 0xD2C1 holds the half press; 0xD2C7 below needs none.
                release = wide == 2 && m_halfPressed;
                break;
            case 0xD2C3:
            case 0xD2C4:
                m_properties[0xD217].value = wide == 2 ? 2 : 1;
                break;
            case 0xD2C5:
                break;
            case 0xD2C7:
                release = wide == 2;
                break;
            case 0x5007:
            case 0x5010:
            case 0xD200:
            case 0xD20D:
            case 0xD216:
                Step(code, value);
                // Announced even when the ladder's end kept the value where it was.
                events.push_back(code);
                break;
            default:
                return kRespDevicePropNotSupported;
            }
            break;
        }
        case kVendorGetAllExtDeviceProp:
            reply = AllValues();
            break;
        default:
            result = kRespOperationNotSupported;
        }
    }
    // The lock is free from here on, which Release needs because it takes it again. Handle sends
    // the response after this function returns, so these events go to the link before it.
    if (release)
        Release();
    for (uint16_t code : events)
        SendEvent(kPtpEventDevicePropChanged, code);
    return result;
}

} // namespace plat::capture
