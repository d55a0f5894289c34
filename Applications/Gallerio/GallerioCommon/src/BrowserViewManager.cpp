#include "BrowserViewManager.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "BrowserContentCountDisplay.h"
#include "GaBrowserView.h"
#include "GaDatabaseAccessor.h"
#include "GaMessage.h"
#include "GaFilterComboBox.h"
#include "GaToggleControl.h"
#include "GaUIStyleContents.h"
#include "GaUIViewContents.h"
#include "GfApplication.h"
#include "GfButton.h"
#include "GfConfiguration.h"
#include "GfTextManager.h"
#include "HbApplication.h"
#include "HbBrowser.h"
#include "HbFilterManager.h"
#include "HbUIObjectContents.h"
#include "HbUIObjectSortInfo.h"
#include "HbUIView.h"
#include "HfStringsManager.h"
#include "PictureVersion.h"
#include "PreviewViewManager.h"
#include "WorkspaceManager.h"
#include "XfWholeView.h"

namespace
{

using Text = XpStringT<char>;

constexpr long kSortModes = 8;
constexpr long kStripStyle = 1;
constexpr long kGridStyle = 2;
constexpr long kVerticalStrip = 2;
constexpr long kHorizontalStrip = 3;
constexpr long kModelMenuBase = 3000;
constexpr long kLensMenuBase = 4000;
constexpr XpFileTypeGroup kRawFileGroup = static_cast<XpFileTypeGroup>(4);
constexpr long kClearButtonFontSize = 12;

const char* bytes(const Text& text)
{
    const char* buffer = text.GetBuffer();
    return buffer != nullptr ? buffer : "";
}

bool carriesVersions(const HbContents& item)
{
    return static_cast<bool>(item.GetReadOnlyPicVersionMgr());
}

// Byte-wise order of names.
bool nameLess(const Text& a, const Text& b)
{
    return std::strcmp(bytes(a), bytes(b)) < 0;
}

} // namespace

BrowserViewManager::BrowserViewManager()
{
    GaDatabaseAccessor* database = GaGetDatabaseAccessor();
    const XpSharedPtr<HbUIView> contents(new XfWhole<GaUIViewContents>);
    m_browser = GfNew<XfWhole<HbBrowser>>();
    m_browser->SetContentsView(contents);
    if (database != nullptr)
        m_browser->StartEnumeration(database->CreateViewOnAllContents());
    m_view = GfNew<GaBrowserView>(contents, this);
    m_filterGroup.edit(FilterGroupInfo());
}

BrowserViewManager::~BrowserViewManager()
{
    // A window may still hold the control for a moment: it must not reach this controller any more.
    if (m_view)
        m_view->detachManager();
    m_view.reset();
    if (m_browser)
        m_browser->SetContentsView(XpSharedPtr<HbUIView>());
    m_browser.reset();
}

void BrowserViewManager::setPreviewViewManager(const XpSharedPtr<PreviewViewManager>& manager)
{
    m_previewViewManager = manager;
    const XpSharedPtr<WorkspaceManager> workspace = WorkspaceManager::GetInstance();
    const XpSharedPtr<GfConfiguration> settings = workspace ? workspace->getConfiguration()
                                                            : XpSharedPtr<GfConfiguration>();
    if (!settings)
        return;
    m_sortMode.share(settings->m_sortMode, true);
    m_filterGroup.share(settings->m_filterGroup, true);
    m_rawOnly.share(settings->m_rawFileFilter, true);
    m_labelFilter.share(settings->m_labelFilter, true);
    m_showVersion.share(settings->m_showVersion, true);

    workspace->m_workspaceEvent.addLink(
        GfVoidDelegate<BrowserViewManager, &BrowserViewManager::updateFromWorkspace>(this));
    m_sortMode.changeEvent().addLink(GfDelegate<BrowserViewManager, long, &BrowserViewManager::updateSort>(this));
    m_showVersion.changeEvent().addLink(
        GfDelegate<BrowserViewManager, bool, &BrowserViewManager::setShowVersionFilter>(this));
    m_filterGroup.changeEvent().addLink(
        GfVoidDelegate<BrowserViewManager, static_cast<void (BrowserViewManager::*)()>(
                                               &BrowserViewManager::setGroupFilter)>(this));
    m_labelFilter.changeEvent().addLink(
        GfVoidDelegate<BrowserViewManager, &BrowserViewManager::setViewFilterLabel>(this));
    m_rawOnly.changeEvent().addLink(
        GfVoidDelegate<BrowserViewManager, &BrowserViewManager::setViewFilterZRWFile>(this));
    const GfVoidDelegate<BrowserViewManager, &BrowserViewManager::updatePreviewContents> previewed(this);
    if (manager)
        manager->getPreviewedContents().changeEvent().addLink(previewed);
    settings->m_layoutMode.changeEvent().addLink(previewed);

    m_drawItems.share(settings->m_thumbnailDrawItem, true);
    settings->m_thumbnailDrawItem.changeEvent().addLink(
        GfVoidDelegate<BrowserViewManager, &BrowserViewManager::updateDrawContentsMode>(this));
}

