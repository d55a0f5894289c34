#pragma once

// The side bar's edit panel: a flipped stack of palette widgets, one per development palette, chosen by the
// shown document's type. It owns the development view its palettes work on, refreshes them from any
// thread, and shows or hides the information panel.

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "GaDialogAdapters.h"
#include "HfNotification.h"
#include "HmWidgetView.h"
#include "XpSharedPtr.h"
#include "plat/NativeView.h"

class DevPaletteView;
class HfViewDevelopment;
class HmAdapterLink;
class HmEditScrollView;
class HmInformationPanel;

class HmEditPanelView final : public GaUIAdapterTarget, public HmWidgetContainer, private plat::ViewClient
{
public:
    // initWithFrame: — the panel in the scroll view's clip view, as its document view. The scroll view
    // outlives the panel.
    static std::unique_ptr<HmEditPanelView> Create(HmEditScrollView& scrollView, const plat::ViewRect& frame);
    // Unplugs the panel from its development view (a delivery under way ends first), then hands the view
    // to the framework to delete; refreshes already queued find nothing.
    ~HmEditPanelView();
    HmEditPanelView(const HmEditPanelView&) = delete;
    HmEditPanelView& operator=(const HmEditPanelView&) = delete;

    plat::NativeView& view() { return *m_view; }
    static bool isFlipped() { return true; }

    // Main thread.
    void _initialize();
    void _reinitialize(int type);
    void _enable(bool enable, int type);
    void _enableByAsShot(bool asShot);
    void _resize() override;
    void _setFloatingButtons(bool right);
    bool _informationStatus() const;
    void _toggleInformationVisible();
    void _setHiddenPalettes(bool hidden);
    void _resetPalettes();

    // Any thread: each palette refreshes on the main thread, once for any number of requests not yet run.
    void _updatePalettes();
    void UpdateUI() override;
    // Any thread: documents loaded or raised and version changes refresh the palettes. Never claims a
    // notification.
    bool PostNotification(const XpSharedPtr<HfNotification>& notification) override;

    HfViewDevelopment* viewDevelopment() const { return m_pViewDevelopment; }
    int docType() const { return m_doctype; }
    bool floatingButtonIsRight() const { return m_bFloatingButtonIsRight; }
    // The widgets in the panel, top to bottom.
    const std::vector<HmWidgetView*>& subviews() const { return m_subviews; }

    // Outlets, connected by the window's builder before _initialize; none is owned.
    DevPaletteView* m_Navigator = nullptr;
    DevPaletteView* m_DisplayControl = nullptr;
    DevPaletteView* m_Picturemood = nullptr;
    DevPaletteView* m_HiColor = nullptr;
    DevPaletteView* m_Brightness = nullptr;
    DevPaletteView* m_TRE = nullptr;
    DevPaletteView* m_WhiteBalance = nullptr;
    DevPaletteView* m_Color = nullptr;
    DevPaletteView* m_Shading = nullptr;
    DevPaletteView* m_Sharpness = nullptr;
    DevPaletteView* m_NR = nullptr;
    DevPaletteView* m_ToneCurve = nullptr;
    DevPaletteView* m_Exposure = nullptr;
    DevPaletteView* m_Contrast = nullptr;
    HmWidgetView* m_NavigatorView = nullptr;
    HmWidgetView* m_DisplayControlView = nullptr;
    HmWidgetView* m_PicturemoodView = nullptr;
    HmWidgetView* m_HiColorView = nullptr;
    HmWidgetView* m_BrightnessView = nullptr;
    HmWidgetView* m_TREView = nullptr;
    HmWidgetView* m_WhiteBalanceView = nullptr;
    HmWidgetView* m_ColorView = nullptr;
    HmWidgetView* m_ShadingView = nullptr;
    HmWidgetView* m_SharpnessView = nullptr;
    HmWidgetView* m_NRView = nullptr;
    HmWidgetView* m_ToneCurveView = nullptr;
    HmWidgetView* m_ExposureView = nullptr;
    HmWidgetView* m_ContrastView = nullptr;
    HmInformationPanel* m_InformationView = nullptr;

    // The title keys of the stack, top to bottom, and of the information panel.
    static const std::array<const char*, 12>& TitleKeys();
    static constexpr const char* kInformationTitleKey = "Strings/PaletteTitle/Information";

private:
    HmEditPanelView(HmEditScrollView& scrollView, const plat::ViewRect& frame);

    struct Member
    {
        DevPaletteView* palette;
        HmWidgetView* widget;
    };
    // The twelve in stacking order, and in declaration order (the order of the broadcasts).
    std::array<Member, 12> Stacking() const;
    std::array<Member, 12> Declared() const;
    void addSubview(HmWidgetView* widget);
    void removeSubview(HmWidgetView* widget);
    bool hiddenPalettesStatus() const;
    void setHiddenIfFloating(bool raw, bool common, bool hide);

    bool OnMouse(const plat::MouseEvent&) override { return false; }
    bool OnKey(const plat::KeyEvent&) override { return false; }
    bool OnView(plat::ViewEvent) override { return false; }
    bool OnPaint(const plat::ViewRect& dirty) override;

    HmEditScrollView& m_scrollView;
    std::unique_ptr<plat::NativeView> m_view;
    std::vector<HmWidgetView*> m_subviews;
    int m_doctype = 0;
    HfViewDevelopment* m_pViewDevelopment = nullptr;
    bool m_bFloatingButtonIsRight = false;
    std::unique_ptr<HmAdapterLink> m_link;
    // One refresh queued and not yet run per palette (declaration order).
    std::array<std::atomic<bool>, 12> m_refreshQueued{};
};
