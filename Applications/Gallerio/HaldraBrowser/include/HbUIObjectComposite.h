#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "HbUIObject.h"
#include "HbUIObjectSortInfo.h"
#include "XpSharedPtr.h"

class HbUIObjectGroup;

// An ordered list of child objects; a visit walks the subtree depth first, parent before children.
// Indexes are compared as unsigned, so a negative one is out of range.
class HbUIObjectComposite : public HbUIObject
{
public:
    HbUIObjectComposite();
    ~HbUIObjectComposite() override;

    void Accepct(HbUIObjectVisitor& visitor) override;
    // As Accepct, but a leaf child that is faded out or lies wholly outside rect is not visited: a
    // frame of a large root touches the few tiles on screen without a visit to each of the others.
    void AccepctWithin(HbUIObjectVisitor& visitor, const XpRectTemplate<long>& rect);
    bool HasChildren() const override { return true; }

    virtual void AddUIObject(XpSharedPtr<HbUIObject> object);
    // Before position index; index equal to the count appends, past it nothing happens.
    virtual void InsertUIObject(XpSharedPtr<HbUIObject> object, long index);
    // The first child holding the same object; nothing when absent.
    virtual void RemoveUIObject(XpSharedPtr<HbUIObject> object);
    virtual void RemoveUIObject(long index);
    virtual void RemoveUIObjects();
    // Sorts the children with a sorter of its own.
    virtual void Sort(const HbUISortInfo& info);

    // Empty when index is out of range.
    XpSharedPtr<HbUIObject> GetUIObject(long index) const;
    long GetUIObjectCount() const { return static_cast<long>(m_children.size()); }
    // For walks that copy no pointer per child; valid until the list changes.
    const std::vector<XpSharedPtr<HbUIObject>>& GetUIObjects() const { return m_children; }
    void ReserveUIObjects(long count);
    // For a walk at index: asks for the child a few places on, far enough ahead that its lines have
    // come in from memory by the time the walk reaches it.
    void PrefetchAhead(std::size_t index) const
    {
        constexpr std::size_t kAhead = 12;
        if (index + kAhead < m_children.size())
            if (const HbUIObject* ahead = m_children[index + kAhead].get())
                ahead->PrefetchForWalk();
    }

private:
    friend class HbUIObjectCompositeWithGroups;

    bool inRange(long index) const { return static_cast<unsigned long>(index) < m_children.size(); }

    std::vector<XpSharedPtr<HbUIObject>> m_children;
};

// Children plus a composite of group headers that its sorter rebuilds on each grouped sort. Any change
// of the children makes the headers stale (not valid) until the next grouped sort; the stale headers stay
// where they are meanwhile.
class HbUIObjectCompositeWithGroups : public HbUIObjectComposite
{
public:
    // Keeps a clone of sorter.
    explicit HbUIObjectCompositeWithGroups(const IHbUIObjectSorter& sorter);
    ~HbUIObjectCompositeWithGroups() override;

    void AddUIObject(XpSharedPtr<HbUIObject> object) override;
    void InsertUIObject(XpSharedPtr<HbUIObject> object, long index) override;
    void RemoveUIObject(XpSharedPtr<HbUIObject> object) override;
    void RemoveUIObject(long index) override;
    void RemoveUIObjects() override;
    // Regroups by the group sort info of the last grouped sort; without one, a plain sort that leaves
    // the headers alone.
    void Sort(const HbUISortInfo& info) override;
    virtual void SortWithGroup(const HbUISortInfo& info, const HbUISortInfo& groupInfo);

    const XpSharedPtr<HbUIObjectComposite>& GetGroups() const { return m_groups; }
    bool IsValidGroups() const { return m_validGroups; }
    bool IsGrouped() const { return m_validGroups && m_groupInfo.key != 0; }
    // While the headers are stale everything counts as one group.
    long GetGroupCount() const;
    // While the headers are stale, index 0 gives a fresh header over all children.
    XpSharedPtr<HbUIObjectGroup> GetGroup(long index) const;

private:
    std::unique_ptr<IHbUIObjectSorter> m_sorter;
    XpSharedPtr<HbUIObjectComposite> m_groups;
    HbUISortInfo m_groupInfo{0, true};
    bool m_validGroups = false;
};
