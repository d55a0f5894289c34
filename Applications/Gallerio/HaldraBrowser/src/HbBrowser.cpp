/*
 * Keeps a contents view in step with a database view and tells the framework about the outcome.
 * Contents notifications enter through one Update overload, are sorted by type and change the
 * view's items or redraw flag; notifyInternal posts a code, and the other Update overload filters
 * codes addressed to this browser. m_lock guards the database view and m_insertedPaths, the record
 * of paths already given to the view; m_viewsLock guards the view pointers and is held just long
 * enough to copy or set them. Where both are needed, m_lock comes first. Much of the rest forwards
 * to the contents view, with a fixed answer when there is none.
 */
#include "HbBrowser.h"

#include <cstdlib>
#include <unordered_set>

#include "HbApplication.h"
#include "HbCommandScheduler.h"
#include "HbCore.h"
#include "HbDatabaseView.h"
#include "HbUIObject.h"
#include "HbUIObjectContents.h"
#include "HbUIStyle.h"
#include "HbUIView.h"
#include "XfApplication.h"
#include "XfNotification.h"
#include "XfPointer.h"
#include "XpDebugHooks.h"

namespace
{

// The thumbnail-grid style, the only one that takes a style string from the browser.
constexpr long kGridStyleType = 2;

// Null when there is no application or it has no core. Callers take that as nothing to do, so each
// has to test the result.
HbCore* browserCore()
{
    HbApplication* application = HbGetApplication();
    return application != nullptr ? application->GetBrowserCore() : nullptr;
}

// Allow-list for the framework Update: a code missing from these cases is dropped there, so a new
// notice has to be added here before it can go further.
bool isPassedToUserInterface(long code)
{
    switch (code)
    {
    case HbBrowser::notifyEnumerationStarted:
    case HbBrowser::notifyEnumerationEnded:
    case hbUIViewNoticeStyle:
    case hbUIViewNoticeArranger:
    case hbUIViewNoticeSelection:
    case hbUIViewNoticeSelectionComplete:
    case hbUIViewNoticeZoom:
    // Notices of views that are still to come.
    case 11:
    case 13:
    case 18:
        return true;
    default:
        return false;
    }
}

} // namespace

HbBrowser::HbBrowser() = default;

HbBrowser::~HbBrowser()
{
    // Already detached when made whole; a no-op then.
    Deactivate();
}

// The base class starts first and the core observer is attached last. StopObserving goes in
// reverse, so contents notifications are cut off before the base class stops.
void HbBrowser::StartObserving()
{
    XfView::StartObserving();
    Activate();
}

void HbBrowser::StopObserving()
{
    Deactivate();
    XfView::StopObserving();
}

// Contents notifications ---------------------------------------------------------------------------

long HbBrowser::Update(HbContentsNotification* notification)
{
    // The result is 0 for a null, unknown or handled notification alike, so a caller learns
    // nothing from it.
    if (notification == nullptr)
        return 0;
    switch (notification->GetType())
    {
    case CNTypeEnum:
        onEnum(notification);
        break;
    case CNTypeUpdate:
        onUpdate(notification);
        break;
    case CNTypeProgress:
        onProgress(notification);
        break;
    case CNTypeDelete:
        onDelete(notification);
        break;
    default:
        break;
    }
    return 0;
}

void HbBrowser::onEnum(HbContentsNotification* notification)
{
    // HbCommandEnumContents puts the error code into this field when an enumeration fails and 0
    // when it starts, finishes or is aborted, so its errors already end here.
    if (notification->GetDetailInfo() != 0)
        return;
    // Errors and aborts carry an empty path, which no database view holds: they end here too.
    const XpSharedPtr<HbDatabaseView> view = databaseView();
    if (!view || !view->IsCTPVisible(notification->GetDetailInfoCTP()))
        return;
    switch (notification->GetState())
    {
    case CNStateStarted:
        onEnumStart(notification);
        notifyInternal(notifyEnumerationStarted);
        break;
    case CNStateInProgress:
        onEnumProgress(notification);
        break;
    // The items go into the view before the end is announced, so a listener that reacts to the
    // notice finds them there.
    case CNStateFinished:
        onEnumFinish(notification);
        notifyInternal(notifyEnumerationEnded);
        break;
    case CNStateError:
        onEnumError(notification);
        notifyInternal(notifyEnumerationEnded);
        break;
    case CNStateAborted:
        onEnumAborted(notification);
        notifyInternal(notifyEnumerationEnded);
        break;
    default:
        break;
    }
}

