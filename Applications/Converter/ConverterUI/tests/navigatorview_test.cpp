// The navigator over real documents, driven by Qt events on an offscreen panel: the thumbnail's size and
// the panel sized to it with its top-right corner kept, the zoom status by fullness and fit mode, the
// frame's drag stopping at the thumbnail's edges, a press outside the frame, leaving the frame while
// dragging, the pointer shapes on the cursor stack and over the main pane, and sliver images that draw
// and drag without dividing by zero.

#include <QApplication>
#include <QImage>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "HfApplication.h"
#include "HfConvertManager.h"
#include "HfDocument.h"
#include "HfDocumentController.h"
#include "HfViewImage.h"
#include "HfViewNavigator.h"
#include "HfViewSettings.h"
#include "HmNavigatorPanel.h"
#include "HmView.h"
#include "HmWindowController.h"
#include "NavigatorView.h"
#include "NotificationRecorder.h"
#include "XfWholeView.h"
#include "plat/Application.h"
#include "plat/Bitmap.h"
#include "plat/Cursor.h"
#include "plat/MainThreadQueue.h"
#include "plat/Window.h"
#include "support/ConverterImages.h"
#include "support/ConverterUiTest.h"
#include "support/HfTestFiles.h"
#include "support/MainQueuePump.h"
#include "support/PaletteHost.h"

