#include "PicVersionContext.h"

// Temporary bodies until the raw-file context exists.
namespace tavu_ostrel_utility
{

XpPixmapCache* DevelopVersionScreenNail(KXF&, tavu_morvane::Adjuster const&, the_curve::ToneCurve const*,
                                        XpShadingCorrection const&, bool)
{
    return nullptr;
}

bool TakeCameraSettings(KXF&, tavu_morvane::Adjuster&, the_curve::ToneCurve*, XpToneCurve*, XpShadingCorrection&)
{
    return false;
}

} // namespace tavu_ostrel_utility
