/*
 * Shows one picture in a pane of the preview area: it paints the visible part and turns mouse,
 * wheel, key, drop and menu input into scrolling, zooming or a change of picture. A scroll is
 * clamped in scrollBy, handed to the manager, and applied when it comes back through
 * NotifyVisibleRectMove, so that several panes can move together. paintBackground settles the
 * final position and sets m_sourceRect, so a request for the visible pixels belongs after a paint.
 * Zoom, fit mode, grid and active pane are values tied to the outside by setUILinks, and their
 * change events drive the repaints. Loading threads touch no pane: they add to a locked set, which
 * a task on the main thread drains.
 */
#include "PreviewPane.h"

#include <cmath>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "BrowserViewManager.h"
#include "GaBrowserView.h"
#include "GaDragDropData.h"
#include "GfConfiguration.h"
#include "GfMenu.h"
#include "GfMouse.h"
#include "HfApplication.h"
#include "NavigationWindow.h"
#include "PreviewViewManager.h"
#include "WorkspaceMainFrame.h"
#include "WorkspaceManager.h"
#include "XpDebugHooks.h"
#include "XpImageLoader.h"
#include "XpImageLoaderUtility.h"
#include "XpMultiResolutionPixmap.h"
#include "XpPixmapPainter.h"
#include "plat/MainThreadQueue.h"

namespace
{

using Point = PreviewPane::Point;
using Rect = PreviewPane::Rect;

const XpColor kBlack(0, 0, 0, 255);
const XpColor kActiveFrame(0, 161, 255, 255);
const XpColor kInactiveFrame(77, 77, 77, 255);
const XpColor kDropTargetFrame(191, 232, 255, 255);
const XpColor kGridDark(51, 51, 51, 255);
const XpColor kGridLight(255, 255, 255, 255);

constexpr long kFrameWidth = 2;
// The navigator's box, and its distance from the pane's right and bottom edges.
constexpr long kNavigatorBox = 120;
// Taken off the box before the image is fitted and added back once to each dimension, so the image
// gets at most 116 pixels and the navigator at most 120.
constexpr long kNavigatorBorder = 4;
constexpr long kNavigatorMargin = 8;
// Far beyond any image's height, so the clamping stops them at the edge.
constexpr long kHomeScroll = -134217729;
constexpr long kEndScroll = 134217728;

enum : GfKey
{
    kKeyTab = 0x09,
    kKeyDelete = 0x7F,
    kKeyUp = 0xF700,
    kKeyDown = 0xF701,
    kKeyLeft = 0xF702,
    kKeyRight = 0xF703,
    kKeyHome = 0xF729,
    kKeyEnd = 0xF72B,
    kKeyPageUp = 0xF72C,
    kKeyPageDown = 0xF72D,
};

// The loader's pixmaps paint through the pane.
class PanePixmapPainter : public XpPixmapPainter
{
public:
    // Holds plain references to the pane and the painter, so it must not outlive the paint call it
    // is made in.
    PanePixmapPainter(PreviewPane& pane, GfPainter& painter) : m_pane(pane), m_painter(painter) {}

    void DrawPixmap(const XpSharedPtr<XpPixmapBase>& pixmap, const Rect& source, const Rect& destination) override
    {
        // PaintPixmapRect takes a reference, so a null pixmap has to stop here.
        if (pixmap)
            m_pane.PaintPixmapRect(&m_painter, destination, *pixmap, source);
    }
    void FillRect(const Rect& destination, const XpColor& colour) override
    {
        m_painter.fillRect(destination, colour);
    }

private:
    PreviewPane& m_pane;
    GfPainter& m_painter;
};

XpSizeTemplate<long> sizeOf(const Rect& rect)
{
    return XpSizeTemplate<long>(rect.Width(), rect.Height());
}

// What the pixmaps' loading threads reported since main last looked, so that a burst of reports costs
// one turn of the main loop and one repaint of each pane.
std::mutex g_invalidatedLock;
// Path and version of each reported pixmap, guarded by g_invalidatedLock. Being a set, it folds
// repeated reports of the same pair into one entry.
std::set<std::pair<std::string, long>> g_invalidated;
// True from the posting of a drain task until that task has taken the set. Read and written under
// g_invalidatedLock.
bool g_invalidationPosted = false;

} // namespace

// Links the handlers to the pane's values first, then builds the navigator as a child placed by a
// floating layout. setUILinks ties the same values to the outside later, so the handlers need
// linking just once.
PreviewPane::PreviewPane(const XpSharedPtr<PreviewViewManager>& manager, long paneID)
    : m_manager(manager), m_paneID(paneID), m_zoomRatio(1.0), m_naviVisible(true)
{
    m_activePaneID.changeEvent().addLink(GfDelegate<PreviewPane, long, &PreviewPane::updateActivePaneID>(this));
    m_windowFit.changeEvent().addLink(GfVoidDelegate<PreviewPane, &PreviewPane::OnUpdateWindowFit>(this));
    m_gridSpacing.changeEvent().addLink(GfVoidDelegate<PreviewPane, &PreviewPane::updateFromConfig>(this));
    m_zoomRatio.changeEvent().addLink(GfVoidDelegate<PreviewPane, &PreviewPane::OnUpdateZoomRatio>(this));
    m_naviVisible.changeEvent().addLink(GfVoidDelegate<PreviewPane, &PreviewPane::updateFromConfig>(this));
    m_thumbSync.changeEvent().addLink(
        GfDelegate<PreviewPane, bool, &PreviewPane::updateThumbsSyncState>(this));
    // A cached answer, which updateActivePaneID compares with the new one to see whether this pane
    // gained or lost the active state.
    m_active = IsActivePreviewPane();

    setInitTrackEnterExit(true);
    setInitDoubleBuffer(true);
    setInitClipChildren(true);

    m_navigator = GfNew<NavigationWindow>(this);
    addChild(m_navigator);
    m_navigatorLayout = XpSharedPtr<GfFloatingLayout>(new GfFloatingLayout());
    m_navigatorLayout->addSubElement(m_navigator);
    m_navigatorLayout->setOuterReferenceSize(XpSizeTemplate<long>(0, 0));
    // A placeholder: the navigator's size depends on the picture, so UpdateNavigationWindow
    // replaces this rectangle once a pixmap with a known size is there.
    m_navigatorLayout->setInnerAnchorRect(0, Rect(-4, -4, -4, -4), Rect(0, 0, 0, 0));
    m_navigatorLayout->setInnerAnchor(0, GfFloatingLayout::AnchorFar, GfFloatingLayout::AnchorFar, 0.5f, 0.5f);
    attachLayout(m_navigatorLayout);
}

