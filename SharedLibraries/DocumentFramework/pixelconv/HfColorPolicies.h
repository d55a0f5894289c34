#pragma once

#include <cstdint>
#include <type_traits>

#include "ColorSpace.h"
#include "HfPixelPolicies.h"
#include "XpPixmap.h"

// Work policies (the document's working space, for the gamut check) and Out policies (the
// destination's colour space and pixel format). None holds data; the tables are the engine's, filled
// once by ColorSpace::PrepareGammas before any conversion.

namespace hf_pixelconv
{

// Rows are destination channels, columns weigh linear red, green and blue; units of 1/8192.
typedef int32_t Matrix[3][3];

inline constexpr Matrix kWide65TosRGB = {{14308, -6822, 706}, {-1555, 10613, -867}, {-96, -740, 9028}};
inline constexpr Matrix kWide65TosYCC = {{14306, -6820, 707}, {-1555, 10614, -867}, {-96, -739, 9029}};
inline constexpr Matrix kWide65ToAdobe = {{9790, -1855, 258}, {-1555, 10613, -866}, {-157, -272, 8620}};
inline constexpr Matrix kWide65ToWide50 = {{7852, 245, 93}, {44, 8255, -108}, {-29, -20, 8242}};
// The gamut check's Adobe matrix is not the output's: three entries differ by one.
inline constexpr Matrix kWide65ToAdobeCheck = {{9789, -1855, 258}, {-1555, 10613, -867}, {-156, -272, 8620}};

[[gnu::always_inline]] inline int32_t Clamp(int32_t value, int32_t low, int32_t high)
{
    return value < low ? low : (value > high ? high : value);
}

// Linear values (16384 = 1.0) from the tone pipeline's indices, through the matrix to a 16-bit
// scale (65536 = 1.0), not yet limited.
[[gnu::always_inline]] inline void LineariseAndConvert(const Matrix& m, const HfToneValues& tone,
                                                       int32_t (&out)[3])
{
    const short* gamma = tavu_morvane::ColorSpace::gamma22 + 32768;
    const int32_t lr = gamma[tone.m_s[0]], lg = gamma[tone.m_s[1]], lb = gamma[tone.m_s[2]];
#pragma GCC unroll 3
    for (int c = 0; c < 3; ++c)
        out[c] = (m[c][0] * lr + m[c][1] * lg + m[c][2] * lb) >> 11;
}

// 8-bit check values of the working space: the 16-bit linear table and a shift by 13, unlike the
// output path.
[[gnu::always_inline]] inline void CheckThroughMatrix(const Matrix& m, const unsigned short* encode,
                                                      const int32_t (&t)[3], int32_t (&check)[3])
{
    const unsigned short* linear = tavu_morvane::ColorSpace::gamma2216;
    const int32_t lr = linear[t[0]], lg = linear[t[1]], lb = linear[t[2]];
#pragma GCC unroll 3
    for (int c = 0; c < 3; ++c)
        check[c] = encode[Clamp((m[c][0] * lr + m[c][1] * lg + m[c][2] * lb) >> 13, 0, 65535)] >> 8;
}

template <class Pixel>
[[gnu::always_inline]] inline void WriteRGB(Pixel& pixel, int32_t r, int32_t g, int32_t b)
{
    typedef typename Pixel::ComponentType Component;
    if constexpr (sizeof(Component) == 1)
        pixel.SetR(Component(r >> 8)).SetG(Component(g >> 8)).SetB(Component(b >> 8));
    else
        pixel.SetR(Component(r)).SetG(Component(g)).SetB(Component(b));
}

template <class Pixel>
[[gnu::always_inline]] inline void WriteEncodedRGB(const Matrix& m, const unsigned short* encode,
                                                   const HfToneValues& tone, Pixel& pixel)
{
    int32_t o[3];
    LineariseAndConvert(m, tone, o);
    WriteRGB(pixel, encode[Clamp(o[0], 0, 65535)], encode[Clamp(o[1], 0, 65535)],
             encode[Clamp(o[2], 0, 65535)]);
}

// The encoding mirrored through zero keeps negative values negative (extended-range YCC).
[[gnu::always_inline]] inline void EncodeSigned(const Matrix& m, const unsigned short* encode,
                                                const HfToneValues& tone, int32_t (&e)[3])
{
    int32_t o[3];
    LineariseAndConvert(m, tone, o);
#pragma GCC unroll 3
    for (int c = 0; c < 3; ++c)
    {
        const int32_t v = Clamp(o[c], -65535, 65535);
        e[c] = v >= 0 ? int32_t(encode[v]) : -int32_t(encode[-v]);
    }
}

template <class Pixel, bool Monochrome>
[[gnu::always_inline]] inline void WriteYCbCr(const Matrix& m, const unsigned short* encode,
                                              const HfToneValues& tone, Pixel& pixel)
{
    int32_t e[3];
    EncodeSigned(m, encode, tone, e);
    const int32_t y = Clamp((2449 * e[0] + 4809 * e[1] + 934 * e[2]) >> 21, 0, 255);
    if constexpr (Monochrome)
    {
        pixel.SetY(uint8_t(y)).SetCb(128).SetCr(128);
    }
    else
    {
        const int32_t cb = Clamp(((-1383 * e[0] - 2714 * e[1] + 4096 * e[2]) >> 21) + 128, 0, 255);
        const int32_t cr = Clamp(((4096 * e[0] - 3430 * e[1] - 666 * e[2]) >> 21) + 128, 0, 255);
        pixel.SetY(uint8_t(y)).SetCb(uint8_t(cb)).SetCr(uint8_t(cr));
    }
}

} // namespace hf_pixelconv

