// The side bar's edit panel over the real palettes: the stack chosen by document type and laid out without
// gaps, the scroller rule for the float buttons and the fixed clip width, the hidden-palettes rule,
// refreshes from notifications, the information panel toggle, a panel destroyed while deliveries are under
// way, and the side bar's bevel.

#include <QEvent>
#include <QImage>
#include <QWidget>

#include <chrono>
#include <set>
#include <thread>

#include "HfObject.h"
#include "support/PaletteHost.h"
#include "support/SideBar.h"

namespace
{

// Drives the edit panel inside a real window. The fixture registers an application whose main
// window controller is a stub, builds the side bar and gives the tests short ways to the panel and
// its scroll view. The tests call the panel's own methods or post notifications to it, then read
// back widget frames, visibility and refresh counts. The stub's flag decides what the panel is
// told about hidden palettes, so it has to be set before the call it should affect. Refreshes are
// queued for the main thread, so a test processes events before it checks their number.
class SideBarController : public cptest::RecordingMainWindowController
{
public:
    bool _hiddenPalettesStatus() override { return hidden; }
    void _resetInformationStatus() override { ++informationResets; }
    bool hidden = false;
    int informationResets = 0;
};

class SideBarApplication : public cptest::RecordingApplication
{
public:
    // Hands out the address of its own member, so the pointer is good only while this application
    // object lives.
    HmMainWindowController* mainWindowController() override { return &sideBarController; }
    SideBarController sideBarController;
};

// Takes the code as a plain number so the tests can list codes in tables. The document is taken by
// value, so moving it on leaves the caller's pointer intact.
XpSharedPtr<HfNotification> Notice(XpSharedPtr<HfDocument> document, long code)
{
    return XpSharedPtr<HfNotification>(new HfNotificationInternal(
        std::move(document), static_cast<hfNotificationCode>(code), XpSharedPtr<HfObject>(), false, false));
}

class EditPanel : public cptest::PaletteHost
{
protected:
    void SetUp() override
    {
        cptest::PaletteHost::SetUp();
        // Has to come before the side bar is built, so that anything asked for during construction
        // is answered by this application.
        HmSetApplicationServices(&m_sideBarApplication);
        m_host = plat::Window::Create({100, 100, 600, 400}, "side bar");
        m_host->Show();
        // The bar fills the right part of the window: 260 + 340 is the window's width of 600, and
        // 400 is its full height.
        m_bar = std::make_unique<cptest::SideBar>(m_host->ContentView(), plat::ViewRect{260, 0, 340, 400});
        // Lets the show and layout events arrive before a test reads a frame.
        plat::Application::ProcessEvents();
    }
    void TearDown() override
    {
        // The bar's views sit in the window's content view, so the bar goes before the window, and
        // the base class cleans up last.
        m_bar.reset();
        m_host.reset();
        cptest::PaletteHost::TearDown();
    }
    // Valid only while the bar holds a panel; the test that destroys the panel must not call this
    // afterwards.
    HmEditPanelView& panel() { return *m_bar->panel; }
    plat::ScrollView& scroll() { return m_bar->scroll->scrollView(); }
    long ClipHeight() { return scroll().ClipFrame().height; }

    // Each widget directly below the one before, from the panel's top.
    void ExpectStackedWithoutGaps()
    {
        // Running sum of the heights so far. With heights of 30 and 50, the second widget must
        // start at 30 and the sum ends at 80.
        long y = 0;
        for (HmWidgetView* widget : panel().subviews())
        {
            EXPECT_EQ(widget->view().Frame().y, y);
            EXPECT_FALSE(widget->view().IsHidden());
            y += widget->view().Frame().height;
        }
        // A stack shorter than the visible area still gets a panel of full clip height, and so
        // does an empty one, where the sum stays 0. A taller stack sets the height itself.
        EXPECT_EQ(panel().view().Frame().height, std::max(y, ClipHeight()));
    }

