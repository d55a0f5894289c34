/*
 * Resizes pixmaps of 8-bit or 16-bit components with three or four per pixel. Halving or thirding
 * both axes takes a box kernel; otherwise one AxisPass per axis picks its kernel and builds its
 * tables before pixels are written. If both axes change, separable runs the horizontal pass into
 * strips and the vertical pass out of them, in bands of rows that may run on several threads and
 * share the constant tables. A source still being filled is announced through a thread-local
 * pointer, and its callback is asked for rows before they are read.
 */
#include "XpPixmapTools.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>

#include "XpPixmapPacked.h"
#include "XpPixmapRows.h"
#include "XpThread.h"

#include <unistd.h>

// The kernels work on components of type T, C per pixel. With C = 4 the fourth component is
// alpha: the box and zoom kernels treat it like a colour, the area average sets it to 255.

namespace
{
// 255 for bytes and 65535 for 16-bit components. The cast back to T is needed because ~ works on a
// promoted int and would otherwise leave -1.
template <typename T>
constexpr long componentMax = long(T(~T(0)));

template <typename T, int C>
constexpr int averagedComponents = C == 4 ? 3 : C;

// Greatest common divisor of two positive counts: (6, 4) goes to (4, 2), then (2, 0), and answers
// 2.
long euclid(long a, long b)
{
    while (b != 0)
    {
        const long r = a % b;
        a = b;
        b = r;
    }
    return a;
}

// The elements are left uninitialised and a failed allocation gives null, so callers must test the
// pointer. A count of zero still gets one element.
template <typename T>
std::unique_ptr<T[]> allocateArray(long count)
{
    return std::unique_ptr<T[]>(new (std::nothrow) T[size_t(std::max(count, 1L))]);
}

// Exact shrinks ---------------------------------------------------------------------------------

template <typename T, int C>
void _Shrink_2x2(const XpPixmapRows& source, const XpPixmapRows& target)
{
    // Source must be exactly twice the target on both axes, since the line numbers and pointer
    // steps are not checked. Each mean is rounded down: 1, 2, 2, 2 sum to 7 and give 1.
    for (long y = 0; y < target.height; ++y)
    {
        const T* a = source.Line<const T>(2 * y);
        const T* b = source.Line<const T>(2 * y + 1);
        T* d = target.Line<T>(y);
        long x = 0;
#if XP_PACKED_SSE2
        // 8-bit RGBA: four outputs from 2 x 8 pixels in 16-bit lanes, the same truncated means.
        if constexpr (sizeof(T) == 1 && C == 4)
        {
            const __m128i zero = _mm_setzero_si128();
            auto pairs = [&](const T* p, const T* q)
            {
                const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
                // Adds the two rows first, then pixel 0 to pixel 1 and pixel 2 to pixel 3. Four
                // bytes sum to at most 1020, so 16-bit lanes cannot overflow.
                const __m128i low = _mm_add_epi16(_mm_unpacklo_epi8(u, zero), _mm_unpacklo_epi8(v, zero));
                const __m128i high = _mm_add_epi16(_mm_unpackhi_epi8(u, zero), _mm_unpackhi_epi8(v, zero));
                const __m128i sums =
                    _mm_add_epi16(_mm_unpacklo_epi64(low, high), _mm_unpackhi_epi64(low, high));
                return _mm_srli_epi16(sums, 2);
            };
            // Four outputs use up 32 bytes of each source row, so the loads end inside the row; up
            // to three remaining outputs fall to the scalar loop.
            for (; x + 4 <= target.width; x += 4, a += 32, b += 32, d += 16)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(d),
                                 _mm_packus_epi16(pairs(a, b), pairs(a + 16, b + 16)));
        }
#endif
        for (; x < target.width; ++x, a += 2 * C, b += 2 * C, d += C)
            for (int c = 0; c < C; ++c)
                d[c] = T((unsigned(a[c]) + a[C + c] + b[c] + b[C + c]) >> 2);
    }
}

// Needs a source exactly three times the target on both axes. Nine 16-bit components sum to at
// most 589815, well within unsigned, and the division rounds down.
template <typename T, int C>
void _Shrink_3x3(const XpPixmapRows& source, const XpPixmapRows& target)
{
    for (long y = 0; y < target.height; ++y)
    {
        const T* a = source.Line<const T>(3 * y);
        const T* b = source.Line<const T>(3 * y + 1);
        const T* e = source.Line<const T>(3 * y + 2);
        T* d = target.Line<T>(y);
        for (long x = 0; x < target.width; ++x, a += 3 * C, b += 3 * C, e += 3 * C, d += C)
            for (int c = 0; c < C; ++c)
            {
                const unsigned sum = unsigned(a[c]) + a[C + c] + a[2 * C + c] + b[c] + b[C + c] +
                                     b[2 * C + c] + e[c] + e[C + c] + e[2 * C + c];
                d[c] = T(sum / 9);
            }
    }
}

template <typename T, int C>
void _HShrink_2(const XpPixmapRows& source, const XpPixmapRows& target)
{
    for (long y = 0; y < target.height; ++y)
    {
        const T* s = source.Line<const T>(y);
        T* d = target.Line<T>(y);
        for (long x = 0; x < target.width; ++x, s += 2 * C, d += C)
            for (int c = 0; c < C; ++c)
                d[c] = T((unsigned(s[c]) + s[C + c]) >> 1);
    }
}

typedef XpRowRange RowRange;

template <typename T, int C>
void _VShrink_2(const XpPixmapRows& source, const XpPixmapRows& target, RowRange rows)
{
    const long elements = target.width * C;
    for (long y = rows.first; y < rows.end; ++y)
    {
        const T* a = source.Line<const T>(2 * y - rows.base);
        const T* b = source.Line<const T>(2 * y + 1 - rows.base);
        T* d = target.Line<T>(y);
        for (long e = 0; e < elements; ++e)
            d[e] = T((unsigned(a[e]) + b[e]) >> 1);
    }
}

// Source one pixel wide or one row high -----------------------------------------------------------

template <typename T, int C>
void _HZoom_1(const XpPixmapRows& source, const XpPixmapRows& target)
{
    for (long y = 0; y < target.height; ++y)
    {
        const T* s = source.Line<const T>(y);
        T* d = target.Line<T>(y);
        for (long x = 0; x < target.width; ++x, d += C)
            std::memcpy(d, s, sizeof(T) * C);
    }
}

