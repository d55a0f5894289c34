/*
 * Owns the preview panes and coordinates what they show, how they zoom and scroll, and which one
 * receives a drag. setBrowserViewManager joins the manager's values to the configuration and then
 * hands them to the panes, so all of them follow one set. Requests for pictures, scroll moves and
 * drags come in here and are passed to the panes concerned. The order of m_panes is the order on
 * screen and changes on rotation, while a pane's ID does not, so index and ID must be kept apart.
 * Document and reorder events rebuild the published list of previewed contents.
 */
#include "PreviewViewManager.h"

#include <algorithm>
#include <iterator>

#include "GfConfiguration.h"
#include "GfMessage.h"
#include "PreviewInfoBar.h"
#include "PreviewPane.h"
#include "PreviewToolbar.h"
#include "WorkspaceManager.h"

PreviewViewManager::PreviewViewManager()
    : m_activePaneID(0), m_scrollSync(true), m_windowFit(false), m_gridSpacing(0), m_zoomRatio(1.0),
      m_naviVisible(false), m_thumbSync(false), m_paneCount(1), m_positionMemory(kPositionMemorySize)
{
    // A framework object owns itself until its creator takes over, so the panes can hold it already.
    const XpSharedPtr<PreviewViewManager> self = GfObject::getSharedPtr(this);
    // At the start each pane's ID equals its index. After rotatePreview the two differ, and
    // getPaneIndex has to translate.
    for (long id = 0; id < kPaneCount; ++id)
        m_panes.push_back(GfNew<PreviewPane>(self, id));
}

PreviewViewManager::~PreviewViewManager() = default;

// The constructor creates the panes without links; this call supplies them, along with the event
// handlers. Without a configuration the values keep their defaults from the constructor and are
// still shared among the panes.
void PreviewViewManager::setBrowserViewManager(const XpSharedPtr<BrowserViewManager>& browserViewManager)
{
    m_browserViewManager = browserViewManager;

    const XpSharedPtr<WorkspaceManager> workspace = WorkspaceManager::GetInstance();
    const XpSharedPtr<GfConfiguration> configuration =
        workspace ? workspace->getConfiguration() : XpSharedPtr<GfConfiguration>();
    if (configuration)
    {
        m_scrollSync.share(configuration->m_scrollFlag, true);
        m_paneCount.share(configuration->m_viewMode, true);
        m_gridSpacing.share(configuration->m_gridMode, true);
        m_windowFit.share(configuration->m_previewMode, true);
        m_zoomRatio.share(configuration->m_previewZoomRatio, true);
        m_naviVisible.share(configuration->m_paletteNavigation, true);
        m_thumbSync.share(configuration->m_previewThumbSync, true);
    }

    // An edit of the ratio, from here or from a pane, arrives at validateZoomRatio, which stores
    // it.
    m_zoomRatio.editEvent().addLink(
        GfDelegate<PreviewViewManager, double, &PreviewViewManager::validateZoomRatio>(this));
    const GfVoidDelegate<PreviewViewManager, &PreviewViewManager::updateLayout> layout(this);
    m_documentEvent.addLink(layout);
    m_reorderEvent.addLink(layout);

    // Each copy joins the manager's cell, so every pane follows one set of values.
    const PreviewPane::UILinks links{m_activePaneID, m_windowFit, m_gridSpacing,
                                     m_zoomRatio,    m_naviVisible, m_thumbSync};
    for (const XpSharedPtr<PreviewPane>& pane : m_panes)
        pane->setUILinks(links);
}

XpSharedPtr<PreviewToolbar> PreviewViewManager::createPreviewToolbar()
{
    return GfNew<PreviewToolbar>(GfObject::getSharedPtr(this));
}

XpSharedPtr<PreviewInfoBar> PreviewViewManager::createPreviewInformationBar()
{
    return GfNew<PreviewInfoBar>(GfObject::getSharedPtr(this));
}

// Accepts any index and answers null outside the list, so callers can pass on a failed search (-1)
// or a stale position unchecked.
XpSharedPtr<PreviewPane> PreviewViewManager::getPane(long index) const
{
    if (index < 0 || index >= static_cast<long>(m_panes.size()))
        return XpSharedPtr<PreviewPane>();
    return m_panes[static_cast<std::size_t>(index)];
}

// Searches by ID because the order changes on rotation. After one forward turn of panes 0, 1, 2,
// 3, ID 0 is found at index 3.
long PreviewViewManager::getPaneIndex(long id) const
{
    for (std::size_t index = 0; index < m_panes.size(); ++index)
    {
        if (m_panes[index]->GetID() == id)
            return static_cast<long>(index);
    }
    return -1;
}

