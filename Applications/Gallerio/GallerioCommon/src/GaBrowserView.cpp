/*
 * Turns mouse, key, drop and menu input on the thumbnail browser into calls on the view, the
 * BrowserViewManager and the WorkspaceManager, and paints the rubber band over the tiles. A right
 * press goes to the view first, and its result picks the menu for an item or the one for the
 * background. Both menus are built anew from the current settings, with beginMenu first, since it
 * empties the m_submenus list that the builders then fill. Entries are tied by number to
 * delegates, so the ids used while building must agree with those sortKeyItem and filterGroupItem
 * return. The controller pointer may be null, so the handlers test it before use.
 */
#include "GaBrowserView.h"

#include "BrowserViewManager.h"
#include "GaDragDropData.h"
#include "GaMilestones.h"
#include "GaUIStyleContents.h"
#include "GfConfiguration.h"
#include "HbBrowser.h"
#include "HbUIObjectComposite.h"
#include "HbUIObjectGroup.h"
#include "HbUIScreen.h"
#include "HfApplication.h"
#include "WorkspaceMainFrame.h"
#include "WorkspaceManager.h"
#include "XpDebugHooks.h"

#include <cstdio>
#include <string>

namespace
{

// "Strings/Find/Rating<n>", or with "_5" for n stars or more.
std::string ratingFilterKey(long stars, bool orMore)
{
    // The longest result fits: 19 characters of prefix, up to 20 for a long, 2 for the suffix and
    // the end mark make 42. For example, 3 with orMore gives "Strings/Find/Rating3_5".
    char key[48];
    std::snprintf(key, sizeof key, "Strings/Find/Rating%ld%s", stars, orMore ? "_5" : "");
    return key;
}

using Text = XpStringT<char>;
using Controller = BrowserViewManager;

Text text(const char* key)
{
    return HfFindString(key);
}

// The method is a template argument, so the delegate type itself names the call and the object is
// all that is passed at run time.
template <class C, auto Member>
GfVoidDelegate<C, Member> link(const C* target)
{
    return GfVoidDelegate<C, Member>(target);
}

// The sort-key radio a sort mode marks: modes go by pairs (date, rating, model, lens).
long sortKeyItem(long mode)
{
    // Indexed by mode / 2, which is why the ids are out of numeric order: modes 2 and 3 both give
    // 663, mode 5 gives 661. A mode outside 0 to 7 gives 0, which is no sort item, so no key gets
    // marked.
    static constexpr long items[4] = {660, 663, 661, 662};
    return mode >= 0 && mode <= 7 ? items[mode / 2] : 0;
}

// The filter item a filter group marks; 0 for none.
long filterGroupItem(const FilterGroupInfo& group)
{
    // The ids returned here must match the ones makeFilterMenu adds, or the mark lands on the
    // wrong entry.
    switch (group.kind)
    {
    case 0:
        // Values 1 to 5 are exact star counts (421 to 425) and 6 to 9 mean "n or more" (431 to
        // 434). So value 7 gives 432, the entry for two stars or more.
        if (group.value == 0)
            return 420;
        if (group.value >= 1 && group.value <= 5)
            return 420 + group.value;
        if (group.value >= 6 && group.value <= 9)
            return 431 + group.value - 6;
        return 0;
    case 1:
        // A negative index stands for the unknown-name entry. Otherwise the index is added to the
        // same base makeFilterMenu uses, so index 2 marks item 3002; this holds as long as the
        // index counts in the order of the list that menu was filled from.
        return group.nameIndex < 0 ? 672 : 3000 + group.nameIndex;
    case 2:
        return group.nameIndex < 0 ? 673 : 4000 + group.nameIndex;
    default:
        return 0;
    }
}

// The view answers a right press on a group header as one on the background, without the header: the
// headers in sight are looked up at the press's point on the screen.
bool groupHeaderAt(HbUIView& view, const XpPointTemplate<long>& screenPoint)
{
    // Held until return, so that fetching the headers and walking them happen under one lock.
    HbUIViewLock lock(view);
    // The cast gives null for any other style, or for no style at all; the count then stays 0 and
    // the answer is false.
    const auto* style = dynamic_cast<const GaUIStyleContents*>(view.GetCurrentStyle());
    const XpSharedPtr<HbUIObjectComposite> headers = style != nullptr ? style->GetVisibleRootForGroups()
                                                                        : XpSharedPtr<HbUIObjectComposite>();
    const long count = headers ? headers->GetUIObjectCount() : 0;
    for (long i = 0; i < count; ++i)
    {
        const XpSharedPtr<HbUIObject> header = headers->GetUIObject(i);
        if (header && header->GetDstRect().PtInRect(screenPoint))
            return true;
    }
    return false;
}

} // namespace

