/*
 * Owns a set of display styles, keeps one of them current and forwards contents, arranging,
 * sorting, selection queries and drawing to it under one view lock. Changes leave marks behind: a
 * dirty selection list is rebuilt at the next query, while the unsettled, force and pending flags
 * tell DrawLoop whether a frame is due. After a style switch nothing is drawn until ArrangeStyle
 * has run through. News goes out through post as notifications aimed at the browser, and Update
 * takes those for the same browser back in, offering them to the style first. Methods call each
 * other while holding the lock, so it must allow repeated locking by one thread.
 */
#include "HbUIView.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "HbContents.h"
#include "HbUIObject.h"
#include "HbUIObjectComposite.h"
#include "HbUIObjectContents.h"
#include "HbUIObjectSortInfo.h"
#include "HbUIStyle.h"
#include "XfApplication.h"
#include "XfNotificationManager.h"
#include "XfPointer.h"
#include "XpErrors.h"

namespace
{

using Objects = std::vector<XpSharedPtr<HbUIObject>>;

// Equal as sets of objects, whatever the order.
bool sameSet(const Objects& a, const Objects& b)
{
    // Objects are matched by address, so two different objects showing the same item count as
    // different.
    const auto contains = [](const Objects& objects, const XpSharedPtr<HbUIObject>& object) {
        return std::any_of(objects.begin(), objects.end(),
                           [&](const XpSharedPtr<HbUIObject>& o) { return o.get() == object.get(); });
    };
    // Both directions are needed: with a = {X} and b = {X, Y} the first test passes and only the
    // second finds Y missing. Repeated entries make no difference.
    return std::all_of(a.begin(), a.end(), [&](const XpSharedPtr<HbUIObject>& o) { return contains(b, o); }) &&
           std::all_of(b.begin(), b.end(), [&](const XpSharedPtr<HbUIObject>& o) { return contains(a, o); });
}

// Linear search for the first object that shows exactly this item in exactly this version. A
// missing composite gives a null result, so callers can pass a root without testing it.
XpSharedPtr<HbUIObject> findIn(const XpSharedPtr<HbUIObjectComposite>& composite, const HbContents* item,
                               long version)
{
    if (!composite)
        return XpSharedPtr<HbUIObject>();
    const long count = composite->GetUIObjectCount();
    for (long i = 0; i < count; ++i)
    {
        XpSharedPtr<HbUIObject> object = composite->GetUIObject(i);
        // The composite may hold objects of other kinds; the cast gives null for those, and for a
        // null entry, and they are skipped.
        const auto* contents = dynamic_cast<const HbUIObjectContents*>(object.get());
        if (contents && contents->GetVersion() == version && contents->GetContents().get() == item)
            return object;
    }
    return XpSharedPtr<HbUIObject>();
}

} // namespace

// m_self is the sender put on each notice that post sends; Update compares senders with it to
// recognise this view's own notices.
HbUIView::HbUIView() : m_self(new XfPointer(this, false)) {}

HbUIView::~HbUIView()
{
    // Before any member goes: a delivery under way could still reach Update.
    if (XfNotificationManager* manager = XfGetNotificationManager())
        manager->RemoveObserver(this);
    // The current style is a bare pointer to an object owned by m_styles, so it is cleared before
    // its owner goes.
    m_currentStyle = nullptr;
    m_styles.clear();
}

// Returns the subset of mask that is in force, after the current style has had its say. With a
// mask of two flags a nonzero result means at least one is on, not both.
long HbUIView::checkFeatureFlags(long mask) const
{
    XpSingleLock lock(&m_lock);
    const long flags = m_featureFlags;
    return mask & (m_currentStyle ? m_currentStyle->ModifyFeatureFlags(flags) : flags);
}

