#pragma once

#include <cstdint>
#include <memory>

#include "XpHistogram.h"
#include "XpShadingCorrection.h"

class HfImage;

// What the tone pipeline hands to the output and the gamut check, per channel red, green, blue:
// m_t the tone-mapped value (0..65535), m_s the index into the linearising table (T >> 2, or the
// sample itself on the direct path, -32768..32767) and m_w the tone-mapped value before its lower
// limit (4 x sample on the direct path, at most 65535 after a rebuild, possibly negative), which the
// working space's own gamut check reads.
struct HfToneValues
{
    int32_t m_t[3];
    int32_t m_s[3];
    int32_t m_w[3] = {};
};

// ---- Hist ----------------------------------------------------------------------------------------
//
// Workers converting tiles of one image at once must give the counts of a serial run: a pass counts
// into its own classes and Flush adds them to the image's under the image's histogram lock.

class HfPixelHistogram
{
public:
    static constexpr bool kCounts = true;

    void Initialize(HfImage& image);
    // Classes 0..255: red, green, blue, luminance.
    [[gnu::always_inline]] void Count(uint32_t red, uint32_t green, uint32_t blue, uint32_t luminance)
    {
        m_counts[0].Increment(red);
        m_counts[1].Increment(green);
        m_counts[2].Increment(blue);
        m_counts[3].Increment(luminance);
    }
    // Adds what was counted since the last flush to the image's histograms.
    void Flush();

protected:
    HfImage* m_image = nullptr;
    XpHistogram m_counts[xpHistogramTypeCount];
};

// Counts like HfPixelHistogram into the image's selected-area histograms, which every set-up clears.
class HfPixelSelectedAreaHistogram : public HfPixelHistogram
{
public:
    void Initialize(HfImage& image);
    void Flush();
};

class HfPixelNoHistogram
{
public:
    static constexpr bool kCounts = false;

    void Initialize(HfImage&) {}
    void Count(uint32_t, uint32_t, uint32_t, uint32_t) {}
    void Flush() {}
};

// ---- Tone ----------------------------------------------------------------------------------------

// The four 65536-entry tables, indexed by xpToneCurveType (0 R, 1 G, 2 B, 3 Y). A curve edited while
// the pass runs builds new tables; the ones held here stay whole until the pass lets them go.
class HfPixelToneCurve
{
public:
    static constexpr bool kStraight = false;

    void Initialize(HfImage& image);

    const uint16_t* m_tables[4] = {};

private:
    std::shared_ptr<const uint16_t[]> m_owners[4];
};

// All four curves are the identity: no tables.
class HfPixelToneCurveIsStraight
{
public:
    static constexpr bool kStraight = true;

    void Initialize(HfImage&) {}
};

// ---- Shading -------------------------------------------------------------------------------------

// The peripheral-illumination correction of the image's development parameters, copied at set-up so
// that a change of the settings during the pass cannot tear it.
class HfShadingCorrection
{
public:
    void Initialize(HfImage& image);
    bool IsOff() const { return m_off; }
    // Exactly 1.0 where the correction is off.
    double GetShadingRate(int width, int height, int x, int y)
    {
        return m_off ? 1.0 : m_correction.GetShadingRate(width, height, x, y);
    }

private:
    XpShadingCorrection m_correction;
    // Saves the per-pixel call when the correction is off: its answer is then 1.0 everywhere.
    bool m_off = true;
};

// ---- InternalOutput ------------------------------------------------------------------------------

// Marks the single-value read-out converters.
class HfInternalOutputValue
{
public:
    long m_value = 0;
};

class HfInternalOutputNoValue
{
};