void BrowserViewManager::updateView()
{
    if (m_view)
        m_view->PostUpdateStyle();
}

// Bar controls ----------------------------------------------------------------------------------------

XpSharedPtr<GaFilterComboBox> BrowserViewManager::createFilterComboBox()
{
    return GfNew<GaFilterComboBox>(m_filterGroup);
}

XpSharedPtr<BrowserContentCountDisplay> BrowserViewManager::createContentCountDisplay()
{
    return GfNew<BrowserContentCountDisplay>(m_visibleCount, m_totalCount);
}

XpSharedPtr<GfButton> BrowserViewManager::createFilterClearButton()
{
    const Text caption = HfFindString("Strings/Thumbnail/Clear");
    XpSharedPtr<GfButton> button = GfNew<GfButton>(caption);
    GfApplication* application = GfApplication::GetInstance();
    GfTextManager* texts = application != nullptr ? application->GetTextManager() : nullptr;
    const long width = texts != nullptr ? texts->GetTextSize(caption, kClearButtonFontSize).w : 0;
    button->setFullRect(XpRectTemplate<long>(0, 0, width + 30, 24));
    button->m_onClick.addLink(GfVoidDelegate<BrowserViewManager, &BrowserViewManager::onFilterClear>(this));
    return button;
}

namespace
{

// A switch over a shared flag with its tooltip and its eight faces (six backgrounds, two icons).
XpSharedPtr<BrowserViewManager::RawButton> flagButton(GfValue<bool, false, true>& flag, const char* tooltip,
                                                      const std::array<const char*, 8>& faces)
{
    XpSharedPtr<BrowserViewManager::RawButton> button = GfNew<BrowserViewManager::RawButton>(true);
    button->m_linkValue.share(flag, true);
    button->setToolTip(HfFindString(tooltip), false);
    button->SetImage_Icon_BG(faces[0], faces[1], faces[2], faces[3], faces[4], faces[5], faces[6], faces[7]);
    return button;
}

} // namespace

XpSharedPtr<BrowserViewManager::RawButton> BrowserViewManager::createFilterRawFileButton()
{
    return flagButton(m_rawOnly, "Menu/View/RawFileFilter",
                      {"ButtonBase_Off_Normal.PNG", "ButtonBase_Off_Over.PNG", "ButtonBase_Off_Push.PNG",
                       "ButtonBase_On_Normal.PNG", "ButtonBase_On_Over.PNG", "ButtonBase_On_Push.PNG",
                       "ButtonFilterRawFileOff.PNG", "ButtonFilterRawFileOn.PNG"});
}

XpSharedPtr<BrowserViewManager::RawButton> BrowserViewManager::createVersionStackButton()
{
    // The value means "versions shown" while the tooltip speaks of hiding them: the faces are swapped so
    // that the button looks pressed while versions are hidden.
    return flagButton(m_showVersion, "ToolTip/VersionHide",
                      {"ButtonBase_On_Normal.PNG", "ButtonBase_On_Over.PNG", "ButtonBase_On_Push.PNG",
                       "ButtonBase_Off_Normal.PNG", "ButtonBase_Off_Over.PNG", "ButtonBase_Off_Push.PNG",
                       "ButtonVersionStackOn.PNG", "ButtonVersionStackOff.PNG"});
}

