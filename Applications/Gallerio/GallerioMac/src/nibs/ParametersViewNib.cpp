/*
 * Builds the development-parameters palette on its controller: a name line, a two-column table and
 * a tone-curve picture. The controller hears of the window's closing through a hook.
 */
#include "ParametersViewNib.h"

#include "ParametersViewController.h"

namespace nib_parameters
{

bool Build(ParametersViewController& c)
{
    if (!GaNibLoads("ParametersViewDialog.nib"))
    {
        return false;
    }
    c.m_window = plat::Panel::CreatePalette("ParametersViewDialog", kContent, "Development Parameters");
    plat::Panel& w = *c.m_window;
    c.m_textName = GaOutlet(w, "m_textName", plat::TextField::Create(w.ContentView(), kName, false));
    c.m_tableParameters = GaOutlet(w, "m_tableParameters", plat::TableView::Create(w.ContentView(), kTable));
    c.m_tableParameters->AddColumn(ParametersViewController::kColumnName, kNameWidth);
    c.m_tableParameters->AddColumn(ParametersViewController::kColumnValue, kValueWidth);
    c.m_viewToneCurve = std::make_unique<ParametersToneCurveView>(
        GaOutlet(w, "m_viewToneCurve", plat::ImageView::Create(w.ContentView(), kToneCurve)));
    // The hook refers to the controller, which therefore has to be alive whenever the palette
    // closes.
    w.SetWillClose([&c] { c.windowWillClose(); });
    return true;
}

} // namespace nib_parameters
