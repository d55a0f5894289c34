// The main window's client area: the four arrangements with the thumbnail area open or collapsed, the
// splitter's size rules and drag, focus routing and the contents controls.

#include "BrowserViewTestSupport.h"
#include "GaBrowserView.h"
#include "GaColorPanel.h"
#include "GaUIDrawVisitorTile.h"
#include "HbUIStyle.h"
#include "MainToolbar.h"
#include "GfTableLayout.h"
#include "PreviewInfoBar.h"
#include "PreviewPane.h"
#include "PreviewToolbar.h"
#include "PreviewViewManager.h"
#include "RootPanel.h"
#include "RootWindow.h"
#include "XpDebugHooks.h"
#include "plat/StandardFolders.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QWidget>

#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace
{

using Rect = XpRectTemplate<long>;
using Point = XpPointTemplate<long>;

// Every trace and failed assertion while it is installed.
class RecordingSink : public XpDebugSink
{
public:
    // Installing returns the sink that was active before, which the destructor puts back, so
    // nested sinks have to be destroyed in the reverse order of their construction.
    RecordingSink() { m_previous = XpSetDebugSink(this); }
    ~RecordingSink() override { XpSetDebugSink(m_previous); }
    void FailedAssertion(const char* condition, const char*, long) override { add(condition); }
    void Trace(const char* text) override { add(text); }
    // Hands over the collected lines and leaves the list empty, so a second call returns only what
    // arrived after the first.
    std::vector<std::string> Take()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::exchange(m_lines, {});
    }

private:
    // Takes the same lock as Take, so a trace from another thread can't touch the vector while it
    // is being emptied. The text is copied into a string, so the caller's buffer need not outlive
    // the call.
    void add(const char* text)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.emplace_back(text);
    }
    XpDebugSink* m_previous;
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

class RootPanelTest : public gatest::BrowserViewTest
{
protected:
    // The resource folder is overridden before the base fixture starts, and the pane manager is
    // fetched only after Make, once the workspace can be asked for it.
    void SetUp() override
    {
        plat::SetResourceFolderOverride(XP_BUILD_RESOURCES_DIR);
        gatest::BrowserViewTest::SetUp();
        Make();
        panes = workspace->getPreviewViewManager();
    }
    // Undoes SetUp from the top down: the window with its root panel goes first, then this
    // fixture's reference to the pane manager, and only then what the base fixture owns.
    void TearDown() override
    {
        harness.reset();
        panes.reset();
        gatest::BrowserViewTest::TearDown();
        plat::SetResourceFolderOverride(std::string());
    }
    // Builds the window and returns its root panel; the reference holds until the next Show or
    // TearDown. On a repeated call the new harness is constructed before the old one is destroyed.
    // Settings edited beforehand are what the first layout sees.
    RootPanel& Show(long width = 1000, long height = 700)
    {
        harness = std::make_unique<gftest::RootHarness<RootPanel>>(width, height, static_cast<MainFrame*>(nullptr));
        return *harness->root;
    }
    RootPanel& Root() { return *harness->root; }
    // Lays out at once and then runs the pending events, so that rectangles and hidden flags read
    // afterwards are settled.
    void Relayout()
    {
        Root().validateLayout();
        plat::Application::ProcessEvents();
    }
    static bool Hidden(const XpSharedPtr<GfView>& view) { return view->getHidden(); }
    XpSharedPtr<GfView> Pane(long index) { return XpSharedPtr<GfView>(panes->getPane(index)); }
    // May be null, since the view is made by the controller and not by the panel; tests check it
    // before use.
    XpSharedPtr<GfView> Thumbs() { return Root().getBrowserView(); }

    std::unique_ptr<gftest::RootHarness<RootPanel>> harness;
    XpSharedPtr<PreviewViewManager> panes;
};

