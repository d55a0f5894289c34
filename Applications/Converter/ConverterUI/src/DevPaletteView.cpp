/*
 * Holds the common machinery of the development palettes: it builds and owns their controls and
 * turns user actions into calls on the development view. A tag ties the slider, number field and
 * step buttons of one parameter together, so a handler finds the partner controls by tag instead
 * of by member. Sliders, fields and step buttons all end in _updateDevelopment, which picks the
 * view's setter by tag, and _applyDevelopment, which has the view apply the result. A palette
 * built on it has to tag its controls, fill the control lists and pass the view to _initialize
 * before those actions have an effect.
 */
#include "DevPaletteView.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "DevNoiseReductionPalettes.h"
#include "HfApplication.h"
#include "HfDocument.h"
#include "HfVersion.h"
#include "HfViewDevelopment.h"
#include "HmApplicationInterfaces.h"
#include "plat/Controls.h"
#include "plat/Bitmap.h"
#include "plat/DialogControls.h"

namespace
{

void (*g_traceSink)(const std::string& line) = nullptr;

// One remembered document and edited version for every palette (main thread).
std::string g_rememberedName;
long g_rememberedVersion = -1;

} // namespace

DevPaletteView::DevPaletteView(plat::NativeView* parent, const plat::ViewRect& frame)
    : m_view(plat::NativeView::Create(parent, this, frame))
{
}

DevPaletteView::~DevPaletteView()
{
    // The controls' widgets die with the palette's view; their handles first.
    m_sliders.clear();
    // These lists hold plain pointers into m_controls, so they are emptied before the controls
    // they point to are destroyed.
    m_textFieldReads.clear();
    m_textFieldWrites.clear();
    m_plusminus.clear();
    m_otherControls.clear();
    m_controls.clear();
    // The view was created with this object as its client; detaching it here keeps it from calling
    // back while the remaining members are destroyed.
    m_view->SetClient(nullptr);
}

void DevPaletteView::SetTraceSink(void (*sink)(const std::string& line))
{
    g_traceSink = sink;
}

void DevPaletteView::Trace(const std::string& line)
{
    if (g_traceSink != nullptr)
    {
        g_traceSink(line);
    }
}

std::string DevPaletteView::IntText(long value)
{
    return std::to_string(value);
}

std::string DevPaletteView::Text(const char* key)
{
    const XpStringT<char> text = HfFindString(key);
    // A null buffer becomes an empty string, because building a std::string from a null pointer is
    // undefined.
    return text.GetBuffer() != nullptr ? text.GetBuffer() : "";
}

std::string DevPaletteView::Text(const char* group, const char* key)
{
    const XpStringT<char> text = HfFindString(group, key);
    return text.GetBuffer() != nullptr ? text.GetBuffer() : "";
}

// Formats a number with an explicit sign and the platform's decimal separator. With one decimal,
// 1.5 gives "+1.5", or "+1,5" where the separator is a comma, and zero gives "+0.0". A value too
// long for the buffer gives "+0".
std::string DevPaletteView::SignedDecimal(double value, int decimals)
{
    // Not printf: the process's C locale may already use another separator.
    char digits[64];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, decimals);
    std::string text = error == std::errc() ? std::string(digits, end) : std::string("0");
    if (text.front() != '-')
    {
        text.insert(text.begin(), '+');
    }
    std::replace(text.begin(), text.end(), '.', plat::DecimalSeparator());
    return text;
}

// Builds slider, minus, field and plus from left to right at height y. The controls come back
// untagged and in none of the lists; until the caller tags and lists them, the step buttons and
// the field find no slider and do nothing.
DevPaletteView::SliderRow DevPaletteView::MakeSliderRow(long y, double min, double max)
{
    SliderRow row{};
    row.slider = &Make(HmControlKind::slider, {8, y, 170, 22});
    row.slider->setMinValue(min);
    row.slider->setMaxValue(max);
    row.minus = &Make(HmControlKind::pushButton, {182, y, 24, 22}, MinusAction());
    row.minus->setTitle("-");
    row.field = &Make(HmControlKind::numberField, {208, y, 60, 22});
    row.plus = &Make(HmControlKind::pushButton, {270, y, 24, 22}, PlusAction());
    row.plus->setTitle("+");
    return row;
}

void DevPaletteView::TagRow(const SliderRow& row, long tag)
{
    for (HmControl* control : {row.slider, row.minus, row.field, row.plus})
    {
        control->setTag(tag);
    }
}

