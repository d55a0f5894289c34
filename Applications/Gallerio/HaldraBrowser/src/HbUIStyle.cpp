/*
 * Common base of the view styles: it keeps the object trees, the focus and the anchor, and has the
 * arranger lay out and draw the objects. Arrange lays out the objects, then rebuilds the list of
 * visible contents, and from that list queues the thumbnail and large-image reads. Move brings
 * objects to their destinations and leaves a note for the next Draw. The shared state is guarded
 * by m_lock, and since public methods call each other while holding it, the lock has to allow
 * re-entry by the same thread. Layout, moving and drawing do nothing until the style is marked
 * valid.
 */
#include "HbUIStyle.h"

#include <cstdlib>

#include "HbApplication.h"
#include "HbCommand.h"
#include "HbCore.h"
#include "HbDatabaseAccessor.h"
#include "HbUIObjectContents.h"
#include "HbUIObjectVisitor.h"
#include "XpTiffTagManager.h"

namespace
{

// Smaller thumbnails are served by the thumbnail reads alone.
constexpr long kThumbnailSide = 160;
// The selection mode's bits that choose the change; the others are for the group operations.
constexpr long kSelectionChangeMask = 0xFF;

// Null when there is no application or it has no core, so callers check before use.
HbCore* browserCore()
{
    HbApplication* application = HbGetApplication();
    return application != nullptr ? application->GetBrowserCore() : nullptr;
}

// The item an object shows; empty for anything but a contents object.
XpSharedPtr<HbContents> itemOf(const XpSharedPtr<HbUIObject>& object)
{
    // The cast of a null pointer is null, so a null object gives an empty item as well.
    const auto* contents = dynamic_cast<const HbUIObjectContents*>(object.get());
    return contents != nullptr ? contents->GetContents() : XpSharedPtr<HbContents>();
}

bool hasVersionList(const HbContents& item)
{
    return static_cast<bool>(item.GetReadOnlyPicVersionMgr());
}

// A version index the reads understand for an object that shows the item's current version.
long resolvedVersion(const HbContents& item, long version)
{
    if (version >= 0)
        return version;
    // All ones means the current version is not known; version 0 is read then.
    const unsigned long current = item.GetVersionCurrent();
    return current == ~0UL ? 0 : static_cast<long>(current);
}

bool isReadable(long state)
{
    // Both states mean a read has no prospect, so callers queue nothing for them.
    return state != ThumbnailUnreadable && state != ThumbnailFileMissing;
}

// The item's large image is missing or not of the wanted size.
bool needsLargeImage(HbContents& item, const XpSizeTemplate<long>& wanted)
{
    const XpSharedPtr<XpPixmapBase> large = item.GetLargeImage();
    return !large || large->Width() != wanted.w || large->Height() != wanted.h;
}

struct VersionNode
{
    XpSharedPtr<HbContents> item;
    long version;
};

} // namespace

// Until the first Sort, GetLastSortInfo reports an order by the DateTimeOriginal tag.
HbUIStyle::HbUIStyle() : m_lastSortInfo(XpTiffTagManager::tagDateTimeOriginal, true)
{
}

HbUIStyle::~HbUIStyle() = default;

void HbUIStyle::Activate(bool active)
{
    XpSingleLock lock(&m_lock);
    if (m_arranger != nullptr)
        m_arranger->Activate(active);
    // Set for activation and deactivation alike, and kept until TakeFilterUpdate collects it.
    m_needFilterUpdate = true;
}

void HbUIStyle::Deactivate()
{
}

// Clears the valid flag and lets go of all five trees under one lock, so no other thread finds a
// valid style without its trees. Focus and anchor are weak references and need no reset: they
// lapse when the last owner drops the object.
void HbUIStyle::Uninitialize()
{
    XpSingleLock lock(&m_lock);
    m_valid = false;
    m_rootForContents.reset();
    m_root.reset();
    m_visibleRootForContents.reset();
    m_visibleRoot.reset();
    m_selectableRoot.reset();
}

bool HbUIStyle::IsValid() const
{
    XpSingleLock lock(&m_lock);
    return m_valid;
}

hbUIArrangerType HbUIStyle::GetCurrentArrangerType() const
{
    XpSingleLock lock(&m_lock);
    return m_arranger != nullptr ? m_arranger->GetArrangerType() : static_cast<hbUIArrangerType>(0);
}

