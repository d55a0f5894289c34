/*
 * Drives controls through a recording subclass that stores the messages it gets and counts its
 * invalidations. Tests that need a native widget build a Harness and either use its root control
 * or attach a child to it; validateLayout is the step that gives a child its peer, so parent,
 * frame and other initial settings come first. Mouse input enters as Qt events on the root's
 * widget, passes through the control's own translation and is compared with a table of expected
 * messages. Other tests hand messages straight to a control without any widget, or watch the
 * assertions raised while a control is validated or destroyed.
 */
#include "GfControlTestSupport.h"
#include "GfTestApp.h"

#include <QPointer>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "XpDebugTestSupport.h"

using gftest::Harness;
using gftest::Received;
using gftest::RecordingControl;

namespace
{

class GfControlTest : public GfTestApp
{
};

// Gives back a child that already has its widget. Parent and frame go in before validateLayout
// because that call builds the peer from them.
XpSharedPtr<RecordingControl> addChild(Harness& harness, const XpRectTemplate<long>& rect)
{
    XpSharedPtr<RecordingControl> child = GfNew<RecordingControl>();
    child->setParent(harness.root.get());
    child->setFullRect(rect);
    child->validateLayout();
    return child;
}

TEST_F(GfControlTest, ClientRectangleAndAnEqualFrameInvalidateNothing)
{
    XpSharedPtr<RecordingControl> control = GfNew<RecordingControl>();
    control->setFullRect(XpRectTemplate<long>(0, 0, 100, 50));
    control->setMargins(XpRectTemplate<long>(5, 6, 7, 8));
    // Margins are insets from each side of the frame: left 5, top 6, right 100 - 7 = 93, bottom 50
    // - 8 = 42.
    EXPECT_EQ(control->getClientRect(), XpRectTemplate<long>(5, 6, 93, 42));

    // The set-up calls above may have counted invalidations, so the count starts again here.
    // Setting the same frame must then add none, and a frame one pixel taller exactly one.
    control->invalidations = 0;
    control->setFullRect(XpRectTemplate<long>(0, 0, 100, 50));
    EXPECT_EQ(control->invalidations, 0);
    control->setFullRect(XpRectTemplate<long>(0, 0, 100, 51));
    EXPECT_EQ(control->invalidations, 1);
}

TEST_F(GfControlTest, FirstValidationCreatesThePeerAndTheSecondPushesNothing)
{
    Harness harness(200, 100);
    XpSharedPtr<RecordingControl> child = GfNew<RecordingControl>();
    child->setParent(harness.root.get());
    child->setFullRect(XpRectTemplate<long>(10, 20, 60, 50));
    // Set while there is no widget yet, so the control has to keep the text and hand it over when
    // the peer is created.
    child->setToolTip("a tip", false);
    EXPECT_FALSE(child->isValid());
    EXPECT_EQ(child->peer(), nullptr);

    child->validateLayout();
    ASSERT_TRUE(child->isValid());
    ASSERT_NE(child->widget(), nullptr);
    // The frame holds edges while QRect takes a size: 60 - 10 = 50 wide and 50 - 20 = 30 high.
    EXPECT_EQ(child->widget()->geometry(), QRect(10, 20, 50, 30));
    EXPECT_EQ(child->widget()->toolTip(), QStringLiteral("a tip"));
    const QPoint global = child->widget()->mapToGlobal(QPoint(3, 4));
    const XpPointTemplate<long> toScreen = child->pointToScreen(XpPointTemplate<long>(3, 4));
    // Qt's own mapping is the reference for the way out; the way back must then return the
    // starting point 3, 4.
    EXPECT_EQ(std::make_pair(toScreen.x, toScreen.y), std::make_pair(long{global.x()}, long{global.y()}));
    const XpPointTemplate<long> fromScreen = child->pointFromScreen(toScreen);
    EXPECT_EQ(std::make_pair(fromScreen.x, fromScreen.y), std::make_pair(3L, 4L));
    EXPECT_EQ(child->count(GfBaseMessageID_Create), 1);
    EXPECT_NE(child->getPainter(), nullptr);
    // How many size messages the first validation sends is left open, apart from there being one
    // at least. The number serves as the baseline that a second validation must not raise.
    const long sizes = child->count(GfBaseMessageID_Size);
    EXPECT_GE(sizes, 1);

    child->validateLayout();
    EXPECT_EQ(child->count(GfBaseMessageID_Size), sizes);
    EXPECT_EQ(child->count(GfBaseMessageID_Create), 1);
    child->destroy();
}

TEST_F(GfControlTest, DestroyedControlStaysValidLosesItsPeerAndItsParent)
{
    Harness harness(200, 100);
    XpSharedPtr<RecordingControl> child = addChild(harness, XpRectTemplate<long>(0, 0, 50, 50));
    // A QPointer turns null when its widget is deleted, which lets the test tell a hidden widget
    // from a deleted one.
    QPointer<QWidget> widget = child->widget();
    ASSERT_FALSE(widget.isNull());
    // Without this the later check that the widget is hidden would prove nothing.
    ASSERT_TRUE(widget->isVisible());

    // In place before the parent is released, so the exact list compared below also shows that the
    // teardown itself raised no assertion.
    xptest::RecordingDebugSink sink;
    child->releaseParent();
    // Validity outlives the peer: isValid being true does not mean that there is a widget to use.
    EXPECT_TRUE(child->isValid());
    EXPECT_EQ(child->count(GfBaseMessageID_Destroy), 1);
    EXPECT_EQ(child->getParent(), nullptr);
    // No ghost: hidden at once, deleted once the loop turns.
    EXPECT_FALSE(widget.isNull() || widget->isVisible());
    // Delivers the pending deferred deletions now, without having to run the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(widget.isNull());

    // Creating again after destruction raises one assertion and sends no second Create message, so
    // the count stays at 1.
    child->create();
    EXPECT_EQ(sink.Assertions(), std::vector<std::string>{"!m_handleDisposed"});
    EXPECT_EQ(child->count(GfBaseMessageID_Create), 1);

    // Later native calls do nothing, and nothing climbs to the old parent.
    child->setHidden(true);
    child->setFullRect(XpRectTemplate<long>(0, 0, 30, 30));
    child->setToolTip("tip", false);
    child->setFocus();
    EXPECT_FALSE(child->isFocus());
    child->validateImmediately();
}

TEST_F(GfControlTest, ValidityIsReadableFromAnotherThread)
{
    Harness harness(100, 100);
    XpSharedPtr<RecordingControl> child = GfNew<RecordingControl>();
    child->setParent(harness.root.get());
    std::atomic<bool> seen{false};
    // Started before the layout is validated, so that its reads can overlap the change made on the
    // main thread. The loop ends once isValid turns true, and join waits for that.
    std::thread poller(
        [&]
        {
            while (!child->isValid())
            {
                std::this_thread::yield();
            }
            seen = true;
        });
    child->validateLayout();
    poller.join();
    EXPECT_TRUE(seen);
    child->destroy();
}

TEST_F(GfControlTest, PaintParentControlHasNoPainter)
{
    Harness harness(100, 100);
    XpSharedPtr<RecordingControl> child = GfNew<RecordingControl>();
    child->setParent(harness.root.get());
    // Has to precede validateLayout, which acts on it. The child still becomes valid, but with one
    // recorded assertion and no painter.
    child->setInitPaintParent(true);
    xptest::RecordingDebugSink sink;
    child->validateLayout();
    EXPECT_TRUE(child->isValid());
    EXPECT_EQ(sink.Assertions(), std::vector<std::string>{"0"});
    EXPECT_EQ(child->getPainter(), nullptr);
    child->destroy();
}

TEST_F(GfControlTest, MessagesWithoutAHandlerReachNone)
{
    XpSharedPtr<RecordingControl> control = GfNew<RecordingControl>();
    GfMouseMessage handled(GfBaseMessageID_MouseLDown, GfMouseButton_Left, XpPointTemplate<long>(1, 1), 1,
                           XpPointTemplate<long>(0, 0), GfMouseButton_Left, GfOptionKey_None);
    handled.m_handled = true;
    // Carries the id of a mouse press but is not a mouse message, so the id alone must not be
    // enough to reach the mouse handler.
    GfUserMessage user(GfBaseMessageID_MouseLDown);
    GfBaseMessage autoScroll(GfBaseMessageID_AutoScroll);
    GfBaseMessage above(static_cast<GfBaseMessageID>(35));
    for (GfMessage* message : std::vector<GfMessage*>{&handled, &user, &autoScroll, &above})
    {
        control->deliverDirectMessage(message);
    }
    EXPECT_TRUE(control->received.empty());
}

// One native event to send. Each step brings its own time, so clicks can be spaced in the table
// without waiting.
struct MouseStep
{
    QEvent::Type type;
    Qt::MouseButton button;
    Qt::MouseButtons buttons; // held after the event
    QPoint at;
    quint64 time;
};

// In an expected entry the first number is the click count and the second the buttons held after
// the event: 1 for left, 3 for left and right, 0 for none.
struct MouseCase
{
    const char* name;
    std::vector<MouseStep> steps;
    std::vector<Received> expected;
    GfMouseButton dragging; // after the last step
};

TEST_F(GfControlTest, MouseTable)
{
    constexpr auto press = QEvent::MouseButtonPress;
    constexpr auto release = QEvent::MouseButtonRelease;
    constexpr auto L = Qt::LeftButton;
    constexpr auto R = Qt::RightButton;
    const QPoint in(50, 25);
    // The control is 100 by 50 with margins of 10, so its client area runs from 10, 10 to 90, 40.
    // This point lies outside it and the one above inside.
    const QPoint margin(2, 2);
    const Qt::MouseButtons none = Qt::NoButton;
    // A second or fourth press gives a button-down and then a double-click message with the same
    // count; a third gives just the button-down. A press in the margin reaches no handler, yet the
    // left button still counts as dragging.
    const std::vector<MouseCase> cases = {
        {"double click",
         {{press, L, L, in, 1000}, {release, L, none, in, 1010}, {press, L, L, in, 1100}},
         {{GfBaseMessageID_MouseLDown, 1, 1},
          {GfBaseMessageID_MouseLUp, 1, 0},
          {GfBaseMessageID_MouseLDown, 2, 1},
          {GfBaseMessageID_MouseLDblClick, 2, 1}},
         GfMouseButton_Left},
        {"triple click",
         {{press, L, L, in, 1000},
          {release, L, none, in, 1010},
          {press, L, L, in, 1100},
          {release, L, none, in, 1110},
          {press, L, L, in, 1200}},
         {{GfBaseMessageID_MouseLDown, 1, 1},
          {GfBaseMessageID_MouseLUp, 1, 0},
          {GfBaseMessageID_MouseLDown, 2, 1},
          {GfBaseMessageID_MouseLDblClick, 2, 1},
          {GfBaseMessageID_MouseLUp, 2, 0},
          {GfBaseMessageID_MouseLDown, 3, 1}},
         GfMouseButton_Left},
        {"quadruple click",
         {{press, L, L, in, 1000},
          {release, L, none, in, 1010},
          {press, L, L, in, 1100},
          {release, L, none, in, 1110},
          {press, L, L, in, 1200},
          {release, L, none, in, 1210},
          {press, L, L, in, 1300}},
         {{GfBaseMessageID_MouseLDown, 1, 1},
          {GfBaseMessageID_MouseLUp, 1, 0},
          {GfBaseMessageID_MouseLDown, 2, 1},
          {GfBaseMessageID_MouseLDblClick, 2, 1},
          {GfBaseMessageID_MouseLUp, 2, 0},
          {GfBaseMessageID_MouseLDown, 3, 1},
          {GfBaseMessageID_MouseLUp, 3, 0},
          {GfBaseMessageID_MouseLDown, 4, 1},
          {GfBaseMessageID_MouseLDblClick, 4, 1}},
         GfMouseButton_Left},
        {"press in the margin", {{press, L, L, margin, 1000}}, {}, GfMouseButton_Left},
        {"release of one of two buttons",
         {{press, L, L, in, 1000}, {press, R, L | R, in, 1010}, {release, R, L, in, 1020}},
         {{GfBaseMessageID_MouseLDown, 1, 1},
          {GfBaseMessageID_MouseRDown, 1, 3},
          {GfBaseMessageID_MouseRUp, 1, 1}},
         GfMouseButton_Left},
        {"release of the last button",
         {{press, L, L, in, 1000}, {release, L, none, in, 1010}},
         {{GfBaseMessageID_MouseLDown, 1, 1}, {GfBaseMessageID_MouseLUp, 1, 0}},
         GfMouseButton_None},
    };
    for (const MouseCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new root for each case, so no click count or held button carries over although the
        // times start again at 1000.
        Harness harness(100, 50);
        harness.root->setMargins(XpRectTemplate<long>(10, 10, 10, 10));
        harness.root->received.clear();
        QWidget* widget = harness.root->widget();
        ASSERT_NE(widget, nullptr);
        for (const MouseStep& step : c.steps)
        {
            gftest::sendMouse(widget, step.type, step.at, step.button, step.buttons, step.time);
        }
        std::vector<Received> got;
        for (const Received& r : harness.root->received)
        {
            // Size, internal and focus messages arrive along with the clicks but are not what the
            // table describes. The rest keep their order.
            if (r.id != GfBaseMessageID_Size && r.id != GfBaseMessageID_PrivateInternal &&
                r.id != GfBaseMessageID_FocusSet)
            {
                got.push_back(r);
            }
        }
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(harness.root->getDragging(), c.dragging);
    }
}

} // namespace