TEST_F(RootPanelTest, EachModeCollapsedOrNotWithOrWithoutTheToolbarPlacesOrHidesEveryChild)
{
    // One arrangement: the first three fields are the settings put in, the rest is what the panel
    // must show for them.
    struct Case
    {
        bool previews;
        long thumbnailMode;
        bool collapsed;
        RootPanel::LayoutMode mode;
        bool thumbsShown, splitterShown, panesShown, dividersShown;
        // Rectangles are left, top, right, bottom. With a 300 wide column the 10 pixel splitter
        // spans 300 to 310; with a 300 high strip in a 700 high window it spans 390 to 400.
        // Collapsed, it sits at the window edge, at 0 to 10 or 690 to 700.
        Rect splitter; // when shown, without the toolbar row
        Rect comboBar; // the filter combo's bar, when shown, without the toolbar row
    };
    // With previews off, the thumbnail mode and the collapse flag have no effect: the thumbnails
    // stay shown even when collapsed is set. Mode 5 likewise gives the same result with either
    // collapse value.
    const Case cases[] = {
        {true, 0, false, RootPanel::LayoutVert, true, true, true, false, Rect(300, 0, 310, 700), Rect(0, 34, 158, 68)},
        {true, 0, true, RootPanel::LayoutVert, false, true, true, false, Rect(0, 0, 10, 700), Rect()},
        {true, 1, false, RootPanel::LayoutHorz, true, true, true, true, Rect(0, 390, 1000, 400), Rect()},
        {true, 1, true, RootPanel::LayoutHorz, false, true, true, false, Rect(0, 690, 1000, 700), Rect()},
        {false, 0, false, RootPanel::LayoutThumbs, true, false, false, true, Rect(), Rect()},
        {false, 1, true, RootPanel::LayoutThumbs, true, false, false, true, Rect(), Rect()},
        {true, 5, false, RootPanel::LayoutPreview, false, false, true, false, Rect(), Rect()},
        {true, 5, true, RootPanel::LayoutPreview, false, false, true, false, Rect(), Rect()},
    };
    // A single pane is asked for, so panes 1 to 3 must be hidden in every case below.
    settings->m_viewMode.edit(1);
    // Wider than the thumbnail view's minimum, which the column would otherwise take.
    settings->m_layoutThumbWidth.set(300);
    Show();
    // Installed after Show, so only lines traced while the cases switch the layout are judged at
    // the end.
    RecordingSink sink;
    // Both loops run on the same panel, so each of the 16 passes also tests the change from the
    // arrangement before it, and state left over from that one would show up here.
    for (const bool toolbar : {false, true})
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << (c.collapsed ? " collapsed" : "")
                                        << (toolbar ? " with the toolbar" : ""));
        // The toolbar row takes the top 42 pixels; rows fixed from the bottom stay where they are.
        const long top = toolbar ? 42 : 0;
        // With the toolbar, the combo bar (0, 34, 158, 68) becomes (0, 76, 158, 110), while the
        // splitter (300, 0, 310, 700) becomes (300, 42, 310, 700) because its bottom is the
        // window's.
        const auto below = [top](Rect r) {
            r.top += top;
            if (r.bottom != 700)
                r.bottom += top;
            return r;
        };
        settings->m_showToolbar.edit(toolbar);
        settings->m_layoutMode.edit(c.previews);
        settings->m_thumbnailMode.edit(c.thumbnailMode);
        settings->m_thumbnailCollapse.edit(c.collapsed);
        // Called after all four settings are in place, so the checks see the final combination and
        // not one of the steps between.
        Root().updateLayout();
        Relayout();
        EXPECT_EQ(Root().getLayoutMode(), c.mode);
        EXPECT_EQ(!Hidden(Root().getMainToolbar()), toolbar);
        if (toolbar)
        {
            EXPECT_EQ(Root().getMainToolbar()->getFullRect(), Rect(0, 0, 1000, 42));
        }
        for (const XpSharedPtr<GaColorPanel>& bar : {Root().getFilterComboPanel(), Root().getCountPanel(),
                                                      Root().getTitlePanel(), Root().getRawStackPanel()})
            EXPECT_EQ(!Hidden(bar), c.thumbsShown);
        EXPECT_EQ(!Hidden(Root().getSplitter()), c.splitterShown);
        EXPECT_EQ(!Hidden(Pane(0)), c.panesShown);
        EXPECT_EQ(!Hidden(Root().getPreviewToolbar()), c.panesShown);
        EXPECT_EQ(!Hidden(Root().getPreviewInfoBar()), c.panesShown);
        for (long i = 1; i < 4; ++i)
            EXPECT_TRUE(Hidden(Pane(i))) << i;
        for (int d = 1; d <= 3; ++d)
            EXPECT_EQ(!Hidden(Root().getDividerPanel(d)), c.dividersShown) << d;
        if (c.splitterShown)
        {
            // The horizontal splitter is measured from the bottom edge, so the toolbar does not
            // move it; passing it through the shift would wrongly expect 432 to 442 instead of 390
            // to 400.
            EXPECT_EQ(Root().getSplitter()->getFullRect(), c.mode == RootPanel::LayoutVert ? below(c.splitter) : c.splitter);
        }
        // An empty rectangle in the table has width 0 and means that no position is checked.
        if (c.comboBar.Width() > 0)
        {
            EXPECT_EQ(Root().getFilterComboPanel()->getFullRect(), below(c.comboBar));
        }

        const Rect combo = Root().getFilterComboPanel()->getFullRect();
        const Rect count = Root().getCountPanel()->getFullRect();
        const Rect pane = Pane(0)->getFullRect();
        switch (c.mode)
        {
        case RootPanel::LayoutVert:
            // The pane starts right where the splitter ends: at 310 with the column open and at 10
            // with it collapsed.
            EXPECT_EQ(pane.left, c.splitter.right);
            EXPECT_EQ(pane.right, 1000);
            if (c.thumbsShown)
            {
                // The last bar row, the count at its right end.
                EXPECT_EQ(count.top, 666);
                EXPECT_EQ(count.bottom, 700);
                EXPECT_EQ(count.right, 300);
            }
            break;
        case RootPanel::LayoutHorz:
            // Strictly less: the pane must end above the splitter and not merely touch it.
            EXPECT_LT(pane.bottom, c.splitter.top);
            if (c.thumbsShown)
            {
                // One bar row at the top of the strip, the count at its right end.
                EXPECT_EQ(combo.top, 400);
                EXPECT_EQ(combo.bottom, 434);
                EXPECT_EQ(count.bottom, 434);
                EXPECT_EQ(count.right, 1000);
            }
            break;
        case RootPanel::LayoutThumbs:
            EXPECT_EQ(combo.top, top);
            EXPECT_EQ(count.right, 1000);
            break;
        case RootPanel::LayoutPreview:
            EXPECT_EQ(pane.left, 0);
            EXPECT_GE(pane.top, top);
            EXPECT_EQ(pane.right, 1000);
            break;
        }
        // The thumbnail view, where the controller has made it, fills the area between the bars.
        if (const XpSharedPtr<GfView> thumbs = Thumbs())
        {
            // Being made is not the same as being shown: once the view exists it is kept and
            // hidden in the arrangements without thumbnails.
            EXPECT_EQ(!Hidden(thumbs), c.thumbsShown);
            const Rect r = thumbs->getFullRect();
            if (c.mode == RootPanel::LayoutVert && c.thumbsShown)
            {
                // Two bar rows of 34 lie above the view and one below it, which gives 68 to 666,
                // or 110 to 666 under the toolbar.
                EXPECT_EQ(r, Rect(0, 68 + top, 300, 666));
                EXPECT_EQ(Root().getActualSplitterPos(), 300);
            }
            if (c.mode == RootPanel::LayoutHorz && c.thumbsShown)
            {
                EXPECT_EQ(r.top, 434);
                EXPECT_EQ(r.bottom, 700);
                // The position is the size of the thumbnail area, not a coordinate: the strip from
                // 400 to 700 is 300 high, just as the column above is 300 wide.
                EXPECT_EQ(Root().getActualSplitterPos(), 300);
                // The minimum height depends on which details are drawn under a thumbnail, so it
                // is computed from the current setting and not written as a number.
                EXPECT_EQ(thumbs->getMinSize().h, 140 + GaUIDrawVisitorTile::GetDrawContentInfoAreaHeight(
                                                            static_cast<hbUIDrawContentsMode>(
                                                                settings->m_thumbnailDrawItem.get())));
            }
            if (c.mode == RootPanel::LayoutThumbs)
            {
                // Only one bar row lies above the view here, since the full width has room for the
                // bars side by side.
                EXPECT_EQ(r.top, 34 + top);
            }
        }
    }
    // Never a child left out or placed twice, never a child asked for that is not there.
    for (const std::string& line : sink.Take())
        EXPECT_EQ(line.find("Layout"), std::string::npos) << line;
}

