// Controls on a real display: what the screen shows of a control equals its backing bitmap. Run under a
// virtual X server; on the offscreen platform the same steps run without the screen grabs.

#include "GfControlTestSupport.h"
#include "GfTestApp.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

using gftest::Harness;
using gftest::RecordingControl;

namespace
{

class GfControlScreenTest : public GfTestApp
{
};

bool onScreen()
{
    return QGuiApplication::platformName() != "offscreen";
}

// The part of the screen under the control's peer.
QImage grabControl(RecordingControl& control)
{
    QWidget* widget = control.widget();
    const QPoint origin = widget->mapToGlobal(QPoint(0, 0));
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, origin.x(), origin.y(), widget->width(), widget->height())
        .toImage()
        .convertToFormat(QImage::Format_RGBA8888);
}

// Counts the pixels whose colour differs between the grab and the backing bitmap (both opaque).
long differingPixels(const QImage& grab, plat::Bitmap& backing)
{
    long differing = 0;
    for (long y = 0; y < backing.Height(); ++y)
    {
        for (long x = 0; x < backing.Width(); ++x)
        {
            const auto b = gftest::pixelAt(backing, x, y);
            const QRgb g = grab.pixel(static_cast<int>(x), static_cast<int>(y));
            differing += (qRed(g) != b[0] || qGreen(g) != b[1] || qBlue(g) != b[2]) ? 1 : 0;
        }
    }
    return differing;
}

void paintQuadrants(GfPainter* p)
{
    p->fillRect(XpRectTemplate<long>(0, 0, 200, 150), XpColor(200, 30, 30, 255));
    p->fillRect(XpRectTemplate<long>(200, 0, 400, 150), XpColor(30, 200, 30, 255));
    p->fillRect(XpRectTemplate<long>(0, 150, 200, 300), XpColor(30, 30, 200, 255));
    p->fillRect(XpRectTemplate<long>(200, 150, 400, 300), XpColor(220, 220, 40, 255));
}

TEST_F(GfControlScreenTest, ScreenShowsTheBackingBitmapAndFollowsChanges)
{
    Harness harness(400, 300);
    RecordingControl& root = *harness.root;
    root.onPaint = paintQuadrants;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(root.widget()->window(), 30000));
    root.validateImmediately();
    plat::Application::ProcessEvents();
    plat::Bitmap* backing = root.peer()->Backing();
    ASSERT_NE(backing, nullptr);
    ASSERT_EQ(backing->Width(), 400);
    EXPECT_EQ(gftest::pixelAt(*backing, 300, 200), (std::array<int, 4>{220, 220, 40, 255}));
    if (onScreen())
    {
        const QImage grab = grabControl(root);
        ASSERT_EQ(grab.size(), QSize(400, 300));
        EXPECT_TRUE(grab.save(QStringLiteral(XP_SCREENSHOT_DIR "/gfcontrol_screen.png")));
        EXPECT_EQ(differingPixels(grab, *backing), 0);
    }

    // New content is on the screen as soon as validateImmediately returns.
    root.onPaint = [](GfPainter* p) { p->fillAll(XpColor(20, 180, 180, 255)); };
    root.validateImmediately();
    if (onScreen())
    {
        const QImage grab = grabControl(root);
        EXPECT_EQ(grab.pixel(10, 10), qRgb(20, 180, 180));
        EXPECT_EQ(grab.pixel(390, 290), qRgb(20, 180, 180));
    }
}

// Taking the focus activates the control's window: a window manager need not activate a new window
// (a bare X server activates none), and another window may be the active one.
TEST_F(GfControlScreenTest, SetFocusMakesItsWindowKey)
{
    Harness first(200, 100);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(first.root->widget()->window(), 30000));
    Harness second(200, 100);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(second.root->widget()->window(), 30000));
    if (!onScreen())
    {
        // Offscreen, a shown window becomes the active one.
        ASSERT_TRUE(QTest::qWaitForWindowActive(second.root->widget()->window(), 30000));
    }
    EXPECT_FALSE(first.root->isFocus());

    first.root->setFocus();
    EXPECT_TRUE(PumpUntil([&] { return first.root->isFocus(); }, std::chrono::seconds(30)));
    EXPECT_TRUE(first.window->IsKey());
    EXPECT_EQ(first.root->count(GfBaseMessageID_FocusSet), 1);

    second.root->setFocus();
    EXPECT_TRUE(PumpUntil([&] { return second.root->isFocus(); }, std::chrono::seconds(30)));
    EXPECT_FALSE(first.root->isFocus());
}

TEST_F(GfControlScreenTest, OnePixelResizeIsLostOnceAndRepaintedWhole)
{
    Harness harness(400, 300);
    RecordingControl& root = *harness.root;
    root.onPaint = paintQuadrants;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(root.widget()->window(), 30000));
    root.validateImmediately();
    plat::Application::ProcessEvents();
    root.received.clear();
    root.paintedDirty.clear();

    // The window grows with the view, so that the whole new width is shown.
    static_cast<QWidget*>(harness.window->NativeHandle())->resize(401, 300);
    root.widget()->resize(401, 300);
    for (int turn = 0; turn < 3; ++turn)
    {
        plat::Application::ProcessEvents();
    }
    EXPECT_EQ(root.count(GfBaseMessageID_PaintLost), 1);
    ASSERT_FALSE(root.paintedDirty.empty());
    EXPECT_EQ(root.paintedDirty.front(), XpRectTemplate<long>(0, 0, 401, 300));
}

} // namespace
