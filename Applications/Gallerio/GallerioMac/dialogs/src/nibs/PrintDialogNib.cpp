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
    c.m_viewPreviewHost = std::make_unique<GaPreviewHost>(w.ContentView(), kPreview,
                                                          [&c](const plat::PrintRect& rect)
                                                          {
                                                              if (c.m_viewPreview)
                                                                  c.m_viewPreview->drawRect(rect);
                                                          });
    w.AddOutlet("m_viewPreview", c.m_viewPreviewHost->View());
    c.m_comboPrinter = GaMakeControl(w, plat::ControlKind::comboBox, "m_comboPrinter", kPrinter,
                                     [&c] { c.onSelectPrinter(); });
    c.m_textPaperSize =
        GaOutlet(w, "m_textPaperSize", plat::TextField::Create(w.ContentView(), kPaperSize, false));
    c.m_nibButtons.push_back(
        GaMakeControl(w, plat::ControlKind::pushButton, "PageSetup", kPageSetup, [&c] { c.onPageSetup(); }));
    c.m_radioPaperOrientation = GaOutlet(w, "m_radioPaperOrientation",
                                         plat::RadioMatrix::Create(w.ContentView(), kOrientation, 1, 2));
    c.m_radioPaperOrientation->SetCellTitle(0, 0, "Portrait");
    c.m_radioPaperOrientation->SetCellTitle(0, 1, "Landscape");
    c.m_radioPaperOrientation->SetAction([&c] { c.onPaperOrientation(); });
    c.m_radioPrintType =
        GaOutlet(w, "m_radioPrintType", plat::RadioMatrix::Create(w.ContentView(), kPrintType, 2, 1));
    c.m_radioPrintType->SetCellTitle(0, 0, "Fit");
    c.m_radioPrintType->SetCellTitle(1, 0, "Fill");
    c.m_radioPrintType->SetAction([&c] { c.onPrintType(); });
    c.m_checkUseColorManagement = GaMakeControl(w, plat::ControlKind::checkBox, "m_checkUseColorManagement",
                                                kColorManagement, [&c] { c.onUseColorManagement(); });
    c.m_checkUseColorManagement->Control().SetTitle("Colour management");
    c.m_nibButtons.push_back(
        GaMakeControl(w, plat::ControlKind::pushButton, "Cancel", kCancel, [&c] { c.onCancel(); }));
    c.m_nibButtons.push_back(
        GaMakeControl(w, plat::ControlKind::pushButton, "Print", kPrint, [&c] { c.onPrint(); }));
    w.SetDefaultButton(&c.m_nibButtons.back()->View());
    return true;
}

} // namespace nib_print
