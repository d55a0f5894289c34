/*
 * Builds the index-print dialog on its controller: the shared print outlets, the index-count
 * pop-ups inside a box, and the buttons. Clicks go straight to the controller's handlers. The
 * panel is made first because every outlet is registered on it.
 */
#include "IndexPrintNib.h"

#include "IndexPrintDialogController.h"

namespace nib_index_print
{

// The click handlers hold a reference to the controller, so it must outlive the dialog's controls.
bool Build(IndexPrintDialogController& c)
{
    // A false return here leaves the controller as it was.
    if (!GaNibLoads("IndexPrintDialog.nib"))
        return false;
    c.m_dialog = plat::Panel::Create("IndexPrintDialog", kContent, "");
    plat::Panel& w = *c.m_dialog;
    // The box first: the controls it frames lie above it.
    c.m_Box_IndexSetting = GaOutlet(w, "m_Box_IndexSetting", plat::Box::Create(w.ContentView(), kIndexBox, ""));
    GaBuildPrintPanelOutlets(w, c, {kPreview, kPrinter, kPaperSize, kPageSetup, kOrientation, kColorManagement});
    c.m_text_Line = GaOutlet(w, "m_text_Line", plat::TextField::Create(w.ContentView(), kLineText, false));
    c.m_PopIndexCountX = GaMakeControl(w, plat::ControlKind::popUpButton, "m_PopIndexCountX", kCountX,
                                       [&c] { c.onSelectIndexCountX(); });
    c.m_text_Vertial =
        GaOutlet(w, "m_text_Vertial", plat::TextField::Create(w.ContentView(), kVerticalText, false));
    c.m_PopIndexCountY = GaMakeControl(w, plat::ControlKind::popUpButton, "m_PopIndexCountY", kCountY,
                                       [&c] { c.onSelectIndexCountY(); });
    c.m_BtnDisplayItem = GaMakeControl(w, plat::ControlKind::pushButton, "m_BtnDisplayItem", kDisplayItem,
                                       [&c] { c.onDisplayItemButton(); });
    // Cancel has no member of its own, so this list keeps it.
    c.m_nibButtons.push_back(
        GaMakeControl(w, plat::ControlKind::pushButton, "Cancel", kCancel, [&c] { c.onCancel(); }));
    c.m_buttonPrint =
        GaMakeControl(w, plat::ControlKind::pushButton, "m_buttonPrint", kPrint, [&c] { c.onPrint(); });
    // Reads the print button just stored, so it has to follow its creation.
    w.SetDefaultButton(&c.m_buttonPrint->View());
    return true;
}

} // namespace nib_index_print
