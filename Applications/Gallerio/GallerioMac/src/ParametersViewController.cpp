#include "ParametersViewController.h"

#include "GaShellPalettes.h"
#include "HfDevelopmentParameters.h"
#include "nibs/ParametersViewNib.h"

namespace
{

using Text = XpStringT<char>;
using Conversion = Text (*)(const HfDevelopmentParameters&);

struct Row
{
    const char* nameKey;
    bool indented;
    Conversion value; // null: a heading row
};

// The rows in order; every value is the record's own text for its field.
const Row kRows[ParametersViewController::kRowCount] = {
    {"Commands/11", false, [](const HfDevelopmentParameters& p) { return p.ToStringAsExposure(); }},
    {"Commands/6", false, [](const HfDevelopmentParameters& p) { return p.ToStringAsWhiteBalance(); }},
    {"Commands/7", false, [](const HfDevelopmentParameters& p) { return p.ToStringAsAdjustWhiteBalance(); }},
    {"Commands/8", false, [](const HfDevelopmentParameters& p) { return p.ToStringAsColorRendering(); }},
    {"Commands/24", false, [](const HfDevelopmentParameters& p) { return p.ToStringAsPicturemood(); }},
    {"Commands/10", false, [](const HfDevelopmentParameters& p) { return p.ToStringAsContrast(); }},
    {"Commands/37", false, [](const HfDevelopmentParameters& p) { return p.ToStringAsTRE(); }},
    {"Strings/PaletteFixedString/Amount", true,
     [](const HfDevelopmentParameters& p) { return p.ToStringAsTREAmount(); }},
    {"Strings/PaletteFixedString/Highlight", true,
     [](const HfDevelopmentParameters& p) { return p.ToStringAsTREHighlightTone(); }},
    {"Strings/PaletteFixedString/Shadow", true,
     [](const HfDevelopmentParameters& p) { return p.ToStringAsTREShadowDetail(); }},
    {"Commands/34", false, [](const HfDevelopmentParameters& p) { return p.ToStringAsHighlightColor(); }},
    {"Commands/18", false, [](const HfDevelopmentParameters& p) { return p.ToStringAsHue(); }},
    {"Commands/9", false, [](const HfDevelopmentParameters& p) { return p.ToStringAsSaturation(); }},
    {"Strings/PaletteTitle/Shading", false, nullptr},
    {"Strings/PaletteFixedString/Radius", true,
     [](const HfDevelopmentParameters& p) { return p.ToStringAsShadingRadius(); }},
    {"Strings/PaletteFixedString/Strength", true,
     [](const HfDevelopmentParameters& p) { return p.ToStringAsShadingStrength(); }},
    {"Strings/PaletteFixedString/Peripheral", true,
     [](const HfDevelopmentParameters& p) { return p.ToStringAsShadingPeripheral(); }},
    {"Strings/PaletteTitle/Sharpness", false, nullptr},
    {"Strings/PaletteFixedString/Amount", true,
     [](const HfDevelopmentParameters& p) { return p.ToStringAsSharpness(); }},
    {"Commands/13", true, [](const HfDevelopmentParameters& p) { return p.ToStringAsOvershoot(); }},
    {"Commands/14", true, [](const HfDevelopmentParameters& p) { return p.ToStringAsUndershoot(); }},
    {"Strings/PaletteFixedString/Threshold", true,
     [](const HfDevelopmentParameters& p) { return p.ToStringAsThreshold(); }},
    {"Commands/38", false, [](const HfDevelopmentParameters& p) { return p.ToStringAsNR(); }},
    {"Strings/PaletteFixedString/Amount", true,
     [](const HfDevelopmentParameters& p) { return p.ToStringAsNRGain(); }},
    {"Commands/33", true, [](const HfDevelopmentParameters& p) { return p.ToStringAsNRChroma(); }},
    {"Commands/17", true, [](const HfDevelopmentParameters& p) { return p.ToStringAsNRRange(); }},
};

} // namespace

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
    if (m_tableParameters)
    {
        m_tableParameters->SetDataSource(nullptr);
    }
}

void ParametersViewController::setDataSet(const HfDevelopmentParameters* params)
{
    if (params == nullptr)
    {
        return;
    }
    m_viewToneCurve->_initialize(params);
    *m_pParams = *params;
    m_textName->SetStringValue(GaStdString(params->GetName()));
    m_tableParameters->SetColumnTitle(kColumnName, GaText("Strings/ParametersView/Column1"));
    m_tableParameters->SetColumnTitle(kColumnValue, GaText("Strings/ParametersView/Column2"));
    m_arrayParams.clear();
    // The values are the given record's: a copy keeps the copy's own adjuster where the record has none.
    for (const Row& row : kRows)
    {
        std::string name = GaText(row.nameKey);
        if (row.indented)
        {
            name.insert(0, "   ");
        }
        m_arrayParams.emplace_back(std::move(name), row.value != nullptr ? GaStdString(row.value(*params)) : "");
    }
    m_tableParameters->SizeToFit();
    m_tableParameters->ReloadData();
    m_window->ContentView().Invalidate();
}

void ParametersViewController::clearData()
{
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
    m_textName->SetStringValue(GaStdString(title));
}

void ParametersViewController::setForegroundWindow()
{
    m_window->SetWorksWhenModal(true);
    m_editsFlag = false;
}

std::optional<std::string> ParametersViewController::objectValueForTableColumn(const std::string& column,
                                                                              long row)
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
