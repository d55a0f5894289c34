#pragma once

#include <memory>

#include "HbTestGridArranger.h"
#include "HbUIStyle.h"

// Test stand-in for the views' display styles: type 1 (the strip) or 2 (the grid), one contents object
// per item over the fixed-grid arranger. Arranger types 1 to 3 are three grid arrangers of the same
// layout, so that a style string or a switch can choose among them; 1 is current at first. The root for
// contents sorts with the browser's sorter and doubles as the selectable root; the visible root is
// empty. The objects of one page above and one below the screen count as visible too, so that their
// reads queue behind the screen's. The style string is "type/arranger".
class HbTestStyle : public HbUIStyle, private HbTestArrangerStyle
{
public:
    static constexpr long stripStyleType = 1;
    static constexpr long gridStyleType = 2;
    static constexpr long arrangerTypeCount = 3;

    explicit HbTestStyle(long styleType, const HbTestGridArranger::Layout& layout = HbTestGridArranger::Layout());
    ~HbTestStyle() override;

    hbUIStyleType GetStyleType() const override { return static_cast<hbUIStyleType>(m_styleType); }
    // A null set shows nothing.
    void Initialize(XpSharedPtr<HbContentsVector> contents) override;
    // false for a type outside 1 to 3 or the current one.
    bool ChangeArranger(hbUIArrangerType type) override;
    void SetDrawContentsMode(hbUIDrawContentsMode mode) override;
    void Sort(const HbUISortInfo& info, const HbUISortInfo* groupInfo) override;
    void InsertUIObject(XpSharedPtr<HbContents> item) override;
    // Removes every object of the item; whether there was one.
    bool RemoveUIObject(XpSharedPtr<HbContents> item) override;
    // Consumes no action.
    bool ProceedAction(long code, XpSharedPtr<XfObject> sender, XpSharedPtr<XfObject> object) override;
    XpStringT<char> GetStyleString() const override;
    // Exactly two numbers, the first this style's type, the second an arranger type from 1 to 3.
    bool SetStyleString(const XpStringT<char>& style) override;

    using HbUIStyle::GetRootForContents;
    // Both bases ask for the same tree.
    XpSharedPtr<HbUIObjectComposite> GetRoot() const override { return HbUIStyle::GetRoot(); }
    void UpdateVisibleRoot() override;

    HbTestGridArranger* GetGridArranger() const;

protected:
    bool checkNeedFilterUpdate() override { return TakeFilterUpdate(); }

private:
    long m_styleType;
    std::unique_ptr<HbTestGridArranger> m_arrangers[arrangerTypeCount];
};
