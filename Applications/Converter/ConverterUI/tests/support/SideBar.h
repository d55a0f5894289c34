// The main window's side bar as the window's builder will make it: the bevelled side panel, the edit
// scroll view with the edit panel, twelve palettes in their widgets (the display-control palette a
// stand-in, the tone-curve palette over the stand-in editor) and the information panel with a stand-in
// view. No test framework here: the tests, the screen program and the benchmark share it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "DevAdjustmentPalettes.h"
#include "DevColorModePalettes.h"
#include "DevNoiseReductionPalettes.h"
#include "DevShadingPaletteView.h"
#include "DevToneCurvePaletteView.h"
#include "DevWhiteBalancePaletteView.h"
#include "HmEditPanelView.h"
#include "HmNavigatorPanel.h"
#include "HmSidePanelView.h"
#include "HmWidgetView.h"
#include "HmWidgetWindow.h"
#include "support/StandInPanels.h"
#include "support/StandInToneCurveEditor.h"

namespace cptest
{

class SideBar
{
public:
    static constexpr long kWidth = 340;

    // The side bar at `frame` in `parent` (a window's content view), the scroll view filling it less the
    // bevel, then the panel's _initialize.
    SideBar(plat::NativeView& parent, const plat::ViewRect& frame)
    {
        side = HmSidePanelView::Create(&parent, frame);
        scroll = HmEditScrollView::Create(side->view(), {5, 0, frame.width - 10, frame.height});
        panel = HmEditPanelView::Create(*scroll, {0, 0, 325, frame.height});
        side->m_EditPanelView = panel.get();
        HmEditPanelView& p = *panel;
        p.m_Exposure = Add(DevExposurePaletteView::Create(&p.view(), {0, 0}), p.m_ExposureView, 0);
        p.m_WhiteBalance =
            Add(DevWhiteBalancePaletteView::Create(&p.view(), {0, 0}), p.m_WhiteBalanceView, 1);
        p.m_Picturemood = Add(DevColorModePaletteView::Create(&p.view(), {0, 0}), p.m_PicturemoodView, 2);
        p.m_Contrast = Add(DevContrastPaletteView::Create(&p.view(), {0, 0}), p.m_ContrastView, 3);
        p.m_TRE = Add(DevTREPaletteView::Create(&p.view(), {0, 0}), p.m_TREView, 4);
        p.m_HiColor = Add(DevHiColorPaletteView::Create(&p.view(), {0, 0}), p.m_HiColorView, 5);
        p.m_Color = Add(DevColorPaletteView::Create(&p.view(), {0, 0}), p.m_ColorView, 6);
        p.m_Shading = Add(DevShadingPaletteView::Create(&p.view(), {0, 0}), p.m_ShadingView, 7);
        p.m_Sharpness = Add(DevSharpnessPaletteView::Create(&p.view(), {0, 0}), p.m_SharpnessView, 8);
        p.m_NR = Add(DevNRPaletteView::Create(&p.view(), {0, 0}), p.m_NRView, 9);
        p.m_ToneCurve =
            Add(DevToneCurvePaletteView::Create(
                    &p.view(), {0, 0},
                    [this](plat::NativeView& parent, const plat::ViewRect& f)
                    { return std::make_unique<StandInToneCurveEditor>(parent, f, toneCurveCalls); }),
                p.m_ToneCurveView, 10);
        auto display = StandInDisplayControlPalette::Create(&p.view(), {0, 0});
        displayControl = display.get();
        p.m_DisplayControl = Add(std::move(display), p.m_DisplayControlView, 11);

        information = HmInformationPanel::Create({1000, 500, 260, 320});
        informationView = std::make_unique<StandInInformationView>(information->window().ContentView(),
                                                                   plat::ViewRect{0, 0, 260, 320});
        information->m_InformationView = informationView.get();
        p.m_InformationView = information.get();
        p._initialize();
    }
    ~SideBar()
    {
        // The panel first: it unplugs its development view while the palettes still live.
        panel.reset();
        widgets.clear();
        windows.clear();
        palettes.clear();
        information.reset();
        informationView.reset();
        scroll.reset();
        side.reset();
    }
    SideBar(const SideBar&) = delete;
    SideBar& operator=(const SideBar&) = delete;

    // The widgets in stacking order.
    std::vector<HmWidgetView*> Stacking() const
    {
        const HmEditPanelView& p = *panel;
        return {p.m_ExposureView,  p.m_WhiteBalanceView, p.m_PicturemoodView, p.m_ContrastView,
                p.m_TREView,       p.m_HiColorView,      p.m_ColorView,       p.m_ShadingView,
                p.m_SharpnessView, p.m_NRView,           p.m_ToneCurveView,   p.m_DisplayControlView};
    }

    std::unique_ptr<HmSidePanelView> side;
    std::unique_ptr<HmEditScrollView> scroll;
    std::unique_ptr<HmEditPanelView> panel;
    std::vector<std::unique_ptr<DevPaletteView>> palettes;
    std::vector<std::unique_ptr<HmWidgetWindow>> windows;
    std::vector<std::unique_ptr<HmWidgetView>> widgets;
    std::unique_ptr<HmInformationPanel> information;
    std::unique_ptr<StandInInformationView> informationView;
    StandInDisplayControlPalette* displayControl = nullptr;
    std::vector<std::string> toneCurveCalls;

private:
    // A palette, hidden until its widget shows it, and its widget: the title bar over the palette's height.
    template <class Palette>
    Palette* Add(std::unique_ptr<Palette> palette, HmWidgetView*& outlet, std::size_t position)
    {
        Palette* made = palette.get();
        made->view().SetHidden(true);
        const plat::ViewRect frame = made->view().Frame();
        const std::string key = HmEditPanelView::TitleKeys()[position];
        auto window = std::make_unique<HmWidgetWindow>(
            plat::ViewRect{0, 0, static_cast<long>(HmWidgetWindow::kWidth), frame.height},
            HmWidgetWindow::AutosaveNameForTitleKey(key));
        auto widget = std::make_unique<HmWidgetView>(
            panel->view(), plat::ViewRect{0, 0, 310, frame.height + 25}, window.get());
        outlet = widget.get();
        windows.push_back(std::move(window));
        widgets.push_back(std::move(widget));
        palettes.push_back(std::move(palette));
        return made;
    }
};

} // namespace cptest
