/*
 * Fixed frames of the print dialog, with the preview on the left and a column of settings on the
 * right, and the function that builds it.
 */
#pragma once

#include "plat/ViewTypes.h"

class PrintDialogController;

namespace nib_print
{

inline constexpr plat::ViewRect kContent{0, 0, 640, 480};
inline constexpr plat::ViewRect kPreview{20, 60, 380, 400};
// The settings column starts at 420, 20 beyond the preview's right edge (20 + 380 = 400).
inline constexpr plat::ViewRect kPrinter{420, 430, 200, 26};
inline constexpr plat::ViewRect kPaperSize{420, 398, 110, 22};
inline constexpr plat::ViewRect kPageSetup{534, 394, 90, 28};
inline constexpr plat::ViewRect kOrientation{420, 360, 200, 24};
inline constexpr plat::ViewRect kPrintType{420, 300, 200, 50};
inline constexpr plat::ViewRect kColorManagement{420, 268, 200, 22};
inline constexpr plat::ViewRect kCancel{434, 16, 90, 28};
inline constexpr plat::ViewRect kPrint{530, 16, 90, 28};

// Returns false when the nib does not load, leaving the owner unchanged.
bool Build(PrintDialogController& owner);

} // namespace nib_print
