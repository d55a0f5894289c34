#pragma once

// The converter settings dialog's three tabs (registered applications, colour management, development)
// with their base, and the two windows they run: the registered application's details and the profile
// chooser. Builders make the outlets in a page the settings dialog hands in; every method runs on the
// main thread, inside the settings dialog's modal run.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "HfExportParameters.h"
#include "HmProfileData.h"
#include "plat/Controls.h"
#include "plat/DialogControls.h"
#include "plat/Panel.h"

// The settings dialog as its tabs see it.
class HmSettingsTabParent
{
public:
    // Apply follows whether any tab is modified.
    virtual void _updateControls() = 0;
    virtual plat::Panel* window() = 0;

protected:
    ~HmSettingsTabParent() = default;
};

// A push button, check box or pop-up with its action. A check box turns over on the user's click before
// the action runs, as the toolkit's own would.
class HmSettingsControl final : public plat::ControlTarget
{
public:
    static std::unique_ptr<HmSettingsControl> Create(plat::ControlKind kind, plat::NativeView& parent,
                                                     const plat::ViewRect& frame, const std::string& title,
                                                     std::function<void()> action);
    ~HmSettingsControl();
    bool Perform(const char* selector) override;

    plat::NativeControl& control() { return *m_control; }
    plat::NativeView& view() { return *m_view; }
    // The user's click, as tests give it.
    void click();

private:
    HmSettingsControl() = default;
    std::unique_ptr<plat::NativeView> m_view;
    std::unique_ptr<plat::NativeControl> m_control;
    std::function<void()> m_action;
};

class SettingsTabBase
{
public:
    virtual ~SettingsTabBase() = default;
    virtual void _initialize(HmSettingsTabParent* parent);
    virtual void _updateControls() {}
    virtual void _apply();
    bool _isModified() const { return m_modified; }
    void _setModified(bool modified);

protected:
    HmSettingsTabParent* m_parent = nullptr;
    bool m_modified = false;
};

// ---- registered applications --------------------------------------------------------------------------

class RegisterApplicationSettingsWindow
{
public:
    static constexpr long kNameLimit = 60; // UTF-16 units, a surrogate pair never split

    static std::unique_ptr<RegisterApplicationSettingsWindow> Create();
    ~RegisterApplicationSettingsWindow();

    void _initialize(const HfExportParameters& params);
    HfExportParameters* _exportParameters() const { return m_pParams.get(); }
    void _updateControls();
    void receivePopupType(void* sender);
    void controlTextDidChange(void* sender);
    void receiveBrowse(void* sender);
    void _openPanelDidEndForApplicationPath(long returnCode, const std::string& path);
    void receiveOk(void* sender);
    void close();
    long runModal();
    plat::Panel& window() { return *m_window; }

    std::unique_ptr<HmSettingsControl> m_buttonOk;
    std::unique_ptr<HmSettingsControl> m_popupColorSpace;
    std::unique_ptr<HmSettingsControl> m_popupQuality;
    std::unique_ptr<HmSettingsControl> m_popupType;
    std::unique_ptr<plat::RadioMatrix> m_radioBitCount;
    std::unique_ptr<plat::TextField> m_textName;
    std::unique_ptr<plat::TextField> m_textPath;
    std::unique_ptr<HmSettingsControl> m_buttonBrowse;
    std::unique_ptr<HmSettingsControl> m_buttonCancel;

private:
    RegisterApplicationSettingsWindow() = default;
    std::unique_ptr<plat::Panel> m_window;
    std::vector<std::unique_ptr<plat::Label>> m_labels;
    long m_endCode = 0;
    std::unique_ptr<HfExportParameters> m_pParams;
    bool m_cutting = false;
};

// `text` cut to at most `limit` UTF-16 units, never inside a character.
std::string HmCutToUtf16Units(const std::string& text, long limit);

class RegisteredApplicationTab : public SettingsTabBase, public plat::TableDataSource
{
public:
    // The tab's controls in `page` (y-up, 460 × 300 points).
    explicit RegisteredApplicationTab(plat::NativeView& page);
    ~RegisteredApplicationTab() override;

    void _initialize(HmSettingsTabParent* parent) override;
    void _updateControls() override;
    void _apply() override;
    void receiveAdd(void* sender);
    void receiveEdit(void* sender);
    void receiveDelete(void* sender);
    void receiveSelectTargetFolder(void* sender);
    void openPanelDidEndForTargetFolder(long returnCode, const std::string& filename);

    long NumberOfRows() override;
    std::optional<plat::TableValue> ObjectValue(const std::string& column, long row) override;
    void tableViewSelectionDidChange();

