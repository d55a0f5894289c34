/*
 * Keeps the tree of tiles and group headers behind the contents browser, and a second tree with
 * those on screen. Inserting, removing and sorting change the full tree, and UpdateVisibleRoot
 * refills the visible one from it. Sorting is deferred: Sort raises a flag, and RunDeferred later
 * reorders the tiles and names a remarkable tile with the height it should keep, for the next
 * arrangement to follow. The style lock guards the trees and the remarkable tile, a separate lock
 * guards the deferred selection target, and calls to the view manager that update controls run on
 * the main thread.
 */
#include "GaUIStyleContents.h"

#include <algorithm>

#include "BrowserViewManager.h"
#include "GfConfiguration.h"
#include "HbApplication.h"
#include "HbBrowser.h"
#include "HbContents.h"
#include "HbCore.h"
#include "HbDatabaseAccessor.h"
#include "HbFilterManager.h"
#include "HbUIObjectContents.h"
#include "HbUIObjectGroup.h"
#include "HbUIObjectSorter.h"
#include "HbUIView.h"
#include "PictureVersion.h"
#include "WorkspaceManager.h"
#include "XpDebugHooks.h"
#include "plat/MainThreadQueue.h"

namespace
{

using Rect = XpRectTemplate<long>;
using Point = XpPointTemplate<long>;

// A raw file whose version record was read and holds versions.
bool hasDevelopmentVersions(const HbContents& item)
{
    // ~0UL marks a version record that was not read; a test for more than zero alone would let it
    // through.
    const unsigned long count = item.GetVersionCount();
    return item.GetReadOnlyPicVersionMgr() && count != ~0UL && count > 0;
}

XpSharedPtr<HbUIObjectCompositeWithGroups> withGroups(const XpSharedPtr<HbUIObjectComposite>& composite)
{
    // Empty when the composite is of another kind. Initialize uses the result at once because it
    // has just created the right kind; other callers have to test it.
    return xpshared_dynamic_cast<HbUIObjectCompositeWithGroups>(composite);
}

} // namespace

GaUIStyleContents::GaUIStyleContents(HbFilterManagerForContents& filterManager)
    : m_tile(this), m_filterManager(filterManager)
{
    // The arranger is a member passed by address, so it lives exactly as long as this style.
    SetArranger(&m_tile);
}

GaUIStyleContents::~GaUIStyleContents() = default;

void GaUIStyleContents::Initialize(XpSharedPtr<HbContentsVector> items)
{
    // The lock has to be recursive: Uninitialize takes it again while it is held here.
    XpSingleLock lock(&GetStyleLock());
    if (IsValid())
        Uninitialize();
    XpSharedPtr<HbUIObjectComposite> root(new HbUIObjectComposite);
    XpSharedPtr<HbUIObjectComposite> contents(new HbUIObjectCompositeWithGroups(HbUIObjectSorter()));
    root->AddUIObject(contents);
    // The headers belong to the contents composite, which groups its tiles; the root shares the
    // same object as its second child.
    m_rootForGroups = withGroups(contents)->GetGroups();
    root->AddUIObject(m_rootForGroups);
    // The roots are set before the visible ones exist because insertUIObjectForContents finds its
    // target through GetRootForContents.
    SetRoots(root, contents, XpSharedPtr<HbUIObjectComposite>(), XpSharedPtr<HbUIObjectComposite>(), contents);

    if (items)
    {
        // Reserves one place per item; version tiles come on top of that.
        contents->ReserveUIObjects(static_cast<long>(items->size()));
        for (const XpSharedPtr<HbContents>& item : *items)
            insertUIObjectForContents(item);
    }
    XP_ASSERT(root->GetUIObjectCount() > 0);

    // Mirrors the full tree, contents first and headers second, and stays empty until
    // UpdateVisibleRoot fills it.
    XpSharedPtr<HbUIObjectComposite> visible(new HbUIObjectComposite);
    XpSharedPtr<HbUIObjectComposite> visibleContents(new HbUIObjectComposite);
    m_visibleRootForGroups = XpSharedPtr<HbUIObjectComposite>(new HbUIObjectComposite);
    visible->AddUIObject(visibleContents);
    visible->AddUIObject(m_visibleRootForGroups);
    SetRoots(root, contents, visible, visibleContents, contents);
    // The old tiles are gone: a remarkable one among them would scroll by a rectangle nobody updates.
    m_remarkableObject = XpSharedPtr<HbUIObject>();
    // Comes last, when both trees are complete; RunDeferred does nothing while the style is not
    // valid.
    SetValid(true);
}

