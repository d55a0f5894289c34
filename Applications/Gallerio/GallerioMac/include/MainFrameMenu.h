#pragma once

// The browser's menu bar: the menus and items of the main window at fixed positions and tags, their
// texts from the string tables, the commands they carry out, and the check marks and enabled states that
// follow the configuration and the selection. Main thread only.

#include <memory>
#include <unordered_map>
#include <vector>

#include "GfObject.h"
#include "XpSharedPtr.h"
#include "XpString.h"
#include "plat/Menu.h"

class GfMutableMenu;

// What the menu asks of the main frame itself.
class MainFrameMenuCommands
{
public:
    virtual ~MainFrameMenuCommands() = default;
    virtual void OnTmbBatchDevelopment() = 0;
    virtual void OnHelp() = 0;
    // Whether there is a help page to show: without one the Help item is disabled.
    virtual bool HasHelp() const { return false; }
    virtual void OnInformation() = 0;
    virtual void terminateApplication() = 0;
    virtual void minimizeWindow() = 0;
    virtual void zoomWindow() = 0;
};

namespace gallerio_menu
{

// Main menus, by position in the bar.
enum MainMenu : long
{
    kApplicationMenu = 0,
    kFileMenu = 1,
    kViewMenu = 2,
    kPreviewMenu = 3,
    kWindowMenu = 4,
    kHelpMenu = 5,
};

// Positions of the submenus inside their menus.
constexpr long kFileEnterFiles = 6;
constexpr long kFileRecent = 11;
constexpr long kViewThumbnailLayout = 10;
constexpr long kViewPreviewCount = 11;
constexpr long kViewGrid = 12;
constexpr long kViewFilter = 26;
constexpr long kViewSort = 27;
constexpr long kFilterRating = 0;
constexpr long kFilterModel = 1;
constexpr long kFilterLens = 2;
// The fixed head of the model and lens submenus (the unknown-name item and a separator); the names
// present follow it.
constexpr long kFilterFixedItems = 2;
constexpr long kPreviewSetRating = 10;
constexpr long kPreviewSetColorLabel = 11;

constexpr long kModelItemBase = 3000;
constexpr long kLensItemBase = 4000;

// Items of the Open Recent submenu: the documents carry 1 … n in the desktop's order, the clear item
// its own tag; both stay below the command ids.
constexpr long kRecentClearTag = 99;

} // namespace gallerio_menu

// The browser's menu bar with its menus and items (titled by their tags until the texts are set) and the
// key equivalents; the menus go with it. Not placed in any window here.
class GaMainMenuBar
{
public:
    GaMainMenuBar();
    ~GaMainMenuBar();
    GaMainMenuBar(const GaMainMenuBar&) = delete;
    GaMainMenuBar& operator=(const GaMainMenuBar&) = delete;

    plat::MenuBar& bar() { return *m_bar; }
    plat::Menu AsMenu() const { return m_bar->AsMenu(); }

private:
    std::unique_ptr<plat::MenuBar> m_bar;
    std::vector<plat::Menu> m_menus; // every menu the bar's items open, at any depth
};

class MainFrameMenu : public GfObject
{
public:
    using Text = XpStringT<char>;

    explicit MainFrameMenu(MainFrameMenuCommands* frame);
    ~MainFrameMenu() override;
    MainFrameMenu(const MainFrameMenu&) = delete;
    MainFrameMenu& operator=(const MainFrameMenu&) = delete;

    // Texts, bindings, the links that keep the states in step, the scratch workspace, then one state
    // update. The root menu is not owned.
    void initializeMenu(GfMutableMenu* rootMenu);
    void updateMenuDisplay();
    void updateMenuFilter();
    // The recent-workspaces submenu from the desktop's list.
    void updateRecentMenu();

    void modifyMainMenu(long index, const char* key);
    void modifySubMenu(long index, long item, const char* key);
    void modifySubMenu(long index, long item, long subItem, const char* key);
    void modifyMenu(long id, const char* key);
    void modifyMenuX(long id, const char* key);
    void enableMenu(long id, bool enable);
    GfMutableMenu* getRootMenu() const { return m_rootMenu; }

    // The frame's own commands, bound weakly through this object.
    void OnTmbBatchDevelopment();
    void OnHelp();
    void OnInformation();
    void OnQuit();

private:
    plat::Menu mainSubmenu(long index) const;
    void setTexts();
    void bindCommands();
    void bindFrameItems();
    void linkStateUpdate();
    void chooseRecent(long tag);
    void indexItems(const plat::Menu& menu);
    plat::MenuItem item(long id) const;
    void check(long id, bool on) const;
    void enable(long id, bool on) const;
    void radio(long first, long last, long checked) const;

    MainFrameMenuCommands* m_frame; // not owned; outlives this object
    GfMutableMenu* m_rootMenu = nullptr;
    std::vector<XpSharedPtr<GfMutableMenu>> m_filterMenus;
    std::unordered_map<long, plat::MenuItem> m_items; // the fixed items by tag
    std::vector<Text> m_recentShown; // the paths behind the Open Recent items, in their order
    std::unique_ptr<plat::MenuTarget> m_recentTarget;
    std::unique_ptr<plat::MenuTarget> m_minimizeTarget;
    std::unique_ptr<plat::MenuTarget> m_zoomTarget;
};
