#pragma once

#include <cstdint>

// Gamut flag bits: the view settings' out-of-gamut check flags.
enum : long
{
    hfOobShadowClipping = 1,
    hfOobHighlightClipping = 2,
    hfOobOutOfGamut = 4,
};

enum hfOobMark : int32_t
{
    hfOobMarkNone = 0,
    hfOobMarkHighlight = 1, // magenta
    hfOobMarkShadow = 2,    // yellow
    hfOobMarkGrey = 3,      // outside the working space
};

// The mark three 8-bit check values of the working space call for under `flags`. At most one mark
// applies: highlights need every value at 250 or more, shadows every value at 5 or less.
[[gnu::always_inline]] inline hfOobMark HfJudgeOobMark(long flags, int32_t red, int32_t green, int32_t blue)
{
    const int32_t high = red > green ? (red > blue ? red : blue) : (green > blue ? green : blue);
    const int32_t low = red < green ? (red < blue ? red : blue) : (green < blue ? green : blue);
    const int32_t middle = red + green + blue - high - low;
    const bool highlight = middle >= 254 && low >= 250;
    const bool shadow = middle <= 1 && high <= 5;
    if ((flags & hfOobHighlightClipping) != 0 && highlight)
        return hfOobMarkHighlight;
    if ((flags & hfOobShadowClipping) != 0 && shadow)
        return hfOobMarkShadow;
    if ((flags & hfOobOutOfGamut) != 0)
    {
        // A clipped pixel is not also out of gamut, even when its clipping bit is off. Equality, not
        // the extremes: values past 255 or below 0 (the working space's own check) are not clipped.
        if (red == 255 || green == 255 || blue == 255)
            return highlight ? hfOobMarkNone : hfOobMarkGrey;
        if (red == 0 || green == 0 || blue == 0)
            return shadow ? hfOobMarkNone : hfOobMarkGrey;
    }
    return hfOobMarkNone;
}

// Marks a display pixel (RGBA, alpha untouched) from the check values of its Work policy.
template <class Pixel>
class HfPixelOobChecker
{
public:
    static constexpr bool kChecks = true;

    explicit HfPixelOobChecker(long flags) : m_flags(flags) {}

    [[gnu::always_inline]] void Mark(const int32_t (&check)[3], Pixel& pixel) const
    {
        switch (HfJudgeOobMark(m_flags, check[0], check[1], check[2]))
        {
        case hfOobMarkHighlight:
            pixel.SetR(255).SetG(0).SetB(255);
            break;
        case hfOobMarkShadow:
            pixel.SetR(255).SetG(255).SetB(0);
            break;
        case hfOobMarkGrey:
            pixel.SetR(128).SetG(128).SetB(128);
            break;
        case hfOobMarkNone:
            break;
        }
    }

    long m_flags;
};

template <class Pixel>
class HfPixelOobCheckerNoCheck
{
public:
    static constexpr bool kChecks = false;

    explicit HfPixelOobCheckerNoCheck(long) {}

    void Mark(const int32_t (&)[3], Pixel&) const {}
};