PreviewPane::~PreviewPane()
{
    // Released here, while the other members still exist, and not at its turn in the members' own
    // destruction.
    m_preview.reset();
}

void PreviewPane::setUILinks(const UILinks& links)
{
    m_activePaneID.share(links.m_activePaneID, true);
    m_windowFit.share(links.m_windowFit, true);
    m_gridSpacing.share(links.m_gridSpacing, true);
    m_zoomRatio.share(links.m_zoomRatio, true);
    m_naviVisible.share(links.m_naviVisible, true);
    m_thumbSync.share(links.m_thumbSync, true);
}

// Asks the loader anew on each call, by file path and version, and keeps nothing in the pane. The
// result is null when there is no preview, no loader, or the loader throws a long, so callers have
// to test it.
XpSharedPtr<XpMultiResolutionPixmap> PreviewPane::GetPixmap() const
{
    // The local pointer holds the loader for the length of the call.
    const XpSharedPtr<XpImageLoader> loader = st_pImageLoader;
    if (!m_preview || !loader)
        return XpSharedPtr<XpMultiResolutionPixmap>();
    try
    {
        return loader->GetInstance(m_preview->GetFilePath(), m_preview->GetVersionID());
    }
    catch (long)
    {
        // A file the loader cannot make a preview of shows nothing.
        return XpSharedPtr<XpMultiResolutionPixmap>();
    }
}

// Switches the pane to another preview, or to nothing when the key is empty. A key equal to the
// one shown returns at once, without a new open request; a caller that wants a reload has to call
// ClearPicture first, as OnDrop does.
void PreviewPane::SetPicture(const PreviewKey& key)
{
    const XpSharedPtr<PreviewViewManager> manager = m_manager.lock();
    if (!manager)
        return;
    if (m_preview)
    {
        if (m_preview->GetKey() == key)
            return;
        // Must come before m_preview changes: m_position still belongs to the old picture here and
        // is stored under the old key.
        manager->RecordPreviewPosition(m_preview->GetKey(), m_position);
    }
    if (key.IsEmpty())
    {
        m_preview.reset();
        invalidateAll();
        UpdateNavigationWindow();
        updateDocumentInfo();
        updateZoomRatio();
        return;
    }
    const XpSharedPtr<WorkspaceManager> workspace = WorkspaceManager::GetInstance();
    if (!workspace)
        return;
    PreviewReader* reader = workspace->getPreviewReader();
    const XpSharedPtr<Preview> preview = reader->getPreview(key, m_paneID, this);
    m_key = preview->GetKey();
    // Set before requestOpenImage below, because PreLoadImageComplete works on m_preview and
    // m_position.
    m_preview = preview;
    // An image never shown before keeps the position of the one before it.
    manager->PullPreviewPosition(m_key, m_position);
    reader->requestOpenImage(preview);
    updateDocumentInfo();
    updateZoomRatio();
}

// Empties the pane but stores the picture's position first. With m_preview null afterwards, a
// SetPicture with the same key no longer stops at its equality test. Nothing happens when the pane
// is already empty.
void PreviewPane::ClearPicture()
{
    const XpSharedPtr<PreviewViewManager> manager = m_manager.lock();
    if (!manager || !m_preview)
        return;
    manager->RecordPreviewPosition(m_preview->GetKey(), m_position);
    m_key = PreviewKey();
    m_preview.reset();
    invalidateAll();
    updateDocumentInfo();
    UpdateNavigationWindow();
    updateZoomRatio();
}

void PreviewPane::PreLoadImageComplete(const XpSharedPtr<Preview>&)
{
    // The pane works on what it shows now, which may already be another preview.
    if (!m_manager.lock())
        return;
    // The order matters: the fit ratio goes first, as it can change the zoom, and the load request
    // goes last, as it asks for m_sourceRect, which paintBackground sets.
    updateZoomRatio();
    repaintWindow();
    UpdateNavigationWindow();
    OnLoadHigherResolution();
}

// Asks for the pixels of the part now visible and notes the request in m_requestedFit and
// m_requestedRect, so that requestAfterRescale can skip an identical one. Without a pixmap nothing
// is noted, and the next attempt is not mistaken for a repeat.
void PreviewPane::OnLoadHigherResolution()
{
    const XpSharedPtr<XpMultiResolutionPixmap> pixmap = GetPixmap();
    if (!pixmap)
        return;
    // The listener is a static function that receives a path and a version, not a pane, so a late
    // report cannot reach a pane that is gone.
    pixmap->AddListener(&PreviewPane::OnInvalidateAll);
    m_requestedFit = m_windowFit.get();
    m_requestedRect = m_sourceRect;
    pixmap->BeginLoadFullResolution(!m_windowFit.get(), m_sourceRect, m_paneID);
}

// Puts off the reload after a change of scale to a later turn of the main loop. Several changes in
// one turn share one task through m_rescalePosted: a double click out of fit mode edits both the
// fit flag and the ratio, yet posts once.
void PreviewPane::requestAfterRescale()
{
    if (m_rescalePosted || !m_preview || getHidden())
        return;
    m_rescalePosted = true;
    // A weak pointer, so a waiting task does not keep a closed pane alive.
    const XpWeakPtr<PreviewPane> weak = GfObject::getSharedPtr(this);
    plat::MainThreadQueue::Instance().Post(
        [weak]
        {
            const XpSharedPtr<PreviewPane> pane = weak.lock();
            if (!pane)
                return;
            // Cleared before the checks below. If one of them returned with the flag still set,
            // the pane would never post again.
            pane->m_rescalePosted = false;
            if (!pane->m_preview || pane->getHidden() || !pane->m_manager.lock())
                return;
            // The source rectangle comes from a paint at the new scale.
            pane->invalidateAll();
            // Paints now, so that the comparison below sees the new m_sourceRect and not the one
            // from the old scale.
            pane->validateImmediately();
            // In fit mode an equal mode is enough to call the request a repeat. Otherwise the
            // source rectangle must be equal too, since a new zoom or position shows other pixels.
            const bool fit = pane->m_windowFit.get();
            if (fit == pane->m_requestedFit && (fit || pane->m_sourceRect == pane->m_requestedRect))
                return;
            pane->OnLoadHigherResolution();
        });
}