// The view stays as it is at the start; the new items go in together in onEnumFinish, once the
// children are known.
void HbBrowser::onEnumStart(HbContentsNotification*)
{
}

void HbBrowser::onEnumProgress(HbContentsNotification*)
{
}

void HbBrowser::onEnumError(HbContentsNotification*)
{
}

void HbBrowser::onEnumAborted(HbContentsNotification*)
{
}

void HbBrowser::onProgress(HbContentsNotification*)
{
}

// Adds the enumerated children and then their parent. m_lock is taken before the view's lock, as
// in enumerateAllContents; code that took them the other way round could deadlock with this.
void HbBrowser::onEnumFinish(HbContentsNotification* notification)
{
    XpSingleLock lock(&m_lock);
    const XpSharedPtr<HbUIView> view = GetContentsView();
    if (!view)
        return;
    HbUIViewLock viewLock(*view);
    if (const XpSharedPtr<HbContentsVector> children = notification->GetChildren())
    {
        for (const XpSharedPtr<HbContents>& item : *children)
            insertOnce(*view, item);
    }
    if (const XpSharedPtr<HbContents> parent = notification->GetParent())
        insertOnce(*view, parent);
}

// The caller must hold m_lock, since m_insertedPaths is read and changed here.
void HbBrowser::insertOnce(HbUIView& view, const XpSharedPtr<HbContents>& item)
{
    if (!item)
        return;
    // The map serves as a set of paths, so its values stay empty. For a path already present
    // emplace reports false: an item recorded by enumerateAllContents and then brought again by a
    // finished enumeration is not inserted a second time.
    if (m_insertedPaths.emplace(item->GetCTP(), XpSharedPtr<HbContents>()).second)
        view.InsertContents(item);
}

void HbBrowser::onUpdate(HbContentsNotification* notification)
{
    const XpSharedPtr<HbUIView> view = GetContentsView();
    if (!view)
        return;
    const long detail = notification->GetDetailInfo();
    if (detail == hbDetailVersionThumbnail)
    {
        // A version thumbnail just asks for a redraw: the style is not told and no notice is
        // posted.
        view->SetForceRedrawFlag(true);
        return;
    }
    const bool rotated = detail == hbDetailRotated;
    // The database posts a change of one item with an empty vector beside it: that item is the one to
    // refresh, or a turned file would keep no thumbnail and a new rating would reach no listener.
    if (const XpSharedPtr<HbContentsVector> children = notification->GetChildren();
        children && !children->empty())
    {
        // One lock covers fetching the style and the whole loop over the items.
        HbUIViewLock viewLock(*view);
        if (HbUIStyle* style = view->GetCurrentStyle())
        {
            for (const XpSharedPtr<HbContents>& item : *children)
                style->OnUpdateContents(item, rotated);
        }
        // Set whatever OnUpdateContents answered, and even without a current style. The
        // single-item path below redraws only if the style says so.
        view->SetForceRedrawFlag(true);
        return;
    }
    {
        // The block ends the view lock before the notice below is posted.
        HbUIViewLock viewLock(*view);
        HbUIStyle* style = view->GetCurrentStyle();
        // The parent field holds the changed item itself here: the read commands post their item
        // in that place, without children.
        if (style != nullptr && style->OnUpdateContents(notification->GetParent(), rotated))
            view->SetForceRedrawFlag(true);
    }
    if (rotated)
        notifyInternal(notifyContentsChanged);
}