template <typename T, int C>
void _VZoom_1(const XpPixmapRows& source, const XpPixmapRows& target, RowRange rows)
{
    for (long y = rows.first; y < rows.end; ++y)
        std::memcpy(target.Line<T>(y), source.Line<const T>(0 - rows.base),
                    size_t(target.width) * sizeof(T) * C);
}

// Area average ----------------------------------------------------------------------------------
//
// N source samples onto M < N outputs: on a common grid of L = lcm(N, M) units a source sample
// weighs b = L / N and an output spans f = L / M. The weights of every output are walked once per
// call; each row then only multiplies and adds.
struct AreaTable
{
    uint64_t m_span = 0;                 // f
    uint64_t m_reciprocal = 0;           // floor(2^32 / f): the average is (sum * r) >> 32
    std::unique_ptr<int32_t[]> m_first;  // first source sample of each output
    std::unique_ptr<int32_t[]> m_count;  // its number of samples
    std::unique_ptr<int32_t[]> m_offset; // where its weights start in m_weights
    // The weights of all outputs one after another. A source sample that straddles two outputs
    // appears twice, with its weight divided between them.
    std::unique_ptr<uint32_t[]> m_weights;

    // Three samples onto two give a grid of 6, so b = 2 and f = 3. Output 0 takes sample 0 with
    // weight 2 and sample 1 with weight 1; output 1 takes the other 1 of sample 1 and then sample
    // 2 with weight 2. The weights of each output add up to f. The target count must be positive
    // and below the source count, which makes f at least 2 and lets the reciprocal fit 32 bits.
    long Build(long sourceCount, long targetCount)
    {
        const long g = euclid(sourceCount, targetCount);
        const uint64_t common = uint64_t(sourceCount) * uint64_t(targetCount) / uint64_t(g);
        const uint64_t b = common / uint64_t(sourceCount);
        const uint64_t f = common / uint64_t(targetCount);
        m_span = f;
        m_reciprocal = (uint64_t(1) << 32) / f;
        m_first = allocateArray<int32_t>(targetCount);
        m_count = allocateArray<int32_t>(targetCount);
        m_offset = allocateArray<int32_t>(targetCount);
        // Each source sample is shared by at most two outputs.
        m_weights = allocateArray<uint32_t>(sourceCount + targetCount);
        if (!m_first || !m_count || !m_offset || !m_weights)
            return xperrNoMemory;

        // m is the weight already given to the current output; a source sample that straddles two
        // outputs is read by both.
        uint64_t m = 0;
        long p = 0;
        long k = 0;
        for (long i = 0; i < targetCount; ++i)
        {
            m_first[i] = int32_t(p);
            m_offset[i] = int32_t(k);
            // The rest of a sample shared with the previous output comes first. p still points at
            // that sample, as the step that split it did not advance p.
            if (m > 0)
            {
                m_weights[k++] = uint32_t(m);
                ++p;
            }
            while (b + m <= f)
            {
                m_weights[k++] = uint32_t(b);
                m += b;
                ++p;
            }
            // The next sample does not fit whole: this output takes what it lacks. Adding all of b
            // and then subtracting f leaves in m exactly the part owed to the next output.
            if (m < f)
            {
                m_weights[k++] = uint32_t(f - m);
                m += b;
            }
            m -= f;
            m_count[i] = int32_t(k - m_offset[i]);
        }
        return 0;
    }

    // Unsigned 32-bit sums do for every image whose output span times the largest component
    // fits; wider spans (very long rows of 16-bit pixels) need 64 bits to stay exact.
    template <typename T>
    bool SumsFit32() const
    {
        // The weights of an output add up to f, so f times the largest component bounds its sum.
        // For 16-bit components the limit is a span of 65537, for bytes 16843009.
        return m_span <= uint64_t(UINT32_MAX) / uint64_t(componentMax<T>);
    }

    // The packed 8-bit kernels multiply in signed 16-bit lanes: every weight (at most f) must fit.
    bool FitsPackedWeights() const { return m_span <= 0x7FFF; }

#if XP_PACKED_SSE2
    // For the packed horizontal kernel: the weights of each output padded with zeros to a multiple
    // of four taps, as the 16-bit lanes w0 w1 w0 w1 ... and w2 w3 w2 w3 ... of two multiply-adds.
    struct WeightLanes
    {
        __m128i lanes;
    };
    std::unique_ptr<WeightLanes[]> m_pairs;
    std::unique_ptr<int32_t[]> m_pairOffset;
    long m_packedEnd = 0; // outputs before it read their padded taps inside the row

    // Must follow Build, whose counts, offsets and weights it repacks. An output of five taps is
    // padded to eight and takes four lane entries, the last three weights being zero.
    long BuildPairs(long sourceCount, long targetCount)
    {
        long total = 0;
        for (long i = 0; i < targetCount; ++i)
            total += 2 * ((m_count[i] + 3) / 4);
        m_pairs.reset(new (std::nothrow) WeightLanes[size_t(std::max(total, 1L))]);
        m_pairOffset = allocateArray<int32_t>(targetCount);
        if (!m_pairs || !m_pairOffset)
            return xperrNoMemory;
        long at = 0;
        m_packedEnd = targetCount;
        for (long i = 0; i < targetCount; ++i)
        {
            m_pairOffset[i] = int32_t(at);
            const uint32_t* w = m_weights.get() + m_offset[i];
            const long n = m_count[i];
            const long padded = 4 * ((n + 3) / 4);
            for (long k = 0; k < padded; k += 2)
            {
                const int32_t w0 = k < n ? int32_t(w[k]) : 0;
                const int32_t w1 = k + 1 < n ? int32_t(w[k + 1]) : 0;
                m_pairs[at++].lanes = XpPacked::Broadcast(XpPacked::Pair(w0, w1));
            }
            // Padded taps weigh nothing but their pixels are still loaded, so they must lie inside
            // the row. The first output that would pass the end is recorded, and the packed loop
            // stops before it. With three samples onto two, output 0 already needs four pixels, so
            // the whole row is done by the scalar sums.
            if (m_first[i] + padded > sourceCount && m_packedEnd == targetCount)
                m_packedEnd = i;
        }
        return 0;
    }
#endif
};

// The product is formed in 64 bits and its upper half is the average, rounded down: with f = 4 a
// sum of 10 gives 2. Alpha is then set to the largest value, whatever was summed for it.
template <typename T, int C, typename Acc>
void areaStore(T* d, const Acc* sums, uint64_t reciprocal)
{
    for (int c = 0; c < averagedComponents<T, C>; ++c)
        d[c] = T((uint64_t(sums[c]) * reciprocal) >> 32);
    if constexpr (C == 4)
        d[3] = T(componentMax<T>);
}