// Collects a report under the lock and posts a drain task only if none is waiting. Ten reports
// about two pixmaps before the main loop turns leave two entries and one task.
void PreviewPane::OnInvalidateAll(const XpStringT<char>& path, long version)
{
    std::lock_guard<std::mutex> hold(g_invalidatedLock);
    // The path is copied into a string of its own, so the entry does not depend on the caller's
    // buffer.
    g_invalidated.emplace(std::string(path.GetBuffer()), version);
    if (g_invalidationPosted)
        return;
    g_invalidationPosted = true;
    plat::MainThreadQueue::Instance().Post(
        []
        {
            std::set<std::pair<std::string, long>> reported;
            {
                // The set is taken and the flag cleared under one lock: a report that comes later
                // finds the flag false and posts a new task, so none is lost. The lock ends before
                // the panes are touched, which keeps the loading threads from waiting on that
                // work.
                std::lock_guard<std::mutex> hold(g_invalidatedLock);
                reported.swap(g_invalidated);
                g_invalidationPosted = false;
            }
            for (const auto& [path, version] : reported)
                invalidatePanesShowing(XpStringT<char>(path.c_str()), version);
        });
}

// Repaints each pane that shows the file, so two panes with the same picture both follow one
// report. Paths are compared without regard to case. Version -1 matches any version: a report for
// version 3 skips a pane showing version 2, while -1 reaches both.
void PreviewPane::invalidatePanesShowing(const XpStringT<char>& path, long version)
{
    const XpSharedPtr<WorkspaceManager> workspace = WorkspaceManager::GetInstance();
    const XpSharedPtr<PreviewViewManager> manager =
        workspace ? workspace->getPreviewViewManager() : XpSharedPtr<PreviewViewManager>();
    if (!manager)
        return;
    for (long index = 0; index < manager->getPaneCount(false); ++index)
    {
        const XpSharedPtr<PreviewPane> pane = manager->getPane(index);
        if (!pane || !pane->m_preview)
            continue;
        if (pane->m_preview->GetFilePath().CompareNoCase(path) != 0)
            continue;
        if (version != -1 && version != pane->m_preview->GetVersionID())
            continue;
        pane->UpdateNavigationWindow();
        pane->repaintWindow();
    }
}

// Works out the zoom at which the whole image fits the client area, from the widths alone: an
// image 6000 wide that is fitted to 900 gives 0.15. When it returns false, ratio is left as it
// was.
bool PreviewPane::GetFitInsideZoomRatio(double& ratio)
{
    const XpSharedPtr<XpMultiResolutionPixmap> pixmap = GetPixmap();
    if (!pixmap)
        return false;
    const XpSizeTemplate<long> full = pixmap->GetSizeFullResolution();
    // The width is the divisor below.
    if (full.w == 0)
        return false;
    const Rect client = getClientRect();
    long fw = 0;
    long fh = 0;
    Rect::GetFitRect(full.w, full.h, client.Width(), client.Height(), fw, fh);
    ratio = static_cast<double>(fw) / static_cast<double>(full.w);
    return true;
}

// Publishes the fit ratio, from the active pane alone. The ratio is one value for the panes, while
// each picture has its own fit; without this test panes with different pictures would overwrite
// each other's number.
void PreviewPane::updateZoomRatio()
{
    if (!m_windowFit.get() || !IsActivePreviewPane())
        return;
    double ratio = 0.0;
    if (GetFitInsideZoomRatio(ratio))
        m_zoomRatio.edit(ratio);
}

// Runs on each change of the active pane but acts only where the state flips. A move from pane 0
// to pane 1 repaints those two for their frames, and in fit mode pane 1 then publishes its ratio.
void PreviewPane::updateActivePaneID(const long& id)
{
    const bool active = id == m_paneID;
    if (active == m_active)
        return;
    m_active = active;
    invalidateAll();
    updateZoomRatio();
}

void PreviewPane::OnUpdateWindowFit()
{
    UpdateNavigationWindow();
    updateZoomRatio();
    invalidateAll();
    // The reload waits for a paint, because the mode has changed but m_sourceRect still holds the
    // rectangle of the old mode.
    requestAfterRescale();
}

void PreviewPane::OnUpdateZoomRatio()
{
    updateFromConfig();
    // In fit mode the ratio only follows the pane's size.
    if (!m_windowFit.get())
        requestAfterRescale();
}

void PreviewPane::updateFromConfig()
{
    UpdateNavigationWindow();
    invalidateAll();
}

// Switching the option on brings the thumbnails to the active pane's picture at once, without
// waiting for a click.
void PreviewPane::updateThumbsSyncState(const bool& on)
{
    if (on && IsActivePreviewPane())
        FocusImage();
}

// Other panes stay silent, so listeners hear only about the picture in the active pane.
void PreviewPane::updateDocumentInfo()
{
    const XpSharedPtr<PreviewViewManager> manager = m_manager.lock();
    if (manager && IsActivePreviewPane())
        manager->m_documentEvent.invoke(m_paneID);
}

// Makes the thumbnail selection match the shown picture, or clears it when the pane has none. The
// workspace's selected contents are refreshed last, after the selection has changed; makeMenu
// relies on this when it decides which items to enable.
void PreviewPane::FocusImage()
{
    // The thumbnails follow the shown item, and the selection values follow the thumbnails.
    const XpSharedPtr<PreviewViewManager> manager = m_manager.lock();
    const XpSharedPtr<BrowserViewManager> controller =
        manager ? manager->getBrowserViewManager() : XpSharedPtr<BrowserViewManager>();
    const XpSharedPtr<HbContents> item = m_preview ? m_preview->GetContents() : XpSharedPtr<HbContents>();
    if (controller && !item)
        controller->contentsSelectNone();
    if (controller && item)
    {
        const PreviewContents shown(item, m_preview->GetVersionID());
        if (m_thumbSync.get())
            controller->contentsScrollVisible(shown);
        controller->contentsSelect(shown);
    }
    if (const XpSharedPtr<WorkspaceManager> workspace = WorkspaceManager::GetInstance())
        workspace->updateSelectedContents();
}

