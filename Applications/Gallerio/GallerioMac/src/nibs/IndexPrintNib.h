/*
 * Layout of the index-print dialog: a large preview on the left, the print settings in a column on
 * the right and the index settings boxed below them. Build places the controls by these frames.
 */
#pragma once

#include "plat/ViewTypes.h"

class IndexPrintDialogController;

namespace nib_index_print
{

inline constexpr plat::ViewRect kContent{0, 0, 720, 520};
inline constexpr plat::ViewRect kPreview{20, 60, 420, 440};
inline constexpr plat::ViewRect kPrinter{460, 470, 240, 26};
inline constexpr plat::ViewRect kPaperSize{460, 438, 150, 22};
inline constexpr plat::ViewRect kPageSetup{614, 434, 90, 28};
inline constexpr plat::ViewRect kOrientation{460, 400, 240, 24};
inline constexpr plat::ViewRect kColorManagement{460, 366, 240, 22};
// Spans x 452 to 708 and y 196 to 352, which encloses the five frames from kLineText to
// kDisplayItem.
inline constexpr plat::ViewRect kIndexBox{452, 196, 256, 156};
inline constexpr plat::ViewRect kLineText{466, 300, 110, 22};
inline constexpr plat::ViewRect kCountX{586, 298, 100, 26};
inline constexpr plat::ViewRect kVerticalText{466, 264, 110, 22};
inline constexpr plat::ViewRect kCountY{586, 262, 100, 26};
inline constexpr plat::ViewRect kDisplayItem{466, 212, 220, 28};
inline constexpr plat::ViewRect kCancel{514, 16, 90, 28};
inline constexpr plat::ViewRect kPrint{610, 16, 90, 28};

bool Build(IndexPrintDialogController& owner);

} // namespace nib_index_print
