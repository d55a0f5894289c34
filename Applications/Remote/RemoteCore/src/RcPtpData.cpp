/*
 * Decodes little-endian PTP data into native values: property lists, the allowed values of a
 * property, and a few object info fields. The readers check the remaining size before touching
 * bytes and report short data through their results. ReadLittle assembles values byte by byte, so
 * decoding does not depend on the host's byte order; the swap helpers serve whole integers.
 */
#include "RcPtpData.h"

#include "RcWorkerThreads.h"

#include <bit>
#include <cstring>

namespace
{

// Reads at most 4 bytes, lowest first, so 34 12 gives 0x1234 and wider values keep their low 32
// bits. Nothing is sign-extended: a one-byte FF gives 255.
unsigned long ReadLittle(const std::uint8_t* bytes, unsigned width)
{
    unsigned long value = 0;
    for (unsigned i = 0; i < width && i < 4; ++i)
        value |= static_cast<unsigned long>(bytes[i]) << (8 * i);
    return value;
}

} // namespace

// 0 means the type has no size here, so check it before using it as a width.
unsigned long GetDataSize(PTP_DTC_DataType type)
{
    switch (type)
    {
    case PTP_DTC_INT8:
    case PTP_DTC_UINT8:
        return 1;
    case PTP_DTC_INT16:
    case PTP_DTC_UINT16:
        return 2;
    case PTP_DTC_INT32:
    case PTP_DTC_UINT32:
        return 4;
    default:
        return 0;
    }
}

std::int64_t GetNowInMSec()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(GetRcClock().WallNow().time_since_epoch())
        .count();
}

bool isLittleEndian()
{
    return std::endian::native == std::endian::little;
}

void SWAP(std::uint8_t& a, std::uint8_t& b)
{
    const std::uint8_t t = a;
    a = b;
    b = t;
}

std::uint16_t ReverseUint16(std::uint16_t value)
{
    return static_cast<std::uint16_t>((value >> 8) | (value << 8));
}

std::uint32_t ReverseUint32(std::uint32_t value)
{
    // Each half is reversed and the halves trade places: 0x11223344 gives 0x4433 on top and 0x2211
    // below, so 0x44332211.
    return (static_cast<std::uint32_t>(ReverseUint16(static_cast<std::uint16_t>(value))) << 16) |
           ReverseUint16(static_cast<std::uint16_t>(value >> 16));
}

std::uint64_t ReverseUint64(std::uint64_t value)
{
    return (static_cast<std::uint64_t>(ReverseUint32(static_cast<std::uint32_t>(value))) << 32) |
           ReverseUint32(static_cast<std::uint32_t>(value >> 32));
}

std::uint16_t NativeToLittleUint16(std::uint16_t value) { return isLittleEndian() ? value : ReverseUint16(value); }
std::uint32_t NativeToLittleUint32(std::uint32_t value) { return isLittleEndian() ? value : ReverseUint32(value); }
std::uint64_t NativeToLittleUint64(std::uint64_t value) { return isLittleEndian() ? value : ReverseUint64(value); }
// Reversing bytes is its own inverse, so one conversion serves both directions.
std::uint16_t LittleToNativeUint16(std::uint16_t value) { return NativeToLittleUint16(value); }
std::uint32_t LittleToNativeUint32(std::uint32_t value) { return NativeToLittleUint32(value); }
std::uint64_t LittleToNativeUint64(std::uint64_t value) { return NativeToLittleUint64(value); }

