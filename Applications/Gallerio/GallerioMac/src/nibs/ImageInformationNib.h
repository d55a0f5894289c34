#pragma once

// The image-information palette's layout as built: frames y-up in the content view.

#include "plat/ViewTypes.h"

class ImageInformationController;

namespace nib_imageinfo
{

inline constexpr plat::ViewRect kContent{0, 0, 300, 360};
inline constexpr plat::ViewRect kTable{0, 0, 300, 360};
inline constexpr long kNameWidth = 120;
inline constexpr long kValueWidth = 176;

bool Build(ImageInformationController& owner);

} // namespace nib_imageinfo
