#include "NoiseReductionRdr.h"

#include "NoiseReductionAdj.h"
#include "NoiseReductionKernels.h"
#include "Parameter.h"
#include "Plane.h"

#include <algorithm>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tavu_morvane
{

namespace
{

enum
{
    Red = 0,
    Green = 1,
    Blue = 2
};

// Default layout: even rows green, red; odd rows blue, green.
constexpr int kDefaultLayout[4] = {Green, Red, Blue, Green};
constexpr int kRGGBLayout[4] = {Red, Green, Green, Blue};

inline int64_t Clamp64(int64_t v, int64_t lo, int64_t hi)
{
    return std::min(std::max(v, lo), hi);
}

// Offsets of the low band by colour: the raw value moved by the clamp levels (both green levels).
void LowBandOffsets(Parameter const& p, int64_t ofs[3])
{
    ofs[Red] = int64_t(p.bsnrClpOfst) - p.bsnrClpR;
    ofs[Green] = int64_t(p.bsnrClpOfst) - p.bsnrClpGb - p.bsnrClpGr;
    ofs[Blue] = int64_t(p.bsnrClpOfst) - p.bsnrClpB;
}

// High band (centre minus a 3 x 3 binomial average of its colour lattice) and low band of work-plane
// positions u0..u1, v0..v1, which are raw positions (u + dx, v + dy); the colour is taken at (u, v).
// Green samples use their four diagonal neighbours as well when greenDiagonal is set.
void SplitBands(Plane const* raw, int u0, int v0, int u1, int v1, int dx, int dy, int const colourAt[4],
                int64_t const ofs[3], bool greenDiagonal, Plane* high, Plane* low)
{
    for (int v = v0; v <= v1; ++v)
    {
        // Row pointers at raw column dx, so that index u reads raw column u + dx.
        short const* r0 = raw->GetAddress(dx, v + dy - 2);
        short const* r1 = raw->GetAddress(dx, v + dy - 1);
        short const* r2 = raw->GetAddress(dx, v + dy);
        short const* r3 = raw->GetAddress(dx, v + dy + 1);
        short const* r4 = raw->GetAddress(dx, v + dy + 2);
        short* hRow = high->GetAddress(0, v);
        short* lRow = low->GetAddress(0, v);
        for (int u = u0; u <= u1; ++u)
        {
            const int colour = colourAt[(u & 1) | ((v & 1) << 1)];
            const int c = r2[u];
            const int n =
                r0[u - 2] + r0[u + 2] + r4[u - 2] + r4[u + 2] + 2 * (r0[u] + r4[u] + r2[u - 2] + r2[u + 2]);
            int h;
            if (colour == Green && greenDiagonal)
            {
                const int d = r1[u - 1] + r1[u + 1] + r3[u - 1] + r3[u + 1];
                h = ((24 * c - n - 3 * d) * 36) >> 10;
            }
            else
                h = (12 * c - n) >> 4;
            hRow[u] = short(h);
            lRow[u] = short(Clamp64(int64_t(c) - h + ofs[colour], 0, 32767));
        }
    }
}

// Local mean of the low band: nine samples at pitch 4 (red, blue) or the 25 green samples within
// |dx| + |dy| <= 4; rows[k] is row v - 8 + k.
inline int LocalMean(short const* const* rows, int u, bool green)
{
    if (!green)
    {
        const int s = rows[4][u - 4] + rows[4][u] + rows[4][u + 4] + rows[8][u - 4] + rows[8][u] +
                      rows[8][u + 4] + rows[12][u - 4] + rows[12][u] + rows[12][u + 4];
        return (s * 113) >> 10;
    }
    const int s = rows[4][u] + rows[5][u - 1] + rows[5][u + 1] + rows[6][u - 2] + rows[6][u] +
                  rows[6][u + 2] + rows[7][u - 3] + rows[7][u - 1] + rows[7][u + 1] + rows[7][u + 3] +
                  rows[8][u - 4] + rows[8][u - 2] + rows[8][u] + rows[8][u + 2] + rows[8][u + 4] +
                  rows[9][u - 3] + rows[9][u - 1] + rows[9][u + 1] + rows[9][u + 3] + rows[10][u - 2] +
                  rows[10][u] + rows[10][u + 2] + rows[11][u - 1] + rows[11][u + 1] + rows[12][u];
    return (s * 40) >> 10;
}

// Adds back the gain-limited high band and moves the average back to raw units, 0..16383.
inline short Output(int avg, int high, nrkernels::BandSplitColour const& col)
{
    int64_t hf = (int64_t(high) * col.highGain) >> 8;
    hf = std::max(hf, -int64_t(col.highLimit));
    hf = std::min(hf, int64_t(col.highLimit));
    return short(Clamp64(avg + hf - col.ofsetclp, 0, 16383));
}

// One sample of the filter as written: squared threshold against squared distances.
inline short FilterSample(nrkernels::BandSplitFilterArgs const& a, short const* const* rows,
                          short const* hRow, int u, int code)
{
    const int colour = a.colourAt[code];
    nrkernels::BandSplitColour const& col = a.colour[colour];
    const int c = rows[8][u];
    const int th = col.lowThresh[c];
    const int t = th * th;
    const int m = LocalMean(rows, u, colour == Green);
    const int r = col.blend[m];
    const int cp = (c * r + m * (1024 - r)) >> 10;
    int s = c;
    int k = 1;
    for (int j = -2; j <= 2; ++j)
        for (int i = -2; i <= 2; ++i)
        {
            if (i == 0 && j == 0)
                continue;
            const int n = rows[8 + 4 * j][u + 4 * i];
            const int d = cp - n;
            const bool accept = t - d * d >= 0;
            s += accept ? n : 0;
            k += accept ? 1 : 0;
        }
    return Output((s * a.divTable[k]) >> 10, hRow[u], col);
}

inline void RowPointers(Plane const* low, int v, short const* rows[17])
{
    for (int k = 0; k < 17; ++k)
        rows[k] = low->GetAddress(0, v - 8 + k);
}

} // namespace

namespace nrkernels
{

void BandSplitFilterPlain(BandSplitFilterArgs const& a)
{
    for (int v = -12; v <= a.h + 12; ++v)
    {
        short const* rows[17];
        RowPointers(a.low, v, rows);
        short const* hRow = a.high->GetAddress(0, v);
        short* out = a.out->GetAddress(0, v);
        for (int u = -12; u <= a.w + 12; ++u)
            out[u] = FilterSample(a, rows, hRow, u, (u & 1) | ((v & 1) << 1));
    }
}

void BandSplitFilterFast(BandSplitFilterArgs const& a)
{
#if defined(__SSE2__)
    constexpr int kMax = 1024;
    const int count = a.w + 25;
    if (count > kMax || count < 8)
    {
        BandSplitFilterPlain(a);
        return;
    }
    alignas(16) short centre[kMax];
    alignas(16) short thresh[kMax];
    alignas(16) int sum[kMax];
    alignas(16) short accepted[kMax];
    // Column sums of the low band over the rows each mean takes (index u + 20): v - 4, v, v + 4 for red
    // and blue; for green the rows of the diamond at |dx| = 0, 1, 2, 3 (the rows at |dx| = 4 are row v).
    alignas(16) int box[kMax + 40];
    alignas(16) int d0[kMax + 40];
    alignas(16) int d1[kMax + 40];
    alignas(16) int d2[kMax + 40];
    alignas(16) int d3[kMax + 40];
    alignas(16) int mean[2][kMax];
    const int vectorEnd = count & ~7;
    const __m128i one = _mm_set1_epi16(1);
    const __m128i zero = _mm_setzero_si128();
    for (int v = -12; v <= a.h + 12; ++v)
    {
        short const* rows[17];
        RowPointers(a.low, v, rows);
        short const* hRow = a.high->GetAddress(0, v);
        short* out = a.out->GetAddress(0, v);

        // Both local means of every column from column sums (the same integer sums, so the same means).
        for (int j = 0; j < a.w + 41; ++j)
        {
            const int u = j - 20;
            const int mid = rows[8][u];
            d2[j] = rows[6][u] + mid + rows[10][u];
            d0[j] = d2[j] + rows[4][u] + rows[12][u];
            d3[j] = rows[7][u] + rows[9][u];
            d1[j] = d3[j] + rows[5][u] + rows[11][u];
            box[j] = rows[4][u] + mid + rows[12][u];
        }
        for (int i = 0; i < vectorEnd; ++i)
        {
            const int j = i + 8; // column u = i - 12
            mean[0][i] = ((box[j - 4] + box[j] + box[j + 4]) * 113) >> 10;
            mean[1][i] = ((d0[j] + d1[j - 1] + d1[j + 1] + d2[j - 2] + d2[j + 2] + d3[j - 3] + d3[j + 3] +
                           rows[8][j - 24] + rows[8][j - 16]) *
                          40) >>
                         10;
        }
        // Blended centres and thresholds: table lookups, one sample at a time.
        for (int i = 0; i < vectorEnd; ++i)
        {
            const int u = i - 12;
            const int colour = a.colourAt[(u & 1) | ((v & 1) << 1)];
            BandSplitColour const& col = a.colour[colour];
            const int c = rows[8][u];
            const int m = mean[colour == Green][i];
            const int r = col.blend[m];
            centre[i] = short((c * r + m * (1024 - r)) >> 10); // 0..32767
            thresh[i] = short(col.lowThresh[c]);               // 0..16383
        }
        // The 24 neighbour tests: (c' - n)^2 <= th^2 is |c' - n| <= th, and c' - n fits 16 bits.
        for (int i = 0; i < vectorEnd; i += 8)
        {
            const int u = i - 12;
            const __m128i cp = _mm_load_si128(reinterpret_cast<__m128i const*>(centre + i));
            const __m128i th = _mm_load_si128(reinterpret_cast<__m128i const*>(thresh + i));
            __m128i k = zero;
            __m128i sumLo = zero;
            __m128i sumHi = zero;
            __m128i pending = zero;
            int inPair = 0;
            for (int j = -2; j <= 2; ++j)
            {
                short const* row = rows[8 + 4 * j] + u;
                for (int di = -2; di <= 2; ++di)
                {
                    if (di == 0 && j == 0)
                        continue;
                    const __m128i n = _mm_loadu_si128(reinterpret_cast<__m128i const*>(row + 4 * di));
                    const __m128i d = _mm_sub_epi16(cp, n);
                    const __m128i ad = _mm_max_epi16(d, _mm_sub_epi16(zero, d));
                    const __m128i reject = _mm_cmpgt_epi16(ad, th);
                    k = _mm_add_epi16(k, _mm_andnot_si128(reject, one));
                    // Two accepted samples of 0..32767 sum to at most 65534: exact as unsigned 16 bits.
                    pending = _mm_add_epi16(pending, _mm_andnot_si128(reject, n));
                    if (++inPair == 2)
                    {
                        sumLo = _mm_add_epi32(sumLo, _mm_unpacklo_epi16(pending, zero));
                        sumHi = _mm_add_epi32(sumHi, _mm_unpackhi_epi16(pending, zero));
                        pending = zero;
                        inPair = 0;
                    }
                }
            }
            _mm_store_si128(reinterpret_cast<__m128i*>(sum + i), sumLo);
            _mm_store_si128(reinterpret_cast<__m128i*>(sum + i + 4), sumHi);
            _mm_store_si128(reinterpret_cast<__m128i*>(accepted + i), k);
        }
        for (int i = 0; i < vectorEnd; ++i)
        {
            const int u = i - 12;
            BandSplitColour const& col = a.colour[a.colourAt[(u & 1) | ((v & 1) << 1)]];
            const int s = rows[8][u] + sum[i];
            out[u] = Output((s * a.divTable[1 + accepted[i]]) >> 10, hRow[u], col);
        }
        for (int u = vectorEnd - 12; u <= a.w + 12; ++u)
            out[u] = FilterSample(a, rows, hRow, u, (u & 1) | ((v & 1) << 1));
    }
#else
    BandSplitFilterPlain(a);
#endif
}

} // namespace nrkernels

int NoiseReductionRdr::BandSplitNR2(bool const& cancel, int bx, int by, int ex, int ey, Plane* originalRaw,
                                    Plane* targetRaw)
{
    if (cancel)
        return 0;
    Parameter const& p = *sourceAdj;
    NoiseReductionAdj const& adj = *noiseReductionAdj;
    int64_t ofs[3];
    LowBandOffsets(p, ofs);
    int const* layout = p.demoSensorFormat[0] == 0 && p.demoSensorFormat[1] == 1 &&
                                p.demoSensorFormat[2] == 1 && p.demoSensorFormat[3] == 2
                            ? kRGGBLayout
                            : kDefaultLayout;
    SplitBands(originalRaw, -20, -20, ex - bx + 20, ey - by + 20, bx, by, layout, ofs, true, img_H, img_L);

    // The level-threshold tables are filled when the adjuster is prepared; here they are only read.
    nrkernels::BandSplitFilterArgs a;
    a.w = ex - bx;
    a.h = ey - by;
    std::copy(layout, layout + 4, a.colourAt);
    a.colour[Red] = {adj.univBsnrLowThreshTableR, adj.brend_tableR, ofs[Red], adj.univBsnrHighGainR,
                     adj.univBsnrHighLimitR};
    a.colour[Green] = {adj.univBsnrLowThreshTableG, adj.brend_tableG, ofs[Green], adj.univBsnrHighGainG,
                       adj.univBsnrHighLimitG};
    a.colour[Blue] = {adj.univBsnrLowThreshTableB, adj.brend_tableB, ofs[Blue], adj.univBsnrHighGainB,
                      adj.univBsnrHighLimitB};
    a.divTable = div_table;
    a.low = img_L;
    a.high = img_H;
    a.out = targetRaw;
    nrkernels::BandSplitFilterFast(a);
    return 0;
}

int NoiseReductionRdr::BandSplitNR(bool const& cancel, int bx, int by, int ex, int ey, Plane* originalRaw,
                                   Plane* targetRaw)
{
    if (cancel)
        return 0;
    // Every plane is addressed in originalRaw's coordinates: the work planes hold the range only for a tile
    // near the origin. Elsewhere the kernel would write past them, so it leaves everything as it was.
    auto holds = [](Plane const* pl, int x0, int y0, int x1, int y1)
    {
        return pl != nullptr && x0 >= -pl->Margin() && y0 >= -pl->Margin() &&
               x1 < pl->Width() + pl->Margin() && y1 < pl->Height() + pl->Margin();
    };
    if (!holds(img_H, bx - 20, by - 20, ex + 20, ey + 20) ||
        !holds(img_L, bx - 20, by - 20, ex + 20, ey + 20) ||
        !holds(targetRaw, bx - 12, by - 12, ex + 12, ey + 12))
        return 0;
    Parameter const& p = *sourceAdj;
    NoiseReductionAdj const& adj = *noiseReductionAdj;
    int64_t ofs[3];
    LowBandOffsets(p, ofs);
    SplitBands(originalRaw, bx - 20, by - 20, ex + 20, ey + 20, 0, 0, kDefaultLayout, ofs, false, img_H,
               img_L);

    // The camera's own sigmas give this variant's thresholds, computed per level rather than written into
    // the shared tables.
    const int sigma[3] = {p.bsnrSigmaEpR, p.bsnrSigmaEpG, p.bsnrSigmaEpB};
    const int gain[3] = {adj.univBsnrHighGainR, adj.univBsnrHighGainG, adj.univBsnrHighGainB};
    const int limit[3] = {p.bsnrHighLimitR, p.bsnrHighLimitG, p.bsnrHighLimitB};
    auto threshold = [&](int colour, int level)
    {
        const __int128 th0 = (__int128(p.bsnrThreshTh0) * sigma[colour] * 3) >> 8;
        const __int128 g = (__int128(p.bsnrThreshGain) * sigma[colour] * 3) >> 8;
        const int64_t y1 =
            int64_t(std::min(std::max(level, p.bsnrThreshP0), p.bsnrThreshP1)) - p.bsnrThreshP0;
        const __int128 t = th0 + ((g * y1) >> 12);
        return t < 0 ? 0 : (t > 16383 ? 16383 : int(t));
    };
    for (int y = by - 12; y <= ey + 12; ++y)
    {
        short const* rows[17];
        RowPointers(img_L, y, rows);
        short const* hRow = img_H->GetAddress(0, y);
        short* out = targetRaw->GetAddress(0, y);
        for (int x = bx - 12; x <= ex + 12; ++x)
        {
            const int colour = kDefaultLayout[(x & 1) | ((y & 1) << 1)];
            const int c = rows[8][x];
            const int th = threshold(colour, c);
            const int t = th * th;
            int s = c;
            int k = 1;
            for (int j = -2; j <= 2; ++j)
                for (int i = -2; i <= 2; ++i)
                {
                    if (i == 0 && j == 0)
                        continue;
                    const int n = rows[8 + 4 * j][x + 4 * i];
                    const bool accept = t - (c - n) * (c - n) >= 0;
                    s += accept ? n : 0;
                    k += accept ? 1 : 0;
                }
            const nrkernels::BandSplitColour col{nullptr, nullptr, ofs[colour], gain[colour], limit[colour]};
            out[x] = Output((s * div_table[k]) >> 10, hRow[x], col);
        }
    }
    return 0;
}

} // namespace tavu_morvane
