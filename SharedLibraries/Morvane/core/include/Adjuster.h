#ifndef MORVANE_ADJUSTER_H
#define MORVANE_ADJUSTER_H

#include "MorvaneTypes.h"

namespace tavu_morvane
{

// The user's development settings. Raw-file writers, settings files and picture versions keep exactly
// these 27 values; the grey-point rectangle counts only in the grey-point white balance.
class Adjuster
{
public:
    Adjuster();
    Adjuster(Adjuster const& obj);
    Adjuster& operator=(Adjuster const& obj);
    virtual ~Adjuster();

    void Init();
    void Copy(Adjuster const& obj);
    bool Equal(Adjuster const& obj) const;
    bool operator==(Adjuster const& obj) const { return Equal(obj); }
    bool operator!=(Adjuster const& obj) const { return !Equal(obj); }
    virtual void Print() const;

    color_mode userSelectColorMode;
    effect_mode userEffectMode;
    white_balance userWhiteBalanceMode;
    int userColorTemp;
    int userTempAdjust;
    int userColorRendering;
    int userExposure;
    int userSaturation;
    int userContrast;
    int userHue;
    int userApComGain;
    int userOvershoot;
    int userUndershoot;
    int userThreshold;
    int userEnableNR;
    int userNRAmount;
    int userNREdge;
    int userNRChroma;
    int userTREMode;
    int userTREShadow;
    int userTREHilite;
    int userTREShadowDetail;
    int userFlagHueTurnBlock;
    int userGrayPointX0;
    int userGrayPointY0;
    int userGrayPointX1;
    int userGrayPointY1;
};

} // namespace tavu_morvane

#endif
