#include "ParametersViewController.h"

#include "HfDevelopmentParameters.h"
#include "HfStringsManager.h"
#include "HmControl.h"
#include "ParametersToneCurveView.h"
#include "plat/Panel.h"

namespace
{

using Text = XpStringT<char>;
using Conversion = Text (*)(const HfDevelopmentParameters&);

struct Row
{
    const char* labelKey;
    bool indented;
    Conversion value; // null: a heading with an empty value
};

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

std::string Plain(const Text& text)
{
    return text.GetBuffer() != nullptr ? text.GetBuffer() : "";
}

// The window's layout, y-up in its content.
constexpr plat::ViewRect kContent{0, 0, 320, 720};
constexpr plat::ViewRect kName{10, 692, 300, 20};
constexpr plat::ViewRect kTable{10, 190, 300, 494};
constexpr plat::ViewRect kToneCurve{96, 48, 128, 128};
constexpr plat::ViewRect kOk{230, 10, 80, 28};
constexpr long kNameWidth = 170;
constexpr long kValueWidth = 120;

} // namespace

ParametersViewController::ParametersViewController() : m_pParams(std::make_unique<HfDevelopmentParameters>())
{
}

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
    ParametersViewController* self = controller.get();
    c.m_tableParameters->SetColumnResizeDelegate([self](const std::string&)
                                                 { self->tableViewColumnDidResize(); });
    c.m_viewToneCurve =
        std::make_unique<ParametersToneCurveView>(plat::ImageView::Create(content, kToneCurve));
    c.m_buttonOk = HmControl::Create(HmControlKind::pushButton, content, kOk);
    c.m_buttonOk->setTitle("OK");
    c.m_buttonOk->setAction([self](HmControl&) { self->m_window->Close(); });
    c.m_window->AddOutlet("m_buttonOk", c.m_buttonOk->view());
    c.m_window->AddOutlet("m_tableParameters", c.m_tableParameters->View());
    c.m_window->AddOutlet("m_textName", c.m_textName->View());
    c.m_window->SetWillClose([self] { self->windowWillClose(); });
    return controller;
}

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
    for (const Row& row : kRows)
    {
        std::string label = Plain(HfFindString(row.labelKey));
        if (row.indented)
        {
            label.insert(0, "   ");
        }
        m_arrayParams.emplace_back(std::move(label),
                                   row.value != nullptr ? Plain(row.value(*m_pParams)) : "");
    }
    m_tableParameters->SizeToFit();
    m_window->SetDefaultButton(&m_buttonOk->view());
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

std::optional<plat::TableValue> ParametersViewController::ObjectValue(const std::string& column, long row)
{
    std::optional<std::string> text = objectValueForTableColumn(column, row);
    if (!text)
    {
        return std::nullopt;
    }
    return plat::TableValue(std::move(*text));
}
