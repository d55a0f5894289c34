#pragma once

#include <atomic>
#include <bitset>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "GfUtil.h"
#include "HbUIMouseResult.h"
#include "HbUIRubberBand.h"
#include "HbUIScreen.h"
#include "XfView.h"
#include "XpGeometry.h"
#include "XpSharedPtr.h"
#include "XpString.h"
#include "XpSyncObject.h"

class HbBrowser;
class HbCTP;
class HbContents;
class HbContentsVector;
class HbUIObject;
class HbUIObjectComposite;
class HbUIObjectContents;
class HbUIObjectGroup;
class HbUIStyle;
struct HbUIExtraInfo;
struct HbUISortInfo;
enum hbUIArrangerType : long;
enum hbUIStyleType : long;
enum hbUISelectionMode : long;

// Feature flags of a view; the current style's arranger may adjust them.
enum : long
{
    hbUIViewSelectionNotices = 0x1,
    hbUIViewMultipleSelection = 0x2,
    hbUIViewRightPressSelects = 0x4,
    hbUIViewRightPressOtherAction = 0x8,
    hbUIViewDraggable = 0x20,
    hbUIViewHotTracking = 0x40,
    hbUIViewSelectionComplete = 0x80,
    hbUIViewKeepSelectionOnEmpty = 0x100,
    hbUIViewScrollPressedIntoSight = 0x200,
};

// Codes of the internal notifications a view posts to its browser.
enum : long
{
    hbUIViewNoticeContents = 6,
    hbUIViewNoticeStyle = 7,
    hbUIViewNoticeArranger = 9,
    hbUIViewNoticeVisibleRect = 10,
    hbUIViewNoticeSelectByContentsID = 12,
    hbUIViewNoticeSelection = 14,
    hbUIViewNoticeSelectionComplete = 15,
    hbUIViewNoticeZoom = 17,
    hbUIViewNoticeDelete = 19,
    hbUIViewNoticeButtonArrow = 28,
};

// Flags of a batch.
enum : long
{
    hbUIViewBatchSelection = 0x1,
    hbUIViewBatchContentsCount = 0x2,
    hbUIViewBatchAlwaysReport = 0x10000000,
};

// What a batch remembers from its start.
struct batchProcessHandle
{
    long flags = 0;
    bool locked = false;
    std::vector<XpSharedPtr<HbUIObject>> selection;
    long contentsCount = 0;
};

// The engine of one browser view: its display styles by type (owned), the current one, the items it
// shows, zoom, the selected-object cache and the drawing tick of the view's redraw thread. Reports
// to its browser through the application's notification manager, and passes the notices meant for the
// screen on through its UI plug.
//
// The view lock is recursive. The main thread takes it in every operation that touches the styles,
// the caches or the screen; the redraw thread only try-locks it, so a busy main thread costs a tick,
// never a wait. Styles are called with the view lock held (view before style); notifications are
// posted, never delivered, under it, and the browser is never called under it.
class HbUIView : public XfView
{
public:
    using CTPExtraData = GfUtil::link_hash_map<XpStringT<char>, XpStringT<char>>;

    ~HbUIView() override;
    HbUIView(const HbUIView&) = delete;
    HbUIView& operator=(const HbUIView&) = delete;

    // Set-up ------------------------------------------------------------------------------------
    void setFeatureFlags(long flags) { m_featureFlags = flags; }
    // mask & the flags in effect: the view's own, through the current style's adjustment.
    long checkFeatureFlags(long mask) const;

    // The browser is held weakly. It is the target of the view's notices, and it keeps the style
    // string of an arranger change with its contents path (SetCTPExtraData). A template over the
    // browser's type so that the view builds without the browser's definition; the styles and
    // GetBrowser see it only when it is an HbBrowser.
    template <class Browser>
    void SetBrowser(const XpSharedPtr<Browser>& browser);
    // Empty once the browser is gone.
    XpSharedPtr<HbBrowser> GetBrowser() const;

