/*
 * Runs the converter's application level: it starts and stops the framework, builds the main menu,
 * validates and performs commands, shows the framework's prompts and closes documents. A menu
 * choice goes from the menu target to the application's action router, which finds a responder;
 * for this object's tags that ends in performCommand, while validateMenu sets enabled and checked
 * states just before a menu shows. Framework notifications arrive through PostNotification, are
 * queued to the main thread and answered there by a modal dialog, so whoever waits on one gets a
 * completion code. awakeFromNib comes first, since it makes the adapter link and the menu bar that
 * applicationWillFinishLaunching then fills from the loaded settings. Work queued from other
 * threads holds a weak liveness token, because this object may be gone when it runs.
 */
#include "ApplicationController.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <strings.h>

#include "GaPreferenceFolders.h"
#include "HfApplication.h"
#include "HfConfiguration.h"
#include "HfDocumentController.h"
#include "HfExportParameters.h"
#include "HfNotification.h"
#include "HfNotificationCodes.h"
#include "HfNotificationManager.h"
#include "HfProgramKind.h"
#include "XpSyncObject.h"
#include "HmAdapters.h"
#include "HmRecentDocuments.h"
#include "HmViewDeveloper.h"
#include "MessageDialogController.h"
#include "plat/Alert.h"
#include "plat/ApplicationWorkspace.h"
#include "plat/Defaults.h"
#include "plat/MainThreadQueue.h"
#include "plat/StandardFolders.h"
#include "plat/Window.h"
#include "plat/WindowGroup.h"