// The base is initialised before the member, so data.get() is read while data still owns the
// object. The move afterwards hands over ownership without changing the address, and the base's
// pointer stays valid.
GaDropMessage::GaDropMessage(std::unique_ptr<GaDragDropData> data)
    : GfDropMessage(GfBaseMessageID_Drop, data.get()), m_owned(std::move(data))
{
}

// Defined here, where GaDragDropData is a complete type, because destroying the unique_ptr deletes
// it.
GaDropMessage::~GaDropMessage() = default;

GaBrowserView::GaBrowserView(XpSharedPtr<HbUIView> view, BrowserViewManager* manager)
    : GaBaseView(std::move(view)), m_manager(manager)
{
}

GaBrowserView::~GaBrowserView() = default;

// Messages -------------------------------------------------------------------------------------------

void GaBrowserView::internalDoMessageHandler(GfMessage* message)
{
    XP_ASSERT(message);
    if (message == nullptr)
        return;
    // A delegate command carries its own call, so it is run here and marked handled, which keeps
    // it from the base class. The static_cast relies on this id being used for
    // GaDelegateCommandMessage alone.
    if (message->m_kind == GfMessage::Kind_User && message->m_id == gaDelegateCommandMessageID)
    {
        OnDelegateCommand(static_cast<GaDelegateCommandMessage*>(message));
        message->m_handled = true;
    }
    if (!message->m_handled)
        GaBaseView::internalDoMessageHandler(message);
}

void GaBrowserView::OnDelegateCommand(GaDelegateCommandMessage* message)
{
    if (message != nullptr)
        message->invoke();
}

// Deliberately does nothing; the workspace is told about a selection by
// OnUpdateSelectChangedCompletely.
void GaBrowserView::OnUpdateSelectChanged(GaMessage<HbUIObject*>*) {}

void GaBrowserView::OnUpdateSelectChangedCompletely(GaMessage<HbUIObject*>*)
{
    if (const XpSharedPtr<WorkspaceManager> workspace = WorkspaceManager::GetInstance())
        workspace->updateSelectedContents();
}

void GaBrowserView::OnUpdateEnumerateEnd(GaMessage<HbUIObject*>*)
{
    if (const XpSharedPtr<WorkspaceManager> workspace = WorkspaceManager::GetInstance())
        workspace->updateEnumeratedContents();
}

// Mouse and keys -------------------------------------------------------------------------------------

void GaBrowserView::OnMouseLDown(GfMouseMessage* message)
{
    // Control with the left button counts as a right press, as is usual on the Mac. The base class
    // then does not see the press as a left one.
    if ((message->m_options & GfOptionKey_Control) != 0)
        OnMouseRDown(message);
    else
        GaBaseView::OnMouseLDown(message);
}

void GaBrowserView::OnMouseLUp(GfMouseMessage* message)
{
    GaBaseView::OnMouseLUp(message);
}

void GaBrowserView::OnMouseRDown(GfMouseMessage* message)
{
    // A menu runs a loop of its own: this control, its view and the controller stay alive across it even
    // when the workspace closes meanwhile.
    const XpSharedPtr<GaBrowserView> self = GfObject::getSharedPtr(this);
    const XpSharedPtr<HbUIView> view = getView();
    if (!view)
        return;
    // The view handles the press before any menu is considered, because its result code decides
    // which menu opens, if any.
    const HbUIMouseResult result =
        view->MouseRBDown(convertKeybordMouseFlags(message->m_options, message->m_buttons), viewPoint(message));
    // Focus is taken even when no menu follows.
    setFocusToCurrent();
    if (result.m_code != hbUIMouseResultContextObject && result.m_code != hbUIMouseResultContextEmpty)
        return;
    // No menu opens on a group header. The view may return the group itself, or no object at all;
    // just in the second case is the header looked up by position, which needs the unconverted
    // point.
    if (dynamic_cast<HbUIObjectGroup*>(result.m_object.get()) != nullptr ||
        (!result.m_object && groupHeaderAt(*view, message->m_point)))
        return;
    // Kept until the function ends, because the menu's delegates are made from the plain m_manager
    // pointer. With no manager this is null, and the builders below then return false.
    const XpSharedPtr<Controller> controller =
        m_manager != nullptr ? GfObject::getSharedPtr(m_manager) : XpSharedPtr<Controller>();
    GfPopupMenu popup;
    const bool built = result.m_code == hbUIMouseResultContextObject ? makeMenuOnItem(popup) : makeMenu(popup);
    if (!built)
        return;
    // Cleared before the menu starts its loop, so that mouse moves arriving during or after it do
    // not autoscroll as if a left drag were still going on.
    setDragging(GfMouseButton_None);
    popup.trackPopupMenu(message->m_point, self);
}

