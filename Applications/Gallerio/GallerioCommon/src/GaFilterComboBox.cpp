/*
 * Fills a drop-down list with rating, camera model and lens entries and keeps its selection in
 * step with a filter group shared with the caller. Building the menu also records the index at
 * which each section starts, and those indices are the shared state of both translations: group to
 * menu index when the filter changes, menu index to group when the user picks an entry. The menu
 * must therefore be built before either translation runs. Without a native control, building and
 * selecting do nothing.
 */
#include "GaFilterComboBox.h"

#include <string>
#include <vector>

#include "BrowserViewManager.h"
#include "GfLink.h"
#include "HfStringsManager.h"
#include "WorkspaceManager.h"
#include "XpPathUtil.h"
#include "plat/Controls.h"

namespace
{

using Text = XpStringT<char>;

// The order must match kRatingValues: one offset into the rating section picks both the label here
// and the value there.
const char* const kRatingKeys[10] = {
    "Strings/Find/Rating0", "Strings/Find/Rating1_5", "Strings/Find/Rating2_5", "Strings/Find/Rating3_5",
    "Strings/Find/Rating4_5", "Strings/Find/Rating1", "Strings/Find/Rating2", "Strings/Find/Rating3",
    "Strings/Find/Rating4", "Strings/Find/Rating5",
};

std::string imageFile(const char* name)
{
    // A picture that is not found gives an empty file name, and the menu entry is still added.
    const Text path = XpPathUtil::FindApplicationSpecifiedFile(Text(name));
    return path.IsEmpty() ? std::string() : std::string(path.GetBuffer());
}

std::string text(const Text& value)
{
    // Constructing a std::string from a null pointer is undefined, so a null buffer becomes an
    // empty string.
    return value.GetBuffer() != nullptr ? std::string(value.GetBuffer()) : std::string();
}

} // namespace

GaFilterComboBox::GaFilterComboBox(GfValue<FilterGroupInfo, false, false>& filterGroup)
{
    m_filterGroup.set(filterGroup.get());
    m_filterGroup.share(filterGroup, true);
    m_create = true;
    setFullRect(XpRectTemplate<long>(0, 0, 150, 24));
    setMinSize(XpSizeTemplate<long>(150, 24));
}

GaFilterComboBox::~GaFilterComboBox() = default;

void GaFilterComboBox::privateHandleFinishCreate()
{
    GfComboBox::privateHandleFinishCreate();
    // The first fill runs before the links are added, so the selection it sets cannot come back
    // through updateFilter and overwrite the group.
    updateFilterItem();
    m_selection.changeEvent().addLink(GfDelegate<GaFilterComboBox, long, &GaFilterComboBox::updateFilter>(this));
    m_filterGroup.changeEvent().addLink(GfVoidDelegate<GaFilterComboBox, &GaFilterComboBox::updateFilterItem>(this));
}

void GaFilterComboBox::privateHandleValidate()
{
    GfControl::privateHandleValidate();
}

void GaFilterComboBox::updateFilterItem()
{
    // The menu comes first, because updateFromFilter adds its offsets to the section indices
    // stored while building.
    setFilterItem();
    updateFromFilter();
}

