#pragma once

// Standard controls as the peers of framework controls: a push button, a check box whose clicks leave its
// state alone, a pop-up list of titled and tagged items, and an editable combo box. What the user does
// with them reaches a ControlTarget as selector names; changes made through this API never do.

#include <memory>
#include <string>
#include <vector>

#include "plat/NativeView.h"

namespace plat
{

enum class ControlKind
{
    pushButton,
    checkBox,     // a click reports "action:" and leaves the checked state to SetState
    popUpButton,  // a fixed list; one chosen item
    comboBox,     // a text field with a list
    radioButton,  // a click turns it on; off only by SetState (grouping is the owner's)
    slider,       // a horizontal continuous slider over a float range, one unit a tick
    toggleButton, // a push button that keeps a state; a click flips it, then reports "action:"
    stepper,      // up and down arrows over a double value; "action:" on each change the user makes
};

// How the action a control reports right now came about: a slider dragged by the pointer, released after
// a drag, or moved by a key (or a wheel or track click, each a gesture of its own); none outside actions.
enum class GestureState
{
    none,
    dragging,
    released,
    key,
};
// The state of the action being reported (main thread), and whether it ends the user's gesture (release
// or key), so that a live change can be finished.
GestureState CurrentGesture();
bool CurrentActionEndsGesture();

// The selectors a control reports: push buttons and check boxes "action:" on a click; pop-up buttons
// "action:" when the user chose an item; combo boxes "action:" on Return in the text,
// "comboBoxWillPopUp:" and "comboBoxWillDismiss:" around the open list, "comboBoxSelectionDidChange:"
// when the user chose an item and "controlTextDidChange:" when the user changed the text.
inline constexpr char kSelectorAction[] = "action:";
// Pop-up buttons: "popUpWillShow:" before the menu shows, "popUpDidDismiss:" after it closed, once the
// user's choice (if any) has been selected and reported.
inline constexpr char kSelectorPopUpWillShow[] = "popUpWillShow:";
inline constexpr char kSelectorPopUpDidDismiss[] = "popUpDidDismiss:";
inline constexpr char kSelectorComboBoxWillPopUp[] = "comboBoxWillPopUp:";
inline constexpr char kSelectorComboBoxWillDismiss[] = "comboBoxWillDismiss:";
inline constexpr char kSelectorComboBoxSelectionDidChange[] = "comboBoxSelectionDidChange:";
inline constexpr char kSelectorControlTextDidChange[] = "controlTextDidChange:";

// Receives a control's selectors on the main thread. Exceptions are caught and reported at the entry from
// the toolkit.
class ControlTarget
{
public:
    // False: the selector was not understood.
    virtual bool Perform(const char* selector) = 0;

protected:
    ~ControlTarget() = default;
};

// Operations on a standard control. The object holds the widget weakly: once the widget is gone every
// call does nothing and queries answer empty (-1 for indexes, 0 for counts and tags). Main thread only,
// except SetTarget(nullptr).
class NativeControl
{
public:
    // The view over a new control of `kind`, a child of `parent` at `frame`, with native behaviour on
    // (events its client leaves alone go to the control), the focus by tab and click.
    static std::unique_ptr<NativeView> CreateView(ControlKind kind, NativeView* parent, ViewClient* client,
                                                  const ViewRect& frame);
    // The control under `view`, or null when the view is not a control made by CreateView.
    static std::unique_ptr<NativeControl> Over(NativeView& view);

    ~NativeControl();
    NativeControl(const NativeControl&) = delete;
    NativeControl& operator=(const NativeControl&) = delete;

    ControlKind Kind() const { return m_kind; }
    bool IsAlive() const;

    // Null cuts the control off: no selector is reported from then on. Any thread for null.
    void SetTarget(ControlTarget* target);
    // Makes the control a child of `parent`'s widget and shows it.
    void MoveInto(NativeView& parent);

    void SetEnabled(bool enabled);
    bool IsEnabled() const;
    // Push button and check box.
    void SetTitle(const std::string& title);
    std::string Title() const;
    // Push button and toggle button: the image shown at its size (copied); null clears it.
    void SetImage(const Bitmap* image);
    bool HasImage() const;
    // Check box, radio button, toggle button: 1 on, 0 off.
    void SetState(int state);
    int State() const;

    // Lists (pop-up button, combo box); indexes from 0. A pop-up button keeps its titles unique: adding a
    // title that is there already removes the old item first.
    void AddItem(const std::string& title);
    void RemoveItem(long index);
    void RemoveAllItems();
    long ItemCount() const;
    std::string ItemTitle(long index) const;
    long IndexOfTitle(const std::string& title) const;
    // Pop-up button: a number kept with each item, 0 until set.
    void SetItemTag(long index, long tag);
    long ItemTag(long index) const;
    long IndexOfTag(long tag) const;
    long SelectedIndex() const;
    std::string SelectedTitle() const;
    // On a combo box the text becomes the item's title.
    void SelectItem(long index);
    // Combo box: the item is no longer selected; the text stays. Pop-up button: no item shows selected.
    void DeselectItem(long index);
    // Pop-up button: one entry of a list given whole, as a menu is: titles may repeat, a separator takes
    // an index but cannot be chosen, an image file gives the entry its icon (an empty path, none).
    struct MenuEntry
    {
        std::string title;
        std::string imagePath;
        bool separator = false;
    };
    // Pop-up button: replaces every item; nothing is selected afterwards.
    void SetMenu(const std::vector<MenuEntry>& entries);
    // Pop-up button: selects the item with that title when there is one, else changes nothing. Combo box:
    // the text, the selection unchanged.
    void SetStringValue(const std::string& text);
    std::string StringValue() const;
    // Combo box: whether the user may type; how many items the open list shows without scrolling.
    void SetEditable(bool editable);
    void SetNumberOfVisibleItems(long count);
    // Combo box: "action:" also when the keyboard leaves the box within its window (Tab, a click on
    // another control) after the user changed the text; off at first.
    void SetSendsActionOnEndEditing(bool sends);

    // Slider: the range and the value. Values are kept in the range; the integer value truncates toward
    // zero. Actions: "action:" on every move by the user and once more when a drag is released.
    void SetMinValue(double value);
    void SetMaxValue(double value);
    double MinValue() const;
    double MaxValue() const;
    void SetFloatValue(double value);
    double FloatValue() const;
    void SetIntValue(long value);
    long IntValue() const;

    // Stepper: the range and value as above (the value kept in the range), and the step of one click.
    void SetIncrement(double value);
    double Increment() const;

    // Calls made through this object that change the control (a test hook).
    long ChangeCount() const { return m_changes; }

    // The control's widget (a QWidget*), for the platform layer's own code and tests.
    void* NativeHandle() const;

private:
    struct Peer;
    NativeControl(std::unique_ptr<Peer> peer, ControlKind kind);
    void Changed() { ++m_changes; }

    std::unique_ptr<Peer> m_peer;
    ControlKind m_kind;
    long m_changes = 0;
};

} // namespace plat