void GaBrowserView::OnMouseMove(GfMouseMessage* message)
{
    // Keeps this object alive to the last line: the base call there still needs it after the drag
    // and drop call has returned.
    const XpSharedPtr<GaBrowserView> self = GfObject::getSharedPtr(this);
    const XpSharedPtr<HbUIView> view = getView();
    if (view)
    {
        const HbUIMouseResult result =
            view->MouseMove(convertKeybordMouseFlags(message->m_options, message->m_buttons), viewPoint(message));
        if (getDragging() == GfMouseButton_Left)
            autoScroll(message->m_point);
        if (result.m_code == hbUIMouseResultDragStart)
        {
            // Each dragged tile becomes a key of its content and its version. Tiles that are null
            // or have no contents are left out, so the list can be shorter than the set given to
            // BeginDrag, or even empty.
            std::vector<PreviewKey> keys;
            for (const XpSharedPtr<HbUIObjectContents>& tile : result.m_draggedContents)
            {
                if (tile && tile->GetContents())
                    keys.emplace_back(tile->GetContents()->GetCTP(), tile->GetVersion());
            }
            // BeginDrag and EndDrag enclose the external drag. EndDrag stands outside the manager
            // test, so the view leaves its drag state even when there is no controller to carry
            // the drag out.
            view->BeginDrag(result.m_draggedContents);
            if (m_manager != nullptr)
            {
                const XpSharedPtr<Controller> controller = GfObject::getSharedPtr(m_manager);
                controller->contentsBeginExternalDragDrop(keys);
            }
            // Ends the left drag on this side too; otherwise the next move would autoscroll for a
            // drag that is over.
            setDragging(GfMouseButton_None);
            view->EndDrag();
        }
    }
    // Calls GfScrollCanvas directly, unlike the other handlers, which go to GaBaseView; the view
    // has already been given this move above.
    GfScrollCanvas::OnMouseMove(message);
}

void GaBrowserView::OnKeyDown(GfKeyMessage* message)
{
    // Tab is used up here and does not reach the base class, even when there is no workspace to
    // act on it.
    if (message->m_key == '\t')
    {
        if (const XpSharedPtr<WorkspaceManager> workspace = WorkspaceManager::GetInstance())
            workspace->OnViewPanelAll();
        return;
    }
    GaBaseView::OnKeyDown(message);
}

void GaBrowserView::OnDrop(GfDropMessage* message)
{
    // A drop message of another type, or one whose data has already been taken, is ignored.
    auto* drop = dynamic_cast<GaDropMessage*>(message);
    if (drop == nullptr || !drop->m_owned)
        return;
    const std::unique_ptr<GaDragDropData> owned = std::move(drop->m_owned);
    // The base's pointer refers to the object now owned by the local variable, which is destroyed
    // on return; left set, it would dangle.
    drop->m_data = nullptr;
    // The workspace gets a shared copy, which can outlive both the message and this handler.
    const XpSharedPtr<GaDragDropData> data(new GaDragDropData(*owned));
    if (const XpSharedPtr<WorkspaceManager> workspace = WorkspaceManager::GetInstance())
        workspace->OnDrop(data);
}

// Painting -------------------------------------------------------------------------------------------

namespace
{

// The tiles a frame of the view shows: those drawn (not faded out) meeting its screen, whose objects are
// placed relative to the visible area; those placed past its right or bottom edge mean it is full.
void noteScreenful(const HbUIView& view)
{
    std::vector<XpSharedPtr<HbUIObject>> tiles;
    view.GetAllContents(tiles, false);
    const XpRectTemplate<long> screen(XpPointTemplate<long>(0, 0), view.GetVisibleRect().Size());
    long shown = 0, past = 0;
    for (const XpSharedPtr<HbUIObject>& tile : tiles)
    {
        // Null and fully faded tiles count neither as shown nor as past the edge, though they
        // remain in the total passed to IsScreenful.
        if (!tile || tile->GetCurAlpha() <= 0)
            continue;
        const XpRectTemplate<long>& at = tile->GetCurRect();
        // Tiles scrolled off above or to the left count as neither. On a screen of 800 by 600, a
        // tile with its top at 600 is past, while one lying wholly above 0 is skipped.
        if (XpRectTemplate<long>::IsIntersected(at, screen))
            ++shown;
        else if (at.left >= screen.right || at.top >= screen.bottom)
            ++past;
    }
    if (GaMilestones::IsScreenful(shown, static_cast<long>(tiles.size()), past))
        GaMilestones::Mark(GaMilestone::firstScreenful);
}

} // namespace