// Creates a control on the palette's view and hands it to m_controls. Without an explicit action,
// a slider gets receiveSlider and a number field receiveEditDirect; other kinds stay without one.
// The actions capture this, which works because the palette owns the controls.
HmControl& DevPaletteView::Make(HmControlKind kind, const plat::ViewRect& frame, HmControl::Action action)
{
    std::unique_ptr<HmControl> control = HmControl::Create(kind, *m_view, frame);
    if (!action && kind == HmControlKind::slider)
    {
        action = [this](HmControl& sender) { receiveSlider(sender); };
    }
    if (!action && kind == HmControlKind::numberField)
    {
        action = [this](HmControl& sender) { receiveEditDirect(sender); };
    }
    control->setAction(std::move(action));
    return Adopt(std::move(control));
}

HmControl& DevPaletteView::Adopt(std::unique_ptr<HmControl> control)
{
    m_controls.push_back(std::move(control));
    // The reference stays good when the vector grows, since only the unique_ptr moves and not the
    // control.
    return *m_controls.back();
}

bool DevPaletteView::OnPaint(const plat::ViewRect&)
{
    plat::Bitmap* backing = m_view->Backing();
    if (backing == nullptr)
    {
        return false;
    }
    const plat::ViewRect bounds = m_view->Bounds();
    plat::FillBitmapRect(*backing, {0, 0, bounds.width, bounds.height}, 236, 236, 236);
    return true;
}

std::vector<HmControl*> DevPaletteView::controls() const
{
    std::vector<HmControl*> all;
    for (const std::unique_ptr<HmControl>& control : m_controls)
    {
        all.push_back(control.get());
    }
    return all;
}

HmControl::Action DevPaletteView::MinusAction()
{
    return [this](HmControl& sender) { receiveMinus(sender); };
}

HmControl::Action DevPaletteView::PlusAction()
{
    return [this](HmControl& sender) { receivePlus(sender); };
}

HmControl::Action DevPaletteView::ResetAction()
{
    return [this](HmControl& sender) { receiveReset(sender); };
}

void DevPaletteView::_initialize(void*, HfViewDevelopment* view)
{
    m_pViewDevelopment = view;
    m_LockControles = false;
}

void DevPaletteView::_updateControls() {}

// The captions in m_textFieldReads are left out, so they look the same in a disabled palette.
void DevPaletteView::_enableControls(bool enable)
{
    for (const auto* list : {&m_sliders, &m_textFieldWrites, &m_plusminus, &m_otherControls})
    {
        for (HmControl* control : *list)
        {
            control->setEnabled(enable);
        }
    }
}

// Switches one parameter's controls only. m_otherControls is not searched, so a reset button keeps
// its state even when it carries the same tag.
void DevPaletteView::_enableControls(bool enable, long tag)
{
    for (const auto* list : {&m_sliders, &m_textFieldWrites, &m_plusminus})
    {
        for (HmControl* control : *list)
        {
            if (control->tag() == tag)
            {
                control->setEnabled(enable);
            }
        }
    }
}

// Compares the view's document name and edited version with the remembered pair, then overwrites
// that pair. Asking therefore uses up the change: a second call, even from another palette,
// returns false until something changes again. No view or no document counts as an empty name with
// version -1, which is also the starting state.
bool DevPaletteView::isDocChanged()
{
    std::string name;
    long version = -1;
    if (m_pViewDevelopment != nullptr)
    {
        if (const XpSharedPtr<HfDocument> document = m_pViewDevelopment->GetDocument())
        {
            const XpStringT<char>& documentName = document->GetName();
            name = documentName.GetBuffer() != nullptr ? documentName.GetBuffer() : "";
            version = static_cast<long>(document->GetVersionManager()->GetEditingVersionID());
        }
    }
    const bool changed = name != g_rememberedName || version != g_rememberedVersion;
    g_rememberedName = name;
    g_rememberedVersion = version;
    return changed;
}

// The base has no noise-reduction values to offer; false tells _updateDevelopment to leave the
// view's settings alone.
bool DevPaletteView::getNRParams(long&, long&, long&, long&)
{
    return false;
}

bool DevPaletteView::getTreParams(long&, long&, long&, long&)
{
    return false;
}

