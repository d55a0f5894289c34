/*
 * Fills a 3-D colour table whose nodes hold wide D65 Y/Ry/By values with the user's hue and
 * saturation already applied. The setters only store their value, so they must run before
 * makeMainLut, and a later change does not reach a table already made. Each node starts from the
 * beginning table, passes the optional camera table, the hue turn, the saturation gain and the
 * optional YC table, and is converted from the chosen colour space last. The source tables are
 * reached through the BossAdj on each call.
 */
#include "MainLutMaker.h"

#include "BossAdj.h"
#include "ConsumAdj.h"
#include "Parameter.h"
#include "PrivateColorSpace.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tavu_morvane
{

namespace
{

constexpr double kTwoPi = 6.283185307179589;

short Limit16(double v)
{
    // Written as a negated test so that NaN also lands here and never reaches the cast.
    if (!(v > -32768.0))
        return -32768;
    if (v > 32767.0)
        return 32767;
    return short(v);
}

// Wraps where Limit16 clamps: only the low 16 bits are kept, so 40000 becomes -25536.
short Low16(float v)
{
    if (std::isnan(v))
        return 0;
    const double d = v;
    // Casting a float outside the int64_t range is undefined, so both ends are pinned before the
    // cast.
    const int64_t i = d >= 9.2e18 ? INT64_MAX : d <= -9.2e18 ? INT64_MIN : int64_t(d);
    return short(int16_t(uint16_t(uint64_t(i))));
}

// ry x gain >> 10, held in the signed 16-bit range.
short Saturate(int v, int gain)
{
    const int64_t p = int64_t(v) * gain;
    // 33554432 is 32768 x 1024, the first product too large after the shift. With gain 1536, 1000
    // gives 1500, while 30000 is held at 32767.
    if (p >= 33554432)
        return 32767;
    if (p < -33554432)
        return -32768;
    return short(p >> 10);
}

// Odd-symmetric sRGB decoding.
float LinearS(float v)
{
    const float a = std::fabs(v);
    const float l = a <= 0.04045f ? a / 12.92f : std::pow((a + 0.055f) / 1.055f, 2.4f);
    return v < 0.0f ? -l : l;
}

float LinearAdobe(float v)
{
    // pow gives NaN for a negative base with a fractional exponent, so the magnitude is raised and
    // the sign put back afterwards.
    const float l = std::pow(std::fabs(v), 2.19921875f);
    return v < 0.0f ? -l : l;
}

float Encode(float v)
{
    // The exponent is 1 / 2.19921875, the inverse of LinearAdobe; negative light is cut to 0
    // rather than mirrored.
    return v <= 0.0f ? 0.0f : std::pow(v, 0.45470694f);
}

} // namespace

// The pointer is kept but not owned, so the BossAdj must outlive the calls to makeMainLut. Null is
// accepted here and makes makeMainLut return -1.
MainLutMaker::MainLutMaker(BossAdj* newBossAdj)
    : ySize(0), rySize(0), bySize(0), userFlagHueTurnBlock(0), bossAdj(newBossAdj),
      colorSpace(ColorSpaceSRGB), userSaturation(0), userHue(0), chipID(ChipUnknown)
{
}

MainLutMaker::~MainLutMaker()
{
}

// Only stored for equal(); makeMainLut takes its loop bounds from the table it is given.
int MainLutMaker::setSize(int newYSize, int newRySize, int newBySize)
{
    ySize = newYSize;
    rySize = newRySize;
    bySize = newBySize;
    return 0;
}

int MainLutMaker::setChipID(chip_id_t newChipID)
{
    chipID = newChipID;
    return 0;
}

int MainLutMaker::setUserSaturation(int newUserSaturation)
{
    userSaturation = newUserSaturation;
    return 0;
}

int MainLutMaker::setUserHue(int newUserHue)
{
    userHue = newUserHue;
    return 0;
}

int MainLutMaker::setUserFlagHueTurnBlock(int newUserFlagHueTurnBlock)
{
    userFlagHueTurnBlock = newUserFlagHueTurnBlock;
    return 0;
}

int MainLutMaker::setColorSpace(color_space_t newColorSpace)
{
    colorSpace = newColorSpace;
    return 0;
}

// Turns the colour about the neutral axis and keeps its chroma. The angle is cut to whole 1/1024
// turns: ry 4096, by 2048 gives hue 75, and userHue 10 shifts it by -20 to 55.
RyByDy MainLutMaker::applyHue(RyByDy colour) const
{
    // Positive settings turn twice as far per step; 1/1024 of a turn.
    const int shiftHue = userHue > 0 ? -2 * userHue : -userHue;
    const double ryD = colour.ry / 64.0;
    const double byD = colour.by / 64.0;
    double radian = std::atan2(byD, ryD);
    if (radian < 0.0)
        radian += kTwoPi;
    int hue = 0;
    // by is an integer, so this fails only for by = 0; hue and radian are then both 0 and the sign
    // of ry is restored through sRy.
    if (std::fabs(byD) >= 0.0001)
        hue = int16_t(uint16_t(int(radian * 162.97466172610075)));
    else
        radian = 0.0;
    const double ry = colour.ry / 16384.0;
    const double by = colour.by / 16384.0;
    const double chroma = std::sqrt(ry * ry + by * by);
    double t = double(shiftHue + hue) / 1024.0;
    if (t < 0.0)
        t += 1.0;
    if (t > 1.0)
        t -= 1.0;
    const double angle = t * kTwoPi;
    // On the Ry axis the angle stays measured from the colour's own side.
    double sRy = 1.0;
    double sBy = 1.0;
    if (radian == 0.0)
    {
        if (ryD < 0.0)
            sRy = -1.0;
        if (byD < 0.0)
            sBy = -1.0;
    }
    RyByDy out = colour;
    out.ry = Limit16(sRy * chroma * std::cos(angle) * 16384.0);
    out.by = Limit16(sBy * chroma * std::sin(angle) * 16384.0);
    return out;
}

// Any colour space other than Adobe takes the sRGB route here, whereas toWideD65 gives such a
// space neither decoding nor matrix.
YRyBy MainLutMaker::toWideD65a(YRyBy colour) const
{
    YRyBy out{};
    if (colorSpace == ColorSpaceAdobe)
        PrivateColorSpace::AdobeYRyByToWideYRyByD65(colour.y, colour.ry, colour.by, out.y, out.ry, out.by);
    else
        PrivateColorSpace::SYRyByToWideYRyByD65(colour.y, colour.ry, colour.by, out.y, out.ry, out.by);
    return out;
}

YRyBy MainLutMaker::toWideD65(YRyBy colour) const
{
    const float y = colour.y / 16384.0f;
    const float ry = colour.ry / 16384.0f;
    const float by = colour.by / 16384.0f;
    float r = y + ry;
    float b = y + by;
    float g = y - 0.50933f * ry - 0.19419f * by;
    if (colorSpace == ColorSpaceSRGB)
    {
        r = LinearS(r);
        g = LinearS(g);
        b = LinearS(b);
        // Each row adds up to about 1, so equal r, g and b stay equal and greys remain neutral.
        // The results go to temporaries because all three rows need the old values.
        const float r2 = 0.61548f * r + 0.39478f * g - 0.01025f * b;
        const float g2 = 0.09131f * r + 0.83557f * g + 0.07312f * b;
        const float b2 = 0.91321f * b + (0.07263f * g + 0.01404f * r);
        r = r2;
        g = g2;
        b = b2;
    }
    else if (colorSpace == ColorSpaceAdobe)
    {
        r = LinearAdobe(r);
        g = LinearAdobe(g);
        b = LinearAdobe(b);
        const float r2 = 0.86047f * r + 0.15015f * g - 0.01062f * b;
        const float g2 = 0.12769f * r + 0.79614f * g + 0.07617f * b;
        const float b2 = 0.95251f * b + (0.02783f * g + 0.01965f * r);
        r = r2;
        g = g2;
        b = b2;
    }
    r = Encode(r);
    g = Encode(g);
    b = Encode(b);
    const float yw = 0.29898837f * r + 0.5870202f * g + 0.11399139f * b;
    return YRyBy{Low16(yw * 16384.0f), Low16((r - yw) * 16384.0f), Low16((b - yw) * 16384.0f)};
}

int MainLutMaker::makeMainLut(Lut3D* mainLut)
{
    ConsumAdj const* consum = bossAdj != nullptr ? bossAdj->consumAdj : nullptr;
    Parameter const* camera = bossAdj != nullptr ? bossAdj->sourceAdj : nullptr;
    Lut3D const* beginning = consum != nullptr ? consum->univBeggining3D : nullptr;
    // Nodes are read and written with the same indices, so the grids must match on every axis; a
    // failed check leaves mainLut untouched.
    if (mainLut == nullptr || mainLut->lut3d == nullptr || beginning == nullptr ||
        beginning->lut3d == nullptr || camera == nullptr ||
        beginning->GetYGridSize() != mainLut->GetYGridSize() ||
        beginning->GetRyGridSize() != mainLut->GetRyGridSize() ||
        beginning->GetByGridSize() != mainLut->GetByGridSize())
        return -1;
    // A percentage on a base of 1024: 50 gives 1536, and -100 gives 0, which removes all colour.
    const int saturationGain = userSaturation * 1024 / 100 + 1024;
    PrivateColorSpace::PrepareGammas();

    Lut2D const* camera2D = consum->univCamera2D;
    // For chip IDs above 256 the camera table also needs absCameraCbCr2D to be present; lower IDs
    // do without that check.
    const bool useCamera = !(chipID > 256 && camera->absCameraCbCr2D == nullptr) && camera2D != nullptr &&
                           camera2D->lut2d != nullptr;
    // The YC table is skipped while it has not been built.
    Lut3D const* yc = consum->univYC3D;
    const bool useYC = userFlagHueTurnBlock != 0 && yc != nullptr && yc->lut3dFast != nullptr;

    const int ny = mainLut->GetYGridSize();
    const int nry = mainLut->GetRyGridSize();
    const int nby = mainLut->GetByGridSize();
    for (int yi = 0; yi < ny; ++yi)
        for (int ryi = 0; ryi < nry; ++ryi)
            for (int byi = 0; byi < nby; ++byi)
            {
                const YRyBy node = beginning->getGridPoint(yi, ryi, byi);
                short y = node.y;
                short ry = node.ry;
                short by = node.by;
                if (useCamera)
                {
                    const RyByDy c = camera2D->get(ry, by);
                    ry = c.ry;
                    by = c.by;
                }
                // Skipped at 0 because applyHue would still round the angle to its 1/1024 steps.
                if (userHue != 0)
                {
                    const RyByDy turned = applyHue(RyByDy{ry, by, 0});
                    ry = turned.ry;
                    by = turned.by;
                }
                ry = Saturate(ry, saturationGain);
                by = Saturate(by, saturationGain);
                if (useYC)
                {
                    // The YC table covers Y 0..16383 only; the beginning table can leave a few units outside.
                    y = short(std::clamp<int>(y, 0, 16383));
                    yc->getWith1DFast2(&y, &ry, &by, 1);
                }
                mainLut->setGridPoint(yi, ryi, byi, toWideD65a(YRyBy{y, ry, by}));
            }
    // Both steps follow the last setGridPoint, so they work on finished nodes; only the result of
    // the second is returned.
    mainLut->prepareFast();
    return mainLut->prepareFast2();
}

bool MainLutMaker::equal(MainLutMaker const& obj) const
{
    return ySize == obj.ySize && rySize == obj.rySize && bySize == obj.bySize;
}

} // namespace tavu_morvane