void HbBrowser::onDelete(HbContentsNotification* notification)
{
    // Held throughout so that the recorded paths and the view change together: no insertion from
    // onEnumFinish can fall between erasing a path and removing its item.
    XpSingleLock lock(&m_lock);
    const XpSharedPtr<HbUIView> view = GetContentsView();
    if (notification->GetState() != CNStateDone || !view)
        return;
    if (notification->GetDetailInfo() == hbDetailAllCleared)
    {
        // The paths must be forgotten along with the items, or insertOnce would refuse the same
        // items if they came back later. The single removals below erase theirs for the same
        // reason.
        m_insertedPaths.clear();
        view->SetContentsSet(XpSharedPtr<HbContentsVector>(new HbContentsVector));
    }
    else
    {
        // The removals share one batch for selection and contents count. The handle has to reach
        // EndBatchProcess, so no early return may be put between the two calls.
        batchProcessHandle* batch =
            view->BeginBatchProcess(true, hbUIViewBatchSelection | hbUIViewBatchContentsCount);
        if (const XpSharedPtr<HbContentsVector> children = notification->GetChildren())
        {
            for (const XpSharedPtr<HbContents>& item : *children)
            {
                if (!item)
                    continue;
                m_insertedPaths.erase(item->GetCTP());
                view->RemoveContents(item);
            }
        }
        view->EndBatchProcess(batch);
    }
    notifyInternal(notifyContentsChanged);
}

// Framework notifications --------------------------------------------------------------------------

void HbBrowser::Update(XpSharedPtr<XfNotification> notification)
{
    // The target must be this very object; the cast makes the comparison one between XfObject
    // addresses.
    if (!notification || notification->GetTarget().get() != static_cast<XfObject*>(this))
        return;
    if (!isPassedToUserInterface(notification->GetId()))
        return;
    PostNotification(notification);
    notification->Apply(true);
}

void HbBrowser::notifyInternal(long code)
{
    // Empty once the last owner let go: nobody could be told about this browser any more.
    const XpSharedPtr<XfObject> self(GfObject::getSharedPtr(this));
    if (!self)
        return;
    const XpSharedPtr<XfObject> sender(new XfPointer(this, false));
    XfPostNotify(XpSharedPtr<XfNotification>(
        new XfNotificationInternal(self, sender, code, XpSharedPtr<XfObject>(), false, true)));
}

// Set-up -------------------------------------------------------------------------------------------

void HbBrowser::SetContentsView(XpSharedPtr<HbUIView> view)
{
    {
        std::lock_guard<std::mutex> hold(m_viewsLock);
        m_contentsView = view;
    }
    // Called after m_viewsLock is released. std::mutex is not recursive, so a view that asked for
    // GetContentsView from within SetBrowser would otherwise block itself.
    if (view)
        view->SetBrowser(GfObject::getSharedPtr(this));
}

void HbBrowser::SetFolderView(XpSharedPtr<HbUIView> view)
{
    {
        std::lock_guard<std::mutex> hold(m_viewsLock);
        m_folderView = view;
    }
    if (view)
        view->SetBrowser(GfObject::getSharedPtr(this));
}

// Hands out a shared copy, so the caller's view stays alive even if another thread replaces it as
// soon as the lock is gone.
XpSharedPtr<HbUIView> HbBrowser::GetContentsView() const
{
    std::lock_guard<std::mutex> hold(m_viewsLock);
    return m_contentsView;
}

XpSharedPtr<HbUIView> HbBrowser::GetFolderView() const
{
    std::lock_guard<std::mutex> hold(m_viewsLock);
    return m_folderView;
}

// enumerateAllContents takes m_lock again, so it has to be a lock that one thread may enter twice.
// A null view is stored as well; the enumeration then returns early and leaves the shown items as
// they are.
long HbBrowser::StartEnumeration(XpSharedPtr<HbDatabaseView> view)
{
    XpSingleLock lock(&m_lock);
    m_databaseView = std::move(view);
    enumerateAllContents();
    return 0;
}

void HbBrowser::RefreshEnumeration()
{
    enumerateAllContents();
}

