/*
 * Resizes images of four bytes per pixel with the Lanczos-3 kernel, one axis at a time. Each axis
 * that changes size gets a table holding, for each output position, its source indices and weights
 * in 1/65536. The horizontal filter writes rows of the target width, and the vertical filter then
 * combines rows into the output. Where SSE2 is compiled in, packed filters run first, and plain
 * loops take over if their working tables cannot be allocated. The two-pixmap resize uses
 * decimation tables for both axes; the in-place one takes interpolation tables for an axis that
 * grows.
 */
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

#include "XpPixmapPacked.h"
#include "XpPixmapRows.h"
#include "XpPixmapTools.h"

namespace
{
constexpr double kPi = 3.141592653589793;
constexpr double kPiThird = 1.0471975511965976;
constexpr double kPiSquared = 9.869604401089358;
constexpr double kOneThird = 0.3333333333333333;

// The kernel sinc(x) * sinc(x / 3), with sinc(x) = sin(pi x) / (pi x). It is negative between 1
// and 2: lanczos(1.5) = -1 * 1 / (9.8696 * 2.25 / 3), about -0.135.
double lanczos(double x)
{
    // The quotient below is 0 / 0 at x = 0, so the centre gets its limit directly.
    if (std::fabs(x) < 0x1p-52)
        return 1.0;
    if (std::fabs(x) >= 3.0)
        return 0.0;
    return std::sin(kPi * x) * std::sin(kPiThird * x) / (kPiSquared * x * x * kOneThird);
}

long allocate(Lanczos3::Parameter& parameter, long count, long taps)
{
    if (count < 1 || taps < 1 || count > INT32_MAX || taps > INT32_MAX)
        return xperrGeneric;
    // The trailing () sets the row pointers to null, and m_count is stored before any row is made.
    // When a later allocation fails, setup calls clearParameter, which walks all m_count rows and
    // relies on null for those never made.
    parameter.m_weights = new (std::nothrow) int32_t*[size_t(count)]();
    parameter.m_indices = new (std::nothrow) int32_t*[size_t(count)]();
    parameter.m_count = int32_t(count);
    parameter.m_taps = int32_t(taps);
    if (!parameter.m_weights || !parameter.m_indices)
        return xperrNoMemory;
    for (long i = 0; i < count; ++i)
    {
        parameter.m_weights[i] = new (std::nothrow) int32_t[size_t(taps)];
        parameter.m_indices[i] = new (std::nothrow) int32_t[size_t(taps)];
        if (!parameter.m_weights[i] || !parameter.m_indices[i])
            return xperrNoMemory;
    }
    return 0;
}

// The taps of one output: kernel values at the distances `x`, normalised by their sum into
// 1/65536. Where the sum vanishes or nearly cancels (an axis enlarged through decimation tables,
// whose taps can all fall outside the kernel), the normalised weights would be unbounded: the
// nearest tap then takes the whole weight.
void normalise(const double* x, double* value, long taps, int32_t* weights)
{
    double sum = 0.0;
    double magnitude = 0.0;
    for (long k = 0; k < taps; ++k)
    {
        value[k] = lanczos(x[k]);
        sum += value[k];
        magnitude += std::fabs(value[k]);
    }
    // This bounds the weights: with magnitude at most 4 * |sum|, the absolute weights add up to at
    // most 4 * 65536. Times a component of 255 that is 66,846,720, well inside the filters'
    // int32_t sums.
    if (sum != 0.0 && std::fabs(sum) * 4.0 >= magnitude)
    {
        for (long k = 0; k < taps; ++k)
            weights[k] = int32_t(value[k] / sum * 65536.0);
        return;
    }
    // For example, 100 pixels enlarged to 1000 through decimation tables have one tap per output,
    // and output 0 finds it at distance 4.5, outside the kernel. The sum is 0, so that tap gets
    // 65536 and its pixel is copied. Of equally near taps the first wins.
    long nearest = 0;
    for (long k = 1; k < taps; ++k)
        if (std::fabs(x[k]) < std::fabs(x[nearest]))
            nearest = k;
    for (long k = 0; k < taps; ++k)
        weights[k] = k == nearest ? 65536 : 0;
}

// Replaces whatever parameter held with one row of indices and weights per output. position writes
// the kernel distances of an output's taps and returns the first source index, which may be
// negative. On an error parameter is left empty.
template <class Position>
long setup(long sourceCount, long targetCount, long taps, Lanczos3::Parameter& parameter, Position position)
{
    Lanczos3::clearParameter(parameter);
    if (sourceCount < 1 || targetCount < 1 || sourceCount > INT32_MAX || targetCount > INT32_MAX)
        return xperrGeneric;
    std::unique_ptr<double[]> x(new (std::nothrow) double[size_t(taps)]);
    std::unique_ptr<double[]> value(new (std::nothrow) double[size_t(taps)]);
    if (!x || !value)
        return xperrNoMemory;
    if (const long error = allocate(parameter, targetCount, taps))
    {
        Lanczos3::clearParameter(parameter);
        return error;
    }
    for (long i = 0; i < targetCount; ++i)
    {
        // position(i, x) gives the first source index and the kernel distance of every tap.
        const long first = position(i, x.get());
        int32_t* indices = parameter.m_indices[i];
        // Taps beyond an end of the axis read the edge pixel but keep the weight of their own
        // distance. Interpolating from 4 to 8 pixels, output 0 starts at index -3, so its six
        // indices become 0, 0, 0, 0, 1, 2.
        for (long k = 0; k < taps; ++k)
            indices[k] = int32_t(std::clamp(first + k, 0L, sourceCount - 1));
        normalise(x.get(), value.get(), taps, parameter.m_weights[i]);
    }
    return 0;
}

// Turns a sum in 1/65536 into a byte. Callers start their sums at 0x8000, one half, so the shift
// rounds to nearest. The clamp is needed because negative weights can carry a sum below 0 or above
// 255.
inline unsigned char clampComponent(int32_t sum)
{
    const int32_t v = sum >> 16;
    return v <= 0 ? 0 : v >= 255 ? 255 : (unsigned char)v;
}

#if XP_PACKED_SSE2
struct Lanes
{
    __m128i v;
};

// Weights of a shrinking table are small enough for one 16-bit multiply-add each; the others
// (up to 65536) are split in two.
bool needsSplit(const Lanczos3::Parameter& parameter)
{
    // A single weight outside the 16-bit range puts the whole table in split form, since Split is
    // fixed for an entire pass. A tap holding the full weight of 65536 is such a case.
    for (long i = 0; i < parameter.m_count; ++i)
        for (long k = 0; k < parameter.m_taps; ++k)
            if (parameter.m_weights[i][k] < -32768 || parameter.m_weights[i][k] > 32767)
                return true;
    return false;
}

// The lanes of the weight pair w0, w1: one vector, or the high and the low parts.
template <bool Split>
Lanes* putPair(Lanes* to, int32_t w0, int32_t w1)
{
    if constexpr (Split)
    {
        // The high part goes first, the order in which addPair reads the lanes. The parts stand
        // for weight = high * 128 + low, which is why joinSums shifts the high sum left by 7.
        to[0].v = XpPacked::Broadcast(XpPacked::PairHigh(w0, w1));
        to[1].v = XpPacked::Broadcast(XpPacked::PairLow(w0, w1));
        return to + 2;
    }
    to[0].v = XpPacked::Broadcast(XpPacked::Pair(w0, w1));
    return to + 1;
}

// Adds pixel pairs times the weight pair at `lanes` to the sums (high, low when split).
template <bool Split>
const Lanes* addPair(__m128i pixels, const Lanes* lanes, __m128i& high, __m128i& low)
{
    // _mm_madd_epi16 adds neighbouring products, so pixels must hold the same component of two
    // taps side by side. The returned pointer stands past the lanes used, ready for the next pair.
    high = _mm_add_epi32(high, _mm_madd_epi16(pixels, lanes[0].v));
    if constexpr (Split)
    {
        low = _mm_add_epi32(low, _mm_madd_epi16(pixels, lanes[1].v));
        return lanes + 2;
    }
    return lanes + 1;
}

template <bool Split>
__m128i joinSums(__m128i high, __m128i low)
{
    if constexpr (Split)
        return _mm_add_epi32(_mm_slli_epi32(high, 7), low);
    return high;
}

// The packed horizontal filter. Taps are taken four at a time, padded with zero weights; four
// consecutive source pixels are read at once unless the taps repeat a clamped index or the read
// would leave the row, when that group is summed pixel by pixel. False when its tables cannot be
// had (the scalar filter runs instead).
template <bool Split>
bool horizontalPacked(const unsigned char* source, long sourceRowBytes, unsigned char* target,
                      long targetRowBytes, long rows, const Lanczos3::Parameter& parameter)
{
    constexpr long lanesPerQuad = Split ? 4 : 2;
    const long count = parameter.m_count;
    const long taps = parameter.m_taps;
    // Tap counts are rounded up to whole groups: 6 taps make 2 quads, the second with two zero
    // weights.
    const long quads = (taps + 3) / 4;
    const long width = sourceRowBytes / 4;
    std::unique_ptr<Lanes[]> lanes(new (std::nothrow) Lanes[size_t(count * quads * lanesPerQuad)]);
    std::unique_ptr<int32_t[]> starts(new (std::nothrow) int32_t[size_t(count * quads)]);
    if (!lanes || !starts)
        return false;
    Lanes* put = lanes.get();
    for (long i = 0; i < count; ++i)
    {
        const int32_t* w = parameter.m_weights[i];
        const int32_t* index = parameter.m_indices[i];
        for (long q = 0; q < quads; ++q)
        {
            int32_t quad[4] = {};
            // A quad reads four whole pixels even when its last taps are padding, so all four must
            // fit in the row. Shrinking 8 pixels to 4, output 0 has the index groups 0 0 0 0, 0 0
            // 1 2 and 3 4 5 6; only the last is consecutive, so its starts are -1, -1, 3.
            bool consecutive = index[4 * q] + 3 < width;
            for (long k = 0; k < 4 && 4 * q + k < taps; ++k)
            {
                quad[k] = w[4 * q + k];
                consecutive = consecutive && index[4 * q + k] == index[4 * q] + k;
            }
            put = putPair<Split>(putPair<Split>(put, quad[0], quad[1]), quad[2], quad[3]);
            starts[i * quads + q] = consecutive ? index[4 * q] : -1;
        }
    }
    const __m128i zero = _mm_setzero_si128();
    for (long y = 0; y < rows; ++y)
    {
        const unsigned char* s = source + y * sourceRowBytes;
        unsigned char* d = target + y * targetRowBytes;
        for (long i = 0; i < count; ++i, d += 4)
        {
            __m128i high = zero;
            __m128i low = zero;
            // The rounding half enters once, here. loose is added to the vector sums even when no
            // quad was summed pixel by pixel, so high and low start at zero.
            int32_t loose[4] = {0x8000, 0x8000, 0x8000, 0x8000};
            const Lanes* l = lanes.get() + i * quads * lanesPerQuad;
            const int32_t* start = starts.get() + i * quads;
            for (long q = 0; q < quads; ++q)
            {
                if (start[q] >= 0)
                {
                    __m128i p01;
                    __m128i p23;
                    XpPacked::SpreadQuad(s + 4 * long(start[q]), p01, p23);
                    // The inner call runs first and uses the weights of the quad's first two taps;
                    // the pointer it returns gives the outer call those of the last two.
                    l = addPair<Split>(p23, addPair<Split>(p01, l, high, low), high, low);
                    continue;
                }
                for (long k = 4 * q; k < 4 * q + 4 && k < taps; ++k)
                {
                    const unsigned char* p = s + 4 * long(parameter.m_indices[i][k]);
                    for (int c = 0; c < 4; ++c)
                        loose[c] += parameter.m_weights[i][k] * int32_t(p[c]);
                }
                // Loose quads have lanes as well, unused, so they must be stepped over for the
                // next quad to find its own weights.
                l += lanesPerQuad;
            }
            const __m128i sum = _mm_add_epi32(joinSums<Split>(high, low),
                                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(loose)));
            // The arithmetic shift keeps the sign, and the two saturating packs then clamp to
            // 0..255 just as clampComponent does. The pixel ends up in the lowest four bytes.
            const __m128i v = _mm_srai_epi32(sum, 16);
            const int32_t pixel = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(v, v), v));
            std::memcpy(d, &pixel, 4);
        }
    }
    return true;
}

