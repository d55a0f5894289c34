/*
 * Shows the view's pool of named development parameter sets in a table and lets the user apply,
 * delete, inspect or save one. The table pulls its rows from the panel, which reads them from the
 * view on request and keeps no copy, so a change to the pool has to be followed by ReloadData and
 * a new column width. Saving first runs a small modal window for the name, then clones the main
 * image's parameters and adds the clone to the configuration. The name window is built once and
 * reused, so it has to be initialized before each run.
 */
#include "DevParameterPoolPalettePanel.h"

#include <algorithm>

#include "DevPaletteView.h"
#include "HfApplication.h"
#include "HfConfiguration.h"
#include "HfDevelopmentParameters.h"
#include "HfDocument.h"
#include "HfImage.h"
#include "HfViewDevelopment.h"
#include "ParametersViewController.h"
#include "plat/Panel.h"

namespace
{

// Compared with the event's key code, not with a typed character.
constexpr long kKeyCodeForwardDelete = 117;
constexpr long kKeyCodeDelete = 51;

// The first `count` characters of UTF-8 text (a cut never splits a character).
std::string FirstCharacters(const std::string& text, size_t count)
{
    size_t characters = 0;
    for (size_t i = 0; i < text.size(); ++i)
    {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
        {
            if (characters == count)
            {
                return text.substr(0, i);
            }
            ++characters;
        }
    }
    return text;
}

} // namespace

// --- the name window

std::unique_ptr<DevParameterPoolSaveWindow> DevParameterPoolSaveWindow::Build()
{
    std::unique_ptr<DevParameterPoolSaveWindow> made(new DevParameterPoolSaveWindow);
    made->m_window = plat::Panel::Create("DevParameterPoolSaveWindow", {0, 0, 320, 90},
                                         DevPaletteView::Text("Strings/ParameterPool/SaveTitle"));
    if (!made->m_window)
    {
        return nullptr;
    }
    plat::NativeView& content = made->m_window->ContentView();
    DevParameterPoolSaveWindow* self = made.get();
    made->m_editName = plat::TextField::Create(content, {12, 50, 296, 24}, true);
    made->m_editName->SetChangeDelegate([self] { self->controlTextDidChange(); });
    made->m_buttonOk = HmControl::Create(HmControlKind::pushButton, content, {228, 10, 80, 28});
    made->m_buttonOk->setTitle("OK");
    made->m_buttonOk->setAction([self](HmControl& sender) { self->receiveOk(sender); });
    made->m_window->AddOutlet("m_editName", made->m_editName->View());
    made->m_window->AddOutlet("m_buttonOk", made->m_buttonOk->view());
    // Every close ends the run with the code OK left, 0 otherwise.
    made->m_window->SetWillClose([self] { self->m_window->StopModal(self->m_endCode); });
    return made;
}

DevParameterPoolSaveWindow::~DevParameterPoolSaveWindow()
{
    if (m_window)
    {
        // Removes the callback before the members go, since it uses m_window and m_endCode.
        m_window->SetWillClose(nullptr);
    }
}

// Clears what the last run left behind. Without the reset of m_endCode, closing the window after
// an earlier OK would count as OK again. OK starts disabled because the name is empty.
void DevParameterPoolSaveWindow::_initialize()
{
    m_window->SetDefaultButton(&m_buttonOk->view());
    m_editName->SetStringValue("");
    m_buttonOk->setEnabled(false);
    m_endCode = 0;
}

std::string DevParameterPoolSaveWindow::_name() const
{
    return m_editName->StringValue();
}

// Cuts the name to kMaxNameLength characters and allows OK only for a name that is not empty. The
// field is rewritten only when something was cut, so normal typing is left undisturbed.
void DevParameterPoolSaveWindow::controlTextDidChange()
{
    const std::string text = m_editName->StringValue();
    const std::string cut = FirstCharacters(text, kMaxNameLength);
    if (cut != text)
    {
        m_editName->SetStringValue(cut);
    }
    m_buttonOk->setEnabled(!cut.empty());
}

void DevParameterPoolSaveWindow::receiveOk(HmControl&)
{
    // Set before closing, because the close callback passes this code to StopModal.
    m_endCode = 1;
    close();
}

void DevParameterPoolSaveWindow::close()
{
    m_window->Close();
}

long DevParameterPoolSaveWindow::runModal()
{
    const long code = m_window->RunModal();
    // Anything other than the code left by OK counts as cancelled.
    return code == 1 ? 1 : 0;
}

// --- the palette

