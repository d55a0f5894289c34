#pragma once

// The converter's application delegate: starts the framework, builds and titles the main menu, loads the
// configuration at launch and stores it at quit, validates its own commands, performs the window,
// palette, tool and outside-application commands, closes all documents and shows the framework's prompts.
// Main thread only, except PostNotification and UpdateUI, which run on the framework's dispatch threads.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "GaDialogAdapters.h"
#include "HmApplication.h"
#include "HmApplicationPorts.h"
#include "plat/Application.h"
#include "plat/Menu.h"
#include "plat/OpenRequestChannel.h"

class HmAdapterLink;
class MessageDialogController;
class HmViewDeveloper;

// The command tags of the converter's menus, toolbar and palette buttons.
namespace HmCommandTag
{
enum : int
{
    fileOpen = 201,
    currentFileValid = 204,
    fileCloseAll = 205,
    fileSave = 206,
    fileSaveAs = 207,
    fileExport = 208,
    // The print item carries no tag a validator knows; this free one routes it to the document.
    filePrint = 209,
    filePrevious = 210,
    fileNext = 211,
    editUndo = 301,
    editRedo = 302,
    editSettingsCopy = 303,
    editSettingsPaste = 304,
    editRotateLeft = 305,
    editRotateRight = 306,
    editTrim = 307,
    editSettingsSave = 310,
    editSettingsLoad = 311,
    editSettingsDisplay = 312,
    viewToolbar = 401,
    viewZoomIn = 402,
    viewZoomOut = 403,
    viewZoomFit = 404,
    viewZoom100 = 405,
    viewTwoPane = 406,
    viewSyncBefore = 4071,
    viewSyncAfter = 4072,
    viewBlackOver = 408,
    viewWhiteOver = 409,
    viewOutOfBounds = 410,
    viewColorAspect = 412,
    viewColorSpaceSRGB = 4111,
    viewColorSpaceAdobeRGB = 4112,
    viewColorSpaceWideGamutRGB = 4113,
    toolMenu = 600,
    toolHand = 601,
    toolZoom = 602,
    toolSelectArea = 603,
    toolSendTo = 604,
    toolSelectClear = 620,
    paletteNavigation = 702,
    paletteHistogram = 703,
    paletteInformation = 704,
    paletteToneCurve = 714,
    paletteHideAll = 716,
    paletteVersionStack = 719,
    paletteDevelopment1 = 1701,
    paletteDevelopment2 = 1702,
    paletteDevelopment3 = 1703,
    palettesMenu1 = 1801,
    palettesMenu2 = 1802,
    palettesMenu3 = 1803,
    helpAbout = 902,
    launchBrowser = 1901,
    sidebarRight = 1910,
    sidebarLeft = 1911,
    sidebarHide = 1912,
    alwaysEnabled = 1913,
    // Items the table leaves untagged that the delegate performs: tags of the program's own, above every
    // command of the table.
    applicationSettings = 10001,
    help = 10002,
    resetPalettes = 10003,
    quit = 10004,
    fileClose = 10005,
    // The parameter pool palette, beside the development-settings items.
    editParameterPool = 10006,
    // The window manager's minimise and maximise of the main window; Hide minimises every window of the
    // program. No desktop here hides other programs' windows: those two items stay disabled.
    windowMinimize = 10007,
    windowZoom = 10008,
    hideApplication = 10009,
    hideOthers = 10010,
    showAll = 10011,
    // Open Recent: its entries, newest first, and Clear Menu.
    recentClear = 10012,
    recentFirst = 10100,
    recentLast = 10199,
};
} // namespace HmCommandTag

