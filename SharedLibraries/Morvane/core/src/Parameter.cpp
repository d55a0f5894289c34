/*
 * Builds, copies, compares and destroys a record of develop settings held as plain values and
 * fixed-size arrays. Both constructors count their calls, and the copy constructor leaves the real
 * work to operator=. Assignment and equal list the fields by hand, so a field added to the class
 * has to be added to both or it is silently skipped. Two pointers need care: absCameraCbCr2D is
 * owned and deleted by the record, while sorvikAdj only refers to an object that belongs to
 * someone else.
 */
#include "Parameter.h"

#include "Lut2D.h"

#include <algorithm>
#include <cstddef>

namespace tavu_morvane
{

// Counts runs of the named constructor. The destructor does not lower it, so it is a running total
// and not the number of living records. For example, MakeRecords(3) in Manager::Init adds 3 here,
// and the three assignments that follow add nothing to either counter.
std::atomic<int32_t> Parameter::calledNumber{0};
// Counts copy constructions only. It is kept apart from calledNumber, so the sum of the two gives
// the records constructed either way.
std::atomic<int32_t> Parameter::calledCopyNumber{0};

namespace
{

// Compares single values, pointers included, with a plain ==. There is no tolerance:
// floating-point values must match exactly, and a NaN would make a record differ even from itself,
// as equal has no shortcut for that case. For a pointer the address counts, not what it points to.
template <typename T>
bool same(T a, T b)
{
    return a == b;
}

// Chosen for array members because it is the more specialised template. Without it they would
// decay to pointers in the overload above, and two records with the same contents would differ by
// address. N comes from the member's type, so a changed array length is followed here without an
// edit, unlike the written counts in operator=.
template <typename T, size_t N>
bool same(T const (&a)[N], T const (&b)[N])
{
    return std::equal(a, a + N, b);
}

// Both absent, or equal ry and by over a's grid; dy and hue do not count.
bool sameTables(Lut2D const* a, Lut2D const* b)
{
    // Two null pointers compare equal here, while one null and one table give false.
    if (a == nullptr || b == nullptr)
        return a == b;
    // A smaller b would be read past its end.
    if (b->rySize < a->rySize || b->bySize < a->bySize)
        return false;
    // The grid walked is a's, so the order of the arguments matters. With a of 3 by 3 and b of 5
    // by 5, nine points are compared and the rest of b is ignored; with the two exchanged, the
    // size test above gives false at once. If a has no points, the loops do not run and the result
    // is true.
    for (int i = 0; i < a->rySize; ++i)
        for (int j = 0; j < a->bySize; ++j)
        {
            const RyByDy p = a->getGridPoint(i, j);
            const RyByDy q = b->getGridPoint(i, j);
            if (p.ry != q.ry || p.by != q.by)
                return false;
        }
    return true;
}

} // namespace

// Sets only the name and three arrays; the other fields depend on the initialisers in the class.
// That matters most for absCameraCbCr2D, which the destructor deletes and which therefore has to
// start as null.
Parameter::Parameter(std::string const& name) : myName(name)
{
    // These arrays start out uniform and not zero. The copy constructor needs no such step, since
    // operator= overwrites all three from the source.
    std::fill_n(wdrYGain, 4, uint8_t(32));
    std::fill_n(wdrIlLPFSz, 2, uint8_t(9));
    std::fill_n(wdrIlLPFCoef, 64, uint8_t(128));
    // Relaxed order is enough for a bare count: no increment is lost between threads, but a reader
    // cannot conclude from the value that other data is visible to it.
    calledNumber.fetch_add(1, std::memory_order_relaxed);
}

// The members are initialised first, then operator= fills them. That operator tests
// absCameraCbCr2D before writing it, so the pointer must already be null when the body runs; a
// garbage value would be taken for an owned table.
Parameter::Parameter(Parameter const& original)
{
    *this = original;
    // Reached only if the assignment did not throw, so a failed copy is not counted.
    calledCopyNumber.fetch_add(1, std::memory_order_relaxed);
}

// Frees the table the record owns. sorvikAdj is left alone, because in Manager the objects behind
// it are elements of one array that is deleted as a whole, and an element must not be deleted by
// itself.
Parameter::~Parameter()
{
    // Deleting null does nothing, so a record without a table needs no test. The table has to come
    // from a plain new and not from new[].
    delete absCameraCbCr2D;
    absCameraCbCr2D = nullptr;
}

// A memberwise copy by the compiler would leave both records with the same absCameraCbCr2D, which
// both destructors would then delete; that pointer is therefore handled apart at the end. The
// other members are copied one by one into the storage the target already has.
Parameter& Parameter::operator=(Parameter const& original)
{
    if (this == &original)
        return *this;
    // The counts given to copy_n are not checked against the members. One too small leaves the
    // target's old tail in place, one too large runs past the end of both arrays, so a change of
    // length in the class has to be repeated here.
    std::copy_n(original.MaxApertureValue, 2, MaxApertureValue);
    std::copy_n(original.FocalLength, 2, FocalLength);
    // Manager picks records by isAsShot, colorMode and modelID. Its Init checks the caller's list
    // and later looks up the same mode in copies made with this operator, so losing one of the
    // three could make that second lookup fail.
    isAsShot = original.isAsShot;
    colorMode = original.colorMode;
    colorSpace = original.colorSpace;
    colorSpaseUserSetting = original.colorSpaseUserSetting;
    modelID = original.modelID;
    chipID = original.chipID;
    paramStyle = original.paramStyle;
    std::copy_n(original.DigitalClamp, 4, DigitalClamp);
    DigitalAEGain = original.DigitalAEGain;
    std::copy_n(original.AutoLevelBalance, 4, AutoLevelBalance);
    std::copy_n(original.LevelBalance, 4, LevelBalance);
    std::copy_n(original.AutoWhiteBalance, 3, AutoWhiteBalance);
    std::copy_n(original.WhiteBalance, 3, WhiteBalance);
    demoGApComGain = original.demoGApComGain;
    demoGApComThreshold = original.demoGApComThreshold;
    demoDiagonalGApComGain = original.demoDiagonalGApComGain;
    demoDiagonalGApComThreshold = original.demoDiagonalGApComThreshold;
    demoYApComGain = original.demoYApComGain;
    demoYApComThreshold = original.demoYApComThreshold;
    demoYApComKneeGain = original.demoYApComKneeGain;
    demoYApComKneeThreshold = original.demoYApComKneeThreshold;
    demoCorrelationGain = original.demoCorrelationGain;
    demoCorrelationThreshold = original.demoCorrelationThreshold;
    demoCorrelationCompensate = original.demoCorrelationCompensate;
    demoZipperReduction = original.demoZipperReduction;
    demoGAttenuation = original.demoGAttenuation;
    std::copy_n(original.demoChromaInterpolationGain, 2, demoChromaInterpolationGain);
    std::copy_n(original.demoChromaBalance, 2, demoChromaBalance);
    demoArtefactReductionGain = original.demoArtefactReductionGain;
    std::copy_n(original.demoSensorFormat, 4, demoSensorFormat);
    std::copy_n(original.SepiaChroma, 2, SepiaChroma);
    std::copy_n(original.absLinearMtx, 9, absLinearMtx);
    std::copy_n(original.absOptionalLinearMtx, 3, absOptionalLinearMtx);
    std::copy_n(original.absYMtx, 3, absYMtx);
    // The two longest arrays here, with 512 entries each, so every assignment between different
    // records copies 1024 entries for them alone.
    std::copy_n(original.absMainGamma, 512, absMainGamma);
    std::copy_n(original.absYGamma, 512, absYGamma);
    // Six arrays of eight entries, then two blend ratio arrays of four. The YCbCr group further
    // down has the same shape but with nine entries per matrix, so a line carried over from there
    // needs another count: 9 used here would run one past the end.
    std::copy_n(original.absCaptureChromaDefMtx, 8, absCaptureChromaDefMtx);
    std::copy_n(original.absChromaDefMtxBase, 8, absChromaDefMtxBase);
    std::copy_n(original.absChromaDefMtxDeltaA, 8, absChromaDefMtxDeltaA);
    std::copy_n(original.absChromaDefMtxDeltaD, 8, absChromaDefMtxDeltaD);
    std::copy_n(original.absChromaDefMtxDeltaF, 8, absChromaDefMtxDeltaF);
    std::copy_n(original.absChromaDefMtxDeltaSt, 8, absChromaDefMtxDeltaSt);
    std::copy_n(original.absAutoChromaMtxBlendRatio, 4, absAutoChromaMtxBlendRatio);
    std::copy_n(original.absCaptureChromaMtxBlendRatio, 4, absCaptureChromaMtxBlendRatio);
    absDrawThrough = original.absDrawThrough;
    std::copy_n(original.absDrawCenter, 2, absDrawCenter);
    absDrawLevelHalfRadius = original.absDrawLevelHalfRadius;
    absDrawLevelQuarterRadius = original.absDrawLevelQuarterRadius;
    absDrawLevelZeroDistance = original.absDrawLevelZeroDistance;
    std::copy_n(original.absDrawGain, 4, absDrawGain);
    std::copy_n(original.absSaturationDrawGain, 4, absSaturationDrawGain);
    std::copy_n(original.absDrawCbCrOffset, 8, absDrawCbCrOffset);
    std::copy_n(original.absCaptureYCbCrMtx, 9, absCaptureYCbCrMtx);
    std::copy_n(original.absYCbCrMtxBase, 9, absYCbCrMtxBase);
    std::copy_n(original.absYCbCrMtxDeltaA, 9, absYCbCrMtxDeltaA);
    std::copy_n(original.absYCbCrMtxDeltaD, 9, absYCbCrMtxDeltaD);
    std::copy_n(original.absYCbCrMtxDeltaF, 9, absYCbCrMtxDeltaF);
    std::copy_n(original.absYCbCrMtxDeltaSt, 9, absYCbCrMtxDeltaSt);
    std::copy_n(original.absAutoYCbCrMtxBlendRatio, 4, absAutoYCbCrMtxBlendRatio);
    std::copy_n(original.absCaptureYCbCrMtxBlendRatio, 4, absCaptureYCbCrMtxBlendRatio);
    absYHighChromaSuppressGain = original.absYHighChromaSuppressGain;
    absYHighChromaSuppressThreshold = original.absYHighChromaSuppressThreshold;
    absYLowChromaSuppressGain = original.absYLowChromaSuppressGain;
    absYLowChromaSuppressThreshold = original.absYLowChromaSuppressThreshold;
    // Sixteen presets of three values follow, 48 values in all. Each is a member of its own and
    // not a row of a table, so a new preset needs its own line here and in equal; without the line
    // here the target would keep its former values.
    std::copy_n(original.absPresetWhiteBalanceD55, 3, absPresetWhiteBalanceD55);
    std::copy_n(original.absPresetWhiteBalanceCloud, 3, absPresetWhiteBalanceCloud);
    std::copy_n(original.absPresetWhiteBalanceA, 3, absPresetWhiteBalanceA);
    std::copy_n(original.absPresetWhiteBalanceSt, 3, absPresetWhiteBalanceSt);
    std::copy_n(original.absPresetWhiteBalanceShade, 3, absPresetWhiteBalanceShade);
    std::copy_n(original.absPresetWhiteBalanceF6, 3, absPresetWhiteBalanceF6);
    std::copy_n(original.absPresetWhiteBalanceF8, 3, absPresetWhiteBalanceF8);
    std::copy_n(original.absPresetWhiteBalanceF10, 3, absPresetWhiteBalanceF10);
    std::copy_n(original.absPresetWhiteBalanceFA, 3, absPresetWhiteBalanceFA);
    std::copy_n(original.absPresetWhiteBalance2500K, 3, absPresetWhiteBalance2500K);
    std::copy_n(original.absPresetWhiteBalance3200K, 3, absPresetWhiteBalance3200K);
    std::copy_n(original.absPresetWhiteBalance4500K, 3, absPresetWhiteBalance4500K);
    std::copy_n(original.absPresetWhiteBalance5500K, 3, absPresetWhiteBalance5500K);
    std::copy_n(original.absPresetWhiteBalance6000K, 3, absPresetWhiteBalance6000K);
    std::copy_n(original.absPresetWhiteBalance6500K, 3, absPresetWhiteBalance6500K);
    std::copy_n(original.absPresetWhiteBalance8500K, 3, absPresetWhiteBalance8500K);
    // The settings are copied whether or not their enable flag is set, and the same goes for the
    // bsnr, cnr and wdr groups below. Switching a group on later thus works with the source's
    // values. equal ignores the flags in the same way: two records with hdcmEnable off still
    // differ if one hdcm value differs.
    hdcmEnable = original.hdcmEnable;
    hdcmNodeUpGain = original.hdcmNodeUpGain;
    hdcmSmWidth = original.hdcmSmWidth;
    hdcmStartComp = original.hdcmStartComp;
    hdcmEndComp = original.hdcmEndComp;
    hdcmStartCompM1EV = original.hdcmStartCompM1EV;
    hdcmEndCompM1EV = original.hdcmEndCompM1EV;
    hdcmStartCompM2EV = original.hdcmStartCompM2EV;
    hdcmEndCompM2EV = original.hdcmEndCompM2EV;
    hdcmEraseLevel = original.hdcmEraseLevel;
    hdcmThR = original.hdcmThR;
    hdcmThG = original.hdcmThG;
    hdcmThB = original.hdcmThB;
    hdcmYBend = original.hdcmYBend;
    hdcmYEnd = original.hdcmYEnd;
    hdcmYEndFinal = original.hdcmYEndFinal;
    hdcmTCSRate = original.hdcmTCSRate;
    std::copy_n(original.hdcmCompFunc, 8, hdcmCompFunc);
    std::copy_n(original.hdcmBlendFunc_bright, 29, hdcmBlendFunc_bright);
    std::copy_n(original.hdcmBlendFunc_dark, 29, hdcmBlendFunc_dark);
    bsnrEnable = original.bsnrEnable;
    cnrEnable = original.cnrEnable;
    // The channels are separate scalars and not array entries, so one left out of this list would
    // keep its former value while its neighbours change, and the compiler would not report it.
    bsnrClpOfst = original.bsnrClpOfst;
    bsnrClpGr = original.bsnrClpGr;
    bsnrClpR = original.bsnrClpR;
    bsnrClpB = original.bsnrClpB;
    bsnrClpGb = original.bsnrClpGb;
    bsnrThreshP0 = original.bsnrThreshP0;
    bsnrThreshP1 = original.bsnrThreshP1;
    bsnrThreshTh0 = original.bsnrThreshTh0;
    bsnrThreshGain = original.bsnrThreshGain;
    bsnrSigmaEpR = original.bsnrSigmaEpR;
    bsnrSigmaEpG = original.bsnrSigmaEpG;
    bsnrSigmaEpB = original.bsnrSigmaEpB;
    bsnrHighGainR = original.bsnrHighGainR;
    bsnrHighGainG = original.bsnrHighGainG;
    bsnrHighGainB = original.bsnrHighGainB;
    bsnrHighLimitR = original.bsnrHighLimitR;
    bsnrHighLimitG = original.bsnrHighLimitG;
    bsnrHighLimitB = original.bsnrHighLimitB;
    bsnrBrendLThreshGr = original.bsnrBrendLThreshGr;
    bsnrBrendLThreshR = original.bsnrBrendLThreshR;
    bsnrBrendLThreshB = original.bsnrBrendLThreshB;
    bsnrBrendLThreshGb = original.bsnrBrendLThreshGb;
    bsnrBrendLLThreshGr = original.bsnrBrendLLThreshGr;
    bsnrBrendLLThreshR = original.bsnrBrendLLThreshR;
    bsnrBrendLLThreshB = original.bsnrBrendLLThreshB;
    bsnrBrendLLThreshGb = original.bsnrBrendLLThreshGb;
    cnrClpR = original.cnrClpR;
    cnrClpG = original.cnrClpG;
    cnrClpB = original.cnrClpB;
    cnrThreshCr = original.cnrThreshCr;
    cnrThreshCb = original.cnrThreshCb;
    cnrThreshMask = original.cnrThreshMask;
    // Only the pointer is copied, so both records then refer to the same SorvikAdj, which has to
    // outlive its use through either. Manager::Init therefore points its copies at its own array
    // after assigning them. Since equal compares this member by address, such a repointed copy
    // differs from its source even if the settings behind the pointers are the same.
    sorvikAdj = original.sorvikAdj;
    wdrEnable = original.wdrEnable;
    wdrLvAuto = original.wdrLvAuto;
    wdrModeAuto = original.wdrModeAuto;
    wdrLvCapture = original.wdrLvCapture;
    wdrModeCapture = original.wdrModeCapture;
    std::copy_n(original.wdrGcMap, 7, wdrGcMap);
    std::copy_n(original.wdrBrMap, 7, wdrBrMap);
    std::copy_n(original.wdrDgMap, 7, wdrDgMap);
    // Three times as long as the maps around it, 21 entries against 7, so its count must not be
    // brought into line with theirs.
    std::copy_n(original.wdrGammaMap, 21, wdrGammaMap);
    std::copy_n(original.wdrBc1Map, 7, wdrBc1Map);
    std::copy_n(original.wdrBc1LvMap, 7, wdrBc1LvMap);
    std::copy_n(original.wdrBc2Map, 7, wdrBc2Map);
    std::copy_n(original.wdrYGain, 4, wdrYGain);
    wdrLinearWhitePoint = original.wdrLinearWhitePoint;
    wdrLinearRAWMax = original.wdrLinearRAWMax;
    wdrSCComp = original.wdrSCComp;
    wdrIlDecCoef = original.wdrIlDecCoef;
    std::copy_n(original.wdrIlLPFSz, 2, wdrIlLPFSz);
    std::copy_n(original.wdrIlLPFCoef, 64, wdrIlLPFCoef);
    wdrIlLPFEpCoef = original.wdrIlLPFEpCoef;
    wdrIlLPFEpLPFA = original.wdrIlLPFEpLPFA;
    wdrIlLPFEpLPFB = original.wdrIlLPFEpLPFB;
    wdrUpEpCoef = original.wdrUpEpCoef;
    wdrAnaDecCoef = original.wdrAnaDecCoef;
    wdrTcGc = original.wdrTcGc;
    wdrTcInitExD = original.wdrTcInitExD;
    wdrTcInitExH = original.wdrTcInitExH;
    wdrTcInitBr = original.wdrTcInitBr;
    wdrTcYD = original.wdrTcYD;
    wdrTcYH = original.wdrTcYH;
    wdrTcYM = original.wdrTcYM;
    wdrTcBrLv = original.wdrTcBrLv;
    wdrTcBendD = original.wdrTcBendD;
    wdrTcBendH = original.wdrTcBendH;
    wdrStcKInput = original.wdrStcKInput;
    wdrStcKOutput = original.wdrStcKOutput;
    wdrStcSatInput = original.wdrStcSatInput;
    wdrStcSTDKInput = original.wdrStcSTDKInput;
    wdrStcSTDKOutput = original.wdrStcSTDKOutput;
    wdrStcSTDSatInput = original.wdrStcSTDSatInput;
    wdrDg = original.wdrDg;
    wdrCpMaxGain = original.wdrCpMaxGain;
    wdrCpBc1 = original.wdrCpBc1;
    wdrCpBc1Lv = original.wdrCpBc1Lv;
    wdrCpBc2 = original.wdrCpBc2;
    wdrIlYH = original.wdrIlYH;
    wdrIlYD = original.wdrIlYD;
    wdrCpMaxGainAuto = original.wdrCpMaxGainAuto;
    std::copy_n(original.atrControlPoints, 20, atrControlPoints);
    wdrFlash = original.wdrFlash;
    wdrISOSpeedRatings = original.wdrISOSpeedRatings;
    std::copy_n(original.wdrEffectivePixelsArea, 4, wdrEffectivePixelsArea);
    LibTest1 = original.LibTest1;
    LibTest2 = original.LibTest2;
    std::copy_n(original.LibTestMatrix, 9, LibTestMatrix);

    // A target that already has a table keeps its own Lut2D object and has the source's assigned
    // to it, so the two records do not come to own one pointer.
    if (absCameraCbCr2D != nullptr)
    {
        if (original.absCameraCbCr2D != nullptr)
            *absCameraCbCr2D = *original.absCameraCbCr2D;
        else
        {
            // The source has no table, so the target gives up its own. The null that follows keeps
            // the destructor from deleting it a second time.
            delete absCameraCbCr2D;
            absCameraCbCr2D = nullptr;
        }
    }

    // Copying a string may allocate and so may throw. By then the settings above already hold the
    // source's values while the name is still the old one. Manager::Init can bear this because it
    // assigns only to records it has not installed yet and drops the whole array on failure.
    myName = original.myName;
    return *this;
}

// Compares the fields that operator= copies except myName, so two records with different names but
// the same settings are equal. The result can depend on which record is asked, because sameTables
// walks the grid of the first one.
bool Parameter::equal(Parameter const& obj) const
{
    // The chain stops at the first difference, and cheap values stand before the long tables: two
    // records of different colour modes are told apart by the fourth test at the latest, before
    // the 512-entry gamma arrays are read. Equal records are the costly case, as all tests run,
    // including the walk over the table's grid.
    return same(MaxApertureValue, obj.MaxApertureValue) && same(FocalLength, obj.FocalLength) &&
           same(isAsShot, obj.isAsShot) && same(colorMode, obj.colorMode) &&
           same(colorSpace, obj.colorSpace) && same(colorSpaseUserSetting, obj.colorSpaseUserSetting) &&
           same(modelID, obj.modelID) && same(chipID, obj.chipID) && same(paramStyle, obj.paramStyle) &&
           same(DigitalClamp, obj.DigitalClamp) && same(DigitalAEGain, obj.DigitalAEGain) &&
           same(AutoLevelBalance, obj.AutoLevelBalance) && same(LevelBalance, obj.LevelBalance) &&
           same(AutoWhiteBalance, obj.AutoWhiteBalance) && same(WhiteBalance, obj.WhiteBalance) &&
           same(demoGApComGain, obj.demoGApComGain) && same(demoGApComThreshold, obj.demoGApComThreshold) &&
           same(demoDiagonalGApComGain, obj.demoDiagonalGApComGain) &&
           same(demoDiagonalGApComThreshold, obj.demoDiagonalGApComThreshold) &&
           same(demoYApComGain, obj.demoYApComGain) && same(demoYApComThreshold, obj.demoYApComThreshold) &&
           same(demoYApComKneeGain, obj.demoYApComKneeGain) &&
           same(demoYApComKneeThreshold, obj.demoYApComKneeThreshold) &&
           same(demoCorrelationGain, obj.demoCorrelationGain) &&
           same(demoCorrelationThreshold, obj.demoCorrelationThreshold) &&
           same(demoCorrelationCompensate, obj.demoCorrelationCompensate) &&
           same(demoZipperReduction, obj.demoZipperReduction) &&
           same(demoGAttenuation, obj.demoGAttenuation) &&
           same(demoChromaInterpolationGain, obj.demoChromaInterpolationGain) &&
           same(demoChromaBalance, obj.demoChromaBalance) &&
           same(demoArtefactReductionGain, obj.demoArtefactReductionGain) &&
           same(demoSensorFormat, obj.demoSensorFormat) && same(SepiaChroma, obj.SepiaChroma) &&
           same(absLinearMtx, obj.absLinearMtx) && same(absOptionalLinearMtx, obj.absOptionalLinearMtx) &&
           same(absYMtx, obj.absYMtx) && same(absMainGamma, obj.absMainGamma) &&
           same(absYGamma, obj.absYGamma) && same(absCaptureChromaDefMtx, obj.absCaptureChromaDefMtx) &&
           same(absChromaDefMtxBase, obj.absChromaDefMtxBase) &&
           same(absChromaDefMtxDeltaA, obj.absChromaDefMtxDeltaA) &&
           same(absChromaDefMtxDeltaD, obj.absChromaDefMtxDeltaD) &&
           same(absChromaDefMtxDeltaF, obj.absChromaDefMtxDeltaF) &&
           same(absChromaDefMtxDeltaSt, obj.absChromaDefMtxDeltaSt) &&
           same(absAutoChromaMtxBlendRatio, obj.absAutoChromaMtxBlendRatio) &&
           same(absCaptureChromaMtxBlendRatio, obj.absCaptureChromaMtxBlendRatio) &&
           same(absDrawThrough, obj.absDrawThrough) && same(absDrawCenter, obj.absDrawCenter) &&
           same(absDrawLevelHalfRadius, obj.absDrawLevelHalfRadius) &&
           same(absDrawLevelQuarterRadius, obj.absDrawLevelQuarterRadius) &&
           same(absDrawLevelZeroDistance, obj.absDrawLevelZeroDistance) &&
           same(absDrawGain, obj.absDrawGain) && same(absSaturationDrawGain, obj.absSaturationDrawGain) &&
           same(absDrawCbCrOffset, obj.absDrawCbCrOffset) &&
           same(absCaptureYCbCrMtx, obj.absCaptureYCbCrMtx) && same(absYCbCrMtxBase, obj.absYCbCrMtxBase) &&
           same(absYCbCrMtxDeltaA, obj.absYCbCrMtxDeltaA) && same(absYCbCrMtxDeltaD, obj.absYCbCrMtxDeltaD) &&
           same(absYCbCrMtxDeltaF, obj.absYCbCrMtxDeltaF) &&
           same(absYCbCrMtxDeltaSt, obj.absYCbCrMtxDeltaSt) &&
           same(absAutoYCbCrMtxBlendRatio, obj.absAutoYCbCrMtxBlendRatio) &&
           same(absCaptureYCbCrMtxBlendRatio, obj.absCaptureYCbCrMtxBlendRatio) &&
           sameTables(absCameraCbCr2D, obj.absCameraCbCr2D) &&
           same(absYHighChromaSuppressGain, obj.absYHighChromaSuppressGain) &&
           same(absYHighChromaSuppressThreshold, obj.absYHighChromaSuppressThreshold) &&
           same(absYLowChromaSuppressGain, obj.absYLowChromaSuppressGain) &&
           same(absYLowChromaSuppressThreshold, obj.absYLowChromaSuppressThreshold) &&
           same(absPresetWhiteBalanceD55, obj.absPresetWhiteBalanceD55) &&
           same(absPresetWhiteBalanceCloud, obj.absPresetWhiteBalanceCloud) &&
           same(absPresetWhiteBalanceA, obj.absPresetWhiteBalanceA) &&
           same(absPresetWhiteBalanceSt, obj.absPresetWhiteBalanceSt) &&
           same(absPresetWhiteBalanceShade, obj.absPresetWhiteBalanceShade) &&
           same(absPresetWhiteBalanceF6, obj.absPresetWhiteBalanceF6) &&
           same(absPresetWhiteBalanceF8, obj.absPresetWhiteBalanceF8) &&
           same(absPresetWhiteBalanceF10, obj.absPresetWhiteBalanceF10) &&
           same(absPresetWhiteBalanceFA, obj.absPresetWhiteBalanceFA) &&
           same(absPresetWhiteBalance2500K, obj.absPresetWhiteBalance2500K) &&
           same(absPresetWhiteBalance3200K, obj.absPresetWhiteBalance3200K) &&
           same(absPresetWhiteBalance4500K, obj.absPresetWhiteBalance4500K) &&
           same(absPresetWhiteBalance5500K, obj.absPresetWhiteBalance5500K) &&
           same(absPresetWhiteBalance6000K, obj.absPresetWhiteBalance6000K) &&
           same(absPresetWhiteBalance6500K, obj.absPresetWhiteBalance6500K) &&
           same(absPresetWhiteBalance8500K, obj.absPresetWhiteBalance8500K) &&
           same(hdcmEnable, obj.hdcmEnable) && same(hdcmNodeUpGain, obj.hdcmNodeUpGain) &&
           same(hdcmSmWidth, obj.hdcmSmWidth) && same(hdcmStartComp, obj.hdcmStartComp) &&
           same(hdcmEndComp, obj.hdcmEndComp) && same(hdcmStartCompM1EV, obj.hdcmStartCompM1EV) &&
           same(hdcmEndCompM1EV, obj.hdcmEndCompM1EV) && same(hdcmStartCompM2EV, obj.hdcmStartCompM2EV) &&
           same(hdcmEndCompM2EV, obj.hdcmEndCompM2EV) && same(hdcmEraseLevel, obj.hdcmEraseLevel) &&
           same(hdcmThR, obj.hdcmThR) && same(hdcmThG, obj.hdcmThG) && same(hdcmThB, obj.hdcmThB) &&
           same(hdcmYBend, obj.hdcmYBend) && same(hdcmYEnd, obj.hdcmYEnd) &&
           same(hdcmYEndFinal, obj.hdcmYEndFinal) && same(hdcmTCSRate, obj.hdcmTCSRate) &&
           same(hdcmCompFunc, obj.hdcmCompFunc) && same(hdcmBlendFunc_bright, obj.hdcmBlendFunc_bright) &&
           same(hdcmBlendFunc_dark, obj.hdcmBlendFunc_dark) && same(bsnrEnable, obj.bsnrEnable) &&
           same(cnrEnable, obj.cnrEnable) && same(bsnrClpOfst, obj.bsnrClpOfst) &&
           same(bsnrClpGr, obj.bsnrClpGr) && same(bsnrClpR, obj.bsnrClpR) && same(bsnrClpB, obj.bsnrClpB) &&
           same(bsnrClpGb, obj.bsnrClpGb) && same(bsnrThreshP0, obj.bsnrThreshP0) &&
           same(bsnrThreshP1, obj.bsnrThreshP1) && same(bsnrThreshTh0, obj.bsnrThreshTh0) &&
           same(bsnrThreshGain, obj.bsnrThreshGain) && same(bsnrSigmaEpR, obj.bsnrSigmaEpR) &&
           same(bsnrSigmaEpG, obj.bsnrSigmaEpG) && same(bsnrSigmaEpB, obj.bsnrSigmaEpB) &&
           same(bsnrHighGainR, obj.bsnrHighGainR) && same(bsnrHighGainG, obj.bsnrHighGainG) &&
           same(bsnrHighGainB, obj.bsnrHighGainB) && same(bsnrHighLimitR, obj.bsnrHighLimitR) &&
           same(bsnrHighLimitG, obj.bsnrHighLimitG) && same(bsnrHighLimitB, obj.bsnrHighLimitB) &&
           same(bsnrBrendLThreshGr, obj.bsnrBrendLThreshGr) &&
           same(bsnrBrendLThreshR, obj.bsnrBrendLThreshR) && same(bsnrBrendLThreshB, obj.bsnrBrendLThreshB) &&
           same(bsnrBrendLThreshGb, obj.bsnrBrendLThreshGb) &&
           same(bsnrBrendLLThreshGr, obj.bsnrBrendLLThreshGr) &&
           same(bsnrBrendLLThreshR, obj.bsnrBrendLLThreshR) &&
           same(bsnrBrendLLThreshB, obj.bsnrBrendLLThreshB) &&
           same(bsnrBrendLLThreshGb, obj.bsnrBrendLLThreshGb) && same(cnrClpR, obj.cnrClpR) &&
           same(cnrClpG, obj.cnrClpG) && same(cnrClpB, obj.cnrClpB) && same(cnrThreshCr, obj.cnrThreshCr) &&
           same(cnrThreshCb, obj.cnrThreshCb) && same(cnrThreshMask, obj.cnrThreshMask) &&
           same(sorvikAdj, obj.sorvikAdj) && same(wdrEnable, obj.wdrEnable) &&
           same(wdrLvAuto, obj.wdrLvAuto) && same(wdrModeAuto, obj.wdrModeAuto) &&
           same(wdrLvCapture, obj.wdrLvCapture) && same(wdrModeCapture, obj.wdrModeCapture) &&
           same(wdrGcMap, obj.wdrGcMap) && same(wdrBrMap, obj.wdrBrMap) && same(wdrDgMap, obj.wdrDgMap) &&
           same(wdrGammaMap, obj.wdrGammaMap) && same(wdrBc1Map, obj.wdrBc1Map) &&
           same(wdrBc1LvMap, obj.wdrBc1LvMap) && same(wdrBc2Map, obj.wdrBc2Map) &&
           same(wdrYGain, obj.wdrYGain) && same(wdrLinearWhitePoint, obj.wdrLinearWhitePoint) &&
           same(wdrLinearRAWMax, obj.wdrLinearRAWMax) && same(wdrSCComp, obj.wdrSCComp) &&
           same(wdrIlDecCoef, obj.wdrIlDecCoef) && same(wdrIlLPFSz, obj.wdrIlLPFSz) &&
           same(wdrIlLPFCoef, obj.wdrIlLPFCoef) && same(wdrIlLPFEpCoef, obj.wdrIlLPFEpCoef) &&
           same(wdrIlLPFEpLPFA, obj.wdrIlLPFEpLPFA) && same(wdrIlLPFEpLPFB, obj.wdrIlLPFEpLPFB) &&
           same(wdrUpEpCoef, obj.wdrUpEpCoef) && same(wdrAnaDecCoef, obj.wdrAnaDecCoef) &&
           same(wdrTcGc, obj.wdrTcGc) && same(wdrTcInitExD, obj.wdrTcInitExD) &&
           same(wdrTcInitExH, obj.wdrTcInitExH) && same(wdrTcInitBr, obj.wdrTcInitBr) &&
           same(wdrTcYD, obj.wdrTcYD) && same(wdrTcYH, obj.wdrTcYH) && same(wdrTcYM, obj.wdrTcYM) &&
           same(wdrTcBrLv, obj.wdrTcBrLv) && same(wdrTcBendD, obj.wdrTcBendD) &&
           same(wdrTcBendH, obj.wdrTcBendH) && same(wdrStcKInput, obj.wdrStcKInput) &&
           same(wdrStcKOutput, obj.wdrStcKOutput) && same(wdrStcSatInput, obj.wdrStcSatInput) &&
           same(wdrStcSTDKInput, obj.wdrStcSTDKInput) && same(wdrStcSTDKOutput, obj.wdrStcSTDKOutput) &&
           same(wdrStcSTDSatInput, obj.wdrStcSTDSatInput) && same(wdrDg, obj.wdrDg) &&
           same(wdrCpMaxGain, obj.wdrCpMaxGain) && same(wdrCpBc1, obj.wdrCpBc1) &&
           same(wdrCpBc1Lv, obj.wdrCpBc1Lv) && same(wdrCpBc2, obj.wdrCpBc2) && same(wdrIlYH, obj.wdrIlYH) &&
           same(wdrIlYD, obj.wdrIlYD) && same(wdrCpMaxGainAuto, obj.wdrCpMaxGainAuto) &&
           same(atrControlPoints, obj.atrControlPoints) && same(wdrFlash, obj.wdrFlash) &&
           same(wdrISOSpeedRatings, obj.wdrISOSpeedRatings) &&
           same(wdrEffectivePixelsArea, obj.wdrEffectivePixelsArea) && same(LibTest1, obj.LibTest1) &&
           same(LibTest2, obj.LibTest2) && same(LibTestMatrix, obj.LibTestMatrix);
}

} // namespace tavu_morvane