// Sets the navigator's visibility, then its size and place. A 4000 by 2000 image fitted to the
// inner box of 116 becomes 116 by 58, a ratio of 0.029; with the border that is 120 by 62, and the
// anchor rectangle runs from (-128, -70) to (-8, -8), measured from the far corner.
void PreviewPane::UpdateNavigationWindow()
{
    // Done before the pixmap test, so the navigator also hides when there is no pixmap to measure.
    m_navigator->setHidden(m_windowFit.get() || !m_naviVisible.get() || !m_preview);
    invalidateLayout(false);
    const XpSharedPtr<XpMultiResolutionPixmap> pixmap = GetPixmap();
    if (!pixmap)
        return;
    const XpSizeTemplate<long> full = pixmap->GetSizeFullResolution();
    if (full.w <= 0)
        return;
    const long box = kNavigatorBox - kNavigatorBorder;
    long fw = 0;
    long fh = 0;
    Rect::GetFitRect(full.w, full.h, box, box, fw, fh);
    m_navigator->SetPreviewSizeRatio(static_cast<double>(fw) / static_cast<double>(full.w));
    const long width = fw + kNavigatorBorder;
    const long height = fh + kNavigatorBorder;
    m_navigatorLayout->setInnerAnchorRect(
        0, Rect(-width - kNavigatorMargin, -height - kNavigatorMargin, -kNavigatorMargin, -kNavigatorMargin),
        Rect(0, 0, 0, 0));
    m_navigatorLayout->setInnerAnchor(0, GfFloatingLayout::AnchorFar, GfFloatingLayout::AnchorFar, 0.5f, 0.5f);
    invalidateLayout(false);
    m_navigator->invalidateAll();
}

// Moves the view by a distance in image pixels, but does not change m_position itself. The wanted
// position is clamped, and the distance really possible goes to the manager. If the left edge can
// reach 100 and stands at 90, a dx of 32 wants 122, is held at 100 and is sent as 10. In fit mode
// there is nothing to scroll.
void PreviewPane::scrollBy(long dx, long dy, bool toggleSync)
{
    const XpSharedPtr<PreviewViewManager> manager = m_manager.lock();
    if (!manager || !m_preview || m_windowFit.get())
        return;
    const XpSharedPtr<XpMultiResolutionPixmap> pixmap = GetPixmap();
    const double zoom = m_zoomRatio.get();
    // Written as a negation so that a NaN is turned away together with zero and negative ratios;
    // 1.0 / zoom follows.
    if (!pixmap || !(zoom > 0.0))
        return;
    const Point wanted(m_position.x + dx, m_position.y + dy);
    const Rect source =
        GetCropRect(pixmap->GetSizeFullResolution(), sizeOf(getClientRect()), wanted, 1.0 / zoom).first;
    const Point delta(source.left - m_position.x, source.top - m_position.y);
    manager->NotifyChildVisibleRectMove(delta, zoom, toggleSync, this);
}

// Applies a move to this pane. The pane where it began adds the distance to m_position, as
// scrollBy has already clamped it. A synchronised pane gathers it in m_pendingOffset instead,
// because its own picture may have other limits, and the next paint settles how much of it can be
// shown. A pane that is neither just takes over the zoom and repaints.
void PreviewPane::NotifyVisibleRectMove(bool sync, const Point& delta, double zoom, PreviewPane* source)
{
    m_zoomRatio.edit(zoom);
    if (source == this)
    {
        m_position.x += delta.x;
        m_position.y += delta.y;
        m_pendingOffset = Point(0, 0);
    }
    else if (sync)
    {
        m_pendingOffset.x += delta.x;
        m_pendingOffset.y += delta.y;
    }
    invalidateAll();
    // The paint updates m_sourceRect, which the load request on the next line uses.
    validateImmediately();
    OnLoadHigherResolution();
}

// Ends a drag. Whatever part of the offset could not be shown is dropped, and the position becomes
// the one last painted, so the next drag starts from what is on screen.
void PreviewPane::NotifyVisibleRectMoveEnd()
{
    m_pendingOffset = Point(0, 0);
    m_position = Point(m_sourceRect.left, m_sourceRect.top);
}

void PreviewPane::NotifySyncPosition(const Point& position)
{
    if (position.x == m_position.x && position.y == m_position.y)
        return;
    // Stored without clamping; outside fit mode the paint below corrects a position beyond this
    // picture's edge.
    m_position = position;
    invalidateAll();
    validateImmediately();
}

// Turns a point of the pane into a point of the image: with the position at 100 and zoom 0.5, pane
// x 50 gives 100 + 50 / 0.5 = 200. The zoom must not be zero; CenterTo and Zoom test it before
// they call.
Point PreviewPane::imagePointAt(const Point& point) const
{
    const double zoom = m_zoomRatio.get();
    return Point(static_cast<long>(m_position.x + point.x * (1.0 / zoom)),
                 static_cast<long>(m_position.y + point.y / zoom));
}

// Scrolls so that the given point lies in the middle of the pane. With a client width of 800, zoom
// 2 and centre 500, the new left edge is 500 - 400 / 2 = 300. The returned point is the wanted
// corner before clamping, so near an edge the view may end up elsewhere.
Point PreviewPane::CenterTo(const Point& point, bool inPaneCoordinates)
{
    const double zoom = m_zoomRatio.get();
    if (zoom == 0.0)
    {
        XP_ASSERT(zoom != 0.0);
        return Point(0, 0);
    }
    const Point centre = inPaneCoordinates ? imagePointAt(point) : point;
    const Rect client = getClientRect();
    const long halfWidth = client.Width() / 2;
    const long halfHeight = client.Height() / 2;
    const long newY = static_cast<long>(centre.y - halfHeight / zoom);
    const long newX = static_cast<long>(centre.x - halfWidth * (1.0 / zoom));
    scrollBy(newX - m_position.x, newY - m_position.y, false);
    return Point(newX, newY);
}

