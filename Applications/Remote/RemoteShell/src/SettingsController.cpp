/*
 * Runs the sheet for interval shooting: it loads and checks the start time, interval and count,
 * then plans the series and reports on it. The checks decide whether Start is enabled; onStart
 * puts the plan in shared globals and switches g_nMode to shooting, and the RcIntervalLoop made
 * when the sheet opens carries the series out. The two sides share g_nMode, so updateMode writes
 * it after the layout is ready. awakeFromNib must run first, as it builds the controls the other
 * methods use, and setInfo must supply the picture size and path before the disk check.
 */
#include "SettingsController.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "PTPControlMac.h"
#include "RcApplication.h"
#include "RcControls.h"
#include "RcNotificationCenter.h"
#include "XfApplication.h"
#include "XpDateTime.h"
#include "builders/IntervalSheetBuilder.h"
#include "plat/Alert.h"
#include "plat/Controls.h"
#include "plat/DialogControls.h"
#include "plat/Panel.h"

namespace
{

constexpr std::uint64_t kFreeSpaceMargin = 104857599; // more than this is left after the series

std::string Text(const char* key)
{
    return static_cast<const char*>(XfFindString(key));
}

std::int64_t NowTicks()
{
    // Ticks are nanoseconds of the application's clock; updateStartTime and updateShootingInfo add
    // and subtract nanosecond counts on them directly.
    return GetRcClock().Now().time_since_epoch().count();
}

XpDateTime LocalDateTime(std::int64_t ticks)
{
    // Rounding to the nearest second, not cutting, keeps the time shown from lagging by almost a
    // second: 12:00:04.7 is shown as 12:00:05.
    const std::time_t seconds =
        std::chrono::system_clock::to_time_t(std::chrono::round<std::chrono::seconds>(WallTimeOf(ticks)));
    std::tm local{};
    localtime_r(&seconds, &local);
    return XpDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                      local.tm_sec);
}

std::string TimeText(std::int64_t ticks)
{
    return static_cast<const char*>(LocalDateTime(ticks).GetLocalizedTimeString(XpDateTime::TimeFormatMedium, false));
}

std::string DateText(std::int64_t ticks)
{
    return static_cast<const char*>(LocalDateTime(ticks).GetLocalizedDateString(XpDateTime::DateFormatShort));
}

} // namespace

SettingsController::SettingsController(RcIntervalCamera camera) : m_camera(std::move(camera))
{
    // Hooks that the caller left empty fall back to the real camera link. The link is looked up at
    // each call, since it may be null; without one the camera reads as not connected and setting a
    // property returns -1.
    if (!m_camera.connected)
        m_camera.connected = []
        {
            PTPControlMac* link = GetPTPCtrl();
            return link != nullptr && link->IsConnect();
        };
    if (!m_camera.shoot)
        m_camera.shoot = [] { return shoot(); };
    if (!m_camera.setDeviceProperty)
        m_camera.setDeviceProperty = [](unsigned long code, long value) -> short
        {
            PTPControlMac* link = GetPTPCtrl();
            return link != nullptr ? link->SetDevicePropertyValue(code, PTP_DTC_UINT16, value) : -1;
        };
    g_nMode = kIntervalModeSetting;
    g_nLayout = 0;
    // The handler captures this, which is why the destructor removes the observer before anything
    // else.
    RcNotificationCenter::Default().AddObserver(this, "inputChange", [this](const std::string&) { onInputChange(); });
}

SettingsController::~SettingsController()
{
    RcNotificationCenter::Default().RemoveObserver(this);
    // An aborted run keeps its mode; any other state ends as closed. The loop was given a
    // reference to this object, so it is destroyed here, before the sheet and the members go.
    if (m_threadLooping)
        m_threadLooping->Stop(g_nMode == kIntervalModeAborted ? kIntervalModeAborted : kIntervalModeClosed);
    m_threadLooping.reset();
    if (m_window != nullptr && m_window->IsSheet())
        m_window->EndSheet(0);
}

