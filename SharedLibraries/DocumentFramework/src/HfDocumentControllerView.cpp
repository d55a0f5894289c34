/*
 * Changes how a document is shown: zoom and visible area, trimming, selection, rotation, display
 * colour and the two-image preview. The usual path is to take the document's operation lock, read
 * the old state under the read lock, return if nothing would change, change the state under the
 * write lock and post a notification. Changes that make display caches stale first abort the
 * running conversions and then ask for a new development. Ratio changes end in
 * SetZoomRatioWithCenterPoint, which puts the zoom mode back to free, so callers that want another
 * mode set it afterwards. The converter program takes its own branches in zooming, rotation and
 * dual preview.
 */
#include "HfDocumentController.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "HfApplication.h"
#include "HfCommand.h"
#include "HfConfiguration.h"
#include "HfDocumentCommands.h"
#include "HfNotificationCodes.h"
#include "HfPixmap.h"
#include "HfProgramKind.h"
#include "HfTransaction.h"
#include "HfViewSettings.h"
#include "KxfContext.h"
#include "XpErrors.h"
#include "XpSyncObject.h"
#include "XpThread.h"

namespace
{

// Only the display caches are stale; a lower level may stand in meanwhile.
constexpr hfDevelopmentEffectFlags kCacheEffectFlags = 6;

// How long the converter lets image 0's conversion finish before it links the images, and how often it
// looks meanwhile.
constexpr auto kLinkWaitLimit = std::chrono::seconds(60);
constexpr unsigned long kLinkWaitPollMilliseconds = 10;

bool isConverter()
{
    return HfGetProgramKind() == HfProgramKind::Converter;
}

// Wraps a code and an optional payload in an internal notification. The document may be empty:
// SetMonitorProfileSettings posts for the application rather than for one document.
void post(const XpSharedPtr<HfDocument>& document, hfNotificationCode code,
          XpSharedPtr<HfObject> object = XpSharedPtr<HfObject>())
{
    HfPostNotify(XpSharedPtr<HfNotification>(new HfNotificationInternal(document, code, object, false, true)));
}

// Called once the caches have been invalidated. The flags travel as the payload, so the receiver
// can tell that only display caches are stale and not the development itself.
void postCachesStale(const XpSharedPtr<HfDocument>& document)
{
    post(document, hfNotifyDevelopAgain,
         XpSharedPtr<HfObject>(new HfData<hfDevelopmentEffectFlags>(kCacheEffectFlags)));
}

// Holds the read lock just for the one read. The value stays current afterwards only while the
// caller holds the operation lock, under which the methods here change the ratio.
double zoomRatioOf(HfDocument& document)
{
    document.ReadLock();
    const double ratio = document.GetViewSettings()->GetZoomRatio();
    document.ReadUnlock();
    return ratio;
}

// The ratio and whether the converter may step out from it (it stops at 1/8 although smaller ratios may
// be set), read in one hold.
struct ZoomOutFrom
{
    double ratio;
    bool allowed;
};

ZoomOutFrom zoomOutFrom(HfDocument& document)
{
    document.ReadLock();
    const ZoomOutFrom from{document.GetViewSettings()->GetZoomRatio(), document.GetViewSettings()->CanZoomOut()};
    document.ReadUnlock();
    return from;
}

// The second test is written as a negation so that NaN, which fails every comparison, ends at the
// minimum instead of reaching the view settings.
double clampRatio(double ratio)
{
    if (ratio > HF_ZOOM_RATIO_MAX)
        return HF_ZOOM_RATIO_MAX;
    if (!(ratio >= HF_ZOOM_RATIO_MIN))
        return HF_ZOOM_RATIO_MIN;
    return ratio;
}

// A document without a context counts as not thinned, so it gets neither the 1.0 limit nor the
// warning.
bool isThinned(HfDocument& document)
{
    const tavu_ostrel_utility::KXF* context = document.FindKXF();
    return context != nullptr && context->IsHalfSize();
}

// The converter has no lower limit; a raw file opened at half size has no detail beyond 1.0.
double converterRatioLimit(HfDocument& document)
{
    return isThinned(document) ? 1.0 : HF_ZOOM_RATIO_MAX;
}

// Blocks until the user has closed it: the caller holds none of the document's locks.
void warnScalingAsThinned(const XpSharedPtr<HfDocument>& document)
{
    // The wait below has no time limit, so the warning is left out when there is no notification
    // manager to deliver it and let the user answer.
    if (HfGetNotificationManager() == nullptr)
        return;
    const XpSharedPtr<HfNotificationWarning> warning(
        new HfNotificationWarning(document, hfNotifyScalingAsMabiki, XpSharedPtr<HfObject>()));
    // Message and buttons are set before posting, because the receiver may show the warning as
    // soon as it has been posted.
    warning->SetMessage(HfFindString("Warnings/Development/ScalingAsMabiki"));
    warning->SetPromptType(xfPromptButtonOK);
    HfPostNotify(warning);
    warning->Wait(XP_INFINITE);
}

// Truncates toward zero. The converter's tiny ratios can put the ends far out; they stop inside long,
// where the image bounds cut them anyway.
long truncateToLong(double value)
{
    constexpr double kLimit = 4.0e18;
    // std::clamp hands NaN through unchanged, and converting NaN to an integer is undefined, so it
    // is caught first.
    if (std::isnan(value))
        return 0;
    return static_cast<long>(std::clamp(value, -kLimit, kLimit));
}

// The smallest step of 1/20 ... 1/2, 1 ... 5 above the ratio.
double zoomInStep(double ratio)
{
    // Each loop runs from small steps to large ones and the last match wins. For 0.3 the first
    // loop matches down to b = 4 and leaves 1/3. For 1.0 it leaves 1, and the second loop then
    // raises that to 2. A ratio below 1/20 matches nothing and comes back as it was, which the
    // setter treats as no change.
    double result = ratio;
    for (int b = 20; b >= 2; --b)
    {
        if (ratio >= 1.0 / b)
            result = 1.0 / (b - 1);
    }
    for (int d = 1; d <= 4; ++d)
    {
        if (ratio >= d)
            result = d + 1;
    }
    return result;
}

// The largest step below the ratio.
double zoomOutStep(double ratio)
{
    // Mirrors zoomInStep: the loops run from large steps to small ones and the last match wins.
    // For 3.0 the first loop matches b = 4 and b = 3 and leaves 2. For 0.3 it goes down to 1, then
    // the second loop matches up to d = 3 and leaves 1/4. At 1/20 the result is 1/20 again, so the
    // steps end there.
    double result = ratio;
    for (int b = 4; b >= 2; --b)
    {
        if (ratio <= b)
            result = b - 1;
    }
    for (int d = 1; d <= 19; ++d)
    {
        if (ratio <= 1.0 / d)
            result = 1.0 / (d + 1);
    }
    return result;
}


// Caller holds the write lock. The converter's second image converts on its own, linked or not.
void invalidateCaches(HfDocument& document)
{
    // While the images are linked outside the converter they share their caches, so invalidating
    // the main image's is enough. The second image is handled separately only when it has caches
    // of its own and is being shown.
    HfImage& main = *document.GetImage(hfImageTypeMain);
    main.InvalidateByType(hfPixmapTypeCache7);
    if (document.GetViewSettings()->IsDualPreviewMode() && (isConverter() || !main.IsLinked()))
        document.GetImage(hfImageTypeDualPreview)->InvalidateByType(hfPixmapTypeCache7);
}

// Turns the image's display caches at every level it has; false when it has no full-size one.
bool rotateCaches(HfImage& image, hfRotateDirection direction)
{
    if (!image.GetPixmap(hfPixmapTypeCache7, HfFullSizeResolution()))
        return false;
    for (const hfImageResolution level : {hfImageResolutionIcon, hfImageResolutionThumbnail,
                                          hfImageResolutionConverterFull, hfImageResolutionBrowserFull})
    {
        // Levels without a cache are skipped. Only the full-size one is required, by the test
        // above.
        if (const XpSharedPtr<HfPixmap> cache = image.GetPixmap(hfPixmapTypeCache7, level))
            cache->Rotate(direction);
    }
    image.InvalidateByType(hfPixmapTypeCache7);
    return true;
}

// The caller holds the read lock. The workers take no document lock, so image 0's tasks finish while
// it is held; no message is dispatched meanwhile, since one that wanted the write lock would wait for
// this very thread.
void waitForMainConversion(HfDocument& document)
{
    // The pointer is copied, so the transaction stays alive through the wait even if the image
    // lets go of it.
    const XpSharedPtr<HfTransaction> transaction = document.GetImage(hfImageTypeMain)->GetConvertTransaction();
    if (!transaction)
        return;
    // After the deadline the function simply returns and does not tell its caller; the images are
    // then linked even though the conversion is still unfinished. The steady clock keeps the limit
    // unaffected by changes to the system time.
    const auto deadline = std::chrono::steady_clock::now() + kLinkWaitLimit;
    while (!transaction->WasCommitted() && std::chrono::steady_clock::now() < deadline)
        XpThreadSleep(kLinkWaitPollMilliseconds);
}

// Gives the image copies of its own of the display caches it shares; their raw-stage sources stay
// shared, as the engine renders into one set of planes anyway. False when a copy could not be made:
// that level's cache is then dropped, and the next request makes it anew. The caller holds the write
// lock.
bool copyDisplayCaches(HfImage& image)
{
    bool complete = true;
    for (const hfImageResolution level : {hfImageResolutionIcon, hfImageResolutionThumbnail,
                                          hfImageResolutionConverterFull, hfImageResolutionBrowserFull})
    {
        const XpSharedPtr<HfPixmap> cache = image.GetPixmap(hfPixmapTypeCache7, level);
        // A cache that is already the image's own needs no copy, so only shared ones are replaced.
        if (!cache || cache->IsOriginal())
            continue;
        const XpSharedPtr<HfPixmap> copy = cache->Clone();
        if (!copy)
        {
            // Leaving the shared cache in place would let the second image's conversion write into
            // the main image's picture. The loop goes on, so one failed level does not keep the
            // others from getting their copies.
            image.RemovePixmap(hfPixmapTypeCache7, level);
            complete = false;
            continue;
        }
        // Only the display pixels are duplicated; the copy is pointed at the same source as the
        // shared cache, so it can be converted again later.
        copy->SetConvertSource(cache->GetConvertSource());
        image.SetPixmap(copy, level);
    }
    return complete;
}

// The converter's link: image 1 shows image 0's pictures and development as they are now, made afresh
// each time (its End leaves the old link). Image 1 converts on its own into display caches of its own,
// so that neither image's conversion writes the other's picture. Image 0's transactions are not handed
// over: aborting image 1's work must not stop image 0's. The link code. The caller holds the write
// lock.
long linkForDualPreview(HfImage& main, HfImage& second)
{
    // The order matters. The old link goes first, then the new link brings over the main image's
    // present state, then the transactions that came with it are dropped, and last the shared
    // caches are replaced by copies. Copying before linking would leave the new link's caches
    // shared.
    second.UnlinkedImage(true);
    main.LinkedImage(second);
    second.SetConvertTransaction(XpSharedPtr<HfTransaction>());
    second.SetHistogramTransaction(XpSharedPtr<HfTransaction>());
    // On failure the link still stands and only the uncopied levels are missing, so callers carry
    // on and use the code just for the warning and their return value.
    if (!copyDisplayCaches(second))
        return xperrNoMemory;
    return 0;
}

// Unlike the scaling warning this one does not wait for an answer, because its callers still hold
// the operation lock. The shared pointer made from the raw one owns the object; the raw one serves
// only to set the message.
void warnLinkFailed(hfNotificationCode code)
{
    HfNotificationWarning* warning = new HfNotificationWarning(XpSharedPtr<HfDocument>(), code, XpSharedPtr<HfObject>());
    const XpSharedPtr<HfNotification> posted(warning);
    warning->SetMessage(HfFindString("Warnings/Platform/PoorMemory"));
    HfPostNotify(posted);
}

} // namespace