void GaBrowserView::paint(GfPainter* painter)
{
    // The tiles are painted first so that the band lies on top of them.
    GaBaseView::paint(painter);
    const XpSharedPtr<HbUIView> view = getView();
    if (!view || painter == nullptr)
        return;
    // The scan visits all tiles, so it is done just while the milestone is still pending and not
    // on later frames.
    if (GaMilestones::IsPending(GaMilestone::firstScreenful))
        noteScreenful(*view);
    XpRectTemplate<long> band = view->GetRubberBand();
    if (band.IsEmpty())
        return;
    // The band is kept in scrolled content coordinates, while the painter works in those of the
    // window. With a horizontal scroll of 300, a band starting at 500 is drawn from 200.
    band.Offset(-getScrollPosX(), -getScrollPosY());
    drawRubberBand(painter, band);
}

void GaBrowserView::drawRubberBand(GfPainter* painter, const XpRectTemplate<long>& r)
{
    using Rect = XpRectTemplate<long>;
    const XpColor& select = HbUIScreen::selectColor;
    // Four edges of one pixel each. The top and left ones lie inside r and stay solid under the
    // translucent fill, which has the same colour; the bottom and right ones lie just outside r,
    // so the fill does not touch them.
    painter->fillRect(Rect(r.left, r.top, r.right, r.top + 1), select);
    painter->fillRect(Rect(r.left, r.top, r.left + 1, r.bottom), select);
    painter->fillRect(Rect(r.left, r.bottom, r.right, r.bottom + 1), select);
    painter->fillRect(Rect(r.right, r.top, r.right + 1, r.bottom), select);
    // Source-over: the tiles show through the band.
    const XpColor translucent(select.GetIntRed(), select.GetIntGreen(), select.GetIntBlue(), 128);
    painter->fillRect(r, translucent);
}

// Menus ----------------------------------------------------------------------------------------------

XpSharedPtr<GfConfiguration> GaBrowserView::menuSettings(bool needsMainFrame) const
{
    const XpSharedPtr<WorkspaceManager> workspace = WorkspaceManager::GetInstance();
    const XpSharedPtr<GfConfiguration> settings = workspace ? workspace->getConfiguration() : XpSharedPtr<GfConfiguration>();
    // The order of the tests matters: without a workspace, settings is null, so the condition is
    // already true before workspace is dereferenced for the main frame.
    if (m_manager == nullptr || !m_manager->getBrowser() || !settings || (needsMainFrame && !workspace->getMainFrame()))
        return XpSharedPtr<GfConfiguration>();
    return settings;
}

// filterItem is the id of the Filter entry in the caller's popup and has to differ from the
// caller's other ids: the item menu passes 3 because 1 and 2 are taken, the background menu passes
// 1.
void GaBrowserView::addViewItems(GfPopupMenu& popup, const GfConfiguration& c, long filterItem)
{
    popup.addItem(670, text("Menu/View/RawFileFilter"), link<Controller, &Controller::toggleFilterZRWFile>(m_manager));
    popup.checkItem(670, c.m_rawFileFilter.get());
    popup.addItem(370, text("Menu/View/VersionStack"), link<Controller, &Controller::toggleShowVersion>(m_manager));
    popup.checkItem(370, c.m_showVersion.get());
    popup.addItem(filterItem, text("ThumbnailContextMenu/Filter"));
    // The four submenus may be created in any order, as argument evaluation is unspecified; this
    // does no harm, since all are empty and alike. If makeFilterMenu returns false, the Filter
    // entry stays without a submenu.
    makeFilterMenu(popup, filterItem, newSubmenu(), newSubmenu(), newSubmenu(), newSubmenu());
}

GfMutableMenu& GaBrowserView::newSubmenu()
{
    // Each submenu is a separate heap object, so references handed out earlier stay valid when the
    // vector grows. Popups refer to these menus by address, so they must live as long as the popup
    // is shown.
    m_submenus.push_back(std::make_unique<GfMutableMenu>());
    return *m_submenus.back();
}

