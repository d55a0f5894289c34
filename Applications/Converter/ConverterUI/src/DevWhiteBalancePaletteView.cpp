/*
 * Lets the user set the white balance by camera setting, preset, colour temperature or a picked
 * grey, and adjust the colour rendering. The development view holds the values: handlers pass
 * changes to it, and _updateControls reads mode and values back and sets the controls from them.
 * Controls that belong together share a tag, by which step buttons find their slider and rows are
 * enabled or disabled. The radio buttons' tags are a numbering of their own and differ from the
 * view's modes. Two small bars paint colour gradients for the temperature and the rendering.
 */
#include "DevWhiteBalancePaletteView.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "HfViewDevelopment.h"
#include "plat/Bitmap.h"
#include "plat/Controls.h"
#include "plat/DialogControls.h"

// --- colour bar

std::unique_ptr<ColorBarView> ColorBarView::Create(plat::NativeView& parent, const plat::ViewRect& frame)
{
    // The bar is made first without a native view, because the view needs the bar as its client
    // when it is created.
    std::unique_ptr<ColorBarView> bar(new ColorBarView(nullptr));
    bar->m_view = plat::NativeView::Create(&parent, bar.get(), frame);
    return bar;
}

ColorBarView::ColorBarView(std::unique_ptr<plat::NativeView> view) : HmControl(HmControlKind::colorBar, std::move(view))
{
}

// The view still exists after this body has run, so the client link is cut here to keep a late
// paint from reaching a bar that is going away.
ColorBarView::~ColorBarView()
{
    if (m_view)
    {
        m_view->SetClient(nullptr);
    }
}

void ColorBarView::_setColor1(float red, float green, float blue)
{
    r1 = red;
    g1 = green;
    b1 = blue;
}

void ColorBarView::_setColor2(float red, float green, float blue)
{
    r2 = red;
    g2 = green;
    b2 = blue;
}

bool ColorBarView::OnPaint(const plat::ViewRect&)
{
    drawRect();
    return true;
}

namespace
{

// Values outside 0 to 1 are clamped before scaling; 0.5 gives 127.5, which rounds to 128.
unsigned char Channel(double value)
{
    return static_cast<unsigned char>(std::lround(std::clamp(value, 0.0, 1.0) * 255.0));
}

} // namespace

void ColorBarView::drawRect()
{
    plat::Bitmap* target = m_view->Backing();
    if (target == nullptr)
    {
        return;
    }
    const plat::ViewRect bounds = m_view->Bounds();
    const double W = static_cast<double>(bounds.width);
    const double H = static_cast<double>(bounds.height);
    // The bar's own coordinates are y-up; the bitmap's rows run down.
    const auto fill = [&](double x, double y, double w, double h, unsigned char r, unsigned char g, unsigned char b)
    {
        // For a bar 8 high, a line at y = 7 with height 1 lands on row 8 - 7 - 1 = 0, the top one,
        // and y = 0 lands on row 7.
        const long top = static_cast<long>(std::lround(H - y - h));
        plat::FillBitmapRect(*target,
                             {static_cast<long>(std::lround(x)), top, static_cast<long>(std::lround(w)),
                              static_cast<long>(std::lround(h))},
                             r, g, b);
    };
    // The one-pixel frame is grey along the top and left and white along the bottom and right,
    // which leaves the inside free for the gradient.
    const unsigned char grey = Channel(0.5);
    fill(1, H - 1, W - 2, 1, grey, grey, grey);
    fill(0, 0, 1, H, grey, grey, grey);
    fill(1, 0, W - 1, 1, 255, 255, 255);
    fill(W - 1, 0, 1, H, 255, 255, 255);

    // The bounds' origin is (0, 0): the gradient starts one point in.
    const long n = static_cast<long>(W - 2);
    const long x0 = 1;
    const long y0 = 1;
    const long height = static_cast<long>(H - 2);
    for (long i = 0; i < n; ++i)
    {
        // One column is colour 1: t = 0/0 would be no colour at all.
        const float t = n > 1 ? static_cast<float>(i) / static_cast<float>(n - 1) : 0.0f;
        fill(static_cast<double>(x0 + i), static_cast<double>(y0), 1, static_cast<double>(height),
             Channel(r1 + t * (r2 - r1)), Channel(g1 + t * (g2 - g1)), Channel(b1 + t * (b2 - b1)));
    }
}

// --- palette

namespace
{

constexpr long kTemperatureMin = 2100;
constexpr long kTemperatureMax = 9900;

} // namespace

