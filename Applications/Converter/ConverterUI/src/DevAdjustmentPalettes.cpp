/*
 * Builds and runs the palettes for exposure, contrast, hue with saturation, and sharpness. Create
 * makes the controls in the constructor and then gives them titles, tags and group lists in
 * awakeFromNib; _initialize must follow, as it hands over the development view whose values the
 * controls show. From then on _updateControls copies values from the view to the controls, while
 * user input travels the other way through _updateDevelopment and _applyDevelopment. Exposure has
 * input handlers of its own because its field shows EV while its slider counts in 1/300 EV.
 */
#include "DevAdjustmentPalettes.h"

#include <algorithm>
#include <cmath>

#include "HfViewDevelopment.h"
#include "plat/Controls.h"

namespace
{

constexpr long kExposureLimit = 600; // 1/300 EV: ±2 EV
constexpr long kExposureStep = 100;  // 1/3 EV

// Controls made by the builders, placed from the palette's top (y-down).
constexpr long kResetWidth = 86;

} // namespace

// --- exposure

std::unique_ptr<DevExposurePaletteView> DevExposurePaletteView::Create(plat::NativeView* parent, plat::ViewPoint origin)
{
    std::unique_ptr<DevExposurePaletteView> palette(new DevExposurePaletteView(parent, origin));
    // Has to come after construction, since it dereferences the control pointers that the
    // constructor fills in.
    palette->awakeFromNib();
    return palette;
}

DevExposurePaletteView::DevExposurePaletteView(plat::NativeView* parent, plat::ViewPoint origin)
    : DevPaletteView(parent, {origin.x, origin.y, kWidth, kHeight})
{
    // The slider works in 1/300 EV, the unit of GetExposure, so its range is -600 to 600 and no
    // scaling is needed between slider and view.
    const SliderRow row = MakeSliderRow(8, -kExposureLimit, kExposureLimit);
    m_sliderExposure = row.slider;
    m_btnMinusExposure = row.minus;
    m_editExposure = row.field;
    m_btnPlusExposure = row.plus;
    m_btnReset = &Make(HmControlKind::pushButton, {208, 36, kResetWidth, 24}, ResetAction());
}

void DevExposurePaletteView::awakeFromNib()
{
    m_btnReset->setTitle(Text("Strings/PaletteFixedString/Reset"));
    for (HmControl* control : {m_editExposure, m_sliderExposure, m_btnMinusExposure, m_btnPlusExposure, m_btnReset})
    {
        // One tag for the whole row. receiveEditDirect looks the slider up by the tag of the
        // edited field, so a field with a different tag would find no slider and its input would
        // be dropped.
        control->setTag(10011);
    }
    m_sliders = {m_sliderExposure};
    m_textFieldWrites = {m_editExposure};
    m_plusminus = {m_btnMinusExposure, m_btnPlusExposure};
    m_otherControls = {m_btnReset};
}

std::string DevExposurePaletteView::ExposureText(long value)
{
    // Two decimals lose part of a third: 100 units are 0.3333 EV and show as 0.33, 200 units show
    // as 0.67. FieldUnits reads these back as 99 and 201, which is why the step buttons pass the
    // result through SnapToThird.
    return SignedDecimal(static_cast<double>(value) * (1.0 / 300.0), 2) + "EV";
}

void DevExposurePaletteView::_initialize(void* unused, HfViewDevelopment* view)
{
    DevPaletteView::_initialize(unused, view);
    m_sliderExposure->setMaxValue(kExposureLimit);
    m_sliderExposure->setMinValue(-kExposureLimit);
    _updateControls();
}

void DevExposurePaletteView::_updateControls()
{
    DevPaletteView::_updateControls();
    // While the controls are locked or no view is attached, slider and field keep what they show.
    // The base refresh above has run by then in either case.
    if (m_LockControles || m_pViewDevelopment == nullptr)
    {
        return;
    }
    const long value = m_pViewDevelopment->GetExposure();
    m_sliderExposure->setIntValue(value);
    m_editExposure->setStringValue(ExposureText(value));
}

