/*
 * Prepares a pixel converter's histogram, tone and shading policies from an image and hands the
 * counts back. The converter's constructor runs each Initialize before the first pixel, so the
 * pixel loop reads tables and shading held by the pass itself. Counts stay in the policy until
 * Flush merges them into the image.
 */
#include "HfPixelPolicies.h"

#include "HfImage.h"

namespace
{

// Stands in for a curve that yields no table (too few points, no memory): the identity.
const std::shared_ptr<const uint16_t[]>& IdentityTable()
{
    // Built once, on first use, even when several workers arrive together; later callers share the
    // same 128 KiB table.
    static const std::shared_ptr<const uint16_t[]> table = []
    {
        std::shared_ptr<uint16_t[]> t(new uint16_t[65536]);
        for (uint32_t i = 0; i < 65536; ++i)
            t[i] = uint16_t(i);
        return std::shared_ptr<const uint16_t[]>(t);
    }();
    return table;
}

} // namespace

void HfPixelHistogram::Initialize(HfImage& image)
{
    m_image = &image;
}

void HfPixelHistogram::Flush()
{
    if (m_image == nullptr)
        return;
    m_image->AddHistograms(m_counts);
    // Zeroed so that a second Flush adds nothing twice.
    for (XpHistogram& counts : m_counts)
        counts.Clear();
}

void HfPixelSelectedAreaHistogram::Initialize(HfImage& image)
{
    m_image = &image;
    image.ClearSelectedAreaHistogram();
}

void HfPixelSelectedAreaHistogram::Flush()
{
    if (m_image == nullptr)
        return;
    m_image->AddSelectedAreaHistograms(m_counts);
    for (XpHistogram& counts : m_counts)
        counts.Clear();
}

void HfPixelToneCurve::Initialize(HfImage& image)
{
    HfDevelopmentParameters& parameters = image.GetDevelopmentParameters();
    for (int t = 0; t < 4; ++t)
    {
        XpToneCurve* curve = parameters.GetToneCurve(xpToneCurveType(t));
        std::shared_ptr<const uint16_t[]> table;
        if (curve != nullptr)
            table = curve->ShareToneCurveTable16bit(65536);
        m_owners[t] = table ? std::move(table) : IdentityTable();
        // The raw pointer spares the pixel loop the shared_ptr; it stays valid only while
        // m_owners[t] holds the table.
        m_tables[t] = m_owners[t].get();
    }
}

void HfShadingCorrection::Initialize(HfImage& image)
{
    m_correction = image.GetDevelopmentParameters().CopyShading();
    long radius = 0, strength = 0, peripheral = 0;
    m_correction.GetParam(radius, strength, peripheral);
    // The radius alone does not switch the correction on.
    m_off = strength == 0 && peripheral == 0;
}