std::unique_ptr<DevWhiteBalancePaletteView> DevWhiteBalancePaletteView::Create(plat::NativeView* parent,
                                                                               plat::ViewPoint origin)
{
    std::unique_ptr<DevWhiteBalancePaletteView> palette(new DevWhiteBalancePaletteView(parent, origin));
    palette->awakeFromNib();
    return palette;
}

DevWhiteBalancePaletteView::DevWhiteBalancePaletteView(plat::NativeView* parent, plat::ViewPoint origin)
    : DevPaletteView(parent, {origin.x, origin.y, kWidth, kHeight})
{
    // The tag tells receiveRadioCheck which button was pressed. It is not the mode: tag 1 stands
    // for mode 3, tag 2 for mode 1 and tag 3 for mode 2.
    const auto radio = [this](long y, long tag)
    {
        HmControl& made = Make(HmControlKind::radioButton, {12, y, 200, 20},
                               [this](HmControl& sender) { receiveRadioCheck(sender); });
        made.setTag(tag);
        return &made;
    };
    m_boxWhiteBalance = &Make(HmControlKind::box, {2, 2, 298, 206});
    m_radioAsShot = radio(22, 0);
    m_radioPreset = radio(44, 1);
    m_popupWbPreset = &Make(HmControlKind::popUp, {30, 66, 170, 24},
                            [this](HmControl& sender) { receivePopup(sender); });
    const SliderRow adjust = MakeSliderRow(94, -500, 500);
    m_radioColorTemp = radio(120, 2);
    const SliderRow temperature = MakeSliderRow(142, kTemperatureMin, kTemperatureMax);
    m_colorBarTemp = static_cast<ColorBarView*>(&Adopt(ColorBarView::Create(view(), {8, 166, 170, 8})));
    m_radioGrayPoint = radio(180, 3);
    m_buttonGrayPoint = &Make(HmControlKind::toggleButton, {208, 178, 42, 24},
                              [this](HmControl& sender) { receiveWbGrayPoint(sender); });
    m_buttonGrayArea = &Make(HmControlKind::toggleButton, {252, 178, 42, 24},
                             [this](HmControl& sender) { receiveWbGrayArea(sender); });
    m_boxColorRendering = &Make(HmControlKind::box, {2, 212, 298, 84});
    m_btnReset = &Make(HmControlKind::pushButton, {208, 230, 86, 22}, ResetAction());
    const SliderRow rendering = MakeSliderRow(256, -100, 100);
    m_colorBarRendering = static_cast<ColorBarView*>(&Adopt(ColorBarView::Create(view(), {8, 280, 170, 8})));
    m_sliderAdjustTemp = adjust.slider;
    m_btnMinusAdjustTemp = adjust.minus;
    m_editAdjustTemp = adjust.field;
    m_btnPlusAdjustTemp = adjust.plus;
    m_sliderColorTemp = temperature.slider;
    m_btnMinusColorTemp = temperature.minus;
    m_editColorTemp = temperature.field;
    m_btnPlusColorTemp = temperature.plus;
    m_sliderColorRendering = rendering.slider;
    m_btnMinusColorRendering = rendering.minus;
    m_editColorRendering = rendering.field;
    m_btnPlusColorRendering = rendering.plus;
    m_buttonGrayPoint->setTitle("P");
    m_buttonGrayArea->setTitle("A");
}

void DevWhiteBalancePaletteView::awakeFromNib()
{
    m_btnReset->setTitle(Text("Strings/PaletteFixedString/Reset"));
    m_radioAsShot->setTitle(Text("Strings/PaletteFixedString/CameraSetting"));
    m_radioColorTemp->setTitle(Text("Strings/PaletteFixedString/ColorTemp"));
    m_radioGrayPoint->setTitle(Text("Strings/PaletteFixedString/GrayPoint"));
    m_radioPreset->setTitle(Text("Strings/PaletteFixedString/Preset"));
    m_boxWhiteBalance->setTitle(Text("Strings/PaletteFixedString/WhiteBalance"));
    m_boxColorRendering->setTitle(Text("Strings/PaletteFixedString/ColorCorrection"));
    // One tag binds a row together: Step looks up the slider by the tag of the pressed button, and
    // _updateControls enables the temperature and adjustment rows by theirs. A control with the
    // wrong tag would move or enable the wrong row.
    for (HmControl* control :
         {m_editAdjustTemp, m_sliderAdjustTemp, m_btnMinusAdjustTemp, m_btnPlusAdjustTemp, m_popupWbPreset})
    {
        control->setTag(10007);
    }
    for (HmControl* control : {m_editColorTemp, m_sliderColorTemp, m_btnMinusColorTemp, m_btnPlusColorTemp})
    {
        control->setTag(10006);
    }
    for (HmControl* control : {m_editColorRendering, m_sliderColorRendering, m_btnMinusColorRendering,
                               m_btnPlusColorRendering, m_btnReset})
    {
        control->setTag(10008);
    }
    m_buttonGrayArea->setTag(10019);
    m_buttonGrayPoint->setTag(10019);
    m_sliders = {m_sliderAdjustTemp, m_sliderColorRendering, m_sliderColorTemp};
    m_textFieldWrites = {m_editAdjustTemp, m_editColorRendering, m_editColorTemp};
    m_plusminus = {m_btnMinusAdjustTemp, m_btnMinusColorRendering, m_btnMinusColorTemp,
                   m_btnPlusAdjustTemp,  m_btnPlusColorRendering,  m_btnPlusColorTemp};
    m_otherControls = {m_btnReset,     m_radioAsShot,   m_radioColorTemp,    m_radioGrayPoint, m_radioPreset,
                       m_popupWbPreset, m_colorBarTemp, m_colorBarRendering, m_buttonGrayArea, m_buttonGrayPoint};
}

