#include "HmWindowSideBar.h"

#include <algorithm>
#include <string>

#include "DevAdjustmentPalettes.h"
#include "DevColorModePalettes.h"
#include "DevDisplayControlPaletteView.h"
#include "DevNoiseReductionPalettes.h"
#include "DevShadingPaletteView.h"
#include "DevToneCurvePaletteView.h"
#include "DevWhiteBalancePaletteView.h"
#include "HmEditPanelView.h"
#include "HmMainWindow.h"
#include "HmNavigatorPanel.h"
#include "HmSidePanelView.h"
#include "HmVersionPanelView.h"
#include "HmWidgetView.h"
#include "HmWidgetWindow.h"
#include "ImageInformationView.h"
#include "ToneCurveView.h"

// The split view's upper pane: a plain view holding the edit scroll view, which fills it.
class HmWindowSideBar::EditPane final : public HmSplitPane, private plat::ViewClient
{
public:
    EditPane(HmMainSplitView& split, const plat::ViewRect& frame)
        : m_view(plat::NativeView::Create(&split.view(), this, frame))
    {
    }
    ~EditPane() { m_view->SetClient(nullptr); }
    EditPane(const EditPane&) = delete;
    EditPane& operator=(const EditPane&) = delete;

    plat::NativeView& paneView() override { return *m_view; }
    void _resize() override
    {
        if (m_scroll == nullptr)
            return;
        const plat::ViewRect frame = m_view->Frame();
        m_scroll->scrollView().View().SetFrame({0, 0, frame.width, frame.height});
        m_scroll->_resize();
    }

    HmEditScrollView* m_scroll = nullptr;

private:
    bool OnMouse(const plat::MouseEvent&) override { return false; }
    bool OnKey(const plat::KeyEvent&) override { return false; }
    bool OnView(plat::ViewEvent) override { return false; }
    bool OnPaint(const plat::ViewRect&) override { return false; }
    std::unique_ptr<plat::NativeView> m_view;
};

namespace
{
// The information panel's size as it first opens; its table fits the rows it gets.
constexpr long kInformationWidth = 320;
constexpr long kInformationHeight = 400;
} // namespace

HmWindowSideBar::HmWindowSideBar(HmSidePanelView& side) : m_side(side)
{
}