// With visibleOnly this is the stored setting as it stands; code that indexes m_panes uses
// visiblePaneCount instead.
long PreviewViewManager::getPaneCount(bool visibleOnly) const
{
    return visibleOnly ? m_paneCount.get() : kPaneCount;
}

// The pane count comes from a shared setting and could be negative or larger than the list.
// Clamping it keeps loops over m_panes in bounds: with four panes, a stored 6 gives 4 and a stored
// -1 gives 0.
long PreviewViewManager::visiblePaneCount() const
{
    return std::clamp(m_paneCount.get(), 0L, static_cast<long>(m_panes.size()));
}

XpSharedPtr<Preview> PreviewViewManager::getPreviewInPane(long index) const
{
    const XpSharedPtr<PreviewPane> pane = getPane(index);
    return pane ? pane->GetPicture() : XpSharedPtr<Preview>();
}

// An unknown ID becomes index -1, for which getPane returns null, so the result is a null preview.
XpSharedPtr<Preview> PreviewViewManager::getPreviewInPaneID(long id) const
{
    return getPreviewInPane(getPaneIndex(id));
}

// Goes to the first pane that reports itself active; if none does, the request is dropped.
void PreviewViewManager::requestPreviewImage(const PreviewKey& key)
{
    for (const XpSharedPtr<PreviewPane>& pane : m_panes)
    {
        if (pane->IsActivePreviewPane())
        {
            pane->SetPicture(key);
            return;
        }
    }
}

void PreviewViewManager::requestPreviewImage(const PreviewKey& key, long index)
{
    if (const XpSharedPtr<PreviewPane> pane = getPane(index))
        pane->SetPicture(key);
}

// Fills the visible panes starting at the given one and wrapping round. With four visible panes
// and a start at index 2, the keys go to 2, 3, 0 and 1; keys beyond the number of visible panes
// are ignored.
void PreviewViewManager::requestMultiplePreviewImage(const std::vector<PreviewKey>& keys,
                                                     const XpSharedPtr<PreviewPane>& pane)
{
    // A pane count past the panes that exist would send keys to positions nobody shows.
    const long count = visiblePaneCount();
    long position = count;
    for (long index = 0; index < count; ++index)
    {
        if (pane && m_panes[static_cast<std::size_t>(index)].get() == pane.get())
        {
            position = index;
            break;
        }
    }
    // A count of 0 never enters this loop, which also keeps the modulo from dividing by zero.
    for (long j = 0; j < count && j < static_cast<long>(keys.size()); ++j)
    {
        requestPreviewImage(keys[static_cast<std::size_t>(j)], position);
        position = (position + 1) % count;
    }
}

void PreviewViewManager::clearPreviewImage()
{
    for (const XpSharedPtr<PreviewPane>& pane : m_panes)
        pane->ClearPicture();
}

// Compares file paths alone, so panes showing the same file under a different key are cleared too.
void PreviewViewManager::clearPreviewImage(const PreviewKey& key)
{
    const XpStringT<char> path = key.GetFilePath();
    for (const XpSharedPtr<PreviewPane>& pane : m_panes)
    {
        if (pane->GetKey().GetFilePath().Compare(path) == 0)
            pane->ClearPicture();
    }
}

// Unlike the other two overloads, this one also posts a paint message to the pane, except while
// the workspace is miniaturized. With no workspace the message is still posted.
void PreviewViewManager::clearPreviewImage(long index)
{
    const XpSharedPtr<PreviewPane> pane = getPane(index);
    if (!pane)
        return;
    pane->ClearPicture();
    const XpSharedPtr<WorkspaceManager> workspace = WorkspaceManager::GetInstance();
    if (!workspace || !workspace->IsMiniaturized())
        pane->postMessage(XpSharedPtr<GfMessage>(new GfBaseMessage(GfBaseMessageID_Paint)));
}

// Acts when the display of versions is switched off: every pane, hidden ones included, is given
// its own path again with -1 in place of its former second key part.
void PreviewViewManager::updateShowVersion()
{
    const XpSharedPtr<WorkspaceManager> workspace = WorkspaceManager::GetInstance();
    const XpSharedPtr<GfConfiguration> configuration =
        workspace ? workspace->getConfiguration() : XpSharedPtr<GfConfiguration>();
    if (!configuration || configuration->m_showVersion.get())
        return;
    for (const XpSharedPtr<PreviewPane>& pane : m_panes)
        pane->SetPicture(PreviewKey(pane->GetKey().GetPath(), -1));
}

void PreviewViewManager::RecordPreviewPosition(const PreviewKey& key, const Point& position)
{
    m_positionMemory.insert(key, position);
}

bool PreviewViewManager::PullPreviewPosition(const PreviewKey& key, Point& position)
{
    return m_positionMemory.get(key, position);
}

