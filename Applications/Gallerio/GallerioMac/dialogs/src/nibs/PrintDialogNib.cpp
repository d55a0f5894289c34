/*
 * Builds the print dialog's panel in the controller: the shared print outlets first, then the
 * Fit/Fill choice and the two closing buttons, with actions that call back into the controller.
 */
#include "PrintDialogNib.h"

#include "PrintDialogController.h"

namespace nib_print
{

bool Build(PrintDialogController& c)
{
    if (!GaNibLoads("PrintDialog.nib"))
        return false;
    c.m_dialog = plat::Panel::Create("PrintDialog", kContent, "");
    plat::Panel& w = *c.m_dialog;
    // The frames are matched by position, so their order matters.
    GaBuildPrintPanelOutlets(w, c, {kPreview, kPrinter, kPaperSize, kPageSetup, kOrientation, kColorManagement});
    c.m_radioPrintType =
        GaOutlet(w, "m_radioPrintType", plat::RadioMatrix::Create(w.ContentView(), kPrintType, 2, 1));
    c.m_radioPrintType->SetCellTitle(0, 0, "Fit");
    c.m_radioPrintType->SetCellTitle(1, 0, "Fill");
    c.m_radioPrintType->SetAction([&c] { c.onPrintType(); });
    c.m_nibButtons.push_back(
        GaMakeControl(w, plat::ControlKind::pushButton, "Cancel", kCancel, [&c] { c.onCancel(); }));
    c.m_nibButtons.push_back(
        GaMakeControl(w, plat::ControlKind::pushButton, "Print", kPrint, [&c] { c.onPrint(); }));
    // Print was added last, so back() is that button; another one pushed before this line would
    // become the default instead.
    w.SetDefaultButton(&c.m_nibButtons.back()->View());
    return true;
}

} // namespace nib_print
