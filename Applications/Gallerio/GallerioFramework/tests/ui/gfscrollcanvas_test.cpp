/*
 * Tests that a scrolling canvas keeps its position, its two native bars and its client area in
 * step. Apart from the check of the style's width, the tests build an 800 x 600 harness, give the
 * canvas its extent, page and line sizes with adjustCanvas, and then scroll, resize or destroy it.
 * Moves come from scrollTo and scrollBy or from events and actions on the Qt widgets. The results
 * are read from the canvas position, the scrolled count and the QScrollBar objects.
 */
#include "GfTestApp.h"
#include "ScrollTestSupport.h"

#include <QApplication>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "plat/ScrollBars.h"

using gftest::CountingCanvas;
using Harness = gftest::RootHarness<CountingCanvas>;
using Size = XpSizeTemplate<long>;
using Rect = XpRectTemplate<long>;

namespace
{

class GfScrollCanvasTest : public GfTestApp
{
};

constexpr long kBar = 14; // Fusion's scroll-bar extent

// Gives the Qt widget itself, so a test checks what the user would see and not what the canvas
// reports. The cast is unchecked, and nativeScrollView() is null after forceNativeDestroy, so the
// native view must exist.
QScrollBar* horizontalBar(CountingCanvas& canvas)
{
    return static_cast<QScrollBar*>(canvas.nativeScrollView()->HorizontalHandle());
}

QScrollBar* verticalBar(CountingCanvas& canvas)
{
    return static_cast<QScrollBar*>(canvas.nativeScrollView()->VerticalHandle());
}

// Delivers the event before returning, so its effect can be checked at once. In Qt, button names
// the one that caused the event and buttons the ones still held: a move passes NoButton with the
// left one held, a release the reverse.
void sendMouse(QWidget* widget, QEvent::Type type, QPoint at, Qt::MouseButton button,
               Qt::MouseButtons buttons)
{
    QMouseEvent event(type, QPointF(at), QPointF(widget->mapToGlobal(at)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

void expectPos(CountingCanvas& canvas, long x, long y)
{
    EXPECT_EQ(canvas.getScrollPosX(), x);
    EXPECT_EQ(canvas.getScrollPosY(), y);
}

// Pins the extent from which the other tests compute bar geometry and client rectangles.
TEST_F(GfScrollCanvasTest, ScrollerWidthComesFromTheStyle)
{
    EXPECT_EQ(plat::ScrollBars::ScrollerWidth(), kBar);
}

TEST_F(GfScrollCanvasTest, PositionsClampToTheCanvasLessTheClientArea)
{
    struct Case
    {
        const char* name;
        Size canvas;
        long x, y;
        long expectedX, expectedY;
    };
    // Client 800 x 600; a canvas 1000 x 100 shows only the horizontal bar, so the client stays 800 wide.
    const Case cases[] = {
        {"inside", {1000, 100}, 200, 0, 200, 0},
        {"one beyond", {1000, 100}, 201, 0, 200, 0},
        {"far beyond", {1000, 100}, 5000, 0, 200, 0},
        {"negative", {1000, 100}, -5, -5, 0, 0},
        {"no vertical room", {1000, 100}, 10, 50, 10, 0},
        {"small canvas", {500, 300}, 100, 100, 0, 0},
        {"small canvas, far", {500, 300}, 5000, 5000, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Harness harness(800, 600, GfScrollCanvas::ScrollBarAuto, GfScrollCanvas::ScrollBarAuto);
        CountingCanvas& canvas = *harness.root;
        canvas.adjustCanvas(c.canvas, Size(800, 500), Size(20, 20));
        // Sideways the limit is 1000 - 800 = 200, so 201 and 5000 both end there. Downwards the
        // horizontal bar leaves 600 - 14 = 586, more than the canvas height of 100, so the limit
        // is 0 and not negative.
        canvas.scrollTo(c.x, c.y, true);
        expectPos(canvas, c.expectedX, c.expectedY);
        // The bars show the same position.
        EXPECT_EQ(horizontalBar(canvas)->value(), c.expectedX);
        EXPECT_EQ(verticalBar(canvas)->value(), c.expectedY);
    }

    // Dragging the bar to its end gives the clamped end position.
    Harness harness(800, 600, GfScrollCanvas::ScrollBarAuto, GfScrollCanvas::ScrollBarAuto);
    CountingCanvas& canvas = *harness.root;
    canvas.adjustCanvas(Size(1000, 100), Size(800, 500), Size(20, 20));
    QScrollBar* bar = horizontalBar(canvas);
    ASSERT_TRUE(bar->isVisible());
    // With the bar 800 wide this is x = 399 - (400 - 14 - 4) = 17, just past a 14 wide arrow
    // button. The slider lies there only while the position is 0, so the canvas must not be
    // scrolled before the drag.
    const QPoint handle = bar->rect().center() - QPoint(bar->width() / 2 - kBar - 4, 0);
    const QPoint end(bar->width() + 50, handle.y());
    sendMouse(bar, QEvent::MouseButtonPress, handle, Qt::LeftButton, Qt::LeftButton);
    sendMouse(bar, QEvent::MouseMove, end, Qt::NoButton, Qt::LeftButton);
    sendMouse(bar, QEvent::MouseButtonRelease, end, Qt::LeftButton, Qt::NoButton);
    expectPos(canvas, 200, 0);
}

// Requests are compared after clamping, so 201 or 5000 at the limit of 200 is no change. With sync
// false a real change still moves the position and calls the handler, but the bars stay behind
// until a later synced move.
TEST_F(GfScrollCanvasTest, TheSamePositionReachesNeitherTheBarsNorTheHandler)
{
    Harness harness(800, 600, GfScrollCanvas::ScrollBarAuto, GfScrollCanvas::ScrollBarAuto);
    CountingCanvas& canvas = *harness.root;
    canvas.adjustCanvas(Size(1000, 100), Size(800, 500), Size(20, 20));
    canvas.scrollTo(200, 0, true);
    ASSERT_EQ(canvas.scrolled, 1);
    const long calls = canvas.nativeScrollView()->Calls();

    canvas.scrollTo(200, 0, true);
    canvas.scrollTo(201, 0, true);
    canvas.scrollTo(5000, -3, true);
    canvas.scrollBy(0, 0, true);
    canvas.scrollBy(1, 7, true);
    EXPECT_EQ(canvas.scrolled, 1);
    EXPECT_EQ(canvas.nativeScrollView()->Calls(), calls);

    // A change goes to the bars only with sync.
    canvas.scrollTo(150, 0, false);
    EXPECT_EQ(canvas.scrolled, 2);
    EXPECT_EQ(canvas.nativeScrollView()->Calls(), calls);
    EXPECT_EQ(horizontalBar(canvas)->value(), 200);
    canvas.scrollTo(100, 0, true);
    EXPECT_EQ(canvas.scrolled, 3);
    EXPECT_EQ(horizontalBar(canvas)->value(), 100);
}

// Qt gives wheel turns in eighths of a degree, so 120 is one notch of 15 degrees. Negative angles
// raise the position, downwards for y and to the right for x. The pixel delta is left empty so
// that only the angle counts.
void sendWheel(QWidget* widget, QPoint angle)
{
    const QPointF at(100, 100);
    QWheelEvent event(at, widget->mapToGlobal(at), QPoint(), angle, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
}

// The moves start at the bars or the widget, so the change has to travel back to the canvas. One
// move must give one handler call, even though bar and position both end up with the new value.
TEST_F(GfScrollCanvasTest, UserMovesOfTheBarsAndTheWheelMoveThePositionOnce)
{
    struct Case
    {
        const char* name;
        std::function<void(CountingCanvas&)> move;
        // The expected change from 1000, 800. The line size is 20 x 30, so three notches down give
        // 3 * 30 = 90.
        long dx, dy;
    };
    const Case cases[] = {
        {"horizontal line",
         [](CountingCanvas& c) { horizontalBar(c)->triggerAction(QAbstractSlider::SliderSingleStepAdd); }, 20,
         0},
        {"vertical page",
         [](CountingCanvas& c) { verticalBar(c)->triggerAction(QAbstractSlider::SliderPageStepAdd); }, 0,
         500},
        {"vertical page back",
         [](CountingCanvas& c) { verticalBar(c)->triggerAction(QAbstractSlider::SliderPageStepSub); }, 0,
         -500},
        {"wheel notch down", [](CountingCanvas& c) { sendWheel(c.widget(), QPoint(0, -120)); }, 0, 30},
        {"wheel notch up", [](CountingCanvas& c) { sendWheel(c.widget(), QPoint(0, 120)); }, 0, -30},
        {"wheel notch right", [](CountingCanvas& c) { sendWheel(c.widget(), QPoint(-120, 0)); }, 20, 0},
        {"wheel three notches", [](CountingCanvas& c) { sendWheel(c.widget(), QPoint(0, -360)); }, 0, 90},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Harness harness(800, 600, GfScrollCanvas::ScrollBarAuto, GfScrollCanvas::ScrollBarAuto);
        CountingCanvas& canvas = *harness.root;
        canvas.adjustCanvas(Size(3000, 2000), Size(700, 500), Size(20, 30));
        // Both bars show, which leaves a client of 786 x 586. Starting well inside the ends lets a
        // page of 500 go either way, to 300 or 1300, without clamping.
        canvas.scrollTo(1000, 800, true); // the ends are 2214 and 1414
        const int scrolled = canvas.scrolled;
        c.move(canvas);
        expectPos(canvas, 1000 + c.dx, 800 + c.dy);
        EXPECT_EQ(canvas.scrolled, scrolled + 1);
        EXPECT_EQ(horizontalBar(canvas)->value(), canvas.getScrollPosX());
        EXPECT_EQ(verticalBar(canvas)->value(), canvas.getScrollPosY());
    }
}

// A bar takes 14 from the other direction: a horizontal one lowers the client height, a vertical
// one narrows the width. Auto shows a bar only if the canvas is larger than the client, so 800 x
// 600 in 800 x 600 needs none.
TEST_F(GfScrollCanvasTest, StylesDecideTheBarsAndTheClientRectangle)
{
    using Style = GfScrollCanvas::GaScrollBarStyle;
    struct Case
    {
        const char* name;
        Style horizontal, vertical;
        Size canvas;
        bool hasHorizontal, hasVertical;
    };
    const Case cases[] = {
        {"always, small canvas",
         GfScrollCanvas::ScrollBarAlways,
         GfScrollCanvas::ScrollBarAlways,
         {100, 100},
         true,
         true},
        {"never, large canvas",
         GfScrollCanvas::ScrollBarNever,
         GfScrollCanvas::ScrollBarNever,
         {3000, 3000},
         false,
         false},
        {"auto, wide",
         GfScrollCanvas::ScrollBarAuto,
         GfScrollCanvas::ScrollBarAuto,
         {3000, 100},
         true,
         false},
        {"auto, tall",
         GfScrollCanvas::ScrollBarAuto,
         GfScrollCanvas::ScrollBarAuto,
         {100, 3000},
         false,
         true},
        {"auto, exactly the client",
         GfScrollCanvas::ScrollBarAuto,
         GfScrollCanvas::ScrollBarAuto,
         {800, 600},
         false,
         false},
        {"other values act as auto",
         static_cast<Style>(7),
         GfScrollCanvas::ScrollBarNever,
         {3000, 3000},
         true,
         false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Harness harness(800, 600, c.horizontal, c.vertical);
        CountingCanvas& canvas = *harness.root;
        canvas.adjustCanvas(c.canvas, Size(100, 100), Size(10, 10));
        EXPECT_EQ(canvas.hasHorzScrollbar(), c.hasHorizontal);
        EXPECT_EQ(canvas.hasVertScrollbar(), c.hasVertical);
        EXPECT_EQ(canvas.getClientRectWithoutSB(), Rect(0, 0, 800, 600));
        EXPECT_EQ(canvas.getClientRectWithSB(), Rect(0, 0, 800 - kBar, 600 - kBar));
        EXPECT_EQ(canvas.getClientRect(),
                  Rect(0, 0, 800 - (c.hasVertical ? kBar : 0), 600 - (c.hasHorizontal ? kBar : 0)));

        QScrollBar* horizontal = horizontalBar(canvas);
        QScrollBar* vertical = verticalBar(canvas);
        EXPECT_EQ(horizontal->isVisible(), c.hasHorizontal);
        EXPECT_EQ(vertical->isVisible(), c.hasVertical);
        if (c.hasHorizontal)
        {
            // If both bars show, each stops 14 short of the shared corner, here at 786 instead of
            // 800.
            EXPECT_EQ(horizontal->geometry(), QRect(0, 600 - kBar, 800 - (c.hasVertical ? kBar : 0), kBar));
        }
        if (c.hasVertical)
        {
            EXPECT_EQ(vertical->geometry(), QRect(800 - kBar, 0, kBar, 600 - (c.hasHorizontal ? kBar : 0)));
        }
        // Without bars the canvas is still reached by scrollTo, and the wheel goes to the control.
        canvas.scrollTo(50, 50, true);
        const long x = c.canvas.w > canvas.getClientRect().Width() ? 50 : 0;
        const long y = c.canvas.h > canvas.getClientRect().Height() ? 50 : 0;
        expectPos(canvas, x, y);
        sendWheel(canvas.widget(), QPoint(0, -120));
        const long bottom = std::max(0L, c.canvas.h - canvas.getClientRect().Height());
        // A notch moves by the line size of 10, held to the bottom. The tall case goes from 50 to
        // 60; in the always case a canvas 100 high fits into 586 and stays at 0.
        expectPos(canvas, x, c.hasVertical ? std::min(y + 10, bottom) : y);
    }
}

// A wider client lowers the limit to 1000 - 900 = 100, so a canvas at its old end of 200 is pulled
// back. Shrinking the canvas to 950 lowers it again, to 50.
TEST_F(GfScrollCanvasTest, ResizingTheControlClampsThePositionAndMovesTheBars)
{
    Harness harness(800, 600, GfScrollCanvas::ScrollBarAuto, GfScrollCanvas::ScrollBarAuto);
    CountingCanvas& canvas = *harness.root;
    canvas.adjustCanvas(Size(1000, 100), Size(800, 500), Size(20, 20));
    canvas.scrollTo(200, 0, true);
    const int scrolled = canvas.scrolled;

    static_cast<QWidget*>(harness.window->NativeHandle())->resize(900, 600);
    canvas.setFullRect(Rect(0, 0, 900, 600));
    canvas.validateLayout();
    plat::Application::ProcessEvents();
    expectPos(canvas, 100, 0);
    EXPECT_EQ(canvas.scrolled, scrolled + 1);
    EXPECT_EQ(horizontalBar(canvas)->value(), 100);
    EXPECT_EQ(horizontalBar(canvas)->maximum(), 100);
    EXPECT_EQ(horizontalBar(canvas)->geometry(), QRect(0, 600 - kBar, 900, kBar));

    // A smaller canvas clamps too.
    canvas.adjustCanvas(Size(950, 100), Size(800, 500), Size(20, 20));
    expectPos(canvas, 50, 0);
    EXPECT_EQ(horizontalBar(canvas)->value(), 50);
}

// The position lives in the canvas and not in the bars, so even a synced scrollTo works once the
// native view is gone. horizontalBar and verticalBar must not be called after that point.
TEST_F(GfScrollCanvasTest, DestroyedCanvasHasNoBarsAndKeepsItsPosition)
{
    Harness harness(800, 600, GfScrollCanvas::ScrollBarAuto, GfScrollCanvas::ScrollBarAuto);
    CountingCanvas& canvas = *harness.root;
    canvas.adjustCanvas(Size(1000, 100), Size(800, 500), Size(20, 20));
    canvas.forceNativeDestroy();
    EXPECT_EQ(canvas.nativeScrollView(), nullptr);
    EXPECT_FALSE(canvas.hasHorzScrollbar());
    canvas.scrollTo(150, 0, true);
    expectPos(canvas, 150, 0);
}

} // namespace
