/*
 * Builds and runs the main window: image panes, tab strip, side panel, navigator, status strip,
 * context menu and toolbar. Create makes the views, _initialize fills them once the application is
 * ready, and reInitialize follows with each change of document. The current document is held by
 * m_pViewFrame and read back through frameDocument(); m_layout computes the rectangles that
 * applyLayout and splitImageViews write to the views. Notifications arrive in PostNotification and
 * reach the views through toMain, while delayed work goes through after(); both check that the
 * link is still alive before they touch the controller.
 */
#include "HmWindowController.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "ApplicationController.h"
#include "HfApplication.h"
#include "HfCommand.h"
#include "HfConfiguration.h"
#include "HfDocumentController.h"
#include "HfDocumentManager.h"
#include "HfNotificationCodes.h"
#include "HfObject.h"
#include "HfPixelInformation.h"
#include "HfViewDevelopment.h"
#include "HfViewFrame.h"
#include "HfViewSettings.h"
#include "HmAdapters.h"
#include "HmControl.h"
#include "HmDevelopmentPalettes.h"
#include "HmEditPanelView.h"
#include "HmMainWindow.h"
#include "HmNavigatorPanel.h"
#include "HmSidePanelView.h"
#include "HmTabView.h"
#include "HmVersionPanelView.h"
#include "HmView.h"
#include "HmWidgetView.h"
#include "HmWidgetWindow.h"
#include "HmWindowSideBar.h"
#include "KxfContext.h"
#include "NavigatorView.h"
#include "ToolbarViews.h"
#include "XfWholeView.h"
#include "XpPathUtil.h"
#include "plat/Alert.h"
#include "plat/Defaults.h"
#include "plat/DialogControls.h"
#include "plat/MainThreadQueue.h"
#include "plat/NamedImage.h"
#include "plat/Panel.h"
#include "plat/Pasteboard.h"
#include "plat/Timer.h"
#include "plat/Workspace.h"

namespace
{
// The four frame values are written as text in WindowWillClose and read in windowDidLoad. The
// window type is kept apart, as an integer, and is stored whenever _setWindowType changes it.
constexpr char kKeyOriginX[] = "windowOriginX";
constexpr char kKeyOriginY[] = "windowOriginY";
constexpr char kKeyWidth[] = "windowSizeW";
constexpr char kKeyHeight[] = "windowSizeH";
constexpr char kKeyType[] = "windowType";
constexpr char kUriList[] = "text/uri-list";
// How long deferred work waits before it looks again whether a modal session has ended.
constexpr std::chrono::milliseconds kModalRetry(50);

// Looks a text up in the string tables. A missing one gives an empty string, so callers need no
// null test.
std::string Text(const char* key)
{
    const XpStringT<char> text = HfFindString(key);
    return text.GetBuffer() != nullptr ? text.GetBuffer() : "";
}

// Gives no value when the key is absent or its text does not begin with a number. What follows the
// number is ignored: "12abc" reads as 12, "abc" as nothing.
std::optional<double> ReadNumber(const char* key)
{
    const std::optional<std::string> text = plat::Defaults::Standard().GetString(key);
    if (!text)
        return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(text->c_str(), &end);
    if (end == text->c_str())
        return std::nullopt;
    return value;
}

void WriteNumber(const char* key, double value)
{
    char text[64];
    // Seventeen significant digits are enough for any double to be read back unchanged.
    std::snprintf(text, sizeof text, "%.17g", value);
    plat::Defaults::Standard().SetString(key, text);
}

// Cuts the fractions off instead of rounding: a width of 449.7 becomes 449.
plat::ViewRect ToView(const HmRect& r)
{
    return {static_cast<long>(r.x), static_cast<long>(r.y), static_cast<long>(r.width),
            static_cast<long>(r.height)};
}

// Whether `format` holds exactly `wanted` conversions, each `%` followed by `conversion` ("%%" aside): only
// such a text from the tables is used as a format.
bool HasExactConversions(const std::string& format, char conversion, int wanted)
{
    // For 'd' and 2, "%d of %d" passes, and so does "%d%% %d". "%5d" fails because a width stands
    // between the sign and the letter, and "%s" fails by its letter.
    int count = 0;
    for (std::size_t i = 0; i < format.size(); ++i)
    {
        if (format[i] != '%')
            continue;
        if (i + 1 < format.size() && format[i + 1] == '%')
        {
            ++i;
            continue;
        }
        // A lone percent sign at the end of the text fails here too, before the next character is
        // read.
        if (i + 1 >= format.size() || format[i + 1] != conversion)
            return false;
        ++count;
        ++i;
    }
    return count == wanted;
}

// Gives 0 to 15 for a hexadecimal digit in either case and -1 for any other character, which
// DroppedPaths takes as a broken escape.
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
} // namespace

// Both combo boxes report here; each knows its box.
class HmWindowController::ComboTarget final : public plat::ControlTarget
{
public:
    ComboTarget(HmWindowController& owner, plat::NativeControl& box) : m_owner(owner), m_box(box) {}
    // Selectors other than the selection change are reported as not handled.
    bool Perform(const char* selector) override
    {
        if (std::string(selector) != plat::kSelectorComboBoxSelectionDidChange)
            return false;
        m_owner.comboBoxSelectionDidChange(m_box);
        return true;
    }

private:
    // Plain references: the boxes must be told to forget this target before the controller or a
    // box goes, as the controller's destructor does.
    HmWindowController& m_owner;
    plat::NativeControl& m_box;
};

// ---------------------------------------------------------------------------------------------------
// Creating

HmWindowController::HmWindowController()
    : m_pViewFrame(std::make_unique<XfWhole<HfViewFrame>>()), m_link(std::make_unique<HmAdapterLink>(*this))
{
    // The destructor takes the link out of the frame again with Cut.
    m_link->Install(*m_pViewFrame);
    // The read-out's format is printed with six integers: a text that is not exactly that is not used.
    m_validFormat = Text("Strings/PixelInformation/Valid");
    if (!HasExactConversions(m_validFormat, 'd', 6))
        m_validFormat = "%d %d %d %d (%d, %d)";
    // Shown as it stands and never used as a format, so it needs no check of its conversions.
    m_invalidFormat = Text("Strings/PixelInformation/Invalid");
}