namespace
{

using namespace HmCommandTag;

// The main menu: each top-level item with its submenu's title key, and the items by position. Positions
// not listed are separators.
struct MenuEntry
{
    // Zero-based place in the finished menu, separators counted. Entries of one menu must stand in
    // ascending order, because buildMainMenu fills each gap with separators as it goes.
    int position;
    const char* key;
    // The command sent when the item is chosen. 0 marks an item that only opens a submenu and is
    // not bound to the menu target.
    long tag;
    std::vector<MenuEntry> submenu;
};
struct TopEntry
{
    const char* key; // null: the application menu, titled by the program's name
    // 0 unless the menu must be found again after it is built: the tool menu carries toolMenu, by
    // which _updateMenuBar looks it up.
    long tag;
    std::vector<MenuEntry> items;
};

// buildMainMenu relies on two places in this table: the file menu is the second top-level entry,
// and its recent-files submenu is at position 2. Moving either one means changing the lookups at
// the end of buildMainMenu as well.
const std::vector<TopEntry>& menuLayout()
{
    // Built on the first call and kept for the life of the program, so the returned reference and
    // the key pointers in it stay valid.
    static const std::vector<TopEntry> layout = {
        {nullptr,
         0,
         {{0, "Menu/MainAbout", helpAbout, {}},
          {2, "Menu/MainSettings", applicationSettings, {}},
          {4, "Menu/MainHide", hideApplication, {}},
          {5, "Menu/MainHideOther", hideOthers, {}},
          {6, "Menu/MainShowAll", showAll, {}},
          {8, "Menu/MainQuit", quit, {}}}},
        {"Menu/FileTop",
         0,
         {{0, "Menu/FileOpen", fileOpen, {}},
          {1, "Menu/FileCollection", launchBrowser, {}},
          {2, "Menu/FileRecent", 0, {{0, "Menu/FileRecentClear", recentClear, {}}}},
          {4, "Menu/FileExport", fileExport, {}},
          {6, "Menu/FileSave", fileSave, {}},
          {7, "Menu/FileSaveAs", fileSaveAs, {}},
          {9, "Menu/FilePrevPicture", filePrevious, {}},
          {10, "Menu/FileNextPicture", fileNext, {}},
          {12, "Menu/FileClose", fileClose, {}},
          {13, "Menu/FileCloseAll", fileCloseAll, {}},
          {15, "Menu/FileClosePrint", filePrint, {}}}},
        {"Menu/EditTop",
         0,
         {{0, "Menu/EditUndo", editUndo, {}},
          {1, "Menu/EditRedo", editRedo, {}},
          {3,
           "Menu/EditSettings",
           0,
           {{0, "Menu/EditSettingsCopy", editSettingsCopy, {}},
            {1, "Menu/EditSettingsPaste", editSettingsPaste, {}},
            {2, "Menu/EditSettingsSave", editSettingsSave, {}},
            {3, "Menu/EditSettingsLoad", editSettingsLoad, {}},
            {4, "Menu/EditSettingsDisplay", editSettingsDisplay, {}},
            {6, "Menu/EditSettingsPool", editParameterPool, {}}}},
          {5, "Menu/EditRotateLeft", editRotateLeft, {}},
          {6, "Menu/EditRotateRight", editRotateRight, {}},
          {8, "Menu/EditTrim", editTrim, {}}}},
        {"Menu/ViewTop",
         0,
         {{0, "Menu/ViewTool", viewToolbar, {}},
          {2, "Menu/ViewZoomIn", viewZoomIn, {}},
          {3, "Menu/ViewZoomOut", viewZoomOut, {}},
          {4, "Menu/ViewZoomFit", viewZoomFit, {}},
          {5, "Menu/ViewZoom100", viewZoom100, {}},
          {7, "Menu/ViewTwoPane", viewTwoPane, {}},
          {8,
           "Menu/ViewSync",
           0,
           {{0, "Menu/ViewSyncBefore", viewSyncBefore, {}}, {1, "Menu/ViewSyncAfter", viewSyncAfter, {}}}},
          {10, "Menu/ViewBlackOver", viewBlackOver, {}},
          {11, "Menu/ViewWhiteOver", viewWhiteOver, {}},
          {12, "Menu/ViewOutOfBounds", viewOutOfBounds, {}},
          {13, "Menu/ViewColorAspect", viewColorAspect, {}},
          {15,
           "Menu/ViewColorSpace",
           0,
           {{0, "Menu/ViewColorSpaceSRGB", viewColorSpaceSRGB, {}},
            {1, "Menu/ViewColorSpaceAdobeRGB", viewColorSpaceAdobeRGB, {}},
            {2, "Menu/ViewColorSpaceWideGamutRGB", viewColorSpaceWideGamutRGB, {}}}}}},
        {"Menu/ToolTop",
         toolMenu,
         {{0, "Menu/ToolHand", toolHand, {}},
          {1, "Menu/ToolZoom", toolZoom, {}},
          {2, "Menu/ToolSelectArea", toolSelectArea, {}},
          {4, "Menu/ToolSelectClear", toolSelectClear, {}},
          {6, "Menu/ToolSendApplication", toolSendTo, {}}}},
        {"Menu/PaletteTop",
         0,
         {{0, "Menu/PaletteInformation", paletteInformation, {}},
          {1, "Menu/PaletteNavigation", paletteNavigation, {}},
          {3,
           "Menu/PaletteSidebar",
           0,
           {{0, "Menu/PaletteSidebarRight", sidebarRight, {}},
            {1, "Menu/PaletteSidebarLeft", sidebarLeft, {}},
            {2, "Menu/PaletteSidebarHide", sidebarHide, {}}}},
          {4, "Menu/PaletteHideAll", paletteHideAll, {}},
          {5, "Menu/PaletteReset", resetPalettes, {}},
          {7, "Menu/PaletteHistogram", paletteHistogram, {}},
          {8, "Menu/PaletteDevelopment1", paletteDevelopment1, {}},
          {9, "Menu/PaletteDevelopment2", paletteDevelopment2, {}},
          {10, "Menu/PaletteDevelopment3", paletteDevelopment3, {}}}},
        {"Menu/WindowTop",
         0,
         {{0, "Menu/WindowMinimize", windowMinimize, {}}, {1, "Menu/WindowZoom", windowZoom, {}}}},
        {"Menu/HelpTop", 0, {{0, "Menu/HelpDisplayHelp", help, {}}}},
    };
    return layout;
}

// The characters are copied into a std::string within the same expression, so the result does not
// depend on how long the looked-up string lives.
std::string text(const char* key)
{
    return HfFindString(key).GetBuffer();
}

// The tags whose menu items the delegate validates and performs.
bool isDelegateTag(long tag)
{
    if (tag >= recentFirst && tag <= recentLast)
        return true;
    // This set differs from the one in respondsToAction. fileOpen, currentFileValid,
    // alwaysEnabled, hideOthers and showAll are validated here without being performed by this
    // class, while helpAbout is performed by it but enabled directly in validateMenu. A new
    // command of the delegate needs an entry here, in respondsToAction and in performCommand, and
    // a case in _validateCommandUI if its state can change.
    switch (tag)
    {
    case fileOpen:
    case currentFileValid:
    case fileCloseAll:
    case fileClose:
    case filePrevious:
    case fileNext:
    case viewToolbar:
    case toolHand:
    case toolZoom:
    case toolSelectArea:
    case paletteNavigation:
    case paletteInformation:
    case paletteHideAll:
    case launchBrowser:
    case sidebarRight:
    case sidebarLeft:
    case sidebarHide:
    case alwaysEnabled:
    case applicationSettings:
    case help:
    case resetPalettes:
    case quit:
    case paletteHistogram:
    case paletteDevelopment1:
    case paletteDevelopment2:
    case paletteDevelopment3:
    case editParameterPool:
    case windowMinimize:
    case windowZoom:
    case hideApplication:
    case hideOthers:
    case showAll:
    case recentClear:
        return true;
    default:
        return false;
    }
}

// A single button bit the prompt offers, else Cancel: a dialog closed by its box has no such answer.
long answerWithin(long answer, long promptType)
{
    // The low twelve bits of a prompt type are its buttons; higher bits are masked off so that
    // they cannot match an answer. With prompt type 14 (bits 2, 4 and 8), answer 4 is returned as
    // it is, answer 1 is not offered and becomes Cancel, and answer 6 has two bits and becomes
    // Cancel too.
    const long buttons = promptType & 0x0fff;
    // n & (n - 1) clears the lowest set bit, so the result is zero for a single bit. Zero would
    // pass that test as well, hence the check for a positive answer.
    const bool oneBit = answer > 0 && (answer & (answer - 1)) == 0;
    return oneBit && (buttons & answer) ? answer : static_cast<long>(xfPromptButtonCancel);
}

std::string lower(std::string s)
{
    // The parameter is unsigned char because std::tolower is undefined for negative values, which
    // plain char can hold for bytes above 127, as in UTF-8 paths.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// The menus' key equivalents, as the browser has them for the same commands.
const char* KeyEquivalentFor(long tag)
{
    // Null means no shortcut, and buildMainMenu then leaves the item without one. The table is
    // keyed by tag, so an item keeps its shortcut wherever the layout puts it.
    switch (tag)
    {
    case fileOpen:
        return "Ctrl+O";
    case fileSave:
        return "Ctrl+S";
    case fileSaveAs:
        return "Ctrl+Shift+S";
    case filePrint:
        return "Ctrl+P";
    case fileClose:
        return "Ctrl+W";
    case quit:
        return "Ctrl+Q";
    case editUndo:
        return "Ctrl+Z";
    case editRedo:
        return "Ctrl+Shift+Z";
    case editRotateLeft:
        return "Ctrl+[";
    case editRotateRight:
        return "Ctrl+]";
    case viewZoomIn:
        return "Ctrl++";
    case viewZoomOut:
        return "Ctrl+-";
    case viewZoomFit:
        return "Ctrl+0";
    default:
        return nullptr;
    }
}

// The help page among the resources, or empty when none ships.
std::string helpPage()
{
    // Both the validation of the help item and receiveHelp ask this function, so the item is
    // greyed out by the same test that decides whether anything is opened. The error_code overload
    // makes an unreadable folder count as no page instead of throwing.
    const std::string path = plat::ResourceFolder() + "/Help/MRCKXv3_Help.html";
    std::error_code error;
    return std::filesystem::is_regular_file(path, error) ? path : std::string();
}

} // namespace

// Registers this object with the application as delegate and as the router's delegate responder,
// both by raw pointer; the destructor takes these registrations back. The document controller may
// be null, and the methods below test it before calling it.
ApplicationController::ApplicationController(HmApplication& application, HmDocumentControllerPort* documentController)
    : m_application(application), m_documentController(documentController)
{
    m_application.setDelegate(this);
    m_application.setDocumentController(documentController);
    m_application.actionRouter().setResponder(HmActionRouter::delegate, this);
}

ApplicationController::~ApplicationController()
{
    // The order matters. The request channel goes first, then the liveness token, so that a batch
    // of forwarded paths still waiting in the main-thread queue finds its weak copy expired and is
    // dropped instead of using this object.
    m_openRequests.reset();
    m_alive.reset();
    if (m_link)
        m_link->Cut(HfGetApplication());
    // The target's callback captures this object, so it must not outlive it.
    m_menuTarget.reset();
    m_mainMenu.reset();
    m_viewDeveloper.reset();
    // Taken back only while they still point here. If another delegate has been registered since,
    // it stays in place.
    if (m_application.delegate() == this)
        m_application.setDelegate(nullptr);
    if (m_application.actionRouter().responder(HmActionRouter::delegate) == this)
        m_application.actionRouter().setResponder(HmActionRouter::delegate, nullptr);
}

// Start and quit ----------------------------------------------------------------------------------------

void ApplicationController::awakeFromNib()
{
    // Both values are written only when absent, so a choice already stored in the defaults
    // survives each start.
    plat::Defaults& defaults = plat::Defaults::Standard();
    if (!defaults.Contains("NSNavLastUserSetHideExtensionButtonState"))
        defaults.SetBool("NSNavLastUserSetHideExtensionButtonState", false);
    if (!defaults.Contains("NSDisabledCharacterPaletteMenuItem"))
        defaults.SetBool("NSDisabledCharacterPaletteMenuItem", true);
    // Forgets the send-to item's title, because the menu is about to be built anew and
    // _updateMenuBar must read it from the new item.
    m_originalRegisteredApplicationName.clear();
    m_originalNameKnown = false;

    if (HfGetApplication() == nullptr)
    {
        // The kind decides what the framework loads, so it comes first.
        HfSetProgramKind(HfProgramKind::Converter);
        // Skipped when a framework is already running. In that case its program kind is left alone
        // and m_frameworkStarted is not set here.
        HfInitializeApplication();
        m_frameworkStarted = true;
    }
    // Names the program's preference folder before configurationPath is first asked for it, at the
    // loading of the settings.
    GaPreferenceFolders::SetProgram(GaPreferenceFolders::kConverterName, GaPreferenceFolders::kConverterSettingsVersion);
    if (HfApplication* framework = HfGetApplication())
    {
        // The link is what brings framework notifications to PostNotification. Its own liveness
        // token, not m_alive, guards the prompts queued there, so cutting the link turns those
        // still waiting into cancelled ones.
        m_link = std::make_unique<HmAdapterLink>(*this);
        m_link->Install(*framework);
    }
    m_viewDeveloper = std::make_unique<HmViewDeveloper>();
    buildMainMenu();
}

std::string ApplicationController::configurationPath(bool create)
{
    // The flag is handed to the folder lookup: false when settings are loaded, true when they are
    // stored. An empty folder gives an empty path, which both callers take as nothing to load or
    // store; appending the file name regardless would point at the root of the file system.
    const std::string folder = GaPreferenceFolders::getPreferencePath(create).GetBuffer();
    return folder.empty() ? std::string() : folder + "/config.xml";
}

// The steps build on each other. The settings are loaded before the image-editor search, which
// adds registered applications to that configuration, and the toolbar and send-to menu are made
// after the search so that they include what it added. The command observers come last, this
// object ahead of the document controller.
void ApplicationController::applicationWillFinishLaunching()
{
    HfApplication* framework = HfGetApplication();
    if (framework)
    {
        const std::string path = configurationPath(false);
        if (!path.empty())
            framework->LoadApplicationSettings(path.c_str());
        if (!framework->IsSupportedPlatform())
        {
            // Posted without waiting, so launching goes on. In 0x2001 the button part is 0x2001 &
            // 0x0fff = 1, a single button. The check signature is the key under which the user's
            // wish not to see it again is stored, and _processWaitableNotify then answers later
            // warnings without a dialog.
            XpSharedPtr<HfNotificationWarning> warning(
                new HfNotificationWarning(XpSharedPtr<HfDocument>(), 49152, XpSharedPtr<HfObject>()));
            warning->SetPromptType(0x2001);
            warning->SetMessage(HfFindString("Warnings/Platform/NotSupportedPlatform"));
            warning->SetCheckMessage(HfFindString("Messages/NotDisplayedAgain"));
            warning->SetCheckSignature("NotSupportedPlatform");
            HfPostNotify(warning);
        }
    }
    _checkPhotoshop();
    if (HmMainWindowCommands* window = m_application.mainWindowCommands())
    {
        window->_remakeToolbarItem();
        window->_updateToolbar();
    }
    _updateMenuBar();
    m_application._addCheckCommandObserver(*this);
    if (m_documentController)
        m_application._addCheckCommandObserver(*m_documentController);
}

void ApplicationController::applicationWillTerminate()
{
    if (HfApplication* framework = HfGetApplication())
    {
        // Settings are stored first, while the framework and its threads are still running.
        const std::string path = configurationPath(true);
        if (!path.empty())
            framework->StoreApplicationSettings(path.c_str());
    }
    // The views go while the dispatch threads still run their delayed deletes; then the threads stop.
    if (m_link)
    {
        // Resetting the link as well keeps the destructor from cutting it a second time.
        m_link->Cut(HfGetApplication());
        m_link.reset();
    }
    m_viewDeveloper.reset();
    if (HfNotificationManager* manager = HfGetNotificationManager())
        manager->Stop();
}

// Either becomes the listener on the socket or hands `paths` to the one that already listens; the
// returned role tells the caller which. The channel is kept only in the listening role.
plat::OpenRequestChannel::Role ApplicationController::listenForOpenRequests(const std::string& socketPath,
                                                                          const std::vector<std::string>& paths)
{
    m_openRequests = std::make_unique<plat::OpenRequestChannel>(socketPath);
    // A weak copy, so that the callback can tell that this object is gone without prolonging
    // anything.
    std::weak_ptr<const bool> alive = m_alive;
    const auto role = m_openRequests->ListenOrForward(paths, [this, alive](std::vector<std::string> forwarded) {
        // The channel's thread only hands the paths over.
        plat::MainThreadQueue::Instance().Post([this, alive, forwarded = std::move(forwarded)] {
            // Tested on the main thread, immediately before use. A test on the channel's thread
            // would prove nothing, since the object could be destroyed between the test and the
            // call.
            if (!alive.expired())
                m_application._doOpenFiles(forwarded);
        });
    });
    if (role != plat::OpenRequestChannel::Role::listening)
        m_openRequests.reset();
    return role;
}

// The bridge ---------------------------------------------------------------------------------------------

bool ApplicationController::PostNotification(const XpSharedPtr<HfNotification>& notification)
{
    // A null notification gets type 0 and is turned away with the types not handled here.
    const long type = notification ? notification->GetNotificationType() : 0;
    if (type != 1 && type != 3 && type != 4 && type != 5)
        return false;
    // The token is taken now and tested when the closure runs. If the link has been cut in
    // between, the notification is completed with Cancel so that a thread waiting on it is
    // released.
    std::weak_ptr<const bool> alive = m_link ? std::weak_ptr<const bool>(m_link->Alive()) : std::weak_ptr<const bool>();
    XpSharedPtr<HfNotification> kept = notification;
    plat::MainThreadQueue::Instance().Post([this, alive, kept] {
        if (HmAdapterLink::IsAlive(alive))
            _processWaitableNotify(kept);
        else
            kept->Complete(xfPromptButtonCancel);
    });
    // The result is false whether or not the notification was queued, so it says nothing about
    // what becomes of the prompt. The answer travels through Complete instead.
    return false;
}

// The answer given in the user's place for a prompt that is no longer shown. The first offered
// button in the order OK, Yes, Yes to all, No is taken: a prompt with Yes and No yields Yes, and
// one with none of the four yields Cancel.
long ApplicationController::silencedAnswer(long promptType)
{
    for (const long button : {xfPromptButtonOK, xfPromptButtonYes, xfPromptButtonYesToAll, xfPromptButtonNo})
        if (promptType & button)
            return button;
    return xfPromptButtonCancel;
}

void ApplicationController::_processWaitableNotify(const XpSharedPtr<HfNotification>& notification)
{
    // Holds the notification for the whole modal run; `prompt` and `signature` point into it.
    XpSharedPtr<HfNotification> copy = notification;
    auto* prompt = dynamic_cast<HfNotificationWithPrompt*>(copy.get());
    if (prompt == nullptr)
        return;
    const long promptType = prompt->GetPromptType();
    const XpStringT<char>& signature = prompt->GetCheckSignature();
    // An empty signature marks a prompt that cannot be silenced. A flag never stored reads as
    // false, so the prompt shows until the user ticks its check box.
    if (!signature.IsEmpty() &&
        plat::Defaults::Standard().GetBool(MessageDialogController::CheckFlagsKey(signature)).value_or(false))
    {
        copy->Complete(silencedAnswer(promptType));
        return;
    }
    std::unique_ptr<MessageDialogController> dialog = MessageDialogController::_create();
    if (!dialog)
    {
        // Without a window nobody can answer, so the prompt is completed as cancelled instead of
        // leaving its poster waiting.
        copy->Complete(xfPromptButtonCancel);
        return;
    }
    dialog->_initialize(prompt->GetMessage(), static_cast<std::int32_t>(promptType));
    dialog->_setCheckMessage(prompt->GetCheckMessage(), signature);
    // The modal run can process the main-thread queue, and another prompt may open inside it.
    // Saving the outer dialog and putting it back afterwards keeps m_shownPrompt on the innermost
    // one, and on null once the outermost has closed.
    MessageDialogController* const outer = m_shownPrompt;
    m_shownPrompt = dialog.get();
    const long answer = dialog->_doModal();
    m_shownPrompt = outer;
    // The dialog is destroyed before the completion, so its window is gone when the waiting code
    // resumes.
    dialog.reset();
    copy->Complete(answerWithin(answer, promptType));
}

// Cancels the prompt now shown, if there is one. Its modal run then returns as if the user had
// cancelled, and the notification is completed along the normal path.
void ApplicationController::endShownPromptForQuit()
{
    if (m_shownPrompt != nullptr)
        m_shownPrompt->receiveCancel();
}

// Menus and validation ----------------------------------------------------------------------------------

plat::Menu ApplicationController::mainMenu() const
{
    return m_mainMenu ? m_mainMenu->AsMenu() : plat::Menu();
}

void ApplicationController::buildMainMenu()
{
    // The items have no target of their own: the application's router finds the responder.
    m_menuTarget = std::make_unique<plat::MenuTarget>(
        [this](long tag) { m_application.actionRouter().sendAction(tag, HmSender{tag}); });
    m_mainMenu = plat::MenuBar::Create();
    plat::Menu bar = m_mainMenu->AsMenu();
    // A std::function, because the lambda calls itself for submenus. It captures local variables
    // by reference and is used only inside this method; the closures given to the menus outlive it
    // and therefore capture nothing but `this`.
    std::function<void(plat::Menu, const std::vector<MenuEntry>&)> fill = [&](plat::Menu menu,
                                                                            const std::vector<MenuEntry>& items) {
        // The next free place in the menu. After the item at 2 it stands at 3; if the next entry
        // is at 4, one separator goes in at 3 and the item follows at 4.
        int position = 0;
        for (const MenuEntry& entry : items)
        {
            while (position < entry.position)
                menu.InsertSeparator(position++);
            plat::MenuItem item = menu.InsertItem(position++, text(entry.key), entry.tag);
            if (const char* keys = KeyEquivalentFor(entry.tag))
                item.SetKeyEquivalent(keys);
            // An item with a submenu is left unbound: choosing it opens the submenu and sends no
            // command.
            if (!entry.submenu.empty())
            {
                plat::Menu submenu = plat::Menu::Create(text(entry.key));
                fill(submenu, entry.submenu);
                item.SetSubmenu(submenu);
            }
            else if (entry.tag != 0)
            {
                m_menuTarget->Bind(item);
            }
        }
        // The toolkit's own enabling is switched off because it would compete with validateMenu,
        // which sets each item's state when the menu is about to show.
        menu.SetAutoenablesItems(false);
        menu.SetWillShow([this](const plat::Menu& shown) { validateMenu(shown); });
    };
    long index = 0;
    for (const TopEntry& top : menuLayout())
    {
        const std::string title = top.key ? text(top.key) : text("Strings/ApplicationName");
        plat::MenuItem item = bar.InsertItem(index++, title, top.tag);
        plat::Menu submenu = plat::Menu::Create(title);
        fill(submenu, top.items);
        item.SetSubmenu(submenu);
    }
    // Found by place: the file menu is the second in the bar and the recent list its item 2, with
    // no separators before it.
    if (plat::MenuItem file = bar.ItemAt(1))
    {
        if (plat::Menu recent = file.Submenu() ? file.Submenu().ItemAt(2).Submenu() : plat::Menu())
        {
            // Replaces the handler that `fill` installed. The list is refreshed before validation,
            // because the new items need their states and the clear item is enabled only when
            // m_recentShown has entries.
            recent.SetWillShow([this](const plat::Menu& shown) {
                updateRecentMenu(shown);
                validateMenu(shown);
            });
            updateRecentMenu(recent);
        }
    }
}

void ApplicationController::updateRecentMenu(plat::Menu recent)
{
    // Everything above Clear Menu (and its separator) is the list's.
    while (recent.ItemCount() > 0 && recent.ItemAt(0).Tag() != recentClear)
        recent.RemoveItemAt(0);
    m_recentShown.clear();
    for (const std::string& path : HmRecentDocuments::Documents())
    {
        // Files that no longer exist, or whose existence cannot be determined, are left out of the
        // menu but stay in the stored list; receiveOpenRecent is what removes one.
        std::error_code error;
        if (std::filesystem::exists(path, error))
            m_recentShown.push_back(path);
    }
    long index = 0;
    for (const std::string& path : m_recentShown)
    {
        // The whole path: camera files of different cards share their names. An ampersand is shown as
        // itself, not as a shortcut mark.
        std::string title;
        for (const char c : path)
            title += c == '&' ? std::string("&&") : std::string(1, c);
        // The tag encodes the index in m_recentShown: the third path gets recentFirst + 2, and
        // receiveOpenRecent subtracts recentFirst to get 2 back. Menu and vector must therefore be
        // filled in the same order.
        plat::MenuItem item = recent.InsertItem(index, title, recentFirst + index);
        m_menuTarget->Bind(item);
        ++index;
    }
    // `index` is now the number of paths, which is the place just above the clear item. With no
    // paths the separator is left out, so the menu does not begin with one.
    if (index > 0)
        recent.InsertSeparator(index);
}

void ApplicationController::receiveOpenRecent(long tag)
{
    // A tag below recentFirst would wrap to a huge unsigned index; the test on the next line
    // rejects it, along with a tag past the end of the list last shown.
    const std::size_t index = static_cast<std::size_t>(tag - recentFirst);
    if (tag < recentFirst || index >= m_recentShown.size())
        return;
    const std::string path = m_recentShown[index];
    std::error_code error;
    if (!std::filesystem::exists(path, error))
    {
        // Gone since the menu showed: it leaves the list rather than failing to open.
        HmRecentDocuments::Remove(path);
        return;
    }
    m_application._doOpenFiles({path});
}

void ApplicationController::receiveClearRecent()
{
    HmRecentDocuments::Clear();
    // Emptied along with the stored list, so that the clear item is disabled at once and a
    // leftover recent tag finds no path.
    m_recentShown.clear();
}

// Sets the state of each command item in a menu about to show. The first rule that fits decides:
// this object's own tags, the send-to item without a command, the about item, another responder in
// the router's chain, and last the document controller. Separators, submenu parents and items
// without a positive tag are left as they are.
void ApplicationController::validateMenu(const plat::Menu& menu)
{
    for (long i = 0; i < menu.ItemCount(); ++i)
    {
        plat::MenuItem item = menu.ItemAt(i);
        const long tag = item.Tag();
        if (item.IsSeparator() || item.Submenu() || tag <= 0)
            continue;
        if (isDelegateTag(tag))
        {
            item.SetEnabled(validateMenuItem(item));
            continue;
        }
        // The send-to placeholder has no command behind it.
        if (tag >= toolSendTo && tag < toolSelectClear && !m_menuTarget->IsBound(item))
        {
            // Told apart by its binding, not its tag: the first registered application has the
            // same tag, toolSendTo, but is bound to the menu target and goes on to the rules
            // below.
            item.SetEnabled(false);
            continue;
        }
        if (tag == helpAbout)
        {
            item.SetEnabled(true);
            continue;
        }
        bool enabled = true, checked = false;
        bool taken = false;
        // Another link's responder that would perform the item validates it; the delegate's items no rule
        // above names, and items nobody performs, are the document controller's to validate.
        HmActionResponder* responder = m_application.actionRouter().target(tag);
        if (responder != nullptr && responder != this)
        {
            item.SetEnabled(responder->validateMenuItem(item));
            continue;
        }
        else if (m_documentController)
        {
            taken = m_documentController->_validateCommandUI(&item, static_cast<int>(tag), &enabled, &checked);
        }
        // An item the document controller does not know is disabled although `enabled` starts out
        // true, because `taken` stays false. The same holds when there is no document controller.
        item.SetEnabled(taken && enabled);
        item.SetState(checked ? plat::MenuItemState::on : plat::MenuItemState::off);
    }
}

bool ApplicationController::validateMenuItem(const plat::MenuItem& item)
{
    bool enabled = true, checked = false;
    // `item` is const, and a copy of a MenuItem acts on the same entry of the menu, so the check
    // mark set through the copy appears there.
    plat::MenuItem copy = item;
    // The return value is not needed here, since the callers have already chosen this object for
    // the tag. `enabled` starts as true, so a case that sets nothing, such as fileOpen, leaves the
    // item available.
    _validateCommandUI(&copy, static_cast<int>(item.Tag()), &enabled, &checked);
    copy.SetState(checked ? plat::MenuItemState::on : plat::MenuItemState::off);
    return enabled;
}

// Also serves the command observers. The two outputs are written only where a case has something
// to say, so the caller must set them beforehand. The result tells whether the tag is one this
// object decides about.
bool ApplicationController::_validateCommandUI(void* /*item*/, int tag, bool* isEnabled, bool* isChecked)
{
    HmMainWindowCommands* window = m_application.mainWindowCommands();
    HmCurrentDocumentPort* document = m_documentController ? m_documentController->current_doc() : nullptr;
    HmFrameworkState& framework = m_application.framework();
    bool answer = true;
    switch (tag)
    {
    case fileOpen:
        break;
    // For controls that need a current picture; without a document controller or a current
    // document it is off.
    case currentFileValid:
        *isEnabled = document && document->hasValidFrameworkDocument();
        break;
    case fileCloseAll:
    case fileClose:
        *isEnabled = framework.numberOfDocuments() > 0;
        break;
    // Stepping needs a second document to go to: with one open, 1 > 1 is false and both items are
    // off.
    case filePrevious:
    case fileNext:
        *isEnabled = framework.numberOfDocuments() > 1;
        break;
    case viewToolbar:
        *isChecked = window && window->_toolbarVisible();
        break;
    // The subtraction yields the modes 0, 1 and 2 that selectTool stores, so the tags for hand,
    // zoom and area selection must stay consecutive and in this order.
    case toolHand:
    case toolZoom:
    case toolSelectArea:
        *isChecked = framework.operationMode() == tag - toolHand;
        break;
    case paletteNavigation:
        *isEnabled = document && document->hasValidFrameworkDocument();
        *isChecked = window && window->_navigationStatus();
        break;
    case paletteInformation:
        *isEnabled = document && document->hasValidFrameworkDocument();
        *isChecked = window && window->_informationStatus();
        break;
    case paletteHideAll:
        *isEnabled = true;
        *isChecked = window && window->_hiddenPalettesStatus();
        break;
    case launchBrowser:
    case alwaysEnabled:
        *isEnabled = true;
        break;
    // Works the same way: right, left and hidden are window types 0, 1 and 2, as set by the three
    // receiveSidebar methods.
    case sidebarRight:
    case sidebarLeft:
    case sidebarHide:
        *isChecked = window && window->_windowType() == tag - sidebarRight;
        break;
    case help:
        *isEnabled = !helpPage().empty();
        break;
    case paletteHistogram:
    case paletteDevelopment1:
    case paletteDevelopment2:
    case paletteDevelopment3:
    case editParameterPool:
        *isEnabled = document && document->hasValidFrameworkDocument();
        break;
    case windowMinimize:
    case windowZoom:
        *isEnabled = plat::MainWindow() != nullptr;
        break;
    case hideApplication:
        break;
    // Off in every state. respondsToAction does not list these two tags either, so this class does
    // not perform them.
    case hideOthers:
    case showAll:
        *isEnabled = false;
        break;
    case recentClear:
        *isEnabled = !m_recentShown.empty();
        break;
    case applicationSettings:
    case resetPalettes:
    case quit:
        break;
    // Recent entries are known here but need no test of their own, so they keep the state the
    // caller passed in. Other tags are reported as not handled.
    default:
        answer = tag >= recentFirst && tag <= recentLast;
        break;
    }
    // A read in progress keeps the quit: it is done once the read ends.
    if (m_application.isModalRunning() || (m_application.isReading() && tag != quit))
    {
        *isEnabled = false;
        // A running modal window disables every tag, the quit included. The answer becomes true
        // even for a tag the switch did not know, so that the caller takes the disabling as
        // decided.
        answer = true;
    }
    return answer;
}

// Rebuilds the send-to part of the tool menu from the registered applications. It runs at launch
// and after the settings dialog reports a change, and replaces whatever an earlier run inserted.
void ApplicationController::_updateMenuBar()
{
    plat::Menu bar = mainMenu();
    plat::MenuItem toolItem = bar.ItemWithTag(toolMenu);
    if (!toolItem)
        return;
    plat::Menu tools = toolItem.Submenu();
    if (!tools)
        return;
    // The title must be read before the first removal, as it exists only on the item laid out by
    // buildMainMenu. Later runs reuse it when no application is registered.
    if (!m_originalNameKnown)
    {
        m_originalRegisteredApplicationName = tools.ItemWithTag(toolSendTo).Title();
        m_originalNameKnown = true;
    }
    // Every send-to item goes, however many an earlier rebuild made. They follow the clear-selection
    // item, whose own tag lies in their range.
    long first = 0;
    // In the menu as laid out, the clear-selection item is at 4, so the removal below starts at
    // its lower bound of 5 and leaves the tools above untouched.
    for (long i = 0; i < tools.ItemCount(); ++i)
        if (tools.ItemAt(i).Tag() == toolSelectClear)
            first = i + 1;
    long insertAt = -1;
    // Walking backwards keeps the indices still to be visited valid after a removal. The last one
    // removed is the lowest, so insertAt ends up where the group began.
    for (long i = tools.ItemCount() - 1; i >= first; --i)
    {
        if (tools.ItemAt(i).Tag() >= toolSendTo)
        {
            tools.RemoveItemAt(i);
            insertAt = i;
        }
    }
    // Nothing was removed, so the new items go to the end of the menu.
    if (insertAt < 0)
        insertAt = tools.ItemCount();
    HfApplication* framework = HfGetApplication();
    // Without a framework the count is 0, and the menu gets the disabled item as if no application
    // were registered.
    const long count = framework ? framework->GetConfiguration()->GetRegisteredApplicationCount() : 0;
    if (count > 0)
    {
        for (long i = 0; i < count; ++i)
        {
            const XpStringT<char> name = framework->GetConfiguration()->GetRegisteredApplication(i).GetName();
            const std::string title = HfFindStringWithArgs("Strings/SendTo", name.GetBuffer()).GetBuffer();
            // The tag carries the index of the registered application: the first gets toolSendTo,
            // the second toolSendTo + 1.
            plat::MenuItem item = tools.InsertItem(insertAt + i, title, toolSendTo + i);
            m_menuTarget->Bind(item);
        }
    }
    else
    {
        // Deliberately not bound to the menu target. validateMenu recognises it by that and keeps
        // it disabled, where a merely disabled item would be judged anew at the next showing.
        plat::MenuItem item = tools.InsertItem(insertAt, m_originalRegisteredApplicationName, toolSendTo);
        item.SetEnabled(false);
    }
}

// Commands -----------------------------------------------------------------------------------------------

bool ApplicationController::respondsToAction(long tag)
{
    // Exactly the tags performCommand performs.
    if (tag >= recentFirst && tag <= recentLast)
        return true;
    // The router asks this to find who performs a tag. Claiming one that performCommand does not
    // handle would send the command here to be refused.
    switch (tag)
    {
    case toolHand:
    case toolZoom:
    case toolSelectArea:
    case paletteNavigation:
    case paletteInformation:
    case paletteHideAll:
    case viewToolbar:
    case sidebarRight:
    case sidebarLeft:
    case sidebarHide:
    case resetPalettes:
    case fileNext:
    case filePrevious:
    case applicationSettings:
    case help:
    case launchBrowser:
    case fileCloseAll:
    case fileClose:
    case quit:
    case helpAbout:
    case paletteHistogram:
    case paletteDevelopment1:
    case paletteDevelopment2:
    case paletteDevelopment3:
    case editParameterPool:
    case windowMinimize:
    case windowZoom:
    case hideApplication:
    case recentClear:
        return true;
    default:
        return false;
    }
}

// Puts a function in front of the router's responders. The sender is dropped, and the wrapper
// reports each command as taken; an empty function removes the forwarder.
void ApplicationController::setCommandForwarder(std::function<void(long tag)> forward)
{
    if (!forward)
    {
        m_application.actionRouter().setForwarder(nullptr);
        return;
    }
    m_application.actionRouter().setForwarder([forward = std::move(forward)](long tag, const HmSender&) {
        forward(tag);
        return true;
    });
}

// The result says that the command was taken, not that something happened: without a main window,
// for example, the window commands return true and do nothing. False is left for tags that are not
// this object's.
bool ApplicationController::performCommand(long tag, const HmSender& sender)
{
    // Nothing but the quit (kept for the read's end) while a file is read.
    if (m_application.isReading() && tag != quit)
        return true;
    if (tag >= recentFirst && tag <= recentLast)
    {
        receiveOpenRecent(tag);
        return true;
    }
    switch (tag)
    {
    case toolHand:
        receiveToolHand(nullptr);
        return true;
    case toolZoom:
        receiveToolZoom(nullptr);
        return true;
    case toolSelectArea:
        receiveToolSelectArea(nullptr);
        return true;
    case paletteNavigation:
    case paletteInformation:
    case paletteHistogram:
    case paletteDevelopment1:
    case paletteDevelopment2:
    case paletteDevelopment3:
        // The sender is passed on whole because receivePalette chooses by sender.tag, not by
        // `tag`. The menu target fills both with the same value, and other callers must do so too.
        receivePalette(sender);
        return true;
    case editParameterPool:
        if (HmMainWindowCommands* window = m_application.mainWindowCommands())
            window->_openPalette(editParameterPool);
        return true;
    case windowMinimize:
        if (plat::Window* window = plat::MainWindow())
            window->Miniaturize();
        return true;
    case windowZoom:
        if (plat::Window* window = plat::MainWindow())
            window->Zoom();
        return true;
    case hideApplication:
        plat::MiniaturizeAllWindows();
        return true;
    case recentClear:
        receiveClearRecent();
        return true;
    case paletteHideAll:
        receivePaletteHidePalettes(nullptr);
        return true;
    case viewToolbar:
        receiveViewToolbar(nullptr);
        return true;
    case sidebarRight:
        receiveSidebarRight(nullptr);
        return true;
    case sidebarLeft:
        receiveSidebarLeft(nullptr);
        return true;
    case sidebarHide:
        receiveSidebarHide(nullptr);
        return true;
    case resetPalettes:
        receiveResetPalettes(nullptr);
        return true;
    case fileNext:
        receiveNextImage(nullptr);
        return true;
    case filePrevious:
        receivePrevImage(nullptr);
        return true;
    case applicationSettings:
        receiveApplicationSettings(nullptr);
        return true;
    case help:
        receiveHelp(nullptr);
        return true;
    case launchBrowser:
        receiveLaunchGallerio(nullptr);
        return true;
    case fileCloseAll:
        receiveCloseAllDocuments(nullptr);
        return true;
    case fileClose:
        receiveClose(nullptr);
        return true;
    case quit:
        m_application.terminate(nullptr);
        return true;
    case helpAbout:
        m_application.orderFrontStandardAboutPanel(nullptr);
        return true;
    default:
        return false;
    }
}

// Keeps the toolbar selection, the framework's mode and the menu check marks in step. The
// observers run last, because their validation reads the mode set on the line before. Without a
// main window the mode still changes.
void ApplicationController::selectTool(int mode, const char* identifier)
{
    if (HmMainWindowCommands* window = m_application.mainWindowCommands())
        window->setSelectedToolbarItemIdentifier(identifier);
    m_application.framework().setOperationMode(mode);
    m_application._checkCommandUI(this);
}

void ApplicationController::receiveToolHand(void*)
{
    selectTool(0, "ID_TOOL_HAND");
}

void ApplicationController::receiveToolZoom(void*)
{
    selectTool(1, "ID_TOOL_ZOOM");
}

void ApplicationController::receiveToolSelectArea(void*)
{
    selectTool(2, "ID_TOOL_SELECTAREA");
}

// Reached from performCommand and from the pop-up of receiveShowPalettesMenu. The tone-curve and
// version-stack palettes come only through the pop-up, as performCommand has no case for them.
void ApplicationController::receivePalette(const HmSender& sender)
{
    HmMainWindowCommands* window = m_application.mainWindowCommands();
    if (window == nullptr)
        return;
    switch (sender.tag)
    {
    case paletteNavigation:
        window->_toggleNavigationVisible();
        break;
    case paletteInformation:
        window->_toggleInformationVisible();
        break;
    // Offered by the pop-up: a choice that did nothing would be a dead item.
    case paletteHistogram:
    case paletteToneCurve:
    case paletteVersionStack:
    case paletteDevelopment1:
    case paletteDevelopment2:
    case paletteDevelopment3:
        window->_openPalette(static_cast<int>(sender.tag));
        break;
    default:
        break;
    }
}

void ApplicationController::receivePaletteHidePalettes(void*)
{
    if (HmMainWindowCommands* window = m_application.mainWindowCommands())
        window->_toggleHidePalettes();
}

void ApplicationController::receiveViewToolbar(void*)
{
    if (HmMainWindowCommands* window = m_application.mainWindowCommands())
        window->_toggleSetVisible();
}

void ApplicationController::receiveSidebarRight(void*)
{
    // The numbers passed by this method and the next two are the ones _validateCommandUI compares
    // with the tag's distance from sidebarRight.
    if (HmMainWindowCommands* window = m_application.mainWindowCommands())
        window->_setWindowType(0);
}

void ApplicationController::receiveSidebarLeft(void*)
{
    if (HmMainWindowCommands* window = m_application.mainWindowCommands())
        window->_setWindowType(1);
}

void ApplicationController::receiveSidebarHide(void*)
{
    if (HmMainWindowCommands* window = m_application.mainWindowCommands())
        window->_setWindowType(2);
}

void ApplicationController::receiveResetPalettes(void*)
{
    if (HmMainWindowCommands* window = m_application.mainWindowCommands())
        window->_resetPalettes();
}

void ApplicationController::receiveNextImage(void*)
{
    if (HmMainWindowCommands* window = m_application.mainWindowCommands())
        window->_nextImage();
}

void ApplicationController::receivePrevImage(void*)
{
    if (HmMainWindowCommands* window = m_application.mainWindowCommands())
        window->_prevImage();
}

// Shows the palettes belonging to one of the three palette buttons, told apart by the sender's
// tag, and sends the choice straight to receivePalette without the router.
void ApplicationController::receiveShowPalettesMenu(const HmSender& sender)
{
    plat::Menu menu = plat::Menu::Create("");
    struct Item
    {
        const char* key;
        long tag;
    };
    std::vector<Item> items;
    switch (sender.tag)
    {
    case palettesMenu1:
        items = {{"Strings/PaletteTitle/Histogram", paletteHistogram},
                 {"Strings/PaletteTitle/Navigator", paletteNavigation},
                 {"Strings/PaletteTitle/Information", paletteInformation}};
        break;
    case palettesMenu2:
        items = {{"Strings/PaletteTitle/Development1", paletteDevelopment1},
                 {"Strings/PaletteTitle/Development2", paletteDevelopment2},
                 {"Strings/PaletteTitle/Development3", paletteDevelopment3},
                 {"Strings/PaletteTitle/ToneCurve", paletteToneCurve}};
        break;
    case palettesMenu3:
        items = {{"Strings/PaletteTitle/VersionStack", paletteVersionStack}};
        break;
    default:
        break;
    }
    // The sender's window is copied into the closure and handed on with the chosen tag. The target
    // is a local object, so the choice has to arrive while the pop-up call below is running.
    plat::MenuTarget target([this, window = sender.window](long tag) {
        HmSender chosen;
        chosen.tag = tag;
        chosen.window = window;
        receivePalette(chosen);
    });
    long index = 0;
    for (const Item& item : items)
        target.Bind(menu.InsertItem(index++, text(item.key), item.tag));
    // The sender's frame origin, 46 points to the left; the caller's frame is already in screen terms.
    plat::PopUpContextMenu(menu, plat::ViewPoint{std::lround(sender.frameX - 46.0), std::lround(sender.frameY)});
    // This menu belongs to no menu bar, so it is released here once the pop-up has returned.
    menu.Destroy();
}

void ApplicationController::receiveApplicationSettings(void*)
{
    if (!m_settingsDialog)
        return;
    // A result of 0 means there is nothing to take over. Any other may have changed the registered
    // applications or the toolbar's contents, so both are rebuilt from the configuration.
    if (m_settingsDialog() != 0)
    {
        _updateMenuBar();
        if (HmMainWindowCommands* window = m_application.mainWindowCommands())
        {
            window->_remakeToolbarItem();
            window->_updateToolbar();
        }
    }
}

void ApplicationController::receiveHelp(void*)
{
    // Looked up again when the command runs, since the page may have gone after the menu was
    // validated.
    const std::string path = helpPage();
    if (!path.empty())
        plat::ApplicationWorkspace::Shared().OpenFile(path);
}

void ApplicationController::receiveLaunchGallerio(void*)
{
    plat::ApplicationWorkspace::Shared().LaunchApplication(plat::ProgramFolder() + "/MirealGallerioKX");
}

// Closing ------------------------------------------------------------------------------------------------

void ApplicationController::receiveCloseAllDocuments(void*)
{
    int answer = 0;
    // Counted before the other documents are closed, because closing them lowers the number. It
    // decides which buttons the question about the current document offers.
    const bool moreThanOneEdited = m_application.framework().editedDocSummaryCount() > 1;
    // False ends the whole command, and the current document stays open too. Otherwise `answer`
    // brings back what the user replied for the others, so that a Yes to all also covers the
    // current one.
    if (m_documentController && !m_documentController->closeDocSummariesExceptCurrent(&answer))
        return;
    receiveCloseImpl(moreThanOneEdited, answer);
}

void ApplicationController::receiveClose(void*)
{
    // A single close brings no earlier answer, so an edited document leads to the question.
    receiveCloseImpl(false, 0);
}

// Closes the current document, asking first if it has changes. Each path either empties the
// document or leaves it open with its changes: a cancelled question, a refused conversion or a
// failed write all keep it.
void ApplicationController::receiveCloseImpl(bool moreThanOneEdited, int retFromAlert)
{
    HmCurrentDocumentPort* document = m_documentController ? m_documentController->current_doc() : nullptr;
    if (document == nullptr || !document->hasValidFrameworkDocument())
        return;
    const HmCurrentDocumentPort::Summary summary = document->currentSummary();
    // Nothing to lose, so the document is emptied without a question.
    if (!summary.exists || !summary.edited)
    {
        document->emptyDocument();
        return;
    }
    long answer = retFromAlert;
    // An earlier Yes to all skips the question and goes on to save.
    if (answer != xfPromptButtonYesToAll)
    {
        XpSharedPtr<HfNotificationWarning> question(
            new HfNotificationWarning(XpSharedPtr<HfDocument>(), 10003, XpSharedPtr<HfObject>()));
        question->SetMessage(HfFindStringWithArgs("Strings/WarnModified", summary.displayName.c_str()));
        // 14 offers the buttons of bits 2, 4 and 8; 30 adds bit 16, one more button that is
        // offered only when several documents were edited at the start of a close-all.
        question->SetPromptType(moreThanOneEdited ? 30 : 14);
        HfPostNotify(question);
        // Open requests and other document changes wait for the answer.
        m_application.beginPromptWait();
        // The code below needs the answer, so the method stops here. beginPromptWait and
        // endPromptWait must stay paired around this call, or the held-back requests would remain
        // held.
        question->Wait(XP_INFINITE);
        m_application.endPromptWait();
        // The code is read only from a completed question; an ended wait without completion counts
        // as Cancel and keeps the document.
        answer = question->WasCompleted() ? question->GetCompleteCode() : static_cast<long>(xfPromptButtonCancel);
    }
    // No discards the changes.
    if (answer == xfPromptButtonNo)
    {
        document->emptyDocument();
        return;
    }
    if (answer != xfPromptButtonYes && answer != xfPromptButtonYesToAll)
        return;
    // A file that must not be written back is saved into a new file only after the same two questions
    // as Save; a Cancel keeps the tab and ends a close-all.
    if (!document->_confirmConvertingSave())
        return;
    // Emptied only after the write succeeds, so a full disk or a read-only folder does not cost
    // the user the changes.
    if (document->writeWithBackupToFile(summary.originalPath, "", 0))
        document->emptyDocument();
}

// The image-editor search --------------------------------------------------------------------------------

void ApplicationController::_checkPhotoshop()
{
    plat::Defaults& defaults = plat::Defaults::Standard();
    if (defaults.GetBool("CheckPhotoshop").value_or(false))
        return;
    std::vector<std::string> photoshops, elements;
    // A preset folder list takes the place of the desktop's own folders. The lists keep the folder
    // order, which the choice of the last entry below depends on.
    for (const std::string& folder : m_applicationsFolders ? *m_applicationsFolders : desktopApplicationFolders())
        _enumApplications(folder, 0, photoshops, elements);
    // One question covers both kinds. The message names the first kind if any was found, though a
    // Yes registers one of each.
    const char* messageKey = !photoshops.empty()  ? "Messages/FoundPhotoshop"
                             : !elements.empty() ? "Messages/FoundPhotoshopElements"
                                                 : nullptr;
    if (messageKey)
    {
        const long answer = plat::RunAlertPanel(text("Strings/ApplicationName"), text(messageKey),
                                                text("Strings/Yes"), text("Strings/No"), "");
        HfApplication* framework = HfGetApplication();
        // 1 is the first button, Yes. Without a framework there is no configuration to add to, and
        // the answer is dropped.
        if (answer == 1 && framework)
        {
            HfConfiguration* configuration = framework->GetConfiguration();
            auto registerOne = [&](std::string name) {
                // The application's name without the extension of its kind.
                const auto dot = name.rfind('.');
                if (dot != std::string::npos && (strcasecmp(name.c_str() + dot + 1, "app") == 0 ||
                                                 strcasecmp(name.c_str() + dot + 1, "desktop") == 0))
                    name.erase(dot);
                // The entry's fixed starting values are an export at 16 bits per channel setting
                // and the type, colour space and quality numbers below; the user can edit them
                // later in the settings dialog.
                HfExportParameters entry;
                entry.SetName(name.c_str());
                entry.SetPath(plat::ApplicationWorkspace::Shared().FullPathForApplication(name).c_str());
                entry.SetType(static_cast<hfDocumentType>(3));
                entry.SetColorSpace(static_cast<hfColorSpace>(1));
                entry.SetBitCount(16);
                entry.SetQuality(static_cast<hfQuality>(3));
                configuration->AddRegisteredApplication(entry);
            };
            // Names are sorted within a folder, so this takes the last one of the last folder that
            // gave any. Of "Editor 5.desktop" and "Editor 6.desktop" in one folder, the second is
            // registered.
            if (!photoshops.empty())
                registerOne(photoshops.back());
            if (!elements.empty())
                registerOne(elements.back());
        }
    }
    defaults.SetBool("CheckPhotoshop", true);
}

// The folders of the XDG base directory rules, in search order: the user's own first, then the
// shared ones. The order matters, since an entry in an earlier folder hides one of the same name
// in a later folder.
std::vector<std::string> ApplicationController::desktopApplicationFolders()
{
    const auto variable = [](const char* name) {
        const char* value = std::getenv(name);
        // An unset variable and an empty one are treated alike. std::string must not be built from
        // the null pointer getenv returns for an unset name.
        return std::string(value != nullptr ? value : "");
    };
    std::vector<std::string> folders;
    const std::string home = variable("XDG_DATA_HOME");
    if (!home.empty())
        folders.push_back(home + "/applications");
    else if (!variable("HOME").empty())
        folders.push_back(variable("HOME") + "/.local/share/applications");
    std::string dirs = variable("XDG_DATA_DIRS");
    if (dirs.empty())
        dirs = "/usr/local/share:/usr/share";
    std::string::size_type start = 0;
    while (start <= dirs.size())
    {
        // min turns "not found" into the length of the text, so the last part ends there and start
        // moves past the end, which stops the loop. "/a::/b" gives "/a/applications", then an
        // empty part that is skipped, then "/b/applications".
        const std::string::size_type colon = std::min(dirs.find(':', start), dirs.size());
        if (colon > start)
            folders.push_back(dirs.substr(start, colon - start) + "/applications");
        start = colon + 1;
    }
    return folders;
}

void ApplicationController::_enumApplications(const std::string& folder, int depth,
                                              std::vector<std::string>& photoshops, std::vector<std::string>& elements)
{
    if (depth > 2)
        return;
    std::error_code error;
    std::vector<std::filesystem::path> entries;
    // The error_code forms keep a missing or unreadable folder from throwing: it yields no
    // entries, and a failure midway ends the loop with those read so far.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        entries.push_back(it->path());
    // The order in which a directory is listed is unspecified. Sorting makes the caller's pick of
    // the last name the same on each run.
    std::sort(entries.begin(), entries.end());
    for (const std::filesystem::path& entry : entries)
    {
        // An application is a desktop entry that its name finds: one that an entry of the same name in
        // a folder searched first hides is not, nor one in a subfolder, which no name finds.
        const std::string name = entry.filename().string();
        if (!std::filesystem::is_regular_file(entry, error) || entry.extension() != ".desktop")
            continue;
        // The name is looked up as a launch would do it, and the entry counts only if that leads
        // back to this very file. The paths are compared without regard to ASCII case.
        const std::string full = plat::ApplicationWorkspace::Shared().FullPathForApplication(name);
        if (full.empty() || lower(full) != lower(entry.string()))
            continue;
        if (name.find("Photoshop") == std::string::npos)
            continue;
        // Leaves out companion programs. "pdate" matches both "Update" and "update", for example
        // in "Updater".
        if (name.find("pdate") != std::string::npos || name.find("Help") != std::string::npos)
            continue;
        (name.find("Elements") != std::string::npos ? elements : photoshops).push_back(name);
    }
}