    // The view owns the style from here on; one of the same type is deleted. With makeCurrent it
    // becomes current at once, without activation or notice.
    void setStyle(HbUIStyle* style, bool makeCurrent);
    HbUIStyle* GetStyle(hbUIStyleType type) const;
    // False when the view has no style of that type. The last argument has no effect.
    bool SetCurrentStyle(hbUIStyleType type, bool uninitializeOld, bool = false);
    HbUIStyle* GetCurrentStyle() const;
    hbUIStyleType GetCurrentStyleType() const;
    bool IsValidStyle() const;
    // The last argument has no effect.
    void ChangeArranger(hbUIArrangerType type, bool = false);
    // Lays the current style out. canvas gets the size of the whole content, visible the rectangle
    // the window is to scroll to; both empty for an empty client or without a valid style.
    void ArrangeStyle(const XpRectTemplate<long>& clientWithoutScrollBars,
                      const XpRectTemplate<long>& clientWithScrollBars, XpRectTemplate<long>& canvas,
                      XpRectTemplate<long>& visible, HbUIExtraInfo* extra);
    void Sort(const HbUISortInfo& primary, const HbUISortInfo* secondary);

    // Contents ----------------------------------------------------------------------------------
    // A null set changes nothing.
    void SetContentsSet(XpSharedPtr<HbContentsVector> set);
    void SetContentsVector(const HbContentsVector& items);
    void InsertContents(XpSharedPtr<HbContents> item);
    void RemoveContents(XpSharedPtr<HbContents> item);
    // Forwarded to a valid current style; else -1, 0 and false.
    long GetAllContents(HbContentsVector& out, bool flag, bool all, HbContents* find) const;
    long GetAllContentsCount(bool flag, bool all) const;
    bool HasVisibleUIObject(bool flag) const;
    // Appends the objects of the root for contents, all or only the filtered-visible ones; true when
    // out is not empty.
    bool GetAllContents(std::vector<XpSharedPtr<HbUIObject>>& out, bool all) const;
    // The item's object for that version (-1: the item's own), looked for among the objects on
    // screen first.
    XpSharedPtr<HbUIObject> FindUIObjectContents(XpSharedPtr<HbContents> item, unsigned long versionIndex) const;
    // FindUIObjectContents for each pair of item and version, answered in their order, with one walk of
    // each root for all of them.
    std::vector<XpSharedPtr<HbUIObject>> FindUIObjectsContents(
        const std::vector<std::pair<XpSharedPtr<HbContents>, unsigned long>>& wanted) const;

    // The selected, filtered-visible objects, cached until the selection is marked dirty.
    bool GetSelectedContents(std::vector<XpSharedPtr<HbUIObject>>& out);
    long GetSelectedContentsCount();
    bool HasSelectedUIObject();
    void SetDirtySelection(bool dirty);

    // Zoom and visible area ---------------------------------------------------------------------
    // Any other value (not a NaN) is stored and reported: code 6, then code 17 carrying it.
    void SetZoomRatio(double ratio);
    double GetZoomRatio() const;
    XpRectTemplate<long> GetVisibleRect() const;
    // Asks the window (code 10) to scroll a visible object into sight when it is not.
    void postVisibleRectChangeRequest(HbUIObject* object);
    void EnsureVisible(XpSharedPtr<HbUIObjectContents> object);
    void EnsureVisible(XpSharedPtr<HbContents> item);

    // Drawing and state -------------------------------------------------------------------------
    // One tick of the redraw thread; draws nothing when another thread holds the view lock. A frame
    // drawn between ticks (for a scroll) leaves the style's timer out, so that its pace stays the tick's.
    void DrawLoop(const XpRectTemplate<long>& visible, bool runTimerProcedure = true);
    virtual void redraw(bool force);
    // A style made current and not arranged since: its objects have no place yet. Under the view lock.
    bool IsArrangePending() const { return m_arrangePending; }
    void SetForceRedrawFlag(bool on) { m_forceRedraw = on; }
    bool IsForceRedraw() const { return m_forceRedraw; }
    // A frame drawn and not yet shown; the window clears it once it has copied the screen.
    void SetDrawNowFlag(bool on) { m_framePending = on; }
    bool IsDrawNow() const { return m_framePending; }
    void SetFocus(bool focused);
    bool IsFocused() const { return m_focused; }
    // Draw into it only with the view lock held: a resize replaces its pixmap.
    HbUIScreen& GetScreen() { return m_screen; }
    // Under the view lock, so a drawing tick never sees the pixmap go. SetSize's code; a size beyond
    // maxScreenPixels is refused with xperrNoMemory. On failure the screen keeps the pixmap it had.
    long SetScreenSize(long width, long height);
    static constexpr long maxScreenPixels = 8192L * 8192L;
    // The rubber band's rectangle in content coordinates, and whether it covers anything. The window
    // draws it from these, under the view lock as the mouse handlers change it.
    XpRectTemplate<long> GetRubberBand() const;
    bool IsVisibleRubberBand() const;
    void LockView();
    void UnlockView();
    // How many holds of any view's lock this thread has taken through LockView and locking batches.
    // Attaching or detaching a contents observer with one held can deadlock against a delivery.
    static int LocksHeldOnThisThread();