    // Declared before the window and the bar, so it is destroyed after them.
    SideBarApplication m_sideBarApplication;
    std::unique_ptr<plat::Window> m_host;
    std::unique_ptr<cptest::SideBar> m_bar;
};

TEST_F(EditPanel, StackFollowsTheDocumentType)
{
    HmEditPanelView& p = panel();
    const std::vector<HmWidgetView*> all = m_bar->Stacking();
    const std::vector<HmWidgetView*> common = {p.m_ShadingView, p.m_ToneCurveView, p.m_DisplayControlView};
    EXPECT_EQ(p.subviews(), all); // after _initialize
    struct Case
    {
        int type;
        // Types 2 and 3 share the three common widgets, type 1 has them all, and 0, 7 and -1 give
        // an empty stack. Type 1 comes back after the empty ones to show that the full stack is
        // restored in its old order.
        std::vector<HmWidgetView*> stack;
    } const cases[] = {{2, common}, {1, all}, {3, common}, {0, {}}, {1, all}, {7, {}}, {-1, {}}, {1, all}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.type);
        p._reinitialize(c.type);
        EXPECT_EQ(p.docType(), c.type);
        EXPECT_EQ(p.subviews(), c.stack);
        ExpectStackedWithoutGaps();
        for (HmWidgetView* widget : all)
        {
            const bool shown = std::find(c.stack.begin(), c.stack.end(), widget) != c.stack.end();
            // Checked over all widgets, because one that left the stack must also be hidden and
            // not just be missing from the list.
            EXPECT_EQ(widget->view().IsHidden(), !shown);
        }
        if (c.stack.empty())
        {
            EXPECT_EQ(p.view().Frame().height, ClipHeight());
        }
        // Every palette has the panel's development view, shown or not.
        for (const std::unique_ptr<DevPaletteView>& palette : m_bar->palettes)
        {
            EXPECT_EQ(palette->developmentView(), p.viewDevelopment());
        }
    }
    // The titles from the table's keys.
    for (std::size_t i = 0; i < all.size(); ++i)
    {
        EXPECT_EQ(all[i]->title(), std::string(HfFindString(HmEditPanelView::TitleKeys()[i]).GetBuffer()));
        // The comparison above would also pass if both texts were empty.
        EXPECT_FALSE(all[i]->title().empty()) << HmEditPanelView::TitleKeys()[i];
    }
    EXPECT_EQ(m_bar->information->window().ContentView().WindowTitle(),
              std::string(HfFindString(HmEditPanelView::kInformationTitleKey).GetBuffer()));
}

// Counts the hides and shows a widget goes through.
class VisibilityCount : public QObject
{
public:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Hide || event->type() == QEvent::Show)
            ++changes;
        // False lets the event go on to the widget; true would swallow it and change what is being
        // measured.
        return false;
    }
    int changes = 0;
};

TEST_F(EditPanel, ANewDocumentOfTheShownTypeLeavesTheStackStanding)
{
    HmEditPanelView& p = panel();
    const std::vector<HmWidgetView*> all = m_bar->Stacking();
    VisibilityCount count;
    for (HmWidgetView* widget : all)
        static_cast<QWidget*>(widget->view().NativeHandle())->installEventFilter(&count);
    struct Case
    {
        int type;
        // Says whether widgets are hidden or shown, which depends on the stack and not on the
        // type. Going from 2 to 3 changes the type but keeps the same three widgets, so nothing
        // may flicker, while 3 to 1 brings the others back.
        bool restacks;
    } const cases[] = {{1, false}, {1, false}, {2, true}, {3, false}, {1, true}, {0, true}, {0, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.type);
        count.changes = 0;
        p._reinitialize(c.type);
        // Only zero or more than zero matters, since one restack can hide or show several widgets.
        EXPECT_EQ(count.changes > 0, c.restacks);
        ExpectStackedWithoutGaps();
        for (const std::unique_ptr<DevPaletteView>& palette : m_bar->palettes)
            EXPECT_EQ(palette->developmentView(), p.viewDevelopment());
    }
    EXPECT_TRUE(p.subviews().empty());
    for (HmWidgetView* widget : all)
        static_cast<QWidget*>(widget->view().NativeHandle())->removeEventFilter(&count);
}

