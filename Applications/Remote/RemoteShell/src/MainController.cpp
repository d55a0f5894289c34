/*
 * Runs the main window of a remote camera program and ties its buttons, pop-ups, display panel and
 * folder list to the camera link. init sets up the application, workers and observers,
 * awakeFromNib builds the window, and applicationDidFinishLaunching readies the buttons and starts
 * detection; each builds on the one before. User actions become control or property calls on the
 * link, and updateUI brings the camera's values back into the controls. Work from other threads is
 * posted to the main queue with a weak pointer to m_alive, so a post that outlives the controller
 * does nothing. Prompts are counted and numbered so that they do not pile up and can be ended one
 * by one at quit.
 */
#include "MainController.h"

#include <cstdio>
#include <filesystem>

#include "DisplayPanel.h"
#include "PTPControlMac.h"
#include "RcApplication.h"
#include "RcHandOff.h"
#include "RcNotificationCenter.h"
#include "RemoteCommonFunc.h"
#include "XfApplication.h"
#include "XpPathUtil.h"
#include "builders/MainWindowBuilder.h"
#include "plat/Alert.h"
#include "plat/Cursor.h"
#include "plat/DialogControls.h"
#include "plat/MainThreadQueue.h"
#include "plat/Panel.h"

// Wherever this is changed here, SetCurrentFolderPath is called and the link, if there is one,
// gets the new receive directory, so the three stay in agreement.
XpStringT<char> g_currentFolderPath;
// The last drive mode updateUI read from the camera; onMenuSettings compares it with 1.
std::atomic<int> g_driveMode{0};
// Zero means the camera is usable. Another value disables most controls, and 2 disables the
// shutter button as well.
std::atomic<int> g_disableState{0};
// The value 2 turns the aspect ratio pop-up off even while the camera is usable.
std::atomic<int> g_apscState{0};
// Follows the drive mode: false for 0x8019 and 0x8029, true for other modes.
std::atomic<bool> g_bEnabledTRE{false};
// True while the white balance is 0x8012; the temperature field, its stepper, the default button
// and the CC filter depend on it.
std::atomic<bool> g_bEnableWBColorTemp{false};
// Follows the low byte of the compression setting: false for 0x10 and 0x20.
std::atomic<bool> g_bEnableImageSize{false};

namespace
{

// A quit refused because captures wait goes through when asked again within this span.
constexpr std::chrono::seconds kQuitAgainSpan{60};
// After a pop-up choice updateUI leaves the controls alone for this long, so that a value read
// before the camera took the choice does not put the old selection back.
constexpr std::int64_t kPopupHoldMs = 250;

std::string Text(const char* key)
{
    return static_cast<const char*>(XfFindString(key));
}

std::int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(GetRcClock().Now().time_since_epoch())
        .count();
}

// On a miss the output keeps its earlier content, so callers read it only after a true result.
bool Find(const std::map<unsigned long, unsigned long>& values, unsigned long code, unsigned long& value)
{
    const auto found = values.find(code);
    if (found == values.end())
        return false;
    value = found->second;
    return true;
}

void Log(short result, const char* function, int line, const std::string& message)
{
    WriteLog(result, function, line, message.c_str());
}

// Finds the item by the tag that setupComboBoxes gave it. A value without an item clears the
// selection, so the pop-up does not go on showing an old setting.
void Select(RcPopUpButton& popup, unsigned long value)
{
    plat::NativeControl& control = popup.Control();
    const long index = control.IndexOfTag(static_cast<long>(value));
    if (index >= 0)
        control.SelectItem(index);
    else
        control.DeselectItem(control.SelectedIndex());
}

void Clear(RcPopUpButton& popup)
{
    popup.Control().DeselectItem(popup.Control().SelectedIndex());
}

} // namespace

// m_alive holds a pointer to this object, and queued work keeps just a weak pointer to it; after
// destruction lock comes back empty.
MainController::MainController(RcWorkerPeriods periods)
    : m_periods(periods), m_alive(std::make_shared<MainController*>(this))
{
}

// The order matters here: observers go first, then the interval loop, then the worker threads, and
// the link is deleted once those threads have been joined.
MainController::~MainController()
{
    RcNotificationCenter::Default().RemoveObserver(this);
    // The sheet's loop uses the link: it is joined before the link goes.
    terminateInterval();
    if (m_workers)
    {
        m_workers->BeginTermination();
        m_workers->terminateAllThread();
        // Only now that no thread saves any more.
        publishWaitingCapture();
        m_workers.reset();
    }
    // The application and link are torn down just when init succeeded.
    if (m_initialised)
    {
        FinalizeApp();
        // The link and the application object go after every thread that used them.
        delete PTPControlMac::m_pPTPCtrl;
        g_pPTPCtrl = nullptr;
        ExitApplication();
    }
    // The delegate is cleared only if it is still this controller, so one set later by other code
    // stays in place.
    if (plat::Application::Delegate() == this)
        plat::Application::SetDelegate(nullptr);
    m_parts.reset();
}

// --- Start ------------------------------------------------------------------------------------------

bool MainController::init()
{
    // On failure the user sees the low memory prompt and a quit is posted. m_initialised stays
    // false, so the destructor skips the application teardown.
    if (!InitApp())
    {
        onLowMemory();
        return false;
    }
    m_initialised = true;
    // The workers take the link by reference, so it must already exist here and must outlive them;
    // the destructor keeps to that.
    m_workers = std::make_unique<RcWorkers>(*this, *GetPTPCtrl(), m_periods);
    m_openPanel = false;
    m_lastPropUpdateTime = NowMs();
    RcNotificationCenter& center = RcNotificationCenter::Default();
    std::weak_ptr<MainController*> alive = m_alive;
    // Observers run on the posting thread; everything but the status poll goes to main.
    auto onMain = [alive](void (MainController::*method)())
    {
        return [alive, method](const std::string&)
        {
            plat::MainThreadQueue::Instance().Post(
                [alive, method]
                {
                    if (auto self = alive.lock())
                        ((*self)->*method)();
                });
        };
    };
    // Each notification is turned into a call of the given member function on the main thread,
    // some time after the post.
    center.AddObserver(this, "shutterDown", onMain(&MainController::onShutterDown));
    center.AddObserver(this, "shutterUp", onMain(&MainController::onShutterUp));
    center.AddObserver(this, "panelMouseDown", onMain(&MainController::onPanelMouseDown));
    // Runs directly on the posting thread because it queries the camera, which would hold up the
    // window. It captures this without the weak pointer, which is why the destructor removes the
    // observers first.
    center.AddObserver(this, "updateStatus", [this](const std::string&) { onUpdateStatus(); });
    center.AddObserver(this, "lowMemory", onMain(&MainController::onLowMemory));
    return true;
}

