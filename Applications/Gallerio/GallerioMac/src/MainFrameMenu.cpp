/*
 * Builds the menu bar, names its items, connects them to the workspace, preview and browser
 * managers, and keeps marks and enabled states in step with the configuration. layout describes
 * the bar as data and fill turns it into native menus; initializeMenu then indexes the tags, sets
 * the texts, binds the commands and links updateMenuDisplay to configuration changes. Items are
 * addressed in two ways: submenus and untagged items by position, commands by tag. The model, lens
 * and recent entries are rebuilt as their data changes, so the numbers given when building them
 * must match those used when marking or choosing them.
 */
#include "MainFrameMenu.h"

#include <string>
#include <unordered_map>

#include "BrowserViewManager.h"
#include "GaBrowserView.h"
#include "GaRecentDocuments.h"
#include "GfConfiguration.h"
#include "GfMenu.h"
#include "HfApplication.h"
#include "MainFrame.h"
#include "MessageDialogController.h"
#include "PreviewViewManager.h"
#include "WorkspaceManager.h"
#include "plat/Window.h"

using namespace gallerio_menu;

namespace
{

using Text = XpStringT<char>;

// Copies by length, so the result does not depend on a terminating zero in the buffer.
std::string plain(const Text& text)
{
    return std::string(text.GetBuffer(), static_cast<std::size_t>(text.Length()));
}

// One entry of a menu as the bar's builder lays it out: a command item, a separator, or a submenu with
// its own entries.
struct Entry
{
    enum class Kind
    {
        item,
        separator,
        submenu,
    };
    Kind kind = Kind::item;
    // 0 means no tag: indexItems does not record such an item, and it is reached by its position
    // instead.
    long tag = 0;
    const char* keys = nullptr;  // key equivalent, portable text
    const char* title = nullptr; // a string-table key for the items whose text nothing else sets
    std::vector<Entry> entries;
};

Entry item(long tag, const char* keys = nullptr, const char* title = nullptr)
{
    return Entry{Entry::Kind::item, tag, keys, title, {}};
}

Entry separator()
{
    return Entry{Entry::Kind::separator, 0, nullptr, nullptr, {}};
}

Entry submenu(std::vector<Entry> entries)
{
    return Entry{Entry::Kind::submenu, 0, nullptr, nullptr, std::move(entries)};
}

// Both ends are included, so range(330, 333) is a submenu of four items. Entries given in head
// come before them.
Entry range(long first, long last, std::vector<Entry> head = {})
{
    for (long tag = first; tag <= last; ++tag)
        head.push_back(item(tag));
    return submenu(std::move(head));
}

// The bar, by position. The positions of the submenus and the tags are what the texts, the bindings and
// the state update address; the key equivalents use Ctrl as the command key.
std::vector<Entry> layout()
{
    // Separators count as positions. In the application menu the items are 0 to 4, the separator
    // is 5 and quit is 6, the number setTexts uses, so an entry added in the middle shifts those
    // after it. The empty submenu under File is filled by updateRecentMenu, and the two that hold
    // 672 and 673 get their names from updateMenuFilter.
    return {
        // Application: information, preferences, hide (kept, disabled), hide others, show all, quit.
        submenu({item(100), item(669, "Ctrl+,"), item(0), item(0), item(0), separator(), item(101, "Ctrl+Q")}),
        // File.
        submenu({item(200, "Ctrl+N"), item(201, "Ctrl+O"), item(202, "Ctrl+S"), item(203, "Ctrl+Shift+S"),
                 item(204, nullptr, "Menu/File/WSPReopen"), separator(),
                 submenu({item(210, "Ctrl+I"), item(211, "Ctrl+Shift+I")}), separator(), item(220, "Ctrl+Shift+P"),
                 item(221, "Ctrl+P"), separator(), submenu({}), separator(), item(240)}),
        // View.
        submenu({item(300), separator(), item(310), item(311), separator(), item(340, "Ctrl++"),
                 item(341, "Ctrl+-"), item(342, "Ctrl+0"), item(343), separator(), range(320, 321), range(330, 333),
                 range(350, 353), separator(), item(360), item(361), item(362), item(363), item(364), separator(),
                 item(370), separator(), item(671), separator(), item(670), separator(),
                 submenu({submenu({item(420), separator(), item(421), item(422), item(423), item(424), item(425),
                                   separator(), item(431), item(432), item(433), item(434)}),
                          submenu({item(672), separator()}), submenu({item(673), separator()}), separator(),
                          item(656), item(657), item(658), separator(), item(659)}),
                 submenu({item(660), item(661), item(662), item(663), separator(), item(664), item(665)})}),
        // Preview (the image commands).
        submenu({item(500, nullptr, "Menu/Preview/Show"), item(501), item(505), separator(), item(510), item(511),
                 item(512), separator(), item(520, "Ctrl+]"), item(521, "Ctrl+["), range(400, 405),
                 range(666, 668), separator(), item(530), item(540), item(545), separator(), item(550), item(551)}),
        // Window: minimise and zoom.
        submenu({item(0, "Ctrl+M"), item(0)}),
        // Help.
        submenu({item(57670, "F1")}),
    };
}

// Appends the entries in order and goes down into each submenu. Each submenu created is also
// recorded in made, whatever its depth, because GaMainMenuBar destroys them one by one.
void fill(plat::Menu menu, const std::vector<Entry>& entries, std::vector<plat::Menu>& made)
{
    for (const Entry& entry : entries)
    {
        const long at = menu.ItemCount();
        if (entry.kind == Entry::Kind::separator)
        {
            menu.InsertSeparator(at);
            continue;
        }
        // An item without a title key shows its tag until setTexts names it. Items 204 and 500
        // bring their key along because the table in setTexts does not list them.
        const std::string title = entry.title != nullptr ? plain(HfFindString(entry.title)) : std::to_string(entry.tag);
        plat::MenuItem added = menu.InsertItem(at, title, entry.tag);
        if (entry.keys != nullptr)
            added.SetKeyEquivalent(entry.keys);
        if (entry.kind == Entry::Kind::submenu)
        {
            plat::Menu child = plat::Menu::Create(title);
            // The program decides every item's state.
            child.SetAutoenablesItems(false);
            made.push_back(child);
            added.SetSubmenu(child);
            fill(child, entry.entries, made);
        }
    }
}

XpSharedPtr<WorkspaceManager> manager()
{
    return WorkspaceManager::GetInstance();
}

} // namespace

