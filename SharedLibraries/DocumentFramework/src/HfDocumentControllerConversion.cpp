// The controller's conversion side: planning a request into convert tasks, re-ordering and stopping
// them, and announcing what the workers finished.

#include "HfDocumentController.h"

#include <deque>
#include <vector>

#include "HfApplication.h"
#include "HfConvertManager.h"
#include "HfConvertTask.h"
#include "HfConverter.h"
#include "HfConverterFactory.h"
#include "HfConverterSimple.h"
#include "HfNotificationCodes.h"
#include "HfPixelInformation.h"
#include "HfPixmap.h"
#include "HfPixmapFactory.h"
#include "HfProgramKind.h"
#include "HfTile.h"
#include "HfTransaction.h"
#include "HfTransactionAbort.h"
#include "XpFileOperation.h"
#include "XpThread.h"

namespace
{

enum : long
{
    // The memory family's "could not be made", formatted with the document's name for the user.
    hferrPixmapsNotCreated = 0x8401,
    hferrDocumentNotValid = 0x8000,
};

constexpr hfDevelopmentEffectFlags kEffectZoomPreview = 4;
constexpr hfImageAspectMode kAspectMaskOutsideHD = 0x2000000;

// Dual-preview work runs before the main image's, and a raw file's before the others'.
constexpr long kDualPreviewPriorityBase = 100000;
constexpr long kNotRawPriorityBase = 10000;
// The partial histogram runs after the small levels and before the full size: 30001 at level 1.
constexpr long kPartialHistogramPriority = 40001;
constexpr long kPriorityLevelBand = 10000;

// A notification whose document is busy comes back after this long, so that the queue moves on meanwhile.
constexpr unsigned long kRepostDelayMilliseconds = 10;

// The document's read-write lock for one scope. A waiting lock is released whatever its code; one
// taken without waiting only when it was taken: the dispatch threads use that for the read lock, since
// one of them waiting for a document stops every delivery, prompts included, while the lock's holder
// may be waiting for an answer.
// True when one of the transaction's tasks writes a pixmap of that type and level.
bool convertsPixmap(const XpSharedPtr<HfTransaction>& transaction, hfPixmapType type, hfImageResolution resolution)
{
    // The tile holds its pixmap weakly, so a task whose pixmap has been removed meanwhile counts
    // as writing nothing.
    const auto writes = [&](const XpSharedPtr<HfConvertTask>& task) {
        const XpSharedPtr<HfTile> tile = task ? task->GetDestinationTile() : XpSharedPtr<HfTile>();
        const XpSharedPtr<HfPixmap> pixmap = tile ? tile->GetPixmap().lock() : XpSharedPtr<HfPixmap>();
        return pixmap && pixmap->GetPixmapType() == type && pixmap->GetResolution() == resolution;
    };
    for (unsigned long i = 0, count = transaction->GetTransationObjectCount(); i < count; ++i)
    {
        const XpSharedPtr<HfConvertTask> task = xpshared_dynamic_cast<HfConvertTask>(transaction->GetTransactionObject(i));
        if (writes(task))
            return true;
        // Planned work is queued as one composite per tile, so the pixmaps written are found on
        // the tasks inside it, one for each step of the route.
        if (const XpSharedPtr<HfConvertTaskComposite> composite = xpshared_dynamic_cast<HfConvertTaskComposite>(task))
        {
            for (unsigned long j = 0, tasks = composite->GetConvertTaskCount(); j < tasks; ++j)
            {
                if (writes(composite->GetConvertTask(j)))
                    return true;
            }
        }
    }
    return false;
}

template <long (HfDocument::*Lock)(), long (HfDocument::*Unlock)(), bool kWaits = true>
class DocumentLocked
{
public:
    // With kWaits true, m_locked is true whatever code the lock returns. With kWaits false it is
    // true only for code 0, so a refused lock is not released by the destructor. Users of
    // TryReadLocked must ask Locked() before they read the document.
    explicit DocumentLocked(HfDocument& document)
        : m_document(document), m_locked((document.*Lock)() == 0 || kWaits)
    {
    }
    ~DocumentLocked()
    {
        if (m_locked)
            (m_document.*Unlock)();
    }
    // A copy would unlock the document a second time.
    DocumentLocked(const DocumentLocked&) = delete;
    DocumentLocked& operator=(const DocumentLocked&) = delete;
    bool Locked() const { return m_locked; }

private:
    HfDocument& m_document;
    const bool m_locked;
};

using WriteLocked = DocumentLocked<&HfDocument::WriteLock, &HfDocument::WriteUnlock>;
using ReadLocked = DocumentLocked<&HfDocument::ReadLock, &HfDocument::ReadUnlock>;
using TryReadLocked = DocumentLocked<&HfDocument::TryReadLock, &HfDocument::ReadUnlock, false>;

void postInternal(const XpSharedPtr<HfDocument>& document, hfNotificationCode code, XpSharedPtr<HfObject> object)
{
    HfPostNotify(XpSharedPtr<HfNotification>(new HfNotificationInternal(document, code, object, false, true)));
}

void postProgress(const XpSharedPtr<HfDocument>& document, long percent)
{
    XpSharedPtr<HfNotificationProgress> progress(
        new HfNotificationProgress(document, hfNotifyConversionProgress, XpSharedPtr<HfObject>()));
    progress->SetProgress(percent);
    HfPostNotify(progress);
}

// A copy goes out again: an observer after this one may have applied the original, which would then
// never come back here. The pause keeps a busy document from turning the dispatch thread into a spin;
// it is short, since the delivery lock is held meanwhile.
void postAgainLater(const XpSharedPtr<HfNotification>& notification)
{
    XpThreadSleep(kRepostDelayMilliseconds);
    HfPostNotify(XpSharedPtr<HfNotification>(new HfNotificationInternal(
        notification->GetDocument(), notification->GetId(), notification->GetObject(), false,
        notification->IsNotApplyable())));
}

// The two offsets add up: a raw file's main image starts at 0, another type's main image at 10000,
// and that type's dual preview at 110000.
long priorityBase(const HfDocument& document, hfImageType imageType)
{
    long base = imageType == hfImageTypeDualPreview ? kDualPreviewPriorityBase : 0;
    if (document.GetDocumentType() != hfDocumentTypeRaw)
        base += kNotRawPriorityBase;
    return base;
}

// From the original up to `last`.
std::vector<XpSharedPtr<HfPixmap>> routeTo(const XpSharedPtr<HfPixmap>& last)
{
    std::vector<XpSharedPtr<HfPixmap>> route;
    // Follows the convert sources backwards and inserts each one in front, so the result runs in
    // conversion order and its first pixmap has no source. A null `last` gives an empty route.
    for (XpSharedPtr<HfPixmap> step = last; step; step = step->GetConvertSource())
        route.insert(route.begin(), step);
    return route;
}

XpSharedPtr<HfTile> tileAt(const HfPixmap& pixmap, std::size_t index)
{
    const HfTileArray& tiles = pixmap.GetTileArray();
    // Pixmaps of one route may differ in their number of tiles; a null tile tells the planning
    // loop that the chain ends there.
    return index < tiles.size() ? tiles[index] : XpSharedPtr<HfTile>();
}

} // namespace