// Makes the window with all its views at provisional places and returns null when the window
// itself cannot be made. No document is bound and most texts are still empty; _initialize adds
// them. The controller stays at one address from here on, which the callbacks set below rely on.
std::unique_ptr<HmWindowController> HmWindowController::Create(HmDocumentActions* document)
{
    std::unique_ptr<HmWindowController> controller(new HmWindowController());
    HmWindowController& c = *controller;
    c.m_document = document;
    // The floating palettes work on the application's development view, as the side bar's do.
    {
        // Without services the palettes are created with no development view.
        HmApplicationServices* services = HmGetApplicationServices();
        c.m_developmentPalettes = std::make_unique<HmDevelopmentPalettes>(
            &c, services != nullptr ? services->getHfViewDevelopment() : nullptr);
    }
    const plat::ViewRect initial{100, 100, 1000, 700};
    c.m_window = HmWindow::Create(initial);
    if (!c.m_window)
        return nullptr;
    plat::NativeView& content = c.m_window->window().ContentView();
    const long cw = initial.width;
    const long ch = initial.height;

    // The status strip: the normal page with the read-outs and the combo boxes, the progress page.
    c.m_tabProgress = plat::TabView::Create(content, {0, 0, 300, 20}, 2);
    // Page 1 carries the bar and page 0 is the normal page; _updateProgress and
    // delayHideProgressBar switch between them by these numbers.
    if (c.m_tabProgress)
        c.m_progress = plat::ProgressBar::Create(c.m_tabProgress->Page(1), {4, 2, 280, 16});
    c.m_staticColorSpace = plat::Label::Create(content, {300, 0, 150, 20});
    c.m_staticPixelInformation = plat::Label::Create(content, {450, 0, 330, 20});
    // The native view is stored through the reference and the returned control works over it, so
    // the control must be released before its view. Both stay null when the view cannot be made.
    auto combo = [&](const plat::ViewRect& frame,
                     std::unique_ptr<plat::NativeView>& view) -> std::unique_ptr<plat::NativeControl>
    {
        view = plat::NativeControl::CreateView(plat::ControlKind::comboBox, &content, nullptr, frame);
        return view ? plat::NativeControl::Over(*view) : nullptr;
    };
    c.m_comboZoom = combo({cw - 250, 0, 80, 20}, c.m_comboZoomView);
    c.m_comboMabiki = combo({cw - 170, 0, 170, 20}, c.m_comboMabikiView);
    if (c.m_comboZoom)
    {
        c.m_comboZoom->SetEditable(false);
        // The target is given the control itself, because comboBoxSelectionDidChange tells the two
        // boxes apart by address.
        c.m_zoomTarget = std::make_unique<ComboTarget>(c, *c.m_comboZoom);
        c.m_comboZoom->SetTarget(c.m_zoomTarget.get());
    }
    if (c.m_comboMabiki)
    {
        c.m_comboMabiki->SetEditable(false);
        c.m_mabikiTarget = std::make_unique<ComboTarget>(c, *c.m_comboMabiki);
        c.m_comboMabiki->SetTarget(c.m_mabikiTarget.get());
    }

    // The image panes, the second first so that the main one lies above where they overlap.
    c.m_imageViewSub = MainImageView::Create(content, {0, 49, cw / 2, ch - 49}, true);
    // For the initial content, 1000 by 700, the main pane is 695 wide and 651 high. These frames
    // last until followContentSize or the layout sets others.
    c.m_imageViewMain = MainImageView::Create(content, {0, 49, cw - 320 + 15, ch - 49});

    // The tab strip with its two scroll buttons and its select control.
    c.m_ownTabView = HmTabView::initWithFrame(content, {36, 20, cw - 320 - 90, 44});
    if (c.m_ownTabView)
    {
        c.m_ownTabView->LeftButton = HmControl::Create(HmControlKind::pushButton, content, {0, 20, 36, 44});
        c.m_ownTabView->RightButton =
            HmControl::Create(HmControlKind::pushButton, content, {cw - 376, 20, 36, 44});
        c.m_ownTabView->setDocument(document);
        c.m_ownTabView->awakeFromNib();
        // The plain pointers are what the rest of the controller tests and uses; the m_own members
        // keep the objects alive behind them.
        c.m_tabView = c.m_ownTabView.get();
        c.m_tabRightButton = c.m_ownTabView->LeftButton.get();
        c.m_tabLeftButton = c.m_ownTabView->RightButton.get();
        c.m_ownTabSelectView = HmTabSelectView::initWithFrame(content, {cw - 340, 20, 18, 44});
        if (c.m_ownTabSelectView)
        {
            c.m_ownTabSelectView->m_tabView = c.m_tabView;
            c.m_tabSelectView = &c.m_ownTabSelectView->view();
        }
    }
    // The side panel; the palettes it holds come with the panels that fill it.
    c.m_ownSidePanelView = HmSidePanelView::Create(&content, {cw - 320, 20, 320, ch - 20});
    if (c.m_ownSidePanelView)
        c.m_SidePanelView = &c.m_ownSidePanelView->view();
    c.m_ownNavigatorPanel = HmNavigatorPanel::Create({0, 0, 200, 150});
    c.m_navigatorPanel = c.m_ownNavigatorPanel.get();
    // The navigator palette for that panel; its view sizes the panel and knows the main pane.
    c.m_navigatorPalette = DevNavigatorPaletteView::Create(
        &c.m_navigatorPanel->window().ContentView(), {0, 0},
        [&c](plat::NativeView& palette, const plat::ViewRect& frame) -> std::unique_ptr<HmNavigatorView>
        {
            // The palette calls this when it needs its view. The view gets the panel it has to
            // size and the main pane it shows, so both exist before the palette is created. A
            // failed creation is passed on as null.
            std::unique_ptr<NavigatorView> navigator = NavigatorView::Create(palette, frame);
            if (navigator)
            {
                navigator->setWindow(c.m_navigatorPanel);
                navigator->setHmView(c.m_imageViewMain ? c.m_imageViewMain->view() : nullptr);
            }
            return navigator;
        });
    // Holds a plain pointer to the palette, so the destructor clears this function before it
    // releases the palette.
    if (DevNavigatorPaletteView* palette = c.m_navigatorPalette.get())
        c.m_navigatorPanel->m_layoutContent = [palette](long width, long height)
        { palette->placeButtons(width, height); };

    // The context menu's items; their titles come with _initializeContextMenu.
    using namespace HmCommandTag;
    c.m_contextMenu = plat::Menu::Create("");
    plat::Menu settings = plat::Menu::Create("");
    for (long tag :
         {editSettingsCopy, editSettingsPaste, editSettingsSave, editSettingsLoad, editSettingsDisplay})
        settings.InsertItem(settings.ItemCount(), "", tag);
    plat::Menu sync = plat::Menu::Create("");
    for (long tag : {viewSyncBefore, viewSyncAfter})
        sync.InsertItem(sync.ItemCount(), "", tag);
    plat::Menu& menu = c.m_contextMenu;
    // The positions 0 to 15 are fixed: _initializeContextMenu finds the items by them to set their
    // titles. A new item or separator in between means changing the indexes there as well. The
    // entries that open submenus carry tag 0.
    menu.InsertItem(0, "", 0).SetSubmenu(settings);
    menu.InsertSeparator(1);
    menu.InsertItem(2, "", editRotateLeft);
    menu.InsertItem(3, "", editRotateRight);
    menu.InsertSeparator(4);
    menu.InsertItem(5, "", editTrim);
    menu.InsertSeparator(6);
    menu.InsertItem(7, "", toolSelectClear);
    menu.InsertSeparator(8);
    menu.InsertItem(9, "", viewTwoPane);
    menu.InsertItem(10, "", 0).SetSubmenu(sync);
    menu.InsertSeparator(11);
    menu.InsertItem(12, "", viewBlackOver);
    menu.InsertItem(13, "", viewWhiteOver);
    menu.InsertItem(14, "", viewOutOfBounds);
    // Has no command yet; _initializeContextMenu gives it its tag.
    menu.InsertItem(15, "", 0);
    // A right press into either pane pops the menu up; a chosen item goes the way the menus' items go.
    c.m_contextMenuTarget = std::make_unique<plat::MenuTarget>(
        [](long tag)
        {
            if (HmApplicationServices* services = HmGetApplicationServices())
                services->_performCommand(tag);
        });
    // Only items that stand for a command are bound: separators and the entries that open a
    // submenu are passed over.
    for (plat::Menu each : {menu, settings, sync})
        for (long i = 0; i < each.ItemCount(); ++i)
            if (plat::MenuItem item = each.ItemAt(i); !item.IsSeparator() && !item.Submenu())
                c.m_contextMenuTarget->Bind(item);
    for (MainImageView* pane : {c.m_imageViewMain.get(), c.m_imageViewSub.get()})
        if (pane != nullptr)
            pane->setMenu(menu);

    // Comes last because it sets the delegate and sizes the window, and both reach the views made
    // above.
    c.windowDidLoad();
    return controller;
}

// Takes the parts down so that nothing is left pointing at something already gone: first whatever
// can call back, then the controls, the toolbar, the navigator, the side bar and at last the
// panes. Many steps test for null because Create may have failed halfway.
HmWindowController::~HmWindowController()
{
    // The floating palettes report to the controller: they go first.
    m_developmentPalettes.reset();
    m_link->Cut(m_pViewFrame.get());
    m_pViewFrame->SetDocument(XpSharedPtr<HfDocument>());
    // The waiting callbacks work on this controller, so the timers go before the views that they
    // would touch.
    m_oneShots.clear();
    m_progressTimer.reset();
    m_zoomTimer.reset();
    m_dropTarget.reset();
    // Each box holds a plain pointer to its target. It is cleared first, then the control is
    // released, and then the view beneath it.
    if (m_comboZoom)
        m_comboZoom->SetTarget(nullptr);
    if (m_comboMabiki)
        m_comboMabiki->SetTarget(nullptr);
    m_comboZoom.reset();
    m_comboMabiki.reset();
    m_comboZoomView.reset();
    m_comboMabikiView.reset();
    // The toolbar hands its views back before they go.
    if (m_window)
        m_window->window().SetToolbar(nullptr);
    m_toolbar.reset();
    m_itemRegisteredApp1.reset();
    m_itemRegisteredApp2.reset();
    m_itemRegisteredApp3.reset();
    m_toolbarSaveView.reset();
    m_toolbarUndoView.reset();
    m_toolbarRedoView.reset();
    m_toolbarInformationView.reset();
    m_toolbarPalettesView.reset();
    // From here on the window reports neither a resize nor a close to a controller that is half
    // taken down.
    if (m_window)
        m_window->window().SetDelegate(nullptr);
    // The navigator's view holds the main pane: it goes before the panes and its panel.
    if (m_navigatorPanel)
        m_navigatorPanel->m_layoutContent = nullptr;
    m_navigatorPalette.reset();
    m_ownNavigatorPanel.reset();
    if (m_sideBar)
    {
        // These three point into the side bar and would dangle once it is released. When the
        // controller did not make a side bar they belong to someone else and are left as they are.
        m_EditPanelView = nullptr;
        m_VersionPanelView = nullptr;
        m_MainSplitView = nullptr;
        m_sideBar.reset();
    }
    m_imageViewMain.reset();
    m_imageViewSub.reset();
    // The select view holds a plain pointer to the tab view, so it goes first.
    m_ownTabSelectView.reset();
    m_ownTabView.reset();
    m_ownSidePanelView.reset();
    // The items are bound to the target, so the menu goes before it.
    if (m_contextMenu)
        m_contextMenu.Destroy();
    m_contextMenuTarget.reset();
}

// Usable only after Create has succeeded: the window is not tested for null.
plat::Window& HmWindowController::mainWindow()
{
    return m_window->window();
}

HfViewFrame& HmWindowController::viewFrame()
{
    return *m_pViewFrame;
}

// Hooks the window up and gives it its first frame. The delegate is set before the frame, so a
// resize may already be reported here; WindowDidResize handles it with followContentSize because
// m_initialized is still false.
void HmWindowController::windowDidLoad()
{
    plat::Window& w = mainWindow();
    w.SetDelegate(this);
    plat::DropClient* client = this;
    m_dropTarget.reset(new plat::DropTarget(w.ContentView(), client));
    // Each number may be missing on its own, as on a first start; HmWindowFrameToOpen gets the
    // gaps along with the visible screen and settles the frame.
    HmStoredFrame stored{ReadNumber(kKeyOriginX), ReadNumber(kKeyOriginY), ReadNumber(kKeyWidth),
                         ReadNumber(kKeyHeight)};
    w.SetMinSize({HmWindowLayout::kMinimumWidth, HmWindowLayout::kMinimumHeight});
    w.SetFrame(HmWindowFrameToOpen(stored, plat::MainScreenVisibleFrame()));
    // Called directly as well, so that the panes fit even if setting the frame reported no change
    // of size.
    followContentSize();
}

void HmWindowController::followContentSize()
{
    // The panes as the window's description sizes them with the window: over the content above the
    // strip, until the layout takes over.
    const double y =
        HmWindowLayout::kStatusHeight + HmWindowLayout::kTabStripHeight - HmWindowLayout::kPaneOverlap;
    // Only the main pane is sized here; the second one gets its frame from splitImageViews when a
    // dual preview is on.
    if (m_imageViewMain)
        m_imageViewMain->setFrame({0.0, y, contentWidth(), contentHeight() - y});
    _resizePanelParts();
}

// ---------------------------------------------------------------------------------------------------
// Initialising

