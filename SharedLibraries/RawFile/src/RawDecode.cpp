#include "KXFBase.h"

#include <bit>
#include <cstring>
#include <memory>
#include <new>

namespace vendor_transferred
{

using namespace tavu_morvane;

namespace
{

// Geometry of the plain codings' row filling: `width` samples per row, rows of the plane.
struct RowTarget
{
    int16_t* top;
    int64_t stride;
    int width;
    int rows;

    int16_t* Row(int r) const { return top + r * stride; }
};

bool MakeTarget(Plane* plane, int width, RowTarget* target)
{
    // Rows wider than the plane's would spill into the next row and past the last one.
    if (plane == nullptr || !plane->IsValid() || width <= 0 || width > plane->Width())
        return false;
    target->top = plane->ImageTop();
    target->stride = plane->WidthWithMargin();
    target->width = width;
    target->rows = plane->Height();
    return true;
}

inline uint32_t LoadLE32(uint8_t const* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline uint64_t LoadBE64(uint8_t const* p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return std::endian::native == std::endian::little ? __builtin_bswap64(v) : v;
}

// Prefix table of coding 3 over the next 11 bits: bits used in the low byte, category in the next.
// Eleven zeros match nothing: 0 bits, and the caller repeats the previous category.
struct DwylePrefixTable
{
    uint16_t entry[2048];

    DwylePrefixTable()
    {
        for (unsigned v = 0; v < 2048; ++v)
        {
            unsigned used = 0, category = 0xFF;
            if ((v >> 9) == 3)
                used = 2, category = 1;
            else if ((v >> 9) == 2)
                used = 2, category = 2;
            else if ((v >> 8) == 3)
                used = 3, category = 0;
            else if ((v >> 8) == 2)
                used = 3, category = 3;
            else if (v != 0)
            {
                const unsigned zeros = unsigned(std::countl_zero(uint16_t(v << 5)));
                used = zeros + 1, category = zeros + 2;
            }
            entry[v] = uint16_t(used | category << 8);
        }
    }
};

DwylePrefixTable const kDwylePrefix;

} // namespace

bool KXFBase::DwyleGeometry(model_id model, int* halfHeight, int* columns)
{
    switch (model)
    {
    case ModelJuniper:
    case ModelMaple:
        *halfHeight = 1304, *columns = 3880;
        return true;
    case ModelLarch:
        *halfHeight = 1536, *columns = 4600;
        return true;
    default:
        return false;
    }
}

error KXFBase::SetRawToPlane(Plane* plane)
{
    switch (_rawCoding)
    {
    case 0:
        return DecodePlain(plane);
    case 1:
        return DecodePacked12(plane);
    case 2:
        return DecodeAdrcChunks(plane);
    case 3:
        return DecodeDwyleComp(_rawData, plane);
    default:
        return ErrorFormat;
    }
}

error KXFBase::DecodePlain(Plane* plane)
{
    RowTarget target;
    if (!MakeTarget(plane, _width, &target))
        return ErrorFormat;
    uint8_t const* data = _rawData;
    const int64_t samples = data != nullptr && _rawMainLength > 0 ? _rawMainLength / 2 : 0;
    const bool swap = _bigEndianSamples == (std::endian::native == std::endian::little);
    int64_t done = 0;
    for (int r = 0; r < target.rows && done < samples; ++r)
    {
        const int64_t count = samples - done < target.width ? samples - done : target.width;
        int16_t* row = target.Row(r);
        uint8_t const* in = data + 2 * done;
        if (!swap)
        {
            std::memcpy(row, in, size_t(count) * 2);
        }
        else
        {
            for (int64_t x = 0; x < count; ++x)
            {
                uint16_t v;
                std::memcpy(&v, in + 2 * x, 2);
                row[x] = int16_t(__builtin_bswap16(v));
            }
        }
        done += count;
    }
    return ErrorNone;
}

error KXFBase::DecodePacked12(Plane* plane)
{
    RowTarget target;
    if (!MakeTarget(plane, _width, &target))
        return ErrorFormat;
    // Whole three-byte groups only: a short last group is not read.
    const int64_t groups = _rawData != nullptr && _rawMainLength > 0 ? _rawMainLength / 3 : 0;
    uint8_t const* in = _rawData;
    int64_t g = 0;
    for (int r = 0; r < target.rows && g < groups; ++r)
    {
        int16_t* row = target.Row(r);
        int x = 0;
        // Pairs that lie wholly inside the row.
        for (; x + 1 < target.width && g < groups; x += 2, ++g, in += 3)
        {
            row[x] = int16_t((in[0] | (in[1] & 0x0F) << 8) << 2);
            row[x + 1] = int16_t((in[1] >> 4 | in[2] << 4) << 2);
        }
        // An odd width ends with half a pair: its second sample has no column.
        if (x < target.width && g < groups)
        {
            row[x] = int16_t((in[0] | (in[1] & 0x0F) << 8) << 2);
            ++g, in += 3;
        }
    }
    return ErrorNone;
}

error KXFBase::DecodeAdrcChunks(Plane* plane)
{
    RowTarget target;
    if (!MakeTarget(plane, _width, &target))
        return ErrorFormat;
    // The polyline depends only on the 11-bit value: one table per file.
    uint16_t expand[2048];
    for (unsigned v = 0; v < 2048; ++v)
    {
        unsigned short s = static_cast<unsigned short>(v);
        DecodeOresen(&s);
        expand[v] = s;
    }
    // Whole 32-byte chunks only.
    const int64_t chunks = _rawData != nullptr && _rawMainLength > 0 ? _rawMainLength / 32 : 0;
    uint8_t const* in = _rawData;
    int row = 0, x = 0;
    for (int64_t c = 0; c < chunks && row < target.rows; ++c, in += 32)
    {
        unsigned int block[8];
        unsigned short s[32];
        for (int k = 0; k < 8; ++k)
            block[k] = LoadLE32(in + 4 * k);
        DecodeADRC(block, s);
        DecodeADRC(block + 4, s + 16);
        int16_t* out = target.Row(row);
        if (x + 32 <= target.width)
        {
            for (int k = 0; k < 16; ++k)
            {
                out[x + 2 * k] = int16_t(expand[s[k] & 0x7FF]);
                out[x + 2 * k + 1] = int16_t(expand[s[k + 16] & 0x7FF]);
            }
            x += 32;
            if (x >= target.width)
                x = 0, ++row;
            continue;
        }
        // A chunk that runs over the row's end continues on the next row.
        for (int k = 0; k < 16 && row < target.rows; ++k)
        {
            out = target.Row(row);
            out[x] = int16_t(expand[s[k] & 0x7FF]);
            if (x + 1 < target.width)
                out[x + 1] = int16_t(expand[s[k + 16] & 0x7FF]);
            x += 2;
            if (x >= target.width)
                x = 0, ++row;
        }
    }
    return ErrorNone;
}

void KXFBase::DecodeADRC(unsigned int* block, unsigned short* out)
{
    const uint64_t lo = uint64_t(block[0]) | uint64_t(block[1]) << 32;
    const uint64_t hi = uint64_t(block[2]) | uint64_t(block[3]) << 32;
    auto bits = [&](int at, int width) -> int
    {
        uint64_t v;
        if (at + width <= 64)
            v = lo >> at;
        else if (at >= 64)
            v = hi >> (at - 64);
        else
            v = lo >> at | hi << (64 - at);
        return int(v & ((uint64_t(1) << width) - 1));
    };
    const int maximum = bits(0, 11);
    const int minimum = bits(11, 11);
    const int indexMax = bits(22, 4);
    const int indexMin = bits(26, 4);
    const int range = maximum - minimum;
    const int shift = range < 128 ? 0 : range < 256 ? 1 : range < 512 ? 2 : range < 1024 ? 3 : 4;
    int next = 0;
    for (int j = 0; j < 16; ++j)
    {
        if (j == indexMin)
            out[j] = static_cast<unsigned short>(minimum);
        else if (j == indexMax)
            out[j] = static_cast<unsigned short>(maximum);
        else if (next < 14)
        {
            const int v = minimum + (bits(30 + 7 * next, 7) << shift);
            ++next;
            out[j] = static_cast<unsigned short>(v > 2047 ? 2047 : v);
        }
        else
        {
            // Equal indices leave a 15th position and only 14 differences: it takes the minimum.
            out[j] = static_cast<unsigned short>(minimum);
        }
    }
}

void KXFBase::DecodeOresen(unsigned short* sample)
{
    const uint32_t x = *sample & 0x7FFu;
    const uint32_t b = 8 * x;
    const uint32_t* t = reinterpret_cast<uint32_t const*>(_polylineThreshold);
    const uint32_t* o = reinterpret_cast<uint32_t const*>(_polylineOffset);
    uint32_t result;
    if (b <= t[0])
        result = 2 * x;
    else if (b <= t[1])
        result = b < o[0] ? 0 : (b - o[0]) / 2;
    else if (b <= t[2])
        result = b < o[1] ? 0 : b - o[1];
    else if (b <= t[3])
        result = b < o[2] ? 0 : 2 * (b - o[2]);
    else
        result = b < o[3] ? 0 : 4 * (b - o[3]);
    result &= 0xFFFF;
    *sample = static_cast<unsigned short>(result > 16383 ? 16383 : result);
}

error KXFBase::DecodeDwyleComp(unsigned char* data, Plane* plane)
{
    int halfHeight = 0, columns = 0;
    if (!DwyleGeometry(_model, &halfHeight, &columns))
        return ErrorFormat;
    const int64_t length = data != nullptr && _rawMainLength > 0 ? _rawMainLength : 0;
    return DecodeDwyle(data, length, halfHeight, columns, plane);
}

error KXFBase::DecodeDwyle(uint8_t const* data, int64_t length, int halfHeight, int columns, Plane* plane)
{
    if (halfHeight <= 4 || columns <= 0)
        return ErrorFormat;
    const int rows = 2 * halfHeight - 8;
    if (plane == nullptr || !plane->IsValid() || plane->Width() < columns || plane->Height() < rows)
        return ErrorFormat;
    if (data == nullptr)
        length = 0;
    std::unique_ptr<uint16_t[]> work(new (std::nothrow) uint16_t[2 * size_t(halfHeight)]);
    if (!work)
        return ErrorMemory;
    uint16_t* halfA = work.get();
    uint16_t* halfB = work.get() + halfHeight;

    // MSB-first bit reader; `bits` holds `count` valid bits at its top, zeros below. Past the end of the
    // data it supplies zero bits.
    uint64_t bits = 0;
    int count = 0;
    int64_t at = 0;
    auto refill = [&]()
    {
        if (at + 8 <= length)
        {
            const int take = (64 - count) >> 3;
            const uint64_t word = LoadBE64(data + at);
            bits |= (word >> (64 - 8 * take)) << (64 - count - 8 * take);
            at += take;
            count += 8 * take;
        }
        else
        {
            while (count <= 56)
            {
                const uint64_t byte = at < length ? data[at] : 0;
                ++at;
                bits |= byte << (56 - count);
                count += 8;
            }
        }
    };

    uint32_t predictor = 0;
    unsigned category = 0;
    int16_t* top = plane->ImageTop();
    const int64_t stride = plane->WidthWithMargin();
    for (int column = columns - 1; column >= 0; --column)
    {
        for (int half = 0; half < 2; ++half)
        {
            uint16_t* out = half == 0 ? halfA : halfB;
            for (int i = 0; i < halfHeight; ++i)
            {
                // A sample takes at most 11 prefix bits and 12 extra bits.
                if (count < 23)
                    refill();
                const unsigned entry = kDwylePrefix.entry[bits >> 53];
                const unsigned used = entry & 0xFF;
                if (used != 0)
                    category = entry >> 8;
                bits <<= used;
                count -= int(used);
                int difference = 0;
                if (category != 0)
                {
                    const unsigned v = unsigned(bits >> (64 - category));
                    bits <<= category;
                    count -= int(category);
                    difference = v >> (category - 1) ? int(v) : int(v) - int((1u << category) - 1);
                }
                predictor = (predictor + uint32_t(difference)) & 0xFFFF;
                out[i] = uint16_t(predictor << 2);
            }
        }
        int16_t* cell = top + column;
        for (int i = 0; i < halfHeight - 4; ++i)
        {
            cell[0] = int16_t(halfA[i]);
            cell[stride] = int16_t(halfB[i]);
            cell += 2 * stride;
        }
    }
    return ErrorNone;
}

} // namespace vendor_transferred
