/*
 * Connects a pane to its document: it converts between pane and image coordinates, turns pane
 * gestures into document controller calls, and sorts incoming notifications. Methods that need
 * coordinates first take a Geometry snapshot under the document's read lock, then calculate and
 * call the controller with that lock released. Display requests travel two ways: NeedPixmap issues
 * them directly, while Update queues them for the main thread through a map, guarded by a mutex,
 * that merges requests for the same document and image type. Both ways end in
 * requestDisplayPixmap.
 */
#include "HfViewImage.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "HfApplication.h"
#include "HfConfiguration.h"
#include "HfDocument.h"
#include "HfDocumentController.h"
#include "HfImage.h"
#include "HfObject.h"
#include "HfViewSettings.h"
#include "plat/MainThreadQueue.h"

namespace
{

constexpr long kDrawAllEffects = 7;
// Every bit: the converter factory takes the view settings' out-of-gamut flags instead.
constexpr unsigned long kViewSettingsOobFlags = 0xFFFFFFFFUL;
constexpr double kSmallestZoomOutRatio = HF_ZOOM_RATIO_MIN;
// Measured in image pixels, not pane pixels: ZoomToRect compares it with the rectangle already
// converted to the image.
constexpr long kClickSize = 3;

// Holds the document's read lock for one scope, so early returns release it too. Copying is
// deleted because a second copy would unlock twice. It keeps only a reference, so the caller's
// shared pointer must outlive it.
struct ReadLocked
{
    explicit ReadLocked(HfDocument& document) : m_document(document) { m_document.ReadLock(); }
    ~ReadLocked() { m_document.ReadUnlock(); }
    ReadLocked(const ReadLocked&) = delete;
    ReadLocked& operator=(const ReadLocked&) = delete;
    HfDocument& m_document;
};

// Toward zero; a pane coordinate far beyond any image cannot leave the range of long.
long truncateToLong(double value)
{
    // Lies below the largest 64-bit signed value, about 9.22e18, which leaves room for viewToImage
    // to add the rectangle's origin afterwards.
    constexpr double kLimit = 4.0e18;
    // std::clamp hands a NaN back unchanged, and converting NaN to an integer is undefined. One
    // can arise from a zoom of 0: the reciprocal is infinite, and coordinate 0 times infinity is
    // NaN.
    if (std::isnan(value))
    {
        return 0;
    }
    return static_cast<long>(std::clamp(value, -kLimit, kLimit));
}

// Takes no lock itself; geometryOf calls it with the read lock held. It asks the main image
// whatever the pane's image type, so all panes share one coordinate origin. An invalid document
// gives a default rectangle and its image is not touched.
XpRectTemplate<long> validRectOf(HfDocument& document)
{
    if (!document.IsValid())
    {
        return XpRectTemplate<long>();
    }
    return document.GetImage(hfImageTypeMain)->GetValidImageRect(hfPixmapTypeCache7, hfImageResolutionConverterFull);
}

// The display request of a pane, made on the main thread.
void requestDisplayPixmap(const XpSharedPtr<HfDocument>& document, hfImageType imageType,
                          hfDevelopmentEffectFlags effectFlags)
{
    HfApplication* application = HfGetApplication();
    if (!document || application == nullptr)
    {
        return;
    }
    const HfConfiguration& configuration = *application->GetConfiguration();
    HfDocumentController::hfNeedPixmapParameters parameters;
    parameters.m_pixmapType = hfPixmapTypeCache7;
    parameters.m_imageType = imageType;
    parameters.m_colorSpace = hfColorSpaceSRGB;
    // Without a monitor profile the request stays sRGB and carries no profile path. With one, raw
    // documents ask for the wide gamut space and other types for Adobe RGB, together with the path
    // of the profile.
    if (configuration.IsUsedMonitorProfile())
    {
        parameters.m_colorSpace =
            document->GetDocumentType() == hfDocumentTypeRaw ? hfColorSpaceWideGamutRGBD65 : hfColorSpaceAdobeRGB;
        parameters.m_profilePath = configuration.GetMonitorProfilePath();
    }
    parameters.m_resolution = hfImageResolutionConverterFull;
    parameters.m_singleResolution = !configuration.IsUsePreDevelopmentDisplay();
    {
        // The lock covers just the two reads from the document and is released before NeedPixmap
        // is called.
        ReadLocked locked(*document);
        parameters.m_visibleRect = document->GetViewSettings()->GetVisibleRect();
        parameters.m_aspectMode = document->GetImageInformation()->GetImageAspectMode();
    }
    parameters.m_effectFlags = effectFlags;
    parameters.m_oobFlags = kViewSettingsOobFlags;
    parameters.m_abortFirst = false;
    application->GetDocumentController()->NeedPixmap(document, parameters, false);
}

// A display request waiting for the main thread. Requests for the same pane that come before it runs
// join it: the request develops what the document holds when it runs, so the latest edit wins and a
// burst of slider steps costs one development, not one per step.
struct PendingDisplayRequest
{
    XpWeakPtr<HfDocument> document;
    hfDevelopmentEffectFlags effectFlags = 0;
};

// Guards the map and also the effectFlags of each request in it, since a dispatch thread may add
// flags while the main thread is about to read them.
std::mutex g_pendingDisplayLock;
// Keyed by document address and image type, so the panes of one document wait separately. The
// address serves as a key only and is never dereferenced; the weak pointer in the entry tells
// whether it still belongs to the same document.
std::map<std::pair<const HfDocument*, hfImageType>, std::shared_ptr<PendingDisplayRequest>> g_pendingDisplay;

// From a dispatch thread: the request waits for the main thread and is dropped with the document.
void postDisplayRequest(const XpSharedPtr<HfDocument>& document, hfImageType imageType,
                        hfDevelopmentEffectFlags effectFlags)
{
    const auto key = std::make_pair(static_cast<const HfDocument*>(document.get()), imageType);
    std::shared_ptr<PendingDisplayRequest> request;
    {
        std::lock_guard<std::mutex> hold(g_pendingDisplayLock);
        std::shared_ptr<PendingDisplayRequest>& pending = g_pendingDisplay[key];
        // A pending request of a document gone from this address is not this document's.
        if (pending && pending->document.lock().get() == document.get())
        {
            // Flags accumulate, so no requested effect is lost: a waiting request with 1 joined by
            // one with 4 runs once with 5. Nothing is posted here because the queued task of the
            // first request will serve both.
            pending->effectFlags |= effectFlags;
            return;
        }
        pending = std::make_shared<PendingDisplayRequest>();
        pending->document = XpWeakPtr<HfDocument>(document);
        pending->effectFlags = effectFlags;
        // The task keeps its own reference to the request, so the request outlives a replacement
        // of its map entry by a new document at the same address.
        request = pending;
    }
    plat::MainThreadQueue::Instance().Post([request, key, imageType] {
        hfDevelopmentEffectFlags flags = 0;
        {
            // Removing the entry and reading the flags happen under one lock. A request arriving
            // earlier is therefore included in flags, and one arriving later finds no entry and
            // posts a new task. The lock is released before the development request, so dispatch
            // threads do not wait for it.
            std::lock_guard<std::mutex> hold(g_pendingDisplayLock);
            const auto found = g_pendingDisplay.find(key);
            // The entry may by now belong to a newer request under the same key. Erasing that one
            // would stop later requests from joining it, so only this task's own entry is removed.
            if (found != g_pendingDisplay.end() && found->second == request)
                g_pendingDisplay.erase(found);
            flags = request->effectFlags;
        }
        // If the document has gone, lock() gives null and requestDisplayPixmap returns without
        // doing anything.
        requestDisplayPixmap(request->document.lock(), imageType, flags);
    });
}

void postMonitorProfileAccepted(const XpSharedPtr<HfDocument>& document)
{
    // A weak pointer keeps the queued task from prolonging the document's life; the task does
    // nothing if the document is gone when it runs.
    XpWeakPtr<HfDocument> weak(document);
    plat::MainThreadQueue::Instance().Post([weak] {
        const XpSharedPtr<HfDocument> strong = weak.lock();
        if (strong && HfGetDocumentController() != nullptr)
        {
            HfGetDocumentController()->AcceptMonitorProfileChanged(strong);
        }
    });
}

// Pane to image: the reciprocal once, +0.5 and truncation, then the valid rectangle's origin.
XpRectTemplate<long> viewToImage(const XpRectTemplate<long>& valid, double zoom, const XpRectTemplate<long>& rect)
{
    // Example: with zoom 0.5 and valid.left 100, pane x 25 becomes 25 * 2 + 0.5 = 50.5, truncated
    // to 50, plus 100 gives image x 150.
    const double inverse = 1.0 / zoom;
    auto x = [&](long v) { return truncateToLong(static_cast<double>(v) * inverse + 0.5) + valid.left; };
    auto y = [&](long v) { return truncateToLong(static_cast<double>(v) * inverse + 0.5) + valid.top; };
    return XpRectTemplate<long>(x(rect.left), y(rect.top), x(rect.right), y(rect.bottom));
}

XpRectTemplate<long> imageToView(const XpRectTemplate<long>& valid, double zoom, const XpRectTemplate<long>& rect)
{
    // The inverse of viewToImage: the origin is subtracted before scaling. With zoom 0.5 and
    // valid.left 100, image x 150 becomes 50 * 0.5 + 0.5 = 25.5, truncated to pane x 25.
    auto x = [&](long v) { return truncateToLong(static_cast<double>(v - valid.left) * zoom + 0.5); };
    auto y = [&](long v) { return truncateToLong(static_cast<double>(v - valid.top) * zoom + 0.5); };
    return XpRectTemplate<long>(x(rect.left), y(rect.top), x(rect.right), y(rect.bottom));
}

// Lists the codes that have a case in the first switch of Update. Update asks here before it calls
// geometryOf, so other codes cost no document lock. A case added to that switch is not reached
// until its code is added here as well.
bool handlesAboutDocument(hfNotificationCode code)
{
    switch (code)
    {
    case hfNotifyDocumentLoaded:
    case hfNotifyShowNewPixmaps:
    case hfNotifyConversionProgress:
    case hfNotifyDevelopAgain:
    case hfNotifyZoomChanged:
    case hfNotifyZoomToFit:
    case hfNotifyVisibleRectChanged:
    case hfNotifyTrimmingChanged:
    case hfNotifyDualPreviewSwitched:
    case hfNotifySelectionChanged:
    case hfNotifyDualPreviewSynchronized:
        return true;
    default:
        return false;
    }
}

} // namespace

