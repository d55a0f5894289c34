#ifndef MORVANE_NOISEREDUCTIONKERNELS_H
#define MORVANE_NOISEREDUCTIONKERNELS_H

#include <cmath>
#include <cstdint>

// Building blocks of the noise-reduction stage that exist in a plain and a fast form giving identical
// results: the band-split filter (plain loops, and SSE2 where the processor has it) and the exact
// division by a constant as a multiply and shifts.

namespace tavu_morvane
{

class Plane;

namespace nrkernels
{

// (int) of a double, truncating toward zero; saturates at the int limits instead of overflowing, NaN 0.
inline int TruncToInt(double v)
{
    if (std::isnan(v))
        return 0;
    if (v >= 2147483647.0)
        return 2147483647;
    if (v <= -2147483648.0)
        return -2147483647 - 1;
    return int(v);
}

// x / d for every 0 <= x < 2^32 and a fixed 1 <= d < 2^32, bit-identical to the truncating division:
// q = ((x * m >> 32) + x) >> k with 2^32 + m = ceil(2^(32 + k) / d), k = ceil(log2 d).
struct ExactDivider
{
    uint64_t m = 0;
    int k = 0;

    explicit ExactDivider(uint32_t d = 1)
    {
        k = 0;
        while (k < 32 && (uint64_t(1) << k) < d)
            ++k;
        const unsigned __int128 scale = (unsigned __int128)1 << (32 + k);
        const unsigned __int128 big = (scale + d - 1) / d;
        m = uint64_t(big - ((unsigned __int128)1 << 32));
    }
    uint32_t Divide(uint32_t x) const { return uint32_t((((uint64_t(x) * m) >> 32) + x) >> k); }
};

// One colour of the band-split filter.
struct BandSplitColour
{
    int const* lowThresh; // threshold by low-band level, 0..16383
    int const* blend;     // blend weight by local mean, 0..1024 (1/1024)
    int64_t ofsetclp;     // low band = raw + ofsetclp
    int highGain;         // 1/256
    int highLimit;
};

// The filter over columns -12..w+12 and rows -12..h+12 of tile coordinates (w, h: the tile's last
// column and row): low and high hold the band split from -20 to +20 around the tile, low in 0..32767.
struct BandSplitFilterArgs
{
    int w;
    int h;
    int colourAt[4]; // 0 red, 1 green, 2 blue by position code (u & 1) | ((v & 1) << 1)
    BandSplitColour colour[3];
    int const* divTable; // round(1024 / n), n = 0..25
    Plane const* low;
    Plane const* high;
    Plane* out;
};

void BandSplitFilterPlain(BandSplitFilterArgs const& a);
// Same results; the neighbour tests run eight samples at a time where SSE2 is available.
void BandSplitFilterFast(BandSplitFilterArgs const& a);

// The masked average of the chroma noise reduction at the red and blue positions (x + y + cfaFlag odd)
// of columns beginX - 8..endX + 8 and rows beginY - 8..endY + 8: the colour differences (diff) of the 5 x 5
// same-colour window whose difference and green estimate (green) lie within rbth and gmth of the centre's,
// averaged and added to the centre's green estimate, into out. Window positions more than 10 beyond the area
// take no part.
struct ChromaAverageArgs
{
    int beginX;
    int beginY;
    int endX;
    int endY;
    int cfaFlag;
    int rbth;
    int gmth;
    Plane const* green;
    Plane const* diff;
    Plane* out;
};

void ChromaAveragePlain(ChromaAverageArgs const& a);
// Same results; eight positions at a time where SSE2 is available.
void ChromaAverageFast(ChromaAverageArgs const& a);

} // namespace nrkernels
} // namespace tavu_morvane

#endif
