/*
 * Shows one set of development parameters in a panel with a name, a two-column table and a tone
 * curve. _create() builds the controls and connects them, _initialize() fills them, and the table
 * then fetches its cells through ObjectValue(). The controller is the table's data source and is
 * captured by raw pointer in the callbacks, so its destructor unhooks the table and the panel's
 * close callback.
 */
#include "ParametersViewController.h"

#include "DevelopmentParameterRows.h"
#include "HfDevelopmentParameters.h"
#include "HfStringsManager.h"
#include "HmControl.h"
#include "ParametersToneCurveView.h"
#include "plat/Panel.h"

namespace
{

using Text = XpStringT<char>;
// A string with no buffer becomes empty; building a std::string from a null pointer would be
// undefined.
std::string Plain(const Text& text)
{
    return text.GetBuffer() != nullptr ? text.GetBuffer() : "";
}

// The window's layout, y-up in its content.
constexpr plat::ViewRect kContent{0, 0, 320, 720};
// The name ends at 692 + 20 = 712, 8 below the top of the content. The table ends at 190 + 494 =
// 684, again 8 below the name.
constexpr plat::ViewRect kName{10, 692, 300, 20};
constexpr plat::ViewRect kTable{10, 190, 300, 494};
constexpr plat::ViewRect kToneCurve{96, 48, 128, 128};
constexpr plat::ViewRect kOk{230, 10, 80, 28};
// The two columns take 290 of the table's 300.
constexpr long kNameWidth = 170;
constexpr long kValueWidth = 120;

} // namespace

ParametersViewController::ParametersViewController() : m_pParams(std::make_unique<HfDevelopmentParameters>())
{
}

// Runs before the members are destroyed, so neither the table nor the closing panel can call a
// controller that is half gone. The tests cover a controller whose panel was never made.
ParametersViewController::~ParametersViewController()
{
    if (m_tableParameters)
    {
        m_tableParameters->SetDataSource(nullptr);
    }
    if (m_window)
    {
        m_window->SetWillClose(nullptr);
    }
}

// Returns null when the panel cannot be made. The texts and rows are still missing afterwards;
// _initialize() supplies them.
std::unique_ptr<ParametersViewController> ParametersViewController::_create()
{
    std::unique_ptr<ParametersViewController> controller(new ParametersViewController);
    ParametersViewController& c = *controller;
    c.m_window = plat::Panel::Create("ParametersViewDialog", kContent, "");
    if (!c.m_window)
    {
        return nullptr;
    }
    plat::NativeView& content = c.m_window->ContentView();
    c.m_textName = plat::TextField::Create(content, kName, false);
    c.m_tableParameters = plat::TableView::Create(content, kTable);
    c.m_tableParameters->AddColumn(kColumnName, kNameWidth);
    c.m_tableParameters->AddColumn(kColumnValue, kValueWidth);
    c.m_tableParameters->SetDataSource(&c);
    // Stays valid after the return: moving the unique_ptr hands over ownership but leaves the
    // object where it is.
    ParametersViewController* self = controller.get();
    c.m_tableParameters->SetColumnResizeDelegate([self](const std::string&)
                                                 { self->tableViewColumnDidResize(); });
    c.m_viewToneCurve =
        std::make_unique<ParametersToneCurveView>(plat::ImageView::Create(content, kToneCurve));
    c.m_buttonOk = HmControl::Create(HmControlKind::pushButton, content, kOk);
    c.m_buttonOk->setTitle("OK");
    // Only closes the panel. The modal loop ends in windowWillClose(), so other ways of closing
    // take the same path.
    c.m_buttonOk->setAction([self](HmControl&) { self->m_window->Close(); });
    c.m_window->AddOutlet("m_buttonOk", c.m_buttonOk->view());
    c.m_window->AddOutlet("m_tableParameters", c.m_tableParameters->View());
    c.m_window->AddOutlet("m_textName", c.m_textName->View());
    c.m_window->SetWillClose([self] { self->windowWillClose(); });
    return controller;
}

// Null leaves the panel as built. Otherwise the parameters are copied, and the rows are made from
// that copy. Call it once for each controller, as rows are appended to m_arrayParams.
void ParametersViewController::_initialize(const HfDevelopmentParameters* params)
{
    if (params == nullptr)
    {
        return;
    }
    m_viewToneCurve->_initialize(params);
    *m_pParams = *params;
    m_textName->SetStringValue(Plain(params->GetName()));
    m_tableParameters->SetColumnTitle(kColumnName, Plain(HfFindString("Strings/ParametersView/Column1")));
    m_tableParameters->SetColumnTitle(kColumnValue, Plain(HfFindString("Strings/ParametersView/Column2")));
    for (const DevelopmentParameterRow& row : kDevelopmentParameterRows)
    {
        std::string label = Plain(HfFindString(row.labelKey));
        // The table has no levels, so a subordinate row is marked by leading spaces in its label.
        if (row.indented)
        {
            label.insert(0, "   ");
        }
        // A row with no value function keeps its label and shows an empty value.
        m_arrayParams.emplace_back(std::move(label),
                                   row.value != nullptr ? Plain(row.value(*m_pParams)) : "");
    }
    m_tableParameters->SizeToFit();
    m_window->SetDefaultButton(&m_buttonOk->view());
    // Comes after the rows are complete, since the table reads them back through this object.
    m_tableParameters->ReloadData();
}

void ParametersViewController::windowWillClose()
{
    m_window->StopModal(0);
}

void ParametersViewController::tableViewColumnDidResize()
{
    ++m_redraws;
    m_window->ContentView().Repaint();
}

// The range is tested before the cast, because -1 as size_t would be a huge index. A row out of
// range or an unknown column gives no value, which differs from a known cell with empty text.
std::optional<std::string> ParametersViewController::objectValueForTableColumn(const std::string& column,
                                                                               long row) const
{
    if (row < 0 || row >= numberOfRowsInTableView())
    {
        return std::nullopt;
    }
    const ParamsData& data = m_arrayParams[static_cast<size_t>(row)];
    if (column == kColumnName)
    {
        return data.name();
    }
    if (column == kColumnValue)
    {
        return data.value();
    }
    return std::nullopt;
}

// Passes "no value" on as such rather than as an empty cell.
std::optional<plat::TableValue> ParametersViewController::ObjectValue(const std::string& column, long row)
{
    std::optional<std::string> text = objectValueForTableColumn(column, row);
    if (!text)
    {
        return std::nullopt;
    }
    return plat::TableValue(std::move(*text));
}