class ApplicationController final : public GaUIAdapterTarget,
                                    public HmCommandValidator,
                                    public HmActionResponder,
                                    public HmApplicationDelegatePort,
                                    public plat::ApplicationDelegate
{
public:
    ApplicationController(HmApplication& application, HmDocumentControllerPort* documentController);
    ~ApplicationController();
    ApplicationController(const ApplicationController&) = delete;
    ApplicationController& operator=(const ApplicationController&) = delete;

    // The framework (converter kind) unless one runs already, the adapters, the development-view holder,
    // the main menu with its titles.
    void awakeFromNib();
    void applicationWillFinishLaunching();
    void applicationWillTerminate();

    // plat::ApplicationDelegate.
    void ApplicationWillFinishLaunching() override { applicationWillFinishLaunching(); }
    void ApplicationOpenFiles(const std::vector<std::string>& paths) override { m_application._doOpenFiles(paths); }
    bool ApplicationShouldTerminate() override { return true; }
    void ApplicationWillTerminate() override { applicationWillTerminate(); }

    // Becomes the program's receiver of files forwarded by later launches (they reach _doOpenFiles on
    // the main thread), or forwards `paths` to the running one. Kept until the delegate goes.
    plat::OpenRequestChannel::Role listenForOpenRequests(const std::string& socketPath,
                                                         const std::vector<std::string>& paths);

    // Dispatch threads: prompts of types 1, 3, 4 and 5 go to the main thread; the answer is always NO.
    bool PostNotification(const XpSharedPtr<HfNotification>& notification) override;
    void UpdateUI() override {}

    bool validateMenuItem(const plat::MenuItem& item);
    bool _validateCommandUI(void* item, int tag, bool* isEnabled, bool* isChecked) override;
    void _updateMenuBar();

    // Commands.
    void receiveToolHand(void* sender);
    void receiveToolZoom(void* sender);
    void receiveToolSelectArea(void* sender);
    void receivePalette(const HmSender& sender);
    void receivePaletteHidePalettes(void* sender) override;
    void receiveViewToolbar(void* sender);
    void receiveSidebarRight(void* sender);
    void receiveSidebarLeft(void* sender);
    void receiveSidebarHide(void* sender);
    void receiveResetPalettes(void* sender);
    void receiveNextImage(void* sender);
    void receivePrevImage(void* sender);
    void receiveShowMultiPalettes(void* /*sender*/) {}
    void receiveShowPalettesMenu(const HmSender& sender);
    void receiveApplicationSettings(void* sender);
    void receiveHelp(void* sender);
    void receiveLaunchGallerio(void* sender);
    // Opens the recent entry of that item's tag; a file gone since leaves the list instead.
    void receiveOpenRecent(long tag);
    void receiveClearRecent();
    void receiveCloseAllDocuments(void* sender) override;
    void receiveCloseImpl(bool moreThanOneEdited, int retFromAlert);
    // The current file's close, with its question.
    void receiveClose(void* sender) override;
    // Main thread: shows a framework prompt (or answers it from a ticked check box) and completes it.
    void _processWaitableNotify(const XpSharedPtr<HfNotification>& notification);
    // A desktop quit waits for the prompt on the screen: that prompt gets the answer of its closed box
    // (Cancel), and the quit follows its end. Nothing without a prompt shown.
    void endShownPromptForQuit();
    void _checkPhotoshop();
    void _enumApplications(const std::string& folder, int depth, std::vector<std::string>& photoshops,
                           std::vector<std::string>& elements);

    // Performs the delegate's command of `tag`; false for a tag it does not perform.
    bool performCommand(long tag, const HmSender& sender);
    // Its link of the application's action router: the delegate's own tags.
    bool respondsToAction(long tag) override;
    void performAction(long tag, const HmSender& sender) override { performCommand(tag, sender); }

    // The settings dialog: runs modally and answers its end code; none set (or none made): no dialog.
    using SettingsDialogRunner = std::function<long()>;
    void setSettingsDialogRunner(SettingsDialogRunner runner) { m_settingsDialog = std::move(runner); }
    // Where the image-editor search looks: the desktop's application folders ($XDG_DATA_HOME/applications,
    // then each of $XDG_DATA_DIRS/applications) unless folders are set here.
    void setApplicationsFolders(std::vector<std::string> folders) { m_applicationsFolders = std::move(folders); }
    static std::vector<std::string> desktopApplicationFolders();
    // Menu commands no responder of the action router performs (the documents' and the document
    // controller's until they take their links).
    void setCommandForwarder(std::function<void(long tag)> forward);

    plat::Menu mainMenu() const;
    // The bar itself, for the window it is placed in (its key equivalents work only there).
    plat::MenuBar* mainMenuBar() const { return m_mainMenu.get(); }
    HmViewDeveloper* viewDeveloper() const { return m_viewDeveloper.get(); }
    const std::string& originalRegisteredApplicationName() const { return m_originalRegisteredApplicationName; }

    static std::string configurationPath(bool create);
    // The answer a prompt gets when its check box was ticked: its first button of OK, Yes, Yes to all,
    // No; else Cancel.
    static long silencedAnswer(long promptType);

private:
    void buildMainMenu();
    void validateMenu(const plat::Menu& menu);
    // The Open Recent submenu from the program's list of opened files (the files still there).
    void updateRecentMenu(plat::Menu recent);
    void selectTool(int mode, const char* identifier);

    HmApplication& m_application;
    HmDocumentControllerPort* m_documentController;
    std::unique_ptr<plat::MenuBar> m_mainMenu;
    std::string m_originalRegisteredApplicationName;
    bool m_originalNameKnown = false;
    std::unique_ptr<HmViewDeveloper> m_viewDeveloper;
    std::unique_ptr<HmAdapterLink> m_link;
    std::unique_ptr<plat::MenuTarget> m_menuTarget;
    // The paths the Open Recent entries showed, by tag order.
    std::vector<std::string> m_recentShown;
    SettingsDialogRunner m_settingsDialog;
    std::optional<std::vector<std::string>> m_applicationsFolders;
    bool m_frameworkStarted = false;
    std::unique_ptr<plat::OpenRequestChannel> m_openRequests;
    // The innermost prompt _processWaitableNotify shows; null while none.
    MessageDialogController* m_shownPrompt = nullptr;
    std::shared_ptr<const bool> m_alive = std::make_shared<const bool>(true);
};