GaMainMenuBar::GaMainMenuBar() : m_bar(plat::MenuBar::Create())
{
    fill(m_bar->AsMenu(), layout(), m_menus);
}

// fill created these submenus one by one, apart from the bar, so they are destroyed here while
// m_bar still exists.
GaMainMenuBar::~GaMainMenuBar()
{
    for (plat::Menu& menu : m_menus)
        menu.Destroy();
}

// MainFrameMenu ------------------------------------------------------------------------------------------

MainFrameMenu::MainFrameMenu(MainFrameMenuCommands* frame) : m_frame(frame)
{
    // The three targets call back through a captured this, so they are kept as members and go when
    // this object goes. The frame is tested when an item is chosen, not when the target is made.
    m_recentTarget = std::make_unique<plat::MenuTarget>([this](long tag) { chooseRecent(tag); });
    m_minimizeTarget = std::make_unique<plat::MenuTarget>([this](long) {
        if (m_frame != nullptr)
            m_frame->minimizeWindow();
    });
    m_zoomTarget = std::make_unique<plat::MenuTarget>([this](long) {
        if (m_frame != nullptr)
            m_frame->zoomWindow();
    });
}

MainFrameMenu::~MainFrameMenu() = default;

// Without a root menu the result is an empty menu, which a caller can test for.
plat::Menu MainFrameMenu::mainSubmenu(long index) const
{
    return m_rootMenu != nullptr ? m_rootMenu->getMenuHandle().ItemAt(index).Submenu() : plat::Menu();
}

// Walks the whole tree and maps each tag to its item. If a tag occurs twice, the first item found
// keeps it. An entry with tag 0 is not recorded, but its submenu is still searched.
void MainFrameMenu::indexItems(const plat::Menu& menu)
{
    for (long index = 0; index < menu.ItemCount(); ++index)
    {
        const plat::MenuItem entry = menu.ItemAt(index);
        if (entry.Tag() != 0)
            m_items.try_emplace(entry.Tag(), entry);
        if (const plat::Menu submenu = entry.Submenu())
            indexItems(submenu);
    }
}

plat::MenuItem MainFrameMenu::item(long id) const
{
    // The name items come and go; every other tag stays with its item.
    if (id >= kModelItemBase)
        return m_rootMenu != nullptr ? m_rootMenu->getItem(id) : plat::MenuItem();
    // A tag that was not in the menu when indexItems ran gives an empty item, which check and
    // enable pass over in silence.
    const auto found = m_items.find(id);
    return found != m_items.end() ? found->second : plat::MenuItem();
}

void MainFrameMenu::check(long id, bool on) const
{
    if (plat::MenuItem entry = item(id))
        entry.SetState(on ? plat::MenuItemState::on : plat::MenuItemState::off);
}

void MainFrameMenu::enable(long id, bool on) const
{
    if (plat::MenuItem entry = item(id))
        entry.SetEnabled(on);
}

// Marks one item of the range and clears the others. A value outside the range, such as -1, clears
// them all, and numbers without an item are skipped by check.
void MainFrameMenu::radio(long first, long last, long checked) const
{
    for (long id = first; id <= last; ++id)
        check(id, id == checked);
}

// The order matters: the index must be ready before updateMenuDisplay looks up tags, and setTexts
// enables the items it names, so the states are set after it. Without a workspace or a
// configuration the set-up stops half way, with the texts and the frame's own commands in place,
// which need neither.
void MainFrameMenu::initializeMenu(GfMutableMenu* rootMenu)
{
    m_rootMenu = rootMenu;
    if (m_rootMenu == nullptr)
        return;
    // The state update addresses some hundred tags at every change: looked up once, not searched for.
    m_items.clear();
    indexItems(m_rootMenu->getMenuHandle());
    setTexts();
    bindFrameItems();
    const XpSharedPtr<WorkspaceManager> workspace = manager();
    if (!workspace || !workspace->getConfiguration())
        return;
    bindCommands();
    linkStateUpdate();
    const XpSharedPtr<GfConfiguration> settings = workspace->getConfiguration();
    workspace->SaveWorkspace(settings->m_tempPrePath.get(), true);
    updateRecentMenu();
    updateMenuDisplay();
    // updateMenuDisplay flags the workspace as modified at its end, so the flag is cleared last;
    // otherwise the program would start with a workspace that counts as changed.
    workspace->m_isModified = false;
}