void DevPaletteView::_updateDevelopment(HmControl& sender)
{
    // The lock lets a palette change its controls without the new values flowing back into the
    // view.
    if (m_LockControles || m_pViewDevelopment == nullptr)
    {
        return;
    }
    HfViewDevelopment& view = *m_pViewDevelopment;
    const long value = sender.intValue();
    switch (sender.tag())
    {
    case 10006:
        view.SetColorTemperature(value);
        break;
    case 10007:
        view.SetAdjustWhiteBalance(value);
        break;
    case 10008:
        view.SetColorRendering(value);
        break;
    case 10009:
        view.SetSaturation(value);
        break;
    case 10010:
        view.SetContrast(value);
        break;
    case 10011:
        view.SetExposure(value);
        break;
    case 10012:
        Trace("_updateDevelopment-HF_COMMAND_DEVELOP_APACON_GAIN tag: " + std::to_string(value));
        view.SetSharpness(value);
        break;
    case 10013:
        view.SetOvershoot(value);
        break;
    case 10014:
        view.SetUndershoot(value);
        break;
    case 10015:
        view.SetThreshold(value);
        break;
    // These tags share one case because the four noise-reduction values are sent as a set, read
    // from the palette rather than from the sender. The sender's own value is not used.
    case 10016:
    case 10017:
    case 10033:
    {
        // Asked of the noise-reduction palette nearest around the control, wherever the layout nests it.
        DevPaletteView* palette = DevNRPaletteView::Enclosing(sender);
        long enable = 0, amount = 0, chroma = 0, edge = 0;
        if (palette != nullptr && palette->getNRParams(enable, amount, chroma, edge))
        {
            view.SetNREnable(enable);
            view.SetNRGain(amount);
            view.SetNRChroma(chroma);
            view.SetNRRange(edge);
        }
        break;
    }
    case 10018:
        view.SetHue(value);
        break;
    case 10031:
    case 10032:
    case 10035:
    {
        // As with noise reduction, the values come from the palette as a set, and nothing is sent
        // when getTreParams returns false.
        long mode = 0, amount = 0, highlight = 0, shadow = 0;
        if (getTreParams(mode, amount, highlight, shadow))
        {
            view.SetTRE(mode, amount, highlight, shadow);
            char line[128];
            std::snprintf(line, sizeof line, "setTRE with Enable:%ld Proc:%ld High%ld Detail:%ld", mode, amount,
                          highlight, shadow);
            Trace(line);
        }
        break;
    }
    case 10042:
        view.SetShadingRadius(value);
        break;
    case 10043:
        view.SetShadingStrength(value);
        break;
    case 10044:
        view.SetShadingPeripheral(value);
        break;
    default:
        break;
    }
}

void DevPaletteView::_applyDevelopment(HmControl&)
{
    if (m_LockControles || m_pViewDevelopment == nullptr)
    {
        return;
    }
    m_pViewDevelopment->ApplyDevelopment();
}

// Returns the first listed slider with this tag, or null. Searching m_sliders alone matters,
// because the field and buttons of the same row carry the same tag.
HmControl* DevPaletteView::_findSlider(void*, long tag) const
{
    const auto found = std::find_if(m_sliders.begin(), m_sliders.end(),
                                    [tag](const HmControl* control) { return control->tag() == tag; });
    return found != m_sliders.end() ? *found : nullptr;
}

HmControl* DevPaletteView::_findTextField(void*, long tag) const
{
    const auto found = std::find_if(m_textFieldWrites.begin(), m_textFieldWrites.end(),
                                    [tag](const HmControl* control) { return control->tag() == tag; });
    return found != m_textFieldWrites.end() ? *found : nullptr;
}

// Skips the slider that the user is moving, so a refresh from the view cannot pull the handle
// away. m_moving_tag is set in receiveSlider and returns to -1 when the gesture ends.
void DevPaletteView::setSliderIntValue(HmControl& slider, long value)
{
    if (slider.tag() != m_moving_tag)
    {
        slider.setIntValue(value);
    }
}

// Number of steps across a slider's range for the plus and minus buttons. A range of 0 to 100
// gives steps of 5; a palette may override it for a coarser or finer grid.
long DevPaletteView::_numDivide(long)
{
    return 20;
}

void DevPaletteView::_updateCommandUI()
{
    if (HmApplicationServices* application = HmGetApplicationServices())
    {
        application->_checkCommandUI(this);
    }
}

// Runs for each slider movement. The value goes to the view at once, but while the gesture state
// is none or dragging the method stops there; applying and the field update wait for the other
// states, such as the end of a drag.
void DevPaletteView::receiveSlider(HmControl& slider)
{
    _updateDevelopment(slider);
    m_moving_tag = slider.tag();
    const plat::GestureState gesture = plat::CurrentGesture();
    if (gesture == plat::GestureState::none || gesture == plat::GestureState::dragging)
    {
        return;
    }
    m_moving_tag = -1;
    Trace("apply development with slider ");
    _applyDevelopment(slider);
    if (HmControl* field = _findTextField(nullptr, slider.tag()))
    {
        field->setIntValue(slider.intValue());
    }
}

