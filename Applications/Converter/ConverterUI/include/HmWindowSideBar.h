#pragma once

// The main window's side bar as the window's description makes it inside the side panel: the split view
// with the edit scroll view and its edit panel (the twelve development palettes in their containers,
// each with its floating window) above and the version panel below. Owns all of it; the window's
// controller connects the outlets. Main thread only.

#include <memory>
#include <vector>

#include "plat/NativeView.h"

class DevPaletteView;
class HmEditPanelView;
class HmEditScrollView;
class HmInformationPanel;
class ImageInformationView;
class HmMainSplitView;
class HmSidePanelView;
class HmVersionPanelView;
class HmWidgetView;
class HmWidgetWindow;

class HmWindowSideBar
{
public:
    static constexpr long kVersionPanelHeight = 250;
    // The split view leaves the side panel's bevel showing on both long edges.
    static constexpr long kBevelInset = 5;

    // Made to fill `side` between its bevels (its frame as it stands); the panels are not yet initialised.
    static std::unique_ptr<HmWindowSideBar> Create(HmSidePanelView& side);
    ~HmWindowSideBar();
    HmWindowSideBar(const HmWindowSideBar&) = delete;
    HmWindowSideBar& operator=(const HmWindowSideBar&) = delete;

    HmMainSplitView& splitView() { return *m_split; }
    HmEditScrollView& editScrollView() { return *m_scroll; }
    HmEditPanelView& editPanel() { return *m_panel; }
    HmVersionPanelView& versionPanel() { return *m_versions; }
    // The floating panel with the image's information table, which the edit panel shows and hides.
    HmInformationPanel* informationPanel() { return m_information.get(); }

    // The side panel changed its frame or the panes their sizes: the split view fills the panel again
    // between the bevels, the version panel at its bottom (nothing while the panel is hidden).
    void followSidePanel();

private:
    class EditPane;
    explicit HmWindowSideBar(HmSidePanelView& side);
    template <class Palette>
    void add(std::unique_ptr<Palette> palette, DevPaletteView*& paletteOutlet, HmWidgetView*& widgetOutlet,
             std::size_t position);

    HmSidePanelView& m_side;
    std::unique_ptr<HmMainSplitView> m_split;
    std::unique_ptr<EditPane> m_pane;
    std::unique_ptr<HmEditScrollView> m_scroll;
    std::unique_ptr<HmEditPanelView> m_panel;
    std::unique_ptr<HmVersionPanelView> m_versions;
    std::unique_ptr<HmInformationPanel> m_information;
    std::unique_ptr<ImageInformationView> m_informationTable;
    std::vector<std::unique_ptr<DevPaletteView>> m_palettes;
    std::vector<std::unique_ptr<HmWidgetWindow>> m_windows;
    std::vector<std::unique_ptr<HmWidgetView>> m_widgets;
};