// The browser and target are held weakly, so the view does not keep them alive and must lock them
// at each use. Styles already registered are told of the browser here.
void HbUIView::setBrowser(XpSharedPtr<HbBrowser> browser, XpSharedPtr<XfObject> target,
                          std::function<void(const CTPExtraData&)> storeExtraData)
{
    XpSingleLock lock(&m_lock);
    m_browser.browser = browser;
    m_browser.target = target;
    m_browser.storeExtraData = std::move(storeExtraData);
    for (auto& entry : m_styles)
        entry.second->SetBrowser(browser);
}

// Null once the browser is gone or if none was set. While the caller holds the result, the browser
// stays alive.
XpSharedPtr<HbBrowser> HbUIView::GetBrowser() const
{
    XpSingleLock lock(&m_lock);
    return m_browser.browser.lock();
}

// Takes ownership of the style, which must come from new, and files it under its own type; an
// earlier style of that type is deleted. A null style is ignored.
void HbUIView::setStyle(HbUIStyle* style, bool makeCurrent)
{
    if (!style)
        return;
    XpSingleLock lock(&m_lock);
    std::unique_ptr<HbUIStyle>& slot = m_styles[style->GetStyleType()];
    // Registering the same pointer again must not reset the slot, since that would delete the
    // style still in use.
    if (slot.get() != style)
    {
        // A replaced current style hands its place to the new one rather than leave it dangling.
        if (slot && m_currentStyle == slot.get())
            m_currentStyle = style;
        slot.reset(style);
    }
    if (makeCurrent)
        m_currentStyle = style;
}

// The view keeps ownership; the pointer is good only until the style is replaced through setStyle
// or the view is destroyed.
HbUIStyle* HbUIView::GetStyle(hbUIStyleType type) const
{
    XpSingleLock lock(&m_lock);
    const auto found = m_styles.find(type);
    return found == m_styles.end() ? nullptr : found->second.get();
}

// False means no style of that type is registered. Asking for the style already current succeeds
// without any reset or notice.
bool HbUIView::SetCurrentStyle(hbUIStyleType type, bool uninitializeOld, bool)
{
    {
        XpSingleLock lock(&m_lock);
        const auto found = m_styles.find(type);
        if (found == m_styles.end())
            return false;
        HbUIStyle* style = found->second.get();
        if (style == m_currentStyle)
            return true;
        if (m_currentStyle)
        {
            // The old style is shut down while it is still the current one. Uninitialize is
            // optional, and the style stays registered either way, so it can be chosen again
            // later.
            m_currentStyle->Deactivate();
            if (uninitializeOld)
                m_currentStyle->Uninitialize();
        }
        m_currentStyle = style;
        refocus();
        clearPressState();
        m_forceRedraw = true;
        m_selectionDirty = true;
        m_settled = false;
        // Holds DrawLoop back until ArrangeStyle has laid out the new style; drawing earlier would
        // use a layout not yet made for this window.
        m_arrangePending = true;
    }
    post(hbUIViewNoticeStyle, XpSharedPtr<XfObject>());
    // Forced, because the previous selection was not recorded before the switch and there is
    // nothing to compare with.
    checkAndPostSelectChangeCompletely(true);
    return true;
}

HbUIStyle* HbUIView::GetCurrentStyle() const
{
    XpSingleLock lock(&m_lock);
    return m_currentStyle;
}

hbUIStyleType HbUIView::GetCurrentStyleType() const
{
    XpSingleLock lock(&m_lock);
    return m_currentStyle ? m_currentStyle->GetStyleType() : static_cast<hbUIStyleType>(0);
}

bool HbUIView::IsValidStyle() const
{
    XpSingleLock lock(&m_lock);
    return m_currentStyle && m_currentStyle->IsValid();
}

