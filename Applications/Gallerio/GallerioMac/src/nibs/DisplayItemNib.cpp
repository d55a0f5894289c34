/*
 * Builds the display item panel, a text, a list and two buttons, and stores them in the dialog
 * object, or returns false before creating anything.
 */
#include "DisplayItemNib.h"

#include "DisplayItemDialog.h"

namespace nib_display_item
{

bool Build(DisplayItemDialog& c)
{
    if (!GaNibLoads("SelectDisplayItemDialog.nib"))
    {
        return false;
    }
    c.m_dialog = plat::Panel::Create("SelectDisplayItemDialog", kContent, "");
    plat::Panel& w = *c.m_dialog;
    c.m_static_Information =
        GaOutlet(w, "m_static_Information", plat::TextField::Create(w.ContentView(), kInformation, false));
    c.m_List_DisplayItem = GaOutlet(w, "m_List_DisplayItem", plat::TableView::Create(w.ContentView(), kList));
    // The text stays at the top, the list takes the height the rows need.
    w.SetAutoresizingMask(c.m_static_Information->View(), plat::Panel::kMinYMargin);
    // If the panel grows by 40, the list takes all 40 and the text keeps its distance from the
    // top.
    w.SetAutoresizingMask(c.m_List_DisplayItem->View(), plat::Panel::kHeightSizable);
    // Neither button gets a title here.
    c.m_BtnOK = GaMakeControl(w, plat::ControlKind::pushButton, "m_BtnOK", kOk, [&c] { c.onOK(); });
    c.m_BtnCancel =
        GaMakeControl(w, plat::ControlKind::pushButton, "m_BtnCancel", kCancel, [&c] { c.onCancel(); });
    return true;
}

} // namespace nib_display_item