// Steps the zoom and then brings the image point that was under the pointer to the middle of the
// pane.
void PreviewPane::Zoom(bool larger, const Point& point)
{
    const double zoom = m_zoomRatio.get();
    if (zoom == 0.0)
    {
        XP_ASSERT(zoom != 0.0);
        return;
    }
    const XpSharedPtr<PreviewViewManager> manager = m_manager.lock();
    if (!manager)
        return;
    // Taken before the step, since the conversion needs the old ratio and position.
    const Point under = imagePointAt(point);
    manager->zoomByStep(larger);
    // If the step left the ratio as it was, the view does not move either.
    if (m_zoomRatio.get() != zoom)
        CenterTo(under, false);
}

// Paints the picture, the grid and the frame in that order, each over the last. It also records
// the source and destination rectangles that the grid and the load requests read, and settles
// m_position, so a paint changes the pane's state.
void PreviewPane::paintBackground(GfPainter* painter)
{
    ++m_paintCount;
    const Rect client = getClientRect();
    if (client.IsEmpty())
        return;
    const XpSharedPtr<XpMultiResolutionPixmap> pixmap = GetPixmap();
    if (pixmap)
    {
        const bool fit = m_windowFit.get();
        const double zoom = m_zoomRatio.get();
        // A zoom ratio that is not positive cannot scale: the whole image then shows fitted.
        const double scale = fit || !(zoom > 0.0) ? 0.0 : 1.0 / zoom;
        const Point at(m_position.x + m_pendingOffset.x, m_position.y + m_pendingOffset.y);
        const auto [source, destination] = GetCropRect(pixmap->GetSizeFullResolution(), sizeOf(client), at, scale);
        m_sourceRect = source;
        m_destinationRect = destination;
        // Black under the picture too: a picture that falls short of its rectangle leaves no older pixels.
        painter->fillRect(client, kBlack);
        PanePixmapPainter target(*this, *painter);
        try
        {
            pixmap->PaintTo(target, destination, source);
        }
        catch (long)
        {
            // An empty rectangle paints nothing; the black around it stays.
        }
        // Moves the shown part of the pending offset into m_position and keeps the rest. With
        // position 80, offset 50 and a limit of 100, the wanted 130 is shown as 100; the position
        // becomes 100 and the offset 30. Their sum stays 130, so a synchronised pane that has hit
        // its edge stays there until the drag has come back by 30. In fit mode neither value
        // changes, and the old position is there when fit mode ends.
        if (scale != 0.0)
        {
            const Point clamped(source.left - m_position.x, source.top - m_position.y);
            m_pendingOffset.x -= clamped.x;
            m_pendingOffset.y -= clamped.y;
            m_position = Point(source.left, source.top);
        }
    }
    else
    {
        painter->fillRect(client, kBlack);
    }
    paintGrid(painter);

    const XpSharedPtr<PreviewViewManager> manager = m_manager.lock();
    // A single pane needs no frame to tell it from others.
    if (manager && manager->getPaneCount(true) != 1)
    {
        // A drop highlight wins over the active colour, and the active colour over the inactive
        // one.
        const XpColor& colour = m_dropTarget ? kDropTargetFrame : (m_active ? kActiveFrame : kInactiveFrame);
        Rect inner = client;
        inner.Inflate(-kFrameWidth, -kFrameWidth);
        painter->fillExcludedRect(client, inner, colour);
    }
}

void PreviewPane::PaintPixmapRect(GfPainter* painter, const Rect& destination, const XpPixmapBase& pixmap,
                                  const Rect& source)
{
    painter->drawPixmap(pixmap, destination.left, destination.top, destination.Width(), destination.Height(),
                        source.left, source.top, source.Width(), source.Height());
}

// Finds the area the grid covers and how far its lines are shifted so that they move with the
// image. With zoom 0.5, spacing 50 and position 130, the image is scrolled by 65 pane pixels; 65 %
// 50 is 15, so the shift is -15 and the first line inside the area is at 35.
bool PreviewPane::calcGrid(Rect& rect, Point& offset)
{
    const long spacing = m_gridSpacing.get();
    // A spacing of 0 means no grid, and it would also be a division by zero in the remainders
    // below.
    if (spacing == 0 || !m_preview)
        return false;
    rect = m_destinationRect;
    const double zoom = m_zoomRatio.get();
    // The remainder keeps the dividend's sign: the phase lies between -(spacing - 1) and 0.
    offset.x = m_sourceRect.left == 0 ? 0 : -static_cast<long>(static_cast<int>(m_position.x * zoom) % spacing);
    offset.y = m_sourceRect.top == 0 ? 0 : -static_cast<long>(static_cast<int>(m_position.y * zoom) % spacing);
    return true;
}

void PreviewPane::paintGrid(GfPainter* painter)
{
    Rect rect(0, 0, 0, 0);
    Point phase(0, 0);
    const long spacing = m_gridSpacing.get();
    // The loops advance by the spacing, so a negative one would never reach the end, and a spacing
    // of 1 would put a line on each pixel.
    if (!calcGrid(rect, phase) || spacing < 2)
        return;
    for (long x = rect.left + phase.x; x < rect.right; x += spacing)
        painter->line(1, Point(x, rect.top), Point(x, rect.bottom), 1, kGridDark, kGridLight);
    for (long y = rect.top + phase.y; y < rect.bottom; y += spacing)
        painter->line(1, Point(rect.left, y), Point(rect.right, y), 1, kGridDark, kGridLight);
}

void PreviewPane::internalDoMessageHandler(GfMessage* message)
{
    GfPanel::internalDoMessageHandler(message);
}

void PreviewPane::OnSize()
{
    GfPanel::OnSize();
    // The fit ratio depends on the client size, so it is worked out again after the base class has
    // handled the change.
    updateZoomRatio();
}

// With Control the wheel zooms around the pointer, otherwise it scrolls. The signs are turned
// because a positive wheel value moves the view towards the top left: 120 becomes -20.
void PreviewPane::OnMouseWheel(GfMouseMessage* message)
{
    if ((message->m_options & GfOptionKey_Control) != 0)
    {
        Zoom(message->m_wheel.y > 0, message->m_point);
        return;
    }
    // 120 units a wheel step: 20 image pixels; division truncates towards zero.
    scrollBy(-message->m_wheel.x / 6, -message->m_wheel.y / 6, false);
}

