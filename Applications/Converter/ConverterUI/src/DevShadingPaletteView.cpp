/*
 * Provides the shading palette: three rows for radius, strength and peripheral, a reset button and
 * a curve of the resulting correction. The base class handles the actions by tag and passes values
 * to the development view; the overrides here then invalidate the curve. The curve keeps no values
 * of its own but reads the view's working shading when it paints, so the invalidation has to
 * follow the base call. Create runs the constructor and then awakeFromNib, which sets captions,
 * tags and control lists; _initialize supplies the view afterwards.
 */
#include "DevShadingPaletteView.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "HfViewDevelopment.h"
#include "XpShadingCorrection.h"
#include "plat/Bitmap.h"
#include "plat/CurrentContext.h"
#include "plat/DialogControls.h"
#include "plat/DrawingContext.h"
#include "plat/Path.h"

// --- curve

std::unique_ptr<ShadingCurveView> ShadingCurveView::Create(plat::NativeView& parent,
                                                           const plat::ViewRect& frame)
{
    // Built in two steps: the native view needs the curve as its client, so the curve has to exist
    // first and receives its view on the next line.
    std::unique_ptr<ShadingCurveView> curve(new ShadingCurveView(nullptr));
    curve->m_view = plat::NativeView::Create(&parent, curve.get(), frame);
    curve->m_superview = &parent;
    return curve;
}

ShadingCurveView::ShadingCurveView(std::unique_ptr<plat::NativeView> view)
    : HmControl(HmControlKind::curveView, std::move(view))
{
}

ShadingCurveView::~ShadingCurveView()
{
    // The view is null if the object is destroyed before Create has assigned it.
    if (m_view)
    {
        m_view->SetClient(nullptr);
    }
}

void ShadingCurveView::setNeedsDisplay()
{
    m_view->Invalidate();
}

bool ShadingCurveView::OnPaint(const plat::ViewRect&)
{
    _drawCurve();
    return true;
}

void ShadingCurveView::_drawCurve()
{
    if (plat::Bitmap* target = m_view->Backing())
    {
        _drawCurve(*target);
    }
}

// Maps sample i of n to its distance from the middle, relative to half the width. For n = 100, i =
// 0 gives 1.0, i = 50 gives 0 and i = 99 gives 0.98. n must not be 0.
double ShadingCurveView::SampleRadius(long i, long n)
{
    const double half = static_cast<double>(n) / 2.0;
    return static_cast<double>(std::labs(i - n / 2)) / half;
}