// Hands back the transaction that will produce the pixmap: the running one if it already writes
// that type and level, otherwise a newly planned one. The result is empty for an invalid document,
// on failure, and also when nothing is left to convert, so a caller must not take empty for an
// error.
XpSharedPtr<HfTransaction> HfDocumentController::NeedPixmap(XpSharedPtr<HfDocument> document,
                                                            const hfNeedPixmapParameters& parameters,
                                                            bool noRotation)
{
    if (!isValidDocument(document))
        return XpSharedPtr<HfTransaction>();
    // The operation lock is taken before the read-write lock here and in the other methods that
    // need both. Keep that order: two threads taking them the other way round could block each
    // other.
    XpSingleLock operation(document->GetOperationLockObjectPtr());
    // Comes before the write lock is taken, because these calls can wait several seconds for the
    // aborted tasks, and readers of the document would be shut out for all that time.
    if (parameters.m_abortFirst)
    {
        abortConvertTransaction(document, hfImageTypeMain, true);
        abortConvertTransaction(document, hfImageTypeDualPreview, true);
    }
    WriteLocked write(*document);
    HfImage* image = document->GetImage(parameters.m_imageType);
    if (image == nullptr)
        return XpSharedPtr<HfTransaction>();
    XpSharedPtr<HfTransaction> running = image->GetConvertTransaction();
    // A request of another kind would commit without producing this pixmap, and its caller would wait
    // for tiles that never come: replace it.
    if (running && !running->WasCommitted() &&
        !convertsPixmap(running, parameters.m_pixmapType, parameters.m_resolution))
    {
        // The abort is only signalled here, without the grace period or the wait of
        // abortConvertTransaction, since the write lock is already held. The histogram goes first,
        // as it belongs to the development being replaced.
        HfAbortRunningTransaction(image->GetHistogramTransaction());
        image->SetHistogramTransaction(XpSharedPtr<HfTransaction>());
        HfAbortRunningTransaction(running);
        image->SetConvertTransaction(XpSharedPtr<HfTransaction>());
        running = XpSharedPtr<HfTransaction>();
    }
    if (!running || running->WasCommitted())
        return createConvertTask(document, parameters.m_pixmapType, parameters.m_imageType, parameters.m_colorSpace,
                                 parameters.m_resolution, parameters.m_singleResolution, parameters.m_visibleRect,
                                 parameters.m_effectFlags, parameters.m_oobFlags, parameters.m_profilePath,
                                 noRotation, parameters.m_aspectMode, parameters.m_inRowOrder);
    // The running transaction already covers the pixmap, so of this request only the visible
    // rectangle still has an effect: it moves the tiles now in view forward.
    changeConvertTaskPriority(document, parameters.m_imageType, parameters.m_visibleRect);
    return running;
}