// Replaces the view's whole set with what the database view shows now. With either view missing,
// nothing is touched, not even the recorded paths.
void HbBrowser::enumerateAllContents()
{
    XpSingleLock lock(&m_lock);
    const XpSharedPtr<HbUIView> view = GetContentsView();
    if (!m_databaseView || !view)
        return;
    // Rebuilt together with the item list: a path left over from the former set would make
    // insertOnce drop an item that the view no longer has.
    m_insertedPaths.clear();

    // The walk runs between LockView and UnlockView. The list is handed over after unlocking, so
    // this method does not hold the database view's lock while it takes the contents view's lock.
    m_databaseView->LockView();
    const XpSharedPtr<HbContentsVector> items(new HbContentsVector(m_databaseView->GetVisibleCTPCount()));
    const XpSharedPtr<HbDatabaseViewIterator> walk = m_databaseView->GetViewIterator();
    while (walk && walk->hasNext())
    {
        const XpSharedPtr<HbContents> item = walk->next();
        // Recorded under the iterator's key. It has to equal the item's GetCTP, because insertOnce
        // and onDelete look paths up by that.
        m_insertedPaths.emplace(walk->key(), XpSharedPtr<HbContents>());
        items->push_back(item);
    }
    m_databaseView->UnlockView();

    HbUIViewLock viewLock(*view);
    // The new set goes in first and is then sorted by the order the current style used last.
    // Without a current style no sort is requested.
    view->SetContentsSet(items);
    if (HbUIStyle* style = view->GetCurrentStyle())
        view->Sort(style->GetLastSortInfo(), nullptr);
}

// Returns a shared copy, so onEnum can go on using the view after m_lock is released, even if
// StartEnumeration replaces it meanwhile.
XpSharedPtr<HbDatabaseView> HbBrowser::databaseView() const
{
    XpSingleLock lock(&m_lock);
    return m_databaseView;
}

// The calling thread must hold no view lock, as the assertion checks here and in Deactivate.
// Without a core nothing is attached.
void HbBrowser::Activate()
{
    XP_ASSERT(HbUIView::LocksHeldOnThisThread() == 0);
    if (HbCore* core = browserCore())
        core->AttachObserver(this);
}

// Runs from StopObserving and again from the destructor, so detaching an observer that is no
// longer attached has to be allowed.
void HbBrowser::Deactivate()
{
    XP_ASSERT(HbUIView::LocksHeldOnThisThread() == 0);
    if (HbCore* core = browserCore())
        core->DetachObserver(this);
}

void HbBrowser::SetCTPExtraData(const CTPExtraData& data)
{
    // The extra data has a lock of its own, so reading or setting it does not wait for an
    // enumeration that holds m_lock.
    std::lock_guard<std::mutex> hold(m_extraDataLock);
    m_ctpExtraData = data;
}

HbBrowser::CTPExtraData HbBrowser::GetCTPExtraData() const
{
    std::lock_guard<std::mutex> hold(m_extraDataLock);
    return m_ctpExtraData;
}

// Focus --------------------------------------------------------------------------------------------

void HbBrowser::SetFocusedView(XpSharedPtr<HbUIView> view)
{
    // Copies taken under the lock, so that SetFocus can be called on both views after it is
    // released.
    XpSharedPtr<HbUIView> contents;
    XpSharedPtr<HbUIView> folder;
    {
        std::lock_guard<std::mutex> hold(m_viewsLock);
        contents = m_contentsView;
        folder = m_folderView;
        // A view that is neither the contents view nor the folder view counts like null:
        // m_focusedView is emptied and both views lose the focus.
        const bool own = view && (view == contents || view == folder);
        m_focusedView = own ? view : XpSharedPtr<HbUIView>();
    }
    if (contents)
        contents->SetFocus(view && view == contents);
    if (folder)
        folder->SetFocus(view && view == folder);
}

// Turns a plain pointer into the owning one by comparing it with the two views. An unknown pointer
// stays null and so clears the focus. The lock ends with the inner block because the overload
// called last takes it again.
void HbBrowser::SetFocusedView(HbUIView* view)
{
    XpSharedPtr<HbUIView> own;
    if (view != nullptr)
    {
        std::lock_guard<std::mutex> hold(m_viewsLock);
        if (view == m_contentsView.get())
            own = m_contentsView;
        else if (view == m_folderView.get())
            own = m_folderView;
    }
    SetFocusedView(own);
}