// Names submenus and untagged items by position first, then the commands by tag. Information and
// quit are named both ways, and the later text, set by tag, is the one that stays.
void MainFrameMenu::setTexts()
{
    modifyMainMenu(kApplicationMenu, "Strings/ApplicationName");
    modifySubMenu(kApplicationMenu, 0, "Menu/Application/Information");
    modifySubMenu(kApplicationMenu, 2, "Menu/Application/Hide");
    modifySubMenu(kApplicationMenu, 3, "Menu/MainHideOther");
    modifySubMenu(kApplicationMenu, 4, "Menu/MainShowAll");
    modifySubMenu(kApplicationMenu, 6, "Menu/MainQuit");
    modifyMainMenu(kFileMenu, "Menu/File/Menu");
    modifySubMenu(kFileMenu, kFileEnterFiles, "Menu/File/EnteryFiles");
    modifySubMenu(kFileMenu, kFileRecent, "Menu/File/WSPHistory");
    modifyMainMenu(kViewMenu, "Menu/View/Menu");
    modifySubMenu(kViewMenu, kViewThumbnailLayout, "Menu/View/ThumbnailLayoutMode");
    modifySubMenu(kViewMenu, kViewPreviewCount, "Menu/View/PreviewCount");
    modifySubMenu(kViewMenu, kViewGrid, "Strings/Grid/Menu");
    modifySubMenu(kViewMenu, kViewFilter, "Menu/View/Filter");
    // Three numbers reach one level deeper: the View menu, its filter submenu, then the entry
    // inside that.
    modifySubMenu(kViewMenu, kViewFilter, kFilterRating, "Menu/View/Rating");
    modifySubMenu(kViewMenu, kViewFilter, kFilterModel, "Menu/View/ModelName");
    modifySubMenu(kViewMenu, kViewFilter, kFilterLens, "Menu/View/LensName");
    modifySubMenu(kViewMenu, kViewSort, "Menu/View/Sort");
    modifyMainMenu(kPreviewMenu, "Menu/Preview/Menu");
    modifySubMenu(kPreviewMenu, kPreviewSetRating, "Menu/Preview/SetRating");
    modifySubMenu(kPreviewMenu, kPreviewSetColorLabel, "Menu/Preview/SetColorLabel");
    modifyMainMenu(kWindowMenu, "Menu/WindowTop");
    modifySubMenu(kWindowMenu, 0, "Menu/WindowMinimize");
    modifySubMenu(kWindowMenu, 1, "Menu/WindowZoom");
    modifyMainMenu(kHelpMenu, "Menu/Help/Menu");

    // A tag here has to be the one used in layout and in the bind methods, since the number is all
    // that ties an item to its text and its command. The model, lens and recent entries are not
    // listed because their texts are data.
    static const struct
    {
        long id;
        const char* key;
    } commands[] = {
        {100, "Menu/Application/Information"},
        {101, "Menu/File/Exit"},
        {200, "Menu/File/WSPCreate"},
        {201, "Menu/File/WSPOpen"},
        {202, "Menu/File/WSPSave"},
        {203, "Menu/File/WSPSaveAs"},
        {210, "Menu/File/OpenFile"},
        {211, "Menu/File/OpenFolder"},
        {220, "Menu/File/PrintIndex"},
        {221, "Menu/File/Print"},
        {240, "Menu/File/OpenRemote"},
        {300, "Menu/View/Toolbar"},
        {310, "Menu/View/Preview"},
        {311, "Menu/View/Thumbnail"},
        {320, "Strings/ViewMode/PreviewLR"},
        {321, "Strings/ViewMode/PreviewUD"},
        {330, "Strings/ViewMode/Preview1"},
        {331, "Strings/ViewMode/Preview2"},
        {332, "Strings/ViewMode/Preview3"},
        {333, "Strings/ViewMode/Preview4"},
        {340, "Menu/View/ZoomIn"},
        {341, "Menu/View/ZoomOut"},
        {342, "Menu/View/WindowFit"},
        {343, "Menu/View/PixelFit"},
        {350, "Strings/Grid/Non"},
        {351, "Strings/Grid/S"},
        {352, "Strings/Grid/M"},
        {353, "Strings/Grid/L"},
        {360, "Menu/View/AllPaletteView"},
        {361, "Menu/View/NavigationPalette"},
        {362, "Menu/View/ImageInfoPalette"},
        {363, "Menu/View/DevelopmentInfoPalette"},
        {364, "Menu/View/HistogramPalette"},
        {370, "Menu/View/VersionStack"},
        {400, "Strings/Rating/Non"},
        {401, "Strings/Rating/1"},
        {402, "Strings/Rating/2"},
        {403, "Strings/Rating/3"},
        {404, "Strings/Rating/4"},
        {405, "Strings/Rating/5"},
        {420, "Menu/Rating/Non"},
        {421, "Strings/Find/Rating1"},
        {422, "Strings/Find/Rating2"},
        {423, "Strings/Find/Rating3"},
        {424, "Strings/Find/Rating4"},
        {425, "Strings/Find/Rating5"},
        {431, "Strings/Find/Rating1_5"},
        {432, "Strings/Find/Rating2_5"},
        {433, "Strings/Find/Rating3_5"},
        {434, "Strings/Find/Rating4_5"},
        {501, "Menu/Preview/OpenMRC-KX"},
        {505, "Menu/Preview/ChangeCurrentVersion"},
        {510, "Menu/Preview/Batch"},
        {511, "Menu/Preview/OutDevelopment"},
        {512, "Menu/Preview/AddDevelopment"},
        {520, "Menu/Preview/RotateR"},
        {521, "Menu/Preview/RotateL"},
        {530, "Menu/Preview/Copy"},
        {540, "Menu/Preview/WSPDelete"},
        {545, "Menu/Preview/FileDelete"},
        {550, "Menu/Preview/ScrollSync"},
        {551, "Menu/Preview/ScrollSyncPosition"},
        {656, "Menu/View/FindColorLabelRed"},
        {657, "Menu/View/FindColorLabelGreen"},
        {658, "Menu/View/FindColorLabelBlue"},
        {659, "Menu/View/FilterClear"},
        {660, "Menu/View/AsShotDay"},
        {661, "Menu/View/ModelName"},
        {662, "Menu/View/LensName"},
        {663, "Menu/View/Rating"},
        {664, "Menu/View/Asc"},
        {665, "Menu/View/Des"},
        {666, "Menu/Preview/SetColorLabelRed"},
        {667, "Menu/Preview/SetColorLabelGreen"},
        {668, "Menu/Preview/SetColorLabelBlue"},
        {669, "Menu/Preview/Property"},
        {670, "Menu/View/RawFileFilter"},
        {671, "Menu/View/DisplayModeSetting"},
        {672, "Menu/View/FindUnknownModelName"},
        {673, "Menu/View/FindUnknownLensName"},
        {57670, "Menu/Help/Help"},
    };
    // modifyMenu also enables each item, so states set before this loop would be lost.
    // bindFrameItems and updateMenuDisplay switch off afterwards what does not apply.
    for (const auto& command : commands)
        modifyMenu(command.id, command.key);

    // No desktop here hides a program's windows: the items stay, disabled.
    const plat::Menu application = mainSubmenu(kApplicationMenu);
    // These three items have tag 0, so they are addressed by position, and the loop over the tags
    // above does not enable them again.
    for (long index : {2L, 3L, 4L})
        application.ItemAt(index).SetEnabled(false);
}

