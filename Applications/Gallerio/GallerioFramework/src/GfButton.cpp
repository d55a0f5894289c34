/*
 * Implements a push button and a check box on top of a native widget. Each registers its OnClick
 * under the widget's action selector in finishAttach, so a click arrives through the delegate
 * manager. The check box keeps its state in m_checked; a click edits that value, and updateControl
 * copies it to the widget.
 */
#include "GfButton.h"

#include "GfLink.h"
#include "XpDebugHooks.h"

// GfButton ----------------------------------------------------------------------------------------------

GfButton::GfButton(const XpStringT<char>& text)
{
    setText(text);
    // Lets privateHandlePreCreate build a widget of its own when none was attached; it asserts
    // this flag on that path.
    m_create = true;
}

void GfButton::setEnabled(bool enabled)
{
    XP_ASSERT(isValid());
    if (plat::NativeControl* control = nativeControl())
    {
        control->SetEnabled(enabled);
    }
}

void GfButton::OnClick()
{
    m_onClick.invoke();
}

void GfButton::createLocalInstance()
{
    createNativeControl(plat::ControlKind::pushButton);
}

void GfButton::finishAttach()
{
    getHandle()->getDelegateManager().registerCommandLink(plat::kSelectorAction,
                                                          GfVoidDelegate<GfButton, &GfButton::OnClick>(this));
}

// GfCheckBox --------------------------------------------------------------------------------------------

GfCheckBox::GfCheckBox(const XpStringT<char>& text) : m_checked(false)
{
    setText(text);
    m_create = true;
    m_checked.changeEvent().addLink(GfVoidDelegate<GfCheckBox, &GfCheckBox::refreshState>(this));
}

void GfCheckBox::setEnabled(bool enabled)
{
    // Ignored until the control is valid, so call it after creation.
    if (!isValid())
    {
        return;
    }
    GfView::setEnabled(enabled);
    if (plat::NativeControl* control = nativeControl())
    {
        control->SetEnabled(enabled);
    }
}

bool GfCheckBox::isHighlighted()
{
    return m_checked.get();
}

void GfCheckBox::toggleButton()
{
    m_checked.edit(!m_checked.get());
}

void GfCheckBox::updateControl()
{
    // Copies one way only, from the value to the widget; the widget's own state is not read back.
    if (!isValid())
    {
        return;
    }
    if (plat::NativeControl* control = nativeControl())
    {
        control->SetState(m_checked.get() ? 1 : 0);
    }
}

void GfCheckBox::OnClick()
{
    // Toggled before the click link runs, so a handler sees the new state: a box that was off
    // reads as on.
    toggleButton();
    m_onClick.invoke();
}

void GfCheckBox::createLocalInstance()
{
    createNativeControl(plat::ControlKind::checkBox);
}

void GfCheckBox::finishAttach()
{
    getHandle()->getDelegateManager().registerCommandLink(
        plat::kSelectorAction, GfVoidDelegate<GfCheckBox, &GfCheckBox::OnClick>(this));
    // A value set before the widget existed is shown from the start.
    updateControl();
}
