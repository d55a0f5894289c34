#pragma once

#include <vector>

#include "XpSharedPtr.h"

class HbUIObject;

// The order of a view: a property id and a direction. As a group sort info, the id chooses the
// grouping key (0: no grouping) and the direction the order of the groups.
struct HbUISortInfo
{
    long key = 0;
    bool ascending = true;

    HbUISortInfo() = default;
    HbUISortInfo(long k, bool asc) : key(k), ascending(asc) {}
    bool operator==(const HbUISortInfo&) const = default;
};

// Orders a vector of objects and, when asked, rebuilds the group headers for it.
class IHbUIObjectSorter
{
public:
    virtual ~IHbUIObjectSorter() = default;
    // A new sorter of the same kind; the caller owns it.
    virtual IHbUIObjectSorter* Clone() const = 0;
    virtual void Sort(std::vector<XpSharedPtr<HbUIObject>>& objects, const HbUISortInfo& info) = 0;
    // Sorts objects by info within groups by groupInfo, and replaces groups by their headers.
    virtual void Sort(std::vector<XpSharedPtr<HbUIObject>>& objects, const HbUISortInfo& info,
                      std::vector<XpSharedPtr<HbUIObject>>& groups, const HbUISortInfo& groupInfo) = 0;
};
