/*
 * Runs a modal dialog with a table of named check boxes. The caller adds the rows and the
 * information text, calls doModal and then reads each box back by name. The dialog is its table's
 * data source, so the table pulls its cells from one vector of name and state pairs and writes
 * clicks straight back into it. Cancelling does not restore the states, so a caller has to look at
 * doModal's answer before it uses them.
 */
#include "DisplayItemDialog.h"

#include "nibs/DisplayItemNib.h"

DisplayItemDialog::DisplayItemDialog()
    : m_DisplayDataPairArray(std::make_unique<std::vector<DisplayDataPair>>())
{
}

std::unique_ptr<DisplayItemDialog> DisplayItemDialog::_createWindow()
{
    std::unique_ptr<DisplayItemDialog> dialog(new DisplayItemDialog);
    if (!nib_display_item::Build(*dialog))
    {
        return nullptr;
    }
    // The columns and the will-close handler need the table and the window that Build has just
    // connected.
    dialog->awakeFromNib();
    return dialog;
}

void DisplayItemDialog::awakeFromNib()
{
    // The check box before each name.
    m_List_DisplayItem->AddColumn("state", 22, true);
    m_List_DisplayItem->AddColumn("item", 240);
    m_List_DisplayItem->SetDataSource(this);
    DisplayItemDialog* self = this;
    m_dialog->SetWillClose([self] { self->windowWillClose(); });
}

DisplayItemDialog::~DisplayItemDialog()
{
    m_DisplayDataPairArray.reset();
    // The table is missing when the nib did not build. Otherwise it is detached, so that it does
    // not ask a destroyed data source for rows.
    if (m_List_DisplayItem)
    {
        m_List_DisplayItem->SetDataSource(nullptr);
    }
}

void DisplayItemDialog::SetDisplayItem(const XpStringT<char>* name, bool state)
{
    if (m_DisplayDataPairArray && name != nullptr)
    {
        // A name added twice gives two rows, and GetDisplayItem answers the first of them.
        m_DisplayDataPairArray->push_back({*name, state});
    }
}

void DisplayItemDialog::setInfomationString(const XpStringT<char>* text)
{
    m_str_Infomation = text != nullptr ? *text : XpStringT<char>();
}

bool DisplayItemDialog::GetDisplayItem(const XpStringT<char>* name) const
{
    if (!m_DisplayDataPairArray || name == nullptr)
    {
        return false;
    }
    for (const DisplayDataPair& pair : *m_DisplayDataPairArray)
    {
        if (pair.m_name == *name)
        {
            return pair.m_state;
        }
    }
    return false;
}

void DisplayItemDialog::updateUI()
{
    m_List_DisplayItem->ReloadData();
}

bool DisplayItemDialog::doModal()
{
    m_dialog->SetTitle(GaText("DisplayItem/Title"));
    m_static_Information->SetStringValue(GaStdString(m_str_Infomation));
    m_BtnOK->Control().SetTitle(GaText("Strings/Ok"));
    m_BtnCancel->Control().SetTitle(GaText("Strings/Cancel"));
    const long rows = NumberOfRows();
    if (rows <= 7)
    {
        // The table then shows exactly its rows.
        const plat::ViewRect frame = m_dialog->Frame();
        // The window gives up the table's old height and takes the new one. With a window of 300,
        // a table of 200 and 3 rows of 17 this is 300 - 200 + 51 + 6 + 7 = 164. Above seven rows
        // the height stays.
        const long height = frame.height - m_List_DisplayItem->View().Frame().height +
                            rows * m_List_DisplayItem->RowHeight() + 2 * rows + 7;
        m_dialog->SetFrame({frame.x, frame.y, frame.width, height});
    }
    m_dialog->SetHidesOnDeactivate(true);
    updateUI();
    return m_dialog->RunModal() == 1;
}

void DisplayItemDialog::onOK()
{
    // The answer is given before closing, since windowWillClose stops the run with 0, which
    // doModal reads as cancelled.
    m_dialog->StopModal(m_DisplayDataPairArray ? 1 : 0);
    m_dialog->Close();
}

void DisplayItemDialog::onCancel()
{
    m_dialog->StopModal(0);
    m_dialog->Close();
}

void DisplayItemDialog::windowWillClose()
{
    m_dialog->StopModal(0);
}

long DisplayItemDialog::NumberOfRows()
{
    return m_DisplayDataPairArray ? static_cast<long>(m_DisplayDataPairArray->size()) : 0;
}

std::optional<plat::TableValue> DisplayItemDialog::ObjectValue(const std::string& column, long row)
{
    if (row < 0 || row >= NumberOfRows())
    {
        return std::nullopt;
    }
    const DisplayDataPair& pair = (*m_DisplayDataPairArray)[static_cast<size_t>(row)];
    std::optional<plat::TableValue> value;
    if (column == "state")
    {
        value.emplace(std::in_place_type<long>, pair.m_state ? 1L : 0L);
    }
    else if (column == "item")
    {
        value.emplace(std::in_place_type<std::string>, GaStdString(pair.m_name));
    }
    return value;
}

void DisplayItemDialog::SetObjectValue(const std::string& column, long row, const plat::TableValue& value)
{
    if (column != "state" || row < 0 || row >= NumberOfRows())
    {
        return;
    }
    // A value of another type than long counts as unchecked.
    const long* number = std::get_if<long>(&value);
    (*m_DisplayDataPairArray)[static_cast<size_t>(row)].m_state = number != nullptr && *number != 0;
}