// Records the selection before the style changes its arranger, so that afterwards a selection
// notice goes out only if the set of selected objects really differs. If the style refuses the
// change, no notice is sent and nothing is stored.
void HbUIView::ChangeArranger(hbUIArrangerType type, bool)
{
    bool report = false;
    CTPExtraData extraData;
    std::function<void(const CTPExtraData&)> storeExtraData;
    {
        XpSingleLock lock(&m_lock);
        if (!m_currentStyle)
            return;
        if (type != m_currentStyle->GetCurrentArrangerType() && checkFeatureFlags(hbUIViewSelectionComplete))
        {
            // This must happen before the style's ChangeArranger below, as m_previousSelection is
            // what checkAndPostSelectChangeCompletely(false) compares against.
            GetSelectedContents(m_previousSelection);
            report = true;
        }
        if (!m_currentStyle->ChangeArranger(type))
            return;
        refocus();
        clearPressState();
        m_selectionDirty = true;
        m_settled = false;
        if (!m_browser.target.expired() && m_browser.storeExtraData)
        {
            // The style's own string is saved under the key "viewdata", taken after the change so
            // that it describes the new arranger.
            extraData._insert(extraData.end(), {XpStringT<char>("viewdata"), m_currentStyle->GetStyleString()},
                              false);
            // The function is copied so that it can be called after the lock is released, even if
            // setBrowser replaces the member meanwhile.
            storeExtraData = m_browser.storeExtraData;
        }
    }
    // The browser locks before the view, so it is called with the view lock released.
    if (storeExtraData)
        storeExtraData(extraData);
    post(hbUIViewNoticeArranger, XpSharedPtr<XfObject>());
    if (report)
        checkAndPostSelectChangeCompletely(false);
}

// Lays out the current style for the given client area and fills in canvas and visible. With an
// empty area or no valid style both come back empty, and a pending arrange stays pending, so
// DrawLoop goes on waiting.
void HbUIView::ArrangeStyle(const XpRectTemplate<long>& clientWithoutScrollBars,
                            const XpRectTemplate<long>& clientWithScrollBars, XpRectTemplate<long>& canvas,
                            XpRectTemplate<long>& visible, HbUIExtraInfo* extra)
{
    XpSingleLock lock(&m_lock);
    if (clientWithScrollBars.IsEmpty() || !m_currentStyle || !m_currentStyle->IsValid())
    {
        canvas.SetEmpty();
        visible.SetEmpty();
        return;
    }
    // SetZoomRatio only stores the ratio; it reaches the style here, before the layout that
    // depends on it.
    m_currentStyle->SetZoomRatio(m_zoomRatio);
    const bool changed =
        m_currentStyle->Arrange(clientWithoutScrollBars, clientWithScrollBars, canvas, visible, extra);
    m_forceRedraw = true;
    m_settled = false;
    if (changed)
    {
        m_selectionDirty = true;
        checkAndPostSelectChangeCompletely(true);
    }
    // Cleared last, after the layout is complete, which lets DrawLoop start drawing again.
    m_arrangePending = false;
}

void HbUIView::Sort(const HbUISortInfo& primary, const HbUISortInfo* secondary)
{
    XpSingleLock lock(&m_lock);
    // All registered styles are sorted, not just the current one, so a later switch finds the same
    // order.
    for (auto& entry : m_styles)
        entry.second->Sort(primary, secondary);
    m_selectionDirty = true;
}

// Gives the current style a new set of items. A null set or the lack of a current style leaves
// everything as it was, without a notice.
void HbUIView::SetContentsSet(XpSharedPtr<HbContentsVector> set)
{
    if (!set)
        return;
    {
        XpSingleLock lock(&m_lock);
        if (!m_currentStyle)
            return;
        m_selectionDirty = true;
        m_settled = false;
        // Drops the wait for the last frame to be shown, so the new contents can be drawn at the
        // next DrawLoop.
        m_framePending = false;
        m_forceRedraw = true;
        clearPressState();
        m_currentStyle->Initialize(set);
        m_currentStyle->Activate(true);
    }
    post(hbUIViewNoticeContents, XpSharedPtr<XfObject>());
    checkAndPostSelectChangeCompletely(true);
}

