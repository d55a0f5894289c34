#pragma once

// The converter's two small modal windows: the about box, which only its OK ends, and the settings dialog
// that holds the three settings tabs with Apply and OK. Builders in code; main thread only.

#include <memory>
#include <vector>

#include "HmDocumentController.h"
#include "SettingsTabs.h"
#include "plat/DialogControls.h"
#include "plat/Panel.h"

class ApplicationController;

class AboutBoxWindowController final : public HmAboutBox
{
public:
    // Null when the window cannot be built.
    static std::shared_ptr<AboutBoxWindowController> _createWindow();
    ~AboutBoxWindowController() override;

    plat::Panel* window() override { return m_window.get(); }
    void windowDidLoad();
    void receiveOk(void* sender);

    std::unique_ptr<HmSettingsControl> m_buttonOk;

private:
    AboutBoxWindowController() = default;
    std::unique_ptr<plat::Panel> m_window;
    std::vector<std::unique_ptr<plat::Label>> m_labels;
};

class SettingsDialogController final : public HmSettingsTabParent
{
public:
    // Made and initialised; null when the window cannot be built.
    static std::unique_ptr<SettingsDialogController> _create();
    ~SettingsDialogController();

    void awakeFromNib() {}
    void _initialize();
    plat::Panel* window() override { return m_window.get(); }
    void _updateControls() override;
    void receiveApply(void* sender);
    void receiveOk(void* sender);
    void windowWillClose();
    // Runs the window modally; 1 when anything was applied, else 0.
    long runModal();
    long endCode() const { return m_endCode; }

    std::unique_ptr<HmSettingsControl> m_buttonApply;
    std::unique_ptr<HmSettingsControl> m_buttonOk;
    std::unique_ptr<ColorManagementTab> m_colorManagementTab;
    std::unique_ptr<RegisteredApplicationTab> m_registeredApplicationTab;
    std::unique_ptr<DevelopmentTab> m_developmentTab;

private:
    SettingsDialogController() = default;
    std::unique_ptr<plat::Panel> m_window;
    std::unique_ptr<plat::TabView> m_pages;
    long m_endCode = 0;
};

// The document controller's about command and the delegate's settings command show these two.
void HmInstallSettingsDialogs(ApplicationController& delegate);
