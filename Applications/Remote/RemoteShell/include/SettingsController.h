#pragma once

// The interval sheet: the start choice, the interval and the count with their checks, the free-space
// check at Start, the two layouts (setting and shooting) and the pacing loop's reports. The sheet is
// window-modal over the main window without a loop of its own. Main thread, but for isWindowActive
// (any thread).

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "MainController.h"
#include "RcIntervalRun.h"
#include "XpString.h"

namespace plat
{
class Box;
class Label;
class NativeControl;
class Panel;
class RadioMatrix;
class TextField;
} // namespace plat
class RcTextField;
struct RcIntervalSheetParts;

// The frames the layouts change (y-up): the sheet's content, the message group and the message in it.
// Only origin y and height differ between the setting and the shooting layout.
struct RcIntervalLayoutFrames
{
    long sheetHeight;
    long groupMsgHeight;
    long msgY;
};
inline constexpr RcIntervalLayoutFrames kIntervalSettingLayout{338, 62, -158};
inline constexpr RcIntervalLayoutFrames kIntervalShootingLayout{250, 180, -40};
// The sheet's origin moves up by the height it loses, so its top edge stays.
inline constexpr long kIntervalLayoutShift = 88;

// What the sheet asks of the camera; each left empty goes to the process's link.
struct RcIntervalCamera
{
    std::function<bool()> connected;
    std::function<bool()> shoot; // true when the release failed
    std::function<short(unsigned long code, long value)> setDeviceProperty;
    // False: no thread paces the run; a test calls the loop's passes itself.
    bool runThread = true;
};

class SettingsController final : public RcIntervalSheet, public RcIntervalHost
{
public:
    explicit SettingsController(RcIntervalCamera camera = {});
    // dealloc: a remaining loop stopped and joined.
    ~SettingsController() override;
    SettingsController(const SettingsController&) = delete;
    SettingsController& operator=(const SettingsController&) = delete;

    // Builds the sheet (the outlets) and sets its static texts.
    void awakeFromNib();

    // RcIntervalSheet (the main controller).
    void setInfo(std::uint64_t estimatedPictureSize, const XpStringT<char>& path) override;
    void doModal(plat::Window& window) override;
    bool isWindowActive() override { return m_windowActive.load(); }
    void notifyDriveMode(int driveMode) override { m_nDriveMode = driveMode; }
    void onCancel() override { onCancel(nullptr); }

    // Actions; a null sender closes the sheet whatever the mode.
    void onStart();
    void onCancel(const void* sender);
    void onRadioStart();
    void onSpinWait();
    void onInputChange() { errorCheck(); }

    // RcIntervalHost (the loop's posts).
    void updateStartTime() override;
    void checkDriveMode(int shotTaken) override;
    void updateShootingInfo() override;
    void onFinished() override;
    void onError() override;

    void initiateControls();
    void saveIntervalSettings();
    bool checkRadioStartTime();
    void updateWaitTime();
    bool checkInterval();
    bool checkCount();
    void errorCheck();
    void updateErrorMsg();
    int getIntervalInSec();
    int getDurationInSec();
    int getCount();
    std::uint64_t getEstimatedTotalSize();
    bool freeDiskCheck();
    void updateMode(int mode);

    bool driveModeChanged() const { return m_bDriveModeChanged; }
    RcIntervalLoop* loopingThread() { return m_threadLooping.get(); }

    // Outlets (set by the builder).
    plat::Panel* m_window = nullptr;
    plat::RadioMatrix* m_radioStart = nullptr;
    RcTextField* m_tfWaitHour = nullptr;
    RcTextField* m_tfWaitMin = nullptr;
    plat::NativeControl* m_spinHour = nullptr;
    plat::NativeControl* m_spinMin = nullptr;
    plat::TextField* m_tfStartTime = nullptr;
    RcTextField* m_tfIntervalMin = nullptr;
    RcTextField* m_tfIntervalSec = nullptr;
    plat::Label* m_errorInterval = nullptr;
    RcTextField* m_tfCount = nullptr;
    plat::Label* m_errorCount = nullptr;
    plat::NativeControl* m_btnStart = nullptr;
    plat::NativeControl* m_btnCancel = nullptr;
    plat::TextField* m_msg = nullptr;
    plat::Box* m_groupStartTime = nullptr;
    plat::Box* m_groupCondition = nullptr;
    plat::Box* m_groupMsg = nullptr;
    plat::Label* m_txtStartHour = nullptr;
    plat::Label* m_txtStartMin = nullptr;
    plat::Label* m_txtInterval = nullptr;
    plat::Label* m_txtCount = nullptr;
    plat::Label* m_txtIntervalMin = nullptr;
    plat::Label* m_txtIntervalSec = nullptr;
    plat::Label* m_txtMaxInterval = nullptr;
    plat::Label* m_txtCountTimes = nullptr;
    plat::Label* m_txtMaxCount = nullptr;
    plat::TextField* m_msgShooting = nullptr;

private:
    void close();

    RcIntervalCamera m_camera;
    std::unique_ptr<RcIntervalSheetParts> m_parts;
    std::unique_ptr<RcIntervalLoop> m_threadLooping;
    std::uint64_t m_nEstimatedPictureSize = 0;
    XpStringT<char> m_pCurPath;
    int m_nStartType = 0;
    bool m_bValidInterval = false;
    bool m_bValidCount = false;
    int m_nDriveMode = 0;
    bool m_bDriveModeChanged = false;
    std::atomic<bool> m_windowActive{false};
};
