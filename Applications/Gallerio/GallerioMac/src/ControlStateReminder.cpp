/*
 * Remembers the state of dialog controls between runs in the standard defaults. _store and _load
 * both resolve the given control to a Subject, build its key from window title, class name and
 * frame, and then write or read the value that suits its kind. The key must come out the same both
 * times: a control that was moved, resized or put under another title finds no entry and keeps the
 * state it has.
 */
#include "ControlStateReminder.h"

#include <cstdio>
#include <optional>

#include "XpDebugHooks.h"
#include "plat/Controls.h"
#include "plat/Defaults.h"
#include "plat/DialogControls.h"

namespace
{

enum class Kind
{
    popUpButton,
    button,
    textField, // a combo box is a text field too
    comboBox,
    matrix,
    other,
};

// The kind tells which pointer is set: control for pop-ups, buttons and combo boxes, field for
// text fields, matrix for radio matrices. The Subject owns only control; the rest is borrowed. A
// null view means there is nothing to remember.
struct Subject
{
    Kind kind = Kind::other;
    plat::NativeView* view = nullptr;
    std::unique_ptr<plat::NativeControl> control; // standard controls
    plat::TextField* field = nullptr;
    plat::RadioMatrix* matrix = nullptr;
};

Subject subjectOf(const ReminderControl& control)
{
    // A null pointer in the variant passes the tests below without a match and comes back with a
    // null view, on which the callers return.
    Subject s;
    if (auto* const* view = std::get_if<plat::NativeView*>(&control); view != nullptr && *view != nullptr)
    {
        s.view = *view;
        s.control = plat::NativeControl::Over(**view);
        if (s.control)
        {
            switch (s.control->Kind())
            {
            case plat::ControlKind::popUpButton:
                s.kind = Kind::popUpButton;
                break;
            case plat::ControlKind::comboBox:
                s.kind = Kind::comboBox;
                break;
            case plat::ControlKind::pushButton:
            case plat::ControlKind::checkBox:
            case plat::ControlKind::radioButton:
            case plat::ControlKind::toggleButton:
                s.kind = Kind::button;
                break;
            case plat::ControlKind::slider:
            case plat::ControlKind::stepper:
                // No dialog the reminder serves has one.
                break;
            }
        }
    }
    else if (auto* const* field = std::get_if<plat::TextField*>(&control);
             field != nullptr && *field != nullptr)
    {
        s.kind = Kind::textField;
        s.field = *field;
        s.view = &(*field)->View();
    }
    else if (auto* const* matrix = std::get_if<plat::RadioMatrix*>(&control);
             matrix != nullptr && *matrix != nullptr)
    {
        s.kind = Kind::matrix;
        s.matrix = *matrix;
        s.view = &(*matrix)->View();
    }
    return s;
}

// The class names the stored keys were made with.
const char* className(Kind kind)
{
    switch (kind)
    {
    case Kind::popUpButton:
        return "NSPopUpButton";
    case Kind::button:
        return "NSButton";
    case Kind::textField:
        return "NSTextField";
    case Kind::comboBox:
        return "NSComboBox";
    case Kind::matrix:
        return "NSMatrix";
    case Kind::other:
        break;
    }
    return "NSView";
}

} // namespace

std::string ControlStateReminder::_craeteUniqueName(const ReminderControl& control)
{
    const Subject s = subjectOf(control);
    if (s.view == nullptr)
    {
        return {};
    }
    const plat::ViewRect f = s.view->Frame();
    // %03x of a negative int prints its 32-bit pattern, as the stored keys do.
    char place[64];
    // Three digits are the minimum width. A button at 10, 20 sized 80 by 24 in a window titled
    // "Batch" gives "Batch-NSButton-00a014050018".
    std::snprintf(place, sizeof(place), "%03x%03x%03x%03x", static_cast<unsigned>(static_cast<int>(f.x)),
                  static_cast<unsigned>(static_cast<int>(f.y)),
                  static_cast<unsigned>(static_cast<int>(f.width)),
                  static_cast<unsigned>(static_cast<int>(f.height)));
    return s.view->WindowTitle() + "-" + className(s.kind) + "-" + place;
}

void ControlStateReminder::_load(const ReminderControl& control)
{
    const Subject s = subjectOf(control);
    if (s.view == nullptr)
    {
        return;
    }
    plat::Defaults& defaults = plat::Defaults::Standard();
    const std::string key = _craeteUniqueName(control);
    // Without this test, the fallbacks below would overwrite the dialog's initial state with 0 or
    // an empty text on a first run.
    if (!defaults.Contains(key))
    {
        return;
    }
    switch (s.kind)
    {
    case Kind::popUpButton:
        // An empty pop-up has no item 0 to fall back on.
        if (s.control->ItemCount() > 0)
        {
            const long index = s.control->IndexOfTitle(defaults.GetString(key).value_or(""));
            s.control->SelectItem(index >= 0 ? index : 0);
        }
        break;
    case Kind::button:
        s.control->SetState(defaults.GetInt32(key).value_or(0));
        break;
    case Kind::comboBox:
        s.control->SetStringValue(defaults.GetString(key).value_or(""));
        break;
    case Kind::textField:
        s.field->SetStringValue(defaults.GetString(key).value_or(""));
        break;
    case Kind::matrix:
    {
        // The low byte is the row and the next byte the column: 513 is 0x201, so row 1, column 2.
        const std::int32_t cell = defaults.GetInt32(key).value_or(0) & 0xFFFF;
        s.matrix->SelectCell(cell & 0xFF, (cell >> 8) & 0xFF);
        break;
    }
    case Kind::other:
        XP_ASSERT(!"control kind not remembered");
        break;
    }
}

void ControlStateReminder::_store(const ReminderControl& control)
{
    const Subject s = subjectOf(control);
    if (s.view == nullptr)
    {
        return;
    }
    plat::Defaults& defaults = plat::Defaults::Standard();
    const std::string key = _craeteUniqueName(control);
    switch (s.kind)
    {
    case Kind::popUpButton:
        // With nothing selected, the title stored earlier is left alone.
        if (s.control->SelectedIndex() >= 0)
        {
            // The title is stored, not the index, so the choice survives a new order of the items.
            defaults.SetString(key, s.control->SelectedTitle());
        }
        break;
    case Kind::button:
        defaults.SetInteger(key, s.control->State());
        break;
    case Kind::comboBox:
        defaults.SetString(key, s.control->StringValue());
        break;
    case Kind::textField:
        defaults.SetString(key, s.field->StringValue());
        break;
    case Kind::matrix:
        // Row 1, column 2 becomes 1 + 2 * 256 = 513. Both must stay below 256, because _load takes
        // one byte for each.
        defaults.SetInteger(key, s.matrix->SelectedRow() + s.matrix->SelectedColumn() * 256);
        break;
    case Kind::other:
        XP_ASSERT(!"control kind not remembered");
        break;
    }
}
