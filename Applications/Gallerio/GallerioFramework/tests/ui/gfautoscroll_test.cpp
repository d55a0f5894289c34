/*
 * Checks that dragging the pointer beyond a control's edge makes it scroll at a steady pace, and
 * that the run stops when the drag, the control or the scroller ends. Most tests go through Rig: a
 * reported move starts a timer in the scroller, firing it reads the pointer and posts an
 * AutoScroll message, and the control records the distance it carries. Time is a clock moved by
 * hand, so due times are exact and nothing waits. Posted messages arrive only when the event loop
 * turns, which is why each fire is followed by a delivery. The last test uses real event loop
 * timers instead.
 */
#include "GfControlAutoScroll.h"
#include "GfControlTestSupport.h"
#include "GfTestApp.h"
#include "ScrollTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "plat/ManualTimers.h"
#include "plat/Mouse.h"
#include "plat/Timer.h"

using Point = XpPointTemplate<long>;
using std::chrono::milliseconds;

namespace
{

class GfAutoScrollTest : public GfTestApp
{
};

// Records the distances that AutoScroll messages carry.
class AutoScrollControl : public gftest::RecordingControl
{
public:
    std::vector<Point> distances;

protected:
    void internalDoMessageHandler(GfMessage* message) override
    {
        // Notes the distance and still passes the message on, so the base class sees the same
        // messages as without the recording.
        if (auto* autoScroll = dynamic_cast<GfAutoScrollMessage*>(message))
        {
            distances.push_back(autoScroll->m_delta);
        }
        gftest::RecordingControl::internalDoMessageHandler(message);
    }
};

// Number and order count as well as the values, so a distance posted twice fails the comparison.
bool samePoints(const std::vector<Point>& a, const std::vector<Point>& b)
{
    if (a.size() != b.size())
    {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i)
    {
        if (a[i].x != b[i].x || a[i].y != b[i].y)
        {
            return false;
        }
    }
    return true;
}

// A control of client 200 x 100 being dragged, a scroller bound to it, the timers on a hand-moved clock and
// the pointer where the test puts it (in the control's coordinates).
struct Rig
{
    gftest::RootHarness<AutoScrollControl> harness{200, 100};
    // Declared before the scroller, so the scroller's timers run on this clock and are gone before
    // it is destroyed.
    plat::ManualTimers timers;
    Point pointer;
    plat::ScopedMouseSource source{[this]
                                   {
                                       // The mouse source answers in screen coordinates, so the
                                       // control's point is converted on each query. Some tests
                                       // drop the root and fire again; the raw point is then used
                                       // instead of a null root.
                                       const Point screen =
                                           harness.root ? harness.root->pointToScreen(pointer) : pointer;
                                       return plat::ViewPoint{screen.x, screen.y};
                                   }};
    std::unique_ptr<GfControlAutoScroll> scroller = std::make_unique<GfControlAutoScroll>();

