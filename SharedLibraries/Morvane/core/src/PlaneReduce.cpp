#include "Plane.h"

#include "AutodeleteArray.h"
#include "RowBands.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tavu_morvane
{

namespace
{

// Phases in processing order: (0,0), (0,1), (1,0), (1,1).
int const cfax[4] = {0, 0, 1, 1};
int const cfay[4] = {0, 1, 0, 1};

int const kMaxSample = 16383;

// Index j of a line of n >= 2 samples, reflected about its edge samples until it lies inside.
int Reflect(int j, int n)
{
    while (j < 0 || j >= n)
    {
        if (j < 0)
            j = -j;
        if (j >= n)
            j = 2 * n - j - 2;
    }
    return j;
}

int RoundUp8(int v)
{
    return (v + 7) & ~7;
}

// The taps of one pass from n source samples to m <= n outputs with phase offset o. Output t reads the
// line from first[t] on with count[t] integer taps, normalised to 32768, stored in row t of `taps`
// (`stride` wide, zero beyond the count).
class PassTaps
{
public:
    PassTaps(int n, int m, double o)
        : n(n), m(m), mag(double(n) / double(m)), lenMax(int(4.0 * mag)), half(lenMax / 2),
          stride(RoundUp8(std::max(lenMax, 1))), first(new int[size_t(m)]), count(new int[size_t(m)]),
          taps(new int[size_t(m) * size_t(stride)]), taps16(new short[size_t(m) * size_t(stride)]),
          packed(true)
    {
        AutodeleteArray<double> weights(new double[size_t(stride)]);
        std::fill(taps.get(), taps.get() + size_t(m) * size_t(stride), 0);
        for (int t = 0; t < m; ++t)
        {
            const double c = t + o;
            const int a = int((c - 2.0) * mag);
            const int b = int((c + 2.0) * mag);
            first[t] = a + 1;
            count[t] = b - 1 - a;
            double sum = 0.0;
            for (int l = 0; l < count[t]; ++l)
            {
                const double d = ((first[t] + l) + o) / mag - c;
                double w = 1.0;
                if (std::fabs(d) > 0.005)
                {
                    const double p = std::numbers::pi * d;
                    const double q = (std::numbers::pi / 2.0) * d;
                    w = (std::sin(q) * std::sin(p)) / (p * q);
                }
                weights[l] = w;
                sum += w;
            }
            int* row = taps.get() + size_t(t) * stride;
            int64_t magnitude = 0;
            for (int l = 0; l < count[t]; ++l)
            {
                row[l] = int((weights[l] * 32768.0) * (1.0 / sum));
                const int64_t size = row[l] < 0 ? -int64_t(row[l]) : int64_t(row[l]);
                if (size > 32767)
                    packed = false;
                magnitude += size;
            }
            // 16-bit taps whose magnitudes sum below 65536 keep every partial sum of 16-bit samples
            // inside 32 bits, so the packed multiply-adds give exactly the wide sums. An axis of equal
            // length has the tap 32768 and takes the wide form.
            if (magnitude >= 65536)
                packed = false;
        }
        for (size_t i = 0; i < size_t(m) * size_t(stride); ++i)
            taps16[std::ptrdiff_t(i)] = short(taps[std::ptrdiff_t(i)]);
    }

    // Line buffer length for samples -half .. n + half - 1 plus the 8 that packed loads may read past.
    size_t LineLength() const { return size_t(n) + 2 * size_t(half) + 8; }

    const int n;
    const int m;
    const double mag;
    const int lenMax;
    const int half;
    const int stride;
    AutodeleteArray<int> first;
    AutodeleteArray<int> count;
    AutodeleteArray<int> taps;
    AutodeleteArray<short> taps16;
    bool packed;
};

short ClampSample(int64_t acc)
{
    return short(std::clamp<int64_t>(acc >> 15, 0, kMaxSample));
}

// Fills the reflected borders of a line whose samples 0 .. n - 1 are in place.
void ReflectBorders(PassTaps const& p, short* line)
{
    for (int i = -p.half; i < 0; ++i)
        line[i] = line[Reflect(i, p.n)];
    for (int i = p.n; i < p.n + p.half; ++i)
        line[i] = line[Reflect(i, p.n)];
    for (int i = p.n + p.half; i < p.n + p.half + 8; ++i)
        line[i] = 0;
}

// One line of the horizontal pass: m outputs from a reflected line.
void FilterLine(PassTaps const& p, short const* line, short* out)
{
#if defined(__SSE2__)
    if (p.packed)
    {
        for (int t = 0; t < p.m; ++t)
        {
            const int count = p.count[t];
            if (count <= 0)
            {
                out[t] = 0;
                continue;
            }
            short const* sample = line + p.first[t];
            short const* tap = p.taps16.get() + size_t(t) * p.stride;
            __m128i acc = _mm_setzero_si128();
            for (int l = 0; l < count; l += 8)
            {
                const __m128i s = _mm_loadu_si128(reinterpret_cast<__m128i const*>(sample + l));
                const __m128i k = _mm_loadu_si128(reinterpret_cast<__m128i const*>(tap + l));
                acc = _mm_add_epi32(acc, _mm_madd_epi16(s, k));
            }
            acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, _MM_SHUFFLE(1, 0, 3, 2)));
            acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, _MM_SHUFFLE(2, 3, 0, 1)));
            out[t] = ClampSample(_mm_cvtsi128_si32(acc));
        }
        return;
    }
