#include "Plane.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace tavu_morvane
{

namespace
{

int const kIntermMargin = 8;

// Integer taps in 1/65536 of one output whose centre lies at fc in source units, zeros trimmed at both
// ends; the list reads source samples first .. first + count - 1.
struct EnlargeTaps
{
    int first;
    int count;
    int tap[8];
};

EnlargeTaps MakeTaps(double fc)
{
    EnlargeTaps taps{};
    const int ob = int(std::floor(fc - 2.0));
    const int oe = int(std::ceil(fc + 2.0));
    const int length = std::min(oe - ob + 1, 8);
    int raw[8] = {};
    for (int i = 0; i < length; ++i)
    {
        const double d = std::fabs((ob + i) + 0.5 - fc);
        double w = 0.0;
        if (d < 0.005)
            w = 1.0;
        else if (d < 2.0)
        {
            const double a = std::numbers::pi * d;
            const double b = (std::numbers::pi / 2.0) * d;
            w = (std::sin(b) / b) * (std::sin(a) / a);
        }
        raw[i] = int(std::floor(w * 65536.0 + 0.5));
    }
    int begin = 0;
    int end = length;
    while (begin < end && raw[begin] == 0)
        ++begin;
    while (end > begin && raw[end - 1] == 0)
        --end;
    taps.first = ob + begin;
    taps.count = end - begin;
    for (int i = 0; i < taps.count; ++i)
        taps.tap[i] = raw[begin + i];
    return taps;
}

// Negative sums give 0; there is no upper clamp and the sample keeps the low 16 bits.
short TapOutput(int64_t acc)
{
    return acc < 0 ? short(0) : short(acc >> 16);
}

// floor or ceil of a scaled coordinate, limited to [lo, hi] before it becomes an int.
int ScaledIndex(double v, double lo, double hi)
{
    return int(std::clamp(v, lo, hi));
}

} // namespace

error_t Plane::Enlarge(Plane* src, Plane* dst, int bx0, int by0, int ex0, int ey0)
{
    // Without an array there is no area to read or write.
    if (src == nullptr || dst == nullptr || !src->IsValid() || !dst->IsValid())
        return ErrorInit;
    const double magW = double(dst->_width) / double(src->_width);
    const double magH = double(dst->_height) / double(src->_height);
    try
    {
        Plane interm;
        if (interm.Init(dst->_width, src->_height, kIntermMargin) != ErrorNone)
            return ErrorMemory;

        // Written area: the rectangle's cover, kept inside the destination's image and margin (and the
        // intermediate plane's, whose columns are the destination's).
        const int colMargin = std::min(dst->_margin, kIntermMargin);
        const int rowMargin = dst->_margin;
        const double colLo = -colMargin;
        const double colHi = dst->_width - 1 + colMargin;
        const double rowLo = -rowMargin;
        const double rowHi = dst->_height - 1 + rowMargin;
        const int bx = ScaledIndex(std::floor(bx0 * magW), colLo, colHi + 1);
        const int by = ScaledIndex(std::floor(by0 * magH), rowLo, rowHi + 1);
        const int ex = ScaledIndex(std::ceil(ex0 * magW), colLo - 1, colHi);
        const int ey = ScaledIndex(std::ceil(ey0 * magH), rowLo - 1, rowHi);
        if (bx > ex || by > ey)
            return ErrorNone;

        // Source taps are limited to the allocated area, so a narrow margin repeats its outermost sample.
        const int srcLeft = -src->_margin;
        const int srcRight = src->_width + src->_margin - 1;
        const int srcTop = -src->_margin;
        const int srcBottom = src->_height + src->_margin - 1;
        const int intermTop = -kIntermMargin;
        const int intermBottom = src->_height + kIntermMargin - 1;

        // Vertical taps first: they decide the band of intermediate rows the horizontal pass must fill.
        const double magV = double(dst->_height) / double(interm._height);
        std::vector<EnlargeTaps> rowTaps(size_t(ey - by + 1));
        int bandTop = intermBottom + 1;
        int bandBottom = intermTop - 1;
        for (int y = by; y <= ey; ++y)
        {
            EnlargeTaps& taps = rowTaps[size_t(y - by)];
            taps = MakeTaps((0.5 + y) / magV);
            if (taps.count == 0)
                continue;
            bandTop = std::min(bandTop, std::clamp(taps.first, intermTop, intermBottom));
            bandBottom =
                std::max(bandBottom, std::clamp(taps.first + taps.count - 1, intermTop, intermBottom));
        }

        const double magX = (1.0 / src->_width) * interm._width;
        for (int x = bx; x <= ex; ++x)
        {
            const EnlargeTaps taps = MakeTaps((0.5 + x) / magX);
            for (int y = bandTop; y <= bandBottom; ++y)
            {
                short const* row = src->GetAddress(0, std::clamp(y, srcTop, srcBottom));
                int64_t acc = 0;
                for (int l = 0; l < taps.count; ++l)
                    acc += int64_t(row[std::clamp(taps.first + l, srcLeft, srcRight)]) * taps.tap[l];
                interm.SetPixel(x, y, taps.count == 0 ? short(0) : TapOutput(acc));
            }
        }

        for (int y = by; y <= ey; ++y)
        {
            const EnlargeTaps& taps = rowTaps[size_t(y - by)];
            short* out = dst->GetAddress(0, y);
            for (int x = bx; x <= ex; ++x)
            {
                int64_t acc = 0;
                for (int l = 0; l < taps.count; ++l)
                    acc += int64_t(interm.GetPixel(x, std::clamp(taps.first + l, intermTop, intermBottom))) *
                           taps.tap[l];
                out[x] = taps.count == 0 ? short(0) : TapOutput(acc);
            }
        }
    }
    catch (...)
    {
        return ErrorMemory;
    }
    return ErrorNone;
}

} // namespace tavu_morvane
