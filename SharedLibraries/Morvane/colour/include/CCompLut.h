#ifndef MORVANE_CCOMPLUT_H
#define MORVANE_CCOMPLUT_H

#include "Lut3D.h"
#include "MorvaneTypes.h"

namespace tavu_morvane
{

class Manager;
class Parameter;

// Builds the colour stage's beginning 3-D table (chroma compression by luminance, or a fixed hue turn)
// and the inverse tables and matrices around it. Matrices are Q10, the luminance weights 1/8192.
class CCompLut
{
public:
    CCompLut();
    virtual ~CCompLut();

    int setSourceAdj(Parameter* newSourceAdj);
    int setManager(Manager* newManager);
    int SetUserFlagHueTurnBlock(int newUserFlagHueTurnBlock);
    int setChromaCompression1D(short* newChromaCompressioon1D);
    int setUnivYMtx(short* newUnivYMtx);
    int setUnivAdjustExposure(short newUnivAdjustExposure);
    int createInvUnivMainGamma(short* univMainGamma1D, short* newInvUnivMainGamma);
    int createInvUnivYGamma(short* univYGamma1D, short* newInvUnivYGamma);
    int SetChromaSuppressInformation(short newAbsYHighChromaSuppressGain,
                                     short newAbsYHighChromaSuppressThreshold,
                                     short newAbsYLowChromaSuppressGain,
                                     short newAbsYLowChromaSuppressThreshold, short newUnivAdjustExposure);
    int SetColorMatrixInformation(chip_id_t newChipID, white_balance_t newLastUserWhiteBalanceMode,
                                  short* newAbsYCbCrMtx);
    int readyLmAeWb(short* univLinearMtx, short univAdjustExposure1, short* univAdjustWhiteBalance,
                    short* newInvUnivLmAeWb);
    // A determinant in 0..1023 gives the identity.
    static int inverseMatrix(short const* matrix, short* inversed);
    YRyBy ColorMatrixBrenn(YRyBy colour) const;
    // The result of the table's prepareFast2, or -1 without building when the table or a curve is missing.
    int makeCCompLut(Lut3D* ccompLut);

    bool equal(CCompLut const& obj) const;
    bool operator==(CCompLut const& obj) const { return equal(obj); }
    bool operator!=(CCompLut const& obj) const { return !equal(obj); }

    Parameter* sourceAdj;
    Manager* cacheMgr;
    int userFlagHueTurnBlock;
    short univAdjustExposure;
    short* univYMtx;
    short* invUnivLmAeWb;
    short* invUnivMainGamma;
    short* invUnivYGamma;
    short* chromaCompression1D;
    short univYHighChromaSuppressThreshold;
    short univYLowChromaSuppressThreshold;
    short* univMainGamma;
    short* univYGamma;
    short inverseG;
    chip_id_t chipID;
    white_balance_t lastUserWhiteBalanceMode;
    short* absYCbCrMtx;
    double a00, a01, a02, a10, a11, a12, a20, a21, a22;
};

} // namespace tavu_morvane

#endif
