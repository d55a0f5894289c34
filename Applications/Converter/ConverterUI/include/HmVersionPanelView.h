#pragma once

// The lower part of the side bar: one palette container, the version container, holding the version
// palette. The panel makes the container as tall as itself, connects the palette to the application's
// development view as that view's user-interface adapter, and passes the side bar's enable, refresh, hide
// and reset requests on to its container and palette.

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "GaDialogAdapters.h"
#include "HmMainWindow.h"
#include "HmWidgetView.h"

class DevVersionPaletteView;
class HfViewDevelopment;
class HmAdapterLink;
class HmWidgetWindow;

// The version palette's container: a chevron shows whether it is collapsed.
class HmVersionWidgetView final : public HmWidgetView, public HmVersionContainer
{
public:
    using HmWidgetView::HmWidgetView;

    bool isClose() const override { return HmWidgetView::isClose(); }
    void drawRect(const plat::ViewRect& dirty) override;
    // The chevron's image as last drawn, by name.
    const char* chevronImage() const { return m_chevron; }

private:
    const char* m_chevron = "";
};

class HmVersionPanelView final : public HmSplitPane,
                                 public HmWidgetContainer,
                                 public GaUIAdapterTarget,
                                 private plat::ViewClient
{
public:
    // The panel (y-down) at `frame` in the split view, with its container and palette as the window's
    // description makes them; the container is not yet its subview (_initialize adds it).
    static std::unique_ptr<HmVersionPanelView> Create(plat::NativeView& parent, const plat::ViewRect& frame);
    // Unplugs the panel from the development view first: nothing reaches it once it is gone.
    ~HmVersionPanelView();
    HmVersionPanelView(const HmVersionPanelView&) = delete;
    HmVersionPanelView& operator=(const HmVersionPanelView&) = delete;

    bool isFlipped() const { return true; }
    void _initialize();
    void _reinitialize();
    void _resize() override;
    void resizeVersionList();
    HmVersionWidgetView* versionView() override;
    plat::NativeView& paneView() override { return *m_view; }

    // Dispatch threads, through the development view's adapter.
    bool PostNotification(const XpSharedPtr<HfNotification>& notification) override;
    void UpdateUI() override;
    void _updatePalettes();

    void _enable(bool enable, int type);
    void _setHiddenPalettes(bool hidden);
    void _resetPalettes();

    DevVersionPaletteView* m_Version = nullptr;
    HmVersionWidgetView* m_VersionView = nullptr;
    // Told after _resize fitted the panel to its container, so that the split view gives it that height.
    std::function<void()> m_didResize;

private:
    HmVersionPanelView() = default;
    bool OnMouse(const plat::MouseEvent&) override { return false; }
    bool OnKey(const plat::KeyEvent&) override { return false; }
    bool OnView(plat::ViewEvent event) override;
    bool OnPaint(const plat::ViewRect& dirty) override;
    // The container as tall as the panel, laid out for that height.
    void stretch();

    std::unique_ptr<plat::NativeView> m_view;
    std::vector<HmVersionWidgetView*> m_subviews;
    // What the window's description made: kept as long as the panel.
    // (The container goes first: it holds the palette and the window.)
    std::unique_ptr<HmWidgetWindow> m_floatingWindow;
    std::unique_ptr<DevVersionPaletteView> m_palette;
    std::unique_ptr<HmVersionWidgetView> m_container;
    std::unique_ptr<HmAdapterLink> m_link;
    HfViewDevelopment* m_plugged = nullptr;
    // A refresh queued on the main thread and not yet run is not queued again.
    std::shared_ptr<std::atomic<bool>> m_refreshQueued = std::make_shared<std::atomic<bool>>(false);
};
