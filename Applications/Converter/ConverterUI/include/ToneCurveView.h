#pragma once

// The tone-curve editor: the selected channel's histogram stretched over the view, the four curves of the
// current picture (the edited one on top, with its control points) and the black- and white-point markers.
// Points are added near the curve, moved, dragged out of the view to remove them, and the end points move
// sideways by their markers. While a drag lasts the curves reach the picture 0.3 s after the pointer last
// changed them, as an unfinished edit; the release commits them as one undo step, or discards a click
// that moved nothing.

#include <memory>

#include "DevToneCurvePaletteView.h"
#include "TCClipIndicator.h"
#include "plat/NativeView.h"

namespace plat
{
class Bitmap;
class DrawingContext;
class Timer;
} // namespace plat

class HfViewDevelopment;

class ToneCurveView final : public HmToneCurveEditor, private plat::ViewClient
{
public:
    static std::unique_ptr<ToneCurveView> initWithFrame(plat::NativeView& parent,
                                                        const plat::ViewRect& frame);
    // The tone-curve palette's editor factory.
    static std::unique_ptr<HmToneCurveEditor> MakeEditor(plat::NativeView& parent,
                                                         const plat::ViewRect& frame)
    {
        return initWithFrame(parent, frame);
    }
    ~ToneCurveView() override;
    ToneCurveView(const ToneCurveView&) = delete;
    ToneCurveView& operator=(const ToneCurveView&) = delete;

    plat::NativeView& view() { return *m_view; }

    void _initialize(void* unused, HfViewDevelopment* view) override;
    void setEnabled(bool enabled) override { m_enabled = enabled; }
    void setNeedsDisplay() override;
    bool acceptsFirstResponder() const { return true; }

    // Paints the view into `target` (its own backing when painted by the window).
    void drawRect(plat::Bitmap& target);

    // The pointer in the view's y-up coordinates.
    void mouseDown(plat::ViewPoint location, long clickCount);
    void mouseDragged(plat::ViewPoint location);
    void mouseUp(plat::ViewPoint location);
    void mouseMoved(plat::ViewPoint location);
    void resetCursorRects();
    void _updateTimer();
    void _timerProc();

    // Index of the cursor in effect: 0 arrow, 1 open hand, 2 closed hand, 3 area select.
    int m_cursor = 0;
    bool m_drag = false;
    bool m_newPoint = false;
    bool m_clipped = false;
    plat::ViewPoint m_ptDrag{0, 0};
    plat::ViewPoint m_ptLast{0, 0};
    int m_dragIndex = -1;
    TCClipIndicator* m_dragClip = nullptr;
    float m_minX = 0;
    float m_maxX = 0;
    TCClipIndicator m_whiteClip;
    TCClipIndicator m_blackClip;
    bool m_enabled = false;
    bool isUpdatePending() const;

private:
    explicit ToneCurveView(std::unique_ptr<plat::NativeView> view);
    bool OnMouse(const plat::MouseEvent& event) override;
    bool OnKey(const plat::KeyEvent&) override { return false; }
    bool OnView(plat::ViewEvent event) override;
    bool OnPaint(const plat::ViewRect& dirty) override;

    void _drawToneCurves(plat::DrawingContext& context);
    // The pointer's point in curve units.
    struct Unit
    {
        double x;
        double y;
    };
    Unit curvePoint(plat::ViewPoint location) const;
    bool inside(plat::ViewPoint location) const;
    bool canEdit() const;
    void anchorIndicators();
    void hover(plat::ViewPoint location);
    void showCursor();

    std::unique_ptr<plat::NativeView> m_view;
    HfViewDevelopment* m_pViewDevelopment = nullptr;
    std::unique_ptr<plat::Timer> m_updateTimer;
};
