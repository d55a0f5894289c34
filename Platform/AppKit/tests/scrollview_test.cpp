// The scroll view over a flipped document view: the scroller shows only while the document is taller than
// the clip view, the clip view keeps a width the program fixed, and scrolling moves the document view.

#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

#include "plat/Application.h"
#include "plat/NativeView.h"
#include "plat/ScrollView.h"
#include "plat/Window.h"

namespace
{

using plat::ViewRect;

// Each test gets a 340 x 400 scroll view holding a 325 x 100 document inside its clip view. The
// document starts shorter than the clip view, so a test that needs scrolling first makes it
// taller.
class ScrollViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        plat::Application::Ensure();
        window = plat::Window::Create({100, 100, 600, 400}, "scroll");
        window->Show();
        scroll = plat::ScrollView::Create(window->ContentView(), {0, 0, 340, 400});
        ASSERT_NE(scroll, nullptr);
        document = plat::NativeView::Create(&scroll->ClipView(), nullptr, {0, 0, 325, 100});
        scroll->SetDocumentView(document.get());
    }
    // Goes from the innermost view outwards, since the document was created in the clip view and
    // the scroll view in the window. The last call handles events still waiting before the next
    // test builds its own window.
    void TearDown() override
    {
        document.reset();
        scroll.reset();
        window.reset();
        plat::Application::ProcessEvents();
    }
    // Changes the height alone and keeps the frame's y, which carries the scrolled offset; a clamp
    // seen afterwards is therefore the scroll view's doing.
    void SetDocumentHeight(long height)
    {
        ViewRect frame = document->Frame();
        frame.height = height;
        document->SetFrame(frame);
    }
    QScrollBar& Scroller() { return *static_cast<QScrollBar*>(scroll->VerticalHandle()); }

    std::unique_ptr<plat::Window> window;
    std::unique_ptr<plat::ScrollView> scroll;
    std::unique_ptr<plat::NativeView> document;
};

TEST_F(ScrollViewTest, ScrollerFollowsTheDocumentHeight)
{
    struct Case
    {
        // 400 and 401 stand on either side of the limit: a document exactly as tall as the clip
        // view needs no scroller. The closing 300 checks that a scroller already shown goes away
        // again.
        long height;
        bool hidden;
    } const cases[] = {{100, true}, {400, true}, {401, false}, {1200, false}, {300, true}};
    for (const Case& c : cases)
    {
        SetDocumentHeight(c.height);
        EXPECT_EQ(scroll->IsVerticalScrollerHidden(), c.hidden) << c.height;
        EXPECT_EQ(Scroller().isVisible(), !c.hidden) << c.height;
        if (!c.hidden)
        {
            // The range is the part that does not fit: 1 for a height of 401, 800 for 1200.
            EXPECT_EQ(Scroller().maximum(), c.height - 400);
            EXPECT_EQ(Scroller().geometry(), QRect(340 - int(plat::ScrollView::ScrollerWidth()), 0,
                                                   int(plat::ScrollView::ScrollerWidth()), 400));
        }
    }
}

TEST_F(ScrollViewTest, ClipWidthStaysAsSetWhateverTheScroller)
{
    EXPECT_EQ(scroll->ClipFrame().width, 340);
    scroll->SetClipWidth(325);
    SetDocumentHeight(1000);
    EXPECT_FALSE(scroll->IsVerticalScrollerHidden());
    EXPECT_EQ(scroll->ClipFrame(), (ViewRect{0, 0, 325, 400}));
    // The new height is taken over, while the width fixed at 325 stays although the view is now
    // 360 wide.
    scroll->SetFrame({0, 0, 360, 300});
    EXPECT_EQ(scroll->ClipFrame(), (ViewRect{0, 0, 325, 300}));
    // Zero gives up the fixed width: the clip view takes the full 360, with nothing taken off for
    // the scroller.
    scroll->SetClipWidth(0);
    EXPECT_EQ(scroll->ClipFrame().width, 360);
}

TEST_F(ScrollViewTest, ScrollingMovesTheDocumentAndShrinkingClampsIt)
{
    SetDocumentHeight(1000);
    scroll->ScrollTo(250);
    EXPECT_EQ(document->Frame().y, -250);
    EXPECT_EQ(Scroller().value(), 250);
    // The furthest position is 1000 - 400 = 600, so 5000 ends there.
    scroll->ScrollTo(5000);
    EXPECT_EQ(scroll->ScrollPosition(), 600);

    // The user's drag of the scroller.
    Scroller().setValue(100);
    EXPECT_EQ(document->Frame().y, -100);

    // A wheel notch down over the clip view.
    auto* clip = static_cast<QWidget*>(scroll->ClipView().NativeHandle());
    // An angle delta of -120 is one notch towards the user. How far a notch scrolls depends on
    // Qt's settings, so the check below asks only for a position beyond 100.
    QWheelEvent wheel(QPointF(10, 10), clip->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(clip, &wheel);
    EXPECT_GT(scroll->ScrollPosition(), 100);

    // A document that shrinks below the scrolled part comes back into view.
    SetDocumentHeight(500);
    // The end is now 500 - 400 = 100, and the position, which the wheel had taken past 100, is
    // pulled back to it.
    EXPECT_EQ(scroll->ScrollPosition(), 100);
    SetDocumentHeight(350);
    // 350 fits into 400, so no scrolled position is left.
    EXPECT_EQ(scroll->ScrollPosition(), 0);
    EXPECT_EQ(document->Frame().y, 0);
    EXPECT_TRUE(scroll->IsVerticalScrollerHidden());
}

// A wheel turn over a view inside the document that leaves it unhandled scrolls the scroll view, however
// deep the view; one that handles it keeps it.
TEST_F(ScrollViewTest, AnUnhandledWheelTurnReachesTheScrollView)
{
    struct Client : plat::ViewClient
    {
        bool OnMouse(const plat::MouseEvent& event) override
        {
            if (event.kind == plat::MouseKind::wheel)
                ++wheels;
            return handles;
        }
        bool OnKey(const plat::KeyEvent&) override { return false; }
        bool OnView(plat::ViewEvent) override { return false; }
        bool OnPaint(const ViewRect&) override { return false; }
        bool handles = false;
        int wheels = 0;
    };
    SetDocumentHeight(1000);
    // Declared before the views that point to them, so the clients are destroyed after those
    // views.
    Client containerClient, paletteClient;
    const auto container = plat::NativeView::Create(document.get(), &containerClient, {0, 0, 300, 200});
    const auto palette = plat::NativeView::Create(container.get(), &paletteClient, {10, 10, 200, 100});
    auto* target = static_cast<QWidget*>(palette->NativeHandle());
    // Starts from the top each time, so the returned position is the effect of this one turn and
    // not of an earlier one.
    const auto turn = [&]
    {
        scroll->ScrollTo(0);
        QWheelEvent wheel(QPointF(20, 20), target->mapToGlobal(QPointF(20, 20)), QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &wheel);
        return scroll->ScrollPosition();
    };
    EXPECT_GT(turn(), 0);
    EXPECT_EQ(paletteClient.wheels, 1);
    EXPECT_EQ(containerClient.wheels, 1);

    containerClient.handles = true;
    // The container now keeps the turn: its count goes up, but the scroll view stays at 0.
    EXPECT_EQ(turn(), 0);
    EXPECT_EQ(containerClient.wheels, 2);
}

} // namespace
