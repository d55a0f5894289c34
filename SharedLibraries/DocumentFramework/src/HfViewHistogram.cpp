#include "HfViewHistogram.h"

HfViewHistogram::HfViewHistogram()
{
    m_histogramImage.SetDrawFlag(HfHistogramImage::drawOutline | HfHistogramImage::drawFill);
    m_histogramImage.AddHistogramType(xpHistogramType0, 255, 120, 120);
    m_histogramImage.AddHistogramType(xpHistogramType1, 120, 255, 120);
    m_histogramImage.AddHistogramType(xpHistogramType2, 120, 120, 255);
    m_histogramImage.AddHistogramType(xpHistogramType3, 120, 120, 120);
}

HfViewHistogram::~HfViewHistogram() = default;

void HfViewHistogram::Update(XpSharedPtr<HfNotification>)
{
}

long HfViewHistogram::CreateHistogramImage(long width, long height)
{
    return m_histogramImage.Create(width, height);
}

bool HfViewHistogram::IsValidHistogramImage() const
{
    return m_histogramImage.IsValid();
}

void HfViewHistogram::ClearHistogramImage()
{
    m_histogramImage.Clear();
}

HfPixmapCache* HfViewHistogram::GetPixmapCache()
{
    return m_histogramImage.IsValid() ? &m_histogramImage.GetPixmap() : nullptr;
}

void HfViewHistogram::DrawHistogramImage()
{
    m_histogramImage.Draw();
}

long HfViewHistogram::CalcHistogramForPixmapCache(const XpPixmapCache& pixmap)
{
    const long result = m_histogramImage.CalcHistogramForPixmapCache(pixmap);
    if (result == 0)
    {
        DrawHistogramImage();
    }
    return result;
}

bool HfViewHistogram::IsVisibleHistogramType(xpHistogramType type) const
{
    return m_histogramImage.IsVisibleHistogramType(type);
}

void HfViewHistogram::VisibleHistogramType(xpHistogramType type, bool visible)
{
    m_histogramImage.VisibleHistogramType(type, visible);
}

void HfViewHistogram::RaiseHistogramType(xpHistogramType type)
{
    m_histogramImage.RaiseHistogramType(type);
}

long HfViewHistogram::GetDrawFlag() const
{
    return m_histogramImage.GetDrawFlag();
}

void HfViewHistogram::SetDrawFlag(long flag)
{
    m_histogramImage.SetDrawFlag(flag);
}