XpSharedPtr<GfConfiguration> GaBrowserView::beginMenu()
{
    const XpSharedPtr<GfConfiguration> settings = menuSettings(true);
    if (settings)
    {
        // GetInstance is used without a test because menuSettings(true) has just required a
        // workspace. The update runs before the builders read the selection flags from the
        // settings.
        WorkspaceManager::GetInstance()->updateSelectedContents();
        // Frees the submenus of the previous menu, so it must come before the first newSubmenu
        // call and never while a popup using them is open. On failure the old ones are kept until
        // the next menu.
        m_submenus.clear();
    }
    return settings;
}

bool GaBrowserView::makeMenuOnItem(GfPopupMenu& popup)
{
    const XpSharedPtr<GfConfiguration> settings = beginMenu();
    if (!settings)
        return false;
    const XpSharedPtr<WorkspaceManager> workspace = WorkspaceManager::GetInstance();
    const XpSharedPtr<Controller> controller = GfObject::getSharedPtr(m_manager);

    const GfConfiguration& c = *settings;
    // The flags are read once, so entries are enabled for the selection as it was when the menu
    // was built.
    const bool selected = c.m_isSelected.get();
    const bool layout = c.m_layoutMode.get();
    const bool versions = c.m_isSelectedAllZrwV2.get();

    popup.addItem(501, text("ThumbnailContextMenu/OpenMRC-KX"), link<GaBrowserView, &GaBrowserView::OnFileOpenMRCKX>(this));
    popup.enableItem(501, selected);
    popup.addItem(505, text("ThumbnailContextMenu/ChangeCurrentVersion"),
                  link<GaBrowserView, &GaBrowserView::OnChangeCurrentVersion>(this));
    // Needs a selection, version display switched on and the current-version flag, all at once.
    popup.enableItem(505, selected && c.m_showVersion.get() && c.m_isSelectedCurrent.get());

    GfMutableMenu& rating = newSubmenu();
    popup.addItem(1, text("ThumbnailContextMenu/SetRating"));
    rating.addItem(400, text("Strings/Rating/Non"));
    rating.addSeparator();
    for (long stars = 1; stars <= 5; ++stars)
        rating.addItem(400 + stars, text(("Strings/Rating/" + std::to_string(stars)).c_str()));
    popup.setItemSubmenu(1, &rating);
    // Commands are registered on the popup, not on the submenu that shows the entries. The handler
    // numbers run one below the stars: item 403, three stars, goes to OnSetRating2.
    popup.registerCommandLink(400, link<GaBrowserView, &GaBrowserView::OnSetRatingNon>(this), true);
    popup.registerCommandLink(401, link<GaBrowserView, &GaBrowserView::OnSetRating0>(this), true);
    popup.registerCommandLink(402, link<GaBrowserView, &GaBrowserView::OnSetRating1>(this), true);
    popup.registerCommandLink(403, link<GaBrowserView, &GaBrowserView::OnSetRating2>(this), true);
    popup.registerCommandLink(404, link<GaBrowserView, &GaBrowserView::OnSetRating3>(this), true);
    popup.registerCommandLink(405, link<GaBrowserView, &GaBrowserView::OnSetRating4>(this), true);
    for (long id = 400; id <= 405; ++id)
        popup.enableItem(id, selected);

    GfMutableMenu& label = newSubmenu();
    popup.addItem(2, text("ThumbnailContextMenu/SetColorLabel"));
    label.addItem(666, text("Strings/Label/SetColorLabelRed"));
    label.addItem(667, text("Strings/Label/SetColorLabelGreen"));
    label.addItem(668, text("Strings/Label/SetColorLabelBlue"));
    popup.setItemSubmenu(2, &label);
    popup.registerCommandLink(666, link<GaBrowserView, &GaBrowserView::OnToggleLabelRed>(this), true);
    popup.registerCommandLink(667, link<GaBrowserView, &GaBrowserView::OnToggleLabelGreen>(this), true);
    popup.registerCommandLink(668, link<GaBrowserView, &GaBrowserView::OnToggleLabelBlue>(this), true);
    for (long id = 666; id <= 668; ++id)
        popup.enableItem(id, selected);

    popup.addSeparator();
    popup.addItem(510, text("ThumbnailContextMenu/ExecDevelopment"),
                  link<GaBrowserView, &GaBrowserView::OnTmbBatchDevelopment>(this));
    // Layout mode tests the flag for an all-raw selection; outside it, the flag for a raw
    // selection is enough.
    popup.enableItem(510, selected && (layout ? c.m_isSelectedAllRaw.get() : c.m_isSelectedRaw.get()));
    // Entry 511 exists in layout mode alone, whereas 512 below is there in both modes under the
    // same conditions.
    if (layout)
    {
        popup.addItem(511, text("ThumbnailContextMenu/OutDevelopment"),
                      link<Controller, &Controller::contentsSaveDevelopmentSettings>(m_manager));
        popup.enableItem(511, selected && versions);
    }
    popup.addItem(512, text("ThumbnailContextMenu/AddDevelopment"),
                  link<Controller, &Controller::contentsAddDevelopmentSettings>(m_manager));
    popup.enableItem(512, selected && versions);

    popup.addSeparator();
    const bool rotatable = selected && c.m_isSelectedAllRotate.get();
    popup.addItem(521, text("ThumbnailContextMenu/RotateL"),
                  link<WorkspaceManager, &WorkspaceManager::OnPreviewRotateLeft>(workspace.get()));
    popup.enableItem(521, rotatable);
    popup.addItem(520, text("ThumbnailContextMenu/RotateR"),
                  link<WorkspaceManager, &WorkspaceManager::OnPreviewRotateRight>(workspace.get()));
    popup.enableItem(520, rotatable);

    popup.addSeparator();
    addViewItems(popup, c, 3);

    popup.addSeparator();
    popup.addItem(530, text("ThumbnailContextMenu/CopyFolder"), link<GaBrowserView, &GaBrowserView::OnFileCopy>(this));
    popup.addItem(540, text("ThumbnailContextMenu/WSPDelete"), link<GaBrowserView, &GaBrowserView::OnFileDelete>(this));
    popup.addItem(545, text("ThumbnailContextMenu/FileDelete"), link<GaBrowserView, &GaBrowserView::OnFileRemove>(this));
    // These three ids are not consecutive, so they are listed rather than counted through.
    for (long id : {530L, 540L, 545L})
        popup.enableItem(id, selected);
    return true;
}

