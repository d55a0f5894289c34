#pragma once

// The message dialog's layout as built: frames y-up in the content view.

#include "plat/ViewTypes.h"

class MessageDialogController;

namespace nib_message
{

inline constexpr plat::ViewRect kContent{0, 0, 420, 160};
inline constexpr plat::ViewRect kIcon{20, 76, 64, 64};
inline constexpr plat::ViewRect kTitle{100, 122, 300, 18};
inline constexpr plat::ViewRect kMessage{100, 74, 300, 44};
inline constexpr plat::ViewRect kCheck{100, 48, 300, 20};
inline constexpr plat::ViewRect kButton{312, 12, 90, 28}; // every button has the OK button's size

// Builds the panel and its outlets into the controller; false when the nib does not load.
bool Build(MessageDialogController& owner);

} // namespace nib_message