namespace
{

// The member function is a template argument, so the delegate needs only the object. It is built
// from the raw pointer, and bindItem keeps no reference of its own to the target.
template <class C, auto Member>
void bindItem(GfMutableMenu& menu, long id, const XpSharedPtr<C>& target)
{
    // Without its target the item stays unbound and does nothing.
    if (target)
        menu.registerCommandLink(id, GfVoidDelegate<C, Member>(target.get()), true);
}

} // namespace

// Binds what works without a workspace, which is why initializeMenu calls it before testing for
// one; m_rootMenu must not be null. It has to follow setTexts, which would otherwise enable Help
// again. Minimise and zoom have no tag, so they are bound by position to their own targets rather
// than through command links.
void MainFrameMenu::bindFrameItems()
{
    GfMutableMenu& root = *m_rootMenu;
    const XpSharedPtr<MainFrameMenu> self = GfObject::getSharedPtr(this);
    bindItem<MainFrameMenu, &MainFrameMenu::OnInformation>(root, 100, self);
    bindItem<MainFrameMenu, &MainFrameMenu::OnQuit>(root, 101, self);
    bindItem<MainFrameMenu, &MainFrameMenu::OnTmbBatchDevelopment>(root, 510, self);
    bindItem<MainFrameMenu, &MainFrameMenu::OnHelp>(root, 57670, self);
    // Help (and its F1) would do nothing without a page to show.
    enableMenu(57670, m_frame != nullptr && m_frame->HasHelp());
    const plat::Menu window = mainSubmenu(kWindowMenu);
    m_minimizeTarget->Bind(window.ItemAt(0));
    m_zoomTarget->Bind(window.ItemAt(1));
}

