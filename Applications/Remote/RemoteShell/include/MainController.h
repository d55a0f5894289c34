#pragma once

// The remote program's main controller: the window's outlets and actions, the camera-setting pop-ups
// filled from the camera's value lists and refreshed from the polled values, the status line and
// progress, the capture folder and its history, the prompts, the interval sheet's menu command, and the
// program's start and quit. It is the host of the worker threads. Main thread, but for
// onUpdateStatus (the posting thread) and isIntervalWindowActive (any thread).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "RcControls.h"
#include "RcPtpData.h"
#include "RcWorkerThreads.h"
#include "XpString.h"
#include "plat/Application.h"
#include "plat/Menu.h"
#include "plat/Window.h"

class DisplayPanel;
class DisplayPanelBG;
namespace plat
{
class ProgressBar;
class TextField;
} // namespace plat

// The interval sheet as the controller drives it. isWindowActive may be asked from any thread.
class RcIntervalSheet
{
public:
    virtual ~RcIntervalSheet() = default;
    virtual void setInfo(std::uint64_t estimatedPictureSize, const XpStringT<char>& path) = 0;
    // Opens the sheet on `window` without a loop of its own.
    virtual void doModal(plat::Window& window) = 0;
    virtual bool isWindowActive() = 0;
    virtual void notifyDriveMode(int driveMode) = 0;
    // Closes the sheet as its Cancel would.
    virtual void onCancel() = 0;
};

// The widgets the window builder made; the controller's outlets point into them.
struct RcMainWindowParts;

extern XpStringT<char> g_currentFolderPath;
extern std::atomic<int> g_driveMode;
extern std::atomic<int> g_disableState;
extern std::atomic<int> g_apscState;
extern std::atomic<bool> g_bEnabledTRE;
extern std::atomic<bool> g_bEnableWBColorTemp;
extern std::atomic<bool> g_bEnableImageSize;