HfViewImage::HfViewImage() = default;

HfViewImage::~HfViewImage() = default;

// Reads all four values under one read lock, so they belong to the same state of the document. The
// lock is gone on return: the result is a snapshot, and callers may then take a lock of their own.
HfViewImage::Geometry HfViewImage::geometryOf(HfDocument& document)
{
    ReadLocked locked(document);
    const HfViewSettings& settings = *document.GetViewSettings();
    Geometry geometry;
    geometry.valid = validRectOf(document);
    geometry.visible = settings.GetVisibleRect();
    geometry.zoom = settings.GetZoomRatio();
    geometry.dualPreview = settings.IsDualPreviewMode();
    return geometry;
}

// With mustBeValid false, an invalid document is still returned, and its geometry then has the
// default valid rectangle. Callers that pass true get null instead and leave early.
XpSharedPtr<HfDocument> HfViewImage::documentOf(bool mustBeValid) const
{
    XpSharedPtr<HfDocument> document = GetDocument();
    if (document && mustBeValid && !document->IsValid())
    {
        return XpSharedPtr<HfDocument>();
    }
    return document;
}

// The main pane takes part in both modes, any other pane only while dual preview is on. Setters
// and notification cases use this to stay idle for a pane that is not in use.
bool HfViewImage::showsItsImage(bool dualPreview) const
{
    return dualPreview || GetImageType() == hfImageTypeMain;
}