// The root menu and the workspace manager must exist, as initializeMenu has made sure. The preview
// manager, the browser manager or its view may be missing; their items then stay unbound while the
// others work.
void MainFrameMenu::bindCommands()
{
    using W = WorkspaceManager;
    using P = PreviewViewManager;
    using B = BrowserViewManager;
    using V = GaBrowserView;
    GfMutableMenu& root = *m_rootMenu;
    const XpSharedPtr<W> w = manager();
    const XpSharedPtr<P> p = w->getPreviewViewManager();
    const XpSharedPtr<B> b = w->getBrowserViewManager();
    const XpSharedPtr<V> v = b ? b->getView() : XpSharedPtr<V>();

    bindItem<W, &W::OnOperationSelectEvent>(root, 200, w);
    bindItem<W, &W::OnFileWspOpen>(root, 201, w);
    bindItem<W, &W::OnFileWspSave>(root, 202, w);
    bindItem<W, &W::OnFileWspNewSave>(root, 203, w);
    bindItem<W, &W::OnFileWspHistory>(root, 204, w);
    bindItem<W, &W::OnFileAddFile>(root, 210, w);
    bindItem<W, &W::OnFileAddFolder>(root, 211, w);
    bindItem<W, &W::OnFileIndexPrint>(root, 220, w);
    bindItem<W, &W::OnFilePrint>(root, 221, w);
    bindItem<V, &V::OnFileOpenRemote>(root, 240, v);
    bindItem<W, &W::OnToolBar>(root, 300, w);
    bindItem<W, &W::OnViewPreview>(root, 310, w);
    bindItem<W, &W::OnViewThumbnail>(root, 311, w);
    // The item with the text key PreviewLR calls OnThumbsVert and the one with PreviewUD calls
    // OnThumbsHorz. updateMenuDisplay marks 320 for thumbnail mode 0 and 321 for other values.
    bindItem<W, &W::OnThumbsVert>(root, 320, w);
    bindItem<W, &W::OnThumbsHorz>(root, 321, w);
    bindItem<W, &W::OnViewPreview1>(root, 330, w);
    bindItem<W, &W::OnViewPreview2>(root, 331, w);
    bindItem<W, &W::OnViewPreview3>(root, 332, w);
    bindItem<W, &W::OnViewPreview4>(root, 333, w);
    // "Zoom in" is one step up the ratio, which the preview manager calls a step out.
    bindItem<P, &P::zoomStepOut>(root, 340, p);
    bindItem<P, &P::zoomStepIn>(root, 341, p);
    bindItem<P, &P::setWindowFit>(root, 342, p);
    bindItem<P, &P::setZoom1x>(root, 343, p);
    bindItem<P, &P::setGridNone>(root, 350, p);
    bindItem<P, &P::setGrid50>(root, 351, p);
    bindItem<P, &P::setGrid100>(root, 352, p);
    bindItem<P, &P::setGrid200>(root, 353, p);
    bindItem<W, &W::OnViewPanelAll>(root, 360, w);
    bindItem<P, &P::togglePreviewNaviVisibility>(root, 361, p);
    bindItem<W, &W::OnViewPanelImage>(root, 362, w);
    bindItem<W, &W::OnViewPanelDevelopment>(root, 363, w);
    bindItem<W, &W::OnViewPanelHistogram>(root, 364, w);
    bindItem<B, &B::toggleShowVersion>(root, 370, b);
    // The handlers for setting a rating count from zero after the one for no rating: 401, named by
    // Strings/Rating/1, calls OnSetRating0, and 405 calls OnSetRating4. The filter handlers below
    // do not: there 421 goes with setFilterRating1 and 425 with setFilterRating5.
    bindItem<V, &V::OnSetRatingNon>(root, 400, v);
    bindItem<V, &V::OnSetRating0>(root, 401, v);
    bindItem<V, &V::OnSetRating1>(root, 402, v);
    bindItem<V, &V::OnSetRating2>(root, 403, v);
    bindItem<V, &V::OnSetRating3>(root, 404, v);
    bindItem<V, &V::OnSetRating4>(root, 405, v);
    bindItem<B, &B::setFilterRating0>(root, 420, b);
    bindItem<B, &B::setFilterRating1>(root, 421, b);
    bindItem<B, &B::setFilterRating2>(root, 422, b);
    bindItem<B, &B::setFilterRating3>(root, 423, b);
    bindItem<B, &B::setFilterRating4>(root, 424, b);
    bindItem<B, &B::setFilterRating5>(root, 425, b);
    bindItem<B, &B::setFilterRating1_5>(root, 431, b);
    bindItem<B, &B::setFilterRating2_5>(root, 432, b);
    bindItem<B, &B::setFilterRating3_5>(root, 433, b);
    bindItem<B, &B::setFilterRating4_5>(root, 434, b);
    // Shares its handler with 310, so both items do the same thing.
    bindItem<W, &W::OnViewPreview>(root, 500, w);
    bindItem<V, &V::OnFileOpenMRCKX>(root, 501, v);
    bindItem<V, &V::OnChangeCurrentVersion>(root, 505, v);
    bindItem<B, &B::contentsSaveDevelopmentSettings>(root, 511, b);
    bindItem<B, &B::contentsAddDevelopmentSettings>(root, 512, b);
    bindItem<W, &W::OnPreviewRotateRight>(root, 520, w);
    bindItem<W, &W::OnPreviewRotateLeft>(root, 521, w);
    bindItem<V, &V::OnFileCopy>(root, 530, v);
    bindItem<V, &V::OnFileDelete>(root, 540, v);
    bindItem<V, &V::OnFileRemove>(root, 545, v);
    bindItem<P, &P::toggleScrollSync>(root, 550, p);
    bindItem<P, &P::ScrollSyncPositon>(root, 551, p);
    bindItem<B, &B::toggleFilterLabelRed>(root, 656, b);
    bindItem<B, &B::toggleFilterLabelGreen>(root, 657, b);
    bindItem<B, &B::toggleFilterLabelBlue>(root, 658, b);
    bindItem<B, &B::onFilterClear>(root, 659, b);
    // The tags run date, model, lens, rating, while the sort mode counts date, rating, model,
    // lens. The table in updateMenuDisplay translates between the two.
    bindItem<B, &B::setSortDate>(root, 660, b);
    bindItem<B, &B::setSortModelName>(root, 661, b);
    bindItem<B, &B::setSortLensName>(root, 662, b);
    bindItem<B, &B::setSortRanking>(root, 663, b);
    bindItem<B, &B::setSortAsc>(root, 664, b);
    bindItem<B, &B::setSortDes>(root, 665, b);
    bindItem<V, &V::OnToggleLabelRed>(root, 666, v);
    bindItem<V, &V::OnToggleLabelGreen>(root, 667, v);
    bindItem<V, &V::OnToggleLabelBlue>(root, 668, v);
    bindItem<W, &W::OnProperty>(root, 669, w);
    bindItem<B, &B::toggleFilterZRWFile>(root, 670, b);
    bindItem<W, &W::OnDisplayItemSetting>(root, 671, w);
    bindItem<B, &B::setFilterUnknownModelName>(root, 672, b);
    bindItem<B, &B::setFilterUnknownLensName>(root, 673, b);
}