// The items are copied into a new shared vector, so the caller may change or destroy its own
// afterwards.
void HbUIView::SetContentsVector(const HbContentsVector& items)
{
    XpSharedPtr<HbContentsVector> set(new HbContentsVector);
    set->assign(items.begin(), items.end());
    SetContentsSet(set);
}

void HbUIView::InsertContents(XpSharedPtr<HbContents> item)
{
    {
        XpSingleLock lock(&m_lock);
        if (m_currentStyle && m_currentStyle->IsValid())
        {
            m_currentStyle->InsertUIObject(item);
            m_settled = false;
            m_framePending = false;
            m_forceRedraw = true;
            m_currentStyle->Activate(true);
        }
    }
    post(hbUIViewNoticeContents, XpSharedPtr<XfObject>());
}

void HbUIView::RemoveContents(XpSharedPtr<HbContents> item)
{
    XpSingleLock lock(&m_lock);
    // The cached selection holds references to objects, so it is marked for rebuilding once one
    // has been removed.
    if (m_currentStyle && m_currentStyle->IsValid() && m_currentStyle->RemoveUIObject(item))
        m_selectionDirty = true;
}

// Returns -1 when there is no valid style, which callers can tell apart from a valid style's
// answer of 0.
long HbUIView::GetAllContents(HbContentsVector& out, bool flag, bool all, HbContents* find) const
{
    XpSingleLock lock(&m_lock);
    if (!m_currentStyle || !m_currentStyle->IsValid())
        return -1;
    return m_currentStyle->GetAllContents(out, flag, all, find);
}

long HbUIView::GetAllContentsCount(bool flag, bool all) const
{
    XpSingleLock lock(&m_lock);
    if (!m_currentStyle || !m_currentStyle->IsValid())
        return 0;
    return m_currentStyle->GetAllContentsCount(flag, all);
}

bool HbUIView::HasVisibleUIObject(bool flag) const
{
    XpSingleLock lock(&m_lock);
    return m_currentStyle && m_currentStyle->IsValid() && m_currentStyle->HasVisibleUIObject(flag);
}

// Appends to out without clearing it, and the result tells whether out holds anything afterwards,
// including what was there before. Without all, objects hidden by the filter are left out.
bool HbUIView::GetAllContents(std::vector<XpSharedPtr<HbUIObject>>& out, bool all) const
{
    XpSingleLock lock(&m_lock);
    const XpSharedPtr<HbUIObjectComposite> root =
        m_currentStyle ? m_currentStyle->GetRootForContents() : XpSharedPtr<HbUIObjectComposite>();
    if (root)
    {
        const long count = root->GetUIObjectCount();
        for (long i = 0; i < count; ++i)
        {
            XpSharedPtr<HbUIObject> object = root->GetUIObject(i);
            if (object && (all || object->IsFilteredVisible()))
                out.push_back(object);
        }
    }
    return !out.empty();
}

XpSharedPtr<HbUIObject> HbUIView::FindUIObjectContents(XpSharedPtr<HbContents> item,
                                                       unsigned long versionIndex) const
{
    XpSingleLock lock(&m_lock);
    // A null item must stop here, since findIn would otherwise match an object whose contents are
    // null.
    if (!m_currentStyle || !item)
        return XpSharedPtr<HbUIObject>();
    const long version = static_cast<long>(versionIndex);
    if (XpSharedPtr<HbUIObject> found = findIn(m_currentStyle->GetVisibleRootForContents(), item.get(), version))
        return found;
    return findIn(m_currentStyle->GetRootForContents(), item.get(), version);
}

