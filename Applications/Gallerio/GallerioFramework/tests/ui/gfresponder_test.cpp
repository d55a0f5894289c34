/*
 * Checks how GfNSResponderManager directs mouse moves, finds the view under a point and holds the
 * mouse capture, and how GfMouse sets the cursor and reads the pointer's position. Most tests
 * build a Window around a tree of Node views, which record the moves that reach them, and feed Qt
 * mouse events straight to a view's widget. A move reported by one widget is turned into root
 * coordinates and handed to the captured view, or to the view under the point if there is no
 * capture. The capture tests also call the manager directly.
 */
#include "GfControlTestSupport.h"
#include "GfMouse.h"
#include "GfNSResponderManager.h"
#include "GfTestApp.h"
#include "IGfContainer.h"

#include <QCursor>
#include <QGuiApplication>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "XpDebugTestSupport.h"
#include "plat/Cursor.h"
#include "plat/Mouse.h"

using gftest::RecordingControl;

namespace
{

using Point = XpPointTemplate<long>;
using Rect = XpRectTemplate<long>;

// The compared equality lets a test check a whole list of moves at once, including their order and
// that nothing extra arrived.
struct Move
{
    long x;
    long y;
    long options;
    bool operator==(const Move&) const = default;
};

// A control that may hold children, and records the moves that reach it. Without children the hit test
// answers the node itself, as it does for a leaf.
class Node : public RecordingControl, public IGfContainer
{
public:
    // Owns the children. The hit test and destroyTree find them through this list, so it must
    // agree with the parent set on each child.
    std::vector<XpSharedPtr<GfView>> children;
    std::vector<Move> moves;

    IGfContainer* getAsContainer() override { return this; }
    // Both bases ask for a client rectangle; this one override answers for both with the view's
    // own.
    Rect getClientRect() override { return GfView::getClientRect(); }
    long getChildCount() override { return static_cast<long>(children.size()); }
    bool isChild(const XpSharedPtr<GfView>& view) override { return getChildIndex(view) >= 0; }
    // Compares by identity and returns -1 for a view that is not a direct child, which is what
    // isChild tests for.
    long getChildIndex(const XpSharedPtr<GfView>& view) override
    {
        for (size_t i = 0; i < children.size(); ++i)
        {
            if (children[i] == view)
            {
                return static_cast<long>(i);
            }
        }
        return -1;
    }
    // An index out of range throws instead of reading past the list.
    XpSharedPtr<GfView> getChild(long index) override { return children.at(static_cast<size_t>(index)); }
    XpSharedPtr<IGfLayoutable> getChildLayoutable(long index) override { return getChild(index); }

    void destroyTree()
    {
        // Children go before their parent. The list still owns them afterwards, so the loop never
        // walks over freed views; a child that is not a Node is passed over.
        for (const XpSharedPtr<GfView>& child : children)
        {
            if (auto* node = dynamic_cast<Node*>(child.get()))
            {
                node->destroyTree();
            }
        }
        destroy();
    }

protected:
    void OnMouseMove(GfMouseMessage* m) override
    {
        // Recorded before the base class handles the message, in this view's own coordinates.
        moves.push_back({m->m_point.x, m->m_point.y, static_cast<long>(m->m_options)});
        RecordingControl::OnMouseMove(m);
    }
};

// A shown window over a root node, with its responder manager attached as a window's owner sets it up.
struct Window
{
    // The root is created inside this window through nativeParent, so the window has to outlive
    // the tree.
    std::unique_ptr<plat::Window> window;
    GfBaseUIBase nativeParent;
    XpSharedPtr<Node> root;
    std::unique_ptr<GfNSResponderManager> manager;

