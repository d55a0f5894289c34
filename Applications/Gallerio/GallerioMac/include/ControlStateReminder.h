#pragma once

// Dialog control states remembered in the user defaults, one entry per control keyed by its unique name
// (window title, control class and frame): pop-up buttons, text fields and combo boxes keep a text,
// buttons and radio matrices an integer.

#include <string>
#include <variant>

namespace plat
{
class NativeView;
class TextField;
class RadioMatrix;
} // namespace plat

// A standard control's view (made by plat::NativeControl::CreateView), a text field or a radio matrix.
using ReminderControl = std::variant<plat::NativeView*, plat::TextField*, plat::RadioMatrix*>;

class ControlStateReminder
{
public:
    static std::string _craeteUniqueName(const ReminderControl& control);
    static void _load(const ReminderControl& control);
    static void _store(const ReminderControl& control);
};
