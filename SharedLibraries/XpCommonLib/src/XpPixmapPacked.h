#pragma once

// Packed (SSE2) helpers of the 8-bit resampling kernels. Each kernel that uses them keeps its
// scalar form beside it; both give the same integers.
//
// Weighted sums are formed with 16 x 16 -> 32-bit multiply-adds of pixel pairs. A weight that does
// not fit 16 signed bits (fixed-point weights in 1/65536 reach 65536) is split as
// w = high * 128 + low with 0 <= low < 128, and the two partial sums are joined exactly as
// (high sum << 7) + low sum.

#if defined(__SSE2__)
#include <emmintrin.h>

#include <cstdint>

#define XP_PACKED_SSE2 1

namespace XpPacked
{
// Two 16-bit weights in one 32-bit word: the lanes of one multiply-add.
inline int32_t Pair(int32_t w0, int32_t w1)
{
    return int32_t(uint32_t(uint16_t(w0)) | (uint32_t(uint16_t(w1)) << 16));
}
inline int32_t PairHigh(int32_t w0, int32_t w1)
{
    return Pair(w0 >> 7, w1 >> 7);
}
inline int32_t PairLow(int32_t w0, int32_t w1)
{
    return Pair(w0 & 127, w1 & 127);
}

inline __m128i Broadcast(int32_t pair)
{
    return _mm_shuffle_epi32(_mm_cvtsi32_si128(pair), 0);
}

// Four consecutive RGBA pixels p0 p1 p2 p3 (16 bytes at p) to the 16-bit lanes p0c p1c of every
// component c, and p2c p3c.
inline void SpreadQuad(const unsigned char* p, __m128i& p01, __m128i& p23)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i a = _mm_shuffle_epi32(v, _MM_SHUFFLE(3, 1, 2, 0));
    const __m128i x = _mm_unpacklo_epi8(a, _mm_srli_si128(a, 8));
    p01 = _mm_unpacklo_epi8(x, zero);
    p23 = _mm_unpackhi_epi8(x, zero);
}

// Sixteen bytes of two rows a and b to the 16-bit lanes a_e b_e of elements 0-3, 4-7, 8-11, 12-15.
inline void SpreadRows(__m128i a, __m128i b, __m128i out[4])
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i low = _mm_unpacklo_epi8(a, b);
    const __m128i high = _mm_unpackhi_epi8(a, b);
    out[0] = _mm_unpacklo_epi8(low, zero);
    out[1] = _mm_unpackhi_epi8(low, zero);
    out[2] = _mm_unpacklo_epi8(high, zero);
    out[3] = _mm_unpackhi_epi8(high, zero);
}

inline __m128i Load16(const unsigned char* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Partial sums of split weights.
struct SplitSums
{
    __m128i high = _mm_setzero_si128();
    __m128i low = _mm_setzero_si128();

    void Add(__m128i pairs, int32_t highWeights, int32_t lowWeights)
    {
        high = _mm_add_epi32(high, _mm_madd_epi16(pairs, Broadcast(highWeights)));
        low = _mm_add_epi32(low, _mm_madd_epi16(pairs, Broadcast(lowWeights)));
    }

    __m128i Sum() const { return _mm_add_epi32(_mm_slli_epi32(high, 7), low); }

    // (sum + 0x8000) >> 16, arithmetic, in four 32-bit lanes.
    __m128i Rounded() const { return _mm_srai_epi32(_mm_add_epi32(Sum(), _mm_set1_epi32(0x8000)), 16); }
};

// Sixteen 32-bit lanes to sixteen bytes, clamped to 0 to 255 (saturating packs).
inline __m128i ToBytes(__m128i a, __m128i b, __m128i c, __m128i d)
{
    return _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
}
} // namespace XpPacked
#endif