// ---- Zoom ---------------------------------------------------------------------------------------------

long HfDocumentController::SetZoomRatioWithCenterPoint(XpSharedPtr<HfDocument> document, double ratio, double centerX,
                                                       double centerY)
{
    if (!document)
        return 0;
    // The read lock is given up before the write lock is taken, and the operation lock keeps other
    // operations out of that gap. The zoom methods call one another while holding it, so the same
    // thread must be able to enter it repeatedly.
    XpSingleLock operation(document->GetOperationLockObjectPtr());
    if (isConverter())
    {
        // A ratio that is not positive shows nothing.
        if (!(ratio > 0))
            return 0;
        // Only the upper end is limited: on a thinned document a request for 1.5 becomes 1.0,
        // while a very small ratio passes through.
        ratio = std::min(ratio, converterRatioLimit(*document));
    }
    else
    {
        ratio = clampRatio(ratio);
    }
    HfViewSettings& view = *document->GetViewSettings();

    document->ReadLock();
    const double oldRatio = view.GetZoomRatio();
    const XpRectTemplate<long> visible = view.GetVisibleRect();
    const XpRectTemplate<long> bounds =
        document->GetImage(hfImageTypeMain)->GetValidImageRect(hfPixmapTypeCache7, HfFullSizeResolution());
    document->ReadUnlock();
    // Compared after limiting, so zooming in further at the limit does nothing: the mode and
    // visible rect stay and no notification is posted. Callers that need another mode set it
    // themselves in any case.
    if (ratio == oldRatio)
        return 0;

    document->WriteLock();
    view.SetZoomRatio(ratio);
    // Read back so that the rect is worked out from the ratio the settings really hold.
    const double newRatio = view.GetZoomRatio();
    view.SetZoomMode(hfZoomModeFree);
    // The view keeps its size on screen, so the image area it covers shrinks as the ratio grows.
    // Going from 0.5 to 1.0 gives a scale of 0.5; a visible width of 800 becomes a half width of
    // 200, and a centre at 1000 gives 800 to 1200.
    const double scale = oldRatio / newRatio;
    const double halfWidth = 0.5 * static_cast<double>(visible.Width()) * scale;
    const double halfHeight = 0.5 * static_cast<double>(visible.Height()) * scale;
    XpRectTemplate<long> rect(truncateToLong(centerX - halfWidth), truncateToLong(centerY - halfHeight),
                              truncateToLong(centerX + halfWidth), truncateToLong(centerY + halfHeight));
    // Cuts the rect at the image's edge instead of moving it inwards. With a centre at 100, a half
    // width of 200 and an image starting at 0, the span from -100 to 300 becomes 0 to 300.
    rect.Intersect(rect, bounds);
    view.SetVisibleRect(rect);
    document->WriteUnlock();

    // Posted after the write lock is released, so that a receiver can take the read lock to fetch
    // the new values.
    post(document, hfNotifyZoomChanged);
    return 0;
}

