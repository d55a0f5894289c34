#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// PTP containers and the datasets the layer reads itself. Everything is little-endian; nothing is
// allocated from a length or count that came from the camera without checking it against the
// bytes actually present (or a limit the caller chose).
namespace plat::capture
{

enum class PtpContainerType : uint16_t
{
    command = 1,
    data = 2,
    response = 3,
    event = 4,
};

inline constexpr size_t kPtpHeaderSize = 12;
inline constexpr int kPtpMaxParams = 5;
inline constexpr int kPtpMaxEventParams = 3;
inline constexpr size_t kPtpMaxParamContainer = kPtpHeaderSize + 4 * kPtpMaxParams;

// Standard operations, events and the object handle of the capture waiting in the camera.
inline constexpr uint16_t kPtpGetDeviceInfo = 0x1001;
inline constexpr uint16_t kPtpOpenSession = 0x1002;
inline constexpr uint16_t kPtpCloseSession = 0x1003;
inline constexpr uint16_t kPtpGetObjectHandles = 0x1007;
inline constexpr uint16_t kPtpGetObjectInfo = 0x1008;
inline constexpr uint16_t kPtpGetObject = 0x1009;
inline constexpr uint16_t kPtpInitiateCapture = 0x100E;
inline constexpr uint16_t kPtpGetPartialObject = 0x101B;
inline constexpr uint16_t kPtpEventObjectAdded = 0x4002;
inline constexpr uint16_t kPtpEventDevicePropChanged = 0x4006;
inline constexpr uint16_t kPtpEventCaptureComplete = 0x400D;
inline constexpr uint32_t kPtpOldestCaptureHandle = 0xFFFFC001;

// Command, response or event: a header and 0-5 parameters (0-3 for events).
struct PtpContainer
{
    PtpContainerType type = PtpContainerType::command;
    uint16_t code = 0;
    uint32_t transactionId = 0;
    uint32_t params[kPtpMaxParams] = {};
    int paramCount = 0;
};

struct PtpHeader
{
    uint32_t length = 0;
    uint16_t type = 0;
    uint16_t code = 0;
    uint32_t transactionId = 0;
};

// Writes a parameter container into `out` (room for kPtpMaxParamContainer bytes); returns its length.
size_t EncodeContainer(const PtpContainer& container, uint8_t* out);
// Writes the 12-byte header of a data container carrying `payloadSize` bytes.
void EncodeDataHeader(uint16_t code, uint32_t transactionId, uint64_t payloadSize, uint8_t* out);

PtpHeader ReadHeader(const uint8_t* bytes);
// A parameter container's header alone: length, type and parameter count (checked against the
// kind's maximum). 0 or kCaptureProtocolError.
short CheckParamHeader(const PtpHeader& header);
// One whole parameter container of exactly `size` bytes. 0 or kCaptureProtocolError.
short DecodeContainer(const uint8_t* bytes, size_t size, PtpContainer& out);

// Incremental reader of a container stream (the interrupt pipe, or the start of a bulk-in stream).
// Bytes are fed as they arrive; a data container's payload goes into the caller's area, which
// bounds what its length may say, and parameter containers are at most 32 bytes.
class PtpContainerParser
{
public:
    enum class State
    {
        needMore,
        container, // a parameter container is complete: Container()
        data,      // a data container is complete: DataSize() bytes are in the area
        error,
    };

    explicit PtpContainerParser(uint8_t* dataArea = nullptr, size_t dataCapacity = 0);
    // Consumes bytes up to the end of the current container; returns how many it took.
    size_t Feed(const uint8_t* bytes, size_t size);
    State GetState() const { return m_state; }
    short Error() const { return m_error; }
    const PtpContainer& Container() const { return m_container; }
    const PtpHeader& Header() const { return m_header; }
    size_t DataSize() const { return m_dataFilled; }
    // Ready for the next container (the area is reused).
    void Reset();

private:
    uint8_t* m_area;
    size_t m_capacity;
    State m_state = State::needMore;
    short m_error = 0;
    uint8_t m_head[kPtpMaxParamContainer] = {};
    size_t m_headFilled = 0;
    PtpHeader m_header;
    PtpContainer m_container;
    size_t m_dataFilled = 0;
};

// Bounded little-endian reader over one dataset. A read past the end marks it failed and
// returns 0; callers check Ok() once at the end.
class PtpDatasetReader
{
public:
    PtpDatasetReader(const uint8_t* bytes, size_t size) : m_p(bytes), m_size(size) {}
    uint8_t U8();
    uint16_t U16();
    uint32_t U32();
    // A PTP string, converted to UTF-8 (unpaired surrogates become U+FFFD).
    std::string String();
    // An array of 16-bit values with a 32-bit count; the count is checked against what remains.
    std::vector<uint16_t> U16Array();
    bool Ok() const { return m_ok; }
    size_t Remaining() const { return m_size - m_pos; }

private:
    bool Need(size_t n);
    const uint8_t* m_p;
    size_t m_size;
    size_t m_pos = 0;
    bool m_ok = true;
};

// Appends UTF-8 text as a PTP string (at most 254 units and the terminator).
void AppendPtpString(std::vector<uint8_t>& out, const std::string& utf8);
void AppendU16(std::vector<uint8_t>& out, uint16_t value);
void AppendU32(std::vector<uint8_t>& out, uint32_t value);

struct PtpDeviceInfo
{
    uint16_t standardVersion = 100;
    uint32_t vendorExtensionId = 0;
    uint16_t vendorExtensionVersion = 0;
    std::string vendorExtensionDesc;
    uint16_t functionalMode = 0;
    std::vector<uint16_t> operations;
    std::vector<uint16_t> events;
    std::vector<uint16_t> properties;
    std::vector<uint16_t> captureFormats;
    std::vector<uint16_t> imageFormats;
    std::string manufacturer;
    std::string model;
    std::string deviceVersion;
    std::string serialNumber;
};

struct PtpObjectInfo
{
    uint32_t storageId = 0;
    uint16_t objectFormat = 0;
    uint16_t protectionStatus = 0;
    uint32_t compressedSize = 0;
    uint16_t thumbFormat = 0;
    uint32_t thumbCompressedSize = 0;
    uint32_t thumbWidth = 0;
    uint32_t thumbHeight = 0;
    uint32_t imageWidth = 0;
    uint32_t imageHeight = 0;
    uint32_t imageBitDepth = 0;
    uint32_t parentObject = 0;
    uint16_t associationType = 0;
    uint32_t associationDesc = 0;
    uint32_t sequenceNumber = 0;
    std::string filename;
    std::string captureDate;
    std::string modificationDate;
    std::string keywords;
};

inline constexpr size_t kPtpObjectInfoFixedSize = 52;

// 0, or kCaptureProtocolError when the dataset is short or a string runs past its end.
short ParseDeviceInfo(const uint8_t* bytes, size_t size, PtpDeviceInfo& out);
// Strings missing at the end of the dataset are empty; a string cut by the end is refused.
short ParseObjectInfo(const uint8_t* bytes, size_t size, PtpObjectInfo& out);
std::vector<uint8_t> EncodeDeviceInfo(const PtpDeviceInfo& info);
std::vector<uint8_t> EncodeObjectInfo(const PtpObjectInfo& info);

inline uint16_t LoadU16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t LoadU32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void StoreU16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void StoreU32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

} // namespace plat::capture
