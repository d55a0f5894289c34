/*
 * Implements two drop-down controls: a pop-up list with a selected index, and a combo box that
 * also has a text field. The list items live in the native widget, so the item methods need a
 * valid control and fall back to an empty or neutral answer without a widget. The pop-up writes
 * the user's choice into m_selection and takes back what the value then holds. The combo box keeps
 * text and selection in step through four flags that say which side changed, and
 * validateControlText settles them.
 */
#include "GfComboBox.h"

#include <string>

#include "GfLink.h"
#include "XpDebugHooks.h"

namespace
{

// The conversion goes through a plain character pointer, here and in fromStd, so text ends at its
// first null character.
std::string toStd(const XpStringT<char>& text)
{
    return std::string(text.GetBuffer());
}

XpStringT<char> fromStd(const std::string& text)
{
    return XpStringT<char>(text.c_str());
}

} // namespace

// GfComboBox --------------------------------------------------------------------------------------------

GfComboBox::GfComboBox()
{
    m_create = true;
}

long GfComboBox::addItem(const XpStringT<char>& text, long id)
{
    XP_ASSERT(isValid());
    plat::NativeControl* control = nativeControl();
    if (control == nullptr)
    {
        return -1;
    }
    control->AddItem(toStd(text));
    // The index is asked for by title instead of being derived from the item count, so it is the
    // widget that decides where the entry sits.
    const long index = control->IndexOfTitle(toStd(text));
    // An id of -1 means the entry gets no tag, so -1 cannot be used as a tag through this method.
    if (id != -1)
    {
        control->SetItemTag(index, id);
    }
    return index;
}

void GfComboBox::removeItem(long index)
{
    XP_ASSERT(isValid());
    if (plat::NativeControl* control = nativeControl())
    {
        control->RemoveItem(index);
    }
}

XpStringT<char> GfComboBox::getItem(long index)
{
    XP_ASSERT(isValid());
    plat::NativeControl* control = nativeControl();
    return control != nullptr ? fromStd(control->ItemTitle(index)) : XpStringT<char>();
}

long GfComboBox::getItemID(long index)
{
    XP_ASSERT(isValid());
    plat::NativeControl* control = nativeControl();
    // Zero is also the answer without a widget, so it does not prove that the item has a tag of 0.
    return control != nullptr ? control->ItemTag(index) : 0;
}

long GfComboBox::getItemIndex(const XpStringT<char>& text)
{
    XP_ASSERT(isValid());
    plat::NativeControl* control = nativeControl();
    return control != nullptr ? control->IndexOfTitle(toStd(text)) : -1;
}

long GfComboBox::getItemIndex(long id)
{
    XP_ASSERT(isValid());
    plat::NativeControl* control = nativeControl();
    // A number looks up a tag, not a position; the overload taking text looks up a title.
    return control != nullptr ? control->IndexOfTag(id) : -1;
}

void GfComboBox::clearItems()
{
    XP_ASSERT(isValid());
    if (plat::NativeControl* control = nativeControl())
    {
        control->RemoveAllItems();
    }
}

long GfComboBox::getItemCount()
{
    XP_ASSERT(isValid());
    plat::NativeControl* control = nativeControl();
    return control != nullptr ? control->ItemCount() : 0;
}

XpStringT<char> GfComboBox::getSelectedItem()
{
    XP_ASSERT(isValid());
    plat::NativeControl* control = nativeControl();
    return control != nullptr ? fromStd(control->SelectedTitle()) : XpStringT<char>();
}

long GfComboBox::getSelectedIndex()
{
    XP_ASSERT(isValid());
    plat::NativeControl* control = nativeControl();
    return control != nullptr ? control->SelectedIndex() : -1;
}

void GfComboBox::setSelectedItem(const XpStringT<char>& text)
{
    XP_ASSERT(isValid());
    if (plat::NativeControl* control = nativeControl())
    {
        control->SelectItem(control->IndexOfTitle(toStd(text)));
    }
}