// ---- Work ----------------------------------------------------------------------------------------
// Check(tone, check): the tone pipeline's values to the working space's 8-bit check values.

class HfWide65RGBtosRGB_fixed
{
public:
    [[gnu::always_inline]] static void Check(const HfToneValues& tone, int32_t (&check)[3])
    {
        hf_pixelconv::CheckThroughMatrix(hf_pixelconv::kWide65TosRGB, tavu_morvane::ColorSpace::invSGamma16, tone.m_t,
                                         check);
    }
};

class HfWide65RGBtoAdobeRGB_fixed
{
public:
    [[gnu::always_inline]] static void Check(const HfToneValues& tone, int32_t (&check)[3])
    {
        hf_pixelconv::CheckThroughMatrix(hf_pixelconv::kWide65ToAdobeCheck,
                                         tavu_morvane::ColorSpace::invGamma2216, tone.m_t, check);
    }
};

// The engine's own space: no matrix. The values are not limited, so a channel past white on the
// direct path (256 and up) or below black after a rebuild (-1 and down) is not taken as clipped by
// the grey test, while the highlight and shadow patterns still see it.
class HfWide65RGBtoWide65RGB_fixed
{
public:
    [[gnu::always_inline]] static void Check(const HfToneValues& tone, int32_t (&check)[3])
    {
#pragma GCC unroll 3
        for (int c = 0; c < 3; ++c)
            check[c] = tone.m_w[c] >> 8;
    }
};

// Never paired with a checker (display caches of that working space check in Wide65), so it has no
// check conversion.
class HfWide65RGBtoWide50RGB_fixed
{
};

// ---- Out -----------------------------------------------------------------------------------------
// Write(tone, pixel): the destination pixel from the tone pipeline's values. Alpha is never written.

template <class Pixel>
class HfWide65RGBtosRGB
{
public:
    typedef Pixel PixelType;
    static constexpr bool kWrites = true;
    [[gnu::always_inline]] static void Write(const HfToneValues& tone, Pixel& pixel)
    {
        hf_pixelconv::WriteEncodedRGB(hf_pixelconv::kWide65TosRGB, tavu_morvane::ColorSpace::invSGamma16, tone, pixel);
    }
};

template <class Pixel>
class HfWide65RGBtoAdobeRGB
{
public:
    typedef Pixel PixelType;
    static constexpr bool kWrites = true;
    [[gnu::always_inline]] static void Write(const HfToneValues& tone, Pixel& pixel)
    {
        hf_pixelconv::WriteEncodedRGB(hf_pixelconv::kWide65ToAdobe, tavu_morvane::ColorSpace::invGamma2216, tone,
                                      pixel);
    }
};

