/*
 * Builds the batch detail panel, with a choice of 8 or 16 bits, popups for colour space and
 * quality, and OK and Cancel, and stores each part in the window object. A false result comes
 * before anything is created, so the object is then unchanged. The popups get neither entries nor
 * actions here.
 */
#include "BatchDetailNib.h"

#include "BatchDetailWindow.h"

namespace nib_batch_detail
{

bool Build(BatchDetailWindow& c)
{
    // The batch dialog's own Build asks for this same nib, so both windows depend on one file.
    if (!GaNibLoads("BatchDialog.nib"))
    {
        return false;
    }
    c.m_window = plat::Panel::Create("BatchDetailWindow", kContent, "");
    // It floats above the program's other windows, at the level of the main-menu windows.
    c.m_window->SetFloating(true);
    plat::Panel& w = *c.m_window;
    c.m_TextBit = GaOutlet(w, "m_TextBit", plat::Label::Create(w.ContentView(), kTextBit, true));
    c.m_TextColor = GaOutlet(w, "m_TextColor", plat::Label::Create(w.ContentView(), kTextColor, true));
    c.m_TextQuality = GaOutlet(w, "m_TextQuality", plat::Label::Create(w.ContentView(), kTextQuality, true));
    c.m_radioBitCount =
        GaOutlet(w, "m_radioBitCount", plat::RadioMatrix::Create(w.ContentView(), kRadio, 1, 2));
    c.m_radioBitCount->SetCellTitle(0, 0, "8");
    c.m_radioBitCount->SetCellTitle(0, 1, "16");
    c.m_popupColorSpace = GaMakeControl(w, plat::ControlKind::popUpButton, "m_popupColorSpace", kColorSpace);
    c.m_popupQuality = GaMakeControl(w, plat::ControlKind::popUpButton, "m_popupQuality", kQuality);
    // The button actions refer to the window object itself, so it has to outlive their use.
    c.m_buttonOk =
        GaMakeControl(w, plat::ControlKind::pushButton, "m_buttonOk", kOk, [&c] { c._receiveOk(); });
    c.m_buttonCancel =
        GaMakeControl(w, plat::ControlKind::pushButton, "m_buttonCancel", kCancel, [&c] { c.close(); });
    c.m_TextBit->SetText(GaText("DialogBatch/Detail/BitCount"));
    c.m_TextColor->SetText(GaText("DialogBatch/Detail/ColorSpace"));
    c.m_TextQuality->SetText(GaText("DialogBatch/Detail/Quality"));
    c.m_buttonOk->Control().SetTitle(GaText("Strings/Ok"));
    c.m_buttonCancel->Control().SetTitle(GaText("Strings/Cancel"));
    w.SetDefaultButton(&c.m_buttonOk->View());
    return true;
}

} // namespace nib_batch_detail