bool HbUIStyle::Arrange(const XpRectTemplate<long>& clientWithoutScrollBars,
                        const XpRectTemplate<long>& clientWithScrollBars, XpRectTemplate<long>& canvas,
                        XpRectTemplate<long>& visible, HbUIExtraInfo* extra)
{
    XpSingleLock lock(&m_lock);
    if (!m_valid || m_arranger == nullptr)
        return false;
    const bool filtered = checkNeedFilterUpdate();
    m_arranger->Arrange(clientWithoutScrollBars, clientWithScrollBars, canvas, visible, extra);
    // Must follow the arranger's layout, because the visible list is chosen by the destination
    // rectangles and the visible size that the layout sets.
    UpdateVisibleRoot();
    return filtered;
}

bool HbUIStyle::ChangeVisibleRect(const XpRectTemplate<long>& rect)
{
    XpSingleLock lock(&m_lock);
    // An unchanged rectangle returns false without reaching the arranger.
    if (!m_valid || m_arranger == nullptr || rect == m_arranger->GetVisibleRect())
        return false;
    return m_arranger->ChangeVisibleRect(rect);
}

bool HbUIStyle::TimerProcedure(long tick)
{
    XpSingleLock lock(&m_lock);
    if (!m_valid || m_arranger == nullptr)
        return false;
    return m_arranger->TimerProcedure(tick);
}

XpPointTemplate<long> HbUIStyle::GetOffsetForEnsureVisible(HbUIObject* object)
{
    XpSingleLock lock(&m_lock);
    if (!m_valid || m_arranger == nullptr || object == nullptr)
        return XpPointTemplate<long>(0, 0);
    XpRectTemplate<long> shown;
    shown.Intersect(object->GetDstRect(), m_arranger->GetValidRect());
    // If the part inside the valid rectangle is the whole object, it is already in full view and
    // no scrolling is needed. Only otherwise does the arranger work out an offset.
    if (shown == object->GetDstRect())
        return XpPointTemplate<long>(0, 0);
    return m_arranger->GetOffsetForEnsureVisible(object);
}

XpRectTemplate<long> HbUIStyle::GetVisibleRect() const
{
    XpSingleLock lock(&m_lock);
    return m_arranger != nullptr ? m_arranger->GetVisibleRect() : XpRectTemplate<long>();
}

bool HbUIStyle::Move()
{
    XpSingleLock lock(&m_lock);
    if (!m_valid || !m_root)
        return false;
    HbUIMoveVisitor visitor;
    m_root->Accepct(visitor);
    // Kept for Draw, which passes 0 instead of 1 to the arranger after a fast move.
    m_fastMoved = visitor.IsFastMoved();
    return visitor.IsMoved();
}

void HbUIStyle::Draw(HbUIScreen& screen)
{
    XpSingleLock lock(&m_lock);
    if (!m_valid || m_arranger == nullptr)
        return;
    // Drawing uses screen coordinates: the size of the visible rectangle, but with its corner at
    // (0, 0).
    const XpRectTemplate<long> rect(XpPointTemplate<long>(0, 0), m_arranger->GetVisibleRect().Size());
    m_arranger->Draw(screen, rect, m_fastMoved ? 0 : 1);
}

// Only remembers the order for GetLastSortInfo; no object changes place here.
void HbUIStyle::Sort(const HbUISortInfo& info, const HbUISortInfo*)
{
    XpSingleLock lock(&m_lock);
    m_lastSortInfo = info;
}

HbUISortInfo HbUIStyle::GetLastSortInfo() const
{
    XpSingleLock lock(&m_lock);
    return m_lastSortInfo;
}

hbUIDrawContentsMode HbUIStyle::GetCurrentDrawContentsMode() const
{
    XpSingleLock lock(&m_lock);
    return m_arranger != nullptr ? m_arranger->getDrawContentsMode() : static_cast<hbUIDrawContentsMode>(0);
}

double HbUIStyle::GetZoomRatio() const
{
    // The ratio is atomic and is read without m_lock. The relaxed order promises nothing about
    // other fields, so it must not be used to signal that they have changed.
    return m_zoomRatio.load(std::memory_order_relaxed);
}

void HbUIStyle::SetZoomRatio(double ratio)
{
    m_zoomRatio.store(ratio, std::memory_order_relaxed);
}