void DevWhiteBalancePaletteView::_initialize(void* unused, HfViewDevelopment* view)
{
    DevPaletteView::_initialize(unused, view);
    m_colorBarTemp->_setColor1(0, 0, 1);
    m_colorBarTemp->_setColor2(1, 1, 0);
    m_colorBarRendering->_setColor1(0, 1, 0);
    m_colorBarRendering->_setColor2(1, 0, 1);
    // The list is emptied first so that a second call does not double it. Each item's tag is the
    // preset number, which receivePopup hands to the view and _updateControls looks up again.
    m_popupWbPreset->removeAllItems();
    for (const long preset : kPresets)
    {
        const std::string key = std::to_string(preset);
        m_popupWbPreset->addItem(Text("WBPreset", key.c_str()), preset);
    }
    m_sliderColorTemp->setMinValue(kTemperatureMin);
    m_sliderColorTemp->setMaxValue(kTemperatureMax);
    _updateControls();
}

// While a grey is being picked the mode counts as 2, whatever the view's own mode is, so the grey
// radio button stays on during the pick. Without a view the result is -1.
long DevWhiteBalancePaletteView::_getCurrentWhiteBalanceMode()
{
    if (m_pViewDevelopment == nullptr)
    {
        return -1;
    }
    return m_pViewDevelopment->GetPickUpColorMode() != 0 ? 2 : m_pViewDevelopment->GetWhiteBalanceMode();
}

void DevWhiteBalancePaletteView::_updateControls()
{
    DevPaletteView::_updateControls();
    if (m_LockControles || m_pViewDevelopment == nullptr)
    {
        return;
    }
    HfViewDevelopment& view = *m_pViewDevelopment;
    const long mode = _getCurrentWhiteBalanceMode();
    const auto radios = [this](HmControl* on)
    {
        for (HmControl* radio : {m_radioAsShot, m_radioColorTemp, m_radioGrayPoint, m_radioPreset})
        {
            radio->setState(radio == on ? 1 : 0);
        }
    };
    const auto enable = [this](bool adjustment, bool temperature, bool popUp, bool grey)
    {
        // Tag 10007 also covers the pop-up, so its own setting comes after this call and has the
        // last word.
        _enableControls(adjustment, 10007);
        _enableControls(temperature, 10006);
        m_popupWbPreset->setEnabled(popUp);
        m_buttonGrayArea->setEnabled(grey);
        m_buttonGrayPoint->setEnabled(grey);
    };
    switch (mode)
    {
    case 0:
        radios(m_radioAsShot);
        enable(false, false, false, false);
        break;
    case 1:
        radios(m_radioColorTemp);
        enable(false, true, false, false);
        break;
    case 2:
        radios(m_radioGrayPoint);
        enable(false, false, false, true);
        break;
    case -1:
        break;
    // Other modes, such as the 3 set by receiveRadioCheck, count as preset. If the lookup gives a
    // negative index, the pop-up keeps the selection it has.
    default:
    {
        radios(m_radioPreset);
        enable(true, false, true, false);
        const long index = m_popupWbPreset->indexOfItemWithTag(view.GetWhiteBalancePreset());
        if (index >= 0)
        {
            m_popupWbPreset->selectItemAtIndex(index);
        }
        break;
    }
    }
    const long temperature = view.GetColorTemperature();
    m_sliderColorTemp->setIntValue(temperature);
    m_editColorTemp->setStringValue(std::to_string(temperature) + "K");
    const long adjustment = view.GetAdjustWhiteBalance();
    m_sliderAdjustTemp->setIntValue(adjustment);
    // The plus sign is added by hand, since to_string writes only a minus: 50 gives +50K, 0 gives
    // +0K and -50 gives -50K.
    m_editAdjustTemp->setStringValue((adjustment >= 0 ? "+" : "") + std::to_string(adjustment) + "K");
    const long rendering = view.GetColorRendering();
    m_sliderColorRendering->setIntValue(rendering);
    m_editColorRendering->setStringValue(IntText(rendering));
    // The toggle buttons follow the view, not the click: 2 is the point pick and 3 the area pick,
    // the same numbers PickUp compares.
    const long pickUp = view.GetPickUpColorMode();
    m_buttonGrayPoint->setState(pickUp == 2 ? 1 : 0);
    m_buttonGrayArea->setState(pickUp == 3 ? 1 : 0);
}