// Keeps the middle of the visible rect in place. The operation lock is held from reading the rect
// until the change is made, so the centre still belongs to the current view.
long HfDocumentController::SetZoomRatio(XpSharedPtr<HfDocument> document, double ratio)
{
    if (!document)
        return 0;
    XpSingleLock operation(document->GetOperationLockObjectPtr());
    document->ReadLock();
    const XpRectTemplate<long> visible = document->GetViewSettings()->GetVisibleRect();
    document->ReadUnlock();
    return SetZoomRatioWithCenterPoint(document, ratio, (visible.left + visible.right) * 0.5,
                                       (visible.top + visible.bottom) * 0.5);
}

namespace
{

// The converter's zoom in: a thinned preview at 100 % has nothing more to show.
bool refuseZoomInWhenThinned(const XpSharedPtr<HfDocument>& document)
{
    // Below 1.0 even a thinned preview has detail left to show, so zooming in goes ahead and the
    // ratio limit stops it at 1.0.
    if (!isConverter() || !isThinned(*document) || zoomRatioOf(*document) < 1.0)
        return false;
    warnScalingAsThinned(document);
    return true;
}

} // namespace

long HfDocumentController::ZoomInWithCenterPoint(XpSharedPtr<HfDocument> document, double centerX, double centerY)
{
    if (!document)
        return 0;
    // Checked before the operation lock is taken: the warning blocks until the user answers, and
    // holding the lock would stall the document's other operations for that long.
    if (refuseZoomInWhenThinned(document))
        return 0;
    XpSingleLock operation(document->GetOperationLockObjectPtr());
    const double ratio = zoomRatioOf(*document);
    return SetZoomRatioWithCenterPoint(document, zoomInStep(ratio), centerX, centerY);
}

