/*
 * Layout of the start window: a picture on the left with two texts beside it, and three buttons
 * along the bottom edge.
 */
#pragma once

#include "plat/ViewTypes.h"

class OperationSelectController;

namespace nib_operation
{

inline constexpr plat::ViewRect kContent{0, 0, 480, 260};
inline constexpr plat::ViewRect kPicture{20, 96, 140, 144};
inline constexpr plat::ViewRect kInfo{180, 200, 280, 40};
inline constexpr plat::ViewRect kExplanation{180, 96, 280, 96};
inline constexpr plat::ViewRect kFileOpen{20, 16, 140, 30};
inline constexpr plat::ViewRect kFolderOpen{170, 16, 140, 30};
inline constexpr plat::ViewRect kCancel{360, 16, 100, 30};

bool Build(OperationSelectController& owner);

} // namespace nib_operation
