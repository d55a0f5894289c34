#pragma once

// Two controls that offer a list of strings: a pop-up button (a fixed list, one chosen entry) whose
// selected index is an observable value, and an editable combo box whose text and selected index are two
// observable values kept in step with the native control in both directions.
//
// The list operations act on the native control only (GfComboBox::setSelectedIndex also stores the
// index); they need a created control and do nothing without a native control.

#include "GfAttachedControl.h"
#include "GfEvent.h"

class GfComboBox : public GfBaseUIObjectHandle<GfBaseUIComboBox, GfAttachedControl>
{
public:
    GfComboBox();

    // An id other than -1 becomes the item's tag. Answers the item's index.
    long addItem(const XpStringT<char>& text, long id);
    void removeItem(long index);
    XpStringT<char> getItem(long index);
    long getItemID(long index);
    long getItemIndex(const XpStringT<char>& text);
    long getItemIndex(long id);
    void clearItems();
    long getItemCount();
    XpStringT<char> getSelectedItem();
    long getSelectedIndex();
    void setSelectedItem(const XpStringT<char>& text);
    // Stores the index into the value's cell without calling its events.
    void setSelectedIndex(long index);

    XpSizeTemplate<long> getPreferredSize() override { return XpSizeTemplate<long>(m_preferredWidth, 26); }
    // The native pop-up only: the view's flag stays.
    void setEnabled(bool enabled) override;

    // The user chose an entry: the value's edit links decide, and the pop-up shows what was stored.
    virtual void OnChanged();

    GfValue<long, false, false> m_selection;

protected:
    void createLocalInstance() override;
    void finishAttach() override;
    // The frame, then the caption: the entry with that title is chosen when there is one.
    void privateHandleValidate() override;

    long m_preferredWidth = -1;
};

class GfEditCombo : public GfBaseUIObjectHandle<GfBaseUIEditCombo, GfAttachedControl>
{
public:
    // `flag` is kept and read by nothing; `notEditable` makes the native combo box refuse typing.
    GfEditCombo(const XpStringT<char>& text, bool flag, bool notEditable);

    // `id` is not used. Answers the item's index.
    long addItem(const XpStringT<char>& text, long id);
    void removeItem(long index);
    XpStringT<char> getItem(long index);
    long getItemIndex(const XpStringT<char>& text);
    void clearItems();
    long getItemCount();
    XpStringT<char> getSelectedItem();
    long getSelectedIndex();
    void setSelectedItem(const XpStringT<char>& text);
    void setSelectedIndex(long index);

    XpStringT<char> getText() override { return m_editText.get(); }
    void setText(const XpStringT<char>& text) override { m_editText.set(text); }
    virtual void editText(const XpStringT<char>& text) { m_editText.edit(text); }
    XpSizeTemplate<long> getPreferredSize() override { return XpSizeTemplate<long>(-1, 26); }

    virtual void OnOpen() { m_onOpen.invoke(); }
    virtual void OnClose() { m_onClose.invoke(); }
    virtual void OnAccept() { m_onAccept.invoke(); }

    GfEvent<void> m_onOpen;
    GfEvent<void> m_onClose;
    GfEvent<void> m_onAccept;
    GfValue<long, false, true> m_selection;
    GfValue<XpStringT<char>, false, false> m_editText;

protected:
    void createLocalInstance() override;
    void finishAttach() override;
    // Reconciles first; no native title.
    void privateHandleValidate() override;

    // Folds the user's changes into the values, then pushes the values' changes into the native control.
    void validateControlText();

private:
    void OnInternalSelected();
    void OnInternalChanged();
    void OnExternalChanged(const XpStringT<char>& text);
    void OnExternalSelected(const long& index);

    // Pending changes: a value changed and the native control has to follow, or the reverse.
    bool m_textFromValue = true;
    bool m_selectionFromValue = true;
    bool m_selectionFromControl = false;
    bool m_textFromControl = false;
    bool m_flag;
    bool m_notEditable;
};
