#pragma once

#include <atomic>
#include <mutex>

#include "HfHistogramImage.h"
#include "HfView.h"

// The document side of a histogram panel: the panel counts a display pixmap into the four
// histograms and has them drawn; in the browser notifications change nothing. Everything but Update
// forwards to the histogram image and runs on the panel's thread.
//
// In the converter Update keeps the picture in step with the active document on the dispatch thread:
// the whole main image's histograms, or those of the selected area of either pane.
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

    // The picture shows a selected area's histograms, not the whole image's.
    bool IsSelectedArea() const { return m_isSelectedArea.load(); }

protected:
    // Made as XfWhole<...>, which registers the view once it is whole.
    HfViewHistogram();

private:
    void updateConverter(const XpSharedPtr<HfNotification>& notification);
    // Callers hold m_imageLock.
    void drawFromSource();

    HfHistogramImage m_histogramImage;
    std::atomic<bool> m_isSelectedArea{false};
    // The picture is drawn on the dispatch thread and read and set up by the panel.
    mutable std::recursive_mutex m_imageLock;
};
