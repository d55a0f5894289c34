#pragma once

// The converter's main window controller: lays the window out (image panes, tab strip and its buttons,
// side panel, navigator panel), keeps its frame and window type in the user defaults, receives the
// framework's notifications about its document through a frame view, opens dropped files, answers the
// application delegate's window commands and runs the zoom and thinned-display combo boxes, the colour
// space and pixel read-outs and the progress bar. Main thread only, except PostNotification and UpdateUI,
// which the frame view calls on a dispatch thread.

#include <memory>
#include <string>
#include <vector>

#include "GaDialogAdapters.h"
#include "HfDocument.h"
#include "HmApplicationInterfaces.h"
#include "HmApplicationPorts.h"
#include "HmDocumentWindowController.h"
#include "HmPaletteOwner.h"
#include "HmWindowLayout.h"
#include "XpSharedPtr.h"
#include "plat/Controls.h"
#include "plat/DragDrop.h"
#include "plat/Menu.h"
#include "plat/Toolbar.h"
#include "plat/Window.h"

class HfViewFrame;
class HmAdapterLink;
class HmDevelopmentPalettes;
class HmEditPanelView;
class HmMainSplitView;
class DevNavigatorPaletteView;
class HmNavigatorPanel;
class HmSidePanelView;
class HmTabSelectView;
class HmTabView;
class HmControl;
class HmToolbar;
class ToolbarInformationView;
class ToolbarPalettesView;
class ToolbarRedoView;
class ToolbarSaveView;
class ToolbarUndoView;
class HmVersionPanelView;
class HmWindow;
class HmWindowSideBar;
class MainImageView;
template <class View>
class XfWhole;

namespace plat
{
class Label;
class ProgressBar;
class TabView;
class Timer;
} // namespace plat

// The document and the palettes both ask the controller for its `window`: the document the main window
// itself, the palettes the window they forward input to. Each side answers under its own name.
class HmDocumentWindowSide : public HmDocumentWindowController
{
public:
    plat::Window* window() final { return documentWindow(); }

private:
    virtual plat::Window* documentWindow() = 0;
};
class HmPaletteWindowSide : public HmMainWindowController
{
public:
    HmEventWindow* window() final { return eventWindow(); }

private:
    virtual HmEventWindow* eventWindow() = 0;
};

