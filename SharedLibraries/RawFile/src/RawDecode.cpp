#include "ByteOrder.h"
#include "KXFBase.h"
#include "RowBands.h"

#include <bit>
#include <cstring>
#include <memory>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vendor_transferred
{

using namespace tavu_morvane;
using tavu_ostrel_utility::LoadLE32;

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

inline uint64_t LoadBE64(uint8_t const* p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return std::endian::native == std::endian::little ? __builtin_bswap64(v) : v;
}

// Coding 3 prefixes (bits as read): 11 -> 1, 10 -> 2, 011 -> 0, 010 -> 3, z zeros and a one -> z + 2
// for z = 2..10. Returns the category and sets *used, or -1 for eleven zeros (no prefix, nothing used).
int DwylePrefix(unsigned next11, unsigned* used)
{
    if ((next11 >> 9) == 3)
        return *used = 2, 1;
    if ((next11 >> 9) == 2)
        return *used = 2, 2;
    if ((next11 >> 8) == 3)
        return *used = 3, 0;
    if ((next11 >> 8) == 2)
        return *used = 3, 3;
    if (next11 == 0)
        return *used = 0, -1;
    const unsigned zeros = unsigned(std::countl_zero(uint16_t(next11 << 5)));
    return *used = zeros + 1, int(zeros + 2);
}

// Second level: the difference for every category c and value v of its c extra bits (+v when the first
// of them is set, else v - (2^c - 1)); category c's 2^c values start at 2^c - 1.
struct DwyleDifferences
{
    static constexpr int kMaxCategory = 12;
    int16_t value[(2 << kMaxCategory) - 1];

    DwyleDifferences()
    {
        for (unsigned c = 0; c <= kMaxCategory; ++c)
        {
            for (unsigned v = 0; v < (1u << c); ++v)
            {
                const bool negative = c > 0 && (v >> (c - 1)) == 0;
                value[(1u << c) - 1 + v] = int16_t(negative ? int(v) - int((1u << c) - 1) : int(v));
            }
        }
    }
};

DwyleDifferences const kDwyleDifferences;

// First level, over the next 12 bits. Every code goes through both levels, so that short and long codes
// take the same branch-free path: a code that fits in 12 bits points straight at its difference (no
// index bits), a longer one at its category's row, indexed by its extra bits after the prefix.
// Entry: bits the code uses (0-5: a 64-bit shift count, so that the shift needs no mask),
// prefix bits before the index (6-9), index bits (10-13), category (14-17), second-level position
// (18-30). 0 marks eleven zeros: no prefix, the previous category again.
struct DwyleCodes
{
    static constexpr int kBits = 12;
    uint32_t entry[1 << kBits];

    static constexpr uint32_t Entry(unsigned used, unsigned prefix, unsigned indexBits, unsigned category,
                                    unsigned position)
    {
        return used | prefix << 6 | indexBits << 10 | category << 14 | position << 18;
    }

    // Eleven zeros: no prefix bit, the extra bits of `category`.
    static constexpr uint32_t Repeat(unsigned category)
    {
        return Entry(category, 0, category, category, (1u << category) - 1);
    }

    DwyleCodes()
    {
        for (unsigned v = 0; v < (1u << kBits); ++v)
        {
            unsigned used = 0;
            const int category = DwylePrefix(v >> (kBits - 11), &used);
            if (category < 0)
            {
                entry[v] = 0;
                continue;
            }
            const unsigned c = unsigned(category), row = (1u << c) - 1;
            if (used + c <= unsigned(kBits))
                entry[v] = Entry(used + c, used, 0, c, row + ((v >> (kBits - used - c)) & row));
            else
                entry[v] = Entry(used + c, used, c, c, row);
        }
    }
};

DwyleCodes const kDwyleCodes;

#if defined(__SSE2__)
// Eight runs of eight samples (run m at from + m * step) into eight rows of eight (row j at to + j * toStep):
// row j, lane m takes sample j of run m.
inline void TransposeTile(uint16_t const* from, ptrdiff_t step, int16_t* to, int64_t toStep)
{
    __m128i r[8];
    for (int m = 0; m < 8; ++m)
        r[m] = _mm_loadu_si128(reinterpret_cast<__m128i const*>(from + m * step));
    const __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]), a4 = _mm_unpackhi_epi16(r[0], r[1]);
    const __m128i a1 = _mm_unpacklo_epi16(r[2], r[3]), a5 = _mm_unpackhi_epi16(r[2], r[3]);
    const __m128i a2 = _mm_unpacklo_epi16(r[4], r[5]), a6 = _mm_unpackhi_epi16(r[4], r[5]);
    const __m128i a3 = _mm_unpacklo_epi16(r[6], r[7]), a7 = _mm_unpackhi_epi16(r[6], r[7]);
    const __m128i b0 = _mm_unpacklo_epi32(a0, a1), b1 = _mm_unpackhi_epi32(a0, a1);
    const __m128i b2 = _mm_unpacklo_epi32(a2, a3), b3 = _mm_unpackhi_epi32(a2, a3);
    const __m128i b4 = _mm_unpacklo_epi32(a4, a5), b5 = _mm_unpackhi_epi32(a4, a5);
    const __m128i b6 = _mm_unpacklo_epi32(a6, a7), b7 = _mm_unpackhi_epi32(a6, a7);
    const __m128i out[8] = {_mm_unpacklo_epi64(b0, b2), _mm_unpackhi_epi64(b0, b2),
                            _mm_unpacklo_epi64(b1, b3), _mm_unpackhi_epi64(b1, b3),
                            _mm_unpacklo_epi64(b4, b6), _mm_unpackhi_epi64(b4, b6),
                            _mm_unpacklo_epi64(b5, b7), _mm_unpackhi_epi64(b5, b7)};
    for (int j = 0; j < 8; ++j)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + j * toStep), out[j]);
}
#endif