// Builds the window and restores what the last run saved: the folder history and the check box
// state.
void MainController::awakeFromNib()
{
    BuildMainWindow(*this, m_parts);
    plat::Application::SetDelegate(this);

    std::vector<XpStringT<char>> history;
    if (RcApplication* app = GetApplication())
        history = app->LoadPathHistory();
    for (const XpStringT<char>& entry : history)
        m_comboPath->AddItem(static_cast<const char*>(entry));
    m_comboPath->SetNumberOfVisibleItems(static_cast<long>(history.size()));
    g_bExecuteGA = GetApplication() != nullptr && GetApplication()->LoadGallerioStatus();
    m_checkGallerio->SetState(g_bExecuteGA ? 1 : 0);
    // Controls start out disabled and the panel empty; EnableAllControls(true) turns them on.
    EnableAllControls(false);
    // The first history entry becomes the current folder. With an empty history
    // g_currentFolderPath is left as it was.
    if (m_comboPath->ItemCount() > 0)
    {
        m_comboPath->SelectItem(0);
        g_currentFolderPath = m_comboPath->ItemTitle(0).c_str();
        SetCurrentFolderPath(g_currentFolderPath);
        if (RcApplication* app = GetApplication())
            app->LocateFirstIndex(g_currentFolderPath);
        if (PTPControlMac* link = GetPTPCtrl())
            link->SetReceiveDirectory(g_currentFolderPath);
    }
    m_progressCapture->SetValue(0);
    m_textStatus->SetStringValue("");
}

void MainController::applicationDidFinishLaunching()
{
    struct Faces
    {
        ControlButton* button;
        const char* normal;
        const char* over;
        const char* push;
        const char* hold;
        const char* disabled;
        // Set for the three buttons that have a hold picture: AFL, AEL and AFAE. Their state is
        // read later to tell on from off.
        bool onOff;
    };
    const Faces faces[] = {
        {m_buttonPlus, "BTN_PLUS_NORMAL", "BTN_PLUS_FOCUS", "BTN_PLUS_PUSH", "", "BTN_PLUS_DISABLED", false},
        {m_buttonMinus, "BTN_MINUS_NORMAL", "BTN_MINUS_FOCUS", "BTN_MINUS_PUSH", "", "BTN_MINUS_DISABLED",
         false},
        {m_buttonAFL, "BTN_AFL_NORMAL_OFF", "BTN_AFL_FOCUS_OFF", "BTN_AFL_PUSH", "BTN_AFL_HOLD",
         "BTN_AFL_DISABLED", true},
        {m_buttonAEL, "BTN_AEL_NORMAL_OFF", "BTN_AEL_FOCUS_OFF", "BTN_AEL_PUSH", "BTN_AEL_HOLD",
         "BTN_AEL_DISABLED", true},
        {m_buttonAFAE, "BTN_S1_NORMAL_OFF", "BTN_S1_FOCUS_OFF", "BTN_S1_PUSH", "BTN_S1_HOLD",
         "BTN_S1_DISABLED", true},
        {m_buttonShutter, "BTN_S2_NORMAL_OFF", "BTN_S2_FOCUS_OFF", "BTN_S2_PUSH", "", "BTN_S2_DISABLED",
         false},
        {m_buttonInterval, "BTN_INTERVAL_NORMAL", "BTN_INTERVAL_FOCUS", "BTN_INTERVAL_PUSH", "",
         "BTN_INTERVAL_DISABLED", false},
    };
    // _init hands over the picture names before awakeFromNib is called on the button.
    for (const Faces& f : faces)
    {
        f.button->_init(f.normal, f.over, f.push, f.hold, f.disabled, f.onOff);
        f.button->awakeFromNib();
    }
    m_displayPanel->awakeFromNib();
    m_window->ContentView().Invalidate();
    // Set before detection starts, so that a state the workers report is not overwritten by this
    // one.
    g_appState.SetBase(kAppStateNotConnected);
    if (m_workers)
        m_workers->startDetection();
}

// --- Controls ---------------------------------------------------------------------------------------

bool MainController::Connected() const
{
    PTPControlMac* link = GetPTPCtrl();
    return link != nullptr && link->IsConnect();
}

// Switches the whole set of controls at once. Disabling also resets button states, selections, the
// temperature text and the display panel, so nothing of the former camera stays visible.
void MainController::EnableAllControls(bool enable)
{
    // The old flag is tested before it is overwritten, so the milestone is written just on the
    // change from disabled to enabled.
    if (enable && !g_bAllControlEnabled.load())
        WriteMilestone("controls enabled");
    g_bAllControlEnabled = enable;
    // A held half press is let go in both directions, while the link may still be able to take the
    // release.
    onDeactivateControl();
    RcPopUpButton* popups[] = {m_popupDriveMode,          m_popupWB,        m_popupCCFilter,   m_popupTRE,
                               m_popupCompressionSetting, m_popupImageSize, m_popupAspectRatio};
    if (!enable)
    {
        for (ControlButton* button :
             {m_buttonAFL, m_buttonAEL, m_buttonAFAE, static_cast<ControlButton*>(m_buttonShutter)})
            button->setState(0);
        // The AFAE state was just set to zero, so the copy in m_halfPressHeld is brought up to
        // date.
        NoteHalfPress();
        for (RcPopUpButton* popup : popups)
            Clear(*popup);
        m_textfieldColorTemp->SetStringValue("");
        m_displayPanel->clear();
    }
    for (ControlButton* button : {m_buttonAEL, m_buttonAFL, m_buttonPlus, m_buttonMinus, m_buttonAFAE,
                                  static_cast<ControlButton*>(m_buttonShutter), m_buttonInterval})
        button->setEnabled(enable);
    m_buttonDefault->SetEnabled(enable);
    for (RcPopUpButton* popup : popups)
        popup->Control().SetEnabled(enable);
    m_textfieldColorTemp->View().SetEnabled(enable);
    m_stepperColorTemp->SetEnabled(enable);
    if (enable)
        m_popupDriveMode->NativeView().SetFocus();
}