// Makes this pane the active one, selects its picture and notes the start of a possible drag. With
// Control held, the click is treated as a right click and no drag is set up.
void PreviewPane::OnMouseLDown(GfMouseMessage* message)
{
    if ((message->m_options & GfOptionKey_Control) != 0)
    {
        OnMouseRDown(message);
        return;
    }
    GfPanel::OnMouseLDown(message);
    m_lastMousePoint = message->m_point;
    // Stays false for a plain click, so OnMouseLUp does not report the end of a move that never
    // took place.
    m_moved = false;
    m_activePaneID.edit(m_paneID);
    setFocus();
    FocusImage();
    SetCursor(true);
}

void PreviewPane::OnMouseMove(GfMouseMessage* message)
{
    if (m_windowFit.get() || (getDragging() & GfMouseButton_Left) == 0)
    {
        SetCursor(false);
        return;
    }
    // Old point minus new, so the picture follows the hand: dragging 10 to the right moves the
    // view 10 to the left. The last point is renewed on each move, which makes each delta a single
    // step and not the whole way.
    const Point delta(m_lastMousePoint.x - message->m_point.x, m_lastMousePoint.y - message->m_point.y);
    m_lastMousePoint = message->m_point;
    m_moved = true;
    // Control is read afresh at each step and passed on as the sync toggle. It counts only once a
    // drag is running, since pressing the button with Control held opens the menu.
    scrollBy(delta.x, delta.y, (message->m_options & GfOptionKey_Control) != 0);
}

void PreviewPane::OnMouseLUp(GfMouseMessage* message)
{
    GfPanel::OnMouseLUp(message);
    if (m_moved)
    {
        if (const XpSharedPtr<PreviewViewManager> manager = m_manager.lock())
            manager->NotifyChildVisibleRectMoveEnd();
    }
    SetCursor(false);
}

// Switches between fit mode and a ratio of 1.0. The flag is edited first because OnUpdateZoomRatio
// asks for a reload only outside fit mode. The load request at the end uses the rectangle of the
// last paint; the posted task asks again if the new paint gives another one.
void PreviewPane::OnMouseLDblClick(GfMouseMessage*)
{
    m_windowFit.edit(!m_windowFit.get());
    if (!m_windowFit.get())
        m_zoomRatio.edit(1.0);
    OnLoadHigherResolution();
}

void PreviewPane::OnMouseRDown(GfMouseMessage* message)
{
    GfPanel::OnMouseRDown(message);
    m_activePaneID.edit(m_paneID);
    setFocus();
    // The selection must be in place before makeMenu, which reads it to enable the items.
    FocusImage();
    // The menu runs a loop of its own: the pane stays alive across it even if the window closes meanwhile.
    const XpSharedPtr<PreviewPane> self = GfObject::getSharedPtr(this);
    GfPopupMenu menu;
    if (!makeMenu(menu))
        return;
    // Ends the drag state before the menu's own loop takes over, so that later mouse moves are not
    // taken for a drag.
    setDragging(GfMouseButton_None);
    menu.trackPopupMenu(message->m_point, self);
}

namespace
{

// Builds the delegate for a menu command. The member function is fixed as a template argument, and
// the target is held weakly, so an open menu does not keep it alive.
template <class C, auto Member>
GfVoidDelegate<C, Member> command(const XpWeakPtr<C>& target)
{
    return GfVoidDelegate<C, Member>(target);
}

} // namespace