#endif
    for (int t = 0; t < p.m; ++t)
    {
        const int count = p.count[t];
        short const* sample = line + p.first[t];
        int const* tap = p.taps.get() + size_t(t) * p.stride;
        int64_t acc = 0;
        for (int l = 0; l < count; ++l)
            acc += int64_t(sample[l]) * tap[l];
        out[t] = count <= 0 ? short(0) : ClampSample(acc);
    }
}

// One output row of the vertical pass over `width` columns: rows[l] is the line the l-th tap reads.
// Rows are readable up to RoundUp8(width) columns, and so is out.
void FilterRows(PassTaps const& p, int t, short const* const* rows, int width, short* out)
{
    const int count = p.count[t];
    if (count <= 0)
    {
        std::fill(out, out + width, short(0));
        return;
    }
#if defined(__SSE2__)
    if (p.packed)
    {
        short const* tap = p.taps16.get() + size_t(t) * p.stride;
        const __m128i zero = _mm_setzero_si128();
        const __m128i top = _mm_set1_epi16(kMaxSample);
        for (int x = 0; x < width; x += 8)
        {
            __m128i lo = _mm_setzero_si128();
            __m128i hi = _mm_setzero_si128();
            for (int l = 0; l < count; l += 2)
            {
                // Interleave two tap rows so one multiply-add takes both taps per column.
                const bool pair = l + 1 < count;
                const __m128i a = _mm_loadu_si128(reinterpret_cast<__m128i const*>(rows[l] + x));
                const __m128i b =
                    pair ? _mm_loadu_si128(reinterpret_cast<__m128i const*>(rows[l + 1] + x)) : zero;
                const int k = (pair ? int(uint16_t(tap[l + 1])) << 16 : 0) | int(uint16_t(tap[l]));
                const __m128i kk = _mm_set1_epi32(k);
                lo = _mm_add_epi32(lo, _mm_madd_epi16(_mm_unpacklo_epi16(a, b), kk));
                hi = _mm_add_epi32(hi, _mm_madd_epi16(_mm_unpackhi_epi16(a, b), kk));
            }
            __m128i v = _mm_packs_epi32(_mm_srai_epi32(lo, 15), _mm_srai_epi32(hi, 15));
            v = _mm_min_epi16(_mm_max_epi16(v, zero), top);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), v);
        }
        return;
    }
#endif
    int const* tap = p.taps.get() + size_t(t) * p.stride;
    for (int x = 0; x < width; ++x)
    {
        int64_t acc = 0;
        for (int l = 0; l < count; ++l)
            acc += int64_t(rows[l][x]) * tap[l];
        out[x] = ClampSample(acc);
    }
}

// Splits one source row into its even and odd samples, the first n of each.
void Deinterleave(short const* row, int n, short* even, short* odd)
{
    int i = 0;
#if defined(__SSE2__)
    for (; i + 8 <= n; i += 8)
    {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<__m128i const*>(row + 2 * i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<__m128i const*>(row + 2 * i + 8));
        const __m128i e = _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(a, 16), 16),
                                          _mm_srai_epi32(_mm_slli_epi32(b, 16), 16));
        const __m128i o = _mm_packs_epi32(_mm_srai_epi32(a, 16), _mm_srai_epi32(b, 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(even + i), e);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(odd + i), o);
    }
#endif
    for (; i < n; ++i)
    {
        even[i] = row[2 * i];
        odd[i] = row[2 * i + 1];
    }
}

} // namespace