void GfComboBox::setSelectedIndex(long index)
{
    XP_ASSERT(isValid());
    plat::NativeControl* control = nativeControl();
    if (control == nullptr)
    {
        return;
    }
    control->SelectItem(index);
    // Staying silent matters because OnChanged calls this to correct the widget; an event here
    // would run the change links again.
    m_selection.get() = index; // into the cell: no event
}

void GfComboBox::setEnabled(bool enabled)
{
    XP_ASSERT(isValid());
    if (plat::NativeControl* control = nativeControl())
    {
        control->SetEnabled(enabled);
    }
}

void GfComboBox::OnChanged()
{
    plat::NativeControl* control = nativeControl();
    if (control == nullptr)
    {
        return;
    }
    const long chosen = control->SelectedIndex();
    m_selection.edit(chosen);
    // Read back because a change link may have altered the value during the edit. If the user
    // picks 2 and a link puts the value back to 0, stored is 0 and chosen is 2, so the widget is
    // returned to 0 without a further event.
    const long stored = m_selection.get();
    if (stored != chosen)
    {
        setSelectedIndex(stored);
    }
}

void GfComboBox::createLocalInstance()
{
    createNativeControl(plat::ControlKind::popUpButton);
}

void GfComboBox::finishAttach()
{
    getHandle()->getDelegateManager().registerCommandLink(
        plat::kSelectorAction, GfVoidDelegate<GfComboBox, &GfComboBox::OnChanged>(this));
}

void GfComboBox::privateHandleValidate()
{
    // Calls GfControl directly, past the GfAttachedControl version, which would write the text as
    // the widget's title; here it belongs in the string value.
    GfControl::privateHandleValidate();
    if (!isValid())
    {
        return;
    }
    if (plat::NativeControl* control = nativeControl())
    {
        control->SetStringValue(toStd(getText()));
    }
}

// GfEditCombo -------------------------------------------------------------------------------------------

GfEditCombo::GfEditCombo(const XpStringT<char>& text, bool flag, bool notEditable)
    : m_flag(flag), m_notEditable(notEditable)
{
    // Both values are set before the links are added, so the starting values do not reach the
    // OnExternal handlers.
    m_selection.set(-1);
    m_editText.set(text);
    m_create = true;
    m_editText.changeEvent().addLink(
        GfDelegate<GfEditCombo, XpStringT<char>, &GfEditCombo::OnExternalChanged>(this));
    m_selection.changeEvent().addLink(GfDelegate<GfEditCombo, long, &GfEditCombo::OnExternalSelected>(this));
}

// The id is ignored: entries of this control carry no tag.
long GfEditCombo::addItem(const XpStringT<char>& text, long)
{
    XP_ASSERT(isValid());
    plat::NativeControl* control = nativeControl();
    if (control == nullptr)
    {
        return -1;
    }
    control->AddItem(toStd(text));
    // The open list is sized to show as many rows as there are entries after each addition.
    control->SetNumberOfVisibleItems(control->ItemCount());
    return control->IndexOfTitle(toStd(text));
}

void GfEditCombo::removeItem(long index)
{
    XP_ASSERT(isValid());
    if (plat::NativeControl* control = nativeControl())
    {
        control->RemoveItem(index);
    }
}

XpStringT<char> GfEditCombo::getItem(long index)
{
    XP_ASSERT(isValid());
    plat::NativeControl* control = nativeControl();
    return control != nullptr ? fromStd(control->ItemTitle(index)) : XpStringT<char>();
}

long GfEditCombo::getItemIndex(const XpStringT<char>& text)
{
    XP_ASSERT(isValid());
    plat::NativeControl* control = nativeControl();
    return control != nullptr ? control->IndexOfTitle(toStd(text)) : -1;
}

