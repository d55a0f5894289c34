// The exposure, contrast, colour, sharpness and white-balance palettes in a column over a loaded camera
// file, on a real display: every control lies at its builder's frame (±1 px) and shows ink, the colour
// bars' columns are exact, and after a scripted drag and release the exposure field shows the new value.
// On the offscreen platform the same checks run on the window's own rendering.

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

#include "DevAdjustmentPalettes.h"
#include "DevWhiteBalancePaletteView.h"
#include "support/PaletteHost.h"
#include "support/ScreenGrab.h"

extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

namespace
{

using cptest::KnobCentre;
using cptest::SliderWidget;
using cptest::Widget;

using cptest::Grab;
using cptest::HasInk;
using cptest::OnScreen;

class PalettesScreen : public cptest::PaletteHost
{
protected:
    template <class Palette>
    Palette& Place(long& top)
    {
        // The content view is y-up: the column runs down from its top.
        std::unique_ptr<Palette> palette =
            Palette::Create(&m_column->ContentView(), {10, kColumnHeight - top - Palette::kHeight});
        Palette& made = *palette;
        m_palettes.push_back(std::move(palette));
        made._initialize(nullptr, &view());
        top += Palette::kHeight + 6;
        return made;
    }
    void TearDown() override
    {
        m_palettes.clear();
        m_column.reset();
        PaletteHost::TearDown();
    }
    static constexpr long kColumnHeight = 880;
    std::unique_ptr<plat::Window> m_column;
};

TEST_F(PalettesScreen, ColumnOfPalettesAtTheirFrames)
{
    OpenRaw();
    m_column = plat::Window::Create({200, 100, 322, kColumnHeight}, "palettes");
    m_column->Show();
    // A plain window: palettes are placed y-down from its top, as the side bar stacks them.
    long top = 4;
    auto& exposure = Place<DevExposurePaletteView>(top);
    Place<DevContrastPaletteView>(top);
    Place<DevColorPaletteView>(top);
    Place<DevSharpnessPaletteView>(top);
    auto& balance = Place<DevWhiteBalancePaletteView>(top);
    auto* window = static_cast<QWidget*>(m_column->ContentView().NativeHandle())->window();
    const QImage grab = Grab(*window);
    ASSERT_FALSE(grab.isNull());
    if (OnScreen())
    {
        grab.save(QString::fromUtf8(XP_SCREENSHOT_DIR "/cp1_palettes.png"));
    }

    for (const std::unique_ptr<DevPaletteView>& palette : m_palettes)
    {
        auto* paletteWidget = static_cast<QWidget*>(palette->view().NativeHandle());
        for (HmControl* control : palette->controls())
        {
            QWidget* widget = Widget(*control);
            const plat::ViewRect frame = control->frame();
            const QPoint at = widget->mapTo(window, QPoint(0, 0));
            const QPoint expected = paletteWidget->mapTo(window, QPoint(0, 0)) + QPoint(frame.x, frame.y);
            SCOPED_TRACE(widget->metaObject()->className());
            EXPECT_LE(std::abs(at.x() - expected.x()), 1);
            EXPECT_LE(std::abs(at.y() - expected.y()), 1);
            EXPECT_LE(std::abs(widget->width() - frame.width), 1);
            EXPECT_LE(std::abs(widget->height() - frame.height), 1);
            if (control->kind() != HmControlKind::label || !control->stringValue().empty())
            {
                EXPECT_TRUE(HasInk(grab, QRect(at, widget->size()))) << frame.x << "," << frame.y;
            }
        }
    }

    // The bars' columns, pixel for pixel: colour 1 at the left, colour 2 at the right.
    struct Bar
    {
        ColorBarView* bar;
        QRgb first;
        QRgb last;
    };
    for (const Bar& b : {Bar{balance.m_colorBarTemp, qRgb(0, 0, 255), qRgb(255, 255, 0)},
                         Bar{balance.m_colorBarRendering, qRgb(0, 255, 0), qRgb(255, 0, 255)}})
    {
        QWidget* widget = Widget(*b.bar);
        const QPoint at = widget->mapTo(window, QPoint(0, 0));
        const int w = widget->width();
        const int h = widget->height();
        for (int y = 1; y < h - 1; ++y)
        {
            EXPECT_EQ(grab.pixel(at.x() + 1, at.y() + y) & 0xFFFFFF, b.first & 0xFFFFFF) << y;
            EXPECT_EQ(grab.pixel(at.x() + w - 2, at.y() + y) & 0xFFFFFF, b.last & 0xFFFFFF) << y;
        }
        EXPECT_EQ(grab.pixel(at.x(), at.y() + h / 2) & 0xFFFFFF, qRgb(128, 128, 128) & 0xFFFFFF);
        EXPECT_EQ(grab.pixel(at.x() + w - 1, at.y() + h / 2) & 0xFFFFFF, qRgb(255, 255, 255) & 0xFFFFFF);
    }

    // A scripted drag and release: the field shows the new value at the next refresh.
    const std::string before = exposure.m_editExposure->stringValue();
    QSlider* slider = SliderWidget(*exposure.m_sliderExposure);
    const QPoint start = KnobCentre(*slider);
    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, start);
    QTest::mouseMove(slider, start + QPoint(20, 0));
    QTest::mouseMove(slider, start + QPoint(40, 0));
    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, start + QPoint(40, 0));
    Settle();
    exposure._updateControls();
    EXPECT_NE(exposure.m_editExposure->stringValue(), before);
    EXPECT_EQ(exposure.m_editExposure->stringValue(), DevExposurePaletteView::ExposureText(view().GetExposure()));
    const QImage after = Grab(*window);
    QWidget* field = Widget(*exposure.m_editExposure);
    const QRect box(field->mapTo(window, QPoint(0, 0)), field->size());
    EXPECT_NE(after.copy(box), grab.copy(box));
}

} // namespace
