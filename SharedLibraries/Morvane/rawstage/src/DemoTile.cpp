/*
 * Prepares the work planes between tiles and runs the colour steps that both demosaic procedures
 * share. The clearing functions zero whole spans of memory, margins and slack included, and have
 * to run before filters read those samples. The colour functions work in place, row by row over
 * the extended tile.
 */
#include "DemoTile.h"

#include "Filter.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace tavu_morvane
{
namespace demotile
{

namespace
{

void Zero(int16_t* from, int16_t* to)
{
    if (to > from)
        std::memset(from, 0, sizeof(int16_t) * size_t(to - from));
}

int16_t* AllocationEnd(Plane const* p)
{
    return p->MemoryTop() + long(p->WidthWithMargin()) * p->HeightWithMargin() + 32;
}

} // namespace

void ClearAll(Plane* p)
{
    Zero(p->MemoryTop(), AllocationEnd(p));
}

void ClearOutsideCore(Plane* p, int w, int h)
{
    int16_t* const begin = p->MemoryTop();
    int16_t* const end = AllocationEnd(p);
    const int firstRow = -6;
    const int lastRow = h + 5;
    // This covers the rows above -6 and the left slack of row -6. The loop then clears from column
    // w+8 up to column -8 of the next row, so right and left slack go in one span.
    Zero(begin, p->GetAddress(-8, firstRow));
    for (int y = firstRow; y <= lastRow; ++y)
        Zero(p->GetAddress(w + 8, y), y < lastRow ? p->GetAddress(-8, y + 1) : end);
}

void ClearRightOfTile(Plane* p, int w, int h)
{
    int16_t* const end = AllocationEnd(p);
    for (int y = -8; y < h + 8; ++y)
    {
        int16_t* next = p->GetAddress(-8, y + 1);
        // Near the bottom the next row may start behind the allocation, so the span is cut at its
        // end.
        Zero(p->GetAddress(w + 8, y), next < end ? next : end);
    }
}

void AttenuateChroma(int w, int h, int antiArtefact, Plane const* sobel, Plane* bufR, Plane* bufB)
{
    // sobel is the smoothed half sum of two mid-pass magnitudes, which never reach 32768: it is 0..32767,
    // so sobel x antiArtefact fits 31 bits and the gain stays within 0..256
    for (int y = -8; y < h + 8; ++y)
    {
        int16_t const* s = sobel->GetAddress(0, y);
        int16_t* r = bufR->GetAddress(0, y);
        int16_t* b = bufB->GetAddress(0, y);
        ForRow(w,
               [=](int x)
               {
                   // With s = 2048 and antiArtefact = 64 the shifted product is 128, the gain 128,
                   // and the differences are halved.
                   int gain = 256 - ((s[x] * antiArtefact) >> 10);
                   gain = gain < 0 ? 0 : gain;
                   b[x] = int16_t((b[x] * gain) >> 8);
                   r[x] = int16_t((r[x] * gain) >> 8);
               });
    }
}

void SmoothChroma(RendererConf const& conf, int w, int h, int chromaIPGain, Plane* buf, Plane* tmp)
{
    // A gain of 767 gives 2 passes; below 256 the plane stays as it is.
    const int passes = chromaIPGain >> 8;
    for (int i = 0; i < passes; ++i)
        LowPass(conf, w, h, buf, buf, tmp);
}

void ClipNegative(int w, int h, Plane* bufR, Plane* bufG, Plane* bufB)
{
    for (Plane* p : {bufR, bufG, bufB})
        for (int y = -8; y < h + 8; ++y)
        {
            int16_t* row = p->GetAddress(0, y);
            ForRow(w, [=](int x) { row[x] = row[x] < 0 ? int16_t(0) : row[x]; });
        }
}

} // namespace demotile
} // namespace tavu_morvane
