/*
 * Runs the modal index print dialog: grid counts, paper, printer, colour management and the items
 * drawn with each image. The order is _createWindow, _initialize, then doModal, which blocks until
 * the dialog is closed. Handlers pass each choice to the preview view, and most then call CanPrint
 * to set the Print button. The preview is also what gets printed, so its settings decide the
 * output. Closing the window stores the settings that _initialize reads back.
 */
#include "IndexPrintDialogController.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "DisplayItemDialog.h"
#include "GfConfiguration.h"
#include "HfApplication.h"
#include "HfNotificationCodes.h"
#include "WorkspaceManager.h"
#include "XpRegistry.h"
#include "nibs/IndexPrintNib.h"

namespace
{

const char kSection[] = "IndexPrint";
const char kColorManagement[] = "ColorManagement";
const char kImagesAcross[] = "ImagesAcross";
const char kImagesDown[] = "ImagesDown";
constexpr long kDefaultCount = 3;
constexpr long kMaxCount = 6;

// Lets a unique_ptr close the registry section at the end of its scope; a null section is never
// passed to it.
struct RegistryCloser
{
    void operator()(XpRegistry* registry) const { XpDestroyRegistry(registry); }
};
using Registry = std::unique_ptr<XpRegistry, RegistryCloser>;

long StoredCount(const XpRegistry& section, const char* name)
{
    const long count = section.FindInt32(name, kDefaultCount);
    // A value out of range falls back to the default rather than to the nearest limit: 6 stays 6,
    // but 0 and 7 both become 3.
    return count >= 1 && count <= kMaxCount ? count : kDefaultCount;
}

// These titles are also the pop-ups' data: _initialize finds items by them and selectCount turns
// them back into numbers, so they must stay plain decimal digits.
std::string CountTitle(long count)
{
    char title[24];
    std::snprintf(title, sizeof title, "%ld", count);
    return title;
}

XpSharedPtr<GfConfiguration> Configuration()
{
    const XpSharedPtr<WorkspaceManager> manager = WorkspaceManager::GetInstance();
    // Without a workspace manager this is null, which callers must check.
    return manager ? manager->getConfiguration() : XpSharedPtr<GfConfiguration>();
}

} // namespace

IndexPrintDialogController::IndexPrintDialogController() = default;

IndexPrintDialogController::~IndexPrintDialogController()
{
    // The host's drawing reaches the preview through this controller: it goes first.
    m_viewPreviewHost.reset();
}

std::shared_ptr<IndexPrintDialogController> IndexPrintDialogController::_createWindow()
{
    std::shared_ptr<IndexPrintDialogController> controller(new IndexPrintDialogController);
    if (!nib_index_print::Build(*controller))
        return nullptr;
    // Needs the dialog that Build creates, so it must come second.
    controller->awakeFromNib();
    return controller;
}

void IndexPrintDialogController::awakeFromNib()
{
    m_viewPreview = std::make_unique<IndexPrintDialogPreviewView>();
    // A raw pointer, so the dialog's callback doesn't keep the controller alive.
    IndexPrintDialogController* self = this;
    m_dialog->SetWillClose([self] { self->windowWillClose(); });
}

void IndexPrintDialogController::_initialize(IndexPrintDialogPreviewView::ContentsVector* contents)
{
    m_viewPreview->setContents(contents);
    m_viewPreview->setParent(this);
    for (GaControlOutlet* popUp : {m_PopIndexCountY.get(), m_PopIndexCountX.get()})
    {
        // Cleared first, so that calling _initialize again doesn't list the counts twice.
        popUp->Control().RemoveAllItems();
        for (long count = 1; count <= kMaxCount; ++count)
            popUp->Control().AddItem(CountTitle(count));
    }
    long across = kDefaultCount;
    long down = kDefaultCount;
    // Without the application's store the preview's counts stay 0: nothing is laid out until the user
    // picks a count.
    if (Registry section{HfOpenSubRegistry(kSection)})
    {
        // Restored before initDialog, whose initAllPrinterSettings derives the colour space from
        // this checkbox.
        m_checkUseColorManagement->Control().SetState(section->FindInt32(kColorManagement, 0) != 0 ? 1 : 0);
        GaRestorePanelFrame(*m_dialog, *section);
        across = StoredCount(*section, kImagesAcross);
        down = StoredCount(*section, kImagesDown);
        m_viewPreview->setIndexCountX(across);
        m_viewPreview->setIndexCountY(down);
    }
    // Both counts lie between 1 and 6 here, whether stored or default, so a matching title exists.
    m_PopIndexCountX->Control().SelectItem(m_PopIndexCountX->Control().IndexOfTitle(CountTitle(across)));
    m_PopIndexCountY->Control().SelectItem(m_PopIndexCountY->Control().IndexOfTitle(CountTitle(down)));
    initDialog();
    // Comes last because the preview needs its contents, counts and print info before it can
    // answer.
    CanPrint();
}