// Plans in stages: choose the levels, renew the requested pixmap, find for each level the route
// from the original, and collect for each tile the steps whose result is not valid yet. Only then
// are the tasks ordered, put in a transaction and given to the convert manager. Leaving early is
// therefore cheap, as no transaction has begun. NeedPixmap calls this with the operation lock and
// the write lock held.
XpSharedPtr<HfTransaction> HfDocumentController::createConvertTask(
    XpSharedPtr<HfDocument> document, hfPixmapType pixmapType, hfImageType imageType, hfColorSpace colorSpace,
    hfImageResolution resolution, bool singleResolution, const XpRectTemplate<long>& visibleRect,
    hfDevelopmentEffectFlags effectFlags, unsigned long oobFlags, const XpStringT<char>& profilePath,
    bool noRotation, hfImageAspectMode aspectMode, bool inRowOrder)
{
    HfApplication* application = HfGetApplication();
    HfConvertManager* manager = HfGetConvertManager();
    HfImage* image = document ? document->GetImage(imageType) : nullptr;
    if (application == nullptr || manager == nullptr || image == nullptr)
        return XpSharedPtr<HfTransaction>();
    const hfImageResolution fullSize = HfFullSizeResolution();

    // A JPEG picture is converted as a single tile per level.
    if (document->GetDocumentType() == hfDocumentTypeJPEG)
    {
        if (const XpSharedPtr<HfPixmap> original = image->GetOriginalPixmap(fullSize))
            document->GetImageInformation()->SetTileSize(XpSizeTemplate<long>(original->Width(), original->Height()));
    }

    std::vector<hfImageResolution> levels;
    if (singleResolution)
    {
        // Level 0 comes along with any single level, but is listed only once when it is the
        // requested one. Listed twice, its tiles would be planned twice, since they become valid
        // only when the workers have run.
        if (resolution != hfImageResolutionIcon)
            levels.push_back(hfImageResolutionIcon);
        levels.push_back(resolution);
    }
    else
    {
        for (int level = hfImageResolutionIcon; level <= fullSize; ++level)
        {
            if (image->GetOriginalPixmap(static_cast<hfImageResolution>(level)))
                levels.push_back(static_cast<hfImageResolution>(level));
        }
    }

    // The replaced display cache leaves its memory to the new one once nothing writes into it any more.
    if (HfPixmapCache* replaced = dynamic_cast<HfPixmapCache*>(image->GetPixmap(pixmapType, resolution).get()))
        replaced->RetireInto(image->GetDisplayCacheSpare());
    // Must follow the retiring above, which finds the old cache through the image; after the
    // removal GetPixmap would no longer return it.
    image->RemovePixmap(pixmapType, resolution);
    if (!image->hasPixmap(pixmapType, resolution) &&
        !HfPixmapFactory::CreatePixmapsByRoute(document, pixmapType, imageType, noRotation))
    {
        XpSharedPtr<HfNotificationError> error(new HfNotificationError(document, hfNotifyRead, XpSharedPtr<HfObject>()));
        error->SetMessage(HfFindStringWithErrorCode(hferrPixmapsNotCreated, document->GetName().GetBuffer()));
        HfPostNotify(error);
        return XpSharedPtr<HfTransaction>();
    }
    const XpSharedPtr<HfPixmap> requested = image->GetPixmap(pixmapType, resolution);
    if (!requested)
        return XpSharedPtr<HfTransaction>();
    // Without the invalidation, tiles still valid in the previous colour space would be passed
    // over by the planning below and shown with the wrong colours.
    if (requested->GetColorSpace() != colorSpace)
    {
        image->SetColorSpaceByType(pixmapType, colorSpace);
        image->InvalidateByType(pixmapType);
    }

    // Both images of the converter's two-pane preview develop into the raw file's one set of engine
    // planes, which hold whichever development was rendered last, whatever the raw stage's tiles say:
    // a display tile to be converted is rendered again with this image's development first.
    const bool renderAgain = HfGetProgramKind() == HfProgramKind::Converter && pixmapType == hfPixmapTypeCache7 &&
                             document->GetViewSettings()->IsDualPreviewMode();

    // The profile step is optional: with an empty path or a file that is not there, the tiles are
    // converted without it and no error is raised.
    XpSharedPtr<HfConverter> matching;
    if (!profilePath.IsEmpty() && XpFileOperation::IsFileAvailable(profilePath))
    {
        matching = XpSharedPtr<HfConverter>(new HfConverterICCProfile());
        matching->Initialize(document, imageType, profilePath.GetBuffer());
    }
    XpSharedPtr<HfConverter> aspectMask;
    if ((aspectMode & kAspectMaskOutsideHD) != 0)
    {
        aspectMask = XpSharedPtr<HfConverter>(new HfConverterAspectMask());
        aspectMask->Initialize(document, imageType, nullptr);
    }

    // The transaction begins only once its objects exist: a transaction without objects counts as
    // committed, and a worker finishing other work meanwhile would end it.
    std::deque<XpSharedPtr<HfConvertTask>> composites;
    for (std::size_t listed = 0; listed < levels.size(); ++listed)
    {
        const hfImageResolution level = levels[listed];
        // Level 0 shows the whole picture: it alone counts the histogram and is never marked.
        const bool histogram =
            level == hfImageResolutionIcon && imageType == hfImageTypeMain && pixmapType == hfPixmapTypeCache7;
        const unsigned long levelOobFlags = level == hfImageResolutionIcon ? 0 : oobFlags;

        std::vector<XpSharedPtr<HfPixmap>> route = routeTo(image->GetPixmap(pixmapType, level));
        // The first step of the route, from the original to the Ostrel planes, is what has to be
        // repeated, so the route must still contain it and at least one step after it.
        const bool rendersAgain = renderAgain && route.size() > 2 && route[1]->GetPixmapType() == hfPixmapTypeOstrel;
        // Drops the front of the route as long as the next pixmap is completely valid, so that
        // work starts from the last finished stage. With original, Ostrel and Cache7, valid Ostrel
        // planes leave Ostrel and Cache7; if Cache7 is valid too, one pixmap remains and the level
        // is skipped. When rendering again the route stays whole, or the repeated step would be
        // lost.
        while (!rendersAgain && route.size() >= 2 && route[1]->GetTileArray().IsValid())
            route.erase(route.begin());
        if (route.size() < 2)
            continue;
        // Stands after the skip on purpose: a level 0 that needs no conversion keeps the histogram
        // it has, since no task would count it again.
        if (histogram)
            image->ClearHistogram();

        std::vector<XpSharedPtr<HfConverter>> converters;
        for (std::size_t step = 1; step < route.size(); ++step)
        {
            // One converter per step is shared by all tiles of the level; converters[step - 1]
            // leads from route[step - 1] to route[step].
            XpSharedPtr<HfConverter> converter = HfConverterFactory::CreateConverter(
                document, imageType, route[step - 1], route[step], histogram, levelOobFlags, noRotation);
            // A single missing converter gives up the whole request, including the levels planned
            // before it. None of their tasks has reached the manager yet.
            if (!converter)
                return XpSharedPtr<HfTransaction>();
            converters.push_back(converter);
        }

        const XpSharedPtr<HfPixmap>& destination = route.back();
        for (std::size_t index = 0; index < destination->GetTileArray().size(); ++index)
        {
            // All steps of one tile go into one composite in route order, because each step reads
            // what the step before it wrote. The same index is used in every pixmap of the route.
            XpSharedPtr<HfConvertTaskComposite> composite(new HfConvertTaskComposite(document));
            XpSharedPtr<HfTile> source = tileAt(*route.front(), index);
            const XpSharedPtr<HfTile> shown = tileAt(*destination, index);
            // Decided tile by tile: a display tile that is still valid is not rendered again, even
            // in the two-pane preview.
            const bool render = rendersAgain && shown && !shown->IsValid();
            for (std::size_t step = 1; step < route.size() && source; ++step)
            {
                const XpSharedPtr<HfTile> target = tileAt(*route[step], index);
                if (!target)
                    break;
                // With a valid Ostrel tile and an invalid Cache7 tile only the second step is
                // added. If `render` is set, the first step is added as well, so the planes hold
                // this image's development before the display tile is read from them.
                if (!target->IsValid() || (render && step == 1))
                    composite->AddConvertTask(
                        XpSharedPtr<HfConvertTask>(new HfConvertTask(document, converters[step - 1], source, target)));
                // Moves on even when the step was left out, as a valid target is the right source
                // for the next step.
                source = target;
            }
            // A tile with nothing to convert would only cost a worker a round trip.
            if (composite->IsEmpty())
                continue;
            const XpSharedPtr<HfTile> finished = tileAt(*destination, index);
            // Both work in place on the finished tile, so they come after the route's steps, the
            // profile before the mask. They are reached only if something was converted; on a tile
            // that was already finished the profile would be applied a second time.
            for (const XpSharedPtr<HfConverter>& inPlace : {matching, aspectMask})
            {
                if (inPlace)
                    composite->AddConvertTask(
                        XpSharedPtr<HfConvertTask>(new HfConvertTask(document, inPlace, finished, finished)));
            }
            composites.push_back(composite);
        }

        // At full size an enlarged lower level stands in while the real conversion runs.
        if (level == fullSize && pixmapType == hfPixmapTypeCache7 && !singleResolution && route.size() > 2 &&
            (effectFlags & kEffectZoomPreview) != 0 && listed > 0)
        {
            const hfImageResolution lower = levels[listed - 1];
            const XpSharedPtr<HfPixmap> lowerCache = image->GetPixmap(hfPixmapTypeCache7, lower);
            if (lowerCache && !lowerCache->GetTileArray().IsValid())
            {
                XpSharedPtr<HfConverter> zoom(new HfConverterZoomImage());
                const long record[3] = {hfPixmapTypeCache7, lower, fullSize};
                const XpSizeTemplate<long> tileSize = document->GetImageInformation()->GetTileSize();
                HfTileArray enlarged;
                if (zoom->Initialize(document, imageType, record) == 0 &&
                    HfTileManager::CreateTileArray(destination, XpSizeTemplate<long>(tileSize.w * 2, tileSize.h * 2),
                                                   enlarged, image->GetEdgeMargin(fullSize)) == 0)
                {
                    for (const XpSharedPtr<HfTile>& tile : enlarged)
                    {
                        // A copy, because the conversion below rewrites it into the lower level's
                        // coordinates, while the tile keeps its full-size rectangle as the place
                        // to write to.
                        XpRectTemplate<long> rect = tile->GetRect();
                        if (rect.IsEmpty() ||
                            !image->ConvertRectBetweenResolutions(rect, hfPixmapTypeCache7, fullSize, lower))
                            continue;
                        XpSharedPtr<HfConvertTaskComposite> composite(new HfConvertTaskComposite(document));
                        composite->AddConvertTask(XpSharedPtr<HfConvertTask>(new HfConvertTask(
                            document, zoom, XpSharedPtr<HfTile>(new HfTile(lowerCache, rect)), tile)));
                        composites.push_back(composite);
                    }
                }
            }
        }
    }
    // Everything requested is valid already. Nothing is started, so no completion notification
    // will follow either.
    if (composites.empty())
        return XpSharedPtr<HfTransaction>();

    // Either way the priorities start from the same base, so the order between documents and
    // images does not depend on how the tiles of one picture are arranged.
    if (inRowOrder)
        HfTileManager::ArrangeConvertTaskByRows(composites, priorityBase(*document, imageType));
    else
        HfTileManager::ArrangeConvertTaskByVisibleRect(composites, visibleRect, priorityBase(*document, imageType));
    HfTransactionManager* transactions = application->GetTransactionManager();
    const XpSharedPtr<HfTransaction> transaction = transactions->BeginTransaction(document);
    for (const XpSharedPtr<HfConvertTask>& composite : composites)
        transaction->AddTransactionObject(composite);
    // Set before the manager gets the transaction, so that the code is in place however soon the
    // last task ends. Update answers this notification with a progress of 100.
    transaction->SetCommittedNotificationCode(hfNotifyConversionComplete);
    manager->AddTransaction(transaction);
    image->SetConvertTransaction(transaction);

    // Planned after the main conversion, since it counts from the pixmaps that conversion fills. A
    // single-level request leaves the selection's histogram alone.
    HfImageSelection* selection = document->GetImageSelection();
    if (pixmapType == hfPixmapTypeCache7 && !singleResolution && selection->IsSelected(imageType))
        createTransactionForPartialHistogram(document, imageType, selection->GetSelection(),
                                             hfImageResolutionThumbnail);
    return transaction;
}

