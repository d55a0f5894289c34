/*
 * Shows one record of development parameters as a two-column table in a panel. setDataSet turns
 * the record into name and value texts in m_arrayParams, and the table fetches them cell by cell
 * through ObjectValue, so the array has to be complete before ReloadData. init registers the
 * controller as the table's data source and the destructor takes it off again. Hiding orders the
 * window out and keeps it for the next showWindow.
 */
#include "ParametersViewController.h"

#include "DevelopmentParameterRows.h"
#include "GaShellPalettes.h"
#include "HfDevelopmentParameters.h"
#include "nibs/ParametersViewNib.h"

ParametersViewController::ParametersViewController() : m_pParams(std::make_unique<HfDevelopmentParameters>()) {}

std::unique_ptr<ParametersViewController> ParametersViewController::init()
{
    std::unique_ptr<ParametersViewController> controller(new ParametersViewController);
    if (!nib_parameters::Build(*controller))
    {
        return nullptr;
    }
    controller->m_tableParameters->SetDataSource(controller.get());
    controller->hideWindow();
    return controller;
}

ParametersViewController::~ParametersViewController()
{
    // The table can be missing here when init drops the controller after a failed Build.
    if (m_tableParameters)
    {
        m_tableParameters->SetDataSource(nullptr);
    }
}

void ParametersViewController::setDataSet(const HfDevelopmentParameters* params)
{
    if (params == nullptr)
    {
        // Null leaves the shown record in place; clearData is the way to reset it.
        return;
    }
    m_viewToneCurve->_initialize(params);
    *m_pParams = *params;
    m_textName->SetStringValue(GaStdString(params->GetName()));
    m_tableParameters->SetColumnTitle(kColumnName, GaText("Strings/ParametersView/Column1"));
    m_tableParameters->SetColumnTitle(kColumnValue, GaText("Strings/ParametersView/Column2"));
    m_arrayParams.clear();
    // The values are the given record's: a copy keeps the copy's own adjuster where the record has none.
    for (const DevelopmentParameterRow& row : kDevelopmentParameterRows)
    {
        std::string name = GaText(row.labelKey);
        if (row.indented)
        {
            name.insert(0, "   ");
        }
        // A row without a value function still gets its line, with an empty text in the value
        // column.
        m_arrayParams.emplace_back(std::move(name), row.value != nullptr ? GaStdString(row.value(*params)) : "");
    }
    m_tableParameters->SizeToFit();
    m_tableParameters->ReloadData();
    m_window->ContentView().Invalidate();
}

void ParametersViewController::clearData()
{
    // Clearing shows the values of a default record, so the rows stay.
    const HfDevelopmentParameters fresh;
    setDataSet(&fresh);
}

void ParametersViewController::showWindow()
{
    m_window->OrderFront();
}

void ParametersViewController::hideWindow()
{
    m_window->OrderOut();
}

void ParametersViewController::setTitle(const XpStringT<char>& title)
{
    // This is the field setDataSet fills with the record's name, so the next record replaces the
    // title.
    m_textName->SetStringValue(GaStdString(title));
}

void ParametersViewController::setForegroundWindow()
{
    m_window->SetWorksWhenModal(true);
    // With the flag down, windowWillClose leaves the palette flag alone.
    m_editsFlag = false;
}

std::optional<std::string> ParametersViewController::objectValueForTableColumn(const std::string& column,
                                                                              long row)
{
    // Checked while still signed: cast to size_t, row -1 would become a huge index.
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

std::optional<plat::TableValue> ParametersViewController::ObjectValue(const std::string& column, long row)
{
    return GaTableText(objectValueForTableColumn(column, row));
}

void ParametersViewController::tableViewColumnDidResize()
{
    m_window->ContentView().Invalidate();
}

void ParametersViewController::windowWillClose()
{
    if (m_editsFlag)
    {
        GaShellEditPaletteFlag(kFlag, false);
    }
    hideWindow();
}
