// The thumbnail pane's own control in a window, five pictures in its grid. A drag from the empty
// background draws the rubber band over the tiles: its edges in the selection colour, its inside the same
// colour at half cover over the tiles as the view drew them. Then a click selects a tile and the arrow
// keys move the selection one cell at a time. Under a virtual X server the window's pixels must equal what
// the control painted; offscreen the same checks run on the control's own painting.

#include "BrowserViewTestSupport.h"
#include "GaBrowserView.h"
#include "HbUIScreen.h"
#include "ScreenWindowTestSupport.h"
#include "XpBitmapImage.h"
#include "plat/Bitmap.h"
#include "plat/NativeView.h"
#include "plat/Window.h"

#include <chrono>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QWidget>

#include <cstdlib>
#include <memory>
#include <string>

// Text loads fontconfig, which keeps its configuration for the life of the process.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

namespace
{

using Rect = XpRectTemplate<long>;
using Point = XpPointTemplate<long>;

constexpr long kWidth = 640;
constexpr long kHeight = 480;

class BrowserViewScreenTest : public gatest::BrowserViewTest
{
protected:
    void SetUp() override
    {
        BrowserViewTest::SetUp();
        Load({{"a.jpg", "", ""}, {"b.jpg", "", ""}, {"c.jpg", "", ""}, {"d.jpg", "", ""}, {"e.jpg", "", ""}});
        control = controller->getView();
        ASSERT_TRUE(control);
        window = plat::Window::Create({40, 40, kWidth, kHeight}, "thumbnails");
        nativeParent.m_pObject = window.get();
        nativeParent.m_pView = &window->ContentView();
        control->setFullRect(Rect(0, 0, kWidth, kHeight));
        control->setInitNativeParent(&nativeParent);
        window->Show();
        control->validateLayout();
        Frame();
    }
    void TearDown() override
    {
        if (control)
            control->forceNativeDestroy();
        control.reset();
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        BrowserViewTest::TearDown();
    }

