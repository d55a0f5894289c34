#pragma once

#include <vector>

#include "HbUIObjectSortInfo.h"
#include "XpSharedPtr.h"

class HbContents;
class HbUIObject;

// Orders the objects of a view by one property of their items and, for a grouped sort, rebuilds the
// group headers. Every sort is stable: objects with equal values keep their previous order. Each
// object's value is read once, before sorting.
class HbUIObjectSorter : public IHbUIObjectSorter
{
public:
    IHbUIObjectSorter* Clone() const override;
    void Sort(std::vector<XpSharedPtr<HbUIObject>>& objects, const HbUISortInfo& info) override;
    void Sort(std::vector<XpSharedPtr<HbUIObject>>& objects, const HbUISortInfo& info,
              std::vector<XpSharedPtr<HbUIObject>>& groups, const HbUISortInfo& groupInfo) override;
};

// Orders items by their files' creation date-time (0x10004); for any other property it orders nothing.
class HbContentsCompareBinary
{
public:
    explicit HbContentsCompareBinary(const HbUISortInfo& info) : m_info(info) {}
    bool operator()(const XpSharedPtr<HbContents>& a, const XpSharedPtr<HbContents>& b) const;

private:
    HbUISortInfo m_info;
};