void HmWindowController::_initialize(const XpSharedPtr<HfDocument>* document)
{
    // A null pointer and an empty shared pointer both mean that no document is open.
    const XpSharedPtr<HfDocument> bound = document != nullptr ? *document : XpSharedPtr<HfDocument>();
    // Bound before anything else, since the views and the layout ask the frame for the document.
    m_pViewFrame->SetDocument(bound);

    // Filled in step with the box's items, so an item's index is also the index of its percentage;
    // zoomImpl depends on that. Clearing both lets this method run again without doubling the
    // list.
    m_zoomArray.clear();
    if (m_comboZoom)
    {
        m_comboZoom->RemoveAllItems();
        for (double percent : kZoomList)
        {
            m_zoomArray.push_back(percent);
            char text[16];
            std::snprintf(text, sizeof text, "%d%%", static_cast<int>(percent));
            m_comboZoom->AddItem(text);
        }
        m_comboZoom->SetNumberOfVisibleItems(static_cast<long>(m_zoomArray.size()));
    }
    if (m_progress)
        m_progress->SetValue(0.0);
    if (m_tabProgress)
        m_tabProgress->SelectPage(0);
    _setColorSpaceText(bound);
    _initializeContextMenu();
    _initializeComboMabiki();
    // Item 0 is memory saving on, which is mode 1, and item 1 is off, mode 0. Flipping the lowest
    // bit turns the mode into the index.
    if (m_comboMabiki && HfGetApplication() != nullptr)
        m_comboMabiki->SelectItem(HfGetApplication()->GetCurrentMabikiMode() ^ 1);
    // The toolbar is made once and kept if this method runs again.
    if (!m_toolbar)
        _initializeToolbar();

    if (m_tabView)
        m_tabView->frameDidChange();
    // Stored values are the user's; anything but 0, 1 and 2 counts as 0.
    const std::optional<std::int32_t> stored = plat::Defaults::Standard().GetInt32(kKeyType);
    m_SidebarType = HmWindowTypeFromStore(stored ? std::optional<long>(*stored) : std::nullopt);
    // Never holds the hidden type: it is what _toggleHidePalettes goes back to, and going back to
    // hidden would leave the user without a side bar.
    m_prevSidebarType = m_SidebarType == kSidebarHidden ? kSidebarRight : m_SidebarType;

    // The side bar: the split view with the edit panel above and the version panel below, in the side
    // panel, unless its outlets were connected already.
    if (!m_sideBar && m_ownSidePanelView && m_EditPanelView == nullptr && m_VersionPanelView == nullptr &&
        m_MainSplitView == nullptr)
    {
        // If the side bar cannot be made, the three pointers stay null and the code below skips
        // the panels.
        m_sideBar = HmWindowSideBar::Create(*m_ownSidePanelView);
        if (m_sideBar)
        {
            m_EditPanelView = &m_sideBar->editPanel();
            m_VersionPanelView = &m_sideBar->versionPanel();
            m_MainSplitView = &m_sideBar->splitView();
        }
    }
    if (m_EditPanelView)
        m_EditPanelView->_initialize();
    if (m_VersionPanelView)
        m_VersionPanelView->_initialize();
    if (m_ownSidePanelView)
        m_ownSidePanelView->_initialize();
    if (m_MainSplitView)
        m_MainSplitView->_initialize();
    // The panels start disabled even if a document was passed in; reInitialize enables them with
    // the document's type.
    if (m_EditPanelView)
        m_EditPanelView->_enable(false, 0);
    if (m_VersionPanelView)
        m_VersionPanelView->_enable(false, 0);
    if (m_imageViewMain)
        m_imageViewMain->view()->_initialize(&bound);
    if (m_imageViewSub)
    {
        m_imageViewSub->view()->_initialize(&bound);
        m_imageViewSub->setHidden(true);
    }
    if (m_imageViewMain)
        m_imageViewMain->setHidden(true);
    // The navigator is attached to the main window and shown, then set to not showing until
    // _moveNavigationPanel has found its place.
    if (m_navigatorPanel)
    {
        if (m_navigatorPalette)
            m_navigatorPanel->addToContentView(m_navigatorPalette->view());
        m_navigatorPanel->window().SetParentWindow(&mainWindow());
        m_navigatorPanel->window().Show();
        m_navigatorPanel->setShowStatus(false);
        if (m_navigatorPalette)
            m_navigatorPalette->_initialize(nullptr, nullptr);
    }
    m_showNavigator = true;
    // From now on a resize goes through splitImageViews instead of followContentSize. It is set
    // last, when all the parts the layout needs have been set up.
    m_initialized = true;
    _resizePanelParts();
}

void HmWindowController::willReadDocument()
{
    // The pane's first paint after the read needs a drawing buffer about its size: its memory is faulted
    // in and cleared on a helper thread while the file is read, not on the main thread at that paint.
    if (m_imageViewMain)
        m_imageViewMain->nativeView().PrepareBacking();
}

// Moves the window to another document, or to none when the pointer is empty. The frame is bound
// first because splitImageViews and _updateZoomCombo read the document from there, not from the
// argument. Without a document the panes are hidden, the edit panel is disabled and the method
// ends early.
void HmWindowController::reInitialize(XpSharedPtr<HfDocument> document)
{
    m_pViewFrame->SetDocument(document);
    _setColorSpaceText(document);
    // The panes take their place for the document first: the fit the main pane computes when it takes
    // the document up is for the size it will have.
    if (document)
        splitImageViews(nullptr);
    if (m_imageViewMain)
        m_imageViewMain->view()->reInitialize(document);
    if (m_imageViewSub)
    {
        m_imageViewSub->view()->reInitialize(document);
        // Hidden for every new document; it appears again when a switch of the dual preview is
        // notified.
        m_imageViewSub->setHidden(true);
    }
    // A fit that leaves the taken-up document's ratio as it was tells no one: the zoom box would keep the
    // previous tab's text.
    _updateZoomCombo(nullptr);
    if (!document)
    {
        if (m_imageViewMain)
            m_imageViewMain->setHidden(true);
        if (m_EditPanelView)
            m_EditPanelView->_enable(false, 0);
        if (m_tabProgress)
            m_tabProgress->SelectPage(0);
        // The development view keeps a document of its own, so it has to be emptied too, or the
        // palettes would go on working on the closed one.
        if (HmApplicationServices* services = HmGetApplicationServices())
        {
            if (HfViewDevelopment* development = services->getHfViewDevelopment())
                development->SetDocument(XpSharedPtr<HfDocument>());
        }
        if (m_VersionPanelView)
            m_VersionPanelView->_reinitialize();
        return;
    }
    if (m_imageViewMain)
        m_imageViewMain->setHidden(false);
    splitImageViews(nullptr);
    const int type = static_cast<int>(document->GetDocumentType());
    if (m_EditPanelView)
    {
        m_EditPanelView->_enable(true, type);
        // The panel is enabled before it is set up again, and both calls get the same document
        // type.
        m_EditPanelView->_reinitialize(type);
    }
    if (m_VersionPanelView)
        m_VersionPanelView->_reinitialize();
}

// ---------------------------------------------------------------------------------------------------
// Layout

double HmWindowController::contentWidth() const
{
    return static_cast<double>(m_window->window().ContentView().Bounds().width);
}

double HmWindowController::contentHeight() const
{
    return static_cast<double>(m_window->window().ContentView().Bounds().height);
}

// The one place from which the controller takes its current document; it is empty when none is
// open.
XpSharedPtr<HfDocument> HmWindowController::frameDocument() const
{
    return m_pViewFrame->GetDocument();
}

// Lays out everything but the image panes, for the present side bar type and content size.
void HmWindowController::_resizePanelParts()
{
    m_layout.resizePanelParts(m_SidebarType, contentWidth(), contentHeight());
    applyLayout();
}

// Writes the rectangles held in m_layout to the views and computes none of them itself, so the
// layout must be brought up to date first. Views that were never made are skipped. The image panes
// are left to splitImageViews.
void HmWindowController::applyLayout()
{
    if (m_SidePanelView)
        m_SidePanelView->SetFrame(ToView(m_layout.sidePanel));
    if (m_sideBar)
        m_sideBar->followSidePanel();
    if (m_tabView)
        m_tabView->view().SetFrame(ToView(m_layout.tabView));
    if (m_tabLeftButton)
        m_tabLeftButton->view().SetFrame(ToView(m_layout.tabLeftButton));
    if (m_tabRightButton)
        m_tabRightButton->view().SetFrame(ToView(m_layout.tabRightButton));
    if (m_tabSelectView)
        m_tabSelectView->SetFrame(ToView(m_layout.tabSelectView));
    // The status strip along the bottom: progress or colour space on the left, the pixel read-out, the
    // two combo boxes at the right end.
    const long cw = static_cast<long>(contentWidth());
    const long strip = static_cast<long>(HmWindowLayout::kStatusHeight);
    // The strip is shared out from the right end: the last 170 points to this box and the 80
    // before them to the zoom box.
    if (m_comboMabikiView)
        m_comboMabikiView->SetFrame({cw - 170, 0, 170, strip});
    if (m_comboZoomView)
        m_comboZoomView->SetFrame({cw - 250, 0, 80, strip});
    // The read-out takes what is left between x 450 and the zoom box: 300 for a content 1000 wide,
    // and nothing, not a negative width, below 700.
    if (m_staticPixelInformation)
        m_staticPixelInformation->View().SetFrame({450, 0, std::max(0L, cw - 250 - 450), strip});
}

// Places both image panes and everything that depends on them. A null hideSub leaves the second
// pane's visibility as it is; otherwise the value is applied. It is called after each change of
// size, window type or document, so it has to work with no document as well.
void HmWindowController::splitImageViews(const bool* hideSub)
{
    if (hideSub != nullptr && m_imageViewSub)
        m_imageViewSub->setHidden(*hideSub);
    const XpSharedPtr<HfDocument> document = frameDocument();
    bool dual = false;
    if (document)
    {
        // The settings may be changed by other threads, so they are read under the document's
        // lock; the flag is copied and the lock released before any view is touched.
        document->ReadLock();
        dual = document->GetViewSettings()->IsDualPreviewMode();
        document->ReadUnlock();
    }
    if (m_imageViewMain)
    {
        // followContentSize sets the pane's frame without telling m_layout, so the layout is given
        // the real frame to start from.
        const plat::ViewRect now = m_imageViewMain->nativeView().Frame();
        m_layout.mainPane = {static_cast<double>(now.x), static_cast<double>(now.y),
                             static_cast<double>(now.width), static_cast<double>(now.height)};
    }
    m_layout.splitImageViews(m_SidebarType, contentWidth(), contentHeight(), static_cast<bool>(document),
                             dual);
    if (m_imageViewMain)
        m_imageViewMain->setFrame(m_layout.mainPane);
    // The second pane keeps its old frame unless it is in use.
    if (m_imageViewSub && document && dual)
        m_imageViewSub->setFrame(m_layout.subPane);
    applyLayout();
    // The navigator is placed by the main pane, so it can follow only after the pane has its new
    // frame.
    _moveNavigationPanel();
}