TEST_F(EditPanel, ShortStackFillsTheViewTallOneScrollsAndFloatButtonsFollowTheScroller)
{
    HmEditPanelView& p = panel();
    p._reinitialize(1);
    // Twelve collapsed widgets: shorter than the visible area.
    EXPECT_TRUE(scroll().IsVerticalScrollerHidden());
    EXPECT_EQ(p.view().Frame().height, ClipHeight());
    EXPECT_TRUE(p.floatingButtonIsRight());
    for (HmWidgetView* widget : p.subviews())
    {
        EXPECT_EQ(widget->view().Frame().width, 310);
    }

    // Expanding two tall palettes overflows it: the scroller shows, the widgets narrow once.
    p.m_ToneCurveView->closePanel(HmWidgetSender{});
    p.m_ShadingView->closePanel(HmWidgetSender{});
    ExpectStackedWithoutGaps();
    EXPECT_GT(p.view().Frame().height, ClipHeight());
    EXPECT_FALSE(scroll().IsVerticalScrollerHidden());
    EXPECT_FALSE(p.floatingButtonIsRight());
    std::vector<plat::ViewRect> frames;
    for (HmWidgetView* widget : p.subviews())
    {
        // 14 less than the 310 without a scroller.
        EXPECT_EQ(widget->view().Frame().width, 296);
        frames.push_back(widget->view().Frame());
    }
    // A further layout with the same scroller changes nothing.
    p._resize();
    // Compared with the frames taken before the second layout, so a width reduced again on each
    // pass would show up here.
    std::vector<plat::ViewRect> again;
    for (HmWidgetView* widget : p.subviews())
    {
        again.push_back(widget->view().Frame());
    }
    EXPECT_EQ(again, frames);

    // The clip width is 325 after every layout, whatever it was.
    for (long width : {200L, 0L, 500L})
    {
        scroll().SetClipWidth(width);
        p._resize();
        EXPECT_EQ(scroll().ClipFrame().width, 325);
        // The width is already 325 at this point, so this checks that the scroll view's own layout
        // keeps it.
        m_bar->scroll->_resize();
        EXPECT_EQ(scroll().ClipFrame().width, 325);
    }

    // Back below the visible area: wide again.
    p.m_ToneCurveView->closePanel(HmWidgetSender{});
    p.m_ShadingView->closePanel(HmWidgetSender{});
    EXPECT_TRUE(scroll().IsVerticalScrollerHidden());
    EXPECT_TRUE(p.floatingButtonIsRight());
    EXPECT_EQ(p.m_ExposureView->view().Frame().width, 310);
    EXPECT_EQ(HmEditScrollView::contentSizeForFrameSize({330, 400}, true, true, 3),
              (plat::ViewSize{330, 400}));
}

TEST_F(EditPanel, FloatingWindowsFollowTypeAndAsShotUnlessPalettesAreHidden)
{
    HmEditPanelView& p = panel();
    p._reinitialize(1);
    p.m_ExposureView->floatPanel(HmWidgetSender{}); // raw only
    p.m_ShadingView->floatPanel(HmWidgetSender{});  // every type
    // These references are used again after the palettes are reset, so the windows must outlive
    // the docking of their widgets.
    HmWidgetWindow& exposure = *p.m_ExposureView->floatingWindow();
    HmWidgetWindow& shading = *p.m_ShadingView->floatingWindow();
    ASSERT_TRUE(exposure.isVisible());
    ASSERT_TRUE(shading.isVisible());

    struct Step
    {
        const char* what;
        bool hiddenStatus;
        std::function<void()> act;
        // The steps build on each other and cannot be reordered. While the status is true, a
        // change to type 3 or to as shot leaves both windows as they were. Once the palettes are
        // hidden, going back to raw and to the edited version does not show them. The last step
        // brings both back, because by then the type is 1 and as shot is off.
        bool exposureVisible, shadingVisible;
    } const steps[] = {
        {"JPEG", false, [&] { p._reinitialize(2); }, false, true},
        {"raw", false, [&] { p._reinitialize(1); }, true, true},
        {"as shot", false, [&] { p._enableByAsShot(true); }, false, false},
        {"edited version", false, [&] { p._enableByAsShot(false); }, true, true},
        {"hidden: TIFF", true, [&] { p._reinitialize(3); }, true, true},
        {"hidden: as shot", true, [&] { p._enableByAsShot(true); }, true, true},
        {"hidden: palettes hidden", true, [&] { p._setHiddenPalettes(true); }, false, false},
        {"hidden: raw", true, [&] { p._reinitialize(1); }, false, false},
        {"hidden: edited version", true, [&] { p._enableByAsShot(false); }, false, false},
        {"shown again", false, [&] { p._setHiddenPalettes(false); }, true, true},
    };
    for (const Step& step : steps)
    {
        // Set before the action, so the answer is in force when the panel asks for it.
        m_sideBarApplication.sideBarController.hidden = step.hiddenStatus;
        step.act();
        EXPECT_EQ(exposure.isVisible(), step.exposureVisible) << step.what;
        EXPECT_EQ(shading.isVisible(), step.shadingVisible) << step.what;
        // A window hidden by type, as shot or the palettes rule still counts as floating, which is
        // how it can come back later.
        EXPECT_TRUE(p.m_ExposureView->isFloat()) << step.what;
    }

    // As shot disables every palette's controls, the edited version enables them.
    p._enableByAsShot(true);
    EXPECT_FALSE(static_cast<DevExposurePaletteView*>(p.m_Exposure)->m_sliderExposure->isEnabled());
    p._enableByAsShot(false);
    EXPECT_TRUE(static_cast<DevExposurePaletteView*>(p.m_Exposure)->m_sliderExposure->isEnabled());
    p._enable(false, 1);
    EXPECT_FALSE(static_cast<DevExposurePaletteView*>(p.m_Exposure)->m_sliderExposure->isEnabled());

    // Reset docks every widget collapsed.
    p._resetPalettes();
    for (HmWidgetView* widget : m_bar->Stacking())
    {
        EXPECT_FALSE(widget->isFloat());
        EXPECT_TRUE(widget->isClose());
    }
    EXPECT_FALSE(exposure.isVisible());
}

