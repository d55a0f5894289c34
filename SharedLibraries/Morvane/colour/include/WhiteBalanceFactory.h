#ifndef MORVANE_WHITEBALANCEFACTORY_H
#define MORVANE_WHITEBALANCEFACTORY_H

#include "MorvaneTypes.h"

namespace tavu_morvane
{

class ConsumAdj;

// Turns the user's white-balance choice into the colour stage's three gains (1024 = 1.0), relative to the
// as-shot white balance. Lives for one evaluation; the camera presets and the demosaic adjuster's gains
// are reached through the colour adjuster's master adjuster.
class WhiteBalanceFactory
{
public:
    WhiteBalanceFactory();
    virtual ~WhiteBalanceFactory();

    int SetWhiteBalanceAsShot(ConsumAdj* newConsumAdj, float newWbR, float newWbG, float newWbB);
    int SetWhiteBalanceMode(white_balance_t newUserWhiteBalanceMode);
    int SetUserColorTemp(int newUserColorTemp);
    int SetUserTempAdjust(int newUserTempAdjust);
    int SetUserColorRendering(int newUserColorRendering);
    int SetUserWBGray(float newGrayPointWhiteBalanceR, float newGrayPointWhiteBalanceG,
                      float newGrayPointWhiteBalanceB);

    // Leaves the array as it was for an unknown mode.
    int GetWhiteBalance(short* univAdjustWhiteBalance);

    // Kelvin of a gain triple, from its red gain against the five temperature anchors.
    int GetColorTemp(short const* univAdjustWhiteBalance);
    // Moves the gains by shiftTemp kelvin along the anchor segment that colorTemp lies in.
    int ShiftWhiteBalanceColorTemp(short* univAdjustWhiteBalance, int colorTemp, int shiftTemp);
    int GetWhiteBalanceSimplePreset(short* univAdjustWhiteBalance);
    int GetWhiteBalanceColorTemp(short* univAdjustWhiteBalance);
    int GetWhiteBalanceGrayPoint(short* univAdjustWhiteBalance);

    ConsumAdj* consumAdj;
    float wbR;
    float wbG;
    float wbB;
    float grayPointWhiteBalanceR;
    float grayPointWhiteBalanceG;
    float grayPointWhiteBalanceB;
    white_balance_t userWhiteBalanceMode;
    int userColorTemp;
    int userTempAdjust;
    int userColorRendering; // 1/100
};

} // namespace tavu_morvane

#endif
