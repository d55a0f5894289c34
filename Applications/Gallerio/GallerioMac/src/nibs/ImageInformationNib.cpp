/*
 * Builds the image-information palette in code: a panel with a two-column table that fills it. The
 * controller passed in receives the panel and the view and is told when the window closes.
 */
#include "ImageInformationNib.h"

#include "ImageInformationController.h"

namespace nib_imageinfo
{

bool Build(ImageInformationController& c)
{
    if (!GaNibLoads("ImageInformationView.nib"))
    {
        return false;
    }
    c.m_panel = plat::Panel::CreatePalette("ImageInformationView", kContent, "Image Information");
    plat::Panel& w = *c.m_panel;
    auto table = GaOutlet(w, "m_view", plat::TableView::Create(w.ContentView(), kTable));
    table->AddColumn(ImageInformationView::kColumnName, kNameWidth);
    table->AddColumn(ImageInformationView::kColumnValue, kValueWidth);
    w.SetAutoresizingMask(table->View(), plat::Panel::kWidthSizable | plat::Panel::kHeightSizable);
    // The table is moved away here, so its columns and resizing have to be set before this.
    c.m_view = std::make_unique<ImageInformationView>(std::move(table));
    w.SetWillClose([&c] { c.windowWillClose(); });
    return true;
}

} // namespace nib_imageinfo
