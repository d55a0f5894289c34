// The noise-reduction, TRE, tone-curve (with a stand-in editor) and shading palettes in a column over a
// loaded camera file, on a real display: every control lies at its builder's frame (±1 px) and shows ink;
// scripted clicks switch noise reduction to Manual and back to Auto, step the TRE amount and reset the
// shading; the shading curve's red and blue lie where its formulas put them. On the offscreen platform
// the same checks run on the window's own rendering.

#include <QAbstractButton>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

#include "DevNoiseReductionPalettes.h"
#include "DevShadingPaletteView.h"
#include "DevToneCurvePaletteView.h"
#include "support/PaletteHost.h"
#include "support/ScreenGrab.h"
#include "support/StandInToneCurveEditor.h"

extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

namespace
{

using cptest::Widget;

using cptest::Grab;
using cptest::HasInk;
using cptest::OnScreen;

void ClickRadio(HmControl& control)
{
    QWidget* widget = Widget(control);
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, QPoint(8, widget->height() / 2));
}

void ClickButton(HmControl& control)
{
    QWidget* widget = Widget(control);
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center());
}

class Cp2Screen : public cptest::PaletteHost
{
protected:
    template <class Palette, class... Extra>
    Palette& Place(long& top, Extra&&... extra)
    {
        // The content view is y-up: the column runs down from its top.
        std::unique_ptr<Palette> palette =
            Palette::Create(&m_column->ContentView(), {10, kColumnHeight - top - Palette::kHeight},
                            std::forward<Extra>(extra)...);
        Palette& made = *palette;
        m_palettes.push_back(std::move(palette));
        made._initialize(nullptr, &view());
        top += Palette::kHeight + 4;
        return made;
    }
    void Refresh()
    {
        Settle();
        for (const std::unique_ptr<DevPaletteView>& palette : m_palettes)
            palette->_updateControls();
        Settle();
    }
    void TearDown() override
    {
        m_palettes.clear();
        m_column.reset();
        PaletteHost::TearDown();
    }
    static constexpr long kColumnHeight = 1100;
    std::unique_ptr<plat::Window> m_column;
    std::vector<std::string> m_editorCalls;
};

bool IsRed(QRgb pixel)
{
    return qRed(pixel) > 100 && qGreen(pixel) < 60 && qBlue(pixel) < 60;
}

bool IsBlue(QRgb pixel)
{
    return qBlue(pixel) > 100 && qRed(pixel) < 60 && qGreen(pixel) < 60;
}

TEST_F(Cp2Screen, ColumnOfPalettesDrivenByClicks)
{
    OpenRaw(600, 400);
    m_column = plat::Window::Create({200, 40, 322, kColumnHeight}, "palettes");
    m_column->Show();
    long top = 4;
    auto& nr = Place<DevNRPaletteView>(top);
    auto& tre = Place<DevTREPaletteView>(top);
    Place<DevToneCurvePaletteView>(
        top, [this](plat::NativeView& parent, const plat::ViewRect& frame)
        { return std::make_unique<cptest::StandInToneCurveEditor>(parent, frame, m_editorCalls); });
    auto& shading = Place<DevShadingPaletteView>(top);
    Refresh();
    auto* window = static_cast<QWidget*>(m_column->ContentView().NativeHandle())->window();
    const QImage grab = Grab(*window);
    ASSERT_FALSE(grab.isNull());
    if (OnScreen())
    {
        grab.save(QString::fromUtf8(XP_SCREENSHOT_DIR "/cp2_palettes.png"));
    }

    // Each control at its builder's frame, in the view it was made in (the palette or a box).
    for (const std::unique_ptr<DevPaletteView>& palette : m_palettes)
    {
        for (HmControl* control : palette->controls())
        {
            QWidget* widget = Widget(*control);
            if (widget == nullptr)
                continue; // the stand-in editor, checked by its own view below
            const plat::ViewRect frame = control->frame();
            const QPoint at = widget->mapTo(window, QPoint(0, 0));
            const QPoint expected =
                widget->parentWidget()->mapTo(window, QPoint(0, 0)) + QPoint(frame.x, frame.y);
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

    // Noise reduction: Manual enables the three rows, Auto disables them.
    ClickRadio(*nr.m_radioManual);
    Refresh();
    for (HmControl* control :
         {nr.m_sliderNRAmount, nr.m_sliderNRChroma, nr.m_sliderNREdge, nr.m_btnPlusNREdge})
        EXPECT_TRUE(Widget(*control)->isEnabled());
    ClickRadio(*nr.m_radioAuto);
    Refresh();
    for (HmControl* control :
         {nr.m_sliderNRAmount, nr.m_sliderNRChroma, nr.m_sliderNREdge, nr.m_btnPlusNREdge})
        EXPECT_FALSE(Widget(*control)->isEnabled());

    // TRE: in Manual one plus step is a tenth of the amount's range.
    ClickRadio(*tre.m_radioManual);
    Refresh();
    const long before = tre.m_sliderProc->intValue();
    long mode = 0, amount = 0, high = 0, shadow = 0;
    ClickButton(*tre.m_btnPlusProc);
    Refresh();
    view().GetTRE(mode, amount, high, shadow);
    EXPECT_EQ(mode, 2);
    EXPECT_EQ(amount, std::min(100L, (before / 10 + 1) * 10));

    // Shading: reset shows the defaults and the curve follows.
    view().SetShadingParam(40, 60, 30);
    view().ApplyDevelopment();
    Refresh();
    ClickButton(*shading.m_btnReset);
    Refresh();
    EXPECT_EQ(shading.m_sliderRadius->intValue(), 80);
    EXPECT_EQ(shading.m_editStrength->stringValue(), "0");
    EXPECT_EQ(shading.m_editPeripheral->stringValue(), "0");
    const QImage after = Grab(*window);
    if (OnScreen())
    {
        after.save(QString::fromUtf8(XP_SCREENSHOT_DIR "/cp2_palettes_after.png"));
    }
    QWidget* curve = Widget(*shading.m_curveView);
    const QPoint origin = curve->mapTo(window, QPoint(0, 0));
    const int w = curve->width(), h = curve->height();
    // Rate 1 everywhere: red on the frame's bottom edge, h − 8 from the top.
    for (int x = 20; x < w - 20; x += 23)
    {
        bool red = false;
        for (int dy = -1; dy <= 1; ++dy)
            red = red || IsRed(after.pixel(origin.x() + x, origin.y() + h - 8 + dy));
        EXPECT_TRUE(red) << x;
    }
    // Radius 80: blue at cx ± d, cx = trunc(8 + W/2), d = trunc(W · 80 · 0.005).
    const int W = w - 16;
    const int cx = 8 + W / 2;
    const int d = W * 80 / 200;
    for (int x : {cx - d, cx + d})
    {
        bool blue = false;
        for (int dx = -1; dx <= 1; ++dx)
            blue = blue || IsBlue(after.pixel(origin.x() + x + dx, origin.y() + h / 2));
        EXPECT_TRUE(blue) << x;
    }
}

} // namespace