long DevExposurePaletteView::FieldUnits() const
{
    // The typed EV as the field's 32-bit float, kept far inside that type before converting: a typed
    // 1e40 or "inf" must not reach an integer out of its range. Text that is no finite number reads as 0.
    const double typed = std::clamp(m_editExposure->floatValue(), -1e6, 1e6);
    // The clamp bounds the product at 300 million, which fits even a 32-bit long. Going through
    // float and then cutting toward zero makes 0.33 come out as 99 and 0.67 as 201.
    const double units = static_cast<double>(static_cast<float>(typed)) * 300.0;
    return static_cast<long>(std::trunc(units));
}

void DevExposurePaletteView::receiveEditDirect(HmControl& field)
{
    HmControl* slider = _findSlider(nullptr, field.tag());
    if (slider == nullptr)
    {
        return;
    }
    const long hi = static_cast<long>(std::trunc(slider->maxValue()));
    const long lo = static_cast<long>(std::trunc(slider->minValue()));
    // std::clamp requires its lower bound not to exceed the upper one; taking the smaller of lo
    // and hi keeps that true even if the slider's limits are crossed. Typing 5 gives 1500 units,
    // which becomes 600 with the normal range.
    slider->setIntValue(std::clamp(FieldUnits(), std::min(lo, hi), hi));
    _updateDevelopment(*slider);
    _applyDevelopment(*slider);
    // Rewrites the field from the view's value, so the typed text is replaced by its two-decimal
    // form, and an entry beyond the range by the limit that was applied.
    _updateControls();
}

void DevExposurePaletteView::Step(long target)
{
    // The slider is set first because _updateDevelopment and _applyDevelopment are handed the
    // slider, not the target. The text is then written from target directly, without a full
    // refresh.
    m_sliderExposure->setIntValue(target);
    _updateDevelopment(*m_sliderExposure);
    _applyDevelopment(*m_sliderExposure);
    m_editExposure->setStringValue(ExposureText(target));
}

namespace
{

// One unit off a multiple of 100 (a third of an EV shown rounded) counts as that multiple.
long SnapToThird(long cur)
{
    // The remainder is taken from the absolute value, so both signs work alike: 99 and 101 become
    // 100, -99 and -101 become -100. A value such as 150 or 98 is returned unchanged, since it was
    // not produced by rounding a third.
    const long r = std::labs(cur) % kExposureStep;
    if (r == 1)
    {
        return cur > 0 ? cur - 1 : cur + 1;
    }
    if (r == kExposureStep - 1)
    {
        return cur > 0 ? cur + 1 : cur - 1;
    }
    return cur;
}

} // namespace

void DevExposurePaletteView::receiveMinus(HmControl&)
{
    const long cur = SnapToThird(FieldUnits());
    // Integer division cuts toward zero before the step is taken. A field of 0.33 reads as 99,
    // snaps to 100 and steps to 0; 150 also goes to 0, while -150 goes to -200. At -600 the result
    // would be -700 and is held at -600.
    Step(std::max(cur / kExposureStep * kExposureStep - kExposureStep, -kExposureLimit));
}

void DevExposurePaletteView::receivePlus(HmControl&)
{
    const long cur = SnapToThird(FieldUnits());
    // Mirror of receiveMinus: 0.67 reads as 201, snaps to 200 and steps to 300, while -150 is cut
    // to -100 and steps to 0. At 600 the result stays 600.
    Step(std::min(cur / kExposureStep * kExposureStep + kExposureStep, kExposureLimit));
}

void DevExposurePaletteView::receiveSlider(HmControl&)
{
    // A drag changes the development with every event but applies it only on release, so a whole
    // drag is one applied change. The release itself does not update again; it applies what the
    // last drag event set.
    switch (plat::CurrentGesture())
    {
    case plat::GestureState::released:
        _applyDevelopment(*m_sliderExposure);
        break;
    case plat::GestureState::key:
        // A key step is a whole gesture: its change is applied at once, so that the next one is a step
        // of its own.
        _updateDevelopment(*m_sliderExposure);
        _applyDevelopment(*m_sliderExposure);
        break;
    default:
        _updateDevelopment(*m_sliderExposure);
        break;
    }
}

