/*
 * Fixed layout of a small dialog: a text area above a list, with two buttons side by side below.
 * Build constructs it on its owner.
 */
#pragma once

#include "plat/ViewTypes.h"

class DisplayItemDialog;

namespace nib_display_item
{

inline constexpr plat::ViewRect kContent{0, 0, 320, 300};
inline constexpr plat::ViewRect kInformation{20, 240, 280, 44};
inline constexpr plat::ViewRect kList{20, 60, 280, 170};
inline constexpr plat::ViewRect kOk{210, 16, 90, 28};
inline constexpr plat::ViewRect kCancel{114, 16, 90, 28};

bool Build(DisplayItemDialog& owner);

} // namespace nib_display_item
