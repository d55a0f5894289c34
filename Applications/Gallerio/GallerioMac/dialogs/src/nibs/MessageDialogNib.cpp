/*
 * Creates the floating message panel and stores its controls in the controller, which receives the
 * button actions. When the nib does not load, it returns before touching the controller. The five
 * buttons share one frame and so lie on top of each other until something else arranges them.
 */
#include "MessageDialogNib.h"

#include "MessageDialogController.h"

namespace nib_message
{

bool Build(MessageDialogController& c)
{
    if (!GaNibLoads("MessageDialog.nib"))
    {
        return false;
    }
    c.m_window = plat::Panel::Create("MessageDialog", kContent, "");
    // It floats above the program's other windows, at the level of the main-menu windows.
    c.m_window->SetFloating(true);
    plat::Panel& w = *c.m_window;
    // The inner lambda copies the member pointer, as the parameter is gone once the helper
    // returns, but holds the controller by reference, so the controller has to outlive the
    // buttons.
    const auto button = [&](const char* name, void (MessageDialogController::*action)()) {
        return GaMakeControl(w, plat::ControlKind::pushButton, name, kButton,
                             [&c, action] { (c.*action)(); });
    };
    c.m_buttonCancel = button("m_buttonCancel", &MessageDialogController::receiveCancel);
    c.m_buttonNo = button("m_buttonNo", &MessageDialogController::receiveNo);
    c.m_buttonOk = button("m_buttonOk", &MessageDialogController::receiveOk);
    c.m_buttonYes = button("m_buttonYes", &MessageDialogController::receiveYes);
    c.m_buttonYesToAll = button("m_buttonYesToAll", &MessageDialogController::receiveYesToAll);
    // A click flips the state: 0 becomes 1, any other value 0. The handler looks the outlet up
    // through the controller at click time, because the member is assigned only after this call
    // returns.
    c.m_checkMark =
        GaMakeControl(w, plat::ControlKind::checkBox, "m_checkMark", kCheck,
                      [&c] { c.m_checkMark->Control().SetState(c.m_checkMark->Control().State() ? 0 : 1); });
    c.m_icon = GaOutlet(w, "m_icon", plat::ImageView::Create(w.ContentView(), kIcon));
    c.m_textMessage = GaOutlet(w, "m_textMessage", plat::TextField::Create(w.ContentView(), kMessage, false));
    c.m_textTitle = GaOutlet(w, "m_textTitle", plat::TextField::Create(w.ContentView(), kTitle, false));
    // Titles are set through the stored outlets, so this has to follow their creation.
    c.m_buttonOk->Control().SetTitle(GaText("Strings/Ok"));
    c.m_buttonCancel->Control().SetTitle(GaText("Strings/Cancel"));
    c.m_buttonYes->Control().SetTitle(GaText("Strings/Yes"));
    c.m_buttonNo->Control().SetTitle(GaText("Strings/No"));
    c.m_buttonYesToAll->Control().SetTitle(GaText("Strings/YesToAll"));
    return true;
}

} // namespace nib_message
