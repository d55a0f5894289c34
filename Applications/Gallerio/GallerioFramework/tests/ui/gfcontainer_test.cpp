/*
 * Builds small trees of panels, most of them in a real window, and checks how a container
 * validates, lays out, creates, destroys and paints its children. The usual path is to add
 * children with their rectangles, then call validateLayout on the root, after which the native
 * widgets can be read. An invalidation only posts work to the main thread's queue, so the tests
 * that count validations first pump that queue empty. The panels keep their own counters, and a
 * journal shared by a tree records the order of creation and destruction.
 */
#include "GfPanelTestSupport.h"
#include "GfText.h"
#include "GfTestApp.h"
#include "TestViews.h"

#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include "XpDebugTestSupport.h"
#include "plat/MainThreadQueue.h"

// The text below loads fontconfig, which keeps its configuration for the life of the process.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

using gftest::PanelJournal;
using gftest::PanelWindow;
using gftest::RecordingPanel;

namespace
{

class GfContainerTest : public GfTestApp
{
};

// Windows stay low: Qt splits taller fills over worker threads of its own, which the race checker cannot
// follow.
constexpr long kHeight = 60;

// Counts the whole queue, not the work of one container. A test that expects an exact number must
// therefore bring it to 0 first.
std::size_t pending()
{
    return plat::MainThreadQueue::Instance().PendingCount();
}

// Reports a fixed requirement and places the children at fixed rectangles, in order.
class FixedLayout : public GfLayout
{
public:
    // A side of -1 means that the layout has no wish in that direction.
    XpSizeTemplate<long> preferred{-1, -1};
    std::vector<XpRectTemplate<long>> rects;