XpSharedPtr<HfPixmap> HfDocumentController::GetPixmap(XpSharedPtr<HfDocument> document, hfPixmapType pixmapType,
                                                      hfImageType imageType, hfImageResolution resolution,
                                                      bool fallback)
{
    if (!isValidDocument(document))
        return XpSharedPtr<HfPixmap>();
    // The locks cover only the lookup. The caller gets a shared pointer, which keeps the pixmap
    // object alive even if the image drops it afterwards.
    XpSingleLock operation(document->GetOperationLockObjectPtr());
    ReadLocked read(*document);
    HfImage* image = document->GetImage(imageType);
    if (image == nullptr)
        return XpSharedPtr<HfPixmap>();
    XpSharedPtr<HfPixmap> pixmap = image->GetPixmap(pixmapType, resolution);
    // Steps down one level at a time and stops at the first pixmap found: if level 3 is missing,
    // levels 2, 1 and 0 are tried in turn. The result can still be empty, and its level can be
    // lower than the one asked for, so the caller must look at the pixmap's own resolution.
    for (int level = resolution; fallback && !pixmap && level > hfImageResolutionIcon;)
        pixmap = image->GetPixmap(pixmapType, static_cast<hfImageResolution>(--level));
    return pixmap;
}

long HfDocumentController::ReorderPixmap(XpSharedPtr<HfDocument> document, hfImageType imageType,
                                         const XpRectTemplate<long>& visibleRect)
{
    if (!isValidDocument(document))
        return 0;
    XpSingleLock operation(document->GetOperationLockObjectPtr());
    WriteLocked write(*document);
    HfImage* image = document->GetImage(imageType);
    const XpSharedPtr<HfTransaction> running =
        image != nullptr ? image->GetConvertTransaction() : XpSharedPtr<HfTransaction>();
    // A finished transaction may still be attached to the image; its tasks have no order left to
    // change.
    if (running && !running->WasCommitted())
        changeConvertTaskPriority(document, imageType, visibleRect);
    return 0;
}