void DevWhiteBalancePaletteView::receiveRadioCheck(HmControl& radio)
{
    if (m_pViewDevelopment != nullptr)
    {
        HfViewDevelopment& view = *m_pViewDevelopment;
        switch (radio.tag())
        {
        case 0:
            // A running pick would make _getCurrentWhiteBalanceMode report 2 and hide the new
            // mode, so it is ended before the mode is set. Tag 3 chooses mode 2 itself and makes
            // no such call.
            view.EndPickUpWhiteBalance();
            view.SetWhiteBalanceMode(0);
            break;
        case 1:
            view.EndPickUpWhiteBalance();
            view.SetWhiteBalanceMode(3);
            break;
        case 2:
            view.EndPickUpWhiteBalance();
            view.SetWhiteBalanceMode(1);
            break;
        case 3:
            view.SetWhiteBalanceMode(2);
            break;
        default:
            break;
        }
    }
    m_moving_tag = -1;
    _updateControls();
    _updateCommandUI();
}

void DevWhiteBalancePaletteView::receivePopup(HmControl& popUp)
{
    if (m_pViewDevelopment != nullptr && popUp.indexOfSelectedItem() >= 0)
    {
        m_pViewDevelopment->SetWhiteBalancePreset(popUp.selectedTag());
    }
}

void DevWhiteBalancePaletteView::receiveSlider(HmControl& slider)
{
    // A drag updates the development as the slider moves and applies it once on release, so the
    // release case makes no update of its own.
    switch (plat::CurrentGesture())
    {
    case plat::GestureState::released:
        _applyDevelopment(slider);
        break;
    case plat::GestureState::key:
        // A key step is a whole gesture of its own: applied at once.
        _updateDevelopment(slider);
        _applyDevelopment(slider);
        break;
    default:
        _updateDevelopment(slider);
        break;
    }
}

void DevWhiteBalancePaletteView::Step(HmControl& button, bool up)
{
    HmControl* slider = _findSlider(nullptr, button.tag());
    if (slider == nullptr)
    {
        return;
    }
    const long step = slider == m_sliderAdjustTemp ? 50 : slider == m_sliderColorTemp ? 100 : 10;
    const long cur = slider->intValue();
    // Integer division drops the remainder before the step is added, so 5230 with a step of 100
    // goes up to 5200 + 100 = 5300. At 9900 the sum 10000 is cut back to the slider's maximum,
    // 9900.
    long next = cur / step * step + (up ? step : -step);
    if (up)
    {
        next = std::min(next, static_cast<long>(std::trunc(slider->maxValue())));
    }
    else
    {
        next = std::max(next, static_cast<long>(std::trunc(slider->minValue())));
    }
    slider->setIntValue(next);
    // A button press is a whole gesture, so it updates and applies at once, as a key step does.
    _updateDevelopment(*slider);
    _applyDevelopment(*slider);
}

void DevWhiteBalancePaletteView::receiveMinus(HmControl& button)
{
    Step(button, false);
}

void DevWhiteBalancePaletteView::receivePlus(HmControl& button)
{
    Step(button, true);
}

void DevWhiteBalancePaletteView::PickUp(bool area)
{
    if (m_pViewDevelopment != nullptr)
    {
        HfViewDevelopment& view = *m_pViewDevelopment;
        // Pressing the button of the pick now running ends it and returns to mode 2. Pressing the
        // other one begins its pick directly, with no end call in between: with 2 running, the
        // area button calls BeginPickUpWhiteBalance(true).
        if (view.GetPickUpColorMode() == (area ? 3 : 2))
        {
            view.EndPickUpWhiteBalance();
            view.SetWhiteBalanceMode(2);
        }
        else
        {
            view.BeginPickUpWhiteBalance(area);
        }
    }
    _updateControls();
    PostPickUpColorModeChanged();
}

void DevWhiteBalancePaletteView::receiveWbGrayPoint(HmControl&)
{
    PickUp(false);
}

void DevWhiteBalancePaletteView::receiveWbGrayArea(HmControl&)
{
    PickUp(true);
}