namespace
{

using Rect = XpRectTemplate<long>;

class Navigator : public cptest::ConverterUiTest
{
protected:
    void SetUp() override
    {
        hftest::ApplicationTest::SetUp();
        StartConverter();
        cptest::CopyConverterImages(m_folder.Path("Resources"));
        HfGetApplication()->SetCurrentMabikiMode(0);
        m_recorder = std::make_unique<NotificationRecorder>();
        m_window = plat::Window::Create({50, 50, 640, 480}, "panes");
        m_window->Show();
        m_panel = HmNavigatorPanel::Create({700, 300, 200, 150});
        m_palette = DevNavigatorPaletteView::Create(
            &m_panel->window().ContentView(), {0, 0},
            [this](plat::NativeView& palette, const plat::ViewRect& frame) -> std::unique_ptr<HmNavigatorView> {
                std::unique_ptr<NavigatorView> view = NavigatorView::Create(palette, frame);
                view->setWindow(m_panel.get());
                m_navigator = view.get();
                return view;
            });
        ASSERT_NE(m_navigator, nullptr);
        m_panel->addToContentView(m_palette->view());
        m_panel->window().Show();
        m_panel->setShowStatus(true);
        m_palette->_initialize(nullptr, nullptr);
        m_baseDepth = plat::Cursor::StackDepth();
    }
    void TearDown() override
    {
        m_navigator = nullptr;
        m_palette.reset();
        m_panel.reset();
        EXPECT_EQ(plat::Cursor::StackDepth(), m_baseDepth) << "a pushed pointer shape was left behind";
        m_pane.reset();
        m_display.reset();
        Settle();
        if (m_document)
            HfGetDocumentController()->CloseDocument(m_document);
        m_document = XpSharedPtr<HfDocument>();
        m_window.reset();
        Settle();
        m_recorder.reset();
        plat::MainThreadQueue::Instance().Clear();
        hftest::ApplicationTest::TearDown();
    }
    void Settle()
    {
        cptest::SettleRounds(4, m_recorder.get());
        plat::Application::ProcessEvents();
    }
    // Opens the file as the live document; with a main pane of that size when `paneWidth` is given.
    void Open(const std::string& name, const rawfixture::Bytes& bytes, long paneWidth = 0, long paneHeight = 0)
    {
        if (m_pane)
        {
            m_navigator->setHmView(nullptr);
            m_pane.reset();
        }
        m_display.reset();
        if (m_document)
            HfGetDocumentController()->CloseDocument(m_document);
        Settle();
        const std::string path = m_folder.Path(name);
        ASSERT_TRUE(xptest::WriteFile(path, std::string(bytes.begin(), bytes.end())));
        long error = -1;
        m_document = HfGetDocumentController()->OpenDocument(path.c_str(), error, nullptr);
        ASSERT_EQ(error, 0);
        if (paneWidth == 0)
        {
            // The display caches the main pane would ask for, without a pane handing back its own
            // visible rectangle.
            m_display = std::make_unique<XfWhole<HfViewImage>>();
            m_display->SetDocument(m_document);
            m_display->NeedPixmap();
        }
        else
        {
            m_pane = MainImageView::Create(m_window->ContentView(), {0, 0, paneWidth, paneHeight});
            ASSERT_TRUE(m_pane);
            m_pane->view()->_initialize(&m_document);
            m_navigator->setHmView(m_pane->view());
        }
        Settle();
    }
    Rect Visible() const { return m_navigator->viewNavigator()->GetVisibleRect(); }
    Rect Image() const { return m_navigator->viewNavigator()->GetImageRect(); }
    QWidget* Widget() { return static_cast<QWidget*>(m_navigator->view().NativeHandle()); }
    // An event at a point of the view's y-up coordinates.
    void Mouse(QEvent::Type type, double x, double y, Qt::MouseButtons held)
    {
        // The pixel whose bottom-left corner is the point's whole part.
        const QPointF at(std::floor(x), static_cast<double>(Widget()->height()) - 1.0 - std::floor(y));
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, Widget()->mapToGlobal(at), button, held, Qt::NoModifier);
        QApplication::sendEvent(Widget(), &event);
    }
    void Press(double x, double y)
    {
        Mouse(QEvent::MouseMove, x, y, Qt::NoButton);
        Mouse(QEvent::MouseButtonPress, x, y, Qt::LeftButton);
    }
    void DragTo(double x, double y)
    {
        Mouse(QEvent::MouseMove, x, y, Qt::LeftButton);
        Settle();
    }
    void Release(double x, double y)
    {
        Mouse(QEvent::MouseButtonRelease, x, y, Qt::NoButton);
        Settle();
    }
    static const plat::CursorImage* Hand(bool closed)
    {
        return HmView::cursorEntry(closed ? HmView::kCursorHandClose : HmView::kCursorHandOpen).cursor.get();
    }
    // The pane at 100 % scrolled to the image's top-left corner, as the program zooms it.
    void ZoomPaneToActualSize()
    {
        HfGetDocumentController()->SetZoomRatioWithCenterPoint(m_document, 1.0, 0, 0);
        HfGetDocumentController()->SetVisibleRect(m_document, Rect(0, 0, 300, 200));
        Settle();
        m_pane->view()->_setCenteredView(nullptr);
        m_pane->scrollPoint(0, m_pane->containerSize().height);
        Settle();
    }
    void SetZoomMode(hfZoomMode mode)
    {
        m_document->WriteLock();
        m_document->GetViewSettings()->SetZoomMode(mode);
        m_document->WriteUnlock();
    }

    std::unique_ptr<NotificationRecorder> m_recorder;
    std::unique_ptr<plat::Window> m_window;
    std::unique_ptr<HmNavigatorPanel> m_panel;
    std::unique_ptr<DevNavigatorPaletteView> m_palette;
    NavigatorView* m_navigator = nullptr;
    std::unique_ptr<MainImageView> m_pane;
    std::unique_ptr<XfWhole<HfViewImage>> m_display;
    XpSharedPtr<HfDocument> m_document;
    std::size_t m_baseDepth = 0;
};

