/*
 * Lays out a grid of cells, each an image with optional text, rating and label parts, and draws it
 * either as an on-screen preview or onto printed pages. calcIndexRect builds the cells for the
 * preview, for printing and for the trial cell in CanPrint; only the target rectangle and the
 * image source differ. On screen, drawRect paints the paper, lays out the first page from
 * thumbnails and stores how many cells it got. That count splits the items into pages:
 * knowsPageRange derives the page total from it and rectForPage the first item of a page, which
 * must be set before drawRect prints that page. Printing opens each item's document and waits for
 * a converted image.
 */
#include "IndexPrintDialogPreviewView.h"

#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

#include "GaDatabaseAccessor.h"
#include "GaPrintSupport.h"
#include "HfApplication.h"
#include "HfDocument.h"
#include "HfDocumentController.h"
#include "HfImage.h"
#include "HfNotificationManager.h"
#include "HfPixmap.h"
#include "HfViewPrintPreview.h"
#include "XfApplicationMessage.h"
#include "XpBitmapImage.h"
#include "GfConfiguration.h"
#include "HbContents.h"
#include "Preview.h"
#include "WorkspaceManager.h"
#include "XpPathUtil.h"
#include "plat/CurrentContext.h"
#include "plat/DrawingContext.h"

namespace
{

// 10 mm around the cells, 5 mm per part, 10-point text, all at the drawing's scale.
constexpr double kPageMargin = 28.346457;
// Both margins of one axis together, twice kPageMargin, taken off the page before it is divided
// into cells.
constexpr double kPageMargins = 56.692913;
constexpr double kPartHeight = 14.173228;
constexpr double kFontSize = 10.0;
constexpr double kPreviewInset = 16.0;
// How long a printed image is waited for when its conversion neither makes it nor ends.
constexpr auto kPrintImagePatience = std::chrono::seconds(120);

// Null when there is no workspace manager, so callers test the result before reading a setting
// from it.
XpSharedPtr<GfConfiguration> Configuration()
{
    const XpSharedPtr<WorkspaceManager> manager = WorkspaceManager::GetInstance();
    return manager ? manager->getConfiguration() : XpSharedPtr<GfConfiguration>();
}

// Left and lower edge truncated; right and upper edge = the truncated edge + the truncated extent.
XpRectTemplate<long> Truncated(double x, double y, double width, double height)
{
    // With x = 10.9 and width = 20.8 the edges are 10 and 30, whereas truncating the sum 31.7
    // would give 31. Cells of equal extent therefore keep the same pixel size wherever they fall.
    const long left = static_cast<long>(x);
    const long top = static_cast<long>(y);
    return XpRectTemplate<long>(left, top, left + static_cast<long>(width), top + static_cast<long>(height));
}

} // namespace

IndexPrintDialogPreviewView::IndexPrintDialogPreviewView()
    : m_vecItemPreview(std::make_unique<ItemVector>()), m_vecItemPrint(std::make_unique<ItemVector>())
{
    // Without a workspace there is no configuration: the cells show the image alone.
    if (const XpSharedPtr<GfConfiguration> configuration = Configuration())
        m_DrawContentsMode = static_cast<int32_t>(configuration->m_indexPrintItem.get());
}

IndexPrintDialogPreviewView::~IndexPrintDialogPreviewView()
{
    m_vecItemPreview->clear();
    m_vecItemPrint->clear();
}

// Only the pointer is kept, so the vector must outlive its use here. The cached shapes are matched
// to items by index alone and would describe the wrong items after a change of list.
void IndexPrintDialogPreviewView::setContents(ContentsVector* contents)
{
    m_pVecContents = contents;
    m_thumbnailShapes.clear();
}