// Takes no lock itself; NeedPixmap and ReorderPixmap call it with the operation lock and the write
// lock held. Tasks planned in row order are arranged by the visible rectangle from here on.
void HfDocumentController::changeConvertTaskPriority(XpSharedPtr<HfDocument> document, hfImageType imageType,
                                                     const XpRectTemplate<long>& visibleRect)
{
    HfImage* image = document ? document->GetImage(imageType) : nullptr;
    const XpSharedPtr<HfTransaction> transaction =
        image != nullptr ? image->GetConvertTransaction() : XpSharedPtr<HfTransaction>();
    if (!transaction)
        return;
    std::deque<XpSharedPtr<HfConvertTask>> tasks;
    for (unsigned long i = 0, count = transaction->GetTransationObjectCount(); i < count; ++i)
    {
        if (XpSharedPtr<HfConvertTask> task = xpshared_dynamic_cast<HfConvertTask>(transaction->GetTransactionObject(i)))
            tasks.push_back(task);
    }
    HfTileManager::ArrangeConvertTaskByVisibleRect(tasks, visibleRect, priorityBase(*document, imageType));
    // The new priorities take effect in the queue only through this sort.
    if (HfConvertManager* manager = HfGetConvertManager())
        manager->SortTasks();
}

// Counts the histogram of the selected part as a transaction of its own. The returned pointer is
// empty even when the work was started; the running transaction is found through the image's
// GetHistogramTransaction, which is also how the abort methods reach it.
XpSharedPtr<HfTransaction> HfDocumentController::createTransactionForPartialHistogram(
    XpSharedPtr<HfDocument> document, hfImageType imageType, const XpRectTemplate<long>& selection,
    hfImageResolution resolution)
{
    HfApplication* application = HfGetApplication();
    HfConvertManager* manager = HfGetConvertManager();
    HfImage* image = document ? document->GetImage(imageType) : nullptr;
    if (application == nullptr || manager == nullptr || image == nullptr)
        return XpSharedPtr<HfTransaction>();
    const hfImageResolution fullSize = HfFullSizeResolution();

    const XpSharedPtr<HfPixmap> original = image->GetOriginalPixmap(fullSize);
    if (!original)
        return XpSharedPtr<HfTransaction>();
    XpRectTemplate<long> area;
    // Clips the selection to the picture at full size; a selection wholly outside it leaves
    // nothing to count.
    if (!area.Intersect(selection, image->GetValidImageRect(original->GetPixmapType(), fullSize)))
        return XpSharedPtr<HfTransaction>();
    // Two rectangles describe the same selection from here on: `area` lies in the display cache,
    // `engineArea` in the Ostrel planes, which are not turned. The second therefore has the
    // rotation undone. Without a full-size cache its dimensions are unknown, and the rectangle
    // stays as selected.
    XpRectTemplate<long> engineArea = selection;
    if (const XpSharedPtr<HfPixmap> fullCache = image->GetPixmap(hfPixmapTypeCache7, fullSize))
        engineArea.ReverseRotateRect(document->GetImageInformation()->GetRotateDirection(), fullCache->Width(),
                                     fullCache->Height());

    const XpSharedPtr<HfPixmap> source = image->GetPixmap(hfPixmapTypeOstrel, resolution);
    const XpSharedPtr<HfPixmap> destination = image->GetPixmap(hfPixmapTypeCache7, resolution);
    if (!source || !destination)
        return XpSharedPtr<HfTransaction>();
    const XpSharedPtr<HfConverter> converter = HfConverterFactory::CreateLocalHistoCalc(document, source, destination);
    if (!converter)
        return XpSharedPtr<HfTransaction>();
    converter->Initialize(document, imageType, nullptr);

    // Scaling to the level comes after turning back, because the rotation above was computed with
    // the full-size width and height.
    image->ConvertRectBetweenResolutions(engineArea, hfPixmapTypeOstrel, fullSize, resolution);
    image->ConvertRectBetweenResolutions(area, hfPixmapTypeCache7, fullSize, resolution);
    // The selection turned back need not lie inside the engine planes; the counting reads wherever it
    // is told.
    if (!engineArea.Intersect(engineArea, XpRectTemplate<long>(0, 0, source->Width(), source->Height())))
        return XpSharedPtr<HfTransaction>();

    const XpSharedPtr<HfConvertTask> task(new HfConvertTask(document, converter,
                                                            XpSharedPtr<HfTile>(new HfTile(source, engineArea)),
                                                            XpSharedPtr<HfTile>(new HfTile(destination, area))));
    // Each level lowers the value by one band: 40001 at level 0, 30001 at level 1, 20001 at level
    // 2.
    task->SetPriority(kPartialHistogramPriority - resolution * kPriorityLevelBand);
    const XpSharedPtr<HfTransaction> transaction = application->GetTransactionManager()->BeginTransaction(document);
    transaction->AddTransactionObject(task);
    transaction->SetCommittedNotificationCode(hfNotifyPartialHistogramComplete);
    {
        // Attached before the manager gets the transaction, so that an abort can already find it
        // when the first worker takes the task. Through NeedPixmap this thread already holds the
        // write lock, so the lock must admit its holder again.
        WriteLocked write(*document);
        image->SetHistogramTransaction(transaction);
    }
    manager->AddTransaction(transaction);
    return XpSharedPtr<HfTransaction>();
}