// Plane rows of one band of columns: row r takes sample r / 2 of half-column A (even r) or B (odd r)
// of every slot, slot k holding column bandEnd - 1 - k; the last four samples of each half stay
// unstored. Eight by eight tiles keep both the reads and the writes on a few cache lines at a time.
void StoreBand(uint16_t const* work, size_t pitch, int halfHeight, int bandStart, int bandEnd, int16_t* top,
               int64_t stride)
{
    const int stored = halfHeight - 4;
    const int slots = bandEnd - bandStart;
    int tiledHalf = 0, tiledSlots = 0;
#if defined(__SSE2__)
    tiledHalf = stored / 8 * 8;
    tiledSlots = slots / 8 * 8;
    for (int i = 0; i < tiledHalf; i += 8)
    {
        for (int half = 0; half < 2; ++half)
        {
            int16_t* rows = top + (2 * i + half) * stride;
            for (int k = 0; k < tiledSlots; k += 8)
            {
                // The tile's leftmost column is in slot k + 7; the slots run leftwards.
                TransposeTile(work + size_t(k + 7) * pitch + size_t(half * halfHeight + i), -ptrdiff_t(pitch),
                              rows + (bandEnd - k - 8), 2 * stride);
            }
        }
    }
#endif
    // What the tiles leave: the band's left columns beside them, then every column below them.
    auto scalar = [&](int rowBegin, int rowEnd, int columnEnd)
    {
        for (int r = rowBegin; r < rowEnd; ++r)
        {
            const size_t source = (r & 1) * size_t(halfHeight) + size_t(r >> 1);
            int16_t* row = top + r * stride;
            for (int column = bandStart; column < columnEnd; ++column)
                row[column] = int16_t(work[size_t(bandEnd - 1 - column) * pitch + source]);
        }
    };
    scalar(0, 2 * tiledHalf, bandEnd - tiledSlots);
    scalar(2 * tiledHalf, 2 * stored, bandEnd);
}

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
    // Row r holds samples r x width on, as far as there are any: the rows are independent, and bands of
    // them fault the fresh plane in on several threads.
    auto decode = [&](int, int first, int end)
    {
        for (int r = first; r < end; ++r)
        {
            const int64_t done = int64_t(r) * target.width;
            if (done >= samples)
                return;
            const int64_t count = samples - done < target.width ? samples - done : target.width;
            int16_t* row = target.Row(r);
            uint8_t const* in = data + 2 * done;
            if (!swap)
            {
                std::memcpy(row, in, size_t(count) * 2);
                continue;
            }
            // Four samples at a time: swap the bytes inside each 16-bit lane.
            int64_t x = 0;
            for (; x + 4 <= count; x += 4)
            {
                uint64_t v;
                std::memcpy(&v, in + 2 * x, 8);
                v = (v & 0x00FF00FF00FF00FFull) << 8 | (v >> 8 & 0x00FF00FF00FF00FFull);
                std::memcpy(row + x, &v, 8);
            }
            for (; x < count; ++x)
            {
                uint16_t v;
                std::memcpy(&v, in + 2 * x, 2);
                row[x] = int16_t(__builtin_bswap16(v));
            }
        }
    };
    RunInBands(target.rows, decode);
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
        // Two groups at a time through one 8-byte load, while a whole third group follows them.
        for (; x + 3 < target.width && g + 3 <= groups; x += 4, g += 2, in += 6)
        {
            uint64_t v;
            std::memcpy(&v, in, 8);
            if constexpr (std::endian::native == std::endian::big)
                v = __builtin_bswap64(v);
            row[x] = int16_t((v & 0xFFF) << 2);
            row[x + 1] = int16_t((v >> 12 & 0xFFF) << 2);
            row[x + 2] = int16_t((v >> 24 & 0xFFF) << 2);
            row[x + 3] = int16_t((v >> 36 & 0xFFF) << 2);
        }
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
    using u128 = unsigned __int128;
    const u128 all = u128(block[0]) | u128(block[1]) << 32 | u128(block[2]) << 64 | u128(block[3]) << 96;
    const uint64_t head = uint64_t(all);
    const int maximum = int(head & 0x7FF);
    const int minimum = int(head >> 11 & 0x7FF);
    const int indexMax = int(head >> 22 & 0xF);
    const int indexMin = int(head >> 26 & 0xF);
    const int range = maximum - minimum;
    const int shift = range < 128 ? 0 : range < 256 ? 1 : range < 512 ? 2 : range < 1024 ? 3 : 4;
    int value[16];
    u128 differences = all >> 30;
    for (int k = 0; k < 14; ++k, differences >>= 7)
    {
        const int v = minimum + (int(differences & 0x7F) << shift);
        value[k] = v > 2047 ? 2047 : v;
    }
    // Equal indices leave a 15th position and only 14 differences: it takes the minimum.
    value[14] = value[15] = minimum;
    if (indexMin != indexMax)
    {
        // Positions before both indices take difference j, between them j - 1, after both j - 2.
        for (int j = 0; j < 16; ++j)
            out[j] = static_cast<unsigned short>(value[j - (j > indexMin) - (j > indexMax)]);
        out[indexMax] = static_cast<unsigned short>(maximum);
    }
    else
    {
        for (int j = 0; j < 16; ++j)
            out[j] = static_cast<unsigned short>(value[j - (j > indexMin)]);
    }
    out[indexMin] = static_cast<unsigned short>(minimum);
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
    // Column pairs of half-columns, a band of them at a time: the band goes into the plane in tiles, eight
    // samples of a row per store, instead of one store per row for every column.
    constexpr int kBand = 16;
    const size_t pitch = 2 * size_t(halfHeight);
    std::unique_ptr<uint16_t[]> work(new (std::nothrow) uint16_t[kBand * pitch]);
    if (!work)
        return ErrorMemory;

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
    uint32_t last = 0; // the previous code's entry: category 0 before the first sample
    int16_t* top = plane->ImageTop();
    const int64_t stride = plane->WidthWithMargin();
    for (int bandEnd = columns; bandEnd > 0; bandEnd -= kBand)
    {
        const int bandStart = bandEnd > kBand ? bandEnd - kBand : 0;
        // Slot k holds column bandEnd - 1 - k: half-column A, then B.
        for (int k = 0; k < bandEnd - bandStart; ++k)
        {
            uint16_t* out = work.get() + size_t(k) * pitch;
            for (int i = 0; i < 2 * halfHeight; ++i)
            {
                // A sample takes at most 11 prefix bits and 12 extra bits.
                if (count < 23)
                    refill();
                uint32_t entry = kDwyleCodes.entry[bits >> (64 - DwyleCodes::kBits)];
                if (entry == 0) [[unlikely]]
                    entry = DwyleCodes::Repeat(last >> 14 & 15);
                last = entry;
                const unsigned prefix = entry >> 6 & 15, indexBits = entry >> 10 & 15;
                // Shifted by one, then 63 - index bits: no index bits give 0, without a shift by 64.
                const uint64_t index = ((bits << prefix) >> 1) >> (63 - indexBits);
                const int difference = kDwyleDifferences.value[(entry >> 18) + index];
                const unsigned used = entry & 63;
                bits <<= used;
                count -= int(used);
                predictor = (predictor + uint32_t(difference)) & 0xFFFF;
                out[i] = uint16_t(predictor << 2);
            }
        }
        StoreBand(work.get(), pitch, halfHeight, bandStart, bandEnd, top, stride);
    }
    return ErrorNone;
}

} // namespace vendor_transferred
