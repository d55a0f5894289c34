/*
 * Fills a Parameter block with development settings taken from the adjustment data its sorvikAdj
 * points to, mixed with fixed constants. ImportSorvik is the main path: it rescales register
 * values to the block's units, picks demosaic settings by model, builds two 512-entry gamma tables
 * and calls ImportOstrel for the hdcm constants. modelID, demoSensorFormat and sorvikAdj must be
 * set in the block beforehand, as they steer what is written. Some fields keep their earlier value
 * when the gamma data is absent or a register is out of range.
 */
#include "StageImport.h"

#include "SorvikAdj.h"

namespace vendor_transferred
{

using namespace tavu_morvane;

namespace
{

// Low 8 bits as a signed byte.
int Signed8(int32_t v)
{
    // The mask drops whatever lies above the byte, so 0xFF gives -1 and 0x17F gives 127.
    return int(int8_t(uint8_t(v & 0xFF)));
}

// Low 15 bits as a signed 15-bit number.
int Signed15(int32_t v)
{
    const int low = v & 0x7FFF;
    // Bit 14 is the sign: 0x4000 becomes -16384, 0x7FFF becomes -1 and 0x3FFF stays 16383.
    return (low & 0x4000) != 0 ? low - 0x8000 : low;
}

// The demosaic settings that depend on the model; the shared ones are written straight in
// ImportSorvik. DemosaicFor fills this by position, so the member order must match its initialiser
// lists.
struct DemosaicColumn
{
    uint16_t diagonalGain, diagonalThreshold, yGain, yThreshold, yKneeGain, correlationThreshold, zipper,
        gAttenuation, artefact;
};

// An unlisted model gets the default row, which equals Alder's except for a yThreshold of 0 and an
// artefact of 160.
DemosaicColumn DemosaicFor(model_id model)
{
    switch (model)
    {
    case ModelAlder:
        return {64, 0, 256, 32, 512, 64, 0, 0, 512};
    case ModelBirch:
        return {64, 0, 256, 32, 512, 128, 2, 1, 512};
    case ModelCedar:
        return {64, 0, 256, 32, 512, 64, 0, 1, 160};
    case ModelElm:
        return {128, 10, 90, 64, 256, 128, 2, 1, 160};
    default:
        return {64, 0, 256, 0, 512, 64, 0, 0, 160};
    }
}

// 97 nodes at entries 128..224 of a data set, sampled every 8 input codes with finer nodes near black.
int16_t MainGammaEntry(uint16_t const* set, int i)
{
    // k is the node at or below x, and w the distance past it in 1/128 of the node spacing, which
    // grows from 8 to 128 codes. For i = 33, x = 264 gives k = 32 and w = 64, halfway between
    // set[160] and set[161]. i must stay within 0 to 511: the last, x = 4088, has k = 95 and reads
    // up to set[224].
    const int x = 8 * i;
    int k = 0, w = 0;
    if (x < 256)
        k = x / 8, w = (x % 8) * 16;
    else if (x < 512)
        k = 32 + (x - 256) / 16, w = (x % 16) * 8;
    else if (x < 1024)
        k = 48 + (x - 512) / 32, w = (x % 32) * 4;
    else if (x < 2048)
        k = 64 + (x - 1024) / 64, w = (x % 64) * 2;
    else
        k = 80 + (x - 2048) / 128, w = x % 128;
    const int lo = set[128 + k], hi = set[129 + k];
    // Interpolates at twice the scale, then adds 1 and halves, which rounds to nearest. With lo =
    // 100, hi = 103 and w = 64 this is 3 + 200 + 1 = 204, so r is 102 for an exact 101.5.
    const int v = ((w * (hi - lo)) >> 6) + 2 * lo + 1;
    const int r = v >> 1;
    return int16_t(r > 4095 ? 4095 : r);
}

// Scales three gains by 4, so 256 becomes 1024, the neutral value of the balance fields. out needs
// room for three entries.
void Preset(int16_t* out, int32_t r, int32_t g, int32_t b)
{
    out[0] = int16_t(r * 4), out[1] = int16_t(g * 4), out[2] = int16_t(b * 4);
}

// ImportOstrel copies these tables entry by entry with the lengths 8 and 29 repeated as loop
// limits, so a change of length must be made there too.
const uint16_t kCompFunc[8] = {0, 15, 31, 37, 39, 40, 41, 41};
const uint16_t kBlendBright[29] = {0,  12, 19, 24, 27, 30, 33, 35, 37, 39, 41, 42, 44, 45, 47,
                                   48, 50, 54, 59, 62, 66, 72, 78, 83, 86, 86, 86, 86, 86};
const uint16_t kBlendDark[29] = {0,  15, 20, 24, 27, 29, 31, 33, 35, 37, 39, 40, 42, 43, 44,
                                 46, 47, 51, 55, 59, 62, 68, 73, 78, 83, 83, 83, 83, 83};

} // namespace

// Writes fixed hdcm values that depend on neither model nor registers. It leaves hdcmEnable alone,
// which ImportSorvik sets just before the call. A null block is ignored.
void ImportOstrel(Parameter* p)
{
    if (p == nullptr)
        return;
    p->hdcmNodeUpGain = 102;
    p->hdcmSmWidth = 9600;
    p->hdcmStartComp = 25600;
    p->hdcmEndComp = 32704;
    p->hdcmStartCompM1EV = 9600;
    p->hdcmEndCompM1EV = 19200;
    p->hdcmStartCompM2EV = 6400;
    p->hdcmEndCompM2EV = 16320;
    p->hdcmEraseLevel = 7934;
    p->hdcmThR = p->hdcmThG = p->hdcmThB = 2380;
    p->hdcmYBend = 10880;
    p->hdcmYEnd = 19200;
    p->hdcmYEndFinal = 20480;
    p->hdcmTCSRate = 128;
    for (int i = 0; i < 8; ++i)
        p->hdcmCompFunc[i] = kCompFunc[i];
    for (int i = 0; i < 29; ++i)
    {
        p->hdcmBlendFunc_bright[i] = kBlendBright[i];
        p->hdcmBlendFunc_dark[i] = kBlendDark[i];
    }
}

// Needs the adjustment data and its register block; with either missing it returns before writing
// anything. The gamma data may be null, in which case both gamma tables stay as they were.
void ImportSorvik(Parameter* p)
{
    if (p == nullptr || p->sorvikAdj == nullptr || p->sorvikAdj->treg0 == nullptr)
        return;
    SorvikAdj const& s = *p->sorvikAdj;
    AsicReg const& r = *s.treg0;
    AsicGam const* g = s.gamma0;

    // Gains in 1/1024 from registers in 1/256.
    uint16_t const* mainGamma = nullptr;
    // The red and blue gains go to one of two stages, and the other is held at 1024, a gain of 1.
    // Alder applies camrg and cambg in WhiteBalance, other models apply rrwb and bbwb in
    // LevelBalance.
    if (p->modelID == ModelAlder)
    {
        p->LevelBalance[1] = 1024, p->LevelBalance[2] = 1024;
        p->WhiteBalance[0] = int16_t(r.camrg * 4), p->WhiteBalance[2] = int16_t(r.cambg * 4);
        mainGamma = g != nullptr ? g->data_set1 : nullptr;
    }
    else
    {
        p->LevelBalance[1] = int16_t(r.rrwb * 4), p->LevelBalance[2] = int16_t(r.bbwb * 4);
        p->WhiteBalance[0] = 1024, p->WhiteBalance[2] = 1024;
        // Birch takes its main curve from data_set0, the rest from data_set1.
        mainGamma = g == nullptr ? nullptr : p->modelID == ModelBirch ? g->data_set0 : g->data_set1;
    }
    p->DigitalClamp[0] = uint16_t(r.subgrclp);
    p->DigitalClamp[1] = uint16_t(r.subrrclp);
    p->DigitalClamp[2] = uint16_t(r.subgbclp);
    p->DigitalClamp[3] = uint16_t(r.subbbclp);
    p->DigitalAEGain = uint16_t(r.daegain * 2);
    p->LevelBalance[0] = int16_t(r.grwb * 4);
    p->LevelBalance[3] = int16_t(r.gbwb * 4);
    p->WhiteBalance[1] = 1024;
    // Neutral start: the gains stay at 1024 unless demoSensorFormat matches one of the two
    // patterns tested further down.
    for (int16_t& a : p->AutoLevelBalance)
        a = 1024;

    const DemosaicColumn d = DemosaicFor(p->modelID);
    p->demoGApComGain = 0;
    p->demoGApComThreshold = 0;
    p->demoDiagonalGApComGain = d.diagonalGain;
    p->demoDiagonalGApComThreshold = d.diagonalThreshold;
    p->demoYApComGain = d.yGain;
    p->demoYApComThreshold = d.yThreshold;
    p->demoYApComKneeGain = d.yKneeGain;
    p->demoYApComKneeThreshold = 0;
    p->demoCorrelationGain = 512;
    p->demoCorrelationThreshold = d.correlationThreshold;
    p->demoCorrelationCompensate = 0;
    p->demoZipperReduction = d.zipper;
    p->demoGAttenuation = d.gAttenuation;
    p->demoChromaInterpolationGain[0] = p->demoChromaInterpolationGain[1] = 256;
    p->demoChromaBalance[0] = p->demoChromaBalance[1] = 256;
    p->demoArtefactReductionGain = d.artefact;

    const int32_t* f = p->demoSensorFormat;
    int32_t a[4];
    for (int i = 0; i < 4; ++i)
        a[i] = s.autoLevelBalance[i] * 4;
    if ((f[0] == 1 || f[0] == 11) && f[1] == 0 && f[2] == 2 && f[3] == 1)
    {
        for (int i = 0; i < 4; ++i)
            p->AutoLevelBalance[i] = int16_t(a[i]);
    }
    else if (f[0] == 0 && f[1] == 1 && f[2] == 1 && f[3] == 2)
    {
        // This layout swaps the neighbours in both pairs, so source gains 0, 1, 2, 3 are stored in
        // the order 1, 0, 3, 2.
        p->AutoLevelBalance[0] = int16_t(a[1]), p->AutoLevelBalance[1] = int16_t(a[0]);
        p->AutoLevelBalance[2] = int16_t(a[3]), p->AutoLevelBalance[3] = int16_t(a[2]);
    }
    for (int i = 0; i < 3; ++i)
        p->AutoWhiteBalance[i] = int16_t(s.autoWhiteBalanceGain[i] * 4);

    // The matrix registers hold 15-bit signed numbers in wider integers. Without the sign
    // extension 0x7FFF would arrive as 32767 instead of -1.
    const int32_t linear[9] = {r.m00, r.m01, r.m02, r.m10, r.m11, r.m12, r.m20, r.m21, r.m22};
    for (int i = 0; i < 9; ++i)
        p->absLinearMtx[i] = int16_t(Signed15(linear[i]));
    p->absOptionalLinearMtx[0] = int16_t(Signed15(r.m03));
    p->absOptionalLinearMtx[1] = int16_t(Signed15(r.m13));
    p->absOptionalLinearMtx[2] = int16_t(Signed15(r.m23));
    p->absYMtx[0] = int16_t(r.ymtxr), p->absYMtx[1] = int16_t(r.ymtxg), p->absYMtx[2] = int16_t(r.ymtxb);

    if (mainGamma != nullptr)
    {
        for (int i = 0; i < 512; ++i)
            p->absMainGamma[i] = MainGammaEntry(mainGamma, i);
    }
    // Expands the 80 values of data_set3 fourfold. Entry 4 * k gets d3[k - 1], so the first four
    // entries ramp up from 0, and d3[79] first appears at entry 320 and fills the table from there
    // on.
    if (g != nullptr)
    {
        uint16_t const* d3 = g->data_set3;
        const int q = d3[0] / 4;
        for (int j = 0; j < 4; ++j)
            p->absYGamma[j] = int16_t(j * q);
        for (int k = 1; k < 80; ++k)
        {
            // Rounded down, also for a falling pair.
            const int diff = int(d3[k]) - int(d3[k - 1]);
            // Integer division truncates towards zero, so a falling pair is rounded by hand: from
            // 100 to 95, diff = -5 gives -((5 + 3) / 4) = -2 and the entries 100, 98, 96, 94. The
            // remainder is not spread; the next block starts exactly at its node.
            const int step = diff >= 0 ? diff / 4 : -((-diff + 3) / 4);
            for (int j = 0; j < 4; ++j)
                p->absYGamma[4 * k + j] = int16_t(d3[k - 1] + j * step);
        }
        for (int i = 320; i < 512; ++i)
            p->absYGamma[i] = int16_t(d3[79]);
    }

    // The first four values are signed bytes, so 0xFF ends up as -8; the last four are scaled as
    // they stand.
    const int32_t capture[8] = {r.bgph, r.rgph, r.bgmh, r.rgmh, r.bypg, r.rypg, r.bymg, r.rymg};
    for (int i = 0; i < 4; ++i)
        p->absCaptureChromaDefMtx[i] = int16_t(Signed8(capture[i]) * 8);
    for (int i = 4; i < 8; ++i)
        p->absCaptureChromaDefMtx[i] = int16_t(capture[i] * 8);
    for (int n = 0; n < 8; ++n)
    {
        p->absChromaDefMtxBase[n] = int16_t(Signed8(s.chromaDeferenceMatrixBase[n]) * 8);
        p->absChromaDefMtxDeltaA[n] = int16_t(Signed8(s.chromaDeferenceMatrixDeltaA[n]) * 8);
        p->absChromaDefMtxDeltaD[n] = int16_t(Signed8(s.chromaDeferenceMatrixDeltaD[n]) * 8);
        p->absChromaDefMtxDeltaF[n] = int16_t(Signed8(s.chromaDeferenceMatrixDeltaF[n]) * 8);
        p->absChromaDefMtxDeltaSt[n] = int16_t(Signed8(s.chromaDeferenceMatrixDeltaSt[n]) * 8);
    }
    for (int i = 0; i < 4; ++i)
    {
        p->absAutoChromaMtxBlendRatio[i] = int16_t(s.autoCMBlendRatio[i] >> 4);
        p->absCaptureChromaMtxBlendRatio[i] = int16_t(s.CMBlendRatio[i] >> 4);
    }

    p->absDrawThrough = int16_t(r.p_colthru);
    // The centre here and the offsets below share the factor 64, which keeps them in one unit.
    p->absDrawCenter[0] = int16_t(r.p_ybcenter * 64);
    p->absDrawCenter[1] = int16_t(r.p_yrcenter * 64);
    p->absDrawLevelHalfRadius = int16_t(r.p_drawlevh * 4);
    p->absDrawLevelQuarterRadius = int16_t(r.p_drawlevq * 4);
    p->absDrawLevelZeroDistance = int16_t(r.p_drawlevz * 4);
    const int32_t gains[4] = {r.p_gainq0, r.p_gainq1, r.p_gainq2, r.p_gainq3};
    const int32_t sats[4] = {r.p_satgain0, r.p_satgain1, r.p_satgain2, r.p_satgain3};
    for (int i = 0; i < 4; ++i)
    {
        p->absDrawGain[i] = int16_t(gains[i] * 16);
        p->absSaturationDrawGain[i] = int16_t(sats[i] * 32);
    }
    const int32_t offsets[8] = {r.p_ybofst0, r.p_yrofst0, r.p_ybofst1, r.p_yrofst1,
                                r.p_ybofst2, r.p_yrofst2, r.p_ybofst3, r.p_yrofst3};
    for (int i = 0; i < 8; ++i)
        p->absDrawCbCrOffset[i] = int16_t(offsets[i] * 64);

    // The gain is a power of two: 1 gives 16, 3 gives 64 and 7 gives 1024. Zero has its own branch
    // because 8 << 0 would give 8 instead of 0. Any other value leaves the field as it was.
    if (r.cshg == 0)
        p->absYHighChromaSuppressGain = 0;
    else if (r.cshg >= 1 && r.cshg <= 7)
        p->absYHighChromaSuppressGain = int16_t(8 << r.cshg);
    p->absYHighChromaSuppressThreshold = int16_t(r.cshth * 64);
    p->absYLowChromaSuppressGain = int16_t(r.cslg * 128);
    p->absYLowChromaSuppressThreshold = int16_t(r.cslth * 64);

    Preset(p->absPresetWhiteBalanceD55, s.rDaylight, s.gDaylight, s.bDaylight);
    Preset(p->absPresetWhiteBalanceCloud, s.rCloudy, s.gCloudy, s.bCloudy);
    Preset(p->absPresetWhiteBalanceA, s.rBulb, s.gBulb, s.bBulb);
    Preset(p->absPresetWhiteBalanceSt, s.rFlash, s.gFlash, s.bFlash);
    Preset(p->absPresetWhiteBalanceShade, s.rShade, s.gShade, s.bShade);
    Preset(p->absPresetWhiteBalanceF6, s.rFlu, s.gFlu, s.bFlu);
    Preset(p->absPresetWhiteBalanceF8, s.rFlu8, s.gFlu8, s.bFlu8);
    Preset(p->absPresetWhiteBalanceF10, s.rFlu10, s.gFlu10, s.bFlu10);
    Preset(p->absPresetWhiteBalanceFA, s.rFluA, s.gFluA, s.bFluA);
    Preset(p->absPresetWhiteBalance2500K, s.r2500, s.g2500, s.b2500);
    Preset(p->absPresetWhiteBalance3200K, s.r3200, s.g3200, s.b3200);
    Preset(p->absPresetWhiteBalance4500K, s.r4500, s.g4500, s.b4500);
    Preset(p->absPresetWhiteBalance5500K, s.r5500, s.g5500, s.b5500);
    Preset(p->absPresetWhiteBalance6000K, s.r6000, s.g6000, s.b6000);
    Preset(p->absPresetWhiteBalance6500K, s.r6500, s.g6500, s.b6500);
    Preset(p->absPresetWhiteBalance8500K, s.r8500, s.g8500, s.b8500);

    p->hdcmEnable = 1;
    ImportOstrel(p);

    // The bsnr values are constants; in this last group just the three cnr clamps come from
    // registers.
    p->bsnrEnable = true;
    p->cnrEnable = true;
    p->bsnrClpOfst = 576;
    p->bsnrClpGr = p->bsnrClpR = p->bsnrClpB = p->bsnrClpGb = 0;
    p->bsnrThreshP0 = 760;
    p->bsnrThreshP1 = 3747;
    p->bsnrThreshTh0 = 180;
    p->bsnrThreshGain = 96;
    p->bsnrSigmaEpR = p->bsnrSigmaEpG = p->bsnrSigmaEpB = 70;
    p->bsnrHighGainR = p->bsnrHighGainG = p->bsnrHighGainB = 179;
    p->bsnrHighLimitR = p->bsnrHighLimitG = p->bsnrHighLimitB = 1000;
    p->bsnrBrendLThreshGr = p->bsnrBrendLThreshR = p->bsnrBrendLThreshB = p->bsnrBrendLThreshGb = 2046;
    p->bsnrBrendLLThreshGr = p->bsnrBrendLLThreshR = p->bsnrBrendLLThreshB = p->bsnrBrendLLThreshGb = 0;
    // The same registers also fill DigitalClamp[1], [0] and [3], so a change to how a clamp is
    // derived has to reach both places.
    p->cnrClpR = r.subrrclp;
    p->cnrClpG = r.subgrclp;
    p->cnrClpB = r.subbbclp;
    p->cnrThreshCr = 500;
    p->cnrThreshCb = 500;
    p->cnrThreshMask = 512;
}

} // namespace vendor_transferred