// Acc must be wide enough for the span; AxisPass asks SumsFit32 and chooses 32 or 64 bits. Each
// output starts at its own first sample, so a sample on a boundary is read again by the next
// output.
template <typename T, int C, typename Acc>
void _HShrink(const AreaTable& table, const XpPixmapRows& source, const XpPixmapRows& target)
{
    const int32_t* first = table.m_first.get();
    const int32_t* count = table.m_count.get();
    const int32_t* offset = table.m_offset.get();
    const uint32_t* weights = table.m_weights.get();
    const uint64_t reciprocal = table.m_reciprocal;
    for (long y = 0; y < target.height; ++y)
    {
        const T* s = source.Line<const T>(y);
        T* d = target.Line<T>(y);
        for (long i = 0; i < target.width; ++i, d += C)
        {
            // Alpha is summed with the colours (one vector of C) and then replaced.
            Acc sums[C] = {};
            const T* p = s + long(first[i]) * C;
            const uint32_t* w = weights + offset[i];
            for (long k = 0, n = count[i]; k < n; ++k, p += C)
                for (int c = 0; c < C; ++c)
                    sums[c] += Acc(w[k]) * p[c];
            areaStore<T, C>(d, sums, reciprocal);
        }
    }
}

// Output rows are summed in runs of elements that stay in the first-level cache.
constexpr long rowChunk = 1536;

template <typename T, int C, typename Acc>
void _VShrink(const AreaTable& table, const XpPixmapRows& source, const XpPixmapRows& target, RowRange rows)
{
    // A run of elements is summed over all its source rows before the next run starts, so sums
    // needs room for only one run however wide the image is. Runs may cut through a pixel, which
    // does no harm because each element is averaged alone; alpha is overwritten once the row is
    // complete.
    const long elements = target.width * C;
    const uint64_t reciprocal = table.m_reciprocal;
    Acc sums[rowChunk];
    for (long y = rows.first; y < rows.end; ++y)
    {
        const long first = table.m_first[y] - rows.base;
        const long n = table.m_count[y];
        const uint32_t* w = table.m_weights.get() + table.m_offset[y];
        T* d = target.Line<T>(y);
        for (long e0 = 0; e0 < elements; e0 += rowChunk)
        {
            const long ne = std::min(rowChunk, elements - e0);
            std::fill(sums, sums + ne, Acc(0));
            for (long k = 0; k < n; ++k)
            {
                const T* s = source.Line<const T>(first + k) + e0;
                const Acc weight = w[k];
                for (long e = 0; e < ne; ++e)
                    sums[e] += weight * s[e];
            }
            for (long e = 0; e < ne; ++e)
                d[e0 + e] = T((uint64_t(sums[e]) * reciprocal) >> 32);
        }
        if constexpr (C == 4)
            for (long x = 0; x < target.width; ++x)
                d[4 * x + 3] = T(componentMax<T>);
    }
}

#if XP_PACKED_SSE2
// Packed twins of the 8-bit area averages: the same sums, formed with 16 x 16 -> 32-bit
// multiply-adds of pixel and weight pairs, then the same (sum * r) >> 32.

// (sums * r) >> 32 in four 32-bit lanes; a shift when f is a power of two (r is then exact).
class AreaScale
{
public:
    explicit AreaScale(const AreaTable& table)
    {
        const uint64_t f = table.m_span;
        // A power of two has a single bit set, so f & (f - 1) is zero: f = 8 gives a shift of 3,
        // while f = 6 gives -1 and selects the multiplication.
        m_shift = (f & (f - 1)) == 0 ? __builtin_ctzll(f) : -1;
        // The reciprocal sits in the lower half of both 64-bit lanes, where _mm_mul_epu32 reads
        // its factors.
        m_reciprocal =
            _mm_set_epi32(0, int32_t(uint32_t(table.m_reciprocal)), 0, int32_t(uint32_t(table.m_reciprocal)));
    }

    __m128i operator()(__m128i sums) const
    {
        if (m_shift >= 0)
            return _mm_srl_epi32(sums, _mm_cvtsi32_si128(m_shift));
        // SSE2 multiplies only lanes 0 and 2 into 64 bits. Their upper halves are shifted down
        // into place; lanes 1 and 3 are moved down, multiplied, and their upper halves already
        // stand where they belong, so a mask is enough.
        const __m128i even = _mm_srli_epi64(_mm_mul_epu32(sums, m_reciprocal), 32);
        const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(sums, 32), m_reciprocal);
        return _mm_or_si128(even, _mm_and_si128(odd, _mm_set_epi32(-1, 0, -1, 0)));
    }

private:
    int m_shift;
    __m128i m_reciprocal;
};

// The sums of one output of 8-bit RGBA: its taps four pixels at a time.
inline __m128i hShrinkSums(const AreaTable& table, const unsigned char* row, long i)
{
    // Valid only for outputs before m_packedEnd, since 16 bytes are loaded for each group of four
    // taps. SpreadQuad puts the same component of two neighbouring pixels side by side, so one
    // multiply-add weighs and adds both, giving four component sums at once.
    const unsigned char* p = row + 4 * long(table.m_first[i]);
    const AreaTable::WeightLanes* pairs = table.m_pairs.get() + table.m_pairOffset[i];
    __m128i sums = _mm_setzero_si128();
    for (long q = (table.m_count[i] + 3) / 4; q > 0; --q, p += 16, pairs += 2)
    {
        __m128i p01;
        __m128i p23;
        XpPacked::SpreadQuad(p, p01, p23);
        sums = _mm_add_epi32(sums, _mm_madd_epi16(p01, pairs[0].lanes));
        sums = _mm_add_epi32(sums, _mm_madd_epi16(p23, pairs[1].lanes));
    }
    return sums;
}

