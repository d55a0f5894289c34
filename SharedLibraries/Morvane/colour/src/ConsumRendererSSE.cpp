#include "ConsumAdj.h"
#include "ConsumPacked.h"
#include "ConsumRdr.h"

#include "BossAdj.h"
#include "DemoAdj.h"

#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tavu_morvane
{
namespace consumpacked
{

namespace
{

int Sat16(int64_t v)
{
    return v < -32768 ? -32768 : (v > 32767 ? 32767 : int(v));
}

int16_t Low16(int64_t v)
{
    return int16_t(uint16_t(uint64_t(v)));
}

// A 32-bit lane sum that wraps like the packed adds.
int32_t Wrap32(int64_t v)
{
    return int32_t(uint32_t(uint64_t(v)));
}

// Clamp as the packed code does it: minimum with the upper limit, then maximum with the lower one.
int ClampLane(int v, int lo, int hi)
{
    v = v < hi ? v : hi;
    return v > lo ? v : lo;
}

int GroupCount(int bx, int ex)
{
    return ex < bx ? 0 : (ex - bx) / 8 + 1;
}

} // namespace

LmAeWbCoefficients MakeLmAeWb(int exposure, short const* whiteBalance, short const* matrix, int clipValueMax,
                              int clipValueMin, int clipValueMax2, int clipValueMin2)
{
    LmAeWbCoefficients k{};
    k.folded = clipValueMax > 31999;
    for (int c = 0; c < 3; ++c)
    {
        const int64_t aeWb = int64_t(exposure) * whiteBalance[c];
        if (k.folded)
        {
            // 1/16 coarser than the unfolded gain: (e x wb) >> 10 in 1/64.
            const int64_t g = aeWb >> 10;
            for (int row = 0; row < 3; ++row)
                k.matrix[3 * row + c] = Low16((int64_t(matrix[3 * row + c]) * g) >> 6);
            k.gain[c] = 1024;
        }
        else
        {
            k.gain[c] = Low16(aeWb >> 6);
            for (int row = 0; row < 3; ++row)
                k.matrix[3 * row + c] = matrix[3 * row + c];
        }
    }
    k.clipMax = int16_t(Sat16(clipValueMax));
    k.clipMin = int16_t(Sat16(clipValueMin));
    k.clipMax2 = int16_t(Sat16(clipValueMax2));
    k.clipMin2 = int16_t(Sat16(clipValueMin2));
    return k;
}

void LmAeWbLanes(LmAeWbCoefficients const& k, int bx, int by, int ex, int ey, Plane const* inR,
                 Plane const* inG, Plane const* inB, Plane* outR, Plane* outG, Plane* outB)
{
    const int groups = GroupCount(bx, ex);
    for (int y = by; y <= ey; ++y)
    {
        short const* in[3] = {inR->GetAddress(bx, y), inG->GetAddress(bx, y), inB->GetAddress(bx, y)};
        short* out[3] = {outR->GetAddress(bx, y), outG->GetAddress(bx, y), outB->GetAddress(bx, y)};
        for (int i = 0; i < 8 * groups; ++i)
        {
            int v[3];
            for (int c = 0; c < 3; ++c)
            {
                v[c] = in[c][i];
                if (!k.folded)
                    v[c] = ClampLane(Sat16(int64_t(v[c]) * k.gain[c] >> 10), k.clipMin, k.clipMax);
            }
            int o[3];
            for (int row = 0; row < 3; ++row)
            {
                const int32_t sum =
                    Wrap32(int64_t(k.matrix[3 * row]) * v[0] + int64_t(k.matrix[3 * row + 1]) * v[1] +
                           int64_t(k.matrix[3 * row + 2]) * v[2]);
                o[row] = Sat16(sum >> 10);
                if (!k.folded)
                    o[row] = ClampLane(o[row], k.clipMin2, k.clipMax2);
            }
            for (int c = 0; c < 3; ++c)
                out[c][i] = short(o[c]);
        }
    }
}

void CreateYRyByLanes(short const* yMtx, int bx, int by, int ex, int ey, Plane* inoutR, Plane* inoutG,
                      Plane* inoutB)
{
    const int groups = GroupCount(bx, ex);
    for (int y = by; y <= ey; ++y)
    {
        short* r = inoutR->GetAddress(bx, y);
        short* g = inoutG->GetAddress(bx, y);
        short* b = inoutB->GetAddress(bx, y);
        for (int i = 0; i < 8 * groups; ++i)
        {
            const int64_t R = r[i], G = g[i], B = b[i];
            const int yy = Sat16(Wrap32(yMtx[0] * R + yMtx[1] * G + yMtx[2] * B) >> 13);
            const int yw = Sat16((2449 * R + 4809 * G + 934 * B) >> 13);
            g[i] = short(yy);
            r[i] = short(Sat16(R - yw));
            b[i] = short(Sat16(B - yw));
        }
    }
}

void YRyBy2RGBLanes(int bx, int by, int ex, int ey, Plane* inoutRy, Plane* inoutY, Plane* inoutBy)
{
    const int groups = GroupCount(bx, ex);
    for (int y = by; y <= ey; ++y)
    {
        short* ry = inoutRy->GetAddress(bx, y);
        short* yy = inoutY->GetAddress(bx, y);
        short* bb = inoutBy->GetAddress(bx, y);
        for (int i = 0; i < 8 * groups; ++i)
        {
            const int t = Sat16((4172 * ry[i] + 1590 * bb[i]) >> 13);
            const int Y = yy[i];
            const int r = ClampLane(Sat16(Y + ry[i]), 0, 16383);
            const int g = ClampLane(Sat16(Y - t), 0, 16383);
            const int b = ClampLane(Sat16(Y + bb[i]), 0, 16383);
            ry[i] = short(r);
            yy[i] = short(g);
            bb[i] = short(b);
        }
    }
}

#if defined(__SSE2__)

namespace
{

__m128i Load(short const* p)
{
    return _mm_loadu_si128(reinterpret_cast<__m128i const*>(p));
}

void Store(short* p, __m128i v)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// Two 16-bit coefficients side by side for _mm_madd_epi16.
__m128i Pair(int lo, int hi)
{
    return _mm_set1_epi32(int32_t((uint32_t(uint16_t(hi)) << 16) | uint16_t(lo)));
}

// (a x ka + b x kb + c x kc) >> shift per lane, 32-bit sums, saturated to 16 bits.
__m128i Dot3(__m128i a, __m128i b, __m128i c, __m128i kab, __m128i kc0, int shift)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i abLo = _mm_madd_epi16(_mm_unpacklo_epi16(a, b), kab);
    const __m128i abHi = _mm_madd_epi16(_mm_unpackhi_epi16(a, b), kab);
    const __m128i cLo = _mm_madd_epi16(_mm_unpacklo_epi16(c, zero), kc0);
    const __m128i cHi = _mm_madd_epi16(_mm_unpackhi_epi16(c, zero), kc0);
    const __m128i shiftV = _mm_cvtsi32_si128(shift);
    const __m128i lo = _mm_sra_epi32(_mm_add_epi32(abLo, cLo), shiftV);
    const __m128i hi = _mm_sra_epi32(_mm_add_epi32(abHi, cHi), shiftV);
    return _mm_packs_epi32(lo, hi);
}

// (v x gain) >> 10 per lane, saturated to 16 bits.
__m128i Gain(__m128i v, __m128i gain)
{
    const __m128i lo = _mm_mullo_epi16(v, gain);
    const __m128i hi = _mm_mulhi_epi16(v, gain);
    return _mm_packs_epi32(_mm_srai_epi32(_mm_unpacklo_epi16(lo, hi), 10),
                           _mm_srai_epi32(_mm_unpackhi_epi16(lo, hi), 10));
}

__m128i Clamp(__m128i v, __m128i lo, __m128i hi)
{
    return _mm_max_epi16(_mm_min_epi16(v, hi), lo);
}

} // namespace

void LmAeWbSse2(LmAeWbCoefficients const& k, int bx, int by, int ex, int ey, Plane const* inR,
                Plane const* inG, Plane const* inB, Plane* outR, Plane* outG, Plane* outB)
{
    const int groups = GroupCount(bx, ex);
    __m128i kab[3];
    __m128i kc[3];
    for (int row = 0; row < 3; ++row)
    {
        kab[row] = Pair(k.matrix[3 * row], k.matrix[3 * row + 1]);
        kc[row] = Pair(k.matrix[3 * row + 2], 0);
    }
    const __m128i gain[3] = {_mm_set1_epi16(k.gain[0]), _mm_set1_epi16(k.gain[1]), _mm_set1_epi16(k.gain[2])};
    const __m128i clipMax = _mm_set1_epi16(k.clipMax);
    const __m128i clipMin = _mm_set1_epi16(k.clipMin);
    const __m128i clipMax2 = _mm_set1_epi16(k.clipMax2);
    const __m128i clipMin2 = _mm_set1_epi16(k.clipMin2);
    for (int y = by; y <= ey; ++y)
    {
        short const* r = inR->GetAddress(bx, y);
        short const* g = inG->GetAddress(bx, y);
        short const* b = inB->GetAddress(bx, y);
        short* oR = outR->GetAddress(bx, y);
        short* oG = outG->GetAddress(bx, y);
        short* oB = outB->GetAddress(bx, y);
        for (int i = 0; i < 8 * groups; i += 8)
        {
            __m128i vr = Load(r + i);
            __m128i vg = Load(g + i);
            __m128i vb = Load(b + i);
            if (k.folded)
            {
                const __m128i o0 = Dot3(vr, vg, vb, kab[0], kc[0], 10);
                const __m128i o1 = Dot3(vr, vg, vb, kab[1], kc[1], 10);
                const __m128i o2 = Dot3(vr, vg, vb, kab[2], kc[2], 10);
                Store(oR + i, o0);
                Store(oG + i, o1);
                Store(oB + i, o2);
            }
            else
            {
                vr = Clamp(Gain(vr, gain[0]), clipMin, clipMax);
                vg = Clamp(Gain(vg, gain[1]), clipMin, clipMax);
                vb = Clamp(Gain(vb, gain[2]), clipMin, clipMax);
                const __m128i o0 = Clamp(Dot3(vr, vg, vb, kab[0], kc[0], 10), clipMin2, clipMax2);
                const __m128i o1 = Clamp(Dot3(vr, vg, vb, kab[1], kc[1], 10), clipMin2, clipMax2);
                const __m128i o2 = Clamp(Dot3(vr, vg, vb, kab[2], kc[2], 10), clipMin2, clipMax2);
                Store(oR + i, o0);
                Store(oG + i, o1);
                Store(oB + i, o2);
            }
        }
    }
}

void CreateYRyBySse2(short const* yMtx, int bx, int by, int ex, int ey, Plane* inoutR, Plane* inoutG,
                     Plane* inoutB)
{
    const int groups = GroupCount(bx, ex);
    const __m128i kYab = Pair(yMtx[0], yMtx[1]);
    const __m128i kYc = Pair(yMtx[2], 0);
    const __m128i kWab = Pair(2449, 4809);
    const __m128i kWc = Pair(934, 0);
    for (int y = by; y <= ey; ++y)
    {
        short* r = inoutR->GetAddress(bx, y);
        short* g = inoutG->GetAddress(bx, y);
        short* b = inoutB->GetAddress(bx, y);
        for (int i = 0; i < 8 * groups; i += 8)
        {
            const __m128i vr = Load(r + i);
            const __m128i vg = Load(g + i);
            const __m128i vb = Load(b + i);
            const __m128i yy = Dot3(vr, vg, vb, kYab, kYc, 13);
            const __m128i yw = Dot3(vr, vg, vb, kWab, kWc, 13);
            Store(g + i, yy);
            Store(r + i, _mm_subs_epi16(vr, yw));
            Store(b + i, _mm_subs_epi16(vb, yw));
        }
    }
}

void YRyBy2RGBSse2(int bx, int by, int ex, int ey, Plane* inoutRy, Plane* inoutY, Plane* inoutBy)
{
    const int groups = GroupCount(bx, ex);
    const __m128i kT = Pair(4172, 1590);
    const __m128i zero = _mm_setzero_si128();
    const __m128i top = _mm_set1_epi16(16383);
    for (int y = by; y <= ey; ++y)
    {
        short* ry = inoutRy->GetAddress(bx, y);
        short* yy = inoutY->GetAddress(bx, y);
        short* bb = inoutBy->GetAddress(bx, y);
        for (int i = 0; i < 8 * groups; i += 8)
        {
            const __m128i vry = Load(ry + i);
            const __m128i vy = Load(yy + i);
            const __m128i vby = Load(bb + i);
            const __m128i lo = _mm_madd_epi16(_mm_unpacklo_epi16(vry, vby), kT);
            const __m128i hi = _mm_madd_epi16(_mm_unpackhi_epi16(vry, vby), kT);
            const __m128i t = _mm_packs_epi32(_mm_srai_epi32(lo, 13), _mm_srai_epi32(hi, 13));
            Store(ry + i, Clamp(_mm_adds_epi16(vy, vry), zero, top));
            Store(yy + i, Clamp(_mm_subs_epi16(vy, t), zero, top));
            Store(bb + i, Clamp(_mm_adds_epi16(vy, vby), zero, top));
        }
    }
}

#endif

} // namespace consumpacked

