/*
 * Wraps one toolkit widget behind a common control interface. Create sets up a field, a label or a
 * box, or else a native view with a control object over it for buttons, sliders and pop-ups. The
 * other methods test which of these pointers is set and act on it, so a call that does not fit the
 * kind does nothing or returns a neutral value. User input comes back through sendAction, which
 * calls the stored action if there is one.
 */
#include "HmControl.h"

#include <cstdio>
#include <vector>

#include "plat/Controls.h"
#include "plat/DialogControls.h"
#include "plat/NamedImage.h"

// Turns the toolkit's target call into sendAction. It holds a plain reference, so the owner must
// detach it before going away, as the destructor does.
struct HmControl::Target final : plat::ControlTarget
{
    explicit Target(HmControl& owner) : owner(owner) {}
    bool Perform(const char*) override
    {
        owner.sendAction();
        return true;
    }
    HmControl& owner;
};

namespace
{

plat::ControlKind NativeKind(HmControlKind kind)
{
    switch (kind)
    {
    case HmControlKind::slider:
        return plat::ControlKind::slider;
    case HmControlKind::toggleButton:
        return plat::ControlKind::toggleButton;
    case HmControlKind::checkBox:
        return plat::ControlKind::checkBox;
    case HmControlKind::radioButton:
        return plat::ControlKind::radioButton;
    case HmControlKind::popUp:
        return plat::ControlKind::popUpButton;
    // Kinds not listed above become push buttons.
    default:
        return plat::ControlKind::pushButton;
    }
}

} // namespace

HmControl::HmControl(HmControlKind kind, std::unique_ptr<plat::NativeView> view)
    : m_view(std::move(view)), m_kind(kind)
{
}

std::unique_ptr<HmControl> HmControl::Create(HmControlKind kind, plat::NativeView& parent,
                                             const plat::ViewRect& frame)
{
    std::unique_ptr<HmControl> control;
    switch (kind)
    {
    case HmControlKind::numberField:
    {
        auto field = plat::TextField::Create(parent, frame, true);
        // The kit's field owns its view; the control reaches the widget through it.
        control.reset(new HmControl(kind, nullptr));
        control->m_field = std::move(field);
        // The lambda keeps the raw address, which stays the same when the unique_ptr is moved to
        // the caller. The destructor removes the action again.
        HmControl* self = control.get();
        control->m_field->SetEndEditingAction([self] { self->sendAction(); });
        control->m_superview = &parent;
        return control;
    }
    case HmControlKind::label:
        // Labels and boxes get no target or end-editing action, so nothing here makes them call
        // sendAction on user input.
        control.reset(new HmControl(kind, nullptr));
        control->m_label = plat::Label::Create(parent, frame);
        control->m_superview = &parent;
        return control;
    case HmControlKind::box:
        control.reset(new HmControl(kind, nullptr));
        control->m_box = plat::Box::Create(parent, frame, "");
        control->m_superview = &parent;
        return control;
    // Callers must be ready for null with these kinds.
    case HmControlKind::colorBar:
    case HmControlKind::curveView:
    case HmControlKind::tableView:
        return nullptr; // views of their own (ColorBarView, the curve views, the version list)
    default:
        break;
    }
    control.reset(new HmControl(kind, plat::NativeControl::CreateView(NativeKind(kind), &parent, nullptr, frame)));
    // The control object works on the view made just above, so m_view has to exist first and stay
    // alive as long as it.
    control->m_control = plat::NativeControl::Over(*control->m_view);
    control->m_target = std::make_unique<Target>(*control);
    // The toolkit is handed a raw pointer; m_target is what keeps the object alive.
    control->m_control->SetTarget(control->m_target.get());
    control->m_superview = &parent;
    return control;
}

HmControl::~HmControl()
{
    // Callbacks are cut before the members are destroyed, so a late event cannot reach a control
    // that is half gone.
    if (m_control)
    {
        m_control->SetTarget(nullptr);
    }
    if (m_field)
    {
        m_field->SetEndEditingAction(nullptr);
    }
}

plat::ViewRect HmControl::frame() const
{
    if (m_field)
    {
        return m_field->View().Frame();
    }
    if (m_label)
    {
        return m_label->View().Frame();
    }
    if (m_box)
    {
        return m_box->View().Frame();
    }
    return m_view ? m_view->Frame() : plat::ViewRect{};
}

plat::NativeView* HmControl::contentView() const
{
    // Null for kinds other than a box, so callers must test it before placing children.
    return m_box ? &m_box->View() : nullptr;
}

void HmControl::sendAction()
{
    if (m_action)
    {
        m_action(*this);
    }
}

void* HmControl::nativeHandle() const
{
    if (m_field)
    {
        return m_field->View().NativeHandle();
    }
    if (m_label)
    {
        return m_label->View().NativeHandle();
    }
    if (m_box)
    {
        return m_box->View().NativeHandle();
    }
    return m_view ? m_view->NativeHandle() : nullptr;
}

void HmControl::setEnabled(bool enabled)
{
    // Remembered for fields, labels and boxes too, because isEnabled asks the widget itself just
    // when there is a native control.
    m_enabled = enabled;
    if (m_control)
    {
        m_control->SetEnabled(enabled);
    }
    else if (m_field)
    {
        m_field->View().SetEnabled(enabled);
    }
    else if (m_label)
    {
        m_label->View().SetEnabled(enabled);
    }
    else if (m_box)
    {
        m_box->View().SetEnabled(enabled);
    }
    else if (m_view)
    {
        m_view->SetEnabled(enabled);
    }
}

bool HmControl::isEnabled() const
{
    return m_control ? m_control->IsEnabled() : m_enabled;
}

