/*
 * Keeps one set of composites for its whole life and switches three arrangers over it. Initialize
 * refills the contents composite and marks the style valid; InsertUIObject and RemoveUIObject
 * change nothing while it is not valid. Sort reorders that same composite, and UpdateVisibleRoot
 * picks the objects near the screen. Methods that change the tree or the arranger hold the style
 * lock, which SetStyleString takes through ChangeArranger.
 */
#include "HbTestStyle.h"

#include <vector>

#include "HbUIObjectContents.h"
#include "HbUIObjectSorter.h"

namespace
{

// The grid arranger under another arranger type.
class TypedGridArranger : public HbTestGridArranger
{
public:
    TypedGridArranger(HbTestArrangerStyle* style, const Layout& layout, long type)
        : HbTestGridArranger(style, layout), m_type(type)
    {
    }
    hbUIArrangerType GetArrangerType() const override { return static_cast<hbUIArrangerType>(m_type); }

private:
    long m_type;
};

} // namespace

HbTestStyle::HbTestStyle(long styleType, const HbTestGridArranger::Layout& layout)
    : HbTestArrangerStyle(XpSharedPtr<HbUIObjectComposite>(new HbUIObjectCompositeWithGroups(HbUIObjectSorter()))),
      m_styleType(styleType)
{
    // Types count from 1 and slots from 0, so type 3 sits in slot 2. ChangeArranger relies on the
    // same shift.
    for (long type = 1; type <= arrangerTypeCount; ++type)
        m_arrangers[type - 1].reset(new TypedGridArranger(this, layout, type));
    SetArranger(m_arrangers[0].get());
}

HbTestStyle::~HbTestStyle() = default;

void HbTestStyle::Initialize(XpSharedPtr<HbContentsVector> contents)
{
    XpSingleLock lock(&GetStyleLock());
    // The arrangers lay out the tree they were made with, so a new set refills the same composites.
    const XpSharedPtr<HbUIObjectComposite> forContents = HbTestArrangerStyle::GetRootForContents();
    forContents->RemoveUIObjects();
    if (contents)
    {
        forContents->ReserveUIObjects(static_cast<long>(contents->size()));
        for (const XpSharedPtr<HbContents>& item : *contents)
            forContents->AddUIObject(XpSharedPtr<HbUIObject>(new HbUIObjectContents(item)));
    }
    SetRoots(HbTestArrangerStyle::GetRoot(), forContents, XpSharedPtr<HbUIObjectComposite>(new HbUIObjectComposite),
             XpSharedPtr<HbUIObjectComposite>(new HbUIObjectComposite), forContents);
    SetValid(true);
}

bool HbTestStyle::ChangeArranger(hbUIArrangerType type)
{
    XpSingleLock lock(&GetStyleLock());
    const long wanted = static_cast<long>(type);
    if (wanted < 1 || wanted > arrangerTypeCount || wanted == static_cast<long>(GetCurrentArrangerType()))
        return false;
    SetArranger(m_arrangers[wanted - 1].get());
    return true;
}

void HbTestStyle::SetDrawContentsMode(hbUIDrawContentsMode)
{
}

void HbTestStyle::Sort(const HbUISortInfo& info, const HbUISortInfo* groupInfo)
{
    XpSingleLock lock(&GetStyleLock());
    HbUIStyle::Sort(info, groupInfo);
    // The composite made in the constructor has groups, so the cast fails only when the style has
    // no such contents root, and then there is nothing to order.
    const auto contents = xpshared_dynamic_cast<HbUIObjectCompositeWithGroups>(GetRootForContents());
    if (!contents)
        return;
    if (groupInfo != nullptr)
        contents->SortWithGroup(info, *groupInfo);
    else
        contents->Sort(info);
}

void HbTestStyle::InsertUIObject(XpSharedPtr<HbContents> item)
{
    XpSingleLock lock(&GetStyleLock());
    if (item && IsValid())
        GetRootForContents()->AddUIObject(XpSharedPtr<HbUIObject>(new HbUIObjectContents(item)));
}

bool HbTestStyle::RemoveUIObject(XpSharedPtr<HbContents> item)
{
    XpSingleLock lock(&GetStyleLock());
    if (!item || !IsValid())
        return false;
    const XpSharedPtr<HbUIObjectComposite> contents = GetRootForContents();
    bool removed = false;
    // Walking backwards keeps the indices still to be visited unchanged when an object is removed,
    // so neighbouring duplicates of the item are all found.
    for (long i = contents->GetUIObjectCount() - 1; i >= 0; --i)
    {
        const auto object = xpshared_dynamic_cast<HbUIObjectContents>(contents->GetUIObject(i));
        if (object && object->GetContents().get() == item.get())
        {
            contents->RemoveUIObject(i);
            removed = true;
        }
    }
    return removed;
}

void HbTestStyle::UpdateVisibleRoot()
{
    XpSingleLock lock(&GetStyleLock());
    const XpSizeTemplate<long> page = GetVisibleRect().Size();
    // Objects lie relative to the visible corner, so the screen itself is 0 to page.h. A page of
    // 300 gives -300 to 600, which is three pages.
    internalUpdateVisibleRoot(XpRectTemplate<long>(0, -page.h, page.w, 2 * page.h));
    CreateThumbnailTrigger();
}

bool HbTestStyle::ProceedAction(long, XpSharedPtr<XfObject>, XpSharedPtr<XfObject>)
{
    return false;
}

XpStringT<char> HbTestStyle::GetStyleString() const
{
    XpStringT<char> text;
    text.Format("%ld/%ld", m_styleType, static_cast<long>(GetCurrentArrangerType()));
    return text;
}

bool HbTestStyle::SetStyleString(const XpStringT<char>& style)
{
    std::vector<long> numbers;
    if (!parseStyleString(style, numbers) || numbers.size() != 2 || numbers[0] != m_styleType ||
        numbers[1] < 1 || numbers[1] > arrangerTypeCount)
    {
        return false;
    }
    // The result is dropped on purpose: a string naming the current arranger, such as "2/1" on a
    // fresh grid style, makes ChangeArranger return false, yet the string was valid and counts as
    // applied.
    ChangeArranger(static_cast<hbUIArrangerType>(numbers[1]));
    return true;
}

HbTestGridArranger* HbTestStyle::GetGridArranger() const
{
    // The downcast holds because the constructor and ChangeArranger hand SetArranger nothing but
    // elements of m_arrangers.
    return static_cast<HbTestGridArranger*>(GetArranger());
}
