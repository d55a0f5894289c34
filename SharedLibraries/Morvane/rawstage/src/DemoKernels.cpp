/*
 * Provides per-pixel steps for turning a raw mosaic into colour planes: removing clamp and
 * applying gain, splitting the colours, choosing between horizontal and vertical estimates,
 * damping edges and mixing colours. Data passes between them through 16-bit planes, and several
 * steps work in place. The loops also cover 8 pixels beyond the tile on each side, so the planes
 * need that margin. Correlation produces the direction weight that Blend2 and Blend3 consume, and
 * Edge the strength that SuppressEdge consumes, so each producer has to run first.
 */
#include "DemoKernels.h"

#include "Filter.h"
#include "LaneMath.h"

#include <algorithm>

namespace tavu_morvane
{

namespace
{

using lanemath::Row;
using lanemath::Sat16;
using lanemath::Wrap16;

// Numbers the 2 by 2 cell 0, 1 on even rows and 2, 3 on odd rows. Negative coordinates work too: x
// = -7 counts as odd.
inline int SiteCode(int x, int y)
{
    return (x & 1) | ((y & 1) << 1);
}

// Runs f(x, y) over the extended tile: columns [-8, w+8), rows [-8, h+8).
template <class F>
void ForExtendedTile(int w, int h, F f)
{
    for (int y = -8; y < h + 8; ++y)
        for (int x = -8; x < w + 8; ++x)
            f(x, y);
}

} // namespace

// Works in place and in two shifts. A sample of 1088 with clamp 64 and level 2048 gives 1024 *
// 2048 / 1024 = 2048, and a gain of 512 leaves it so.
void LevelBalance(RendererConf const&, int w, int h, Plane* raw, short const* level,
                  unsigned short const* clamp, unsigned short gain)
{
    // level in 1/1024, gain in 1/512; widened so that file values cannot overflow the products
    ForExtendedTile(w, h,
                    [&](int x, int y)
                    {
                        short& s = raw->GetPixel(x, y);
                        const int i = SiteCode(x, y);
                        const int64_t balanced = ((int64_t(s) - clamp[i]) * level[i]) >> 10;
                        s = short(Sat16((balanced * gain) >> 9));
                    });
}

// Same as LevelBalance without the level per position: 1064 with clamp 64 and gain 768 gives 1500.
void ClampGain(RendererConf const&, int w, int h, Plane* raw, unsigned short const* clamp,
               unsigned short gain)
{
    ForExtendedTile(w, h,
                    [&](int x, int y)
                    {
                        short& s = raw->GetPixel(x, y);
                        s = short(Sat16(((int64_t(s) - clamp[SiteCode(x, y)]) * gain) >> 9));
                    });
}

// The gain is a whole factor here, with no shift afterwards, unlike in the two functions above.
void Gain(RendererConf const&, int w, int h, Plane* p, short gain)
{
    ForExtendedTile(w, h,
                    [&](int x, int y)
                    {
                        short& s = p->GetPixel(x, y);
                        s = Wrap16(int(s) * gain);
                    });
}

// The output planes keep full size, with zero wherever the site has another colour. A code other
// than 0, 1 or 2 leaves zero in all three.
void Separate3(RendererConf const&, int w, int h, Plane* raw, Plane* rawR, Plane* rawG, Plane* rawB, int* cfa)
{
    ForExtendedTile(w, h,
                    [&](int x, int y)
                    {
                        const short s = raw->GetPixel(x, y);
                        const int c = cfa[SiteCode(x, y)];
                        rawR->SetPixel(x, y, c == 0 ? s : short(0));
                        rawG->SetPixel(x, y, c == 1 ? s : short(0));
                        rawB->SetPixel(x, y, c == 2 ? s : short(0));
                    });
}

void Separate4(RendererConf const&, int w, int h, Plane* raw, Plane* rawR, Plane* rawG, Plane* rawB,
               Plane* rawE)
{
    // fixed four-colour layout: position 0 is the fourth colour, 1 red, 2 blue, 3 green
    ForExtendedTile(w, h,
                    [&](int x, int y)
                    {
                        const short s = raw->GetPixel(x, y);
                        const int i = SiteCode(x, y);
                        rawE->SetPixel(x, y, i == 0 ? s : short(0));
                        rawR->SetPixel(x, y, i == 1 ? s : short(0));
                        rawB->SetPixel(x, y, i == 2 ? s : short(0));
                        rawG->SetPixel(x, y, i == 3 ? s : short(0));
                    });
}

// chromaBalance is in 1/256, so 256 means adding green as it is; at 128 a green of 1000 adds 500.
void AddGreen(RendererConf const& conf, int w, int h, int chromaBalance, Plane const* green, Plane* chroma)
{
    if (chromaBalance == 256)
    {
        // Add only reads its first source
        Add(conf, w, h, const_cast<Plane*>(green), chroma, chroma);
        return;
    }
    ForExtendedTile(w, h,
                    [&](int x, int y)
                    {
                        short& c = chroma->GetPixel(x, y);
                        c = Wrap16(c + int64_t(green->GetPixel(x, y)) * chromaBalance / 256);
                    });
}

// Writes a weight from 0 to a that grows with corrV's share of the two magnitudes. With 100 and
// 300, corrGain 256, corrThre 1 and a = 4096, it is 4096 * 301 / 402 = 3066. Equal magnitudes give
// a / 2, and a larger threshold pulls weak differences towards that middle.
void Correlation(RendererConf const&, int w, int h, Plane* corrH, Plane* corrV, Plane* corr, int corrGain,
                 int corrThre, int a)
{
    // At least 1, so that two zero measures give thr / (2 * thr), one half, and not a division by
    // zero.
    const int64_t thr = corrThre < 1 ? 1 : corrThre;
    ForExtendedTile(w, h,
                    [&](int x, int y)
                    {
                        const int64_t c0 = std::abs(int(corrH->GetPixel(x, y)));
                        const int64_t c1 = std::abs(int(corrV->GetPixel(x, y)));
                        const int64_t m = (c0 + c1) / 2;
                        // corrGain in 1/256 spreads the two measures apart around their mean
                        const int64_t s0 = m + (((c0 - m) * corrGain) >> 8);
                        const int64_t s1 = m + (((c1 - m) * corrGain) >> 8);
                        const int64_t num = s1 + thr;
                        const int64_t den = s0 + s1 + 2 * thr;
                        // a zero denominator needs a negative corrGain: no direction then
                        __int128 q = a / 2;
                        if (den != 0 && num >= -INT32_MAX && num <= INT32_MAX)
                            q = int64_t(a) * num / den;
                        else if (den != 0)
                            q = __int128(a) * num / den; // only for extreme gains or thresholds
                        // A high corrGain can drive s0 below zero: for 100 and 300 with corrGain
                        // 768, s0 is -100 and the quotient exceeds a.
                        if (q > a)
                            q = a;
                        if (q < 0)
                            q = 0;
                        corr->SetPixel(x, y, Wrap16(int64_t(q)));
                    });
}

// Mixes the two estimates linearly: with corr 1024, semiH 400 and semiV 800 the result is 500.
void Blend2(RendererConf const&, int w, int h, int a, Plane* corr, Plane* semiH, Plane* semiV, Plane* bufG)
{
    // corr runs from 0 (horizontal) to a = 4096 (vertical): the shift of 12 matches that scale
    ForExtendedTile(w, h,
                    [&](int x, int y)
                    {
                        const int64_t cr = corr->GetPixel(x, y);
                        bufG->SetPixel(
                            x, y,
                            Wrap16(((a - cr) * semiH->GetPixel(x, y) + cr * semiV->GetPixel(x, y)) >> 12));
                    });
}

// Uses lowG where no direction stands out. At corr = a / 2 the result is lowG alone, at 0 semiH
// and at a semiV; at 1024 of 4096 it is half semiH and half lowG. The weights sum to a, so the
// shift of 12 again needs a = 4096.
void Blend3(RendererConf const&, int w, int h, int a, Plane* corr, Plane* semiH, Plane* semiV, Plane* lowG,
            Plane* bufG)
{
    const int64_t half = a / 2;
    ForExtendedTile(w, h,
                    [&](int x, int y)
                    {
                        const int64_t cr = corr->GetPixel(x, y);
                        const int64_t low = lowG->GetPixel(x, y);
                        int64_t v;
                        if (cr < half)
                        {
                            const int64_t p = 2 * (half - cr);
                            v = (p * semiH->GetPixel(x, y) + (a - p) * low) >> 12;
                        }
                        else
                        {
                            const int64_t p = 2 * (cr - half);
                            v = (p * semiV->GetPixel(x, y) + (a - p) * low) >> 12;
                        }
                        bufG->SetPixel(x, y, Wrap16(v));
                    });
}

void Edge(RendererConf const& conf, int w, int h, Plane* corrH, Plane* corrV, Plane* sobel, Plane* work0)
{
    // the magnitudes are taken in 16 bits: |-32768| stays -32768
    ForExtendedTile(w, h,
                    [&](int x, int y)
                    {
                        const int aH = Wrap16(std::abs(int(corrH->GetPixel(x, y))));
                        const int aV = Wrap16(std::abs(int(corrV->GetPixel(x, y))));
                        sobel->SetPixel(x, y, Wrap16((aH + aV) / 2));
                    });
    // The smoothing reads and writes sobel itself, so it has to follow the loop that fills the
    // plane.
    LowPass(conf, w, h, sobel, sobel, work0);
}

// Scales bufA down in place where sobel reaches decayThre. With decayGain 512 and decayThre 100, a
// strength of 612 gives f = 1024 and halves the value; from 1124 on it is zero. The floor at 0
// keeps the sign from flipping.
void SuppressEdge(RendererConf const&, int w, int h, int decayGain, int decayThre, Plane* sobel, Plane* bufA)
{
    // Integer division makes the slope a whole number: decayGain 300 counts as 1, and 255 as 0,
    // which leaves bufA unchanged.
    const int64_t g = decayGain / 256;
    ForExtendedTile(w, h,
                    [&](int x, int y)
                    {
                        const int64_t s = sobel->GetPixel(x, y);
                        if (s < decayThre)
                            return;
                        // f in 1/2048 falls linearly with the edge strength above the threshold
                        const int64_t f = std::max<int64_t>(0, 2048 - (s - decayThre) * g);
                        short& v = bufA->GetPixel(x, y);
                        v = Wrap16(v * f / 2048);
                    });
}

// Applies a row-by-row 3 by 3 matrix plus one weight per output for the fourth colour. A row of
// 2048, -512, -512 with a zero fourth weight sums to 1024, so equal inputs of 1000 stay 1000.
void LinearMatrix(RendererConf const&, int w, int h, Plane* inR, Plane* inG, Plane* inB, Plane* inE,
                  Plane* outR, Plane* outG, Plane* outB, short const* linearMtx,
                  short const* optionalLinearMtx)
{
    short const* m = linearMtx;
    short const* o = optionalLinearMtx;
    // coefficients in 1/1024; every input is read before any output is written, so outputs may be inputs
    ForExtendedTile(w, h,
                    [&](int x, int y)
                    {
                        const int64_t r = inR->GetPixel(x, y), g = inG->GetPixel(x, y),
                                      b = inB->GetPixel(x, y), e = inE->GetPixel(x, y);
                        outR->SetPixel(x, y, Wrap16((m[0] * r + m[1] * g + m[2] * b + o[0] * e) / 1024));
                        outG->SetPixel(x, y, Wrap16((m[3] * r + m[4] * g + m[5] * b + o[1] * e) / 1024));
                        outB->SetPixel(x, y, Wrap16((m[6] * r + m[7] * g + m[8] * b + o[2] * e) / 1024));
                    });
}

} // namespace tavu_morvane