void HmControl::setImage(const std::string& name)
{
    if (m_control)
    {
        const std::shared_ptr<const plat::Bitmap> image = plat::NamedImage(name);
        m_control->SetImage(image.get());
    }
}

bool HmControl::hasImage() const
{
    return m_control && m_control->HasImage();
}

void HmControl::setTitle(const std::string& title)
{
    if (m_control)
    {
        m_control->SetTitle(title);
    }
    else if (m_box)
    {
        m_box->SetTitle(title);
    }
    else
    {
        // A field or label has no separate title, so its text serves as one and both setters
        // change the same value.
        setStringValue(title);
    }
}

std::string HmControl::title() const
{
    if (m_control)
    {
        return m_control->Title();
    }
    if (m_box)
    {
        return m_box->Title();
    }
    return stringValue();
}

void HmControl::setStringValue(const std::string& text)
{
    if (m_field)
    {
        m_field->SetStringValue(text);
    }
    else if (m_label)
    {
        m_label->SetText(text);
    }
    else if (m_control && m_kind == HmControlKind::popUp)
    {
        m_control->SetStringValue(text);
    }
}

std::string HmControl::stringValue() const
{
    if (m_field)
    {
        return m_field->StringValue();
    }
    if (m_label)
    {
        return m_label->Text();
    }
    if (m_control && m_kind == HmControlKind::popUp)
    {
        return m_control->SelectedTitle();
    }
    return {};
}

void HmControl::setIntValue(long value)
{
    if (m_field)
    {
        // A field stores text, so the number is written out: 42 becomes the string 42, and
        // intValue reads it back from the field.
        m_field->SetStringValue(std::to_string(value));
    }
    else if (m_control)
    {
        m_control->SetIntValue(value);
    }
}

long HmControl::intValue() const
{
    if (m_field)
    {
        return m_field->IntValue();
    }
    return m_control ? m_control->IntValue() : 0;
}

void HmControl::setFloatValue(double value)
{
    if (m_control)
    {
        m_control->SetFloatValue(value);
    }
}

double HmControl::floatValue() const
{
    if (m_field)
    {
        return m_field->FloatValue();
    }
    return m_control ? m_control->FloatValue() : 0;
}

void HmControl::setMinValue(double value)
{
    if (m_control)
    {
        m_control->SetMinValue(value);
    }
}

void HmControl::setMaxValue(double value)
{
    if (m_control)
    {
        m_control->SetMaxValue(value);
    }
}

double HmControl::minValue() const
{
    // Zero also stands for a kind without a native control, so it cannot be told from a real
    // minimum of zero.
    return m_control ? m_control->MinValue() : 0;
}

double HmControl::maxValue() const
{
    return m_control ? m_control->MaxValue() : 0;
}

void HmControl::setState(int state)
{
    if (m_control)
    {
        m_control->SetState(state);
    }
}

int HmControl::state() const
{
    return m_control ? m_control->State() : 0;
}

void HmControl::removeAllItems()
{
    if (m_control)
    {
        m_control->RemoveAllItems();
    }
}

void HmControl::addItem(const std::string& title, long tag)
{
    if (!m_control)
    {
        return;
    }
    // Titles may repeat (an untranslated key); the list is set whole so that none is dropped.
    std::vector<plat::NativeControl::MenuEntry> entries;
    // Tags are collected apart from the entries and written back by index once the menu is set.
    // With items tagged 5 and 7 and a new tag 9, three entries are set and the tags 5, 7 and 9 go
    // to indexes 0, 1 and 2.
    std::vector<long> tags;
    // Read before SetMenu, since replacing the whole list may change the selection.
    const long selected = m_control->SelectedIndex();
    for (long i = 0; i < m_control->ItemCount(); ++i)
    {
        // The title alone is carried over; the other two values are fixed, so further attributes
        // of an earlier entry are not kept.
        entries.push_back({m_control->ItemTitle(i), {}, false});
        tags.push_back(m_control->ItemTag(i));
    }
    entries.push_back({title, {}, false});
    tags.push_back(tag);
    m_control->SetMenu(entries);
    for (std::size_t i = 0; i < tags.size(); ++i)
    {
        m_control->SetItemTag(static_cast<long>(i), tags[i]);
    }
    // With nothing selected before, the selection is left as SetMenu made it.
    if (selected >= 0)
    {
        m_control->SelectItem(selected);
    }
}

long HmControl::numberOfItems() const
{
    return m_control ? m_control->ItemCount() : 0;
}

long HmControl::indexOfSelectedItem() const
{
    return m_control ? m_control->SelectedIndex() : -1;
}

long HmControl::selectedTag() const
{
    const long index = indexOfSelectedItem();
    // An index of 0 or more proves that m_control is set, so it needs no test of its own. Zero is
    // also the answer for no selection, so an item tagged 0 looks the same.
    return index >= 0 ? m_control->ItemTag(index) : 0;
}

long HmControl::itemTag(long index) const
{
    return m_control ? m_control->ItemTag(index) : 0;
}

std::string HmControl::itemTitle(long index) const
{
    return m_control ? m_control->ItemTitle(index) : std::string();
}

void HmControl::selectItemAtIndex(long index)
{
    if (!m_control)
    {
        return;
    }
    // A negative index clears the selection, which lets callers pass on the -1 that
    // indexOfSelectedItem gives for none.
    if (index < 0)
    {
        m_control->DeselectItem(m_control->SelectedIndex());
    }
    else
    {
        m_control->SelectItem(index);
    }
}

long HmControl::indexOfItemWithTag(long tag) const
{
    // Without a native control there are no items to search, hence -1 rather than a valid index.
    return m_control ? m_control->IndexOfTag(tag) : -1;
}