XpSharedPtr<BrowserViewManager::LabelButton> BrowserViewManager::createColorLabelButton(long mask, const char* colour)
{
    XpSharedPtr<LabelButton> button = GfNew<LabelButton>(mask);
    button->m_linkValue.share(m_labelFilter, true);
    const std::string base = std::string("ButtonLabel") + colour;
    const auto face = [&base](const char* state) { return Text((base + state).c_str()); };
    button->SetImage_Image(face("_Off_Normal.PNG"), face("_Off_Over.PNG"), face("_Off_Push.PNG"),
                           face("_Off_Disable.PNG"), face("_On_Normal.PNG"), face("_On_Over.PNG"),
                           face("_On_Push.PNG"), face("_On_Disable.PNG"));
    return button;
}

XpSharedPtr<BrowserViewManager::LabelButton> BrowserViewManager::createColorLabelButtonRed()
{
    return createColorLabelButton(1, "Red");
}

XpSharedPtr<BrowserViewManager::LabelButton> BrowserViewManager::createColorLabelButtonGreen()
{
    return createColorLabelButton(2, "Green");
}

XpSharedPtr<BrowserViewManager::LabelButton> BrowserViewManager::createColorLabelButtonBlue()
{
    return createColorLabelButton(4, "Blue");
}

// View modes ------------------------------------------------------------------------------------------

namespace
{

void showStrip(HbUIView& view, long arranger)
{
    HbUIViewLock lock(view);
    if (HbUIStyle* strip = view.GetStyle(static_cast<hbUIStyleType>(kStripStyle)))
        strip->ChangeArranger(static_cast<hbUIArrangerType>(arranger));
    view.SetCurrentStyle(static_cast<hbUIStyleType>(kStripStyle), true, false);
}

} // namespace

void BrowserViewManager::setViewHorz()
{
    if (const XpSharedPtr<HbUIView> view = contentsView())
        showStrip(*view, kHorizontalStrip);
}

void BrowserViewManager::setViewVert()
{
    if (const XpSharedPtr<HbUIView> view = contentsView())
        showStrip(*view, kVerticalStrip);
}

void BrowserViewManager::setViewList()
{
    if (const XpSharedPtr<HbUIView> view = contentsView())
        view->SetCurrentStyle(static_cast<hbUIStyleType>(kGridStyle), true, false);
}

// Sorting ---------------------------------------------------------------------------------------------

void BrowserViewManager::setSortKey(long key)
{
    const long mode = m_sortMode.get();
    if (mode < 0 || mode >= kSortModes)
        return;
    m_sortMode.edit(2 * key + (mode % 2));
}

void BrowserViewManager::setSortDirection(bool descending)
{
    const long mode = m_sortMode.get();
    if (mode < 0 || mode >= kSortModes)
        return;
    m_sortMode.edit(mode - (mode % 2) + (descending ? 1 : 0));
}

void BrowserViewManager::updateSort(const long& mode)
{
    if (mode < 0 || mode >= kSortModes)
        return;
    sortView(mode / 2, mode % 2 == 0);
}

void BrowserViewManager::sortView(long key, bool ascending)
{
    if (const XpSharedPtr<HbUIView> view = contentsView())
    {
        const HbUISortInfo secondary(0, ascending);
        view->Sort(HbUISortInfo(kSortProperties[key], ascending), &secondary);
    }
    updateView();
}

// Filters ---------------------------------------------------------------------------------------------

void BrowserViewManager::setFilterRating(long value)
{
    FilterGroupInfo group;
    group.kind = 0;
    group.value = value;
    m_filterGroup.edit(group);
}

void BrowserViewManager::setFilterUnknownName(long kind)
{
    FilterGroupInfo group;
    group.kind = kind;
    m_filterGroup.edit(group);
}

void BrowserViewManager::OnFilterModelName(long id)
{
    filterByName(1, id - kModelMenuBase);
}

void BrowserViewManager::OnFilterLens(long id)
{
    filterByName(2, id - kLensMenuBase);
}

void BrowserViewManager::filterByName(long kind, long index)
{
    std::vector<Text> names;
    getcontentsFilterInfo(kind == 1 ? &names : nullptr, kind == 2 ? &names : nullptr);
    // The list is rebuilt from the tiles as they are now; a menu built before they changed may name an
    // entry that is gone.
    if (index < 0 || index >= static_cast<long>(names.size()))
        return;
    FilterGroupInfo group;
    group.kind = kind;
    group.nameIndex = index;
    group.name = names[static_cast<std::size_t>(index)];
    m_filterGroup.edit(group);
}