void IndexPrintDialogController::doModal()
{
    m_BtnDisplayItem->Control().SetTitle(GaText("IndexPrint/DisplayItem"));
    m_text_Vertial->SetStringValue(GaText("IndexPrint/Vertical"));
    m_text_Line->SetStringValue(GaText("IndexPrint/Line"));
    m_Box_IndexSetting->SetTitle(GaText("IndexPrint/IndexPrintSetting"));
    m_dialog->SetHidesOnDeactivate(true);
    // Returns once onCancel or windowWillClose stops the modal run.
    m_dialog->RunModal();
}

void IndexPrintDialogController::initDialog()
{
    // Must come first, as it sets the m_nsPrintInfo used below. Landscape is then set before
    // initAllPrinterSettings reads the orientation for the radio buttons, so each opening starts
    // in landscape whatever was used before.
    initComboPrinter();
    m_nsPrintInfo->SetOrientation(plat::PageOrientation::landscape);
    initAllPrinterSettings();
}

void IndexPrintDialogController::initComboPrinter()
{
    // This is the shared object, not a copy. The preview gets the same pointer, so
    // onPaperOrientation can change the orientation without handing it over again.
    m_nsPrintInfo = &plat::PrintInfo::Shared();
    m_nsPrinter = m_nsPrintInfo->PrinterName();
    GaFillPrinterCombo(m_comboPrinter->Control(), m_nsPrinter);
    m_viewPreview->setCurrentPrintInfo(m_nsPrintInfo);
}

void IndexPrintDialogController::initAllPrinterSettings()
{
    initPaperSize();
    initPaperOrientation();
    // 2 with colour management ticked, 1 without.
    m_colorSpaceForPrint = m_checkUseColorManagement->Control().State() != 0 ? 2 : 1;
    m_viewPreview->setColorSpaceForPrint(m_colorSpaceForPrint);
}

void IndexPrintDialogController::initPaperSize()
{
    m_textPaperSize->SetStringValue(m_nsPrintInfo->LocalizedPaperName());
}

void IndexPrintDialogController::initPaperOrientation()
{
    // Column 1 is landscape and column 0 portrait; onPaperOrientation reads the columns the same
    // way.
    m_radioPaperOrientation->SelectCell(0, m_nsPrintInfo->Orientation() == plat::PageOrientation::landscape ? 1 : 0);
}

// More than a query: it sets the Print button, and when printing isn't possible it shows a warning
// and waits for the answer. Without an application object the warning is skipped, but the button
// is still updated.
bool IndexPrintDialogController::CanPrint()
{
    const bool canPrint = m_viewPreview->CanPrint();
    if (!canPrint && HfGetApplication() != nullptr)
    {
        auto* warning =
            new HfNotificationWarning(XpSharedPtr<HfDocument>(), hfNotifyIndexPrintWarning, XpSharedPtr<HfObject>());
        // Takes over the new object; the raw pointer stays usable for the setters while this one
        // is in scope.
        const XpSharedPtr<HfNotification> posted(warning);
        warning->SetMessage(HfFindString("Menu/New/05"));
        warning->SetPromptType(1);
        HfPostNotify(posted);
        // The user answers it: no time limit, the main queue is served meanwhile.
        posted->Wait(0xFFFFFFFF);
    }
    enablePrintButton(canPrint);
    return canPrint;
}

void IndexPrintDialogController::enablePrintButton(bool enable)
{
    m_buttonPrint->Control().SetEnabled(enable);
}

void IndexPrintDialogController::UpdateUI()
{
    m_viewPreviewHost->SetNeedsDisplay();
}

// Reports every notification as not handled.
bool IndexPrintDialogController::PostNotification(const XpSharedPtr<HfNotification>&)
{
    return false;
}

void IndexPrintDialogController::setSourceProfile(const void*) {}

void IndexPrintDialogController::selectCount(GaControlOutlet& popUp, bool across)
{
    const long count = std::atol(popUp.Control().SelectedTitle().c_str());
    const long current = across ? m_viewPreview->getIndexCountX() : m_viewPreview->getIndexCountY();
    // Picking the count already in use causes no redraw and no repeated warning.
    if (count == current)
        return;
    if (across)
        m_viewPreview->setIndexCountX(count);
    else
        m_viewPreview->setIndexCountY(count);
    UpdateUI();
    CanPrint();
}

void IndexPrintDialogController::onSelectIndexCountX()
{
    selectCount(*m_PopIndexCountX, true);
}

void IndexPrintDialogController::onSelectIndexCountY()
{
    selectCount(*m_PopIndexCountY, false);
}

