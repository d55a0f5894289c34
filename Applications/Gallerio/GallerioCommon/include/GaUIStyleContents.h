#pragma once

// The display styles of the browser's item panes: one tile per item and one per development version,
// grouped, sorted and laid out by the embedded tile arranger. The strip beside the previews is the
// preview style (type 1), the thumbnail grid the thumbnail style (type 2).
//
// The style lock guards the trees; the view calls in with its own lock held (view, then style, then
// the filter manager). Nothing here calls the browser's controller or the workspace manager with the
// style lock held: what they need is collected under the lock and handed to the main thread after.

#include <atomic>
#include <functional>
#include <vector>

#include "GaUIArrangerTile.h"
#include "HbCTP.h"
#include "HbUIStyle.h"
#include "Preview.h"
#include "XpSyncObject.h"

class BrowserViewManager;
class HbFilterManagerForContents;
class HbUIObjectContents;

class GaUIStyleContents : public HbUIStyle
{
public:
    explicit GaUIStyleContents(HbFilterManagerForContents& filterManager);
    ~GaUIStyleContents() override;

    // Rebuilds everything when already valid.
    void Initialize(XpSharedPtr<HbContentsVector> items) override;
    void Uninitialize() override;
    // Grid 1, list 2, strip 3; any other type keeps the mode. Always 0.
    bool ChangeArranger(hbUIArrangerType type) override;
    // Only records the order; the sort runs at the next arrangement.
    void Sort(const HbUISortInfo& sort, const HbUISortInfo* groupSort) override;
    void SetDrawContentsMode(hbUIDrawContentsMode mode) override;
    void InsertUIObject(XpSharedPtr<HbContents> item) override;
    // Removes the item's tile and its version tiles; whether any was there.
    bool RemoveUIObject(XpSharedPtr<HbContents> item) override;
    void UpdateVisibleRoot() override;
    bool OnUpdateContents(XpSharedPtr<HbContents> item, bool force) override;
    // The headers of the groups that hold a selected tile; empty when none does.
    XpSharedPtr<HbUIObjectComposite> GetGroupsIncludeSelectedContents() override;
    // "style type/arranger type".
    XpStringT<char> GetStyleString() const override;
    // False unless exactly two numbers naming this style's type.
    bool SetStyleString(const XpStringT<char>& style) override;
    // Re-evaluates the filter when asked to or when it changed; whether the filter had changed.
    bool checkNeedFilterUpdate() override;

    // The deferred sort and the deferred selection, run by the arranger at the start and the end of
    // every arrangement.
    void RunDeferred();
    void RunPostDeferred();
    void SetDeferredSelectTarget(const HbCTP& path);
    bool GetDeferredSelectTarget(HbCTP& path);
    void ClearDeferredSelectTarget();

    // The tile whose screen position the next arrangement keeps, and that position.
    void SetRemarkableUIObject(XpSharedPtr<HbUIObject> object, const XpPointTemplate<long>& offset);
    XpSharedPtr<HbUIObject> GetRemarkableUIObject() const;
    XpPointTemplate<long> GetOffsetRemarkableUIObject() const;
    // The visible, on-screen tile nearest to index in the root for contents; empty when none.
    XpSharedPtr<HbUIObject> findNearestVisibleUIObject(long index);

    XpSharedPtr<HbUIObjectComposite> GetRootForGroups() const;
    XpSharedPtr<HbUIObjectComposite> GetVisibleRootForGroups() const;

    void SetPreviewedUIObjects(const std::vector<PreviewContents>& previewed);
    // A tile of a negative version counts as previewed when its item's current version is.
    bool IsPreviewedUIObject(const HbUIObjectContents* tile) const;

    GaUIArrangerTile& GetTileArranger() { return m_tile; }
    HbFilterManagerForContents& GetFilterManager() const { return m_filterManager; }

    // Runs the call on the main thread: at once when already there, else posted (the calls of one
    // thread keep their order).
    static void RunOnMainThread(std::function<void()> call);

protected:
    // Without a workspace manager and its controller nothing is consumed.
    static bool HasBrowserViewManager();
    // The workspace manager's thumbnail controller; empty without either.
    static XpSharedPtr<BrowserViewManager> GetBrowserViewManager();

private:
    void insertUIObjectForContents(const XpSharedPtr<HbContents>& item);

    XpPointTemplate<long> m_remarkableOffset;
    XpSharedPtr<HbUIObject> m_remarkableObject;
    XpSharedPtr<HbUIObjectComposite> m_rootForGroups;
    XpSharedPtr<HbUIObjectComposite> m_visibleRootForGroups;
    std::vector<PreviewContents> m_previewedObjects;
    // Set by Sort on any thread, taken by the arrangement.
    std::atomic<bool> m_sortPending{true};
    bool m_hasDeferredSelectTarget = false;
    HbCTP m_deferredSelectTarget;
    XpCriticalSection m_deferredLock;
    GaUIArrangerTile m_tile;
    HbFilterManagerForContents& m_filterManager;
};