// Needs a list and an index inside it; neither is checked here. The result is null for an empty
// entry, and can still be null after the read when the shown version has no thumbnail.
XpSharedPtr<XpPixmapBase> IndexPrintDialogPreviewView::thumbnailOf(long index)
{
    const XpSharedPtr<HbUIObjectContents>& object = (*m_pVecContents)[static_cast<std::size_t>(index)];
    if (!object || !object->GetContents())
        return XpSharedPtr<XpPixmapBase>();
    const XpSharedPtr<HbContents> item = object->GetContents();
    // The item's main thumbnail is read at once when it has none yet; a version's own is not read here.
    if (!item->GetThumbnail(0))
        if (GaDatabaseAccessor* accessor = GaGetDatabaseAccessor())
            accessor->CommandReadThumbnail(item, false);
    return item->GetThumbnail(object->GetVersion());
}

void IndexPrintDialogPreviewView::addParts(IndexPrintItem& cell, long index, XpSharedPtr<XpPixmapBase> image,
                                           long partHeight, long fontSize) const
{
    const XpSizeTemplate<long> none(0, 0);
    cell.AddPartsImage(-1, XpSizeTemplate<long>(partHeight, partHeight), std::move(image), false);
    const XpSharedPtr<HbUIObjectContents>& object = (*m_pVecContents)[static_cast<std::size_t>(index)];
    const XpSharedPtr<HbContents> item = object ? object->GetContents() : XpSharedPtr<HbContents>();
    const long mode = m_DrawContentsMode;
    // The order in these braces, not the value of the bits, fixes the order in which the text
    // parts are added.
    for (long bit : {kDrawFileName, kDrawShotDate, kDrawModelName, kDrawLensName})
    {
        if ((mode & bit) == 0)
            continue;
        // Stays empty when the entry has no item, yet the part is still added. The number of parts
        // thus depends on the mode alone, which lets CanPrint measure a cell that has no item
        // behind it.
        XpStringT<char> text;
        if (item)
        {
            switch (bit)
            {
            case kDrawFileName:
                text = XpPathUtil::GetFileFullName(item->GetFilePath(0));
                break;
            case kDrawShotDate:
                text = item->GetDateTimeOriginal().GetLocalizedDateTimeString(XpDateTime::DateFormatShort,
                                                                              XpDateTime::TimeFormatMedium, false);
                break;
            case kDrawModelName:
                text = item->GetModel();
                break;
            // Reached by kDrawLensName only, the one value of the loop without its own case.
            default:
                text = item->GetLensName();
                break;
            }
        }
        cell.AddPartsText(partHeight, none, text, fontSize, false);
    }
    // As with the texts, a missing item still gets its part, here shown as unrated, and below with
    // label 0.
    if ((mode & kDrawRating) != 0)
        cell.AddPartsRanking(partHeight, none, item ? item->GetRanking() : hbRankingUnrated, false);
    if ((mode & kDrawColorLabel) != 0)
        cell.AddPartsLabel(partHeight, none, item ? item->GetLabel() : 0, false);
}