void GfEditCombo::clearItems()
{
    XP_ASSERT(isValid());
    if (plat::NativeControl* control = nativeControl())
    {
        control->RemoveAllItems();
    }
}

long GfEditCombo::getItemCount()
{
    XP_ASSERT(isValid());
    plat::NativeControl* control = nativeControl();
    return control != nullptr ? control->ItemCount() : 0;
}

XpStringT<char> GfEditCombo::getSelectedItem()
{
    XP_ASSERT(isValid());
    plat::NativeControl* control = nativeControl();
    return control != nullptr ? fromStd(control->SelectedTitle()) : XpStringT<char>();
}

long GfEditCombo::getSelectedIndex()
{
    XP_ASSERT(isValid());
    plat::NativeControl* control = nativeControl();
    return control != nullptr ? control->SelectedIndex() : -1;
}

void GfEditCombo::setSelectedItem(const XpStringT<char>& text)
{
    XP_ASSERT(isValid());
    if (plat::NativeControl* control = nativeControl())
    {
        control->SelectItem(control->IndexOfTitle(toStd(text)));
    }
}

void GfEditCombo::setSelectedIndex(long index)
{
    XP_ASSERT(isValid());
    if (plat::NativeControl* control = nativeControl())
    {
        control->SelectItem(index);
    }
}

void GfEditCombo::createLocalInstance()
{
    createNativeControl(plat::ControlKind::comboBox);
}

void GfEditCombo::finishAttach()
{
    GfAttachedControlDelegateManager& manager = getHandle()->getDelegateManager();
    manager.registerCommandLink(plat::kSelectorAction,
                                GfVoidDelegate<GfEditCombo, &GfEditCombo::OnAccept>(this));
    manager.registerCommandLink(plat::kSelectorComboBoxWillPopUp,
                                GfVoidDelegate<GfEditCombo, &GfEditCombo::OnOpen>(this));
    manager.registerCommandLink(plat::kSelectorComboBoxWillDismiss,
                                GfVoidDelegate<GfEditCombo, &GfEditCombo::OnClose>(this));
    manager.registerCommandLink(plat::kSelectorComboBoxSelectionDidChange,
                                GfVoidDelegate<GfEditCombo, &GfEditCombo::OnInternalSelected>(this));
    manager.registerCommandLink(plat::kSelectorControlTextDidChange,
                                GfVoidDelegate<GfEditCombo, &GfEditCombo::OnInternalChanged>(this));
    if (m_notEditable)
    {
        if (plat::NativeControl* control = nativeControl())
        {
            control->SetEditable(false);
        }
    }
}

void GfEditCombo::privateHandleValidate()
{
    // A value changed while there was no valid control left only its flag set; this call writes it
    // to the widget once there is one.
    validateControlText();
    GfControl::privateHandleValidate();
}

void GfEditCombo::OnInternalSelected()
{
    plat::NativeControl* control = nativeControl();
    if (control == nullptr)
    {
        return;
    }
    const long index = control->SelectedIndex();
    // Raised before the edit, so that if a change link leads into validateControlText, the user's
    // choice is taken over first. The edit's own echo stops in OnExternalSelected because the
    // widget already shows this index.
    m_selectionFromControl = true;
    invalidateLayout(false);
    m_selection.edit(index);
    validateControlText();
}

void GfEditCombo::OnInternalChanged()
{
    plat::NativeControl* control = nativeControl();
    if (control == nullptr)
    {
        return;
    }
    const XpStringT<char> text = fromStd(control->StringValue());
    // Same order as for a selection: the flag goes up first, then the edit, whose echo ends in
    // OnExternalChanged because the widget already holds this text.
    m_textFromControl = true;
    invalidateLayout(false);
    m_editText.edit(text);
    validateControlText();
}

