#pragma once

#include <atomic>
#include <vector>

#include "HbCTP.h"
#include "HbContents.h"
#include "HbUIArranger.h"
#include "HbUIObjectComposite.h"
#include "HbUIObjectSortInfo.h"
#include "XpGeometry.h"
#include "XpSharedPtr.h"
#include "XpString.h"
#include "XpSyncObject.h"

class HbBrowser;
class HbUIScreen;
class XfObject;

// Chosen by the concrete styles (the views' strip style is 1, their grid style 2).
enum hbUIStyleType : long;

// The low byte chooses the change for each object concerned; 0x100 asks the group operations to
// deselect everything first.
enum hbUISelectionMode : long
{
    hbUISelectionDeselect = 0,
    hbUISelectionSelect = 1,
    hbUISelectionToggle = 2,
    hbUISelectionDeselectOthersFirst = 0x100,
};

// One way of showing the items of a view (a grid, a strip): the tree of UI objects in five roots, the
// arranger that lays them out, focus and anchor of keyboard and range selection, the zoom ratio, the
// last sort info, and which thumbnails and large images the decode thread reads next. The concrete
// styles build the roots and own the arrangers.
//
// Roots: the root moves and scrolls; the root for contents (a child of the root) holds one object per
// shown item; the visible root is the concrete style's own; the visible root for contents holds the
// objects of the root for contents that are on screen; the selectable root is where focus and anchor
// are looked up.
//
// One recursive lock guards the tree, the flags and the references: the view calls in from the main
// thread and its redraw thread, the browser passes item updates in from the notification thread. The
// view holds its own lock when it calls, and nothing here calls back into a view, so the order is always
// view, then style, then the filter manager that a concrete style may evaluate. The decode thread is
// held only with Suspend(false), never waited for, so no lock here waits on a running command.
class HbUIStyle : public IHbUIArrangerStyle
{
public:
    HbUIStyle();
    ~HbUIStyle() override;
    HbUIStyle(const HbUIStyle&) = delete;
    HbUIStyle& operator=(const HbUIStyle&) = delete;

    virtual hbUIStyleType GetStyleType() const = 0;
    // Builds the roots for the items and sets the valid flag.
    virtual void Initialize(XpSharedPtr<HbContentsVector> contents) = 0;
    // The arranger's Activate, then marks the filter for re-evaluation.
    virtual void Activate(bool active);
    virtual void Deactivate();
    // Clears the valid flag and releases the five roots.
    virtual void Uninitialize();
    virtual bool IsValid() const;
    // 0 without an arranger.
    virtual hbUIArrangerType GetCurrentArrangerType() const;
    virtual bool ChangeArranger(hbUIArrangerType type) = 0;
    // When valid: re-evaluates the filter if needed, lets the arranger lay out and rebuilds the visible
    // objects. Whether the filter was re-evaluated; false when not valid.
    virtual bool Arrange(const XpRectTemplate<long>& clientWithoutScrollBars,
                         const XpRectTemplate<long>& clientWithScrollBars, XpRectTemplate<long>& canvas,
                         XpRectTemplate<long>& visible, HbUIExtraInfo* extra);
    // The arranger's answer when valid and rect differs from its visible rectangle; else false.
    virtual bool ChangeVisibleRect(const XpRectTemplate<long>& rect);
    virtual bool TimerProcedure(long tick);
    // (0, 0) when the object lies wholly in the arranger's valid rectangle (or the style is not valid);
    // else the arranger's scroll.
    virtual XpPointTemplate<long> GetOffsetForEnsureVisible(HbUIObject* object);
    // Empty without an arranger.
    virtual XpRectTemplate<long> GetVisibleRect() const;
    // One animation step over the root; whether anything moved.
    virtual bool Move();
    // Full quality unless the last move step was a fast one.
    virtual void Draw(HbUIScreen& screen);
    // The base keeps info as the last sort info; the concrete style sorts.
    virtual void Sort(const HbUISortInfo& info, const HbUISortInfo* groupInfo);
    virtual HbUISortInfo GetLastSortInfo() const;
    virtual hbUIDrawContentsMode GetCurrentDrawContentsMode() const;
    virtual void SetDrawContentsMode(hbUIDrawContentsMode mode) = 0;
    virtual double GetZoomRatio() const;
    virtual void SetZoomRatio(double ratio);
    // The arranger's adjustment of a view's feature flags; the flags unchanged without an arranger.
    virtual long ModifyFeatureFlags(long flags);

    XpSharedPtr<HbUIObjectComposite> GetRoot() const override;
    virtual XpSharedPtr<HbUIObjectComposite> GetRootForContents() const;
    virtual XpSharedPtr<HbUIObjectComposite> GetVisibleRoot() const;
    virtual XpSharedPtr<HbUIObjectComposite> GetVisibleRootForContents() const;
    virtual XpSharedPtr<HbUIObjectComposite> GetSelectableRoot() const;

    // The base shows no new item and removes none (false).
    virtual void InsertUIObject(XpSharedPtr<HbContents> item);
    virtual bool RemoveUIObject(XpSharedPtr<HbContents> item);
    // Collects the on-screen objects, then queues their reads.
    void UpdateVisibleRoot() override;

