/*
 * Turns slider, number-field and button actions into edits of the current picture through the
 * development view. A palette comes from Create; the base's view pointer starts null, so
 * _initialize must supply the view before the controls have a picture to act on. Three of the
 * palettes inherit the base's control actions, which tell parameters apart by tag, while the
 * exposure palette overrides four of them. The HmControl pointers refer to controls the base owns,
 * so they are valid only as long as the palette lives.
 */
#pragma once

// The exposure, contrast, colour (hue and saturation) and sharpness palettes. The builders make the
// outlets; awakeFromNib gives them their tags, texts and the base's lists.

#include <memory>

#include "DevPaletteView.h"

class DevExposurePaletteView final : public DevPaletteView
{
public:
    static std::unique_ptr<DevExposurePaletteView> Create(plat::NativeView* parent, plat::ViewPoint origin);
    static constexpr long kWidth = 302;
    static constexpr long kHeight = 64;

    void _initialize(void* unused, HfViewDevelopment* view) override;
    void _updateControls() override;
    // The field shows EV while the slider's range is in 1/300 EV, so field and slider edits have
    // to pass between two scales; reset stays with the base's receiveReset.
    void receiveEditDirect(HmControl& field) override;
    void receiveMinus(HmControl& button) override;
    void receivePlus(HmControl& button) override;
    void receiveSlider(HmControl& slider) override;

    // "%+.2fEV" of 1/300 EV units, with the user's decimal separator.
    static std::string ExposureText(long value);

    // Two decimals are coarser than 1/300 EV: 100 units show as "+0.33EV", and 0.33 EV read back
    // through FieldUnits gives 99 units.
    HmControl* m_editExposure;
    HmControl* m_sliderExposure;
    HmControl* m_btnMinusExposure;
    HmControl* m_btnPlusExposure;
    HmControl* m_btnReset;

private:
    DevExposurePaletteView(plat::NativeView* parent, plat::ViewPoint origin);
    // Must run once the controls exist and before any lookup by tag, since the tags are assigned
    // here.
    void awakeFromNib();
    // The field's value in 1/300 EV, truncated toward zero, within the slider's range.
    long FieldUnits() const;
    void Step(long target);
};

// Declares no control action of its own, so the tag shared by the row decides which parameter an
// edit changes.
class DevContrastPaletteView final : public DevPaletteView
{
public:
    static std::unique_ptr<DevContrastPaletteView> Create(plat::NativeView* parent, plat::ViewPoint origin);
    static constexpr long kWidth = 302;
    static constexpr long kHeight = 64;

    void _initialize(void* unused, HfViewDevelopment* view) override;
    void _updateControls() override;

    HmControl* m_editContrast;
    HmControl* m_sliderContrast;
    HmControl* m_btnMinusContrast;
    HmControl* m_btnPlusContrast;
    HmControl* m_btnReset;

private:
    DevContrastPaletteView(plat::NativeView* parent, plat::ViewPoint origin);
    void awakeFromNib();
};

// Hue and saturation need different tags, because _findSlider and _findTextField look controls up
// by tag alone.
class DevColorPaletteView final : public DevPaletteView
{
public:
    static std::unique_ptr<DevColorPaletteView> Create(plat::NativeView* parent, plat::ViewPoint origin);
    static constexpr long kWidth = 302;
    static constexpr long kHeight = 100;

    void _initialize(void* unused, HfViewDevelopment* view) override;
    void _updateControls() override;

    HmControl* m_editHue;
    HmControl* m_editSaturation;
    HmControl* m_sliderHue;
    HmControl* m_sliderSaturation;
    HmControl* m_btnMinusHue;
    HmControl* m_btnMinusSaturation;
    HmControl* m_btnPlusHue;
    HmControl* m_btnPlusSaturation;
    HmControl* m_txtColor;
    HmControl* m_txtSaturation;
    HmControl* m_btnResetColor;
    HmControl* m_btnResetSaturation;

private:
    DevColorPaletteView(plat::NativeView* parent, plat::ViewPoint origin);
    void awakeFromNib();
};

class DevSharpnessPaletteView final : public DevPaletteView
{
public:
    static std::unique_ptr<DevSharpnessPaletteView> Create(plat::NativeView* parent, plat::ViewPoint origin);
    static constexpr long kWidth = 302;
    static constexpr long kHeight = 214;

    void _initialize(void* unused, HfViewDevelopment* view) override;
    void _updateControls() override;

    HmControl* m_editApconGain;
    HmControl* m_editApconOvershoot;
    HmControl* m_editApconThreshold;
    HmControl* m_editApconUndershoot;
    HmControl* m_sliderApconGain;
    HmControl* m_sliderApconOvershoot;
    HmControl* m_sliderApconThreshold;
    HmControl* m_sliderApconUndershoot;
    HmControl* m_btnMinusGain;
    HmControl* m_btnMinusOvershoot;
    HmControl* m_btnMinusThreshold;
    HmControl* m_btnMinusUndershoot;
    HmControl* m_btnPlusGain;
    HmControl* m_btnPlusOvershoot;
    HmControl* m_btnPlusThreshold;
    HmControl* m_btnPlusUndesshoot;
    HmControl* m_txtGain;
    HmControl* m_txtOvershoot;
    HmControl* m_txtThreshold;
    HmControl* m_txtUndershoot;
    HmControl* m_boxAdditional;
    // The single reset button for four parameters, where the colour palette has one for each of
    // its two.
    HmControl* m_btnReset;

private:
    DevSharpnessPaletteView(plat::NativeView* parent, plat::ViewPoint origin);
    void awakeFromNib();
};