// The packed vertical filter of output rows [first, end): sixteen bytes of a row at a time, two
// taps per multiply-add. `rows` holds the taps' source rows of one output at a time.
template <bool Split>
bool verticalPacked(const unsigned char* source, long base, unsigned char* target, long targetRowBytes,
                    long width, const Lanczos3::Parameter& parameter, long first, long end,
                    const unsigned char** rows)
{
    const long taps = parameter.m_taps;
    const long pairs = (taps + 1) / 2;
    std::unique_ptr<Lanes[]> lanes(new (std::nothrow) Lanes[size_t(2 * pairs)]);
    if (!lanes)
        return false;
    const __m128i zero = _mm_setzero_si128();
    const __m128i bias = _mm_set1_epi32(0x8000);
    const long elements = 4 * width;
    for (long i = first; i < end; ++i)
    {
        // The table already holds byte offsets here, and base is the offset of the row source
        // points to. The lanes are rebuilt for each output row because its weights are its own.
        const int32_t* w = parameter.m_weights[i];
        for (long k = 0; k < taps; ++k)
            rows[k] = source + (parameter.m_indices[i][k] - base);
        Lanes* put = lanes.get();
        for (long k = 0; k < pairs; ++k)
            put = putPair<Split>(put, w[2 * k], 2 * k + 1 < taps ? w[2 * k + 1] : 0);
        unsigned char* d = target + i * targetRowBytes;
        // Only full blocks of 16 bytes are packed, which keeps stores within the row's pixels: a
        // row of 5 pixels has 20 elements, 16 packed and 4 left to the scalar loop with the same
        // rounding and clamp.
        long e = 0;
        for (; e + 16 <= elements; e += 16)
        {
            __m128i high[4] = {zero, zero, zero, zero};
            __m128i low[4] = {zero, zero, zero, zero};
            const Lanes* l = lanes.get();
            for (long k = 0; k < pairs; ++k)
            {
                const __m128i a = XpPacked::Load16(rows[2 * k] + e);
                // An odd last tap pairs with itself at weight 0.
                const __m128i b = 2 * k + 1 < taps ? XpPacked::Load16(rows[2 * k + 1] + e) : a;
                __m128i spread[4];
                XpPacked::SpreadRows(a, b, spread);
                for (int j = 0; j < 4; ++j)
                    addPair<Split>(spread[j], l, high[j], low[j]);
                l += Split ? 2 : 1;
            }
            __m128i v[4];
            for (int j = 0; j < 4; ++j)
                v[j] = _mm_srai_epi32(_mm_add_epi32(joinSums<Split>(high[j], low[j]), bias), 16);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + e), XpPacked::ToBytes(v[0], v[1], v[2], v[3]));
        }
        for (; e < elements; ++e)
        {
            int32_t sum = 0x8000;
            for (long k = 0; k < taps; ++k)
                sum += w[k] * int32_t(rows[k][e]);
            d[e] = clampComponent(sum);
        }
    }
    return true;
}
#endif