TEST_F(Navigator, ThumbnailSizesThePanelKeepingItsTopRightAndDrawsTheFrame)
{
    // Nothing to show yet: no document status, nothing to press.
    m_navigator->setNeedsDisplay();
    Settle();
    EXPECT_FALSE(m_panel->currentShowStatus());
    Press(60, 40);
    EXPECT_FALSE(m_navigator->isDragging());
    Mouse(QEvent::MouseButtonRelease, 60, 40, Qt::NoButton);

    Open("DSC00001.ZRW", hftest::ThreeVersionZrw(600, 400));
    ASSERT_EQ(Image(), Rect(0, 0, 600, 400));
    const Rect p = m_navigator->viewNavigator()->GetPixmapRect();
    EXPECT_EQ(p.Width() * 2, p.Height() * 3) << p.Width() << " x " << p.Height();
    EXPECT_EQ(m_navigator->imageRect(), (HmRect{3, 3, 114, 74}));
    EXPECT_EQ(m_navigator->view().Frame(), (plat::ViewRect{0, 0, 120, 80}));
    // The thumbnail over a row of buttons.
    EXPECT_EQ(m_panel->window().Frame(), (plat::ViewRect{780, 344, 120, 106}));
    EXPECT_EQ(m_palette->view().Frame(), (plat::ViewRect{0, 0, 120, 106}));

    // Part of the image visible: the panel shows, the frame drawn red inside the white border.
    HfGetDocumentController()->SetVisibleRect(m_document, Rect(300, 200, 600, 400));
    Settle();
    EXPECT_TRUE(m_panel->currentShowStatus());
    EXPECT_EQ(m_panel->window().Frame(), (plat::ViewRect{780, 344, 120, 106}));
    const HmRect frame = m_navigator->calcFrameRect();
    EXPECT_EQ(frame, (HmRect{60, 3, 57, 37}));
    m_navigator->view().Repaint();
    const QImage shown = m_navigator->view().Backing()->Image().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shown.pixel(0, 40), qRgb(255, 255, 255));
    EXPECT_EQ(shown.pixel(119, 40), qRgb(255, 255, 255));
    const QRgb edge = shown.pixel(60, 80 - 20);
    EXPECT_GT(qRed(edge), 150);
    EXPECT_LT(qGreen(edge), 100);
    // The image itself inside the margins, never the border's white.
    EXPECT_NE(shown.pixel(30, 40), qRgb(255, 255, 255));
}

TEST_F(Navigator, ZoomStatusByFullnessAndFitMode)
{
    Open("DSC00001.ZRW", hftest::ThreeVersionZrw(1000, 1000));
    struct Case
    {
        const char* what;
        Rect visible;
        bool fit;
        bool full;
    } const cases[] = {
        {"the whole image", {0, 0, 1000, 1000}, false, true},
        {"995 x 995", {2, 2, 997, 997}, false, true},
        {"980 x 1000", {0, 0, 980, 1000}, false, false},
        {"1000 x 980", {0, 20, 1000, 1000}, false, false},
        {"a quarter", {500, 500, 1000, 1000}, false, false},
        {"a quarter in fit mode", {0, 0, 500, 500}, true, false},
    };
    for (const Case& c : cases)
    {
        SetZoomMode(c.fit ? hfZoomModeFit : hfZoomModeFree);
        HfGetDocumentController()->SetVisibleRect(m_document, c.visible);
        Settle();
        m_navigator->setNeedsDisplay();
        ASSERT_EQ(Image(), Rect(0, 0, 1000, 1000));
        EXPECT_EQ(m_navigator->imageRect(), (HmRect{3, 3, 114, 114}));
        EXPECT_EQ(Visible(), c.visible) << c.what;
        EXPECT_EQ(m_navigator->isFull(), c.full) << c.what;
        EXPECT_EQ(m_panel->currentShowStatus(), !c.full && !c.fit) << c.what;
        EXPECT_EQ(m_panel->window().AlphaValue(), !c.full && !c.fit ? 1.0 : 0.0) << c.what;
        if (c.visible == Image())
        {
            EXPECT_EQ(m_navigator->calcFrameRect(), m_navigator->imageRect()) << c.what;
        }
    }
}

