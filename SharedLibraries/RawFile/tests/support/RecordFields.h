/*
 * Lists the fields of a camera record once and uses that list to name the ones in which two
 * records differ. The list is a macro that takes another macro and applies it to one field name
 * after another, so a single definition of the per-field step covers them all. RecordFieldDiff
 * supplies a step that compares the field's bytes and keeps its name on a mismatch. A test can
 * then compare the returned set with the differences it expects, and an empty set means that the
 * listed fields are equal. A field of Parameter that is missing from the list goes unnoticed in
 * the comparison.
 */
#ifndef RAWFILE_TESTS_RECORDFIELDS_H
#define RAWFILE_TESTS_RECORDFIELDS_H

// Every stored field of an engine camera record, for field-by-field comparisons of records read from
// different files.

#include "Parameter.h"

#include <cstring>
#include <set>
#include <string>

// clang-format off
#define RAWFILE_RECORD_FIELDS(X) \
    X(MaxApertureValue) \
    X(FocalLength) \
    X(isAsShot) \
    X(colorMode) \
    X(colorSpace) \
    X(colorSpaseUserSetting) \
    X(modelID) \
    X(chipID) \
    X(paramStyle) \
    X(DigitalClamp) \
    X(DigitalAEGain) \
    X(AutoLevelBalance) \
    X(LevelBalance) \
    X(AutoWhiteBalance) \
    X(WhiteBalance) \
    X(demoGApComGain) \
    X(demoGApComThreshold) \
    X(demoDiagonalGApComGain) \
    X(demoDiagonalGApComThreshold) \
    X(demoYApComGain) \
    X(demoYApComThreshold) \
    X(demoYApComKneeGain) \
    X(demoYApComKneeThreshold) \
    X(demoCorrelationGain) \
    X(demoCorrelationThreshold) \
    X(demoCorrelationCompensate) \
    X(demoZipperReduction) \
    X(demoGAttenuation) \
    X(demoChromaInterpolationGain) \
    X(demoChromaBalance) \
    X(demoArtefactReductionGain) \
    X(demoSensorFormat) \
    X(SepiaChroma) \
    X(absLinearMtx) \
    X(absOptionalLinearMtx) \
    X(absYMtx) \
    X(absMainGamma) \
    X(absYGamma) \
    X(absCaptureChromaDefMtx) \
    X(absChromaDefMtxBase) \
    X(absChromaDefMtxDeltaA) \
    X(absChromaDefMtxDeltaD) \
    X(absChromaDefMtxDeltaF) \
    X(absChromaDefMtxDeltaSt) \
    X(absAutoChromaMtxBlendRatio) \
    X(absCaptureChromaMtxBlendRatio) \
    X(absDrawThrough) \
    X(absDrawCenter) \
    X(absDrawLevelHalfRadius) \
    X(absDrawLevelQuarterRadius) \
    X(absDrawLevelZeroDistance) \
    X(absDrawGain) \
    X(absSaturationDrawGain) \
    X(absDrawCbCrOffset) \
    X(absCaptureYCbCrMtx) \
    X(absYCbCrMtxBase) \
    X(absYCbCrMtxDeltaA) \
    X(absYCbCrMtxDeltaD) \
    X(absYCbCrMtxDeltaF) \
    X(absYCbCrMtxDeltaSt) \
    X(absAutoYCbCrMtxBlendRatio) \
    X(absCaptureYCbCrMtxBlendRatio) \
    X(absYHighChromaSuppressGain) \
    X(absYHighChromaSuppressThreshold) \
    X(absYLowChromaSuppressGain) \
    X(absYLowChromaSuppressThreshold) \
    X(absPresetWhiteBalanceD55) \
    X(absPresetWhiteBalanceCloud) \
    X(absPresetWhiteBalanceA) \
    X(absPresetWhiteBalanceSt) \
    X(absPresetWhiteBalanceShade) \
    X(absPresetWhiteBalanceF6) \
    X(absPresetWhiteBalanceF8) \
    X(absPresetWhiteBalanceF10) \
    X(absPresetWhiteBalanceFA) \
    X(absPresetWhiteBalance2500K) \
    X(absPresetWhiteBalance3200K) \
    X(absPresetWhiteBalance4500K) \
    X(absPresetWhiteBalance5500K) \
    X(absPresetWhiteBalance6000K) \
    X(absPresetWhiteBalance6500K) \
    X(absPresetWhiteBalance8500K) \
    X(hdcmEnable) \
    X(hdcmNodeUpGain) \
    X(hdcmSmWidth) \
    X(hdcmStartComp) \
    X(hdcmEndComp) \
    X(hdcmStartCompM1EV) \
    X(hdcmEndCompM1EV) \
    X(hdcmStartCompM2EV) \
    X(hdcmEndCompM2EV) \
    X(hdcmEraseLevel) \
    X(hdcmThR) \
    X(hdcmThG) \
    X(hdcmThB) \
    X(hdcmYBend) \
    X(hdcmYEnd) \
    X(hdcmYEndFinal) \
    X(hdcmTCSRate) \
    X(hdcmCompFunc) \
    X(hdcmBlendFunc_bright) \
    X(hdcmBlendFunc_dark) \
    X(bsnrEnable) \
    X(cnrEnable) \
    X(bsnrClpOfst) \
    X(bsnrClpGr) \
    X(bsnrClpR) \
    X(bsnrClpB) \
    X(bsnrClpGb) \
    X(bsnrThreshP0) \
    X(bsnrThreshP1) \
    X(bsnrThreshTh0) \
    X(bsnrThreshGain) \
    X(bsnrSigmaEpR) \
    X(bsnrSigmaEpG) \
    X(bsnrSigmaEpB) \
    X(bsnrHighGainR) \
    X(bsnrHighGainG) \
    X(bsnrHighGainB) \
    X(bsnrHighLimitR) \
    X(bsnrHighLimitG) \
    X(bsnrHighLimitB) \
    X(bsnrBrendLThreshGr) \
    X(bsnrBrendLThreshR) \
    X(bsnrBrendLThreshB) \
    X(bsnrBrendLThreshGb) \
    X(bsnrBrendLLThreshGr) \
    X(bsnrBrendLLThreshR) \
    X(bsnrBrendLLThreshB) \
    X(bsnrBrendLLThreshGb) \
    X(cnrClpR) \
    X(cnrClpG) \
    X(cnrClpB) \
    X(cnrThreshCr) \
    X(cnrThreshCb) \
    X(cnrThreshMask) \
    X(wdrEnable) \
    X(wdrLvAuto) \
    X(wdrModeAuto) \
    X(wdrLvCapture) \
    X(wdrModeCapture) \
    X(wdrGcMap) \
    X(wdrBrMap) \
    X(wdrDgMap) \
    X(wdrGammaMap) \
    X(wdrBc1Map) \
    X(wdrBc1LvMap) \
    X(wdrBc2Map) \
    X(wdrYGain) \
    X(wdrLinearWhitePoint) \
    X(wdrLinearRAWMax) \
    X(wdrSCComp) \
    X(wdrIlDecCoef) \
    X(wdrIlLPFSz) \
    X(wdrIlLPFCoef) \
    X(wdrIlLPFEpCoef) \
    X(wdrIlLPFEpLPFA) \
    X(wdrIlLPFEpLPFB) \
    X(wdrUpEpCoef) \
    X(wdrAnaDecCoef) \
    X(wdrTcGc) \
    X(wdrTcInitExD) \
    X(wdrTcInitExH) \
    X(wdrTcInitBr) \
    X(wdrTcYD) \
    X(wdrTcYH) \
    X(wdrTcYM) \
    X(wdrTcBrLv) \
    X(wdrTcBendD) \
    X(wdrTcBendH) \
    X(wdrStcKInput) \
    X(wdrStcKOutput) \
    X(wdrStcSatInput) \
    X(wdrStcSTDKInput) \
    X(wdrStcSTDKOutput) \
    X(wdrStcSTDSatInput) \
    X(wdrDg) \
    X(wdrCpMaxGain) \
    X(wdrCpBc1) \
    X(wdrCpBc1Lv) \
    X(wdrCpBc2) \
    X(wdrIlYH) \
    X(wdrIlYD) \
    X(wdrCpMaxGainAuto) \
    X(atrControlPoints) \
    X(wdrFlash) \
    X(wdrISOSpeedRatings) \
    X(wdrEffectivePixelsArea) \
    X(LibTest1) \
    X(LibTest2) \
    X(LibTestMatrix)
