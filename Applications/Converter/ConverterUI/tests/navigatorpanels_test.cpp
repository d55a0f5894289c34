// The navigator palette and the floating navigator and information panels: the navigator shows only while
// a document is open, zoomed beyond the view and wanted, by its alpha alone; the information panel's close
// box brings the information command in line; the navigator palette's buttons follow command validation.

#include <QAbstractButton>

#include <functional>
#include <set>

#include "HmNavigatorPanel.h"
#include "NavigatorGeometry.h"
#include "support/PaletteHost.h"
#include "support/StandInPanels.h"

namespace
{

using Rect = XpRectTemplate<long>;

TEST(NavigatorGeometryTable, ThumbnailSizePanelAndImageRectangle)
{
    struct Case
    {
        const char* what;
        Rect pixmap;
        HmSize thumbnail;
    } const cases[] = {
        {"wide", {0, 0, 300, 200}, {120, 80}},
        {"tall", {10, 10, 210, 310}, {80, 120}},
        {"square", {0, 0, 64, 64}, {120, 120}},
        // Slivers keep a point inside the margins: nothing divides by zero later.
        {"1000 x 10", {0, 0, 1000, 10}, {120, 7}},
        {"10000 x 50", {0, 0, 10000, 50}, {120, 7}},
        {"empty", {5, 5, 5, 9}, {0, 0}},
    };
    // The longer side becomes 120 and the other keeps the proportion: 300 x 200 gives 120 x 80.
    // For 1000 x 10 that would be 1.2 points, so the short side is raised to 7. An empty rectangle
    // gives an empty size.
    for (const Case& c : cases)
        EXPECT_EQ(NavigatorGeometry::ThumbnailSize(c.pixmap), c.thumbnail) << c.what;
    // A margin of 3 points on each side: 120 - 6 = 114 and 80 - 6 = 74. The least side of 7 thus
    // still leaves 1 point.
    EXPECT_EQ(NavigatorGeometry::ImageRect({120, 80}), (HmRect{3, 3, 114, 74}));
    // The panel keeps its top-right corner (y-up: x + width and y + height).
    EXPECT_EQ(NavigatorGeometry::PanelFrame({1000, 500, 200, 150}, {120, 80}), (HmRect{1080, 570, 120, 80}));
}

TEST(NavigatorGeometryTable, FrameAndFullness)
{
    const HmRect r{3, 3, 114, 74};
    const Rect image(0, 0, 1000, 1000);
    EXPECT_EQ(NavigatorGeometry::FrameRect(image, image, r), r);
    // An empty image has no scale to work with, and the answer is an empty frame.
    EXPECT_EQ(NavigatorGeometry::FrameRect(Rect(), Rect(0, 0, 10, 10), r), HmRect{});
    // The lower right quarter: x from the middle, y-up from the bottom.
    EXPECT_EQ(NavigatorGeometry::FrameRect(image, Rect(500, 500, 1000, 1000), r), (HmRect{60, 3, 57, 37}));
    struct Case
    {
        // The visible part counts as full even when it falls a few pixels short at the edges: up
        // to 3 passes here, while 20 missing on one side does not. An empty visible rectangle
        // counts as full too.
        Rect visible;
        bool full;
    } const cases[] = {
        {{0, 0, 1000, 1000}, true}, {{2, 3, 997, 998}, true}, {{0, 0, 980, 1000}, false},
        {{0, 0, 1000, 980}, false}, {{7, 7, 7, 7}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NavigatorGeometry::IsFull(image, c.visible), c.full) << c.visible.Width() << "x" << c.visible.Height();
}

// Goes the whole way round: the visible part to its frame in the thumbnail, the frame moved by a
// drag, and the result back to a part of the image.
TEST(NavigatorGeometryTable, DragStopsAtTheThumbnailAndTheImageEdges)
{
    const HmSize bounds{120, 80};
    const HmRect r = NavigatorGeometry::ImageRect(bounds);
    const Rect image(0, 0, 3000, 2000);
    const Rect visible(1000, 500, 2000, 1500);
    const HmRect frame = NavigatorGeometry::FrameRect(image, visible, r);
    // Not moved: back to the visible rectangle within a thumbnail point.
    const Rect still = NavigatorGeometry::VisibleRect(
        NavigatorGeometry::DragRect(frame, 50, 40, 50, 40, bounds), image, r, bounds.height);
    // One thumbnail point stands for about 26 image pixels (3000 / 114), so a round trip can be
    // off by that much. The extra 1 covers rounding.
    EXPECT_NEAR(still.left, visible.left, 3000 / 114 + 1);
    EXPECT_NEAR(still.top, visible.top, 2000 / 74 + 1);
    struct Case
    {
        const char* what;
        double dx, dy;
        // Each row checks only the edge the drag runs into. The mark is -1 because 0 is a real
        // expected value, the left or top edge.
        long left, top, right, bottom; // -1: not checked
    } const cases[] = {
        {"far right", 5000, 0, -1, -1, 3000, -1},
        {"far left", -5000, 0, 0, -1, -1, -1},
        {"far up", 0, 5000, -1, 0, -1, -1},
        {"far down", 0, -5000, -1, -1, -1, 2000},
    };
    for (const Case& c : cases)
    {
        // The frame is moved by the difference between the two points. The distance of 5000 is far
        // beyond the thumbnail, so the limit is sure to be reached. A positive dy is upwards and
        // leads to the image's top.
        const Rect drag = NavigatorGeometry::DragRect(frame, 50, 40, 50 + c.dx, 40 + c.dy, bounds);
        EXPECT_GE(drag.left, 3) << c.what;
        // 117 is the right edge of the image area, 3 + 114.
        EXPECT_LE(drag.right, 117) << c.what;
        const Rect moved = NavigatorGeometry::VisibleRect(drag, image, r, bounds.height);
        EXPECT_GE(moved.left, 0) << c.what;
        EXPECT_LE(moved.right, 3000) << c.what;
        EXPECT_GE(moved.top, 0) << c.what;
        EXPECT_LE(moved.bottom, 2000) << c.what;
        // A drag stopped at an edge must still move the visible part and not shrink it, apart from
        // the loss by rounding.
        EXPECT_NEAR(moved.Width(), visible.Width(), 3000 / 114 + 1) << c.what;
        for (const auto& [want, got] : {std::pair{c.left, moved.left}, std::pair{c.top, moved.top},
                                        std::pair{c.right, moved.right}, std::pair{c.bottom, moved.bottom}})
        {
            if (want >= 0)
            {
                EXPECT_EQ(got, want) << c.what;
            }
        }
    }
}

TEST(NavigatorGeometryTable, SliverImagesDragWithinTheImage)
{
    for (const Rect image : {Rect(0, 0, 1000, 10), Rect(0, 0, 10000, 50)})
    {
        const HmSize bounds = NavigatorGeometry::ThumbnailSize(image);
        const HmRect r = NavigatorGeometry::ImageRect(bounds);
        // With a thumbnail of 120 x 7 the image area is 114 x 1. Converting back divides by these
        // sides, so they must not fall to zero.
        ASSERT_GE(r.width, 1.0);
        ASSERT_GE(r.height, 1.0);
        // The left half at full height leaves room to move sideways only. The drags run from far
        // left to far right, and each must end inside the image.
        const Rect visible(0, 0, image.Width() / 2, image.Height());
        const HmRect frame = NavigatorGeometry::FrameRect(image, visible, r);
        for (double dx : {-500.0, 0.0, 30.0, 500.0})
        {
            const Rect moved = NavigatorGeometry::VisibleRect(
                NavigatorGeometry::DragRect(frame, 10, 3, 10 + dx, 3, bounds), image, r, bounds.height);
            EXPECT_GE(moved.left, image.left) << image.Width() << " " << dx;
            EXPECT_LE(moved.right, image.right) << image.Width() << " " << dx;
            EXPECT_GE(moved.top, image.top) << image.Width() << " " << dx;
            EXPECT_LE(moved.bottom, image.bottom) << image.Width() << " " << dx;
        }
    }
}

// The application object of the panels: command observers validated by tag, commands performed, and a
// main window controller that counts the information status resets.
class PanelsController : public cptest::RecordingMainWindowController
{
public:
    void _resetInformationStatus() override { ++informationResets; }
    int informationResets = 0;
};

// Stands for the application towards the palettes: controls register as observers, a validation
// call enables them by tag, and the commands they send are recorded. A test decides which are
// enabled by filling enabledCommands before the call.
class PanelsApplication : public cptest::RecordingApplication
{
public:
    HmMainWindowController* mainWindowController() override { return &panelsController; }
    void _addCommandObserver(HmControl& observer) override { observers.push_back(&observer); }
    void _checkCommandUI(void* sender) override
    {
        // The base keeps its own record of the call, so overriding it does not lose that.
        RecordingApplication::_checkCommandUI(sender);
        for (HmControl* observer : observers)
        {
            observer->setEnabled(enabledCommands.count(observer->tag()) != 0);
        }
    }
    void _performCommand(long tag) override { performed.push_back(tag); }

    PanelsController panelsController;
    // Not owned and never removed, so validation may run only while the registered controls still
    // exist.
    std::vector<HmControl*> observers;
    std::set<long> enabledCommands;
    std::vector<long> performed;
};

class NavigatorPanels : public cptest::PaletteHost
{
protected:
    void SetUp() override
    {
        cptest::PaletteHost::SetUp();
        // Set after the base's SetUp and before any panel is made, so that controls register with
        // this object when they are initialised.
        HmSetApplicationServices(&m_panels);
    }

    PanelsApplication m_panels;
};

// The panel stays ordered front throughout, and its alpha alone decides whether it is seen. Three
// conditions must hold together: a document, an image zoomed beyond the view, and the wish to show
// it.
TEST_F(NavigatorPanels, NavigatorShowsOnlyWhileDocumentZoomedAndWanted)
{
    std::unique_ptr<HmNavigatorPanel> panel = HmNavigatorPanel::Create({700, 300, 302, 196});
    plat::Window& window = panel->window();
    EXPECT_EQ(window.Kind(), plat::WindowKind::utilityPanel);
    EXPECT_TRUE(panel->isOpaque());
    EXPECT_EQ(window.AlphaValue(), 0.0);
    // As the main window's controller places it: a child window ordered front, not wanted yet.
    window.SetParentWindow(m_window.get());
    window.Show();
    panel->setShowStatus(false);
    // Already ordered front, yet with an alpha of 0 it is not mapped. IsVisible and IsMapped
    // therefore answer different questions in the steps below.
    EXPECT_FALSE(window.IsMapped());

    cptest::StandInNavigatorView navigator(window.ContentView(), {0, 0, 302, 196});
    // Links the view to the panel, so that Drawn passes on its two values: whether there is a
    // document, and whether the whole image is in view.
    navigator.panel = panel.get();
    struct Step
    {
        const char* what;
        std::function<void()> act;
        bool shown;
    } const steps[] = {
        {"wanted without a document", [&] { panel->setShowStatus(true); }, false},
        {"document, whole image", [&] { navigator.Drawn(true, true); }, false},
        {"zoomed in", [&] { navigator.Drawn(true, false); }, true},
        {"zoom to fit", [&] { navigator.Drawn(true, true); }, false},
        {"zoomed in again", [&] { navigator.Drawn(true, false); }, true},
        {"no longer wanted", [&] { panel->setShowStatus(false); }, false},
        {"wanted again", [&] { panel->setShowStatus(true); }, true},
        {"document gone", [&] { navigator.Drawn(false, false); }, false},
    };
    // The steps build on each other. "Wanted again", for instance, shows the panel at once only
    // because the document and the zoom are still set from before.
    for (const Step& step : steps)
    {
        step.act();
        // The change of mapping has to pass through the event queue before it can be checked.
        plat::Application::ProcessEvents();
        EXPECT_EQ(panel->currentShowStatus(), step.shown) << step.what;
        EXPECT_EQ(window.AlphaValue(), step.shown ? 1.0 : 0.0) << step.what;
        EXPECT_EQ(window.IsMapped(), step.shown) << step.what;
        // Hidden by transparency: never ordered out.
        EXPECT_TRUE(window.IsVisible()) << step.what;
    }
}

TEST_F(NavigatorPanels, StatusSetToItsValueTouchesNoAlpha)
{
    std::unique_ptr<HmNavigatorPanel> panel = HmNavigatorPanel::Create({700, 300, 302, 196});
    // The count is taken as a baseline, so changes made while the panel was created do not matter.
    const long atStart = panel->alphaChanges();
    panel->setDocumentStatus(false);
    panel->setZoomStatus(false);
    panel->setShowStatus(false);
    EXPECT_EQ(panel->alphaChanges(), atStart);

    panel->setDocumentStatus(true);
    panel->setZoomStatus(true);
    EXPECT_EQ(panel->alphaChanges(), atStart); // still not shown: nothing to change
    panel->setShowStatus(true);
    // The third condition completes the set, and this one call causes the single change of alpha.
    EXPECT_EQ(panel->alphaChanges(), atStart + 1);
    for (int i = 0; i < 3; ++i)
    {
        panel->setDocumentStatus(true);
        panel->setZoomStatus(true);
        panel->setShowStatus(true);
        // A direct show() on a panel already shown must not count as a change either.
        panel->show();
    }
    EXPECT_EQ(panel->alphaChanges(), atStart + 1);
}

TEST_F(NavigatorPanels, InformationPanelCloseBoxResetsTheCommandState)
{
    std::unique_ptr<HmInformationPanel> panel = HmInformationPanel::Create({700, 300, 260, 320});
    cptest::StandInInformationView information(panel->window().ContentView(), {0, 0, 260, 320});
    // The view is connected before _initialize, which passes the call on to it.
    panel->m_InformationView = &information;
    panel->_initialize();
    EXPECT_EQ(information.initialized, 1);

    panel->orderFront(nullptr);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_FALSE(panel->window().PerformClose()); // the panel orders itself out instead
    EXPECT_FALSE(panel->isVisible());
    // The close box must lead to exactly one reset. The direct orderOut below adds one more, which
    // shows that neither way counts twice.
    EXPECT_EQ(m_panels.panelsController.informationResets, 1);

    // Ordered out by the command: the same.
    panel->orderFront(nullptr);
    panel->orderOut(nullptr);
    EXPECT_EQ(m_panels.panelsController.informationResets, 2);
}

TEST_F(NavigatorPanels, NavigatorPaletteButtonsFollowCommandValidation)
{
    cptest::StandInNavigatorView* made = nullptr;
    // The palette takes ownership of the view its factory returns. The raw pointer is kept aside
    // so the test can look at the view, and it is good only while the palette lives.
    std::unique_ptr<DevNavigatorPaletteView> palette =
        DevNavigatorPaletteView::Create(&m_window->ContentView(), {10, 10},
                                        [&made](plat::NativeView& parent, const plat::ViewRect& frame)
                                        {
                                            auto view =
                                                std::make_unique<cptest::StandInNavigatorView>(parent, frame);
                                            made = view.get();
                                            return view;
                                        });
    ASSERT_NE(made, nullptr);
    palette->_initialize(nullptr, nullptr);
    EXPECT_EQ(made->initialized, 1);
    // The two zoom buttons register themselves during _initialize. Without that the validation
    // calls below would reach nothing.
    ASSERT_EQ(m_panels.observers.size(), 2u);

    // Each button follows its own tag, 402 for zooming in and 403 for zooming out. The last row
    // leaves both disabled, which the check after the loop relies on.
    struct Case
    {
        std::set<long> enabled;
        bool zoomIn, zoomOut;
    } const cases[] = {
        {{402, 403}, true, true}, {{403}, false, true}, {{402}, true, false}, {{}, false, false}};
    for (const Case& c : cases)
    {
        m_panels.enabledCommands = c.enabled;
        m_panels._checkCommandUI(nullptr);
        EXPECT_EQ(palette->m_ZoomIn->isEnabled(), c.zoomIn);
        EXPECT_EQ(palette->m_ZoomOut->isEnabled(), c.zoomOut);
    }
    // The base's enabling leaves the command buttons to validation.
    palette->_enableControls(true);
    // Still disabled from the last row: the general enabling must not overrule what validation
    // decided.
    EXPECT_FALSE(palette->m_ZoomIn->isEnabled());

    // Enabled again before the clicks, because a disabled widget does not react to the mouse.
    m_panels.enabledCommands = {402, 403};
    m_panels._checkCommandUI(nullptr);
    QTest::mouseClick(cptest::Widget(*palette->m_ZoomIn), Qt::LeftButton);
    QTest::mouseClick(cptest::Widget(*palette->m_ZoomOut), Qt::LeftButton);
    EXPECT_EQ(m_panels.performed, (std::vector<long>{402, 403}));
}

} // namespace