// Fills the pop-ups with the values the connected camera offers. Without a link or application
// object the menus stay as they are.
void MainController::setupComboBoxes()
{
    PTPControlMac* link = GetPTPCtrl();
    RcApplication* app = GetApplication();
    if (link == nullptr || app == nullptr)
        return;
    const std::string unnamed = Text("Remote/MainWindow/CameraSetting");
    auto fill = [&](RcPopUpButton* popup, const char* prefix, const auto& values)
    {
        std::vector<plat::NativeControl::MenuEntry> entries;
        for (const auto value : values)
        {
            // A value without a string in the XML gets the general camera setting title, so it can
            // still be seen and chosen.
            std::string title = static_cast<const char*>(app->GetStringFromXML(prefix, value));
            entries.push_back({title.empty() ? unnamed : title, "", false});
        }
        plat::NativeControl& control = popup->Control();
        control.SetMenu(entries);
        // Tags are set in a second pass because the items must exist first. The tag carries the
        // raw property value: setDevicePropertyFromPopup sends it and Select searches for it.
        long index = 0;
        for (const auto value : values)
            control.SetItemTag(index++, static_cast<long>(value));
    };
    fill(m_popupDriveMode, "Remote/MainWindow/Drive/", link->GetEnumDriveMode());
    fill(m_popupWB, "Remote/MainWindow/WhiteBalance/", link->GetEnumWhiteBalance());
    fill(m_popupCCFilter, "Remote/MainWindow/CCFilter/", link->GetEnumCCFilter());
    fill(m_popupTRE, "Remote/MainWindow/TRE/", link->GetEnumTRE());
    fill(m_popupCompressionSetting, "Remote/MainWindow/PictureQuality/", link->GetEnumCompressionSetting());
    fill(m_popupImageSize, "Remote/MainWindow/ImageSize/", link->GetEnumImageSize());
    fill(m_popupAspectRatio, "Remote/MainWindow/AspectRatio/", link->GetEnumAspectRatio());
    for (RcPopUpButton* popup : {m_popupDriveMode, m_popupWB, m_popupCCFilter, m_popupTRE,
                                 m_popupCompressionSetting, m_popupImageSize, m_popupAspectRatio})
        popup->setMainCtrl(this);
}

// Sends the tag of the chosen item as the property's new value. The time is noted even when
// nothing was sent, so the refresh pause starts in either case.
void MainController::setDevicePropertyFromPopup(RcPopUpButton* popup, unsigned long propertyCode,
                                                PTP_DTC_DataType dataType)
{
    onDeactivateControl();
    plat::NativeControl& control = popup->Control();
    const long index = control.SelectedIndex();
    // A pop-up without a selection gives an empty title here and avoids asking for item -1.
    const std::string title = index >= 0 ? control.ItemTitle(index) : std::string();
    if (!IsEmptySelection(title.c_str()) && Connected())
        GetPTPCtrl()->SetDevicePropertyValue(propertyCode, dataType, control.ItemTag(index));
    m_lastPropUpdateTime = NowMs();
}

void MainController::onPopupButton(RcPopUpButton* sender)
{
    struct Binding
    {
        RcPopUpButton* popup;
        unsigned long code;
        PTP_DTC_DataType type;
    };
    // Ties each pop-up to its property code and data type. The codes must match those updateUI
    // reads for the same pop-up, or a choice would go to one property and the display would follow
    // another.
    const Binding bindings[] = {
        {m_popupDriveMode, 0x5013, PTP_DTC_UINT16},         {m_popupWB, 0x5005, PTP_DTC_UINT16},
        {m_popupCCFilter, 0xD210, PTP_DTC_UINT8},           {m_popupTRE, 0xD201, PTP_DTC_UINT8},
        {m_popupCompressionSetting, 0x5004, PTP_DTC_UINT8}, {m_popupImageSize, 0xD203, PTP_DTC_UINT8},
        {m_popupAspectRatio, 0xD211, PTP_DTC_UINT8},
    };
    for (const Binding& b : bindings)
        if (b.popup == sender)
            setDevicePropertyFromPopup(sender, b.code, b.type);
}

// Sends 2 to start the half press, and onAFAEOff sends 1 to end it; the AEL, AFL and 0xD2C2
// controls use the same pair.
void MainController::onAFAEOn()
{
    if (Connected())
        GetPTPCtrl()->SetControlDevice(0xD2C1, PTP_DTC_UINT16, 2);
}

void MainController::onAFAEOff()
{
    if (Connected())
        GetPTPCtrl()->SetControlDevice(0xD2C1, PTP_DTC_UINT16, 1);
}

// Copies the AFAE button's state into m_halfPressHeld. It has to be called after a change of that
// state, as the methods below do.
void MainController::NoteHalfPress()
{
    m_halfPressHeld = m_buttonAFAE != nullptr && m_buttonAFAE->state() != 0;
}

// Ends a half press that is still held and tells the camera. Most user actions call it first, so
// that a setting does not change under a held press. When nothing is held no command is sent, so
// repeated calls do no harm.
void MainController::onDeactivateControl()
{
    if (m_buttonAFAE != nullptr && m_buttonAFAE->state() != 0)
    {
        m_buttonAFAE->setState(0);
        onAFAEOff();
    }
    NoteHalfPress();
}

void MainController::onButtonAFAE()
{
    // Without a camera the button must not stay down, so its state is set back and no command goes
    // out.
    if (!Connected())
    {
        m_buttonAFAE->setState(0);
        NoteHalfPress();
        return;
    }
    if (m_buttonAFAE->state() != 0)
        onAFAEOn();
    else
        onAFAEOff();
    NoteHalfPress();
}