// An explicit ratio ends fit-to-window first, so the new ratio isn't set while the panes are still
// fitting.
void PreviewViewManager::setZoom(double ratio)
{
    m_windowFit.edit(false);
    m_zoomRatio.edit(ratio);
}

// Moves one step up or down a ladder made of the fixed steps plus the fit ratio of the active
// pane. It does nothing without a picture or when no fit ratio can be obtained.
void PreviewViewManager::zoomByStep(bool larger)
{
    const XpSharedPtr<PreviewPane> pane = getPane(m_activePaneID.get());
    if (!pane || !pane->GetPicture())
        return;
    double fit = 1.0;
    if (!pane->GetFitInsideZoomRatio(fit))
        return;

    double current = m_zoomRatio.get();
    // While fitting, what is on screen is the fit ratio and not m_zoomRatio, so the step starts
    // from there.
    if (m_windowFit.get())
    {
        current = fit;
        // A fit already beyond the range stays as it is when asked to go further out: at 0.1 a
        // smaller step is ignored, at 5.0 a larger one.
        if ((fit < 0.25 && !larger) || (fit > 4.0 && larger))
            return;
        m_windowFit.edit(false);
    }

    const double chosen = nextZoomStep(current, fit, larger);
    // Exact comparison of doubles works here because nextZoomStep returns an element of the
    // ladder, and the fit ratio is put in unchanged. Landing on it switches fit-to-window back on.
    if (chosen == fit)
        m_windowFit.edit(true);
    m_zoomRatio.edit(chosen);
}

// Picks the neighbour of current on the ladder. Suppose the steps were 0.5 and 1.0 and the fit
// 0.7: the ladder is 0.5, 0.7, 1.0, so from 0.7 larger gives 1.0 and smaller gives 0.5. The fixed
// steps must be in ascending order and there must be at least one.
double PreviewViewManager::nextZoomStep(double current, double fit, bool larger)
{
    // The fit ratio goes in only where it falls strictly between two fixed steps or outside them.
    std::vector<double> ladder;
    double below = 0.0;
    for (const double step : kZoomSteps)
    {
        // A fit equal to a step fails both strict tests and isn't added twice. A fit of zero or
        // less is left out, as below starts at 0.
        if (fit > below && fit < step)
            ladder.push_back(fit);
        ladder.push_back(step);
        below = step;
    }
    if (fit > below)
        ladder.push_back(fit);

    const std::size_t last = ladder.size() - 1;
    std::size_t at = 0;
    if (larger)
    {
        // Stops at the first entry above current, or at the last one, so the top of the ladder has
        // no further step.
        while (at < last && current >= ladder[at])
            ++at;
        return ladder[at];
    }
    // Stops at the first entry not below current; the one before it is the next smaller step. At
    // the bottom there is none before it, and the lowest entry is returned.
    while (at < last && current > ladder[at])
        ++at;
    return at > 0 ? ladder[at - 1] : ladder[at];
}

void PreviewViewManager::ScrollSyncPositon()
{
    const XpSharedPtr<PreviewPane> active = getPane(m_activePaneID.get());
    if (!active)
        return;
    // Read once before the loop, so every visible pane is told the same position even if the panes
    // move while being notified.
    const Point position = active->GetPosition();
    for (const XpSharedPtr<PreviewPane>& pane : m_panes)
    {
        if (!pane->getHidden())
            pane->NotifySyncPosition(position);
    }
}

// Turns the order of the panes by one place: 0, 1, 2, 3 becomes 1, 2, 3, 0 forward and 3, 0, 1, 2
// backward. The list must not be empty.
void PreviewViewManager::rotatePreview(bool forward)
{
    // The position is noted before the turn, because afterwards the active pane sits elsewhere. If
    // position 1 was active, a forward turn makes the pane with ID 2, now at position 1, the
    // active one. With no active pane it stays -1 and none is activated.
    long activePosition = -1;
    for (std::size_t index = 0; index < m_panes.size(); ++index)
    {
        if (m_panes[index]->IsActivePreviewPane())
            activePosition = static_cast<long>(index);
    }

    if (forward)
        std::rotate(m_panes.begin(), m_panes.begin() + 1, m_panes.end());
    else
        std::rotate(m_panes.begin(), std::prev(m_panes.end()), m_panes.end());

    if (const XpSharedPtr<WorkspaceManager> workspace = WorkspaceManager::GetInstance())
        workspace->m_paneRotateEvent.invoke();
    // The active frame stays where it was on screen.
    if (const XpSharedPtr<PreviewPane> pane = getPane(activePosition))
        pane->SetActive();
    // Comes last so that updateLayout, linked to this event, collects the contents in the new
    // order.
    m_reorderEvent.invoke();
}

void PreviewViewManager::rotatePreview(const XpStringT<char>&, bool)
{
}

// Stores the requested ratio as it is, with no limit applied here.
void PreviewViewManager::validateZoomRatio(const double& ratio)
{
    m_zoomRatio.set(ratio);
}