// Gives the navigator's frame on the screen, which the floating palettes use to keep clear of it.
// Without a panel it returns false and leaves the four values untouched. It does not tell whether
// the panel is showing.
bool HmWindowController::_navigatorFrame(long& x, long& y, long& width, long& height)
{
    if (m_navigatorPanel == nullptr)
        return false;
    const plat::ViewRect frame = m_navigatorPanel->window().Frame();
    x = frame.x;
    y = frame.y;
    width = frame.width;
    height = frame.height;
    return true;
}

// Moves the navigator to its place over the main pane, keeping its size, and then applies
// m_showNavigator. Code that changes the flag therefore only needs to call this.
void HmWindowController::_moveNavigationPanel()
{
    if (m_navigatorPanel == nullptr || !m_imageViewMain)
        return;
    plat::Window& panel = m_navigatorPanel->window();
    const plat::ViewRect now = panel.Frame();
    const plat::ViewRect frame = mainWindow().Frame();
    const plat::ViewRect pane = m_imageViewMain->nativeView().Frame();
    const plat::ViewPoint origin =
        HmWindowLayout::navigatorOrigin(frame,
                                        {static_cast<double>(pane.x), static_cast<double>(pane.y),
                                         static_cast<double>(pane.width), static_cast<double>(pane.height)},
                                        static_cast<double>(now.width), static_cast<double>(now.height));
    panel.SetFrame({origin.x, origin.y, now.width, now.height});
    m_navigatorPanel->setShowStatus(m_showNavigator);
}

// Before _initialize the document and the side bar type are not settled, so only the simple sizing
// is done.
void HmWindowController::WindowDidResize(plat::Window&)
{
    if (!m_initialized)
    {
        followContentSize();
        return;
    }
    splitImageViews(nullptr);
    _moveNavigationPanel();
    mainWindow().ContentView().Invalidate();
}

// Stores the frame for the next start. Synchronize writes it out now, as the application may be
// about to end.
void HmWindowController::WindowWillClose(plat::Window& w)
{
    const plat::ViewRect frame = w.Frame();
    WriteNumber(kKeyOriginX, static_cast<double>(frame.x));
    WriteNumber(kKeyOriginY, static_cast<double>(frame.y));
    WriteNumber(kKeyWidth, static_cast<double>(frame.width));
    WriteNumber(kKeyHeight, static_cast<double>(frame.height));
    plat::Defaults::Standard().Synchronize();
}

// ---------------------------------------------------------------------------------------------------
// Window type and palettes

void HmWindowController::storeWindowType(int type)
{
    plat::Defaults::Standard().SetInteger(kKeyType, type);
    plat::Defaults::Standard().Synchronize();
}

// Changes where the side bar stands and remembers the choice for the next start. Nothing happens
// when the type is already set, so no layout is done twice.
void HmWindowController::_setWindowType(int type)
{
    if (type == m_SidebarType)
        return;
    // Keeps the last visible place. Coming from hidden, the older value stays.
    if (m_SidebarType != kSidebarHidden)
        m_prevSidebarType = m_SidebarType;
    // A visible type ends the hidden state of the palettes first. The toggle puts the previous
    // type back, which is then replaced by the one asked for just below; in the other order the
    // new type would be lost.
    if (type != kSidebarHidden && _hiddenPalettesStatus())
        _toggleHidePalettes();
    m_SidebarType = type;
    splitImageViews(nullptr);
    _moveNavigationPanel();
    _resetHidePalettesStatus();
    mainWindow().ContentView().Invalidate();
    storeWindowType(type);
}

// Hides or brings back the side bar and its palettes together. Unlike _setWindowType it does not
// store the type, so a side bar hidden this way is back at the next start.
void HmWindowController::_toggleHidePalettes()
{
    if (m_hiddenFloatingPalette)
    {
        _setHidePalettes(false);
        m_SidebarType = m_prevSidebarType;
        m_hiddenFloatingPalette = false;
    }
    else
    {
        _setHidePalettes(true);
        // If the side bar is hidden already, the older value has to stay, or the next toggle would
        // restore the hidden type.
        if (m_SidebarType != kSidebarHidden)
            m_prevSidebarType = m_SidebarType;
        m_SidebarType = kSidebarHidden;
        m_hiddenFloatingPalette = true;
    }
    splitImageViews(nullptr);
    _moveNavigationPanel();
    _resetHidePalettesStatus();
}

void HmWindowController::_setHidePalettes(bool hide)
{
    if (m_EditPanelView)
        m_EditPanelView->_setHiddenPalettes(hide);
    if (m_VersionPanelView)
        m_VersionPanelView->_setHiddenPalettes(hide);
    mainWindow().ContentView().Invalidate();
}

// Shows the state on the toolbar's own view, which does not follow it by itself.
void HmWindowController::_resetHidePalettesStatus()
{
    if (m_toolbarPalettesView)
        m_toolbarPalettesView->setStatus(_hiddenPalettesStatus());
}

void HmWindowController::_resetPalettes()
{
    if (m_EditPanelView)
        m_EditPanelView->_resetPalettes();
    if (m_VersionPanelView)
        m_VersionPanelView->_resetPalettes();
}

void HmWindowController::_updatePalettes()
{
    // Asked from dispatch threads too: the panel refreshes on the main thread.
    toMain(
        [](HmWindowController& c)
        {
            if (c.m_EditPanelView)
                c.m_EditPanelView->_updatePalettes();
        });
}

void HmWindowController::_enablePalettesByAsShot(bool asShot)
{
    if (m_EditPanelView)
        m_EditPanelView->_enableByAsShot(asShot);
}

// Without an edit panel the information counts as not shown.
bool HmWindowController::_informationStatus()
{
    return m_EditPanelView != nullptr && m_EditPanelView->_informationStatus();
}

// The panel holds the state; the toolbar's view is brought into line after the change.
void HmWindowController::_toggleInformationVisible()
{
    if (m_EditPanelView)
        m_EditPanelView->_toggleInformationVisible();
    _resetInformationStatus();
}

void HmWindowController::_resetInformationStatus()
{
    if (m_toolbarInformationView)
        m_toolbarInformationView->setStatus(_informationStatus());
}

// The flag is only flipped here; _moveNavigationPanel puts it into effect and also moves the panel
// to its present place, since the pane may have changed meanwhile.
void HmWindowController::_toggleNavigationVisible()
{
    m_showNavigator = !m_showNavigator;
    _moveNavigationPanel();
}

bool HmWindowController::_toolbarVisible()
{
    return m_toolbar && m_toolbar->toolbar().IsVisible();
}

void HmWindowController::_toggleSetVisible()
{
    if (!m_toolbar)
        return;
    m_toolbar->toolbar().SetVisible(!m_toolbar->toolbar().IsVisible());
    // The content view changed its height with the window's size unchanged.
    if (m_initialized)
        splitImageViews(nullptr);
    else
        followContentSize();
}

void HmWindowController::_nextImage()
{
    if (m_tabView)
        m_tabView->_nextImage();
}

void HmWindowController::_prevImage()
{
    if (m_tabView)
        m_tabView->_prevImage();
}

// _openPalette takes a menu command's tag as a palette tag. If the two numbers drifted apart, the
// command would no longer open its palette, so the build stops instead.
static_assert(HmDevelopmentPalettes::kParameterPoolTag == HmCommandTag::editParameterPool);

// Opens a palette by its command tag. The histogram, the parameter pool and the development
// palettes are floating windows that m_developmentPalettes manages; the tone curve and the version
// stack live in containers of the side bar. Other tags do nothing.
void HmWindowController::_openPalette(int tag)
{
    if (tag == HmDevelopmentPalettes::kHistogramTag || tag == HmDevelopmentPalettes::kParameterPoolTag ||
        HmDevelopmentPalettes::IsPaletteTag(tag))
    {
        m_developmentPalettes->open(tag);
        return;
    }
    HmWidgetView* container = nullptr;
    if (tag == HmCommandTag::paletteToneCurve && m_EditPanelView)
        container = m_EditPanelView->m_ToneCurveView;
    else if (tag == HmCommandTag::paletteVersionStack && m_VersionPanelView)
        container = m_VersionPanelView->m_VersionView;
    if (container == nullptr)
        return;
    // A floating container has its window brought to the front and a closed one is opened out. One
    // that is docked and open already needs nothing.
    if (container->isFloat())
    {
        if (HmWidgetWindow* floating = container->floatingWindow())
            floating->orderFront();
    }
    else if (container->isClose())
    {
        container->_collapse(false);
    }
}

// Gives the items made in Create their texts. The menu is built without any, so this has to run
// before the menu is first used.
void HmWindowController::_initializeContextMenu()
{
    if (!m_contextMenu)
        return;
    struct Title
    {
        // Position in m_contextMenu, counting the separators, which is why 1, 4, 6, 8 and 11 are
        // absent from the table. The submenu's keys stand in the order of its items.
        long index;
        const char* key;
        std::vector<const char*> submenu;
    } const titles[] = {
        {0,
         "Menu/EditSettings",
         {"Menu/EditSettingsCopy", "Menu/EditSettingsPaste", "Menu/EditSettingsSave", "Menu/EditSettingsLoad",
          "Menu/EditSettingsDisplay"}},
        {2, "Menu/EditRotateLeft", {}},
        {3, "Menu/EditRotateRight", {}},
        {5, "Menu/EditTrim", {}},
        {7, "Menu/ToolSelectClear", {}},
        {9, "Menu/ViewTwoPane", {}},
        {10, "Menu/ViewSync", {"Menu/ViewSyncBefore", "Menu/ViewSyncAfter"}},
        {12, "Menu/ViewBlackOver", {}},
        {13, "Menu/ViewWhiteOver", {}},
        {14, "Menu/ViewOutOfBounds", {}},
        {15, "Menu/ViewColorAspect", {}},
    };
    for (const Title& title : titles)
    {
        plat::MenuItem item = m_contextMenu.ItemAt(title.index);
        if (!item)
            continue;
        item.SetTitle(Text(title.key));
        plat::Menu submenu = item.Submenu();
        // An entry without a submenu ends the loop at once, as does one whose list of keys is
        // empty.
        for (std::size_t i = 0; i < title.submenu.size() && submenu; ++i)
        {
            if (plat::MenuItem sub = submenu.ItemAt(static_cast<long>(i)))
                sub.SetTitle(Text(title.submenu[i]));
        }
    }
    // Create inserted this item with tag 0, so without this step choosing it would lead to no
    // command.
    if (plat::MenuItem aspect = m_contextMenu.ItemAt(15))
        aspect.SetTag(HmCommandTag::viewColorAspect);
}