error_t Plane::ThumbnailRaw(Plane* src, Plane* dst)
{
    if (src == nullptr || dst == nullptr)
        return ErrorInit;
    if (src->_width == dst->_width && src->_height == dst->_height)
    {
        if (!src->IsValid() || !dst->IsValid())
            return ErrorNone;
        // A full-size copy lands in fresh memory: bands of rows fault it in on several threads.
        RunInBands(dst->_height,
                   [&](int, int begin, int end)
                   {
                       for (int y = begin; y < end; ++y)
                           std::memcpy(dst->GetAddress(0, y), src->GetAddress(0, y),
                                       sizeof(int16_t) * size_t(dst->_width));
                   });
        return ErrorNone;
    }
    // Only reductions are defined, and every half plane needs two samples for the reflection.
    if (!src->IsValid() || !dst->IsValid() || dst->_width > src->_width || dst->_height > src->_height ||
        dst->_width / 2 < 2 || dst->_height / 2 < 2)
        return ErrorInit;
    return LanczosRaw(src, dst);
}

// Each 2 x 2 phase is resampled on its own, rows first. The horizontal pass reads each source row once
// for both of its phases; the half-size rows of the four phases are kept, then filtered down their
// columns a whole output row at a time. Odd sizes: the last column or row has no place in the half
// planes; it is neither read nor written.
error_t Plane::LanczosRaw(Plane* srcPlane, Plane* dstPlane)
{
    const int hw = srcPlane->_width / 2;
    const int hh = srcPlane->_height / 2;
    const int tw = dstPlane->_width / 2;
    const int th = dstPlane->_height / 2;
    try
    {
        PassTaps const across0(hw, tw, 0.25);
        PassTaps const across1(hw, tw, 0.75);
        PassTaps const down0(hh, th, 0.25);
        PassTaps const down1(hh, th, 0.75);
        PassTaps const* const across[2] = {&across0, &across1};
        PassTaps const* const down[2] = {&down0, &down1};

        // Half-size rows of every phase, `pitch` wide so that packed loads and stores stay inside.
        const size_t pitch = size_t(RoundUp8(tw));
        AutodeleteArray<short> interm(new short[4 * size_t(hh) * pitch]);
        auto rowOf = [&](int cx, int cy, int j)
        { return interm.get() + (size_t(2 * cx + cy) * hh + j) * pitch; };

        // The source rows are filtered one by one into rows of their own: bands of them run on several
        // threads, each with its own pair of line buffers and the rows it writes zeroed first.
        const size_t lineLength = across0.LineLength();
        AutodeleteArray<short> lineBuffers(new short[2 * kMaxRowBands * lineLength]);
        RunInBands(2 * hh,
                   [&](int band, int begin, int end)
                   {
                       short* const pair = lineBuffers.get() + 2 * size_t(band) * lineLength;
                       short* const lines[2] = {pair + across0.half, pair + lineLength + across0.half};
                       for (int y = begin; y < end; ++y)
                       {
                           Deinterleave(srcPlane->GetAddress(0, y), hw, lines[0], lines[1]);
                           for (int cx = 0; cx < 2; ++cx)
                           {
                               short* row = rowOf(cx, y & 1, y / 2);
                               std::fill(row, row + pitch, short(0));
                               ReflectBorders(*across[cx], lines[cx]);
                               FilterLine(*across[cx], lines[cx], row);
                           }
                       }
                   });

        // Output rows 2u and 2u + 1 take the four phases of row u: bands of u on several threads, each
        // with its own tap rows and output line.
        const size_t rowsLength = size_t(std::max(down0.stride, down1.stride));
        AutodeleteArray<short const*> rowBuffers(new short const*[kMaxRowBands * rowsLength]);
        AutodeleteArray<short> outBuffers(new short[kMaxRowBands * pitch]);
        RunInBands(th,
                   [&](int band, int begin, int end)
                   {
                       short const** const rows = rowBuffers.get() + size_t(band) * rowsLength;
                       short* const out = outBuffers.get() + size_t(band) * pitch;
                       for (int u = begin; u < end; ++u)
                           for (int phase = 0; phase < 4; ++phase)
                           {
                               const int cx = cfax[phase];
                               const int cy = cfay[phase];
                               PassTaps const& taps = *down[cy];
                               for (int l = 0; l < taps.count[u]; ++l)
                                   rows[l] = rowOf(cx, cy, Reflect(taps.first[u] + l, hh));
                               FilterRows(taps, u, rows, tw, out);
                               short* target = dstPlane->GetAddress(cx, 2 * u + cy);
                               for (int t = 0; t < tw; ++t)
                                   target[2 * t] = out[t];
                           }
                   });
    }
    catch (...)
    {
        return ErrorMemory;
    }
    return ErrorNone;
}

} // namespace tavu_morvane