DevParameterPoolPalettePanel::DevParameterPoolPalettePanel(const plat::ViewRect& frame)
    : DevPalettePanel(frame, DevPaletteView::Text("Strings/PaletteTitle/ParameterPool"))
{
    m_tableParameters = plat::TableView::Create(contentView(), {8, 8, frame.width - 16, frame.height - 52});
    m_tableParameters->AddColumn(kColumnName, 120);
    m_tableParameters->SetDataSource(this);
    m_tableParameters->SetSelectionDelegate([this] { tableViewSelectionDidChange(); });
    // Places four equal buttons with gaps of 6 inside margins of 8. A frame 334 wide gives w =
    // (334 - 16 - 18) / 4 = 75 and left edges 8, 89, 170 and 251; the last button ends at 326,
    // which is 8 from the edge.
    const long y = frame.height - 36;
    const long w = (frame.width - 16 - 18) / 4;
    m_buttonApply = &Make(HmControlKind::pushButton, contentView(), {8, y, w, 28},
                          [this](HmControl& sender) { receiveApply(sender); });
    m_buttonApply->setTitle(DevPaletteView::Text("Strings/ParameterPool/Apply"));
    m_buttonDelete = &Make(HmControlKind::pushButton, contentView(), {14 + w, y, w, 28},
                           [this](HmControl& sender) { receiveDelete(&sender); });
    m_buttonDelete->setTitle(DevPaletteView::Text("Strings/ParameterPool/Delete"));
    m_buttonView = &Make(HmControlKind::pushButton, contentView(), {20 + 2 * w, y, w, 28},
                         [this](HmControl& sender) { receiveView(sender); });
    m_buttonView->setTitle(DevPaletteView::Text("Strings/ParameterPool/View"));
    m_buttonSave = &Make(HmControlKind::pushButton, contentView(), {26 + 3 * w, y, w, 28},
                         [this](HmControl& sender) { receiveSave(sender); });
    m_buttonSave->setTitle(DevPaletteView::Text("Strings/ParameterPool/Save"));
    m_saveWindow = DevParameterPoolSaveWindow::Build();
}

DevParameterPoolPalettePanel::~DevParameterPoolPalettePanel()
{
    // The table refers to the panel as its data source and through the selection callback; both
    // are cut before the panel's members are destroyed.
    m_tableParameters->SetDataSource(nullptr);
    m_tableParameters->SetSelectionDelegate(nullptr);
}

void DevParameterPoolPalettePanel::_initialize(HmPaletteOwner* owner, HfViewDevelopment* view)
{
    DevPalettePanel::_initialize(owner, view);
    // The rows are read through m_pViewDevelopment, so the reload comes after the base call that
    // receives the view.
    m_tableParameters->ReloadData();
    _updateControls();
    _updateTableColumnWidth();
}

void DevParameterPoolPalettePanel::_updateControls()
{
    DevPalettePanel::_updateControls();
    // A negative row means no selection. Save is not touched here, since it works on the current
    // document and needs no selected row.
    const bool selected = m_tableParameters->SelectedRow() >= 0;
    m_buttonApply->setEnabled(selected);
    m_buttonDelete->setEnabled(selected);
    m_buttonView->setEnabled(selected);
}

long DevParameterPoolPalettePanel::numberOfRowsInTableView()
{
    return m_pViewDevelopment != nullptr ? static_cast<long>(m_pViewDevelopment->GetParameterPoolCount()) : 0;
}

// Gives the name of a pool entry. No value means there is no such row, while an entry without a
// name gives an empty string. The column is ignored because the table has just one.
std::optional<std::string> DevParameterPoolPalettePanel::objectValueForTableColumn(const std::string&,
                                                                                   long row)
{
    if (m_pViewDevelopment == nullptr || row < 0)
    {
        return std::nullopt;
    }
    const HfDevelopmentParameters* entry =
        m_pViewDevelopment->GetParameterPool(static_cast<unsigned long>(row));
    if (entry == nullptr)
    {
        return std::nullopt;
    }
    const XpStringT<char> name = entry->GetName();
    return std::string(name.GetBuffer() != nullptr ? name.GetBuffer() : "");
}

std::optional<plat::TableValue> DevParameterPoolPalettePanel::ObjectValue(const std::string& column, long row)
{
    std::optional<std::string> text = objectValueForTableColumn(column, row);
    if (!text)
    {
        return std::nullopt;
    }
    return plat::TableValue(std::move(*text));
}