// The panel that reports does not matter: the state of all the commands is worked out again.
void HmWindowController::_changeCommandUI(PaletteBasePanel&)
{
    if (HmApplicationServices* services = HmGetApplicationServices())
        services->_checkCommandUI(this);
}

// Activates the window's thread group at once, but leaves the check of the commands to a short
// timer, which also lets it wait for a modal session to end.
void HmWindowController::windowDidBecomeMain()
{
    if (HfApplication* application = HfGetApplication())
        application->GetPriorityThreadGroupManager()->ActivateThreadGroupById(kMainWindowThreadGroup);
    after(std::chrono::milliseconds(10),
          [](HmWindowController& c)
          {
              if (HmApplicationServices* services = HmGetApplicationServices())
                  services->_checkCommandUI(&c);
          });
}

// ---------------------------------------------------------------------------------------------------
// Deferred work

void HmWindowController::after(std::chrono::milliseconds delay, std::function<void(HmWindowController&)> work,
                               std::unique_ptr<plat::Timer>* slot)
{
    // Held weakly: once the link is gone the callback returns without touching `this`, which may
    // be destroyed by then.
    std::weak_ptr<const bool> alive = m_link->Alive();
    // The timer fires again later while a modal session runs: the window's delayed work waits for it.
    auto timer = std::make_shared<plat::Timer*>(nullptr);
    // The function needs the timer in order to start it again, but the timer is created from the
    // function. The shared cell, filled right after the creation, breaks that circle.
    auto fire = [this, alive, timer, work = std::move(work)]
    {
        if (!HmAdapterLink::IsAlive(alive))
            return;
        // Starts the same timer again instead of doing the work, so the work is put off, not lost,
        // and runs once after the modal session ends.
        if (plat::Panel::ModalDepth() > 0 && *timer != nullptr)
        {
            (*timer)->Start(kModalRetry);
            return;
        }
        work(*this);
    };
    std::unique_ptr<plat::Timer> made = plat::Timer::Create(fire);
    *timer = made.get();
    made->Start(delay);
    // With a slot the new timer replaces the one there, so of several requests made quickly only
    // the last is carried out. Zoom and progress use this.
    if (slot != nullptr)
    {
        *slot = std::move(made);
        return;
    }
    // Spent one-shots are dropped as new ones come.
    std::erase_if(m_oneShots, [](const std::unique_ptr<plat::Timer>& t) { return !t->IsActive(); });
    // The list owns the timer until it has fired; otherwise it would be destroyed at the end of
    // this method, before its time.
    m_oneShots.push_back(std::move(made));
}

// Carries work from any thread to the main thread, where the views may be touched. It runs later,
// so the work must own what it needs: callers capture copies or shared pointers, not references to
// locals. Unlike after(), it does not wait for a modal session.
void HmWindowController::toMain(std::function<void(HmWindowController&)> work)
{
    std::weak_ptr<const bool> alive = m_link->Alive();
    plat::MainThreadQueue::Instance().Post(
        [this, alive, work = std::move(work)]
        {
            if (HmAdapterLink::IsAlive(alive))
                work(*this);
        });
}

// ---------------------------------------------------------------------------------------------------
// Dropping files

std::vector<std::string> HmWindowController::DroppedPaths(const std::vector<std::uint8_t>& uriList)
{
    // Turns a text/uri-list into local paths. An entry that cannot be used is left out without
    // spoiling the others, and reading stops once the channel's limit of paths is reached.
    std::vector<std::string> paths;
    const std::string text(uriList.begin(), uriList.end());
    std::size_t start = 0;
    while (start < text.size() && paths.size() < plat::OpenRequestChannel::kMaxPaths)
    {
        // The last line may lack its line break, and then reaches to the end of the text. The
        // format ends lines with CR LF, so a carriage return left over is removed below.
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Lines that begin with '#' are comments in this format.
        if (line.empty() || line[0] == '#')
            continue;
        std::string rest;
        if (line.rfind("file:///", 0) == 0)
            rest = line.substr(7);
        else if (line.rfind("file://localhost/", 0) == 0)
            rest = line.substr(16);
        else
            continue; // not a local file
        std::string path;
        bool good = true;
        for (std::size_t i = 0; i < rest.size(); ++i)
        {
            if (rest[i] != '%')
            {
                path.push_back(rest[i]);
                continue;
            }
            // Two more characters must follow the percent sign, so a text ending in "%4" is
            // refused without reading past its end. "%00" is refused as well, because a zero byte
            // would end the path early wherever it is used as a C string.
            const int high = i + 2 < rest.size() ? HexValue(rest[i + 1]) : -1;
            const int low = i + 2 < rest.size() ? HexValue(rest[i + 2]) : -1;
            if (high < 0 || low < 0 || (high == 0 && low == 0))
            {
                good = false;
                break;
            }
            // "%20" gives 2 * 16 + 0 = 32, a space. The bytes are taken over as they are, so a
            // character of several bytes comes together from several escapes.
            path.push_back(static_cast<char>(high * 16 + low));
            i += 2;
        }
        // An overlong path is dropped, not cut, since a shortened one would name another file.
        if (good && !path.empty() && path.size() <= plat::OpenRequestChannel::kMaxPathBytes)
            paths.push_back(path);
    }
    return paths;
}

namespace
{
// A symbolic link (the platform's alias) becomes the file it leads to; anything else stays.
std::string Resolved(const std::string& path)
{
    // With an error code these calls throw nothing. A link whose target is missing cannot be
    // resolved, and its own path is returned.
    std::error_code error;
    if (!std::filesystem::is_symlink(path, error))
        return path;
    const std::filesystem::path target = std::filesystem::canonical(path, error);
    return error ? path : target.string();
}

// Both are asked because a modal session can belong to a window or to a panel. Drops are refused
// meanwhile.
bool ModalRunning()
{
    return plat::ModalWindow() != nullptr || plat::Panel::ModalDepth() > 0;
}
} // namespace

// One usable file is enough to offer a copy; the unusable ones are reported after the drop. Links
// are resolved as they are in performDragOperation, so both judge the same file.
unsigned HmWindowController::draggingEntered(const std::vector<std::string>& paths)
{
    if (ModalRunning())
        return plat::kDragOperationNone;
    for (const std::string& path : paths)
    {
        if (HmAcceptsDroppedFile(Resolved(path)))
            return plat::kDragOperationCopy;
    }
    return plat::kDragOperationNone;
}

// Opens the files that can be read and reports the others. It returns true even if none could be
// opened, since the drop has been dealt with by then; false means a modal session or an empty
// list.
bool HmWindowController::performDragOperation(const std::vector<std::string>& paths)
{
    if (ModalRunning() || paths.empty())
        return false;
    const unsigned before = m_tabView ? m_tabView->_getTabCount() : 0;
    // Stays 0 while the files are handed over and goes back to 1 before a tab is selected. A
    // return added between the two places would have to restore it.
    g_readOnOpen = 0;
    for (const std::string& dropped : paths)
    {
        const std::string path = Resolved(dropped);
        if (HmAcceptsDroppedFile(path))
        {
            if (m_document)
                m_document->readFromFile(path, "");
        }
        else
        {
            // Shown from a timer, so that the drop can finish before a modal panel opens. The path
            // is captured by value because the list is gone by then.
            after(std::chrono::milliseconds(0), [path](HmWindowController& c) { c.delayedAlert(path); });
        }
    }
    g_readOnOpen = 1;
    // New tabs come after the old ones, so the former count is the index of the first new tab:
    // with 3 tabs before, index 3. If no tab was added, the selection stays.
    if (m_tabView && m_tabView->_getTabCount() > before)
        m_tabView->_changeSelectionByIndex(before, true);
    return true;
}

// The message names the file without its directory. The controller may be busy with a modal
// session when the drop ends; after() has waited for that before this is called.
void HmWindowController::delayedAlert(const std::string& path)
{
    const XpStringT<char> name = XpPathUtil::GetFileFullName(XpStringT<char>(path.c_str()));
    const XpStringT<char> message = HfFindStringWithArgs("Errors/DocumentRead/NonSupportedFile",
                                                         name.GetBuffer() != nullptr ? name.GetBuffer() : "");
    plat::RunAlertPanel(Text("Strings/ApplicationName"),
                        message.GetBuffer() != nullptr ? message.GetBuffer() : "", "", "", "");
}

// Decides from the dragged list alone and reads no file's content. Data without a URI list is
// refused.
unsigned HmWindowController::OnDragEnter(const plat::DropInfo& info)
{
    if (info.data == nullptr)
        return plat::kDragOperationNone;
    const std::optional<std::vector<std::uint8_t>> list = info.data->Data(kUriList);
    return list ? draggingEntered(DroppedPaths(*list)) : plat::kDragOperationNone;
}

// The list is taken from the drop again: nothing is kept from OnDragEnter.
bool HmWindowController::OnDrop(const plat::DropInfo& info)
{
    if (info.data == nullptr)
        return false;
    const std::optional<std::vector<std::uint8_t>> list = info.data->Data(kUriList);
    return list && performDragOperation(DroppedPaths(*list));
}

// ---------------------------------------------------------------------------------------------------
// Zoom, thinning and read-outs

