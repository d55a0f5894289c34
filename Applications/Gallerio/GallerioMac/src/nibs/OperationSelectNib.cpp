/*
 * Builds the floating start window on its controller: three buttons, a picture and two read-only
 * texts. The panel is created first and each control is then stored in the controller, whose
 * handlers the buttons call. A failed nib check returns before the controller is touched.
 */
#include "OperationSelectNib.h"

#include "OperationSelectController.h"

namespace nib_operation
{

// The button handlers keep a reference to the controller, so it has to outlive the window.
bool Build(OperationSelectController& c)
{
    if (!GaNibLoads("OperationSelect.nib"))
    {
        return false;
    }
    c.m_window = plat::Panel::Create("OperationSelect", kContent, "");
    // It floats above the program's other windows, at the level of the main-menu windows.
    c.m_window->SetFloating(true);
    plat::Panel& w = *c.m_window;
    c.m_buttonCancel = GaMakeControl(w, plat::ControlKind::pushButton, "m_buttonCancel", kCancel,
                                     [&c] { c.OnBnClickedButtonCancel(); });
    c.m_buttonFileOpen = GaMakeControl(w, plat::ControlKind::pushButton, "m_buttonFileOpen", kFileOpen,
                                       [&c] { c.OnBnClickedButtonFileOpen(); });
    c.m_buttonFolderOpen = GaMakeControl(w, plat::ControlKind::pushButton, "m_buttonFolderOpen", kFolderOpen,
                                         [&c] { c.OnBnClickedButtonFolderOpen(); });
    // PictureView takes over the image view, so the controller reaches the picture through it.
    c.m_picture = std::make_unique<PictureView>(
        GaOutlet(w, "m_picture", plat::ImageView::Create(w.ContentView(), kPicture)));
    c.m_static_Info = GaOutlet(w, "m_static_Info", plat::TextField::Create(w.ContentView(), kInfo, false));
    c.m_static_Explanation =
        GaOutlet(w, "m_static_Explanation", plat::TextField::Create(w.ContentView(), kExplanation, false));
    return true;
}

} // namespace nib_operation