void SettingsController::awakeFromNib()
{
    BuildIntervalSheet(*this, m_parts);
    m_window->SetTitle(Text("Remote/IntervalWindow/Text/DlgTitle"));
    m_groupStartTime->SetTitle(Text("Remote/IntervalWindow/Text/GroupTitleStartTime"));
    m_groupCondition->SetTitle(Text("Remote/IntervalWindow/Text/GroupTitleCondition"));
    m_radioStart->SetCellTitle(0, 0, Text("Remote/IntervalWindow/Text/StartRightAway"));
    m_radioStart->SetCellTitle(1, 0, Text("Remote/IntervalWindow/Text/StartAtSpecifiedTime"));
    m_btnStart->SetTitle(Text("Remote/IntervalWindow/Text/Start"));
    m_btnCancel->SetTitle(Text("Remote/IntervalWindow/Text/Cancel"));
    m_txtStartHour->SetText(Text("Remote/IntervalWindow/Text/Hour"));
    m_txtStartMin->SetText(Text("Remote/IntervalWindow/Text/MinLater"));
    m_txtIntervalMin->SetText(Text("Remote/IntervalWindow/Text/Min"));
    m_txtIntervalSec->SetText(Text("Remote/IntervalWindow/Text/Sec"));
    m_txtMaxInterval->SetText(Text("Remote/IntervalWindow/Text/IntervalHint"));
    m_txtInterval->SetText(Text("Remote/IntervalWindow/Text/Interval"));
    m_txtCount->SetText(Text("Remote/IntervalWindow/Text/Counts"));
    m_txtCountTimes->SetText(Text("Remote/IntervalWindow/Text/Times"));
    m_txtMaxCount->SetText(Text("Remote/IntervalWindow/Text/CountHint"));
}

void SettingsController::setInfo(std::uint64_t estimatedPictureSize, const XpStringT<char>& path)
{
    m_nEstimatedPictureSize = estimatedPictureSize;
    m_pCurPath = path;
}

void SettingsController::doModal(plat::Window& window)
{
    // Without a built window, or with the sheet already up, the call does nothing, so a second
    // request can't replace a running loop.
    if (m_window == nullptr || m_window->IsSheet())
        return;
    updateMode(kIntervalModeSetting);
    initiateControls();
    m_window->BeginSheet(window, [](long) {});
    m_windowActive = true;
    if (m_threadLooping)
        m_threadLooping->Stop(kIntervalModeClosed);
    // The mode is set after the old loop is told to stop as closed, so the new loop begins in
    // setting mode.
    g_nMode = kIntervalModeSetting;
    m_threadLooping = std::make_unique<RcIntervalLoop>(*this, m_camera.shoot, m_camera.connected);
    if (m_camera.runThread)
        m_threadLooping->Start();
}

// --- Controls and checks -------------------------------------------------------------------------------

void SettingsController::initiateControls()
{
    // Without an application object the zeros stay: the interval and the count both fail their
    // checks and Start is disabled.
    bool startNow = true;
    unsigned long hour = 0, minute = 0, intervalMin = 0, intervalSec = 0, count = 0;
    if (RcApplication* app = GetApplication())
        app->LoadIntervalSettings(startNow, hour, minute, intervalMin, intervalSec, count);
    auto setField = [](RcTextField* field, int from, int to, unsigned long value)
    {
        field->setRangeFrom(from, to);
        field->Field().SetStringValue(std::to_string(value));
    };
    m_spinHour->SetMinValue(0.0);
    m_spinHour->SetMaxValue(23.0);
    m_spinMin->SetMinValue(0.0);
    m_spinMin->SetMaxValue(59.0);
    setField(m_tfWaitHour, 0, 23, hour);
    // The steppers must hold the loaded wait before checkRadioStartTime runs, because
    // updateWaitTime copies them back over the two fields.
    m_spinHour->SetIntValue(static_cast<long>(hour));
    setField(m_tfWaitMin, 0, 59, minute);
    m_spinMin->SetIntValue(static_cast<long>(minute));
    m_radioStart->SelectCell(startNow ? 0 : 1, 0);
    setField(m_tfIntervalMin, 0, 180, intervalMin);
    setField(m_tfIntervalSec, 0, 59, intervalSec);
    setField(m_tfCount, 2, 1000, count);
    checkRadioStartTime();
    updateStartTime();
    errorCheck();
}

void SettingsController::saveIntervalSettings()
{
    RcApplication* app = GetApplication();
    if (app == nullptr)
        return;
    // Negative input becomes 0 before the cast; -1 would otherwise turn into a huge unsigned
    // number.
    auto value = [](RcTextField* field) { return static_cast<unsigned long>(std::max(0L, field->IntValue())); };
    app->SaveIntervalSettings(m_radioStart->SelectedRow() == 0, value(m_tfWaitHour), value(m_tfWaitMin),
                              value(m_tfIntervalMin), value(m_tfIntervalSec), value(m_tfCount));
}