    // What a tick does: arrange, draw the view's screen, paint the control.
    void Frame()
    {
        plat::Application::ProcessEvents();
        control->updateStyle(true);
        control->drawNow();
        control->invalidateAll();
        control->validateImmediately();
        plat::Application::ProcessEvents();
    }
    void Mouse(GfBaseMessageID id, GfMouseButton button, const Point& point)
    {
        GfMouseMessage message(id, button, point, 1, Point(0, 0), button, GfOptionKey_None);
        control->deliverDirectMessage(&message);
    }
    void Key(GfKey key)
    {
        GfKeyMessage down(GfBaseMessageID_KeyDown, key, 0, false, 1, GfOptionKey_None);
        control->deliverDirectMessage(&down);
    }
    // Tiles are placed on the screen of the visible part, as the control's points are.
    Point CentreOf(const std::string& name)
    {
        const Rect r = TileOf(name)->GetDstRect();
        return Point((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }
    // The control's painting, as its window shows it.
    QImage Painted()
    {
        return control->getHandle()->m_pView->Backing()->Image().convertToFormat(QImage::Format_RGB32).copy(
            0, 0, int(control->getClientRect().Width()), int(control->getClientRect().Height()));
    }
    // The tiles as the view drew them, under anything the control paints over them.
    QImage Screen()
    {
        const auto& bitmap =
            *static_cast<const XpBitmapImage*>(view->GetScreen().GetPixmap()->GetPrivateHandle());
        const Rect client = control->getClientRect();
        return QImage(bitmap.m_data, bitmap.m_width, bitmap.m_height, bitmap.m_rowBytes, QImage::Format_RGBA8888)
            .copy(0, 0, int(client.Width()), int(client.Height()))
            .convertToFormat(QImage::Format_RGB32);
    }
    // On a display: the window's pixels equal the control's painting; the picture is kept either way.
    void CompareWithDisplay(QImage painted, const std::string& name)
    {
        const auto shot = [&](const char* suffix) {
            return QString::fromStdString(std::string(XP_SCREENSHOT_DIR "/browserview_screen_") + name + suffix);
        };
        if (!xptest::OnScreen())
        {
            EXPECT_TRUE(painted.save(shot("_offscreen.png")));
            return;
        }
        QWidget* widget = static_cast<QWidget*>(window->NativeHandle());
        // A loaded display server may show the window's pixels some time after it was painted, and may
        // settle the window's size late, which clears the painting until the next paint: both are read
        // again until they agree.
        QImage grab;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        do
        {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            if (!grab.isNull())
                painted = Painted();
            const QPoint origin = widget->mapToGlobal(QPoint(0, 0));
            grab = QGuiApplication::primaryScreen()
                       ->grabWindow(0, origin.x(), origin.y(), painted.width(), painted.height())
                       .toImage()
                       .convertToFormat(QImage::Format_RGB32);
        } while ((grab.size() != painted.size() || xptest::DifferingPixels(grab, painted) != 0) &&
                 std::chrono::steady_clock::now() < deadline);
        EXPECT_TRUE(grab.save(shot(".png")));
        ASSERT_EQ(grab.size(), painted.size());
        const long differing = xptest::DifferingPixels(grab, painted);
        EXPECT_EQ(differing, 0);
        if (differing != 0)
        {
            EXPECT_TRUE(painted.save(shot("_painted.png")));
        }
    }

    XpSharedPtr<GaBrowserView> control;
    std::unique_ptr<plat::Window> window;
    GfBaseUIBase nativeParent;
};

TEST_F(BrowserViewScreenTest, RubberBandEdgesInTheSelectionColourOverAHalfCoveredInside)
{
    // From the empty cells after the last tile up over the first row's tiles.
    const Rect last = TileOf("e.jpg")->GetDstRect();
    const Point start(last.right + 60, last.bottom - 10);
    const Point end(CentreOf("a.jpg").x + 10, CentreOf("a.jpg").y);
    Mouse(GfBaseMessageID_MouseLDown, GfMouseButton_Left, start);
    Mouse(GfBaseMessageID_MouseMove, GfMouseButton_Left, Point((start.x + end.x) / 2, (start.y + end.y) / 2));
    Mouse(GfBaseMessageID_MouseMove, GfMouseButton_Left, end);
    Frame();
    Rect band = view->GetRubberBand();
    ASSERT_FALSE(band.IsEmpty());
    band.Offset(-control->getScrollPosX(), -control->getScrollPosY());
    const QImage painted = Painted();
    const QImage under = Screen();
    ASSERT_EQ(painted.size(), under.size());
    ASSERT_LE(band.right + 1, painted.width());
    ASSERT_LE(band.bottom + 1, painted.height());

    const XpColor& select = HbUIScreen::selectColor;
    const QRgb edge = qRgb(select.GetIntRed(), select.GetIntGreen(), select.GetIntBlue());
    const auto half = [](int over, int below) { return (over * 128 + below * 127 + 127) / 255; };
    long wrongEdges = 0;
    long wrongInside = 0;
    long wrongOutside = 0;
    for (int y = 0; y < painted.height(); ++y)
        for (int x = 0; x < painted.width(); ++x)
        {
            const QRgb got = painted.pixel(x, y) & 0xFFFFFF;
            const QRgb below = under.pixel(x, y);
            const bool edges = ((y == band.top || y == band.bottom) && x >= band.left && x < band.right) ||
                               ((x == band.left || x == band.right) && y >= band.top && y < band.bottom);
            const bool inside = x > band.left && x < band.right && y > band.top && y < band.bottom;
            if (edges)
                wrongEdges += got != (edge & 0xFFFFFF);
            else if (inside)
                wrongInside += std::abs(qRed(got) - half(qRed(edge), qRed(below))) > 1 ||
                               std::abs(qGreen(got) - half(qGreen(edge), qGreen(below))) > 1 ||
                               std::abs(qBlue(got) - half(qBlue(edge), qBlue(below))) > 1;
            else
                wrongOutside += got != (below & 0xFFFFFF);
        }
    EXPECT_EQ(wrongEdges, 0);
    EXPECT_EQ(wrongInside, 0);
    EXPECT_EQ(wrongOutside, 0);
    // The band took in the tiles it crossed.
    EXPECT_FALSE(Selected().empty());
    CompareWithDisplay(painted, "rubberband");

    Mouse(GfBaseMessageID_MouseLUp, GfMouseButton_Left, end);
    Frame();
    EXPECT_TRUE(view->GetRubberBand().IsEmpty());
}

TEST_F(BrowserViewScreenTest, AClickSelectsATileAndTheArrowKeysMoveOneCell)
{
    Mouse(GfBaseMessageID_MouseLDown, GfMouseButton_Left, CentreOf("b.jpg"));
    Mouse(GfBaseMessageID_MouseLUp, GfMouseButton_Left, CentreOf("b.jpg"));
    Frame();
    EXPECT_EQ(Selected(), (gatest::Names{"b.jpg"}));
    // The grid's columns: tiles on b's row.
    long columns = 0;
    for (const auto& tile : Tiles())
        columns += tile->GetDstRect().top == TileOf("a.jpg")->GetDstRect().top;
    ASSERT_GE(columns, 2);
    ASSERT_LT(columns, 5);
    Key(0xF703); // right
    Frame();
    EXPECT_EQ(Selected(), (gatest::Names{"c.jpg"}));
    Key(0xF702); // left
    Frame();
    EXPECT_EQ(Selected(), (gatest::Names{"b.jpg"}));
    Key(0xF701); // down: one row further, the same column
    Frame();
    const std::string below = NameOf(Tiles()[std::size_t(1 + columns)]);
    EXPECT_EQ(Selected(), (gatest::Names{below}));
    CompareWithDisplay(Painted(), "keys");
}

} // namespace