std::string HmWindowController::zoomText() const
{
    return m_comboZoom ? m_comboZoom->StringValue() : std::string();
}

void HmWindowController::_initializeComboMabiki()
{
    if (!m_comboMabiki)
        return;
    // The order matters: index 0 must be "on" and index 1 "off", as _initialize and
    // comboBoxSelectionDidChange convert between index and mode. Clearing first allows a second
    // call.
    m_comboMabiki->RemoveAllItems();
    m_comboMabiki->AddItem(Text("Strings/ViewMode/MemorySavingOn"));
    m_comboMabiki->AddItem(Text("Strings/ViewMode/MemorySavingOff"));
    m_comboMabiki->SetNumberOfVisibleItems(2);
}

void HmWindowController::_setColorSpaceText(const XpSharedPtr<HfDocument>& document)
{
    if (!m_staticColorSpace)
        return;
    if (!document)
    {
        m_staticColorSpace->SetText("");
        return;
    }
    // The lock covers just the read of the value; the text is looked up after it has been
    // released.
    document->ReadLock();
    const hfColorSpace space = document->GetImageInformation()->GetWorkingColorSpace();
    document->ReadUnlock();
    const XpStringT<char> text = HfFindColorSpaceString(space);
    m_staticColorSpace->SetText(text.GetBuffer() != nullptr ? text.GetBuffer() : "");
}

// Writes the current zoom into the box as a text, which need not be one of the listed percentages.
// Without a document the old text stays.
void HmWindowController::_updateZoomCombo(void*)
{
    const XpSharedPtr<HfDocument> document = frameDocument();
    if (!document || !m_comboZoom)
        return;
    document->ReadLock();
    double ratio = document->GetViewSettings()->GetZoomRatio();
    document->ReadUnlock();
    // A raw picture loaded at half size has half the pixels along each side, so the ratio is
    // halved to refer to the full picture: 1.0 is shown as 0.5 would be.
    tavu_ostrel_utility::KXF* raw = document->GetKXF();
    if (raw != nullptr && raw->IsHalfSize())
        ratio *= 0.5;
    char text[16];
    std::snprintf(text, sizeof text, "%d%%", HmZoomPercent(ratio));
    m_comboZoom->SetStringValue(text);
}

// Serves both boxes, told apart by their address. The zoom box only schedules its work; the other
// one changes the mode at once.
void HmWindowController::comboBoxSelectionDidChange(plat::NativeControl& box)
{
    if (&box == m_comboZoom.get())
    {
        // Deferred until the box has finished its own handling. The shared slot turns several
        // quick changes into one call of zoomImpl, which reads the selection that holds at that
        // time.
        after(
            std::chrono::milliseconds(0), [](HmWindowController& c) { c.zoomImpl(); }, &m_zoomTimer);
        return;
    }
    if (&box != m_comboMabiki.get())
        return;
    // The reverse of the conversion in _initialize: index 0 is mode 1, anything else mode 0.
    const long mode = m_comboMabiki->SelectedIndex() == 0 ? 1 : 0;
    // The mode belongs to the application, so it is set even when no document is open and then
    // holds for later ones.
    if (HfApplication* application = HfGetApplication())
        application->SetCurrentMabikiMode(mode);
    const XpSharedPtr<HfDocument> document = frameDocument();
    HfDocumentController* controller = HfGetDocumentController();
    if (document && controller != nullptr && document->GetDocumentType() == hfDocumentTypeRaw)
    {
        // The dual preview is ended before the mode changes. Documents other than raw ones are
        // left as they are.
        controller->EndDualPreviewMode(document);
        controller->ChangeMabikiMode(document, mode);
    }
}

void HmWindowController::zoomImpl()
{
    if (!m_comboZoom)
        return;
    const long index = m_comboZoom->SelectedIndex();
    // The index is negative when nothing is selected. The list holds percentages, so 50 becomes a
    // ratio of 0.5.
    if (index >= 0 && index < static_cast<long>(m_zoomArray.size()))
    {
        const double ratio = m_zoomArray[static_cast<std::size_t>(index)] * 0.01;
        const XpSharedPtr<HfDocument> document = frameDocument();
        if (ratio > 0.0 && document)
        {
            tavu_ostrel_utility::KXF* raw = document->GetKXF();
            if (raw != nullptr && raw->IsHalfSize() && ratio > 0.5)
                m_comboZoom->SelectItem(2);
            if (HfDocumentController* controller = HfGetDocumentController())
                controller->SetZoomRatio(document, ratio, true);
        }
    }
    // Done even if no zoom was set, so that the commands match the state in any case.
    if (HmApplicationServices* services = HmGetApplicationServices())
        services->_checkCommandUI(this);
}

// A value shows the progress page with that percentage. Null means that the work is finished: the
// bar is filled, the pane repainted and the normal page brought back a second later. A value that
// comes after the document has been closed is treated like the end.
void HmWindowController::_updateProgress(const double* percent)
{
    if (percent != nullptr && frameDocument())
    {
        if (m_tabProgress)
            m_tabProgress->SelectPage(1);
        if (m_progress)
            m_progress->SetValue(*percent);
        return;
    }
    if (m_imageViewMain)
        m_imageViewMain->setNeedsDisplay(nullptr);
    if (m_progress)
        m_progress->SetValue(100.0);
    // A second end within that second replaces the waiting timer, so the page stays for a full
    // second after the last one.
    after(
        std::chrono::milliseconds(1000), [](HmWindowController& c) { c.delayHideProgressBar(); },
        &m_progressTimer);
}

void HmWindowController::delayHideProgressBar()
{
    if (m_tabProgress)
        m_tabProgress->SelectPage(0);
}

void HmWindowController::_setPixelInformation(const XpSharedPtr<HfNotification>& notification)
{
    // The object is checked by a dynamic cast as well, as a notification can carry any kind of
    // object.
    if (!notification || !notification->GetObject() || !m_staticPixelInformation)
        return;
    const auto* information = dynamic_cast<const HfPixelInformation*>(notification->GetObject().get());
    if (information == nullptr)
        return;
    ++m_pixelUpdates;
    if (!information->m_valid)
    {
        m_staticPixelInformation->SetText(m_invalidFormat);
        return;
    }
    char text[256];
    // The six arguments have to match the six integers that the constructor checked the format
    // for: red, green, blue, luminance, then x and y. A longer result is cut to the buffer.
    std::snprintf(text, sizeof text, m_validFormat.c_str(), HmSampleTo8Bits(information->m_red),
                  HmSampleTo8Bits(information->m_green), HmSampleTo8Bits(information->m_blue),
                  HmSampleTo8Bits(information->m_luminance),
                  static_cast<std::int32_t>(information->m_relativePoint.x),
                  static_cast<std::int32_t>(information->m_relativePoint.y));
    m_staticPixelInformation->SetText(text);
}

// Receives the application's notifications, possibly on worker threads, so no view is touched
// here: each case copies what it needs and passes it to toMain. It returns false in every case,
// including those it acts on.
bool HmWindowController::PostNotification(const XpSharedPtr<HfNotification>& notification)
{
    if (!notification)
        return false;
    const long type = notification->GetNotificationType();
    if (type == xfNotificationTypeInternal)
    {
        switch (notification->GetId())
        {
        case hfNotifyDocumentLoaded:
        case hfNotifyShowNewPixmaps:
        case hfNotifyDevelopAgain:
        {
            // The shared pointer keeps the document alive until the main thread gets to it. The
            // zoom text is taken from the frame's document at that time, which may be another one
            // by then.
            const XpSharedPtr<HfDocument> about = notification->GetDocument();
            toMain([about](HmWindowController& c) {
                c._setColorSpaceText(about);
                c._updateZoomCombo(nullptr);
            });
            break;
        }
        case hfNotifyZoomChanged:
            toMain([](HmWindowController& c) { c._updateZoomCombo(nullptr); });
            break;
        case hfNotifyDualPreviewSwitched:
            if (const auto* state = dynamic_cast<const HfData<bool>*>(notification->GetObject().get()))
            {
                // The value is copied out of the notification, and the posted function passes the
                // address of its own copy, which lasts for the whole call.
                const bool hide = !state->m_value;
                toMain([hide](HmWindowController& c) { c.splitImageViews(&hide); });
            }
            break;
        case hfNotifyPixelInformationReady:
            // The notification itself goes along: nothing waits for the main thread.
            toMain([notification](HmWindowController& c) { c._setPixelInformation(notification); });
            break;
        default:
            break;
        }
        return false;
    }
    if (type == xfNotificationTypeProgress)
    {
        const auto* progress = dynamic_cast<const HfNotificationProgress*>(notification.get());
        if (progress == nullptr)
            return false;
        const double percent = progress->GetProgress();
        // The end is passed on as null, which starts the hiding of the bar. The panes are laid out
        // again as well, since the finished work may have changed what they show.
        if (percent >= 100.0)
        {
            toMain(
                [](HmWindowController& c)
                {
                    c._updateProgress(nullptr);
                    c.splitImageViews(nullptr);
                });
        }
        else
        {
            toMain([percent](HmWindowController& c) { c._updateProgress(&percent); });
        }
    }
    return false;
}

// ---------------------------------------------------------------------------------------------------
// Toolbar

