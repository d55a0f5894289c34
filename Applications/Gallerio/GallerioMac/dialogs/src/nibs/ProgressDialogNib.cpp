#include "ProgressDialogNib.h"

#include "ProgressDialogController.h"

namespace nib_progress
{

bool Build(ProgressDialogController& c)
{
    if (!GaNibLoads("ProgressDialog.nib"))
    {
        return false;
    }
    c.m_window = plat::Panel::Create("ProgressDialog", kContent, "");
    // It floats above the program's other windows, at the level of the main-menu windows.
    c.m_window->SetFloating(true);
    plat::Panel& w = *c.m_window;
    c.m_tabLog = GaOutlet(w, "m_tabLog", plat::TabView::Create(w.ContentView(), kTab, 2));
    // Without the log the window loses the log's height from the tab view.
    w.SetAutoresizingMask(c.m_tabLog->View(), plat::Panel::kHeightSizable);
    c.m_tableLog = GaOutlet(w, "m_tableLog", plat::TableView::Create(c.m_tabLog->Page(0), kLog));
    c.m_tableLog->AddColumn(ProgressDialogController::kLogColumn, kLog.width - 4);
    c.m_textMessage = GaOutlet(w, "m_textMessage", plat::TextField::Create(w.ContentView(), kMessage, false));
    c.m_progress = GaOutlet(w, "m_progress", plat::ProgressBar::Create(w.ContentView(), kBar));
    c.m_textProgress =
        GaOutlet(w, "m_textProgress", plat::TextField::Create(w.ContentView(), kPercent, false));
    c.m_buttonAbort =
        GaMakeControl(w, plat::ControlKind::pushButton, "m_buttonAbort", kAbort, [&c] { c.receiveAbort(); });
    c.m_buttonClose =
        GaMakeControl(w, plat::ControlKind::pushButton, "m_buttonClose", kClose, [&c] { c.receiveClose(); });
    c.m_buttonAbort->Control().SetTitle(GaText("Strings/Abort"));
    c.m_buttonClose->Control().SetTitle(GaText("Strings/Close"));
    return true;
}

} // namespace nib_progress
