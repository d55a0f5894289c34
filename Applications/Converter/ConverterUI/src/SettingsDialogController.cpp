#include "SettingsDialogController.h"

#include "ApplicationController.h"

namespace
{

void AddLabel(std::vector<std::unique_ptr<plat::Label>>& labels, plat::NativeView& parent,
              const plat::ViewRect& frame, const std::string& text)
{
    labels.push_back(plat::Label::Create(parent, frame));
    labels.back()->SetText(text);
}

} // namespace

// ---- the about box ----------------------------------------------------------------------------------------

std::shared_ptr<AboutBoxWindowController> AboutBoxWindowController::_createWindow()
{
    std::shared_ptr<AboutBoxWindowController> controller(new AboutBoxWindowController);
    AboutBoxWindowController* self = controller.get();
    controller->m_window = plat::Panel::Create("AboutBox", {0, 0, 360, 160}, "About Mireal Converter KX");
    if (!controller->m_window)
        return nullptr;
    plat::NativeView& content = controller->m_window->ContentView();
    AddLabel(controller->m_labels, content, {20, 110, 320, 24}, "Mireal Converter KX");
    AddLabel(controller->m_labels, content, {20, 80, 320, 20},
             "Raw image converter of the Tavu Mireal Suite");
    controller->m_buttonOk =
        HmSettingsControl::Create(plat::ControlKind::pushButton, content, {250, 12, 90, 28}, "OK",
                                  [self] { self->receiveOk(nullptr); });
    controller->m_window->AddOutlet("m_buttonOk", controller->m_buttonOk->view());
    controller->m_window->SetDefaultButton(&controller->m_buttonOk->view());
    controller->windowDidLoad();
    return controller;
}

AboutBoxWindowController::~AboutBoxWindowController() = default;

void AboutBoxWindowController::windowDidLoad()
{
    // Only OK ends the run: the close box and Escape are refused.
    m_window->SetCloseGuard([] { return false; });
    m_window->SetKeyHandler([](plat::Panel::Key key) { return key == plat::Panel::Key::escape; });
}

void AboutBoxWindowController::receiveOk(void*)
{
    if (m_window->IsRunningModal())
        m_window->StopModal(plat::kModalResponseStop);
    else
        m_window->Hide();
}

// ---- the settings dialog ----------------------------------------------------------------------------------

std::unique_ptr<SettingsDialogController> SettingsDialogController::_create()
{
    std::unique_ptr<SettingsDialogController> controller(new SettingsDialogController);
    SettingsDialogController* self = controller.get();
    controller->m_window = plat::Panel::Create("SettingsDialog", {0, 0, 500, 420}, "Settings");
    if (!controller->m_window)
        return nullptr;
    plat::Panel& window = *controller->m_window;
    plat::NativeView& content = window.ContentView();
    controller->m_pages = plat::TabView::Create(content, {10, 50, 480, 360}, 3);
    plat::TabView& pages = *controller->m_pages;
    pages.SetPageTitle(0, "Applications");
    pages.SetPageTitle(1, "Colour Management");
    pages.SetPageTitle(2, "Development");
    controller->m_registeredApplicationTab = std::make_unique<RegisteredApplicationTab>(pages.Page(0));
    controller->m_colorManagementTab = std::make_unique<ColorManagementTab>(pages.Page(1));
    controller->m_developmentTab = std::make_unique<DevelopmentTab>(pages.Page(2));
    using K = plat::ControlKind;
    controller->m_buttonApply = HmSettingsControl::Create(K::pushButton, content, {290, 10, 95, 28}, "Apply",
                                                          [self] { self->receiveApply(nullptr); });
    controller->m_buttonOk = HmSettingsControl::Create(K::pushButton, content, {395, 10, 95, 28}, "OK",
                                                       [self] { self->receiveOk(nullptr); });
    window.AddOutlet("m_buttonApply", controller->m_buttonApply->view());
    window.AddOutlet("m_buttonOk", controller->m_buttonOk->view());
    window.AddOutlet("m_tabView", pages.View());
    window.SetDefaultButton(&controller->m_buttonOk->view());
    // The close box and Escape close the window; its closing ends the run with the code.
    window.SetKeyHandler(
        [self](plat::Panel::Key key)
        {
            if (key != plat::Panel::Key::escape)
                return false;
            self->m_window->Close();
            return true;
        });
    window.SetWillClose([self] { self->windowWillClose(); });
    controller->awakeFromNib();
    controller->_initialize();
    return controller;
}

SettingsDialogController::~SettingsDialogController()
{
    // The tabs call back into the controller while they go: none may find a half-gone one.
    if (m_window)
        m_window->SetWillClose(nullptr);
    m_buttonApply.reset();
    m_developmentTab.reset();
    m_colorManagementTab.reset();
    m_registeredApplicationTab.reset();
}

void SettingsDialogController::_initialize()
{
    m_endCode = 0;
    m_registeredApplicationTab->_initialize(this);
    m_colorManagementTab->_initialize(this);
    m_developmentTab->_initialize(this);
    _updateControls();
}

void SettingsDialogController::_updateControls()
{
    if (!m_buttonApply || !m_registeredApplicationTab || !m_colorManagementTab || !m_developmentTab)
        return;
    const bool modified = m_registeredApplicationTab->_isModified() || m_colorManagementTab->_isModified() ||
                          m_developmentTab->_isModified();
    m_buttonApply->control().SetEnabled(modified);
}

void SettingsDialogController::receiveApply(void*)
{
    m_registeredApplicationTab->_apply();
    m_colorManagementTab->_apply();
    m_developmentTab->_apply();
    m_endCode = 1;
    _updateControls();
}

void SettingsDialogController::receiveOk(void* sender)
{
    receiveApply(sender);
    m_window->Close();
}

void SettingsDialogController::windowWillClose()
{
    if (m_window->IsRunningModal())
        m_window->StopModal(m_endCode);
}

long SettingsDialogController::runModal()
{
    const long code = m_window->RunModal();
    // A run the toolkit ended by itself (a test's time limit) applied nothing of its own.
    return code == 1 ? 1 : 0;
}

void HmInstallSettingsDialogs(ApplicationController& delegate)
{
    HmSetAboutBoxFactory([]() -> std::shared_ptr<HmAboutBox>
                         { return AboutBoxWindowController::_createWindow(); });
    delegate.setSettingsDialogRunner(
        []() -> long
        {
            std::unique_ptr<SettingsDialogController> dialog = SettingsDialogController::_create();
            return dialog ? dialog->runModal() : 0;
        });
}