template <class Pixel>
class HfWide65RGBtoWide50RGB
{
public:
    typedef Pixel PixelType;
    static constexpr bool kWrites = true;
    [[gnu::always_inline]] static void Write(const HfToneValues& tone, Pixel& pixel)
    {
        hf_pixelconv::WriteEncodedRGB(hf_pixelconv::kWide65ToWide50, tavu_morvane::ColorSpace::invGamma2216, tone,
                                      pixel);
    }
};

// The display space is the working space: the tone-mapped values' high bytes.
template <class Pixel>
class HfWide65RGBtoWide65RGB
{
public:
    typedef Pixel PixelType;
    static constexpr bool kWrites = true;
    [[gnu::always_inline]] static void Write(const HfToneValues& tone, Pixel& pixel)
    {
        pixel.SetR(uint8_t(tone.m_t[0] >> 8)).SetG(uint8_t(tone.m_t[1] >> 8)).SetB(uint8_t(tone.m_t[2] >> 8));
    }
};

template <class Pixel>
class HfWide65RGBtosYCC
{
public:
    typedef Pixel PixelType;
    static constexpr bool kWrites = true;
    [[gnu::always_inline]] static void Write(const HfToneValues& tone, Pixel& pixel)
    {
        hf_pixelconv::WriteYCbCr<Pixel, false>(hf_pixelconv::kWide65TosYCC, tavu_morvane::ColorSpace::invSGamma16,
                                               tone, pixel);
    }
};

template <class Pixel>
class HfWide65RGBtoAdobeYCC
{
public:
    typedef Pixel PixelType;
    static constexpr bool kWrites = true;
    [[gnu::always_inline]] static void Write(const HfToneValues& tone, Pixel& pixel)
    {
        hf_pixelconv::WriteYCbCr<Pixel, false>(hf_pixelconv::kWide65ToAdobe, tavu_morvane::ColorSpace::invGamma2216,
                                               tone, pixel);
    }
};

template <class Pixel>
class HfWide65RGBtoWide50YCC
{
public:
    typedef Pixel PixelType;
    static constexpr bool kWrites = true;
    [[gnu::always_inline]] static void Write(const HfToneValues& tone, Pixel& pixel)
    {
        hf_pixelconv::WriteYCbCr<Pixel, false>(hf_pixelconv::kWide65ToWide50,
                                               tavu_morvane::ColorSpace::invGamma2216, tone, pixel);
    }
};

template <class Pixel>
class HfWide65RGBtosBW
{
public:
    typedef Pixel PixelType;
    static constexpr bool kWrites = true;
    [[gnu::always_inline]] static void Write(const HfToneValues& tone, Pixel& pixel)
    {
        hf_pixelconv::WriteYCbCr<Pixel, true>(hf_pixelconv::kWide65TosYCC, tavu_morvane::ColorSpace::invSGamma16,
                                              tone, pixel);
    }
};

template <class Pixel>
class HfWide65RGBtoAdobeBW
{
public:
    typedef Pixel PixelType;
    static constexpr bool kWrites = true;
    [[gnu::always_inline]] static void Write(const HfToneValues& tone, Pixel& pixel)
    {
        hf_pixelconv::WriteYCbCr<Pixel, true>(hf_pixelconv::kWide65ToAdobe, tavu_morvane::ColorSpace::invGamma2216,
                                              tone, pixel);
    }
};

template <class Pixel>
class HfWide65RGBtoWide50BW
{
public:
    typedef Pixel PixelType;
    static constexpr bool kWrites = true;
    [[gnu::always_inline]] static void Write(const HfToneValues& tone, Pixel& pixel)
    {
        hf_pixelconv::WriteYCbCr<Pixel, true>(hf_pixelconv::kWide65ToWide50, tavu_morvane::ColorSpace::invGamma2216,
                                              tone, pixel);
    }
};

// Writes nothing: the pass only counts histograms.
template <class Pixel>
class HfNoOutput
{
public:
    typedef Pixel PixelType;
    static constexpr bool kWrites = false;
    static void Write(const HfToneValues&, Pixel&) {}
};
