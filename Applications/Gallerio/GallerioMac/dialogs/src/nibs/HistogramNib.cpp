/*
 * Assembles the histogram palette in code and stores it in the controller. The panel comes first
 * because the outlets are made in its content view, then the view object around the image outlet,
 * which in turn owns the pop-up and the buttons. Control actions go to that view, while closing
 * the panel goes to the controller.
 */
#include "HistogramNib.h"

#include "HistogramController.h"

namespace nib_histogram
{

bool Build(HistogramController& c)
{
    if (!GaNibLoads("HistogramDialog.nib"))
    {
        return false;
    }
    c.m_window = plat::Panel::CreatePalette("HistogramDialog", kContent, "Histogram");
    plat::Panel& w = *c.m_window;
    c.m_viewHistogram = std::make_unique<HistogramView>(
        GaOutlet(w, "m_viewHistogram", plat::ImageView::Create(w.ContentView(), kHistogram)));
    HistogramView& v = *c.m_viewHistogram;
    v.m_popupColorType = GaMakeControl(w, plat::ControlKind::popUpButton, "m_popupColorType", kPopup,
                                       [&v] { v.onPopupColorType(); });
    const struct
    {
        // A reference, so the loop fills the view's own members although the table itself is
        // const.
        std::unique_ptr<GaControlOutlet>& outlet;
        const char* name;
        plat::ViewRect frame;
        void (HistogramView::*action)();
        const char* title;
    } buttons[] = {
        {v.m_buttonR, "m_buttonR", kButtonR, &HistogramView::onButtonR, "R"},
        {v.m_buttonG, "m_buttonG", kButtonG, &HistogramView::onButtonG, "G"},
        {v.m_buttonB, "m_buttonB", kButtonB, &HistogramView::onButtonB, "B"},
        {v.m_buttonY, "m_buttonY", kButtonY, &HistogramView::onButtonY, "Y"},
    };
    for (const auto& b : buttons)
    {
        // The action is copied since the table ends with this function; the view is only referred
        // to, so it must outlive the buttons' use.
        b.outlet = GaMakeControl(w, plat::ControlKind::pushButton, b.name, b.frame,
                                 [&v, action = b.action] { (v.*action)(); });
        b.outlet->Control().SetTitle(b.title);
    }
    w.SetWillClose([&c] { c.windowWillClose(); });
    return true;
}

} // namespace nib_histogram
