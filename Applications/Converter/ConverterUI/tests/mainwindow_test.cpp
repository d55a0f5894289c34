// The main window's fixed title, the side bar's split view (divider limits by the version palette's state,
// the lower pane kept on resize, the divider's fill) and the flat scrollers, on the offscreen platform.
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "HmApplicationInterfaces.h"
#include "HmMainWindow.h"
#include "plat/Application.h"
#include "plat/ScrollBars.h"
#include "plat/Window.h"
#include "support/ConverterImages.h"
#include "support/ConverterUiTest.h"

namespace
{

// Reports the state a test sets. The split view asks for it to decide how far the divider may go.
class Container : public HmVersionContainer
{
public:
    bool isClose() const override { return closed; }
    bool closed = false;
};

// A pane made in the split view, recording its layouts.
class Pane : public HmSplitPane
{
public:
    // The pane's native view is a child of the split view's, so the split view must exist before a
    // pane is made.
    Pane(HmMainSplitView& split, const plat::ViewRect& frame)
        : m_view(plat::NativeView::Create(&split.view(), nullptr, frame))
    {
    }
    plat::NativeView& paneView() override { return *m_view; }
    void _resize() override { ++resizes; }
    HmVersionContainer* versionView() override { return container; }

    int resizes = 0;
    // Not owned. Null stands for a pane without a version palette, which the split view treats as
    // closed.
    HmVersionContainer* container = nullptr;

private:
    std::unique_ptr<plat::NativeView> m_view;
};

class Application : public HmApplicationServices
{
public:
    void _checkCommandUI(void*) override {}
    HmMainWindowController* mainWindowController() override { return nullptr; }
    HmDocumentActions* currentDocument() override { return nullptr; }
    // Notes the sender and reports success without ending anything, so the test process goes on
    // after a window is closed.
    bool terminate(void* sender) override
    {
        terminations.push_back(sender);
        return true;
    }
    bool isTiger() override { return tiger; }
    std::vector<void*> terminations;
    bool tiger = false;
};

QWidget* Widget(plat::NativeView& view)
{
    return static_cast<QWidget*>(view.NativeHandle());
}

class MainWindow : public cptest::ConverterUiTest
{
protected:
    void SetUp() override
    {
        // Calls ApplicationTest's SetUp by name and then does the remaining steps itself. TearDown
        // does the same in reverse.
        hftest::ApplicationTest::SetUp();
        StartConverter();
        // The images are copied before any split view is made, because the divider's grip is
        // looked up by name among them.
        cptest::CopyConverterImages(m_folder.Path("Resources"));
        HmSetApplicationServices(&m_application);
        m_window = plat::Window::Create({50, 50, 320, 700}, "side bar");
        m_window->Show();
    }
    void TearDown() override
    {
        // Children before parents: the panes' views lie in the split view, and the split view lies
        // in the window.
        m_upper.reset();
        m_lower.reset();
        m_split.reset();
        m_window.reset();
        HmSetApplicationServices(nullptr);
        hftest::ApplicationTest::TearDown();
    }

    // A split view of the height with a 300-point lower pane under the divider, initialised as the
    // window's controller does.
    HmMainSplitView& Split(long height, bool withLower = true)
    {
        m_split = HmMainSplitView::Create(&m_window->ContentView(), {0, 0, 320, height});
        // With a height of 640 and a 9-point divider the upper pane gets 640 - 300 - 9 = 331
        // points, the divider covers 331 to 340 and the lower pane starts at 340.
        const long t = m_split->dividerThickness();
        m_upper = std::make_unique<Pane>(*m_split, plat::ViewRect{0, 0, 320, height - 300 - t});
        m_split->addSubview(*m_upper);
        if (withLower)
        {
            m_lower = std::make_unique<Pane>(*m_split, plat::ViewRect{0, height - 300, 320, 300});
            m_split->addSubview(*m_lower);
        }
        // Comes after the panes are added, so that the split view already has them when it sets
        // itself up.
        m_split->_initialize();
        return *m_split;
    }
    // A drag of the divider by the mouse from its middle to y (split view's coordinates).
    void DragDivider(long y)
    {
        QWidget* widget = Widget(m_split->view());
        // Presses on the middle of the divider so that the grab is sure to hit it: at position 331
        // with thickness 9 this is 331 + 4 = 335.
        const long from = static_cast<long>(m_split->dividerPosition()) + m_split->dividerThickness() / 2;
        QTest::mousePress(widget, Qt::LeftButton, {}, QPoint(160, static_cast<int>(from)));
        // A move halfway comes before the release, so that the widget sees a real drag and not
        // just a press and a release.
        QTest::mouseMove(widget, QPoint(160, static_cast<int>((from + y) / 2)));
        QTest::mouseRelease(widget, Qt::LeftButton, {}, QPoint(160, static_cast<int>(y)));
    }

