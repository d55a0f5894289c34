#pragma once

// A palette's control and the sender its actions carry: the kind, the tag, the state and the value, over
// the platform's controls. A control reports its action to the function its builder gave it.

#include <functional>
#include <memory>
#include <string>

#include "plat/NativeView.h"

namespace plat
{
class NativeControl;
class TextField;
class Label;
class Box;
} // namespace plat

enum class HmControlKind
{
    slider,
    numberField,
    label,
    pushButton,
    toggleButton,
    // A click reports the action and leaves the checked state to setState.
    checkBox,
    radioButton,
    popUp,
    box,
    colorBar,
    curveView,
    tableView,
};

class HmControl
{
public:
    using Action = std::function<void(HmControl& sender)>;

    static std::unique_ptr<HmControl> Create(HmControlKind kind, plat::NativeView& parent,
                                             const plat::ViewRect& frame);
    virtual ~HmControl();
    HmControl(const HmControl&) = delete;
    HmControl& operator=(const HmControl&) = delete;

    HmControlKind kind() const { return m_kind; }
    long tag() const { return m_tag; }
    void setTag(long tag) { m_tag = tag; }
    void setAction(Action action) { m_action = std::move(action); }

    virtual void setEnabled(bool enabled);
    bool isEnabled() const;
    // Buttons and boxes: the title; labels and fields: the text.
    void setTitle(const std::string& title);
    std::string title() const;
    // Buttons: the named image shown instead of a title (none when the name is unknown).
    void setImage(const std::string& name);
    bool hasImage() const;
    void setStringValue(const std::string& text);
    std::string stringValue() const;
    // Sliders: the value; number fields: "%d" written, the leading number read.
    void setIntValue(long value);
    long intValue() const;
    void setFloatValue(double value);
    double floatValue() const;
    // Sliders.
    void setMinValue(double value);
    void setMaxValue(double value);
    double minValue() const;
    double maxValue() const;
    // Radio and toggle buttons: 1 on, 0 off.
    void setState(int state);
    int state() const;
    // Pop-ups: tagged items.
    void removeAllItems();
    void addItem(const std::string& title, long tag);
    long numberOfItems() const;
    long indexOfSelectedItem() const;
    long selectedTag() const;
    long itemTag(long index) const;
    std::string itemTitle(long index) const;
    void selectItemAtIndex(long index); // -1: none
    long indexOfItemWithTag(long tag) const;

    plat::NativeView& view() { return *m_view; }
    // The view the control was made in (null for a view made elsewhere), and the view the control's
    // own children go into (a box's inside; null for a control that holds none).
    plat::NativeView* superview() const { return m_superview; }
    plat::NativeView* contentView() const;
    // The frame the builder gave, in the palette's terms.
    plat::ViewRect frame() const;
    // The control's widget, for tests that click and type (a QWidget*).
    void* nativeHandle() const;
    // Sends the action as the user's input would.
    void sendAction();

protected:
    HmControl(HmControlKind kind, std::unique_ptr<plat::NativeView> view);
    std::unique_ptr<plat::NativeView> m_view;
    plat::NativeView* m_superview = nullptr;

private:
    struct Target;
    HmControlKind m_kind;
    long m_tag = 0;
    bool m_enabled = true;
    Action m_action;
    std::unique_ptr<plat::NativeControl> m_control;
    std::unique_ptr<plat::TextField> m_field;
    std::unique_ptr<plat::Label> m_label;
    std::unique_ptr<plat::Box> m_box;
    std::unique_ptr<Target> m_target;
};