long HbUIStyle::ModifyFeatureFlags(long flags)
{
    XpSingleLock lock(&m_lock);
    // Without an arranger the flags come back unchanged.
    return m_arranger != nullptr ? m_arranger->ModifyFeatureFlags(flags) : flags;
}

// The getters lock because Initialize and Uninitialize replace the pointers, and a pointer object must
// not be copied while another thread assigns it.
XpSharedPtr<HbUIObjectComposite> HbUIStyle::GetRoot() const
{
    XpSingleLock lock(&m_lock);
    return m_root;
}

XpSharedPtr<HbUIObjectComposite> HbUIStyle::GetRootForContents() const
{
    XpSingleLock lock(&m_lock);
    return m_rootForContents;
}

XpSharedPtr<HbUIObjectComposite> HbUIStyle::GetVisibleRoot() const
{
    XpSingleLock lock(&m_lock);
    return m_visibleRoot;
}

XpSharedPtr<HbUIObjectComposite> HbUIStyle::GetVisibleRootForContents() const
{
    XpSingleLock lock(&m_lock);
    return m_visibleRootForContents;
}

XpSharedPtr<HbUIObjectComposite> HbUIStyle::GetSelectableRoot() const
{
    XpSingleLock lock(&m_lock);
    return m_selectableRoot;
}

void HbUIStyle::InsertUIObject(XpSharedPtr<HbContents>)
{
}

bool HbUIStyle::RemoveUIObject(XpSharedPtr<HbContents>)
{
    return false;
}

// Rebuilds the visible list first, since CreateThumbnailTrigger takes the objects to read from it.
void HbUIStyle::UpdateVisibleRoot()
{
    XpSingleLock lock(&m_lock);
    const XpRectTemplate<long> visible = GetVisibleRect();
    internalUpdateVisibleRoot(XpRectTemplate<long>(XpPointTemplate<long>(0, 0), visible.Size()));
    CreateThumbnailTrigger();
}

// Appends the items to the list and returns the index of the first match for the wanted item, or
// -1 when there is none or none was asked for. An object left out by the filter cannot be found
// unless filtered ones are included.
long HbUIStyle::GetAllContents(HbContentsVector& out, bool, bool includeFiltered, HbContents* find)
{
    XpSingleLock lock(&m_lock);
    long found = -1;
    if (!m_rootForContents)
        return found;
    for (long i = 0; i < m_rootForContents->GetUIObjectCount(); ++i)
    {
        const XpSharedPtr<HbUIObject> object = m_rootForContents->GetUIObject(i);
        if (!object || (!includeFiltered && !object->IsFilteredVisible()))
            continue;
        const XpSharedPtr<HbContents> item = itemOf(object);
        // The index counts entries already in the list: if it came in with 3 and the second object
        // added matches, the result is 4.
        if (find != nullptr && item.get() == find && found < 0)
            found = static_cast<long>(out.size());
        // An object that is not a contents object adds an empty pointer, so callers have to check
        // the entries.
        out.push_back(item);
    }
    return found;
}

long HbUIStyle::GetAllContentsCount(bool, bool includeFiltered) const
{
    XpSingleLock lock(&m_lock);
    if (!m_rootForContents)
        return 0;
    if (includeFiltered)
        return m_rootForContents->GetUIObjectCount();
    long count = 0;
    for (long i = 0; i < m_rootForContents->GetUIObjectCount(); ++i)
    {
        const XpSharedPtr<HbUIObject> object = m_rootForContents->GetUIObject(i);
        if (object && object->IsFilteredVisible())
            ++count;
    }
    return count;
}

bool HbUIStyle::HasVisibleUIObject(bool) const
{
    XpSingleLock lock(&m_lock);
    if (!m_rootForContents)
        return false;
    for (long i = 0; i < m_rootForContents->GetUIObjectCount(); ++i)
    {
        const XpSharedPtr<HbUIObject> object = m_rootForContents->GetUIObject(i);
        if (object && object->IsFilteredVisible())
            return true;
    }
    return false;
}

