/*
 * Turns the chosen white-balance mode into red, green and blue gains in 1/1024, expressed relative
 * to the as-shot balance. The setters only store values; GetWhiteBalance does the work, picking a
 * path by mode and then scaling red and blue by the colour rendering. The camera record holds
 * gains at five temperature anchors, and straight lines between them convert a red gain to kelvin
 * and kelvin to gains. SetWhiteBalanceAsShot belongs before any query, because it supplies the
 * pointer that leads to the camera record and the gains used as divisors.
 */
#include "WhiteBalanceFactory.h"

#include "BossAdj.h"
#include "ConsumAdj.h"
#include "DemoAdj.h"
#include "Parameter.h"

#include <cmath>
#include <cstdint>

namespace tavu_morvane
{

namespace
{

// Truncation toward zero that saturates instead of overflowing (inf from a zero gain, huge shifts).
int Trunc(double v)
{
    // NaN fails both range tests below, so without this check it would reach the int cast, where
    // its result is undefined.
    if (std::isnan(v))
        return 0;
    if (v >= 2147483647.0)
        return 2147483647;
    if (v <= -2147483648.0)
        return -2147483647 - 1;
    return int(v);
}

// Keeps the low 16 bits, so a value outside the short range wraps rather than clamps: 40000 comes
// out as -25536.
short Low16(int v)
{
    return short(int16_t(uint16_t(uint32_t(v))));
}

// Anchors and rates of the four colour-temperature segments.
const int kAnchorK[5] = {2500, 3200, 4500, 6000, 8500};
// Each rate is one over its segment's width in kelvin: 1/700, 1/1300, 1/1500 and 1/2500. Moving an
// anchor means changing the rates beside it and the literal temperatures in the functions below.
const float kSlope[4] = {0.0014285714f, 0.00076923077f, 0.00066666666f, 0.0004f};

struct Anchors
{
    // Red, green and blue gains per anchor, in the order of kAnchorK. The pointers lead into the
    // Parameter, so they last only as long as it does.
    int16_t const* k[5];
};

Parameter const* CameraOf(ConsumAdj const* adj)
{
    return adj != nullptr && adj->adjuster != nullptr ? adj->adjuster->sourceAdj : nullptr;
}

DemoAdj const* DemoOf(ConsumAdj const* adj)
{
    return adj != nullptr && adj->adjuster != nullptr ? adj->adjuster->demoAdj : nullptr;
}

Anchors AnchorsOf(Parameter const& p)
{
    return Anchors{{p.absPresetWhiteBalance2500K, p.absPresetWhiteBalance3200K, p.absPresetWhiteBalance4500K,
                    p.absPresetWhiteBalance6000K, p.absPresetWhiteBalance8500K}};
}

// Null for Auto and the other modes without a stored preset; GetWhiteBalanceSimplePreset then
// looks for its gains elsewhere.
int16_t const* PresetOf(Parameter const& p, white_balance_t mode)
{
    switch (mode)
    {
    case WhiteBalanceDaylight:
        return p.absPresetWhiteBalanceD55;
    case WhiteBalanceCloudy:
        return p.absPresetWhiteBalanceCloud;
    case WhiteBalanceShade:
        return p.absPresetWhiteBalanceShade;
    case WhiteBalanceFlu:
        return p.absPresetWhiteBalanceF6;
    case WhiteBalanceFluH:
        return p.absPresetWhiteBalanceF10;
    case WhiteBalanceFluM:
        return p.absPresetWhiteBalanceF8;
    case WhiteBalanceFluL:
        return p.absPresetWhiteBalanceFA;
    case WhiteBalanceBulb:
        return p.absPresetWhiteBalanceA;
    case WhiteBalanceFlash:
        return p.absPresetWhiteBalanceSt;
    default:
        return nullptr;
    }
}

} // namespace

// Unit gains keep the later divisions neutral until real as-shot gains arrive, and the null
// consumAdj makes CameraOf and DemoOf return null.
WhiteBalanceFactory::WhiteBalanceFactory()
    : consumAdj(nullptr), wbR(1.0f), wbG(1.0f), wbB(1.0f), grayPointWhiteBalanceR(1.0f),
      grayPointWhiteBalanceG(1.0f), grayPointWhiteBalanceB(1.0f), userWhiteBalanceMode(WhiteBalanceUnknown),
      userColorTemp(0), userTempAdjust(0), userColorRendering(0)
{
}

WhiteBalanceFactory::~WhiteBalanceFactory()
{
}

int WhiteBalanceFactory::SetWhiteBalanceAsShot(ConsumAdj* newConsumAdj, float newWbR, float newWbG,
                                               float newWbB)
{
    // Only the pointer is kept and the destructor does not delete it, so the object must outlive
    // the queries made here.
    consumAdj = newConsumAdj;
    wbR = newWbR;
    wbG = newWbG;
    wbB = newWbB;
    return 0;
}

int WhiteBalanceFactory::SetWhiteBalanceMode(white_balance_t newUserWhiteBalanceMode)
{
    userWhiteBalanceMode = newUserWhiteBalanceMode;
    return 0;
}

int WhiteBalanceFactory::SetUserColorTemp(int newUserColorTemp)
{
    userColorTemp = newUserColorTemp;
    return 0;
}

int WhiteBalanceFactory::SetUserTempAdjust(int newUserTempAdjust)
{
    userTempAdjust = newUserTempAdjust;
    return 0;
}

int WhiteBalanceFactory::SetUserColorRendering(int newUserColorRendering)
{
    userColorRendering = newUserColorRendering;
    return 0;
}

int WhiteBalanceFactory::SetUserWBGray(float newGrayPointWhiteBalanceR, float newGrayPointWhiteBalanceG,
                                       float newGrayPointWhiteBalanceB)
{
    grayPointWhiteBalanceR = newGrayPointWhiteBalanceR;
    grayPointWhiteBalanceG = newGrayPointWhiteBalanceG;
    grayPointWhiteBalanceB = newGrayPointWhiteBalanceB;
    return 0;
}

// Estimates kelvin from the red gain alone; green and blue are not read. With red anchors 1024 at
// 2500 K and 1280 at 3200 K, a red of 1152 gives 2500 + 350 = 2850, and 896 extends the line down
// to 2150. Without a camera record the result is 0.
int WhiteBalanceFactory::GetColorTemp(short const* univAdjustWhiteBalance)
{
    Parameter const* camera = CameraOf(consumAdj);
    if (camera == nullptr)
        return 0;
    const Anchors a = AnchorsOf(*camera);
    float r[5];
    for (int i = 0; i < 5; ++i)
        r[i] = float(a.k[i][0]);
    const float red = float(univAdjustWhiteBalance[0]);

    // The red gain rises with the temperature: the first anchor above it picks the segment.
    if (red < r[0])
        return r[0] == r[1] ? 2500 : 2500 - Trunc((1.0f / (r[1] - r[0])) * 700.0f * (r[0] - red));
    // Reaching step s means red is at least r[s], so the offset added to the anchor starts from
    // zero.
    for (int s = 0; s < 4; ++s)
        if (red < r[s + 1])
            return r[s] == r[s + 1]
                       ? kAnchorK[s + 1]
                       : kAnchorK[s] + Trunc((1.0f / (r[s + 1] - r[s])) *
                                             float(kAnchorK[s + 1] - kAnchorK[s]) * (red - r[s]));
    return r[3] == r[4] ? 8500 : 8500 + Trunc((1.0f / (r[4] - r[3])) * 2500.0f * (red - r[4]));
}

// Adds to the gains already in the array, so the caller must fill it first. Without a camera
// record they stay as they are.
int WhiteBalanceFactory::ShiftWhiteBalanceColorTemp(short* univAdjustWhiteBalance, int colorTemp,
                                                    int shiftTemp)
{
    Parameter const* camera = CameraOf(consumAdj);
    if (camera == nullptr)
        return 0;
    const Anchors a = AnchorsOf(*camera);
    // The segment is chosen from the starting temperature and kept for the whole shift, even when
    // the shift crosses an anchor.
    const int s = colorTemp < 3200 ? 0 : colorTemp < 4500 ? 1 : colorTemp < 6000 ? 2 : 3;
    for (int c = 0; c < 3; ++c)
    {
        const float span = float(a.k[s + 1][c] - a.k[s][c]);
        // A shift of 650 at 4000 K is half of the 1300 K segment, so a span of 201 adds 100; a
        // shift of -650 subtracts 100, as truncation is toward zero.
        const int step = Trunc(span * kSlope[s] * float(shiftTemp));
        univAdjustWhiteBalance[c] = Low16(int(univAdjustWhiteBalance[c]) + step);
    }
    return 0;
}

// Gives absolute gains, not yet divided by the as-shot ones; GetWhiteBalance does that afterwards.
// A preset mode without a camera record, or Auto without demosaic data, falls back to a neutral
// 1024.
int WhiteBalanceFactory::GetWhiteBalanceSimplePreset(short* univAdjustWhiteBalance)
{
    Parameter const* camera = CameraOf(consumAdj);
    int16_t const* preset = camera != nullptr ? PresetOf(*camera, userWhiteBalanceMode) : nullptr;
    DemoAdj const* demo = DemoOf(consumAdj);
    if (preset != nullptr)
    {
        for (int c = 0; c < 3; ++c)
            univAdjustWhiteBalance[c] = preset[c];
    }
    else if (userWhiteBalanceMode == WhiteBalanceAuto && demo != nullptr)
    {
        univAdjustWhiteBalance[0] = Low16(Trunc(demo->autoWhiteBalanceR * 1024.0f));
        univAdjustWhiteBalance[1] = 1024;
        univAdjustWhiteBalance[2] = Low16(Trunc(demo->autoWhiteBalanceB * 1024.0f));
    }
    else
    {
        for (int c = 0; c < 3; ++c)
            univAdjustWhiteBalance[c] = 1024;
    }
    return 0;
}

// Interpolates all three gains at userColorTemp, then divides by the as-shot gains. At 3850 K the
// result lies halfway between the 3200 K and 4500 K anchors. Without a camera record the array is
// left unwritten. userTempAdjust plays no part here.
int WhiteBalanceFactory::GetWhiteBalanceColorTemp(short* univAdjustWhiteBalance)
{
    Parameter const* camera = CameraOf(consumAdj);
    if (camera == nullptr)
        return 0;
    const Anchors a = AnchorsOf(*camera);
    const int t = userColorTemp;
    // Below 2500 K the first segment extends downwards, above 8500 K the last one upwards.
    const int s = t < 3200 ? 0 : t < 4500 ? 1 : t <= 5999 ? 2 : 3;
    int from = kAnchorK[s];
    int16_t const* base = a.k[s];
    // From 8500 K on, the distance is measured from the last anchor while the slope still comes
    // from the 6000 to 8500 K segment.
    if (t >= 8500)
    {
        base = a.k[4];
        from = 8500;
    }
    float v[3];
    for (int c = 0; c < 3; ++c)
        v[c] = float(base[c]) + float(a.k[s + 1][c] - a.k[s][c]) * kSlope[s] * float(t - from);
    univAdjustWhiteBalance[0] = Low16(Trunc(v[0] / wbR));
    univAdjustWhiteBalance[1] = Low16(Trunc(v[1] * (1.0f / wbG)));
    univAdjustWhiteBalance[2] = Low16(Trunc(v[2] * (1.0f / wbB)));
    return 0;
}

// The ratio of grey-point gain to as-shot gain, per channel: 1.5 over 1.0 gives 1536.
int WhiteBalanceFactory::GetWhiteBalanceGrayPoint(short* univAdjustWhiteBalance)
{
    const float wb[3] = {wbR, wbG, wbB};
    const float grey[3] = {grayPointWhiteBalanceR, grayPointWhiteBalanceG, grayPointWhiteBalanceB};
    for (int c = 0; c < 3; ++c)
        univAdjustWhiteBalance[c] = Low16(Trunc((1.0f / wb[c]) * grey[c] * 1024.0f));
    return 0;
}

// The caller should fill the array beforehand: an unknown mode, or a colour temperature without a
// camera record, leaves its values in place and the colour rendering below still scales them.
int WhiteBalanceFactory::GetWhiteBalance(short* univAdjustWhiteBalance)
{
    switch (userWhiteBalanceMode)
    {
    case WhiteBalanceAsShot:
    {
        DemoAdj const* demo = DemoOf(consumAdj);
        const float asShotR = demo != nullptr ? demo->whiteBalanceR : wbR;
        // Only red matters to GetColorTemp; the other two entries are fillers.
        short shot[3] = {Low16(Trunc(1024.0f * asShotR)), 1024, 1024};
        const int kelvin = GetColorTemp(shot);
        // As-shot means no change, so the adjustment starts at 1024 and only the temperature shift
        // moves it.
        for (int c = 0; c < 3; ++c)
            univAdjustWhiteBalance[c] = 1024;
        ShiftWhiteBalanceColorTemp(univAdjustWhiteBalance, kelvin, userTempAdjust);
        break;
    }
    case WhiteBalanceColorTemp:
        GetWhiteBalanceColorTemp(univAdjustWhiteBalance);
        break;
    case WhiteBalanceGrayPoint:
        GetWhiteBalanceGrayPoint(univAdjustWhiteBalance);
        break;
    case WhiteBalanceDaylight:
    case WhiteBalanceCloudy:
    case WhiteBalanceShade:
    case WhiteBalanceFlu:
    case WhiteBalanceFluH:
    case WhiteBalanceFluM:
    case WhiteBalanceFluL:
    case WhiteBalanceBulb:
    case WhiteBalanceFlash:
    case WhiteBalanceAuto:
    {
        short preset[3];
        GetWhiteBalanceSimplePreset(preset);
        const int kelvin = GetColorTemp(preset);
        // The shift has to precede the division, since the anchors' gains are absolute like the
        // preset's. A preset red of 2048 over an as-shot 2.0 then gives 1024.
        ShiftWhiteBalanceColorTemp(preset, kelvin, userTempAdjust);
        univAdjustWhiteBalance[0] = Low16(Trunc(double(preset[0]) / double(wbR)));
        univAdjustWhiteBalance[1] = Low16(Trunc(double(preset[1]) * (1.0 / double(wbG))));
        univAdjustWhiteBalance[2] = Low16(Trunc(double(preset[2]) * (1.0 / double(wbB))));
        break;
    }
    default:
        break;
    }

    // Colour rendering scales red and blue together against green: +100 by 1.6, -100 by 0.4.
    const float f = float(userColorRendering) * 0.01f;
    // The power uses the magnitude and the sign is applied afterwards by mirroring around 1. At
    // +50 the factor is about 1.265, turning 1024 into 1295; at -50 it is about 0.735, giving 752.
    // Zero gives exactly 1.
    const double g = std::pow(double(1.6f), double(std::fabs(f)));
    const float factor = f >= 0.0f ? float(g) : float(2.0 - g);
    univAdjustWhiteBalance[0] = Low16(Trunc(float(univAdjustWhiteBalance[0]) * factor));
    univAdjustWhiteBalance[2] = Low16(Trunc(float(univAdjustWhiteBalance[2]) * factor));
    return 0;
}

} // namespace tavu_morvane