bool SettingsController::checkRadioStartTime()
{
    m_nStartType = m_radioStart->SelectedRow() == 1 ? 1 : 0;
    const bool delayed = m_nStartType == 1;
    m_tfWaitHour->Field().View().SetEnabled(delayed);
    m_tfWaitMin->Field().View().SetEnabled(delayed);
    m_spinHour->SetEnabled(delayed);
    m_spinMin->SetEnabled(delayed);
    updateWaitTime();
    return delayed;
}

void SettingsController::updateWaitTime()
{
    // The steppers are the source here. Text typed in a field survives if
    // RcTextField::textDidChange has already passed it to an attached stepper.
    m_tfWaitHour->Field().SetStringValue(std::to_string(m_spinHour->IntValue()));
    m_tfWaitMin->Field().SetStringValue(std::to_string(m_spinMin->IntValue()));
}

void SettingsController::onRadioStart()
{
    checkRadioStartTime();
    errorCheck();
}

void SettingsController::onSpinWait()
{
    updateWaitTime();
}

int SettingsController::getIntervalInSec()
{
    return static_cast<int>(m_tfIntervalMin->IntValue() * 60 + m_tfIntervalSec->IntValue());
}

int SettingsController::getCount()
{
    return static_cast<int>(m_tfCount->IntValue());
}

int SettingsController::getDurationInSec()
{
    // The first shot falls on the start, so there is one gap fewer than shots: 10 shots 30 seconds
    // apart take 30 * 9 = 270 seconds.
    return getIntervalInSec() * (getCount() - 1);
}

std::uint64_t SettingsController::getEstimatedTotalSize()
{
    // The estimate comes from the camera: a product that would wrap must not pass the check.
    const auto count = static_cast<std::uint64_t>(std::max(getCount(), 0));
    // The test divides instead of multiplying, as the product itself could wrap; the zero check
    // guards the division. The capped result then fails freeDiskCheck whatever the free space is.
    if (count != 0 && m_nEstimatedPictureSize > UINT64_MAX / count)
        return UINT64_MAX;
    return m_nEstimatedPictureSize * count;
}

bool SettingsController::checkInterval()
{
    const int seconds = getIntervalInSec();
    // Valid from 10 seconds to 3 hours: 180 min 0 s is 10800 and passes, 180 min 1 s is 10801 and
    // fails, though both fields are within their own ranges. A failed check leaves the last valid
    // g_spanInterval in place.
    m_bValidInterval = seconds >= 10 && seconds <= 10800;
    m_errorInterval->View().SetHidden(m_bValidInterval);
    if (m_bValidInterval)
        g_spanInterval = std::chrono::nanoseconds(std::chrono::seconds(seconds)).count();
    updateErrorMsg();
    return m_bValidInterval;
}

bool SettingsController::checkCount()
{
    const int count = getCount();
    m_bValidCount = count >= 2 && count <= 1000;
    m_errorCount->View().SetHidden(m_bValidCount);
    updateErrorMsg();
    return m_bValidCount;
}

void SettingsController::updateErrorMsg()
{
    // A check calls this with its own flag fresh and the other one from its last run, so the text
    // is complete once both have run.
    std::string message;
    if (!m_bValidInterval)
        message = Text("Remote/IntervalWindow/Status/CanSetInterval180min") + "\r\n";
    if (!m_bValidCount)
        message += Text("Remote/IntervalWindow/Status/Over1000Count");
    m_msg->SetStringValue(message);
}

void SettingsController::errorCheck()
{
    // Both checks run before the results are combined; joining the calls with && would skip the
    // count check, and leave its mark stale, when the interval is wrong.
    const bool intervalValid = checkInterval();
    const bool countValid = checkCount();
    if (intervalValid && countValid)
        m_msg->SetStringValue("");
    m_btnStart->SetEnabled(intervalValid && countValid);
}

void SettingsController::updateStartTime()
{
    std::string shown = "--:--:--";
    // With Start disabled, the dashes are shown and g_timeStart keeps its old value. An immediate
    // start shows dashes too, but sets g_timeStart to now.
    if (m_btnStart->IsEnabled())
    {
        std::int64_t start = NowTicks();
        if (m_nStartType == 1)
        {
            const auto delay = std::chrono::hours(m_tfWaitHour->IntValue()) + std::chrono::minutes(m_tfWaitMin->IntValue());
            start += std::chrono::nanoseconds(delay).count();
            shown = TimeText(start);
        }
        g_timeStart = start;
    }
    m_tfStartTime->SetStringValue(
        static_cast<const char*>(XfFindStringWithArgs("Remote/IntervalWindow/Text/StartTime", shown.c_str())));
}

