#pragma once

#include "HfHistogramImage.h"
#include "HfView.h"

// The document side of a histogram panel: the panel counts a display pixmap into the four
// histograms and has them drawn; notifications change nothing. Everything but Update forwards to the
// histogram image and runs on the panel's thread.
class HfViewHistogram : public HfView
{
public:
    ~HfViewHistogram() override;

    void Update(XpSharedPtr<HfNotification> notification) override;

    // The pixmap's code, 0 on success.
    long CreateHistogramImage(long width, long height);
    bool IsValidHistogramImage() const;
    void ClearHistogramImage();
    // Null until CreateHistogramImage succeeded.
    HfPixmapCache* GetPixmapCache();
    void DrawHistogramImage();
    // Redraws when the count succeeded; the count's code either way (xperrGeneric for a pixmap
    // without pixels, the previous picture then stays).
    long CalcHistogramForPixmapCache(const XpPixmapCache& pixmap);

    bool IsVisibleHistogramType(xpHistogramType type) const;
    void VisibleHistogramType(xpHistogramType type, bool visible);
    void RaiseHistogramType(xpHistogramType type);
    long GetDrawFlag() const;
    void SetDrawFlag(long flag);

protected:
    // Made as XfWhole<...>, which registers the view once it is whole.
    HfViewHistogram();

private:
    HfHistogramImage m_histogramImage;
};