// Answers many lookups in one pass over the objects instead of one search per item. The result has
// the same length and order as wanted, with null where nothing was found or the item was null. For
// {A,1}, {A,1}, {null,0} two answers are open; the first object showing A in version 1 fills
// places 0 and 1, open drops to 0 and the search ends.
std::vector<XpSharedPtr<HbUIObject>> HbUIView::FindUIObjectsContents(
    const std::vector<std::pair<XpSharedPtr<HbContents>, unsigned long>>& wanted) const
{
    std::vector<XpSharedPtr<HbUIObject>> found(wanted.size());
    XpSingleLock lock(&m_lock);
    if (!m_currentStyle)
        return found;
    // Where each item and version was asked for; asked twice, it is answered twice.
    using Key = std::pair<const HbContents*, long>;
    const auto hash = [](const Key& key)
    { return std::hash<const void*>()(key.first) ^ (std::hash<long>()(key.second) * 0x9E3779B97F4A7C15ull); };
    std::unordered_multimap<Key, std::size_t, decltype(hash)> places(wanted.size(), hash);
    std::size_t open = 0;
    for (std::size_t i = 0; i < wanted.size(); ++i)
    {
        if (!wanted[i].first)
            continue;
        places.emplace(Key(wanted[i].first.get(), static_cast<long>(wanted[i].second)), i);
        ++open;
    }
    // The objects on screen first, then all of them; the first object of a pair is its answer.
    for (const XpSharedPtr<HbUIObjectComposite>& root :
         {m_currentStyle->GetVisibleRootForContents(), m_currentStyle->GetRootForContents()})
    {
        const long count = root ? root->GetUIObjectCount() : 0;
        for (long k = 0; k < count && open > 0; ++k)
        {
            XpSharedPtr<HbUIObject> object = root->GetUIObject(k);
            const auto* contents = dynamic_cast<const HbUIObjectContents*>(object.get());
            if (!contents)
                continue;
            const auto [first, last] = places.equal_range(Key(contents->GetContents().get(), contents->GetVersion()));
            for (auto place = first; place != last; ++place)
            {
                // A place already filled is kept, so an object on screen wins over one found later
                // in the full list, and open goes down once per place.
                if (!found[place->second])
                {
                    found[place->second] = object;
                    --open;
                }
            }
        }
    }
    return found;
}

// Refreshes the cached list of selected objects if it is marked dirty. The caller must hold the
// view lock. Selected objects hidden by the filter do not count, and without a valid style the
// list ends up empty.
void HbUIView::rebuildSelection()
{
    if (!m_selectionDirty)
        return;
    m_selectionDirty = false;
    m_selected.clear();
    if (!m_currentStyle || !m_currentStyle->IsValid())
        return;
    const XpSharedPtr<HbUIObjectComposite> root = m_currentStyle->GetRootForContents();
    if (!root)
        return;
    const long count = root->GetUIObjectCount();
    for (long i = 0; i < count; ++i)
    {
        XpSharedPtr<HbUIObject> object = root->GetUIObject(i);
        if (object && object->IsSelected() && object->IsFilteredVisible())
            m_selected.push_back(object);
    }
}

bool HbUIView::GetSelectedContents(std::vector<XpSharedPtr<HbUIObject>>& out)
{
    XpSingleLock lock(&m_lock);
    rebuildSelection();
    // ChangeArranger and others pass their own vectors, which are overwritten, not appended to;
    // the test spares copying the cache onto itself.
    if (&out != &m_selected)
        out = m_selected;
    return !m_selected.empty();
}

long HbUIView::GetSelectedContentsCount()
{
    XpSingleLock lock(&m_lock);
    rebuildSelection();
    return static_cast<long>(m_selected.size());
}

bool HbUIView::HasSelectedUIObject()
{
    XpSingleLock lock(&m_lock);
    rebuildSelection();
    return !m_selected.empty();
}

void HbUIView::SetDirtySelection(bool dirty)
{
    XpSingleLock lock(&m_lock);
    m_selectionDirty = dirty;
}