class MainController final : public RcWorkerHost,
                             public RcPopUpButtonController,
                             public plat::ApplicationDelegate,
                             public plat::WindowDelegate
{
public:
    // `periods`: the worker threads' (tests shorten them).
    explicit MainController(RcWorkerPeriods periods = {});
    // dealloc: the workers joined, a capture that could not be saved published, the link and the
    // application object finalised.
    ~MainController() override;
    MainController(const MainController&) = delete;
    MainController& operator=(const MainController&) = delete;

    // False when the link could not be made (the low-memory message was shown and the quit asked).
    bool init();
    // Builds the window and its menu (the outlets), then sets them up from the stored settings.
    void awakeFromNib();
    void applicationDidFinishLaunching();

    void EnableAllControls(bool enable) override;
    void setupComboBoxes();
    void setDevicePropertyFromPopup(RcPopUpButton* popup, unsigned long propertyCode,
                                    PTP_DTC_DataType dataType);
    void onDeactivateControl();
    void onShutterDown();
    void onShutterUp();
    void onPanelMouseDown();
    // The updateStatus observer: polls on the posting thread, then asks main to show it.
    void onUpdateStatus();
    void updateStatus() override;
    void updateUI() override;
    void setProgress(double) override;

    // Actions.
    void onButtonAEL();
    void onButtonAFL();
    void onButtonAFAE();
    void onButtonMinus();
    void onButtonPlus();
    void onButtonDefault();
    void onStepperColorTemp();
    void onCheckGallerio();
    void onPopupButton(RcPopUpButton* sender) override;
    void openFolder();
    void openPanelDidEnd(const std::optional<std::vector<std::string>>& paths);
    void selectFolderPath();
    void onFolderChanged();
    void onMenuSettings();
    void onMenuAbout();
    void onMenuQuit();
    bool validateMenuItem() const;

    // Prompts.
    long ShowMessage(const std::string& text);
    void onDiskFull() override;
    void onFolderError() override;
    void openFolderOnFileNumberOver() override;
    void onLowMemory();
    void onLowBattery() override;
    void terminateInterval() override;
    bool isIntervalWindowActive() override;

    // Quit.
    bool windowShouldClose();
    bool applicationShouldTerminate();
    void applicationWillTerminate();
    // A desktop quit (a signal) waits for the prompt on the screen: the prompt is answered as its close
    // box would, the worker threads told to stop first so that no answer is taken as the user's.
    void endShownPromptForQuit();

    // The worker threads' host calls.
    void OnConnected() override { setupComboBoxes(); }
    bool Prompt(const std::string& key, const std::string& text) override;
    int PromptDepth() override { return m_promptDepth; }
    void AbortPrompts() override;
    void TerminateApplication() override;
    void activityCheck() override;
    bool NeedsActivityCheck() override { return m_halfPressHeld.load(); }
    void SetBusyCursor(bool busy) override;

    // plat delegates.
    void ApplicationDidFinishLaunching() override { applicationDidFinishLaunching(); }
    bool ApplicationShouldTerminate() override { return applicationShouldTerminate(); }
    void ApplicationTerminateWaitsForModal() override { endShownPromptForQuit(); }
    void ApplicationWillTerminate() override { applicationWillTerminate(); }
    bool WindowShouldClose(plat::Window&) override { return windowShouldClose(); }

    void setSettingsController(RcIntervalSheet* sheet) { m_settingsController = sheet; }
    // Tests: what asks the application to terminate (the application's request by default), since a
    // real request also ends every later modal run of the process.
    void SetTerminatorForTesting(std::function<bool()> terminator) { m_terminator = std::move(terminator); }
    RcWorkers* Workers() { return m_workers.get(); }
    // An outlet's view by its name ("m_buttonShutter", "m_popupWB", "m_menuQuit" is a menu item).
    plat::NativeView* Outlet(const std::string& name) const;
    plat::MenuItem MenuItemNamed(const std::string& name) const;
    std::vector<std::string> FolderHistory() const;

    // Outlets.
    ControlButton* m_buttonAEL = nullptr;
    ControlButton* m_buttonAFAE = nullptr;
    ControlButton* m_buttonAFL = nullptr;
    ControlButton* m_buttonMinus = nullptr;
    ControlButton* m_buttonPlus = nullptr;
    ShutterButton* m_buttonShutter = nullptr;
    ControlButton* m_buttonInterval = nullptr;
    plat::NativeControl* m_buttonDefault = nullptr;
    DisplayPanel* m_displayPanel = nullptr;
    DisplayPanelBG* m_displayPanelBG = nullptr;
    RcIntervalSheet* m_settingsController = nullptr;
    plat::Window* m_window = nullptr;
    RcPopUpButton* m_popupDriveMode = nullptr;
    RcPopUpButton* m_popupWB = nullptr;
    plat::TextField* m_textfieldColorTemp = nullptr;
    plat::NativeControl* m_stepperColorTemp = nullptr;
    RcPopUpButton* m_popupCCFilter = nullptr;
    RcPopUpButton* m_popupTRE = nullptr;
    RcPopUpButton* m_popupCompressionSetting = nullptr;
    RcPopUpButton* m_popupImageSize = nullptr;
    RcPopUpButton* m_popupAspectRatio = nullptr;
    plat::TextField* m_textStatus = nullptr;
    plat::ProgressBar* m_progressCapture = nullptr;
    plat::NativeControl* m_comboPath = nullptr;
    plat::NativeControl* m_checkGallerio = nullptr;
    bool m_openPanel = false;              // the folder panel is shown
    std::int64_t m_lastPropUpdateTime = 0; // RcClock milliseconds of the last pop-up change

    bool bShouldTerminate = true;

private:
    friend struct RcMainWindowParts;
    void onAFAEOn();
    void onAFAEOff();
    bool Connected() const;
    void insertUniqueStringToCombobox(const std::string& path);
    void chooseFolder(const std::string& path);
    // An alert without a title: OK (and Cancel); g_rccMsg holds `message` while it is shown.
    bool RunPrompt(int message, const char* key, bool withCancel);
    void AbortNextPrompt();
    void QuitMessage(int message, const char* key);
    void publishWaitingCapture();
    // Notes whether the half-press button is held, for the activity thread.
    void NoteHalfPress();

    RcWorkerPeriods m_periods;
    std::atomic<bool> m_halfPressHeld{false};
    std::unique_ptr<RcWorkers> m_workers;
    std::unique_ptr<RcMainWindowParts> m_parts;
    bool m_initialised = false;
    bool m_terminating = false;
    int m_promptDepth = 0;
    bool m_abortingPrompts = false;
    // RcClock ticks of the last refusal to quit while captures waited (none: never refused).
    std::optional<std::int64_t> m_quitRefusedAt;
    std::function<bool()> m_terminator = [] { return plat::Application::Terminate(); };
    std::shared_ptr<MainController*> m_alive;
};

// Builds the main window with every outlet of `controller`, and its menu bar (About, Settings…, Quit);
// the widgets are owned by the controller from then on.
void BuildMainWindow(MainController& controller, std::unique_ptr<RcMainWindowParts>& parts);