// Answers a change of the text value. If the widget already shows the text, the change came from
// there and nothing is left to do.
void GfEditCombo::OnExternalChanged(const XpStringT<char>& text)
{
    plat::NativeControl* control = nativeControl();
    if (!isValid() || control == nullptr || m_textFromValue)
    {
        // Without a usable widget the change is only noted for a later validation. The same path
        // stops re-entry: while an earlier text change is being written, a further event does not
        // start another pass.
        m_textFromValue = true;
        return;
    }
    if (fromStd(control->StringValue()) != text)
    {
        m_textFromValue = true;
        validateControlText();
        invalidateLayout(false);
    }
}

void GfEditCombo::OnExternalSelected(const long& index)
{
    plat::NativeControl* control = nativeControl();
    if (!isValid() || control == nullptr || m_selectionFromValue)
    {
        // As with the text, the flag both stores a change that cannot be shown yet and keeps a
        // running pass from being started again.
        m_selectionFromValue = true;
        return;
    }
    if (control->SelectedIndex() != index)
    {
        m_selectionFromValue = true;
        invalidateLayout(false);
        validateControlText();
    }
}

// Settles the flags in two stages. What the user did in the widget first updates the other value:
// a picked entry supplies the text, typed text supplies the index. Then values changed from
// outside are written to the widget, where a new text on its own decides the selection and a new
// selection on its own decides the text. If entry 2 is titled Blue and the user picks it,
// m_selection is already 2 and the text value becomes Blue; with no outside change the method then
// ends.
void GfEditCombo::validateControlText()
{
    plat::NativeControl* control = isValid() ? nativeControl() : nullptr;
    if (control == nullptr)
    {
        return;
    }
    // The user's changes go into the values before the values go back into the control.
    if (m_selectionFromControl)
    {
        // Lowered before the value is touched, so a nested call does not take over the same choice
        // again.
        m_selectionFromControl = false;
        const XpStringT<char> text = fromStd(control->SelectedTitle());
        if (text != m_editText.get())
        {
            m_editText.set(text);
        }
    }
    if (m_textFromControl)
    {
        m_textFromControl = false;
        const long index = control->IndexOfTitle(control->StringValue());
        if (index != m_selection.get())
        {
            m_selection.set(index);
        }
    }
    // Selects the value's entry, or takes the selection away from the entry selected before.
    const auto applySelection = [this, control](long previous)
    {
        // With the value at -1 and entry 2 selected in the widget, previous is 2 and entry 2 is
        // deselected. With the value at 1, entry 1 is selected and previous does not matter.
        const long selection = m_selection.get();
        if (selection >= 0)
        {
            control->SelectItem(selection);
        }
        else if (previous >= 0)
        {
            control->DeselectItem(previous);
        }
    };
    if (m_textFromValue)
    {
        // Only the text is new: it is written first, then the index the widget reports is stored.
        // The text flag stays up until after that edit, so a text change raised by it starts no
        // second pass.
        if (!m_selectionFromValue)
        {
            control->SetStringValue(toStd(m_editText.get()));
            m_selection.edit(control->SelectedIndex());
            m_textFromValue = false;
            return;
        }
        // Both values are new, so neither is derived from the other. The selected index is read
        // after the text is written, so that a deselect applies to the entry selected at that
        // moment.
        control->SetStringValue(toStd(m_editText.get()));
        const long previous = control->SelectedIndex();
        applySelection(previous);
        m_textFromValue = false;
    }
    else if (m_selectionFromValue)
    {
        // Only the selection is new: the title of the entry now selected becomes the text, in the
        // widget and in the value. The widget is written first, so the echo of the edit finds
        // equal text and stops.
        const long previous = control->SelectedIndex();
        applySelection(previous);
        const XpStringT<char> text = fromStd(control->SelectedTitle());
        control->SetStringValue(toStd(text));
        m_editText.edit(text);
    }
    else
    {
        return;
    }
    // Lowered last, so a selection event raised by the writes above finds the flag up and does not
    // re-enter this method.
    m_selectionFromValue = false;
}