    Application m_application;
    std::unique_ptr<plat::Window> m_window;
    std::unique_ptr<HmMainSplitView> m_split;
    std::unique_ptr<Pane> m_upper;
    std::unique_ptr<Pane> m_lower;
};

// Both a file name and an empty title must leave the window's title as it was. Closing is passed
// on as one request to end the application, with a null sender.
TEST_F(MainWindow, TitleStaysTheApplicationsNameAndCloseEndsTheApplication)
{
    std::unique_ptr<HmWindow> window = HmWindow::Create({100, 100, 600, 400});
    ASSERT_NE(window, nullptr);
    auto* widget = static_cast<QWidget*>(window->window().NativeHandle());
    EXPECT_EQ(widget->windowTitle().toStdString(), "Mireal Converter KX");
    window->setTitle("DSC00001.ZRW");
    window->setTitle("");
    EXPECT_EQ(widget->windowTitle().toStdString(), "Mireal Converter KX");
    EXPECT_EQ(window->__close(), window.get());
    EXPECT_EQ(m_application.terminations, std::vector<void*>{nullptr});
}

TEST_F(MainWindow, DividerLimitsFollowTheVersionPalettesState)
{
    struct Case
    {
        const char* name;
        bool hasContainer;
        bool closed;
        long dragTo;
        long lowerHeight; // after the drag
    };
    // For the last row, the divider's middle at 300 puts its top at 296, so the lower pane gets
    // 640 - 296 - 9 = 335. An open palette dragged to the top gets 640 - 9 = 631, and a closed one
    // stays at 25 wherever the drag ends.
    const long H = 640;
    const Case cases[] = {
        {"no container counts as closed: up", false, false, 50, 25},
        {"no container counts as closed: down", false, false, 630, 25},
        {"closed: up", true, true, 10, 25},
        {"open: to the top", true, false, 0, H - 9},
        {"open: never below 200 above the bottom", true, false, 630, 200},
        {"open: in between (the divider's middle to 300)", true, false, 300, H - (300 - 4) - 9},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new split view for each case, so every drag starts from the same divider position and
        // not from where the last one ended.
        Split(H);
        Container container;
        container.closed = c.closed;
        // Set after _initialize, so the limits have to follow the state at the time of the drag
        // and not one remembered from the start.
        m_lower->container = c.hasContainer ? &container : nullptr;
        EXPECT_EQ(m_split->isVersionClose(), !c.hasContainer || c.closed);
        const int before = m_upper->resizes;
        DragDivider(c.dragTo);
        const plat::ViewRect upper = m_upper->paneView().Frame();
        const plat::ViewRect lower = m_lower->paneView().Frame();
        EXPECT_EQ(lower.height, c.lowerHeight);
        // Whatever the drag, the lower pane ends at the bottom edge, the upper one starts at the
        // top, and the divider fills exactly the gap between them.
        EXPECT_EQ(lower.y + lower.height, H);
        EXPECT_EQ(upper.y, 0);
        EXPECT_EQ(upper.height + m_split->dividerThickness(), lower.y);
        // Only an increase is asked for, since one drag may lay the pane out several times.
        EXPECT_GT(m_upper->resizes, before); // the did-resize reaches the upper pane
        // The container is local to this turn of the loop while the pane lives on, so the pointer
        // is cleared before it dangles.
        m_lower->container = nullptr;
    }
}

TEST_F(MainWindow, ResizingChangesOnlyTheUpperPaneAndNeverToANegativeHeight)
{
    HmMainSplitView& split = Split(640);
    const int before = m_upper->resizes;
    split.view().SetFrame({0, 0, 320, 800});
    EXPECT_EQ(m_lower->paneView().Frame().height, 300);
    // The added 160 points all go to the upper pane: 800 - 300 = 500 for the lower pane's top and
    // 800 - 300 - 9 = 491 for the upper height.
    EXPECT_EQ(m_lower->paneView().Frame().y, 500);
    EXPECT_EQ(m_upper->paneView().Frame().height, 800 - 300 - 9);
    EXPECT_EQ(m_upper->paneView().Frame().width, 320);
    EXPECT_GT(m_upper->resizes, before);

    // Shorter than the lower pane: the upper pane is empty, the lower one keeps its height.
    split.view().SetFrame({0, 0, 320, 100});
    // The sum would be 100 - 300 - 9 = -209, so the height is held at 0. The lower pane keeps its
    // 300 points and its top moves above the view, to -200.
    EXPECT_EQ(m_upper->paneView().Frame().height, 0);
    EXPECT_EQ(m_lower->paneView().Frame().height, 300);
    EXPECT_EQ(m_lower->paneView().Frame().y, 100 - 300);
}

TEST_F(MainWindow, ASplitViewWithOnePaneIgnoresResizesButStillTellsItsPane)
{
    HmMainSplitView& split = Split(640, false);
    const plat::ViewRect before = m_upper->paneView().Frame();
    const int resizes = m_upper->resizes;
    split.view().SetFrame({0, 0, 320, 500});
    EXPECT_EQ(m_upper->paneView().Frame(), before);
    // Exactly one more call: the pane hears of the resize although its frame stays the same.
    EXPECT_EQ(m_upper->resizes, resizes + 1);
    DragDivider(100); // no divider to drag
    EXPECT_EQ(m_upper->paneView().Frame(), before);
}

TEST_F(MainWindow, DividerFillsTheWholeViewInItsGreyWithTheGripCentred)
{
    HmMainSplitView& split = Split(640);
    // Without panes over it the split view's own fill shows everywhere but under the grip.
    m_upper->paneView().SetHidden(true);
    m_lower->paneView().SetHidden(true);
    // Converted to a format without alpha, so that each pixel can be compared with a plain colour.
    const QImage shot = Widget(split.view())->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const int divider = static_cast<int>(split.dividerPosition());
    // Two points lie in the pane areas and two on the divider near its left and right ends, away
    // from the grip in the middle.
    for (const QPoint point :
         {QPoint(5, 5), QPoint(5, divider + 1), QPoint(315, divider + 7), QPoint(300, 630)})
    {
        EXPECT_EQ(QColor(shot.pixel(point)), QColor(230, 230, 230)) << point.x() << "," << point.y();
    }
    // The grip: whatever is not the fill, centred on the divider.
    const std::shared_ptr<const plat::Bitmap> grip = plat::NamedImage("drag_dot");
    ASSERT_NE(grip, nullptr);
    QRect ink;
    // Joins each pixel that differs from the fill into one rectangle, which gives the grip's
    // bounds without knowing its shape.
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (QColor(shot.pixel(x, y)) != QColor(230, 230, 230))
                ink |= QRect(x, y, 1, 1);
    ASSERT_FALSE(ink.isEmpty());
    // The centre of a QRect is a pixel index, and adding 0.5 gives the middle of that pixel. The
    // tolerance of one allows for a grip whose size cannot be centred exactly.
    EXPECT_NEAR(ink.center().x() + 0.5, 320 / 2.0, 1.0);
    EXPECT_NEAR(ink.center().y() + 0.5, divider + split.dividerThickness() / 2.0, 1.0);
    // At most the image's width, because pixels of the image that show the fill colour are not
    // counted.
    EXPECT_LE(ink.width(), grip->Width());
}

TEST_F(MainWindow, ScrollersDrawOnlyTheFlatTrack)
{
    std::unique_ptr<plat::NativeView> canvas =
        plat::NativeView::Create(&m_window->ContentView(), nullptr, {0, 0, 300, 300});
    std::unique_ptr<plat::ScrollBars> bars = plat::ScrollBars::Create(*canvas, {0, 0, 300, 300}, nullptr);
    bars->SetHasScrollers(true, true);
    // The document is far larger than the 300-point canvas and the position lies inside it, so an
    // ordinary scroller would have a knob to draw here.
    bars->SetDocumentSize(3000, 2000);
    bars->SetPosition({1000, 700});
    HmScroller::install(*bars);
    int red = 0, green = 0, blue = 0;
    HmScroller::trackColour(red, green, blue);
    EXPECT_EQ(QColor(red, green, blue), QColor(252, 251, 251));
    for (void* handle : {bars->HorizontalHandle(), bars->VerticalHandle()})
    {
        const QImage shot =
            static_cast<QWidget*>(handle)->grab().toImage().convertToFormat(QImage::Format_RGB32);
        long other = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                other += QColor(shot.pixel(x, y)) != QColor(252, 251, 251) ? 1 : 0;
        // Not one pixel may differ from the track colour, which rules out a knob, arrows and
        // borders.
        EXPECT_EQ(other, 0);
    }
}

} // namespace