// Each configuration link runs the whole updateMenuDisplay, since one value can affect several
// items: m_layoutMode alone decides over the view, grid, zoom and palette items. The delegates are
// built on this, so the object has to live as long as they can fire.
void MainFrameMenu::linkStateUpdate()
{
    const XpSharedPtr<WorkspaceManager> workspace = manager();
    GfConfiguration& c = *workspace->getConfiguration();
    const GfVoidDelegate<MainFrameMenu, &MainFrameMenu::updateMenuDisplay> update(this);
    c.m_viewMode.changeEvent().addLink(update);
    c.m_layoutMode.changeEvent().addLink(update);
    c.m_paletteNavigation.changeEvent().addLink(update);
    c.m_paletteImageInfo.changeEvent().addLink(update);
    c.m_paletteDevelopmentInfo.changeEvent().addLink(update);
    c.m_paletteHistogramInfo.changeEvent().addLink(update);
    c.m_thumbnailMode.changeEvent().addLink(update);
    c.m_sortMode.changeEvent().addLink(update);
    c.m_filterGroup.changeEvent().addLink(update);
    c.m_scrollFlag.changeEvent().addLink(update);
    c.m_previewMode.changeEvent().addLink(update);
    c.m_previewZoomRatio.changeEvent().addLink(update);
    c.m_gridMode.changeEvent().addLink(update);
    c.m_showToolbar.changeEvent().addLink(update);
    c.m_showVersion.changeEvent().addLink(update);
    c.m_canIndexPrint.changeEvent().addLink(update);
    c.m_isContentsEmpty.changeEvent().addLink(update);
    // updateMenuDisplay reads m_isSelected, m_isSelectedAllRaw and similar flags that have no link
    // of their own. This tick is the link for the selection, so the flags should hold their new
    // values before it changes.
    c.m_selectionTick.changeEvent().addLink(update);
    // The raw-file and colour-label filters show their marks too: without these the marks would wait
    // for some other change.
    c.m_rawFileFilter.changeEvent().addLink(update);
    c.m_labelFilter.changeEvent().addLink(update);
    // Loading and saving move the recent workspaces.
    workspace->m_workspaceEvent.addLink(GfVoidDelegate<MainFrameMenu, &MainFrameMenu::updateRecentMenu>(this));
}

// Derives the marks and states afresh from the configuration on each call, whatever the change
// was. It does nothing until there are a root menu and a configuration.
void MainFrameMenu::updateMenuDisplay()
{
    const XpSharedPtr<WorkspaceManager> workspace = manager();
    const XpSharedPtr<GfConfiguration> settings = workspace ? workspace->getConfiguration() : XpSharedPtr<GfConfiguration>();
    if (m_rootMenu == nullptr || !settings)
        return;
    const GfConfiguration& c = *settings;
    // Has to run before the marks below are set: it clears the tags from 420 to 673, among them
    // scroll sync 550, the sort items 660 to 665 and the raw-file filter 670.
    updateMenuFilter();

    const bool layout = c.m_layoutMode.get();
    const long viewMode = c.m_viewMode.get();
    const long grid = c.m_gridMode.get();
    const bool scroll = c.m_scrollFlag.get();
    const bool selected = c.m_isSelected.get();
    const bool allRaw = c.m_isSelectedAllRaw.get();
    const bool allZrwV2 = c.m_isSelectedAllZrwV2.get();
    const bool showVersion = c.m_showVersion.get();

    radio(310, 311, layout ? 310 : 311);
    // View modes 1 to 4 map to 330 to 333, so mode 2 marks 331.
    radio(330, 333, 329 + viewMode);
    // A grid value other than 50, 100 or 200 falls back to 350, the item for no grid.
    radio(350, 353, grid == 100 ? 352 : grid == 200 ? 353 : grid == 50 ? 351 : 350);
    radio(320, 321, c.m_thumbnailMode.get() == 0 ? 320 : 321);

    check(550, scroll);
    check(300, c.m_showToolbar.get());
    check(670, c.m_rawFileFilter.get());
    check(370, showVersion);

    enable(220, c.m_canIndexPrint.get());
    enable(221, c.m_canPrint.get());
    enable(240, !c.m_remoteAppPath.get().IsEmpty());
    // The items that arrange the previews work only while m_layoutMode is true. The zoom items
    // after them need a selection as well.
    for (long id : {350L, 351L, 352L, 353L, 320L, 321L, 330L, 331L, 332L, 333L})
        enable(id, layout);
    for (long id = 340; id <= 343; ++id)
        enable(id, layout && selected);

    const bool navigation = c.m_paletteNavigation.get();
    const bool imageInfo = c.m_paletteImageInfo.get();
    const bool development = c.m_paletteDevelopmentInfo.get();
    const bool histogram = c.m_paletteHistogramInfo.get();
    // A palette's flag alone does not make it count as shown. With the layout on, navigation
    // counts only outside preview mode, and development only if the whole selection is raw; with
    // the layout off, image information alone counts. For example, layout, navigation and preview
    // mode on with the other palettes off gives false. linkStateUpdate does not link this value,
    // so editing it does not start another update through those links.
    settings->m_isAnyPaletteShown.edit(layout ? (navigation && !c.m_previewMode.get()) || imageInfo ||
                                                    (development && allRaw) || histogram
                                              : imageInfo);
    // The marks follow the stored flags even where the item is disabled below, so the user still
    // sees which palettes are switched on.
    check(361, navigation);
    check(362, imageInfo);
    check(363, development);
    check(364, histogram);
    enable(360, layout);
    enable(361, layout);
    enable(362, layout && selected);
    enable(363, layout && selected && allRaw);
    enable(364, layout && selected);

    for (long id : {400L, 401L, 402L, 403L, 404L, 405L, 666L, 667L, 668L})
        enable(id, selected);

    // Scroll sync is off in view mode 1, the mode that marks 330. Item 551 also needs scroll sync
    // to be switched on.
    enable(550, layout && viewMode != 1);
    enable(551, layout && viewMode != 1 && scroll);
    enable(505, layout && selected && showVersion && c.m_isSelectedCurrent.get());
    enable(511, layout && selected && allZrwV2);
    // With the layout on, batch development needs the whole selection to be raw; with it off,
    // m_isSelectedRaw is enough.
    enable(510, selected && (layout ? allRaw : c.m_isSelectedRaw.get()));
    enable(501, selected);
    enable(512, selected && allZrwV2);
    enable(520, selected && c.m_isSelectedAllRotate.get());
    enable(521, selected && c.m_isSelectedAllRotate.get());

    for (long id : {530L, 540L, 545L})
        enable(id, selected);

    // Sort mode: the key is mode / 2 (date, rating, model, lens), odd modes descending.
    static const long keyItems[4] = {660, 663, 661, 662};
    // Mode 5, for example, gives 5 / 2 = 2 and so item 661, the model; its remainder 1 marks 665,
    // descending. A mode outside 0 to 7 marks no key, which also keeps the table index in range.
    const long mode = c.m_sortMode.get();
    const bool known = mode >= 0 && mode <= 7;
    radio(660, 663, known ? keyItems[mode / 2] : -1);
    radio(664, 665, known && mode % 2 == 0 ? 664 : 665);

    // A linked setting that changes ends up here, so it also leaves the workspace flagged as
    // modified.
    workspace->m_isModified = true;
}

