#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

// The PTP data type codes of single values.
enum PTP_DTC_DataType : std::uint16_t
{
    PTP_DTC_INT8 = 1,
    PTP_DTC_UINT8 = 2,
    PTP_DTC_INT16 = 3,
    PTP_DTC_UINT16 = 4,
    PTP_DTC_INT32 = 5,
    PTP_DTC_UINT32 = 6,
    PTP_DTC_INT64 = 7,
    PTP_DTC_UINT64 = 8,
    PTP_DTC_INT128 = 9,
    PTP_DTC_UINT128 = 10,
};

// The width of a single value of the type: 1, 2 or 4 bytes; 0 for the others.
unsigned long GetDataSize(PTP_DTC_DataType type);

std::int64_t GetNowInMSec();

bool isLittleEndian();
void SWAP(std::uint8_t& a, std::uint8_t& b);
std::uint16_t ReverseUint16(std::uint16_t value);
std::uint32_t ReverseUint32(std::uint32_t value);
std::uint64_t ReverseUint64(std::uint64_t value);
std::uint16_t NativeToLittleUint16(std::uint16_t value);
std::uint32_t NativeToLittleUint32(std::uint32_t value);
std::uint64_t NativeToLittleUint64(std::uint64_t value);
std::uint16_t LittleToNativeUint16(std::uint16_t value);
std::uint32_t LittleToNativeUint32(std::uint32_t value);
std::uint64_t LittleToNativeUint64(std::uint64_t value);

// What a walk over camera bytes met. Every read is checked against the bytes received, whatever the
// camera's own counts say.
struct PtpWalkResult
{
    unsigned long unsupported = 0; // records of a type without a value
    bool truncated = false;        // a count or record ran past the bytes received
};

// The all-values reply: a UINT64 record count, then records of code, type and value. Inserts or
// overwrites each code's value in `values`.
PtpWalkResult WalkAllDevicePropValues(const std::uint8_t* data, std::size_t size,
                                      std::map<unsigned long, unsigned long>& values);

// A descriptor's enumeration (a UINT16 count, then values of `width` bytes) from `offset`: false when it
// runs past `size`.
bool ReadDescEnumeration(const std::uint8_t* data, std::size_t size, std::size_t offset, unsigned width,
                         std::vector<unsigned long>& values);

// A control descriptor's form after the flag at `flagOffset`: 1 a range (minimum, maximum, step), 2 an
// enumeration. A step of 0 gives the minimum alone; the walk stops before passing the maximum or wrapping.
// 0; 1 for another flag; 2 when the form runs past `size`.
int ReadCtrlDescForm(const std::uint8_t* data, std::size_t size, std::size_t flagOffset, unsigned width,
                     std::vector<unsigned long>& values);

// The ObjectInfo fields the download reads: ObjectFormat (UINT16 at 4), ObjectCompressedSize (UINT32 at 8)
// and SequenceNumber (UINT32 at 48). False when the dataset received is too short to hold them.
struct PtpObjectInfoFields
{
    std::uint16_t format = 0;
    std::uint32_t size = 0;
    std::uint32_t sequence = 0;
};
bool ReadObjectInfoFields(const std::uint8_t* data, std::size_t size, PtpObjectInfoFields& fields);