// --- contrast

std::unique_ptr<DevContrastPaletteView> DevContrastPaletteView::Create(plat::NativeView* parent, plat::ViewPoint origin)
{
    std::unique_ptr<DevContrastPaletteView> palette(new DevContrastPaletteView(parent, origin));
    palette->awakeFromNib();
    return palette;
}

DevContrastPaletteView::DevContrastPaletteView(plat::NativeView* parent, plat::ViewPoint origin)
    : DevPaletteView(parent, {origin.x, origin.y, kWidth, kHeight})
{
    // Contrast is a whole number from -100 to 100 that the field shows as it is, so this palette
    // needs no conversion between field text and slider units.
    const SliderRow row = MakeSliderRow(8, -100, 100);
    m_sliderContrast = row.slider;
    m_btnMinusContrast = row.minus;
    m_editContrast = row.field;
    m_btnPlusContrast = row.plus;
    m_btnReset = &Make(HmControlKind::pushButton, {208, 36, kResetWidth, 24}, ResetAction());
}

void DevContrastPaletteView::awakeFromNib()
{
    m_btnReset->setTitle(Text("Strings/PaletteFixedString/Reset"));
    for (HmControl* control : {m_editContrast, m_sliderContrast, m_btnMinusContrast, m_btnPlusContrast, m_btnReset})
    {
        // The Reset button carries the tag of its row as well, which is all that identifies the
        // row in the control passed to the reset action.
        control->setTag(10010);
    }
    m_sliders = {m_sliderContrast};
    m_textFieldWrites = {m_editContrast};
    m_plusminus = {m_btnMinusContrast, m_btnPlusContrast};
    m_otherControls = {m_btnReset};
}

void DevContrastPaletteView::_initialize(void* unused, HfViewDevelopment* view)
{
    DevPaletteView::_initialize(unused, view);
    _updateControls();
}

void DevContrastPaletteView::_updateControls()
{
    DevPaletteView::_updateControls();
    if (m_LockControles || m_pViewDevelopment == nullptr)
    {
        return;
    }
    const long value = m_pViewDevelopment->GetContrast();
    // Slider and field are written from the same value read once, so they cannot disagree after a
    // refresh.
    setSliderIntValue(*m_sliderContrast, value);
    m_editContrast->setStringValue(IntText(value));
}

// --- colour

std::unique_ptr<DevColorPaletteView> DevColorPaletteView::Create(plat::NativeView* parent, plat::ViewPoint origin)
{
    std::unique_ptr<DevColorPaletteView> palette(new DevColorPaletteView(parent, origin));
    palette->awakeFromNib();
    return palette;
}

DevColorPaletteView::DevColorPaletteView(plat::NativeView* parent, plat::ViewPoint origin)
    : DevPaletteView(parent, {origin.x, origin.y, kWidth, kHeight})
{
    // Two stacked groups, each a label with its Reset button and a slider row below: hue starts at
    // 6 and its row at 28, saturation at 54 and its row at 76.
    m_txtColor = &Make(HmControlKind::label, {8, 6, 190, 20});
    m_btnResetColor = &Make(HmControlKind::pushButton, {208, 4, kResetWidth, 22}, ResetAction());
    const SliderRow hue = MakeSliderRow(28, -100, 100);
    m_txtSaturation = &Make(HmControlKind::label, {8, 54, 190, 20});
    m_btnResetSaturation = &Make(HmControlKind::pushButton, {208, 52, kResetWidth, 22}, ResetAction());
    const SliderRow saturation = MakeSliderRow(76, -100, 100);
    m_sliderHue = hue.slider;
    m_btnMinusHue = hue.minus;
    m_editHue = hue.field;
    m_btnPlusHue = hue.plus;
    m_sliderSaturation = saturation.slider;
    m_btnMinusSaturation = saturation.minus;
    m_editSaturation = saturation.field;
    m_btnPlusSaturation = saturation.plus;
}

