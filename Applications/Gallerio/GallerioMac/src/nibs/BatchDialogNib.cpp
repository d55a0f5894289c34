/*
 * Builds the batch dialog's panel and connects it to its controller. The two steps that can fail,
 * the nib check and the detail window, come before the panel is created, so a false result leaves
 * no half-built panel. The controls are stored in the controller's fields, and what the user does
 * comes back through its _receive methods. Titles and the default button come last, because they
 * need the finished controls.
 */
#include "BatchDialogNib.h"

#include "BatchDetailWindow.h"
#include "BatchDialogController.h"

namespace nib_batch
{

bool Build(BatchDialogController& c)
{
    if (!GaNibLoads("BatchDialog.nib"))
    {
        return false;
    }
    // m_texts is dereferenced here, so the controller must have it before Build is called.
    c.m_detailWindow = BatchDetailWindow::Create(*c.m_texts);
    if (!c.m_detailWindow)
    {
        return false;
    }
    c.m_window = plat::Panel::Create("BatchDialog", kContent, "");
    plat::Panel& w = *c.m_window;
    plat::NativeView& content = w.ContentView();
    c.m_Box_OutPut = GaOutlet(w, "m_Box_OutPut", plat::Box::Create(content, kBoxOutPut, GaText("BatchDialog/Method")));
    c.m_editTargetFolder = GaOutlet(w, "m_editTargetFolder", plat::TextField::Create(content, kTargetFolder, true));
    c.m_buttonBrowseTargetFolder = GaMakeControl(w, plat::ControlKind::pushButton, "m_buttonBrowseTargetFolder",
                                                 kBrowseTargetFolder, [&c] { c._receiveBrowseTargetFolder(); });
    // The popup gets its action here but no entries, and the same goes for the naming pattern
    // below.
    c.m_popupFileType = GaMakeControl(w, plat::ControlKind::popUpButton, "m_popupFileType", kFileType,
                                      [&c] { c._receivePopupFileType(); });
    c.m_buttonDetail =
        GaMakeControl(w, plat::ControlKind::pushButton, "m_buttonDetail", kDetail, [&c] { c._receiveDetail(); });
    c.m_textCurrentParameter =
        GaOutlet(w, "m_textCurrentParameter", plat::TextField::Create(content, kCurrentParameter, false));
    c.m_text_Batch_FileName =
        GaOutlet(w, "m_text_Batch_FileName", plat::Label::Create(content, kTextFileName, true));
    c.m_popupNamingPattern = GaMakeControl(w, plat::ControlKind::popUpButton, "m_popupNamingPattern",
                                           kNamingPattern, [&c] { c._receivePopupNamingPattern(); });
    c.m_text_Batch_String = GaOutlet(w, "m_text_Batch_String", plat::Label::Create(content, kTextString, true));
    c.m_editPrefixName = GaOutlet(w, "m_editPrefixName", plat::TextField::Create(content, kPrefixName, true));
    // Two rows and one column, so the choices are cells (0, 0) and (1, 0); the detail panel's
    // radio has them side by side as (0, 0) and (0, 1).
    c.m_radioUseParameter =
        GaOutlet(w, "m_radioUseParameter", plat::RadioMatrix::Create(content, kRadioUseParameter, 2, 1));
    c.m_radioUseParameter->SetCellTitle(0, 0, "Develop each file with its own settings");
    c.m_radioUseParameter->SetCellTitle(1, 0, "Develop every file with the settings of a file:");
    // Selected before the action is attached, so this first choice can't call
    // _receiveRadioUseParameter on a half-built dialog.
    c.m_radioUseParameter->SelectCell(0, 0);
    c.m_radioUseParameter->SetAction([&c] { c._receiveRadioUseParameter(); });
    c.m_editSavedParameter =
        GaOutlet(w, "m_editSavedParameter", plat::TextField::Create(content, kSavedParameter, false));
    c.m_buttonBrowseDevParam = GaMakeControl(w, plat::ControlKind::pushButton, "m_buttonBrowseDevParam",
                                             kBrowseDevParam, [&c] { c._receiveBrowseDevParam(); });
    c.m_buttonViewParameter = GaMakeControl(w, plat::ControlKind::pushButton, "m_buttonViewParameter",
                                            kViewParameter, [&c] { c._receiveViewParameter(); });
    c.m_buttonSave =
        GaMakeControl(w, plat::ControlKind::pushButton, "m_buttonSave", kSave, [&c] { c._receiveSave(); });
    // Named by a constant because no field holds this button; the others carry the name of their
    // field.
    c.m_cancel =
        GaMakeControl(w, plat::ControlKind::pushButton, kCancelName, kCancel, [&c] { c._receiveCancel(); });

    c.m_buttonBrowseTargetFolder->Control().SetTitle("Browse…");
    c.m_buttonDetail->Control().SetTitle("Detail…");
    c.m_buttonBrowseDevParam->Control().SetTitle("Browse…");
    c.m_buttonViewParameter->Control().SetTitle("View");
    c.m_buttonSave->Control().SetTitle("Save");
    c.m_cancel->Control().SetTitle(GaText("Strings/Cancel"));
    w.SetDefaultButton(&c.m_buttonSave->View());
    return true;
}

} // namespace nib_batch