bool HfViewImage::IsDualPreviewMode() const
{
    const XpSharedPtr<HfDocument> document = documentOf(false);
    return document && geometryOf(*document).dualPreview;
}

XpRectTemplate<long> HfViewImage::GetVisibleRect() const
{
    const XpSharedPtr<HfDocument> document = documentOf(false);
    return document ? geometryOf(*document).visible : XpRectTemplate<long>();
}

XpRectTemplate<long> HfViewImage::GetValidImageRect() const
{
    const XpSharedPtr<HfDocument> document = documentOf(false);
    return document ? geometryOf(*document).valid : XpRectTemplate<long>();
}

XpSharedPtr<HfPixmapCache> HfViewImage::GetDisplayPixmap()
{
    const XpSharedPtr<HfDocument> document = documentOf(false);
    HfDocumentController* controller = HfGetDocumentController();
    if (!document || controller == nullptr)
    {
        return XpSharedPtr<HfPixmapCache>();
    }
    // The cast gives null when the controller returns a pixmap of another type, so callers must
    // expect null even with a document present.
    return xpshared_dynamic_cast<HfPixmapCache>(
        controller->GetPixmap(document, hfPixmapTypeCache7, GetImageType(), hfImageResolutionConverterFull, true));
}

XpSizeTemplate<long> HfViewImage::GetViewSize() const
{
    const XpSharedPtr<HfDocument> document = documentOf(true);
    if (!document)
    {
        return XpSizeTemplate<long>(0, 0);
    }
    const Geometry geometry = geometryOf(*document);
    // The valid rectangle is converted relative to its own origin, so its left and top become 0,
    // and right and bottom are the scaled width and height. A width of 1001 at zoom 0.5 gives
    // 500.5 + 0.5 = 501.
    const XpRectTemplate<long> view = imageToView(geometry.valid, geometry.zoom, geometry.valid);
    return XpSizeTemplate<long>(view.right, view.bottom);
}