// The frame dragged from a pane at 100 %: it stops at each edge of the thumbnail with the pointer still
// on it, the visible rectangle then at the image's edge and the pane following; the closed hand shows on
// the stack and over the whole pane while the drag runs.
TEST_F(Navigator, DragStopsAtTheEdgesAndLeavingTheFrameEndsIt)
{
    Open("DSC00001.ZRW", hftest::ThreeVersionZrw(600, 400), 300, 200);
    ZoomPaneToActualSize();
    ASSERT_FALSE(m_navigator->isFull());
    ASSERT_TRUE(m_panel->currentShowStatus());
    const HmRect image = m_navigator->imageRect();
    ASSERT_NE(Hand(true), nullptr);
    ASSERT_NE(Hand(false), Hand(true));

    struct Case
    {
        const char* what;
        int dx, dy; // towards which edge
    } const cases[] = {
        {"right", 1, 0}, {"top", 0, 1}, {"left", -1, 0}, {"bottom", 0, -1},
    };
    for (const Case& c : cases)
    {
        const Rect before = Visible();
        const HmRect f = m_navigator->calcFrameRect();
        ASSERT_GT(f.width, 12.0) << c.what;
        ASSERT_GT(f.height, 12.0) << c.what;
        // Grabbed 1.5 points inside the edge away from the target, moved 8 points past the room left.
        const double x = c.dx > 0 ? f.x + 1.5 : c.dx < 0 ? f.x + f.width - 1.5 : f.x + f.width / 2;
        const double y = c.dy > 0 ? f.y + 1.5 : c.dy < 0 ? f.y + f.height - 1.5 : f.y + f.height / 2;
        const double room = c.dx > 0   ? image.x + image.width - (f.x + f.width)
                            : c.dx < 0 ? f.x - image.x
                            : c.dy > 0 ? image.y + image.height - (f.y + f.height)
                                       : f.y - image.y;
        Press(x, y);
        ASSERT_TRUE(m_navigator->isDragging()) << c.what;
        EXPECT_EQ(plat::Cursor::StackDepth(), m_baseDepth + 2) << c.what;
        EXPECT_EQ(plat::Cursor::Top().get(), Hand(true)) << c.what;
        EXPECT_EQ(m_pane->nativeView().ViewCursor(), Hand(true)) << c.what;
        DragTo(x + c.dx * (room + 8), y + c.dy * (room + 8));
        EXPECT_TRUE(m_navigator->isDragging()) << c.what;
        const Rect v = Visible();
        const Rect i = Image();
        const long edge = c.dx > 0 ? v.right - i.right : c.dx < 0 ? v.left - i.left : c.dy > 0 ? v.top - i.top : v.bottom - i.bottom;
        EXPECT_EQ(edge, 0) << c.what;
        // Each drag may lose a thumbnail point's worth to the truncations.
        EXPECT_NEAR(v.Width(), before.Width(), 600.0 / 114 + 2) << c.what;
        EXPECT_NEAR(v.Height(), before.Height(), 400.0 / 74 + 2) << c.what;
        Release(x + c.dx * (room + 8), y + c.dy * (room + 8));
        EXPECT_FALSE(m_navigator->isDragging()) << c.what;
        // Still over the frame: the open hand pushed on entering stays.
        EXPECT_EQ(plat::Cursor::StackDepth(), m_baseDepth + 1) << c.what;
        EXPECT_EQ(plat::Cursor::Top().get(), Hand(false)) << c.what;
        EXPECT_NE(m_pane->nativeView().ViewCursor(), Hand(true)) << c.what;
        // The pane scrolled with it.
        m_document->ReadLock();
        const Rect shown = m_document->GetViewSettings()->GetVisibleRect();
        m_document->ReadUnlock();
        EXPECT_EQ(shown, v) << c.what;
    }

    // Dragged far past the edge the pointer leaves the frame: the drag ends there, and the release after
    // it changes nothing.
    HmRect f = m_navigator->calcFrameRect();
    Press(f.x + f.width / 2, f.y + f.height / 2);
    ASSERT_TRUE(m_navigator->isDragging());
    DragTo(f.x + f.width / 2 + 200, f.y + f.height / 2);
    EXPECT_FALSE(m_navigator->isDragging());
    EXPECT_EQ(plat::Cursor::StackDepth(), m_baseDepth);
    const Rect left = Visible();
    Release(f.x + f.width / 2 - 300, f.y + f.height / 2);
    EXPECT_EQ(Visible(), left);
    EXPECT_EQ(plat::Cursor::StackDepth(), m_baseDepth);

    // A press outside the frame neither drags nor moves it.
    f = m_navigator->calcFrameRect();
    const double outside = f.x > 20 ? 5 : 115;
    Press(outside, 40);
    EXPECT_FALSE(m_navigator->isDragging());
    DragTo(outside + 30, 40);
    EXPECT_EQ(Visible(), left);
    EXPECT_EQ(m_navigator->calcFrameRect(), f);
    Release(outside + 30, 40);
    EXPECT_EQ(plat::Cursor::StackDepth(), m_baseDepth);

    // A release lost to another grab: the next move without the button ends the drag.
    Press(f.x + f.width / 2, f.y + f.height / 2);
    ASSERT_TRUE(m_navigator->isDragging());
    Mouse(QEvent::MouseMove, f.x + f.width / 2, f.y + f.height / 2, Qt::NoButton);
    EXPECT_FALSE(m_navigator->isDragging());
    EXPECT_EQ(plat::Cursor::StackDepth(), m_baseDepth + 1);
    Mouse(QEvent::MouseMove, outside, 40, Qt::NoButton);
    EXPECT_EQ(plat::Cursor::StackDepth(), m_baseDepth);
}