// --- Start, stop and close -----------------------------------------------------------------------------

void SettingsController::onStart()
{
    // The settings must be saved before the switch to shooting, because the way back to the
    // setting layout refills the fields from the saved ones.
    saveIntervalSettings();
    if (!freeDiskCheck())
        return;
    // The start as shown now, not as the last refresh left it.
    updateStartTime();
    // The plan must be in place before the mode changes: the loop may see shooting mode at once
    // and would otherwise work from the previous plan.
    RcIntervalLoop::Plan(g_timeStart.load(), std::chrono::seconds(getIntervalInSec()), getCount());
    updateMode(kIntervalModeShooting);
    // The loop may be in a setting-mode wait: the first shot falls on the start, not up to a pass later.
    if (m_threadLooping)
        m_threadLooping->Wake();
}

bool SettingsController::freeDiskCheck()
{
    const std::uint64_t freeBytes = GetFreeDisk(m_pCurPath);
    const std::uint64_t total = getEstimatedTotalSize();
    // The first comparison keeps the unsigned subtraction from wrapping when space is short. The
    // margin is strict: for a series of 500,000,000 bytes, 604,857,600 free bytes pass and
    // 604,857,599 don't.
    if (freeBytes >= total && freeBytes - total > kFreeSpaceMargin)
        return true;
    plat::RunAlertPanel("", Text("Remote/DialogMessages/NotEnoughFreeSpaceInInterval"), Text("Remote/DialogMessages/OK"),
                        "", "");
    return false;
}

void SettingsController::onCancel(const void* sender)
{
    saveIntervalSettings();
    // A null sender closes the sheet without asking, even during a run.
    if (sender == nullptr)
    {
        updateMode(kIntervalModeClosed);
        close();
        return;
    }
    // During a run on a connected camera the button stops the run instead of closing: after a yes,
    // the sheet returns to its settings and stays open. With the camera gone there is no question
    // and the sheet closes.
    if (g_nMode == kIntervalModeShooting && m_camera.connected())
    {
        const long answer =
            plat::RunAlertPanel("", Text("Remote/IntervalWindow/Alert/ConfirmStop"), Text("Remote/DialogMessages/YES"),
                                Text("Remote/DialogMessages/NO"), "");
        // The run may have ended or been closed while the question was open.
        if (answer == plat::kAlertDefaultReturn && g_nMode == kIntervalModeShooting)
            updateMode(kIntervalModeSetting);
        return;
    }
    updateMode(kIntervalModeClosed);
    close();
}

void SettingsController::onError()
{
    saveIntervalSettings();
    updateMode(kIntervalModeAborted);
    close();
}

void SettingsController::close()
{
    // The caller must have set g_nMode first, since it is handed to the loop as the mode to stop
    // with: closed or aborted.
    if (m_threadLooping)
        m_threadLooping->Stop(g_nMode.load());
    m_threadLooping.reset();
    m_windowActive = false;
    if (m_window != nullptr)
        m_window->EndSheet(0);
}

void SettingsController::onFinished()
{
    // The mode has to change first: updateShootingInfo reads it to choose the finished text over
    // the countdown.
    updateMode(kIntervalModeFinished);
    updateShootingInfo();
}

// --- The run's reports ---------------------------------------------------------------------------------

void SettingsController::checkDriveMode(int shotTaken)
{
    // A drive mode other than 1 is set to 1 on the camera, and the flag makes updateShootingInfo
    // add a note. Once the mode is 1, the flag still waits for a call with a nonzero shotTaken
    // before it drops, so the note doesn't vanish at once.
    if (m_nDriveMode != 1)
    {
        m_camera.setDeviceProperty(0x5013, 1);
        m_bDriveModeChanged = true;
    }
    else if (shotTaken != 0)
    {
        m_bDriveModeChanged = false;
    }
}