    // Each rectangle takes the next child from the context, so rects[0] goes to the first child
    // added. The list must not be longer than the container's children; when it is empty, only the
    // size is reported.
    void doLayout(GfLayoutContext& ctx) override
    {
        for (const XpRectTemplate<long>& rect : rects)
        {
            ctx.commit(ctx.acquireNext(), rect);
        }
        const XpSizeTemplate<long> unset(-1, -1);
        ctx.setSizeRequirements(GfLayoutSize(unset, unset, unset, preferred));
    }
};

// The returned reference lets a test go on inspecting the panel after its container has let it go.
XpSharedPtr<RecordingPanel> addPanel(GfContainer& parent, const XpRectTemplate<long>& rect,
                                     const std::string& name = std::string(), PanelJournal* journal = nullptr)
{
    XpSharedPtr<RecordingPanel> panel = GfNew<RecordingPanel>(name, journal);
    panel->setFullRect(rect);
    parent.addChild(panel);
    return panel;
}

TEST_F(GfContainerTest, InvalidationsPostOneValidationUntilItHasRun)
{
    PanelWindow<> w(200, kHeight);
    XpSharedPtr<RecordingPanel> child = addPanel(*w.root, XpRectTemplate<long>(0, 0, 50, 50));
    w.root->validateLayout();
    ASSERT_TRUE(child->isValid());
    // Empties the queue of what building the window and the tree has posted, so that the count of
    // 1 below comes from the child alone.
    ASSERT_TRUE(PumpUntil([] { return pending() == 0; }));
    const int rootValidations = w.root->validations;

    child->invalidateLayout(false);
    child->invalidateLayout(false);
    EXPECT_EQ(pending(), 1u);
    // Never inside the call that invalidated.
    EXPECT_EQ(child->validations, 0);
    ASSERT_TRUE(PumpUntil([&] { return child->validations == 1; }));
    EXPECT_FALSE(child->isLayoutInvalidated());

    // Once the posted validation has run, the next invalidation must post again; a mark left
    // standing would keep the container from ever being validated later.
    child->invalidateLayout(false);
    EXPECT_EQ(pending(), 1u);
    ASSERT_TRUE(PumpUntil([&] { return child->validations == 2; }));
    // The result is not checked on purpose. The pump only gives a surplus validation the chance to
    // run, which the next line would then show as 3.
    PumpUntil([] { return pending() == 0; });
    EXPECT_EQ(child->validations, 2);
    // Invalidating a child without recursion does not validate its parent again.
    EXPECT_EQ(w.root->validations, rootValidations);
}

TEST_F(GfContainerTest, RecursiveInvalidationPostsOncePerContainer)
{
    PanelWindow<> w(200, kHeight);
    XpSharedPtr<RecordingPanel> a = addPanel(*w.root, XpRectTemplate<long>(0, 0, 100, kHeight));
    XpSharedPtr<RecordingPanel> b = addPanel(*a, XpRectTemplate<long>(0, 0, 50, 50));
    XpSharedPtr<RecordingPanel> c = addPanel(*w.root, XpRectTemplate<long>(100, 0, 200, kHeight));
    auto leaf = GfNew<RecordingView>(); // a bare view posts nothing of its own
    b->addChild(leaf);
    w.root->validateLayout();
    ASSERT_TRUE(PumpUntil([] { return pending() == 0; }));

    w.root->invalidateLayout(true);
    // The root, a, b and c post one validation each. Since b sits two levels down, this also shows
    // that the recursion goes through the whole tree; the leaf adds nothing.
    EXPECT_EQ(pending(), 4u);
    ASSERT_TRUE(PumpUntil([] { return pending() == 0; }));
    for (RecordingPanel* panel : {w.root.get(), a.get(), b.get(), c.get()})
    {
        EXPECT_EQ(panel->validations, 1);
        EXPECT_FALSE(panel->isLayoutInvalidated());
    }
}

TEST_F(GfContainerTest, PreferredSizeIsTheLayoutsEnlargedByTheMargins)
{
    auto panel = GfNew<RecordingPanel>();
    EXPECT_EQ(panel->getPreferredSize(), XpSizeTemplate<long>(-1, -1));

    auto layout = XpSharedPtr<FixedLayout>(new FixedLayout);
    layout->preferred = XpSizeTemplate<long>(100, -1);
    panel->attachLayout(layout);
    EXPECT_EQ(panel->getAttachedLayout().get(), layout.get());
    panel->setMargins(XpRectTemplate<long>(2, 3, 4, 5));
    // The margins are left 2, top 3, right 4 and bottom 5, so the width is 100 + 2 + 4 = 106. The
    // unset height stays -1 and is not enlarged to 7.
    EXPECT_EQ(panel->getPreferredSize(), XpSizeTemplate<long>(106, -1));
    layout->preferred = XpSizeTemplate<long>(-1, 20);
    // With the directions swapped, the height is 20 + 3 + 5 = 28 and the width stays unset.
    EXPECT_EQ(panel->getPreferredSize(), XpSizeTemplate<long>(-1, 28));
}

TEST_F(GfContainerTest, ValidationPlacesTheChildrenThroughTheLayout)
{
    PanelWindow<> w(200, kHeight);
    XpSharedPtr<RecordingPanel> a = addPanel(*w.root, XpRectTemplate<long>(0, 0, 10, 10));
    XpSharedPtr<RecordingPanel> b = addPanel(*w.root, XpRectTemplate<long>(0, 0, 10, 10));
    auto layout = XpSharedPtr<FixedLayout>(new FixedLayout);
    layout->rects = {XpRectTemplate<long>(0, 0, 120, kHeight), XpRectTemplate<long>(120, 0, 200, 40)};
    w.root->attachLayout(layout);
    w.root->validateLayout();
    ASSERT_NE(b->widget(), nullptr);
    EXPECT_EQ(a->getFullRect(), layout->rects[0]);
    // The rectangles hold edges while Qt holds a size: left 120 to right 200 gives a width of 80.
    // Reading the widget shows that the placement reached the peer, not just the view.
    EXPECT_EQ(b->widget()->geometry(), QRect(120, 0, 80, 40));
}

TEST_F(GfContainerTest, ChildListEdges)
{
    auto panel = GfNew<RecordingPanel>();
    auto a = GfNew<RecordingView>();
    auto b = GfNew<RecordingView>();
    auto stranger = GfNew<RecordingView>();
    panel->addChild(a);
    panel->addChild(b);
    // Adding a view again is allowed and gives it a second entry, so the list is now a, b, a.
    panel->addChild(a);
    EXPECT_EQ(a->getParent(), panel.get());
    EXPECT_EQ(panel->getChildIndex(stranger), -1);
    EXPECT_FALSE(panel->isChild(stranger));
    EXPECT_TRUE(panel->isChild(b));
    const auto children = [&]
    {
        std::vector<GfView*> list;
        for (long i = 0; i < panel->getChildCount(); ++i)
        {
            list.push_back(panel->getChild(i).get());
        }
        return list;
    };

    {
        // Each block has a sink of its own, so the reports of one step cannot be mistaken for
        // those of the next.
        xptest::RecordingDebugSink sink;
        panel->removeChild(stranger);
        EXPECT_EQ(sink.Traces(), std::vector<std::string>{"Container: Removing unfound child."});
        EXPECT_EQ(sink.Assertions(), std::vector<std::string>{"false"});
        EXPECT_EQ(children(), (std::vector<GfView*>{a.get(), b.get(), a.get()}));
    }

    // Out of range: reported, an empty answer, nothing removed.
    for (long index : {-1L, 3L})
    {
        SCOPED_TRACE(index);
        xptest::RecordingDebugSink sink;
        EXPECT_FALSE(panel->getChild(index));
        EXPECT_FALSE(panel->getChildLayoutable(index));
        panel->removeChild(index);
        // These are the texts of the asserted expressions, so renaming m_controls or rewording the
        // checks in the container needs a change here as well. Each of the three calls above fails
        // one assertion, hence three equal strings.
        const std::string failed = index < 0 ? "index >= 0" : "index < m_controls.size()";
        EXPECT_EQ(sink.Assertions(), std::vector<std::string>(3, failed));
        EXPECT_EQ(children(), (std::vector<GfView*>{a.get(), b.get(), a.get()}));
    }
    EXPECT_EQ(panel->getChildLayoutable(1).get(), static_cast<IGfLayoutable*>(b.get()));

    // A view held twice loses its first entry only.
    panel->removeChild(a);
    EXPECT_EQ(children(), (std::vector<GfView*>{b.get(), a.get()}));
    EXPECT_EQ(panel->getChildIndex(a), 1);
    // The removal clears the parent even though a is still held at index 1, so a null parent does
    // not prove that a view is in no list.
    EXPECT_EQ(a->getParent(), nullptr);
}

TEST_F(GfContainerTest, NewTreeIsCreatedTopDownAndTheLastPanelKeepsTheFocus)
{
    PanelJournal journal;
    PanelWindow<> w(200, kHeight, "root", &journal);
    XpSharedPtr<RecordingPanel> a = addPanel(*w.root, XpRectTemplate<long>(0, 0, 100, kHeight), "a", &journal);
    XpSharedPtr<RecordingPanel> b = addPanel(*a, XpRectTemplate<long>(10, 10, 60, 40), "b", &journal);
    XpSharedPtr<RecordingPanel> c = addPanel(*w.root, XpRectTemplate<long>(100, 0, 200, kHeight), "c", &journal);
    w.window->MakeKey();
    // A widget gets the keyboard focus only while its window is active, so the tree is created
    // after the window has become active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(static_cast<QWidget*>(w.window->NativeHandle()), 30000));

    w.root->validateLayout();
    // Creation goes depth first, each parent before its children: b belongs to a and so precedes
    // c. That makes c the last panel created, which is why it holds the focus below.
    EXPECT_EQ(journal.created, (std::vector<std::string>{"root", "a", "b", "c"}));
    ASSERT_NE(b->widget(), nullptr);
    EXPECT_EQ(b->widget()->parentWidget(), a->widget());
    EXPECT_EQ(c->widget()->parentWidget(), w.root->widget());
    plat::Application::ProcessEvents();
    EXPECT_TRUE(c->isFocus());
    EXPECT_FALSE(b->isFocus());

    // Destroying a container destroys its subtree first, children in order.
    QPointer<QWidget> bWidget = b->widget();
    w.root->destroy();
    EXPECT_EQ(journal.destroyed, (std::vector<std::string>{"b", "a", "c", "root"}));
    EXPECT_EQ(w.root->getChildCount(), 0);
    EXPECT_EQ(a->getChildCount(), 0);
    EXPECT_EQ(b->getParent(), nullptr);
    // Qt delays deletions made through deleteLater until their event is delivered. Sending those
    // events now makes the outcome visible within the test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(bWidget.isNull());
}

// The handler of a adds a child while the container is still being cleared. Both old children go,
// and the newcomer must survive as the only entry, with its parent set; clearing the live list
// until it was empty would take it too.
TEST_F(GfContainerTest, ClearingKeepsChildrenAddedByADestroyHandler)
{
    PanelJournal journal;
    PanelWindow<> w(200, kHeight);
    XpSharedPtr<RecordingPanel> a = addPanel(*w.root, XpRectTemplate<long>(0, 0, 50, 50), "a", &journal);
    XpSharedPtr<RecordingPanel> b = addPanel(*w.root, XpRectTemplate<long>(50, 0, 100, 50), "b", &journal);
    w.root->validateLayout();
    auto late = GfNew<RecordingView>();
    a->onDestroy = [&] { w.root->addChild(late); };

    w.root->clearChildren();
    EXPECT_EQ(journal.destroyed, (std::vector<std::string>{"a", "b"}));
    ASSERT_EQ(w.root->getChildCount(), 1);
    EXPECT_EQ(w.root->getChild(0).get(), late.get());
    EXPECT_EQ(late->getParent(), w.root.get());
    EXPECT_EQ(a->getParent(), nullptr);
}

TEST_F(GfContainerTest, PaintingChildrenSkipsThoseWithoutAPainter)
{
    PanelWindow<> w(200, kHeight);
    XpSharedPtr<RecordingPanel> opaque = addPanel(*w.root, XpRectTemplate<long>(0, 0, 50, 50));
    XpSharedPtr<RecordingPanel> transparent = addPanel(*w.root, XpRectTemplate<long>(50, 0, 100, 50));
    transparent->setInitTransparent(true);
    XpSharedPtr<RecordingPanel> paintParent = addPanel(*w.root, XpRectTemplate<long>(100, 0, 150, 50));
    paintParent->setInitPaintParent(true);
    auto bare = GfNew<RecordingView>();
    w.root->addChild(bare);
    {
        xptest::RecordingDebugSink creation; // the paint-parent control reports that it gets no painter
        w.root->validateLayout();
    }
    plat::Application::ProcessEvents();
    // Creating and showing the window paints the panels as well. The counters restart here so that
    // they show only what paintChildren does.
    opaque->paints = transparent->paints = paintParent->paints = 0;

    xptest::RecordingDebugSink sink;
    GfPaintInfo info;
    // The painter is valid only between beginPaint and endPaint, so the children are painted
    // inside that pair.
    GfPainter* painter = w.root->beginPaint(&info);
    ASSERT_NE(painter, nullptr);
    w.root->paintChildren(painter);
    w.root->endPaint();
    EXPECT_TRUE(sink.Assertions().empty());
    // Of the four children, only the transparent panel is painted by its container. The opaque
    // panel, the paint-parent panel and the bare view are passed over, and without an assertion.
    EXPECT_EQ(transparent->paints, 1);
    EXPECT_EQ(opaque->paints, 0);
    EXPECT_EQ(paintParent->paints, 0);
}

// A transparent text that counts its paints.
class CountingText : public GfText
{
public:
    CountingText()
        : GfText(XpStringT<char>("Hello"), 14, 0, XpColor(0, 0, 0, 255), XpRectTemplate<long>(0, 0, 0, 0), true,
                 XpColor(255, 255, 255, 255))
    {
    }
    int paints = 0;
    // Counts the background passes and then hands on to the base class, so the text still draws as
    // usual.
    void paintBackground(GfPainter* painter) override
    {
        ++paints;
        GfText::paintBackground(painter);
    }
};

// A paint pass schedules no other paint: for one update, a transparent child of a painted panel is
// painted at most twice (by its container, then by its own paint event), and the window goes idle.
TEST_F(GfContainerTest, TransparentChildOfAPanelIsPaintedAtMostTwicePerUpdate)
{
    PanelWindow<> w(200, kHeight);
    XpSharedPtr<RecordingPanel> panel = addPanel(*w.root, XpRectTemplate<long>(10, 5, 190, 55));
    panel->onPaintBackground = [](GfPainter* p) { p->fillAll(XpColor(40, 90, 160, 255)); };
    auto text = GfNew<CountingText>();
    text->setFullRect(XpRectTemplate<long>(10, 10, 150, 40));
    panel->addChild(text);
    w.root->validateLayout();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.root->widget()->window(), 30000));
    // Lets the paints of the first showing run out, so that they are not counted towards the first
    // case.
    PumpFor(std::chrono::milliseconds(100));

    // The root's own update leaves its opaque panel, and so the text, as they are.
    const struct
    {
        const char* name;
        std::function<void()> update;
        // A lower bound keeps a case from passing when nothing was painted at all. It is 0 for the
        // root, whose update need not reach the text.
        int leastTextPaints;
    } updates[] = {
        {"the window's root", [&] { w.root->widget()->update(); }, 0},
        {"the panel", [&] { panel->invalidate(nullptr); }, 1},
        {"the text", [&] { text->invalidate(nullptr); }, 1},
    };
    for (const auto& update : updates)
    {
        SCOPED_TRACE(update.name);
        text->paints = panel->paints = w.root->paints = 0;
        update.update();
        // Waits a fixed time instead of stopping at the first paint, because a surplus paint may
        // come later and must still be counted.
        PumpFor(std::chrono::milliseconds(200));
        EXPECT_GE(text->paints, update.leastTextPaints);
        EXPECT_LE(text->paints, 2);
        EXPECT_LE(panel->paints, 1);
        // The counts are noted and compared after a further wait without any update. A paint that
        // scheduled another would keep raising them, even if the limits above had held.
        const int textPaints = text->paints;
        const int panelPaints = panel->paints;
        const int rootPaints = w.root->paints;
        PumpFor(std::chrono::milliseconds(100));
        EXPECT_EQ(text->paints, textPaints) << "idle";
        EXPECT_EQ(panel->paints, panelPaints) << "idle";
        EXPECT_EQ(w.root->paints, rootPaints) << "idle";
    }
}

} // namespace
