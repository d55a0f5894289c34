// The document's development-settings commands: Copy and Paste through the general pasteboard, Save and
// Load through settings files in the settings folder, Display in the parameters window. What comes from
// outside is read with the bounds of HmDevSettingsFile.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ApplicationController.h"
#include "GaPreferenceFolders.h"
#include "HfDevelopmentParameters.h"
#include "HfDocument.h"
#include "HfVersion.h"
#include "HmApplicationInterfaces.h"
#include "HmDevSettingsFile.h"
#include "HmDocument.h"
#include "ParametersViewController.h"
#include "XpPathUtil.h"
#include "plat/DialogControls.h"
#include "plat/Panel.h"
#include "plat/Pasteboard.h"

namespace
{

std::string Text(const XpStringT<char>& text)
{
    return text.GetBuffer() != nullptr ? std::string(text.GetBuffer()) : std::string();
}

// Asking for the folder makes it, parents included, so a panel never opens on a missing folder.
std::string SettingsFolder()
{
    return Text(GetMRCKXDevSettingPath());
}

// The settings file the user picks; none when the panel was cancelled.
std::optional<std::string> ChooseSettingsFile()
{
    plat::FilePanelOptions options;
    options.directory = SettingsFolder();
    options.types = {"xml"};
    options.chooseFolders = false;
    options.allowsMultiple = false;
    const std::optional<std::vector<std::string>> chosen = plat::OpenPanel::RunModal(options);
    if (!chosen || chosen->empty() || chosen->front().empty())
        return std::nullopt;
    return chosen->front();
}

void CheckCommandUI(HmDocument* document)
{
    if (HmApplicationServices* application = HmGetApplicationServices())
        application->_checkCommandUI(document);
}

} // namespace

void HmDocument::receiveEditCopy(void*)
{
    HmCopyDevSettings(m_pDocument, *plat::GeneralPasteboard());
}

void HmDocument::receiveEditPaste(void*)
{
    if (HmPasteDevSettings(m_pDocument, *plat::GeneralPasteboard()))
        CheckCommandUI(this);
}

void HmDocument::receiveEditSaveSettings(void*)
{
    plat::FilePanelOptions options;
    options.directory = SettingsFolder();
    options.fileName = HmDefaultDevSettingsName(m_pDocument ? Text(m_pDocument->GetName()) : std::string());
    const std::optional<std::string> chosen = plat::SavePanel::RunModal(options);
    if (!chosen || chosen->empty())
        return;
    // The name is taken as the user left it; a write that fails warns.
    HmSaveDevSettingsFile(m_pDocument, *chosen);
}

void HmDocument::receiveEditLoadSettings(void*)
{
    const std::optional<std::string> chosen = ChooseSettingsFile();
    if (!chosen)
        return;
    if (HmLoadDevSettingsFile(m_pDocument, *chosen))
        CheckCommandUI(this);
}

void HmDocument::receiveEditDisplaySettings(void*)
{
    const std::optional<std::string> chosen = ChooseSettingsFile();
    if (!chosen)
        return;
    // A file that cannot be read, or whose set is refused, shows a new set's defaults.
    std::unique_ptr<HfDevelopmentParameters> shown;
    if (HmReadDevSettingsFile(*chosen, shown) != HmDevSettingsResult::ok || !shown)
        shown = std::make_unique<HfDevelopmentParameters>();
    std::unique_ptr<ParametersViewController> controller = ParametersViewController::_create();
    if (!controller)
        return;
    shown->SetName(XpPathUtil::GetEllipsisDisplayPath(XpStringT<char>(chosen->c_str())));
    controller->_initialize(shown.get());
    controller->window().RunModal();
}

bool HmDocument::_performSettingsCommand(long tag, void* sender)
{
    using namespace HmCommandTag;
    switch (tag)
    {
    case editSettingsCopy:
        receiveEditCopy(sender);
        return true;
    case editSettingsPaste:
        receiveEditPaste(sender);
        return true;
    case editSettingsSave:
        receiveEditSaveSettings(sender);
        return true;
    case editSettingsLoad:
        receiveEditLoadSettings(sender);
        return true;
    case editSettingsDisplay:
        receiveEditDisplaySettings(sender);
        return true;
    default:
        return false;
    }
}

bool HmDocument::_validateSettingsCommand(int tag, bool& enabled, bool& checked)
{
    using namespace HmCommandTag;
    if (tag != editSettingsCopy && tag != editSettingsPaste && tag != editSettingsSave &&
        tag != editSettingsLoad && tag != editSettingsDisplay)
        return false;
    // Held for the call: the shown file may change under a nested event loop.
    const XpSharedPtr<HfDocument> document = m_pDocument;
    const bool raw = document && document->GetDocumentType() == hfDocumentTypeRaw;
    const bool edited = raw && document->GetVersionManager()->GetEditingVersionID() != 0;
    switch (tag)
    {
    case editSettingsPaste:
        // The offer is the pasteboard's cached answer: validation never waits on the desktop clipboard.
        enabled = edited && plat::GeneralPasteboard()->AvailableType({kHmDevSettingsPasteboardType}) ==
                                std::optional<std::string>(kHmDevSettingsPasteboardType);
        break;
    case editSettingsLoad:
        enabled = edited;
        break;
    default:
        enabled = raw;
        break;
    }
    (void)checked;
    return true;
}
