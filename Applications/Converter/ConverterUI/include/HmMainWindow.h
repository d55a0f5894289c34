#pragma once

// The converter's main window and its fixed look: the window whose title is always the application's
// name, the side bar's split view (development palettes above, the version panel below, the lower pane
// keeping its height) and the flat scrollers of the image view.

#include <memory>
#include <string>
#include <vector>

#include "plat/NativeView.h"

namespace plat
{
class Bitmap;
class ScrollBars;
class Window;
} // namespace plat

// The main window: its title is the application's name from the start and stays so.
class HmWindow
{
public:
    static std::unique_ptr<HmWindow> Create(const plat::ViewRect& frame);

    plat::Window& window() { return *m_window; }
    // Document names never replace the application's name; there is no document icon to hide here.
    void setTitle(const std::string& title);
    // Ends the whole application through the application object; answers the window.
    HmWindow* __close();

private:
    explicit HmWindow(std::unique_ptr<plat::Window> window) : m_window(std::move(window)) {}
    std::unique_ptr<plat::Window> m_window;
};

// What the split view asks of the version palette's container.
class HmVersionContainer
{
public:
    // Collapsed to its title strip.
    virtual bool isClose() const = 0;

protected:
    ~HmVersionContainer() = default;
};

// A pane of the split view: a view made as a child of the split view's view. The upper pane lays out its
// palettes on _resize; the lower pane names the version container, or none.
class HmSplitPane
{
public:
    virtual plat::NativeView& paneView() = 0;
    virtual void _resize() {}
    virtual HmVersionContainer* versionView() { return nullptr; }

protected:
    ~HmSplitPane() = default;
};

// The side bar's two-pane split view, y-down, with one horizontal divider between pane 0 (upper) and
// pane 1 (lower). It is its own delegate once initialised.
class HmMainSplitView : private plat::ViewClient
{
public:
    static constexpr double kClosedPanelHeight = 25.0;
    static constexpr double kMinimumOpenPanelHeight = 200.0;
    static constexpr long kDividerThickness = 9;

    static std::unique_ptr<HmMainSplitView> Create(plat::NativeView* parent, const plat::ViewRect& frame);
    ~HmMainSplitView();
    HmMainSplitView(const HmMainSplitView&) = delete;
    HmMainSplitView& operator=(const HmMainSplitView&) = delete;

    plat::NativeView& view() { return *m_view; }
    // Panes in subview order; the pane's view must already be a child of view(). Not owned.
    void addSubview(HmSplitPane& pane);
    const std::vector<HmSplitPane*>& subviews() const { return m_subviews; }
    long dividerThickness() const { return kDividerThickness; }
    // The divider's top edge: the upper pane's bottom.
    double dividerPosition() const;

    void _initialize();
    bool isVersionClose();

    // The delegate's part.
    void splitView_resizeSubviewsWithOldSize(plat::ViewSize oldSize);
    double splitView_constrainSplitPosition(double proposedPosition, long dividerIndex);
    double splitView_constrainMaxCoordinate(double proposedMaximum, long dividerIndex);
    double splitView_constrainMinCoordinate(double proposedMinimum, long dividerIndex);
    bool splitView_canCollapseSubview(HmSplitPane& subview);
    void splitViewWillResizeSubviews();
    void splitViewDidResizeSubviews();
    void drawDividerInRect(plat::Bitmap& target, const plat::ViewRect& rect);

    // Moves the divider as a drag to `proposed` does: the delegate's constraints, then the panes.
    void moveDivider(double proposed);

private:
    HmMainSplitView() = default;
    bool OnMouse(const plat::MouseEvent& event) override;
    bool OnKey(const plat::KeyEvent&) override { return false; }
    bool OnView(plat::ViewEvent event) override;
    bool OnPaint(const plat::ViewRect& dirty) override;
    // The split view's frame changed: the panes follow.
    void resizeSubviews();

    std::unique_ptr<plat::NativeView> m_view;
    std::vector<HmSplitPane*> m_subviews;
    bool m_isOwnDelegate = false;
    plat::ViewSize m_lastSize;
    bool m_dragging = false;
    long m_dragOffset = 0;
};

// The scrollers of the image view: no knob, no arrows, a flat, nearly white track (nothing at all on the
// system release the application's isTiger names).
class HmScroller
{
public:
    static constexpr double kTrackRed = 0.99;
    static constexpr double kTrackGreen = 0.985;
    static constexpr double kTrackBlue = 0.985;

    // Gives both bars of the scroll view the look.
    static void install(plat::ScrollBars& bars);
    // The track colour in 8-bit components.
    static void trackColour(int& red, int& green, int& blue);
};
