/*
 * Keeps a histogram picture in step with the active document of the converter. Update turns
 * notifications into a source for m_histogramImage, either the whole main image or a selection,
 * redraws through drawFromSource and calls UpdateUI once the image lock is released. After
 * construction m_histogramImage is used only under m_imageLock, and drawFromSource takes the
 * document's read lock inside it, so code that needs both must keep that order. The remaining
 * methods give callers locked access to the same image.
 */
#include "HfViewHistogram.h"

#include "HfDocument.h"
#include "HfDocumentManager.h"
#include "HfImage.h"
#include "HfNotificationCodes.h"
#include "HfObject.h"
#include "HfPixmap.h"
#include "HfProgramKind.h"

namespace
{

using Guard = std::lock_guard<std::recursive_mutex>;

// The default value means that neither pane has a selection, with the main image as the source.
struct Source
{
    bool selected = false;
    hfImageType imageType = hfImageTypeMain;
};

// The pane whose selection the picture shows: the main pane's first, else the second's.
Source selectionOf(HfDocument& document)
{
    // The selection is copied under the read lock, so both tests below see the same state even if
    // the document changes meanwhile.
    document.ReadLock();
    const HfImageSelection selection = *document.GetImageSelection();
    document.ReadUnlock();
    if (selection.IsSelected(hfImageTypeMain))
        return {true, hfImageTypeMain};
    if (selection.IsSelected(hfImageTypeDualPreview))
        return {true, hfImageTypeDualPreview};
    return {};
}

// Every tile of the main image's smallest level is converted.
bool smallestLevelComplete(HfDocument& document)
{
    // The tile check stays inside the read lock along with the lookup. A missing image or pixmap
    // counts as not complete.
    document.ReadLock();
    const HfImage* image = document.GetImage(hfImageTypeMain);
    const XpSharedPtr<HfPixmap> pixmap =
        image != nullptr ? image->GetRendererPixmap(hfImageResolutionIcon) : XpSharedPtr<HfPixmap>();
    const bool complete = pixmap && pixmap->GetTileArray().IsValid();
    document.ReadUnlock();
    return complete;
}

} // namespace

HfViewHistogram::HfViewHistogram()
{
    m_histogramImage.SetDrawFlag(HfHistogramImage::drawOutline | HfHistogramImage::drawFill);
    m_histogramImage.AddHistogramType(xpHistogramType0, 255, 120, 120);
    m_histogramImage.AddHistogramType(xpHistogramType1, 120, 255, 120);
    m_histogramImage.AddHistogramType(xpHistogramType2, 120, 120, 255);
    m_histogramImage.AddHistogramType(xpHistogramType3, 120, 120, 120);
}

HfViewHistogram::~HfViewHistogram() = default;

// In other programs, and for a null notification, nothing happens here.
void HfViewHistogram::Update(XpSharedPtr<HfNotification> notification)
{
    if (HfGetProgramKind() == HfProgramKind::Converter && notification)
    {
        updateConverter(notification);
    }
}

