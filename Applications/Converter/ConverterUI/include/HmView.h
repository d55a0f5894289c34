#pragma once

// The image panes. A pane (MainImageView, or SubImageView for the second pane of the two-pane preview)
// is one native view with flat scroll bars; inside it a container as large as the image or the pane
// holds the image view (HmView), which keeps the pane and its document in step: it sizes and centres
// itself, hands its visible rectangle to the document and follows the document's, draws the display
// pixmap without interpolation and outlines the selection. Framework notifications arrive on a dispatch
// thread and are carried to the main thread; everything else is main-thread only.

#include <functional>
#include <memory>

#include "ClipGeometry.h"
#include "GaDialogAdapters.h"
#include "HfDocument.h"
#include "plat/Menu.h"
#include "plat/NativeView.h"
#include "XpSharedPtr.h"

namespace plat
{
class Bitmap;
class CursorImage;
class ScrollBars;
class Timer;
} // namespace plat

// A point in the image view's y-up points.
struct HmPoint
{
    double x = 0.0;
    double y = 0.0;
};

// One pointer of the image panes' process-wide table.
struct HmCursorEntry
{
    const char* name;
    plat::ViewPoint hotSpot;
    std::shared_ptr<const plat::CursorImage> cursor; // null when the image could not be read
};

class HfViewImage;
class QPainter;
class HmAdapterLink;
class MainImageView;
template <class View>
class XfWhole;

class HmView final : public GaUIAdapterTarget
{
public:
    static constexpr int kBackgroundRed = 252;  // 0.99
    static constexpr int kBackgroundGreen = 251; // 0.985
    static constexpr int kBackgroundBlue = 251;

    explicit HmView(MainImageView& pane);
    ~HmView();
    HmView(const HmView&) = delete;
    HmView& operator=(const HmView&) = delete;

    HfViewImage& viewImage();
    MainImageView& pane() { return m_pane; }

    void _initialize(const XpSharedPtr<HfDocument>* document);
    void reInitialize(XpSharedPtr<HfDocument> document);
    void reInitImpl();

    // View pixels of the visible part.
    void currentVisibleRect(XpRectTemplate<long>* rect);
    void updateVisibleRect();
    void _visibleRectChanged(void* ignored);
    void _setCenteredView(void* ignored);
    void frameDidChange();
    void fitImage(bool accept);

    // `dirty` in the view's y-up points; drawn through `toTarget`, which turns y-up view rectangles into
    // the target's y-down pixels.
    void drawRect(const HmRect& dirty, plat::Bitmap& target, const std::function<HmRect(const HmRect&)>& toTarget);
    // Null: the whole view.
    void _redrawRect(const HmRect* rect);

    // The tools. Points are the pane's pixels (y-down): the pane keeps its place in the window while a
    // button is held, so they stand for window locations.
    enum CursorIndex
    {
        kCursorHandOpen,
        kCursorHandClose,
        kCursorZoomIn,
        kCursorZoomOut,
        kCursorCantZoom,
        kCursorAreaSelect,
        kCursorColorPickup,
        kCursorCount,
    };
    static const HmCursorEntry& cursorEntry(int index);
    // Reads the pointer images once for the process (the navigator's hands come from the same table).
    static void buildCursorTable();
    void awakeFromNib();
    void _updateCursor();
    void resetCursorRects();
    void flagsChanged(unsigned modifiers);
    void mouseDown(plat::ViewPoint location, unsigned modifiers);
    void mouseDragged(plat::ViewPoint location);
    void mouseUp(plat::ViewPoint location, unsigned modifiers);
    // `buttons` held: a move without any while a press is in progress means its release went elsewhere.
    void mouseMoved(plat::ViewPoint location, unsigned buttons);
    // True when the wheel turn zoomed and goes no further.
    bool scrollWheel(double deltaY, unsigned modifiers);
    void zoomByWheel(double deltaY);
    void _rubberBandTimer();
    void _invalidateRubberBand(const HmRect& rect);
    // The band's rectangle in view points while one is drawn.
    HmRect rubberBandRect() const;
    int cursorIndex() const { return m_cursor; }
    double patternPhase() const { return m_patternPhase; }
    bool isPressed() const { return m_drag; }
    bool drawsRubberBand() const { return m_drawRubberBand; }
    // The navigator view's isDragging (null: none is attached).
    std::function<bool()> navigatorIsDragging;
    // The keyboard's modifiers now; a question to the display server, so asked only when the cursor
    // depends on them.
    std::function<unsigned()> currentModifiers;

    // Dispatch threads.
    bool PostNotification(const XpSharedPtr<HfNotification>& notification) override;
    void UpdateUI() override;

