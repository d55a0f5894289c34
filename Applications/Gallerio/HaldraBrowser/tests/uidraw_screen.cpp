// A folder drawn into a view's screen and shown in a window: what the display shows equals the screen's
// pixels. Run under a virtual X server; on the offscreen platform the same steps run without the grab.

#include "FolderPicture.h"
#include "GfTextManager.h"
#include "GuiTestEnvironment.h"
#include "HbUIScreen.h"
#include "XpBitmapImage.h"
#include "XpTestSupport.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QRasterWindow>
#include <QScreen>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace
{

const auto* const g_environment =
    ::testing::AddGlobalTestEnvironment(new GuiTestEnvironment("uidraw_screen"));

bool onScreen()
{
    return QGuiApplication::platformName() != "offscreen";
}

// Shows an image at its own size, as a view's window shows its screen.
class ScreenWindow : public QRasterWindow
{
public:
    explicit ScreenWindow(QImage image) : m_image(std::move(image)) {}
    long paints = 0;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.drawImage(0, 0, m_image);
        ++paints;
    }

private:
    QImage m_image;
};

bool pumpUntil(const std::function<bool()>& done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

TEST(UIDrawScreen, TheWindowShowsTheScreensPixels)
{
    xptest::TempFolder folder{"uidraw-screen"};
    folderpicture::WriteFolder(folder.Root());
    GfTextManager textManager;
    HbUIScreen screen;
    std::vector<XpRectTemplate<long>> captions;
    std::string error;
    ASSERT_TRUE(folderpicture::Draw(folder.Root(), textManager, screen, captions, error)) << error;
    const auto& bitmap = *static_cast<const XpBitmapImage*>(screen.GetPixmap()->GetPrivateHandle());
    const QImage pixels =
        QImage(bitmap.m_data, bitmap.m_width, bitmap.m_height, bitmap.m_rowBytes, QImage::Format_RGBA8888)
            .copy();

    ScreenWindow window(pixels);
    window.setFlags(Qt::FramelessWindowHint);
    window.setGeometry(40, 40, int(folderpicture::kWidth), int(folderpicture::kHeight));
    window.show();
    ASSERT_TRUE(pumpUntil([&] { return window.isExposed() && window.paints > 0; }));
    EXPECT_EQ(QSize(int(folderpicture::kWidth), int(folderpicture::kHeight)), window.size());
    if (!onScreen())
        return;

    // Let the server settle what was painted before reading it back.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    const QImage grab =
        window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGBA8888);
    ASSERT_EQ(pixels.size(), grab.size());
    EXPECT_TRUE(grab.save(QStringLiteral(XP_SCREENSHOT_DIR "/uidraw_screen.png")));
    long differing = 0;
    for (int y = 0; y < grab.height(); ++y)
        for (int x = 0; x < grab.width(); ++x)
            differing += (grab.pixel(x, y) & 0xFFFFFF) != (pixels.pixel(x, y) & 0xFFFFFF);
    EXPECT_EQ(0, differing);
}

} // namespace