class HmWindowController final : public HmMainWindowCommands,
                                 public HmPaletteWindowSide,
                                 public HmDocumentWindowSide,
                                 public GaUIAdapterTarget,
                                 public HmPaletteOwner,
                                 public plat::ToolbarDelegate,
                                 private plat::WindowDelegate,
                                 private plat::DropClient
{
public:
    static constexpr int kSidebarRight = 0;
    static constexpr int kSidebarLeft = 1;
    static constexpr int kSidebarHidden = 2;
    // The converter's main-window thread group: the framework's identifier for it.
    static constexpr long kMainWindowThreadGroup = 1;
    static constexpr double kZoomList[6] = {25, 33, 50, 100, 200, 400};

    // The window "MyDocument" built in code with every outlet, then windowDidLoad. `document` is the
    // document's side the window opens files through (not owned; may be null).
    static std::unique_ptr<HmWindowController> Create(HmDocumentActions* document);
    ~HmWindowController();
    HmWindowController(const HmWindowController&) = delete;
    HmWindowController& operator=(const HmWindowController&) = delete;

    plat::Window& mainWindow();
    void windowDidLoad();
    // HmDocumentWindowController: the document's side.
    void _initialize(const XpSharedPtr<HfDocument>* document) override;
    void reInitialize(XpSharedPtr<HfDocument> document) override;
    void willReadDocument() override;
    HmTabView* _getTabView() override { return m_tabView; }
    HfViewFrame& viewFrame();

    // Layout.
    // Null: only lays out; otherwise first hides (true) or shows (false) the second pane.
    void splitImageViews(const bool* hideSub);
    void _resizePanelParts();
    void _moveNavigationPanel();

    // HmMainWindowCommands: the delegate's window and palette commands.
    bool _toolbarVisible() override;
    bool _navigationStatus() override { return m_showNavigator; }
    bool _informationStatus() override;
    bool _hiddenPalettesStatus() override { return m_hiddenFloatingPalette; }
    int _windowType() override { return m_SidebarType; }
    bool _navigatorFrame(long& x, long& y, long& width, long& height) override;
    bool hasAttachedSheet() override { return false; }
    void _toggleNavigationVisible() override;
    void _toggleInformationVisible() override;
    void _toggleHidePalettes() override;
    void _toggleSetVisible() override;
    void _setWindowType(int type) override;
    void _resetPalettes() override;
    void _nextImage() override;
    void _prevImage() override;
    void _remakeToolbarItem() override;
    void _updateToolbar() override;
    void _openPalette(int tag) override;
    bool setSelectedToolbarItemIdentifier(const std::string& identifier) override;
    void validateVisibleToolbarItems() override;

    // The toolbar "ToolbarForImage": its delegate, validator and target. The toolbar is made at
    // _initialize; null before.
    std::vector<std::string> toolbarDefaultItemIdentifiers(plat::Toolbar& toolbar) override;
    std::vector<std::string> toolbarAllowedItemIdentifiers(plat::Toolbar& toolbar) override;
    std::vector<std::string> toolbarSelectableItemIdentifiers(plat::Toolbar& toolbar) override;
    std::shared_ptr<plat::ToolbarItem> toolbarItemForItemIdentifier(plat::Toolbar& toolbar,
                                                                     const std::string& identifier,
                                                                     bool willBeInserted) override;
    bool validateToolbarItem(plat::ToolbarItem& item);
    void _actionToolbar(plat::ToolbarItem& sender);
    long _toolbarItemIndex(const std::string& identifier) const;
    plat::Toolbar* toolbar() const;

    // HmMainWindowController: what the side bar's classes ask.
    void _updatePalettes() override;
    void _resetInformationStatus() override;
    void _enablePalettesByAsShot(bool asShot) override;

    void _setHidePalettes(bool hide);
    void _resetHidePalettesStatus();
    void _initializeContextMenu();
    plat::Menu& contextMenu() { return m_contextMenu; }

    // The window became main: the main window's threads first, the commands validated soon after.
    void windowDidBecomeMain();

    // Drops: `paths` as the pasteboard lists them.
    unsigned draggingEntered(const std::vector<std::string>& paths);
    bool performDragOperation(const std::vector<std::string>& paths);
    void delayedAlert(const std::string& path);
    // The local files of a "text/uri-list" drop, in order.
    static std::vector<std::string> DroppedPaths(const std::vector<std::uint8_t>& uriList);

    // The read-outs.
    void comboBoxSelectionDidChange(plat::NativeControl& box);
    void _updateProgress(const double* percent);
    void delayHideProgressBar();
    void _updateZoomCombo(void* ignored);
    void zoomImpl();
    void _setPixelInformation(const XpSharedPtr<HfNotification>& notification);
    void _initializeComboMabiki();
    void _setColorSpaceText(const XpSharedPtr<HfDocument>& document);

    // Dispatch threads, through the frame view.
    bool PostNotification(const XpSharedPtr<HfNotification>& notification) override;
    void UpdateUI() override {}

    // The outlets, as the window's description makes them (null where none is made).
    std::unique_ptr<HmWindow> m_window;
    std::unique_ptr<plat::NativeControl> m_comboZoom;
    std::unique_ptr<plat::NativeControl> m_comboMabiki;
    std::unique_ptr<plat::NativeView> m_comboZoomView;
    std::unique_ptr<plat::NativeView> m_comboMabikiView;
    std::unique_ptr<MainImageView> m_imageViewMain;
    std::unique_ptr<MainImageView> m_imageViewSub;
    std::unique_ptr<plat::TabView> m_tabProgress;
    std::unique_ptr<plat::ProgressBar> m_progress;
    std::unique_ptr<plat::Label> m_staticColorSpace;
    std::unique_ptr<plat::Label> m_staticPixelInformation;
    std::unique_ptr<HmTabView> m_ownTabView;
    std::unique_ptr<HmTabSelectView> m_ownTabSelectView;
    std::unique_ptr<HmSidePanelView> m_ownSidePanelView;
    std::unique_ptr<HmNavigatorPanel> m_ownNavigatorPanel;
    std::unique_ptr<DevNavigatorPaletteView> m_navigatorPalette;
    plat::Menu m_contextMenu;
    // The context menu's items have no target of their own: the application's router performs them.
    std::unique_ptr<plat::MenuTarget> m_contextMenuTarget;
    HmTabView* m_tabView = nullptr;
    HmControl* m_tabRightButton = nullptr;
    HmControl* m_tabLeftButton = nullptr;
    plat::NativeView* m_tabSelectView = nullptr;
    plat::NativeView* m_SidePanelView = nullptr;
    HmEditPanelView* m_EditPanelView = nullptr;
    HmVersionPanelView* m_VersionPanelView = nullptr;
    HmMainSplitView* m_MainSplitView = nullptr;
    HmNavigatorPanel* m_navigatorPanel = nullptr;
    // The toolbar, its views and the send-to items of the registered applications (null until made).
    std::unique_ptr<HmToolbar> m_toolbar;
    std::unique_ptr<ToolbarSaveView> m_toolbarSaveView;
    std::unique_ptr<ToolbarUndoView> m_toolbarUndoView;
    std::unique_ptr<ToolbarRedoView> m_toolbarRedoView;
    std::unique_ptr<ToolbarInformationView> m_toolbarInformationView;
    std::unique_ptr<ToolbarPalettesView> m_toolbarPalettesView;
    bool m_registeredApp1 = false;
    bool m_registeredApp2 = false;
    bool m_registeredApp3 = false;
    std::shared_ptr<plat::ToolbarItem> m_itemRegisteredApp1;
    std::shared_ptr<plat::ToolbarItem> m_itemRegisteredApp2;
    std::shared_ptr<plat::ToolbarItem> m_itemRegisteredApp3;

    // The floating palettes the palettes pop-up opens (the development palettes and the histogram).
    HmDevelopmentPalettes& developmentPalettes() { return *m_developmentPalettes; }
    // HmPaletteOwner: a floating palette came to the front or left; the palette commands' states follow.
    void _changeCommandUI(PaletteBasePanel& panel) override;

    // Texts and counts tests read.
    std::string zoomText() const;
    long pixelInformationUpdates() const { return m_pixelUpdates; }

private:
    HmWindowController();
    // The two sides' windows.
    plat::Window* documentWindow() override { return m_window ? &mainWindow() : nullptr; }
    HmEventWindow* eventWindow() override { return nullptr; }
    class ComboTarget;

    // plat::WindowDelegate.
    void WindowWillClose(plat::Window&) override;
    void WindowDidResize(plat::Window&) override;
    void WindowDidBecomeMain(plat::Window&) override { windowDidBecomeMain(); }
    // plat::DropClient.
    unsigned OnDragEnter(const plat::DropInfo& info) override;
    unsigned OnDragMove(const plat::DropInfo& info) override { return OnDragEnter(info); }
    void OnDragLeave() override {}
    bool OnDrop(const plat::DropInfo& info) override;

    XpSharedPtr<HfDocument> frameDocument() const;
    double contentWidth() const;
    double contentHeight() const;
    void applyLayout();
    void followContentSize();
    void storeWindowType(int type);
    void _initializeToolbar();
    // The toolbar's command of `tag` (the toggle views' buttons send theirs too).
    void performToolbarCommand(long tag);
    // A one-shot call on the main loop's next pass (or after `delay`) while the controller lives.
    void after(std::chrono::milliseconds delay, std::function<void(HmWindowController&)> work,
               std::unique_ptr<plat::Timer>* slot = nullptr);
    // Posted to the main thread while the controller lives.
    void toMain(std::function<void(HmWindowController&)> work);

    HmDocumentActions* m_document = nullptr;
    std::unique_ptr<XfWhole<HfViewFrame>> m_pViewFrame;
    std::unique_ptr<HmAdapterLink> m_link;
    std::unique_ptr<HmDevelopmentPalettes> m_developmentPalettes;
    // The side bar made in the side panel when no outlet of it was connected before _initialize.
    std::unique_ptr<HmWindowSideBar> m_sideBar;
    std::unique_ptr<ComboTarget> m_zoomTarget;
    std::unique_ptr<ComboTarget> m_mabikiTarget;
    std::unique_ptr<plat::DropTarget> m_dropTarget;
    std::unique_ptr<plat::Timer> m_progressTimer;
    std::unique_ptr<plat::Timer> m_zoomTimer;
    std::vector<std::unique_ptr<plat::Timer>> m_oneShots;
    HmWindowLayout m_layout;
    std::string m_validFormat;
    std::string m_invalidFormat;
    std::vector<double> m_zoomArray;
    int m_SidebarType = 0;
    int m_prevSidebarType = 0;
    bool m_showNavigator = false;
    bool m_hiddenFloatingPalette = false;
    bool m_initialized = false;
    long m_pixelUpdates = 0;
};
