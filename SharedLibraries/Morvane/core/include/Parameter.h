#ifndef MORVANE_PARAMETER_H
#define MORVANE_PARAMETER_H

#include "MorvaneTypes.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace tavu_morvane
{

class Lut2D;
class SorvikAdj;

// The camera's development parameters for one colour mode: a value of fixed-point integers copied and
// compared field by field. It owns its optional 2-D chroma table, never its SorvikAdj. The name is copied
// but never compared.
class Parameter
{
public:
    // Constructions since program start; nothing counts down. Files are opened on several threads at
    // once, so the counts are atomic; they order nothing else.
    static std::atomic<int32_t> calledNumber;
    static std::atomic<int32_t> calledCopyNumber;

    // Identity.
    uint32_t MaxApertureValue[2]{};
    uint32_t FocalLength[2]{};
    bool isAsShot = false;
    color_mode_t colorMode = ColorModeUnknown;
    color_space_t colorSpace = ColorSpaceUnknown;
    color_space_t colorSpaseUserSetting = ColorSpaceUnknown;
    model_id_t modelID = ModelUnknown;
    chip_id_t chipID = ChipUnknown;
    color_mode_t paramStyle = ColorModeUnknown;

    // Raw stage. DigitalClamp .. demoArtefactReductionGain are written by the producer before use; the
    // named constructor zeroes them. Balance gains in 1/1024, DigitalAEGain in 1/256; arrays of four are
    // indexed by the position code (x & 1) | ((y & 1) << 1).
    uint16_t DigitalClamp[4]{};
    uint16_t DigitalAEGain = 0;
    int16_t AutoLevelBalance[4]{};
    int16_t LevelBalance[4]{};
    int16_t AutoWhiteBalance[3]{};
    int16_t WhiteBalance[3]{};
    uint16_t demoGApComGain = 0;
    uint16_t demoGApComThreshold = 0;
    uint16_t demoDiagonalGApComGain = 0;
    uint16_t demoDiagonalGApComThreshold = 0;
    uint16_t demoYApComGain = 0;
    uint16_t demoYApComThreshold = 0;
    uint16_t demoYApComKneeGain = 0;
    uint16_t demoYApComKneeThreshold = 0;
    uint16_t demoCorrelationGain = 0;
    uint16_t demoCorrelationThreshold = 0;
    uint16_t demoCorrelationCompensate = 0;
    uint16_t demoZipperReduction = 0;
    uint16_t demoGAttenuation = 0;
    uint16_t demoChromaInterpolationGain[2]{};
    uint16_t demoChromaBalance[2]{};
    uint16_t demoArtefactReductionGain = 0;
    int32_t demoSensorFormat[4]{};
    int16_t SepiaChroma[2]{};

    // Colour stage: matrices in 1/1024 (1024 = 1.0).
    int16_t absLinearMtx[9]{};
    int16_t absOptionalLinearMtx[3]{};
    int16_t absYMtx[3]{};
    int16_t absMainGamma[512]{};
    int16_t absYGamma[512]{};
    int16_t absCaptureChromaDefMtx[8]{};
    int16_t absChromaDefMtxBase[8]{};
    int16_t absChromaDefMtxDeltaA[8]{};
    int16_t absChromaDefMtxDeltaD[8]{};
    int16_t absChromaDefMtxDeltaF[8]{};
    int16_t absChromaDefMtxDeltaSt[8]{};
    int16_t absAutoChromaMtxBlendRatio[4]{};
    int16_t absCaptureChromaMtxBlendRatio[4]{};
    int16_t absDrawThrough = 0;
    int16_t absDrawCenter[2]{};
    int16_t absDrawLevelHalfRadius = 0;
    int16_t absDrawLevelQuarterRadius = 0;
    int16_t absDrawLevelZeroDistance = 0;
    int16_t absDrawGain[4]{};
    int16_t absSaturationDrawGain[4]{};
    int16_t absDrawCbCrOffset[8]{};
    int16_t absCaptureYCbCrMtx[9]{};
    int16_t absYCbCrMtxBase[9]{};
    int16_t absYCbCrMtxDeltaA[9]{};
    int16_t absYCbCrMtxDeltaD[9]{};
    int16_t absYCbCrMtxDeltaF[9]{};
    int16_t absYCbCrMtxDeltaSt[9]{};
    int16_t absAutoYCbCrMtxBlendRatio[4]{};
    int16_t absCaptureYCbCrMtxBlendRatio[4]{};

    // Owned, may be null; copied and compared on its ry, by only.
    Lut2D* absCameraCbCr2D = nullptr;
    int16_t absYHighChromaSuppressGain = 0;
    int16_t absYHighChromaSuppressThreshold = 0;
    int16_t absYLowChromaSuppressGain = 0;
    int16_t absYLowChromaSuppressThreshold = 0;

    // Preset white-balance gains red, green, blue.
    int16_t absPresetWhiteBalanceD55[3]{};
    int16_t absPresetWhiteBalanceCloud[3]{};
    int16_t absPresetWhiteBalanceA[3]{};
    int16_t absPresetWhiteBalanceSt[3]{};
    int16_t absPresetWhiteBalanceShade[3]{};
    int16_t absPresetWhiteBalanceF6[3]{};
    int16_t absPresetWhiteBalanceF8[3]{};
    int16_t absPresetWhiteBalanceF10[3]{};
    int16_t absPresetWhiteBalanceFA[3]{};
    int16_t absPresetWhiteBalance2500K[3]{};
    int16_t absPresetWhiteBalance3200K[3]{};
    int16_t absPresetWhiteBalance4500K[3]{};
    int16_t absPresetWhiteBalance5500K[3]{};
    int16_t absPresetWhiteBalance6000K[3]{};
    int16_t absPresetWhiteBalance6500K[3]{};
    int16_t absPresetWhiteBalance8500K[3]{};

    // Highlight colour mapping.
    int16_t hdcmEnable = 1;
    int16_t hdcmNodeUpGain = 166;
    int16_t hdcmSmWidth = 9600;
    int16_t hdcmStartComp = 25600;
    int16_t hdcmEndComp = 32704;
    int16_t hdcmStartCompM1EV = 9600;
    int16_t hdcmEndCompM1EV = 19200;
    int16_t hdcmStartCompM2EV = 6400;
    int16_t hdcmEndCompM2EV = 16320;
    int16_t hdcmEraseLevel = 9414;
    int16_t hdcmThR = 0;
    int16_t hdcmThG = 6;
    int16_t hdcmThB = 0;
    int16_t hdcmYBend = 9728;
    int16_t hdcmYEnd = 20480;
    int16_t hdcmYEndFinal = 21504;
    int16_t hdcmTCSRate = 128;
    uint16_t hdcmCompFunc[8]{};
    uint16_t hdcmBlendFunc_bright[29]{};
    uint16_t hdcmBlendFunc_dark[29]{};

    // Noise reduction.
    bool bsnrEnable = true;
    bool cnrEnable = true;
    int32_t bsnrClpOfst = 576;
    int32_t bsnrClpGr = 0;
    int32_t bsnrClpR = 0;
    int32_t bsnrClpB = 0;
    int32_t bsnrClpGb = 0;
    int32_t bsnrThreshP0 = 760;
    int32_t bsnrThreshP1 = 3747;
    int32_t bsnrThreshTh0 = 180;
    int32_t bsnrThreshGain = 96;
    int32_t bsnrSigmaEpR = 70;
    int32_t bsnrSigmaEpG = 70;
    int32_t bsnrSigmaEpB = 70;
    int32_t bsnrHighGainR = 179;
    int32_t bsnrHighGainG = 179;
    int32_t bsnrHighGainB = 179;
    int32_t bsnrHighLimitR = 1000;
    int32_t bsnrHighLimitG = 1000;
    int32_t bsnrHighLimitB = 1000;
    int32_t bsnrBrendLThreshGr = 0;
    int32_t bsnrBrendLThreshR = 0;
    int32_t bsnrBrendLThreshB = 0;
    int32_t bsnrBrendLThreshGb = 0;
    int32_t bsnrBrendLLThreshGr = 8184;
    int32_t bsnrBrendLLThreshR = 8184;
    int32_t bsnrBrendLLThreshB = 8184;
    int32_t bsnrBrendLLThreshGb = 8184;
    int32_t cnrClpR = 0;
    int32_t cnrClpG = 0;
    int32_t cnrClpB = 0;
    int32_t cnrThreshCr = 500;
    int32_t cnrThreshCb = 500;
    int32_t cnrThreshMask = 512;

    // Not owned; copied and compared as a pointer.
    SorvikAdj* sorvikAdj = nullptr;

    // Dynamic range. 32767 and 65535 in the wdrTc fields mean absent.
    bool wdrEnable = false;
    uint8_t wdrLvAuto = 0;
    uint8_t wdrModeAuto = 0;
    uint8_t wdrLvCapture = 0;
    uint8_t wdrModeCapture = 0;
    int16_t wdrGcMap[7]{};
    int16_t wdrBrMap[7]{};
    int16_t wdrDgMap[7]{};
    uint16_t wdrGammaMap[21]{};
    uint8_t wdrBc1Map[7]{};
    uint8_t wdrBc1LvMap[7]{};
    uint8_t wdrBc2Map[7]{};
    uint8_t wdrYGain[4];
    uint16_t wdrLinearWhitePoint = 4095;
    uint16_t wdrLinearRAWMax = 8191;
    uint8_t wdrSCComp = 0;
    uint8_t wdrIlDecCoef = 4;
    uint8_t wdrIlLPFSz[2];
    uint8_t wdrIlLPFCoef[64];
    uint16_t wdrIlLPFEpCoef = 2048;
    uint8_t wdrIlLPFEpLPFA = 38;
    uint8_t wdrIlLPFEpLPFB = 38;
    uint16_t wdrUpEpCoef = 2048;
    uint8_t wdrAnaDecCoef = 7;
    int16_t wdrTcGc = 32767;
    int16_t wdrTcInitExD = 32767;
    int16_t wdrTcInitExH = 32767;
    int16_t wdrTcInitBr = 32767;
    uint16_t wdrTcYD = 65535;
    uint16_t wdrTcYH = 65535;
    uint16_t wdrTcYM = 65535;
    uint16_t wdrTcBrLv = 16384;
    uint16_t wdrTcBendD = 8192;
    uint16_t wdrTcBendH = 8192;
    uint16_t wdrStcKInput = 2048;
    uint16_t wdrStcKOutput = 2048;
    uint16_t wdrStcSatInput = 4096;
    uint16_t wdrStcSTDKInput = 2048;
    uint16_t wdrStcSTDKOutput = 2048;
    uint16_t wdrStcSTDSatInput = 4096;
    int16_t wdrDg = 0;
    uint16_t wdrCpMaxGain = 512;
    uint8_t wdrCpBc1 = 3;
    uint8_t wdrCpBc1Lv = 77;
    uint8_t wdrCpBc2 = 0;
    uint16_t wdrIlYH = 65535;
    uint16_t wdrIlYD = 65535;
    uint16_t wdrCpMaxGainAuto = 512;
    uint16_t atrControlPoints[20]{};
    uint16_t wdrFlash = 0;
    uint16_t wdrISOSpeedRatings = 200;
    uint16_t wdrEffectivePixelsArea[4]{};

    // Switch bits: bit 0 turns the raw-stage colour correction off.
    uint16_t LibTest1 = 0;
    uint16_t LibTest2 = 0;
    int16_t LibTestMatrix[9]{};
    std::string myName;

    explicit Parameter(std::string const& name);
    // Never has a 2-D table.
    Parameter(Parameter const& original);
    virtual ~Parameter();

    // Never creates a 2-D table: one present on both sides takes the other's contents, one present only
    // here is destroyed.
    Parameter& operator=(Parameter const& original);

    bool equal(Parameter const& obj) const;
    bool operator==(Parameter const& obj) const { return equal(obj); }
    bool operator!=(Parameter const& obj) const { return !equal(obj); }
};

} // namespace tavu_morvane

#endif
