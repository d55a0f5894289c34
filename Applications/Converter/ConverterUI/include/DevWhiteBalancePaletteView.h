#pragma once

// The white-balance palette: the four white-balance modes as radios, the preset pop-up with its fine
// adjustment, the colour temperature, the grey pick-up buttons and the colour rendering; and the colour
// bars that show the scales' directions.

#include <memory>

#include "DevPaletteView.h"

class ColorBarView final : public HmControl, private plat::ViewClient
{
public:
    static std::unique_ptr<ColorBarView> Create(plat::NativeView& parent, const plat::ViewRect& frame);
    ~ColorBarView() override;

    // Neither asks for a redraw.
    void _setColor1(float red, float green, float blue);
    void _setColor2(float red, float green, float blue);
    // The bar looks the same in a disabled palette.
    void setEnabled(bool) override {}
    // Paints the bar into the view's backing bitmap.
    void drawRect();

    float r1 = 0, g1 = 0, b1 = 0;
    float r2 = 0, g2 = 0, b2 = 0;

private:
    explicit ColorBarView(std::unique_ptr<plat::NativeView> view);
    bool OnMouse(const plat::MouseEvent&) override { return false; }
    bool OnKey(const plat::KeyEvent&) override { return false; }
    bool OnView(plat::ViewEvent) override { return false; }
    bool OnPaint(const plat::ViewRect&) override;
};

class DevWhiteBalancePaletteView final : public DevPaletteView
{
public:
    static std::unique_ptr<DevWhiteBalancePaletteView> Create(plat::NativeView* parent, plat::ViewPoint origin);
    static constexpr long kWidth = 302;
    static constexpr long kHeight = 300;
    // The pop-up's presets, in menu order.
    static constexpr long kPresets[10] = {13, 4, 5, 6, 8, 9, 7, 10, 11, 12};

    void _initialize(void* unused, HfViewDevelopment* view) override;
    void _updateControls() override;
    long _getCurrentWhiteBalanceMode();
    void receiveRadioCheck(HmControl& radio);
    void receivePopup(HmControl& popUp);
    void receiveSlider(HmControl& slider) override;
    void receiveMinus(HmControl& button) override;
    void receivePlus(HmControl& button) override;
    void receiveWbGrayPoint(HmControl& button);
    void receiveWbGrayArea(HmControl& button);
    bool isFlipped() const { return false; }

    HmControl* m_buttonGrayArea;
    HmControl* m_buttonGrayPoint;
    ColorBarView* m_colorBarRendering;
    ColorBarView* m_colorBarTemp;
    HmControl* m_editAdjustTemp;
    HmControl* m_editColorRendering;
    HmControl* m_editColorTemp;
    HmControl* m_popupWbPreset;
    HmControl* m_radioAsShot;
    HmControl* m_radioColorTemp;
    HmControl* m_radioGrayPoint;
    HmControl* m_radioPreset;
    HmControl* m_sliderAdjustTemp;
    HmControl* m_sliderColorRendering;
    HmControl* m_sliderColorTemp;
    HmControl* m_btnMinusAdjustTemp;
    HmControl* m_btnMinusColorRendering;
    HmControl* m_btnMinusColorTemp;
    HmControl* m_btnPlusAdjustTemp;
    HmControl* m_btnPlusColorRendering;
    HmControl* m_btnPlusColorTemp;
    HmControl* m_boxWhiteBalance;
    HmControl* m_boxColorRendering;
    HmControl* m_btnReset;

private:
    DevWhiteBalancePaletteView(plat::NativeView* parent, plat::ViewPoint origin);
    void awakeFromNib();
    void Step(HmControl& button, bool up);
    void PickUp(bool area);
};