    // The frame in the container (y-up) and the bounds' size.
    const HmRect& frame() const { return m_frame; }
    bool ignoresVisibleRectUpdates() const { return m_ignoreUpdateVisibleRect; }
    // The last destination drawRect copied the pixmap into, in view points (tests of the widening).
    const HmRect& lastDestination() const { return m_lastDestination; }
    long drawCount() const { return m_drawCount; }

private:
    XpSharedPtr<HfDocument> validDocument() const;
    double zoom(const XpSharedPtr<HfDocument>& document) const;
    // Runs `work` on the main thread while this view lives.
    void defer(std::function<void(HmView&)> work);
    void redrawTiles(const XpSharedPtr<HfNotification>& notification);
    // `modifiers` null: read the keyboard's own state, and only where the cursor depends on it.
    void updateCursorWith(const unsigned* modifiers);
    long pickUpMode() const;
    long operationMode() const;
    HmPoint toView(plat::ViewPoint location) const;
    HmRect visibleViewRect() const;
    XpPointTemplate<long> toPixel(const HmPoint& point) const;
    void drawOutline(QPainter& painter, const HmRect& box) const;
    void endHandScroll();
    void startPatternTimer();
    bool outlinesSomething() const;

    MainImageView& m_pane;
    std::unique_ptr<XfWhole<HfViewImage>> m_pViewImage;
    std::unique_ptr<HmAdapterLink> m_link;
    XpRectTemplate<long> m_lastVisible; // view pixels, as last handed on
    bool m_ignoreUpdateVisibleRect = false;
    bool m_initialized = false;
    HmRect m_frame;
    HmRect m_lastDestination;
    long m_drawCount = 0;
    bool m_drag = false;
    bool m_drawRubberBand = false;
    bool m_handScrolling = false;
    bool m_pointerInside = true;
    plat::ViewPoint m_dragPoint;
    plat::ViewPoint m_currentPoint;
    HmRect m_handVisible;
    int m_cursor = -1;
    double m_patternPhase = 0.0;
    std::unique_ptr<plat::Timer> m_patternTimer;
};

class MainImageView : private plat::ViewClient
{
public:
    // `sub` makes the second pane (the class SubImageView of the window's description).
    static std::unique_ptr<MainImageView> Create(plat::NativeView& parent, const plat::ViewRect& frame,
                                                 bool sub = false);
    ~MainImageView();
    MainImageView(const MainImageView&) = delete;
    MainImageView& operator=(const MainImageView&) = delete;

    HmView* view() { return m_view.get(); }
    bool isSubImageView() const { return m_sub; }
    plat::NativeView& nativeView() { return *m_native; }

    // The menu a right press pops up at the pointer (the window's context menu); none: nothing pops up.
    void setMenu(const plat::Menu& menu) { m_menu = menu; }
    const plat::Menu& menu() const { return m_menu; }

    void setFrame(const HmRect& frame);
    void setHidden(bool hidden);
    bool isHidden() const;
    // The pane's size, scrollers included, and its content size without (N) and with both (B) scrollers.
    HmSize contentSize() const;
    HmSize contentSizeWithScrollers() const;
    bool hasHorizontalScroller() const;
    bool hasVerticalScroller() const;

    // The container: its size and the image view's frame in it.
    void setContainer(HmSize size, const HmRect& viewFrame);
    HmSize containerSize() const { return m_container; }
    // Scrolls the container so that its point (x, y), y-up, is at the clip area's bottom-left corner.
    void scrollPoint(double x, double y);
    // The clip area's part of the container, y-up.
    HmRect containerVisibleRect() const;
    // After any scroll: the image view hands its visible rectangle on.
    void reflectScrolledClipView();
    void setNeedsDisplay(const HmRect* viewRect);

    // The image view's y-up point of a pixel of the pane: the pixel's bottom-left corner.
    HmPoint paneToView(plat::ViewPoint location) const;
    // Scrolls made by the pane so far (tests count the echo between panes), and redraws asked of the
    // whole view and of a part of it.
    long scrollCount() const { return m_scrolls; }
    long wholeRedraws() const { return m_wholeRedraws; }
    long partRedraws() const { return m_partRedraws; }

private:
    MainImageView() = default;
    bool OnMouse(const plat::MouseEvent& event) override;
    bool OnKey(const plat::KeyEvent& event) override;
    bool OnModifiers(unsigned modifiers) override;
    bool OnView(plat::ViewEvent event) override;
    bool OnPaint(const plat::ViewRect& dirty) override;
    // The image view's y-up rectangle in the pane's y-down pixels.
    HmRect viewToPane(const HmRect& rect) const;

    std::unique_ptr<plat::NativeView> m_native;
    std::unique_ptr<plat::ScrollBars> m_bars;
    std::unique_ptr<HmView> m_view;
    HmSize m_container;
    plat::Menu m_menu;
    bool m_sub = false;
    long m_scrolls = 0;
    long m_wholeRedraws = 0;
    long m_partRedraws = 0;
};