// Fills items with the cells of one page, starting at item first. Sizes are worked out in page
// units and then, unless pageCoordinates is set, moved and scaled into target. readForPrint
// chooses the full image, read synchronously, over the thumbnail.
void IndexPrintDialogPreviewView::calcIndexRect(ItemVector* items, const plat::PrintRect& target, bool pageCoordinates,
                                                long first, bool readForPrint)
{
    const long across = m_nIndexCountX;
    const long down = m_nIndexCountY;
    // Leaves before the list is cleared, so a zero grid keeps the earlier cells, while the exits
    // further down leave an empty list.
    if (across == 0 || down == 0 || items == nullptr)
        return;
    items->clear();
    if (m_pCurrentPrintInfo == nullptr || m_pVecContents == nullptr)
        return;
    const plat::PrintRect page = m_pCurrentPrintInfo->ImageableBounds();
    // The scale below divides by this width.
    if (page.width <= 0.0)
        return;
    // Truncation keeps the grid inside the margins: a page 600 wide with 3 columns gives (600 -
    // 56.69) / 3 = 181.1, so 181 per cell, and the remainder stays free at the right.
    const long cellWidth = static_cast<long>((page.width - kPageMargins) / static_cast<double>(across));
    const long cellHeight = static_cast<long>((page.height - kPageMargins) * (1.0 / static_cast<double>(down)));
    // A page 600 wide shown 300 wide gives 0.5, so parts become 7 high and text size 5. Height
    // plays no role, so target has to keep the proportions of the page.
    const double scale = target.width * (1.0 / page.width);
    const long partHeight = static_cast<long>(scale * kPartHeight);
    const long fontSize = static_cast<long>(scale * kFontSize);
    const long count = static_cast<long>(m_pVecContents->size());
    // The last page may be short: with 12 cells, first = 24 and 26 items, only two cells are made.
    for (long cell = 0; cell < across * down && first + cell < count; ++cell)
    {
        const long index = first + cell;
        // Cells run row by row: with 3 columns, cell 5 sits in column 2 of row 1, both counted
        // from 0.
        double x = page.x + kPageMargin + static_cast<double>((cell % across) * cellWidth);
        // y is the lower edge and grows upwards, so row 0 is the top one. For a page at 0, 800
        // high with 4 rows, cells are 185 high; row 0 starts at 586.65 and row 1 at 401.65.
        double y = page.y + page.height - kPageMargin - static_cast<double>(cellHeight) -
                   static_cast<double>((cell / across) * cellHeight);
        double width = static_cast<double>(cellWidth);
        double height = static_cast<double>(cellHeight);
        if (!pageCoordinates)
        {
            // The page origin is taken off before scaling and the target's origin added after it;
            // otherwise the page offset would be added unscaled or the target offset scaled.
            x = (x - page.x) * scale + target.x;
            y = (y - page.y) * scale + target.y;
            width *= scale;
            height *= scale;
        }
        XpSharedPtr<XpPixmapBase> image;
        if (readForPrint)
        {
            XpRectTemplate<long> valid;
            // The result is not needed: a failed read leaves the image null, and the cell is still
            // made with its other parts, so later items keep their places.
            ReadPixmapForPrint(index, image, valid);
        }
        else
        {
            image = thumbnailOf(index);
        }
        XpSharedPtr<IndexPrintItem> item(new IndexPrintItem(Truncated(x, y, width, height)));
        addParts(*item, index, std::move(image), partHeight, fontSize);
        // Arranged only once all parts are in, since they share the cell's rectangle.
        item->Arrange();
        items->push_back(item);
    }
}

// Checks that the grid leaves room for an image and that each item has a thumbnail which still has
// an area when fitted there. An empty list or missing print settings count as printable; a grid
// with a zero side does not.
bool IndexPrintDialogPreviewView::CanPrint()
{
    const long across = m_nIndexCountX;
    const long down = m_nIndexCountY;
    if (across * down == 0)
        return false;
    const long count = m_pVecContents != nullptr ? static_cast<long>(m_pVecContents->size()) : 0;
    if (count == 0 || m_pCurrentPrintInfo == nullptr)
        return true;
    // Every cell of every page has the same size at scale 1, so one cell's image rectangle stands for all
    // of them; what differs is each item's thumbnail, looked up once per dialog run.
    ItemVector probe;
    const plat::PrintRect page = m_pCurrentPrintInfo->ImageableBounds();
    {
        // The list is swapped for a single empty entry, so the trial cell reads no thumbnail. The
        // local vector dies at the end of this block, hence the real list must be put back before
        // that.
        ContentsVector* contents = m_pVecContents;
        ContentsVector one(1);
        m_pVecContents = &one;
        calcIndexRect(&probe, page, true, 0, false);
        m_pVecContents = contents;
    }
    // No cell is made when the imageable area has no width.
    if (probe.empty())
        return false;
    XpRectTemplate<long> imageRect;
    probe.front()->GetParts().back()->GetValidPartsRect(imageRect);
    if (!probe.front()->Arrange())
        return false;
    // Entries already filled survive the resize, so repeated calls, for instance after a change of
    // grid, look up nothing twice.
    m_thumbnailShapes.resize(static_cast<std::size_t>(count));
    for (long index = 0; index < count; ++index)
    {
        ThumbnailShape& shape = m_thumbnailShapes[static_cast<std::size_t>(index)];
        if (!shape.known)
        {
            const XpSharedPtr<XpPixmapBase> thumbnail = thumbnailOf(index);
            // Set even when no thumbnail was found, so a missing one is not looked up again until
            // setContents empties the cache.
            shape.known = true;
            shape.present = static_cast<bool>(thumbnail);
            shape.width = thumbnail ? thumbnail->Width() : 0;
            shape.height = thumbnail ? thumbnail->Height() : 0;
        }
        if (!shape.present)
            return false;
        XpRectTemplate<long> fitted(0, 0, shape.width, shape.height);
        // Starts from the thumbnail's own size, so a very long, narrow image may lose its shorter
        // side in a small rectangle; that, like a thumbnail of zero size, makes the answer no.
        fitted.FitInsideAndArrangeCenter(imageRect);
        if (fitted.IsEmpty())
            return false;
    }
    return true;
}

