/*
 * Checks the red and blue gains that BossAdj::GrayPointWhiteBalance measures from a rectangle of a
 * synthetic mosaic. Each GreyCase describes a scene, a rectangle and the camera gains. Measure
 * builds the mosaic, initialises a BossAdj on it, overwrites the gains and matrices in its
 * sourceAdj record and runs the measurement. The expected gains come from Blend and YY, which
 * restate the brightness-dependent mix of as-shot and grey-point gain, or are given as plain
 * numbers.
 */
#include "BossAdj.h"
#include "Parameter.h"
#include "Plane.h"
#include "SyntheticCamera.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavu_morvane
{
namespace
{

using synthetic::FlatPatch;
using synthetic::Layout;

struct GreyCase
{
    // Patch levels are listed as red, green, blue, E, while levelBalance follows the four sites of
    // the layout. The corners are inclusive and may come in either order.
    std::string name;
    Layout layout;
    model_id model;
    uint16_t black;
    std::vector<FlatPatch> patches; // a later patch overrides an earlier one
    int x0, y0, x1, y1;
    int16_t levelBalance[4];
    float expectedR;
    float expectedB;
    int16_t optionalMtx0 = 0; // identity linear matrix plus this E contribution to red, 1/1024
};

// Blend of the as-shot gain and the grey-point gain by the brightness yy, as the measurement defines it.
float Blend(float asShot, float grey, float yy)
{
    // The weight rises from 0 to 1 at brightness 300, stays at 1 up to 7000 and falls to 0 at 7000
    // + 8871 = 15871. Level 16000 gives a negative weight and so the as-shot gain, returned before
    // any mixing but still limited to 0.2..5.
    float blend = yy < 300.0f     ? yy * (1.0f / 300.0f)
                  : yy <= 7000.0f ? 1.0f
                                  : (yy - 7000.0f) * (-1.0f / 8871.0f) + 1.0f;
    const float out = blend < 0.0f ? asShot : asShot * (1.0f - blend) + grey * blend;
    return out < 0.2f ? 0.2f : out > 5.0f ? 5.0f : out;
}

float YY(float r, float g, float b)
{
    // The weights add up to 1, so a neutral patch has its own level as brightness.
    return (0.6f * g + 0.3f * r) + 0.1f * b;
}

void Measure(GreyCase const& c, float* r, float* b)
{
    synthetic::MosaicSpec spec;
    spec.width = 64;
    spec.height = 48;
    spec.layout = c.layout;
    spec.black = c.black;
    spec.white = 16383;
    spec.patches = c.patches;
    Plane mosaic;
    // A failed ASSERT leaves only this helper. The caller then compares the zeros it started with,
    // so the case fails there too.
    ASSERT_EQ(synthetic::MakeMosaic(spec, mosaic), ErrorNone);

    // Declared after mosaic and therefore destroyed before it, so the plane whose address Init
    // receives outlives boss.
    BossAdj boss;
    ASSERT_EQ(boss.Init(&mosaic, nullptr), ErrorNone);
    synthetic::CameraSpec cam;
    cam.model = c.model;
    cam.layout = c.layout;
    cam.black = c.black;
    synthetic::FillRecord(*boss.sourceAdj, cam, ColorModeStandard, spec.width, spec.height);
    Parameter& sa = *boss.sourceAdj;
    // These values are written after FillRecord so that they are the ones the measurement sees.
    for (int i = 0; i < 4; ++i)
        sa.LevelBalance[i] = c.levelBalance[i];
    // Used instead of LevelBalance in the Alder and unknown-layout cases, which expect 1946 / 1024
    // and 1536 / 1024 as the as-shot gains.
    sa.WhiteBalance[0] = 1946;
    sa.WhiteBalance[2] = 1536;
    // Indices 0, 4 and 8 are the diagonal of the 3x3 matrix, and 1024 stands for 1.0.
    for (int i = 0; i < 9; ++i)
        sa.absLinearMtx[i] = int16_t(i % 4 == 0 ? 1024 : 0);
    sa.absOptionalLinearMtx[0] = c.optionalMtx0;
    sa.absOptionalLinearMtx[1] = sa.absOptionalLinearMtx[2] = 0;
    boss.GrayPointWhiteBalance(r, b, c.x0, c.y0, c.x1, c.y1);
}

TEST(GrayPoint, GainsOfFlatPatches)
{
    // In this layout red lies on odd columns of even rows and blue on even columns of odd rows.
    // With column 12 at 300 in the 9..12 square, half the blue sites are bright, giving (150 +
    // 300) / 2 = 225. Two of the eight green sites are bright, giving 187.5, and red stays at 150.
    // A bright row 12 swaps red and blue.
    const Layout grbg = synthetic::kLayoutGRBG;
    const float dark = YY(150, 150, 150);
    // Red becomes 2000 + 388.5 = 2388.5, so the expected red gain is 1000 / 2388.5, about 0.419.
    const float redMix = 2000.0f + (512.0f / 1024.0f) * 777.0f; // E folded into red at 0.5
    // clang-format off
    const std::vector<GreyCase> cases = {
        // A flat patch of 150: half as-shot (1.5, 2.0), half grey point (1.0): 1.25 and 1.5.
        {"level 150", grbg, ModelFir, 0, {{8, 8, 23, 23, {150, 150, 150, 150}}}, 8, 8, 23, 23, {1024, 1536, 2048,
         1024}, Blend(1.5f, 1.0f, dark), Blend(2.0f, 1.0f, dark)},
        {"corners reversed", grbg, ModelFir, 0, {{8, 8, 23, 23, {150, 150, 150, 150}}}, 23, 23, 8, 8, {1024, 1536,
         2048, 1024}, Blend(1.5f, 1.0f, dark), Blend(2.0f, 1.0f, dark)},
        // A point is widened to columns and rows 9..12: exactly the patch, the noisy scene around it unread.
        {"single point", grbg, ModelFir, 0, {{9, 9, 12, 12, {150, 150, 150, 150}}}, 10, 10, 10, 10, {1024, 1536,
         2048, 1024}, Blend(1.5f, 1.0f, dark), Blend(2.0f, 1.0f, dark)},
        // Column 12 (even) and row 12 (even) differ: only a rectangle of exactly 9..12 gives these means.
        {"single point, column 12 brighter", grbg, ModelFir, 0, {{9, 9, 12, 12, {150, 150, 150, 150}}, {12, 9, 12,
         12, {300, 300, 300, 300}}}, 10, 10, 10, 10, {1024, 1536, 2048, 1024}, Blend(1.5f, 187.5f / 150.0f, YY(150,
         187.5f, 225)), Blend(2.0f, 187.5f / 225.0f, YY(150, 187.5f, 225))},
        {"single point, row 12 brighter", grbg, ModelFir, 0, {{9, 9, 12, 12, {150, 150, 150, 150}}, {9, 12, 12, 12,
         {300, 300, 300, 300}}}, 10, 10, 10, 10, {1024, 1536, 2048, 1024}, Blend(1.5f, 187.5f / 225.0f, YY(225,
         187.5f, 150)), Blend(2.0f, 187.5f / 150.0f, YY(225, 187.5f, 150))},
        {"level 16000: as shot", grbg, ModelFir, 0, {{8, 8, 23, 23, {16000, 16000, 16000, 16000}}}, 8, 8, 23, 23,
         {1024, 1536, 2048, 1024}, 1.5f, 2.0f},
        {"red, green / green, blue", synthetic::kLayoutRGGB, ModelHazel, 128, {{4, 4, 19, 19, {2000, 1000, 800,
         0}}}, 4, 4, 19, 19, {1946, 1024, 1024, 1536}, 0.5f, 1.25f},
        {"four colours through the matrix", synthetic::kLayoutERBG, ModelBirch, 128, {{4, 4, 19, 19, {2000, 1000,
         500, 777}}}, 4, 4, 19, 19, {1024, 1946, 1536, 1024}, 1000.0f / redMix, 2.0f, 512},
        {"zero red mean", grbg, ModelFir, 128, {{4, 4, 19, 19, {0, 1000, 1000, 0}}}, 4, 4, 19, 19, {1024, 1536,
         2048, 1024}, 5.0f, 1.0f},
        {"unknown layout", Layout{{2, 1, 1, 0}}, ModelFir, 128, {{4, 4, 19, 19, {900, 900, 900, 0}}}, 4, 4, 19, 19,
         {1536, 1024, 1024, 1946}, Blend(1946.0f / 1024.0f, 1.0f, YY(1, 1, 1)), Blend(1536.0f / 1024.0f, 1.0f, YY(1,
         1, 1))},
        {"Alder takes the white balance", grbg, ModelAlder, 0, {{8, 8, 23, 23, {150, 150, 150, 150}}}, 8, 8, 23, 23,
         {1024, 1536, 2048, 1024}, Blend(1946.0f / 1024.0f, 1.0f, dark), Blend(1536.0f / 1024.0f, 1.0f, dark)},
        {"outside the plane: as shot", grbg, ModelFir, 0, {{8, 8, 23, 23, {150, 150, 150, 150}}}, 500, 500, 600,
         600, {1024, 1536, 2048, 1024}, 1.5f, 2.0f},
    };
    // clang-format on
    for (GreyCase const& c : cases)
    {
        // Starting from 0, which lies below the 0.2 limit, ensures that an unwritten result cannot
        // match.
        float r = 0.0f;
        float b = 0.0f;
        Measure(c, &r, &b);
        EXPECT_FLOAT_EQ(r, c.expectedR) << c.name;
        EXPECT_FLOAT_EQ(b, c.expectedB) << c.name;
    }
    // Ties Blend to hand-computed figures, since most expectations above rely on it: brightness
    // 150 gives weight 0.5.
    EXPECT_NEAR(Blend(1.5f, 1.0f, dark), 1.25f, 1e-6f);
    EXPECT_NEAR(Blend(2.0f, 1.0f, dark), 1.5f, 1e-6f);
}

TEST(GrayPoint, NothingToMeasureGivesUnity)
{
    BossAdj boss;
    float r = 0.0f;
    float b = 0.0f;
    // Called before Init, and again below after an Init without a plane. Both must give neutral
    // gains.
    boss.GrayPointWhiteBalance(&r, &b, 0, 0, 10, 10);
    EXPECT_EQ(r, 1.0f);
    EXPECT_EQ(b, 1.0f);
    ASSERT_EQ(boss.Init(nullptr, nullptr), ErrorNone);
    // Cleared so that the 1.0 left by the first call cannot satisfy the second check.
    r = b = 0.0f;
    boss.GrayPointWhiteBalance(&r, &b, 0, 0, 10, 10);
    EXPECT_EQ(r, 1.0f);
    EXPECT_EQ(b, 1.0f);
}

} // namespace
} // namespace tavu_morvane