XpSharedPtr<HbUIView> HbBrowser::GetFocusedView() const
{
    std::lock_guard<std::mutex> hold(m_viewsLock);
    // m_focusedView does not keep its view alive. Once that view is gone, or when none was set,
    // the contents view answers instead, and that may be null.
    if (XpSharedPtr<HbUIView> focused = m_focusedView.lock())
        return focused;
    return m_contentsView;
}

// Forwarding to the contents view ------------------------------------------------------------------

long HbBrowser::GetContentsStyleType() const
{
    const XpSharedPtr<HbUIView> view = GetContentsView();
    // 0 stands for a missing view as well as for a view without a current style.
    if (!view || view->GetCurrentStyle() == nullptr)
        return 0;
    return long(view->GetCurrentStyleType());
}

long HbBrowser::GetContentsArrangerType() const
{
    const XpSharedPtr<HbUIView> view = GetContentsView();
    HbUIStyle* style = view ? view->GetCurrentStyle() : nullptr;
    return style != nullptr ? long(style->GetCurrentArrangerType()) : 0;
}

bool HbBrowser::HasSelectedUIObject() const
{
    const XpSharedPtr<HbUIView> view = GetContentsView();
    return view ? view->HasSelectedUIObject() : false;
}

long HbBrowser::GetSelectedContentsCount() const
{
    const XpSharedPtr<HbUIView> view = GetContentsView();
    return view ? long(view->GetSelectedContentsCount()) : 0;
}

bool HbBrowser::GetSelectedContents(std::vector<XpSharedPtr<HbUIObject>>& out) const
{
    const XpSharedPtr<HbUIView> view = GetContentsView();
    return view ? view->GetSelectedContents(out) : false;
}

long HbBrowser::GetAllContents(HbContentsVector& out, bool flag, bool includeFiltered, HbContents* find) const
{
    const XpSharedPtr<HbUIView> view = GetContentsView();
    // -1 means that there is no contents view; GetAllContentsCount answers the same way, while
    // GetSelectedContentsCount gives 0 in that case.
    return view ? view->GetAllContents(out, flag, includeFiltered, find) : -1;
}

bool HbBrowser::GetAllContents(std::vector<XpSharedPtr<HbUIObject>>& out, bool all) const
{
    const XpSharedPtr<HbUIView> view = GetContentsView();
    return view ? view->GetAllContents(out, all) : false;
}

long HbBrowser::GetAllContentsCount(bool flag, bool includeFiltered) const
{
    const XpSharedPtr<HbUIView> view = GetContentsView();
    return view ? view->GetAllContentsCount(flag, includeFiltered) : -1;
}

void HbBrowser::SelectAll(hbUISelectionMode mode)
{
    if (const XpSharedPtr<HbUIView> view = GetContentsView())
        view->SelectAll(mode);
}

void HbBrowser::SelectContentsInGroupIncludeSelectedContents(hbUISelectionMode mode)
{
    if (const XpSharedPtr<HbUIView> view = GetContentsView())
        view->SelectContentsInGroupIncludeSelectedContents(mode);
}

void HbBrowser::SelectContents(XpSharedPtr<HbUIObjectContents> object, bool select, bool ensureVisible)
{
    if (const XpSharedPtr<HbUIView> view = GetContentsView())
        view->SelectContents(std::move(object), select, ensureVisible);
}

// The ID comes from the path's data, not from its components: with selectedId set to "42", the
// object with contents ID 42 is selected. atol gives 0 for text that does not start with a number,
// and that 0 is passed on as an ID.
void HbBrowser::selectContents(const HbCTP& path)
{
    const XpStringT<char> id = path.GetData("selectedId");
    if (id.IsEmpty())
        return;
    if (const XpSharedPtr<HbUIView> view = GetContentsView())
        view->SelectUIObjectByContentsID(atol(id.GetBuffer()), true, true);
}