void GaUIStyleContents::Uninitialize()
{
    XpSingleLock lock(&GetStyleLock());
    m_rootForGroups = XpSharedPtr<HbUIObjectComposite>();
    m_visibleRootForGroups = XpSharedPtr<HbUIObjectComposite>();
    m_remarkableObject = XpSharedPtr<HbUIObject>();
    HbUIStyle::Uninitialize();
}

// Appends the item's own tile and then one tile per version, so an item with three versions adds
// four tiles in a row. Items without version tiles stop after the first. Callers hold the style
// lock.
void GaUIStyleContents::insertUIObjectForContents(const XpSharedPtr<HbContents>& item)
{
    const XpSharedPtr<HbUIObjectComposite> contents = GetRootForContents();
    if (!contents || !item)
        return;
    XpSharedPtr<HbUIObjectContents> tile(new HbUIObjectContents(item));
    tile->GetVersionSelectedState().resize(static_cast<long>(item->GetVersionCount()));
    contents->AddUIObject(tile);
    if (!hasDevelopmentVersions(*item))
        return;
    const long count = static_cast<long>(item->GetVersionCount());
    for (long version = 0; version < count; ++version)
    {
        XpSharedPtr<HbUIObjectContents> versionTile(new HbUIObjectContents(item));
        versionTile->SetVersion(version);
        // The version tiles use the selection record of the item's own tile, so selecting a
        // version shows in all of them.
        versionTile->GetVersionSelectedState().share(tile->GetVersionSelectedState(), false);
        contents->AddUIObject(versionTile);
    }
}

// Types 1, 2 and 3 switch to grid, list and strip; any other type leaves the mode as it is. The
// result is false in each case, so it does not tell whether the mode changed.
bool GaUIStyleContents::ChangeArranger(hbUIArrangerType type)
{
    XpSingleLock lock(&GetStyleLock());
    switch (static_cast<long>(type))
    {
    case 1: m_tile.setThumbsMode(GaUIArrangerTile::modeGrid); break;
    case 2: m_tile.setThumbsMode(GaUIArrangerTile::modeList); break;
    case 3: m_tile.setThumbsMode(GaUIArrangerTile::modeStrip); break;
    default: break;
    }
    return false;
}

void GaUIStyleContents::Sort(const HbUISortInfo& sort, const HbUISortInfo* groupSort)
{
    XP_ASSERT(!groupSort || !groupSort->key);
    // Has to come before the flag. RunDeferred clears the flag and then reads the last sort, so a
    // flag raised too early could be used up while the previous sort is still in place.
    HbUIStyle::Sort(sort, groupSort);
    m_sortPending.store(true);
}

void GaUIStyleContents::SetDrawContentsMode(hbUIDrawContentsMode mode)
{
    XpSingleLock lock(&GetStyleLock());
    m_tile.setDrawContentsMode(mode);
}

void GaUIStyleContents::InsertUIObject(XpSharedPtr<HbContents> item)
{
    XpSingleLock lock(&GetStyleLock());
    insertUIObjectForContents(item);
    const HbUISortInfo last = GetLastSortInfo();
    // The new tiles sit at the end until this sort is carried out; with key 0 no sort was chosen
    // and they stay there.
    if (last.key != 0)
        Sort(last, nullptr);
}