bool GaBrowserView::makeMenu(GfPopupMenu& popup)
{
    const XpSharedPtr<GfConfiguration> settings = beginMenu();
    if (!settings)
        return false;
    const XpSharedPtr<WorkspaceManager> workspace = WorkspaceManager::GetInstance();
    const XpSharedPtr<Controller> controller = GfObject::getSharedPtr(m_manager);
    const GfConfiguration& c = *settings;

    GfMutableMenu& entry = newSubmenu();
    popup.addItem(0, text("Menu/File/EnteryFiles"));
    entry.addItem(210, text("Menu/File/OpenFile"));
    entry.addItem(211, text("Menu/File/OpenFolder"));
    entry.addSeparator();
    entry.addItem(240, text("Menu/File/OpenRemote"));
    popup.setItemSubmenu(0, &entry);
    popup.registerCommandLink(210, link<WorkspaceManager, &WorkspaceManager::OnFileAddFile>(workspace.get()), true);
    popup.registerCommandLink(211, link<WorkspaceManager, &WorkspaceManager::OnFileAddFolder>(workspace.get()), true);
    popup.registerCommandLink(240, link<GaBrowserView, &GaBrowserView::OnFileOpenRemote>(this), true);
    // Greyed out while no path for the remote application is configured.
    popup.enableItem(240, !c.m_remoteAppPath.get().IsEmpty());

    popup.addSeparator();
    addViewItems(popup, c, 1);

    GfMutableMenu& sort = newSubmenu();
    popup.addItem(4, text("ThumbnailContextMenu/Sort"));
    sort.addItem(660, text("ThumbnailContextMenu/AsShotDay"));
    sort.addItem(661, text("ThumbnailContextMenu/ModelName"));
    sort.addItem(662, text("ThumbnailContextMenu/LensName"));
    sort.addItem(663, text("ThumbnailContextMenu/Rating"));
    sort.addSeparator();
    sort.addItem(664, text("ThumbnailContextMenu/Asc"));
    sort.addItem(665, text("ThumbnailContextMenu/Des"));
    popup.setItemSubmenu(4, &sort);
    popup.registerCommandLink(660, link<Controller, &Controller::setSortDate>(m_manager), true);
    popup.registerCommandLink(661, link<Controller, &Controller::setSortModelName>(m_manager), true);
    popup.registerCommandLink(662, link<Controller, &Controller::setSortLensName>(m_manager), true);
    popup.registerCommandLink(663, link<Controller, &Controller::setSortRanking>(m_manager), true);
    popup.registerCommandLink(664, link<Controller, &Controller::setSortAsc>(m_manager), true);
    popup.registerCommandLink(665, link<Controller, &Controller::setSortDes>(m_manager), true);
    const long mode = c.m_sortMode.get();
    popup.checkRadioItem(660, 663, sortKeyItem(mode));
    // Within each pair of modes the even one is ascending. Mode 3 thus marks rating (663) and
    // descending (665); a mode out of range marks no key but still shows descending.
    const bool ascending = mode >= 0 && mode <= 7 && mode % 2 == 0;
    popup.checkRadioItem(664, 665, ascending ? 664 : 665);
    return true;
}