long HfDocumentController::ZoomIn(XpSharedPtr<HfDocument> document)
{
    if (!document)
        return 0;
    // Before the operation lock for the same reason as in ZoomInWithCenterPoint.
    if (refuseZoomInWhenThinned(document))
        return 0;
    XpSingleLock operation(document->GetOperationLockObjectPtr());
    const double ratio = zoomRatioOf(*document);
    return SetZoomRatio(document, zoomInStep(ratio));
}

long HfDocumentController::ZoomOutWithCenterPoint(XpSharedPtr<HfDocument> document, double centerX, double centerY)
{
    if (!document)
        return 0;
    XpSingleLock operation(document->GetOperationLockObjectPtr());
    const ZoomOutFrom from = zoomOutFrom(*document);
    // Only the converter asks whether it may step out; elsewhere the lower limit of clampRatio
    // stops the zoom.
    if (isConverter() && !from.allowed)
        return 0;
    return SetZoomRatioWithCenterPoint(document, zoomOutStep(from.ratio), centerX, centerY);
}

long HfDocumentController::ZoomOut(XpSharedPtr<HfDocument> document)
{
    if (!document)
        return 0;
    XpSingleLock operation(document->GetOperationLockObjectPtr());
    const ZoomOutFrom from = zoomOutFrom(*document);
    if (isConverter() && !from.allowed)
        return 0;
    return SetZoomRatio(document, zoomOutStep(from.ratio));
}

namespace
{

// The view settings change under the write lock: the panes read them under the read lock from the
// notification thread.
template <typename Change>
void changeView(HfDocument& document, Change&& change)
{
    document.WriteLock();
    // Runs with the write lock held, so the change should only read or set view settings. Posting
    // and further zoom calls belong after it, as in the callers below.
    change(*document.GetViewSettings());
    document.WriteUnlock();
}

// A second call leaves the 100 % view as it is; a thinned preview is shown at 100 % with a warning.
long zoom100PercentConverter(HfDocumentController& controller, const XpSharedPtr<HfDocument>& document)
{
    // The warning comes before the operation lock since it waits for the user. It appears even
    // when the view is already at 100 % and nothing else happens.
    if (isThinned(*document))
        warnScalingAsThinned(document);
    XpSingleLock operation(document->GetOperationLockObjectPtr());
    HfViewSettings& view = *document->GetViewSettings();
    document->ReadLock();
    const hfZoomMode mode = view.GetZoomMode();
    const double ratio = view.GetZoomRatio();
    document->ReadUnlock();
    if (mode == hfZoomModeActualPixels)
        return 0;
    // The old ratio is saved before the change, and the mode is set after it because SetZoomRatio
    // puts the mode to free. If the ratio was 1.0 already, SetZoomRatio returns early and the mode
    // is still set here.
    changeView(*document, [ratio](HfViewSettings& settings) { settings.PushZoomRatio(ratio); });
    controller.SetZoomRatio(document, 1.0);
    changeView(*document, [](HfViewSettings& settings) { settings.SetZoomMode(hfZoomModeActualPixels); });
    return 0;
}

} // namespace

long HfDocumentController::SetZoomRatio(XpSharedPtr<HfDocument> document, double ratio, bool warn)
{
    if (!document)
        return 0;
    if (warn && isConverter() && isThinned(*document))
    {
        // A thinned image has half the pixels along each side, so the same size on screen takes
        // twice the ratio. A request for 0.3 becomes 0.6; a request for 0.7 becomes 1.4, which
        // brings up the warning and is cut to 1.0.
        ratio *= 2.0;
        if (ratio > 1.0)
        {
            warnScalingAsThinned(document);
            ratio = 1.0;
        }
    }
    return SetZoomRatio(document, ratio);
}

