#pragma once

#include <algorithm>
#include <cstdint>

#include "HfColorPolicies.h"
#include "HfPixelOobChecker.h"
#include "HfPixelPolicies.h"

class HfImage;

// The per-pixel pipeline of one tile: tone and histograms, output encoding, gamut marks. Built on the
// stack of each Convert; the policies decide at compile time which steps exist. Work is evaluated only
// when Oob checks.
template <class Work, class Out, class Hist, class Tone, class Oob, class InternalOutput>
class HfPixelConverter
{
public:
    typedef typename Out::PixelType PixelType;

    HfPixelConverter(HfImage& image, long flags) : m_oob(flags)
    {
        m_hist.Initialize(image);
        m_tone.Initialize(image);
        m_shading.Initialize(image);
    }

    // Tone-maps one source pixel (14-bit scale, 16384 = 1.0) under the shading gain and counts it.
    // Inlined with the rest of the chain into the pixel loop: a call per pixel and step costs more
    // than the step.
    [[gnu::always_inline]] HfToneValues ToneMap(int32_t r, int32_t g, int32_t b, double gain);

    // The whole chain for one source pixel into `pixel`.
    [[gnu::always_inline]] void ConvertPixel(int32_t r, int32_t g, int32_t b, double gain, PixelType& pixel)
    {
        const HfToneValues tone = ToneMap(r, g, b, gain);
        Out::Write(tone, pixel);
        if constexpr (Oob::kChecks)
        {
            int32_t check[3];
            Work::Check(tone, check);
            m_oob.Mark(check, pixel);
        }
    }

    // Adds the counts of the pass to the image's histograms; once, after the pass.
    void FlushHistograms() { m_hist.Flush(); }

    Hist m_hist;
    Tone m_tone;
    HfShadingCorrection m_shading;
    Oob m_oob;
    InternalOutput m_internalOutput;
};

template <class Work, class Out, class Hist, class Tone, class Oob, class InternalOutput>
[[gnu::always_inline]] inline HfToneValues
HfPixelConverter<Work, Out, Hist, Tone, Oob, InternalOutput>::ToneMap(int32_t r, int32_t g, int32_t b,
                                                                      double gain)
{
    using hf_pixelconv::Clamp;
    HfToneValues v;
    // The weights sum to 8192; >> 11 instead of >> 13 takes the 14-bit input to the 16-bit scale.
    int32_t y = (2449 * r + 4809 * g + 934 * b) >> 11;

    if constexpr (Tone::kStraight)
    {
        if (gain == 1.0)
        {
            // Direct path: no shading, no chroma; S keeps levels above white.
            v.m_w[0] = 4 * r;
            v.m_w[1] = 4 * g;
            v.m_w[2] = 4 * b;
            v.m_t[0] = Clamp(v.m_w[0], 0, 65535);
            v.m_t[1] = Clamp(v.m_w[1], 0, 65535);
            v.m_t[2] = Clamp(v.m_w[2], 0, 65535);
            v.m_s[0] = r;
            v.m_s[1] = g;
            v.m_s[2] = b;
            m_hist.Count(uint32_t(v.m_t[0] >> 8), uint32_t(v.m_t[1] >> 8), uint32_t(v.m_t[2] >> 8),
                         uint32_t(Clamp(y >> 8, 0, 255)));
            return v;
        }
    }

    // White level k: chroma at white is scaled by 2^-(13 - k) instead of 2^-11.
    int32_t k = 0;
    bool dividedToWhite = false;
    if (gain != 0.0)
    {
        double d = double(y) / gain;
        if (d > 400000.0)
            k = -1;
        else if (d > 200000.0)
            k = 0;
        else if (d > 100000.0)
            k = 1;
        if (d > 65535.0)
        {
            y = 65535;
            dividedToWhite = true;
        }
        else
        {
            // Also catches a gain that is not a number; never reached by 32-bit luminances otherwise.
            if (!(d > -2147483648.0))
                d = -2147483648.0;
            y = int32_t(d);
        }
    }

    int32_t l;
    bool white;
    if constexpr (Tone::kStraight)
    {
        l = y;
        // Past white through the division, y is already 65535.
        white = dividedToWhite || l == 65535;
    }
    else
    {
        l = m_tone.m_tables[3][Clamp(y, 0, 65535)];
        white = l == 65535;
    }

    // Chroma from the samples as read, never from the shaded luminance.
    int32_t cb = 4096 * b - 2714 * g - 1383 * r;
    int32_t cr = 4096 * r - 3430 * g - 666 * b;
    const int32_t shift = white ? 13 - k : 11;
    cb >>= shift;
    cr >>= shift;

    // 64-bit sums: extreme samples would overflow 32 bits; results inside the range are unchanged.
    const int64_t l13 = int64_t(8192) * l;
    const int64_t sums[3] = {
        (l13 + int64_t(11485) * cr) >> 13,
        (l13 - int64_t(2819) * cb - int64_t(5850) * cr) >> 13,
        (l13 + int64_t(14516) * cb + cr) >> 13,
    };

    // Unrolled here and in the policies' channel loops, the values stay in registers from the tone
    // pipeline to the pixel instead of going through arrays on the stack.
#pragma GCC unroll 3
    for (int c = 0; c < 3; ++c)
    {
        const int32_t rgb = int32_t(std::clamp<int64_t>(sums[c], 0, 65535));
        if constexpr (Tone::kStraight)
        {
            // Only the upper limit belongs to the rebuild; the gamut check sees rounding below black.
            v.m_w[c] = int32_t(std::clamp<int64_t>(sums[c], INT32_MIN, 65535));
            v.m_t[c] = rgb;
        }
        else
        {
            v.m_t[c] = m_tone.m_tables[c][rgb];
            v.m_w[c] = v.m_t[c];
        }
        v.m_s[c] = v.m_t[c] >> 2;
    }
    m_hist.Count(uint32_t(v.m_t[0] >> 8), uint32_t(v.m_t[1] >> 8), uint32_t(v.m_t[2] >> 8),
                 uint32_t(Clamp(l >> 8, 0, 255)));
    return v;
}

// The single-value read-out converters of the pixel information, one per working colour space (sRGB,
// Adobe RGB, wide-gamut D50); used without a tile converter.
typedef HfPixelConverter<HfWide65RGBtosRGB_fixed, HfWide65RGBtosRGB<XpPixelRGB<unsigned short> >, HfPixelNoHistogram,
                         HfPixelToneCurve, HfPixelOobCheckerNoCheck<XpPixelRGB<unsigned short> >, HfInternalOutputValue>
    HfSingleValueConverterSRGB;
typedef HfPixelConverter<HfWide65RGBtoAdobeRGB_fixed, HfWide65RGBtoAdobeRGB<XpPixelRGB<unsigned short> >,
                         HfPixelNoHistogram, HfPixelToneCurve, HfPixelOobCheckerNoCheck<XpPixelRGB<unsigned short> >,
                         HfInternalOutputValue>
    HfSingleValueConverterAdobeRGB;
typedef HfPixelConverter<HfWide65RGBtoWide50RGB_fixed, HfWide65RGBtoWide50RGB<XpPixelRGB<unsigned short> >,
                         HfPixelNoHistogram, HfPixelToneCurve, HfPixelOobCheckerNoCheck<XpPixelRGB<unsigned short> >,
                         HfInternalOutputValue>
    HfSingleValueConverterWide50RGB;
