#ifndef MORVANE_LANEMATH_H
#define MORVANE_LANEMATH_H

#include "Plane.h"

#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Helpers shared by the scalar bodies, the SSE2 bodies and the lane-by-lane emulation of the packed
// kernels. The emulation works per sample with the packed formulas: saturating 16-bit adds and
// subtracts, halvings that floor.

namespace tavu_morvane
{
namespace lanemath
{

inline int Sat16(int64_t v)
{
    return v < -32768 ? -32768 : (v > 32767 ? 32767 : int(v));
}
inline int Adds(int a, int b)
{
    return Sat16(int64_t(a) + b);
}
inline int Subs(int a, int b)
{
    return Sat16(int64_t(a) - b);
}
// |v| of a 16-bit lane; |-32768| saturates to 32767
inline int AbsSat(int v)
{
    return v < 0 ? Subs(0, v) : v;
}
// 64-bit product that wraps instead of overflowing: where the 32-bit form of a formula does not
// overflow it equals that form, and the low bits stay exact where only the low 16 bits are kept.
inline int64_t MulWrap(int64_t a, int64_t b)
{
    return int64_t(uint64_t(a) * uint64_t(b));
}
inline int16_t Wrap16(int64_t v)
{
    return int16_t(uint16_t(uint64_t(v)));
}

// One past the last column that the packed groups of `group` samples write: groups start at -8 and
// continue while a group starts below w + 8.
inline int PackedEnd(int w, int group)
{
    const int span = w + 16;
    return span <= 0 ? -8 : -8 + group * ((span + group - 1) / group);
}

inline int16_t* Row(Plane const* p, int y)
{
    return p->GetAddress(0, y);
}

#if defined(__SSE2__)
inline __m128i Load(int16_t const* p)
{
    return _mm_loadu_si128(reinterpret_cast<__m128i const*>(p));
}
inline void Store(int16_t* p, __m128i v)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}
// The samples N columns to the left of `cur`, taken from `cur` and the vector before it.
template <int N>
inline __m128i FromLeft(__m128i prev, __m128i cur)
{
    return _mm_or_si128(_mm_slli_si128(cur, 2 * N), _mm_srli_si128(prev, 16 - 2 * N));
}
// The samples N columns to the right of `cur`, taken from `cur` and the vector after it.
template <int N>
inline __m128i FromRight(__m128i cur, __m128i next)
{
    return _mm_or_si128(_mm_srli_si128(cur, 2 * N), _mm_slli_si128(next, 16 - 2 * N));
}
inline __m128i AbsSat(__m128i v)
{
    const __m128i sign = _mm_srai_epi16(v, 15);
    return _mm_subs_epi16(_mm_xor_si128(v, sign), sign);
}
inline __m128i Select(__m128i mask, __m128i ifSet, __m128i ifClear)
{
    return _mm_or_si128(_mm_and_si128(mask, ifSet), _mm_andnot_si128(mask, ifClear));
}
// sat16((a * b) >> Shift) lane by lane, the product formed in 32 bits
template <int Shift>
inline __m128i MulShiftSat(__m128i a, __m128i b)
{
    const __m128i lo = _mm_mullo_epi16(a, b);
    const __m128i hi = _mm_mulhi_epi16(a, b);
    const __m128i p0 = _mm_srai_epi32(_mm_unpacklo_epi16(lo, hi), Shift);
    const __m128i p1 = _mm_srai_epi32(_mm_unpackhi_epi16(lo, hi), Shift);
    return _mm_packs_epi32(p0, p1);
}
#endif

} // namespace lanemath
} // namespace tavu_morvane

#endif
