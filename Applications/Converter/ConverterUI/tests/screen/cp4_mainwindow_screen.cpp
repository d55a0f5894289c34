// The main window with its side bar over a generated camera file with three versions, on a real display:
// the split view's divider dragged by the mouse to both of its limits (pane frames and the divider's fill
// where the constraints put them, ±1 px), the grip centred on the divider, the version rows 50 points high
// with each version's thumbnail in its cell. On the offscreen platform the same checks run on the window's
// own rendering.

#include <QImage>
#include <QTableView>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "DevVersionPaletteView.h"
#include "HfDocument.h"
#include "HfDocumentController.h"
#include "HmApplicationInterfaces.h"
#include "HmMainWindow.h"
#include "HmVersionPanelView.h"
#include "HmViewDeveloper.h"
#include "NotificationRecorder.h"
#include "plat/Application.h"
#include "plat/Bitmap.h"
#include "plat/NamedImage.h"
#include "plat/ViewAnimation.h"
#include "plat/Window.h"
#include "support/ConverterImages.h"
#include "support/ConverterUiTest.h"
#include "support/HfTestApplication.h"
#include "support/HfTestFiles.h"
#include "support/ScreenGrab.h"

// Drives the main split view with synthetic mouse events and measures the result twice: from the
// pane frames and from pixels grabbed off the window. The fixture starts the converter, makes view
// animations instant and registers a services object, whose view development the test takes from
// its own holder before it builds any view. A plain upper pane and the version panel then go into
// the split view and are initialised before the window is shown. Events are processed before
// frames and pixels are read, and panel, split view and window are released before the document is
// closed.
extern "C" const char* __lsan_default_suppressions()
{
    // LeakSanitizer reads this string at run time and ignores leaks whose stack passes through a
    // module matching the pattern.
    return "leak:libfontconfig.so\n";
}