long HfDocumentController::Zoom100Percent(XpSharedPtr<HfDocument> document)
{
    if (!document)
        return 0;
    if (isConverter())
        return zoom100PercentConverter(*this, document);
    XpSingleLock operation(document->GetOperationLockObjectPtr());
    HfViewSettings& view = *document->GetViewSettings();
    document->ReadLock();
    const hfZoomMode mode = view.GetZoomMode();
    const double ratio = view.GetZoomRatio();
    document->ReadUnlock();

    // Works as a toggle. From 0.25 the first call saves 0.25 and shows 1.0; the second takes 0.25
    // back off and returns to it.
    if (mode == hfZoomModeActualPixels)
    {
        // The ratio change itself leaves the mode; an unchanged ratio keeps 100 percent.
        double saved = 0.0;
        changeView(*document, [&saved](HfViewSettings& settings) { saved = settings.PopZoomRatio(); });
        SetZoomRatio(document, saved);
    }
    else
    {
        changeView(*document, [ratio](HfViewSettings& settings) { settings.PushZoomRatio(ratio); });
        SetZoomRatio(document, 1.0);
        // Must follow the ratio change, which sets the mode to free; the other way round, the next
        // call would not see that it is in the 100 % view.
        changeView(*document, [](HfViewSettings& settings) { settings.SetZoomMode(hfZoomModeActualPixels); });
    }
    return 0;
}

long HfDocumentController::ZoomFit(XpSharedPtr<HfDocument> document)
{
    if (!document)
        return 0;
    XpSingleLock operation(document->GetOperationLockObjectPtr());
    HfViewSettings& view = *document->GetViewSettings();
    document->ReadLock();
    const hfZoomMode mode = view.GetZoomMode();
    document->ReadUnlock();

    if (mode == hfZoomModeFit)
    {
        // The converter leaves fit mode through its own zoom operations.
        if (isConverter())
            return 0;
        double saved = 0.0;
        changeView(*document, [&saved](HfViewSettings& settings) { saved = settings.PopZoomRatio(); });
        // A saved value that is not positive is no usable ratio; the present ratio is then kept
        // and only the mode changes.
        if (saved > 0)
            SetZoomRatio(document, saved);
        // Set explicitly, because SetZoomRatio leaves the mode alone when it is skipped or the
        // ratio does not change, and the view would stay in fit mode.
        changeView(*document, [](HfViewSettings& settings) { settings.SetZoomMode(hfZoomModeFree); });
    }
    else
    {
        // The view answers with AcceptZoomFitRequest.
        changeView(*document, [](HfViewSettings& settings) { settings.SetZoomMode(hfZoomModeFit); });
        // Only the mode changes here. The fitting ratio depends on the pane's size, so the view
        // has to work it out and send it back.
        post(document, hfNotifyZoomToFit);
    }
    return 0;
}

long HfDocumentController::AcceptZoomFitRequest(XpSharedPtr<HfDocument> document, double ratio)
{
    if (!document)
        return 0;
    XpSingleLock operation(document->GetOperationLockObjectPtr());
    HfViewSettings& view = *document->GetViewSettings();
    document->ReadLock();
    const double current = view.GetZoomRatio();
    document->ReadUnlock();
    // The ratio to return to is saved here rather than in ZoomFit. If the view answers 0.25 while
    // the ratio is 0.5, then 0.5 is saved, 0.25 is set, and the next ZoomFit outside the converter
    // goes back to 0.5.
    changeView(*document, [current](HfViewSettings& settings) { settings.PushZoomRatio(current); });
    SetZoomRatio(document, ratio);
    // Set again because the ratio change above put the mode to free.
    changeView(*document, [](HfViewSettings& settings) { settings.SetZoomMode(hfZoomModeFit); });
    return 0;
}

long HfDocumentController::SetVisibleRect(XpSharedPtr<HfDocument> document, const XpRectTemplate<long>& rect)
{
    if (!document)
        return 0;
    XpSingleLock operation(document->GetOperationLockObjectPtr());
    HfViewSettings& view = *document->GetViewSettings();
    document->ReadLock();
    const bool same = view.GetVisibleRect() == rect;
    document->ReadUnlock();
    // An unchanged rect posts nothing, so a pane that answers the notification by setting the same
    // rect does not start an endless exchange.
    if (same)
        return 0;

    document->WriteLock();
    view.SetVisibleRect(rect);
    document->WriteUnlock();
    post(document, hfNotifyVisibleRectChanged);
    return 0;
}

// ---- Trimming and selection ---------------------------------------------------------------------------

long HfDocumentController::Trimming(XpSharedPtr<HfDocument> document, const XpRectTemplate<long>& rect)
{
    if (!document)
        return 0;
    XpSingleLock operation(document->GetOperationLockObjectPtr());
    document->ReadLock();
    // The rect is in full-size coordinates without rotation, and only the main image is compared.
    const bool same =
        document->GetImage(hfImageTypeMain)->GetValidImageRectNoRotate(hfImageResolutionBrowserFull) == rect;
    document->ReadUnlock();
    if (same)
        return 0;

    document->WriteLock();
    const bool dual = document->GetViewSettings()->IsDualPreviewMode();
    for (const hfImageType type : {hfImageTypeMain, hfImageTypeDualPreview})
    {
        // Outside dual preview the second image is not shown and keeps its old rect.
        if (type == hfImageTypeDualPreview && !dual)
            break;
        HfImage& image = *document->GetImage(type);
        image.SetValidImageRect(hfImageResolutionBrowserFull, rect);
        for (const hfImageResolution level :
             {hfImageResolutionIcon, hfImageResolutionThumbnail, hfImageResolutionConverterFull})
        {
            if (!image.HasImageResolution(level))
                continue;
            // Converted in place, hence a copy for each level. Starting from the full-size rect
            // every time keeps one level's rounding out of the next.
            XpRectTemplate<long> scaled = rect;
            image.ConvertRectBetweenResolutions(scaled, hfPixmapTypeCache7, hfImageResolutionBrowserFull, level);
            image.SetValidImageRect(level, scaled);
        }
    }
    document->WriteUnlock();
    post(document, hfNotifyTrimmingChanged);
    return 0;
}