// Fills the context menu, then sets which items are enabled and checked from the current settings.
// An item's number joins its text, its command and its state, so a changed number has to change in
// each of these places. Returns false if a needed object is gone, and the caller then shows no
// menu.
bool PreviewPane::makeMenu(GfPopupMenu& menu)
{
    const XpSharedPtr<WorkspaceManager> workspace = WorkspaceManager::GetInstance();
    const XpSharedPtr<PreviewViewManager> panes = m_manager.lock();
    if (!workspace || !panes)
        return false;
    const XpSharedPtr<BrowserViewManager> browsers = workspace->getBrowserViewManager();
    const XpSharedPtr<GfConfiguration> settings = workspace->getConfiguration();
    const XpSharedPtr<WorkspaceMainFrame> frame = workspace->getMainFrame();
    if (!browsers || !settings || !frame)
        return false;
    // The menus receive plain pointers to their submenus, so m_submenus has to own them while the
    // popup is open. They stay until the next call clears them here. Each one is allocated
    // separately, so the references below remain valid as the container grows.
    m_submenus.clear();
    const auto submenu = [this]() -> GfMutableMenu& {
        m_submenus.push_back(std::make_unique<GfMutableMenu>());
        return *m_submenus.back();
    };
    const auto text = [](const char* key) { return HfFindString(key); };
    const XpWeakPtr<GaBrowserView> view = browsers->getView();
    const XpWeakPtr<BrowserViewManager> thumbnails = browsers;
    const XpWeakPtr<PreviewViewManager> previews = panes;
    const XpWeakPtr<WorkspaceManager> manager = workspace;
    const XpWeakPtr<WorkspaceMainFrame> mainFrame = frame;

    menu.addItem(501, text("PreviewContextMenu/OpenMRC-KX"));
    menu.registerCommandLink(501, command<GaBrowserView, &GaBrowserView::OnFileOpenMRCKX>(view), true);
    menu.addItem(505, text("PreviewContextMenu/ChangeCurrentVersion"));
    menu.registerCommandLink(505, command<GaBrowserView, &GaBrowserView::OnChangeCurrentVersion>(view), true);

    GfMutableMenu& rating = submenu();
    menu.addItem(1, text("PreviewContextMenu/SetRating"));
    rating.addItem(400, text("Strings/Rating/Non"));
    rating.addSeparator();
    rating.addItem(401, text("Strings/Rating/1"));
    rating.addItem(402, text("Strings/Rating/2"));
    rating.addItem(403, text("Strings/Rating/3"));
    rating.addItem(404, text("Strings/Rating/4"));
    rating.addItem(405, text("Strings/Rating/5"));
    menu.setItemSubmenu(1, &rating);
    menu.registerCommandLink(400, command<GaBrowserView, &GaBrowserView::OnSetRatingNon>(view), true);
    // The handlers count from zero and the texts from one: item 401 is rating 1 and calls
    // OnSetRating0.
    menu.registerCommandLink(401, command<GaBrowserView, &GaBrowserView::OnSetRating0>(view), true);
    menu.registerCommandLink(402, command<GaBrowserView, &GaBrowserView::OnSetRating1>(view), true);
    menu.registerCommandLink(403, command<GaBrowserView, &GaBrowserView::OnSetRating2>(view), true);
    menu.registerCommandLink(404, command<GaBrowserView, &GaBrowserView::OnSetRating3>(view), true);
    menu.registerCommandLink(405, command<GaBrowserView, &GaBrowserView::OnSetRating4>(view), true);

    GfMutableMenu& label = submenu();
    menu.addItem(2, text("PreviewContextMenu/SetColorLabel"));
    label.addItem(666, text("Strings/Label/SetColorLabelRed"));
    label.addItem(667, text("Strings/Label/SetColorLabelGreen"));
    label.addItem(668, text("Strings/Label/SetColorLabelBlue"));
    menu.setItemSubmenu(2, &label);
    menu.registerCommandLink(666, command<GaBrowserView, &GaBrowserView::OnToggleLabelRed>(view), true);
    menu.registerCommandLink(667, command<GaBrowserView, &GaBrowserView::OnToggleLabelGreen>(view), true);
    menu.registerCommandLink(668, command<GaBrowserView, &GaBrowserView::OnToggleLabelBlue>(view), true);

    menu.addSeparator();
    menu.addItem(510, text("PreviewContextMenu/ExecDevelopment"));
    menu.registerCommandLink(510, command<WorkspaceMainFrame, &WorkspaceMainFrame::OnTmbBatchDevelopment>(mainFrame),
                             true);
    menu.addItem(511, text("PreviewContextMenu/OutDevelopment"));
    menu.registerCommandLink(
        511, command<BrowserViewManager, &BrowserViewManager::contentsSaveDevelopmentSettings>(thumbnails), true);
    menu.addItem(512, text("PreviewContextMenu/AddDevelopment"));
    menu.registerCommandLink(
        512, command<BrowserViewManager, &BrowserViewManager::contentsAddDevelopmentSettings>(thumbnails), true);

    menu.addSeparator();
    // Left is 521 and right is 520, so the numbers run against the order on screen.
    menu.addItem(521, text("PreviewContextMenu/RotateL"));
    menu.registerCommandLink(521, command<WorkspaceManager, &WorkspaceManager::OnPreviewRotateLeft>(manager), true);
    menu.addItem(520, text("PreviewContextMenu/RotateR"));
    menu.registerCommandLink(520, command<WorkspaceManager, &WorkspaceManager::OnPreviewRotateRight>(manager), true);

    menu.addSeparator();
    GfMutableMenu& method = submenu();
    menu.addItem(3, text("Strings/ViewMode/PreviewMethod"));
    method.addItem(320, text("Strings/ViewMode/PreviewLR"));
    method.addItem(321, text("Strings/ViewMode/PreviewUD"));
    menu.setItemSubmenu(3, &method);
    menu.registerCommandLink(320, command<WorkspaceManager, &WorkspaceManager::OnThumbsVert>(manager), true);
    menu.registerCommandLink(321, command<WorkspaceManager, &WorkspaceManager::OnThumbsHorz>(manager), true);

    GfMutableMenu& division = submenu();
    menu.addItem(4, text("Strings/ViewMode/PreviewDivision"));
    division.addItem(330, text("Strings/ViewMode/Preview1"));
    division.addItem(331, text("Strings/ViewMode/Preview2"));
    division.addItem(332, text("Strings/ViewMode/Preview3"));
    division.addItem(333, text("Strings/ViewMode/Preview4"));
    menu.setItemSubmenu(4, &division);
    menu.registerCommandLink(330, command<WorkspaceManager, &WorkspaceManager::OnViewPreview1>(manager), true);
    menu.registerCommandLink(331, command<WorkspaceManager, &WorkspaceManager::OnViewPreview2>(manager), true);
    menu.registerCommandLink(332, command<WorkspaceManager, &WorkspaceManager::OnViewPreview3>(manager), true);
    menu.registerCommandLink(333, command<WorkspaceManager, &WorkspaceManager::OnViewPreview4>(manager), true);

    GfMutableMenu& grid = submenu();
    menu.addItem(5, text("PreviewContextMenu/Grid"));
    grid.addItem(350, text("Strings/Grid/Non"));
    grid.addSeparator();
    grid.addItem(351, text("Strings/Grid/S"));
    grid.addItem(352, text("Strings/Grid/M"));
    grid.addItem(353, text("Strings/Grid/L"));
    menu.setItemSubmenu(5, &grid);
    menu.registerCommandLink(350, command<PreviewViewManager, &PreviewViewManager::setGridNone>(previews), true);
    menu.registerCommandLink(351, command<PreviewViewManager, &PreviewViewManager::setGrid50>(previews), true);
    menu.registerCommandLink(352, command<PreviewViewManager, &PreviewViewManager::setGrid100>(previews), true);
    menu.registerCommandLink(353, command<PreviewViewManager, &PreviewViewManager::setGrid200>(previews), true);

    menu.addSeparator();
    menu.addItem(550, text("PreviewContextMenu/ScrollSync"));
    menu.registerCommandLink(550, command<PreviewViewManager, &PreviewViewManager::toggleScrollSync>(previews), true);
    menu.addItem(551, text("Menu/Preview/ScrollSyncPosition"));
    menu.registerCommandLink(551, command<PreviewViewManager, &PreviewViewManager::ScrollSyncPositon>(previews), true);

    menu.addSeparator();
    menu.addItem(361, text("PreviewContextMenu/NavigationPalette"));
    menu.registerCommandLink(
        361, command<PreviewViewManager, &PreviewViewManager::togglePreviewNaviVisibility>(previews), true);
    menu.addItem(362, text("PreviewContextMenu/ImageInfoPalette"));
    menu.registerCommandLink(362, command<WorkspaceManager, &WorkspaceManager::OnViewPanelImage>(manager), true);
    menu.addItem(363, text("PreviewContextMenu/DevelopmentInfoPalette"));
    menu.registerCommandLink(363, command<WorkspaceManager, &WorkspaceManager::OnViewPanelDevelopment>(manager), true);
    menu.addItem(364, text("PreviewContextMenu/HistogramPalette"));
    menu.registerCommandLink(364, command<WorkspaceManager, &WorkspaceManager::OnViewPanelHistogram>(manager), true);
    menu.addItem(360, text("PreviewContextMenu/AllPaletteView"));
    menu.registerCommandLink(360, command<WorkspaceManager, &WorkspaceManager::OnViewPanelAll>(manager), true);

    const GfConfiguration& c = *settings;
    const bool selected = c.m_isSelected.get();
    // These commands act on the selection, so without one they are disabled together.
    for (long id : {501L, 400L, 401L, 402L, 403L, 404L, 405L, 666L, 667L, 668L})
        menu.enableItem(id, selected);
    // Needs three things at once: a selection, versions being shown, and the setting for a
    // selected current version.
    menu.enableItem(505, selected && c.m_showVersion.get() && c.m_isSelectedCurrent.get());
    menu.enableItem(510, selected && c.m_isSelectedAllRaw.get());
    const bool versions = selected && c.m_isSelectedAllZrwV2.get();
    menu.enableItem(511, versions);
    menu.enableItem(512, versions);
    const bool rotatable = selected && c.m_isSelectedAllRotate.get();
    menu.enableItem(520, rotatable);
    menu.enableItem(521, rotatable);
    const long paneCount = c.m_viewMode.get();
    menu.enableItem(550, paneCount != 1);
    // Aligning positions makes sense only with several panes and with synchronised scrolling
    // switched on.
    menu.enableItem(551, paneCount != 1 && c.m_scrollFlag.get());

    menu.checkRadioItem(320, 321, c.m_thumbnailMode.get() == 0 ? 320 : 321);
    // The view mode is used as a pane count from 1 to 4: one pane gives item 330, four give 333.
    menu.checkRadioItem(330, 333, 329 + paneCount);
    // Stays at the item for no grid when the mode is none of the three known spacings.
    long gridItem = 350;
    switch (c.m_gridMode.get())
    {
    case 50:
        gridItem = 351;
        break;
    case 100:
        gridItem = 352;
        break;
    case 200:
        gridItem = 353;
        break;
    default:
        break;
    }
    menu.checkRadioItem(350, 353, gridItem);
    menu.checkItem(550, c.m_scrollFlag.get());
    menu.checkItem(361, c.m_paletteNavigation.get());
    menu.checkItem(362, c.m_paletteImageInfo.get());
    menu.checkItem(363, c.m_paletteDevelopmentInfo.get());
    menu.checkItem(364, c.m_paletteHistogramInfo.get());
    return true;
}

