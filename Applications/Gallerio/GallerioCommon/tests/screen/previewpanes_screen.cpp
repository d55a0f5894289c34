// Four preview panes in a window, each showing a generated picture of one colour: the active pane's frame
// and the others' by exact pixels, each pane's centre the picture's colour. Under a virtual X server the
// window's pixels on the display must equal what the panes drew; on the offscreen platform the same checks
// run on the panes' own drawing.

#include "PreviewPaneTestSupport.h"
#include "ScreenWindowTestSupport.h"
#include "plat/Bitmap.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QWidget>

#include <array>
#include <cstdlib>

// Text loads fontconfig, which keeps its configuration for the life of the process.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

namespace
{

using Rect = PreviewPane::Rect;

constexpr long kPaneWidth = 400;
constexpr long kPaneHeight = 300;
constexpr QRgb kActiveFrame = qRgb(0, 161, 255);
constexpr QRgb kOtherFrame = qRgb(77, 77, 77);

QImage drawingOf(PreviewPane& pane)
{
    return pane.getHandle()->m_pView->Backing()->Image().convertToFormat(QImage::Format_RGB32);
}

bool near(QRgb a, QRgb b, int tolerance)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// Pixels of the outer ring of the given width that are not the colour.
long offFrame(const QImage& image, int width, QRgb colour)
{
    long count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
        {
            const bool ring = x < width || y < width || x >= image.width() - width || y >= image.height() - width;
            if (ring && (image.pixel(x, y) & 0xFFFFFF) != (colour & 0xFFFFFF))
                ++count;
        }
    return count;
}

class PreviewPanesScreenTest : public gatest::PreviewPaneWindowTest
{
protected:
    // A picture of one colour as a new file of the database, shown in the pane once loaded.
    void ShowColour(PreviewPane& pane, const std::string& name, QRgb colour)
    {
        const rawfixture::Rgb rgb{uint8_t(qRed(colour)), uint8_t(qGreen(colour)), uint8_t(qBlue(colour))};
        ShowAndLoad(pane, AddFile(name, rawfixture::EncodeJpeg(160, 120, 95, [rgb](int, int) { return rgb; })));
    }
};

Rect PaneRect(long i)
{
    const long left = (i % 2) * kPaneWidth;
    const long top = (i / 2) * kPaneHeight;
    return Rect(left, top, left + kPaneWidth, top + kPaneHeight);
}

TEST_F(PreviewPanesScreenTest, FourPanesShowTheirPicturesInsideTheirFrames)
{
    ShowPanes(4, 2 * kPaneWidth, 2 * kPaneHeight, 2);
    const std::array<QRgb, 4> colours = {qRgb(200, 40, 40), qRgb(40, 180, 60), qRgb(230, 210, 40), qRgb(120, 60, 200)};
    for (long i = 0; i < 4; ++i)
        ShowColour(*manager->getPane(i), "pane" + std::to_string(i) + ".jpg", colours[size_t(i)]);
    manager->getActivePreviewPaneID().set(2);
    for (long i = 0; i < 4; ++i)
        manager->getPane(i)->repaintWindow();
    plat::Application::ProcessEvents();

    QImage drawing(int(2 * kPaneWidth), int(2 * kPaneHeight), QImage::Format_RGB32);
    {
        QPainter painter(&drawing);
        for (long i = 0; i < 4; ++i)
        {
            SCOPED_TRACE("pane " + std::to_string(i));
            const QImage pane = drawingOf(*manager->getPane(i));
            ASSERT_EQ(pane.size(), QSize(int(kPaneWidth), int(kPaneHeight)));
            // The frame two pixels wide, then the black around the picture.
            EXPECT_EQ(offFrame(pane, 2, i == 2 ? kActiveFrame : kOtherFrame), 0);
            EXPECT_EQ(pane.pixel(2, 2) & 0xFFFFFF, 0u);
            const QRgb centre = pane.pixel(int(kPaneWidth / 2), int(kPaneHeight / 2));
            EXPECT_TRUE(near(centre, colours[size_t(i)], 2))
                << qRed(centre) << "," << qGreen(centre) << "," << qBlue(centre);
            painter.drawImage(int(PaneRect(i).left), int(PaneRect(i).top), pane);
        }
    }

    if (!xptest::OnScreen())
    {
        EXPECT_TRUE(drawing.save(QStringLiteral(XP_SCREENSHOT_DIR "/previewpanes_screen_offscreen.png")));
        return;
    }
    QWidget* widget = static_cast<QWidget*>(window->NativeHandle());
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    const QPoint origin = widget->mapToGlobal(QPoint(0, 0));
    const QImage grab = QGuiApplication::primaryScreen()
                            ->grabWindow(0, origin.x(), origin.y(), int(2 * kPaneWidth), int(2 * kPaneHeight))
                            .toImage()
                            .convertToFormat(QImage::Format_RGB32);
    EXPECT_TRUE(grab.save(QStringLiteral(XP_SCREENSHOT_DIR "/previewpanes_screen.png")));
    ASSERT_EQ(grab.size(), drawing.size());
    EXPECT_EQ(xptest::DifferingPixels(grab, drawing), 0);
}

} // namespace