// clang-format on

namespace rawfixture
{

// The names of the fields in which two records differ.
inline std::set<std::string> RecordFieldDiff(tavu_morvane::Parameter const& a,
                                             tavu_morvane::Parameter const& b)
{
    // A set holds each name once and in alphabetical order, so the result does not depend on the
    // order of the list above. Callers can compare it directly with a set of expected names, for
    // instance {"LevelBalance", "WhiteBalance"} for two records that differ only in those two
    // balances.
    std::set<std::string> names;
// The comparison works on the whole storage of the field. An array such as absMainGamma therefore
// counts as one field and gives one name, whether a single entry or all of its entries differ; the
// position of the difference is not reported. The size comes from the field itself, so a change of
// its type or length needs no change here. The # operator turns the field name into the string
// that is inserted.
#define RAWFILE_DIFF_FIELD(f)                                                                                \
    if (std::memcmp(&a.f, &b.f, sizeof a.f) != 0)                                                            \
        names.insert(#f);
    // Expands to one if statement per listed field, each ending in its own semicolon, which is why
    // no semicolon follows here. A listed name that Parameter does not have stops the compilation,
    // so renaming or removing a field there forces the list to follow. The helper macro is
    // undefined right after its use, to keep it out of the files that include this header.
    RAWFILE_RECORD_FIELDS(RAWFILE_DIFF_FIELD)
#undef RAWFILE_DIFF_FIELD
    return names;
}

} // namespace rawfixture

#endif