long HfDocumentController::SetSelection(XpSharedPtr<HfDocument> document, hfImageType imageType,
                                        const XpRectTemplate<long>& rect)
{
    if (!document)
        return 0;
    XpSingleLock operation(document->GetOperationLockObjectPtr());
    // The running histogram belongs to the old selection, so it is stopped before the new rect is
    // stored.
    abortHistogramTransaction(document, imageType, true);
    document->WriteLock();
    document->GetImageSelection()->SetSelection(imageType, rect);
    // Created in the same hold as the selection, so the two always belong together for anyone
    // reading under the read lock. The thumbnail level keeps the counting cheap.
    createTransactionForPartialHistogram(document, imageType, rect, hfImageResolutionThumbnail);
    document->WriteUnlock();
    post(document, hfNotifySelectionChanged);
    return 0;
}

long HfDocumentController::ClearSelection(XpSharedPtr<HfDocument> document)
{
    if (!document)
        return 0;
    XpSingleLock operation(document->GetOperationLockObjectPtr());
    document->WriteLock();
    document->GetImageSelection()->ClearSelection();
    document->WriteUnlock();
    // Posted even when nothing was selected, as the old state is not checked.
    post(document, hfNotifySelectionChanged);
    return 0;
}

// ---- Rotation -----------------------------------------------------------------------------------------

long HfDocumentController::Rotate(XpSharedPtr<HfDocument> document, hfRotateDirection direction)
{
    if (!document)
        return 0;
    XpSingleLock operation(document->GetOperationLockObjectPtr());
    HfImageInformation& information = *document->GetImageInformation();
    document->ReadLock();
    const hfRotateDirection old = information.GetRotateDirection();
    document->ReadUnlock();
    if (old == direction)
        return 0;

    // The caches are turned in place: nobody may be writing into them.
    abortConvertTransaction(document, hfImageTypeMain, true);
    abortConvertTransaction(document, hfImageTypeDualPreview, true);

    document->WriteLock();
    // The orientation, the selection and the caches change in one hold, so no reader sees a new
    // direction with pictures still in the old one.
    information.SetRotateDirection(direction);
    HfImage& main = *document->GetImage(hfImageTypeMain);
    HfImage& second = *document->GetImage(hfImageTypeDualPreview);
    HfImageSelection& selection = *document->GetImageSelection();
    const XpSharedPtr<HfPixmap> full = main.GetPixmap(hfPixmapTypeCache7, HfFullSizeResolution());
    if (selection.IsSelected() && full)
    {
        // The cache still has the old orientation's size.
        XpRectTemplate<long> rect = selection.GetSelection();
        // The number of quarter turns from the old to the new orientation. Adding 4 keeps it from
        // going negative: from 3 to 0 gives (0 - 3 + 4) % 4 = 1, where -3 % 4 would be -3.
        rect.RotateRect((direction - old + 4) % 4, full->Width(), full->Height());
        selection.SetSelection(selection.GetSelectedImageType(), rect);
    }
    // The converter's second image has caches of its own to turn, linked or not (turning a shared cache
    // twice turns it once).
    const bool linked = main.IsLinked() && !isConverter();
    rotateCaches(main, direction);
    if (linked)
    {
        // Link again so that the second image shares the turned caches.
        main.UnlinkedImage(true);
        main.LinkedImage(second);
    }
    else
    {
        rotateCaches(second, direction);
    }
    document->WriteUnlock();
    post(document, hfNotifyPixmapsChanged);
    return 0;
}

long HfDocumentController::RotateLeft90(XpSharedPtr<HfDocument> document)
{
    if (!document)
        return 0;
    XpSingleLock operation(document->GetOperationLockObjectPtr());
    document->ReadLock();
    const int current = document->GetImageInformation()->GetRotateDirection();
    document->ReadUnlock();
    // Left counts up and wraps: 0 becomes 1 and 3 becomes 0. The operation lock spans the read and
    // the call, so two quick turns add up instead of both starting from the same orientation.
    return Rotate(document, static_cast<hfRotateDirection>((current + 1) % 4));
}

long HfDocumentController::RotateRight90(XpSharedPtr<HfDocument> document)
{
    if (!document)
        return 0;
    XpSingleLock operation(document->GetOperationLockObjectPtr());
    document->ReadLock();
    const int current = document->GetImageInformation()->GetRotateDirection();
    document->ReadUnlock();
    // Adding 3 is one step back without going below zero: 0 becomes 3 and 1 becomes 0.
    return Rotate(document, static_cast<hfRotateDirection>((current + 3) % 4));
}