// Removes each tile of the item, its own and those of its versions, and returns false when there
// was none.
bool GaUIStyleContents::RemoveUIObject(XpSharedPtr<HbContents> item)
{
    XpSingleLock lock(&GetStyleLock());
    const XpSharedPtr<HbUIObjectComposite> contents = GetRootForContents();
    if (!contents || !item)
        return false;
    std::vector<XpSharedPtr<HbUIObject>> removed;
    for (long index = 0; index < contents->GetUIObjectCount();)
    {
        const XpSharedPtr<HbUIObject> object = contents->GetUIObject(index);
        const auto* tile = dynamic_cast<const HbUIObjectContents*>(object.get());
        if (tile == nullptr || tile->GetContents().get() != item.get())
        {
            ++index;
            continue;
        }
        // The index does not advance after a removal, because the next tile slides into its place:
        // four tiles from index 4 on are all removed at index 4.
        contents->RemoveUIObject(index);
        // Nor may a scroll before the next rebuild of the tiles on screen pick it as remarkable.
        if (const XpSharedPtr<HbUIObjectComposite> shown = GetVisibleRootForContents())
            shown->RemoveUIObject(object);
        // Holding the removed tiles keeps their pointers valid for the comparison after the loop.
        removed.push_back(object);
        // The neighbour nearest to the gap keeps its present height on screen. It may itself be a
        // version tile that the next pass removes, and the last choice made stands.
        if (const XpSharedPtr<HbUIObject> nearest = findNearestVisibleUIObject(index))
            SetRemarkableUIObject(nearest, Point(0, nearest->GetDstRect().top));
    }
    if (removed.empty())
        return false;
    // With no visible neighbour the remarkable tile may be one just removed; the next arrangement then
    // keeps the scroll position instead of following a tile that is no longer laid out.
    if (std::find(removed.begin(), removed.end(), m_remarkableObject) != removed.end())
        SetRemarkableUIObject(XpSharedPtr<HbUIObject>(), Point(0, 0));
    const HbUISortInfo last = GetLastSortInfo();
    if (last.key != 0)
        Sort(last, nullptr);
    return true;
}

// Searches outwards from the index and returns the first visible tile that touches the screen, or
// nothing.
XpSharedPtr<HbUIObject> GaUIStyleContents::findNearestVisibleUIObject(long index)
{
    XpSingleLock lock(&GetStyleLock());
    const XpSharedPtr<HbUIObjectComposite> contents = GetRootForContents();
    if (!contents)
        return XpSharedPtr<HbUIObject>();
    const long count = contents->GetUIObjectCount();
    // After the last tile was removed the index equals the count, so it is pulled back to the new
    // last tile; an empty list gives -1 and ends the search.
    const long start = std::min(index, count - 1);
    if (start < 0)
        return XpSharedPtr<HbUIObject>();
    const Rect screen(Point(0, 0), GetVisibleRect().Size());
    // index, index + 1, index - 1, index + 2, index - 2, ...
    for (long probe = 0; probe < 2 * count - 1; ++probe)
    {
        const long step = (probe + 1) / 2;
        const long at = (probe % 2 == 1) ? start + step : start - step;
        if (at < 0 || at >= count)
            continue;
        const XpSharedPtr<HbUIObject> object = contents->GetUIObject(at);
        if (object && object->IsVisible() && Rect::IsIntersected(object->GetDstRect(), screen))
            return object;
    }
    return XpSharedPtr<HbUIObject>();
}

// Carries out a sort requested through Sort, keeping the first selected tile on screen. It returns
// at once when none is pending.
void GaUIStyleContents::RunDeferred()
{
    // Sort may set the flag again on another thread meanwhile; that sort then runs next time.
    if (!m_sortPending.exchange(false))
        return;
    const HbUISortInfo info = GetLastSortInfo();
    XpSingleLock lock(&GetStyleLock());
    // The request is already used up at this point, so a style that is not valid drops it.
    if (!IsValid())
        return;
    const Rect screen(Point(0, 0), m_tile.GetVisibleRect().Size());
    XpSharedPtr<HbUIObject> selected;
    // The search has to run before the tiles are reordered, so that the first selected tile is the
    // first in the order the user still sees.
    if (const XpSharedPtr<HbUIObjectComposite> selectable = GetSelectableRoot())
    {
        for (long i = 0; i < selectable->GetUIObjectCount() && !selected; ++i)
        {
            const XpSharedPtr<HbUIObject> object = selectable->GetUIObject(i);
            if (object && object->IsSelected())
                selected = object;
        }
    }
    if (const XpSharedPtr<HbUIObjectComposite> contents = GetRootForContents())
        contents->Sort(info);
    if (!selected)
    {
        SetRemarkableUIObject(XpSharedPtr<HbUIObject>(), Point(0, 0));
        return;
    }
    // Moves the place fully onto the screen: on a screen 600 high, a tile from 580 to 700 moves up
    // by 100 and gets offset 480, while one starting at -50 gets 0. The top is tested first, so a
    // tile that starts above the screen is aligned by its top.
    Rect place = selected->GetDstRect();
    if (place.top < screen.top)
        place.Offset(0, screen.top - place.top);
    else if (place.bottom > screen.bottom)
        place.Offset(0, screen.bottom - place.bottom);
    SetRemarkableUIObject(selected, Point(0, place.top));
}

