/*
 * Decides which browser entries are hidden by setting or clearing a filtered-out flag on them.
 * Change methods store a filter in one of three slots, mark the manager modified and may post a
 * notice; the slots are joined into one expression later, when Evaluate next runs. Evaluate holds
 * m_lock over both the rebuild and the pass over the entries, so updateFilter, evaluate and
 * evaluateInternal read the shared state without locking. The rule for picture versions stands
 * apart from the expression and is checked per entry.
 */
#include "HbFilterManager.h"

#include <functional>

#include "HbUIObjectComposite.h"
#include "HbUIObjectContents.h"
#include "XfApplication.h"
#include "XfPointer.h"

// ---- HbFilterManager ----

HbFilterManager::~HbFilterManager() = default;

void HbFilterManager::Update(XpSharedPtr<XfNotification>)
{
}

bool HbFilterManager::Evaluate(HbUIObject* object)
{
    XpSingleLock lock(&m_lock);
    // The rebuild is put off until here, so several changes in a row cost one rebuild. The flag is
    // cleared under the lock that change() takes, so a change from another thread waits and then
    // sets it again.
    if (m_modified)
    {
        updateFilter();
        m_modified = false;
    }
    evaluate(object, true);
    return true;
}

long HbFilterManager::LoadSettings()
{
    return 0;
}

long HbFilterManager::StoreSettings()
{
    return 0;
}

bool HbFilterManager::IsModified() const
{
    XpSingleLock lock(&m_lock);
    return m_modified;
}

void HbFilterManager::setModified(bool modified)
{
    XpSingleLock lock(&m_lock);
    m_modified = modified;
}

void HbFilterManager::updateFilter()
{
}

// ---- HbFilterManagerForContents ----

HbFilterManagerForContents* HbFilterManagerForContents::SetParent(IHbFilterManagerParent* view)
{
    XpSingleLock lock(&m_lock);
    // A null parent is allowed: ChangeFilter then posts nothing.
    m_parent = view;
    return this;
}

// Runs the given change and raises the modified flag in one locked step, so Evaluate cannot see a
// new slot with the flag still down. The lock is released before ChangeFilter, which calls out to
// the parent.
template <class Change>
void HbFilterManagerForContents::change(bool notify, Change change)
{
    {
        XpSingleLock lock(&m_lock);
        change();
        m_modified = true;
    }
    ChangeFilter(notify);
}

void HbFilterManagerForContents::ChangeContentsRankingFilter(HbRateFilter value, bool notify)
{
    // Rating, model name and lens name share this slot, so setting one replaces whichever was
    // there.
    change(notify, [&] { m_filterGroup = XpSharedPtr<HbFilterRating>(new HbFilterRating(value)); });
}

void HbFilterManagerForContents::ChangeModelNameFilter(const XpStringT<char>& name, bool notify)
{
    change(notify, [&] { m_filterGroup = XpSharedPtr<HbFilterModelName>(new HbFilterModelName(name)); });
}

void HbFilterManagerForContents::ChangeLensNameFilter(const XpStringT<char>& name, bool notify)
{
    change(notify, [&] { m_filterGroup = XpSharedPtr<HbFilterLensName>(new HbFilterLensName(name)); });
}

void HbFilterManagerForContents::ClearFilterGroup(bool notify)
{
    change(notify, [&] { m_filterGroup.reset(); });
}

void HbFilterManagerForContents::ChangeLabelFilter(HbLabelFilter value, bool notify)
{
    change(notify,
           [&]
           {
               // 0 stands for no label filter and empties the slot.
               if (value != 0)
                   m_label = XpSharedPtr<HbFilterLabel>(new HbFilterLabel(value));
               else
                   m_label.reset();
           });
}

void HbFilterManagerForContents::ChangeFileTypeGroupFilter(XpFileTypeGroup group, bool notify)
{
    change(notify, [&] { m_fileTypeGroup = XpSharedPtr<HbFilterFileTypeGroup>(new HbFilterFileTypeGroup(group)); });
}

void HbFilterManagerForContents::ClearFileTypeGroupFilter(bool notify)
{
    change(notify, [&] { m_fileTypeGroup.reset(); });
}

void HbFilterManagerForContents::ChangeVersionFilter(bool showVersions, bool notify)
{
    // Read directly by evaluateInternal rather than built into the expression.
    change(notify, [&] { m_showVersions = showVersions; });
}