namespace
{

bool IsC1(ConsumAdj const* adj)
{
    return adj->adjuster != nullptr && adj->adjuster->demoAdj != nullptr && adj->adjuster->demoAdj->isC1 != 0;
}

} // namespace

int ConsumRdr::OptLmAeWb(RendererConf const&, bool const& cancel, int bx, int by, int ex, int ey, Plane* inR,
                         Plane* inG, Plane* inB, Plane* outR, Plane* outG, Plane* outB, int clipValueMax,
                         int clipValueMin, int clipValueMax2, int clipValueMin2)
{
    if (cancel || consumAdj == nullptr)
        return 0;
    static const short identity[9] = {1024, 0, 0, 0, 1024, 0, 0, 0, 1024};
    short const* matrix = IsC1(consumAdj) ? identity : consumAdj->univLinearMtx;
    const consumpacked::LmAeWbCoefficients k =
        consumpacked::MakeLmAeWb(consumAdj->univAdjustExposure, consumAdj->univAdjustWhiteBalance, matrix,
                                 clipValueMax, clipValueMin, clipValueMax2, clipValueMin2);
#if defined(__SSE2__)
    consumpacked::LmAeWbSse2(k, bx, by, ex, ey, inR, inG, inB, outR, outG, outB);
#else
    consumpacked::LmAeWbLanes(k, bx, by, ex, ey, inR, inG, inB, outR, outG, outB);
#endif
    return 0;
}

int ConsumRdr::OptCreateYRyBy(RendererConf const&, bool const& cancel, int bx, int by, int ex, int ey,
                              Plane* inoutR, Plane* inoutG, Plane* inoutB)
{
    if (cancel || consumAdj == nullptr)
        return 0;
#if defined(__SSE2__)
    consumpacked::CreateYRyBySse2(consumAdj->univYMtx, bx, by, ex, ey, inoutR, inoutG, inoutB);
#else
    consumpacked::CreateYRyByLanes(consumAdj->univYMtx, bx, by, ex, ey, inoutR, inoutG, inoutB);
#endif
    return 0;
}

int ConsumRdr::OptYRyBy2RGB(RendererConf const&, bool const& cancel, int bx, int by, int ex, int ey,
                            Plane* inoutRy, Plane* inoutY, Plane* inoutBy)
{
    if (cancel)
        return 0;
#if defined(__SSE2__)
    consumpacked::YRyBy2RGBSse2(bx, by, ex, ey, inoutRy, inoutY, inoutBy);
#else
    consumpacked::YRyBy2RGBLanes(bx, by, ex, ey, inoutRy, inoutY, inoutBy);
#endif
    return 0;
}

} // namespace tavu_morvane