    // Batches -----------------------------------------------------------------------------------
    // Groups changes into at most one selection notice. With lock the view lock is held until the
    // matching EndBatchProcess, which frees the handle; a null handle does nothing.
    batchProcessHandle* BeginBatchProcess(bool lock, long flags);
    void EndBatchProcess(batchProcessHandle* handle);

    // Selection checks --------------------------------------------------------------------------
    // Rebuilds the selection and compares it, as a set, with the previous selection: true when they
    // differ. Unless forced, false without selection notices or tracking in effect.
    bool checkSelectChange(bool force);
    // With selection tracking in effect posts code 15, unless (not forced) the selection still
    // equals the previous selection as a set.
    void checkAndPostSelectChangeCompletely(bool force);

    // Selection, mouse and keyboard (HbUIViewSelection.cpp) ---------------------------------------
    // Bit 0 the command key, bit 1 shift; the button bits 2 to 4 are not read.
    using KeyState = std::bitset<5>;
    enum KeyCode : long
    {
        keyReturn = 0,
        keySpace = 1,
        keyLeft = 2,
        keyRight = 3,
        keyUp = 4,
        keyDown = 5,
        keyPageUp = 6,
        keyPageDown = 7,
        keyHome = 8,
        keyEnd = 9,
        keyForwardDelete = 10,
        keyDelete = 11,
    };

    // Takes no lock: the caller holds the view lock or runs on the main thread. Posts nothing.
    void SelectContents(XpSharedPtr<HbUIObjectContents> object, bool select, bool ensureVisible);
    void SelectContents(XpSharedPtr<HbContents> item, unsigned long versionIndex, bool select, bool ensureVisible);
    // Only a filtered-visible object of the root for contents.
    void SelectContents(long index, bool select, bool ensureVisible);
    bool SelectUIObjectByCTP(const HbCTP& path, bool exclusive);
    // deferred posts code 12 with the id and returns false; the window calls back without it.
    bool SelectUIObjectByContentsID(long contentId, bool exclusive, bool deferred);
    void SelectAll(hbUISelectionMode mode);
    void SelectContentsInGroup(XpSharedPtr<HbUIObjectGroup> group, hbUISelectionMode mode);
    void SelectContentsInGroupIncludeSelectedContents(hbUISelectionMode mode);
    // Without lock or notice, on every object of the selectable root and the root itself; how many
    // objects changed.
    virtual long selectAll(bool select);
    // Code 14 from the object, with selection notices in effect.
    void postSelectChange(HbUIObject* object);

    // The handlers hold the view lock for their whole run; points are in content coordinates. The
    // objects the view posts as senders come as XfData<XpSharedPtr<HbUIObject>>, their parameters as
    // XfData<long>.
    // A view may take some presses on a tile for itself before the selection rules.
    virtual HbUIMouseResult MouseLBDown(const KeyState& keys, const XpPointTemplate<long>& point);
    HbUIMouseResult MouseLBUp(const KeyState& keys, const XpPointTemplate<long>& point);
    HbUIMouseResult MouseLBDoubleClick(const KeyState& keys, const XpPointTemplate<long>& point);
    HbUIMouseResult MouseRBDown(const KeyState& keys, const XpPointTemplate<long>& point);
    HbUIMouseResult MouseRBUp(const KeyState& keys, const XpPointTemplate<long>& point);
    HbUIMouseResult MouseMove(const KeyState& keys, const XpPointTemplate<long>& point);
    // True for Return and Delete.
    bool KeyDown(const KeyState& keys, KeyCode code);

