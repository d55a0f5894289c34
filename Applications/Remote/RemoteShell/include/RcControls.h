#pragma once

// The remote program's own controls: picture buttons (with on/off), the shutter button that reports
// press and release, a pop-up that tells its controller when its menu closes, and an integer field that
// keeps its value in a range and can drive a stepper. Main thread.

#include <functional>
#include <memory>
#include <string>

#include "RpPainter.h"
#include "plat/Controls.h"
#include "plat/DialogControls.h"
#include "plat/NativeView.h"

// Posts a named notification without an object ("shutterDown", "shutterUp", "inputChange").
using RcPoster = std::function<void(const char* name)>;
// The program's own: through the default notification centre.
RcPoster RcDefaultPoster();

class ControlButton : public plat::ViewClient
{
public:
    static std::unique_ptr<ControlButton> Create(plat::NativeView* parent, const plat::ViewRect& frame);
    virtual ~ControlButton();
    ControlButton(const ControlButton&) = delete;
    ControlButton& operator=(const ControlButton&) = delete;

    // The five pictures by name ("" or an unknown name: none) and the on/off behaviour; shows the
    // disabled picture until the button is enabled.
    void _init(const std::string& normal, const std::string& mouseOver, const std::string& push,
               const std::string& hold, const std::string& disable, bool hasOnOff);
    // Tracks the mouse entering and leaving the button.
    void awakeFromNib();
    void setEnabled(bool enabled);
    bool isEnabled() const { return m_enabled; }
    // On/off buttons: 1 on, 0 off; a click flips it before the action.
    void setState(int state) { m_state = state; }
    int state() const { return m_state; }
    void SetAction(std::function<void()> action) { m_action = std::move(action); }
    void SetPoster(RcPoster poster) { m_poster = std::move(poster); }

    // The picture the last drawing showed (the image kept when the look has none).
    const plat::Bitmap* Image() const { return m_image.get(); }
    bool IsMouseOver() const { return m_bMouseOver; }
    bool IsHighlighted() const { return m_highlighted; }
    plat::NativeView& NativeView() { return *m_view; }

    bool OnMouse(const plat::MouseEvent& event) override;
    bool OnKey(const plat::KeyEvent&) override { return false; }
    bool OnView(plat::ViewEvent event) override;
    bool OnPaint(const plat::ViewRect& dirty) override;

protected:
    ControlButton() = default;
    virtual void mouseDown();
    virtual void mouseUp(bool inside);

    RpImage m_imageNormal;
    RpImage m_imageMouseOver;
    RpImage m_imagePush;
    RpImage m_imageHold;
    RpImage m_imageDisable;
    bool m_bHasOnOff = false;
    bool m_bMouseOver = false;

    RpImage m_image;
    bool m_enabled = true;
    bool m_highlighted = false;
    int m_state = 0;
    std::function<void()> m_action;
    RcPoster m_poster = RcDefaultPoster();
    std::unique_ptr<plat::NativeView> m_view;

private:
    void redisplay();
};

// Reports pressing and releasing instead of a click, so the shutter is held while the mouse is down.
class ShutterButton final : public ControlButton
{
public:
    static std::unique_ptr<ShutterButton> Create(plat::NativeView* parent, const plat::ViewRect& frame);

protected:
    ShutterButton() = default;
    void mouseDown() override;
    void mouseUp(bool inside) override;
};

class RcPopUpButton;

// What a pop-up tells when its menu has closed, whatever was chosen.
class RcPopUpButtonController
{
public:
    virtual void onPopupButton(RcPopUpButton* sender) = 0;

protected:
    ~RcPopUpButtonController() = default;
};

class RcPopUpButtonCell final : public plat::ControlTarget
{
public:
    void setParentBtn(RcPopUpButton* parent) { m_parentBtn = parent; }
    void dismissPopUp();
    bool Perform(const char* selector) override;

private:
    RcPopUpButton* m_parentBtn = nullptr;
};

class RcPopUpButton
{
public:
    static std::unique_ptr<RcPopUpButton> Create(plat::NativeView* parent, const plat::ViewRect& frame);
    ~RcPopUpButton();
    RcPopUpButton(const RcPopUpButton&) = delete;
    RcPopUpButton& operator=(const RcPopUpButton&) = delete;

    // Installs the cell that hears the menu open and close.
    void awakeFromNib();
    void setMainCtrl(RcPopUpButtonController* controller) { m_mainCtrl = controller; }
    void open();
    void close() { m_isOpen = false; }
    bool isOpen() const { return m_isOpen; }
    bool selectionChanged() const;
    void onDismissPopup();

    plat::NativeControl& Control() { return *m_control; }
    plat::NativeView& NativeView() { return *m_view; }

private:
    RcPopUpButton() = default;

    bool m_isOpen = false;
    std::unique_ptr<RcPopUpButtonCell> m_cell;
    long m_selectedItemBeforeOpen = -1;
    RcPopUpButtonController* m_mainCtrl = nullptr;
    std::unique_ptr<plat::NativeView> m_view;
    std::unique_ptr<plat::NativeControl> m_control;
};

class RcTextField
{
public:
    static std::unique_ptr<RcTextField> init(plat::NativeView& parent, const plat::ViewRect& frame);

    void setRangeFrom(int min, int to);
    // The stepper takes the field's value as it is typed; null unties it.
    void syncWithStepper(plat::NativeControl* stepper) { m_stepperToSync = stepper; }
    void SetPoster(RcPoster poster) { m_poster = std::move(poster); }

    // While typing: empty or negative becomes 0, above the range its top.
    void correctInputValue();
    // When editing ends: empty or below the range its bottom, above it its top.
    void optimize();
    void textDidChange();
    void textDidEndEditing();

    plat::TextField& Field() { return *m_field; }
    long IntValue() const { return m_field->IntValue(); }

private:
    RcTextField() = default;
    void post();

    int m_nMin = 0;
    int m_nMax = 0;
    plat::NativeControl* m_stepperToSync = nullptr;
    RcPoster m_poster = RcDefaultPoster();
    std::unique_ptr<plat::TextField> m_field;
};