bool GaBrowserView::makeFilterMenu(GfPopupMenu& popup, long item, GfMutableMenu& filter, GfMutableMenu& rating,
                                   GfMutableMenu& model, GfMutableMenu& lens)
{
    // The main frame is not required here. The test comes before anything is added, so a false
    // return leaves all the given menus untouched.
    const XpSharedPtr<GfConfiguration> settings = menuSettings(false);
    if (!settings)
        return false;
    const XpSharedPtr<Controller> controller = GfObject::getSharedPtr(m_manager);

    filter.addItem(1, text("Strings/Rating/Menu"));
    rating.addItem(420, text("Strings/Find/Rating0"));
    rating.addSeparator();
    // Stops at four, because "five or more" would be the same as exactly five.
    for (long stars = 1; stars <= 4; ++stars)
        rating.addItem(430 + stars, text(ratingFilterKey(stars, true).c_str()));
    rating.addSeparator();
    for (long stars = 1; stars <= 5; ++stars)
        rating.addItem(420 + stars, text(ratingFilterKey(stars, false).c_str()));
    // Ids 1 to 3 are set through filter, not popup, as the popup uses some of the same numbers for
    // its own entries.
    filter.setItemSubmenu(1, &rating);

    std::vector<Text> models;
    std::vector<Text> lenses;
    // The names are fetched once and both loops over each list use the same index, so the id shown
    // and the id registered belong to the same name.
    controller->getcontentsFilterInfo(&models, &lenses);
    filter.addItem(2, text("ThumbnailContextMenu/ModelName"));
    model.addItem(672, text("Menu/View/FindUnknownModelName"));
    model.addSeparator();
    for (std::size_t i = 0; i < models.size(); ++i)
        model.addItem(3000 + static_cast<long>(i), models[i]);
    filter.setItemSubmenu(2, &model);
    filter.addItem(3, text("ThumbnailContextMenu/LensName"));
    lens.addItem(673, text("Menu/View/FindUnknownLensName"));
    lens.addSeparator();
    for (std::size_t i = 0; i < lenses.size(); ++i)
        lens.addItem(4000 + static_cast<long>(i), lenses[i]);
    filter.setItemSubmenu(3, &lens);
    filter.addSeparator();
    filter.addItem(656, text("ThumbnailContextMenu/FindColorLabelRed"));
    filter.addItem(657, text("ThumbnailContextMenu/FindColorLabelGreen"));
    filter.addItem(658, text("ThumbnailContextMenu/FindColorLabelBlue"));
    filter.addSeparator();
    filter.addItem(659, text("ThumbnailContextMenu/FilterClear"));
    popup.setItemSubmenu(item, &filter);

    popup.registerCommandLink(420, link<Controller, &Controller::setFilterRating0>(m_manager), true);
    popup.registerCommandLink(421, link<Controller, &Controller::setFilterRating1>(m_manager), true);
    popup.registerCommandLink(422, link<Controller, &Controller::setFilterRating2>(m_manager), true);
    popup.registerCommandLink(423, link<Controller, &Controller::setFilterRating3>(m_manager), true);
    popup.registerCommandLink(424, link<Controller, &Controller::setFilterRating4>(m_manager), true);
    popup.registerCommandLink(425, link<Controller, &Controller::setFilterRating5>(m_manager), true);
    popup.registerCommandLink(431, link<Controller, &Controller::setFilterRating1_5>(m_manager), true);
    popup.registerCommandLink(432, link<Controller, &Controller::setFilterRating2_5>(m_manager), true);
    popup.registerCommandLink(433, link<Controller, &Controller::setFilterRating3_5>(m_manager), true);
    popup.registerCommandLink(434, link<Controller, &Controller::setFilterRating4_5>(m_manager), true);
    popup.registerCommandLink(672, link<Controller, &Controller::setFilterUnknownModelName>(m_manager), true);
    popup.registerCommandLink(673, link<Controller, &Controller::setFilterUnknownLensName>(m_manager), true);
    // One handler serves the whole list through a delegate that takes a long, unlike the fixed
    // entries, which each have a method without arguments.
    for (std::size_t i = 0; i < models.size(); ++i)
        popup.registerCommandIDLink(3000 + static_cast<long>(i),
                                    GfDelegate<Controller, long, &Controller::OnFilterModelName>(m_manager), true);
    for (std::size_t i = 0; i < lenses.size(); ++i)
        popup.registerCommandIDLink(4000 + static_cast<long>(i),
                                    GfDelegate<Controller, long, &Controller::OnFilterLens>(m_manager), true);
    popup.registerCommandLink(656, link<Controller, &Controller::toggleFilterLabelRed>(m_manager), true);
    popup.registerCommandLink(657, link<Controller, &Controller::toggleFilterLabelGreen>(m_manager), true);
    popup.registerCommandLink(658, link<Controller, &Controller::toggleFilterLabelBlue>(m_manager), true);
    popup.registerCommandLink(659, link<Controller, &Controller::onFilterClear>(m_manager), true);

    // Zero means nothing to mark. The radio range is just the one item, since the menu is new each
    // time and holds no earlier mark to remove.
    if (const long marked = filterGroupItem(settings->m_filterGroup.get()))
        popup.checkRadioItem(marked, marked, marked);
    // A bit mask, so several labels can be checked together: 5 checks red (1) and blue (4).
    const long labels = settings->m_labelFilter.get();
    popup.checkItem(656, (labels & 1) != 0);
    popup.checkItem(657, (labels & 2) != 0);
    popup.checkItem(658, (labels & 4) != 0);
    return true;
}