void GaFilterComboBox::setFilterItem()
{
    plat::NativeControl* control = nativeControl();
    if (control == nullptr)
        return;
    std::vector<Text> models;
    std::vector<Text> lenses;
    const XpSharedPtr<WorkspaceManager> workspace = WorkspaceManager::GetInstance();
    // With no workspace or view manager both name lists stay empty and the menu holds just its
    // fixed entries.
    if (const XpSharedPtr<BrowserViewManager> controller =
            workspace ? workspace->getBrowserViewManager() : XpSharedPtr<BrowserViewManager>())
        controller->getcontentsFilterInfo(&models, &lenses);

    const std::string rating = imageFile("IconFilterRating.PNG");
    const std::string camera = imageFile("IconFilterCamera.PNG");
    const std::string lens = imageFile("IconFilterLens.PNG");
    std::vector<plat::NativeControl::MenuEntry> menu;
    // Separators count as entries. With two models, "All" is 0, the ratings are 2 to 11, the
    // unknown model is 13, the models are 14 and 15, the unknown lens is 17 and the lenses start
    // at 18.
    const auto count = [&menu] { return static_cast<long>(menu.size()); };
    const auto separator = [&menu] { menu.push_back({std::string(), std::string(), true}); };

    menu.push_back({text(HfFindString("Strings/Find/All")), std::string(), false});
    separator();
    m_firstRatingIndex = count();
    for (const char* key : kRatingKeys)
        menu.push_back({text(HfFindString(key)), rating, false});
    separator();
    m_unknownModelIndex = count();
    menu.push_back({text(HfFindString("Strings/Find/UnknownModelName")), camera, false});
    m_firstModelIndex = count();
    for (const Text& name : models)
        menu.push_back({text(name), camera, false});
    separator();
    m_unknownLensIndex = count();
    menu.push_back({text(HfFindString("Strings/Find/UnknownLensName")), lens, false});
    m_firstLensIndex = count();
    for (const Text& name : lenses)
        menu.push_back({text(name), lens, false});
    control->SetMenu(menu);
}

void GaFilterComboBox::updateFromFilter()
{
    plat::NativeControl* control = nativeControl();
    if (control == nullptr)
        return;
    const FilterGroupInfo group = m_filterGroup.get();
    // Index 0 is the "All" entry, which a group of another kind falls back to.
    long index = 0;
    switch (group.kind)
    {
    case 0:
    {
        // A value missing from kRatingValues leaves the offset at 0 and so selects the first
        // rating.
        long offset = 0;
        for (long i = 0; i < 10; ++i)
        {
            if (kRatingValues[i] == group.value)
                offset = i;
        }
        index = m_firstRatingIndex + offset;
        break;
    }
    case 1:
        // A nameIndex of -1 stands for the unknown entry; with the models starting at 14,
        // nameIndex 1 gives 15.
        index = group.nameIndex == -1 ? m_unknownModelIndex : m_firstModelIndex + group.nameIndex;
        break;
    case 2:
        index = group.nameIndex == -1 ? m_unknownLensIndex : m_firstLensIndex + group.nameIndex;
        break;
    default:
        break;
    }
    // A name the list no longer has (or a negative index) shows no entry; the group stays as it is.
    const bool named = group.kind == 1 || group.kind == 2;
    // The model section ends at the separator before the unknown lens. With that lens at 17 the
    // limit is 16, so a stale nameIndex of 2 (14 + 2) is rejected instead of selecting the
    // separator.
    const long limit = group.kind == 1 ? m_unknownLensIndex - 1 : control->ItemCount();
    if (named && group.nameIndex != -1 && (group.nameIndex < 0 || index >= limit))
    {
        control->DeselectItem(control->SelectedIndex());
        // An event here would run updateFilter, which ends by replacing the group that has to
        // stay.
        m_selection.get() = -1; // into the cell: no event
        return;
    }
    setSelectedIndex(index);
}

void GaFilterComboBox::updateFilter(const long& index)
{
    // Starts from a default group, which is what the clear entry and an index outside the known
    // sections store. The unknown entries set the kind and leave nameIndex at its default.
    FilterGroupInfo group;
    if (IsClearItemIndex(index))
    {
    }
    else if (IsRatingItemIndex(index))
    {
        const long offset = index - m_firstRatingIndex;
        group.kind = 0;
        group.value = offset < 10 ? kRatingValues[offset] : -1;
    }
    else if (IsUnknwonModelNameItemIndex(index))
    {
        group.kind = 1;
    }
    else if (IsModelNameItemIndex(index) || IsLensNameNameItemIndex(index))
    {
        const bool model = IsModelNameItemIndex(index);
        group.kind = model ? 1 : 2;
        group.nameIndex = index - (model ? m_firstModelIndex : m_firstLensIndex);
        group.name = getItem(index);
    }
    else if (IsUnknwonLensNameItemIndex(index))
    {
        group.kind = 2;
    }
    m_filterGroup.edit(group);
}
