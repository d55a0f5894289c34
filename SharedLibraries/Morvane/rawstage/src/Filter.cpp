/*
 * Applies three-tap low, mid and high passes, copying and addition to the extended tile of a
 * plane. The functions that take conf choose between a scalar path, which computes in 32 bits and
 * truncates, and a packed twin, which saturates at 16 bits and rounds down. With SSE2 the twins
 * use vector code, otherwise they forward to the lanes namespace, which does the same arithmetic
 * sample by sample. The formulas sit in small operation types that the pass templates take as
 * parameters, so their lane and vector forms must be changed together.
 */
#include "Filter.h"

#include "LaneMath.h"
#include "PackedLanes.h"
#include "SupportPen3.h"

#include <cstring>

namespace tavu_morvane
{

namespace
{

// filterConstants must be defined first: objects at namespace scope are constructed in the order
// of their definitions within a file, and the next one takes it as an argument.
SupportPen3::ConstantSet filterConstants;
SupportPen3 GlobalInstanceSupportPen3(filterConstants);

using lanemath::Adds;
using lanemath::PackedEnd;
using lanemath::Row;
using lanemath::Subs;

// The three-tap operations, each in its scalar form (32-bit, truncating division) and its packed form
// (saturating, flooring halvings). a and c are the neighbours in the pass direction, b the centre.
struct LowOp
{
    static int Scalar(int a, int b, int c) { return (a + 2 * b + c) / 4; }
    // Saturation sets the range: for a flat area of 20000 both sums stop at 32767 and the result
    // is 16383, where the scalar form returns 20000. Negative values round down: -1, 0, 0 gives -1
    // here and 0 in the scalar form.
    static int Packed(int a, int b, int c) { return Adds(Adds(c, a) >> 1, b) >> 1; }
#if defined(__SSE2__)
    static __m128i Packed(__m128i a, __m128i b, __m128i c)
    {
        // The outer samples are halved before b is added, as in the lane form; another grouping
        // would round and saturate differently.
        return _mm_srai_epi16(_mm_adds_epi16(_mm_srai_epi16(_mm_adds_epi16(c, a), 1), b), 1);
    }
#endif
};

// Doubles a flat area, which fits a mosaic whose alternate samples are 0: both 0, 100, 0 and 100,
// 0, 100 give 100.
struct LowGain2Op
{
    static int Scalar(int a, int b, int c) { return (a + 2 * b + c) / 2; }
    // Leaving out the final halving gives the gain of 2, and the sum stops at 32767. The scalar
    // result wraps when stored: a flat 20000 becomes 40000, stored as -25536.
    static int Packed(int a, int b, int c) { return Adds(Adds(c, a) >> 1, b); }
#if defined(__SSE2__)
    static __m128i Packed(__m128i a, __m128i b, __m128i c)
    {
        return _mm_adds_epi16(_mm_srai_epi16(_mm_adds_epi16(c, a), 1), b);
    }
#endif
};

// the vertical pass of the scalar LowPassGain4: no division
struct LowGain4Op
{
    // There is no packed form: the packed LowPassGain4 runs LowOp in both directions and shifts
    // left by 2 afterwards.
    static int Scalar(int a, int b, int c) { return a + 2 * b + c; }
};

// mid and high passes share the formula; they differ in the distance of the neighbours
struct HighOp
{
    // A flat area gives 0; the step 0, 400, 400 gives (800 - 0 - 400) / 4 = 100.
    static int Scalar(int a, int b, int c) { return (2 * b - a - c) / 4; }
    static int Packed(int a, int b, int c) { return Subs(b, Adds(c, a) >> 1) >> 1; }
#if defined(__SSE2__)
    static __m128i Packed(__m128i a, __m128i b, __m128i c)
    {
        return _mm_srai_epi16(_mm_subs_epi16(b, _mm_srai_epi16(_mm_adds_epi16(c, a), 1)), 1);
    }
#endif
};

// step: distance of the neighbours in samples (N for a horizontal pass, N rows for a vertical one)
template <class Op>
void ScalarPass(int w, int y0, int y1, Plane* src, Plane* dst, long step)
{
    // src and dst must be different planes, or a sample would be overwritten before the next one
    // reads it as its neighbour. At x = -8 a horizontal pass reads column -8 - step, so the row
    // slack needs defined values.
    for (int y = y0; y < y1; ++y)
    {
        int16_t const* s = Row(src, y);
        int16_t* d = Row(dst, y);
        for (int x = -8; x < w + 8; ++x)
            d[x] = int16_t(Op::Scalar(s[x - step], s[x], s[x + step]));
    }
}

template <class Op>
void LanesOnePass(int w, int y0, int y1, Plane* src, Plane* dst, long step)
{
    // The packed loops work in groups of 32 columns and can write past column w+7 into the row
    // slack. The lane form uses the same end, so both builds write the same columns.
    const int end = PackedEnd(w, 32);
    for (int y = y0; y < y1; ++y)
    {
        int16_t const* s = Row(src, y);
        int16_t* d = Row(dst, y);
        for (int x = -8; x < end; ++x)
            d[x] = int16_t(Op::Packed(s[x - step], s[x], s[x + step]));
    }
}

// vertical packed pass (rows N away) first, then horizontal (columns N away) on its result
template <class Op, int N, int Post>
void LanesTwoPass(int w, int y0, int y1, Plane* src, Plane* dst)
{
    const int end = PackedEnd(w, 32);
    const long stride = src->WidthWithMargin();
    for (int y = y0; y < y1; ++y)
    {
        int16_t const* s = Row(src, y);
        int16_t* d = Row(dst, y);
        // The vertical pass is evaluated on demand for three columns, so no temporary plane is
        // needed. In exchange src must differ from dst, since later samples read source values
        // again.
        auto vertical = [&](int x) { return Op::Packed(s[x - N * stride], s[x], s[x + N * stride]); };
        for (int x = -8; x < end; ++x)
        {
            const int v = Op::Packed(vertical(x - N), vertical(x), vertical(x + N));
            // The shift is done on the unsigned value and cut to 16 bits, as the vector shift
            // does; bits pushed out are lost without saturation.
            d[x] = int16_t(uint16_t(v) << Post);
        }
    }
}

#if defined(__SSE2__)
using lanemath::FromLeft;
using lanemath::FromRight;
using lanemath::Load;
using lanemath::Store;

template <class Op, int N>
void SseHorizontal(int w, int y0, int y1, Plane* src, Plane* dst)
{
    const int end = PackedEnd(w, 32);
    for (int y = y0; y < y1; ++y)
    {
        int16_t const* s = Row(src, y);
        int16_t* d = Row(dst, y);
        for (int x0 = -8; x0 < end; x0 += 32)
        {
            __m128i v[6];
            // Six vectors serve four results: the first and last supply neighbours for the outer
            // columns. For x0 = -8 the loads span columns -16 to 31, so eight samples on either
            // side of a group must be readable.
            for (int i = 0; i < 6; ++i)
                v[i] = Load(s + x0 - 8 + 8 * i);
            __m128i r[4];
            for (int i = 0; i < 4; ++i)
                r[i] = Op::Packed(FromLeft<N>(v[i], v[i + 1]), v[i + 1], FromRight<N>(v[i + 1], v[i + 2]));
            for (int i = 0; i < 4; ++i)
                Store(d + x0 + 8 * i, r[i]);
        }
    }
}

template <class Op, int N>
void SseVertical(int w, int y0, int y1, Plane* src, Plane* dst)
{
    const int end = PackedEnd(w, 32);
    const long stride = src->WidthWithMargin();
    for (int y = y0; y < y1; ++y)
    {
        int16_t const* s = Row(src, y);
        int16_t* d = Row(dst, y);
        for (int x0 = -8; x0 < end; x0 += 32)
        {
            __m128i r[4];
            for (int i = 0; i < 4; ++i)
            {
                int16_t const* p = s + x0 + 8 * i;
                r[i] = Op::Packed(Load(p - N * stride), Load(p), Load(p + N * stride));
            }
            for (int i = 0; i < 4; ++i)
                Store(d + x0 + 8 * i, r[i]);
        }
    }
}

// The vertical result of six vectors stays in registers; the horizontal pass reads it from there.
template <class Op, int N, int Post>
void SseTwoPass(int w, int y0, int y1, Plane* src, Plane* dst)
{
    const int end = PackedEnd(w, 32);
    const long stride = src->WidthWithMargin();
    for (int y = y0; y < y1; ++y)
    {
        int16_t const* s = Row(src, y);
        int16_t* d = Row(dst, y);
        for (int x0 = -8; x0 < end; x0 += 32)
        {
            __m128i v[6];
            // The outer two vectors are filtered vertically as well, because the horizontal pass
            // takes its neighbours from filtered values. The next group filters the shared columns
            // again, so dst must not be src.
            for (int i = 0; i < 6; ++i)
            {
                int16_t const* p = s + x0 - 8 + 8 * i;
                v[i] = Op::Packed(Load(p - N * stride), Load(p), Load(p + N * stride));
            }
            __m128i r[4];
            for (int i = 0; i < 4; ++i)
            {
                r[i] = Op::Packed(FromLeft<N>(v[i], v[i + 1]), v[i + 1], FromRight<N>(v[i + 1], v[i + 2]));
                // With Post = 2 a flat 100 becomes 400. The halvings before the shift have already
                // dropped low bits, so a lone 102 comes back as 100, where the scalar path gives
                // 102.
                if (Post != 0)
                    r[i] = _mm_slli_epi16(r[i], Post);
            }
            for (int i = 0; i < 4; ++i)
                Store(d + x0 + 8 * i, r[i]);
        }
    }
}
#endif

template <class HOp, class VOp>
void ScalarTwoPass(int w, int y0, int y1, int n, Plane* src, Plane* dst, Plane* tmp)
{
    // src has been read in full before dst is written, so dst may be src, while tmp must differ
    // from both. The second pass also reads n rows of tmp beyond either end of the range, which
    // the first pass does not write; they must hold defined values.
    ScalarPass<HOp>(w, y0, y1, src, tmp, n);
    ScalarPass<VOp>(w, y0, y1, tmp, dst, long(n) * tmp->WidthWithMargin());
}

// The packed two-pass twins cannot filter in place: they filter into tmp and copy back.
void PackedTwoPassEntry(void (*opt)(int, int, Plane*, Plane*), int w, int h, Plane* src, Plane* dst,
                        Plane* tmp)
{
    if (dst == src)
    {
        opt(w, h, src, tmp);
        // For the mid pass this copy also takes rows -7 and h+6 from tmp, one more on each side
        // than the filter wrote.
        OptThru(w, h, tmp, dst);
    }
    else
        opt(w, h, src, dst);
}

} // namespace

// ---- scalar entry points ----

void Thru(RendererConf const& conf, int w, int h, Plane* src, Plane* dst)
{
    if (conf._aggressive)
    {
        OptThru(w, h, src, dst);
        return;
    }
    // Without this exit a negative w + 16 would turn into a huge size_t length.
    if (w + 8 <= -8)
        return;
    for (int y = -8; y < h + 8; ++y)
        std::memmove(Row(dst, y) - 8, Row(src, y) - 8, sizeof(int16_t) * size_t(w + 16));
}

// dst may be one of the sources, as a sample depends on its own column alone. The scalar sum wraps
// and the packed one saturates: 30000 + 5000 is stored as -30536 or as 32767.
void Add(RendererConf const& conf, int w, int h, Plane* src0, Plane* src1, Plane* dst)
{
    if (conf._aggressive)
    {
        OptAdd(w, h, src0, src1, dst);
        return;
    }
    for (int y = -8; y < h + 8; ++y)
    {
        int16_t const* a = Row(src0, y);
        int16_t const* b = Row(src1, y);
        int16_t* d = Row(dst, y);
        for (int x = -8; x < w + 8; ++x)
            d[x] = int16_t(a[x] + b[x]);
    }
}

// Rows -7 to h+6 are those whose upper and lower neighbours still lie in the extended tile; the
// horizontal pass keeps the range of the vertical one.
void LowPassH(RendererConf const& conf, int w, int h, Plane* src, Plane* dst)
{
    if (conf._aggressive)
        return OptLowPassH(w, h, src, dst);
    ScalarPass<LowOp>(w, -7, h + 7, src, dst, 1);
}

void LowPassV(RendererConf const& conf, int w, int h, Plane* src, Plane* dst)
{
    if (conf._aggressive)
        return OptLowPassV(w, h, src, dst);
    // The stride as step makes the neighbours the samples one row above and below.
    ScalarPass<LowOp>(w, -7, h + 7, src, dst, src->WidthWithMargin());
}

void LowPassHGain2(RendererConf const& conf, int w, int h, Plane* src, Plane* dst)
{
    if (conf._aggressive)
        return OptLowPassHGain2(w, h, src, dst);
    ScalarPass<LowGain2Op>(w, -7, h + 7, src, dst, 1);
}

void LowPassVGain2(RendererConf const& conf, int w, int h, Plane* src, Plane* dst)
{
    if (conf._aggressive)
        return OptLowPassVGain2(w, h, src, dst);
    ScalarPass<LowGain2Op>(w, -7, h + 7, src, dst, src->WidthWithMargin());
}

void MidPassH(RendererConf const& conf, int w, int h, Plane* src, Plane* dst)
{
    if (conf._aggressive)
        return OptMidPassH(w, h, src, dst);
    ScalarPass<HighOp>(w, -6, h + 6, src, dst, 2);
}

void MidPassV(RendererConf const& conf, int w, int h, Plane* src, Plane* dst)
{
    if (conf._aggressive)
        return OptMidPassV(w, h, src, dst);
    // Row -6 reads row -8 and row h+5 reads row h+7, the outermost rows of the extended tile.
    ScalarPass<HighOp>(w, -6, h + 6, src, dst, 2L * src->WidthWithMargin());
}

void HighPassH(RendererConf const& conf, int w, int h, Plane* src, Plane* dst)
{
    if (conf._aggressive)
        return OptHighPassH(w, h, src, dst);
    ScalarPass<HighOp>(w, -7, h + 7, src, dst, 1);
}

void HighPassV(RendererConf const& conf, int w, int h, Plane* src, Plane* dst)
{
    if (conf._aggressive)
        return OptHighPassV(w, h, src, dst);
    ScalarPass<HighOp>(w, -7, h + 7, src, dst, src->WidthWithMargin());
}

// src and dst may be the same plane on both paths; tmp must be a third one. The packed path uses
// tmp in that case alone.
void LowPass(RendererConf const& conf, int w, int h, Plane* src, Plane* dst, Plane* tmp)
{
    if (conf._aggressive)
        return PackedTwoPassEntry(OptLowPass, w, h, src, dst, tmp);
    ScalarTwoPass<LowOp, LowOp>(w, -7, h + 7, 1, src, dst, tmp);
}

// The division by 4 happens in the horizontal pass alone, which leaves a gain of 4: a flat 100
// gives 400.
void LowPassGain4(RendererConf const& conf, int w, int h, Plane* src, Plane* dst, Plane* tmp)
{
    if (conf._aggressive)
        return PackedTwoPassEntry(OptLowPassGain4, w, h, src, dst, tmp);
    ScalarTwoPass<LowOp, LowGain4Op>(w, -7, h + 7, 1, src, dst, tmp);
}

// Both directions subtract, so a plain horizontal or vertical step gives 0 and the result answers
// to samples that vary along rows and columns at once.
void MidPass(RendererConf const& conf, int w, int h, Plane* src, Plane* dst, Plane* tmp)
{
    if (conf._aggressive)
        return PackedTwoPassEntry(OptMidPass, w, h, src, dst, tmp);
    ScalarTwoPass<HighOp, HighOp>(w, -6, h + 6, 2, src, dst, tmp);
}

void HighPass(RendererConf const& conf, int w, int h, Plane* src, Plane* dst, Plane* tmp)
{
    if (conf._aggressive)
        return PackedTwoPassEntry(OptHighPass, w, h, src, dst, tmp);
    ScalarTwoPass<HighOp, HighOp>(w, -7, h + 7, 1, src, dst, tmp);
}

// ---- packed twins: SSE2 where the processor has it, the lane emulation elsewhere ----

#if defined(__SSE2__)

void OptThru(int w, int h, Plane* src, Plane* dst)
{
    const int end = PackedEnd(w, 32);
    for (int y = -7; y < h + 7; ++y)
    {
        int16_t const* s = Row(src, y);
        int16_t* d = Row(dst, y);
        for (int x = -8; x < end; x += 8)
            Store(d + x, Load(s + x));
    }
}

// Addition covers rows -8 to h+7, one more on each side than OptThru, so the sums reach the outer
// rows that vertical passes read.
void OptAdd(int w, int h, Plane* src0, Plane* src1, Plane* dst)
{
    const int end = PackedEnd(w, 32);
    for (int y = -8; y < h + 8; ++y)
    {
        int16_t const* a = Row(src0, y);
        int16_t const* b = Row(src1, y);
        int16_t* d = Row(dst, y);
        for (int x = -8; x < end; x += 8)
            Store(d + x, _mm_adds_epi16(Load(b + x), Load(a + x)));
    }
}

void OptLowPassH(int w, int h, Plane* src, Plane* dst)
{
    SseHorizontal<LowOp, 1>(w, -7, h + 7, src, dst);
}
void OptLowPassV(int w, int h, Plane* src, Plane* dst)
{
    SseVertical<LowOp, 1>(w, -7, h + 7, src, dst);
}
void OptLowPassHGain2(int w, int h, Plane* src, Plane* dst)
{
    SseHorizontal<LowGain2Op, 1>(w, -7, h + 7, src, dst);
}
void OptLowPassVGain2(int w, int h, Plane* src, Plane* dst)
{
    SseVertical<LowGain2Op, 1>(w, -7, h + 7, src, dst);
}
void OptMidPassH(int w, int h, Plane* src, Plane* dst)
{
    SseHorizontal<HighOp, 2>(w, -6, h + 6, src, dst);
}
void OptMidPassV(int w, int h, Plane* src, Plane* dst)
{
    SseVertical<HighOp, 2>(w, -6, h + 6, src, dst);
}
void OptHighPassH(int w, int h, Plane* src, Plane* dst)
{
    SseHorizontal<HighOp, 1>(w, -7, h + 7, src, dst);
}
void OptHighPassV(int w, int h, Plane* src, Plane* dst)
{
    SseVertical<HighOp, 1>(w, -7, h + 7, src, dst);
}
void OptLowPass(int w, int h, Plane* src, Plane* dst)
{
    SseTwoPass<LowOp, 1, 0>(w, -7, h + 7, src, dst);
}
void OptLowPassGain4(int w, int h, Plane* src, Plane* dst)
{
    SseTwoPass<LowOp, 1, 2>(w, -7, h + 7, src, dst);
}
void OptMidPass(int w, int h, Plane* src, Plane* dst)
{
    SseTwoPass<HighOp, 2, 0>(w, -6, h + 6, src, dst);
}
void OptHighPass(int w, int h, Plane* src, Plane* dst)
{
    SseTwoPass<HighOp, 1, 0>(w, -7, h + 7, src, dst);
}

#else

// These wrappers give callers the same names in either build. The lanes functions are compiled in
// both, so an SSE2 build can call them too.
void OptThru(int w, int h, Plane* src, Plane* dst)
{
    lanes::OptThru(w, h, src, dst);
}
void OptAdd(int w, int h, Plane* src0, Plane* src1, Plane* dst)
{
    lanes::OptAdd(w, h, src0, src1, dst);
}
void OptLowPassH(int w, int h, Plane* src, Plane* dst)
{
    lanes::OptLowPassH(w, h, src, dst);
}
void OptLowPassV(int w, int h, Plane* src, Plane* dst)
{
    lanes::OptLowPassV(w, h, src, dst);
}
void OptLowPassHGain2(int w, int h, Plane* src, Plane* dst)
{
    lanes::OptLowPassHGain2(w, h, src, dst);
}
void OptLowPassVGain2(int w, int h, Plane* src, Plane* dst)
{
    lanes::OptLowPassVGain2(w, h, src, dst);
}
void OptMidPassH(int w, int h, Plane* src, Plane* dst)
{
    lanes::OptMidPassH(w, h, src, dst);
}
void OptMidPassV(int w, int h, Plane* src, Plane* dst)
{
    lanes::OptMidPassV(w, h, src, dst);
}
void OptHighPassH(int w, int h, Plane* src, Plane* dst)
{
    lanes::OptHighPassH(w, h, src, dst);
}
void OptHighPassV(int w, int h, Plane* src, Plane* dst)
{
    lanes::OptHighPassV(w, h, src, dst);
}
void OptLowPass(int w, int h, Plane* src, Plane* dst)
{
    lanes::OptLowPass(w, h, src, dst);
}
void OptLowPassGain4(int w, int h, Plane* src, Plane* dst)
{
    lanes::OptLowPassGain4(w, h, src, dst);
}
void OptMidPass(int w, int h, Plane* src, Plane* dst)
{
    lanes::OptMidPass(w, h, src, dst);
}
void OptHighPass(int w, int h, Plane* src, Plane* dst)
{
    lanes::OptHighPass(w, h, src, dst);
}

#endif

// ---- lane-by-lane emulation of the packed twins ----

namespace lanes
{

// The emulation has to cover the same rows and columns as the vector twins, or the margins would
// depend on the build.
void OptThru(int w, int h, Plane* src, Plane* dst)
{
    const int end = PackedEnd(w, 32);
    for (int y = -7; y < h + 7; ++y)
    {
        int16_t const* s = Row(src, y);
        int16_t* d = Row(dst, y);
        for (int x = -8; x < end; ++x)
            d[x] = s[x];
    }
}

void OptAdd(int w, int h, Plane* src0, Plane* src1, Plane* dst)
{
    const int end = PackedEnd(w, 32);
    for (int y = -8; y < h + 8; ++y)
    {
        int16_t const* a = Row(src0, y);
        int16_t const* b = Row(src1, y);
        int16_t* d = Row(dst, y);
        for (int x = -8; x < end; ++x)
            d[x] = int16_t(Adds(b[x], a[x]));
    }
}

void OptLowPassH(int w, int h, Plane* src, Plane* dst)
{
    LanesOnePass<LowOp>(w, -7, h + 7, src, dst, 1);
}
void OptLowPassV(int w, int h, Plane* src, Plane* dst)
{
    LanesOnePass<LowOp>(w, -7, h + 7, src, dst, src->WidthWithMargin());
}
void OptLowPassHGain2(int w, int h, Plane* src, Plane* dst)
{
    LanesOnePass<LowGain2Op>(w, -7, h + 7, src, dst, 1);
}
void OptLowPassVGain2(int w, int h, Plane* src, Plane* dst)
{
    LanesOnePass<LowGain2Op>(w, -7, h + 7, src, dst, src->WidthWithMargin());
}
void OptMidPassH(int w, int h, Plane* src, Plane* dst)
{
    LanesOnePass<HighOp>(w, -6, h + 6, src, dst, 2);
}
void OptMidPassV(int w, int h, Plane* src, Plane* dst)
{
    LanesOnePass<HighOp>(w, -6, h + 6, src, dst, 2L * src->WidthWithMargin());
}
void OptHighPassH(int w, int h, Plane* src, Plane* dst)
{
    LanesOnePass<HighOp>(w, -7, h + 7, src, dst, 1);
}
void OptHighPassV(int w, int h, Plane* src, Plane* dst)
{
    LanesOnePass<HighOp>(w, -7, h + 7, src, dst, src->WidthWithMargin());
}
// The vertical pass runs first here, whereas the scalar LowPass starts with the horizontal one; as
// intermediate results are rounded, the outcomes can differ slightly.
void OptLowPass(int w, int h, Plane* src, Plane* dst)
{
    LanesTwoPass<LowOp, 1, 0>(w, -7, h + 7, src, dst);
}
void OptLowPassGain4(int w, int h, Plane* src, Plane* dst)
{
    LanesTwoPass<LowOp, 1, 2>(w, -7, h + 7, src, dst);
}
void OptMidPass(int w, int h, Plane* src, Plane* dst)
{
    LanesTwoPass<HighOp, 2, 0>(w, -6, h + 6, src, dst);
}
void OptHighPass(int w, int h, Plane* src, Plane* dst)
{
    LanesTwoPass<HighOp, 1, 0>(w, -7, h + 7, src, dst);
}

} // namespace lanes

} // namespace tavu_morvane