void HbBrowser::SetContentsViewZoomRatio(double ratio)
{
    if (const XpSharedPtr<HbUIView> view = GetContentsView())
        view->SetZoomRatio(ratio);
}

double HbBrowser::GetContentsViewZoomRatio() const
{
    const XpSharedPtr<HbUIView> view = GetContentsView();
    return view ? view->GetZoomRatio() : 1.0;
}

// Selection ----------------------------------------------------------------------------------------

bool HbBrowser::GetSelectedContents(HbContentsVector& out) const
{
    std::vector<XpSharedPtr<HbUIObject>> selected;
    if (!GetSelectedContents(selected))
        return false;
    // Several objects may stand for one item, so items are told apart by address: objects for A, B
    // and A again append A, B. The first appearance sets the order. Earlier entries of out stay,
    // and true is returned even if nothing was added.
    std::unordered_set<const HbContents*> appended;
    for (const XpSharedPtr<HbUIObject>& object : selected)
    {
        const auto* contents = dynamic_cast<const HbUIObjectContents*>(object.get());
        if (contents == nullptr || !contents->GetContents())
            continue;
        if (appended.insert(contents->GetContents().get()).second)
            out.push_back(contents->GetContents());
    }
    return true;
}

namespace
{
// The cast gives an empty pointer for an object of another kind, which is skipped. Entries already
// in out are kept.
void appendContentsObjects(const std::vector<XpSharedPtr<HbUIObject>>& objects,
                           std::vector<XpSharedPtr<HbUIObjectContents>>& out)
{
    for (const XpSharedPtr<HbUIObject>& object : objects)
    {
        if (const auto contents = xpshared_dynamic_cast<HbUIObjectContents>(object))
            out.push_back(contents);
    }
}
} // namespace

// Unlike the HbContentsVector overload, this one keeps duplicates: two selected objects for the
// same item both come out.
bool HbBrowser::GetSelectedContents(std::vector<XpSharedPtr<HbUIObjectContents>>& out) const
{
    std::vector<XpSharedPtr<HbUIObject>> selected;
    if (!GetSelectedContents(selected))
        return false;
    appendContentsObjects(selected, out);
    return true;
}

bool HbBrowser::GetAllContents(std::vector<XpSharedPtr<HbUIObjectContents>>& out, bool all) const
{
    // The element type picks the overload that asks the view. With HbUIObjectContents here the
    // method would call itself.
    std::vector<XpSharedPtr<HbUIObject>> objects;
    if (!GetAllContents(objects, all))
        return false;
    appendContentsObjects(objects, out);
    return true;
}

// Style string -------------------------------------------------------------------------------------

bool HbBrowser::ProceedStyleString(const XpStringT<char>& style)
{
    const XpSharedPtr<HbUIView> view = GetContentsView();
    if (!view)
        return false;
    std::vector<long> numbers;
    HbUIStyle::parseStyleString(style, numbers);
    // At least two numbers are needed and the first must be the grid type: {2, 5} passes, while
    // {2} and {1, 5} are refused.
    if (numbers.size() < 2 || numbers[0] != kGridStyleType)
        return false;
    // The grid must already be the current style; a string for it does not switch the view over.
    HbUIStyle* current = view->GetCurrentStyle();
    if (current == nullptr || long(current->GetStyleType()) != kGridStyleType)
        return false;
    // The style judges the numbers itself; the browser's answer is only whether it was handed them.
    current->SetStyleString(style);
    return true;
}

// Decode thread ------------------------------------------------------------------------------------

void HbBrowser::SuspendDecodeThread()
{
    // Suspend(true) first takes the execution lock, which the worker holds while a command runs,
    // so a running command has ended when this returns. Commands can still be queued while the
    // gate is closed.
    if (HbCore* core = browserCore())
        core->GetCommandScheduler()->Suspend(true);
}

void HbBrowser::ResumeDecodeThread()
{
    // Opens the gate again; a command that the worker had already taken from the queue and held
    // there runs first.
    if (HbCore* core = browserCore())
        core->GetCommandScheduler()->Resume();
}
