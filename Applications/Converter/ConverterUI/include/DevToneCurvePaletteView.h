#pragma once

// The tone-curve palette: the application's curve editor framed by a channel pop-up (Y, R, G, B) and
// two reset buttons. The curves, their choice and their reset live in the development view.

#include <functional>
#include <memory>

#include "DevPaletteView.h"

// The application's tone-curve editor, as the palette uses it.
class HmToneCurveEditor
{
public:
    virtual ~HmToneCurveEditor() = default;
    // The first argument is not used.
    virtual void _initialize(void* unused, HfViewDevelopment* view) = 0;
    virtual void setEnabled(bool enabled) = 0;
    virtual void setNeedsDisplay() = 0;
};

class DevToneCurvePaletteView final : public DevPaletteView
{
public:
    // Makes the editor in the palette's view at the frame given.
    using EditorFactory = std::function<std::unique_ptr<HmToneCurveEditor>(plat::NativeView& parent,
                                                                           const plat::ViewRect& frame)>;
    static std::unique_ptr<DevToneCurvePaletteView> Create(plat::NativeView* parent, plat::ViewPoint origin,
                                                           const EditorFactory& makeEditor);
    static constexpr long kWidth = 302;
    static constexpr long kHeight = 366;
    static constexpr plat::ViewRect kEditorFrame{8, 40, 286, 286};

    void _initialize(void* unused, HfViewDevelopment* view) override;
    void _updateControls() override;
    void receivePopup(HmControl& sender);
    void receiveReset(HmControl& button) override;

    HmControl* m_popupChannel;
    HmToneCurveEditor* m_viewToneCurve;
    HmControl* m_btnResetAll;
    HmControl* m_btnReset;

private:
    DevToneCurvePaletteView(plat::NativeView* parent, plat::ViewPoint origin,
                            const EditorFactory& makeEditor);
    void awakeFromNib();
    HmControl* m_editorControl; // the editor among the palette's controls
};