    // Appends the items of the root for contents in order, the filtered-out ones only with
    // includeFiltered. The position at which find was appended; -1 when null or not met.
    virtual long GetAllContents(HbContentsVector& out, bool flag, bool includeFiltered, HbContents* find);
    virtual long GetAllContentsCount(bool flag, bool includeFiltered) const;
    // A child of the root for contents is not filtered out.
    virtual bool HasVisibleUIObject(bool flag) const;
    // Filtered-out objects are always deselected; the others get the mode's change.
    virtual void SelectAll(hbUISelectionMode mode);
    // Not supported by the base: null and false.
    virtual HbUIObject* SelectUIObjectByCTP(const HbCTP& path);
    virtual bool SelectUIObjectByRelativePos(long offset);
    virtual bool SelectUIObjectByIndex(long index);
    // Queues at the front the reads that the item's on-screen objects still need, and hurries the
    // queued thumbnail reads. Whether an object of the item is on screen. With force the reads drop
    // the item's images first.
    virtual bool OnUpdateContents(XpSharedPtr<HbContents> item, bool force);
    // Empty in the base.
    virtual XpSharedPtr<HbUIObjectComposite> GetGroupsIncludeSelectedContents();
    // Whether the style consumed the action.
    virtual bool ProceedAction(long code, XpSharedPtr<XfObject> sender, XpSharedPtr<XfObject> object) = 0;
    // reset clears the focused bit on every selectable object and forgets focus and anchor first. An
    // object becomes focused (and the anchor when there is none); empty forgets both. Returns the
    // focused object.
    virtual XpSharedPtr<HbUIObject> SetFocusedUIObject(XpSharedPtr<HbUIObject> object, bool reset);
    // As above for the object found in the selectable root; one that is not there changes nothing
    // beyond the reset and gives empty.
    virtual XpSharedPtr<HbUIObject> SetFocusedUIObject(HbUIObject* object, bool reset);
    virtual XpStringT<char> GetStyleString() const = 0;
    virtual bool SetStyleString(const XpStringT<char>& style) = 0;

    void SetBrowser(XpSharedPtr<HbBrowser> browser);
    // Empty when the object is gone.
    XpSharedPtr<HbUIObject> GetFocusedUIObject() const;
    XpSharedPtr<HbUIObject> GetAnchorUIObject() const;
    XpSharedPtr<HbUIObject> SetAnchorUIObject(XpSharedPtr<HbUIObject> object);
    // The object found in the selectable root becomes the anchor (null forgets it); empty, the anchor
    // unchanged, when it is not there.
    XpSharedPtr<HbUIObject> SetAnchorUIObject(HbUIObject* object);
    // Depth first in child order; empty when absent.
    XpSharedPtr<HbUIObject> FindUIObject(XpSharedPtr<HbUIObjectComposite> composite, HbUIObject* object);
    // Queues the reads of the on-screen objects: version thumbnails, thumbnails, large images of the
    // objects on screen first, then those of the others, the others' thumbnails last object first.
    void CreateThumbnailTrigger();
    // "/"-separated numbers, each read as atoi does ("1//2" gives 1, 0, 2; "7/" gives 7). Whether at
    // least one number was read.
    static bool parseStyleString(const XpStringT<char>& text, std::vector<long>& out);

protected:
    // Returns and clears whether the filter must be re-evaluated; the base never needs it.
    virtual bool checkNeedFilterUpdate();

    XpSharedPtr<HbUIObject> findUIObject(const XpSharedPtr<HbUIObjectComposite>& composite, HbUIObject* object);
    // Refills the visible root for contents with the visible children of the root for contents that
    // meet rect.
    void internalUpdateVisibleRoot(const XpRectTemplate<long>& rect);

    // For the concrete styles, under the style lock.
    XpCriticalSection& GetStyleLock() const { return m_lock; }
    XpSharedPtr<HbBrowser> GetBrowser() const;
    void SetValid(bool valid);
    void SetRoots(const XpSharedPtr<HbUIObjectComposite>& root, const XpSharedPtr<HbUIObjectComposite>& contents,
                  const XpSharedPtr<HbUIObjectComposite>& visible,
                  const XpSharedPtr<HbUIObjectComposite>& visibleContents,
                  const XpSharedPtr<HbUIObjectComposite>& selectable);
    HbUIArranger* GetArranger() const { return m_arranger; }
    // The concrete style keeps ownership.
    void SetArranger(HbUIArranger* arranger) { m_arranger = arranger; }
    bool TakeFilterUpdate();

private:
    // The large-image size the arranger's thumbnails need, at least 160 by 160; the pixmap keeper is
    // given it with the decode thread held.
    XpSizeTemplate<long> updateLargeImageSize();

    XpWeakPtr<HbBrowser> m_browser;
    XpWeakPtr<HbUIObject> m_focused;
    XpWeakPtr<HbUIObject> m_anchor;
    bool m_valid = false;
    std::atomic<double> m_zoomRatio{1.0};
    XpSharedPtr<HbUIObjectComposite> m_root;
    XpSharedPtr<HbUIObjectComposite> m_rootForContents;
    XpSharedPtr<HbUIObjectComposite> m_visibleRoot;
    XpSharedPtr<HbUIObjectComposite> m_visibleRootForContents;
    XpSharedPtr<HbUIObjectComposite> m_selectableRoot;
    HbUIArranger* m_arranger = nullptr;
    bool m_fastMoved = false;
    bool m_needFilterUpdate = true;
    // By shooting date, ascending, until the first sort.
    HbUISortInfo m_lastSortInfo;
    mutable XpCriticalSection m_lock;
};