void BrowserViewManager::setGroupFilter(const FilterGroupInfo& group)
{
    m_filterGroup.edit(group);
}

void BrowserViewManager::onFilterClear()
{
    m_labelFilter.edit(0);
    m_filterGroup.edit(FilterGroupInfo());
}

void BrowserViewManager::toggleFilterZRWFile()
{
    m_rawOnly.edit(!m_rawOnly.get());
}

void BrowserViewManager::toggleLabel(long bit)
{
    m_labelFilter.edit(m_labelFilter.get() ^ bit);
}

void BrowserViewManager::toggleShowVersion()
{
    m_showVersion.edit(!m_showVersion.get());
}

void BrowserViewManager::setGroupFilter()
{
    if (HbFilterManagerForContents* filter = filterManager())
    {
        const FilterGroupInfo group = m_filterGroup.get();
        switch (group.kind)
        {
        case -1:
            filter->ClearFilterGroup(true);
            break;
        case 0:
            filter->ChangeContentsRankingFilter(static_cast<HbRateFilter>(group.value), true);
            break;
        case 1:
            filter->ChangeModelNameFilter(group.name, true);
            break;
        case 2:
            filter->ChangeLensNameFilter(group.name, true);
            break;
        default:
            break;
        }
    }
    updateView();
}

void BrowserViewManager::setViewFilterZRWFile()
{
    if (HbFilterManagerForContents* filter = filterManager())
    {
        if (m_rawOnly.get())
            filter->ChangeFileTypeGroupFilter(kRawFileGroup, true);
        else
            filter->ClearFileTypeGroupFilter(true);
    }
    updateView();
}

void BrowserViewManager::setViewFilterLabel()
{
    if (HbFilterManagerForContents* filter = filterManager())
        filter->ChangeLabelFilter(static_cast<HbLabelFilter>(m_labelFilter.get()), true);
    updateView();
}

void BrowserViewManager::setShowVersionFilter(const bool& show)
{
    // The selection moves between a raw file's own tile and the tile of its current version.
    TileList selected;
    getSelectedContents(selected);
    const XpSharedPtr<HbUIView> view = contentsView();
    for (const XpSharedPtr<HbUIObjectContents>& tile : selected)
    {
        const XpSharedPtr<HbContents> item = tile ? tile->GetContents() : XpSharedPtr<HbContents>();
        if (!item || !carriesVersions(*item) || !view)
            continue;
        m_browser->SelectContents(tile, false, false);
        const long version = show ? static_cast<long>(item->GetVersionCurrent()) : -1;
        if (const XpSharedPtr<HbUIObjectContents> found = findTile(item, version))
            m_browser->SelectContents(found, true, false);
    }
    if (HbFilterManagerForContents* filter = filterManager())
        filter->ChangeVersionFilter(show, true);
    updateView();
}

namespace
{

// The distinct names of one list, looked up by their bytes without a copy.
class NameSet
{
public:
    explicit NameSet(std::vector<Text>* list) : m_list(list)
    {
        if (m_list != nullptr)
            for (const Text& name : *m_list)
                m_names.emplace(bytes(name));
    }
    void add(const Text& name)
    {
        if (m_list == nullptr || name.IsEmpty())
            return;
        const std::string_view key(bytes(name));
        if (m_names.find(key) == m_names.end())
        {
            m_names.emplace(key);
            m_list->push_back(name);
        }
    }
    void sort()
    {
        if (m_list != nullptr)
            std::sort(m_list->begin(), m_list->end(), nameLess);
    }

private:
    struct Hash
    {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
    };
    std::vector<Text>* m_list;
    std::unordered_set<std::string, Hash, std::equal_to<>> m_names;
};

} // namespace

void BrowserViewManager::getcontentsFilterInfo(std::vector<Text>* models, std::vector<Text>* lenses) const
{
    NameSet modelNames(models);
    NameSet lensNames(lenses);
    const XpSharedPtr<HbUIView> view = contentsView();
    if (view && (models != nullptr || lenses != nullptr))
    {
        std::vector<XpSharedPtr<HbUIObject>> tiles;
        view->GetAllContents(tiles, true);
        for (const XpSharedPtr<HbUIObject>& object : tiles)
        {
            const auto* tile = dynamic_cast<const HbUIObjectContents*>(object.get());
            if (tile == nullptr || !tile->GetContents())
                continue;
            const HbContents& item = *tile->GetContents();
            if (models != nullptr)
                modelNames.add(item.GetModel());
            if (lenses != nullptr)
                lensNames.add(item.GetLensName());
        }
    }
    modelNames.sort();
    lensNames.sort();
}