    std::unique_ptr<HmSettingsControl> m_buttonAdd;
    std::unique_ptr<HmSettingsControl> m_buttonDelete;
    std::unique_ptr<HmSettingsControl> m_buttonEdit;
    std::unique_ptr<RegisterApplicationSettingsWindow> m_detailSettingsWindow;
    std::unique_ptr<plat::TableView> m_tableApplications;
    std::unique_ptr<plat::TextField> m_textTargetFolder;
    std::unique_ptr<HmSettingsControl> m_buttonSelectTargetFolder;
    std::vector<std::unique_ptr<HfExportParameters>> m_applications;

private:
    std::vector<std::unique_ptr<plat::Label>> m_labels;
};

// ---- colour management ----------------------------------------------------------------------------------

// The "desc" text of the profile file at `path`; empty when it is no regular file of at most 16 MiB or
// does not read as a profile. Never blocks on a pipe or a device.
std::string HmReadProfileDescription(const std::string& path);

class SelectProfileWindow : public plat::TableDataSource
{
public:
    static std::unique_ptr<SelectProfileWindow> Create();
    ~SelectProfileWindow();

    void _initialize(const std::string& profileType, const std::string& selectedProfilePath);
    const std::string& _profilePath() const { return m_selectedProfilePath; }
    void _updateControls();
    void receiveShowAllType(void* sender);
    void _filterProfiles();
    void receiveOk(void* sender);
    void close();
    long runModal();
    plat::Panel& window() { return *m_window; }

    long NumberOfRows() override;
    std::optional<plat::TableValue> ObjectValue(const std::string& column, long row) override;
    void tableViewSelectionDidChange();

    std::unique_ptr<HmSettingsControl> m_buttonOk;
    std::unique_ptr<HmSettingsControl> m_checkShowOnlyMonitorProfile;
    std::unique_ptr<plat::TextField> m_editSystemSelectedProfile;
    std::unique_ptr<plat::TableView> m_tableProfiles;
    std::unique_ptr<HmSettingsControl> m_buttonCancel;
    long m_endCode = 0;
    std::vector<HmProfileData> m_pProfiles;
    std::vector<int> m_pFilteredProfiles;
    std::string m_profileType;
    std::string m_selectedProfilePath;

private:
    SelectProfileWindow() = default;
    std::unique_ptr<plat::Panel> m_window;
    std::vector<std::unique_ptr<plat::Label>> m_labels;
};

class ColorManagementTab : public SettingsTabBase
{
public:
    explicit ColorManagementTab(plat::NativeView& page);
    ~ColorManagementTab() override;

    void _initialize(HmSettingsTabParent* parent) override;
    void _updateControls() override;
    void _apply() override;
    void receiveModify(void* sender);
    void receiveRadioMonitorProfile(void* sender);
    void receiveRadioWorkingColorSpace(void* sender);

    std::unique_ptr<HmSettingsControl> m_buttonModify;
    std::unique_ptr<plat::RadioMatrix> m_radioMonitorProfile;
    std::unique_ptr<plat::RadioMatrix> m_radioWorkingColorSpace;
    std::unique_ptr<SelectProfileWindow> m_selectProfileWindow;
    std::unique_ptr<plat::TextField> m_textMonitorProfile;
    std::string m_monitorProfilePath;

private:
    std::vector<std::unique_ptr<plat::Label>> m_labels;
};

// ---- development ------------------------------------------------------------------------------------

class DevelopmentTab : public SettingsTabBase
{
public:
    explicit DevelopmentTab(plat::NativeView& page);
    ~DevelopmentTab() override;

    void _initialize(HmSettingsTabParent* parent) override;
    void _apply() override;
    void receiveUseOldEngine(void* sender);
    void receiveUseSIMD(void* sender);
    void receiveRoughImage(void* sender);
    void receiveMemoryMode(void* sender);
    void receiveDevInitMode(void* sender);

    // Tests: what the processor offers, in place of the configuration's answer (empty: the configuration's).
    static void SetVectorUnitQueryForTesting(std::function<bool()> query);

    std::unique_ptr<HmSettingsControl> m_checkUseOldEngine;
    std::unique_ptr<HmSettingsControl> m_checkUseSIMD;
    std::unique_ptr<plat::RadioMatrix> m_radioDevInitMode;
    std::unique_ptr<plat::RadioMatrix> m_radioMemoryMode;
    std::unique_ptr<plat::RadioMatrix> m_radioRoughImage;

private:
    std::vector<std::unique_ptr<plat::Label>> m_labels;
};