// Commands -------------------------------------------------------------------------------------------

void GaBrowserView::OnFileOpenMRCKX()
{
    if (m_manager != nullptr)
        m_manager->contentsOpenSelectedApp(0);
}

// Passes 1 where OnFileOpenMRCKX passes 0; this argument alone tells the two applications apart.
void GaBrowserView::OnFileOpenRemote()
{
    if (m_manager != nullptr)
        m_manager->contentsOpenSelectedApp(1);
}

void GaBrowserView::OnFileCopy()
{
    if (m_manager != nullptr)
        m_manager->contentsCopyTo();
}

// Shares contentsDeleteSelected with OnFileRemove; the flag is false for the WSPDelete entry and
// true for FileDelete, so swapping them would swap the two commands.
void GaBrowserView::OnFileDelete()
{
    if (m_manager != nullptr)
        m_manager->contentsDeleteSelected(false);
}

void GaBrowserView::OnFileRemove()
{
    if (m_manager != nullptr)
        m_manager->contentsDeleteSelected(true);
}

void GaBrowserView::OnChangeCurrentVersion()
{
    if (m_manager != nullptr)
        m_manager->contentsChangeCurrentVersion();
}

void GaBrowserView::setRating(long rating)
{
    if (m_manager != nullptr)
        m_manager->contentsSetRatingSelected(static_cast<HbRanking>(rating));
}

// Ratings are stored one below the star count, so five stars is 4 and one star is 0. "No rating"
// therefore needs a value of its own, -3, and must not be passed as 0.
void GaBrowserView::OnSetRatingNon() { setRating(-3); }
void GaBrowserView::OnSetRating0() { setRating(0); }
void GaBrowserView::OnSetRating1() { setRating(1); }
void GaBrowserView::OnSetRating2() { setRating(2); }
void GaBrowserView::OnSetRating3() { setRating(3); }
void GaBrowserView::OnSetRating4() { setRating(4); }

void GaBrowserView::toggleLabel(long label)
{
    if (m_manager != nullptr)
        m_manager->contentsToggleLabelSelected(static_cast<HbLabel>(label));
}

// The label values are single bits, the same ones makeFilterMenu tests in the label filter, so the
// two must be changed together.
void GaBrowserView::OnToggleLabelRed() { toggleLabel(1); }
void GaBrowserView::OnToggleLabelGreen() { toggleLabel(2); }
void GaBrowserView::OnToggleLabelBlue() { toggleLabel(4); }

void GaBrowserView::OnViewPreview()
{
    if (m_manager != nullptr)
        m_manager->contentsPreviewSelected();
}

void GaBrowserView::OnChangeRating()
{
    if (_XpFailedPos("Not implemented", __FILE__, __LINE__))
        __XpDebugBreak();
}

void GaBrowserView::OnTmbBatchDevelopment()
{
    // This command goes through the main frame rather than the controller. Both the workspace and
    // the frame are looked up again when it runs, and it does nothing if either is gone.
    const XpSharedPtr<WorkspaceManager> workspace = WorkspaceManager::GetInstance();
    if (const XpSharedPtr<WorkspaceMainFrame> frame = workspace ? workspace->getMainFrame() : XpSharedPtr<WorkspaceMainFrame>())
        frame->OnTmbBatchDevelopment();
}
