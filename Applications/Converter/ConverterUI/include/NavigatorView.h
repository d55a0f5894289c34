#pragma once

// The navigator: a thumbnail of the whole image with a red frame over the part the main pane shows.
// Dragging the frame scrolls the main pane. It owns the framework's navigator view, sizes the floating
// navigator panel to the thumbnail (its top-right corner kept) and tells it whether there is anything to
// navigate. Framework updates arrive on a dispatch thread and are carried to the main thread; everything
// else is main-thread only.

#include <memory>

#include "ClipGeometry.h"
#include "GaDialogAdapters.h"
#include "HmNavigatorPanel.h"
#include "HmView.h"
#include "XpGeometry.h"
#include "plat/NativeView.h"

class HfViewNavigator;
class HmAdapterLink;

class NavigatorView final : public HmNavigatorView, public GaUIAdapterTarget, private plat::ViewClient
{
public:
    static constexpr int kBorderRed = 255, kBorderGreen = 255, kBorderBlue = 255;
    static constexpr int kFrameRed = 255, kFrameGreen = 0, kFrameBlue = 0;

    // initWithFrame: a child of `parent`; inert until _initialize.
    static std::unique_ptr<NavigatorView> Create(plat::NativeView& parent, const plat::ViewRect& frame);
    // Hands the framework view to the framework for deletion and gives back the cursors still pushed.
    ~NavigatorView() override;
    NavigatorView(const NavigatorView&) = delete;
    NavigatorView& operator=(const NavigatorView&) = delete;

    void _initialize() override;
    plat::NativeView& view() override { return *m_view; }
    // Null until _initialize.
    HfViewNavigator* viewNavigator() const { return m_pViewNavigator; }

    // The panel the view lies in and the main image view: the builder connects them. Setting the main
    // view gives it this view's drag state for its cursor.
    void setWindow(HmNavigatorPanel* panel) { m_window = panel; }
    void setHmView(HmView* view);

    // What drawing does apart from painting: the panel sized to the thumbnail, the thumbnail's place,
    // the statuses to the panel; then the view repaints. Geometry never changes inside a paint.
    void display();
    void setNeedsDisplay();

    bool isDragging() const { return m_drag; }
    bool isFull() const;
    HmRect calcFrameRect() const;
    void calcVisibleRect(XpRectTemplate<long>* rect, const XpRectTemplate<long>& frameRect) const;

    // Points in the view's y-up coordinates.
    void mouseDown(const HmPoint& location);
    void mouseDragged(const HmPoint& location);
    void mouseUp();
    void mouseEntered();
    void mouseMoved(const HmPoint& location);
    void mouseExited();

    // Dispatch threads.
    bool PostNotification(const XpSharedPtr<HfNotification>& notification) override;
    void UpdateUI() override;

    const HmRect& imageRect() const { return m_rtImage; }
    bool pointerInFrame() const { return m_inFrame; }

private:
    NavigatorView() = default;
    bool OnMouse(const plat::MouseEvent& event) override;
    bool OnKey(const plat::KeyEvent&) override { return false; }
    bool OnView(plat::ViewEvent event) override;
    bool OnPaint(const plat::ViewRect& dirty) override;
    HmPoint toView(plat::ViewPoint point) const;
    HmSize boundsSize() const;
    // Entering and leaving refer to the frame: the pointer's place against the frame as it is now.
    void track(const HmPoint& location);
    void endDrag();

    std::unique_ptr<plat::NativeView> m_view;
    std::unique_ptr<HmAdapterLink> m_link;
    HmNavigatorPanel* m_window = nullptr;

    HfViewNavigator* m_pViewNavigator = nullptr; // owned; deleted through the framework
    bool m_drag = false;
    HmPoint m_ptStartDrag;
    HmRect m_rtStartDrag;
    HmRect m_rtImage;
    bool m_initialized = false;
    HmView* m_hmView = nullptr;
    // The pointer is inside the frame (the open hand pushed for it).
    bool m_inFrame = false;
    bool m_hasThumbnail = false;
};