// Selects the item of the deferred target once it can be found. Each early return leaves the
// target set, so a later call tries again. The method takes no style lock of its own around its
// calls into the view, whose lock must not follow the style lock.
void GaUIStyleContents::RunPostDeferred()
{
    HbCTP target;
    if (!GetDeferredSelectTarget(target))
        return;
    const XpSharedPtr<HbBrowser> browser = GetBrowser();
    if (!browser)
        return;
    const XpSharedPtr<HbUIView> view = browser->GetContentsView();
    HbApplication* application = HbGetApplication();
    HbCore* core = application != nullptr ? application->GetBrowserCore() : nullptr;
    HbDatabaseAccessor* accessor = core != nullptr ? core->GetGlobalDatabaseAccessor() : nullptr;
    if (!view || accessor == nullptr)
        return;
    const XpSharedPtr<HbContents> item = accessor->ContentsGet(target);
    if (!item)
        return;
    // Prefers the item's own tile, asked for as version -1; if the filter hides it or it is
    // missing, version 0 is taken instead.
    XpSharedPtr<HbUIObject> tile = view->FindUIObjectContents(item, static_cast<unsigned long>(-1));
    if (!tile || !tile->IsFilteredVisible())
        tile = view->FindUIObjectContents(item, 0);
    if (!tile)
        return;
    // Clearing the selection first leaves the target as the only selected item.
    view->SelectAll(hbUISelectionDeselect);
    view->SelectContents(item, static_cast<unsigned long>(tile->GetVersion()), true, true);
    ClearDeferredSelectTarget();
}

void GaUIStyleContents::SetDeferredSelectTarget(const HbCTP& path)
{
    // Flag and path change under one lock, so a reader does not see a new flag with an old path.
    XpSingleLock lock(&m_deferredLock);
    m_hasDeferredSelectTarget = true;
    m_deferredSelectTarget = path;
}

bool GaUIStyleContents::GetDeferredSelectTarget(HbCTP& path)
{
    XpSingleLock lock(&m_deferredLock);
    // The path is written even when no target is set, so the caller has to go by the result.
    path = m_deferredSelectTarget;
    return m_hasDeferredSelectTarget;
}

void GaUIStyleContents::ClearDeferredSelectTarget()
{
    XpSingleLock lock(&m_deferredLock);
    m_hasDeferredSelectTarget = false;
}

// An empty object with offset zero drops the present choice. Object and offset are read by two
// getters that lock separately, so code that needs a matching pair has to hold the style lock
// across both.
void GaUIStyleContents::SetRemarkableUIObject(XpSharedPtr<HbUIObject> object, const XpPointTemplate<long>& offset)
{
    XpSingleLock lock(&GetStyleLock());
    m_remarkableObject = object;
    m_remarkableOffset = offset;
}

XpSharedPtr<HbUIObject> GaUIStyleContents::GetRemarkableUIObject() const
{
    XpSingleLock lock(&GetStyleLock());
    return m_remarkableObject;
}

XpPointTemplate<long> GaUIStyleContents::GetOffsetRemarkableUIObject() const
{
    XpSingleLock lock(&GetStyleLock());
    return m_remarkableOffset;
}

XpSharedPtr<HbUIObjectComposite> GaUIStyleContents::GetRootForGroups() const
{
    XpSingleLock lock(&GetStyleLock());
    // Empty before Initialize and after Uninitialize.
    return m_rootForGroups;
}

XpSharedPtr<HbUIObjectComposite> GaUIStyleContents::GetVisibleRootForGroups() const
{
    XpSingleLock lock(&GetStyleLock());
    return m_visibleRootForGroups;
}