void HbUIStyle::SelectAll(hbUISelectionMode mode)
{
    XpSingleLock lock(&m_lock);
    if (!m_rootForContents)
        return;
    // Keeps the low byte only: a mode of 0x103 is handled as 0x03.
    const long change = static_cast<long>(mode) & kSelectionChangeMask;
    for (long i = 0; i < m_rootForContents->GetUIObjectCount(); ++i)
    {
        const XpSharedPtr<HbUIObject> object = m_rootForContents->GetUIObject(i);
        if (!object)
            continue;
        // Objects hidden by the filter are deselected whatever the mode, so the selection cannot
        // contain something the user does not see.
        if (!object->IsFilteredVisible())
        {
            object->Select(false);
            continue;
        }
        switch (change)
        {
        case hbUISelectionDeselect: object->Select(false); break;
        case hbUISelectionSelect: object->Select(true); break;
        case hbUISelectionToggle: object->ToggleSelection(); break;
        default: break;
        }
    }
}

HbUIObject* HbUIStyle::SelectUIObjectByCTP(const HbCTP&)
{
    return nullptr;
}

bool HbUIStyle::SelectUIObjectByRelativePos(long)
{
    return false;
}

bool HbUIStyle::SelectUIObjectByIndex(long)
{
    return false;
}

// Queues whatever read the item still needs for each visible object that shows it. The result
// tells whether such an object exists, not whether a read was queued.
bool HbUIStyle::OnUpdateContents(XpSharedPtr<HbContents> item, bool force)
{
    if (!item)
        return false;
    XpSingleLock lock(&m_lock);
    HbCore* core = browserCore();
    HbDatabaseAccessor* accessor = core != nullptr ? core->GetGlobalDatabaseAccessor() : nullptr;
    bool found = false;
    if (m_visibleRootForContents)
    {
        const XpSizeTemplate<long> wanted = updateLargeImageSize();
        const bool wantLarge = wanted.w > kThumbnailSide || wanted.h > kThumbnailSide;
        // The loop goes on after a match, because several objects can show different versions of
        // one item.
        for (long i = 0; i < m_visibleRootForContents->GetUIObjectCount(); ++i)
        {
            const XpSharedPtr<HbUIObject> object = m_visibleRootForContents->GetUIObject(i);
            if (!object || itemOf(object).get() != item.get())
                continue;
            if (core != nullptr)
                core->GetCommandScheduler()->Suspend(false);
            // Every test and the read name the version this object shows, so an object of a version
            // other than the current one gets its own thumbnail back.
            const long version = object->GetVersion();
            // Zero means there is nothing to read. A missing thumbnail comes first; a large image
            // is considered only once the thumbnail is there.
            HbCommand::Type read = 0;
            if (!item->GetThumbnail(version))
            {
                // A file known to be missing or unreadable is not queued again, which would only
                // repeat the failure.
                if (isReadable(item->GetThumbnailState(version)))
                    read = hasVersionList(*item) ? HbCommand::ReadVersionThumbnail : HbCommand::ReadThumbnail;
            }
            else if (wantLarge && (!item->IsFineThumbnail() || needsLargeImage(*item, wanted)))
            {
                read = HbCommand::ReadLargeImage;
            }
            // Objects that show the current version carry a negative number, which is turned into
            // a real index for the read.
            if (read != 0 && accessor != nullptr)
                accessor->EnumContentsProperty(item, read, true, force, resolvedVersion(*item, version));
            found = true;
        }
    }
    if (core != nullptr)
    {
        core->GetCommandQueue()->HurryUpByType(HbCommand::ReadThumbnail);
        if (found)
            core->GetCommandScheduler()->Resume();
    }
    return found;
}

XpSharedPtr<HbUIObjectComposite> HbUIStyle::GetGroupsIncludeSelectedContents()
{
    return XpSharedPtr<HbUIObjectComposite>();
}

// Moves the focus to the object, and with reset first clears the old focus and anchor. An empty
// object leaves neither focus nor anchor.
XpSharedPtr<HbUIObject> HbUIStyle::SetFocusedUIObject(XpSharedPtr<HbUIObject> object, bool reset)
{
    XpSingleLock lock(&m_lock);
    if (reset)
    {
        if (m_selectableRoot)
        {
            // Takes the focus flag from the direct children of the selectable tree, not just from
            // the object in m_focused.
            for (long i = 0; i < m_selectableRoot->GetUIObjectCount(); ++i)
            {
                if (const XpSharedPtr<HbUIObject> child = m_selectableRoot->GetUIObject(i))
                    child->ModifyFlags(0, hbUIObjectFocused, 0);
            }
        }
        m_focused = XpSharedPtr<HbUIObject>();
        m_anchor = XpSharedPtr<HbUIObject>();
    }
    if (!object)
    {
        m_focused = XpSharedPtr<HbUIObject>();
        m_anchor = XpSharedPtr<HbUIObject>();
        return XpSharedPtr<HbUIObject>();
    }
    // The anchor is set only when there is none, so it stays while the focus moves: after A and
    // then B, the anchor is A and the focus is B. With reset, B becomes both.
    if (m_anchor.expired())
        m_anchor = object;
    // The old flag is cleared before the new one is set. In the other order, focusing the same
    // object again would leave it without the flag.
    if (const XpSharedPtr<HbUIObject> previous = m_focused.lock())
        previous->ModifyFlags(0, hbUIObjectFocused, 0);
    m_focused = object;
    object->ModifyFlags(hbUIObjectFocused, 0, 0);
    return object;
}

