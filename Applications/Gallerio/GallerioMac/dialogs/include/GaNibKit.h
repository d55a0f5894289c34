#pragma once

// What the dialog builders share: outlets that own their native views, standard controls whose
// "action:" runs a function, the builders' failure hook and the window level of the main-menu windows.

#include <functional>
#include <memory>
#include <string>

#include "plat/Controls.h"
#include "plat/DialogControls.h"
#include "plat/Panel.h"

// A standard control (button, check box, pop-up, combo) with its action.
class GaControlOutlet : public plat::ControlTarget
{
public:
    GaControlOutlet(std::unique_ptr<plat::NativeView> view, std::function<void()> action);
    ~GaControlOutlet();
    GaControlOutlet(const GaControlOutlet&) = delete;
    GaControlOutlet& operator=(const GaControlOutlet&) = delete;

    bool Perform(const char* selector) override;

    plat::NativeView& View() { return *m_view; }
    plat::NativeControl& Control() { return *m_control; }
    // Hidden, disabled, zero frame.
    void SetEmptyFrame();

private:
    std::unique_ptr<plat::NativeView> m_view;
    std::unique_ptr<plat::NativeControl> m_control;
    std::function<void()> m_action;
};

// A standard control made in `panel`'s content view (or in `parent` when given) and named as its outlet.
std::unique_ptr<GaControlOutlet> GaMakeControl(plat::Panel& panel, plat::ControlKind kind, const char* outlet,
                                               const plat::ViewRect& frame, std::function<void()> action = {},
                                               plat::NativeView* parent = nullptr);

// Names a kit control after its outlet and hands it back.
template <class Control>
std::unique_ptr<Control> GaOutlet(plat::Panel& panel, const char* outlet, std::unique_ptr<Control> control)
{
    panel.AddOutlet(outlet, control->View());
    return control;
}

// The builders load their "nibs" through this: false (after the trace "Cant load <nib>") when the test
// hook makes the nib fail.
bool GaNibLoads(const char* nib);
void GaSetNibFails(const char* nib, bool fails); // tests

// Strings from the string tables, as std::string.
std::string GaText(const char* key);

template <class T>
class XpStringT;
// The text of an XpStringT ("" for none).
std::string GaStdString(const XpStringT<char>& text);