// When fewer panes are shown than the active one's position requires, the active pane takes the
// last slot: with pane 3 active and two slots, panes 0 and 3 are shown and pane 1 gives way.
TEST_F(RootPanelTest, PaneSlotsKeepTheActivePaneVisible)
{
    settings->m_layoutMode.edit(true);
    settings->m_thumbnailMode.edit(0);
    settings->m_viewMode.edit(4);
    Show();
    // The manager takes a pane id here, not a position, so the id is read from the pane at
    // position 3.
    panes->setActivePreviewPaneID(panes->getPane(3)->GetID());
    settings->m_viewMode.edit(2);
    Relayout();
    EXPECT_FALSE(Hidden(Pane(0)));
    EXPECT_TRUE(Hidden(Pane(1)));
    EXPECT_TRUE(Hidden(Pane(2)));
    EXPECT_FALSE(Hidden(Pane(3)));
    const Rect left = Pane(0)->getFullRect();
    const Rect right = Pane(3)->getFullRect();
    EXPECT_EQ(left.top, right.top);
    // The two panes share an edge with no gap between them.
    EXPECT_EQ(left.right, right.left);

    settings->m_viewMode.edit(4);
    Relayout();
    for (long i = 0; i < 4; ++i)
        EXPECT_FALSE(Hidden(Pane(i))) << i;
    // Four panes form two rows, with pane 2 directly under pane 0.
    EXPECT_EQ(Pane(0)->getFullRect().bottom, Pane(2)->getFullRect().top);
}

