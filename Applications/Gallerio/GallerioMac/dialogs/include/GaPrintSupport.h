#pragma once

// What the print and index print dialogs share: the printer list in their combo box, the page-layout
// panel, the preview's grey background and its paper, the view that hosts a preview on a panel, and the
// stored panel frame.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "GaNibKit.h"
#include "plat/DialogControls.h"
#include "plat/NativeView.h"
#include "plat/Panel.h"
#include "plat/Printing.h"

class XpRegistry;
namespace plat
{
class NativeControl;
}

// Every printer the system knows, in its order, with `selected` chosen.
void GaFillPrinterCombo(plat::NativeControl& combo, const std::string& selected);

// The system's page-layout panel on `info`; true when the user confirmed.
bool GaRunPageLayout(plat::Panel& dialog, plat::PrintInfo& info);

// Grey 198 filled, framed in grey 155 at 1.5 points (y-up, the current context).
void GaDrawPreviewBackground(const plat::PrintRect& rect);
// The paper of `info` fitted and centred in `rect`, white, its printable area framed in (200, 200, 200);
// answers that printable area (empty without a context).
plat::PrintRect GaDrawPreviewPaper(const plat::PrintInfo& info, const plat::PrintRect& rect);

// A panel's view that draws through `draw` (its bounds, y-up) into its backing at every paint.
class GaPreviewHost : private plat::ViewClient
{
public:
    GaPreviewHost(plat::NativeView& parent, const plat::ViewRect& frame,
                  std::function<void(const plat::PrintRect&)> draw);
    ~GaPreviewHost();
    plat::NativeView& View() { return *m_view; }
    // Marks it for display.
    void SetNeedsDisplay();

private:
    bool OnMouse(const plat::MouseEvent&) override { return false; }
    bool OnKey(const plat::KeyEvent&) override { return false; }
    bool OnView(plat::ViewEvent) override { return false; }
    bool OnPaint(const plat::ViewRect& dirty) override;

    std::unique_ptr<plat::NativeView> m_view;
    std::function<void(const plat::PrintRect&)> m_draw;
};

// The bytes of the application's Adobe RGB profile file; none when it cannot be read.
std::shared_ptr<const std::vector<unsigned char>> GaAdobeRgbProfileData();

// "NormalPosition_Width" and "NormalPosition_Height" of a dialog's section: when the width is stored the
// panel takes origin (0, 0) and that size (a missing height reads 0).
void GaRestorePanelFrame(plat::Panel& dialog, const XpRegistry& section);
void GaStorePanelFrame(const plat::Panel& dialog, XpRegistry& section);

// Where a print panel's shared outlets lie (y-up points in its content view).
struct GaPrintPanelFrames
{
    plat::ViewRect preview, printer, paperSize, pageSetup, orientation, colorManagement;
};

// The outlets both print panels have, with their actions: the preview's view ("m_viewPreview"), the
// printer combo, the paper name, the page-setup button, the side (one row, portrait and landscape) and
// the colour-management check box.
template <class Controller>
void GaBuildPrintPanelOutlets(plat::Panel& w, Controller& c, const GaPrintPanelFrames& f)
{
    c.m_viewPreviewHost = std::make_unique<GaPreviewHost>(w.ContentView(), f.preview,
                                                          [&c](const plat::PrintRect& rect)
                                                          {
                                                              if (c.m_viewPreview)
                                                                  c.m_viewPreview->drawRect(rect);
                                                          });
    w.AddOutlet("m_viewPreview", c.m_viewPreviewHost->View());
    c.m_comboPrinter = GaMakeControl(w, plat::ControlKind::comboBox, "m_comboPrinter", f.printer,
                                     [&c] { c.onSelectPrinter(); });
    c.m_textPaperSize =
        GaOutlet(w, "m_textPaperSize", plat::TextField::Create(w.ContentView(), f.paperSize, false));
    c.m_nibButtons.push_back(
        GaMakeControl(w, plat::ControlKind::pushButton, "PageSetup", f.pageSetup, [&c] { c.onPageSetup(); }));
    c.m_radioPaperOrientation = GaOutlet(w, "m_radioPaperOrientation",
                                         plat::RadioMatrix::Create(w.ContentView(), f.orientation, 1, 2));
    c.m_radioPaperOrientation->SetCellTitle(0, 0, "Portrait");
    c.m_radioPaperOrientation->SetCellTitle(0, 1, "Landscape");
    c.m_radioPaperOrientation->SetAction([&c] { c.onPaperOrientation(); });
    c.m_checkUseColorManagement = GaMakeControl(w, plat::ControlKind::checkBox, "m_checkUseColorManagement",
                                                f.colorManagement, [&c] { c.onUseColorManagement(); });
    c.m_checkUseColorManagement->Control().SetTitle("Colour management");
}