void PreviewViewManager::NotifyChildVisibleRectMove(const Point& delta, double zoom, bool toggleSync,
                                                    PreviewPane* source)
{
    // toggleSync reverses the setting for this one move: with sync on, a true toggle scrolls
    // without sync, and with sync off it scrolls with it.
    const bool sync = m_scrollSync.get() != toggleSync;
    for (const XpSharedPtr<PreviewPane>& pane : m_panes)
    {
        if (!pane->getHidden())
            pane->NotifyVisibleRectMove(sync, delta, zoom, source);
    }
}

void PreviewViewManager::NotifyChildVisibleRectMoveEnd()
{
    for (const XpSharedPtr<PreviewPane>& pane : m_panes)
    {
        if (!pane->getHidden())
            pane->NotifyVisibleRectMoveEnd();
    }
}

namespace
{

// The drag handlers receive screen coordinates, so the point is converted to the pane's own before
// the test.
bool containsScreenPoint(PreviewPane& pane, const XpPointTemplate<long>& point)
{
    return pane.getClientRect().PtInRect(pane.pointFromScreen(point));
}

} // namespace

bool PreviewViewManager::OnDragEnter(GaDragDropData& data, const Point& point)
{
    for (const XpSharedPtr<PreviewPane>& pane : m_panes)
    {
        if (!pane->getHidden() && containsScreenPoint(*pane, point))
            return pane->OnDragEnter(data, pane->pointFromScreen(point));
    }
    return false;
}

// Sorts out what a drag at this point means without notifying any pane. A pane under the point
// that isn't yet a drop target has to be entered, and a drop target no longer under it has to be
// left. Moving within one pane sets just over.
PreviewViewManager::DragPanes PreviewViewManager::findDragPanes(const Point& point) const
{
    DragPanes roles;
    for (const XpSharedPtr<PreviewPane>& pane : m_panes)
    {
        if (pane->getHidden())
            continue;
        if (containsScreenPoint(*pane, point))
        {
            roles.over = pane;
            if (!pane->IsDropTarget())
                roles.enter = pane;
        }
        else if (pane->IsDropTarget())
        {
            roles.leave = pane;
        }
    }
    return roles;
}

// Leave is sent before enter, so the old pane gives up the drag before the new one takes it.
// Outside all panes the answer is false, but the leave has already gone out. A drop on a pane not
// yet entered still gets its OnDragEnter first.
bool PreviewViewManager::dispatchDrag(GaDragDropData& data, const Point& point, bool drop)
{
    const DragPanes roles = findDragPanes(point);
    if (roles.leave)
        roles.leave->OnDragLeave();
    if (roles.enter)
        roles.enter->OnDragEnter(data, roles.enter->pointFromScreen(point));
    if (!roles.over)
        return false;
    const Point local = roles.over->pointFromScreen(point);
    return drop ? roles.over->OnDrop(data, local) : roles.over->OnDragOver(data, local);
}

bool PreviewViewManager::OnDragOver(GaDragDropData& data, const Point& point)
{
    return dispatchDrag(data, point, false);
}

bool PreviewViewManager::OnDrop(GaDragDropData& data, const Point& point)
{
    return dispatchDrag(data, point, true);
}

// The drag has left the whole area, so there is no point to test; the pane is found by its drop
// target state. The search stops at the first one.
bool PreviewViewManager::OnDragLeave()
{
    for (const XpSharedPtr<PreviewPane>& pane : m_panes)
    {
        if (!pane->getHidden() && pane->IsDropTarget())
        {
            pane->OnDragLeave();
            break;
        }
    }
    return true;
}

// Panes without a picture add nothing, so positions in the list needn't match pane indexes: with
// pictures in panes 0 and 2, the list has two entries.
PreviewViewManager::ContentsList PreviewViewManager::collectContents(bool skipHidden) const
{
    ContentsList contents;
    const long count = visiblePaneCount();
    for (long index = 0; index < count; ++index)
    {
        const XpSharedPtr<PreviewPane>& pane = m_panes[static_cast<std::size_t>(index)];
        if (skipHidden && pane->getHidden())
            continue;
        if (const XpSharedPtr<Preview> shown = pane->GetPicture())
            contents.push_back(shown->GetPreviewContents());
    }
    return contents;
}

// Publishes the contents of the counted panes, including any that are hidden at the moment;
// clipPreviewContentsArray leaves those out.
void PreviewViewManager::updatePreviewContentsArray()
{
    m_previewedContents.edit(collectContents(false));
}

void PreviewViewManager::clipPreviewContentsArray()
{
    m_previewedContents.edit(collectContents(true));
}

void PreviewViewManager::updateLayout()
{
    clipPreviewContentsArray();
}