// Rebuilds the model and lens entries from the names the browser reports now, then marks the
// active filter. Besides updateMenuDisplay, MainFrame can call it directly, so it tests the root
// menu and the configuration itself.
void MainFrameMenu::updateMenuFilter()
{
    const XpSharedPtr<WorkspaceManager> workspace = manager();
    const XpSharedPtr<GfConfiguration> settings = workspace ? workspace->getConfiguration() : XpSharedPtr<GfConfiguration>();
    if (m_rootMenu == nullptr || !settings)
        return;
    // The two wrappers stay for the menu's life: a chosen model or lens item runs inside its wrapper,
    // and the update its choice sets off must not delete that wrapper under it.
    if (m_filterMenus.empty())
    {
        // Reached by position, since these submenus have no tag. The model wrapper is stored first
        // and the lens wrapper second, and the refill calls below depend on that order.
        const plat::Menu filter = mainSubmenu(kViewMenu).ItemAt(kViewFilter).Submenu();
        m_filterMenus.emplace_back(new GfMutableMenu(filter.ItemAt(kFilterModel).Submenu()));
        m_filterMenus.emplace_back(new GfMutableMenu(filter.ItemAt(kFilterLens).Submenu()));
    }

    std::vector<Text> modelNames;
    std::vector<Text> lensNames;
    const XpSharedPtr<BrowserViewManager> browser = workspace->getBrowserViewManager();
    if (browser)
        browser->getcontentsFilterInfo(&modelNames, &lensNames);
    // Replaces the entries that follow the fixed ones. An entry's id is its index in names added
    // to base, so the third model gets kModelItemBase + 2; the same sum finds it again for its
    // mark and its removal.
    const auto refill = [&browser](GfMutableMenu& menu, const std::vector<Text>& names, long base, bool model) {
        // Runs backwards, so a removal does not shift the entries still to be visited. With two
        // fixed entries, position 4 belongs to id base + 2. The command link is removed along with
        // the item, as the same id may be given to another name below.
        for (long index = menu.getItemCount() - 1; index >= kFilterFixedItems; --index)
        {
            menu.removeCommandIDLink(base + index - kFilterFixedItems, false);
            menu.deleteMenu(index);
        }
        // The old entries are already gone here, so without a browser the menu is left with its
        // fixed entries.
        if (!browser)
            return;
        for (std::size_t index = 0; index < names.size(); ++index)
        {
            const long id = base + static_cast<long>(index);
            if (model)
                menu.addItem(id, names[index], GfDelegate<BrowserViewManager, long, &BrowserViewManager::OnFilterModelName>(browser.get()));
            else
                menu.addItem(id, names[index], GfDelegate<BrowserViewManager, long, &BrowserViewManager::OnFilterLens>(browser.get()));
        }
    };
    refill(*m_filterMenus[0], modelNames, kModelItemBase, true);
    refill(*m_filterMenus[1], lensNames, kLensItemBase, false);

    // -1 matches no tag, so the marks of the previous filter go, whichever group it belonged to.
    // The model and lens entries lie outside this range and were rebuilt just above.
    radio(420, 673, -1);
    const FilterGroupInfo group = settings->m_filterGroup.get();
    // Indexed by group.value: 0 to 5 are the items 420 to 425 and 6 to 9 the items 431 to 434, so
    // value 7 marks 432.
    static const long ratingItems[10] = {420, 421, 422, 423, 424, 425, 431, 432, 433, 434};
    // Kind 1 filters by model, 2 by lens and 0 by rating. A nameIndex of -1 stands for the unknown
    // entry, 672 or 673. An index beyond the current list finds no item, and then nothing is
    // marked.
    if (group.kind == 1)
        check(group.nameIndex == -1 ? 672 : kModelItemBase + group.nameIndex, true);
    else if (group.kind == 2)
        check(group.nameIndex == -1 ? 673 : kLensItemBase + group.nameIndex, true);
    else if (group.kind == 0 && group.value >= 0 && group.value <= 9)
        check(ratingItems[group.value], true);
    // Each label has its own bit, so several can be marked together: 5 is 4 + 1 and marks blue and
    // red.
    const long labels = settings->m_labelFilter.get();
    check(656, (labels & 1) != 0);
    check(657, (labels & 2) != 0);
    check(658, (labels & 4) != 0);
}

