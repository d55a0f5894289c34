#pragma once

// The development-parameters palette's layout as built: frames y-up in the content view.

#include "plat/ViewTypes.h"

class ParametersViewController;

namespace nib_parameters
{

inline constexpr plat::ViewRect kContent{0, 0, 300, 700};
inline constexpr plat::ViewRect kName{8, 676, 284, 18};
inline constexpr plat::ViewRect kTable{8, 146, 284, 522};
inline constexpr plat::ViewRect kToneCurve{86, 8, 128, 128};
inline constexpr long kNameWidth = 150;
inline constexpr long kValueWidth = 130;

bool Build(ParametersViewController& owner);

} // namespace nib_parameters