void SettingsController::updateShootingInfo()
{
    const int mode = g_nMode;
    if (mode != kIntervalModeShooting && mode != kIntervalModeFinished)
        return;
    std::string status;
    std::string next;
    if (mode == kIntervalModeShooting)
    {
        const std::int64_t untilNext = std::max<std::int64_t>(g_timeNext.load() - NowTicks(), 0);
        const auto seconds = std::chrono::round<std::chrono::seconds>(std::chrono::nanoseconds(untilNext)).count();
        // The split works on rounded seconds: 3725 gives 1 hour, 2 minutes and 5 seconds, and a
        // wait of 59.6 seconds becomes 60 and reads as 01 minute 00 seconds, not as 60 seconds.
        const long long hours = seconds / 3600, minutes = seconds / 60 % 60, secs = seconds % 60;
        char part[64];
        std::string remaining;
        if (hours > 0)
        {
            std::snprintf(part, sizeof part, "%02lld", hours);
            remaining = part + Text("Remote/IntervalWindow/Text/Hour");
        }
        std::snprintf(part, sizeof part, "%02lld", minutes);
        remaining += part + Text("Remote/IntervalWindow/Text/Min");
        std::snprintf(part, sizeof part, "%02lld", secs);
        remaining += part + Text("Remote/IntervalWindow/Text/Sec");
        status = static_cast<const char*>(
            XfFindStringWithArgs("Remote/IntervalWindow/Status/ShootingMsg", remaining.c_str()));
        next = DateText(g_timeNext.load()) + " " + TimeText(g_timeNext.load());
    }
    else
    {
        status = Text("Remote/IntervalWindow/Status/Finished");
        next = "--";
    }
    m_msgShooting->SetStringValue(status);
    const std::int64_t start = g_timeStart.load(), finish = g_timeFinish.load();
    std::string info = static_cast<const char*>(XfFindStringWithArgs(
        "Remote/IntervalWindow/Status/ShootingInfo", DateText(start).c_str(), TimeText(start).c_str(),
        DateText(finish).c_str(), TimeText(finish).c_str(), next.c_str(), g_pos.load(), g_count.load()));
    if (m_bDriveModeChanged)
        info += Text("Remote/DialogMessages/DriveModeChanged");
    m_msg->SetStringValue(info);
}

// --- Layouts -------------------------------------------------------------------------------------------

void SettingsController::updateMode(int mode)
{
    // These two modes leave the layout alone, as the sheet is about to end.
    if (mode == kIntervalModeClosed || mode == kIntervalModeAborted)
    {
        g_nMode = mode;
        return;
    }
    auto setHeight = [](plat::NativeView& view, long height)
    {
        plat::ViewRect frame = view.Frame();
        frame.height = height;
        view.SetFrame(frame);
    };
    auto setY = [](plat::NativeView& view, long y)
    {
        plat::ViewRect frame = view.Frame();
        frame.y = y;
        view.SetFrame(frame);
    };
    if (mode == kIntervalModeShooting || mode == kIntervalModeFinished)
    {
        // g_nLayout records which layout the window has, so the shift is applied once per change;
        // finishing after shooting must not move the sheet again.
        if (g_nLayout != 1)
        {
            g_nLayout = 1;
            plat::ViewRect frame = m_window->Frame();
            frame.y += kIntervalLayoutShift;
            frame.height = kIntervalShootingLayout.sheetHeight;
            m_window->SetFrame(frame);
            setHeight(m_groupMsg->View(), kIntervalShootingLayout.groupMsgHeight);
            setY(m_msg->View(), kIntervalShootingLayout.msgY);
            m_msg->SetStringValue("");
        }
        m_groupStartTime->View().SetHidden(true);
        m_groupCondition->View().SetHidden(true);
        if (plat::NativeView* start = m_window->Outlet("m_btnStart"))
            start->SetHidden(true);
        m_msgShooting->View().SetHidden(false);
        m_btnCancel->SetTitle(Text(mode == kIntervalModeShooting ? "Remote/IntervalWindow/Text/Stop"
                                                                 : "Remote/IntervalWindow/Text/Close"));
        g_nMode = mode;
        return;
    }
    if (g_nLayout != 0)
    {
        g_nLayout = 0;
        setHeight(m_groupMsg->View(), kIntervalSettingLayout.groupMsgHeight);
        setY(m_msg->View(), kIntervalSettingLayout.msgY);
        // Coming back from a run, the fields are refilled from the saved settings and checked
        // again, which also replaces the run's report in m_msg.
        initiateControls();
        plat::ViewRect frame = m_window->Frame();
        // This takes back the shift added on the way to the shooting layout, so repeated runs
        // don't make the sheet drift.
        frame.y -= kIntervalLayoutShift;
        frame.height = kIntervalSettingLayout.sheetHeight;
        m_window->SetFrame(frame);
    }
    m_groupStartTime->View().SetHidden(false);
    m_groupCondition->View().SetHidden(false);
    if (plat::NativeView* start = m_window->Outlet("m_btnStart"))
        start->SetHidden(false);
    m_msgShooting->View().SetHidden(true);
    m_btnCancel->SetTitle(Text("Remote/IntervalWindow/Text/Cancel"));
    g_nMode = mode;
}
