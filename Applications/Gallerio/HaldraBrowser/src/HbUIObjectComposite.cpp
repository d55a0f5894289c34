/*
 * A tree node that owns an ordered child list, plus a variant that also keeps group headers for
 * that list. Visitors reach the node first and then its children in list order. In the variant, a
 * sort fills the headers and marks them valid, and each add, insert or remove marks them stale;
 * until the next grouped sort it reports one group over all children.
 */
#include "HbUIObjectComposite.h"

#include "HbUIObjectGroup.h"
#include "HbUIObjectSorter.h"
#include "HbUIObjectVisitor.h"

HbUIObjectComposite::HbUIObjectComposite() = default;

HbUIObjectComposite::~HbUIObjectComposite() = default;

void HbUIObjectComposite::Accepct(HbUIObjectVisitor& visitor)
{
    visitor.Visit(this);
    // A visitor that promises not to edit child lists gets the cheaper walk: the count is read
    // once and no reference is taken per child. An edit during this walk could free the child
    // being visited.
    if (visitor.LeavesChildListsAlone())
    {
        const std::size_t count = m_children.size();
        for (std::size_t i = 0; i < count; ++i)
        {
            PrefetchAhead(i);
            m_children[i]->Accepct(visitor);
        }
        return;
    }
    // By index, each child held for its own visit: a visitor that edits the list
    // frees nothing under the walk and invalidates no iterator.
    for (std::size_t i = 0; i < m_children.size(); ++i)
    {
        const XpSharedPtr<HbUIObject> child = m_children[i];
        child->Accepct(visitor);
    }
}

// The rectangle filters direct children only; a child that passes gets a plain Accepct, so its own
// descendants are not tested against it.
void HbUIObjectComposite::AccepctWithin(HbUIObjectVisitor& visitor, const XpRectTemplate<long>& rect)
{
    visitor.Visit(this);
    for (std::size_t i = 0; i < m_children.size(); ++i)
    {
        PrefetchAhead(i);
        // A child with children is visited even when transparent or outside the rectangle, since
        // its descendants may still matter.
        const HbUIObject& peek = *m_children[i];
        // The plain tests first: most children of a long list lie off screen, and asking is a virtual call.
        if ((peek.GetCurAlpha() <= 0 || !XpRectTemplate<long>::IsIntersected(peek.GetCurRect(), rect)) &&
            !peek.HasChildren())
        {
            continue;
        }
        // Held for the visit, so the child survives if the visitor removes it from the list.
        const XpSharedPtr<HbUIObject> child = m_children[i];
        child->Accepct(visitor);
    }
}

void HbUIObjectComposite::AddUIObject(XpSharedPtr<HbUIObject> object)
{
    m_children.push_back(std::move(object));
}

void HbUIObjectComposite::InsertUIObject(XpSharedPtr<HbUIObject> object, long index)
{
    // An index equal to the size appends; a negative one becomes huge when cast and is ignored.
    if (static_cast<unsigned long>(index) > m_children.size())
    {
        return;
    }
    m_children.insert(m_children.begin() + index, std::move(object));
}

void HbUIObjectComposite::RemoveUIObject(XpSharedPtr<HbUIObject> object)
{
    for (auto it = m_children.begin(); it != m_children.end(); ++it)
    {
        // Matches by identity and removes the first occurrence only; returning at once matters
        // because erase invalidates the iterator.
        if (it->get() == object.get())
        {
            m_children.erase(it);
            return;
        }
    }
}

void HbUIObjectComposite::RemoveUIObject(long index)
{
    if (inRange(index))
    {
        m_children.erase(m_children.begin() + index);
    }
}

void HbUIObjectComposite::RemoveUIObjects()
{
    m_children.clear();
}

void HbUIObjectComposite::Sort(const HbUISortInfo& info)
{
    HbUIObjectSorter().Sort(m_children, info);
}

XpSharedPtr<HbUIObject> HbUIObjectComposite::GetUIObject(long index) const
{
    return inRange(index) ? m_children[static_cast<std::size_t>(index)] : XpSharedPtr<HbUIObject>();
}

void HbUIObjectComposite::ReserveUIObjects(long count)
{
    // A negative count cast to size_t would make reserve throw.
    if (count > 0)
    {
        m_children.reserve(static_cast<std::size_t>(count));
    }
}

HbUIObjectCompositeWithGroups::HbUIObjectCompositeWithGroups(const IHbUIObjectSorter& sorter)
    : m_sorter(sorter.Clone()), m_groups(new HbUIObjectComposite)
{
}

HbUIObjectCompositeWithGroups::~HbUIObjectCompositeWithGroups() = default;

void HbUIObjectCompositeWithGroups::AddUIObject(XpSharedPtr<HbUIObject> object)
{
    HbUIObjectComposite::AddUIObject(std::move(object));
    // The old headers stay in m_groups, but GetGroupCount and GetGroup ignore them while this is
    // false.
    m_validGroups = false;
}

void HbUIObjectCompositeWithGroups::InsertUIObject(XpSharedPtr<HbUIObject> object, long index)
{
    HbUIObjectComposite::InsertUIObject(std::move(object), index);
    m_validGroups = false;
}

void HbUIObjectCompositeWithGroups::RemoveUIObject(XpSharedPtr<HbUIObject> object)
{
    HbUIObjectComposite::RemoveUIObject(std::move(object));
    m_validGroups = false;
}

void HbUIObjectCompositeWithGroups::RemoveUIObject(long index)
{
    HbUIObjectComposite::RemoveUIObject(index);
    m_validGroups = false;
}

void HbUIObjectCompositeWithGroups::RemoveUIObjects()
{
    HbUIObjectComposite::RemoveUIObjects();
    m_validGroups = false;
}

void HbUIObjectCompositeWithGroups::Sort(const HbUISortInfo& info)
{
    // Key 0 means no grouping is remembered; otherwise the last grouping is applied again, which
    // also refreshes stale headers.
    if (m_groupInfo.key == 0)
    {
        HbUIObjectComposite::Sort(info);
        return;
    }
    SortWithGroup(info, m_groupInfo);
}

void HbUIObjectCompositeWithGroups::SortWithGroup(const HbUISortInfo& info, const HbUISortInfo& groupInfo)
{
    // groupInfo may be m_groupInfo itself.
    const HbUISortInfo group = groupInfo;
    // One call reorders the children and rebuilds the headers, so the two agree when the flag is
    // set.
    m_sorter->Sort(m_children, info, m_groups->m_children, group);
    m_validGroups = true;
    m_groupInfo = group;
}

long HbUIObjectCompositeWithGroups::GetGroupCount() const
{
    return m_validGroups ? m_groups->GetUIObjectCount() : 1;
}

XpSharedPtr<HbUIObjectGroup> HbUIObjectCompositeWithGroups::GetGroup(long index) const
{
    if (m_validGroups)
    {
        return xpshared_dynamic_cast<HbUIObjectGroup>(m_groups->GetUIObject(index));
    }
    if (index != 0)
    {
        return XpSharedPtr<HbUIObjectGroup>();
    }
    // Built anew on each call, so changes a caller makes to it are not kept. With 12 children and
    // stale groups, index 0 gives a group of size 12 and index 1 an empty pointer.
    XpSharedPtr<HbUIObjectGroup> all(new HbUIObjectGroup);
    all->SetIndex(0);
    all->SetSize(GetUIObjectCount());
    return all;
}