// 8-bit RGBA rows, four outputs to a store. The outputs near the row end whose padded taps would
// read past it take the scalar sums.
void hShrinkPacked(const AreaTable& table, const XpPixmapRows& source, const XpPixmapRows& target)
{
    const AreaScale scale(table);
    // Or-ing 0xFF into the top byte of each little-endian pixel makes alpha 255 whatever the
    // average was.
    const __m128i alpha = _mm_set1_epi32(int32_t(0xFF000000u));
    const long packedEnd = table.m_packedEnd;
    for (long y = 0; y < target.height; ++y)
    {
        const unsigned char* s = source.Line<const unsigned char>(y);
        unsigned char* d = target.Line<unsigned char>(y);
        long i = 0;
        // Runs only while all four outputs lie before packedEnd. The loop after it takes both the
        // leftovers of this one and the outputs near the row end.
        for (; i + 4 <= packedEnd; i += 4)
        {
            const __m128i low =
                _mm_packs_epi32(scale(hShrinkSums(table, s, i)), scale(hShrinkSums(table, s, i + 1)));
            const __m128i high =
                _mm_packs_epi32(scale(hShrinkSums(table, s, i + 2)), scale(hShrinkSums(table, s, i + 3)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * i),
                             _mm_or_si128(_mm_packus_epi16(low, high), alpha));
        }
        for (; i < target.width; ++i)
        {
            uint32_t sums[4] = {};
            const unsigned char* p = s + 4 * long(table.m_first[i]);
            const uint32_t* w = table.m_weights.get() + table.m_offset[i];
            for (long k = 0; k < table.m_count[i]; ++k, p += 4)
                for (int c = 0; c < 4; ++c)
                    sums[c] += w[k] * p[c];
            areaStore<unsigned char, 4>(d + 4 * i, sums, table.m_reciprocal);
        }
    }
}

// 8-bit rows of C components, sixteen at a time, two source rows per multiply-add.
template <int C>
void vShrinkPacked(const AreaTable& table, const XpPixmapRows& source, const XpPixmapRows& target,
                   RowRange range)
{
    // Needs FitsPackedWeights to hold for the table. Elements are treated alike, so for three
    // components a block of sixteen bytes may end inside a pixel; with four it holds whole pixels,
    // which keeps the alpha mask in step.
    const __m128i zero = _mm_setzero_si128();
    const AreaScale scale(table);
    const __m128i alpha = C == 4 ? _mm_set1_epi32(int32_t(0xFF000000u)) : zero;
    const long elements = target.width * C;
    for (long y = range.first; y < range.end; ++y)
    {
        const long first = table.m_first[y] - range.base;
        const long n = table.m_count[y];
        const uint32_t* w = table.m_weights.get() + table.m_offset[y];
        const unsigned char* rows = source.Line<const unsigned char>(first);
        const long pitch = source.rowBytes;
        unsigned char* d = target.Line<unsigned char>(y);
        long e = 0;
        for (; e + 16 <= elements; e += 16)
        {
            __m128i sums[4] = {zero, zero, zero, zero};
            const unsigned char* r = rows + e;
            for (long k = 0; k < n; k += 2, r += 2 * pitch)
            {
                const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r));
                // With an odd number of rows the last one is paired with zeros. Loading the row
                // after it instead would read beyond what the output needs, and so perhaps beyond
                // the strip.
                const bool pair = k + 1 < n;
                const __m128i b = pair ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + pitch)) : zero;
                // Both weights are at most 0x7FFF, so the upper one cannot reach the sign bit of
                // its lane.
                const __m128i weights = _mm_set1_epi32(int32_t(w[k] | (pair ? w[k + 1] << 16 : 0)));
                const __m128i low = _mm_unpacklo_epi8(a, b);
                const __m128i high = _mm_unpackhi_epi8(a, b);
                sums[0] = _mm_add_epi32(sums[0], _mm_madd_epi16(_mm_unpacklo_epi8(low, zero), weights));
                sums[1] = _mm_add_epi32(sums[1], _mm_madd_epi16(_mm_unpackhi_epi8(low, zero), weights));
                sums[2] = _mm_add_epi32(sums[2], _mm_madd_epi16(_mm_unpacklo_epi8(high, zero), weights));
                sums[3] = _mm_add_epi32(sums[3], _mm_madd_epi16(_mm_unpackhi_epi8(high, zero), weights));
            }
            const __m128i low = _mm_packs_epi32(scale(sums[0]), scale(sums[1]));
            const __m128i high = _mm_packs_epi32(scale(sums[2]), scale(sums[3]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + e),
                             _mm_or_si128(_mm_packus_epi16(low, high), alpha));
        }
        for (; e < elements; ++e)
        {
            uint32_t sum = 0;
            for (long k = 0; k < n; ++k)
                sum += w[k] * rows[k * pitch + e];
            // The scalar tail must give the same bytes as the packed loop, including the fixed
            // alpha at every fourth element.
            d[e] = (C == 4 && e % 4 == 3) ? 255 : (unsigned char)((uint64_t(sum) * table.m_reciprocal) >> 32);
        }
    }
}
#endif

// Cubic zoom -------------------------------------------------------------------------------------
//
// N >= 2 source samples onto M > N outputs; output i sits at i (N - 1) / (M - 1). Between the
// first two and the last two samples it interpolates linearly, elsewhere with the four-point
// Lagrange cubic in 1/65536; the last output is the last sample.
struct ZoomTable
{
    std::unique_ptr<int32_t[]> m_index;   // integer part of the position
    std::unique_ptr<double[]> m_fraction; // its fraction t
    std::unique_ptr<int32_t[]> m_weights; // 4 per output
#if XP_PACKED_SSE2
    std::unique_ptr<int32_t[]> m_packed; // the same split for the packed kernels, 4 pairs per output
#endif
    long m_headEnd = 0;  // outputs [0, headEnd) linear
    long m_cubicEnd = 0; // [headEnd, cubicEnd) cubic
    long m_tailEnd = 0;  // [cubicEnd, tailEnd) linear; the rest copy the last sample
    // Lets the vertical kernel find the last image row when its source is only a strip.
    long m_sourceCount = 0;