namespace
{
constexpr char kToolbarIdentifier[] = "ToolbarForImage";
// Position i in this list belongs to tag 604 + i and to the registered application i, counted from
// 0. The three send-to items are not in the table below because they exist only while an
// application is registered.
constexpr const char* kSendToIdentifiers[3] = {"ID_TOOL_SENDTO_REGISTERED_APPLICATION_1",
                                               "ID_TOOL_SENDTO_REGISTERED_APPLICATION_2",
                                               "ID_TOOL_SENDTO_REGISTERED_APPLICATION_3"};
constexpr long kSendToFirstTag = 604;

enum class ToolbarView
{
    // Marks an entry drawn from its image; the others name the controller's own view that the item
    // carries.
    none,
    save,
    undo,
    redo,
    palettes,
    information,
};

struct ToolbarEntry
{
    // The tag is the command that the item sends. An entry has either an image or a view; width
    // and height count only for a view and are 0 otherwise.
    const char* identifier;
    long tag;
    const char* image;
    const char* key;
    ToolbarView view;
    long width;
    long height;
};

// A new entry also needs its tag in validateToolbarItem and in performToolbarCommand: the first
// disables tags it does not know and the second ignores them. The sizes of the view entries match
// the frames given in _initializeToolbar.
constexpr ToolbarEntry kToolbarEntries[] = {
    {"ID_FILE_OPEN", 201, "MRCKX_toolicon_open", "Strings/ToolTips/FileOpen", ToolbarView::none, 0, 0},
    {"ID_RUN_GALLERIO", 1901, "TooliconGA", "Strings/ToolTips/Gallerio", ToolbarView::none, 0, 0},
    {"ID_FILE_SAVE", 206, "SaveFile", "Strings/ToolTips/FileSave", ToolbarView::none, 0, 0},
    {"ID_FILE_SAVE_AS", 207, nullptr, "Strings/ToolTips/FileSave", ToolbarView::save, 20, 20},
    {"ID_FILE_EXPORT", 208, "MRCKX_toolicon_development", "Strings/ToolTips/FileExport", ToolbarView::none, 0,
     0},
    {"ID_EDIT_UNDO", 301, "MRCKX_toolicon_undo", "Strings/ToolTips/EditUndo", ToolbarView::none, 0, 0},
    {"ID_EDIT_REDO", 302, "MRCKX_toolicon_redo", "Strings/ToolTips/EditRedo", ToolbarView::none, 0, 0},
    {"ID_EDIT_UNDO_HISTORY", 321, nullptr, "Strings/ToolTips/EditUndo", ToolbarView::undo, 20, 20},
    {"ID_EDIT_REDO_HISTORY", 322, nullptr, "Strings/ToolTips/EditRedo", ToolbarView::redo, 20, 20},
    {"ID_EDIT_ROTATE_RIGHT", 306, "MRCKX_toolicon_Rroll", "Strings/ToolTips/EditRotateRight90",
     ToolbarView::none, 0, 0},
    {"ID_EDIT_ROTATE_LEFT", 305, "MRCKX_toolicon_Lroll", "Strings/ToolTips/EditRotateLeft90",
     ToolbarView::none, 0, 0},
    {"ID_TOOL_HAND", 601, "MRCKX_toolicon_hand", "Strings/ToolTips/ToolHand", ToolbarView::none, 0, 0},
    {"ID_TOOL_ZOOM", 602, "MRCKX_toolicon_zoom", "Strings/ToolTips/ToolZoom", ToolbarView::none, 0, 0},
    {"ID_TOOL_SELECTAREA", 603, "MRCKX_toolicon_select", "Strings/ToolTips/ToolSelectArea", ToolbarView::none,
     0, 0},
    {"ID_VIEW_ZOOMIN", 402, "MRCKX_toolicon_zoomPlus", "Strings/ToolTips/ViewZoomIn", ToolbarView::none, 0,
     0},
    {"ID_VIEW_ZOOMOUT", 403, "MRCKX_toolicon_zoomMinus", "Strings/ToolTips/ViewZoomOut", ToolbarView::none, 0,
     0},
    {"ID_VIEW_ZOOM100", 405, "MRCKX_toolicon_pixelFit", "Strings/ToolTips/ViewZoom100", ToolbarView::none, 0,
     0},
    {"ID_VIEW_ZOOMFIT", 404, "MRCKX_toolicon_windowFit", "Strings/ToolTips/ViewZoomFit", ToolbarView::none, 0,
     0},
    {"ID_PALETTE_HIDE_PALETTES", 716, nullptr, "Strings/ToolTips/Palettes", ToolbarView::palettes, 40, 32},
    {"ID_PALETTE_IMAGEINFORMATION", 704, nullptr, "Strings/PaletteTitle/Information",
     ToolbarView::information, 40, 32},
};

// "Strings/SendTo" is used as a format with one string: a text that is not exactly that is not used.
std::string SendToText(const std::string& name)
{
    std::string format = Text("Strings/SendTo");
    if (!HasExactConversions(format, 's', 1))
        format = "%s";
    // The first call only measures. For the format "%s" and the name "Viewer" it gives 6; the
    // buffer gets one more byte for the terminating zero, which the final resize takes off again.
    const int size = std::snprintf(nullptr, 0, format.c_str(), name.c_str());
    if (size < 0)
        return name;
    std::string text(static_cast<std::size_t>(size) + 1, '\0');
    std::snprintf(text.data(), text.size(), format.c_str(), name.c_str());
    text.resize(static_cast<std::size_t>(size));
    return text;
}
} // namespace

plat::Toolbar* HmWindowController::toolbar() const
{
    return m_toolbar ? &m_toolbar->toolbar() : nullptr;
}

void HmWindowController::_initializeToolbar()
{
    // Sets the toolbar up in an order that matters: the views and the send-to items must exist
    // before the delegate is set, because the toolbar asks the delegate for its items.
    // _updateToolbar then adds the send-to items.
    m_toolbar = HmToolbar::initWithIdentifier(kToolbarIdentifier);
    if (!m_toolbar)
        return;
    // The views wait hidden in the content until the toolbar shows them.
    plat::NativeView& content = mainWindow().ContentView();
    m_toolbarSaveView = ToolbarSaveView::initWithFrame(content, {0, 0, 20, 20});
    m_toolbarUndoView = ToolbarUndoView::initWithFrame(content, {0, 0, 20, 20});
    m_toolbarRedoView = ToolbarRedoView::initWithFrame(content, {0, 0, 20, 20});
    m_toolbarPalettesView = ToolbarPalettesView::initWithFrame(content, {0, 0, 40, 32});
    m_toolbarInformationView = ToolbarInformationView::initWithFrame(content, {0, 0, 40, 32});
    m_toolbarSaveView->view().SetHidden(true);
    m_toolbarUndoView->view().SetHidden(true);
    m_toolbarRedoView->view().SetHidden(true);
    m_toolbarPalettesView->view().SetHidden(true);
    m_toolbarInformationView->view().SetHidden(true);
    // These buttons lie inside a view and do not go through the item's action, so they send the
    // command themselves, with the tags that the table gives their items.
    m_toolbarPalettesView->button().setAction([this](HmControl&) { performToolbarCommand(716); });
    m_toolbarInformationView->button().setAction([this](HmControl&) { performToolbarCommand(704); });

    plat::Toolbar& bar = m_toolbar->toolbar();
    bar.SetAllowsUserCustomization(true);
    bar.SetAutosavesConfiguration(true);
    bar.SetDisplayMode(plat::ToolbarDisplayMode::iconOnly);
    // Fills the flags and items of the registered applications that toolbarItemForItemIdentifier
    // hands out.
    _remakeToolbarItem();
    bar.SetDelegate(this);
    mainWindow().SetToolbar(&bar);
    bar.SetSelectedItemIdentifier("ID_TOOL_HAND");
    _updateToolbar();
    _resetHidePalettesStatus();
}

std::vector<std::string> HmWindowController::toolbarDefaultItemIdentifiers(plat::Toolbar&)
{
    const char* separator = plat::kToolbarSeparatorItemIdentifier;
    // The send-to items are missing on purpose: how many there are depends on the configuration,
    // and _updateToolbar appends them.
    return {"ID_FILE_OPEN",
            "ID_RUN_GALLERIO",
            "ID_FILE_SAVE",
            "ID_FILE_SAVE_AS",
            "ID_FILE_EXPORT",
            separator,
            "ID_EDIT_UNDO",
            "ID_EDIT_UNDO_HISTORY",
            "ID_EDIT_REDO",
            "ID_EDIT_REDO_HISTORY",
            separator,
            "ID_TOOL_HAND",
            "ID_TOOL_ZOOM",
            "ID_TOOL_SELECTAREA",
            separator,
            "ID_VIEW_ZOOMIN",
            "ID_VIEW_ZOOMOUT",
            "ID_VIEW_ZOOMFIT",
            "ID_VIEW_ZOOM100",
            separator,
            "ID_EDIT_ROTATE_LEFT",
            "ID_EDIT_ROTATE_RIGHT",
            separator,
            "ID_PALETTE_HIDE_PALETTES",
            separator,
            "ID_PALETTE_IMAGEINFORMATION"};
}

std::vector<std::string> HmWindowController::toolbarAllowedItemIdentifiers(plat::Toolbar&)
{
    return {"ID_FILE_OPEN",
            "ID_RUN_GALLERIO",
            "ID_FILE_SAVE",
            "ID_FILE_SAVE_AS",
            "ID_FILE_EXPORT",
            "ID_EDIT_UNDO",
            "ID_EDIT_UNDO_HISTORY",
            "ID_EDIT_REDO",
            "ID_EDIT_REDO_HISTORY",
            "ID_EDIT_ROTATE_LEFT",
            "ID_EDIT_ROTATE_RIGHT",
            "ID_TOOL_HAND",
            "ID_TOOL_ZOOM",
            "ID_TOOL_SELECTAREA",
            "ID_VIEW_ZOOMIN",
            "ID_VIEW_ZOOMOUT",
            "ID_VIEW_ZOOMFIT",
            "ID_VIEW_ZOOM100",
            "ID_PALETTE_HIDE_PALETTES",
            "ID_PALETTE_IMAGEINFORMATION",
            plat::kToolbarSeparatorItemIdentifier,
            plat::kToolbarSpaceItemIdentifier,
            plat::kToolbarFlexibleSpaceItemIdentifier,
            plat::kToolbarCustomizeToolbarItemIdentifier,
            plat::kToolbarPrintItemIdentifier};
}

std::vector<std::string> HmWindowController::toolbarSelectableItemIdentifiers(plat::Toolbar&)
{
    // The three tools exclude one another, so they alone can be shown as selected.
    return {"ID_TOOL_HAND", "ID_TOOL_ZOOM", "ID_TOOL_SELECTAREA"};
}

