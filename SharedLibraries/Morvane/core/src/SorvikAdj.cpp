/*
 * Manages a settings record that owns four heap objects, two AsicGam and two AsicReg, next to
 * plain gains, ratios and flags. Construction follows one order: Clear nulls the pointers and sets
 * defaults, then the records are allocated directly or by Copy. Assignment puts FreeRecords in
 * front, because Clear drops pointers without deleting them. A null pointer means a record that is
 * not owned, which lets FreeRecords run at any point after Clear.
 */
#include "SorvikAdj.h"

#include <algorithm>
#include <memory>

namespace tavu_morvane
{

SorvikAdj::SorvikAdj()
{
    // The pointers must be null before the first new: if a later allocation throws, FreeRecords
    // deletes all four, and deleting null does nothing.
    Clear(*this);
    try
    {
        gamma0 = new AsicGam();
        treg0 = new AsicReg();
        gamma = new AsicGam();
        treg = new AsicReg();
    }
    catch (...)
    {
        // A constructor that throws gets no destructor call, so the records allocated so far would
        // leak without this.
        FreeRecords();
        throw;
    }
}

// Both pointers are dereferenced and must not be null. Each source is copied twice, so gamma0 and
// treg0 are separate objects from gamma and treg, and the caller keeps its own.
SorvikAdj::SorvikAdj(AsicGam const* aGamma, AsicReg const* aReg, model_id_t aModelID, color_mode_t mode,
                     color_space_t space)
{
    Clear(*this);
    try
    {
        gamma0 = new AsicGam(*aGamma);
        treg0 = new AsicReg(*aReg);
        gamma = new AsicGam(*aGamma);
        treg = new AsicReg(*aReg);
    }
    catch (...)
    {
        FreeRecords();
        throw;
    }
    // Has to follow Clear, which resets these three to their unknown values.
    modelID = aModelID;
    colorMode = mode;
    colorSpace = space;
}

SorvikAdj::SorvikAdj(SorvikAdj const& obj)
{
    Clear(*this);
    // No catch is needed here: Copy holds the new records in unique_ptr until all four exist, so a
    // throw leaves this object owning nothing.
    Copy(obj, *this);
}

SorvikAdj::~SorvikAdj()
{
    FreeRecords();
}

SorvikAdj& SorvikAdj::operator=(SorvikAdj const& obj)
{
    // Freeing first would leave nothing to copy from.
    if (this == &obj)
        return *this;
    FreeRecords();
    // Resetting here matters if Copy throws: the object is then left with null records and default
    // values, and can still be destroyed or assigned to.
    Clear(*this);
    Copy(obj, *this);
    return *this;
}

// Nulling after each delete makes a second call harmless, as when the destructor runs after an
// assignment that failed in Copy.
void SorvikAdj::FreeRecords()
{
    delete gamma0;
    gamma0 = nullptr;
    delete treg0;
    treg0 = nullptr;
    delete gamma;
    gamma = nullptr;
    delete treg;
    treg = nullptr;
}

// src must hold all four records, since each is dereferenced. dst must own none, since its
// pointers are overwritten without a delete.
void SorvikAdj::Copy(SorvikAdj const& src, SorvikAdj& dst)
{
    // All four copies exist before dst changes.
    std::unique_ptr<AsicGam> newGamma0(new AsicGam(*src.gamma0));
    std::unique_ptr<AsicReg> newTreg0(new AsicReg(*src.treg0));
    std::unique_ptr<AsicGam> newGamma(new AsicGam(*src.gamma));
    std::unique_ptr<AsicReg> newTreg(new AsicReg(*src.treg));
    // release cannot throw, so once this point is reached all four records change owner together.
    dst.gamma0 = newGamma0.release();
    dst.treg0 = newTreg0.release();
    dst.gamma = newGamma.release();
    dst.treg = newTreg.release();

    // The element counts have to agree with the array sizes in the class and with the counts in
    // Clear.
    std::copy_n(src.autoLevelBalance, 4, dst.autoLevelBalance);
    std::copy_n(src.autoWhiteBalanceGain, 3, dst.autoWhiteBalanceGain);
    std::copy_n(src.autoCMBlendRatio, 4, dst.autoCMBlendRatio);
    std::copy_n(src.CMBlendRatio, 4, dst.CMBlendRatio);
    std::copy_n(src.chromaDeferenceMatrixBase, 8, dst.chromaDeferenceMatrixBase);
    std::copy_n(src.chromaDeferenceMatrixDeltaA, 8, dst.chromaDeferenceMatrixDeltaA);
    std::copy_n(src.chromaDeferenceMatrixDeltaD, 8, dst.chromaDeferenceMatrixDeltaD);
    std::copy_n(src.chromaDeferenceMatrixDeltaF, 8, dst.chromaDeferenceMatrixDeltaF);
    std::copy_n(src.chromaDeferenceMatrixDeltaSt, 8, dst.chromaDeferenceMatrixDeltaSt);
    dst.disableCS = src.disableCS;
    dst.rCloudy = src.rCloudy;
    dst.gCloudy = src.gCloudy;
    dst.bCloudy = src.bCloudy;
    dst.rDaylight = src.rDaylight;
    dst.gDaylight = src.gDaylight;
    dst.bDaylight = src.bDaylight;
    dst.rBulb = src.rBulb;
    dst.gBulb = src.gBulb;
    dst.bBulb = src.bBulb;
    dst.r8500 = src.r8500;
    dst.g8500 = src.g8500;
    dst.b8500 = src.b8500;
    dst.r6500 = src.r6500;
    dst.g6500 = src.g6500;
    dst.b6500 = src.b6500;
    dst.r6000 = src.r6000;
    dst.g6000 = src.g6000;
    dst.b6000 = src.b6000;
    dst.r5500 = src.r5500;
    dst.g5500 = src.g5500;
    dst.b5500 = src.b5500;
    dst.r4500 = src.r4500;
    dst.g4500 = src.g4500;
    dst.b4500 = src.b4500;
    dst.r3200 = src.r3200;
    dst.g3200 = src.g3200;
    dst.b3200 = src.b3200;
    dst.r2500 = src.r2500;
    dst.g2500 = src.g2500;
    dst.b2500 = src.b2500;
    dst.rFlash = src.rFlash;
    dst.gFlash = src.gFlash;
    dst.bFlash = src.bFlash;
    dst.rShade = src.rShade;
    dst.gShade = src.gShade;
    dst.bShade = src.bShade;
    dst.rFlu = src.rFlu;
    dst.gFlu = src.gFlu;
    dst.bFlu = src.bFlu;
    dst.rFlu8 = src.rFlu8;
    dst.gFlu8 = src.gFlu8;
    dst.bFlu8 = src.bFlu8;
    dst.rFlu10 = src.rFlu10;
    dst.gFlu10 = src.gFlu10;
    dst.bFlu10 = src.bFlu10;
    dst.rFluA = src.rFluA;
    dst.gFluA = src.gFluA;
    dst.bFluA = src.bFluA;
    dst.isFakeAutoWhiteBalance = src.isFakeAutoWhiteBalance;
    dst.isCaptureWBAuto = src.isCaptureWBAuto;
}

void SorvikAdj::Clear(SorvikAdj& obj)
{
    obj.gamma0 = nullptr;
    obj.treg0 = nullptr;
    obj.gamma = nullptr;
    obj.treg = nullptr;
    obj.modelID = ModelUnknown;
    obj.colorMode = ColorModeUnknown;
    obj.colorSpace = ColorSpaceUnknown;
    std::fill_n(obj.autoLevelBalance, 4, 0);
    std::fill_n(obj.autoWhiteBalanceGain, 3, 0);
    std::fill_n(obj.autoCMBlendRatio, 4, 0);
    std::fill_n(obj.CMBlendRatio, 4, 0);
    std::fill_n(obj.chromaDeferenceMatrixBase, 8, 0);
    std::fill_n(obj.chromaDeferenceMatrixDeltaA, 8, 0);
    std::fill_n(obj.chromaDeferenceMatrixDeltaD, 8, 0);
    std::fill_n(obj.chromaDeferenceMatrixDeltaF, 8, 0);
    std::fill_n(obj.chromaDeferenceMatrixDeltaSt, 8, 0);
    obj.disableCS = false;
    // Walks 48 gains, 16 red-green-blue triples, by address, so they share the default 256 where
    // the arrays above get zero. A gain listed here but left out of Copy would silently be 256 in
    // each copy, as the target is cleared first.
    for (int32_t* gain :
         {&obj.rCloudy, &obj.gCloudy, &obj.bCloudy, &obj.rDaylight, &obj.gDaylight, &obj.bDaylight,
          &obj.rBulb,   &obj.gBulb,   &obj.bBulb,   &obj.r8500,     &obj.g8500,     &obj.b8500,
          &obj.r6500,   &obj.g6500,   &obj.b6500,   &obj.r6000,     &obj.g6000,     &obj.b6000,
          &obj.r5500,   &obj.g5500,   &obj.b5500,   &obj.r4500,     &obj.g4500,     &obj.b4500,
          &obj.r3200,   &obj.g3200,   &obj.b3200,   &obj.r2500,     &obj.g2500,     &obj.b2500,
          &obj.rFlash,  &obj.gFlash,  &obj.bFlash,  &obj.rShade,    &obj.gShade,    &obj.bShade,
          &obj.rFlu,    &obj.gFlu,    &obj.bFlu,    &obj.rFlu8,     &obj.gFlu8,     &obj.bFlu8,
          &obj.rFlu10,  &obj.gFlu10,  &obj.bFlu10,  &obj.rFluA,     &obj.gFluA,     &obj.bFluA})
        *gain = 256;
    obj.isFakeAutoWhiteBalance = false;
    obj.isCaptureWBAuto = false;
}

} // namespace tavu_morvane