XpSharedPtr<HbUIObject> HbUIStyle::SetFocusedUIObject(HbUIObject* object, bool reset)
{
    XpSingleLock lock(&m_lock);
    if (object == nullptr)
        return SetFocusedUIObject(XpSharedPtr<HbUIObject>(), reset);
    // The reset comes before the search, so focus and anchor are gone even when the object is not
    // found.
    if (reset)
        SetFocusedUIObject(XpSharedPtr<HbUIObject>(), true);
    // Looks up the shared pointer that owns the object; one that is not in the selectable tree
    // yields an empty result and does not get the focus.
    const XpSharedPtr<HbUIObject> found = findUIObject(m_selectableRoot, object);
    if (!found)
        return found;
    return SetFocusedUIObject(found, false);
}

void HbUIStyle::SetBrowser(XpSharedPtr<HbBrowser> browser)
{
    XpSingleLock lock(&m_lock);
    m_browser = browser;
}

XpSharedPtr<HbBrowser> HbUIStyle::GetBrowser() const
{
    XpSingleLock lock(&m_lock);
    // The style does not keep the browser alive; the result is empty once the browser is gone.
    return m_browser.lock();
}

XpSharedPtr<HbUIObject> HbUIStyle::GetFocusedUIObject() const
{
    XpSingleLock lock(&m_lock);
    return m_focused.lock();
}

XpSharedPtr<HbUIObject> HbUIStyle::GetAnchorUIObject() const
{
    XpSingleLock lock(&m_lock);
    return m_anchor.lock();
}

XpSharedPtr<HbUIObject> HbUIStyle::SetAnchorUIObject(XpSharedPtr<HbUIObject> object)
{
    XpSingleLock lock(&m_lock);
    m_anchor = object;
    return object;
}

XpSharedPtr<HbUIObject> HbUIStyle::SetAnchorUIObject(HbUIObject* object)
{
    XpSingleLock lock(&m_lock);
    if (object == nullptr)
    {
        m_anchor = XpSharedPtr<HbUIObject>();
        return XpSharedPtr<HbUIObject>();
    }
    const XpSharedPtr<HbUIObject> found = findUIObject(m_selectableRoot, object);
    // An object that is not in the selectable tree leaves the anchor as it was, while a null
    // pointer above clears it.
    if (found)
        m_anchor = found;
    return found;
}

XpSharedPtr<HbUIObject> HbUIStyle::FindUIObject(XpSharedPtr<HbUIObjectComposite> composite, HbUIObject* object)
{
    XpSingleLock lock(&m_lock);
    return findUIObject(composite, object);
}