void HbUIView::SetZoomRatio(double ratio)
{
    {
        XpSingleLock lock(&m_lock);
        // NaN is refused because it compares unequal even to itself and would pass as a new ratio
        // each time.
        if (std::isnan(ratio) || std::isnan(m_zoomRatio) || ratio == m_zoomRatio)
            return;
        m_zoomRatio = ratio;
    }
    post(hbUIViewNoticeContents, XpSharedPtr<XfObject>());
    post(hbUIViewNoticeZoom, XpSharedPtr<XfObject>(new XfData<double>(ratio)));
}

double HbUIView::GetZoomRatio() const
{
    XpSingleLock lock(&m_lock);
    return m_zoomRatio;
}

XpRectTemplate<long> HbUIView::GetVisibleRect() const
{
    XpSingleLock lock(&m_lock);
    return m_currentStyle ? m_currentStyle->GetVisibleRect() : XpRectTemplate<long>();
}

// Does not scroll by itself: it posts the top left corner the visible area should move to. With
// the corner at (0, 100) and an offset of (0, 40), the notice carries (0, 140). An object already
// fully in place, with offset (0, 0), causes no notice.
void HbUIView::postVisibleRectChangeRequest(HbUIObject* object)
{
    if (!object || !object->IsVisible())
        return;
    XpPointTemplate<long> corner;
    {
        XpSingleLock lock(&m_lock);
        if (!m_currentStyle)
            return;
        const XpPointTemplate<long> offset = m_currentStyle->GetOffsetForEnsureVisible(object);
        if (offset.x == 0 && offset.y == 0)
            return;
        corner = m_currentStyle->GetVisibleRect().TopLeft() + offset;
    }
    post(hbUIViewNoticeVisibleRect, XpSharedPtr<XfObject>(new XfData<XpPointTemplate<long>>(corner)));
}

void HbUIView::EnsureVisible(XpSharedPtr<HbUIObjectContents> object)
{
    postVisibleRectChangeRequest(object.get());
}

void HbUIView::EnsureVisible(XpSharedPtr<HbContents> item)
{
    XpSingleLock lock(&m_lock);
    // The cast to unsigned long is undone inside FindUIObjectContents, so the search is for
    // version -1.
    const XpSharedPtr<HbUIObject> object = FindUIObjectContents(item, static_cast<unsigned long>(-1));
    postVisibleRectChangeRequest(object.get());
}

// One step of the drawing cycle: follow the scroll position, run the timer, move objects, then
// draw if something changed and the window is ready for a frame. Each early return must release
// the lock by hand, as TryLock has no guard object.
void HbUIView::DrawLoop(const XpRectTemplate<long>& visible, bool runTimerProcedure)
{
    // Zero means the lock was taken. If another thread holds it, this step is skipped rather than
    // making the drawing wait.
    if (m_lock.TryLock() != 0)
        return;
    if (m_arrangePending || !m_currentStyle)
    {
        m_lock.Unlock();
        return;
    }
    // A changed visible area may set objects moving, so the view counts as unsettled and Move is
    // asked again.
    if (m_currentStyle->ChangeVisibleRect(visible))
        m_settled = false;
    if (runTimerProcedure && m_currentStyle->TimerProcedure(m_tickCounter++))
    {
        m_settled = false;
        m_forceRedraw = true;
    }
    if (!m_settled)
    {
        // Objects still moving draw whatever the force flag says.
        if (!m_currentStyle->Move())
        {
            m_settled = true;
            m_forceRedraw = true;
        }
    }
    else if (!m_forceRedraw)
    {
        m_lock.Unlock();
        return;
    }
    if (m_framePending)
    {
        // The window has not shown the last frame yet: this one is only owed.
        m_forceRedraw = true;
        m_lock.Unlock();
        return;
    }
    m_forceRedraw = false;
    // Set before drawing, so no second frame is drawn over this one until the flag is cleared.
    m_framePending = true;
    const bool focused = m_focused;
    // Without focus, selected and hot objects share the same muted colour.
    m_screen.SetSelectColor(focused ? HbUIScreen::selectColor : HbUIScreen::unfocusedSelectColor);
    m_screen.SetSelectTextColor(focused ? HbUIScreen::selectTextColor : HbUIScreen::unfocusedSelectTextColor);
    m_screen.SetHotColor(focused ? HbUIScreen::hotColor : HbUIScreen::unfocusedSelectColor);
    m_currentStyle->Draw(m_screen);
    // The window's own drawing on the main thread takes the lock to copy the screen.
    m_lock.Unlock();
    UpdateUI();
}