std::unique_ptr<HmWindowSideBar> HmWindowSideBar::Create(HmSidePanelView& side)
{
    std::unique_ptr<HmWindowSideBar> made(new HmWindowSideBar(side));
    HmWindowSideBar& b = *made;
    const plat::ViewRect frame = side.view().Frame();
    // Between the side panel's bevels.
    const long w = std::max(0L, frame.width - 2 * kBevelInset);
    const long h = frame.height;
    b.m_split = HmMainSplitView::Create(&side.view(), {kBevelInset, 0, w, h});
    if (!b.m_split)
        return nullptr;
    const long t = b.m_split->dividerThickness();
    const long lower = std::min(kVersionPanelHeight, std::max(0L, h - t));
    b.m_pane = std::make_unique<EditPane>(*b.m_split, plat::ViewRect{0, 0, w, std::max(0L, h - lower - t)});
    b.m_scroll = HmEditScrollView::Create(b.m_pane->paneView(), {0, 0, w, std::max(0L, h - lower - t)});
    if (!b.m_scroll)
        return nullptr;
    b.m_pane->m_scroll = b.m_scroll.get();
    b.m_panel = HmEditPanelView::Create(*b.m_scroll, {0, 0, 325, std::max(0L, h - lower - t)});
    b.m_versions = HmVersionPanelView::Create(b.m_split->view(), {0, h - lower, w, lower});
    if (!b.m_panel || !b.m_versions)
        return nullptr;
    side.m_EditPanelView = b.m_panel.get();
    side.m_VersionView = b.m_versions.get();
    // The version container opened or closed: the split view gives the panel its new height at once, the
    // edit pane above taking the rest.
    HmMainSplitView* split = b.m_split.get();
    b.m_versions->m_didResize = [split]
    {
        const plat::ViewRect frame = split->view().Frame();
        split->splitView_resizeSubviewsWithOldSize({frame.width, frame.height});
    };

    // The twelve palettes in stacking order, each in its container with its floating window.
    HmEditPanelView& p = *b.m_panel;
    plat::NativeView* parent = &p.view();
    b.add(DevExposurePaletteView::Create(parent, {0, 0}), p.m_Exposure, p.m_ExposureView, 0);
    b.add(DevWhiteBalancePaletteView::Create(parent, {0, 0}), p.m_WhiteBalance, p.m_WhiteBalanceView, 1);
    b.add(DevColorModePaletteView::Create(parent, {0, 0}), p.m_Picturemood, p.m_PicturemoodView, 2);
    b.add(DevContrastPaletteView::Create(parent, {0, 0}), p.m_Contrast, p.m_ContrastView, 3);
    b.add(DevTREPaletteView::Create(parent, {0, 0}), p.m_TRE, p.m_TREView, 4);
    b.add(DevHiColorPaletteView::Create(parent, {0, 0}), p.m_HiColor, p.m_HiColorView, 5);
    b.add(DevColorPaletteView::Create(parent, {0, 0}), p.m_Color, p.m_ColorView, 6);
    b.add(DevShadingPaletteView::Create(parent, {0, 0}), p.m_Shading, p.m_ShadingView, 7);
    b.add(DevSharpnessPaletteView::Create(parent, {0, 0}), p.m_Sharpness, p.m_SharpnessView, 8);
    b.add(DevNRPaletteView::Create(parent, {0, 0}), p.m_NR, p.m_NRView, 9);
    b.add(DevToneCurvePaletteView::Create(parent, {0, 0}, &ToneCurveView::MakeEditor), p.m_ToneCurve,
          p.m_ToneCurveView, 10);
    b.add(DevDisplayControlPaletteView::Create(parent, {0, 0}), p.m_DisplayControl, p.m_DisplayControlView,
          11);

    // The information panel: the edit panel initialises, shows and hides it.
    b.m_information = HmInformationPanel::Create({0, 0, kInformationWidth, kInformationHeight});
    if (b.m_information)
    {
        b.m_informationTable = ImageInformationView::Create(b.m_information->window().ContentView(),
                                                            {0, 0, kInformationWidth, kInformationHeight});
        b.m_information->m_InformationView = b.m_informationTable.get();
        p.m_InformationView = b.m_information.get();
    }

    b.m_split->addSubview(*b.m_pane);
    b.m_split->addSubview(*b.m_versions);
    return made;
}

template <class Palette>
void HmWindowSideBar::add(std::unique_ptr<Palette> palette, DevPaletteView*& paletteOutlet,
                          HmWidgetView*& widgetOutlet, std::size_t position)
{
    if (!palette)
        return;
    // Hidden until its container shows it; the container is its title bar over the palette's height.
    palette->view().SetHidden(true);
    const plat::ViewRect frame = palette->view().Frame();
    const std::string key = HmEditPanelView::TitleKeys()[position];
    auto window = std::make_unique<HmWidgetWindow>(
        plat::ViewRect{0, 0, static_cast<long>(HmWidgetWindow::kWidth), frame.height},
        HmWidgetWindow::AutosaveNameForTitleKey(key));
    auto widget = std::make_unique<HmWidgetView>(m_panel->view(),
                                                 plat::ViewRect{0, 0, 310, frame.height + 25}, window.get());
    paletteOutlet = palette.get();
    widgetOutlet = widget.get();
    m_windows.push_back(std::move(window));
    m_widgets.push_back(std::move(widget));
    m_palettes.push_back(std::move(palette));
}

HmWindowSideBar::~HmWindowSideBar()
{
    m_side.m_EditPanelView = nullptr;
    m_side.m_VersionView = nullptr;
    // The edit panel first: it unplugs its development view while the palettes still live.
    m_panel.reset();
    // The panel before its table, which it names.
    m_information.reset();
    m_informationTable.reset();
    m_widgets.clear();
    m_windows.clear();
    m_palettes.clear();
    m_versions.reset();
    if (m_pane)
        m_pane->m_scroll = nullptr;
    m_scroll.reset();
    m_pane.reset();
    m_split.reset();
}

void HmWindowSideBar::followSidePanel()
{
    const plat::ViewRect side = m_side.view().Frame();
    if (side.width <= 0 || side.height <= 0)
        return;
    const long width = std::max(0L, side.width - 2 * kBevelInset);
    m_split->view().SetFrame({kBevelInset, 0, width, side.height});
    // The version panel sizes itself to its content: the split view puts it back at the bottom, the edit
    // panel's pane taking the rest (unchanged sizes give the same frames).
    m_split->splitView_resizeSubviewsWithOldSize({width, side.height});
}