// Output rows [first, end) of a vertical pass whose parameter holds byte offsets of source rows;
// `source` is the row at offset `base` (a strip of the intermediate image, or the whole of it).
void verticalRows(const unsigned char* source, long base, unsigned char* target, long targetRowBytes,
                  long width, const Lanczos3::Parameter& parameter, long first, long end)
{
    const long taps = parameter.m_taps;
    std::unique_ptr<const unsigned char*[]> rows(new (std::nothrow) const unsigned char*[size_t(taps)]);
#if XP_PACKED_SSE2
    // The packed filter returns false only when its lanes cannot be allocated, before it writes
    // anything. The loops below then do the whole range without heap memory, so there is no
    // failure to report.
    if (rows && (needsSplit(parameter) ? verticalPacked<true>(source, base, target, targetRowBytes, width,
                                                              parameter, first, end, rows.get())
                                       : verticalPacked<false>(source, base, target, targetRowBytes, width,
                                                               parameter, first, end, rows.get())))
        return;
#endif
    // Each output row is summed in runs of elements that stay in the first-level cache.
    constexpr long chunk = 2048;
    int32_t sums[chunk];
    const long elements = 4 * width;
    for (long i = first; i < end; ++i)
    {
        const int32_t* w = parameter.m_weights[i];
        const int32_t* offset = parameter.m_indices[i];
        unsigned char* d = target + i * targetRowBytes;
        for (long e0 = 0; e0 < elements; e0 += chunk)
        {
            const long ne = std::min(chunk, elements - e0);
            std::fill(sums, sums + ne, int32_t(0x8000));
            for (long k = 0; k < taps; ++k)
            {
                const unsigned char* s = source + (offset[k] - base) + e0;
                const int32_t weight = w[k];
                for (long e = 0; e < ne; ++e)
                    sums[e] += weight * int32_t(s[e]);
            }
            for (long e = 0; e < ne; ++e)
                d[e0 + e] = clampComponent(sums[e]);
        }
    }
}
} // namespace