namespace
{

// Answers, with 0, the waitable notifications that reading and converting one printed image raise, so
// that none waits for a user: those of the document it opened, and those raised on the reading thread
// (the open's own, before the document is known). A prompt of another thread or document is left to
// whoever asked it.
class PrintReadObserver : public IHfNotificationObserver
{
public:
    explicit PrintReadObserver(std::thread::id reader) : m_reader(reader) {}

    // Called once OpenDocument has returned; until then only the thread test in Update can match.
    // The lock is needed because Update may run on another thread.
    void SetDocument(const XpSharedPtr<HfDocument>& document)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_document = document;
    }

    void Update(XpSharedPtr<HfNotification> notification) override
    {
        if (!notification || !notification->IsWaitable() || notification->WasCompleted())
            return;
        bool ours = notification->GetRaisingThread() == m_reader;
        // The test for a document comes first because m_document is null while opening: a
        // notification without a document would otherwise compare equal to it.
        if (!ours && notification->GetDocument())
        {
            std::lock_guard<std::mutex> hold(m_lock);
            ours = notification->GetDocument() == m_document;
        }
        if (!ours)
            return;
        // Applied as well: no observer after this one puts the question to the user.
        notification->Apply(true);
        notification->Complete(0);
    }

private:
    const std::thread::id m_reader;
    std::mutex m_lock;
    XpSharedPtr<HfDocument> m_document;
};

struct ViewDeleter
{
    // unique_ptr calls this in place of delete, so the view itself decides when it is destroyed.
    void operator()(HfViewPrintPreview* view) const { view->DelayDelete(); }
};

} // namespace

