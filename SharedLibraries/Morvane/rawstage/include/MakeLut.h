#ifndef MORVANE_MAKELUT_H
#define MORVANE_MAKELUT_H

namespace tavu_morvane
{

struct tag_UmbelParam;

// Tone tables of the Umbel module, built once per development after the scene estimation: a tone curve
// through nine control points derived from the exposure values (a cubic B-spline looked up at 32 steps per
// white level), the detail gain table, its shadow-gain scaling and the blend-threshold table.
class MakeLut
{
public:
    // Tables hold at most these entries: 32 x capture_d_range and WhiteLevel_out x capture_d_range / 8
    // with the adjuster's range 8 and white 2048.
    static constexpr int kToneEntries = 256;
    static constexpr int kDiffEntries = 2048;

    // Fills the tone curve (output level x 4 x white); returns tonecurve_out, or null without record parts.
    static unsigned short* make_tonecurve(tag_UmbelParam& param, unsigned short* tonecurve_out);
    // Fills the detail gain table (x 512); returns lut_out, or null when its work array cannot be had.
    static unsigned short* make_table(tag_UmbelParam& param, unsigned short* lut_out);
    // Scales the detail gain table in place by the shadow detail gain; 0, or -1 (table unchanged).
    static int apply_ShadowGaintable(tag_UmbelParam& param);
    // Fills the blend-threshold table (sigmoid parameter x 64) and sets its index scale to 8.
    static int* make_diff_lut(tag_UmbelParam& param, int* lut_out);
};

} // namespace tavu_morvane

#endif