void IndexPrintDialogController::onDisplayItemButton()
{
    struct Row
    {
        const char* key;
        long bit;
    };
    static constexpr Row kRows[] = {
        {"DisplayItem/FileName", IndexPrintDialogPreviewView::kDrawFileName},
        {"DisplayItem/AsShotDay", IndexPrintDialogPreviewView::kDrawShotDate},
        {"DisplayItem/ModelName", IndexPrintDialogPreviewView::kDrawModelName},
        {"DisplayItem/LensName", IndexPrintDialogPreviewView::kDrawLensName},
        {"DisplayItem/Rating", IndexPrintDialogPreviewView::kDrawRating},
        {"DisplayItem/ColorLabel", IndexPrintDialogPreviewView::kDrawColorLabel},
    };
    // Filled completely before the dialog is given addresses of its elements, since a growing
    // vector would move them. Entry i belongs to kRows[i].
    std::vector<XpStringT<char>> texts;
    for (const Row& row : kRows)
        texts.push_back(HfFindString(row.key));
    const std::unique_ptr<DisplayItemDialog> dialog = DisplayItemDialog::_createWindow();
    if (!dialog)
        return;
    // Kept to preset the ticks and to tell afterwards whether anything changed.
    const long oldMask = m_viewPreview->getDrawContentsMode();
    for (std::size_t i = 0; i < texts.size(); ++i)
        dialog->SetDisplayItem(&texts[i], (oldMask & kRows[i].bit) != 0);
    const XpStringT<char> information = HfFindString("DisplayItem/IndexPrint_Info");
    dialog->setInfomationString(&information);
    if (!dialog->doModal())
        return;
    // Rebuilt from zero out of the ticked rows: with file name and rating ticked it is
    // kDrawFileName | kDrawRating. Nothing ticked gives 0, which is a valid choice.
    long mask = 0;
    for (std::size_t i = 0; i < texts.size(); ++i)
        if (dialog->GetDisplayItem(&texts[i]))
            mask |= kRows[i].bit;
    if (mask == oldMask)
        return;
    m_viewPreview->setDrawContentsMode(mask);
    UpdateUI();
    // Without a configuration the choice still applies to the preview but isn't recorded there.
    if (const XpSharedPtr<GfConfiguration> configuration = Configuration())
        configuration->m_indexPrintItem.edit(mask);
    CanPrint();
}

void IndexPrintDialogController::onPaperOrientation()
{
    m_nsPrintInfo->SetOrientation(m_radioPaperOrientation->SelectedColumn() != 0 ? plat::PageOrientation::landscape
                                                                                 : plat::PageOrientation::portrait);
    CanPrint();
    UpdateUI();
}

void IndexPrintDialogController::onPageSetup()
{
    const bool confirmed = GaRunPageLayout(*m_dialog, *m_nsPrintInfo);
    if (confirmed)
    {
        // The page layout may have changed paper and orientation, so the preview and the controls
        // are brought up to date before CanPrint judges the new page.
        m_viewPreview->setCurrentPrintInfo(m_nsPrintInfo);
        initAllPrinterSettings();
        CanPrint();
    }
    UpdateUI();
}

void IndexPrintDialogController::onSelectPrinter()
{
    // The job's printer is chosen in the print panel; the combo keeps showing the print info's.
    plat::PrintInfo* shared = &plat::PrintInfo::Shared();
    if (shared != m_nsPrintInfo)
    {
        // If the shared print info is now another object, the preview must be moved to it as well,
        // or it would go on using the old one.
        m_nsPrintInfo = shared;
        m_viewPreview->setCurrentPrintInfo(m_nsPrintInfo);
        initAllPrinterSettings();
        CanPrint();
    }
    GaFillPrinterCombo(m_comboPrinter->Control(), m_nsPrinter);
}

void IndexPrintDialogController::onUseColorManagement()
{
    m_colorSpaceForPrint = m_checkUseColorManagement->Control().State() != 0 ? 2 : 1;
}

void IndexPrintDialogController::onPrint()
{
    m_colorSpaceForPrint = m_checkUseColorManagement->Control().State() != 0 ? 2 : 1;
    // onUseColorManagement only stores its value in the controller, so the preview has to receive
    // it here, before the operation draws.
    m_viewPreview->setColorSpaceForPrint(m_colorSpaceForPrint);
    plat::PrintOperation operation(*m_viewPreview, *m_nsPrintInfo);
    operation.SetShowsPrintPanel(true);
    operation.SetCanSpawnSeparateThread(true, "IndexPrint");
    // The panel's window level has no form here.
    if (operation.Run())
        onCancel();
}

void IndexPrintDialogController::onCancel()
{
    m_dialog->Close();
    // Ends the RunModal call in doModal; a print run that fails or is cancelled doesn't get here,
    // so the dialog stays open.
    m_dialog->StopModal();
}

void IndexPrintDialogController::windowWillClose()
{
    if (Registry section{HfCreateSubRegistry(kSection)})
    {
        section->AddInt32(kColorManagement, m_checkUseColorManagement->Control().State() != 0 ? 1 : 0);
        GaStorePanelFrame(*m_dialog, *section);
        // Taken from the preview, not from the pop-ups. If no count was ever set, 0 is stored, and
        // StoredCount turns it into 3 at the next opening.
        section->AddInt32(kImagesAcross, m_viewPreview->getIndexCountX());
        section->AddInt32(kImagesDown, m_viewPreview->getIndexCountY());
    }
    // Runs even when nothing could be stored, so closing the window still ends doModal.
    m_dialog->StopModal();
}