// Updates ---------------------------------------------------------------------------------------------

void BrowserViewManager::updateContents(bool runDeferred)
{
    updateFromWorkspace();
    if (!runDeferred || !m_browser)
        return;
    const XpSharedPtr<HbUIView> view = contentsView();
    if (!view)
        return;
    HbUIViewLock lock(*view);
    if (auto* style = dynamic_cast<GaUIStyleContents*>(view->GetCurrentStyle()))
        style->RunDeferred();
}

void BrowserViewManager::updateFromWorkspace()
{
    // The filter group fires its change even for the same content, which re-applies it.
    const FilterGroupInfo group = m_filterGroup.get();
    m_filterGroup.edit(group);
    updateSort(m_sortMode.get());
}

void BrowserViewManager::updateDrawContentsMode()
{
    if (const XpSharedPtr<HbUIView> view = contentsView())
    {
        HbUIViewLock lock(*view);
        const auto mode = static_cast<hbUIDrawContentsMode>(m_drawItems.get());
        for (const long type : {kGridStyle, kStripStyle})
        {
            if (HbUIStyle* style = view->GetStyle(static_cast<hbUIStyleType>(type)))
                style->SetDrawContentsMode(mode);
        }
    }
    updateView();
}

void BrowserViewManager::getAllContents(TileList& tiles, bool all) const
{
    if (m_browser)
        m_browser->GetAllContents(tiles, all);
}

void BrowserViewManager::updateContentsCount()
{
    std::vector<XpSharedPtr<HbUIObject>> tiles;
    if (const XpSharedPtr<HbUIView> view = contentsView())
        view->GetAllContents(tiles, true);
    long total = 0;
    long visible = 0;
    for (const XpSharedPtr<HbUIObject>& object : tiles)
    {
        const auto* tile = dynamic_cast<const HbUIObjectContents*>(object.get());
        if (tile == nullptr)
            continue;
        // A raw file with versions counts once per version and its own tile not at all.
        if (!tile->GetContents() || !carriesVersions(*tile->GetContents()) || tile->GetVersion() != -1)
            ++total;
        if (tile->GetDstAlpha() > 0)
            ++visible;
    }
    m_visibleCount.edit(visible);
    m_totalCount.edit(total);
}

void BrowserViewManager::contentsFireUpdateEvent(const XpSharedPtr<HbContents>& item)
{
    m_contentsUpdated.invoke(item);
}

// Selection and previews ------------------------------------------------------------------------------

void BrowserViewManager::getSelectedContents(HbContentsVector& items) const
{
    if (m_browser)
        m_browser->GetSelectedContents(items);
}

void BrowserViewManager::getSelectedContents(TileList& tiles) const
{
    if (m_browser)
        m_browser->GetSelectedContents(tiles);
}

void BrowserViewManager::getSelectedContents(std::vector<PreviewKey>& keys) const
{
    TileList tiles;
    getSelectedContents(tiles);
    for (const XpSharedPtr<HbUIObjectContents>& tile : tiles)
    {
        if (tile && tile->GetContents())
            keys.emplace_back(tile->GetContents()->GetCTP(), tile->GetVersion());
    }
}

void BrowserViewManager::getSelectedContents(std::vector<PreviewContents>& contents) const
{
    TileList tiles;
    getSelectedContents(tiles);
    for (const XpSharedPtr<HbUIObjectContents>& tile : tiles)
    {
        if (tile)
            contents.emplace_back(tile->GetContents(), tile->GetVersion());
    }
}

void BrowserViewManager::storeSelectedContents()
{
    getSelectedContents(m_storedSelection);
}

void BrowserViewManager::restoreSelectedContents()
{
    const TileList stored = m_storedSelection;
    m_storedSelection.clear();
    for (const XpSharedPtr<HbUIObjectContents>& tile : stored)
        contentsSelect(tile, false);
}