void DevPaletteView::receiveEditDirect(HmControl& field)
{
    HmControl* slider = _findSlider(nullptr, field.tag());
    if (slider == nullptr)
    {
        return;
    }
    // Clamped while still a double: a typed 1e40 must not reach a narrower type out of its range. Text
    // that is no finite number has read as 0.
    const double low = static_cast<float>(slider->minValue());
    const double high = static_cast<float>(slider->maxValue());
    const double value = std::clamp(field.floatValue(), low, std::max(low, high));
    slider->setFloatValue(static_cast<float>(value));
    _updateDevelopment(*slider);
    _applyDevelopment(*slider);
    // Lets the palette rewrite its fields, so text that was out of range is replaced by the value
    // in force.
    _updateControls();
}

namespace
{

struct Grid
{
    long lo;
    long step;
};

// Computes the step grid of a slider from its whole-number limits. With 20 divisions, 0 to 100
// gives lo 0 and step 5, while -5 to 5 gives 10 / 20 = 0, raised to 1. The step is at least 1, so
// the callers can divide by it.
Grid GridOf(const HmControl& slider, long divisions)
{
    const long lo = static_cast<long>(std::trunc(slider.minValue()));
    const long hi = static_cast<long>(std::trunc(slider.maxValue()));
    // A range narrower than the divisions still steps, by one.
    const long step = divisions > 0 ? (hi - lo) / divisions : 0;
    return {lo, std::max(1L, step)};
}

} // namespace

void DevPaletteView::receiveMinus(HmControl& button)
{
    HmControl* slider = _findSlider(nullptr, button.tag());
    if (slider == nullptr)
    {
        return;
    }
    const Grid grid = GridOf(*slider, _numDivide(button.tag()));
    const long cur = slider->intValue();
    // Moves to the next grid point below. With lo 0 and step 5, 52 goes to 50; the -1 makes 50,
    // already on the grid, go to 45. At 0 the division -1 / 5 truncates to 0, so the value stays
    // at the minimum.
    slider->setIntValue(grid.lo + grid.step * ((cur - grid.lo - 1) / grid.step));
    _updateDevelopment(*slider);
    _applyDevelopment(*slider);
    if (HmControl* field = _findTextField(nullptr, button.tag()))
    {
        // Read back from the slider instead of reusing the computed number, so field and slider
        // agree.
        field->setIntValue(slider->intValue());
    }
}

void DevPaletteView::receivePlus(HmControl& button)
{
    HmControl* slider = _findSlider(nullptr, button.tag());
    if (slider == nullptr)
    {
        return;
    }
    const Grid grid = GridOf(*slider, _numDivide(button.tag()));
    const long cur = slider->intValue();
    // Moves to the next grid point above: with lo 0 and step 5, both 50 and 52 go to 55.
    slider->setIntValue(grid.lo + grid.step * ((cur - grid.lo + grid.step) / grid.step));
    _updateDevelopment(*slider);
    _applyDevelopment(*slider);
    if (HmControl* field = _findTextField(nullptr, button.tag()))
    {
        field->setIntValue(slider->intValue());
    }
}

// Puts the whole parameter group of the button's tag back to its defaults. The setters are called
// directly, without passing through the sliders, so a palette that shows the values has to refresh
// its own controls.
void DevPaletteView::receiveReset(HmControl& button)
{
    if (m_pViewDevelopment != nullptr)
    {
        HfViewDevelopment& view = *m_pViewDevelopment;
        switch (button.tag())
        {
        case 10006:
            view.SetColorTemperature(6000);
            break;
        case 10007:
            view.SetAdjustWhiteBalance(0);
            break;
        case 10008:
            view.SetColorRendering(0);
            break;
        case 10009:
            view.SetSaturation(0);
            break;
        case 10010:
            view.SetContrast(0);
            break;
        case 10011:
            view.SetExposure(0);
            break;
        case 10012:
        case 10013:
        case 10014:
        case 10015:
            view.SetSharpness(0);
            view.SetOvershoot(0);
            view.SetUndershoot(0);
            view.SetThreshold(0);
            break;
        case 10016:
        case 10017:
        case 10033:
            // The enable setting of noise reduction is not part of the reset and keeps its state.
            view.SetNRGain(0);
            view.SetNRRange(0);
            view.SetNRChroma(0);
            break;
        case 10018:
            view.SetHue(0);
            break;
        case 10037:
            view.SetTRE(0, 0, 50, 50);
            break;
        case 10042:
        case 10043:
        case 10044:
            view.SetShadingParam(80, 0, 0);
            break;
        default:
            break;
        }
    }
    _updateCommandUI();
}