    // The order matters: the native parent is filled in before the root receives it, and the
    // root's native view must exist before its handle can take the manager. The x argument lets a
    // test put two windows side by side.
    Window(long width, long height, long x = 100)
    {
        window = plat::Window::Create({x, 100, width, height}, "responder");
        nativeParent.m_pObject = window.get();
        nativeParent.m_pView = &window->ContentView();
        root = GfNew<Node>();
        root->setFullRect(Rect(0, 0, width, height));
        root->setInitNativeParent(&nativeParent);
        manager = std::make_unique<GfNSResponderManager>(root);
        root->forceNativeCreate();
        root->getHandle()->attachNativeChainManager(manager.get());
        window->Show();
        root->validateLayout();
        // Handles the events that showing the window raises, so they don't mix with those a test
        // sends.
        plat::Application::ProcessEvents();
    }
    ~Window()
    {
        // Takes things down in the reverse of their setup: the manager that watches the root, the
        // tree, the owning pointer, and the window that hosted them last.
        manager.reset();
        root->destroyTree();
        root.reset();
        window.reset();
        // Objects released with deleteLater normally wait for an event loop, and none runs here,
        // so their deletion is forced before the next test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The rectangle is in the parent's coordinates. Parent link and child list are both set before
    // the layout is validated, so the child is part of the tree by then.
    static XpSharedPtr<Node> add(Node& parent, const Rect& rect, const Rect& margins = Rect(0, 0, 0, 0))
    {
        XpSharedPtr<Node> child = GfNew<Node>();
        child->setParent(&parent);
        parent.children.push_back(child);
        child->setFullRect(rect);
        child->setMargins(margins);
        child->validateLayout();
        return child;
    }
};

// Hands the event directly to one widget, so a test chooses which peer reports the move and may
// use points far outside it. Delivery is finished when the call returns.
void move(RecordingControl& control, QPoint at, Qt::MouseButtons buttons = Qt::NoButton,
          Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget* widget = control.widget();
    ASSERT_NE(widget, nullptr);
    // A move changes no button, so the button field stays empty and the held ones go in the
    // buttons field.
    QMouseEvent event(QEvent::MouseMove, QPointF(at), QPointF(widget->mapToGlobal(at)), Qt::NoButton, buttons,
                      modifiers);
    QApplication::sendEvent(widget, &event);
}

// Turns a point into a pair, which can be compared and printed in a failure message.
std::pair<long, long> xy(const Point& p)
{
    return {p.x, p.y};
}

class GfResponderTest : public GfTestApp
{
};

TEST_F(GfResponderTest, MovesDuringAHeldLeftButtonReachThePressedControlWherever)
{
    Window w(300, 200);
    XpSharedPtr<Node> a = Window::add(*w.root, Rect(50, 50, 150, 100));
    XpSharedPtr<Node> b = Window::add(*w.root, Rect(200, 50, 280, 150));

    // Without buttons, moves go to the view under the pointer, whichever peer reports them.
    move(*a, QPoint(10, 10), Qt::NoButton, Qt::ShiftModifier);
    // Control a starts at (50, 50) and b at (200, 50), so (160, 20) in a is (210, 70) in the root
    // and (10, 20) in b. The next one, (-170, 70) in b, is (30, 120) in the root, where neither
    // child lies, so the root gets it.
    move(*a, QPoint(160, 20));
    move(*b, QPoint(-170, 70));
    EXPECT_EQ(a->moves, (std::vector<Move>{{10, 10, GfOptionKey_Shift}}));
    EXPECT_EQ(b->moves, (std::vector<Move>{{10, 20, 0}}));
    EXPECT_EQ(w.root->moves, (std::vector<Move>{{30, 120, 0}}));
    a->moves.clear();
    b->moves.clear();
    w.root->moves.clear();

    // The toolkit hands the drag to the pressed peer; the manager keeps it on the pressed control, in its
    // own coordinates, negative above and left of it.
    gftest::sendMouse(a->widget(), QEvent::MouseButtonPress, QPoint(10, 10), Qt::LeftButton, Qt::LeftButton,
                      1000);
    EXPECT_EQ(w.manager->getCapture().get(), a.get());
    move(*a, QPoint(-30, -20), Qt::LeftButton);
    move(*a, QPoint(160, 20), Qt::LeftButton); // over b
    // Reported by b but owned by a: (-190, -60) in b is (10, -10) in the root and (-40, -60) in a.
    move(*b, QPoint(-190, -60), Qt::LeftButton);
    EXPECT_EQ(a->moves, (std::vector<Move>{{-30, -20, 0}, {160, 20, 0}, {-40, -60, 0}}));
    EXPECT_TRUE(b->moves.empty());
    EXPECT_TRUE(w.root->moves.empty());
    EXPECT_EQ(a->getDragging(), GfMouseButton_Left);

    // The release of the last button ends the capture: the next move goes by position again.
    gftest::sendMouse(a->widget(), QEvent::MouseButtonRelease, QPoint(160, 20), Qt::LeftButton, Qt::NoButton,
                      1100);
    EXPECT_FALSE(w.manager->getCapture());
    EXPECT_EQ(a->getDragging(), GfMouseButton_None);
    // The same point that went to a during the drag now goes to b, and a keeps its three moves.
    move(*a, QPoint(160, 20));
    EXPECT_EQ(b->moves, (std::vector<Move>{{10, 20, 0}}));
    EXPECT_EQ(a->moves.size(), 3u);
}

TEST_F(GfResponderTest, APressInTheMarginCapturesAndMovesOutsideTheRootReachNothing)
{
    Window w(300, 200);
    w.root->setMargins(Rect(5, 5, 5, 5));
    XpSharedPtr<Node> a = Window::add(*w.root, Rect(50, 50, 150, 100), Rect(10, 10, 10, 10));

    // With a at (50, 50) these are (-10, 60), (310, 60) and (60, 210) in the root, past its left,
    // right and bottom edges, and (2, 2), which lies inside it but in its 5 pixel margin.
    for (QPoint outside : {QPoint(-60, 10), QPoint(260, 10), QPoint(10, 160), QPoint(-48, -48)})
    {
        move(*a, outside);
    }
    EXPECT_TRUE(a->moves.empty());
    EXPECT_TRUE(w.root->moves.empty());

    // A press in a's margin reaches no handler but takes the capture.
    gftest::sendMouse(a->widget(), QEvent::MouseButtonPress, QPoint(2, 2), Qt::LeftButton, Qt::LeftButton,
                      1000);
    EXPECT_EQ(a->count(GfBaseMessageID_MouseLDown), 0);
    EXPECT_EQ(w.manager->getCapture().get(), a.get());
    // This point lies outside the root and reached nothing before the press; the capture is what
    // brings it to a.
    move(*a, QPoint(-60, 10), Qt::LeftButton);
    EXPECT_EQ(a->moves, (std::vector<Move>{{-60, 10, 0}}));
    gftest::sendMouse(a->widget(), QEvent::MouseButtonRelease, QPoint(2, 2), Qt::LeftButton, Qt::NoButton,
                      1100);
    EXPECT_FALSE(w.manager->getCapture());
}

TEST_F(GfResponderTest, HitTestFindsTheDeepestViewWhoseClientRectangleHoldsThePoint)
{
    Window w(300, 200);
    w.root->setMargins(Rect(4, 4, 4, 4));
    // The client area is 30 to 210 across and 30 to 170 down in root coordinates. The children's
    // rectangles are relative to the panel, so first covers 50 to 150 across and second 120 to
    // 210.
    XpSharedPtr<Node> panel = Window::add(*w.root, Rect(20, 20, 220, 180), Rect(10, 10, 10, 10));
    XpSharedPtr<Node> first = Window::add(*panel, Rect(30, 30, 130, 130));
    XpSharedPtr<Node> second = Window::add(*panel, Rect(100, 30, 190, 130)); // overlaps first from x = 100
    XpSharedPtr<Node> hidden = Window::add(*w.root, Rect(230, 20, 290, 180));
    // Hiding does not take the view out of the hit test, as one of the cases below expects.
    hidden->setHidden(true);
    hidden->validateLayout();
    XpSharedPtr<Node> sibling = Window::add(*w.root, Rect(20, 172, 220, 196)); // over panel's bottom margin

    struct Case
    {
        const char* name;
        Point point; // root coordinates
        GfView* expected;
    };
    // The overlap runs from 120 to 150 across in the root, so x = 140 lies in both children and x
    // = 160 only in second. At y = 175 the panel's client area has ended, so the point falls to
    // the sibling.
    const Case cases[] = {
        {"outside the root", Point(-1, 10), nullptr},
        {"right of the root", Point(300, 10), nullptr},
        {"in the root's margin", Point(2, 100), nullptr},
        {"the root itself", Point(10, 10), w.root.get()},
        {"a child container's margin goes to its parent", Point(25, 100), w.root.get()},
        {"the container's client area", Point(40, 40), panel.get()},
        {"a grandchild", Point(60, 60), first.get()},
        {"overlapping children: the lowest index", Point(140, 60), first.get()},
        {"past the overlap", Point(160, 60), second.get()},
        {"hidden children are searched", Point(250, 100), hidden.get()},
        {"another child over the container's margin", Point(100, 175), sibling.get()},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(w.manager->findLeafChildAtPoint(c.point).get(), c.expected);
    }

    // Looks a bare pointer up in this window's tree, the root included, and returns an owning one.
    // A view outside the tree, or null, gives an empty result.
    EXPECT_EQ(w.manager->findLeafChildPtr(second.get()).get(), second.get());
    EXPECT_EQ(w.manager->findLeafChildPtr(w.root.get()).get(), w.root.get());
    XpSharedPtr<Node> stranger = GfNew<Node>();
    EXPECT_FALSE(w.manager->findLeafChildPtr(stranger.get()));
    EXPECT_FALSE(w.manager->findLeafChildPtr(nullptr));
}

TEST_F(GfResponderTest, CaptureIsTakenOnlyForThisWindowAndEndedOnlyByItsHolder)
{
    Window w(300, 200);
    Window other(300, 200, 500);
    XpSharedPtr<Node> a = Window::add(*w.root, Rect(50, 50, 150, 100));
    XpSharedPtr<Node> b = Window::add(*w.root, Rect(200, 50, 280, 150));
    XpSharedPtr<Node> foreign = Window::add(*other.root, Rect(50, 50, 150, 100));

    // A view from another window is refused, and the second attempt below shows that it also ends
    // the capture already held.
    w.manager->setCapture(XpWeakPtr<GfView>(foreign));
    EXPECT_FALSE(w.manager->getCapture());
    w.manager->setCapture(XpWeakPtr<GfView>(a));
    w.manager->setCapture(XpWeakPtr<GfView>(foreign));
    EXPECT_FALSE(w.manager->getCapture());

    w.manager->setCapture(XpWeakPtr<GfView>(a));
    // Another view of this window, an empty pointer and a foreign view are none of them the
    // holder, so the capture stays with a.
    w.manager->killCapture(XpWeakPtr<GfView>(b));
    w.manager->killCapture(XpWeakPtr<GfView>());
    w.manager->killCapture(XpWeakPtr<GfView>(foreign));
    EXPECT_EQ(w.manager->getCapture().get(), a.get());
    // (10, 10) in b is (210, 60) in the root and (160, 10) in a, which still holds the capture.
    move(*b, QPoint(10, 10), Qt::LeftButton);
    EXPECT_EQ(a->moves, (std::vector<Move>{{160, 10, 0}}));
    EXPECT_TRUE(b->moves.empty());

    w.manager->killCapture(XpWeakPtr<GfView>(a));
    EXPECT_FALSE(w.manager->getCapture());
    w.manager->killCapture(XpWeakPtr<GfView>()); // nothing held, nothing given: stays empty
    EXPECT_FALSE(w.manager->getCapture());
}

TEST_F(GfResponderTest, ACapturedViewThatDiesEndsTheCapture)
{
    Window w(300, 200);
    XpSharedPtr<Node> a = Window::add(*w.root, Rect(50, 50, 150, 100));
    w.manager->setCapture(XpWeakPtr<GfView>(a));
    // The view is destroyed, then both owners let go: the root's list and the local pointer. The
    // manager must not keep it alive by its capture.
    a->destroy();
    w.root->children.clear();
    a.reset();
    EXPECT_FALSE(w.manager->getCapture());
    // The button is held, yet with no capture left the move goes by position, to the root where
    // the dead view used to lie.
    move(*w.root, QPoint(60, 60), Qt::LeftButton);
    EXPECT_EQ(w.root->moves, (std::vector<Move>{{60, 60, 0}}));
}

TEST_F(GfResponderTest, AMoveAfterTheManagerIsGoneReachesNoManager)
{
    Window w(300, 200);
    XpSharedPtr<Node> a = Window::add(*w.root, Rect(50, 50, 150, 100));
    // Takes the capture first, so the manager goes away in the middle of a drag.
    gftest::sendMouse(a->widget(), QEvent::MouseButtonPress, QPoint(10, 10), Qt::LeftButton, Qt::LeftButton,
                      1000);

    // The window's owner lets its manager go first; the root stays, held elsewhere.
    w.manager.reset();
    // Both the root's handle and the child's must have forgotten the manager, or the next event
    // would reach a deleted object.
    EXPECT_EQ(w.root->getHandle()->getRootChainManager(), nullptr);
    EXPECT_EQ(a->getHandle()->getRootChainManager(), nullptr);
    move(*a, QPoint(20, 20), Qt::LeftButton);
    move(*a, QPoint(20, 20));
    gftest::sendMouse(a->widget(), QEvent::MouseButtonRelease, QPoint(10, 10), Qt::LeftButton, Qt::NoButton,
                      1100);
    EXPECT_TRUE(a->moves.empty());
    EXPECT_TRUE(w.root->moves.empty());
    // Button events reach the control without a manager; only moves depend on one.
    EXPECT_EQ(a->count(GfBaseMessageID_MouseLUp), 1);
}

TEST_F(GfResponderTest, StandardCursorsAndBusyLeavesTheCursorAsItIs)
{
    struct Step
    {
        long value;
        plat::StandardCursor expected;
    };
    // The steps build on each other, as the cursor carries over: Busy expects openHand after
    // OpenHand and arrow after Arrow, so the order can't be changed freely.
    const Step steps[] = {
        {GfMouse::OpenHand, plat::StandardCursor::openHand},
        {GfMouse::Busy, plat::StandardCursor::openHand},
        {GfMouse::ClosedHand, plat::StandardCursor::closedHand},
        {GfMouse::ResizeLeftRight, plat::StandardCursor::resizeLeftRight},
        {6, plat::StandardCursor::resizeLeftRight},
        {GfMouse::ResizeUpDown, plat::StandardCursor::resizeUpDown},
        {GfMouse::Arrow, plat::StandardCursor::arrow},
        {GfMouse::Busy, plat::StandardCursor::arrow},
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.value);
        GfMouse::SetToStandardCursor(static_cast<GfMouse::StandardCursor>(step.value));
        EXPECT_EQ(plat::Cursor::Current(), step.expected);
    }
    // The sequence ended on the arrow, which must leave no override cursor behind.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    // One override at most: the reset pops it whatever came before.
    GfMouse::SetToStandardCursor(GfMouse::OpenHand);
    // Set without a reset in between. Qt keeps override cursors on a stack, so if this one were
    // pushed on top of the first, the single reset below would uncover the open hand.
    GfMouse::SetToStandardCursor(GfMouse::ClosedHand);
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::ClosedHandCursor);
    GfMouse::ResetCursor();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(GfResponderTest, ScreenPointComesFromTheSourceATestScripts)
{
    const QPoint real = QCursor::pos();
    EXPECT_EQ(xy(GfMouse::GetScreenPoint()), std::make_pair(long{real.x()}, long{real.y()}));
    {
        plat::ViewPoint scripted{-20, 50};
        // The source reads the variable by reference, so a later change to it is seen at the next
        // call. Leaving the block ends the script and brings back the real pointer.
        plat::ScopedMouseSource source([&] { return scripted; });
        EXPECT_EQ(xy(GfMouse::GetScreenPoint()), std::make_pair(-20L, 50L));
        scripted = {250, 150};
        EXPECT_EQ(xy(GfMouse::GetScreenPoint()), std::make_pair(250L, 150L));
    }
    // Compares with the position read at the start, so the real pointer must not move while the
    // test runs.
    EXPECT_EQ(xy(GfMouse::GetScreenPoint()), std::make_pair(long{real.x()}, long{real.y()}));
}

} // namespace