namespace
{

using cptest::Grab;
using cptest::OnScreen;

QWidget* W(plat::NativeView& view)
{
    return static_cast<QWidget*>(view.NativeHandle());
}

// Answers only the view development; the command check does nothing and the other two getters
// return null, so views under test must manage without a window controller or current document.
class Application : public HmApplicationServices
{
public:
    void _checkCommandUI(void*) override {}
    HmMainWindowController* mainWindowController() override { return nullptr; }
    HmDocumentActions* currentDocument() override { return nullptr; }
    HfViewDevelopment* getHfViewDevelopment() override { return development; }
    HfViewDevelopment* development = nullptr;
};

// The upper pane: the palettes' scroll view stands in as a plain white view.
class UpperPane : public HmSplitPane, private plat::ViewClient
{
public:
    UpperPane(HmMainSplitView& split, const plat::ViewRect& frame)
        : m_view(plat::NativeView::Create(&split.view(), this, frame))
    {
    }
    // Detaches this object as the view's client before m_view is destroyed, so the view cannot
    // call back into a pane that is already being torn down.
    ~UpperPane() { m_view->SetClient(nullptr); }
    plat::NativeView& paneView() override { return *m_view; }

private:
    bool OnMouse(const plat::MouseEvent&) override { return false; }
    bool OnKey(const plat::KeyEvent&) override { return false; }
    bool OnView(plat::ViewEvent) override { return false; }
    bool OnPaint(const plat::ViewRect&) override
    {
        if (plat::Bitmap* backing = m_view ? m_view->Backing() : nullptr)
            backing->Image().fill(Qt::white);
        return true;
    }
    std::unique_ptr<plat::NativeView> m_view;
};

class MainWindowScreen : public cptest::ConverterUiTest
{
protected:
    void SetUp() override
    {
        hftest::ApplicationTest::SetUp();
        StartConverter();
        cptest::CopyConverterImages(m_folder.Path("Resources"));
        plat::SetViewAnimationInstant(true);
        HmSetApplicationServices(&m_application);
    }
    void TearDown() override
    {
        // The registered services object is a member of this fixture, so the global pointer is
        // cleared before the fixture goes away.
        HmSetApplicationServices(nullptr);
        plat::SetViewAnimationInstant(false);
        plat::Application::ProcessEvents();
        hftest::ApplicationTest::TearDown();
    }
    Application m_application;
};

TEST_F(MainWindowScreen, SideBarDividerLimitsGripAndVersionRows)
{
    NotificationRecorder recorder;
    HmViewDeveloper holder;
    m_application.development = holder.viewDevelopment();
    const std::string path = m_folder.Path("DSC00001.ZRW");
    const rawfixture::Bytes bytes = hftest::ThreeVersionZrw(600, 400, 160, 107);
    ASSERT_TRUE(xptest::WriteFile(path, std::string(bytes.begin(), bytes.end())));
    // Starts at a non-zero value, so an open that never writes the error also fails the check for
    // 0.
    long error = -1;
    const XpSharedPtr<HfDocument> document =
        HfGetDocumentController()->OpenDocument(path.c_str(), error, nullptr);
    ASSERT_EQ(error, 0);
    recorder.Flush();
    plat::Application::ProcessEvents();

    const long H = 900;
    std::unique_ptr<HmWindow> window = HmWindow::Create({100, 100, 330, H});
    ASSERT_NE(window, nullptr);
    window->setTitle("DSC00001.ZRW");
    std::unique_ptr<HmMainSplitView> split =
        HmMainSplitView::Create(&window->window().ContentView(), {0, 0, 330, H});
    const long t = split->dividerThickness();
    // The two frames and the divider fill the height exactly: (500 - t) + t + 400 = 900, with y
    // running down.
    UpperPane upper(*split, {0, 0, 330, H - 400 - t});
    std::unique_ptr<HmVersionPanelView> panel =
        HmVersionPanelView::Create(split->view(), {0, H - 400, 330, 400});
    split->addSubview(upper);
    split->addSubview(*panel);
    split->_initialize();
    panel->_initialize();
    panel->_enable(false, 0);
    panel->_reinitialize();
    // State 1 opens the version view, despite the method's name; state 0 closes it further down.
    panel->m_VersionView->closePanel({HmWidgetSender::button, 1});
    window->window().Show();
    recorder.Flush();
    plat::Application::ProcessEvents();
    QWidget* top = W(window->window().ContentView());
    // The native title is expected to be this fixed text, not the file name passed to setTitle
    // above.
    EXPECT_EQ(static_cast<QWidget*>(window->window().NativeHandle())->windowTitle().toStdString(),
              "Mireal Converter KX");

    QWidget* splitWidget = W(split->view());
    const auto drag = [&](long to)
    {
        // Grabs the divider at its middle, reading its position afresh so that each drag starts
        // where the last one ended.
        const int from = static_cast<int>(split->dividerPosition() + t / 2);
        QTest::mousePress(splitWidget, Qt::LeftButton, {}, QPoint(20, from));
        QTest::mouseMove(splitWidget, QPoint(20, static_cast<int>((from + to) / 2)));
        // The move goes only halfway, so the release must carry the final position. Dragging from
        // the top to 900 moves to about 450, well short of the expected limit of 700 - t.
        QTest::mouseRelease(splitWidget, Qt::LeftButton, {}, QPoint(20, static_cast<int>(to)));
        plat::Application::ProcessEvents();
    };
    // The divider's fill and the grip, found in the grab where the divider stands.
    const auto checkDivider = [&](const QImage& grab, const char* what)
    {
        SCOPED_TRACE(what);
        const int y = static_cast<int>(split->dividerPosition());
        // Samples one row inside the divider's upper and lower edges, near the left and right
        // ends, where the grip does not reach.
        EXPECT_EQ(QColor(grab.pixel(2, y + 1)), QColor(230, 230, 230));
        EXPECT_EQ(QColor(grab.pixel(327, y + t - 2)), QColor(230, 230, 230));
        // Unites every pixel that differs from the fill into one box, which is the grip's extent.
        // Columns 160 to 169, for example, give 160 + 10 / 2 = 165, the middle of the 330 wide
        // window.
        QRect ink;
        for (int yy = y; yy < y + t; ++yy)
            for (int x = 0; x < 330; ++x)
                if (QColor(grab.pixel(x, yy)) != QColor(230, 230, 230))
                    ink |= QRect(x, yy, 1, 1);
        // Returns from the lambda only, so a missing grip skips the centre checks while the test
        // itself goes on.
        ASSERT_FALSE(ink.isEmpty());
        EXPECT_NEAR(ink.left() + ink.width() / 2.0, 165.0, 1.0);
        EXPECT_NEAR(ink.top() + ink.height() / 2.0, y + t / 2.0, 1.0);
    };

    // Open: up to the top, down to 200 points above the bottom.
    drag(0);
    EXPECT_NEAR(upper.paneView().Frame().height, 0, 1);
    EXPECT_NEAR(panel->paneView().Frame().y, t, 1);
    // While open, the version view takes the whole height of its pane.
    EXPECT_EQ(panel->m_VersionView->view().Frame().height, panel->paneView().Frame().height);
    checkDivider(Grab(*top), "at the top");
    drag(H);
    EXPECT_NEAR(panel->paneView().Frame().height, 200, 1);
    EXPECT_NEAR(upper.paneView().Frame().height, H - 200 - t, 1);
    const QImage low = Grab(*top);
    if (OnScreen())
        low.save(QString::fromUtf8(XP_SCREENSHOT_DIR "/cp4_mainwindow.png"));
    checkDivider(low, "200 above the bottom");

    // The version rows: 50 high, each thumbnail in its cell (the versions' screen-nails: blue, green 90).
    auto& table = *static_cast<QTableView*>(panel->m_Version->m_versionList->table().View().NativeHandle());
    EXPECT_EQ(panel->m_Version->m_versionList->table().RowHeight(), 50);
    ASSERT_EQ(table.model()->rowCount(), 3);
    // Brings the first rows into view before the grab, since the cell rectangles below are
    // relative to the visible viewport.
    table.scrollToTop();
    plat::Application::ProcessEvents();
    const QImage rows = Grab(*top);
    for (int row = 0; row < 2; ++row)
    {
        SCOPED_TRACE(row);
        const QRect cell = table.visualRect(table.model()->index(row, 1));
        EXPECT_EQ(table.rowHeight(row), 50 + 2); // the rows lie 2 pixels apart
        const QPoint centre = table.viewport()->mapTo(top, cell.center());
        const QColor seen(rows.pixel(centre));
        EXPECT_NEAR(seen.green(), 90, 25);
        EXPECT_GT(seen.blue(), 160);
        // Red tells the versions apart: about 0 in row 0 and 60 in row 1. With a tolerance of 25
        // the accepted ranges end at 25 and begin at 35, so swapped thumbnails fail.
        EXPECT_NEAR(seen.red(), 60 * row, 25);
    }

    // Closed: the divider stays 25 points above the bottom.
    panel->m_VersionView->closePanel({HmWidgetSender::button, 0});
    // The same drag that left 200 points while open must now leave 25, so the lower limit follows
    // the version view's state.
    drag(H);
    EXPECT_NEAR(panel->paneView().Frame().height, 25, 1);
    checkDivider(Grab(*top), "closed");

    // Released from the inside out: the panel was created in the split view, and the split view in
    // the window's content view.
    panel.reset();
    split.reset();
    window.reset();
    HfGetDocumentController()->CloseDocument(document);
    recorder.Flush();
    plat::Application::ProcessEvents();
}

} // namespace