bool HbFilterManagerForContents::IsShowVersions() const
{
    XpSingleLock lock(&m_lock);
    return m_showVersions;
}

long HbFilterManagerForContents::ChangeFilter(bool notify)
{
    IHbFilterManagerParent* parent = nullptr;
    {
        XpSingleLock lock(&m_lock);
        m_modified = true;
        // Copied under the lock and used after it, so the parent's code does not run while this
        // method holds m_lock.
        parent = m_parent;
    }
    if (!notify || parent == nullptr)
        return 0;
    const XpSharedPtr<XfObject> target = parent->GetFilterChangeTarget();
    if (!target)
        return 0;
    const XpSharedPtr<XfObject> sender(new XfPointer(this, false));
    XfPostNotify(XpSharedPtr<XfNotification>(
        new XfNotificationInternal(target, sender, FilterChangedNotice, XpSharedPtr<XfObject>(), false, false)));
    return 0;
}

void HbFilterManagerForContents::clearFlag(HbUIObject* object)
{
    if (object == nullptr)
        return;
    XpSingleLock lock(&m_lock);
    // Unlike evaluate, this clears the flag on children of any type, not only on
    // HbUIObjectContents.
    if (auto* composite = dynamic_cast<HbUIObjectComposite*>(object))
    {
        const long count = composite->GetUIObjectCount();
        for (long i = 0; i < count; ++i)
            composite->GetUIObject(i)->ModifyFlags(0, hbUIObjectFilteredOut, 0);
        return;
    }
    object->ModifyFlags(0, hbUIObjectFilteredOut, 0);
}

void HbFilterManagerForContents::evaluate(HbUIObject* object, bool)
{
    if (object == nullptr)
        return;
    auto* composite = dynamic_cast<HbUIObjectComposite*>(object);
    if (composite == nullptr)
    {
        if (auto* entry = dynamic_cast<HbUIObjectContents*>(object))
            evaluateInternal(*entry);
        return;
    }
    // Direct children only: nested composites are not descended into.
    const long count = composite->GetUIObjectCount();
    for (long i = 0; i < count; ++i)
    {
        const XpSharedPtr<HbUIObject> child = composite->GetUIObject(i);
        if (auto* entry = dynamic_cast<HbUIObjectContents*>(child.get()))
            evaluateInternal(*entry);
    }
}

void HbFilterManagerForContents::updateFilter()
{
    m_expression.reset();
    std::unique_ptr<HbUIFilterExpression<bool>> expression;
    // Filled slots are joined by logical and: with a rating and a label set, an entry must pass
    // both. With no slot filled the expression stays null and hides nothing.
    for (const XpSharedPtr<HbFilter>* slot : {&m_filterGroup, &m_label, &m_fileTypeGroup})
    {
        if (*slot)
            expression = logicalExpression<std::logical_and<bool>>(std::move(expression), (*slot)->GetFilter());
    }
    m_expression = std::move(expression);
}

void HbFilterManagerForContents::evaluateInternal(HbUIObjectContents& entry)
{
    HbContents* item = entry.GetContents().get();
    // An entry without an item counts as not filtered, so a flag left on it is cleared.
    bool filtered = false;
    if (item != nullptr)
    {
        if (m_expression)
            filtered = !m_expression->Evaluate(item);
        // The version rule hides version entries while versions are not shown, and the item's own entry
        // of an item with versions while they are; it applies only to items whose picture versions were
        // read, so the list is looked up only for an entry the rule could hide.
        const bool versionEntry = entry.GetVersion() >= 0;
        // For an item with three versions and m_showVersions true, entries 0 to 2 stay and the
        // item's own entry, with a negative version, is hidden; with it false, the reverse.
        if (versionEntry != m_showVersions && item->GetReadOnlyPicVersionMgr())
        {
            if (versionEntry)
                filtered = true;
            else if (item->GetVersionCount() > 0)
                filtered = true;
        }
    }
    // Unchanged flags are left alone: a write also mirrors the selection into the item's version state.
    if (entry.CheckFlags(hbUIObjectFilteredOut) == filtered)
        return;
    if (filtered)
        entry.ModifyFlags(hbUIObjectFilteredOut, 0, 0);
    else
        entry.ModifyFlags(0, hbUIObjectFilteredOut, 0);
}