// Works in two steps: it refills the visible tree under the style lock, then posts the update of
// the controller and the workspace to the main thread.
void GaUIStyleContents::UpdateVisibleRoot()
{
    bool controllerStep = false;
    {
        XpSingleLock lock(&GetStyleLock());
        const Rect screen(Point(0, 0), GetVisibleRect().Size());
        internalUpdateVisibleRoot(screen);
        if (m_visibleRootForGroups)
        {
            // The list of headers is rebuilt from nothing each time, so headers that scrolled away
            // or were hidden drop out.
            m_visibleRootForGroups->RemoveUIObjects();
            const long headers = m_rootForGroups ? m_rootForGroups->GetUIObjectCount() : 0;
            for (long i = 0; i < headers; ++i)
            {
                const XpSharedPtr<HbUIObject> header = m_rootForGroups->GetUIObject(i);
                if (header && header->IsVisible() && Rect::IsIntersected(header->GetDstRect(), screen))
                    m_visibleRootForGroups->AddUIObject(header);
            }
        }
        // Found out here and used after the block, so that nothing is posted when there is no
        // controller to update.
        controllerStep = HasBrowserViewManager();
        CreateThumbnailTrigger();
    }
    if (!controllerStep)
        return;
    // The controller's collection takes the view lock, which must never follow the style lock, and the
    // callers (arrangement, scrolling) hold the style lock around this whole call: so the step is always
    // posted, and runs on main once they have let go. The configuration and the counts are main's too.
    plat::MainThreadQueue::Instance().Post(
        []
        {
            // The managers are looked up again because the call runs later, when they may be gone;
            // nothing is captured that could outlive its owner.
            const XpSharedPtr<WorkspaceManager> manager = WorkspaceManager::GetInstance();
            const XpSharedPtr<BrowserViewManager> controller =
                manager ? manager->getBrowserViewManager() : XpSharedPtr<BrowserViewManager>();
            const XpSharedPtr<GfConfiguration> configuration =
                manager ? manager->getConfiguration() : XpSharedPtr<GfConfiguration>();
            if (!controller || !configuration)
                return;
            std::vector<XpSharedPtr<HbUIObjectContents>> shown;
            controller->getAllContents(shown, false);
            // Index printing is offered only while the controller reports at least one item.
            configuration->m_canIndexPrint.edit(!shown.empty());
            controller->updateContentsCount();
            manager->updateVisibleRoot();
        });
}

// Passes on the base class's result unchanged and fires the controller's event only when something
// was updated.
bool GaUIStyleContents::OnUpdateContents(XpSharedPtr<HbContents> item, bool force)
{
    const bool updated = HbUIStyle::OnUpdateContents(item, force);
    if (!updated || !WorkspaceManager::GetInstance())
        return updated;
    // The event's listeners update controls: off the main thread the firing is posted there.
    RunOnMainThread(
        [item]
        {
            const XpSharedPtr<WorkspaceManager> manager = WorkspaceManager::GetInstance();
            if (const XpSharedPtr<BrowserViewManager> controller =
                    manager ? manager->getBrowserViewManager() : XpSharedPtr<BrowserViewManager>())
                controller->contentsFireUpdateEvent(item);
        });
    return updated;
}

// Evaluates the filter when this was requested or when the filter itself has changed. The result
// is true only for a changed filter; a request alone evaluates the tiles again but returns false.
bool GaUIStyleContents::checkNeedFilterUpdate()
{
    XpSingleLock lock(&GetStyleLock());
    const bool requested = TakeFilterUpdate();
    if (!requested && !m_filterManager.IsModified())
        return false;
    // Read before Evaluate, so the result describes the filter as it was when the evaluation was
    // decided.
    const bool modified = m_filterManager.IsModified();
    m_filterManager.Evaluate(GetRootForContents().get());
    return modified;
}

