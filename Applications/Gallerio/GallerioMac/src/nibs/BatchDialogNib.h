/*
 * Holds the layout of the batch dialog in a content area of 520 by 420, each rectangle as x, y,
 * width and height.
 */
#pragma once

#include "plat/ViewTypes.h"

class BatchDialogController;

namespace nib_batch
{

inline constexpr plat::ViewRect kContent{0, 0, 520, 420};
inline constexpr plat::ViewRect kTargetFolder{20, 372, 380, 24};
inline constexpr plat::ViewRect kBrowseTargetFolder{410, 370, 90, 28};
// Spans y 196 to 360 and frames the controls from kFileType to kPrefixName. Those are placed in
// the content area, not in the box, so moving the box means moving them as well.
inline constexpr plat::ViewRect kBoxOutPut{14, 196, 492, 164};
inline constexpr plat::ViewRect kFileType{30, 304, 360, 26};
inline constexpr plat::ViewRect kDetail{400, 302, 90, 28};
inline constexpr plat::ViewRect kCurrentParameter{30, 276, 460, 20};
inline constexpr plat::ViewRect kTextFileName{30, 244, 94, 18};
inline constexpr plat::ViewRect kNamingPattern{130, 240, 270, 26};
inline constexpr plat::ViewRect kTextString{30, 212, 94, 18};
inline constexpr plat::ViewRect kPrefixName{130, 208, 270, 24};
inline constexpr plat::ViewRect kRadioUseParameter{20, 122, 380, 56};
inline constexpr plat::ViewRect kSavedParameter{40, 90, 360, 24};
inline constexpr plat::ViewRect kBrowseDevParam{410, 88, 90, 28};
inline constexpr plat::ViewRect kViewParameter{410, 54, 90, 28};
// Ends at x 500 (410 + 90), in line with the Browse and View buttons above.
inline constexpr plat::ViewRect kSave{410, 14, 90, 28};
inline constexpr plat::ViewRect kCancel{314, 14, 90, 28};

// The Cancel button: the nib gives it an action, no outlet.
inline constexpr char kCancelName[] = "buttonCancel";

bool Build(BatchDialogController& owner);

} // namespace nib_batch
