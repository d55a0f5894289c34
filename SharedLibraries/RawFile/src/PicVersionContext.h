#ifndef RAWFILE_PICVERSIONCONTEXT_H
#define RAWFILE_PICVERSIONCONTEXT_H

// The few things picture versions take from their raw-file context, in one place.

#include "Adjuster.h"
#include "TheCurve.h"
#include "XpPixmap.h"
#include "XpShadingCorrection.h"
#include "XpToneCurve.h"

namespace tavu_ostrel_utility
{

class KXF;

// A new screennail of the settings developed through the context's thumbnail loader, or null.
XpPixmapCache* DevelopVersionScreenNail(KXF& context, tavu_morvane::Adjuster const& adjuster,
                                        the_curve::ToneCurve const* recordCurves,
                                        XpShadingCorrection const& shading, bool fast);

// The camera's own settings of the open file: the current adjuster, the context's record curves (each
// also as the editable curve of its channel, R G B Y) and the parser's peripheral illumination. The
// curves and shading keep what the caller set where the context has nothing. False without an adjuster.
bool TakeCameraSettings(KXF& context, tavu_morvane::Adjuster& adjuster, the_curve::ToneCurve* recordCurves,
                        XpToneCurve* toneCurves, XpShadingCorrection& shading);

} // namespace tavu_ostrel_utility

#endif