XpRectTemplate<long> HfViewImage::GetSelectionRect() const
{
    const XpSharedPtr<HfDocument> document = documentOf(false);
    if (!document)
    {
        return XpRectTemplate<long>();
    }
    XpRectTemplate<long> selection;
    {
        // This scope ends before geometryOf takes the read lock again, so the two locks are never
        // nested. The selection is copied out in image coordinates and converted afterwards.
        ReadLocked locked(*document);
        const HfImageSelection& chosen = *document->GetImageSelection();
        if (!chosen.IsSelected(GetImageType()))
        {
            return XpRectTemplate<long>();
        }
        selection = chosen.GetSelection();
    }
    const Geometry geometry = geometryOf(*document);
    return imageToView(geometry.valid, geometry.zoom, selection);
}

// Takes pane coordinates and returns image coordinates, cut to the valid rectangle; the result is
// not converted back to the pane.
XpRectTemplate<long> HfViewImage::ClipRectToImage(const XpRectTemplate<long>& rect) const
{
    const XpSharedPtr<HfDocument> document = documentOf(false);
    if (!document)
    {
        return XpRectTemplate<long>();
    }
    const Geometry geometry = geometryOf(*document);
    XpRectTemplate<long> clipped = viewToImage(geometry.valid, geometry.zoom, rect);
    clipped.Intersect(clipped, geometry.valid);
    return clipped;
}

// The rectangle is compared and stored as it comes, without conversion, in the same coordinates as
// the view settings' visible rectangle. An unchanged rectangle stops here, so repeated calls cause
// neither a store nor a reordering of pixmaps.
void HfViewImage::SetVisibleRect(const XpRectTemplate<long>& rect)
{
    const XpSharedPtr<HfDocument> document = documentOf(false);
    HfDocumentController* controller = HfGetDocumentController();
    if (!document || controller == nullptr)
    {
        return;
    }
    const Geometry geometry = geometryOf(*document);
    if (!showsItsImage(geometry.dualPreview) || geometry.visible == rect)
    {
        return;
    }
    controller->SetVisibleRect(document, rect);
    controller->ReorderPixmap(document, GetImageType(), rect);
}

void HfViewImage::ClearSelection()
{
    const XpSharedPtr<HfDocument> document = documentOf(false);
    if (document && HfGetDocumentController() != nullptr)
    {
        HfGetDocumentController()->ClearSelection(document);
    }
}

void HfViewImage::SetSelection(const XpRectTemplate<long>& rect)
{
    const XpSharedPtr<HfDocument> document = documentOf(false);
    if (!document || HfGetDocumentController() == nullptr)
    {
        return;
    }
    const Geometry geometry = geometryOf(*document);
    XpRectTemplate<long> selection = viewToImage(geometry.valid, geometry.zoom, rect);
    // A drag wholly off the image keeps the selection there is.
    if (!selection.Intersect(selection, geometry.valid))
    {
        return;
    }
    HfGetDocumentController()->SetSelection(document, GetImageType(), selection);
}

void HfViewImage::PickUpColor(const XpRectTemplate<long>& rect)
{
    const XpSharedPtr<HfDocument> document = documentOf(true);
    if (!document || HfGetDocumentController() == nullptr)
    {
        return;
    }
    const Geometry geometry = geometryOf(*document);
    XpRectTemplate<long> picked = viewToImage(geometry.valid, geometry.zoom, rect);
    // A single point arrives as a rectangle with equal edges, which is empty. It is widened to one
    // image pixel, so point 150, 80 becomes 150, 80, 151, 81 and the controller gets an area to
    // sample.
    if (picked.IsEmpty())
    {
        picked.right = picked.left + 1;
        picked.bottom = picked.top + 1;
    }
    HfGetDocumentController()->PickUpColor(document, picked);
}