// Images a hundred and two hundred times wider than high: the thumbnail keeps room inside its margins,
// it draws, and dragging its frame anywhere keeps the visible rectangle inside the image.
TEST_F(Navigator, SliverImagesDrawAndDragWithoutDividingByZero)
{
    struct Case
    {
        long width, height;
    } const cases[] = {{1000, 10}, {10000, 50}};
    const XpStringT<char> notice = HfFindString("Messages/DocumentRead/OpenTIFFFileAtFirst");
    m_answerer.Answer(notice.GetBuffer() != nullptr ? notice.GetBuffer() : "", xfPromptButtonOK);
    for (const Case& c : cases)
    {
        const std::string what = std::to_string(c.width) + " x " + std::to_string(c.height);
        const auto pixels = rawfixture::Bytes(static_cast<std::size_t>(c.width * c.height * 3), 0x60);
        Open("sliver" + std::to_string(c.width) + ".TIF", hftest::StripTiff(c.width, c.height, pixels), 300, 200);
        ZoomPaneToActualSize();
        const Rect i = Image();
        ASSERT_EQ(i, Rect(0, 0, c.width, c.height)) << what;
        const HmRect r = m_navigator->imageRect();
        ASSERT_FALSE(m_navigator->viewNavigator()->GetPixmapRect().IsEmpty()) << what;
        EXPECT_EQ(r.width, 114.0) << what;
        EXPECT_GE(r.height, 1.0) << what;
        EXPECT_EQ(m_panel->window().Frame().height,
                  static_cast<long>(r.height) + 6 + DevNavigatorPaletteView::kButtonRowHeight)
            << what;
        EXPECT_TRUE(m_panel->currentShowStatus()) << what;
        m_navigator->view().Repaint();

        for (double dx : {-300.0, 40.0, 300.0})
        {
            const HmRect f = m_navigator->calcFrameRect();
            ASSERT_FALSE(f.IsEmpty()) << what;
            const double x = f.x + f.width / 2;
            const double y = f.y + f.height / 2;
            Press(x, y);
            EXPECT_TRUE(m_navigator->isDragging()) << what;
            DragTo(x + dx, y);
            const Rect v = Visible();
            EXPECT_GE(v.left, i.left) << what << " " << dx;
            EXPECT_LE(v.right, i.right) << what << " " << dx;
            EXPECT_GE(v.top, i.top) << what << " " << dx;
            EXPECT_LE(v.bottom, i.bottom) << what << " " << dx;
            Release(x + dx, y);
            Mouse(QEvent::MouseMove, -10, -10, Qt::NoButton);
            m_navigator->view().Repaint();
        }
        EXPECT_EQ(plat::Cursor::StackDepth(), m_baseDepth) << what;
    }
}