// Blocks until the image of one item is made, fails or runs out of time, handling messages
// meanwhile. True means pixmap is set; rect may remain empty even then, when the document has no
// main image.
bool IndexPrintDialogPreviewView::ReadPixmapForPrint(long index, XpSharedPtr<XpPixmapBase>& pixmap,
                                                     XpRectTemplate<long>& rect)
{
    pixmap = XpSharedPtr<XpPixmapBase>();
    rect = XpRectTemplate<long>(0, 0, 0, 0);
    if (m_pVecContents == nullptr || index < 0 || index >= static_cast<long>(m_pVecContents->size()))
        return false;
    // Held by value, unlike in thumbnailOf: messages handled during the wait could change the
    // list, and the entry must stay alive until the end.
    const XpSharedPtr<HbUIObjectContents> object = (*m_pVecContents)[static_cast<std::size_t>(index)];
    const XpSharedPtr<HbContents> item = object ? object->GetContents() : XpSharedPtr<HbContents>();
    HfNotificationManager* notifications = HfGetNotificationManager();
    HfDocumentController* controller = HfGetDocumentController();
    if (!item || notifications == nullptr || controller == nullptr)
        return false;

    // Lives on the stack while the manager holds its address, so every path after AddObserver has
    // to reach RemoveObserver; there is no early return in between. It is added before the open so
    // that questions raised by the open are answered too.
    PrintReadObserver observer(std::this_thread::get_id());
    notifications->AddObserver(&observer);
    long error = 0;
    const XpSharedPtr<HfDocument> document = controller->OpenDocument(item->GetFilePath(0), error, nullptr);
    observer.SetDocument(document);
    if (error == 0 && document)
    {
        // Confined to this block so that the view is given up before the document is closed.
        std::unique_ptr<HfViewPrintPreview, ViewDeleter> view(new XfWhole<HfViewPrintPreview>());
        view->SetVersionIndex(object->GetVersion());
        view->SetDocument(document);
        const bool started = view->NeedPixmap(hfColorSpaceSRGB);
        // A conversion that never makes the image ends the request (its error, or nothing pending any
        // more); the time limit stands for one that neither makes it nor ends.
        const auto limit = std::chrono::steady_clock::now() + kPrintImagePatience;
        // Asked once before the loop, as the image may be there already and then no wait is
        // needed.
        XpSharedPtr<HfPixmap> preview = view->GetPixmapCache(false);
        while (started && !preview && view->IsPixmapPending() && std::chrono::steady_clock::now() < limit)
        {
            // The waiting thread goes on handling messages, so work that is delivered to it as
            // messages can proceed; the short sleep after it keeps the loop from using a whole
            // core.
            XfWaitHelper::WaitMessageForInfiniteLoop();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            preview = view->GetPixmapCache(false);
        }
        if (preview)
        {
            // The preview belongs to the view's cache, which is emptied below; the clone lets the
            // pixels outlive it.
            const XpSharedPtr<HfPixmap> copy = preview->Clone();
            if (copy && copy->GetPixmap() != nullptr)
            {
                pixmap = XpSharedPtr<XpPixmapBase>(copy->DetachPixmapBase());
                // The conversion may still be adding pixmaps to the image.
                document->ReadLock();
                if (HfImage* image = document->GetImage(hfImageTypeMain))
                    rect = image->GetValidImageRect(preview->GetPixmapType(), preview->GetResolution());
                document->ReadUnlock();
                // Adobe RGB is named only over pixels that are in it: a profile over sRGB pixels would
                // have them matched as if they were Adobe RGB, and print dull.
                auto* native = static_cast<XpBitmapImage*>(pixmap->GetPrivateHandle());
                if (native != nullptr)
                    native->m_profileData = m_colorSpaceForPrint.load() == hfColorSpaceAdobeRGB &&
                                                    preview->GetColorSpace() == hfColorSpaceAdobeRGB
                                                ? GaAdobeRgbProfileData()
                                                : nullptr;
            }
        }
        // Must follow the last use of preview's data above, and runs whether or not an image was
        // made.
        view->RemovePixmapCacheForPrint();
    }
    // Messages were handled during the wait, so the document may have been closed by then; it is
    // closed here only if still valid.
    if (document && HfDocumentController::isValidDocument(document))
        controller->CloseDocument(document);
    notifications->RemoveObserver(&observer);
    return static_cast<bool>(pixmap);
}

// The kind of context decides the path. When printing, rect is ignored and the page starts at
// m_nBeginItem, which rectForPage sets; on screen the order is background, paper, layout, cells,
// each painted over the one before.
void IndexPrintDialogPreviewView::drawRect(const plat::PrintRect& rect)
{
    plat::DrawingContext* context = plat::CurrentContext();
    if (context == nullptr)
        return;
    if (context->IsPrinting())
    {
        if (m_pCurrentPrintInfo != nullptr)
            drawIndexs(m_pCurrentPrintInfo->ImageableBounds(), m_nBeginItem);
        return;
    }
    drawBackground(rect);
    // A view 400 wide leaves 368 for the paper. Without print settings the returned rectangle is
    // empty and the layout yields no cells.
    const plat::PrintRect printable = drawPaper({rect.x + kPreviewInset, rect.y + kPreviewInset,
                                                 rect.width - 2 * kPreviewInset, rect.height - 2 * kPreviewInset});
    mapForPreview(printable);
    drawIndexs(printable, 0);
}