// The stored width stays within 100 to 600, while an edit below 100 also collapses the area. So 99
// stores 100 and collapses, and 601 stores 600 and stays open.
TEST_F(RootPanelTest, ThumbnailSizeEditsClampAndCollapse)
{
    settings->m_layoutMode.edit(true);
    settings->m_thumbnailMode.edit(0);
    settings->m_layoutThumbWidth.set(200);
    RootPanel& root = Show();
    struct Case
    {
        long edit, stored;
        bool collapsed;
    };
    // The order matters: 100 follows a collapsing edit and so shows that the minimum itself
    // reopens the area, and 350 does the same after -5.
    for (const Case& c : {Case{99, 100, true}, Case{100, 100, false}, Case{601, 600, false}, Case{-5, 100, true},
                          Case{350, 350, false}})
    {
        root.getSplitterPos().edit(c.edit);
        EXPECT_EQ(settings->m_layoutThumbWidth.get(), c.stored) << c.edit;
        EXPECT_EQ(root.isThumbsCollapsed(), c.collapsed) << c.edit;
    }
    Relayout();
    EXPECT_EQ(Root().getSplitter()->getFullRect().left, 350);
}

TEST_F(RootPanelTest, SplitterDragResizesCollapsesAndReopensOnlyPastTheMinimum)
{
    settings->m_layoutMode.edit(true);
    settings->m_thumbnailMode.edit(0);
    settings->m_layoutThumbWidth.set(300);
    RootPanel& root = Show();
    if (!Thumbs())
        GTEST_SKIP() << "a drag starts from the thumbnail view's size; the controller has not made the view";
    RootPanel::SplitterPanel& splitter = *root.getSplitter();
    // Takes an x in root coordinates and converts it to the splitter's own. The splitter's
    // rectangle is read anew for each message, because it can move between two of them.
    const auto mouse = [&](GfBaseMessageID id, long rootX, GfMouseButton held) {
        const Rect at = splitter.getFullRect();
        GfMouseMessage message(id, GfMouseButton_Left, Point(rootX - at.left, 5), 1, Point(0, 0), held, GfOptionKey_None);
        splitter.deliverDirectMessage(&message);
    };
    // A whole gesture: the dragging button is set before the press and cleared before the release,
    // and the release reports no button held. The layout is settled last, so the next drag starts
    // from the new position.
    const auto drag = [&](long fromX, long toX) {
        splitter.setDragging(GfMouseButton_Left);
        mouse(GfBaseMessageID_MouseLDown, fromX, GfMouseButton_Left);
        mouse(GfBaseMessageID_MouseMove, toX, GfMouseButton_Left);
        splitter.setDragging(GfMouseButton_None);
        mouse(GfBaseMessageID_MouseLUp, toX, GfMouseButton_None);
        Relayout();
    };
    // Moving by 100 from inside the splitter adds 100 to the width: 300 becomes 400, wherever in
    // the splitter it was grabbed.
    drag(305, 405);
    EXPECT_EQ(settings->m_layoutThumbWidth.get(), 400);
    EXPECT_EQ(splitter.getFullRect().left, 400);
    // 400 less 315 is 85, which is below 100, so the area collapses.
    drag(405, 90); // narrower than the minimum
    EXPECT_TRUE(root.isThumbsCollapsed());
    EXPECT_EQ(splitter.getFullRect().left, 0);
    drag(5, 5 + 99); // a collapsed area counts 0: not yet
    EXPECT_TRUE(root.isThumbsCollapsed());
    // Counted from 0, a move of 120 passes the minimum, and the reopened area gets 120 and not the
    // width it had before.
    drag(5, 5 + 120);
    EXPECT_FALSE(root.isThumbsCollapsed());
    EXPECT_EQ(settings->m_layoutThumbWidth.get(), 120);

    // A double click toggles the collapse.
    GfMouseMessage twice(GfBaseMessageID_MouseLDblClick, GfMouseButton_Left, Point(5, 5), 2, Point(0, 0),
                         GfMouseButton_Left, GfOptionKey_None);
    splitter.deliverDirectMessage(&twice);
    EXPECT_TRUE(root.isThumbsCollapsed());

    // Strip below the previews: dragging up enlarges it.
    EXPECT_EQ(root.adjustSplitterPosRelative(Point(0, 400), Point(0, 450), 200), 200);
    settings->m_thumbnailMode.edit(1);
    // The first point is where the mouse is and the second where the drag began: 50 pixels up add
    // 50 to the 200.
    EXPECT_EQ(root.adjustSplitterPosRelative(Point(0, 400), Point(0, 450), 200), 250);
}