namespace Lanczos3
{
Parameter::~Parameter()
{
    clearParameter(*this);
}

// Frees the tables and leaves parameter empty, ready to be filled or cleared again. Either outer
// array may be null while m_count is set, after a failed allocation, hence the tests inside the
// loop.
void clearParameter(Parameter& parameter)
{
    for (long i = 0; i < parameter.m_count; ++i)
    {
        if (parameter.m_weights)
            delete[] parameter.m_weights[i];
        if (parameter.m_indices)
            delete[] parameter.m_indices[i];
    }
    delete[] parameter.m_weights;
    delete[] parameter.m_indices;
    parameter.m_weights = nullptr;
    parameter.m_indices = nullptr;
    parameter.m_count = 0;
    parameter.m_taps = 0;
}

// Uses six taps per output, with distances counted in source pixels, so the kernel is not
// stretched.
long setupInterpolationParameter(long sourceCount, long targetCount, Parameter& parameter)
{
    const double n = double(sourceCount);
    const double m = double(targetCount);
    return setup(sourceCount, targetCount, 6, parameter,
                 [&](long i, double* x)
                 {
                     // a is the centre of output i on the source axis, where pixel j is centred at
                     // j + 0.5. From 4 to 8 pixels, output 0 has a = 0.25, first = floor(-2.25) =
                     // -3 and distances from -2.75 to 2.25.
                     const double a = (double(i) + 0.5) * n / m;
                     const long first = long(std::floor(a - 2.5));
                     for (long k = 0; k < 6; ++k)
                         x[k] = double(first) + 0.5 - a + double(k);
                     return first;
                 });
}

long setupDecimationParameter(long sourceCount, long targetCount, Parameter& parameter)
{
    // setup makes the same check, but the tap count is worked out before it runs, and a
    // targetCount of 0 would divide by zero.
    if (sourceCount < 1 || targetCount < 1 || sourceCount > INT32_MAX || targetCount > INT32_MAX)
    {
        clearParameter(parameter);
        return xperrGeneric;
    }
    // The kernel spans 6 output pixels, which is 6 * sourceCount / targetCount source pixels,
    // rounded up. From 8 to 4 this gives (4 + 48 - 1) / 4 = 12 taps.
    const long taps = (targetCount + 6 * sourceCount - 1) / targetCount;
    const double n = double(sourceCount);
    const double m = double(targetCount);
    return setup(sourceCount, targetCount, taps, parameter,
                 [&](long i, double* x)
                 {
                     // Distances are counted in output pixels. From 8 to 4, output 0 has first =
                     // floor(-4.5) = -5, and its taps run from -2.75 to 2.75 in steps of 0.5,
                     // evenly around the centre.
                     const long first = long(std::floor((double(i) - 2.5) * n / m + 0.5));
                     for (long k = 0; k < taps; ++k)
                         x[k] = (double(first + k) + 0.5) * m / n - 0.5 - double(i);
                     return first;
                 });
}

// Makes one target row of m_count pixels from each source row. If the packed filter cannot get its
// tables it has written nothing, and the plain loops do all the rows.
void horizontalFilter(const unsigned char* source, long sourceRowBytes, unsigned char* target,
                      long targetRowBytes, long rows, const Parameter& parameter)
{
#if XP_PACKED_SSE2
    if (needsSplit(parameter)
            ? horizontalPacked<true>(source, sourceRowBytes, target, targetRowBytes, rows, parameter)
            : horizontalPacked<false>(source, sourceRowBytes, target, targetRowBytes, rows, parameter))
        return;
#endif
    const long taps = parameter.m_taps;
    for (long y = 0; y < rows; ++y)
    {
        const unsigned char* s = source + y * sourceRowBytes;
        unsigned char* d = target + y * targetRowBytes;
        for (long i = 0; i < parameter.m_count; ++i, d += 4)
        {
            const int32_t* w = parameter.m_weights[i];
            const int32_t* index = parameter.m_indices[i];
            int32_t sums[4] = {0x8000, 0x8000, 0x8000, 0x8000};
            for (long k = 0; k < taps; ++k)
            {
                const unsigned char* p = s + 4 * long(index[k]);
                for (int c = 0; c < 4; ++c)
                    sums[c] += w[k] * int32_t(p[c]);
            }
            for (int c = 0; c < 4; ++c)
                d[c] = clampComponent(sums[c]);
        }
    }
}

// parameter must still hold row indices: they are multiplied by sourceRowBytes in place, since
// verticalRows takes byte offsets. Afterwards the table is tied to that row length and must not be
// passed here again.
void verticalFilter(const unsigned char* source, long sourceRowBytes, unsigned char* target,
                    long targetRowBytes, long width, Parameter& parameter)
{
    const long taps = parameter.m_taps;
    for (long i = 0; i < parameter.m_count; ++i)
        for (long k = 0; k < taps; ++k)
            parameter.m_indices[i][k] = int32_t(parameter.m_indices[i][k] * sourceRowBytes);
    verticalRows(source, 0, target, targetRowBytes, width, parameter, 0, parameter.m_count);
}
} // namespace Lanczos3