// Expects an 8-byte record count, then a 2-byte code, a 2-byte type and the value for each record.
// The map is not cleared first, and a repeated code keeps its last value. Records read before a
// truncation stay in it.
PtpWalkResult WalkAllDevicePropValues(const std::uint8_t* data, std::size_t size,
                                      std::map<unsigned long, unsigned long>& values)
{
    PtpWalkResult result;
    if (size < 8)
    {
        // Empty input is not counted as truncated, but 1 to 7 bytes are.
        result.truncated = size != 0;
        return result;
    }
    std::uint64_t count = 0;
    for (unsigned i = 0; i < 8; ++i)
        count |= static_cast<std::uint64_t>(data[i]) << (8 * i);
    std::size_t offset = 8;
    for (std::uint64_t record = 0; record < count; ++record)
    {
        // offset never passes size, so the subtraction cannot wrap. An overlarge count just ends
        // here as truncated.
        if (size - offset < 4)
        {
            result.truncated = true;
            break;
        }
        const unsigned long code = ReadLittle(data + offset, 2);
        const unsigned type = static_cast<unsigned>(ReadLittle(data + offset + 2, 2));
        offset += 4;
        std::size_t width = 0;
        unsigned long value = 0;
        switch (type)
        {
        case 1: case 2: width = 1; break;
        case 3: case 4: width = 2; break;
        case 5: case 6: width = 4; break;
        case 7: case 8: width = 8; break;   // the low 32 bits are kept
        case 9: case 10: width = 16; break; // kept as 0
        default: ++result.unsupported; break;
        }
        if (size - offset < width)
        {
            result.truncated = true;
            break;
        }
        if (width <= 8)
            value = ReadLittle(data + offset, static_cast<unsigned>(width));
        offset += width;
        values[code] = value;
    }
    return result;
}

// width must not be 0, as it divides the remaining size. On failure values is left empty.
bool ReadDescEnumeration(const std::uint8_t* data, std::size_t size, std::size_t offset, unsigned width,
                         std::vector<unsigned long>& values)
{
    values.clear();
    if (offset > size || size - offset < 2)
        return false;
    const std::size_t count = ReadLittle(data + offset, 2);
    offset += 2;
    // Dividing avoids an overflow that multiplying count by width could cause. With 7 bytes left
    // and width 2, three entries fit and a count of 4 is refused.
    if ((size - offset) / width < count)
        return false;
    values.reserve(count);
    for (std::size_t i = 0; i < count; ++i, offset += width)
        values.push_back(ReadLittle(data + offset, width));
    return true;
}

// Returns 0 when values were read, 1 when the flag is neither a range (1) nor an enumeration (2),
// and 2 when the data is too short.
int ReadCtrlDescForm(const std::uint8_t* data, std::size_t size, std::size_t flagOffset, unsigned width,
                     std::vector<unsigned long>& values)
{
    values.clear();
    if (flagOffset >= size)
        return 2;
    const unsigned flag = data[flagOffset];
    const std::size_t form = flagOffset + 1;
    if (flag == 2)
        return ReadDescEnumeration(data, size, form, width, values) ? 0 : 2;
    if (flag != 1)
        return 1;
    if (size - form < 3 * static_cast<std::size_t>(width))
        return 2;
    const unsigned long minimum = ReadLittle(data + form, width);
    const unsigned long maximum = ReadLittle(data + form + width, width);
    const unsigned long step = ReadLittle(data + form + 2 * width, width);
    // A zero step would never advance, so the range yields just its minimum.
    if (step == 0)
    {
        values.push_back(minimum);
        return 0;
    }
    for (unsigned long value = minimum; value <= maximum; value += step)
    {
        values.push_back(value);
        // Stops before the addition could pass the maximum and wrap. For 0 to 10 by 4 the values
        // are 0, 4 and 8, since 10 - 8 is less than 4.
        if (maximum - value < step)
            break;
    }
    return 0;
}

bool ReadObjectInfoFields(const std::uint8_t* data, std::size_t size, PtpObjectInfoFields& fields)
{
    // Reset first, so a failed read leaves default fields and not those of an earlier object.
    fields = PtpObjectInfoFields{};
    // The last field read covers bytes 48 to 51, hence the minimum of 52.
    if (data == nullptr || size < 52)
        return false;
    fields.format = static_cast<std::uint16_t>(ReadLittle(data + 4, 2));
    fields.size = static_cast<std::uint32_t>(ReadLittle(data + 8, 4));
    fields.sequence = static_cast<std::uint32_t>(ReadLittle(data + 48, 4));
    return true;
}
