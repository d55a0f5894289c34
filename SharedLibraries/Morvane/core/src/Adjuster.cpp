/*
 * Keeps one set of user settings as plain values and gives them defaults, copies them, compares
 * them and prints them. Default construction goes through Init; copy construction and assignment
 * both go through Copy. The settings are listed by hand in Init, Copy, Equal and Print, so a new
 * one has to be added to each of these where it should count. Equality is looser than copying:
 * Copy takes the grey-point rectangle in every case, while Equal looks at it only in the
 * grey-point white balance.
 */
#include "Adjuster.h"

#include <cstdio>

namespace tavu_morvane
{

Adjuster::Adjuster()
{
    Init();
}

// Init does not run first, so a field missing from Copy would not get its default here either.
Adjuster::Adjuster(Adjuster const& obj)
{
    Copy(obj);
}

// Assigning an object to itself needs no guard: each field is written with its own value and
// nothing is freed.
Adjuster& Adjuster::operator=(Adjuster const& obj)
{
    Copy(obj);
    return *this;
}

Adjuster::~Adjuster()
{
}

// Writes every setting that Copy handles, so it resets a used object as fully as it sets up a new
// one.
void Adjuster::Init()
{
    userSelectColorMode = ColorModeUnknown;
    userEffectMode = EffectUnknown;
    userWhiteBalanceMode = WhiteBalanceUnknown;
    // The numeric settings start at 0 except this one, the two that start at 50 and the hue flag,
    // which starts at 1; zeroing the object would not give the defaults.
    userColorTemp = 6000;
    userTempAdjust = 0;
    userColorRendering = 0;
    userExposure = 0;
    userSaturation = 0;
    userContrast = 0;
    userHue = 0;
    userApComGain = 0;
    userOvershoot = 0;
    userUndershoot = 0;
    userThreshold = 0;
    userEnableNR = 0;
    userNRAmount = 0;
    userNREdge = 0;
    userNRChroma = 0;
    userTREMode = 0;
    userTREShadow = 0;
    userTREHilite = 50;
    userTREShadowDetail = 50;
    userFlagHueTurnBlock = 1;
    userGrayPointX0 = 0;
    userGrayPointY0 = 0;
    userGrayPointX1 = 0;
    userGrayPointY1 = 0;
}

void Adjuster::Copy(Adjuster const& obj)
{
    userSelectColorMode = obj.userSelectColorMode;
    userEffectMode = obj.userEffectMode;
    userWhiteBalanceMode = obj.userWhiteBalanceMode;
    userColorTemp = obj.userColorTemp;
    userTempAdjust = obj.userTempAdjust;
    userColorRendering = obj.userColorRendering;
    userExposure = obj.userExposure;
    userSaturation = obj.userSaturation;
    userContrast = obj.userContrast;
    userHue = obj.userHue;
    userApComGain = obj.userApComGain;
    userOvershoot = obj.userOvershoot;
    userUndershoot = obj.userUndershoot;
    userThreshold = obj.userThreshold;
    userEnableNR = obj.userEnableNR;
    userNRAmount = obj.userNRAmount;
    userNREdge = obj.userNREdge;
    userNRChroma = obj.userNRChroma;
    userTREMode = obj.userTREMode;
    userTREShadow = obj.userTREShadow;
    userTREHilite = obj.userTREHilite;
    userTREShadowDetail = obj.userTREShadowDetail;
    userFlagHueTurnBlock = obj.userFlagHueTurnBlock;
    // Copied whatever the white balance is, so the rectangle is still there if the copy is later
    // switched to the grey-point mode.
    userGrayPointX0 = obj.userGrayPointX0;
    userGrayPointY0 = obj.userGrayPointY0;
    userGrayPointX1 = obj.userGrayPointX1;
    userGrayPointY1 = obj.userGrayPointY1;
}

// The white-balance mode is among the fields compared first, so after that test both objects have
// the same mode and asking one of them is enough. In another mode, rectangles (0, 0, 10, 10) and
// (5, 5, 20, 20) still count as equal; in the grey-point mode they do not.
bool Adjuster::Equal(Adjuster const& obj) const
{
    if (userSelectColorMode != obj.userSelectColorMode || userEffectMode != obj.userEffectMode ||
        userWhiteBalanceMode != obj.userWhiteBalanceMode || userColorTemp != obj.userColorTemp ||
        userTempAdjust != obj.userTempAdjust || userColorRendering != obj.userColorRendering ||
        userExposure != obj.userExposure || userSaturation != obj.userSaturation ||
        userContrast != obj.userContrast || userHue != obj.userHue || userApComGain != obj.userApComGain ||
        userOvershoot != obj.userOvershoot || userUndershoot != obj.userUndershoot ||
        userThreshold != obj.userThreshold || userEnableNR != obj.userEnableNR ||
        userNRAmount != obj.userNRAmount || userNRChroma != obj.userNRChroma ||
        userNREdge != obj.userNREdge || userTREMode != obj.userTREMode ||
        userTREHilite != obj.userTREHilite || userTREShadow != obj.userTREShadow ||
        userTREShadowDetail != obj.userTREShadowDetail || userFlagHueTurnBlock != obj.userFlagHueTurnBlock)
        return false;
    // The grey-point rectangle only means something in the grey-point white balance.
    if (userWhiteBalanceMode != WhiteBalanceGrayPoint)
        return true;
    // Corners are compared as stored: the same area given with its corners swapped counts as
    // different.
    return userGrayPointX0 == obj.userGrayPointX0 && userGrayPointY0 == obj.userGrayPointY0 &&
           userGrayPointX1 == obj.userGrayPointX1 && userGrayPointY1 == obj.userGrayPointY1;
}

void Adjuster::Print() const
{
    struct Line
    {
        char const* label;
        // The mode settings convert to int here and so print as numbers, not names.
        int value;
    };
    // userTREShadowDetail has no line, and the amount's label keeps its established spelling.
    Line const lines[] = {
        {"userSelectColorMode", userSelectColorMode},
        {"userEffectMode", userEffectMode},
        {"userWhiteBalanceMode", userWhiteBalanceMode},
        {"userColorTemp", userColorTemp},
        {"userTempAdjust", userTempAdjust},
        {"userColorRendering", userColorRendering},
        {"userExposure", userExposure},
        {"userSaturation", userSaturation},
        {"userContrast", userContrast},
        {"userHue", userHue},
        {"userApComGain", userApComGain},
        {"userOvershoot", userOvershoot},
        {"userUndershoot", userUndershoot},
        {"userThreshold", userThreshold},
        {"userEnableNR", userEnableNR},
        {"userNRAmout", userNRAmount},
        {"userNRChroma", userNRChroma},
        {"userNREdge", userNREdge},
        {"userTREMode", userTREMode},
        {"userTREShadow", userTREShadow},
        {"userTREHilite", userTREHilite},
        {"userFlagHueTurnBlock", userFlagHueTurnBlock},
        {"userGrayPointX0", userGrayPointX0},
        {"userGrayPointY0", userGrayPointY0},
        {"userGrayPointX1", userGrayPointX1},
        {"userGrayPointY1", userGrayPointY1},
    };
    std::printf("---------- User Adjuster ----------\n");
    // The longest labels have 20 characters, the width in the format, so the colons line up.
    for (Line const& line : lines)
        std::printf("%20s : %d\n", line.label, line.value);
    std::printf("------- End of User Adjuster -------\n");
}

} // namespace tavu_morvane