    // Four samples onto seven give the positions 0, 0.5, 1, 1.5, 2, 2.5 and 3. Outputs 0 and 1 are
    // then linear, 2 and 3 cubic, 4 and 5 linear, and 6 copies the last sample. Both counts must
    // be at least 2: the division uses targetCount - 1, and the linear parts read a sample and its
    // right neighbour.
    long Build(long sourceCount, long targetCount)
    {
        m_sourceCount = sourceCount;
        m_index = allocateArray<int32_t>(targetCount);
        m_fraction = allocateArray<double>(targetCount);
        m_weights = allocateArray<int32_t>(4 * targetCount);
        if (!m_index || !m_fraction || !m_weights)
            return xperrNoMemory;
#if XP_PACKED_SSE2
        m_packed = allocateArray<int32_t>(4 * targetCount);
        if (!m_packed)
            return xperrNoMemory;
#endif
        for (long i = 0; i < targetCount; ++i)
        {
            // Multiplying before dividing puts the last output at exactly sourceCount - 1, so it
            // falls into the copied range and does not interpolate with a sample past the end.
            const double position = double(i) * double(sourceCount - 1) / double(targetCount - 1);
            const long f = long(position);
            const double t = position - double(f);
            // e measures the position from sample f - 1, so the four samples stand at 0, 1, 2 and
            // 3. For t = 0 the weights are 0, 65536, 0, 0; for t = 0.5 they are -4095, 36864,
            // 36864, -4095. The outer ones can be negative, so a cubic result may leave the
            // component range.
            const double e = t + 1.0;
            m_index[i] = int32_t(f);
            m_fraction[i] = t;
            int32_t* c = m_weights.get() + 4 * i;
            c[0] = int32_t((e - 1.0) * (e - 2.0) * (e - 3.0) * -10922.666666666666 + 0.5);
            c[1] = int32_t(e * (e - 2.0) * (e - 3.0) * 32768.0 + 0.5);
            c[2] = int32_t(e * (e - 1.0) * (e - 3.0) * -32768.0 + 0.5);
            c[3] = int32_t(e * (e - 1.0) * (e - 2.0) * 10922.666666666666 + 0.5);
#if XP_PACKED_SSE2
            int32_t* packed = m_packed.get() + 4 * i;
            // Stores each weight as high and low parts, because 65536 does not fit a signed 16-bit
            // lane; it becomes 512 and 0. A weight of -4095 becomes -32 and 1, as -32 * 128 + 1 =
            // -4095.
            packed[0] = XpPacked::PairHigh(c[0], c[1]);
            packed[1] = XpPacked::PairLow(c[0], c[1]);
            packed[2] = XpPacked::PairHigh(c[2], c[3]);
            packed[3] = XpPacked::PairLow(c[2], c[3]);
#endif
        }
        // The integer positions never fall as i grows, so three scans in a row find the borders.
        // With two source samples the cubic and tail ranges are empty.
        long i = 0;
        while (i < targetCount && m_index[i] <= 0)
            ++i;
        m_headEnd = i;
        while (i < targetCount && m_index[i] < sourceCount - 2)
            ++i;
        m_cubicEnd = i;
        while (i < targetCount && m_index[i] < sourceCount - 1)
            ++i;
        m_tailEnd = i;
        return 0;
    }
};

// Adding 0.5 before the cut rounds to nearest: 10 and 20 at t = 0.25 give 12.5 and so 13. The
// result lies between a and b, so no clamp is needed.
template <typename T>
T linearSample(T a, T b, double t)
{
    return T(long(double(a) * (1.0 - t) + double(b) * t + 0.5));
}

// Byte sums stay far below the 32-bit limit, but 65536 * 65535 alone already exceeds it, hence 64
// bits for wider components.
template <typename T>
using CubicSum = std::conditional_t<sizeof(T) == 1, int32_t, int64_t>;

// 0x8000 is half a unit and rounds the shift. The clamp is needed because the cubic can overshoot:
// samples 0, 255, 255, 0 halfway between the middle two come to 287, which is stored as 255.
template <typename T>
T cubicSample(const int32_t* c, T s0, T s1, T s2, T s3)
{
    typedef CubicSum<T> S;
    const S sum = S(c[0]) * s0 + S(c[1]) * s1 + S(c[2]) * s2 + S(c[3]) * s3 + 0x8000;
    const S v = sum >> 16;
    return T(v < 0 ? 0 : v > componentMax<T> ? componentMax<T> : v);
}

template <typename T, int C>
void _HZoom(const ZoomTable& table, const XpPixmapRows& source, const XpPixmapRows& target)
{
    const long last = source.width - 1;
    for (long y = 0; y < target.height; ++y)
    {
        const T* s = source.Line<const T>(y);
        T* d = target.Line<T>(y);
        auto linear = [&](long from, long to)
        {
            for (long i = from; i < to; ++i)
            {
                // Reads the sample at the index and the one after it, so it may run only on the
                // head and tail ranges, where the index is at most the source width minus 2.
                const T* p = s + long(table.m_index[i]) * C;
                const double t = table.m_fraction[i];
                for (int c = 0; c < C; ++c)
                    d[i * C + c] = linearSample<T>(p[c], p[C + c], t);
            }
        };
        linear(0, table.m_headEnd);
        long i = table.m_headEnd;
#if XP_PACKED_SSE2
        if constexpr (sizeof(T) == 1 && C == 4)
            for (; i < table.m_cubicEnd; ++i)
            {
                // The four source pixels f - 1 to f + 2 lie inside the row.
                __m128i p01;
                __m128i p23;
                XpPacked::SpreadQuad(
                    reinterpret_cast<const unsigned char*>(s) + 4 * long(table.m_index[i] - 1), p01, p23);
                const int32_t* w = table.m_packed.get() + 4 * i;
                XpPacked::SplitSums sums;
                sums.Add(p01, w[0], w[1]);
                sums.Add(p23, w[2], w[3]);
                const __m128i v = sums.Rounded();
                // The saturating packs do the clamping of cubicSample, so both loops store the
                // same bytes.
                const int32_t pixel = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(v, v), v));
                std::memcpy(d + i * C, &pixel, 4);
            }
#endif
        for (; i < table.m_cubicEnd; ++i)
        {
            const T* p = s + long(table.m_index[i] - 1) * C;
            const int32_t* w = table.m_weights.get() + 4 * i;
            for (int c = 0; c < C; ++c)
                d[i * C + c] = cubicSample<T>(w, p[c], p[C + c], p[2 * C + c], p[3 * C + c]);
        }
        linear(table.m_cubicEnd, table.m_tailEnd);
        for (long i = table.m_tailEnd; i < target.width; ++i)
            std::memcpy(d + i * C, s + last * C, sizeof(T) * C);
    }
}

