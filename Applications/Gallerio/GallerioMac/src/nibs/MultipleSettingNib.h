/*
 * Layout of the tabbed settings dialog. The first four frames are placed in the window; the rest
 * are placed inside one of the two tab pages and may therefore overlap in numbers.
 */
#pragma once

#include "plat/ViewTypes.h"

class MultipleSettingController;

namespace nib_multiple_setting
{

inline constexpr plat::ViewRect kContent{0, 0, 480, 300};
// Starts at y 52, clear of the buttons, which end at 12 + 28 = 40.
inline constexpr plat::ViewRect kTab{12, 52, 456, 236};
inline constexpr plat::ViewRect kOK{376, 12, 90, 28};
inline constexpr plat::ViewRect kCancel{280, 12, 90, 28};
// Inside the first page.
inline constexpr plat::ViewRect kTemporaryInfo{16, 150, 420, 34};
inline constexpr plat::ViewRect kCreatingLabel{16, 126, 420, 18};
inline constexpr plat::ViewRect kFolder{16, 98, 320, 24};
inline constexpr plat::ViewRect kRefer{344, 96, 90, 28};
inline constexpr plat::ViewRect kSizeLabel{16, 64, 120, 18};
// Starts 4 to the right of its label, which ends at 16 + 120 = 136.
inline constexpr plat::ViewRect kSizeList{140, 60, 160, 26};
inline constexpr plat::ViewRect kReset{344, 60, 90, 28};
inline constexpr plat::ViewRect kNote{16, 12, 420, 34};
// Inside the second page.
inline constexpr plat::ViewRect kCollectionInfo{16, 150, 420, 34};
inline constexpr plat::ViewRect kOpenLatest{16, 110, 400, 22};
inline constexpr plat::ViewRect kOpenEmpty{16, 80, 400, 22};

bool Build(MultipleSettingController& owner);

} // namespace nib_multiple_setting