namespace
{
enum class Tables
{
    decimation,
    interpolation // when the axis grows
};

// An axis of unchanged size gets no table. lanczosPasses compares the sizes itself and runs no
// filter along such an axis.
long setupAxis(Tables tables, long sourceCount, long targetCount, Lanczos3::Parameter& parameter)
{
    if (sourceCount == targetCount)
        return 0;
    if (tables == Tables::interpolation && sourceCount < targetCount)
        return Lanczos3::setupInterpolationParameter(sourceCount, targetCount, parameter);
    return Lanczos3::setupDecimationParameter(sourceCount, targetCount, parameter);
}

// Resizes `source` into `target` with the tables of both axes (an axis of equal size has none).
// Both axes resized go through strips of intermediate rows. xperrNoMemory when the strip buffer
// cannot be had (nothing written then).
long lanczosPasses(const XpPixmapRows& source, const XpPixmapRows& target, const Lanczos3::Parameter& across,
                   Lanczos3::Parameter& down)
{
    if (source.height == target.height)
    {
        if (source.width == target.width)
            XpCopyRows(source, target, 4 * target.width);
        else
            Lanczos3::horizontalFilter(source.data, source.rowBytes, target.data, target.rowBytes,
                                       target.height, across);
        return 0;
    }
    if (source.width == target.width)
    {
        Lanczos3::verticalFilter(source.data, source.rowBytes, target.data, target.rowBytes, target.width,
                                 down);
        return 0;
    }
    // The intermediate rows are target.width pixels; the vertical taps become offsets of them.
    const long rowBytes = 4 * target.width;
    for (long i = 0; i < down.m_count; ++i)
        for (long k = 0; k < down.m_taps; ++k)
            down.m_indices[i][k] = int32_t(down.m_indices[i][k] * rowBytes);
    return XpResizeInStrips(
        target.height, target.width, 4,
        [&](long y, long& first, long& end)
        {
            // A tap's index grows with the tap and with the output.
            first = down.m_indices[y][0] / rowBytes;
            end = down.m_indices[y][down.m_taps - 1] / rowBytes + 1;
        },
        [&](long first, const XpPixmapRows& rows)
        {
            Lanczos3::horizontalFilter(source.Line<unsigned char>(first), source.rowBytes, rows.data,
                                       rows.rowBytes, rows.height, across);
        },
        [&](const XpPixmapRows& strip, XpRowRange range)
        {
            // The strip starts at intermediate row range.base, so that row's offset is taken off
            // each tap. Strip rows must lie exactly 4 * target.width bytes apart, the unit the
            // offsets were made with.
            verticalRows(strip.data, range.base * rowBytes, target.data, target.rowBytes, target.width, down,
                         range.first, range.end);
        });
}
} // namespace

