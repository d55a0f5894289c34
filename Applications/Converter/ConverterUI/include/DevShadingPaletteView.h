#pragma once

// The shading (peripheral illumination) palette: radius, strength and peripheral, and a preview of the
// correction over the distance from the picture's centre.

#include <memory>

#include "DevPaletteView.h"
#include "plat/NativeView.h"

namespace plat
{
class Bitmap;
}

// The correction curve, in y-up coordinates: the rate at each distance in red over a frame, and blue
// lines where the corrected region begins.
class ShadingCurveView final : public HmControl, private plat::ViewClient
{
public:
    static std::unique_ptr<ShadingCurveView> Create(plat::NativeView& parent, const plat::ViewRect& frame);
    ~ShadingCurveView() override;

    // The first argument is not used.
    void _initialize(void*, HfViewDevelopment* view) { m_pViewDevelopment = view; }
    // Taken and ignored: the preview looks the same in a disabled palette.
    void setEnabled(bool) override {}
    void setNeedsDisplay();
    void drawRect() { _drawCurve(); }
    // Paints the whole view into its backing bitmap.
    void _drawCurve();
    // The same into a bitmap of the view's size.
    void _drawCurve(plat::Bitmap& target);
    // The distance from the centre (1 = the half width) of sample i of n.
    static double SampleRadius(long i, long n);

    HfViewDevelopment* m_pViewDevelopment = nullptr;

private:
    explicit ShadingCurveView(std::unique_ptr<plat::NativeView> view);
    bool OnMouse(const plat::MouseEvent&) override { return false; }
    bool OnKey(const plat::KeyEvent&) override { return false; }
    bool OnView(plat::ViewEvent) override { return false; }
    bool OnPaint(const plat::ViewRect&) override;
};

class DevShadingPaletteView final : public DevPaletteView
{
public:
    static std::unique_ptr<DevShadingPaletteView> Create(plat::NativeView* parent, plat::ViewPoint origin);
    static constexpr long kWidth = 302;
    static constexpr long kHeight = 282;
    static constexpr plat::ViewRect kCurveFrame{8, 144, 286, 100};

    void _initialize(void* unused, HfViewDevelopment* view) override;
    void _updateControls() override;
    void receiveReset(HmControl& button) override;
    void receivePlus(HmControl& button) override;
    void receiveMinus(HmControl& button) override;
    void receiveSlider(HmControl& slider) override;
    void receiveEditDirect(HmControl& field) override;
    long _numDivide(long tag) override;

    HmControl* m_editRadius;
    HmControl* m_editStrength;
    HmControl* m_editPeripheral;
    HmControl* m_sliderRadius;
    HmControl* m_sliderStrength;
    HmControl* m_sliderPeripheral;
    ShadingCurveView* m_curveView;
    HmControl* m_btnMinusRadius;
    HmControl* m_btnMinusStrength;
    HmControl* m_btnMinusPeripheral;
    HmControl* m_btnPlusRadius;
    HmControl* m_btnPlusStrength;
    HmControl* m_btnPlusPeripheral;
    HmControl* m_txtRadius;
    HmControl* m_txtStrength;
    HmControl* m_txtPeripheral;
    HmControl* m_btnReset;

private:
    DevShadingPaletteView(plat::NativeView* parent, plat::ViewPoint origin);
    void awakeFromNib();
    void Show(long radius, long strength, long peripheral);
};
