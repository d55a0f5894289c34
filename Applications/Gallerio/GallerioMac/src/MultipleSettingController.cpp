/*
 * Runs the modal settings dialog with its two tabs, one for the temporary file folder and size,
 * the other for what opens at start-up. _createWindow builds the controls, doModal fills them from
 * the stored values and blocks, and the button handlers work on the controls until OK writes both
 * tabs back. Closing the window is what ends the modal run: the close callback hands m_endCode to
 * StopModal, so a handler sets that code before it calls Close.
 */
#include "MultipleSettingController.h"

#include "GaCacheFileSetting.h"
#include "HfApplication.h"
#include "MessageDialogController.h"
#include "XpPathUtil.h"
#include "XpRegistry.h"
#include "nibs/MultipleSettingNib.h"

namespace
{

constexpr const char* kSection = "Settings";
constexpr unsigned long kOneGiB = 0x40000000UL;

// Lets RegistryPtr release a section through XpDestroyRegistry on every way out. unique_ptr does
// not call it for null, so a section that failed to open needs no special care.
struct RegistryCloser
{
    void operator()(XpRegistry* registry) const { XpDestroyRegistry(registry); }
};
using RegistryPtr = std::unique_ptr<XpRegistry, RegistryCloser>;

XpStringT<char> xp(const std::string& text)
{
    return XpStringT<char>(text.c_str());
}

// Finds the entry by its displayed title, so the size must be formatted just as it was when the
// list was filled. A size with no matching entry selects the first one.
void selectTitleOf(plat::NativeControl& popup, unsigned long bytes)
{
    const long index = popup.IndexOfTitle(GaStdString(MultipleSettingController::convertPopUpBtnTitle(bytes)));
    popup.SelectItem(index >= 0 ? index : 0);
}

} // namespace

MultipleSettingController::MultipleSettingController()
    : m_nSizeList(std::make_unique<std::vector<std::uint32_t>>())
{
}

MultipleSettingController::~MultipleSettingController() = default;

std::shared_ptr<MultipleSettingController> MultipleSettingController::_createWindow()
{
    std::shared_ptr<MultipleSettingController> controller(new MultipleSettingController);
    if (!nib_multiple_setting::Build(*controller))
    {
        return nullptr;
    }
    MultipleSettingController* self = controller.get();
    // The callback keeps a plain pointer because the controller holds the dialog; a shared pointer
    // here would make the two keep each other alive.
    controller->m_dialog->SetWillClose([self] { self->windowWillClose(); });
    return controller;
}

long MultipleSettingController::doModal()
{
    // Holds the controller for the whole modal run, even if the caller's pointer goes away
    // meanwhile.
    const auto self = shared_from_this();
    localizeCtrls();
    initialTemporaryFileTab();
    initialCollectionTab();
    m_dialog->SetHidesOnDeactivate(true);
    // Reset before the run, so closing the window without a button returns 0, the same as Cancel.
    m_endCode = 0;
    return m_dialog->RunModal();
}

void MultipleSettingController::localizeCtrls()
{
    m_dialog->SetTitle(GaText("MultipleSetting/Title"));
    m_BtnOK->Control().SetTitle(GaText("Strings/Ok"));
    m_BtnCancel->Control().SetTitle(GaText("Strings/Cancel"));
    m_TabView->SetPageTitle(0, GaText("MultipleSetting/TemporaryFile/Title"));
    m_TabView->SetPageTitle(1, GaText("MultipleSetting/Collection/Title"));
    m_Btn_Refer->Control().SetTitle(GaText("MultipleSetting/TemporaryFile/Refer"));
    m_Btn_Reset->Control().SetTitle(GaText("MultipleSetting/TemporaryFile/Reset"));
    m_static_Size_List->SetText(GaText("MultipleSetting/TemporaryFile/SizeList"));
    m_static_Creating_TemporaryFile->SetText(GaText("MultipleSetting/TemporaryFile/CreateTemporaryFile"));
    m_static_Note->SetStringValue(GaText("MultipleSetting/TemporaryFile/Note"));
    m_static_TemporaryInfo->SetStringValue(GaText("MultipleSetting/TemporaryFile/Info"));
    m_Btn_OpenLatest->Control().SetTitle(GaText("MultipleSetting/Collection/OpenLatest"));
    m_Btn_OpenEmpty->Control().SetTitle(GaText("MultipleSetting/Collection/OpenEmpty"));
    m_static_CollectonInfo->SetStringValue(GaText("MultipleSetting/Collection/Info"));
}

// Below 1 GiB the size is shown in whole mebibytes, from there on in gibibytes with one decimal:
// 0x20000000 gives 512 and 0x60000000 gives 1.5, each followed by the localised unit. Zero gives
// the text for not in use.
XpStringT<char> MultipleSettingController::convertPopUpBtnTitle(unsigned long bytes)
{
    XpStringT<char> title;
    if (bytes == 0)
    {
        return HfFindString("MultipleSetting/ComboBox/NotUse");
    }
    if (bytes < kOneGiB)
    {
        title.Format("%d%s", static_cast<int>(bytes >> 20), GaText("MultipleSetting/ComboBox/MB").c_str());
    }
    else
    {
        title.Format("%.1lf%s", static_cast<double>(bytes) / static_cast<double>(kOneGiB),
                     GaText("MultipleSetting/ComboBox/GB").c_str());
    }
    return title;
}