void IndexPrintDialogPreviewView::drawBackground(const plat::PrintRect& rect)
{
    GaDrawPreviewBackground(rect);
}

plat::PrintRect IndexPrintDialogPreviewView::drawPaper(const plat::PrintRect& rect)
{
    if (m_pCurrentPrintInfo == nullptr)
        return {};
    return GaDrawPreviewPaper(*m_pCurrentPrintInfo, rect);
}

void IndexPrintDialogPreviewView::mapForPreview(const plat::PrintRect& rect)
{
    // Starts at item 0 at all times: the preview shows the first page only.
    calcIndexRect(m_vecItemPreview.get(), rect, false, 0, false);
    m_previewCells.store(static_cast<long>(m_vecItemPreview->size()));
}

void IndexPrintDialogPreviewView::drawIndexs(const plat::PrintRect&, long first)
{
    plat::DrawingContext* context = plat::CurrentContext();
    if (context == nullptr)
        return;
    ItemVector* cells = m_vecItemPreview.get();
    if (context->IsPrinting())
    {
        cells = m_vecItemPrint.get();
        // Laid out anew for each page drawn, which opens the documents of that page one after
        // another. The preview's cells are a separate list and stay as they are.
        if (m_pCurrentPrintInfo != nullptr)
            calcIndexRect(cells, m_pCurrentPrintInfo->ImageableBounds(), true, first, true);
    }
    const IndexPrintInfo info{true};
    for (const XpSharedPtr<IndexPrintItem>& cell : *cells)
    {
        plat::SetLineColour(*context, 0, 0, 0);
        cell->Print(info);
    }
}

bool IndexPrintDialogPreviewView::knowsPageRange(long& first, long& count)
{
    // A preview that has not laid out its first page yet still counts one cell per page.
    const long cells = std::max<long>(1, m_previewCells.load());
    const long items = m_pVecContents != nullptr ? static_cast<long>(m_pVecContents->size()) : 0;
    first = 1;
    // Rounds up: 25 items at 12 cells give (25 + 11) / 12 = 3 pages, and no items give 0.
    count = (items + cells - 1) / cells;
    return true;
}

plat::PrintRect IndexPrintDialogPreviewView::rectForPage(long page)
{
    const long cells = std::max<long>(1, m_previewCells.load());
    // Pages count from 1: with 12 cells, page 3 begins at item 24. The cell count must be the one
    // knowsPageRange used, or items would be skipped or repeated between pages.
    m_nBeginItem = static_cast<int32_t>(cells * (page - 1));
    return m_pCurrentPrintInfo != nullptr ? m_pCurrentPrintInfo->ImageableBounds() : plat::PrintRect{};
}

std::pair<double, double> IndexPrintDialogPreviewView::locationOfPrintRect(const plat::PrintRect&) const
{
    if (m_pCurrentPrintInfo == nullptr)
        return {0.0, 0.0};
    const plat::PrintRect page = m_pCurrentPrintInfo->ImageableBounds();
    return {page.x, page.y};
}

std::string IndexPrintDialogPreviewView::printJobTitle() const
{
    const XpSharedPtr<GfConfiguration> configuration = Configuration();
    if (!configuration)
        return std::string();
    const XpStringT<char> name = XpPathUtil::GetFileFullName(configuration->m_workSpacePath.get());
    // A std::string must not be built from a null pointer, so an unset name becomes an empty
    // title.
    return name.GetBuffer() != nullptr ? std::string(name.GetBuffer()) : std::string();
}
