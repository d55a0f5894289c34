#pragma once

// The histogram palette's layout as built: frames y-up in the content view.

#include "plat/ViewTypes.h"

class HistogramController;

namespace nib_histogram
{

inline constexpr plat::ViewRect kContent{0, 0, 276, 188};
inline constexpr plat::ViewRect kPopup{8, 156, 120, 24};
inline constexpr plat::ViewRect kButtonR{136, 156, 32, 24};
inline constexpr plat::ViewRect kButtonG{170, 156, 32, 24};
inline constexpr plat::ViewRect kButtonB{204, 156, 32, 24};
inline constexpr plat::ViewRect kButtonY{238, 156, 32, 24};
inline constexpr plat::ViewRect kHistogram{8, 8, 260, 140};

bool Build(HistogramController& owner);

} // namespace nib_histogram
