/*
 * Holds the layout of the batch detail panel, each rectangle as x, y, width and height.
 */
#pragma once

#include "plat/ViewTypes.h"

class BatchDetailWindow;

namespace nib_batch_detail
{

inline constexpr plat::ViewRect kContent{0, 0, 330, 170};
inline constexpr plat::ViewRect kTextBit{20, 126, 90, 18};
inline constexpr plat::ViewRect kTextColor{20, 96, 90, 18};
inline constexpr plat::ViewRect kTextQuality{20, 66, 90, 18};
inline constexpr plat::ViewRect kRadio{120, 124, 160, 22};
inline constexpr plat::ViewRect kColorSpace{120, 92, 190, 26};
inline constexpr plat::ViewRect kQuality{120, 62, 190, 26};
// OK starts 6 after Cancel's right edge (128 + 90 = 218) and ends 16 before the panel's (330 -
// 314).
inline constexpr plat::ViewRect kOk{224, 14, 90, 28};
inline constexpr plat::ViewRect kCancel{128, 14, 90, 28};

bool Build(BatchDetailWindow& owner);

} // namespace nib_batch_detail
