/*
 * Builds the settings dialog on its controller: a tab view with two pages, and OK and Cancel
 * beneath it. Controls of a page are created with that page as parent, so their frames count from
 * the page's own origin. Button clicks call the controller, while the two radio buttons only
 * switch each other off.
 */
#include "MultipleSettingNib.h"

#include "MultipleSettingController.h"

namespace nib_multiple_setting
{

bool Build(MultipleSettingController& c)
{
    if (!GaNibLoads("MultipleSettingDialog.nib"))
    {
        return false;
    }
    c.m_dialog = plat::Panel::Create("MultipleSettingDialog", kContent, "");
    plat::Panel& w = *c.m_dialog;
    // Two pages are asked for here; the indexes 0 and 1 below depend on it.
    c.m_TabView = GaOutlet(w, "m_TabView", plat::TabView::Create(w.ContentView(), kTab, 2));
    plat::NativeView& files = c.m_TabView->Page(0);
    plat::NativeView& startUp = c.m_TabView->Page(1);
    c.m_static_TemporaryInfo =
        GaOutlet(w, "m_static_TemporaryInfo", plat::TextField::Create(files, kTemporaryInfo, false));
    c.m_static_Creating_TemporaryFile =
        GaOutlet(w, "m_static_Creating_TemporaryFile", plat::Label::Create(files, kCreatingLabel));
    c.m_Text_Createing_TemporaryFile =
        GaOutlet(w, "m_Text_Createing_TemporaryFile", plat::TextField::Create(files, kFolder, true));
    c.m_Btn_Refer =
        GaMakeControl(w, plat::ControlKind::pushButton, "m_Btn_Refer", kRefer, [&c] { c.onRefer(); }, &files);
    c.m_static_Size_List = GaOutlet(w, "m_static_Size_List", plat::Label::Create(files, kSizeLabel));
    // The empty handler means a new choice triggers nothing at the time it is made.
    c.m_Popup_Size_List =
        GaMakeControl(w, plat::ControlKind::popUpButton, "m_Popup_Size_List", kSizeList, {}, &files);
    c.m_Btn_Reset =
        GaMakeControl(w, plat::ControlKind::pushButton, "m_Btn_Reset", kReset, [&c] { c.onReset(); }, &files);
    c.m_static_Note = GaOutlet(w, "m_static_Note", plat::TextField::Create(files, kNote, false));

    c.m_static_CollectonInfo =
        GaOutlet(w, "m_static_CollectonInfo", plat::TextField::Create(startUp, kCollectionInfo, false));
    // The two radio buttons form one group: a click turns the other off.
    c.m_Btn_OpenLatest = GaMakeControl(
        w, plat::ControlKind::radioButton, "m_Btn_OpenLatest", kOpenLatest,
        [&c] { c.m_Btn_OpenEmpty->Control().SetState(0); }, &startUp);
    // The handler of the other radio button looks this member up when clicked, not when built, so
    // creating it second is fine.
    c.m_Btn_OpenEmpty = GaMakeControl(
        w, plat::ControlKind::radioButton, "m_Btn_OpenEmpty", kOpenEmpty,
        [&c] { c.m_Btn_OpenLatest->Control().SetState(0); }, &startUp);

    // Without a page argument the button goes into the window itself and stays visible on both
    // tabs.
    c.m_BtnOK = GaMakeControl(w, plat::ControlKind::pushButton, "m_BtnOK", kOK, [&c] { c.onOK(); });
    c.m_BtnCancel =
        GaMakeControl(w, plat::ControlKind::pushButton, "m_BtnCancel", kCancel, [&c] { c.onCancel(); });
    w.SetDefaultButton(&c.m_BtnOK->View());
    return true;
}

} // namespace nib_multiple_setting