void BrowserViewManager::contentsSelect(XpSharedPtr<HbUIObjectContents> tile, bool current)
{
    if (!tile || !m_browser)
        return;
    const XpSharedPtr<HbContents> item = tile->GetContents();
    if (item && carriesVersions(*item))
    {
        const XpSharedPtr<GfConfiguration> settings = configuration();
        if (!settings || !contentsView())
            return;
        long version = -1;
        if (settings->m_showVersion.get())
            version = current ? static_cast<long>(item->GetVersionCurrent()) : tile->GetVersion();
        tile = findTile(item, version);
    }
    if (tile)
        m_browser->SelectContents(tile, true, true);
}

namespace
{

// The tile that shows a previewed image: its own, or the item's tile when the version's tile is not
// shown and the version is the item's current one.
XpSharedPtr<HbUIObjectContents> previewedTile(const PreviewContents& contents,
                                              const std::function<XpSharedPtr<HbUIObjectContents>(long)>& find)
{
    XpSharedPtr<HbUIObjectContents> tile = find(contents.m_versionID);
    if ((!tile || !tile->IsFilteredVisible()) &&
        static_cast<long>(contents.m_contents->GetVersionCurrent()) == contents.m_versionID)
        tile = find(-1);
    return tile;
}

} // namespace

void BrowserViewManager::contentsSelect(const PreviewContents& contents)
{
    if (!contents.m_contents || !m_browser)
        return;
    const XpSharedPtr<HbUIObjectContents> tile =
        previewedTile(contents, [this, &contents](long version) { return findTile(contents.m_contents, version); });
    if (!tile)
        return;
    m_browser->SelectAll(hbUISelectionDeselect);
    m_browser->SelectContents(tile, true, false);
}

void BrowserViewManager::contentsScrollVisible(const PreviewContents& contents)
{
    const XpSharedPtr<HbUIView> view = contentsView();
    if (!contents.m_contents || !view)
        return;
    const XpSharedPtr<HbUIObjectContents> tile =
        previewedTile(contents, [this, &contents](long version) { return findTile(contents.m_contents, version); });
    if (tile)
        view->EnsureVisible(tile);
}

void BrowserViewManager::contentsSelectNone()
{
    if (const XpSharedPtr<HbUIView> view = contentsView())
        view->SelectAll(hbUISelectionDeselect);
}

void BrowserViewManager::contentsDelaySelect(const HbCTP& path)
{
    const XpSharedPtr<HbUIView> view = contentsView();
    if (!view)
        return;
    HbUIViewLock lock(*view);
    if (auto* style = dynamic_cast<GaUIStyleContents*>(view->GetCurrentStyle()))
        style->SetDeferredSelectTarget(path);
}

void BrowserViewManager::updateSelectedContents()
{
    const XpSharedPtr<GfConfiguration> settings = configuration();
    const XpSharedPtr<HbUIView> view = contentsView();
    if (!settings || !view)
        return;
    TileList selected;
    getSelectedContents(selected);
    // All the shown tiles in one lookup: one walk of the tiles per selected tile made every scroll of a
    // large folder with everything selected take seconds.
    std::vector<std::pair<XpSharedPtr<HbContents>, unsigned long>> wanted;
    wanted.reserve(selected.size());
    for (const XpSharedPtr<HbUIObjectContents>& tile : selected)
    {
        const XpSharedPtr<HbContents> item = tile ? tile->GetContents() : XpSharedPtr<HbContents>();
        wanted.emplace_back(item, item ? static_cast<unsigned long>(shownVersion(*item, *settings)) : 0);
    }
    const std::vector<XpSharedPtr<HbUIObject>> shown = view->FindUIObjectsContents(wanted);
    for (std::size_t i = 0; i < selected.size(); ++i)
    {
        if (!wanted[i].first)
            continue;
        const auto* tile = dynamic_cast<const HbUIObjectContents*>(shown[i].get());
        if (tile == nullptr || !tile->IsFilteredVisible())
            m_browser->SelectContents(selected[i], false, false);
    }
}

void BrowserViewManager::updatePreviewPanes()
{
    const XpSharedPtr<GfConfiguration> settings = configuration();
    const XpSharedPtr<PreviewViewManager> panes = getPreviewViewManager();
    if (!settings || !contentsView() || !settings->m_layoutMode.get() || !panes)
        return;
    for (long index = 0; index < panes->getPaneCount(false); ++index)
    {
        const XpSharedPtr<Preview> preview = panes->getPreviewInPane(index);
        const XpSharedPtr<HbContents> item = preview ? preview->GetContents() : XpSharedPtr<HbContents>();
        if (!item)
            continue;
        const XpSharedPtr<HbUIObjectContents> shown = findTile(item, shownVersion(*item, *settings));
        if (!shown || !shown->IsFilteredVisible())
            panes->clearPreviewImage(index);
    }
    panes->updatePreviewContentsArray();
}

