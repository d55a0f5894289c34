#pragma once

#include <mutex>
#include <unordered_map>
#include <vector>

#include "GfObject.h"
#include "GfUtil.h"
#include "HbCTP.h"
#include "HbContents.h"
#include "HbContentsFlat.h"
#include "HbContentsNotification.h"
#include "HbUIStyle.h"
#include "XfObject.h"
#include "XfView.h"
#include "XpSharedPtr.h"
#include "XpString.h"
#include "XpSyncObject.h"

class HbDatabaseView;
class HbUIObject;
class HbUIObjectContents;
class HbUIView;

// Binds one database view to the item views that show it: fills the contents view from the database
// view, keeps it in step with the core's contents notifications, and reports to the user interface only
// by posting framework notifications with itself as target. Held through XpSharedPtr (made with GfNew);
// its views hold it weakly.
//
// Threads: contents notifications arrive on the core's notification thread with the sender's observer
// lock held; framework notifications on the dispatch threads; everything else comes from the main thread.
// Lock order: the browser lock, then the database view's lock (released again), then the contents view's
// lock. The observer attachment is never changed under a view lock: a delivery may be waiting for that
// very lock while it holds the observer lock.
class HbBrowser : public HbContentsObserver, public XfView, public XfObject, public GfObject
{
public:
    using CTPExtraData = GfUtil::link_hash_map<XpStringT<char>, XpStringT<char>>;

    // Framework notification codes the browser posts with itself as target.
    enum : long
    {
        notifyEnumerationStarted = 4,
        notifyEnumerationEnded = 5,
        notifyContentsChanged = 6,
    };

    ~HbBrowser() override;

    long Update(HbContentsNotification* notification) override;
    // Hands the user interface the notices about this browser that it shows: the enumeration's start and
    // end and the views' change notices. Everything else is left to the other observers.
    void Update(XpSharedPtr<XfNotification> notification) override;

    void SetContentsView(XpSharedPtr<HbUIView> view);
    void SetFolderView(XpSharedPtr<HbUIView> view);
    XpSharedPtr<HbUIView> GetContentsView() const;
    XpSharedPtr<HbUIView> GetFolderView() const;

    // Shows the items of the database view in the contents view. 0.
    long StartEnumeration(XpSharedPtr<HbDatabaseView> view);
    void RefreshEnumeration();

    void Activate();
    void Deactivate();

    void SetCTPExtraData(const CTPExtraData& data);
    CTPExtraData GetCTPExtraData() const;

    // Only the browser's own views take the focus; anything else focuses nothing.
    void SetFocusedView(XpSharedPtr<HbUIView> view);
    void SetFocusedView(HbUIView* view);
    // The contents view when the focused view is gone or none was set.
    XpSharedPtr<HbUIView> GetFocusedView() const;

    // Forwarded to the contents view; without one the values in brackets: [0], [0], [false], [0], [false],
    // [-1], [false], [-1], [1.0].
    long GetContentsStyleType() const;
    long GetContentsArrangerType() const;
    bool HasSelectedUIObject() const;
    long GetSelectedContentsCount() const;
    bool GetSelectedContents(std::vector<XpSharedPtr<HbUIObject>>& out) const;
    long GetAllContents(HbContentsVector& out, bool flag, bool includeFiltered, HbContents* find) const;
    bool GetAllContents(std::vector<XpSharedPtr<HbUIObject>>& out, bool all) const;
    long GetAllContentsCount(bool flag, bool includeFiltered) const;
    void SelectAll(hbUISelectionMode mode);
    void SelectContentsInGroupIncludeSelectedContents(hbUISelectionMode mode);
    void SelectContents(XpSharedPtr<HbUIObjectContents> object, bool select, bool ensureVisible);
    void SetContentsViewZoomRatio(double ratio);
    double GetContentsViewZoomRatio() const;

    // The items of the selected contents objects, each item once (an item shown for several versions is
    // selected through several objects). Appends; false when the view gives no selection.
    bool GetSelectedContents(HbContentsVector& out) const;
    // The selected (or all) objects that show items, in the view's order. Append; false when the view
    // gives nothing.
    bool GetSelectedContents(std::vector<XpSharedPtr<HbUIObjectContents>>& out) const;
    bool GetAllContents(std::vector<XpSharedPtr<HbUIObjectContents>>& out, bool all) const;
    // Selects the object of the content id that the path's "selectedId" carries, if it carries one.
    void selectContents(const HbCTP& path);

    // A list of "/"-separated numbers for the thumbnail-grid style: at least two, the first the grid's
    // style type, while the grid is the contents view's current style. The style reads the string itself;
    // true once it has it.
    bool ProceedStyleString(const XpStringT<char>& style);

    // Holds the decode thread once its running command has ended; on the main thread the wait keeps
    // serving the main thread's queue.
    void SuspendDecodeThread();
    void ResumeDecodeThread();

protected:
    // Made as XfWhole<HbBrowser>, which attaches it to both kinds of notification once it is whole.
    HbBrowser();
    // The core's contents notifications too (when there is a core), so that neither kind reaches a
    // browser still being built or already partly gone.
    void StartObserving();
    void StopObserving();

    virtual void onEnum(HbContentsNotification* notification);
    virtual void onEnumStart(HbContentsNotification* notification);
    virtual void onEnumProgress(HbContentsNotification* notification);
    virtual void onEnumFinish(HbContentsNotification* notification);
    virtual void onEnumError(HbContentsNotification* notification);
    virtual void onEnumAborted(HbContentsNotification* notification);
    virtual void onUpdate(HbContentsNotification* notification);
    virtual void onProgress(HbContentsNotification* notification);
    virtual void onDelete(HbContentsNotification* notification);

    void enumerateAllContents();
    void notifyInternal(long code);
    void notifyUpdateStyle() { notifyInternal(notifyContentsChanged); }

private:
    using InsertedPaths = std::unordered_map<HbCTP, XpSharedPtr<HbContents>, HbCTPBucketHash, HbCTPEqual>;

    XpSharedPtr<HbDatabaseView> databaseView() const;
    // The insertion of one item that the view does not show yet; under the browser lock.
    void insertOnce(HbUIView& view, const XpSharedPtr<HbContents>& item);

    XpSharedPtr<HbDatabaseView> m_databaseView;
    CTPExtraData m_ctpExtraData;
    XpSharedPtr<HbUIView> m_contentsView;
    XpSharedPtr<HbUIView> m_folderView;
    XpWeakPtr<HbUIView> m_focusedView;
    mutable XpCriticalSection m_lock;
    InsertedPaths m_insertedPaths;
    // The views are set on the main thread while notifications read them, and the extra data is set by a
    // view under its own lock: both sit behind locks of their own that are held for a copy only.
    mutable std::mutex m_viewsLock;
    mutable std::mutex m_extraDataLock;
};