// Sorts the visible items into reads for versions, thumbnails and large images, each split into on
// screen and off screen, and then queues them with everything on screen first. The items are
// gathered as shared pointers, so they stay alive until their read is queued.
void HbUIStyle::CreateThumbnailTrigger()
{
    XpSingleLock lock(&m_lock);
    if (!m_visibleRootForContents)
        return;
    // Runs before the arranger check, so the pixmap keeper gets its size even when there is no
    // arranger.
    const XpSizeTemplate<long> wanted = updateLargeImageSize();
    if (m_arranger == nullptr)
        return;
    const bool wantLarge = wanted.w > kThumbnailSide || wanted.h > kThumbnailSide;
    const XpRectTemplate<long> screen(XpPointTemplate<long>(0, 0), m_arranger->GetVisibleRect().Size());

    std::vector<VersionNode> versionsOn, versionsOff;
    HbContentsVector thumbnailsOn, thumbnailsOff, largeOn, largeOff;
    const auto pushVersion = [](std::vector<VersionNode>& list, const XpSharedPtr<HbContents>& item, long version)
    {
        // Versions with a negative thumbnail state are left out.
        if (item->GetThumbnailState(version) >= 0)
            list.push_back(VersionNode{item, version});
    };
    for (long i = 0; i < m_visibleRootForContents->GetUIObjectCount(); ++i)
    {
        const XpSharedPtr<HbUIObject> object = m_visibleRootForContents->GetUIObject(i);
        const XpSharedPtr<HbContents> item = itemOf(object);
        if (!item)
            continue;
        const bool onScreen = XpRectTemplate<long>::IsIntersected(object->GetDstRect(), screen);
        if (hasVersionList(*item))
        {
            // An object at version -1 stands for the whole item, so all versions are queued, and
            // only the current one counts as on screen. With 3 versions, current 1 and the object
            // on screen, version 1 goes to versionsOn, and 0 and 2 go to versionsOff.
            if (object->GetVersion() == -1)
            {
                const unsigned long count = item->GetVersionCount();
                const unsigned long current = item->GetVersionCurrent();
                // An unknown count reads as all ones: no versions to read yet.
                for (unsigned long v = 0; count != ~0UL && v < count; ++v)
                {
                    pushVersion(onScreen && v == current ? versionsOn : versionsOff, item, static_cast<long>(v));
                }
            }
            else
            {
                pushVersion(onScreen ? versionsOn : versionsOff, item, object->GetVersion());
            }
        }
        else if (!item->GetThumbnail(-1))
        {
            // An item without a thumbnail gets no large-image read in this pass; that follows in a
            // later one, once the thumbnail is there.
            if (isReadable(item->GetThumbnailState(0)))
                (onScreen ? thumbnailsOn : thumbnailsOff).push_back(item);
        }
        else if (wantLarge && (!item->IsFineThumbnail() || needsLargeImage(*item, wanted)))
        {
            (onScreen ? largeOn : largeOff).push_back(item);
        }
    }

    HbCore* core = browserCore();
    HbDatabaseAccessor* accessor = core != nullptr ? core->GetGlobalDatabaseAccessor() : nullptr;
    if (accessor == nullptr)
        return;
    const auto queue = [accessor](const XpSharedPtr<HbContents>& item, HbCommand::Type type, long version)
    { accessor->EnumContentsProperty(item, type, false, false, version); };
    // The order of these loops is the order in which the reads are handed over: on screen before
    // off screen, and within each versions, thumbnails, then large images.
    for (const VersionNode& node : versionsOn)
        queue(node.item, HbCommand::ReadVersionThumbnail, node.version);
    for (const XpSharedPtr<HbContents>& item : thumbnailsOn)
        queue(item, HbCommand::ReadThumbnail, 0);
    for (const XpSharedPtr<HbContents>& item : largeOn)
        queue(item, HbCommand::ReadLargeImage, 0);
    for (const VersionNode& node : versionsOff)
        queue(node.item, HbCommand::ReadVersionThumbnail, node.version);
    // Off-screen thumbnails are handed over last to first, unlike the other lists.
    for (auto it = thumbnailsOff.rbegin(); it != thumbnailsOff.rend(); ++it)
        queue(*it, HbCommand::ReadThumbnail, 0);
    for (const XpSharedPtr<HbContents>& item : largeOff)
        queue(item, HbCommand::ReadLargeImage, 0);
}

bool HbUIStyle::checkNeedFilterUpdate()
{
    return false;
}

// Reads decimal numbers separated by "/" and appends them to the list. "3/7/" gives 3 and 7, while
// the empty field in "3//7" gives a 0 between them. An empty text adds nothing and returns false.
bool HbUIStyle::parseStyleString(const XpStringT<char>& text, std::vector<long>& out)
{
    const std::size_t before = out.size();
    const char* at = text.GetBuffer();
    while (*at != '\0')
    {
        // strtol yields 0 for a field that does not start with a number, so each field adds
        // exactly one entry and later ones keep their position.
        out.push_back(std::strtol(at, nullptr, 10));
        while (*at != '\0' && *at != '/')
            ++at;
        if (*at == '/')
            ++at;
    }
    return out.size() > before;
}