void HbUIView::redraw(bool force)
{
    UpdateUI();
    if (force)
        m_forceRedraw = true;
}

void HbUIView::SetFocus(bool focused)
{
    XpSingleLock lock(&m_lock);
    if (m_focused != focused)
    {
        // The selection colours depend on focus, so a frame is needed even if no object moved.
        m_focused = focused;
        m_forceRedraw = true;
    }
}

long HbUIView::SetScreenSize(long width, long height)
{
    // More than any display shows: a window stretched that far would take a gigabyte at once and leave
    // the program without memory for its pictures.
    if (width > 0 && height > 0 && (width > maxScreenPixels / height))
        return xperrNoMemory;
    XpSingleLock lock(&m_lock);
    return m_screen.SetSize(width, height);
}

XpRectTemplate<long> HbUIView::GetRubberBand() const
{
    XpSingleLock lock(&m_lock);
    return m_rubberBand.GetRect();
}

bool HbUIView::IsVisibleRubberBand() const
{
    return !GetRubberBand().IsEmpty();
}

namespace
{
// One counter per thread. It counts LockView calls only, not the scoped locks used inside the
// methods.
thread_local int t_viewLocksHeld = 0;
}

void HbUIView::LockView()
{
    m_lock.Lock();
    ++t_viewLocksHeld;
}

// Must run on the thread that called LockView, once for each call; otherwise neither the lock nor
// the counter comes out right.
void HbUIView::UnlockView()
{
    --t_viewLocksHeld;
    m_lock.Unlock();
}

int HbUIView::LocksHeldOnThisThread()
{
    return t_viewLocksHeld;
}

// Takes a snapshot that EndBatchProcess compares with the state at the end, so many changes lead
// to at most one selection notice. The handle must be given to EndBatchProcess, which deletes it.
// With lock set the view stays locked in between, so both calls must be made on the same thread.
batchProcessHandle* HbUIView::BeginBatchProcess(bool lock, long flags)
{
    if (lock)
        LockView();
    auto* handle = new batchProcessHandle;
    handle->flags = flags;
    handle->locked = lock;
    // When the end is reported in any case there is nothing to compare, so the snapshot is not
    // taken.
    if (flags & hbUIViewBatchAlwaysReport)
        return handle;
    if (flags & hbUIViewBatchSelection)
        GetSelectedContents(handle->selection);
    if (flags & hbUIViewBatchContentsCount)
        handle->contentsCount = GetAllContentsCount(false, true);
    return handle;
}

void HbUIView::EndBatchProcess(batchProcessHandle* handle)
{
    if (!handle)
        return;
    {
        XpSingleLock lock(&m_lock);
        if (handle->flags & hbUIViewBatchAlwaysReport)
        {
            checkAndPostSelectChangeCompletely(true);
        }
        else
        {
            bool changed = false;
            if (handle->flags & hbUIViewBatchSelection)
            {
                // checkSelectChange compares against m_previousSelection, so the snapshot has to
                // be put there first.
                m_previousSelection = handle->selection;
                changed = checkSelectChange(false);
            }
            if ((handle->flags & hbUIViewBatchContentsCount) &&
                GetAllContentsCount(false, true) != handle->contentsCount)
                changed = true;
            if (changed)
                checkAndPostSelectChangeCompletely(true);
        }
    }
    // Read and released before the handle is deleted, and after the scoped lock above has been let
    // go.
    if (handle->locked)
        UnlockView();
    delete handle;
}