// ---- Display colour -----------------------------------------------------------------------------------

long HfDocumentController::ChangeImageAspectMode(XpSharedPtr<HfDocument> document, hfImageAspectMode mode)
{
    if (!document)
        return 0;
    XpSingleLock operation(document->GetOperationLockObjectPtr());
    document->ReadLock();
    const bool same = document->GetImageInformation()->GetImageAspectMode() == mode;
    document->ReadUnlock();
    if (same)
        return 0;

    // Running conversions were started with the old mode, so they are stopped before the caches
    // they write to are invalidated.
    abortConvertTransaction(document, hfImageTypeMain, true);
    abortConvertTransaction(document, hfImageTypeDualPreview, true);
    document->WriteLock();
    // Mode and invalidation share one hold, so nobody can read the new mode while the old caches
    // still count as current.
    document->GetImageInformation()->SetImageAspectMode(mode);
    invalidateCaches(*document);
    document->WriteUnlock();
    postCachesStale(document);
    return 0;
}

long HfDocumentController::SetWorkingColorSpace(XpSharedPtr<HfDocument> document, hfColorSpace colorSpace)
{
    if (!document)
        return 0;
    XpSingleLock operation(document->GetOperationLockObjectPtr());
    document->ReadLock();
    const bool same = document->GetImageInformation()->GetWorkingColorSpace() == colorSpace;
    document->ReadUnlock();
    if (same)
        return 0;

    abortConvertTransaction(document, hfImageTypeMain, true);
    abortConvertTransaction(document, hfImageTypeDualPreview, true);
    document->WriteLock();
    invalidateCaches(*document);
    document->GetImageInformation()->SetWorkingColorSpace(colorSpace);
    // Out before the lock goes, so that no new request can come between.
    postCachesStale(document);
    document->WriteUnlock();
    return 0;
}

long HfDocumentController::SetOutOfBoundsSettings(XpSharedPtr<HfDocument> document, unsigned long setBits,
                                                  unsigned long clearBits)
{
    if (!document)
        return 0;
    XpSingleLock operation(document->GetOperationLockObjectPtr());
    HfViewSettings& view = *document->GetViewSettings();
    document->ReadLock();
    const unsigned long old = view.GetOobCheckFlags();
    document->ReadUnlock();
    // Clearing comes first, so a bit named in both masks ends up set. With old 0101, set 0010 and
    // clear 0001 the result is 0110.
    const unsigned long flags = setBits | (old & ~clearBits);
    if (flags == old)
        return 0;

    abortConvertTransaction(document, hfImageTypeMain, true);
    abortConvertTransaction(document, hfImageTypeDualPreview, true);
    document->WriteLock();
    invalidateCaches(*document);
    view.SetOobCheckFlags(flags);
    document->WriteUnlock();
    postCachesStale(document);
    return 0;
}

long HfDocumentController::AcceptMonitorProfileChanged(XpSharedPtr<HfDocument> document)
{
    if (!isValidDocument(document))
        return 0;
    XpSingleLock operation(document->GetOperationLockObjectPtr());
    abortConvertTransaction(document, hfImageTypeMain, true);
    abortConvertTransaction(document, hfImageTypeDualPreview, true);
    document->WriteLock();
    // There is no old value to compare with here, so each call on a valid document makes its
    // caches stale.
    invalidateCaches(*document);
    document->WriteUnlock();
    postCachesStale(document);
    return 0;
}

long HfDocumentController::SetMonitorProfileSettings(bool useProfile, const XpStringT<char>& profilePath)
{
    HfApplication* application = HfGetApplication();
    if (application == nullptr)
        return 0;
    HfConfiguration& configuration = *application->GetConfiguration();
    // Both parts must match to count as unchanged; a new path counts as a change even while the
    // profile is not in use.
    if (configuration.IsUsedMonitorProfile() == useProfile && configuration.GetMonitorProfilePath() == profilePath)
        return 0;
    configuration.UseMonitorProfile(useProfile);
    configuration.SetMonitorProfilePath(profilePath);
    // Posted after both settings are stored, so receivers read the new profile from the
    // configuration.
    post(XpSharedPtr<HfDocument>(), hfNotifyMonitorProfileChanged);
    return 0;
}

// ---- Dual preview -------------------------------------------------------------------------------------