// Chooses per output row what ZoomTable laid out per output: a linear mix of two rows, the cubic
// of four, or a copy of the last. The choice depends on y in the whole target, while the rows read
// are counted from the start of the strip.
template <typename T, int C>
void _VZoom(const ZoomTable& table, const XpPixmapRows& source, const XpPixmapRows& target, RowRange rows)
{
    const long elements = target.width * C;
    for (long y = rows.first; y < rows.end; ++y)
    {
        T* d = target.Line<T>(y);
        const long f = table.m_index[y] - rows.base;
        if (y < table.m_headEnd || (y >= table.m_cubicEnd && y < table.m_tailEnd))
        {
            const T* a = source.Line<const T>(f);
            const T* b = source.Line<const T>(f + 1);
            const double t = table.m_fraction[y];
            for (long e = 0; e < elements; ++e)
                d[e] = linearSample<T>(a[e], b[e], t);
        }
        else if (y < table.m_cubicEnd)
        {
            const T* s0 = source.Line<const T>(f - 1);
            const T* s1 = source.Line<const T>(f);
            const T* s2 = source.Line<const T>(f + 1);
            const T* s3 = source.Line<const T>(f + 2);
            const int32_t* w = table.m_weights.get() + 4 * y;
            long e = 0;
#if XP_PACKED_SSE2
            // Open to every byte format, not just RGBA: vertically each element combines only with
            // those above and below it, so pixel borders do not matter.
            if constexpr (sizeof(T) == 1)
            {
                const int32_t* packed = table.m_packed.get() + 4 * y;
                for (; e + 16 <= elements; e += 16)
                {
                    __m128i upper[4];
                    __m128i lower[4];
                    XpPacked::SpreadRows(XpPacked::Load16(s0 + e), XpPacked::Load16(s1 + e), upper);
                    XpPacked::SpreadRows(XpPacked::Load16(s2 + e), XpPacked::Load16(s3 + e), lower);
                    XpPacked::SplitSums sums[4];
                    for (int j = 0; j < 4; ++j)
                    {
                        sums[j].Add(upper[j], packed[0], packed[1]);
                        sums[j].Add(lower[j], packed[2], packed[3]);
                    }
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + e),
                                     XpPacked::ToBytes(sums[0].Rounded(), sums[1].Rounded(),
                                                       sums[2].Rounded(), sums[3].Rounded()));
                }
            }
#endif
            for (; e < elements; ++e)
                d[e] = cubicSample<T>(w, s0[e], s1[e], s2[e], s3[e]);
        }
        else
        {
            // The last row is found from the full source count less base, because the height of a
            // strip says nothing about where the image ends.
            std::memcpy(d, source.Line<const T>(table.m_sourceCount - 1 - rows.base),
                        size_t(elements) * sizeof(T));
        }
    }
}

// One axis of a separable resize: the kernel chosen for N samples onto M, with its tables built
// before anything is written, so a failure leaves every pixmap as it was.
template <typename T, int C>
class AxisPass
{
public:
    // 100 onto 50 is half, 100 onto 40 area, 100 onto 250 cubic. The order of the tests matters:
    // equal sizes are settled first, and a single sample must be caught before the cubic, whose
    // linear part would read a second sample. Call this before the passes or SourceRows, and use
    // the object only if it answered 0.
    long Prepare(long sourceCount, long targetCount)
    {
        m_sourceCount = sourceCount;
        if (targetCount == sourceCount)
            m_kind = Kind::copy;
        else if (sourceCount == 2 * targetCount)
            m_kind = Kind::half;
        else if (targetCount < sourceCount)
        {
            m_kind = Kind::area;
            if (const long error = m_area.Build(sourceCount, targetCount))
                return error;
#if XP_PACKED_SSE2
            // The padded pairs are built just for four components, since only the RGBA horizontal
            // kernel reads them; the vertical packed kernel uses the plain weights.
            m_packed = sizeof(T) == 1 && m_area.FitsPackedWeights();
            if (m_packed && C == 4)
                return m_area.BuildPairs(sourceCount, targetCount);
#endif
            return 0;
        }
        else if (sourceCount == 1)
            m_kind = Kind::one;
        else
        {
            m_kind = Kind::cubic;
            return m_zoom.Build(sourceCount, targetCount);
        }
        return 0;
    }

    // The source must have as many columns as Prepare was told, and the target as many as it was
    // asked for. Heights are free, which lets the same pass fill strips as well as whole images.
    void Horizontal(const XpPixmapRows& source, const XpPixmapRows& target) const
    {
        switch (m_kind)
        {
        case Kind::copy:
            XpCopyRows(source, target, target.width * long(sizeof(T)) * C);
            break;
        case Kind::half:
            _HShrink_2<T, C>(source, target);
            break;
        case Kind::area:
#if XP_PACKED_SSE2
            if constexpr (sizeof(T) == 1 && C == 4)
                if (m_packed)
                {
                    hShrinkPacked(m_area, source, target);
                    break;
                }
#endif
            // The narrower sums are taken when they are exact; 64-bit ones serve only the spans
            // that could overflow.
            if (m_area.SumsFit32<T>())
                _HShrink<T, C, uint32_t>(m_area, source, target);
            else
                _HShrink<T, C, uint64_t>(m_area, source, target);
            break;
        case Kind::one:
            _HZoom_1<T, C>(source, target);
            break;
        case Kind::cubic:
            _HZoom<T, C>(m_zoom, source, target);
            break;
        }
    }

    // Output rows rows.first to rows.end of the target.
    void Vertical(const XpPixmapRows& source, const XpPixmapRows& target, RowRange rows) const
    {
        // Same kinds as the horizontal pass, but limited to a range of output rows so that bands
        // and strips can call it side by side on one shared table.
        switch (m_kind)
        {
        case Kind::copy:
            for (long y = rows.first; y < rows.end; ++y)
                std::memcpy(target.Line<T>(y), source.Line<const T>(y - rows.base),
                            size_t(target.width) * sizeof(T) * C);
            break;
        case Kind::half:
            _VShrink_2<T, C>(source, target, rows);
            break;
        case Kind::area:
#if XP_PACKED_SSE2
            if constexpr (sizeof(T) == 1)
                if (m_packed)
                {
                    vShrinkPacked<C>(m_area, source, target, rows);
                    break;
                }
#endif
            if (m_area.SumsFit32<T>())
                _VShrink<T, C, uint32_t>(m_area, source, target, rows);
            else
                _VShrink<T, C, uint64_t>(m_area, source, target, rows);
            break;
        case Kind::one:
            _VZoom_1<T, C>(source, target, rows);
            break;
        case Kind::cubic:
            _VZoom<T, C>(m_zoom, source, target, rows);
            break;
        }
    }

    void Vertical(const XpPixmapRows& source, const XpPixmapRows& target) const
    {
        Vertical(source, target, RowRange{0, target.height, 0});
    }

