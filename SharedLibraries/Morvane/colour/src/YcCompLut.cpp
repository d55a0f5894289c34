/*
 * Builds two 3-D tables, one for sRGB and one for Adobe, that carry a colour correction
 * precomputed at every grid node. Each node goes from luma and colour differences to scaled YCbCr,
 * through the correction routine, and back to 16-bit node values. YcLUT owns both tables and the
 * YcCompLut that fills them; after its Init either both are ready or all three pointers are null.
 */
#include "YcCompLut.h"

#include "ConsumAdj.h"
#include "Correction.h"
#include "Lut3D.h"
#include "LutGrid.h"
#include "YcLUT.h"

#include <cmath>
#include <new>

namespace tavu_morvane
{

namespace
{

// Uninitialised until the readers fill it. All four tables must come from the same colour space,
// as the correction routine takes them together.
struct GamutTables
{
    int cuspC[33];
    int cuspY[33];
    int ls[7];
    int atan[33];
};

short wrap16(double v)
{
    return short(int(std::trunc(v)));
}

} // namespace

// An unsupported colour space, a null table or too small a grid gives ErrorInit before BLUT is
// touched. A failed initialize gives ErrorMemory, and otherwise the result is that of
// prepareFast2.
int YcCompLut::Init(Lut3D* BLUT, int ySize, int rySize, int bySize, color_space_t colorSpace, int tTCSRate,
                    int const* pCompFunc, int const* pBlendFunc_bright, int const* pBlendFunc_dark)
{
    GamutTables g;
    if (colorSpace == ColorSpaceSRGB)
    {
        venlow::correction::readCCuspTable_sRGB(g.cuspC);
        venlow::correction::readYCuspTable_sRGB(g.cuspY);
        venlow::correction::readLSTable_sRGB(g.ls);
        venlow::correction::readATangentTable_sRGB(g.atan);
    }
    else if (colorSpace == ColorSpaceAdobe)
    {
        venlow::correction::readCCuspTable_Adobe(g.cuspC);
        venlow::correction::readYCuspTable_Adobe(g.cuspY);
        venlow::correction::readLSTable_Adobe(g.ls);
        venlow::correction::readATangentTable_Adobe(g.atan);
    }
    else
        return ErrorInit;
    if (BLUT == nullptr || ySize < 2 || rySize < 3 || bySize < 3)
        return ErrorInit;
    if (BLUT->initialize(ySize, rySize, bySize) != ErrorNone)
        return ErrorMemory;
    BLUT->setRyBy1dGamma(ConsumAdj::THREED_1DGAMMA);

    constexpr double level = 0.00392156862745098; // 1/255
    for (int yi = 0; yi < ySize; ++yi)
        for (int ri = 0; ri < rySize; ++ri)
            for (int bi = 0; bi < bySize; ++bi)
            {
                // Full-range YCbCr on an 8-bit scale times 64.
                const int yv = LutNodeY(yi, ySize);
                const double yl = yv / 16384.0;
                // The factor is 255/256, so 16384, which stands for 1.0, becomes 16320 = 255 * 64.
                const int inY = int(yv * 0.99609375);
                // The offset moves a signed 16-bit coordinate to a table index, with -32768 at
                // entry 0. Adding luma turns the colour difference back into red.
                const double r = BLUT->invRyByLut1d[LutNodeRyBy(ri, rySize) + 32768] / 16384.0 + yl;
                const double b = BLUT->invRyByLut1d[LutNodeRyBy(bi, bySize) + 32768] / 16384.0 + yl;
                // This is green still multiplied by its luma weight of about 0.587. The green
                // coefficients below are already divided by that weight, so dividing here as well
                // would count it twice.
                const double g1 = yl - 0.298988373 * r - 0.113991389 * b;
                const int inCb =
                    int(((g1 * -0.5643757719985115 + r * -0.1687 + b * 0.5 + 0.5) * 255 - 128) * 64);
                const int inCr =
                    int(((g1 * -0.7132633134191874 + r * 0.5 + b * -0.0813 + 0.5) * 255 - 128) * 64);

                int outY, outCb, outCr;
                venlow::correction::HDCM_CBW_MRCKX_Ostrel(inY, inCb, inCr, outY, outCb, outCr, tTCSRate,
                                                          pCompFunc, pBlendFunc_bright, pBlendFunc_dark,
                                                          g.cuspC, g.cuspY, g.ls, g.atan);

                // Back to 8-bit levels (truncating), then to linear colour differences.
                const int yq = outY / 64, cbq = outCb / 64, crq = outCr / 64;
                const double yn = yq * level;
                const double cbn = (cbq + 128) * level - 0.5;
                const double crn = (crq + 128) * level - 0.5;
                YRyBy node;
                // Blue minus luma, with 1.0 scaled to 16384; the next line does the same for red.
                // Luma is added and taken away again, so it affects only the rounding.
                node.by = wrap16((((cbn * 1.771978 + yn) + crn * 0.000135) - yn) * 16384 - 1);
                node.ry = wrap16((((cbn * 0.000037 + yn) + crn * 1.401988) - yn) * 16384 - 1);
                // The factor is 16384/255: level 128 becomes 8223 and level 0 becomes -1.
                node.y = wrap16(yq * 64.25098039215686 - 1);
                BLUT->setGridPoint(yi, ri, bi, node);
            }
    BLUT->prepareFast();
    return BLUT->prepareFast2();
}

YcLUT::YcLUT()
    : Lut3D("ycComp 3D-LUT", 's', 'w'), YcLut_sRGB(nullptr), YcLut_Adobe(nullptr), YclutMaler(nullptr),
      buildID(new (std::nothrow) BuildID)
{
}

YcLUT::~YcLUT()
{
    releaseTables();
    delete buildID;
}

// Clearing the pointers lets Init run again and keeps the destructor from deleting twice. Table
// pointers taken earlier become invalid here.
void YcLUT::releaseTables()
{
    delete YcLut_sRGB;
    delete YcLut_Adobe;
    delete YclutMaler;
    YcLut_sRGB = nullptr;
    YcLut_Adobe = nullptr;
    YclutMaler = nullptr;
}

error_t YcLUT::Init(int tTCSRate, int const* CompFunc, int const* BlendFunc_bright, int const* BlendFunc_dark)
{
    releaseTables();
    YcLut_sRGB = new (std::nothrow) Lut3D;
    YcLut_Adobe = new (std::nothrow) Lut3D;
    YclutMaler = new (std::nothrow) YcCompLut;
    const int n = ConsumAdj::THREED_LUTSIZE;
    // The null tests must stay in front, since the calls after them use all three objects.
    // Whatever the cause of a failure, the caller sees ErrorMemory.
    if (YcLut_sRGB == nullptr || YcLut_Adobe == nullptr || YclutMaler == nullptr ||
        YclutMaler->Init(YcLut_sRGB, n, n, n, ColorSpaceSRGB, tTCSRate, CompFunc, BlendFunc_bright,
                         BlendFunc_dark) != ErrorNone ||
        YclutMaler->Init(YcLut_Adobe, n, n, n, ColorSpaceAdobe, tTCSRate, CompFunc, BlendFunc_bright,
                         BlendFunc_dark) != ErrorNone)
    {
        // No half-made table is left for the main table maker to read.
        releaseTables();
        return ErrorMemory;
    }
    return ErrorNone;
}

} // namespace tavu_morvane
