#pragma once

// The noise-reduction and TRE palettes: a three-way choice (off, automatic, manual) and three sliders
// each. The noise-reduction sliders show 0…100 for engine values −100…100; the TRE sliders show the
// engine's values.

#include <memory>

#include "DevPaletteView.h"

class DevNRPaletteView final : public DevPaletteView
{
public:
    static std::unique_ptr<DevNRPaletteView> Create(plat::NativeView* parent, plat::ViewPoint origin);
    static constexpr long kWidth = 302;
    static constexpr long kHeight = 200;
    ~DevNRPaletteView() override;

    // The noise-reduction palette nearest around a control (null when none holds it), however deep the
    // layout nests the control.
    static DevNRPaletteView* Enclosing(const HmControl& control);

    void _initialize(void* unused, HfViewDevelopment* view) override;
    void _updateControls() override;
    void onRadioOff(HmControl& sender);
    void onRadioAuto(HmControl& sender);
    void onRadioManual(HmControl& sender);
    bool getNRParams(long& enable, long& amount, long& chroma, long& edge) override;
    long _ui2engine(long value) const { return 2 * value - 100; }
    long _engine2ui(long value) const { return value / 2 + 50; }
    // Whether the shown document or its edited version changed since a noise-reduction palette last
    // asked; one record for the whole program.
    bool isDocumentVersionChanged();

    HmControl* m_editNRAmount;
    HmControl* m_editNRChroma;
    HmControl* m_editNREdge;
    HmControl* m_sliderNRChroma;
    HmControl* m_sliderNRAmount;
    HmControl* m_sliderNREdge;
    HmControl* m_radioOff;
    HmControl* m_radioAuto;
    HmControl* m_radioManual;
    HmControl* m_btnMinusNRAmount;
    HmControl* m_btnMinusNRChroma;
    HmControl* m_btnMinusNREdge;
    HmControl* m_btnPlusNRAmount;
    HmControl* m_btnPlusNRChroma;
    HmControl* m_btnPlusNREdge;
    HmControl* m_txtNRChroma;
    HmControl* m_txtNRAmount;
    HmControl* m_txtNREdge;
    HmControl* m_boxAdditional;

private:
    DevNRPaletteView(plat::NativeView* parent, plat::ViewPoint origin);
    void awakeFromNib();
    void onRadio(HmControl& sender, long option);
    // A label and a slider row inside the additional-adjustment box (y from the box's top).
    HmControl& MakeBoxLabel(long y);
    SliderRow MakeBoxRow(long y);
};

class DevTREPaletteView final : public DevPaletteView
{
public:
    static std::unique_ptr<DevTREPaletteView> Create(plat::NativeView* parent, plat::ViewPoint origin);
    static constexpr long kWidth = 302;
    static constexpr long kHeight = 228;
    ~DevTREPaletteView() override;

    // The first refresh runs after the event being handled.
    void _initialize(void* unused, HfViewDevelopment* view) override;
    void _updateControls() override;
    void onRadioOff(HmControl& sender);
    void onRadioAuto(HmControl& sender);
    void onRadioManual(HmControl& sender);
    bool getTreParams(long& mode, long& amount, long& highlight, long& shadow) override;
    long _ui2engine(long value) const { return value; }
    long _engine2ui(long value) const { return value; }
    long _numDivide(long tag) override;

    HmControl* m_editProc;
    HmControl* m_sliderProc;
    HmControl* m_editHigh;
    HmControl* m_sliderHigh;
    HmControl* m_editShadow;
    HmControl* m_sliderShadow;
    HmControl* m_radioOff;
    HmControl* m_radioAuto;
    HmControl* m_radioManual;
    HmControl* m_btnMinusProc;
    HmControl* m_btnMinusHigh;
    HmControl* m_btnMinusShadow;
    HmControl* m_btnPlusProc;
    HmControl* m_btnPlusHigh;
    HmControl* m_btnPlusShadow;
    HmControl* m_txtProc;
    HmControl* m_txtHigh;
    HmControl* m_txtShadow;
    HmControl* m_boxAdditional;
    HmControl* m_btnReset;

private:
    DevTREPaletteView(plat::NativeView* parent, plat::ViewPoint origin);
    void awakeFromNib();
    void onRadio(long mode);
    // The queued first refresh finds the palette gone through this.
    std::shared_ptr<DevTREPaletteView*> m_self;
};