    // The source rows [first, end) that output row y of a vertical pass reads.
    void SourceRows(long y, long& first, long& end) const
    {
        // Must agree with what the vertical kernel of the same kind reads, because the strip code
        // learns from here which rows to provide. Rows are counted in the full source. For four
        // rows onto seven, output row 2 is cubic with index 1 and needs [0, 4), while row 0 is
        // linear and needs [0, 2).
        switch (m_kind)
        {
        case Kind::copy:
            first = y;
            end = y + 1;
            break;
        case Kind::half:
            first = 2 * y;
            end = 2 * y + 2;
            break;
        case Kind::area:
            first = m_area.m_first[y];
            end = first + m_area.m_count[y];
            break;
        case Kind::one:
            first = 0;
            end = 1;
            break;
        case Kind::cubic:
        {
            const long f = m_zoom.m_index[y];
            if (y < m_zoom.m_headEnd || (y >= m_zoom.m_cubicEnd && y < m_zoom.m_tailEnd))
                first = f, end = f + 2;
            else if (y < m_zoom.m_cubicEnd)
                first = f - 1, end = f + 3;
            else
                first = m_sourceCount - 1, end = m_sourceCount;
            break;
        }
        }
    }

private:
    enum class Kind
    {
        copy,
        half,
        area,
        one,
        cubic
    };
    Kind m_kind = Kind::copy;
    bool m_packed = false; // the 8-bit area average takes the packed kernels
    long m_sourceCount = 0;
    AreaTable m_area;
    ZoomTable m_zoom;
};

// Both axes halved or both thirded: the box kernels, no temporary needed.
template <typename T, int C>
bool exactShrink(const XpPixmapRows& source, const XpPixmapRows& target)
{
    // Both axes must shrink by the same factor: 6 x 6 onto 2 x 2 is thirded, but 6 x 6 onto 3 x 2
    // is refused. On false nothing has been written and the caller goes on with the axis passes.
    if (2 * target.width == source.width && 2 * target.height == source.height)
        _Shrink_2x2<T, C>(source, target);
    else if (3 * target.width == source.width && 3 * target.height == source.height)
        _Shrink_3x3<T, C>(source, target);
    else
        return false;
    return true;
}

// Both axes resized through strips of intermediate rows. xperrNoMemory when the strip buffer cannot
// be had (nothing written then).
template <typename T, int C>
long separable(const AxisPass<T, C>& across, const AxisPass<T, C>& down, const XpPixmapRows& source,
               const XpPixmapRows& target, const XpResizeSourceFilling::Ready* ready = nullptr)
{
    // Target rows are divided into bands, and each band works through strips: down names the
    // source rows needed, across resizes them to the target width, and down then writes its output
    // rows straight into the target. The bands write different rows and only read the two passes,
    // so they need no locking for these.
    return XpForRowBands(target.height, XpResizeBandCount(source.width * source.height, target.height),
                         [&](long firstRow, long endRow)
                         {
                             return XpResizeInStrips(
                                 firstRow, endRow, target.width, long(sizeof(T)) * C,
                                 [&](long y, long& first, long& end) { down.SourceRows(y, first, end); },
                                 [&](long first, const XpPixmapRows& rows)
                                 {
                                     across.Horizontal(XpPixmapRows{source.Line<unsigned char>(first),
                                                                    source.width, rows.height, source.rowBytes},
                                                       rows);
                                 },
                                 [&](const XpPixmapRows& strip, RowRange range)
                                 { down.Vertical(strip, target, range); },
                                 ready);
                         });
}

// Set per thread, so filling a source here does not affect resizes on other threads. Band workers
// do not see it either, which is why ResizeImpl reads it once and hands the pointer down.
thread_local const XpResizeSourceFilling::Ready* t_filling = nullptr;
} // namespace

// Remembers the pointer set by an enclosing object so that the destructor can put it back. Objects
// of this class must therefore end in reverse order on the thread that made them, and stay where
// they are, because the pointer leads to their own member.
XpResizeSourceFilling::XpResizeSourceFilling(Ready ready) : m_ready(std::move(ready)), m_outer(t_filling)
{
    t_filling = &m_ready;
}

XpResizeSourceFilling::~XpResizeSourceFilling()
{
    t_filling = m_outer;
}

const XpResizeSourceFilling::Ready* XpResizeSourceFilling::Current()
{
    return t_filling;
}

// Below 4194304 source pixels the work stays in one band. Above that there are as many bands as
// processors, but at most 8 and at most one per target row: 16 processors and 5 rows give 5.
long XpResizeBandCount(long sourcePixels, long targetRows)
{
    constexpr long kMinPixels = 4L << 20;
    constexpr long kMaxBands = 8;
    if (sourcePixels < kMinPixels)
        return 1;
    // Asked once per process; max turns the -1 of a failed sysconf into one processor.
    static const long processors = std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN));
    return std::clamp(std::min(processors, kMaxBands), 1L, std::max(targetRows, 1L));
}

namespace
{
// Work order and result of one band. The records live on the stack of XpForRowBandsImpl, and a
// worker writes its result there, to be read only after the join.
struct RowBand
{
    long (*run)(void*, long, long);
    void* work;
    long first;
    long end;
    long result;
    XpThread* thread;

    static void* Run(void* data)
    {
        auto* band = static_cast<RowBand*>(data);
        band->result = band->run(band->work, band->first, band->end);
        return nullptr;
    }
};
} // namespace

long XpForRowBandsImpl(long rows, long bands, long (*run)(void*, long, long), void* work)
{
    constexpr long kMaxBands = 8;
    // The clamp protects the fixed array below, whatever count the caller passes.
    bands = std::clamp(bands, 1L, std::min(kMaxBands, std::max(rows, 1L)));
    if (bands == 1)
        return run(work, 0, rows);
    RowBand all[kMaxBands];
    for (long i = 0; i < bands; ++i)
    {
        // The borders are computed from i, so bands meet without gap or overlap: 10 rows in 4
        // bands are 0-2, 2-5, 5-7 and 7-10, with the end excluded.
        all[i] = RowBand{run, work, rows * i / bands, rows * (i + 1) / bands, 0, nullptr};
        // The last band is kept for the calling thread, which would otherwise only wait. A band
        // whose thread could not be started is also run here, so lack of threads costs time but
        // loses no rows.
        all[i].thread = i + 1 < bands ? XpThreadAllocAndBegin(&RowBand::Run, &all[i]) : nullptr;
        if (all[i].thread == nullptr)
            RowBand::Run(&all[i]);
    }
    long result = 0;
    for (long i = 0; i < bands; ++i)
    {
        // Every thread is joined even after an error, since the workers still use the records and
        // the caller's work object. The error of the lowest failing band is the one returned.
        if (all[i].thread != nullptr)
            XpThreadJoinAndFree(all[i].thread);
        if (result == 0)
            result = all[i].result;
    }
    return result;
}