void DevColorPaletteView::awakeFromNib()
{
    m_btnResetColor->setTitle(Text("Strings/PaletteFixedString/Reset"));
    m_btnResetSaturation->setTitle(Text("Strings/PaletteFixedString/Reset"));
    m_txtColor->setStringValue(Text("Strings/PaletteFixedString/Hue"));
    m_txtSaturation->setStringValue(Text("Strings/PaletteFixedString/Saturation"));
    // Hue and saturation share one palette but have separate tags, so each Reset button, field and
    // step button belongs to its own slider only. A new control for either group has to get that
    // group's tag and go into the matching list below.
    for (HmControl* control : {m_editHue, m_sliderHue, m_btnMinusHue, m_btnPlusHue, m_btnResetColor})
    {
        control->setTag(10018);
    }
    for (HmControl* control :
         {m_editSaturation, m_sliderSaturation, m_btnMinusSaturation, m_btnPlusSaturation, m_btnResetSaturation})
    {
        control->setTag(10009);
    }
    m_sliders = {m_sliderHue, m_sliderSaturation};
    m_textFieldWrites = {m_editHue, m_editSaturation};
    m_plusminus = {m_btnMinusHue, m_btnMinusSaturation, m_btnPlusHue, m_btnPlusSaturation};
    m_otherControls = {m_btnResetColor, m_btnResetSaturation};
    m_textFieldReads = {m_txtColor, m_txtSaturation};
}

void DevColorPaletteView::_initialize(void* unused, HfViewDevelopment* view)
{
    DevPaletteView::_initialize(unused, view);
    _updateControls();
}

void DevColorPaletteView::_updateControls()
{
    DevPaletteView::_updateControls();
    // With the lock set or the view missing, neither row is touched, so hue and saturation are
    // refreshed together or not at all.
    if (m_LockControles || m_pViewDevelopment == nullptr)
    {
        return;
    }
    const long hue = m_pViewDevelopment->GetHue();
    setSliderIntValue(*m_sliderHue, hue);
    m_editHue->setStringValue(IntText(hue));
    const long saturation = m_pViewDevelopment->GetSaturation();
    setSliderIntValue(*m_sliderSaturation, saturation);
    m_editSaturation->setStringValue(IntText(saturation));
}

// --- sharpness

std::unique_ptr<DevSharpnessPaletteView> DevSharpnessPaletteView::Create(plat::NativeView* parent,
                                                                         plat::ViewPoint origin)
{
    std::unique_ptr<DevSharpnessPaletteView> palette(new DevSharpnessPaletteView(parent, origin));
    palette->awakeFromNib();
    return palette;
}

DevSharpnessPaletteView::DevSharpnessPaletteView(plat::NativeView* parent, plat::ViewPoint origin)
    : DevPaletteView(parent, {origin.x, origin.y, kWidth, kHeight})
{
    // The box first, so that the rows inside it lie above it.
    m_boxAdditional = &Make(HmControlKind::box, {2, 58, 298, 152});
    m_txtGain = &Make(HmControlKind::label, {8, 6, 190, 20});
    m_btnReset = &Make(HmControlKind::pushButton, {208, 4, kResetWidth, 22}, ResetAction());
    // The amount runs to 500, while the three additional settings stop at 100. Those rows start at
    // 96, 138 and 180, inside the box that spans 58 to 210.
    const SliderRow gain = MakeSliderRow(28, 0, 500);
    m_txtOvershoot = &Make(HmControlKind::label, {8, 78, 190, 18});
    const SliderRow overshoot = MakeSliderRow(96, 0, 100);
    m_txtUndershoot = &Make(HmControlKind::label, {8, 120, 190, 18});
    const SliderRow undershoot = MakeSliderRow(138, 0, 100);
    m_txtThreshold = &Make(HmControlKind::label, {8, 162, 190, 18});
    const SliderRow threshold = MakeSliderRow(180, 0, 100);
    m_sliderApconGain = gain.slider;
    m_btnMinusGain = gain.minus;
    m_editApconGain = gain.field;
    m_btnPlusGain = gain.plus;
    m_sliderApconOvershoot = overshoot.slider;
    m_btnMinusOvershoot = overshoot.minus;
    m_editApconOvershoot = overshoot.field;
    m_btnPlusOvershoot = overshoot.plus;
    m_sliderApconUndershoot = undershoot.slider;
    m_btnMinusUndershoot = undershoot.minus;
    m_editApconUndershoot = undershoot.field;
    m_btnPlusUndesshoot = undershoot.plus;
    m_sliderApconThreshold = threshold.slider;
    m_btnMinusThreshold = threshold.minus;
    m_editApconThreshold = threshold.field;
    m_btnPlusThreshold = threshold.plus;
}

