/*
 * Computes the sample arithmetic of a demosaic tile: colour minus green, a two-segment gamma
 * curve, a clamp to the four neighbours, and a detail-driven sharpening of green. SubGreen, Gamma,
 * Dezipper and Sharpness2 hold a plain loop and hand over to an Opt counterpart when
 * conf._aggressive is set. The Opt functions use SSE2 where the build has it and otherwise forward
 * to namespace lanes, which repeats the packed arithmetic one sample at a time. A change to a
 * packed kernel therefore has to be made in both places. The plain loops wrap to 16 bits where the
 * packed arithmetic saturates, so the two paths can differ on extreme samples.
 */
#include "DemoOpt.h"

#include "LaneMath.h"
#include "PackedLanes.h"
#include "SupportPen3.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace tavu_morvane
{

namespace
{

// Source of the gamma shift counts: LanesGamma and OptGamma both read element 0 of VS1, VS2 and
// VS3, which keeps the two on the same curve.
SupportPen3::ConstantSet demoConstants;
// Takes demoConstants in its constructor and so has to stay below it: objects in one source file
// are initialised in order of declaration.
SupportPen3 GlobalInstanceSupportPen3(demoConstants);

using lanemath::AbsSat;
using lanemath::Adds;
using lanemath::MulWrap;
using lanemath::PackedEnd;
using lanemath::Row;
using lanemath::Sat16;
using lanemath::Subs;
using lanemath::Wrap16;

// Segment bounds of the detail curve: 16|v| while 8|v| <= 3275, else (8|v| - 3276) / 4 + 6553.
constexpr int kGammaKnee = 3276;
// Makes the segments meet: |v| = 409 gives 2 * 3272 = 6544, and |v| = 410 gives (3280 - 3276) / 4
// + 6553 = 6554.
constexpr int kGammaBase = 6553;
// The packed curve is defined up to |v| = 4095, where 8|v| still fits 16 bits; larger magnitudes keep
// the value at 4095 instead of wrapping.
constexpr int kGammaLimit = 4095;

// The curve is applied to the magnitude and the sign put back, so it is odd about 0: 100 gives
// 1600, 1000 gives 4724 / 4 + 6553 = 7734, and -1000 gives -7734.
int ScalarGamma(int v)
{
    const int m = v < 0 ? -v : v;
    // The product is cut to 16 bits. From |v| = 4096 on it wraps: 4096 becomes -32768, takes the
    // first segment and ends as 0, whereas LanesGamma and OptGamma hold such input at 4095.
    const int d = int16_t(uint16_t(8 * m));
    const int g = d <= kGammaKnee - 1 ? 2 * d : (d - kGammaKnee) / 4 + kGammaBase;
    return int16_t(uint16_t(v < 0 ? -g : g));
}

// Minimum and maximum of 16-bit values by arithmetic: random data would defeat a branch the compiler
// may otherwise choose.
inline int Min16(int a, int b)
{
    // The shifted sign is all ones when a < b and 0 otherwise. For a = 3, b = 7 the difference -4
    // is kept and 7 - 4 = 3; for a >= b nothing is added to b. The difference must fit an int,
    // which 16-bit inputs guarantee.
    const int d = a - b;
    return b + (d & (d >> 31));
}
inline int Max16(int a, int b)
{
    // Same mask as in Min16, subtracted from a: a negative difference turns a into b, any other
    // leaves a.
    const int d = a - b;
    return a - (d & (d >> 31));
}
// Expects lo <= hi; the upper bound is applied last and would win otherwise.
inline int Clamp(int v, int lo, int hi)
{
    return Min16(Max16(v, lo), hi);
}

// Picks one of three colour differences by two strict comparisons in sequence. The first magnitude
// is compared with the second alone, so 5, 6, 1 yields d0. OptSubGreenAntiArtefact nests its
// selects in the same order and has to keep doing so.
inline int AntiArtefactChoice(int d0, int d1, int d2, int a0, int a1, int a2)
{
    // ties go to the later candidate
    if (a0 < a1)
        return d0;
    return a1 < a2 ? d1 : d2;
}

// Bit 0 is the column parity and bit 1 the row parity, the same layout as phase. Masking, unlike
// %, also works in the negative margin: (-7, -8) gives 1 and (-8, -7) gives 2.
inline int SiteCode(int x, int y)
{
    return (x & 1) | ((y & 1) << 1);
}

#if defined(__SSE2__)
using lanemath::FromLeft;
using lanemath::FromRight;
using lanemath::Load;
using lanemath::MulShiftSat;
using lanemath::Select;
using lanemath::Store;

// all ones in the lanes of the colour's column parity (packed groups start on an even column)
inline __m128i ParityMask(int phase)
{
    // _mm_set_epi16 takes the highest lane first, so the upper pattern, for an odd phase, has its
    // ones in lanes 1, 3, 5 and 7.
    return (phase & 1) ? _mm_set_epi16(-1, 0, -1, 0, -1, 0, -1, 0)
                       : _mm_set_epi16(0, -1, 0, -1, 0, -1, 0, -1);
}

// Fills chroma two rows at a time, since a colour occupies one row of each pair. The kernel gets
// the row and the column of the first lane, and returns eight differences without regard to the
// column parity.
template <class Kernel>
void SseRowPairs(int w, int h, int phase, Plane* chroma, Kernel colourVector)
{
    const int end = PackedEnd(w, 8);
    const __m128i mask = ParityMask(phase);
    const int colourOffset = (phase >> 1) & 1;
    // Starting at the even row -8 and stepping by 2 keeps y even, so y + colourOffset has the row
    // parity that phase asks for.
    for (int y = -8; y < h + 8; y += 2)
    {
        const int yc = y + colourOffset;
        int16_t* c = Row(chroma, yc);
        // The other row of the pair: y + 1 when the colour sits on y, and y when it sits on y + 1.
        int16_t* z = Row(chroma, y + 1 - colourOffset);
        for (int x = -8; x < end; x += 8)
        {
            // The kernel has computed all eight lanes; the mask clears those that belong to the
            // other column parity.
            Store(c + x, _mm_and_si128(mask, colourVector(yc, x)));
            Store(z + x, _mm_setzero_si128());
        }
    }
}
#endif

// Counterpart of SseRowPairs with the same rows and column limit, but a kernel that returns a
// single sample and is called at the colour's own columns alone.
template <class Kernel>
void LanesRowPairs(int w, int h, int phase, Plane* chroma, Kernel colourSample)
{
    const int end = PackedEnd(w, 8);
    const int colourOffset = (phase >> 1) & 1;
    for (int y = -8; y < h + 8; y += 2)
    {
        const int yc = y + colourOffset;
        int16_t* c = Row(chroma, yc);
        int16_t* z = Row(chroma, y + 1 - colourOffset);
        for (int x = -8; x < end; ++x)
        {
            c[x] = (x & 1) == (phase & 1) ? int16_t(colourSample(yc, x)) : int16_t(0);
            z[x] = 0;
        }
    }
}

// One lane of OptGamma. Both segments are computed and one is then chosen, as the packed code has
// to do.
int LanesGamma(int v)
{
    // The limit comes before the shift, so that with a count of 3 the result stays within 32760
    // and the signed comparison with the knee holds.
    const int a = std::min(AbsSat(v), kGammaLimit);
    const int a8 = a << demoConstants.VS3[0];
    // Below the knee the difference is negative and this value means nothing; the choice two lines
    // further down discards it.
    const int l = Adds(Subs(a8, kGammaKnee) >> demoConstants.VS2[0], kGammaBase);
    const int o = a8 << demoConstants.VS1[0];
    const int r = a8 < kGammaKnee ? o : l;
    return v >= 0 ? r : Subs(0, r);
}

// One lane of OptSharpness2. With a = 100, thresh = 20, overshoot = 64, apComGain = 256 and g =
// 1024: d = 80, p = 80, q = 80, k = 32, r = 80 * 32 >> 8 = 10, and the result is 1034.
int LanesSharpen(int a, int g, int16_t overshoot, int16_t undershoot, int16_t apComGain, int16_t thresh)
{
    const int shoot = a < 0 ? undershoot : overshoot;
    // Detail no larger than the threshold drops to 0, and larger detail is reduced by it, so the
    // correction sets in without a step.
    const int d = std::max(Subs(AbsSat(a), thresh), 0);
    const int p = Sat16((d * shoot) >> 6);
    const int q = Sat16((p * apComGain) >> 8);
    const int gs = g >> 5;
    // A triangular weight in 1/256: 0 at g = 0, 256 at g = 8192, 0 again at g = 16384, and 0
    // beyond either end. Deep shadows and highlights are thereby left alone.
    const int k = std::max(0, std::min(gs, Subs(512, gs)));
    const int r = Sat16((q * k) >> 8);
    return Adds(g, a >= 0 ? r : Subs(0, r));
}

} // namespace

// ---- SubGreen ----

void SubGreen(RendererConf const& conf, int w, int h, int phase, int chromaBalance, int antiArtefact,
              Plane const* raw, Plane const* semiH, Plane const* semiV, Plane const* green, Plane* chroma)
{
    // The packed kernels subtract green unscaled, which equals the general formula only at a
    // balance of 256, that is 1.0. Other balances stay in the loop below.
    if (conf._aggressive && chromaBalance == 256)
    {
        if (antiArtefact > 128)
            OptSubGreenAntiArtefact(w, h, phase, raw, semiH, semiV, green, chroma);
        else
            OptSubGreen(w, h, phase, raw, green, chroma);
        return;
    }
    const bool anti = antiArtefact > 128;
    for (int y = -8; y < h + 8; ++y)
    {
        int16_t const* r = Row(raw, y);
        int16_t const* g = Row(green, y);
        // Without the anti-artefact choice semiH and semiV are not touched, here or in
        // OptSubGreen.
        int16_t const* sh = anti ? Row(semiH, y) : nullptr;
        int16_t const* sv = anti ? Row(semiV, y) : nullptr;
        int16_t* c = Row(chroma, y);
        for (int x = -8; x < w + 8; ++x)
        {
            if (SiteCode(x, y) != phase)
            {
                // Sites of the other colours are set to 0 rather than skipped, so nothing from an
                // earlier use of the plane remains.
                c[x] = 0;
                continue;
            }
            // chromaBalance is 1/256; the quotient truncates toward zero
            const int v2 = Wrap16(r[x] - int64_t(chromaBalance) * g[x] / 256);
            if (!anti)
            {
                c[x] = int16_t(v2);
                continue;
            }
            // The same difference against the two directional greens. The 64-bit product leaves
            // room for any balance before the result is wrapped.
            const int v0 = Wrap16(r[x] - int64_t(chromaBalance) * sh[x] / 256);
            const int v1 = Wrap16(r[x] - int64_t(chromaBalance) * sv[x] / 256);
            c[x] = int16_t(AntiArtefactChoice(v0, v1, v2, std::abs(v0), std::abs(v1), std::abs(v2)));
        }
    }
}

// ---- TileToPlane ----

void TileToPlane(RendererConf const&, int w, int h, int bx, int by, Plane const* bufR, Plane const* bufG,
                 Plane const* bufB, Plane const* bufA, Plane* outR, Plane* outG, Plane* outB, Plane* outA)
{
    // A negative width would turn into a huge size_t in the memcpy below. A height of 0 or less
    // just skips the loops.
    if (w <= 0)
        return;
    // Tile sample (0, 0) lands on (bx, by) of the output. Only the w by h interior is copied,
    // because the margin around it belongs to the neighbouring tiles.
    Plane const* in[4] = {bufR, bufG, bufB, bufA};
    Plane* out[4] = {outR, outG, outB, outA};
    // Without a plane for A the detail stays in the tile's own buffer for the sharpening.
    for (int i = 0; i < (outA != nullptr ? 4 : 3); ++i)
        for (int y = 0; y < h; ++y)
            std::memcpy(out[i]->GetAddress(bx, by + y), in[i]->GetAddress(0, y), sizeof(int16_t) * size_t(w));
}

// ---- Gamma ----

void Gamma(RendererConf const& conf, int w, int h, Plane* p)
{
    // The curve replaces the samples in place, margin included, so a second call on the same plane
    // would bend them again.
    if (conf._aggressive)
    {
        OptGamma(conf, w, h, p);
        return;
    }
    for (int y = -8; y < h + 8; ++y)
    {
        int16_t* r = Row(p, y);
        for (int x = -8; x < w + 8; ++x)
            r[x] = int16_t(ScalarGamma(r[x]));
    }
}

// ---- Dezipper ----

void Dezipper(RendererConf const& conf, int w, int h, Plane* src, Plane* dst, int strength)
{
    // Limits each sample to the range of its left, right, upper and lower neighbours. The
    // neighbours must be unfiltered values, so dst has to be a different plane from src.
    if (conf._aggressive)
    {
        OptDezipper(w, h, src, dst, strength);
        return;
    }
    const long stride = src->WidthWithMargin();
    // Rows start at -7 and end at h + 6, because the filter reads one row above and one below.
    // Rows -8 and h + 7 of dst are not written.
    for (int y = -7; y < h + 7; ++y)
    {
        int16_t const* s = Row(src, y);
        int16_t* d = Row(dst, y);
        for (int x = -8; x < w + 8; ++x)
        {
            const int l = s[x - 1], r = s[x + 1], u = s[x - stride], dn = s[x + stride];
            // six compare-exchanges (L,R; R,U; U,D; L,R; R,U; L,R), kept free of branches
            const int a0 = Min16(l, r), a1 = Max16(l, r);
            const int b1 = Min16(a1, u), b2 = Max16(a1, u);
            // The largest of the four has now reached v3; the remaining exchanges order the other
            // three.
            const int c2 = Min16(b2, dn), v3 = Max16(b2, dn);
            const int d0 = Min16(a0, b1), d1 = Max16(a0, b1);
            const int e1 = Min16(d1, c2), v2 = Max16(d1, c2);
            const int v0 = Min16(d0, e1), v1 = Max16(d0, e1);
            // With neighbours 10, 40, 20, 30 the sorted values are 10, 20, 30, 40. A centre of 50
            // becomes 40, and with strength 2 or more it is drawn on to 30, inside the middle
            // pair.
            int c = Clamp(s[x], v0, v3);
            if (strength >= 2)
                c = Clamp(c, v1, v2);
            d[x] = int16_t(c);
        }
    }
}

// ---- Sharpness2 ----

void Sharpness2(RendererConf const& conf, int bx, int by, int ex, int ey, int overshoot, int undershoot,
                int apComGain, int thresh, Plane* inA, Plane* ioG, int ax, int ay)
{
    // Adds detail from inA to ioG in place. ex and ey are inclusive, and ax, ay is the position in
    // ioG that corresponds to sample (0, 0) of inA.
    if (conf._aggressive)
    {
        OptSharpness2(bx, by, ex, ey, overshoot, undershoot, apComGain, thresh, inA, ioG, ax, ay);
        return;
    }
    for (int y = by; y <= ey; ++y)
    {
        int16_t const* pa = inA->GetAddress(0, y - ay);
        int16_t* pg = ioG->GetAddress(0, y);
        for (int x = bx; x <= ex; ++x)
        {
            const int a = pa[x - ax];
            const int g = pg[x];
            // Magnitude and sign are handled apart, so the right shifts below act on a
            // non-negative detail and round both signs alike.
            const int64_t m = a < 0 ? -a : a;
            const int64_t l = std::max<int64_t>(m - thresh, 0);
            const int64_t shoot = a < 0 ? undershoot : overshoot;
            // overshoot/undershoot in 1/64, apComGain in 1/256; wrapped products keep the low bits exact
            const int64_t k = MulWrap(MulWrap(l, shoot) >> 6, apComGain) >> 8;
            // The same triangle as in LanesSharpen: g = 8192 gives 256 from either formula, and
            // negative g or g above 16384 ends at 0.
            int weight = g <= 8192 ? g / 32 : 512 - g / 32;
            if (weight < 0)
                weight = 0;
            // Unsigned, so that the addition or subtraction that follows wraps instead of
            // overflowing a signed type.
            const uint64_t delta = uint64_t(MulWrap(weight, k) >> 8);
            pg[x] =
                int16_t(Wrap16(int64_t(a < 0 ? uint64_t(int64_t(g)) - delta : uint64_t(int64_t(g)) + delta)));
        }
    }
}

// ---- packed kernels ----

#if defined(__SSE2__)

void OptSubGreen(int w, int h, int phase, Plane const* raw, Plane const* green, Plane* chroma)
{
    // The subtraction saturates: 30000 - (-10000) gives 32767, where the plain loop of SubGreen
    // would wrap to -25536.
    SseRowPairs(w, h, phase, chroma,
                [&](int y, int x) { return _mm_subs_epi16(Load(Row(raw, y) + x), Load(Row(green, y) + x)); });
}

void OptSubGreenAntiArtefact(int w, int h, int phase, Plane const* raw, Plane const* semiH,
                             Plane const* semiV, Plane const* green, Plane* chroma)
{
    SseRowPairs(w, h, phase, chroma,
                [&](int y, int x)
                {
                    const __m128i r = Load(Row(raw, y) + x);
                    const __m128i dH = _mm_subs_epi16(r, Load(Row(semiH, y) + x));
                    const __m128i dV = _mm_subs_epi16(r, Load(Row(semiV, y) + x));
                    const __m128i dG = _mm_subs_epi16(r, Load(Row(green, y) + x));
                    const __m128i aH = lanemath::AbsSat(dH);
                    const __m128i aV = lanemath::AbsSat(dV);
                    const __m128i aG = lanemath::AbsSat(dG);
                    // Both comparisons are strict, so equal magnitudes fall through to the later
                    // candidate, as in AntiArtefactChoice.
                    return Select(_mm_cmplt_epi16(aH, aV), dH, Select(_mm_cmplt_epi16(aV, aG), dV, dG));
                });
}

void OptGamma(RendererConf const&, int w, int h, Plane* p)
{
    const int end = PackedEnd(w, 8);
    // The shift instructions take one count for all lanes from the low half of a register, hence
    // the counts are loaded once, outside the loops.
    const __m128i shift3 = _mm_cvtsi32_si128(demoConstants.VS3[0]);
    const __m128i shift2 = _mm_cvtsi32_si128(demoConstants.VS2[0]);
    const __m128i shift1 = _mm_cvtsi32_si128(demoConstants.VS1[0]);
    const __m128i knee = _mm_set1_epi16(kGammaKnee);
    const __m128i base = _mm_set1_epi16(kGammaBase);
    const __m128i limit = _mm_set1_epi16(kGammaLimit);
    const __m128i zero = _mm_setzero_si128();
    for (int y = -8; y < h + 8; ++y)
    {
        int16_t* row = Row(p, y);
        for (int x = -8; x < end; x += 8)
        {
            const __m128i v = Load(row + x);
            // Keeps the shifted value non-negative as a signed lane for a count of 3; the
            // comparison with the knee further down is signed.
            const __m128i a = _mm_min_epi16(lanemath::AbsSat(v), limit);
            const __m128i a8 = _mm_sll_epi16(a, shift3);
            const __m128i l = _mm_adds_epi16(_mm_sra_epi16(_mm_subs_epi16(a8, knee), shift2), base);
            const __m128i o = _mm_sll_epi16(a8, shift1);
            const __m128i r = Select(_mm_cmplt_epi16(a8, knee), o, l);
            Store(row + x, Select(_mm_cmplt_epi16(v, zero), _mm_subs_epi16(zero, r), r));
        }
    }
}

void OptDezipper(int w, int h, Plane* src, Plane* dst, int strength)
{
    const int end = PackedEnd(w, 8);
    const long stride = src->WidthWithMargin();
    // A full or empty mask picks the inner or outer pair of bounds, so strength needs no branch
    // inside the loop.
    const __m128i inner = strength >= 2 ? _mm_set1_epi16(-1) : _mm_setzero_si128();
    for (int y = -7; y < h + 7; ++y)
    {
        int16_t const* s = Row(src, y);
        int16_t* d = Row(dst, y);
        for (int x = -8; x < end; x += 8)
        {
            const __m128i c = Load(s + x);
            // Lane i receives column x + i - 1; its first lane comes from the preceding group. The
            // right-hand neighbours are formed the same way from the following group.
            const __m128i left = FromLeft<1>(Load(s + x - 8), c);
            const __m128i right = FromRight<1>(c, Load(s + x + 8));
            const __m128i up = Load(s + x - stride);
            const __m128i down = Load(s + x + stride);
            // Sorts two pairs and merges them: the lesser minimum is v0, the greater maximum v3,
            // and the two left over are ordered into v1 and v2. For 10, 40 and 20, 30 the
            // leftovers are 20 and 30.
            const __m128i lo1 = _mm_min_epi16(left, right), hi1 = _mm_max_epi16(left, right);
            const __m128i lo2 = _mm_min_epi16(up, down), hi2 = _mm_max_epi16(up, down);
            const __m128i v0 = _mm_min_epi16(lo1, lo2), v3 = _mm_max_epi16(hi1, hi2);
            const __m128i m1 = _mm_max_epi16(lo1, lo2), m2 = _mm_min_epi16(hi1, hi2);
            const __m128i v1 = _mm_min_epi16(m1, m2), v2 = _mm_max_epi16(m1, m2);
            const __m128i low = Select(inner, v1, v0), high = Select(inner, v2, v3);
            Store(d + x, _mm_min_epi16(_mm_max_epi16(c, low), high));
        }
    }
}

void OptSharpness2(int bx, int by, int ex, int ey, int overshoot, int undershoot, int apComGain, int thresh,
                   Plane* inA, Plane* ioG, int ax, int ay)
{
    // The settings are narrowed to 16 bits here, and lanes::OptSharpness2 narrows them with the
    // same casts.
    const __m128i over = _mm_set1_epi16(int16_t(overshoot));
    const __m128i under = _mm_set1_epi16(int16_t(undershoot));
    const __m128i gain = _mm_set1_epi16(int16_t(apComGain));
    const __m128i th = _mm_set1_epi16(int16_t(thresh));
    const __m128i top = _mm_set1_epi16(512);
    const __m128i zero = _mm_setzero_si128();
    for (int y = by; y <= ey; ++y)
    {
        int16_t const* pa = inA->GetAddress(0, y - ay);
        int16_t* pg = ioG->GetAddress(0, y);
        // Groups are written whole: with bx = 0 and ex = 9 the second group also changes columns
        // 10 to 15. Both planes need room for that.
        for (int x = bx; x <= ex; x += 8)
        {
            const __m128i a = Load(pa + (x - ax));
            const __m128i g = Load(pg + x);
            const __m128i neg = _mm_cmplt_epi16(a, zero);
            const __m128i shoot = Select(neg, under, over);
            const __m128i d = _mm_max_epi16(_mm_subs_epi16(lanemath::AbsSat(a), th), zero);
            const __m128i p = MulShiftSat<6>(d, shoot);
            const __m128i q = MulShiftSat<8>(p, gain);
            const __m128i gs = _mm_srai_epi16(g, 5);
            // Taking the smaller of gs and 512 - gs gives the same weight as the test against 8192
            // in Sharpness2.
            const __m128i k = _mm_max_epi16(_mm_min_epi16(gs, _mm_subs_epi16(top, gs)), zero);
            const __m128i r = MulShiftSat<8>(q, k);
            // The correction is a magnitude up to this point and gets the sign of the detail back
            // just before it is added.
            Store(pg + x, _mm_adds_epi16(g, Select(neg, _mm_subs_epi16(zero, r), r)));
        }
    }
}

void OptTileToPlane(int w, int h, int bx, int by, Plane const* tile, Plane* plane)
{
    for (int y = 0; y < h; ++y)
    {
        int16_t const* s = tile->GetAddress(0, y);
        int16_t* d = plane->GetAddress(bx, by + y);
        int x = 0;
        // Eight registers are loaded before any is stored. A width of 77 is copied as 64 + 8 + 5
        // samples by the three loops.
        for (; x + 64 <= w; x += 64)
        {
            __m128i v[8];
            for (int i = 0; i < 8; ++i)
                v[i] = Load(s + x + 8 * i);
            for (int i = 0; i < 8; ++i)
                Store(d + x + 8 * i, v[i]);
        }
        // the destination is shared with the neighbouring tiles: the last block stops at w
        for (; x + 8 <= w; x += 8)
            Store(d + x, Load(s + x));
        for (; x < w; ++x)
            d[x] = s[x];
    }
}

#else

// Without SSE2 the packed entry points keep their signatures and pass everything on to lanes, so
// callers need no condition of their own.
void OptSubGreen(int w, int h, int phase, Plane const* raw, Plane const* green, Plane* chroma)
{
    lanes::OptSubGreen(w, h, phase, raw, green, chroma);
}
void OptSubGreenAntiArtefact(int w, int h, int phase, Plane const* raw, Plane const* semiH,
                             Plane const* semiV, Plane const* green, Plane* chroma)
{
    lanes::OptSubGreenAntiArtefact(w, h, phase, raw, semiH, semiV, green, chroma);
}
void OptGamma(RendererConf const& conf, int w, int h, Plane* p)
{
    lanes::OptGamma(conf, w, h, p);
}
void OptDezipper(int w, int h, Plane* src, Plane* dst, int strength)
{
    lanes::OptDezipper(w, h, src, dst, strength);
}
void OptSharpness2(int bx, int by, int ex, int ey, int overshoot, int undershoot, int apComGain, int thresh,
                   Plane* inA, Plane* ioG, int ax, int ay)
{
    lanes::OptSharpness2(bx, by, ex, ey, overshoot, undershoot, apComGain, thresh, inA, ioG, ax, ay);
}
void OptTileToPlane(int w, int h, int bx, int by, Plane const* tile, Plane* plane)
{
    lanes::OptTileToPlane(w, h, bx, by, tile, plane);
}

#endif

// ---- lane-by-lane emulation ----

namespace lanes
{

void OptSubGreen(int w, int h, int phase, Plane const* raw, Plane const* green, Plane* chroma)
{
    LanesRowPairs(w, h, phase, chroma, [&](int y, int x) { return Subs(Row(raw, y)[x], Row(green, y)[x]); });
}

void OptSubGreenAntiArtefact(int w, int h, int phase, Plane const* raw, Plane const* semiH,
                             Plane const* semiV, Plane const* green, Plane* chroma)
{
    LanesRowPairs(w, h, phase, chroma,
                  [&](int y, int x)
                  {
                      const int r = Row(raw, y)[x];
                      const int dH = Subs(r, Row(semiH, y)[x]);
                      const int dV = Subs(r, Row(semiV, y)[x]);
                      const int dG = Subs(r, Row(green, y)[x]);
                      // Shares the choice with the plain loop, but on saturated differences and
                      // magnitudes.
                      return AntiArtefactChoice(dH, dV, dG, AbsSat(dH), AbsSat(dV), AbsSat(dG));
                  });
}

void OptGamma(RendererConf const&, int w, int h, Plane* p)
{
    // The column limit is that of the packed version, so the same samples past the tile are
    // rewritten in place.
    const int end = PackedEnd(w, 8);
    for (int y = -8; y < h + 8; ++y)
    {
        int16_t* row = Row(p, y);
        for (int x = -8; x < end; ++x)
            row[x] = int16_t(LanesGamma(row[x]));
    }
}

void OptDezipper(int w, int h, Plane* src, Plane* dst, int strength)
{
    const int end = PackedEnd(w, 8);
    const long stride = src->WidthWithMargin();
    for (int y = -7; y < h + 7; ++y)
    {
        int16_t const* s = Row(src, y);
        int16_t* d = Row(dst, y);
        for (int x = -8; x < end; ++x)
        {
            // A plain sort stands in for the min/max network; the bounds taken from it are the
            // same.
            int n[4] = {s[x - 1], s[x + 1], s[x - stride], s[x + stride]};
            std::sort(n, n + 4);
            const int v0 = n[0], v1 = n[1], v2 = n[2], v3 = n[3];
            const int low = strength >= 2 ? v1 : v0, high = strength >= 2 ? v2 : v3;
            d[x] = int16_t(std::min(std::max(int(s[x]), low), high));
        }
    }
}

void OptSharpness2(int bx, int by, int ex, int ey, int overshoot, int undershoot, int apComGain, int thresh,
                   Plane* inA, Plane* ioG, int ax, int ay)
{
    // Needed because the division below truncates toward zero: ex - bx = -1 would still give one
    // group of 8, while the SSE2 loop runs zero times.
    if (ex < bx)
        return;
    // Rounds up to whole groups as the SSE2 loop does: bx = 0, ex = 9 gives 8 * (9 / 8 + 1) = 16.
    const int end = bx + 8 * ((ex - bx) / 8 + 1);
    for (int y = by; y <= ey; ++y)
    {
        int16_t const* pa = inA->GetAddress(0, y - ay);
        int16_t* pg = ioG->GetAddress(0, y);
        for (int x = bx; x < end; ++x)
            pg[x] = int16_t(LanesSharpen(pa[x - ax], pg[x], int16_t(overshoot), int16_t(undershoot),
                                         int16_t(apComGain), int16_t(thresh)));
    }
}

void OptTileToPlane(int w, int h, int bx, int by, Plane const* tile, Plane* plane)
{
    for (int y = 0; y < h; ++y)
    {
        int16_t const* s = tile->GetAddress(0, y);
        int16_t* d = plane->GetAddress(bx, by + y);
        for (int x = 0; x < w; ++x)
            d[x] = s[x];
    }
}

} // namespace lanes

} // namespace tavu_morvane