// Collects the headers whose group holds at least one tile that is selected and passes the filter.
// The result is empty, not a composite without children, when there is none.
XpSharedPtr<HbUIObjectComposite> GaUIStyleContents::GetGroupsIncludeSelectedContents()
{
    XpSingleLock lock(&GetStyleLock());
    const XpSharedPtr<HbUIObjectCompositeWithGroups> contents = withGroups(GetRootForContents());
    if (!contents)
        return XpSharedPtr<HbUIObjectComposite>();
    XpSharedPtr<HbUIObjectComposite> groups(new HbUIObjectComposite);
    for (long g = 0; g < contents->GetGroupCount(); ++g)
    {
        const XpSharedPtr<HbUIObjectGroup> group = contents->GetGroup(g);
        if (!group)
            continue;
        // A group is a run of neighbouring tiles: index 10 and size 4 cover tiles 10 to 13.
        for (long i = group->GetIndex(); i < group->GetIndex() + group->GetSize(); ++i)
        {
            const XpSharedPtr<HbUIObject> tile = contents->GetUIObject(i);
            if (tile && tile->IsFilteredVisible() && tile->IsSelected())
            {
                groups->AddUIObject(group);
                // One match is enough, and stopping here keeps the group from being added twice.
                break;
            }
        }
    }
    return groups->GetUIObjectCount() > 0 ? groups : XpSharedPtr<HbUIObjectComposite>();
}

// Writes style type and arranger as two numbers, such as "1/2" for style type 1 in list mode;
// SetStyleString reads the same form.
XpStringT<char> GaUIStyleContents::GetStyleString() const
{
    XpStringT<char> text;
    text.Format("%ld/%ld", static_cast<long>(GetStyleType()), static_cast<long>(GetCurrentArrangerType()));
    return text;
}

bool GaUIStyleContents::SetStyleString(const XpStringT<char>& style)
{
    std::vector<long> numbers;
    // A string of another style type is refused, so its arranger number is not applied here.
    if (!parseStyleString(style, numbers) || numbers.size() != 2 || numbers[0] != static_cast<long>(GetStyleType()))
        return false;
    if (numbers[1] >= 1 && numbers[1] <= 3)
        ChangeArranger(static_cast<hbUIArrangerType>(numbers[1]));
    else
        XP_ASSERT(false);
    return true;
}

void GaUIStyleContents::SetPreviewedUIObjects(const std::vector<PreviewContents>& previewed)
{
    XpSingleLock lock(&GetStyleLock());
    // Replaces the whole list; an empty vector ends the preview marks.
    m_previewedObjects = previewed;
}

bool GaUIStyleContents::IsPreviewedUIObject(const HbUIObjectContents* tile) const
{
    if (tile == nullptr || !tile->GetContents())
        return false;
    HbContents* item = tile->GetContents().get();
    const long version = tile->GetVersion();
    XpSingleLock lock(&GetStyleLock());
    for (const PreviewContents& previewed : m_previewedObjects)
    {
        if (previewed.m_contents.get() != item)
            continue;
        // A tile with version -1 stands for the item's current version. If version 2 is current
        // and previewed, both the tile of version 2 and the item's own tile match. The search goes
        // on after a mismatch because one item may be listed with several versions.
        if (previewed.m_versionID == version ||
            (version < 0 && previewed.m_versionID == static_cast<long>(item->GetVersionCurrent())))
        {
            return true;
        }
    }
    return false;
}

// On the main thread the call runs at once, under whatever locks the caller holds; elsewhere it is
// queued and this returns before it has run. UpdateVisibleRoot posts directly because it must not
// run its step under the style lock.
void GaUIStyleContents::RunOnMainThread(std::function<void()> call)
{
    plat::MainThreadQueue& queue = plat::MainThreadQueue::Instance();
    if (queue.IsMainThread())
        call();
    else
        queue.Post(std::move(call));
}

bool GaUIStyleContents::HasBrowserViewManager()
{
    const XpSharedPtr<WorkspaceManager> manager = WorkspaceManager::GetInstance();
    // The configuration counts too, because the step posted by UpdateVisibleRoot does nothing
    // without it.
    return manager && manager->getBrowserViewManager() && manager->getConfiguration();
}

XpSharedPtr<BrowserViewManager> GaUIStyleContents::GetBrowserViewManager()
{
    const XpSharedPtr<WorkspaceManager> manager = WorkspaceManager::GetInstance();
    // Empty while there is no workspace manager, so callers have to test the result.
    return manager ? manager->getBrowserViewManager() : XpSharedPtr<BrowserViewManager>();
}