// Takes the focus but leaves the active pane and the selection as they are.
void PreviewPane::OnMouseMDown(GfMouseMessage* message)
{
    GfPanel::OnMouseMDown(message);
    setFocus();
}

void PreviewPane::OnMouseEnter()
{
    SetCursor(false);
}

void PreviewPane::OnMouseExit()
{
    GfMouse::ResetCursor();
}

// Each scroll key only fills in a distance, and the single scrollBy at the end carries it out.
// Distances are in image pixels: an arrow's 32 appear as 16 pane pixels at zoom 0.5.
void PreviewPane::OnKeyDown(GfKeyMessage* message)
{
    Point scroll(0, 0);
    switch (message->m_key)
    {
    case kKeyTab:
        if ((message->m_options & GfOptionKey_Control) != 0)
        {
            // This pane becomes active first, so the rotation starts from it; Shift turns the
            // direction round.
            m_activePaneID.edit(m_paneID);
            if (const XpSharedPtr<PreviewViewManager> manager = m_manager.lock())
                manager->rotatePreview((message->m_options & GfOptionKey_Shift) == 0);
        }
        // Plain Tab shows or hides the palettes, Delete shows only the thumbnails: both are the workspace
        // manager's view commands, which come with the selection-driven updates.
        break;
    case kKeyDelete:
        break;
    case kKeyUp:
        scroll.y = -32;
        break;
    case kKeyDown:
        scroll.y = 32;
        break;
    case kKeyLeft:
        scroll.x = -32;
        break;
    case kKeyRight:
        scroll.x = 32;
        break;
    case kKeyHome:
        scroll.y = kHomeScroll;
        break;
    case kKeyEnd:
        scroll.y = kEndScroll;
        break;
    case kKeyPageUp:
        scroll.y = -256;
        break;
    case kKeyPageDown:
        scroll.y = 256;
        break;
    default:
        break;
    }
    // Even a zero scroll re-clamps the position and repaints the visible panes.
    scrollBy(scroll.x, scroll.y, false);
}

// Returns early when nothing changes, so repeated calls cost no repaint.
void PreviewPane::setDropTarget(bool on)
{
    if (m_dropTarget == on)
        return;
    m_dropTarget = on;
    invalidateAll();
}

bool PreviewPane::OnDragEnter(GaDragDropData& data, const Point&)
{
    // Unsupported data is refused before the highlight, so the frame never promises a drop that
    // would fail.
    if (!data.IsSupportData())
        return false;
    setDropTarget(true);
    return true;
}

bool PreviewPane::OnDragOver(GaDragDropData& data, const Point&)
{
    return data.IsSupportData();
}

bool PreviewPane::OnDragLeave()
{
    setDropTarget(false);
    return true;
}

// Takes a drop. The highlight goes first, so it is cleared on each way out, and the pane's number
// is written into the data even when the drop is left to the workspace. A drop that claims
// contents but has an empty list is refused.
bool PreviewPane::OnDrop(GaDragDropData& data, const Point&)
{
    setDropTarget(false);
    data.paneIndex = m_paneID;
    // Files from elsewhere are the workspace's to add; the pane keeps what it shows.
    if (!data.hasContents)
        return true;
    if (data.contents.empty())
        return false;
    // Clearing first makes SetPicture open the item again even if it is the one already shown. Of
    // several dropped items, the first is used.
    ClearPicture();
    SetPicture(data.contents.front());
    SetActive();
    FocusImage();
    return true;
}

void PreviewPane::SetCursor(bool pressed)
{
    // While the pane is highlighted for a drop, the cursor is left as it is.
    if (m_dropTarget)
        return;
    GfMouse::SetToStandardCursor(pressed ? GfMouse::ClosedHand : GfMouse::OpenHand);
}

void PreviewPane::ResetCursor()
{
    GfMouse::ResetCursor();
}
