#pragma once

// The progress dialog's layout as built: frames y-up in the content view (the log table's in its page).

#include "plat/ViewTypes.h"

class ProgressDialogController;

namespace nib_progress
{

inline constexpr plat::ViewRect kContent{0, 0, 440, 276};
inline constexpr plat::ViewRect kTab{12, 96, 416, 172};
inline constexpr plat::ViewRect kLog{4, 4, 400, 136}; // in page 0
inline constexpr plat::ViewRect kMessage{20, 72, 400, 18};
inline constexpr plat::ViewRect kBar{20, 50, 330, 16};
inline constexpr plat::ViewRect kPercent{356, 48, 70, 18};
inline constexpr plat::ViewRect kAbort{330, 10, 96, 28};
inline constexpr plat::ViewRect kClose{226, 10, 96, 28};

bool Build(ProgressDialogController& owner);

} // namespace nib_progress