void ShadingCurveView::_drawCurve(plat::Bitmap& target)
{
    const plat::ViewRect bounds = m_view->Bounds();
    const double w = static_cast<double>(bounds.width);
    const double h = static_cast<double>(bounds.height);
    plat::FillBitmapRect(target, {0, 0, bounds.width, bounds.height}, 255, 255, 255);
    // Without a view there are no values to draw, so the background stays plain white.
    if (m_pViewDevelopment == nullptr)
    {
        return;
    }
    plat::DrawingContext context(target);
    plat::CurrentContextScope current(&context);
    // The view's own coordinates are y-up.
    plat::SetUserSpace(context, 1.0, -1.0, 0.0, h);
    plat::SetLineColour(context, 0, 0, 0);
    plat::Path bounding;
    bounding.MoveTo(0, 0);
    bounding.LineTo(w, 0);
    bounding.LineTo(w, h);
    bounding.LineTo(0, h);
    bounding.LineTo(0, 0);
    plat::StrokePath(context, bounding);

    const double left = 8.0, bottom = 8.0;
    const double W = w - 16.0, H = h - 16.0;
    const double right = left + W, top = bottom + H;
    // The inner frame is open at the top; it has only left, bottom and right sides, inset by 8 on
    // each side.
    plat::Path frame;
    frame.MoveTo(left, top);
    frame.LineTo(left, bottom);
    frame.LineTo(right, bottom);
    frame.LineTo(right, top);
    plat::StrokePath(context, frame);

    // No room for a sample (a view narrower than 17 points or lower than 17) or no working copy: the
    // frames only.
    const long n = W >= 1.0 ? static_cast<long>(std::trunc(W)) : 0;
    const long Hi = H >= 1.0 ? static_cast<long>(std::trunc(H)) : 0;
    XpShadingCorrection shading;
    if (n >= 1 && Hi >= 1 && m_pViewDevelopment->CopyWorkingShading(shading))
    {
        plat::SetLineColour(context, 255, 0, 0);
        const double topI = bottom + static_cast<double>(Hi);
        std::vector<std::pair<double, double>> samples(static_cast<size_t>(n));
        for (long i = 0; i < n; ++i)
        {
            const double g = shading.GetShadingRate(SampleRadius(i, n));
            // The rate is measured downwards from the top of the plot, so a higher rate is drawn
            // lower. With a plot height of 100 and bottom 8, a rate of 0.25 gives t = 25 and y =
            // 108 - 25 = 83.
            const double t = std::trunc(g * static_cast<double>(Hi));
            samples[static_cast<size_t>(i)] = {left + static_cast<double>(i), topI - t};
        }
        plat::Path curve;
        curve.SetLineWidth(0.5);
        curve.MoveTo(samples[0].first, samples[0].second);
        // Each segment ends at sample j + 2 and uses samples j and j + 1 as control points, so
        // neighbouring segments overlap. With n = 5 the segments end at samples 2, 3 and 4. Fewer
        // than three samples give no segment, and the bound j + 2 < n keeps the index inside the
        // vector.
        for (long j = 0; j + 2 < n; ++j)
        {
            const auto& c1 = samples[static_cast<size_t>(j)];
            const auto& c2 = samples[static_cast<size_t>(j + 1)];
            const auto& end = samples[static_cast<size_t>(j + 2)];
            curve.CurveTo(end.first, end.second, c1.first, c1.second, c2.first, c2.second);
        }
        plat::StrokePath(context, curve);
    }

    long radius = 0, strength = 0, peripheral = 0;
    m_pViewDevelopment->GetShadingParam(radius, strength, peripheral);
    const double cx = std::trunc(left + W * 0.5);
    // The factor 0.005 is one half divided by 100, so a radius of 100 puts the lines at the
    // frame's sides. With W = 284 and radius 80, d is 113 and cx is 150, which places the lines at
    // 37 and 263. They are drawn even when the curve is left out.
    const double d = std::trunc(W * static_cast<double>(radius) * 0.005);
    plat::SetLineColour(context, 0, 0, 255);
    plat::Path lines;
    lines.MoveTo(cx - d, top);
    lines.LineTo(cx - d, bottom);
    lines.MoveTo(cx + d, bottom);
    lines.LineTo(cx + d, top);
    plat::StrokePath(context, lines);
}

// --- palette

std::unique_ptr<DevShadingPaletteView> DevShadingPaletteView::Create(plat::NativeView* parent,
                                                                     plat::ViewPoint origin)
{
    std::unique_ptr<DevShadingPaletteView> palette(new DevShadingPaletteView(parent, origin));
    palette->awakeFromNib();
    return palette;
}

DevShadingPaletteView::DevShadingPaletteView(plat::NativeView* parent, plat::ViewPoint origin)
    : DevPaletteView(parent, {origin.x, origin.y, kWidth, kHeight})
{
    m_txtRadius = &Make(HmControlKind::label, {8, 8, 170, 18});
    const SliderRow radius = MakeSliderRow(26, 0, 100);
    m_sliderRadius = radius.slider;
    m_btnMinusRadius = radius.minus;
    m_editRadius = radius.field;
    m_btnPlusRadius = radius.plus;
    m_txtStrength = &Make(HmControlKind::label, {8, 52, 170, 18});
    const SliderRow strength = MakeSliderRow(70, 0, 100);
    m_sliderStrength = strength.slider;
    m_btnMinusStrength = strength.minus;
    m_editStrength = strength.field;
    m_btnPlusStrength = strength.plus;
    m_txtPeripheral = &Make(HmControlKind::label, {8, 96, 170, 18});
    const SliderRow peripheral = MakeSliderRow(114, 0, 100);
    m_sliderPeripheral = peripheral.slider;
    m_btnMinusPeripheral = peripheral.minus;
    m_editPeripheral = peripheral.field;
    m_btnPlusPeripheral = peripheral.plus;
    // The cast is valid because the control was created as a ShadingCurveView in the same
    // expression; m_controls owns it and m_curveView only points to it.
    m_curveView = static_cast<ShadingCurveView*>(&Adopt(ShadingCurveView::Create(view(), kCurveFrame)));
    m_btnReset = &Make(HmControlKind::pushButton, {208, 252, 86, 24}, ResetAction());
}