// Both axes use decimation tables even where target is larger; the nearest-tap case in normalise
// covers outputs whose taps miss the kernel. When XpResizeSettledEarly returns true, its result is
// returned and no table is built.
long XpPixmapTools::ResizeLanczos3(XpPixmapCache& target, XpPixmapCache& source)
{
    if (long result; XpResizeSettledEarly(target, source, result))
        return result;
    const long w = source.m_width;
    const long h = source.m_height;
    const long W = target.m_width;
    const long H = target.m_height;

    Lanczos3::Parameter across;
    Lanczos3::Parameter down;
    if (const long error = setupAxis(Tables::decimation, w, W, across))
        return error;
    if (const long error = setupAxis(Tables::decimation, h, H, down))
        return error;
    return lanczosPasses(XpPixmapRows::Of(source), XpPixmapRows::Of(target), across, down);
}

// Resizes pixmap itself, with six-tap interpolation on an axis that grows and decimation on one
// that shrinks. Both tables are built before XpReplaceResized is called, so a setup error returns
// ahead of that step.
long XpPixmapTools::ResizeLanczos3(XpPixmapCache& pixmap, long width, long height)
{
    if (long result; XpResizeInPlaceSettledEarly(pixmap, width, height, 4, result))
        return result;

    Lanczos3::Parameter across;
    Lanczos3::Parameter down;
    if (const long error = setupAxis(Tables::interpolation, pixmap.m_width, width, across))
        return error;
    if (const long error = setupAxis(Tables::interpolation, pixmap.m_height, height, down))
        return error;
    const XpPixmapRows from = XpPixmapRows::Of(pixmap);
    return XpReplaceResized(
        pixmap, width, height, 4,
        [&](const XpPixmapRows& to) { return lanczosPasses(from, to, across, down); },
        // Rows of the old height: the horizontal pass alone.
        [&](const XpPixmapRows& middle) { lanczosPasses(from, middle, across, down); },
        [&](const XpPixmapRows& middle, const XpPixmapRows& to)
        { Lanczos3::verticalFilter(middle.data, middle.rowBytes, to.data, to.rowBytes, width, down); });
}