    Rig()
    {
        harness.root->setDragging(GfMouseButton_Left);
        // The scroller gets only a weak pointer, so it does not keep the control alive. The test
        // with the dead control relies on this.
        scroller->Setup(XpWeakPtr<GfControl>(XpSharedPtr<GfControl>(harness.root)));
    }
    // The pointer moves there and the drag reports it.
    void moveTo(Point point)
    {
        // Set before the report, because a fire asks the mouse source for the position and does
        // not reuse the point that was reported.
        pointer = point;
        scroller->Notify(point);
    }
    // Fires the next timer and delivers what it posted.
    bool fire()
    {
        const bool fired = timers.FireNext();
        GfTestApp_deliver();
        return fired;
    }
    static void GfTestApp_deliver()
    {
        // Stops as soon as the queue is empty. The limit of five turns keeps a handler that goes
        // on posting from hanging the test.
        for (int turn = 0; turn < 5 && plat::MainThreadQueue::Instance().PendingCount() != 0; ++turn)
        {
            plat::Application::ProcessEvents();
        }
    }
    std::vector<Point>& posted() { return harness.root->distances; }
};

// The band lies 15 inside each edge, so a client of 200 x 100 leaves 15 to 185 across and 15 to 85
// down without scrolling. At x = -20 the distance is 15 + 20 = 35; at x = 250 it is 185 - 250 =
// -65. Left and above are positive, right and below negative.
TEST_F(GfAutoScrollTest, FiresPostTheDistanceBeyondTheBandAtAPaceSetByIt)
{
    struct Case
    {
        const char* name;
        Point pointer;
        Point distance;    // (0, 0): no run
        long nextInterval; // ms between later fires
    };
    // The farther out, the shorter the interval: distances of 1 and 35 give 100 ms, 55 and 65 give
    // 60 ms, and 215 gives 20 ms.
    const Case cases[] = {
        {"left", {-20, 50}, {35, 0}, 100},
        {"below right", {250, 150}, {-65, -65}, 60},
        {"far right", {400, 50}, {-215, 0}, 20},
        {"inside the band", {100, 50}, {0, 0}, 0},
        {"on the band's corner", {15, 85}, {0, 0}, 0},
        {"one beyond the right edge", {186, 50}, {-1, 0}, 100},
        {"at 14, counted from the left", {14, 50}, {1, 0}, 100},
        {"above", {100, -40}, {0, 55}, 60},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.moveTo(c.pointer);
        if (c.distance.x == 0 && c.distance.y == 0)
        {
            EXPECT_FALSE(rig.scroller->IsTimer());
            EXPECT_EQ(rig.timers.Pending(), 0);
            continue;
        }
        EXPECT_TRUE(rig.scroller->IsTimer());
        EXPECT_TRUE(rig.posted().empty()); // nothing before the first fire
        // The first fire comes after 60 ms at any distance; the pace set by the distance applies
        // from the second. For "far right" the fires are due at 60, 80 and 100.
        ASSERT_EQ(rig.timers.NextDue(), milliseconds(60));
        ASSERT_TRUE(rig.fire());
        EXPECT_TRUE(samePoints(rig.posted(), {c.distance}));
        ASSERT_EQ(rig.timers.NextDue(), milliseconds(60 + c.nextInterval));
        ASSERT_TRUE(rig.fire());
        EXPECT_TRUE(samePoints(rig.posted(), {c.distance, c.distance}));
        EXPECT_EQ(rig.timers.NextDue(), milliseconds(60 + 2 * c.nextInterval));
        EXPECT_EQ(rig.timers.Pending(), 1); // one timer, restarted
    }
}

TEST_F(GfAutoScrollTest, MovesDuringARunKeepItsPaceAndAMoveInsideStopsIt)
{
    Rig rig;
    rig.moveTo({-20, 50});
    // Half of the first delay, so nothing fires yet. Had the next move restarted the timer, it
    // would be due at 90 instead of 60.
    rig.timers.AdvanceTo(milliseconds(30));
    rig.moveTo({400, 50}); // no second run, no new start
    EXPECT_EQ(rig.timers.Pending(), 1);
    EXPECT_EQ(rig.timers.NextDue(), milliseconds(60));
    ASSERT_TRUE(rig.fire());
    // The fire reads the pointer where it is now.
    EXPECT_TRUE(samePoints(rig.posted(), {{-215, 0}}));
    // The next interval follows the distance found by this fire: 215 out gives 20 ms, so 60 + 20.
    EXPECT_EQ(rig.timers.NextDue(), milliseconds(80));

    rig.moveTo({100, 50});
    EXPECT_FALSE(rig.scroller->IsTimer());
    EXPECT_EQ(rig.timers.Pending(), 0);
}

TEST_F(GfAutoScrollTest, TheEndOfTheDragOrReleaseEndsTheRunWithoutAScroll)
{
    {
        SCOPED_TRACE("button released");
        Rig rig;
        rig.moveTo({-20, 50});
        ASSERT_TRUE(rig.fire());
        rig.harness.root->setDragging(GfMouseButton_None);
        // The timer was still pending, so it does fire, but it finds the drag over: it posts
        // nothing and starts no successor, and the count stays at one.
        ASSERT_TRUE(rig.fire());
        EXPECT_EQ(rig.posted().size(), 1u);
        EXPECT_EQ(rig.timers.Pending(), 0);
        EXPECT_FALSE(rig.scroller->IsTimer());
    }
    {
        SCOPED_TRACE("released after a fire: the pending successor stops too");
        Rig rig;
        rig.moveTo({-20, 50});
        ASSERT_TRUE(rig.fire());
        rig.scroller->Release();
        EXPECT_EQ(rig.timers.Pending(), 0);
        EXPECT_FALSE(rig.scroller->IsTimer());
        rig.moveTo({-20, 50}); // unbound: nothing starts
        EXPECT_EQ(rig.timers.Pending(), 0);
        EXPECT_EQ(rig.posted().size(), 1u);
    }
}

TEST_F(GfAutoScrollTest, AFireAfterTheControlDiedReachesNothing)
{
    {
        SCOPED_TRACE("control destroyed, scroller alive");
        Rig rig;
        rig.moveTo({-20, 50});
        ASSERT_TRUE(rig.fire());
        // The native side goes first, then the last strong reference held here. The harness skips
        // a root that is already gone when it cleans up.
        rig.harness.root->forceNativeDestroy();
        rig.harness.root.reset();
        ASSERT_TRUE(rig.fire()); // finds the control gone: no post, no successor
        EXPECT_EQ(rig.timers.Pending(), 0);
        EXPECT_FALSE(rig.scroller->IsTimer());
    }
    {
        SCOPED_TRACE("scroller destroyed with its control");
        Rig rig;
        rig.moveTo({-20, 50});
        ASSERT_TRUE(rig.fire());
        // Destroying the scroller takes its pending timer along, so nothing is left to fire,
        // unlike in the block above where the scroller lives on.
        rig.scroller.reset();
        rig.harness.root->forceNativeDestroy();
        rig.harness.root.reset();
        EXPECT_EQ(rig.timers.Pending(), 0);
        EXPECT_FALSE(rig.timers.FireNext());
    }
}

TEST_F(GfAutoScrollTest, ARunThatEndedInAFireLetsTheNextMoveOutStartAnother)
{
    Rig rig;
    rig.moveTo({-20, 50});
    ASSERT_TRUE(rig.fire());
    // Back inside with no move reported; the next fire ends the run.
    rig.pointer = {100, 50};
    // This fire reads the pointer inside the band, so it ends the run without a post.
    ASSERT_TRUE(rig.fire());
    EXPECT_EQ(rig.timers.Pending(), 0);
    EXPECT_FALSE(rig.scroller->IsTimer());
    // Out again: a new run.
    rig.moveTo({250, 150});
    EXPECT_TRUE(rig.scroller->IsTimer());
    // Counted from the present, since the clock has moved: the fires came at 60 and 60 + 100 =
    // 160, so the new run is due at 220, again after the first delay of 60 ms.
    ASSERT_EQ(rig.timers.NextDue(), rig.timers.Now() + milliseconds(60));
    ASSERT_TRUE(rig.fire());
    EXPECT_TRUE(samePoints(rig.posted(), {{35, 0}, {-65, -65}}));
}

// Uses the canvas's own auto-scroll in place of a separate scroller. A fire moves by one line in
// each direction that is out of the band, however far out the pointer is.
TEST_F(GfAutoScrollTest, TheScrollCanvasScrollsALinePerFireDuringALeftDrag)
{
    plat::ManualTimers timers;
    gftest::RootHarness<gftest::CountingCanvas> harness(200, 100, GfScrollCanvas::ScrollBarNever,
                                                        GfScrollCanvas::ScrollBarNever);
    gftest::CountingCanvas& canvas = *harness.root;
    // The last size is the line: 20 across and 30 down, the steps seen in the positions below.
    canvas.adjustCanvas(XpSizeTemplate<long>(1000, 1000), XpSizeTemplate<long>(100, 100),
                        XpSizeTemplate<long>(20, 30));
    canvas.scrollTo(500, 500, true);
    Point pointer(250, 150);
    plat::ScopedMouseSource source(
        [&]
        {
            const Point screen = canvas.pointToScreen(pointer);
            return plat::ViewPoint{screen.x, screen.y};
        });

    canvas.setDragging(GfMouseButton_Right); // only a left drag scrolls
    canvas.autoScroll(pointer);
    EXPECT_EQ(timers.Pending(), 0);

    canvas.setDragging(GfMouseButton_Left);
    canvas.autoScroll(pointer);
    ASSERT_TRUE(timers.FireNext());
    Rig::GfTestApp_deliver();
    // The pointer is out to the right and below, so both positions grow by one line: 500 + 20 and
    // 500 + 30.
    EXPECT_EQ(canvas.getScrollPosX(), 520);
    EXPECT_EQ(canvas.getScrollPosY(), 530);
    pointer = Point(-20, 50); // left only: back a line, vertically still
    ASSERT_TRUE(timers.FireNext());
    Rig::GfTestApp_deliver();
    EXPECT_EQ(canvas.getScrollPosX(), 500);
    EXPECT_EQ(canvas.getScrollPosY(), 530);
    ASSERT_EQ(canvas.autoScrolls.size(), 2u);

    // Destroying the canvas stops its run: no fire is left.
    canvas.forceNativeDestroy();
    EXPECT_EQ(timers.Pending(), 0);
    harness.root.reset();
    EXPECT_FALSE(timers.FireNext());
}

// No manual clock is in place here, so these timers run in Qt's loop and the test has to wait for
// them.
TEST_F(GfAutoScrollTest, EventLoopTimersFireOnceAndSurviveTheirOwnDestruction)
{
    int fired = 0;
    std::unique_ptr<plat::Timer> timer = plat::Timer::Create([&] { ++fired; });
    timer->Start(milliseconds(5));
    timer->Start(milliseconds(10)); // moves the one shot
    EXPECT_TRUE(timer->IsActive());
    EXPECT_TRUE(PumpUntil([&] { return fired > 0; }));
    // Waits well past both start times, so that a shot left over from the first Start() would show
    // as a second count.
    PumpFor(milliseconds(40));
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(timer->IsActive());

    timer->Start(milliseconds(5));
    timer->Stop();
    PumpFor(milliseconds(30));
    EXPECT_EQ(fired, 1);

    // A callback that destroys its own timer.
    timer = plat::Timer::Create(
        [&]
        {
            ++fired;
            // Destroys the timer while its callback is still running, so this comes last and the
            // callback touches nothing afterwards.
            timer.reset();
        });
    timer->Start(milliseconds(1));
    EXPECT_TRUE(PumpUntil([&] { return timer == nullptr; }));
    EXPECT_EQ(fired, 2);
}

} // namespace