// Compares a freshly built selection with m_previousSelection, which the caller must have recorded
// beforehand. Unless forced, it answers false when the style reports neither kind of selection
// change.
bool HbUIView::checkSelectChange(bool force)
{
    XpSingleLock lock(&m_lock);
    if (!force && !checkFeatureFlags(hbUIViewSelectionNotices | hbUIViewSelectionComplete))
        return false;
    m_selectionDirty = true;
    rebuildSelection();
    return !sameSet(m_selected, m_previousSelection);
}

// Posts the notice that a selection is complete, provided the feature is on. Force skips only the
// comparison with m_previousSelection, not the feature test.
void HbUIView::checkAndPostSelectChangeCompletely(bool force)
{
    {
        XpSingleLock lock(&m_lock);
        if (!checkFeatureFlags(hbUIViewSelectionComplete))
            return;
        if (!force)
        {
            m_selectionDirty = true;
            rebuildSelection();
            if (sameSet(m_selected, m_previousSelection))
                return;
        }
    }
    post(hbUIViewNoticeSelectionComplete, XpSharedPtr<XfObject>());
}

void HbUIView::Update(XpSharedPtr<XfNotification> notification)
{
    const long code = notification->GetId();
    {
        XpSingleLock lock(&m_lock);
        const XpSharedPtr<XfObject> browser = m_browser.target.lock();
        // Notifications for another browser, or arriving after this one is gone, are ignored.
        if (!m_currentStyle || !browser || notification->GetTarget().get() != browser.get())
            return;
        // The style has first say; what it handles is marked as applied and goes no further.
        if (m_currentStyle->ProceedAction(code, notification->GetSender(), notification->GetObject()))
        {
            notification->Apply(true);
            return;
        }
    }
    bool passOn = false;
    switch (code)
    {
    case hbUIViewNoticeContents:
    case 8:
    case hbUIViewNoticeSelection:
    case hbUIViewNoticeSelectionComplete:
    case hbUIViewNoticeZoom:
        passOn = true;
        break;
    case hbUIViewNoticeVisibleRect:
    case hbUIViewNoticeSelectByContentsID:
        // These two requests are passed on only if this view sent them, so that a request from
        // another sender is not repeated here.
        passOn = notification->GetSender().get() == m_self.get();
        break;
    default:
        break;
    }
    if (passOn)
    {
        PostNotification(notification);
        notification->Apply(true);
    }
}

// Sends a notice to the browser target with this view as sender. The lock is held here only while
// the weak target is read.
void HbUIView::post(long code, XpSharedPtr<XfObject> object)
{
    // Once the application is gone (at quit) nothing is delivered: a reference taken here would be dropped
    // on this thread at once, and could be the browser's last while it is still inside its own delivery.
    if (XfGetApplication() == nullptr)
        return;
    XpSharedPtr<XfObject> target;
    {
        XpSingleLock lock(&m_lock);
        target = m_browser.target.lock();
    }
    // The notice carries the only reference taken here: kept on this thread, it could be the browser's last
    // when the browser is let go meanwhile, and the browser would be destroyed inside its own delivery.
    XfPostNotify(XpSharedPtr<XfNotification>(
        new XfNotificationInternal(std::move(target), m_self, code, std::move(object), false, true)));
}

// Settles the focus after a change of style or arranger. The caller must hold the lock and have a
// current style, as it is used without a test. A focused object that cannot be selected loses the
// focus, and the style is left with none.
void HbUIView::refocus()
{
    const XpSharedPtr<HbUIObject> focused = m_currentStyle->GetFocusedUIObject();
    if (focused && focused->CheckFlags(hbUIObjectSelectable))
        focused->ModifyFlags(hbUIObjectFocused, 0, 0);
    else
        m_currentStyle->SetFocusedUIObject(XpSharedPtr<HbUIObject>(), false);
}