std::shared_ptr<plat::ToolbarItem>
HmWindowController::toolbarItemForItemIdentifier(plat::Toolbar&, const std::string& identifier, bool)
{
    // Makes the item for an identifier: a fresh one for an entry of the table, or the kept one for
    // a registered application. Null means that there is no such item at present.
    for (const ToolbarEntry& entry : kToolbarEntries)
    {
        if (identifier != entry.identifier)
            continue;
        auto item = std::make_shared<plat::ToolbarItem>(identifier);
        item->SetAction([this](plat::ToolbarItem& sender) { _actionToolbar(sender); });
        item->SetValidator([this](plat::ToolbarItem& sender) { return validateToolbarItem(sender); });
        item->SetTag(entry.tag);
        const std::string text = Text(entry.key);
        item->SetPaletteLabel(text);
        item->SetToolTip(text);
        if (entry.view == ToolbarView::none)
        {
            item->SetLabel(text);
            item->SetImage(plat::NamedImage(entry.image));
            return item;
        }
        plat::NativeView* view = nullptr;
        switch (entry.view)
        {
        case ToolbarView::save:
            view = m_toolbarSaveView ? &m_toolbarSaveView->view() : nullptr;
            break;
        case ToolbarView::undo:
            view = m_toolbarUndoView ? &m_toolbarUndoView->view() : nullptr;
            break;
        case ToolbarView::redo:
            view = m_toolbarRedoView ? &m_toolbarRedoView->view() : nullptr;
            break;
        case ToolbarView::palettes:
            view = m_toolbarPalettesView ? &m_toolbarPalettesView->view() : nullptr;
            break;
        case ToolbarView::information:
            view = m_toolbarInformationView ? &m_toolbarInformationView->view() : nullptr;
            break;
        case ToolbarView::none:
            break;
        }
        if (view == nullptr)
            return nullptr;
        // Equal limits fix the size, so the toolbar cannot stretch the view.
        item->SetMinSize({entry.width, entry.height});
        item->SetMaxSize({entry.width, entry.height});
        item->SetView(view);
        return item;
    }
    const bool registered[3] = {m_registeredApp1, m_registeredApp2, m_registeredApp3};
    const std::shared_ptr<plat::ToolbarItem>* kept[3] = {&m_itemRegisteredApp1, &m_itemRegisteredApp2,
                                                         &m_itemRegisteredApp3};
    for (int i = 0; i < 3; ++i)
    {
        // An application that is no longer registered gets no item, even if an old one is still
        // kept.
        if (identifier == kSendToIdentifiers[i])
            return registered[i] ? *kept[i] : nullptr;
    }
    return nullptr;
}

long HmWindowController::_toolbarItemIndex(const std::string& identifier) const
{
    return m_toolbar ? m_toolbar->toolbar().IndexOfItem(identifier) : plat::Toolbar::kNotFound;
}

void HmWindowController::_remakeToolbarItem()
{
    // Makes the send-to items anew from the configuration. It changes only the kept items and
    // takes the outdated ones off the bar; _updateToolbar has to follow to put the new ones on it.
    m_registeredApp1 = m_registeredApp2 = m_registeredApp3 = false;
    HfApplication* application = HfGetApplication();
    HfConfiguration* configuration = application != nullptr ? application->GetConfiguration() : nullptr;
    const long count = configuration != nullptr ? configuration->GetRegisteredApplicationCount() : 0;
    // More than three registered applications: the first three get their items.
    m_registeredApp1 = count >= 1;
    m_registeredApp2 = count >= 2;
    m_registeredApp3 = count >= 3;
    const bool registered[3] = {m_registeredApp1, m_registeredApp2, m_registeredApp3};
    std::shared_ptr<plat::ToolbarItem>* kept[3] = {&m_itemRegisteredApp1, &m_itemRegisteredApp2,
                                                   &m_itemRegisteredApp3};
    for (int i = 0; i < 3; ++i)
    {
        if (!registered[i])
            continue;
        const long held = _toolbarItemIndex(kSendToIdentifiers[i]);
        // The bar still holds the item made earlier, with its old name and icon. If it stayed,
        // _updateToolbar would find the identifier present and not insert the new item.
        if (held != plat::Toolbar::kNotFound)
            m_toolbar->toolbar().RemoveItemAtIndex(held);
        // The configuration cannot be null here: without one the count is 0 and no flag is set.
        const HfExportParameters& entry = configuration->GetRegisteredApplication(i);
        const XpStringT<char> path = entry.GetPath();
        const XpStringT<char> name = entry.GetName();
        auto item = std::make_shared<plat::ToolbarItem>(kSendToIdentifiers[i]);
        item->SetAction([this](plat::ToolbarItem& sender) { _actionToolbar(sender); });
        item->SetValidator([this](plat::ToolbarItem& sender) { return validateToolbarItem(sender); });
        item->SetTag(kSendToFirstTag + i);
        item->SetImage(plat::Workspace::IconForFile(path.GetBuffer() != nullptr ? path.GetBuffer() : ""));
        const std::string text = SendToText(name.GetBuffer() != nullptr ? name.GetBuffer() : "");
        item->SetLabel(text);
        item->SetPaletteLabel(text);
        item->SetToolTip(text);
        *kept[i] = std::move(item);
    }
}

// Brings the bar into line with the flags: registered applications that are missing are added at
// the end, and items of those no longer registered are removed. Items that are right already keep
// their places.
void HmWindowController::_updateToolbar()
{
    if (!m_toolbar)
        return;
    plat::Toolbar& bar = m_toolbar->toolbar();
    const bool registered[3] = {m_registeredApp1, m_registeredApp2, m_registeredApp3};
    for (int i = 0; i < 3; ++i)
    {
        // Read again on each pass, since an insertion or removal changes the number of items.
        const long count = static_cast<long>(bar.Items().size());
        const long held = _toolbarItemIndex(kSendToIdentifiers[i]);
        if (registered[i] && held == plat::Toolbar::kNotFound)
            bar.InsertItemWithItemIdentifier(kSendToIdentifiers[i], count);
        else if (!registered[i] && held != plat::Toolbar::kNotFound)
            bar.RemoveItemAtIndex(held);
    }
}

bool HmWindowController::setSelectedToolbarItemIdentifier(const std::string& identifier)
{
    if (!m_toolbar)
        return false;
    m_toolbar->toolbar().SetSelectedItemIdentifier(identifier);
    return true;
}

void HmWindowController::validateVisibleToolbarItems()
{
    if (m_toolbar)
        m_toolbar->validateVisibleItems();
}

// Tells whether an item is enabled and, for the items with a view of their own, updates that view
// on the way. The state comes from the active document of the document manager, not from this
// window's frame.
bool HmWindowController::validateToolbarItem(plat::ToolbarItem& item)
{
    HfDocumentManager* manager = HfGetDocumentManager();
    const XpSharedPtr<HfDocument> document =
        manager != nullptr ? manager->GetActiveDocument() : XpSharedPtr<HfDocument>();
    const bool exists = static_cast<bool>(document);
    bool hasEdit = false, canUndo = false, canRedo = false, raw = false, zoomIn = false, zoomOut = false;
    // A document still being read is write-locked by its reader until it is valid: nothing to ask it yet,
    // and the main thread does not wait for the read.
    if (exists && document->IsValid())
    {
        // Everything is collected under one lock and kept in local flags, so the lock is free
        // again before any view is updated. While a document is still being read the flags stay
        // false, and only the items that ask for nothing but a document are enabled.
        document->ReadLock();
        if (HfCommandHistory* history = document->GetCommandHistory())
        {
            hasEdit = history->HasEditCommand();
            canUndo = history->CanUndo();
            canRedo = history->CanRedo();
        }
        if (HfViewSettings* settings = document->GetViewSettings())
        {
            zoomIn = settings->CanZoomIn();
            zoomOut = settings->CanZoomOut();
        }
        raw = document->GetDocumentType() == hfDocumentTypeRaw;
        document->ReadUnlock();
    }
    switch (item.Tag())
    {
    // Opening, starting the other program and the tools work without a document.
    case 201:
    case 601:
    case 602:
    case 603:
    case 1901:
        return true;
    case 206:
        return exists && hasEdit;
    case 207:
        if (m_toolbarSaveView)
            m_toolbarSaveView->validate(exists);
        return exists;
    case 208:
        return exists && raw;
    case 301:
        if (m_toolbarSaveView)
            m_toolbarSaveView->validate(exists);
        if (m_toolbarUndoView)
            m_toolbarUndoView->validate(exists && canUndo);
        return exists && canUndo;
    case 302:
        if (m_toolbarRedoView)
            m_toolbarRedoView->validate(exists && canRedo);
        return exists && canRedo;
    case 402:
        return exists && zoomIn;
    case 403:
        return exists && zoomOut;
    case 305:
    case 306:
    case 404:
    case 405:
    case 604:
    case 605:
    case 606:
        return exists;
    // The view draws its state itself, so it gets both the enabled state and whether the
    // information is showing.
    case 704:
        if (m_toolbarInformationView)
        {
            m_toolbarInformationView->setEnable(exists);
            m_toolbarInformationView->setStatus(_informationStatus());
        }
        return exists;
    case 716:
        if (m_toolbarPalettesView)
        {
            m_toolbarPalettesView->setEnable(exists);
            m_toolbarPalettesView->setStatus(_hiddenPalettesStatus());
        }
        return exists;
    default:
        return false;
    }
}

void HmWindowController::_actionToolbar(plat::ToolbarItem& sender)
{
    performToolbarCommand(sender.Tag());
}

// Lets through only the tags it lists and sends them to the application. It serves the toolbar's
// items and the buttons inside the two palette views, so both take the same way.
void HmWindowController::performToolbarCommand(long tag)
{
    switch (tag)
    {
    case 402:
    case 403:
    case 601:
    case 602:
    case 603:
        // Zoom steps and tools need the document actions given to Create; without them the command
        // is dropped. The group below is passed on in any case.
        if (m_document == nullptr)
            return;
        break;
    case 201:
    case 1901:
    case 206:
    case 207:
    case 208:
    case 301:
    case 302:
    case 305:
    case 306:
    case 404:
    case 405:
    case 604:
    case 605:
    case 606:
    case 704:
    case 716:
        break;
    default:
        return;
    }
    // The same receiver the menu command reaches; the sender carries the tag.
    if (HmApplicationServices* services = HmGetApplicationServices())
        services->_performCommand(tag);
}