// Stops both images' conversions and waits for each of them in turn, up to the grace period plus
// the limit in abortConvertTransaction. The operation lock is held throughout, so other operations
// on the document wait as long. No document at all counts as success, a closed one does not.
long HfDocumentController::StopConvertTransaction(XpSharedPtr<HfDocument> document)
{
    if (!document)
        return 0;
    if (!isValidDocument(document))
        return hferrDocumentNotValid;
    XpSingleLock operation(document->GetOperationLockObjectPtr());
    abortConvertTransaction(document, hfImageTypeMain, true);
    abortConvertTransaction(document, hfImageTypeDualPreview, true);
    return 0;
}

void HfDocumentController::checkConvertTask(XpSharedPtr<HfConvertTask> task,
                                            std::map<hfImageResolution, XpRectTemplate<long>>& rects)
{
    if (!task)
        return;
    if (const XpSharedPtr<HfConvertTaskComposite> composite = xpshared_dynamic_cast<HfConvertTaskComposite>(task))
    {
        // Steps that write other pixmaps are sorted out in the recursive call; only display tiles
        // end up in `rects`.
        for (unsigned long i = 0, count = composite->GetConvertTaskCount(); i < count; ++i)
            checkConvertTask(composite->GetConvertTask(i), rects);
        return;
    }
    const XpSharedPtr<HfTile> tile = task->GetDestinationTile();
    const XpSharedPtr<HfPixmap> pixmap = tile ? tile->GetPixmap().lock() : XpSharedPtr<HfPixmap>();
    if (!pixmap || pixmap->GetPixmapType() != hfPixmapTypeCache7)
        return;
    // The first tile of a level creates the entry, later ones widen it to the smallest rectangle
    // around both. A tile written again by the profile step changes nothing, while two tiles lying
    // diagonally also take in the area between them.
    const auto [entry, added] = rects.emplace(pixmap->GetResolution(), tile->GetRect());
    if (!added)
        entry->second.Union(entry->second, tile->GetRect());
}