void DevShadingPaletteView::awakeFromNib()
{
    m_txtRadius->setStringValue(Text("Strings/PaletteFixedString/Radius"));
    m_txtStrength->setStringValue(Text("Strings/PaletteFixedString/Strength"));
    m_txtPeripheral->setStringValue(Text("Strings/PaletteFixedString/Peripheral"));
    m_btnReset->setTitle(Text("Strings/PaletteFixedString/Reset"));
    // The base class selects the view's setter by these tags, so their order must match the rows
    // below: radius, strength, peripheral.
    const long tags[] = {10042, 10043, 10044};
    HmControl* rows[3][4] = {
        {m_editRadius, m_sliderRadius, m_btnMinusRadius, m_btnPlusRadius},
        {m_editStrength, m_sliderStrength, m_btnMinusStrength, m_btnPlusStrength},
        {m_editPeripheral, m_sliderPeripheral, m_btnMinusPeripheral, m_btnPlusPeripheral}};
    for (int i = 0; i < 3; ++i)
    {
        for (HmControl* control : rows[i])
        {
            control->setTag(tags[i]);
        }
    }
    // One tag is enough, because the base reset handles all three shading tags in the same case.
    m_btnReset->setTag(10042);
    m_sliders = {m_sliderRadius, m_sliderStrength, m_sliderPeripheral};
    m_textFieldReads = {m_txtRadius, m_txtStrength, m_txtPeripheral};
    m_textFieldWrites = {m_editRadius, m_editStrength, m_editPeripheral};
    m_plusminus = {m_btnMinusRadius, m_btnMinusStrength, m_btnMinusPeripheral,
                   m_btnPlusRadius,  m_btnPlusStrength,  m_btnPlusPeripheral};
    // The curve is in none of the lists, so _enableControls does not touch it.
    m_otherControls = {m_btnReset};
}

void DevShadingPaletteView::_initialize(void* unused, HfViewDevelopment* view)
{
    DevPaletteView::_initialize(unused, view);
    // The curve needs the view before _updateControls asks for a repaint.
    m_curveView->_initialize(unused, view);
    _updateControls();
}

// Writes the values to sliders and fields. A slider being dragged is skipped by setSliderIntValue,
// while its field is still updated.
void DevShadingPaletteView::Show(long radius, long strength, long peripheral)
{
    setSliderIntValue(*m_sliderRadius, radius);
    m_editRadius->setStringValue(IntText(radius));
    setSliderIntValue(*m_sliderStrength, strength);
    m_editStrength->setStringValue(IntText(strength));
    setSliderIntValue(*m_sliderPeripheral, peripheral);
    m_editPeripheral->setStringValue(IntText(peripheral));
}

void DevShadingPaletteView::_updateControls()
{
    DevPaletteView::_updateControls();
    // While locked, neither the controls nor the curve are refreshed.
    if (m_LockControles)
    {
        return;
    }
    if (m_pViewDevelopment != nullptr)
    {
        long radius = 0, strength = 0, peripheral = 0;
        m_pViewDevelopment->GetShadingParam(radius, strength, peripheral);
        Show(radius, strength, peripheral);
    }
    m_curveView->setNeedsDisplay();
}

void DevShadingPaletteView::receiveReset(HmControl& button)
{
    DevPaletteView::receiveReset(button);
    // Repeats the defaults that the base reset sends for these tags; the two places have to change
    // together, or the controls would show other values than the view holds.
    Show(80, 0, 0);
    m_curveView->setNeedsDisplay();
}

void DevShadingPaletteView::receivePlus(HmControl& button)
{
    DevPaletteView::receivePlus(button);
    m_curveView->setNeedsDisplay();
}

void DevShadingPaletteView::receiveMinus(HmControl& button)
{
    DevPaletteView::receiveMinus(button);
    m_curveView->setNeedsDisplay();
}

void DevShadingPaletteView::receiveSlider(HmControl& slider)
{
    DevPaletteView::receiveSlider(slider);
    // Also reached during a drag, when the base handler returns early, so the curve follows the
    // handle before the value is applied.
    m_curveView->setNeedsDisplay();
}

void DevShadingPaletteView::receiveEditDirect(HmControl& field)
{
    DevPaletteView::receiveEditDirect(field);
    // The base handler refreshes through _updateControls, but not while the controls are locked;
    // this call asks for the repaint in that case too.
    m_curveView->setNeedsDisplay();
}

// Ten steps over 0 to 100 give a step of 10, so from 34 plus goes to 40 and minus to 30.
long DevShadingPaletteView::_numDivide(long)
{
    return 10;
}