TEST_F(EditPanel, RefreshesOnLoadRaiseAndVersionsOnlyAndOncePerPalette)
{
    const XpSharedPtr<HfDocument> document = OpenRaw(600, 400);
    HmEditPanelView& p = panel();
    p._reinitialize(1);
    // Works off the refreshes left over from opening the document and choosing the stack, so they
    // are not counted in the first case.
    Settle();
    std::atomic<int>& refreshes = m_bar->displayControl->refreshes;
    struct Case
    {
        long code;
        int refreshes;
    } const cases[] = {{20001, 1}, {20005, 1}, {20023, 1}, {20002, 0}, {20009, 0}, {20011, 0}, {0, 0}};
    for (const Case& c : cases)
    {
        refreshes = 0;
        // The result is false for codes that refresh as well as for those that do not, so it tells
        // nothing about a refresh.
        EXPECT_FALSE(p.PostNotification(Notice(document, c.code))) << c.code;
        plat::Application::ProcessEvents();
        EXPECT_EQ(refreshes.load(), c.refreshes) << c.code;
    }
    // An empty pointer must be accepted too.
    EXPECT_FALSE(p.PostNotification(XpSharedPtr<HfNotification>()));

    // Requests from another thread before the main thread gets to them: one refresh.
    refreshes = 0;
    // The main thread waits in join, so it cannot run a refresh in between: all ten requests, five
    // rounds of two, are pending together and must end as one.
    std::thread(
        [&]
        {
            for (int i = 0; i < 5; ++i)
            {
                p._updatePalettes();
                p.UpdateUI();
            }
        })
        .join();
    plat::Application::ProcessEvents();
    EXPECT_EQ(refreshes.load(), 1);
    // A request after that refresh ran queues again.
    p._updatePalettes();
    plat::Application::ProcessEvents();
    // Were the pending mark not cleared by the refresh, the count would stay at 1.
    EXPECT_EQ(refreshes.load(), 2);

    // Through the development view, as the framework delivers: 20023 refreshes.
    refreshes = 0;
    HfPostNotify(Notice(document, 20023));
    Settle();
    EXPECT_GE(refreshes.load(), 1);
}

TEST_F(EditPanel, InformationToggleTwiceRestoresIt)
{
    HmEditPanelView& p = panel();
    EXPECT_EQ(m_bar->informationView->initialized, 1);
    // Starts from the hidden state the fixture leaves, then from the shown one, so both directions
    // of the toggle are covered.
    for (bool visible : {false, true})
    {
        if (visible)
        {
            m_bar->information->orderFront(nullptr);
        }
        EXPECT_EQ(p._informationStatus(), visible);
        p._toggleInformationVisible();
        EXPECT_EQ(p._informationStatus(), !visible);
        p._toggleInformationVisible();
        EXPECT_EQ(p._informationStatus(), visible);
    }
}