TEST_F(RootPanelTest, FocusGoesToTheActivePaneOrTheThumbnails)
{
    RootPanel& root = Show();
    // The window must be the key window, and the events that make it so must have run, before
    // focus can be tested.
    harness->window->MakeKey();
    plat::Application::ProcessEvents();
    settings->m_layoutMode.edit(true);
    root.setFocus();
    plat::Application::ProcessEvents();
    const XpSharedPtr<PreviewPane> active =
        panes->getPane(panes->getPaneIndex(panes->getActivePreviewPaneID().get()));
    ASSERT_TRUE(active);
    EXPECT_TRUE(active->isFocus());

    settings->m_layoutMode.edit(false);
    Relayout();
    root.setFocus();
    plat::Application::ProcessEvents();
    if (Thumbs())
    {
        EXPECT_TRUE(Thumbs()->isFocus());
    }
}

TEST_F(RootPanelTest, ReturningToPreviewsShowsTheAnchoredThumbnailInTheActivePane)
{
    settings->m_layoutMode.edit(false);
    settings->m_thumbnailMode.edit(0);
    settings->m_viewMode.edit(1);
    Load({{"a.jpg", "", ""}, {"b.jpg", "", ""}});
    Arrange();
    Show();
    // The anchor is set on the style object directly, standing in for a user's selection in the
    // thumbnail view.
    HbUIStyle* grid = view->GetStyle(static_cast<hbUIStyleType>(2));
    ASSERT_NE(grid, nullptr);
    const XpSharedPtr<HbUIObjectContents> tile = TileOf("b.jpg");
    ASSERT_TRUE(tile);
    grid->SetAnchorUIObject(XpSharedPtr<HbUIObject>(tile));

    // Nothing is laid out or pumped after this edit, so the pane must have its key by the time the
    // edit returns.
    settings->m_layoutMode.edit(true);
    const XpSharedPtr<PreviewPane> active = panes->getPane(panes->getPaneIndex(panes->getActivePreviewPaneID().get()));
    ASSERT_TRUE(active);
    EXPECT_TRUE(active->GetKey() == KeyOf("b.jpg", tile->GetVersion()));
}

TEST_F(RootPanelTest, TheFilterAndLabelControlsFollowTheEnableFlag)
{
    RootPanel& root = Show();
    ASSERT_EQ(root.getContentsCtrls().size(), 5u);
    // The clear button and the combo box switch their native peers only.
    auto* window = static_cast<QWidget*>(harness->window->NativeHandle());
    // Counts the disabled buttons and combo boxes in the whole window. Some may be disabled for
    // other reasons, so the checks compare with the count taken before the switch.
    const auto disabledNatives = [window] {
        int disabled = 0;
        for (QWidget* widget : window->findChildren<QWidget*>())
            if ((qobject_cast<QAbstractButton*>(widget) != nullptr || qobject_cast<QComboBox*>(widget) != nullptr) &&
                !widget->isEnabled())
                ++disabled;
        return disabled;
    };
    // Runs the Qt events and then empties the main thread queue, so that work posted by the switch
    // is done before the widgets are counted.
    const auto settle = [] {
        plat::Application::ProcessEvents();
        while (plat::MainThreadQueue::Instance().DispatchOne())
        {
        }
    };
    const int before = disabledNatives();
    root.enableContentsCtrl(false);
    settle();
    EXPECT_EQ(disabledNatives(), before + 2);
    // Starts at 2 because the first two controls do not report the change through getEnabled; they
    // are covered by the native count.
    for (std::size_t i = 2; i < 5; ++i)
        EXPECT_FALSE(root.getContentsCtrls()[i]->getEnabled()) << i;
    root.enableContentsCtrl(true);
    settle();
    EXPECT_EQ(disabledNatives(), before);
    for (const XpSharedPtr<GfView>& control : root.getContentsCtrls())
        EXPECT_TRUE(control->getEnabled());
}

} // namespace