// Lets go of the half press first and then sends 2 or 1 according to the state the button now has.
void MainController::onButtonAEL()
{
    onDeactivateControl();
    if (Connected())
        GetPTPCtrl()->SetControlDevice(0xD2C3, PTP_DTC_UINT16, m_buttonAEL->state() != 0 ? 2 : 1);
}

void MainController::onButtonAFL()
{
    onDeactivateControl();
    if (Connected())
        GetPTPCtrl()->SetControlDevice(0xD2C4, PTP_DTC_UINT16, m_buttonAFL->state() != 0 ? 2 : 1);
}

// The step of -1 goes to whichever control belongs to the item focused on the display panel; with
// none focused nothing is sent.
void MainController::onButtonMinus()
{
    onDeactivateControl();
    if (Connected())
        m_displayPanel->AddControlDeviceProperty(-1);
}

void MainController::onButtonPlus()
{
    onDeactivateControl();
    if (Connected())
        m_displayPanel->AddControlDeviceProperty(1);
}

void MainController::onButtonDefault()
{
    onDeactivateControl();
    if (!Connected())
        return;
    // Puts back a colour temperature of 5500, which updateUI shows as 5500K, and a CC filter value
    // of 128.
    GetPTPCtrl()->SetDevicePropertyValue(0xD20F, PTP_DTC_UINT16, 5500);
    GetPTPCtrl()->SetDevicePropertyValue(0xD210, PTP_DTC_UINT8, 128);
}

// Sends the stepper's value unchanged. The text field beside it is not written here but follows
// when updateUI next reads 0xD20F.
void MainController::onStepperColorTemp()
{
    onDeactivateControl();
    if (Connected())
        GetPTPCtrl()->SetDevicePropertyValue(0xD20F, PTP_DTC_UINT16, m_stepperColorTemp->IntValue());
}

void MainController::onCheckGallerio()
{
    // A check box's click leaves its state to the program.
    m_checkGallerio->SetState(m_checkGallerio->State() != 0 ? 0 : 1);
    g_bExecuteGA = m_checkGallerio->State() != 0;
}

// Takes a picture in one of two ways, depending on the camera's current property values: with a
// single release command, or with a half press followed by the full press.
void MainController::onShutterDown()
{
    if (!Connected())
        return;
    WriteMilestone("shutter down");
    // In this mode one command does the whole release, and no half press is made.
    if (GetShutterReleaseMode(CopyPropValueList()))
    {
        GetPTPCtrl()->SetControlDevice(0xD2C7, PTP_DTC_UINT16, 2);
        WriteMilestone("release sent");
        return;
    }
    // The half press must reach the camera before the full press. If the user already holds it
    // with the AFAE button it is not sent again.
    if (m_buttonAFAE->state() == 0)
    {
        m_buttonAFAE->setState(1);
        onAFAEOn();
        NoteHalfPress();
    }
    GetPTPCtrl()->SetControlDevice(0xD2C2, PTP_DTC_UINT16, 2);
    WriteMilestone("release sent");
}

void MainController::onShutterUp()
{
    if (!Connected())
        return;
    // Just the full press has to be lifted here, as the single release command has no counterpart.
    if (!GetShutterReleaseMode(CopyPropValueList()))
        GetPTPCtrl()->SetControlDevice(0xD2C2, PTP_DTC_UINT16, 1);
    // The half press ends after the full press, in the reverse order of onShutterDown.
    onDeactivateControl();
}

void MainController::onPanelMouseDown()
{
    onDeactivateControl();
}

// Lets go of the half press when the program is no longer the active one, so the camera is not
// left holding it while the user works elsewhere.
void MainController::activityCheck()
{
    if (!plat::Application::IsActive())
        onDeactivateControl();
}

void MainController::SetBusyCursor(bool busy)
{
    plat::Cursor::Set(busy ? plat::StandardCursor::busy : plat::StandardCursor::arrow);
}

// --- Refresh ----------------------------------------------------------------------------------------

