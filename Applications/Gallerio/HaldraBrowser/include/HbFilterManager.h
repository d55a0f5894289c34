#pragma once

#include <memory>

#include "HbFilter.h"
#include "HbFilterExpression.h"
#include "XfNotification.h"
#include "XpSharedPtr.h"
#include "XpSyncObject.h"

class HbUIObject;
class HbUIObjectContents;

// What the filter manager needs of the view that owns it: the object its change notices go to (the
// view's browser). An empty answer posts nothing.
class IHbFilterManagerParent
{
public:
    virtual XpSharedPtr<XfObject> GetFilterChangeTarget() = 0;

protected:
    ~IHbFilterManagerParent() = default;
};

// Decides for every entry of a view whether it is filtered out (flag 0x10), joining the active filters
// with AND. The combined expression is rebuilt once after a change, on the next Evaluate.
//
// One recursive lock guards the filters, the flags and the expression. It comes after the view's and
// the display style's locks, so nothing here calls into a view while holding it; change notices are
// posted after it is released.
class HbFilterManager : public IXfNotificationObserver
{
public:
    HbFilterManager() = default;
    ~HbFilterManager() override;
    HbFilterManager(const HbFilterManager&) = delete;
    HbFilterManager& operator=(const HbFilterManager&) = delete;

    void Update(XpSharedPtr<XfNotification> notification) override;
    // Sets or clears flag 0x10 of the object, or of each direct child of a composite. Always true.
    virtual bool Evaluate(HbUIObject* object);
    // The filters are kept by the views' settings, not here: both return 0.
    virtual long LoadSettings();
    virtual long StoreSettings();

    bool IsModified() const;
    void setModified(bool modified);

    virtual void clearFlag(HbUIObject* object) = 0;

protected:
    virtual void evaluate(HbUIObject* object, bool flag) = 0;
    // Rebuilds the expression from the filters.
    virtual void updateFilter();
    virtual void evaluateInternal(HbUIObjectContents& entry) = 0;

    bool m_modified = true;
    // Null while no filter is set: every item passes.
    std::unique_ptr<HbUIFilterExpression<bool>> m_expression;
    mutable XpCriticalSection m_lock;
};

// The filter manager of the item views: a filter-group slot (rating, model name or lens name, one at a
// time), a label slot, a file-type-group slot and the show-versions rule.
class HbFilterManagerForContents : public HbFilterManager
{
public:
    // Internal notice code of a filter change.
    static constexpr long FilterChangedNotice = 6;

    HbFilterManagerForContents* SetParent(IHbFilterManagerParent* view);

    void ChangeContentsRankingFilter(HbRateFilter value, bool notify);
    void ChangeModelNameFilter(const XpStringT<char>& name, bool notify);
    void ChangeLensNameFilter(const XpStringT<char>& name, bool notify);
    void ClearFilterGroup(bool notify);
    // 0 empties the label slot.
    void ChangeLabelFilter(HbLabelFilter value, bool notify);
    void ChangeFileTypeGroupFilter(XpFileTypeGroup group, bool notify);
    void ClearFileTypeGroupFilter(bool notify);
    void ChangeVersionFilter(bool showVersions, bool notify);
    bool IsShowVersions() const;

    // Marks the filters changed; with notify and a parent, posts the change notice to the parent's
    // target. Returns 0.
    long ChangeFilter(bool notify);

    // Clears flag 0x10 of the object, or of each direct child of a composite.
    void clearFlag(HbUIObject* object) override;

protected:
    void evaluate(HbUIObject* object, bool flag) override;
    void updateFilter() override;
    void evaluateInternal(HbUIObjectContents& entry) override;

private:
    template <class Change>
    void change(bool notify, Change change);

    IHbFilterManagerParent* m_parent = nullptr;
    bool m_showVersions = false;
    XpSharedPtr<HbFilter> m_filterGroup;
    XpSharedPtr<HbFilter> m_label;
    XpSharedPtr<HbFilter> m_fileTypeGroup;
};