// Makes the column at least as wide as its longest name: measured widths of 40, 95 and 60 give a
// minimum of 95. An empty pool gives 0.
void DevParameterPoolPalettePanel::_updateTableColumnWidth()
{
    long widest = 0;
    const long rows = numberOfRowsInTableView();
    for (long row = 0; row < rows; ++row)
    {
        if (const std::optional<std::string> name = objectValueForTableColumn(kColumnName, row))
        {
            widest = std::max(widest, m_tableParameters->MeasureText(*name));
        }
    }
    m_tableParameters->SetColumnMinWidth(kColumnName, widest);
    m_tableParameters->SizeToFit();
}

void DevParameterPoolPalettePanel::receiveApply(HmControl&)
{
    const long row = m_tableParameters->SelectedRow();
    if (row < 0 || m_pViewDevelopment == nullptr)
    {
        return;
    }
    m_pViewDevelopment->ApplyParameterPool(static_cast<unsigned long>(row));
    _updateCommandUI();
}

// Takes a pointer, unlike the other handlers, because keyDown calls it without a button.
void DevParameterPoolPalettePanel::receiveDelete(HmControl*)
{
    const long row = m_tableParameters->SelectedRow();
    if (row < 0 || m_pViewDevelopment == nullptr)
    {
        return;
    }
    m_pViewDevelopment->RemoveParameterPool(static_cast<unsigned long>(row));
    m_tableParameters->ReloadData();
    _updateTableColumnWidth();
    // The selected row may be gone after the reload, so the buttons are brought in line with the
    // selection last.
    _updateControls();
}

void DevParameterPoolPalettePanel::receiveSave(HmControl&)
{
    if (!m_saveWindow)
    {
        return;
    }
    m_saveWindow->_initialize();
    if (m_saveWindow->runModal() != 1)
    {
        return;
    }
    // The name can still be read after the run, since closing ends the modal loop but the window
    // object and its field live on.
    const std::string name = m_saveWindow->_name();
    if (!name.empty())
    {
        addToPool(name);
    }
    m_tableParameters->ReloadData();
    _updateTableColumnWidth();
}

// Adds a named copy of the main image's development parameters to the configuration. It returns
// without adding when there is no configuration, document, main image or current adjuster.
void DevParameterPoolPalettePanel::addToPool(const std::string& name)
{
    HfApplication* application = HfGetApplication();
    HfConfiguration* configuration = application != nullptr ? application->GetConfiguration() : nullptr;
    const XpSharedPtr<HfDocument> document =
        m_pViewDevelopment != nullptr ? m_pViewDevelopment->GetDocument() : XpSharedPtr<HfDocument>();
    if (configuration == nullptr || !document)
    {
        return;
    }
    std::unique_ptr<HfDevelopmentParameters> clone;
    // The read lock covers just the lookup and the clone. From then on the code works on its own
    // copy, so the document is not held during the rest.
    document->ReadLock();
    if (HfImage* image = document->GetImage(hfImageTypeMain))
    {
        clone.reset(image->GetDevelopmentParameters().Clone());
    }
    document->ReadUnlock();
    if (!clone || clone->GetCurrentAdjuster() == nullptr)
    {
        return;
    }
    // The name is the entry's label only: nothing is written anywhere until the configuration is stored.
    clone->SetName(XpStringT<char>(name.c_str()));
    configuration->AddParameterPool(*clone);
}

void DevParameterPoolPalettePanel::receiveView(HmControl&)
{
    const long row = m_tableParameters->SelectedRow();
    if (row < 0 || m_pViewDevelopment == nullptr)
    {
        return;
    }
    const HfDevelopmentParameters* entry =
        m_pViewDevelopment->GetParameterPool(static_cast<unsigned long>(row));
    std::unique_ptr<ParametersViewController> controller = ParametersViewController::_create();
    if (!controller || entry == nullptr)
    {
        return;
    }
    controller->_initialize(entry);
    // Blocks until the window is closed; the controller is a local and is destroyed on return. The
    // entry is only borrowed from the pool.
    controller->window().RunModal();
}

bool DevParameterPoolPalettePanel::keyDown(const plat::KeyEvent& event)
{
    if (m_tableParameters->View().IsFocus())
    {
        // Forward delete counts only without modifiers, whereas the delete key needs Control and
        // accepts further modifiers beside it.
        const bool forwardDelete = event.keyCode == kKeyCodeForwardDelete && event.modifiers == 0;
        const bool controlDelete =
            event.keyCode == kKeyCodeDelete && (event.modifiers & plat::kModifierControl) != 0;
        if (forwardDelete || controlDelete)
        {
            // receiveDelete checks the selection itself, so the key does nothing when no row is
            // selected.
            receiveDelete(nullptr);
        }
    }
    return true; // every other key that reaches the panel is dropped
}