void HfViewImage::PickUpColor(const XpPointTemplate<long>& point)
{
    // Relies on the rectangle overload to widen the empty rectangle to one pixel after conversion
    // to image coordinates.
    PickUpColor(XpRectTemplate<long>(point.x, point.y, point.x, point.y));
}

void HfViewImage::ZoomToRect(const XpRectTemplate<long>& rect, bool zoomIn)
{
    const XpSharedPtr<HfDocument> document = documentOf(false);
    HfDocumentController* controller = HfGetDocumentController();
    if (!document || controller == nullptr)
    {
        return;
    }
    // Two rectangles are kept: the unclipped one gives the centre of a click, the clipped one
    // decides whether this was a click and gives the size and centre of a real drag.
    const Geometry geometry = geometryOf(*document);
    const XpRectTemplate<long> dragged = viewToImage(geometry.valid, geometry.zoom, rect);
    XpRectTemplate<long> onImage;
    onImage.Intersect(dragged, geometry.valid);

    // Both sides must be small for a click. A strip 2 pixels wide and 50 high still counts as a
    // drag.
    if (onImage.Width() <= kClickSize && onImage.Height() <= kClickSize)
    {
        const double centerX = static_cast<double>(dragged.left + dragged.right) * 0.5;
        const double centerY = static_cast<double>(dragged.top + dragged.bottom) * 0.5;
        if (zoomIn)
        {
            controller->ZoomInWithCenterPoint(document, centerX, centerY);
        }
        else
        {
            controller->ZoomOutWithCenterPoint(document, centerX, centerY);
        }
        return;
    }

    const XpRectTemplate<long>& visible = geometry.visible;
    if (visible.IsEmpty())
    {
        return;
    }
    // The smaller ratio lets the whole dragged area fit. With 1000 by 800 visible and 200 by 100
    // dragged, the ratios are 5 and 8, so 5 is used; at zoom 0.5 the new zoom is 2.5.
    double factor = std::min(static_cast<double>(visible.Width()) / static_cast<double>(onImage.Width()),
                             static_cast<double>(visible.Height()) / static_cast<double>(onImage.Height()));
    if (!zoomIn)
    {
        // Zooming out turns the factor round, so a smaller drag zooms out further: 5 becomes 0.2,
        // and zoom 0.5 becomes 0.1 before the lower limit is applied.
        factor = 1.0 / factor;
    }
    double ratio = factor * geometry.zoom;
    if (!zoomIn)
    {
        // At or below the limit there is nothing left to zoom out. Without this return, the
        // std::max below would raise a smaller zoom to the limit, so zooming out would enlarge the
        // image.
        if (!(geometry.zoom > kSmallestZoomOutRatio))
        {
            return;
        }
        ratio = std::max(ratio, kSmallestZoomOutRatio);
    }
    controller->SetZoomRatioWithCenterPoint(document, ratio,
                                            static_cast<double>(onImage.left + onImage.right) * 0.5,
                                            static_cast<double>(onImage.top + onImage.bottom) * 0.5);
}

void HfViewImage::postPointer(const XpSharedPtr<HfDocument>& document, long x, long y)
{
    HfPostNotify(XpSharedPtr<HfNotification>(new HfNotificationInternal(
        document, hfNotifyPixelInformationWanted, XpSharedPtr<HfObject>(new HfPointImage(GetImageType(), x, y)),
        false, true)));
}

void HfViewImage::NotifyPointerPosition(const XpPointTemplate<long>& point)
{
    const XpSharedPtr<HfDocument> document = documentOf(false);
    if (!document)
    {
        return;
    }
    const Geometry geometry = geometryOf(*document);
    // Not clipped: a point beside the image reports where it is.
    const XpRectTemplate<long> at =
        viewToImage(geometry.valid, geometry.zoom, XpRectTemplate<long>(point.x, point.y, point.x, point.y));
    postPointer(document, at.left, at.top);
}

void HfViewImage::NotifyPointerOutside()
{
    const XpSharedPtr<HfDocument> document = documentOf(false);
    if (document)
    {
        // A position of -1, -1 stands for a pointer that has left the pane.
        postPointer(document, -1, -1);
    }
}