void HfDocumentController::checkConvertTaskCompletedNotify(XpSharedPtr<HfNotification> notification)
{
    if (!notification)
        return;
    const XpSharedPtr<HfDocument> document = notification->GetDocument();
    const XpSharedPtr<HfConvertTask> task = xpshared_dynamic_cast<HfConvertTask>(notification->GetObject());
    if (!isValidDocument(document) || !task)
        return;
    // One finished composite leads to at most one update per level, however many steps it had.
    std::map<hfImageResolution, XpRectTemplate<long>> rects;
    checkConvertTask(task, rects);
    const HfImage* image = document->GetImage(hfImageTypeMain);
    for (const auto& [resolution, rect] : rects)
    {
        // The message carries both rectangles, the level's own and the same area at full size, so
        // the conversion is done on a copy.
        XpRectTemplate<long> fullSizeRect = rect;
        image->ConvertRectBetweenResolutions(fullSizeRect, hfPixmapTypeCache7, resolution, HfFullSizeResolution());
        postInternal(document, hfNotifyConversionProgress,
                     XpSharedPtr<HfObject>(new HfUpdateRect(resolution, rect, fullSizeRect)));
    }
}

// Runs for delivered notifications and must not block: locks are only tried, and a busy document's
// notification is posted again instead. Each case therefore has to leave its state untouched until
// the locks are taken, as it may be run again from the start.
void HfDocumentController::Update(XpSharedPtr<HfNotification> notification)
{
    if (!notification || notification->GetNotificationType() != 0)
        return;
    const XpSharedPtr<HfDocument> document = notification->GetDocument();
    switch (notification->GetId())
    {
    case hfNotifyPixmapsChanged:
    {
        if (!document)
        {
            // Without a document there is nothing to show, but the switch is still turned on
            // again.
            g_bNotifyOnPixmapsChanged.store(1);
            return;
        }
        // Only the validity is read under the lock; the notification below is posted after it has
        // been released.
        bool valid = false;
        {
            TryReadLocked read(*document);
            if (!read.Locked())
                return postAgainLater(notification);
            valid = document->IsValid();
        }
        // A 0 in the switch suppresses a single announcement, since the exchange sets it back to
        // 1. It comes first in the condition so that this also happens for a closed document.
        if (g_bNotifyOnPixmapsChanged.exchange(1) != 0 && valid)
            postInternal(document, hfNotifyShowNewPixmaps, XpSharedPtr<HfObject>());
        return;
    }
    case hfNotifyPixelInformationWanted:
    {
        const XpSharedPtr<HfPointImage> point = xpshared_dynamic_cast<HfPointImage>(notification->GetObject());
        if (!document || !point)
            return;
        XpSyncObject* operationLock = document->GetOperationLockObjectPtr();
        // The lock returns 0 when it was taken. From here on every way out has to unlock it by
        // hand.
        if (operationLock->TryLock() != 0)
            return postAgainLater(notification);
        {
            TryReadLocked read(*document);
            if (!read.Locked())
            {
                // Released before postAgainLater, which sleeps; otherwise operations on the
                // document would be held up for nothing.
                operationLock->Unlock();
                return postAgainLater(notification);
            }
            hfPostPixelInformation(document, point->m_imageType, XpPointTemplate<long>(point->m_x, point->m_y));
        }
        // The inner scope has already given back the read lock, so the locks are released in the
        // reverse of the order they were taken in.
        operationLock->Unlock();
        return;
    }
    case hfNotifyConvertTaskFinished:
    {
        if (!document)
            return;
        {
            TryReadLocked read(*document);
            if (!read.Locked())
                return postAgainLater(notification);
            checkConvertTaskCompletedNotify(notification);
            // The percentage comes from the main image's transaction, which may already have been
            // detached by an abort; then only the rectangles are announced.
            if (const XpSharedPtr<HfTransaction> transaction = document->GetImage(hfImageTypeMain)->GetConvertTransaction())
                postProgress(document, transaction->GetProgress());
        }
        // Reached only when the finished tiles have been announced. A notification sent round
        // again because the document was busy is not applied on that pass.
        notification->Apply(true);
        return;
    }
    case hfNotifyConversionComplete:
        postProgress(document, 100);
        return;
    default:
        return;
    }
}
