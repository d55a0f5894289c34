/*
 * Derives two signed detail signals from a plane: a high pass against direct neighbours, and a
 * high pass at a distance of two samples whose axial and diagonal parts are cored, gained and
 * added. Each entry point either chains whole-plane filters through work planes or, with
 * _aggressive set, calls a packed function that does it all in one pass. The packed functions have
 * an SSE2 body and a lane-by-lane body that must stay bit-identical, so a formula changed in one
 * has to change in the other. The chained route can differ from them in rounding and saturation.
 */
#include "ApCom.h"

#include "Filter.h"
#include "LaneMath.h"
#include "PackedLanes.h"

#include <algorithm>
#include <cstdlib>

namespace tavu_morvane
{

namespace
{

using lanemath::AbsSat;
using lanemath::Adds;
using lanemath::PackedEnd;
using lanemath::Row;
using lanemath::Sat16;
using lanemath::Subs;

// Packed coring: sign(v) * max(|v| - thresh, 0), |-32768| counting as 32767.
int LanesCore(int v, int thresh)
{
    // With thresh 20, -50 gives c = 30 and returns -30, while -15 gives c = 0. For thresholds of 0
    // or more c lies in 0..32767, so negating it cannot overflow.
    const int c = std::max(Subs(AbsSat(v), thresh), 0);
    return v < 0 ? Subs(0, c) : c;
}

#if defined(__SSE2__)
using lanemath::FromLeft;
using lanemath::FromRight;
using lanemath::Load;
using lanemath::MulShiftSat;
using lanemath::Select;
using lanemath::Store;

inline __m128i Half(__m128i v)
{
    // The arithmetic shift floors, so -3 becomes -2 and not -1, just as >> does in the lane forms.
    return _mm_srai_epi16(v, 1);
}

inline __m128i Core(__m128i v, __m128i thresh)
{
    // Vector form of LanesCore: the sign is dropped, the threshold taken off, and the sign put
    // back by mask. Both must treat -32768 and 0 alike.
    const __m128i zero = _mm_setzero_si128();
    const __m128i c = _mm_max_epi16(_mm_subs_epi16(lanemath::AbsSat(v), thresh), zero);
    return Select(_mm_cmplt_epi16(v, zero), _mm_subs_epi16(zero, c), c);
}
#endif

} // namespace

void ApCom(RendererConf const& conf, int w, int h, Plane* bufG, Plane* bufA, Plane* work0, Plane* work1,
           Plane* work2, Plane* work3)
{
    if (conf._aggressive)
    {
        // Only bufA is passed on; the work planes keep their old contents on this path.
        OptApCom(w, h, bufG, bufA);
        return;
    }
    // the high pass of each direction applied to the low pass of the other: (4c - diagonals) / 8 up to
    // rounding, 0 on flat areas and on ramps
    LowPassV(conf, w, h, bufG, work0);
    LowPassH(conf, w, h, bufG, work1);
    HighPassH(conf, w, h, work0, work2);
    HighPassV(conf, w, h, work1, work3);
    Add(conf, w, h, work2, work3, bufA);
}

void MidApCom(RendererConf const& conf, int w, int h, int apGain, int apThre, int diagGain, int diagThre,
              Plane* lowG, Plane* gApCom, Plane* midA, Plane* diag, Plane* work0, Plane* work1, Plane*,
              Plane*)
{
    if (conf._aggressive)
    {
        // midA and diag are not filled on this path, so their contents say nothing about this
        // tile.
        OptMidApCom(w, h, apGain, apThre, diagGain, diagThre, lowG, gApCom);
        return;
    }
    MidPassH(conf, w, h, lowG, work0);
    MidPassV(conf, w, h, lowG, work1);
    Add(conf, w, h, work0, work1, midA);
    // The diagonal signal is the vertical pass over the horizontal result, so work0 must still
    // hold MidPassH's output here and cannot share a plane with work1 or midA.
    MidPassV(conf, w, h, work0, diag);
    // gains in 1/256; the magnitude is gained and shifted, then the sign applied
    for (int y = -8; y < h + 8; ++y)
    {
        int16_t const* pm = Row(midA, y);
        int16_t const* pd = Row(diag, y);
        int16_t* out = Row(gApCom, y);
        for (int x = -8; x < w + 8; ++x)
        {
            const int m = pm[x], d = pd[x];
            const int64_t am = std::abs(m), ad = std::abs(d);
            // The comparison keeps magnitudes below the threshold at 0; without it the difference
            // would go negative and come out with the wrong sign.
            const int64_t valM = am >= apThre ? (am - apThre) * apGain : 0;
            const int64_t valD = ad >= diagThre ? (ad - diagThre) * diagGain : 0;
            // Shifting before the sign is applied rounds both signs toward zero: a cored magnitude
            // of 30 with gain 100 gives 3000 >> 8 = 11, hence 11 or -11.
            const int64_t sum = (d < 0 ? -(valD >> 8) : (valD >> 8)) + (m < 0 ? -(valM >> 8) : (valM >> 8));
            out[x] = int16_t(Sat16(sum));
        }
    }
}

#if defined(__SSE2__)

void OptApCom(int w, int h, Plane* src, Plane* dst)
{
    const int end = PackedEnd(w, 32);
    const long stride = src->WidthWithMargin();
    // Rows -7..h + 6 keep the reads at y - 1 and y + 1 within -8..h + 7. dst must not be src,
    // because row y - 1 is read again after its result has been stored.
    for (int y = -7; y < h + 7; ++y)
    {
        int16_t const* s = Row(src, y);
        int16_t* d = Row(dst, y);
        for (int x0 = -8; x0 < end; x0 += 32)
        {
            __m128i hv[6], lv[6];
            for (int i = 0; i < 6; ++i)
            {
                // Six vectors cover columns x0 - 8..x0 + 39 for 32 results; the outer two only
                // supply the side neighbours of the first and last column.
                int16_t const* p = s + x0 - 8 + 8 * i;
                const __m128i c = Load(p);
                const __m128i half = Half(_mm_adds_epi16(Load(p - stride), Load(p + stride)));
                hv[i] = Half(_mm_subs_epi16(c, half));
                lv[i] = Half(_mm_adds_epi16(half, c));
            }
            __m128i r[4];
            for (int j = 0; j < 4; ++j)
            {
                // Horizontal low pass of the vertical high pass, still to be halved; a2 is the
                // horizontal high pass of the vertical low pass.
                const __m128i a1 = _mm_adds_epi16(
                    Half(_mm_adds_epi16(FromLeft<1>(hv[j], hv[j + 1]), FromRight<1>(hv[j + 1], hv[j + 2]))),
                    hv[j + 1]);
                const __m128i a2 = _mm_subs_epi16(
                    lv[j + 1],
                    Half(_mm_adds_epi16(FromLeft<1>(lv[j], lv[j + 1]), FromRight<1>(lv[j + 1], lv[j + 2]))));
                // The side neighbours cancel between the two halves. A lone 80 on zeros gives 20 +
                // 20 = 40 at its own place, 10 - 10 = 0 beside it and -5 - 5 = -10 diagonally.
                r[j] = _mm_adds_epi16(Half(a1), Half(a2));
            }
            for (int j = 0; j < 4; ++j)
                Store(d + x0 + 8 * j, r[j]);
        }
    }
}

void OptMidApCom(int w, int h, int apGain, int apThre, int diagGain, int diagThre, Plane* lowG, Plane* bufG)
{
    const int end = PackedEnd(w, 32);
    const long stride = lowG->WidthWithMargin();
    // Gains and thresholds must fit a signed 16-bit value: a gain of 40000 would become -25536
    // here and reverse the detail.
    const __m128i gainM = _mm_set1_epi16(int16_t(apGain));
    const __m128i threM = _mm_set1_epi16(int16_t(apThre));
    const __m128i gainD = _mm_set1_epi16(int16_t(diagGain));
    const __m128i threD = _mm_set1_epi16(int16_t(diagThre));
    // The vertical reach is two rows, so the output stops at -6 and h + 5 to read no row outside
    // -8..h + 7; the chained route writes -8..h + 7.
    for (int y = -6; y < h + 6; ++y)
    {
        int16_t const* s = Row(lowG, y);
        int16_t* d = Row(bufG, y);
        for (int x0 = -8; x0 < end; x0 += 32)
        {
            __m128i g[6], v[6];
            for (int i = 0; i < 6; ++i)
            {
                int16_t const* p = s + x0 - 8 + 8 * i;
                g[i] = Load(p);
                v[i] = Half(
                    _mm_subs_epi16(g[i], Half(_mm_adds_epi16(Load(p - 2 * stride), Load(p + 2 * stride)))));
            }
            __m128i r[4];
            for (int j = 0; j < 4; ++j)
            {
                const __m128i hh =
                    Half(_mm_subs_epi16(g[j + 1], Half(_mm_adds_epi16(FromLeft<2>(g[j], g[j + 1]),
                                                                      FromRight<2>(g[j + 1], g[j + 2])))));
                const __m128i m = _mm_adds_epi16(hh, v[j + 1]);
                // Second pass across the columns of v, which is why v is kept for all six vectors.
                // A lone 80 on zeros gives v = 40, m = 80 and dg = 20 at its own place.
                const __m128i dg =
                    Half(_mm_subs_epi16(v[j + 1], Half(_mm_adds_epi16(FromLeft<2>(v[j], v[j + 1]),
                                                                      FromRight<2>(v[j + 1], v[j + 2])))));
                r[j] = _mm_adds_epi16(MulShiftSat<8>(Core(m, threM), gainM),
                                      MulShiftSat<8>(Core(dg, threD), gainD));
            }
            for (int j = 0; j < 4; ++j)
                Store(d + x0 + 8 * j, r[j]);
        }
    }
}

#else

void OptApCom(int w, int h, Plane* src, Plane* dst)
{
    lanes::OptApCom(w, h, src, dst);
}

void OptMidApCom(int w, int h, int apGain, int apThre, int diagGain, int diagThre, Plane* lowG, Plane* bufG)
{
    lanes::OptMidApCom(w, h, apGain, apThre, diagGain, diagThre, lowG, bufG);
}

#endif

namespace lanes
{

void OptApCom(int w, int h, Plane* src, Plane* dst)
{
    const int end = PackedEnd(w, 32);
    const long stride = src->WidthWithMargin();
    for (int y = -7; y < h + 7; ++y)
    {
        int16_t const* s = Row(src, y);
        int16_t* d = Row(dst, y);
        // The sum saturates before it is halved: two neighbours of 20000 give 32767 >> 1 = 16383,
        // not 20000. A wider sum here would break the match with the SSE2 body.
        auto half = [&](int x) { return Adds(s[x - stride], s[x + stride]) >> 1; };
        auto hv = [&](int x) { return Subs(s[x], half(x)) >> 1; };
        auto lv = [&](int x) { return Adds(half(x), s[x]) >> 1; };
        for (int x = -8; x < end; ++x)
        {
            const int a1 = Adds(Adds(hv(x - 1), hv(x + 1)) >> 1, hv(x));
            const int a2 = Subs(lv(x), Adds(lv(x - 1), lv(x + 1)) >> 1);
            d[x] = int16_t(Adds(a1 >> 1, a2 >> 1));
        }
    }
}

void OptMidApCom(int w, int h, int apGain, int apThre, int diagGain, int diagThre, Plane* lowG, Plane* bufG)
{
    const int end = PackedEnd(w, 32);
    const long stride = lowG->WidthWithMargin();
    // The same narrowing to 16 bits as in the SSE2 constants, so that out-of-range settings give
    // equal results in both.
    const int gainM = int16_t(apGain), threM = int16_t(apThre);
    const int gainD = int16_t(diagGain), threD = int16_t(diagThre);
    for (int y = -6; y < h + 6; ++y)
    {
        int16_t const* s = Row(lowG, y);
        int16_t* d = Row(bufG, y);
        auto v = [&](int x) { return Subs(s[x], Adds(s[x - 2 * stride], s[x + 2 * stride]) >> 1) >> 1; };
        for (int x = -8; x < end; ++x)
        {
            const int hh = Subs(s[x], Adds(s[x - 2], s[x + 2]) >> 1) >> 1;
            const int m = Adds(hh, v(x));
            const int dg = Subs(v(x), Adds(v(x - 2), v(x + 2)) >> 1) >> 1;
            // The signed product is shifted, so negative values floor: -30 with gain 100 gives
            // -3000 >> 8 = -12, where MidApCom's own loop gives -11.
            const int pm = Sat16((LanesCore(m, threM) * gainM) >> 8);
            const int pd = Sat16((LanesCore(dg, threD) * gainD) >> 8);
            d[x] = int16_t(Adds(pm, pd));
        }
    }
}

} // namespace lanes

} // namespace tavu_morvane