    void BeginDrag(const std::vector<XpSharedPtr<HbUIObjectContents>>& objects);
    void EndDrag();
    // Among the objects of the selectable root that meet area, the one whose centre is nearest to point
    // (|dx| + |dy|; the first on a tie).
    HbUIObject* findNearestUIObject(const XpRectTemplate<long>& area, const XpPointTemplate<long>& point,
                                    long hitFlags);
    // The first visible, selectable child at least half inside area, searching inside composites that
    // are not.
    HbUIObject* findFirstVisibleAndSelectableUIObject(XpSharedPtr<HbUIObjectComposite> composite,
                                                      const XpRectTemplate<long>& area);
    // Forgets the pressed and dragged objects; a new style, arranger or set of contents does.
    void clearPressState();

    // Notifications -----------------------------------------------------------------------------
    void Update(XpSharedPtr<XfNotification> notification) override;

protected:
    // Made as XfWhole<...>, which registers the view once it is whole.
    HbUIView();

private:
    struct BrowserLink
    {
        XpWeakPtr<HbBrowser> browser;
        XpWeakPtr<XfObject> target;
        std::function<void(const CTPExtraData&)> storeExtraData;
    };

    void setBrowser(XpSharedPtr<HbBrowser> browser, XpSharedPtr<XfObject> target,
                    std::function<void(const CTPExtraData&)> storeExtraData);
    void post(long code, XpSharedPtr<XfObject> object);
    // Sets the focused bit of the current style's focused object when it is selectable; else the
    // style focuses nothing.
    void refocus();
    void rebuildSelection();
    // Selection helpers, under the view lock.
    void postFrom(long code, HbUIObject* sender, XpSharedPtr<XfObject> object);
    XpSharedPtr<HbUIObject> sharedObject(HbUIObject* object) const;
    // The object still in the selectable root, else empty: it may have been removed since the press.
    XpSharedPtr<HbUIObject> pressed(const XpWeakPtr<HbUIObject>& object) const;
    void takeSelectionSnapshot();
    void selectRange(const XpSharedPtr<HbUIObject>& anchor, const XpSharedPtr<HbUIObject>& focused);
    void selectByLookup(HbUIObject* object, bool exclusive);
    void selectContentsInGroup(XpSharedPtr<HbUIObjectGroup> group, hbUISelectionMode mode);
    bool navigate(const KeyState& keys, KeyCode code);

    mutable XpCriticalSection m_lock;
    BrowserLink m_browser;
    HbUIStyle* m_currentStyle = nullptr;
    std::map<hbUIStyleType, std::unique_ptr<HbUIStyle>> m_styles;
    HbUIScreen m_screen;
    bool m_selectionDirty = true;
    std::vector<XpSharedPtr<HbUIObject>> m_selected;
    std::vector<XpSharedPtr<HbUIObject>> m_previousSelection;
    // The flags below are read and written by the window on the main thread without the lock.
    std::atomic<bool> m_framePending{false};
    std::atomic<bool> m_forceRedraw{true};
    bool m_settled = false;
    bool m_arrangePending = false;
    std::atomic<bool> m_focused{true};
    double m_zoomRatio = 1.0;
    long m_tickCounter = 0;
    std::atomic<long> m_featureFlags{0};
    // The sender of the view's own notices.
    XpSharedPtr<XfObject> m_self;
    // From a press to its release or to the drag start. Held weakly: an item removed in between takes
    // its object with it.
    XpWeakPtr<HbUIObject> m_clickPending;
    XpWeakPtr<HbUIObject> m_dragObject;
    XpPointTemplate<long> m_pressPoint;
    HbUIRubberBand m_rubberBand;
    std::vector<XpSharedPtr<HbUIObject>> m_bandObjects;
};

template <class Browser>
void HbUIView::SetBrowser(const XpSharedPtr<Browser>& browser)
{
    XpSharedPtr<HbBrowser> typed;
    if constexpr (requires { XpSharedPtr<HbBrowser>(browser); })
    {
        typed = browser;
    }
    XpWeakPtr<Browser> weak(browser);
    setBrowser(typed, XpSharedPtr<XfObject>(browser), [weak](const CTPExtraData& data) {
        if (XpSharedPtr<Browser> alive = weak.lock())
        {
            alive->SetCTPExtraData(data);
        }
    });
}

// Holds a view's lock for a scope.
class HbUIViewLock
{
public:
    explicit HbUIViewLock(HbUIView& view) : m_view(view) { m_view.LockView(); }
    ~HbUIViewLock() { m_view.UnlockView(); }
    HbUIViewLock(const HbUIViewLock&) = delete;
    HbUIViewLock& operator=(const HbUIViewLock&) = delete;

private:
    HbUIView& m_view;
};