// Deliveries under way while the panel goes: nothing runs for it afterwards.
TEST_F(EditPanel, DestroyedWhileDeliveriesArePostedRunsNothing)
{
    const XpSharedPtr<HfDocument> document = OpenRaw(600, 400);
    panel()._reinitialize(1);
    Settle();
    std::atomic<bool> stop{false};
    std::atomic<long> posted{0};
    std::thread poster(
        [&]
        {
            while (!stop)
            {
                HfPostNotify(Notice(document, 20023));
                ++posted;
                std::this_thread::yield();
            }
        });
    // Waits for three refreshes, so that deliveries are really flowing when the panel is
    // destroyed.
    while (m_bar->displayControl->refreshes.load() < 3)
    {
        plat::Application::ProcessEvents();
    }
    // The palettes stay; only the panel goes.
    std::unique_ptr<DevPaletteView> kept;
    for (std::unique_ptr<DevPaletteView>& palette : m_bar->palettes)
    {
        if (palette.get() == m_bar->displayControl)
        {
            // Takes over the palette whose counter is read below, so the plain displayControl
            // pointer stays valid. The list keeps an empty entry in its place.
            kept = std::move(palette);
        }
    }
    m_bar->panel.reset();
    // Read once the panel is gone; any higher count later means a delivery still ran for it.
    const int atDeath = m_bar->displayControl->refreshes.load();
    // The other thread is still posting during these rounds, which gives late deliveries their
    // chance to run.
    for (int i = 0; i < 20; ++i)
    {
        plat::Application::ProcessEvents();
    }
    stop = true;
    // Joined before the last Settle, so nothing new can be posted while the rest is worked off.
    poster.join();
    Settle();
    EXPECT_GT(posted.load(), 0);
    EXPECT_EQ(m_bar->displayControl->refreshes.load(), atDeath);
    // Released while the kept palette is still alive; the reset in TearDown then finds an empty
    // pointer and does nothing.
    m_bar.reset();
}

TEST_F(EditPanel, BevelAlongBothLongEdgesAndPanelGround)
{
    // Below a short stack the panel shows its own ground, grey 0.9.
    panel()._reinitialize(2);
    QWidget* ground = static_cast<QWidget*>(panel().view().NativeHandle());
    const QImage panelImage = ground->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // 0.9 of 255 is 229.5, which rounds to 230. The mask drops the alpha byte, so only the colour
    // is compared.
    EXPECT_EQ(panelImage.pixel(100, panelImage.height() - 5) & 0xFFFFFF, qRgb(230, 230, 230) & 0xFFFFFF);

    QWidget* side = static_cast<QWidget*>(m_bar->side->view().NativeHandle());
    const QImage image = side->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const int w = image.width();
    // Column 1 holds the second rectangle whole; the outer and inner lines blend half into their neighbours.
    const QRgb second = qRgb(158, 158, 153);
    // Near the top, in the middle and near the bottom, to show that the bevel runs the whole
    // length.
    for (int y : {5, image.height() / 2, image.height() - 5})
    {
        EXPECT_EQ(image.pixel(1, y) & 0xFFFFFF, second & 0xFFFFFF) << y;
        // Column w - 2 mirrors column 1, as w - 3 to w - 5 mirror columns 2 to 4 below.
        EXPECT_EQ(image.pixel(w - 2, y) & 0xFFFFFF, second & 0xFFFFFF) << y;
        // Columns 2 to 4 mix the third and fourth rectangles: between their greys, red equal to green.
        for (int x : {2, 3, 4, w - 3, w - 4, w - 5})
        {
            const QRgb pixel = image.pixel(x, y);
            EXPECT_EQ(qRed(pixel), qGreen(pixel)) << x;
            // Blue may be equal or lower but not higher, as in the second rectangle's 158, 158,
            // 153.
            EXPECT_GE(qRed(pixel), qBlue(pixel)) << x;
        }
    }
}

} // namespace