// Rebuilds the list at set-up, on the workspace event and after a choice. m_recentShown keeps the
// paths just as the menu shows them, because chooseRecent uses it to turn a tag back into a path;
// the two have to change together.
void MainFrameMenu::updateRecentMenu()
{
    plat::Menu recent = mainSubmenu(kFileMenu).ItemAt(kFileRecent).Submenu();
    if (!recent)
        return;
    // This removes the separator and the clear item too; both are appended again below.
    while (recent.ItemCount() > 0)
        recent.RemoveItemAt(recent.ItemCount() - 1);
    m_recentShown = GaRecentDocuments::Documents();
    for (std::size_t index = 0; index < m_recentShown.size(); ++index)
    {
        // The tag is the index plus one, because 0 means untagged: the first path has tag 1.
        const plat::MenuItem entry =
            recent.InsertItem(static_cast<long>(index), plain(m_recentShown[index]), static_cast<long>(index) + 1);
        m_recentTarget->Bind(entry);
    }
    recent.InsertSeparator(recent.ItemCount());
    plat::MenuItem clear =
        recent.InsertItem(recent.ItemCount(), plain(HfFindString("Menu/File/WSPHistoryClear")), kRecentClearTag);
    // With an empty list the clear item stays in the menu but cannot be chosen.
    clear.SetEnabled(!m_recentShown.empty());
    m_recentTarget->Bind(clear);
}

// Receives the tag of a path or of the clear item, as updateRecentMenu assigned them. A tag that
// fits neither is ignored.
void MainFrameMenu::chooseRecent(long tag)
{
    if (tag == kRecentClearTag)
    {
        GaRecentDocuments::Clear();
        updateRecentMenu();
        return;
    }
    // Tag 3 gives index 2. A tag below 1 would wrap to a huge unsigned index, so the tag itself is
    // tested as well before the list is read.
    const std::size_t index = static_cast<std::size_t>(tag - 1);
    const XpSharedPtr<WorkspaceManager> workspace = manager();
    if (tag < 1 || index >= m_recentShown.size() || !workspace)
        return;
    // A cancelled open moves nothing: the list changes only when a workspace has loaded.
    const Text path = m_recentShown[index];
    // path is a copy because the workspace event can run updateRecentMenu during this call, which
    // replaces m_recentShown; a reference into the list would then be left dangling.
    workspace->OpenRecentFile(path);
    updateRecentMenu();
}

// Texts -------------------------------------------------------------------------------------------------

void MainFrameMenu::modifyMainMenu(long index, const char* key)
{
    if (m_rootMenu != nullptr)
        m_rootMenu->setRootItemText(index, HfFindString(key));
}

// A submenu has a title of its own besides that of the item that opens it, so both get the text.
// The positions count separators as well.
void MainFrameMenu::modifySubMenu(long index, long item, const char* key)
{
    plat::MenuItem entry = mainSubmenu(index).ItemAt(item);
    const std::string text = plain(HfFindString(key));
    if (plat::Menu submenu = entry.Submenu())
        submenu.SetTitle(text);
    entry.SetTitle(text);
}

// Names an entry one level further down, and does nothing when the item at that position opens no
// submenu.
void MainFrameMenu::modifySubMenu(long index, long item, long subItem, const char* key)
{
    const plat::Menu submenu = mainSubmenu(index).ItemAt(item).Submenu();
    if (submenu)
        GfMutableMenu(submenu).setItemTextByIndex(subItem, HfFindString(key));
}

// Enables the item as well as naming it, so a caller that wants it disabled has to do that
// afterwards, as bindFrameItems does for Help.
void MainFrameMenu::modifyMenu(long id, const char* key)
{
    if (m_rootMenu == nullptr)
        return;
    m_rootMenu->setItemText(id, HfFindString(key));
    m_rootMenu->enableItem(id, true);
}

// Unlike modifyMenu this leaves the item disabled, and it puts the string found under the key xxx
// in front of the text.
void MainFrameMenu::modifyMenuX(long id, const char* key)
{
    if (m_rootMenu == nullptr)
        return;
    const Text text = HfFindString("xxx") + HfFindString(key);
    m_rootMenu->setItemText(id, text);
    m_rootMenu->enableItem(id, false);
}

// Goes straight to the root menu, whereas enable looks the item up in the index first.
void MainFrameMenu::enableMenu(long id, bool enable)
{
    if (m_rootMenu != nullptr)
        m_rootMenu->enableItem(id, enable);
}

// The frame's commands ----------------------------------------------------------------------------------

void MainFrameMenu::OnTmbBatchDevelopment()
{
    // This and the three commands after it pass the choice on to the frame given to the
    // constructor; without a frame they do nothing.
    if (m_frame != nullptr)
        m_frame->OnTmbBatchDevelopment();
}

void MainFrameMenu::OnHelp()
{
    if (m_frame != nullptr)
        m_frame->OnHelp();
}

void MainFrameMenu::OnInformation()
{
    if (m_frame != nullptr)
        m_frame->OnInformation();
}

void MainFrameMenu::OnQuit()
{
    if (m_frame != nullptr)
        m_frame->terminateApplication();
}

// The main frame's side ----------------------------------------------------------------------------------

void MainFrame::initializeMenu(GfMutableMenu* rootMenu)
{
    // bindFrameItems asks for a shared pointer to the menu object, so it is made with GfNew and
    // already held by m_menu when its own initializeMenu runs.
    m_menu = GfNew<MainFrameMenu>(this);
    m_menu->initializeMenu(rootMenu);
}

void MainFrame::updateMenuDisplay()
{
    // Can be called before the menu has been made, and then does nothing.
    if (m_menu)
        m_menu->updateMenuDisplay();
}

void MainFrame::updateMenuFilter()
{
    if (m_menu)
        m_menu->updateMenuFilter();
}

void MainFrame::OnInformation()
{
    Message(1, HfFindString("Menu/Application/InformationText")).DoModal();
}

void MainFrame::minimizeWindow()
{
    // Reached through the menu's minimise target rather than a command tag. Nothing happens while
    // there is no main window.
    if (m_mainWindow != nullptr)
        m_mainWindow->Miniaturize();
}

void MainFrame::zoomWindow()
{
    if (m_mainWindow != nullptr)
        m_mainWindow->Zoom();
}
