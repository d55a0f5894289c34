#pragma once

#include <utility>

#include "HfColorPolicies.h"
#include "HfConverterPixmap.h"
#include "HfPixelConverter.h"
#include "HfPixelOobChecker.h"
#include "HfPixelPolicies.h"
#include "HfPixmap.h"
#include "HfRotateImage.h"

// Convert of a class whose gamut policy checks nothing. Such a class never evaluates its working-space
// policy, so it converts like `Canonical`, the class that differs from it only in that policy, and
// runs that class's traversal instead of instantiating one of its own.
template <class Src, class Dst, class Canonical>
long HfConvertThroughCanonical(hfImageType imageType, hfRotateDirection direction, unsigned long oobFlags,
                               XpSharedPtr<HfDocument> document, XpSharedPtr<HfTile> source,
                               XpSharedPtr<HfTile> destination)
{
    HfConverterPixmap<Src, Dst, Canonical> canonical(direction, oobFlags);
    canonical.Initialize(document, imageType, nullptr);
    return canonical.Convert(std::move(document), std::move(source), std::move(destination));
}
