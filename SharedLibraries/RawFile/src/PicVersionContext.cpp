/*
 * Links a version's settings to the open raw context: one function renders a preview from given
 * settings, the other fills settings from those the context holds. Values are copied in both
 * directions.
 */
#include "PicVersionContext.h"

#include "KxfContext.h"
#include "Parser.h"

namespace tavu_ostrel_utility
{

XpPixmapCache* DevelopVersionScreenNail(KXF& context, tavu_morvane::Adjuster const& adjuster,
                                        the_curve::ToneCurve const* recordCurves,
                                        XpShadingCorrection const& shading, bool fast)
{
    // The loader takes its inputs unconst; copies keep the version's own settings untouched.
    tavu_morvane::Adjuster settings(adjuster);
    XpShadingCorrection correction(shading);
    // The loader's error code ends here; the caller sees only the returned pointer.
    long error = 0;
    return context.LoadThumbnail_ForAdjuster(&settings, recordCurves, correction, error, fast);
}

bool TakeCameraSettings(KXF& context, tavu_morvane::Adjuster& adjuster, the_curve::ToneCurve* recordCurves,
                        XpToneCurve* toneCurves, XpShadingCorrection& shading)
{
    // Nothing has been written yet, so false leaves the caller's outputs as they were.
    if (context.GetAdjuster() == nullptr)
        return false;
    adjuster = *context.GetAdjuster();
    the_curve::ToneCurve** curves = context.GetToneCurves();
    // recordCurves needs room for up to four entries; a null curve leaves its slot unchanged.
    const int count = context.NumToneCurves() < 4 ? context.NumToneCurves() : 4;
    for (int i = 0; curves != nullptr && i < count; ++i)
    {
        if (curves[i] == nullptr)
            continue;
        recordCurves[i] = *curves[i];
        // Record channel 0 Y, 1 R, 2 G, 3 B; editable curves R, G, B, Y.
        static constexpr xpToneCurveType kEditable[4] = {xpToneCurveY, xpToneCurveR, xpToneCurveG,
                                                         xpToneCurveB};
        // The channel, not the index, picks the editable curve: a record at index 0 with channel 1
        // fills recordCurves[0] and toneCurves[xpToneCurveR].
        const int channel = recordCurves[i].channel;
        if (channel >= 0 && channel < 4)
            toneCurves[kEditable[channel]].AssignFromKxfToneCurve(&recordCurves[i]);
    }
    if (vendor_transferred::Parser* parser = context.GetParser())
    {
        int radius = 0, strength = 0, peripheral = 0;
        parser->getPIParameters(radius, strength, peripheral);
        shading.SetParam(radius, strength, peripheral);
    }
    return true;
}

} // namespace tavu_ostrel_utility