void DevSharpnessPaletteView::awakeFromNib()
{
    m_boxAdditional->setTitle(Text("Strings/PaletteFixedString/AdditionalAdjustment"));
    m_btnReset->setTitle(Text("Strings/PaletteFixedString/Reset"));
    m_txtGain->setStringValue(Text("Strings/PaletteFixedString/Amount"));
    m_txtOvershoot->setStringValue(Text("Strings/PaletteFixedString/Overshoot"));
    m_txtThreshold->setStringValue(Text("Strings/PaletteFixedString/Threshold"));
    m_txtUndershoot->setStringValue(Text("Strings/PaletteFixedString/Undershoot"));
    // Reset is tagged with the amount only. The overshoot, undershoot and threshold rows each have
    // a tag of their own but no Reset button.
    for (HmControl* control : {m_editApconGain, m_sliderApconGain, m_btnMinusGain, m_btnPlusGain, m_btnReset})
    {
        control->setTag(10012);
    }
    for (HmControl* control : {m_editApconOvershoot, m_sliderApconOvershoot, m_btnMinusOvershoot, m_btnPlusOvershoot})
    {
        control->setTag(10013);
    }
    for (HmControl* control :
         {m_editApconUndershoot, m_sliderApconUndershoot, m_btnMinusUndershoot, m_btnPlusUndesshoot})
    {
        control->setTag(10014);
    }
    for (HmControl* control : {m_editApconThreshold, m_sliderApconThreshold, m_btnMinusThreshold, m_btnPlusThreshold})
    {
        control->setTag(10015);
    }
    // Threshold comes before undershoot in these lists although it lies below it on screen.
    // Sliders, fields and labels follow the same order, so equal positions mean the same setting.
    m_sliders = {m_sliderApconGain, m_sliderApconOvershoot, m_sliderApconThreshold, m_sliderApconUndershoot};
    m_textFieldWrites = {m_editApconGain, m_editApconOvershoot, m_editApconThreshold, m_editApconUndershoot};
    m_plusminus = {m_btnMinusGain,  m_btnMinusOvershoot, m_btnMinusThreshold, m_btnMinusUndershoot,
                   m_btnPlusGain,   m_btnPlusOvershoot,  m_btnPlusThreshold,  m_btnPlusUndesshoot};
    m_otherControls = {m_btnReset};
    m_textFieldReads = {m_txtGain, m_txtOvershoot, m_txtThreshold, m_txtUndershoot};
}

void DevSharpnessPaletteView::_initialize(void* unused, HfViewDevelopment* view)
{
    DevPaletteView::_initialize(unused, view);
    _updateControls();
}

void DevSharpnessPaletteView::_updateControls()
{
    DevPaletteView::_updateControls();
    if (m_LockControles || m_pViewDevelopment == nullptr)
    {
        return;
    }
    // The reference is taken only after the null test above, so the reads that follow need no test
    // of their own.
    HfViewDevelopment& view = *m_pViewDevelopment;
    const long gain = view.GetSharpness();
    setSliderIntValue(*m_sliderApconGain, gain);
    m_editApconGain->setStringValue(IntText(gain));
    const long overshoot = view.GetOvershoot();
    m_sliderApconOvershoot->setIntValue(overshoot);
    m_editApconOvershoot->setStringValue(IntText(overshoot));
    const long undershoot = view.GetUndershoot();
    m_sliderApconUndershoot->setIntValue(undershoot);
    m_editApconUndershoot->setStringValue(IntText(undershoot));
    const long threshold = view.GetThreshold();
    m_sliderApconThreshold->setIntValue(threshold);
    m_editApconThreshold->setStringValue(IntText(threshold));
}