namespace
{

RcStepCost g_refreshCost; // main thread

// Ends with the function it is made in, adding its time to the refresh cost.
struct RefreshTimer
{
    // Being a destructor, it also counts the runs of updateUI that return early.
    ~RefreshTimer() { g_refreshCost.Add(std::chrono::steady_clock::now() - start); }
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

// Four updates that took 10 ms together, the longest 4 ms, read as "4 updates, mean 2.500 ms, max
// 4.000 ms". A count of zero gives a mean of zero and avoids the division.
std::string CostText(const char* what, const RcStepCost& cost)
{
    char text[160];
    const double total = std::chrono::duration<double, std::milli>(cost.total).count();
    std::snprintf(text, sizeof text, "%ld %s, mean %.3f ms, max %.3f ms", cost.count, what,
                  cost.count > 0 ? total / static_cast<double>(cost.count) : 0.0,
                  std::chrono::duration<double, std::milli>(cost.max).count());
    return text;
}

} // namespace

// Copies the camera's values into the window. The display panel is refreshed on each call, while
// the remaining controls wait out the pause after a pop-up choice. Flags such as g_bEnabledTRE are
// set by one pop-up's value and used further down by the pop-ups that depend on it, so the order
// of the blocks matters.
void MainController::updateUI()
{
    const RefreshTimer timer;
    const std::map<unsigned long, unsigned long> values = CopyPropValueList();
    m_displayPanel->SetDevicePropertyMap(&values);
    // Ten times a second with a camera that mostly shows the same values: only what changed is painted.
    m_displayPanel->RedrawChanged();
    // Returns up to and including 250 ms after the last choice and goes on from 251 ms.
    if (NowMs() - m_lastPropUpdateTime <= kPopupHoldMs)
        return;

    unsigned long value = 0;
    // The status line is rewritten just when the disable state changes.
    if (Find(values, 0xD21A, value) && static_cast<int>(value) != g_disableState.load())
    {
        g_disableState = static_cast<int>(value);
        updateStatus();
    }
    const bool usable = g_disableState.load() == 0;

    // An open pop-up is left alone, so that the selection does not move while the user is
    // choosing. The mode and the flags taken from it wait as well.
    if (!m_popupDriveMode->isOpen() && Find(values, 0x5013, value))
    {
        g_driveMode = static_cast<int>(value);
        if (m_settingsController != nullptr)
            m_settingsController->notifyDriveMode(static_cast<int>(value));
        Select(*m_popupDriveMode, value);
        g_bEnabledTRE = value != 0x8019 && value != 0x8029;
    }
    m_popupDriveMode->Control().SetEnabled(usable);

    if (!m_popupWB->isOpen() && Find(values, 0x5005, value))
    {
        Select(*m_popupWB, value);
        g_bEnableWBColorTemp = value == 0x8012;
    }
    m_popupWB->Control().SetEnabled(usable);

    const bool temperature = g_bEnableWBColorTemp.load() && usable;
    m_stepperColorTemp->SetEnabled(temperature);
    m_textfieldColorTemp->View().SetEnabled(temperature);
    m_buttonDefault->SetEnabled(temperature);
    // Set only when it differs: setting a field repaints it, ten times a second.
    const auto showTemperature = [this](const std::string& text)
    {
        if (m_textfieldColorTemp->StringValue() != text)
            m_textfieldColorTemp->SetStringValue(text);
    };
    // There are three cases. When usable the field shows the value, such as 5500K; with another
    // white balance it is blanked; and with the right white balance but an unusable camera it
    // keeps its last text.
    if (temperature)
    {
        if (Find(values, 0xD20F, value))
        {
            showTemperature(std::to_string(value) + "K");
            m_stepperColorTemp->SetIntValue(static_cast<long>(value));
        }
    }
    else if (!g_bEnableWBColorTemp.load())
        showTemperature("");

    // A pop-up that depends on a flag: enabled and selected while the flag holds and the camera is
    // usable, else disabled, and cleared when the flag is off.
    auto dependent = [&](RcPopUpButton& popup, bool flag, unsigned long code)
    {
        // Both conditions are needed to enable the pop-up. If just the camera is unusable the
        // selection stays and is merely greyed, because the setting itself still holds.
        if (flag && usable)
        {
            popup.Control().SetEnabled(true);
            if (!popup.isOpen() && Find(values, code, value))
                Select(popup, value);
        }
        else
        {
            popup.Control().SetEnabled(false);
            if (!flag)
                Clear(popup);
        }
    };
    dependent(*m_popupCCFilter, g_bEnableWBColorTemp.load(), 0xD210);
    dependent(*m_popupTRE, g_bEnabledTRE.load(), 0xD201);

    if (!m_popupCompressionSetting->isOpen() && Find(values, 0x5004, value))
    {
        // The flag looks at the low byte alone, while the selection uses the whole value, which
        // has to equal the item's tag.
        const unsigned quality = value & 0xFF;
        g_bEnableImageSize = quality != 0x10 && quality != 0x20;
        Select(*m_popupCompressionSetting, value);
    }
    m_popupCompressionSetting->Control().SetEnabled(usable);
    dependent(*m_popupImageSize, g_bEnableImageSize.load(), 0xD203);

    if (Find(values, 0xD219, value))
        g_apscState = static_cast<int>(value);
    if (usable)
    {
        // Here the low byte is what gets matched against the tags.
        if (!m_popupAspectRatio->isOpen() && Find(values, 0xD211, value))
            Select(*m_popupAspectRatio, value & 0xFF);
        m_popupAspectRatio->Control().SetEnabled(g_apscState.load() != 2);
    }
    else
        m_popupAspectRatio->Control().SetEnabled(false);

    for (ControlButton* button : {m_buttonAEL, m_buttonAFL, m_buttonAFAE, m_buttonMinus, m_buttonPlus})
        button->setEnabled(usable);
    m_buttonInterval->NativeView().SetHidden(true);
    // The shutter stays enabled for disable states other than 2: with state 1 the pop-ups and the
    // other buttons are off, but a picture can still be taken.
    m_buttonShutter->setEnabled(g_disableState.load() != 2);
}

// Polls the camera on the posting thread, stores the number of waiting captures and has the main
// thread redraw the status line. If the query fails, both the number and the line stay as they
// were.
void MainController::onUpdateStatus()
{
    std::map<unsigned long, unsigned long> values;
    if (::GetAllDevicePropValue(values) != 0)
        return;
    unsigned long spool = 0;
    // The low 15 bits are the count, so 0x8003 means 3 captures. A missing property counts as
    // none, which also lets applicationShouldTerminate pass.
    g_remainCount = Find(values, 0xD215, spool) ? static_cast<unsigned short>(spool & 0x7FFF) : 0;
    std::weak_ptr<MainController*> alive = m_alive;
    plat::MainThreadQueue::Instance().Post(
        [alive]
        {
            if (auto self = alive.lock())
                (*self)->updateStatus();
        });
}

// Picks one text by priority: the disabled notice, then the g_bShowNoFucusMsg notice, then the
// last saved file with the number still to come, and otherwise an empty line.
void MainController::updateStatus()
{
    PTPControlMac* link = GetPTPCtrl();
    if (g_disableState.load() != 0 || g_bShowNoFucusMsg.load())
    {
        m_textStatus->SetStringValue(Text(g_disableState.load() != 0
                                              ? "Remote/MainWindow/Status/Disabled"
                                              : "Remote/MainWindow/Status/NotCombination"));
        // The next saved file shows again once the camera is usable.
        if (link != nullptr)
            link->ClearLastSavedFileName();
        return;
    }
    const XpStringT<char> name = link != nullptr ? link->GetLastSavedFileName() : XpStringT<char>();
    if (name.IsEmpty())
    {
        m_textStatus->SetStringValue("");
        return;
    }
    m_textStatus->SetStringValue(static_cast<const char*>(
        XfFindStringWithArgs("Remote/MainWindow/Status/TitleWithRest", static_cast<const char*>(name),
                             int(g_remainCount.load()))));
}

// The argument is ignored and g_progress is read instead, so a call that arrives late still shows
// the current progress.
void MainController::setProgress(double)
{
    m_progressCapture->SetValue(g_progress.load());
}

// --- Capture folder ---------------------------------------------------------------------------------

std::vector<std::string> MainController::FolderHistory() const
{
    std::vector<std::string> history;
    for (long i = 0; i < m_comboPath->ItemCount(); ++i)
        history.push_back(m_comboPath->ItemTitle(i));
    return history;
}

// Rebuilds the list with the path added. The text in the edit field is kept aside and put back,
// because the list is emptied and filled again in between.
void MainController::insertUniqueStringToCombobox(const std::string& path)
{
    const std::string text = m_comboPath->StringValue();
    std::vector<std::string> history = FolderHistory();
    PushFolderHistory(history, path);
    m_comboPath->RemoveAllItems();
    for (const std::string& entry : history)
        m_comboPath->AddItem(entry);
    m_comboPath->SetNumberOfVisibleItems(static_cast<long>(history.size()));
    m_comboPath->SetStringValue(text);
}

// The folder being left goes into the history, not the new one. The new one follows when it is
// replaced in turn, or at quit.
void MainController::chooseFolder(const std::string& path)
{
    insertUniqueStringToCombobox(static_cast<const char*>(g_currentFolderPath));
    g_currentFolderPath = path.c_str();
    SetCurrentFolderPath(g_currentFolderPath);
    m_comboPath->SetStringValue(path);
    if (PTPControlMac* link = GetPTPCtrl())
        link->SetReceiveDirectory(g_currentFolderPath);
    onFolderChanged();
}

// Opens the folder sheet and returns; the choice arrives in openPanelDidEnd. m_openPanel keeps a
// second sheet from opening until then.
void MainController::openFolder()
{
    onDeactivateControl();
    if (m_openPanel)
        return;
    m_openPanel = true;
    plat::FilePanelOptions options;
    options.directory = static_cast<const char*>(g_currentFolderPath);
    options.chooseFolders = true;
    std::weak_ptr<MainController*> alive = m_alive;
    plat::OpenPanel::BeginSheet(options, *m_window,
                                [alive](std::optional<std::vector<std::string>> paths)
                                {
                                    if (auto self = alive.lock())
                                        (*self)->openPanelDidEnd(paths);
                                });
}

void MainController::openPanelDidEnd(const std::optional<std::vector<std::string>>& paths)
{
    m_openPanel = false;
    if (!paths)
    {
        // Cancelling is normally just ignored, but in these three states there is no usable folder
        // for the captures, so the program quits.
        const int state = g_appState;
        if (state == kAppStateSaveError || state == kAppStateDiskFull || state == kAppStateFolderMissing)
            TerminateApplication();
        return;
    }
    // An empty list is treated as an empty path and goes through the same check as a chosen
    // folder.
    const std::string path = paths->empty() ? std::string() : paths->front();
    if (IsChoosableFolder(path))
    {
        // The text shown so far goes into the history before it is replaced by the new path.
        insertUniqueStringToCombobox(m_comboPath->StringValue());
        g_currentFolderPath = path.c_str();
        SetCurrentFolderPath(g_currentFolderPath);
        m_comboPath->SetStringValue(path);
        if (PTPControlMac* link = GetPTPCtrl())
            link->SetReceiveDirectory(g_currentFolderPath);
        onFolderChanged();
        return;
    }
    // g_rccMsg holds the number of the message being shown. While it is not zero onDiskFull
    // returns at once, and the earlier number comes back afterwards so that nested messages unwind
    // correctly.
    const int previous = g_rccMsg.exchange(4);
    ShowMessage(Text("Remote/DialogMessages/InvalidFolder"));
    g_rccMsg = previous;
}

void MainController::selectFolderPath()
{
    onDeactivateControl();
    const std::string text = m_comboPath->StringValue();
    // An unchanged text does nothing, which avoids a needless folder change and log entry.
    if (text == static_cast<const char*>(g_currentFolderPath))
        return;
    if (IsChoosableFolder(text))
        chooseFolder(text);
    else
        onFolderError();
    Log(0, "selectFolderPath:", __LINE__, static_cast<const char*>(g_currentFolderPath));
    // After a refused path this puts the current folder back into the field.
    m_comboPath->SetStringValue(static_cast<const char*>(g_currentFolderPath));
}

// Lets work that was stopped by the old folder go on in the new one, and sets the file numbering
// to match it.
void MainController::onFolderChanged()
{
    Log(0, "onFolderChanged", __LINE__, "");
    // If the new folder's disk is full as well, another check is requested.
    if (g_appState == kAppStateDiskFull && isDiskFull())
        g_recheckDisk = true;
    // A receive status of 5 is moved on to 6, the status publishWaitingCapture also sets just
    // before it resumes a save.
    if (PTPControlMac* link = GetPTPCtrl(); link != nullptr && link->GetReceiveStatus() == 5)
        link->SetReceiveStatus(6);
    if (RcApplication* app = GetApplication())
        app->LocateFirstIndex(g_currentFolderPath);
}

// --- Prompts ----------------------------------------------------------------------------------------

long MainController::ShowMessage(const std::string& text)
{
    // The depth counts the alerts now open, one inside another. AbortNextPrompt relies on it, so
    // each run of an alert has to sit between the increment and the decrement.
    ++m_promptDepth;
    const long answer = plat::RunAlertPanel("", text, Text("Remote/DialogMessages/OK"), "", "");
    --m_promptDepth;
    return answer;
}

// Shows a numbered prompt and returns true for OK alone. Without a cancel button the second title
// is empty.
bool MainController::RunPrompt(int message, const char* key, bool withCancel)
{
    const int previous = g_rccMsg.exchange(message);
    ++m_promptDepth;
    const long answer = plat::RunAlertPanel("", Text(key), Text("Remote/DialogMessages/OK"),
                                            withCancel ? Text("Remote/DialogMessages/Cancel") : "", "");
    --m_promptDepth;
    g_rccMsg = previous;
    return answer == plat::kAlertDefaultReturn;
}

// Takes finished text and leaves g_rccMsg alone, so unlike RunPrompt it does not hold back
// onDiskFull; the key is used just for the milestone.
bool MainController::Prompt(const std::string& key, const std::string& text)
{
    WriteMilestone(("prompt " + key).c_str());
    ++m_promptDepth;
    const long answer = plat::RunAlertPanel("", text, Text("Remote/DialogMessages/OK"),
                                            Text("Remote/DialogMessages/Cancel"), "");
    --m_promptDepth;
    return answer == plat::kAlertDefaultReturn;
}

// Starts ending the open prompts one after another. The flag also makes QuitMessage write to the
// log, so no new alert is opened meanwhile.
void MainController::AbortPrompts()
{
    m_abortingPrompts = true;
    AbortNextPrompt();
}

void MainController::AbortNextPrompt()
{
    // With two prompts open the first turn aborts the inner one and a later turn the outer one;
    // once the depth is zero the flag is cleared and no further turn is posted.
    if (m_promptDepth == 0)
    {
        m_abortingPrompts = false;
        return;
    }
    if (plat::Panel* panel = plat::ModalWindow())
        panel->AbortModal();
    // An outer prompt ends once the inner one has returned into its loop.
    std::weak_ptr<MainController*> alive = m_alive;
    plat::MainThreadQueue::Instance().Post(
        [alive]
        {
            if (auto self = alive.lock(); self && (*self)->m_abortingPrompts)
                (*self)->AbortNextPrompt();
        });
}

void MainController::TerminateApplication()
{
    // A prompt's caller may be a worker waiting for this call: the quit, which joins the workers, runs
    // once the call has returned.
    std::weak_ptr<MainController*> alive = m_alive;
    plat::MainThreadQueue::Instance().Post(
        [alive]
        {
            if (auto self = alive.lock())
                (*self)->m_terminator();
        });
}

// Asks for another folder when the disk is full: OK opens the folder sheet, Cancel quits. It does
// nothing while a numbered message is showing or the program is already terminating.
void MainController::onDiskFull()
{
    if (g_rccMsg.load() != 0 || g_appState == kAppStateTerminating)
        return;
    // Interval shooting is stopped first, as it would go on taking captures that cannot be stored.
    terminateInterval();
    Log(1, "onDiskFull", __LINE__, "Not enough free space for the capture!");
    if (RunPrompt(2, "Remote/DialogMessages/NotEnoughFreeSpace", true))
    {
        Log(0, "onDiskFull", __LINE__, "User_OK to select folder...");
        onDeactivateControl();
        openFolder();
    }
    else
    {
        Log(0, "onDiskFull", __LINE__, "User_Cancel to terminate the application...");
        TerminateApplication();
    }
}

// Offers the same choice for an unusable folder, but without checking for a message already shown.
void MainController::onFolderError()
{
    terminateInterval();
    Log(1, "onFolderError", __LINE__, "Wrong folder...");
    if (RunPrompt(4, "Remote/DialogMessages/InvalidFolder", true))
    {
        Log(0, "onFolderError", __LINE__, "User_OK to re-selection folder...");
        onDeactivateControl();
        openFolder();
    }
    else
    {
        Log(0, "onFolderError", __LINE__,
            "User_Cancel to quit selecting folder and terminate the application...");
        TerminateApplication();
    }
}

void MainController::openFolderOnFileNumberOver()
{
    onDeactivateControl();
    Log(1, "openFolderOnFileNumberOver", __LINE__, "File index number over!");
    if (RunPrompt(3, "Remote/DialogMessages/OverFileNumber", true))
    {
        Log(0, "openFolderOnFileNumberOver", __LINE__, "User_OK to select new folder...");
        openFolder();
    }
    else
    {
        Log(0, "openFolderOnFileNumberOver", __LINE__,
            "User_Cancel to quit selecting folder and terminate the application...");
        TerminateApplication();
    }
    // Reached after either answer; it clears the link's last error so that the file number error
    // does not remain set.
    if (PTPControlMac* link = GetPTPCtrl())
        link->SetLastError(0);
}

// The prompt has just an OK button, because the program quits whatever the answer. init also calls
// this when its setup fails.
void MainController::onLowMemory()
{
    RunPrompt(10, "Remote/DialogMessages/LowMemory", false);
    Log(1, "onLowMemory", __LINE__, "Low on memory !!! Terminate Application!");
    TerminateApplication();
}

void MainController::onLowBattery()
{
    RunPrompt(5, "Remote/DialogMessages/BatteryDecreased", false);
}

// --- Interval sheet and menu ------------------------------------------------------------------------

void MainController::onMenuSettings()
{
    // The settings window gets the estimated picture size and the current folder before it opens.
    if (m_settingsController != nullptr)
        m_settingsController->setInfo(g_estimatedPictureSize.load(), g_currentFolderPath);
    onDeactivateControl();
    // The settings sheet is opened with drive mode 1. Another mode is changed on the camera if one
    // is connected, and the user is told. g_driveMode itself is updated later, by updateUI.
    if (g_driveMode.load() != 1)
    {
        if (Connected())
            GetPTPCtrl()->SetDevicePropertyValue(0x5013, PTP_DTC_UINT16, 1);
        ShowMessage(Text("Remote/DialogMessages/DriveModeChanged"));
    }
    if (m_settingsController != nullptr)
        m_settingsController->doModal(*m_window);
}

// Cancels the interval sheet when it is active and otherwise does nothing, so callers need not
// check first.
void MainController::terminateInterval()
{
    if (isIntervalWindowActive())
    {
        Log(1, "terminateInterval", __LINE__, "Terminate interval shooting!");
        m_settingsController->onCancel();
    }
}

bool MainController::isIntervalWindowActive()
{
    return m_settingsController != nullptr && m_settingsController->isWindowActive();
}

// Menu items are unavailable while the interval window is active, and available when there is no
// settings controller.
bool MainController::validateMenuItem() const
{
    return m_settingsController == nullptr || !m_settingsController->isWindowActive();
}

void MainController::onMenuAbout()
{
    ShowMessage(Text("Remote/Menu/AboutText"));
}

void MainController::onMenuQuit()
{
    m_terminator();
}

// --- Quit -------------------------------------------------------------------------------------------

bool MainController::windowShouldClose()
{
    // The terminator runs first, and the answer is then read from bShouldTerminate, where
    // applicationShouldTerminate leaves its decision.
    m_terminator();
    return bShouldTerminate;
}

// Decides whether the quit may go on. It starts from yes and refuses in two cases: while the
// shutter button is held down, and while captures still wait in the camera.
bool MainController::applicationShouldTerminate()
{
    bShouldTerminate = true;
    if (!Connected())
        return true;
    // The desktop (a logout) does not wait for the program: its quit is never refused, and captures still
    // waiting stay in the camera.
    const bool fromDesktop = plat::Application::TerminationRequestedBySignal();
    if (!fromDesktop && m_buttonShutter != nullptr && m_buttonShutter->IsHighlighted())
    {
        bShouldTerminate = false;
        return false;
    }
    const int state = g_appState;
    // In the three save error states waiting captures do not hold up the quit, since they cannot
    // be stored anyway.
    if (g_remainCount.load() != 0 && state != kAppStateSaveError && state != kAppStateDiskFull &&
        state != kAppStateFolderMissing)
    {
        // A camera that never readies its captures must not keep the program for ever: asked again
        // soon after a refusal, the quit goes through (what was downloaded is kept).
        const std::int64_t now = GetRcClock().Now().time_since_epoch().count();
        // The raw clock count is compared with 60 seconds in nanoseconds, 60,000,000,000, so the
        // clock's tick has to be one nanosecond.
        if (m_quitRefusedAt && now - *m_quitRefusedAt <= std::chrono::nanoseconds(kQuitAgainSpan).count())
            return true;
        QuitMessage(7, "Remote/DialogMessages/QuitReceiveFile");
        if (fromDesktop)
            return true;
        // The time is read again after the message has been closed, so the seconds it stood open
        // do not use up the span.
        m_quitRefusedAt = GetRcClock().Now().time_since_epoch().count();
        bShouldTerminate = false;
        return false;
    }
    return true;
}

// The workers are asked to stop before the prompt closes, so that one waiting for the answer finds
// the request when it goes on.
void MainController::endShownPromptForQuit()
{
    if (m_workers)
        m_workers->RequestStop();
    // One prompt each time the quit asks again: an outer one ends once the inner one has returned.
    if (plat::Panel* panel = plat::ModalWindow())
        panel->Close();
}

void MainController::QuitMessage(int message, const char* key)
{
    // A quit asked by a signal (a logout) has nobody to answer a message, and one asked while prompts
    // are being ended must not stack a run on them: it goes to the log.
    if (plat::Application::TerminationRequestedBySignal() || m_abortingPrompts)
    {
        Log(0, "QuitMessage", __LINE__, Text(key));
        return;
    }
    const int previous = g_rccMsg.exchange(message);
    ShowMessage(Text(key));
    g_rccMsg = previous;
}

// Winds the program down while window and link still exist: workers are told to finish, open
// prompts are ended, the history is saved, and the camera is released. Joining the threads and
// deleting the link are left to the destructor.
void MainController::applicationWillTerminate()
{
    m_terminating = true;
    if (m_workers)
        m_workers->BeginTermination();
    // Done before the quit message below, which goes to the log while prompts are still being
    // ended.
    if (m_promptDepth > 0)
        AbortPrompts();
    // The current folder is not in the history until it is replaced, so it is added here for the
    // next start to find.
    insertUniqueStringToCombobox(static_cast<const char*>(g_currentFolderPath));
    if (RcApplication* app = GetApplication())
    {
        std::vector<XpStringT<char>> history;
        for (const std::string& entry : FolderHistory())
            history.push_back(entry.c_str());
        app->SavePathHistory(history);
        app->SaveGallerioStatus(g_bExecuteGA.load());
    }
    if (Connected())
    {
        PTPControlMac* link = GetPTPCtrl();
        // Status 1 means a transfer is running. The other branch sends the quit control instead,
        // so the camera gets one treatment or the other.
        if (link->GetReceiveStatus() == 1)
        {
            // The quit control would wait behind a transfer the camera may have stalled: the transfer is
            // cancelled instead (the capture stays in the camera) and the camera is not told.
            link->Disconnect();
            Log(1, "applicationWillTerminate:", __LINE__,
                "Transfer cancelled at quit, the capture stays in the camera");
        }
        else
            link->SetControlDevice(0xD2C5, PTP_DTC_UINT16, 2);
    }
    QuitMessage(6, "Remote/DialogMessages/QuitApplication");
    // Writes the gathered refresh and paint times as one milestone; the display panel may not
    // exist if the window was not built.
    if (m_displayPanel != nullptr)
        WriteMilestone(("refresh: " + CostText("updates", g_refreshCost) + "; " +
                        CostText("panel paints", m_displayPanel->m_paintCost))
                           .c_str());
    Log(0, "applicationWillTerminate:", __LINE__, "TERMINATE...");
}

// Makes a last attempt to save a capture that is still held in memory. The destructor calls it
// after joining the workers, so no thread is saving at the same time, and before FinalizeApp,
// while the link still exists.
void MainController::publishWaitingCapture()
{
    PTPControlMac* link = GetPTPCtrl();
    if (link == nullptr)
        return;
    const long status = link->GetReceiveStatus();
    // Only 5 and 6 mean that a capture is waiting for its save; with another status there is
    // nothing to do.
    if (status != 5 && status != 6)
        return;
    // The camera no longer holds a capture whose save failed: it goes to the dated folder rather than
    // being dropped with the program.
    const XpStringT<char> dated = GetCollectPath();
    // The directory and the status have to be set before ResumeSaveData, which then works with the
    // dated folder.
    link->SetReceiveDirectory(dated);
    link->SetReceiveStatus(6);
    if (link->ResumeSaveData(false) == 0)
        Log(0, "publishWaitingCapture", __LINE__,
            std::string("Saved the waiting capture to ") + static_cast<const char*>(dated) +
                " before quitting.");
    else
        Log(1, "publishWaitingCapture", __LINE__, "Failed to save the waiting capture before quitting!");
}

// --- Outlets by name --------------------------------------------------------------------------------

plat::NativeView* MainController::Outlet(const std::string& name) const
{
    // Before the window is built there are no parts, so the lookup gives null, just as it does for
    // an unknown name.
    if (!m_parts)
        return nullptr;
    const auto found = m_parts->outlets.find(name);
    return found != m_parts->outlets.end() ? found->second : nullptr;
}

plat::MenuItem MainController::MenuItemNamed(const std::string& name) const
{
    // An empty menu item is returned both before the window is built and for an unknown name.
    if (!m_parts)
        return {};
    const auto found = m_parts->menuItems.find(name);
    return found != m_parts->menuItems.end() ? found->second : plat::MenuItem();
}
