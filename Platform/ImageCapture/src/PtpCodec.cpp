/*
 * Converts between PTP structures and their little-endian wire bytes. Containers are encoded in
 * one call, and decoded either whole or piece by piece by a parser that puts data payloads into
 * the caller's buffer. Datasets are read through a cursor whose first failed read makes the later
 * ones fail too, so the parse functions test for errors once, at the end. Each dataset encoder
 * writes its fields in the order its parser reads them, and the two must be changed together.
 */
#include "plat/capture/PtpCodec.h"

#include "plat/capture/CaptureResults.h"

#include <algorithm>
#include <cstring>

namespace plat::capture
{

// The output buffer needs room for the header and kPtpMaxParams parameters of 4 bytes. A count
// outside the range is clamped, so -1 writes a bare header, and a count of 2 returns the header
// size plus 8.
size_t EncodeContainer(const PtpContainer& container, uint8_t* out)
{
    const int count = std::clamp(container.paramCount, 0, kPtpMaxParams);
    const size_t length = kPtpHeaderSize + 4 * size_t(count);
    StoreU32(out, uint32_t(length));
    StoreU16(out + 4, uint16_t(container.type));
    StoreU16(out + 6, container.code);
    StoreU32(out + 8, container.transactionId);
    for (int i = 0; i < count; ++i)
        StoreU32(out + kPtpHeaderSize + 4 * i, container.params[i]);
    return length;
}

void EncodeDataHeader(uint16_t code, uint32_t transactionId, uint64_t payloadSize, uint8_t* out)
{
    // Beyond 32 bits the length field says 0xFFFFFFFF, which this layer never sends or accepts.
    const uint64_t length = kPtpHeaderSize + payloadSize;
    // The sum is made in 64 bits, so a 4 GiB payload is marked as too long instead of wrapping
    // round to the bare header size.
    StoreU32(out, length > 0xFFFFFFFEu ? 0xFFFFFFFFu : uint32_t(length));
    StoreU16(out + 4, uint16_t(PtpContainerType::data));
    StoreU16(out + 6, code);
    StoreU32(out + 8, transactionId);
}

// Reads 12 bytes without a size check, so the caller must have that many.
PtpHeader ReadHeader(const uint8_t* bytes)
{
    return PtpHeader{LoadU32(bytes), LoadU16(bytes + 4), LoadU16(bytes + 6), LoadU32(bytes + 8)};
}

// Accepts containers that carry parameters; a data header falls to the default case and is
// refused. The lower bound must come first, because the unsigned subtractions after it would wrap
// on a shorter length.
short CheckParamHeader(const PtpHeader& header)
{
    if (header.length < kPtpHeaderSize || header.length > kPtpMaxParamContainer)
        return kCaptureProtocolError;
    // Parameters are 4 bytes wide, so a length of header plus 6 cannot be valid.
    if ((header.length - kPtpHeaderSize) % 4 != 0)
        return kCaptureProtocolError;
    const uint32_t count = (header.length - kPtpHeaderSize) / 4;
    switch (PtpContainerType(header.type))
    {
    case PtpContainerType::command:
    case PtpContainerType::response:
        return 0;
    case PtpContainerType::event:
        return count <= uint32_t(kPtpMaxEventParams) ? short(0) : kCaptureProtocolError;
    default:
        return kCaptureProtocolError;
    }
}

// Needs exactly one container: spare bytes after it are an error, just as missing ones are. The
// output is untouched on failure, and parameters beyond the count are set to 0.
short DecodeContainer(const uint8_t* bytes, size_t size, PtpContainer& out)
{
    if (size < kPtpHeaderSize)
        return kCaptureProtocolError;
    const PtpHeader header = ReadHeader(bytes);
    if (header.length != size || CheckParamHeader(header) != 0)
        return kCaptureProtocolError;
    out.type = PtpContainerType(header.type);
    out.code = header.code;
    out.transactionId = header.transactionId;
    out.paramCount = int((header.length - kPtpHeaderSize) / 4);
    for (int i = 0; i < kPtpMaxParams; ++i)
        out.params[i] = i < out.paramCount ? LoadU32(bytes + kPtpHeaderSize + 4 * i) : 0;
    return 0;
}

// The data area belongs to the caller and must outlive the parser's use of it. A null area gets
// capacity 0, so a data container with any payload then ends in kCaptureOverflow.
PtpContainerParser::PtpContainerParser(uint8_t* dataArea, size_t dataCapacity)
    : m_area(dataArea), m_capacity(dataArea ? dataCapacity : 0)
{
}

// Needed after each finished container or error, since Feed takes no bytes in any state but
// needMore.
void PtpContainerParser::Reset()
{
    m_state = State::needMore;
    m_error = 0;
    m_headFilled = 0;
    m_dataFilled = 0;
}

// Takes bytes in pieces of any size and returns how many it used. It stops at the end of a
// container, so if two arrive in one buffer the caller handles the first, calls Reset and feeds
// the rest.
size_t PtpContainerParser::Feed(const uint8_t* bytes, size_t size)
{
    size_t used = 0;
    while (used < size && m_state == State::needMore)
    {
        if (m_headFilled < kPtpHeaderSize)
        {
            const size_t take = std::min(kPtpHeaderSize - m_headFilled, size - used);
            std::memcpy(m_head + m_headFilled, bytes + used, take);
            m_headFilled += take;
            used += take;
            if (m_headFilled < kPtpHeaderSize)
                break;
            m_header = ReadHeader(m_head);
            if (m_header.length < kPtpHeaderSize || m_header.length == 0xFFFFFFFFu)
            {
                m_state = State::error;
                m_error = kCaptureProtocolError;
                break;
            }
            if (m_header.type == uint16_t(PtpContainerType::data))
            {
                // Capacity is tested as soon as the header is complete, before any payload is
                // copied, so the copies below stay inside the area.
                if (m_header.length - kPtpHeaderSize > m_capacity)
                {
                    m_state = State::error;
                    m_error = kCaptureOverflow;
                    break;
                }
            }
            else if (CheckParamHeader(m_header) != 0)
            {
                m_state = State::error;
                m_error = kCaptureProtocolError;
                break;
            }
        }
        // This runs in the same pass that completes the header. A container with no payload or
        // parameters would otherwise stay unfinished when its header uses up the input, as the
        // loop would end first.
        if (m_header.type == uint16_t(PtpContainerType::data))
        {
            const size_t want = m_header.length - kPtpHeaderSize;
            const size_t take = std::min(want - m_dataFilled, size - used);
            if (take)
                std::memcpy(m_area + m_dataFilled, bytes + used, take);
            m_dataFilled += take;
            used += take;
            if (m_dataFilled == want)
                m_state = State::data;
        }
        else
        {
            // CheckParamHeader has limited the length to kPtpMaxParamContainer, which also limits
            // how far m_head is filled.
            const size_t take = std::min(m_header.length - m_headFilled, size - used);
            std::memcpy(m_head + m_headFilled, bytes + used, take);
            m_headFilled += take;
            used += take;
            if (m_headFilled == m_header.length)
            {
                // The result can be ignored: the header has passed the same checks, and the byte
                // count now equals its length.
                DecodeContainer(m_head, m_headFilled, m_container);
                m_state = State::container;
            }
        }
    }
    return used;
}

// Comparing with the bytes left avoids the overflow that m_pos + n could cause. A failure sticks,
// so later reads return 0 or empty and leave the position alone.
bool PtpDatasetReader::Need(size_t n)
{
    if (!m_ok || m_size - m_pos < n)
    {
        m_ok = false;
        return false;
    }
    return true;
}

uint8_t PtpDatasetReader::U8()
{
    if (!Need(1))
        return 0;
    return m_p[m_pos++];
}

uint16_t PtpDatasetReader::U16()
{
    if (!Need(2))
        return 0;
    const uint16_t v = LoadU16(m_p + m_pos);
    m_pos += 2;
    return v;
}

uint32_t PtpDatasetReader::U32()
{
    if (!Need(4))
        return 0;
    const uint32_t v = LoadU32(m_p + m_pos);
    m_pos += 4;
    return v;
}

// Splits the code point into 6-bit groups after the lead byte: U+20AC becomes E2 82 AC.
static void AppendUtf8(std::string& out, uint32_t cp)
{
    if (cp < 0x80)
        out += char(cp);
    else if (cp < 0x800)
    {
        out += char(0xC0 | cp >> 6);
        out += char(0x80 | (cp & 0x3F));
    }
    else if (cp < 0x10000)
    {
        out += char(0xE0 | cp >> 12);
        out += char(0x80 | (cp >> 6 & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
    else
    {
        out += char(0xF0 | cp >> 18);
        out += char(0x80 | (cp >> 12 & 0x3F));
        out += char(0x80 | (cp >> 6 & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// Reads a count byte and that many 16-bit units, and returns UTF-8. A count of 0 is a valid empty
// string, while a count that runs past the end fails the reader.
std::string PtpDatasetReader::String()
{
    const uint8_t count = U8();
    if (!m_ok || count == 0 || !Need(size_t(count) * 2))
        return {};
    const uint8_t* units = m_p + m_pos;
    // The position moves past all counted units at once, so the next field is found even if a zero
    // unit ends the text early.
    m_pos += size_t(count) * 2;
    std::string out;
    for (size_t i = 0; i < count; ++i)
    {
        uint32_t u = LoadU16(units + 2 * i);
        if (u == 0)
            break;
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count)
        {
            const uint32_t low = LoadU16(units + 2 * (i + 1));
            if (low >= 0xDC00 && low <= 0xDFFF)
            {
                // Joins a surrogate pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
                AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        // A surrogate without its partner has no UTF-8 form, so the replacement character stands
        // in for it.
        if (u >= 0xD800 && u <= 0xDFFF)
            u = 0xFFFD;
        AppendUtf8(out, u);
    }
    return out;
}

std::vector<uint16_t> PtpDatasetReader::U16Array()
{
    const uint32_t count = U32();
    // The count comes from the data, so it is held against the bytes left before memory is
    // reserved. A count of 1,000,000 with 10 bytes left fails here. Dividing the remainder avoids
    // overflow in count * 2.
    if (!m_ok || count > Remaining() / 2)
    {
        m_ok = false;
        return {};
    }
    std::vector<uint16_t> values(count);
    for (auto& v : values)
        v = U16();
    return values;
}

void AppendU16(std::vector<uint8_t>& out, uint16_t value)
{
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}

void AppendU32(std::vector<uint8_t>& out, uint32_t value)
{
    AppendU16(out, uint16_t(value));
    AppendU16(out, uint16_t(value >> 16));
}

// Writes the form that String reads: "A" becomes 02 41 00 00 00, where the count includes the
// closing zero unit. Longer text is cut off.
void AppendPtpString(std::vector<uint8_t>& out, const std::string& utf8)
{
    std::vector<uint16_t> units;
    // The count has to fit in one byte. A surrogate pair added at 252 units gives 254, and the
    // closing zero makes 255.
    for (size_t i = 0; i < utf8.size() && units.size() < 253;)
    {
        const uint8_t c = uint8_t(utf8[i]);
        uint32_t cp = c;
        size_t n = 1;
        // The index tests keep the reads inside the string. A lead byte in the last position is
        // taken as a code point of its own.
        if (c >= 0xF0 && i + 3 < utf8.size())
            cp = (c & 0x07u) << 18 | (utf8[i + 1] & 0x3Fu) << 12 | (utf8[i + 2] & 0x3Fu) << 6 | (utf8[i + 3] & 0x3Fu), n = 4;
        else if (c >= 0xE0 && i + 2 < utf8.size())
            cp = (c & 0x0Fu) << 12 | (utf8[i + 1] & 0x3Fu) << 6 | (utf8[i + 2] & 0x3Fu), n = 3;
        else if (c >= 0xC0 && i + 1 < utf8.size())
            cp = (c & 0x1Fu) << 6 | (utf8[i + 1] & 0x3Fu), n = 2;
        i += n;
        if (cp >= 0x10000)
        {
            units.push_back(uint16_t(0xD800 + ((cp - 0x10000) >> 10)));
            units.push_back(uint16_t(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        }
        else
            units.push_back(uint16_t(cp));
    }
    // An empty string is a lone zero count, with no closing unit.
    if (units.empty())
    {
        out.push_back(0);
        return;
    }
    out.push_back(uint8_t(units.size() + 1));
    for (uint16_t u : units)
        AppendU16(out, u);
    AppendU16(out, 0);
}

static void AppendArray(std::vector<uint8_t>& out, const std::vector<uint16_t>& values)
{
    AppendU32(out, uint32_t(values.size()));
    for (uint16_t v : values)
        AppendU16(out, v);
}

// Fills a local copy and moves it out once all reads have succeeded, so a failure leaves the
// caller's structure as it was. Bytes after the last field are ignored.
short ParseDeviceInfo(const uint8_t* bytes, size_t size, PtpDeviceInfo& out)
{
    PtpDatasetReader r(bytes, size);
    PtpDeviceInfo info;
    info.standardVersion = r.U16();
    info.vendorExtensionId = r.U32();
    info.vendorExtensionVersion = r.U16();
    info.vendorExtensionDesc = r.String();
    info.functionalMode = r.U16();
    info.operations = r.U16Array();
    info.events = r.U16Array();
    info.properties = r.U16Array();
    info.captureFormats = r.U16Array();
    info.imageFormats = r.U16Array();
    info.manufacturer = r.String();
    info.model = r.String();
    info.deviceVersion = r.String();
    info.serialNumber = r.String();
    if (!r.Ok())
        return kCaptureProtocolError;
    out = std::move(info);
    return 0;
}

std::vector<uint8_t> EncodeDeviceInfo(const PtpDeviceInfo& info)
{
    std::vector<uint8_t> out;
    AppendU16(out, info.standardVersion);
    AppendU32(out, info.vendorExtensionId);
    AppendU16(out, info.vendorExtensionVersion);
    AppendPtpString(out, info.vendorExtensionDesc);
    AppendU16(out, info.functionalMode);
    AppendArray(out, info.operations);
    AppendArray(out, info.events);
    AppendArray(out, info.properties);
    AppendArray(out, info.captureFormats);
    AppendArray(out, info.imageFormats);
    AppendPtpString(out, info.manufacturer);
    AppendPtpString(out, info.model);
    AppendPtpString(out, info.deviceVersion);
    AppendPtpString(out, info.serialNumber);
    return out;
}

short ParseObjectInfo(const uint8_t* bytes, size_t size, PtpObjectInfo& out)
{
    // The numeric fields below take 52 bytes together, and the strings follow them.
    if (size < kPtpObjectInfoFixedSize)
        return kCaptureProtocolError;
    PtpDatasetReader r(bytes, size);
    PtpObjectInfo info;
    info.storageId = r.U32();
    info.objectFormat = r.U16();
    info.protectionStatus = r.U16();
    info.compressedSize = r.U32();
    info.thumbFormat = r.U16();
    info.thumbCompressedSize = r.U32();
    info.thumbWidth = r.U32();
    info.thumbHeight = r.U32();
    info.imageWidth = r.U32();
    info.imageHeight = r.U32();
    info.imageBitDepth = r.U32();
    info.parentObject = r.U32();
    info.associationType = r.U16();
    info.associationDesc = r.U32();
    info.sequenceNumber = r.U32();
    std::string* strings[] = {&info.filename, &info.captureDate, &info.modificationDate, &info.keywords};
    for (std::string* s : strings)
    {
        // The dataset may end before any of the strings, and those left out stay at their
        // defaults. A string that starts but is cut short still fails the reader.
        if (r.Remaining() == 0)
            break;
        *s = r.String();
    }
    if (!r.Ok())
        return kCaptureProtocolError;
    out = std::move(info);
    return 0;
}

// All four strings are written, an empty one as a single zero byte, although the parser would
// accept a dataset without them.
std::vector<uint8_t> EncodeObjectInfo(const PtpObjectInfo& info)
{
    std::vector<uint8_t> out;
    AppendU32(out, info.storageId);
    AppendU16(out, info.objectFormat);
    AppendU16(out, info.protectionStatus);
    AppendU32(out, info.compressedSize);
    AppendU16(out, info.thumbFormat);
    AppendU32(out, info.thumbCompressedSize);
    AppendU32(out, info.thumbWidth);
    AppendU32(out, info.thumbHeight);
    AppendU32(out, info.imageWidth);
    AppendU32(out, info.imageHeight);
    AppendU32(out, info.imageBitDepth);
    AppendU32(out, info.parentObject);
    AppendU16(out, info.associationType);
    AppendU32(out, info.associationDesc);
    AppendU32(out, info.sequenceNumber);
    AppendPtpString(out, info.filename);
    AppendPtpString(out, info.captureDate);
    AppendPtpString(out, info.modificationDate);
    AppendPtpString(out, info.keywords);
    return out;
}

} // namespace plat::capture
