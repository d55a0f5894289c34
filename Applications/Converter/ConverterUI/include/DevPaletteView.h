#pragma once

// The base of the converter's development palettes: turns sliders, number fields, minus and plus buttons
// and reset buttons into calls of the development view. Every such control carries the parameter's
// development command code as its tag; a slider, its field and its buttons share one tag.

#include <memory>
#include <string>
#include <vector>

#include "HmControl.h"
#include "plat/NativeView.h"

class HfViewDevelopment;

class DevPaletteView : private plat::ViewClient
{
public:
    // The looked-up text of a string-table key.
    static std::string Text(const char* key);
    static std::string Text(const char* group, const char* key);
    virtual ~DevPaletteView();
    DevPaletteView(const DevPaletteView&) = delete;
    DevPaletteView& operator=(const DevPaletteView&) = delete;

    // The palette's own view, in which the builder placed the controls.
    plat::NativeView& view() { return *m_view; }

    // The first argument is not used.
    virtual void _initialize(void* unused, HfViewDevelopment* view);
    virtual void _updateControls();
    void _enableControls(bool enable);
    void _enableControls(bool enable, long tag);
    void setLockControles(bool lock) { m_LockControles = lock; }
    bool getLockControles() const { return m_LockControles; }
    // Whether the shown document or its edited version changed since any palette last asked.
    bool isDocChanged();

    // Control actions.
    virtual void receiveSlider(HmControl& slider);
    virtual void receiveEditDirect(HmControl& field);
    virtual void receiveMinus(HmControl& button);
    virtual void receivePlus(HmControl& button);
    virtual void receiveReset(HmControl& button);

    // The noise-reduction and TRE palettes answer these with their controls' values; other palettes
    // have none (false).
    virtual bool getNRParams(long& enable, long& amount, long& chroma, long& edge);
    virtual bool getTreParams(long& mode, long& amount, long& highlight, long& shadow);

    // Subclass operations.
    void _updateDevelopment(HmControl& sender);
    void _applyDevelopment(HmControl& sender);
    HmControl* _findSlider(void* unused, long tag) const;
    HmControl* _findTextField(void* unused, long tag) const;
    void setSliderIntValue(HmControl& slider, long value);
    virtual long _numDivide(long tag);
    void _updateCommandUI();

    HfViewDevelopment* developmentView() const { return m_pViewDevelopment; }
    // Every control the builder made, in making order.
    std::vector<HmControl*> controls() const;
    long movingTag() const { return m_moving_tag; }

    // The console lines the palettes write, for tests (empty until a sink is set): diagnostics only.
    static void SetTraceSink(void (*sink)(const std::string& line));

protected:
    explicit DevPaletteView(plat::NativeView* parent, const plat::ViewRect& frame);

    // Makes a control in the palette's view with the palette's action for its kind.
    // Sliders act through receiveSlider and number fields through receiveEditDirect unless `action` says
    // otherwise; buttons need theirs.
    HmControl& Make(HmControlKind kind, const plat::ViewRect& frame, HmControl::Action action = nullptr);
    // The palette's own actions as control actions.
    HmControl::Action MinusAction();
    HmControl::Action PlusAction();
    HmControl::Action ResetAction();
    // One slider row, left to right: slider, minus, number field, plus; y from the palette's top.
    struct SliderRow
    {
        HmControl* slider;
        HmControl* minus;
        HmControl* field;
        HmControl* plus;
    };
    SliderRow MakeSliderRow(long y, double min, double max);
    // Gives every control of the row the tag.
    static void TagRow(const SliderRow& row, long tag);
    // Adds a view made elsewhere (a colour bar) to the palette's controls.
    HmControl& Adopt(std::unique_ptr<HmControl> control);
    static void Trace(const std::string& line);
    // The number text for a field: "%d".
    static std::string IntText(long value);
    // A fixed-point number with its sign, written with the user's decimal separator: "%+.2f".
    static std::string SignedDecimal(double value, int decimals);

    HfViewDevelopment* m_pViewDevelopment = nullptr;
    long m_moving_tag = 0;
    bool m_LockControles = false;
    std::vector<HmControl*> m_sliders;
    std::vector<HmControl*> m_textFieldReads;
    std::vector<HmControl*> m_textFieldWrites;
    std::vector<HmControl*> m_plusminus;
    std::vector<HmControl*> m_otherControls;

private:
    bool OnMouse(const plat::MouseEvent&) override { return false; }
    bool OnKey(const plat::KeyEvent&) override { return false; }
    bool OnView(plat::ViewEvent) override { return false; }
    // The palette's ground, under its controls.
    bool OnPaint(const plat::ViewRect& dirty) override;

    std::unique_ptr<plat::NativeView> m_view;
    std::vector<std::unique_ptr<HmControl>> m_controls; // every outlet, owned
};
