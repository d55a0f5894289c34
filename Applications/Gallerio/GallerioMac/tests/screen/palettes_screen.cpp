// The three palettes beside a main window on a real display: each floats where it was put, beside the
// window; every outlet's box lies at its frame (y-up in the content, ±1 px) and holds ink; the histogram
// shows its picture pixel for pixel, the tone curves their drawing over the white, gridded ground. On
// the offscreen platform the same checks run on each palette's own rendering.

#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include "DialogTestSupport.h"
#include "HfDevelopmentParameters.h"
#include "HfViewHistogram.h"
#include "HistogramController.h"
#include "ImageInformationController.h"
#include "PaletteTestSupport.h"
#include "ParametersViewController.h"
#include "XpPixmapDrawing.h"
#include "nibs/HistogramNib.h"
#include "nibs/ImageInformationNib.h"
#include "nibs/ParametersViewNib.h"
#include "plat/Bitmap.h"
#include "plat/Window.h"

extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

namespace
{

bool onScreen()
{
    return QGuiApplication::platformName() != "offscreen";
}

QImage grabPalette(QWidget& palette)
{
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (!onScreen())
    {
        return palette.grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    const QPoint origin = palette.mapToGlobal(QPoint(0, 0));
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, origin.x(), origin.y(), palette.width(), palette.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

bool hasInk(const QImage& image, const QRect& box)
{
    const QRect inside = box.intersected(image.rect());
    const QRgb first = image.pixel(inside.topLeft());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if (image.pixel(x, y) != first)
                return true;
    return false;
}

// Pixels of `box` in the grab that differ from `expected` (drawn at the box's size).
long differing(const QImage& grab, const QRect& box, const QImage& expected)
{
    long count = 0;
    for (int y = 0; y < box.height(); ++y)
        for (int x = 0; x < box.width(); ++x)
            count += (grab.pixel(box.left() + x, box.top() + y) & 0xFFFFFF) != (expected.pixel(x, y) & 0xFFFFFF);
    return count;
}

class PalettesScreen : public DialogTest
{
protected:
    WithStringTables strings;

    void SetUp() override
    {
        DialogTest::SetUp();
        flags = std::make_unique<WithPaletteFlags>();
        window = plat::Window::Create({40, 500, 480, 400}, "Browser");
        window->Show();
        plat::Panel::SetPaletteOwner(window->NativeHandle());
    }
    void TearDown() override
    {
        plat::Panel::SetPaletteOwner(nullptr);
        window.reset();
        flags.reset();
        DialogTest::TearDown();
    }

    // Shows the palette at `frame` (y-up screen), grabs it, checks where it lies and its outlets; the
    // grab and each outlet's box in it.
    QImage show(plat::Panel& panel, const plat::ViewRect& frame, const std::vector<const char*>& outlets,
                const char* png, std::map<std::string, QRect>& boxes)
    {
        panel.SetFrame(frame);
        panel.OrderFront();
        auto* widget = static_cast<QWidget*>(panel.NativeHandle());
        EXPECT_TRUE(QTest::qWaitForWindowExposed(widget, 30000)) << png;
        const QImage image = grabPalette(*widget);
        image.save(QString::fromLatin1(XP_SCREENSHOT_DIR "/") + QString::fromLatin1(png));
        // Beside the window, where it was put (the offscreen screen is too small for the column).
        const plat::ViewRect placed = panel.Frame();
        if (onScreen())
        {
            EXPECT_LE(std::abs(placed.x - frame.x), 1) << png;
            EXPECT_LE(std::abs(placed.y - frame.y), 1) << png;
        }
        const plat::ViewRect main = static_cast<QWidget*>(window->NativeHandle())->isVisible()
                                        ? window->Frame()
                                        : plat::ViewRect{};
        EXPECT_GE(placed.x, main.x + main.width) << png;
        for (const char* name : outlets)
        {
            plat::NativeView* outlet = panel.Outlet(name);
            EXPECT_NE(outlet, nullptr) << name;
            if (outlet == nullptr)
                continue;
            auto* child = static_cast<QWidget*>(outlet->NativeHandle());
            const QRect box(child->mapTo(widget, QPoint(0, 0)), child->size());
            const plat::ViewRect f = outlet->Frame();
            const QRect want(static_cast<int>(f.x), static_cast<int>(widget->height() - f.y - f.height),
                             static_cast<int>(f.width), static_cast<int>(f.height));
            EXPECT_LE((box.topLeft() - want.topLeft()).manhattanLength(), 1) << png << " " << name;
            EXPECT_EQ(box.size(), want.size()) << png << " " << name;
            EXPECT_TRUE(hasInk(image, box)) << png << " " << name;
            boxes[name] = box;
        }
        return image;
    }

    std::unique_ptr<WithPaletteFlags> flags;
    std::unique_ptr<plat::Window> window;
};

TEST_F(PalettesScreen, ThreePalettesBesideTheWindow)
{
    // Image information.
    auto information = ImageInformationController::init();
    ASSERT_TRUE(information);
    std::vector<HfViewInformation::TagDataPair> pairs;
    for (const char* name : {"File name", "Model", "Exposure", "Aperture", "Focal length"})
        pairs.emplace_back(XpStringT<char>(name), XpStringT<char>("value of a row"));
    information->setDataSet(&pairs);
    std::map<std::string, QRect> boxes;
    show(*information->m_panel, {560, 740, nib_imageinfo::kContent.width, nib_imageinfo::kContent.height},
         {"m_view"}, "palette_information.png", boxes);
    EXPECT_EQ(information->m_panel->Outlet("m_view")->Frame(), nib_imageinfo::kTable);

    // Histogram: the view shows the framework's picture as it is.
    auto histogram = HistogramController::init();
    ASSERT_TRUE(histogram);
    XpSharedPtr<XpPixmapBase> pixmap(XpNewPixmap<XpPixmapCache>(96, 64));
    const auto wrappedPixmap = XpWrapBitmapImage(static_cast<const XpBitmapImage*>(pixmap->GetPrivateHandle()));
    QImage& pixels = wrappedPixmap->Image();
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 96; ++x)
            pixels.setPixelColor(x, y, QColor(x * 2, 255 - x * 2, (x + y) % 256));
    histogram->CalcHistogramForPixmapCache(static_cast<const XpPixmapCache*>(pixmap.get()));
    const QImage histogramGrab =
        show(*histogram->window(), {880, 952, nib_histogram::kContent.width, nib_histogram::kContent.height},
             {"m_viewHistogram", "m_popupColorType", "m_buttonR", "m_buttonG", "m_buttonB", "m_buttonY"},
             "palette_histogram.png", boxes);
    HfPixmapCache* picture = histogram->m_viewHistogram->viewHistogram()->GetPixmapCache();
    ASSERT_NE(picture, nullptr);
    const XpPixmapCache::Plane0Type* plane = picture->GetPixmap()->GetPlane0();
    const auto wrapped = plat::Bitmap::Wrap(static_cast<unsigned char*>(plane->m_data), plane->m_width,
                                            plane->m_height, plane->m_rowBytes, true);
    EXPECT_EQ(boxes["m_viewHistogram"].size(), wrapped->Image().size());
    EXPECT_EQ(differing(histogramGrab, boxes["m_viewHistogram"], wrapped->Image()), 0);

    // Development parameters: the curves over the ground, as the view draws them.
    auto parameters = ParametersViewController::init();
    ASSERT_TRUE(parameters);
    HfDevelopmentParameters record;
    record.SetName(XpStringT<char>("Portrait"));
    XpToneCurve lifted;
    lifted.SetControlPoint(0, {0.0, 0.2});
    lifted.AddControlPoint({0.5, 0.7});
    record.SetToneCurve(xpToneCurveR, lifted);
    record.GetCurrentAdjuster()->userExposure = 150;
    parameters->setDataSet(&record);
    const QImage parametersGrab =
        show(*parameters->window(), {1200, 480, nib_parameters::kContent.width, nib_parameters::kContent.height},
             {"m_textName", "m_tableParameters", "m_viewToneCurve"}, "palette_parameters.png", boxes);
    const QRect curves = boxes["m_viewToneCurve"];
    auto drawn = plat::Bitmap::Create(curves.width(), curves.height(), curves.width() * 4, true);
    parameters->m_viewToneCurve->drawRect(*drawn);
    EXPECT_EQ(differing(parametersGrab, curves, drawn->Image()), 0);
    // The ground: white, and the grid's grey dots on the quarter lines (the first at column 32, from row 3).
    EXPECT_EQ(parametersGrab.pixel(curves.left() + 2, curves.top() + 2) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(parametersGrab.pixel(curves.left() + 32, curves.top() + 3) & 0xFFFFFF, qRgb(200, 200, 200) & 0xFFFFFF);
}

} // namespace
