#include "SettingsTabs.h"

#include <sys/stat.h>

#include <cstring>

#include "HfApplication.h"
#include "HfConfiguration.h"
#include "HfDocumentController.h"
#include "XpIccProfile.h"
#include "XpPathUtil.h"
#include "plat/Workspace.h"

namespace
{

std::string S(const XpStringT<char>& text)
{
    return text.GetBuffer() != nullptr ? std::string(text.GetBuffer()) : std::string();
}

std::string Text(const char* key)
{
    return S(HfFindString(key));
}

HfConfiguration* Configuration()
{
    HfApplication* application = HfGetApplication();
    return application != nullptr ? application->GetConfiguration() : nullptr;
}

void AddLabel(std::vector<std::unique_ptr<plat::Label>>& labels, plat::NativeView& parent,
              const plat::ViewRect& frame, const std::string& text)
{
    labels.push_back(plat::Label::Create(parent, frame));
    labels.back()->SetText(text);
}

std::unique_ptr<plat::RadioMatrix> Radios(plat::NativeView& parent, const plat::ViewRect& frame,
                                          const std::vector<std::string>& titles, bool inRow,
                                          std::function<void()> action)
{
    const long count = static_cast<long>(titles.size());
    auto matrix = plat::RadioMatrix::Create(parent, frame, inRow ? 1 : count, inRow ? count : 1);
    for (long i = 0; i < count; ++i)
    {
        matrix->SetCellTitle(inRow ? 0 : i, inRow ? i : 0, titles[static_cast<size_t>(i)]);
    }
    matrix->SetAction(std::move(action));
    return matrix;
}

// A modal window's panel: Escape and the close box cancel through the window's own close.
std::unique_ptr<plat::Panel> ModalWindow(const std::string& builder, const plat::ViewRect& frame,
                                         const std::string& title, std::function<void()> close)
{
    std::unique_ptr<plat::Panel> panel = plat::Panel::Create(builder, frame, title);
    panel->SetCloseGuard(
        [close]
        {
            close();
            return false;
        });
    panel->SetKeyHandler(
        [close](plat::Panel::Key key)
        {
            if (key != plat::Panel::Key::escape)
                return false;
            close();
            return true;
        });
    return panel;
}

// What the browse panel may hand in as an application: an executable file or a desktop entry.
bool IsApplication(const std::string& path)
{
    struct stat info
    {
    };
    if (stat(path.c_str(), &info) != 0)
        return false;
    const bool desktopEntry = path.size() > 8 && path.compare(path.size() - 8, 8, ".desktop") == 0;
    return S_ISREG(info.st_mode) && (desktopEntry || (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0);
}

bool Exists(const std::string& path)
{
    struct stat info
    {
    };
    return !path.empty() && stat(path.c_str(), &info) == 0;
}

constexpr long long kProfileSizeLimit = 16LL * 1024 * 1024;

// Stat never blocks on a pipe; the read that follows opens without waiting and takes regular files only.
bool IsReadableProfileFile(const std::string& path)
{
    struct stat info
    {
    };
    return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           info.st_size <= kProfileSizeLimit;
}

} // namespace

// ---- controls -------------------------------------------------------------------------------------------

std::unique_ptr<HmSettingsControl> HmSettingsControl::Create(plat::ControlKind kind, plat::NativeView& parent,
                                                             const plat::ViewRect& frame,
                                                             const std::string& title,
                                                             std::function<void()> action)
{
    std::unique_ptr<HmSettingsControl> control(new HmSettingsControl);
    control->m_view = plat::NativeControl::CreateView(kind, &parent, nullptr, frame);
    control->m_control = plat::NativeControl::Over(*control->m_view);
    control->m_action = std::move(action);
    if (!title.empty())
        control->m_control->SetTitle(title);
    control->m_control->SetTarget(control.get());
    return control;
}

HmSettingsControl::~HmSettingsControl()
{
    if (m_control)
        m_control->SetTarget(nullptr);
}

bool HmSettingsControl::Perform(const char* selector)
{
    if (std::strcmp(selector, plat::kSelectorAction) != 0)
        return false;
    if (m_control->Kind() == plat::ControlKind::checkBox)
        m_control->SetState(m_control->State() != 0 ? 0 : 1);
    if (m_action)
    {
        const auto action = m_action;
        action();
    }
    return true;
}

void HmSettingsControl::click()
{
    if (m_control->IsEnabled())
        Perform(plat::kSelectorAction);
}

// ---- the base -------------------------------------------------------------------------------------------

void SettingsTabBase::_initialize(HmSettingsTabParent* parent)
{
    m_parent = parent;
    m_modified = false;
}

void SettingsTabBase::_apply()
{
    _setModified(false);
}

void SettingsTabBase::_setModified(bool modified)
{
    m_modified = modified;
    if (m_parent != nullptr)
        m_parent->_updateControls();
}

// ---- the registered application's details --------------------------------------------------------------

std::string HmCutToUtf16Units(const std::string& text, long limit)
{
    long units = 0;
    size_t i = 0;
    while (i < text.size())
    {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        const long width = length == 4 ? 2 : 1; // beyond the basic plane: a surrogate pair
        if (units + width > limit)
            break;
        units += width;
        i += length;
    }
    return text.substr(0, std::min(i, text.size()));
}

std::unique_ptr<RegisterApplicationSettingsWindow> RegisterApplicationSettingsWindow::Create()
{
    std::unique_ptr<RegisterApplicationSettingsWindow> w(new RegisterApplicationSettingsWindow);
    RegisterApplicationSettingsWindow* self = w.get();
    w->m_window = ModalWindow("RegisterApplicationSettingsWindow", {0, 0, 420, 230}, "Registered Application",
                              [self] { self->close(); });
    plat::NativeView& content = w->m_window->ContentView();
    using K = plat::ControlKind;
    AddLabel(w->m_labels, content, {20, 190, 90, 20}, "Name:");
    w->m_textName = plat::TextField::Create(content, {110, 188, 290, 24}, true);
    w->m_textName->SetChangeDelegate([self] { self->controlTextDidChange(self->m_textName.get()); });
    AddLabel(w->m_labels, content, {20, 155, 90, 20}, "Application:");
    w->m_textPath = plat::TextField::Create(content, {110, 153, 195, 24}, false);
    w->m_buttonBrowse = HmSettingsControl::Create(K::pushButton, content, {310, 150, 90, 28}, "Browse...",
                                                  [self] { self->receiveBrowse(nullptr); });
    AddLabel(w->m_labels, content, {20, 120, 90, 20}, "File type:");
    w->m_popupType = HmSettingsControl::Create(K::popUpButton, content, {110, 117, 150, 26}, "",
                                               [self] { self->receivePopupType(nullptr); });
    w->m_radioBitCount = Radios(content, {270, 117, 130, 24}, {"8 bits", "16 bits"}, true, nullptr);
    AddLabel(w->m_labels, content, {20, 85, 90, 20}, "Quality:");
    w->m_popupQuality = HmSettingsControl::Create(K::popUpButton, content, {110, 82, 150, 26}, "", nullptr);
    AddLabel(w->m_labels, content, {20, 50, 90, 20}, "Colour space:");
    w->m_popupColorSpace =
        HmSettingsControl::Create(K::popUpButton, content, {110, 47, 200, 26}, "", nullptr);
    w->m_buttonCancel = HmSettingsControl::Create(K::pushButton, content, {220, 10, 90, 28}, "Cancel",
                                                  [self] { self->close(); });
    w->m_buttonOk = HmSettingsControl::Create(K::pushButton, content, {310, 10, 90, 28}, "OK",
                                              [self] { self->receiveOk(nullptr); });
    for (auto [name, view] :
         {std::pair{"m_buttonOk", &w->m_buttonOk->view()},
          std::pair{"m_buttonCancel", &w->m_buttonCancel->view()},
          std::pair{"m_buttonBrowse", &w->m_buttonBrowse->view()},
          std::pair{"m_textName", &w->m_textName->View()}, std::pair{"m_textPath", &w->m_textPath->View()},
          std::pair{"m_popupType", &w->m_popupType->view()},
          std::pair{"m_popupQuality", &w->m_popupQuality->view()},
          std::pair{"m_popupColorSpace", &w->m_popupColorSpace->view()},
          std::pair{"m_radioBitCount", &w->m_radioBitCount->View()}})
        w->m_window->AddOutlet(name, *view);
    // awakeFromNib
    w->m_window->SetDefaultButton(&w->m_buttonOk->view());
    return w;
}

RegisterApplicationSettingsWindow::~RegisterApplicationSettingsWindow() = default;

void RegisterApplicationSettingsWindow::_initialize(const HfExportParameters& params)
{
    m_endCode = 0;
    m_pParams = std::make_unique<HfExportParameters>(params);
    m_textName->SetStringValue(S(params.GetName()));
    const std::string path = S(params.GetPath());
    m_textPath->SetStringValue(Exists(path) ? S(XpPathUtil::ConvertSystemPathToDisplayPath(path.c_str()))
                                            : "");
    plat::NativeControl& type = m_popupType->control();
    type.RemoveAllItems();
    type.AddItem(Text("Strings/FileFilter/Jpeg/Type"));
    type.AddItem(Text("Strings/FileFilter/Tiff/Type"));
    type.SelectItem(params.GetType() == hfDocumentTypeJPEG ? 0 : 1);
    plat::NativeControl& quality = m_popupQuality->control();
    quality.RemoveAllItems();
    for (const char* key : {"Strings/Quality/LowName", "Strings/Quality/MiddleName",
                            "Strings/Quality/HighName", "Strings/Quality/MaxName"})
        quality.AddItem(Text(key));
    quality.SelectItem(static_cast<long>(params.GetQuality()));
    plat::NativeControl& space = m_popupColorSpace->control();
    space.RemoveAllItems();
    for (long tag = 1; tag <= 3; ++tag)
    {
        space.AddItem(S(HfFindColorSpaceString(static_cast<hfColorSpace>(tag))));
        space.SetItemTag(tag - 1, tag);
    }
    space.SelectItem(space.IndexOfTag(static_cast<long>(params.GetColorSpace())));
    m_radioBitCount->SelectCell(0, params.GetBitCount() == 8 ? 0 : 1);
    _updateControls();
}

void RegisterApplicationSettingsWindow::_updateControls()
{
    const bool jpeg = m_popupType->control().SelectedIndex() == 0;
    m_radioBitCount->View().SetEnabled(!jpeg);
    m_popupQuality->control().SetEnabled(jpeg);
    m_buttonOk->control().SetEnabled(!m_textName->StringValue().empty() &&
                                     !m_textPath->StringValue().empty());
}

void RegisterApplicationSettingsWindow::receivePopupType(void* /*sender*/)
{
    _updateControls();
}

void RegisterApplicationSettingsWindow::controlTextDidChange(void* sender)
{
    if (sender == m_textName.get() && !m_cutting)
    {
        const std::string text = m_textName->StringValue();
        const std::string cut = HmCutToUtf16Units(text, kNameLimit);
        if (cut.size() != text.size())
        {
            m_cutting = true;
            m_textName->SetStringValue(cut);
            m_cutting = false;
        }
    }
    _updateControls();
}

void RegisterApplicationSettingsWindow::receiveBrowse(void* /*sender*/)
{
    plat::FilePanelOptions options;
    options.sheetParent = m_window.get();
    // Applications here are executables and desktop entries, which no extension list names.
    const std::optional<std::vector<std::string>> chosen = plat::OpenPanel::RunModal(options);
    const bool ok = chosen && !chosen->empty() && IsApplication(chosen->front());
    _openPanelDidEndForApplicationPath(ok ? 1 : 0, ok ? chosen->front() : std::string());
}

void RegisterApplicationSettingsWindow::_openPanelDidEndForApplicationPath(long returnCode,
                                                                           const std::string& path)
{
    if (returnCode != 0)
    {
        m_textPath->SetStringValue(S(XpPathUtil::ConvertSystemPathToDisplayPath(path.c_str())));
        if (m_textName->StringValue().empty())
        {
            std::string name = path.substr(path.find_last_of('/') + 1);
            const size_t dot = name.find_last_of('.');
            if (dot != std::string::npos && dot > 0)
                name.erase(dot);
            m_textName->SetStringValue(HmCutToUtf16Units(name, kNameLimit));
        }
    }
    _updateControls();
}

void RegisterApplicationSettingsWindow::receiveOk(void* /*sender*/)
{
    m_pParams->SetName(m_textName->StringValue().c_str());
    m_pParams->SetPath(XpPathUtil::ConvertDisplayPathToSystemPath(m_textPath->StringValue().c_str()));
    m_pParams->SetType(m_popupType->control().SelectedIndex() == 0 ? hfDocumentTypeJPEG : hfDocumentTypeTIFF);
    m_pParams->SetBitCount(m_radioBitCount->SelectedColumn() == 0 ? 8 : 16);
    plat::NativeControl& space = m_popupColorSpace->control();
    m_pParams->SetColorSpace(static_cast<hfColorSpace>(space.ItemTag(space.SelectedIndex())));
    m_pParams->SetQuality(static_cast<hfQuality>(m_popupQuality->control().SelectedIndex()));
    m_endCode = 1;
    close();
}

void RegisterApplicationSettingsWindow::close()
{
    // The run ends with the window's own code, never the close box's.
    if (m_window->IsRunningModal())
        m_window->StopModal(m_endCode);
    else
        m_window->Hide();
}

long RegisterApplicationSettingsWindow::runModal()
{
    return m_window->RunModal();
}

// ---- the registered-application tab ---------------------------------------------------------------------

RegisteredApplicationTab::RegisteredApplicationTab(plat::NativeView& page)
{
    using K = plat::ControlKind;
    m_tableApplications = plat::TableView::Create(page, {20, 90, 300, 190});
    m_tableApplications->AddColumn("Icon", 40);
    m_tableApplications->AddColumn("Name", 256);
    m_tableApplications->SetRowHeight(34);
    m_tableApplications->SetTextCellsWrap(true);
    m_buttonAdd = HmSettingsControl::Create(K::pushButton, page, {340, 250, 100, 28}, "Add...",
                                            [this] { receiveAdd(nullptr); });
    m_buttonEdit = HmSettingsControl::Create(K::pushButton, page, {340, 215, 100, 28}, "Edit...",
                                             [this] { receiveEdit(nullptr); });
    m_buttonDelete = HmSettingsControl::Create(K::pushButton, page, {340, 180, 100, 28}, "Delete",
                                               [this] { receiveDelete(nullptr); });
    AddLabel(m_labels, page, {20, 55, 300, 20}, "Folder for the files handed over:");
    m_textTargetFolder = plat::TextField::Create(page, {20, 25, 300, 24}, true);
    m_buttonSelectTargetFolder = HmSettingsControl::Create(
        K::pushButton, page, {340, 23, 100, 28}, "Choose...", [this] { receiveSelectTargetFolder(nullptr); });
    m_detailSettingsWindow = RegisterApplicationSettingsWindow::Create();
}

RegisteredApplicationTab::~RegisteredApplicationTab()
{
    m_tableApplications->SetDataSource(nullptr);
}

void RegisteredApplicationTab::_initialize(HmSettingsTabParent* parent)
{
    SettingsTabBase::_initialize(parent);
    m_applications.clear();
    HfConfiguration* configuration = Configuration();
    if (configuration != nullptr)
    {
        m_textTargetFolder->SetStringValue(S(configuration->GetExportDirPath()));
        for (long i = 0; i < configuration->GetRegisteredApplicationCount(); ++i)
            m_applications.push_back(
                std::make_unique<HfExportParameters>(configuration->GetRegisteredApplication(i)));
    }
    m_tableApplications->SetDataSource(this);
    m_tableApplications->SetSelectionDelegate([this] { tableViewSelectionDidChange(); });
    m_tableApplications->SetDoubleAction([this] { receiveEdit(m_tableApplications.get()); });
    _updateControls();
}

void RegisteredApplicationTab::_updateControls()
{
    const long selected = m_tableApplications->SelectedRow();
    m_tableApplications->ReloadData();
    // A reload drops the selection; the same row stays chosen.
    if (selected >= 0 && selected < NumberOfRows())
        m_tableApplications->SelectRow(selected);
    m_buttonAdd->control().SetEnabled(m_applications.size() < 3);
    const bool chosen = m_tableApplications->SelectedRow() >= 0;
    m_buttonEdit->control().SetEnabled(chosen);
    m_buttonDelete->control().SetEnabled(chosen);
}

void RegisteredApplicationTab::receiveAdd(void* /*sender*/)
{
    m_detailSettingsWindow->_initialize(HfExportParameters());
    if (m_detailSettingsWindow->runModal() != 0)
    {
        m_applications.push_back(
            std::make_unique<HfExportParameters>(*m_detailSettingsWindow->_exportParameters()));
        _updateControls();
        _setModified(true);
    }
}

void RegisteredApplicationTab::receiveEdit(void* /*sender*/)
{
    const long row = m_tableApplications->SelectedRow();
    if (row < 0 || row >= NumberOfRows())
        return;
    m_detailSettingsWindow->_initialize(*m_applications[static_cast<size_t>(row)]);
    if (m_detailSettingsWindow->runModal() != 0)
    {
        *m_applications[static_cast<size_t>(row)] = *m_detailSettingsWindow->_exportParameters();
        _updateControls();
        _setModified(true);
    }
}

void RegisteredApplicationTab::receiveDelete(void* /*sender*/)
{
    const long row = m_tableApplications->SelectedRow();
    if (row < 0 || row >= NumberOfRows())
        return;
    m_applications.erase(m_applications.begin() + row);
    m_tableApplications->SelectRow(-1);
    _updateControls();
    _setModified(true);
}

void RegisteredApplicationTab::receiveSelectTargetFolder(void* /*sender*/)
{
    plat::FilePanelOptions options;
    options.chooseFolders = true;
    options.sheetParent = m_parent != nullptr ? m_parent->window() : nullptr;
    const std::optional<std::vector<std::string>> chosen = plat::OpenPanel::RunModal(options);
    const bool ok = chosen && !chosen->empty();
    openPanelDidEndForTargetFolder(ok ? 1 : 0, ok ? chosen->front() : std::string());
}

void RegisteredApplicationTab::openPanelDidEndForTargetFolder(long returnCode, const std::string& filename)
{
    if (returnCode != 0)
    {
        _setModified(true);
        m_textTargetFolder->SetStringValue(filename);
    }
}

void RegisteredApplicationTab::_apply()
{
    HfConfiguration* configuration = Configuration();
    if (!m_modified || configuration == nullptr)
        return;
    configuration->RemoveAllRegisteredApplications();
    configuration->SetExportDirPath(m_textTargetFolder->StringValue().c_str());
    for (const std::unique_ptr<HfExportParameters>& entry : m_applications)
        configuration->AddRegisteredApplication(*entry);
    _setModified(false);
}

long RegisteredApplicationTab::NumberOfRows()
{
    return static_cast<long>(m_applications.size());
}

std::optional<plat::TableValue> RegisteredApplicationTab::ObjectValue(const std::string& column, long row)
{
    if (row < 0 || row >= NumberOfRows())
        return std::nullopt;
    const HfExportParameters& entry = *m_applications[static_cast<size_t>(row)];
    if (column == "Icon")
        return plat::TableValue(plat::Workspace::IconForFile(S(entry.GetPath())));
    if (column == "Name")
        return plat::TableValue(S(entry.GetName()));
    return std::nullopt;
}

void RegisteredApplicationTab::tableViewSelectionDidChange()
{
    const bool chosen = m_tableApplications->SelectedRow() >= 0;
    m_buttonEdit->control().SetEnabled(chosen);
    m_buttonDelete->control().SetEnabled(chosen);
}

// ---- the profile chooser ----------------------------------------------------------------------------------

std::string HmReadProfileDescription(const std::string& path)
{
    std::vector<HmProfileData> rows;
    if (!IsReadableProfileFile(path) || !HmProfileData::AppendFromFile(path.c_str(), rows))
        return std::string();
    return S(rows.front().m_name);
}

std::unique_ptr<SelectProfileWindow> SelectProfileWindow::Create()
{
    std::unique_ptr<SelectProfileWindow> w(new SelectProfileWindow);
    SelectProfileWindow* self = w.get();
    w->m_window =
        ModalWindow("SelectProfileWindow", {0, 0, 480, 360}, "Monitor Profile", [self] { self->close(); });
    plat::NativeView& content = w->m_window->ContentView();
    using K = plat::ControlKind;
    AddLabel(w->m_labels, content, {20, 320, 120, 20}, "System profile:");
    w->m_editSystemSelectedProfile = plat::TextField::Create(content, {140, 318, 320, 24}, false);
    w->m_tableProfiles = plat::TableView::Create(content, {20, 90, 440, 220});
    w->m_tableProfiles->AddColumn("Name", 290);
    w->m_tableProfiles->AddColumn("Type", 70);
    w->m_tableProfiles->AddColumn("Maker", 70);
    w->m_tableProfiles->SetColumnTitle("Name", "Name");
    w->m_tableProfiles->SetColumnTitle("Type", "Class");
    w->m_tableProfiles->SetColumnTitle("Maker", "Maker");
    w->m_tableProfiles->SetDataSource(self);
    w->m_tableProfiles->SetSelectionDelegate([self] { self->tableViewSelectionDidChange(); });
    w->m_checkShowOnlyMonitorProfile =
        HmSettingsControl::Create(K::checkBox, content, {20, 55, 300, 24}, "Show only display profiles",
                                  [self] { self->receiveShowAllType(nullptr); });
    w->m_buttonCancel = HmSettingsControl::Create(K::pushButton, content, {280, 12, 90, 28}, "Cancel",
                                                  [self] { self->close(); });
    w->m_buttonOk = HmSettingsControl::Create(K::pushButton, content, {370, 12, 90, 28}, "OK",
                                              [self] { self->receiveOk(nullptr); });
    for (auto [name, view] :
         {std::pair{"m_buttonOk", &w->m_buttonOk->view()},
          std::pair{"m_buttonCancel", &w->m_buttonCancel->view()},
          std::pair{"m_checkShowOnlyMonitorProfile", &w->m_checkShowOnlyMonitorProfile->view()},
          std::pair{"m_editSystemSelectedProfile", &w->m_editSystemSelectedProfile->View()},
          std::pair{"m_tableProfiles", &w->m_tableProfiles->View()}})
        w->m_window->AddOutlet(name, *view);
    return w;
}

SelectProfileWindow::~SelectProfileWindow()
{
    m_tableProfiles->SetDataSource(nullptr);
}

void SelectProfileWindow::_initialize(const std::string& profileType, const std::string& selectedProfilePath)
{
    m_profileType = profileType;
    m_endCode = 0;
    m_selectedProfilePath = selectedProfilePath;
    const std::string system = S(icc_profile::get_OS_setting_monitor_profile().first);
    if (!system.empty())
        m_editSystemSelectedProfile->SetStringValue(system);
    m_pProfiles.clear();
    m_pFilteredProfiles.clear();
    std::vector<XpStringT<char>> paths;
    if (icc_profile::get_registered_icc_profiles(paths) == 0)
    {
        for (const XpStringT<char>& path : paths)
        {
            if (IsReadableProfileFile(S(path)))
                HmProfileData::AppendFromFile(path, m_pProfiles);
        }
    }
    m_checkShowOnlyMonitorProfile->control().SetState(1);
    m_tableProfiles->SetDoubleAction([this] { receiveOk(m_tableProfiles.get()); });
    _filterProfiles();
    _updateControls();
}

void SelectProfileWindow::_updateControls()
{
    m_buttonOk->control().SetEnabled(m_tableProfiles->SelectedRow() >= 0);
}

void SelectProfileWindow::receiveShowAllType(void* /*sender*/)
{
    _filterProfiles();
    _updateControls();
}

void SelectProfileWindow::_filterProfiles()
{
    m_pFilteredProfiles.clear();
    const bool onlyType = m_checkShowOnlyMonitorProfile->control().State() != 0;
    for (size_t i = 0; i < m_pProfiles.size(); ++i)
    {
        if (!onlyType || m_profileType.empty() || S(m_pProfiles[i].m_type) == m_profileType)
            m_pFilteredProfiles.push_back(static_cast<int>(i));
    }
    m_tableProfiles->ReloadData();
}

void SelectProfileWindow::receiveOk(void* /*sender*/)
{
    m_endCode = 1;
    close();
}

void SelectProfileWindow::close()
{
    if (m_window->IsRunningModal())
        m_window->StopModal(m_endCode);
    else
        m_window->Hide();
}

long SelectProfileWindow::runModal()
{
    return m_window->RunModal();
}

long SelectProfileWindow::NumberOfRows()
{
    return static_cast<long>(m_pFilteredProfiles.size());
}

std::optional<plat::TableValue> SelectProfileWindow::ObjectValue(const std::string& column, long row)
{
    if (row < 0 || row >= NumberOfRows())
        return std::nullopt;
    const HmProfileData& record =
        m_pProfiles[static_cast<size_t>(m_pFilteredProfiles[static_cast<size_t>(row)])];
    if (column == "Name")
        return plat::TableValue(S(record.m_name));
    if (column == "Type")
        return plat::TableValue(S(record.m_type));
    if (column == "Maker")
        return plat::TableValue(S(record.m_maker));
    return std::nullopt;
}

void SelectProfileWindow::tableViewSelectionDidChange()
{
    const long row = m_tableProfiles->SelectedRow();
    if (row >= 0 && row < NumberOfRows())
        m_selectedProfilePath =
            S(m_pProfiles[static_cast<size_t>(m_pFilteredProfiles[static_cast<size_t>(row)])].m_path);
    _updateControls();
}

// ---- the colour-management tab ----------------------------------------------------------------------------

namespace
{
// Working colour-space rows and the values stored for them.
constexpr hfColorSpace kWorkingSpaceOfRow[] = {hfColorSpaceSRGB, hfColorSpaceAdobeRGB,
                                               hfColorSpaceWideGamutRGBD50, static_cast<hfColorSpace>(0)};
} // namespace

ColorManagementTab::ColorManagementTab(plat::NativeView& page)
{
    AddLabel(m_labels, page, {20, 270, 300, 20}, "Monitor profile");
    m_radioMonitorProfile =
        Radios(page, {20, 210, 300, 50}, {"The system's display profile", "A profile file:"}, false,
               [this] { receiveRadioMonitorProfile(nullptr); });
    m_textMonitorProfile = plat::TextField::Create(page, {40, 180, 300, 24}, false);
    m_buttonModify = HmSettingsControl::Create(plat::ControlKind::pushButton, page, {350, 178, 90, 28},
                                               "Modify...", [this] { receiveModify(nullptr); });
    AddLabel(m_labels, page, {20, 140, 300, 20}, "Working colour space");
    m_radioWorkingColorSpace = Radios(page, {20, 30, 300, 100},
                                      {"sRGB", "Adobe RGB", "Wide Gamut RGB", "The image's own colour space"},
                                      false, [this] { receiveRadioWorkingColorSpace(nullptr); });
    m_radioWorkingColorSpace->SelectCell(0, 0);
    m_selectProfileWindow = SelectProfileWindow::Create();
}

ColorManagementTab::~ColorManagementTab() = default;

void ColorManagementTab::_initialize(HmSettingsTabParent* parent)
{
    SettingsTabBase::_initialize(parent);
    if (HfConfiguration* configuration = Configuration())
    {
        const long space = static_cast<long>(configuration->GetDefaultWorkingColorSpace());
        for (long row = 0; row < 4; ++row)
        {
            if (static_cast<long>(kWorkingSpaceOfRow[row]) == space)
                m_radioWorkingColorSpace->SelectCell(row, 0);
        }
        m_radioMonitorProfile->SelectCell(configuration->IsUsedMonitorProfile() ? 1 : 0, 0);
        m_monitorProfilePath = S(configuration->GetMonitorProfilePath());
    }
    _updateControls();
}

void ColorManagementTab::_updateControls()
{
    const bool file = m_radioMonitorProfile->SelectedRow() == 1;
    m_textMonitorProfile->View().SetEnabled(file);
    m_buttonModify->control().SetEnabled(file);
    m_textMonitorProfile->SetStringValue(HmReadProfileDescription(m_monitorProfilePath));
}

void ColorManagementTab::receiveModify(void* /*sender*/)
{
    m_selectProfileWindow->_initialize("mntr", m_monitorProfilePath);
    if (m_selectProfileWindow->runModal() != 0)
    {
        m_monitorProfilePath = m_selectProfileWindow->_profilePath();
        _updateControls();
        _setModified(true);
    }
}

void ColorManagementTab::receiveRadioMonitorProfile(void* /*sender*/)
{
    _updateControls();
    _setModified(true);
}

void ColorManagementTab::receiveRadioWorkingColorSpace(void* /*sender*/)
{
    _setModified(true);
}

void ColorManagementTab::_apply()
{
    HfConfiguration* configuration = Configuration();
    if (!m_modified || configuration == nullptr)
        return;
    if (HfDocumentController* controller = HfGetDocumentController())
        controller->SetMonitorProfileSettings(m_radioMonitorProfile->SelectedRow() == 1,
                                              m_monitorProfilePath.c_str());
    const long row = m_radioWorkingColorSpace->SelectedRow();
    if (row >= 0 && row < 4)
        configuration->SetDefaultWorkingColorSpace(kWorkingSpaceOfRow[row]);
    _setModified(false);
}

// ---- the development tab
// ------------------------------------------------------------------------------------

namespace
{
std::function<bool()>& VectorUnitQuery()
{
    static std::function<bool()> query;
    return query;
}
} // namespace

void DevelopmentTab::SetVectorUnitQueryForTesting(std::function<bool()> query)
{
    VectorUnitQuery() = std::move(query);
}

DevelopmentTab::DevelopmentTab(plat::NativeView& page)
{
    m_radioDevInitMode =
        Radios(page, {20, 230, 420, 50},
               {"Raw images open in the memory-saving view", "Raw images open in the full view"}, false,
               [this] { receiveDevInitMode(nullptr); });
    m_radioMemoryMode = Radios(page, {20, 170, 420, 50}, {"No memory cache", "Memory cache"}, false,
                               [this] { receiveMemoryMode(nullptr); });
    m_radioRoughImage =
        Radios(page, {20, 110, 420, 50}, {"Show a rough image before the development", "Show no rough image"},
               false, [this] { receiveRoughImage(nullptr); });
    m_checkUseOldEngine = HmSettingsControl::Create(plat::ControlKind::checkBox, page, {20, 70, 420, 24},
                                                    "Use the previous development engine",
                                                    [this] { receiveUseOldEngine(nullptr); });
    m_checkUseSIMD =
        HmSettingsControl::Create(plat::ControlKind::checkBox, page, {20, 40, 420, 24},
                                  "Use the processor's vector unit", [this] { receiveUseSIMD(nullptr); });
}

DevelopmentTab::~DevelopmentTab() = default;

void DevelopmentTab::_initialize(HmSettingsTabParent* parent)
{
    SettingsTabBase::_initialize(parent);
    HfConfiguration* configuration = Configuration();
    if (configuration == nullptr)
        return;
    const bool canUse = VectorUnitQuery() ? VectorUnitQuery()() : configuration->CanUseSIMD();
    m_checkUseSIMD->control().SetEnabled(canUse);
    m_checkUseSIMD->control().SetState(configuration->IsUsedSIMD() ? 1 : 0);
    m_checkUseOldEngine->control().SetState(configuration->IsUsedOldEngine() ? 1 : 0);
    m_radioRoughImage->SelectCell(configuration->IsUsePreDevelopmentDisplay() ? 0 : 1, 0);
    m_radioMemoryMode->SelectCell(configuration->IsUseMemoryCache() ? 1 : 0, 0);
    m_radioDevInitMode->SelectCell((configuration->GetGlobalMabikiMode() & 1) ^ 1, 0);
    _updateControls();
}

void DevelopmentTab::_apply()
{
    HfConfiguration* configuration = Configuration();
    if (!m_modified || configuration == nullptr)
        return;
    configuration->UseSIMD(m_checkUseSIMD->control().State() == 1);
    configuration->UseOldEngine(m_checkUseOldEngine->control().State() == 1);
    configuration->UsePreDevelopmentDisplay(m_radioRoughImage->SelectedRow() == 0);
    configuration->UseMemoryCache(m_radioMemoryMode->SelectedRow() != 0);
    configuration->SetGlobalMabikiMode(m_radioDevInitMode->SelectedRow() == 0 ? 1 : 0);
    _setModified(false);
}

void DevelopmentTab::receiveUseOldEngine(void* /*sender*/)
{
    _setModified(true);
}

void DevelopmentTab::receiveUseSIMD(void* /*sender*/)
{
    _setModified(true);
}

void DevelopmentTab::receiveRoughImage(void* /*sender*/)
{
    _setModified(true);
}

void DevelopmentTab::receiveMemoryMode(void* /*sender*/)
{
    _setModified(true);
}

void DevelopmentTab::receiveDevInitMode(void* /*sender*/)
{
    _setModified(true);
}