void HfViewImage::NeedPixmap()
{
    const XpSharedPtr<HfDocument> document = documentOf(false);
    if (!document || !showsItsImage(geometryOf(*document).dualPreview))
    {
        return;
    }
    // Called directly, without the queue and its merging, so this method belongs on the main
    // thread; other threads go through postDisplayRequest.
    requestDisplayPixmap(document, GetImageType(), kDrawAllEffects);
}

void HfViewImage::Update(XpSharedPtr<HfNotification> notification)
{
    if (!notification)
    {
        return;
    }
    const hfNotificationCode code = notification->GetId();
    const XpSharedPtr<HfDocument> about = notification->GetDocument();
    const XpSharedPtr<HfDocument> document = GetDocument();

    // Identity first: a document being read elsewhere is never locked from here.
    if (about && about.get() == document.get() && about->IsValid() && handlesAboutDocument(code))
    {
        // Taken before the cases run, so concerned reflects the dual preview mode as it was before
        // this notification changes it.
        const Geometry geometry = geometryOf(*about);
        const bool concerned = showsItsImage(geometry.dualPreview);
        switch (code)
        {
        case hfNotifyDocumentLoaded:
        case hfNotifyShowNewPixmaps:
            if (concerned)
            {
                postDisplayRequest(about, GetImageType(), kDrawAllEffects);
                PostNotification(notification);
                notification->Apply(true);
            }
            break;
        case hfNotifyConversionProgress:
            if (concerned && notification->GetNotificationType() == xfNotificationTypeInternal)
            {
                const auto* updated = dynamic_cast<const HfUpdateRect*>(notification->GetObject().get());
                // Only full converter resolution updates that touch the visible area are passed
                // on. Apply(true) follows even for those left out, because the pane has dealt with
                // them. A missing or different payload makes the cast null and is skipped
                // likewise.
                if (updated != nullptr && updated->m_resolution == hfImageResolutionConverterFull &&
                    XpRectTemplate<long>::IsIntersected(updated->m_fullSizeRect, geometry.visible))
                {
                    PostNotification(notification);
                }
                notification->Apply(true);
            }
            break;
        case hfNotifyDevelopAgain:
            if (concerned)
            {
                hfDevelopmentEffectFlags flags = kDrawAllEffects;
                // The payload may narrow the development to certain effects; without one of this
                // type, all effects are requested. The flags then merge with those of a request
                // already waiting for this pane.
                if (const auto* carried =
                        dynamic_cast<const HfData<hfDevelopmentEffectFlags>*>(notification->GetObject().get()))
                {
                    flags = carried->m_value;
                }
                postDisplayRequest(about, GetImageType(), flags);
                notification->Apply(true);
            }
            break;
        case hfNotifyZoomChanged:
        case hfNotifyZoomToFit:
        case hfNotifyVisibleRectChanged:
        case hfNotifyTrimmingChanged:
            if (concerned)
            {
                PostNotification(notification);
                notification->Apply(true);
            }
            break;
        // Does not test concerned: that value comes from the old mode, so a second pane would miss
        // the very notification that switches it on. Without a bool payload the mode stays as it
        // is, but the notification is still passed on.
        case hfNotifyDualPreviewSwitched:
            if (const auto* carried = dynamic_cast<const HfData<bool>*>(notification->GetObject().get()))
            {
                // geometryOf has already released its read lock, so this thread does not ask for
                // the write lock while holding that one.
                about->WriteLock();
                about->GetViewSettings()->SetDualPreviewMode(carried->m_value);
                about->WriteUnlock();
            }
            PostNotification(notification);
            notification->Apply(true);
            break;
        case hfNotifySelectionChanged:
        case hfNotifyDualPreviewSynchronized:
            if (concerned)
            {
                UpdateUI();
                notification->Apply(true);
            }
            break;
        default:
            break;
        }
    }

    // Runs for every non-null notification, even one with no document or another document, because
    // these two codes concern the pane itself rather than the document named in the notification.
    switch (code)
    {
    case hfNotifyOperationModeChanged:
        PostNotification(notification);
        notification->Apply(true);
        break;
    case hfNotifyMonitorProfileChanged:
        // The second pane shows the same document: it develops again once.
        if (document && document->IsValid() && GetImageType() == hfImageTypeMain)
        {
            postMonitorProfileAccepted(document);
        }
        notification->Apply(true);
        break;
    default:
        break;
    }
}