// Resizes source into the separate pixmap target, whose size sets the scale. A result of 0 means
// success; errors from the filling callback or from Prepare return before any kernel has run.
template <class P, typename T, int C>
long XpPixmapTools::ResizeImpl(P& target, const P& source)
{
    static_assert(sizeof(typename P::PixelType) == sizeof(T) * C, "pixels are C components of T");
    const long w = source.m_width;
    const long h = source.m_height;
    const long W = target.m_width;
    const long H = target.m_height;
    // A source still being filled: only the separable shrink below reads it strip by strip.
    const XpResizeSourceFilling::Ready* ready = XpResizeSourceFilling::Current();
    const bool box = (2 * W == w && 2 * H == h) || (3 * W == w && 3 * H == h);
    // The box kernels and the single-axis passes read the source directly, so all h rows must be
    // ready first. When both axes change by other factors, the callback travels on to the strip
    // code instead.
    if (ready != nullptr && (box || W == w || H == h))
        if (const long result = (*ready)(h))
            return result;
    if (long result; XpResizeSettledEarly(target, source, result))
        return result;

    const XpPixmapRows from = XpPixmapRows::Of(source);
    const XpPixmapRows to = XpPixmapRows::Of(target);
    if (exactShrink<T, C>(from, to))
        return 0;

    AxisPass<T, C> across;
    AxisPass<T, C> down;
    if (const long error = across.Prepare(w, W))
        return error;
    if (const long error = down.Prepare(h, H))
        return error;
    // An axis that keeps its size needs no pass and no intermediate rows.
    if (W == w)
    {
        down.Vertical(from, to);
        return 0;
    }
    if (H == h)
    {
        across.Horizontal(from, to);
        return 0;
    }
    return separable(across, down, from, to, ready);
}

// Resizes a pixmap in place, so the old pixels are the source of the new ones.
template <class P, typename T, int C>
long XpPixmapTools::ResizeImpl(P& pixmap, long width, long height)
{
    static_assert(sizeof(typename P::PixelType) == sizeof(T) * C, "pixels are C components of T");
    constexpr long pixelBytes = long(sizeof(T)) * C;
    // No strip-wise filling in this form: the whole pixmap must be ready before its pixels are
    // read.
    if (const XpResizeSourceFilling::Ready* ready = XpResizeSourceFilling::Current())
        if (const long result = (*ready)(pixmap.m_height))
            return result;
    if (long result; XpResizeInPlaceSettledEarly(pixmap, width, height, pixelBytes, result))
        return result;
    const long w = pixmap.m_width;
    const long h = pixmap.m_height;

    const XpPixmapRows from = XpPixmapRows::Of(pixmap);
    AxisPass<T, C> across;
    AxisPass<T, C> down;
    const bool box = (2 * width == w && 2 * height == h) || (3 * width == w && 3 * height == h);
    // The box kernels need no tables. For every other case they are built now, so running out of
    // memory here leaves the pixmap untouched.
    if (!box)
    {
        if (const long error = across.Prepare(w, width))
            return error;
        if (const long error = down.Prepare(h, height))
            return error;
    }

    // Box shrinks and every resize that adds no rows are made whole; a growing one goes through
    // the intermediate image of the new width, the smaller of the two.
    return XpReplaceResized(
        pixmap, width, height, pixelBytes,
        [&](const XpPixmapRows& to) -> long
        {
            // Makes the result in a single step from the old pixels. separable gets no callback
            // here because the rows were all made ready above.
            if (box)
                exactShrink<T, C>(from, to);
            else if (width == w)
                down.Vertical(from, to);
            else if (height == h)
                across.Horizontal(from, to);
            else
                return separable(across, down, from, to);
            return 0;
        },
        [&](const XpPixmapRows& middle) { across.Horizontal(from, middle); },
        [&](const XpPixmapRows& middle, const XpPixmapRows& to) { down.Vertical(middle, to); });
}

// This overload and those below differ only in component type and count, which select the kernels.
// The static_assert in ResizeImpl stops the build if the two do not add up to the size of a pixel.
long XpPixmapTools::Resize(XpPixmapCache& target, const XpPixmapCache& source)
{
    return ResizeImpl<XpPixmapCache, unsigned char, 4>(target, source);
}

long XpPixmapTools::Resize(XpPixmapCache& pixmap, long width, long height)
{
    return ResizeImpl<XpPixmapCache, unsigned char, 4>(pixmap, width, height);
}

long XpPixmapTools::Resize(XpPixmapRGB8& target, const XpPixmapRGB8& source)
{
    return ResizeImpl<XpPixmapRGB8, unsigned char, 3>(target, source);
}

long XpPixmapTools::Resize(XpPixmapRGB8& pixmap, long width, long height)
{
    return ResizeImpl<XpPixmapRGB8, unsigned char, 3>(pixmap, width, height);
}

// Two-byte components use the scalar kernels throughout, as the packed ones take bytes only, and
// their cubic sums are 64 bits wide.
long XpPixmapTools::Resize(XpPixmapRGB16& target, const XpPixmapRGB16& source)
{
    return ResizeImpl<XpPixmapRGB16, unsigned short, 3>(target, source);
}

long XpPixmapTools::Resize(XpPixmapRGB16& pixmap, long width, long height)
{
    return ResizeImpl<XpPixmapRGB16, unsigned short, 3>(pixmap, width, height);
}

// The three components are resized like colours, each on its own, with no conversion before or
// after.
long XpPixmapTools::Resize(XpPixmapYCbCr444& target, XpPixmapYCbCr444& source)
{
    return ResizeImpl<XpPixmapYCbCr444, unsigned char, 3>(target, source);
}

long XpPixmapTools::Resize(XpPixmapYCbCr444& pixmap, long width, long height)
{
    return ResizeImpl<XpPixmapYCbCr444, unsigned char, 3>(pixmap, width, height);
}

// Same path as the 16-bit RGB overloads: three independent components, no alpha, scalar kernels.
long XpPixmapTools::Resize(XpPixmapCrCbY16& target, XpPixmapCrCbY16& source)
{
    return ResizeImpl<XpPixmapCrCbY16, unsigned short, 3>(target, source);
}

long XpPixmapTools::Resize(XpPixmapCrCbY16& pixmap, long width, long height)
{
    return ResizeImpl<XpPixmapCrCbY16, unsigned short, 3>(pixmap, width, height);
}