// Each case settles the source first, then sets and draws it under m_imageLock. Cases that change
// nothing return before UpdateUI, which avoids needless repaints.
void HfViewHistogram::updateConverter(const XpSharedPtr<HfNotification>& notification)
{
    const XpSharedPtr<HfDocument> about = notification->GetDocument();
    if (!about)
    {
        return;
    }
    switch (notification->GetId())
    {
    case hfNotifyDocumentLoaded:
    {
        HfDocumentManager* documents = HfGetDocumentManager();
        // Documents can load without being the active one; they must not take over the histogram.
        if (documents == nullptr || documents->GetActiveDocument().get() != about.get())
        {
            return;
        }
        // Has to come before drawFromSource, which draws nothing while the view has no document.
        SetDocument(about);
        const Source source = selectionOf(*about);
        {
            Guard guard(m_imageLock);
            m_histogramImage.SetSource(about, source.imageType, source.selected);
            // Remembers whether the picture shows a selection, so that later conversion progress
            // does not draw the whole image over it.
            m_isSelectedArea.store(source.selected);
            drawFromSource();
        }
        UpdateUI();
        notification->Apply(true);
        return;
    }
    case hfNotifyDocumentClosed:
        if (about.get() != GetDocument().get())
        {
            return;
        }
        {
            Guard guard(m_imageLock);
            // Removes the image's link to the closing document before the view gives up its own
            // below.
            m_histogramImage.SetSource(XpSharedPtr<HfDocument>(), hfImageTypeMain, false);
            if (m_histogramImage.IsValid())
            {
                m_histogramImage.Clear();
            }
        }
        // Kept, the closed document would hold its pixmaps and its tab's summary (with a converted
        // temporary file) until another tab loads.
        SetDocument(XpSharedPtr<HfDocument>());
        UpdateUI();
        notification->Apply(true);
        return;
    case hfNotifyConversionProgress:
    {
        // The cast gives null both for a missing object and for one of another type, and the test
        // below handles the two alike.
        const auto* update = dynamic_cast<const HfUpdateRect*>(notification->GetObject().get());
        // Redraws only when the smallest level has been converted completely and no selection is
        // shown. The completeness test stands last because it takes the document lock, and the
        // cheaper tests rule out most calls: progress on a larger level already stops at the
        // resolution.
        if (notification->GetNotificationType() != xfNotificationTypeInternal || update == nullptr ||
            update->m_resolution != hfImageResolutionIcon || !about->IsValid() || m_isSelectedArea.load() ||
            !smallestLevelComplete(*about))
        {
            return;
        }
        {
            Guard guard(m_imageLock);
            m_histogramImage.SetSource(about, hfImageTypeMain, false);
            drawFromSource();
        }
        UpdateUI();
        return;
    }
    case hfNotifySelectionChanged:
        // While a selection exists its histogram comes with the partial histogram's commit.
        if (selectionOf(*about).selected)
        {
            return;
        }
        {
            Guard guard(m_imageLock);
            m_histogramImage.SetSource(about, hfImageTypeMain, false);
            drawFromSource();
            // With the flag cleared, conversion progress may redraw the whole image again.
            m_isSelectedArea.store(false);
        }
        UpdateUI();
        return;
    case hfNotifyPartialHistogramComplete:
    {
        const Source source = selectionOf(*about);
        // The selection may be gone by the time its histogram is ready; the result is then
        // dropped, since hfNotifySelectionChanged draws the whole image.
        if (!source.selected)
        {
            return;
        }
        {
            Guard guard(m_imageLock);
            m_histogramImage.SetSource(about, source.imageType, true);
            drawFromSource();
            m_isSelectedArea.store(true);
        }
        UpdateUI();
        return;
    }
    default:
        return;
    }
}

// Call it with m_imageLock held, as it does not take the lock itself. It does nothing until the
// view has a document and the image has been created. The document's read lock covers the whole
// Draw, so the source cannot change halfway.
void HfViewHistogram::drawFromSource()
{
    const XpSharedPtr<HfDocument> document = GetDocument();
    if (!document || !m_histogramImage.IsValid())
    {
        return;
    }
    document->ReadLock();
    m_histogramImage.Draw();
    document->ReadUnlock();
}

long HfViewHistogram::CreateHistogramImage(long width, long height)
{
    Guard guard(m_imageLock);
    return m_histogramImage.Create(width, height);
}

bool HfViewHistogram::IsValidHistogramImage() const
{
    Guard guard(m_imageLock);
    return m_histogramImage.IsValid();
}

void HfViewHistogram::ClearHistogramImage()
{
    Guard guard(m_imageLock);
    m_histogramImage.Clear();
}

// Null until a histogram image has been created, so callers must test the result.
HfPixmapCache* HfViewHistogram::GetPixmapCache()
{
    Guard guard(m_imageLock);
    return m_histogramImage.IsValid() ? &m_histogramImage.GetPixmap() : nullptr;
}

void HfViewHistogram::DrawHistogramImage()
{
    Guard guard(m_imageLock);
    m_histogramImage.Draw();
}

// Calculates from the given pixmap instead of the document and redraws only on success; after an
// error no redraw follows.
long HfViewHistogram::CalcHistogramForPixmapCache(const XpPixmapCache& pixmap)
{
    Guard guard(m_imageLock);
    const long result = m_histogramImage.CalcHistogramForPixmapCache(pixmap);
    if (result == 0)
    {
        // Locks m_imageLock a second time on the same thread, which works only because the mutex
        // is recursive.
        DrawHistogramImage();
    }
    return result;
}

bool HfViewHistogram::IsVisibleHistogramType(xpHistogramType type) const
{
    Guard guard(m_imageLock);
    return m_histogramImage.IsVisibleHistogramType(type);
}

// Makes no draw call of its own; DrawHistogramImage is a separate step, and the same goes for
// RaiseHistogramType and SetDrawFlag.
void HfViewHistogram::VisibleHistogramType(xpHistogramType type, bool visible)
{
    Guard guard(m_imageLock);
    m_histogramImage.VisibleHistogramType(type, visible);
}

void HfViewHistogram::RaiseHistogramType(xpHistogramType type)
{
    Guard guard(m_imageLock);
    m_histogramImage.RaiseHistogramType(type);
}

long HfViewHistogram::GetDrawFlag() const
{
    Guard guard(m_imageLock);
    return m_histogramImage.GetDrawFlag();
}

void HfViewHistogram::SetDrawFlag(long flag)
{
    Guard guard(m_imageLock);
    m_histogramImage.SetDrawFlag(flag);
}