namespace
{

// The converter's forms; the caller holds the operation lock.

long beginConverterDualPreview(const XpSharedPtr<HfDocument>& document)
{
    HfViewSettings& view = *document->GetViewSettings();
    document->ReadLock();
    const bool on = view.IsDualPreviewMode();
    // The wait needs the read lock and is skipped when the mode is already on, as the call is then
    // refused anyway.
    if (!on)
        waitForMainConversion(*document);
    document->ReadUnlock();
    if (on)
        return xperrGeneric;

    document->WriteLock();
    const long code =
        linkForDualPreview(*document->GetImage(hfImageTypeMain), *document->GetImage(hfImageTypeDualPreview));
    // The mode goes on even if a display cache could not be copied; the code only leads to a
    // warning and is passed back to the caller.
    view.SetDualPreviewMode(true);
    document->WriteUnlock();
    post(document, hfNotifyDualPreviewSwitched, XpSharedPtr<HfObject>(new HfData<bool>(true)));
    if (code != 0)
        warnLinkFailed(hfNotifyDualPreviewSwitched);
    return code;
}

long syncConverterDualPreview(HfDocumentController& controller, const XpSharedPtr<HfDocument>& document,
                              bool takeSecond)
{
    HfImage& main = *document->GetImage(hfImageTypeMain);
    HfImage& second = *document->GetImage(hfImageTypeDualPreview);
    document->ReadLock();
    const bool on = document->GetViewSettings()->IsDualPreviewMode();
    document->ReadUnlock();
    if (!on)
        return xperrGeneric;

    long code = 0;
    if (takeSecond)
    {
        // Only the image about to change has its conversion stopped; the second image's work can
        // go on.
        controller.abortConvertTransaction(document, hfImageTypeMain, true);
        document->WriteLock();
        // Made before image 0 changes: the command keeps image 0's development for the undo.
        const XpSharedPtr<HfCommand> command(
            new HfCommandDevelopment(document, hfCommandIdDualPreviewSync, second.GetDevelopmentParameters()));
        main.SetDevelopmentParameters(second.GetDevelopmentParameters());
        // New development parameters affect more than the display caches, so every type is made
        // stale here.
        main.InvalidateAllTypes();
        document->WriteUnlock();
        HfExecuteCommand(command);
    }
    else
    {
        controller.abortConvertTransaction(document, hfImageTypeDualPreview, true);
        // waitForMainConversion expects the read lock. It is released before the write lock is
        // taken, and the caller's operation lock covers the gap.
        document->ReadLock();
        waitForMainConversion(*document);
        document->ReadUnlock();
        document->WriteLock();
        // These counts come from the second image's old development, which the new link replaces.
        second.ClearHistogram();
        second.ClearSelectedAreaHistogram();
        code = linkForDualPreview(main, second);
        document->WriteUnlock();
    }
    post(document, hfNotifyDualPreviewSynchronized);
    if (code != 0)
        warnLinkFailed(hfCommandIdDualPreviewSync);
    return code;
}

} // namespace

long HfDocumentController::BeginDualPreviewMode(XpSharedPtr<HfDocument> document)
{
    if (!document)
        return 0;
    XpSingleLock operation(document->GetOperationLockObjectPtr());
    if (isConverter())
        return beginConverterDualPreview(document);
    HfImage& main = *document->GetImage(hfImageTypeMain);
    document->ReadLock();
    // Images that are already linked cannot be linked again, so that is refused just like a mode
    // that is already on.
    const bool refused = document->GetViewSettings()->IsDualPreviewMode() || main.IsLinked();
    document->ReadUnlock();
    if (refused)
        return xperrGeneric;

    document->WriteLock();
    // Nothing is copied here, unlike in the converter: the second image shares the main image's
    // caches until the link is undone.
    main.LinkedImage(*document->GetImage(hfImageTypeDualPreview));
    document->GetViewSettings()->SetDualPreviewMode(true);
    document->WriteUnlock();
    post(document, hfNotifyDualPreviewSwitched, XpSharedPtr<HfObject>(new HfData<bool>(true)));
    return 0;
}

long HfDocumentController::SyncDualPreviewMode(XpSharedPtr<HfDocument> document, bool takeSecond)
{
    if (!document)
        return 0;
    XpSingleLock operation(document->GetOperationLockObjectPtr());
    if (isConverter())
        return syncConverterDualPreview(*this, document, takeSecond);
    HfImage& main = *document->GetImage(hfImageTypeMain);
    HfImage& second = *document->GetImage(hfImageTypeDualPreview);
    document->ReadLock();
    // While linked, both images show the same development and there is nothing to bring into line.
    const bool refused = !document->GetViewSettings()->IsDualPreviewMode() || main.IsLinked();
    document->ReadUnlock();
    if (refused)
        return xperrGeneric;

    // The image that takes the other's development starts over from it.
    HfImage& target = takeSecond ? main : second;
    HfImage& source = takeSecond ? second : main;
    abortConvertTransaction(document, takeSecond ? hfImageTypeMain : hfImageTypeDualPreview, true);
    document->WriteLock();
    // Taking the second image's development is a step the user can undo.
    XpSharedPtr<HfCommand> command;
    if (takeSecond)
        command = XpSharedPtr<HfCommand>(
            new HfCommandDevelopment(document, hfCommandIdDualPreviewSync, source.GetDevelopmentParameters()));
    if (target.IsLinked())
        target.UnlinkedImage(true);
    // Pictures and histograms of the old development go before the link, which then gives the
    // target the source's. Removing them afterwards would take away what the link had just
    // brought.
    target.RemovePixmaps();
    target.ClearHistogram();
    target.ClearSelectedAreaHistogram();
    source.LinkedImage(target);
    document->WriteUnlock();
    // Set only when the second image's development was taken; the other direction leaves the main
    // image as it is and needs no undo step.
    if (command)
        HfExecuteCommand(command);
    post(document, hfNotifyDualPreviewSynchronized);
    return 0;
}