void MultipleSettingController::initialTemporaryFileTab()
{
    plat::NativeControl& popup = m_Popup_Size_List->Control();
    popup.RemoveAllItems();
    m_nSizeList->clear();
    for (const std::uint32_t size : EnumerationCacheFileSize)
    {
        // Filled in step with the popup, so the selected index also finds the size in bytes when
        // OK is pressed.
        m_nSizeList->push_back(size);
        popup.AddItem(GaStdString(convertPopUpBtnTitle(size)));
    }
    XpStringT<char> folder;
    unsigned long bytes = 0;
    GaCacheFileSetting::ReadValue(folder, bytes);
    selectTitleOf(popup, bytes);
    m_Text_Createing_TemporaryFile->SetStringValue(
        GaStdString(XpPathUtil::ConvertSystemPathToDisplayPath(folder)));
}

void MultipleSettingController::initialCollectionTab()
{
    RegistryPtr section(HfOpenSubRegistry(kSection));
    // A missing section or value counts as 0, which selects opening the latest. Values other than
    // 0 and 1 leave both buttons as they were built.
    const long value = section ? section->FindInt32(kStartUpOpenCollection, 0) : 0;
    if (value == 0 || value == 1)
    {
        m_Btn_OpenLatest->Control().SetState(value == 0 ? 1 : 0);
        m_Btn_OpenEmpty->Control().SetState(value == 1 ? 1 : 0);
    }
}

void MultipleSettingController::onOK()
{
    const auto self = shared_from_this();
    onOKTemporaryFileTab();
    onOKCollectionTab();
    m_endCode = 1;
    m_dialog->Close();
}

void MultipleSettingController::onCancel()
{
    m_endCode = 0;
    m_dialog->Close();
}

void MultipleSettingController::windowWillClose()
{
    m_dialog->StopModal(m_endCode);
}

void MultipleSettingController::onRefer()
{
    const auto self = shared_from_this();
    plat::FilePanelOptions options;
    options.chooseFolders = true;
    // The field holds the display form of the path, so it is converted to the system form for the
    // panel and back again for the chosen folder.
    options.directory = GaStdString(
        XpPathUtil::ConvertDisplayPathToSystemPath(xp(m_Text_Createing_TemporaryFile->StringValue())));
    const auto chosen = plat::OpenPanel::RunModal(options);
    if (chosen && !chosen->empty())
    {
        m_Text_Createing_TemporaryFile->SetStringValue(
            GaStdString(XpPathUtil::ConvertSystemPathToDisplayPath(xp(chosen->front()))));
    }
}

// Changes only the controls, after the user confirms. The defaults are not stored until OK, and
// Cancel still discards them.
void MultipleSettingController::onReset()
{
    const auto self = shared_from_this();
    if (DlgMessageHelper(static_cast<hfNotificationPromptType>(0x1003), HfFindString("Messages/TempInitialize")) !=
        xfPromptButtonOK)
    {
        return;
    }
    selectTitleOf(m_Popup_Size_List->Control(), kOneGiB);
    XpStringT<char> folder;
    GaCacheFileSetting::GetDefaultCacheFileDir(folder);
    m_Text_Createing_TemporaryFile->SetStringValue(GaStdString(XpPathUtil::ConvertSystemPathToDisplayPath(folder)));
}

bool MultipleSettingController::isChangeValue(const XpStringT<char>& folder, unsigned long size)
{
    XpStringT<char> stored;
    unsigned long storedSize = 0;
    GaCacheFileSetting::ReadValue(stored, storedSize);
    return stored.CompareNoCase(folder) != 0 || storedSize != size;
}

void MultipleSettingController::onOKTemporaryFileTab()
{
    const XpStringT<char> folder =
        XpPathUtil::ConvertDisplayPathToSystemPath(xp(m_Text_Createing_TemporaryFile->StringValue()));
    const long index = m_Popup_Size_List->Control().SelectedIndex();
    unsigned long size = 0;
    if (!m_nSizeList->empty())
    {
        // An index outside the list, such as a negative one for no selection, falls back to the
        // first size.
        size = (*m_nSizeList)[index >= 0 && static_cast<std::size_t>(index) < m_nSizeList->size()
                                  ? static_cast<std::size_t>(index)
                                  : 0];
    }
    // With folder and size unchanged there is neither a restart notice nor a write.
    if (!isChangeValue(folder, size))
    {
        return;
    }
    Message(static_cast<long>(xfPromptSeverityInformation | xfPromptButtonOK), HfFindString("Messages/RestartInfo"))
        .DoModal();
    GaCacheFileSetting::WriteValue(folder, size);
}

void MultipleSettingController::onOKCollectionTab()
{
    // Gives 1 only when the empty choice is on and the latest is off; every other combination,
    // both off included, stores 0.
    const long value =
        m_Btn_OpenLatest->Control().State() == 0 && m_Btn_OpenEmpty->Control().State() != 0 ? 1 : 0;
    RegistryPtr section(HfCreateSubRegistry(kSection));
    if (section)
    {
        section->AddInt32(kStartUpOpenCollection, value);
    }
}