void BrowserViewManager::updatePreviewContents()
{
    const XpSharedPtr<PreviewViewManager> panes = getPreviewViewManager();
    const XpSharedPtr<HbUIView> view = contentsView();
    if (!panes || !view)
        return;
    auto* strip = dynamic_cast<GaUIStyleContents*>(view->GetStyle(static_cast<hbUIStyleType>(kStripStyle)));
    if (strip == nullptr)
        return;
    strip->SetPreviewedUIObjects(panes->getPreviewedContents().get());
    view->SetForceRedrawFlag(true);
}

void BrowserViewManager::contentsPreview(const PreviewKey& key)
{
    if (const XpSharedPtr<PreviewViewManager> panes = getPreviewViewManager())
        panes->requestPreviewImage(key);
}

void BrowserViewManager::contentsPreviewSelected()
{
    std::vector<PreviewKey> keys;
    getSelectedContents(keys);
    for (const PreviewKey& key : keys)
        contentsPreview(key);
    const XpSharedPtr<GfConfiguration> settings = configuration();
    if (keys.empty() || !settings || settings->m_layoutMode.get())
        return;
    if (const XpSharedPtr<WorkspaceManager> workspace = WorkspaceManager::GetInstance())
        workspace->OnViewPreview1();
}

void BrowserViewManager::contentsPreviewSelectedInPlace()
{
    std::vector<PreviewKey> keys;
    getSelectedContents(keys);
    if (keys.empty())
        return;
    contentsPreview(keys.front());
    if (const XpSharedPtr<PreviewViewManager> panes = getPreviewViewManager())
        panes->updateShowVersion();
}

long BrowserViewManager::contentsSetRating(HbContentsVector& items, HbRanking rating)
{
    GaDatabaseAccessor* database = GaGetDatabaseAccessor();
    for (const XpSharedPtr<HbContents>& item : items)
    {
        if (database != nullptr)
            database->CommandChangeRanking(item, rating);
    }
    return static_cast<long>(items.size());
}

long BrowserViewManager::contentsSetLabel(HbContentsVector& items, HbLabel label)
{
    GaDatabaseAccessor* database = GaGetDatabaseAccessor();
    for (const XpSharedPtr<HbContents>& item : items)
    {
        if (database != nullptr)
            database->CommandChangeLabel(item, label);
    }
    return static_cast<long>(items.size());
}

void BrowserViewManager::delegateCommand(const GfLink<void>& link)
{
    if (m_view)
        m_view->postMessage(XpSharedPtr<GfMessage>(new GaDelegateCommandMessage(link)));
}

// Helpers ---------------------------------------------------------------------------------------------

XpSharedPtr<HbUIView> BrowserViewManager::contentsView() const
{
    return m_browser ? m_browser->GetContentsView() : XpSharedPtr<HbUIView>();
}

HbFilterManagerForContents* BrowserViewManager::filterManager()
{
    HbApplication* application = HbGetApplication();
    return application != nullptr ? application->GetFilterManagerForContents() : nullptr;
}

XpSharedPtr<GfConfiguration> BrowserViewManager::configuration()
{
    const XpSharedPtr<WorkspaceManager> workspace = WorkspaceManager::GetInstance();
    return workspace ? workspace->getConfiguration() : XpSharedPtr<GfConfiguration>();
}

long BrowserViewManager::shownVersion(const HbContents& item, const GfConfiguration& settings)
{
    return carriesVersions(item) && settings.m_showVersion.get() ? static_cast<long>(item.GetVersionCurrent()) : -1;
}

XpSharedPtr<HbUIObjectContents> BrowserViewManager::findTile(const XpSharedPtr<HbContents>& item, long version) const
{
    const XpSharedPtr<HbUIView> view = contentsView();
    if (!view || !item)
        return XpSharedPtr<HbUIObjectContents>();
    return xpshared_dynamic_cast<HbUIObjectContents>(
        view->FindUIObjectContents(item, static_cast<unsigned long>(version)));
}