// Searches depth first and returns the shared pointer that the tree holds for the object. The raw
// pointer is only compared, never followed. The composite itself is not a candidate, only what
// lies below it.
XpSharedPtr<HbUIObject> HbUIStyle::findUIObject(const XpSharedPtr<HbUIObjectComposite>& composite,
                                               HbUIObject* object)
{
    if (!composite || object == nullptr)
        return XpSharedPtr<HbUIObject>();
    for (long i = 0; i < composite->GetUIObjectCount(); ++i)
    {
        const XpSharedPtr<HbUIObject> child = composite->GetUIObject(i);
        if (child.get() == object)
            return child;
        if (const auto inner = xpshared_dynamic_cast<HbUIObjectComposite>(child))
        {
            if (XpSharedPtr<HbUIObject> found = findUIObject(inner, object))
                return found;
        }
    }
    return XpSharedPtr<HbUIObject>();
}

void HbUIStyle::internalUpdateVisibleRoot(const XpRectTemplate<long>& rect)
{
    XpSingleLock lock(&m_lock);
    // Emptied before the check below, so that no old entries remain when the contents tree is
    // gone.
    if (m_visibleRootForContents)
        m_visibleRootForContents->RemoveUIObjects();
    if (!m_rootForContents || !m_visibleRootForContents)
        return;
    // This is a reference to the tree's own list, so nothing in the loop may add or remove
    // contents objects.
    const std::vector<XpSharedPtr<HbUIObject>>& objects = m_rootForContents->GetUIObjects();
    for (std::size_t i = 0; i < objects.size(); ++i)
    {
        m_rootForContents->PrefetchAhead(i);
        const XpSharedPtr<HbUIObject>& object = objects[i];
        // The rectangle starts at (0, 0), so destination rectangles are compared in screen
        // coordinates. The visible list shares the objects with the contents tree and makes no
        // copies.
        if (object && object->IsVisible() && XpRectTemplate<long>::IsIntersected(object->GetDstRect(), rect))
            m_visibleRootForContents->AddUIObject(object);
    }
}

void HbUIStyle::SetValid(bool valid)
{
    XpSingleLock lock(&m_lock);
    m_valid = valid;
}

void HbUIStyle::SetRoots(const XpSharedPtr<HbUIObjectComposite>& root, const XpSharedPtr<HbUIObjectComposite>& contents,
                         const XpSharedPtr<HbUIObjectComposite>& visible,
                         const XpSharedPtr<HbUIObjectComposite>& visibleContents,
                         const XpSharedPtr<HbUIObjectComposite>& selectable)
{
    // All five are replaced under one lock, so no method that holds it sees trees from two
    // different sets.
    XpSingleLock lock(&m_lock);
    m_root = root;
    m_rootForContents = contents;
    m_visibleRoot = visible;
    m_visibleRootForContents = visibleContents;
    m_selectableRoot = selectable;
}

// Returns the pending flag and clears it in the same locked step, so each request is reported
// once.
bool HbUIStyle::TakeFilterUpdate()
{
    XpSingleLock lock(&m_lock);
    const bool needed = m_needFilterUpdate;
    m_needFilterUpdate = false;
    return needed;
}

// Works out the size for large images and passes it to the pixmap keeper when it has changed.
// Takes no lock itself; both callers hold m_lock while it reads the arranger.
XpSizeTemplate<long> HbUIStyle::updateLargeImageSize()
{
    XpSizeTemplate<long> wanted(kThumbnailSide, kThumbnailSide);
    if (m_arranger != nullptr)
    {
        const XpSizeTemplate<long> thumbnail = m_arranger->GetThumbnailImageSize();
        // Both sides must reach 160: 320 x 240 is used as it is, but 200 x 150 falls back to 160 x
        // 160, for which the callers want no large image.
        if (thumbnail.w >= kThumbnailSide && thumbnail.h >= kThumbnailSide)
            wanted = thumbnail;
    }
    HbCore* core = browserCore();
    const XpSharedPtr<HbPixmapKeeper> keeper = core != nullptr ? core->GetPixmapKeeper() : XpSharedPtr<HbPixmapKeeper>();
    // A keeper can only have come from a core, so the core needs no second null check inside.
    if (keeper && !(keeper->GetLargeImageSize() == wanted))
    {
        // A large-image read in flight must not see the size change halfway.
        HbCommandScheduler* scheduler = core->GetCommandScheduler();
        scheduler->Suspend(false);
        keeper->SetLargeImageSize(wanted);
        scheduler->Resume();
    }
    return wanted;
}