// The main window's navigator: its palette fills the navigator panel, the view reports to that panel and
// gives the main pane its drag state; a zoomed document shows the panel at the thumbnail's size.
class MainWindowNavigator : public cptest::PaletteHost
{
protected:
    void SetUp() override
    {
        cptest::PaletteHost::SetUp();
        cptest::CopyConverterImages(m_folder.Path("Resources"));
        HfGetApplication()->SetCurrentMabikiMode(0);
        plat::SetMainScreenOverride(plat::ViewRect{0, 0, 1600, 1200}, plat::ViewRect{0, 0, 1000, 700});
    }
    void TearDown() override
    {
        m_controller.reset();
        Pump();
        plat::SetMainScreenOverride(std::nullopt, std::nullopt);
        plat::MainThreadQueue::Instance().Clear();
        cptest::PaletteHost::TearDown();
    }
    void Pump() { cptest::SettleRounds(3, m_recorder.get()); }

    std::unique_ptr<HmWindowController> m_controller;
};

TEST_F(MainWindowNavigator, PaletteFillsThePanelAndTheViewFollowsTheDocument)
{
    m_controller = HmWindowController::Create(nullptr);
    ASSERT_TRUE(m_controller);
    HmWindowController& c = *m_controller;
    const XpSharedPtr<HfDocument> none;
    c._initialize(&none);
    Pump();
    ASSERT_NE(c.m_navigatorPanel, nullptr);
    ASSERT_NE(c.m_navigatorPalette, nullptr);
    auto* navigator = dynamic_cast<NavigatorView*>(c.m_navigatorPalette->m_NavView);
    ASSERT_NE(navigator, nullptr);
    EXPECT_NE(navigator->viewNavigator(), nullptr);
    EXPECT_EQ(navigator->view().OwnerWindow(), &c.m_navigatorPanel->window());
    HmView& pane = *c.m_imageViewMain->view();
    ASSERT_TRUE(pane.navigatorIsDragging);
    EXPECT_FALSE(pane.navigatorIsDragging());

    // Larger than the pane at 200 %.
    const XpSharedPtr<HfDocument> raw = OpenRaw(600, 400);
    c.reInitialize(raw);
    HfGetDocumentController()->SetZoomRatioWithCenterPoint(raw, 2.0, 0, 0);
    Pump();
    const plat::ViewRect frame = c.m_navigatorPanel->window().Frame();
    EXPECT_EQ(frame.width, 120);
    EXPECT_EQ(frame.height, 106);
    EXPECT_EQ(c.m_navigatorPalette->view().Frame(), (plat::ViewRect{0, 0, 120, 106}));
    // Its zoom buttons in the row below the thumbnail, left and right, inside the panel.
    EXPECT_EQ(c.m_navigatorPalette->m_ZoomOut->view().Frame(), (plat::ViewRect{3, 83, 30, 21}));
    EXPECT_EQ(c.m_navigatorPalette->m_ZoomIn->view().Frame(), (plat::ViewRect{87, 83, 30, 21}));
    EXPECT_TRUE(c.m_navigatorPanel->currentShowStatus());
    EXPECT_EQ(c.m_navigatorPanel->window().AlphaValue(), 1.0);

    // Back to the whole image: hidden, not closed.
    HfGetDocumentController()->SetZoomRatioWithCenterPoint(raw, 0.5, 300, 200);
    Pump();
    EXPECT_FALSE(c.m_navigatorPanel->currentShowStatus());
    EXPECT_TRUE(c.m_navigatorPanel->window().IsVisible());
}

} // namespace
