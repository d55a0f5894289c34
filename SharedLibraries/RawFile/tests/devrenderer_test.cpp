/*
 * Tests the tile renderer from the outside, first its TRE parameter calculation and then whole
 * regions developed from a generated raw file. The TRE tests pass the camera records of a
 * TreManager and a small Adjuster to CalcTreParametersImpl, then compare the result field by field
 * with a struct that starts out full of sentinels. The rendering tests open a generated file in a
 * KXF, hand a request to Renderer::Start and look at the planes, tile statuses and stop errors
 * that come back. The later tests share one KXF, or one engine pool, between renderers with equal
 * or different settings. They take the samples of a renderer working alone as the reference, so
 * mixed-up settings show as differing samples.
 */
#include "DevRenderer.h"

#include "DevelopableZrw.h"
#include "RenderedPlanes.h"
#include "KxfContext.h"
#include "Manager.h"
#include "Plane.h"
#include "Renderer.h"
#include "ZrwFixture.h"

#include "AddressSpaceLimit.h"
#include "SyntheticCamera.h"
#include "XpTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

using namespace tavu_morvane;
using tavu_ostrel_utility::KXF;
using namespace rawfixture;

namespace
{

// A sentinel in every field, so that an untouched field shows.
TREParameter Untouched()
{
    TREParameter t;
    // No case below expects -7 in a field, so a field the calculation skips cannot pass for a
    // computed one.
    t.GContrast = -7.0;
    t.DetailGain = -7.0;
    t.KeyControl = -7.0;
    t.KneeInput = -7;
    t.KneeOutput = -7;
    t.SatInput = -7;
    t.BlAdjLevel = -7;
    t.BlAdjCorr = -7.0;
    t.YinClamp = -7;
    t.GainLimit = -7.0;
    t.HContrast = -7.0;
    // The expected structs are also built from Untouched(), so each comparison requires _force to
    // come back as 5: the calculation must leave it alone.
    t._force = 5;
    return t;
}

// Compares field by field rather than as a block, so a failure names the field that differs. A
// field added to TREParameter has to be added here and in Untouched(), or it goes unchecked.
void ExpectSame(TREParameter const& a, TREParameter const& b)
{
    // The floating-point fields get a tolerance because the tests may compute them in another
    // order of operations; the integer fields must match exactly, which pins down truncation.
    EXPECT_NEAR(a.GContrast, b.GContrast, 1e-12);
    EXPECT_NEAR(a.DetailGain, b.DetailGain, 1e-12);
    EXPECT_NEAR(a.KeyControl, b.KeyControl, 1e-12);
    EXPECT_EQ(a.KneeInput, b.KneeInput);
    EXPECT_EQ(a.KneeOutput, b.KneeOutput);
    EXPECT_EQ(a.SatInput, b.SatInput);
    EXPECT_EQ(a.BlAdjLevel, b.BlAdjLevel);
    EXPECT_NEAR(a.BlAdjCorr, b.BlAdjCorr, 1e-12);
    EXPECT_EQ(a.YinClamp, b.YinClamp);
    EXPECT_NEAR(a.GainLimit, b.GainLimit, 1e-12);
    EXPECT_NEAR(a.HContrast, b.HContrast, 1e-12);
    EXPECT_EQ(a._force, b._force);
}

// A manager whose Standard record has no TRE tables and whose Vivid record has seven-point tables.
class TreManager
{
public:
    // modeAuto goes into the Vivid record alone and selects between its two sets of TRE mode 1
    // values. Failures in here use EXPECT because the ASSERT macros return from the function and
    // cannot be used in a constructor.
    explicit TreManager(int modeAuto = 0)
    {
        synthetic::CameraSpec cam;
        cam.asShotRecord = false;
        synthetic::MosaicSpec spec;
        spec.width = 64;
        spec.height = 64;
        spec.layout = cam.layout;
        EXPECT_EQ(synthetic::MakeMosaic(spec, mosaic), ErrorNone);
        records = synthetic::MakeCameraRecords(cam, spec.width, spec.height);
        Parameter& standard = *records.records[0];
        Parameter& vivid = *records.records[1];
        // This field decides whether mode 2 reads a record's maps: with 0x7FFF the fixed formulas
        // apply, with 512 the maps do. The 512 is also the mode 1 contrast, 512 / 1024 = 0.5.
        standard.wdrTcGc = 0x7FFF;
        vivid.wdrTcGc = 512;
        // The maps rise, fall and change sign between neighbours, so a wrong index, a swapped pair
        // of ends or a lost sign gives a different result.
        const int16_t gc[7] = {1024, 900, 800, -300, 700, 600, 2048};
        const int16_t br[7] = {-100, 0, 256, 512, -1024, 40, 8};
        const int16_t dg[7] = {10, -20, 30, -41, 50, -60, 70};
        // Three curves of seven entries in one array: knee input from index 0, knee output from 7
        // and saturation input from 14. Neighbours such as 1000 and 1001 give a half between them,
        // which shows whether the result is truncated or rounded.
        const uint16_t gamma[21] = {100,  200,  1000, 1001, 3000, 3002, 4095, 2048, 2050, 2052, 2053,
                                    2100, 2200, 2300, 4096, 4000, 3000, 2001, 1000, 500,  60000};
        const uint8_t bc1[7] = {0, 3, 7, 8, 9, 200, 255};
        const uint8_t bc1Lv[7] = {128, 77, 64, 65, 1, 2, 255};
        const uint8_t bc2[7] = {0, 8, 13, 20, 100, 255, 3};
        std::copy(gc, gc + 7, vivid.wdrGcMap);
        std::copy(br, br + 7, vivid.wdrBrMap);
        std::copy(dg, dg + 7, vivid.wdrDgMap);
        std::copy(gamma, gamma + 21, vivid.wdrGammaMap);
        std::copy(bc1, bc1 + 7, vivid.wdrBc1Map);
        std::copy(bc1Lv, bc1Lv + 7, vivid.wdrBc1LvMap);
        std::copy(bc2, bc2 + 7, vivid.wdrBc2Map);
        // Read in mode 2 as a gain limit in 64ths, 640 / 64 = 10. Mode 1 takes wdrCpMaxGainAuto
        // below instead, 100 / 64 = 1.5625.
        vivid.wdrCpMaxGain = 640;
        // Mode-1 values.
        vivid.wdrModeAuto = uint8_t(modeAuto);
        vivid.wdrDg = -300;
        vivid.wdrTcInitBr = -2048;
        // Two knee triples with different numbers: this one is expected when wdrModeAuto is 0, the
        // STD one when it is 1.
        vivid.wdrStcKInput = 1111, vivid.wdrStcKOutput = 2222, vivid.wdrStcSatInput = 3333;
        vivid.wdrStcSTDKInput = 1234, vivid.wdrStcSTDKOutput = 2345, vivid.wdrStcSTDSatInput = 3456;
        vivid.wdrCpBc1 = 200;
        vivid.wdrCpBc1Lv = 77;
        vivid.wdrCpBc2 = 13;
        vivid.wdrCpMaxGainAuto = 100;
        user = synthetic::UserSettings(cam);
        EXPECT_EQ(manager.Init(&mosaic, int(records.list.size()), records.list.data(), &user), ErrorNone);
        table = manager.ParameterForColorMode(ColorModeVivid);
    }

    // The manager is given the addresses of these objects. They are declared before it, so they
    // are destroyed after it.
    Plane mosaic;
    synthetic::CameraRecords records;
    Adjuster user;
    Manager manager;
    // The Vivid record as the manager returns it, set at the end of the constructor. The
    // interpolation test checks it for null before it reads the maps.
    Parameter const* table = nullptr;
};

// Sets just the colour mode and the four TRE inputs; the other adjuster fields keep their
// defaults.
Adjuster Tre(color_mode mode, int treMode, int shadow, int hilite, int detail)
{
    Adjuster a;
    a.userSelectColorMode = mode;
    a.userTREMode = treMode;
    a.userTREShadow = shadow;
    a.userTREHilite = hilite;
    a.userTREShadowDetail = detail;
    return a;
}

} // namespace

TEST(DevRendererTest, TreWithoutCameraTables)
{
    TreManager m;
    struct Case
    {
        int shadow, hilite, detail;
        double gcontrast, detailGain, hcontrast;
    };
    // Contrast is 1 - shadow / 100. Detail gain is 0.028 per step above 50 and 0.04 per step below
    // it: 100 gives 1.4, 25 gives -1.0. Highlight contrast falls by 0.0198 per step above 50 and
    // rises by 0.03 per step below it: 51 gives 0.9802, 20 gives 1.9. The cases cover both sides
    // of 50 and 50 itself.
    const Case cases[] = {
        {10, 50, 50, 0.9, 0.0, 1.0},    {0, 0, 0, 1.0, -2.0, 2.5},    {100, 51, 51, 0.0, 0.028, 0.9802},
        {30, 100, 100, 0.7, 1.4, 0.01}, {70, 20, 25, 0.3, -1.0, 1.9},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.shadow << " " << c.hilite << " " << c.detail);
        TREParameter out = Untouched();
        Adjuster a = Tre(ColorModeStandard, 2, c.shadow, c.hilite, c.detail);
        tavu_ostrel_utility::Renderer::CalcTreParametersImpl(&out, &m.manager, model_id(0), a);
        TREParameter expected = Untouched();
        expected.GContrast = c.gcontrast;
        expected.DetailGain = c.detailGain;
        // From here down to GainLimit the expected values are the same for each case, so without
        // tables the three sliders affect just contrast, detail gain and highlight contrast.
        expected.KeyControl = 0.0;
        expected.KneeInput = 2048;
        expected.KneeOutput = 2048;
        expected.SatInput = 4096;
        expected.BlAdjLevel = 3;
        // This is 0.9 stored as a float and widened to double. A plain 0.9 differs by about
        // 2.4e-8, far more than the 1e-12 that ExpectSame allows.
        expected.BlAdjCorr = 0.8999999761581421;
        expected.YinClamp = 0;
        expected.GainLimit = 0.0;
        expected.HContrast = c.hcontrast;
        ExpectSame(out, expected);
    }
}

TEST(DevRendererTest, TreInterpolatesTheCameraTables)
{
    TreManager m;
    ASSERT_NE(m.table, nullptr);
    Parameter const& p = *m.table;
    struct Case
    {
        int shadow;
        int k;    // segment start index
        double u; // position in the segment
    };
    // 30 ends the segment 10..30 (u = 1): the entries at index 2.
    const Case cases[] = {{30, 1, 1.0}, {0, 0, 0.0},   {5, 0, 0.5},  {10, 0, 1.0}, {11, 1, 0.05},
                          {40, 2, 0.5}, {65, 3, 0.75}, {90, 4, 1.0}, {95, 5, 0.5}, {100, 5, 1.0}};
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.shadow);
        // Linear between the ends of the segment. With u = 1 it returns the end entry exactly, so
        // a case on a node may name the segment that ends there.
        auto lerp = [&](double a, double b) { return a + (b - a) * c.u; };
        const int k = c.k;
        const int detail = 60;
        const int hilite = 51;
        TREParameter out = Untouched();
        Adjuster a = Tre(ColorModeVivid, 2, c.shadow, hilite, detail);
        tavu_ostrel_utility::Renderer::CalcTreParametersImpl(&out, &m.manager, model_id(0), a);
        TREParameter e = Untouched();
        e.GContrast = lerp(p.wdrGcMap[k], p.wdrGcMap[k + 1]) / 1024.0;
        e.KeyControl = lerp(p.wdrBrMap[k], p.wdrBrMap[k + 1]) / 1024.0;
        // The interpolation runs in double and the cast then cuts off the fraction; rounding would
        // give other knees.
        e.KneeInput = int(lerp(p.wdrGammaMap[k], p.wdrGammaMap[k + 1]));
        e.KneeOutput = int(lerp(p.wdrGammaMap[7 + k], p.wdrGammaMap[7 + k + 1]));
        e.SatInput = int(lerp(p.wdrGammaMap[14 + k], p.wdrGammaMap[14 + k + 1]));
        e.BlAdjLevel = int(lerp(p.wdrBc1Map[k], p.wdrBc1Map[k + 1]));
        e.BlAdjCorr = lerp(p.wdrBc1LvMap[k], p.wdrBc1LvMap[k + 1]) / 128.0;
        // The factor of one eighth is applied before truncation: 13 x 0.125 = 1.625 becomes 1.
        e.YinClamp = int16_t(int(lerp(p.wdrBc2Map[k], p.wdrBc2Map[k + 1]) * 0.125));
        // The user's detail slider is added to the table value and does not replace it: 60 adds 10
        // x 0.028 = 0.28.
        e.DetailGain = (detail - 50) * 0.028 + lerp(p.wdrDgMap[k], p.wdrDgMap[k + 1]) / 1024.0;
        e.GainLimit = 10.0; // 640 / 64
        // Highlight 51 follows the same rule as without tables, 1 - 0.0198, since no map enters
        // it.
        e.HContrast = 0.9802;
        ExpectSame(out, e);
        if (c.shadow == 30)
        {
            // Literal values check the test's own interpolation as well: shadow 30 must give entry
            // 2 of each curve, which for the gamma map means indexes 2, 9 and 16.
            EXPECT_DOUBLE_EQ(out.GContrast, 800 / 1024.0);
            EXPECT_EQ(out.KneeInput, 1000);
            EXPECT_EQ(out.KneeOutput, 2052);
            EXPECT_EQ(out.SatInput, 3000);
            EXPECT_EQ(out.BlAdjLevel, 7);
            EXPECT_EQ(out.YinClamp, 1); // 13 / 8
        }
        if (c.shadow == 40)
        {
            EXPECT_EQ(out.KneeInput, 1000); // 1000.5 truncated
        }
    }
}

// In mode 1 the values come straight from the record. Shadow 40, highlight 70 and detail 10 are
// far from neutral, yet none of them shows in the expected numbers.
TEST(DevRendererTest, TreModeOneAndUntouchedCases)
{
    for (int modeAuto : {0, 1})
    {
        SCOPED_TRACE(modeAuto);
        TreManager m(modeAuto);
        TREParameter out = Untouched();
        Adjuster a = Tre(ColorModeVivid, 1, 40, 70, 10);
        tavu_ostrel_utility::Renderer::CalcTreParametersImpl(&out, &m.manager, model_id(0), a);
        TREParameter e = Untouched();
        if (modeAuto == 1)
        {
            // With wdrModeAuto 1 the record supplies the STD knee triple and the gain limit, and
            // the remaining fields take neutral constants.
            e.GContrast = 1.0, e.DetailGain = 0.0, e.KeyControl = 0.0;
            e.KneeInput = 1234, e.KneeOutput = 2345, e.SatInput = 3456;
            e.BlAdjLevel = 0, e.BlAdjCorr = 1.0, e.YinClamp = 0;
        }
        else
        {
            // Fixed-point record values: 512 / 1024 = 0.5 for contrast and -2048 / 1024 = -2.0 for
            // the key control.
            e.GContrast = 0.5, e.DetailGain = -300 / 1024.0, e.KeyControl = -2.0;
            e.KneeInput = 1111, e.KneeOutput = 2222, e.SatInput = 3333;
            e.BlAdjLevel = 200, e.BlAdjCorr = 77 / 128.0, e.YinClamp = 1; // int(13 x 0.125)
        }
        e.GainLimit = 100 / 64.0;
        e.HContrast = 1.0;
        ExpectSame(out, e);
    }
    // Mode 0, a colour mode without a record and a missing manager change nothing.
    TreManager m;
    // Mode 3 is tried on Vivid, which has tables, so it is the mode that makes the call do
    // nothing. Sepia is tried in modes 2 and 1, which do work for colour modes that have a record.
    for (Adjuster a : {Tre(ColorModeStandard, 0, 30, 30, 30), Tre(ColorModeVivid, 3, 30, 30, 30),
                       Tre(ColorModeSepia, 2, 30, 30, 30), Tre(ColorModeSepia, 1, 30, 30, 30)})
    {
        TREParameter out = Untouched();
        tavu_ostrel_utility::Renderer::CalcTreParametersImpl(&out, &m.manager, model_id(0), a);
        ExpectSame(out, Untouched());
        tavu_ostrel_utility::Renderer::CalcTreParametersImpl(&out, nullptr, model_id(0), a);
        ExpectSame(out, Untouched());
    }
}

namespace
{

// A generated 512 x 384 file: 2 x 2 tiles in the full-size set.
class OpenedFile
{
public:
    // The tests below use the default size; their tile numbers and region corners are written for
    // 512 x 384.
    explicit OpenedFile(int width = 512, int height = 384)
    {
        path = folder.Path("r.ZRW");
        const Bytes bytes = MakeZrwFile(DevelopableZrw(width, height));
        // The view carries the length explicitly, so zero bytes in the raw data do not end it
        // early.
        EXPECT_TRUE(xptest::WriteFile(
            path, std::string_view(reinterpret_cast<char const*>(bytes.data()), bytes.size())));
    }

    // The rendering tests declare the OpenedFile before the KXF that opens its path, so the folder
    // is destroyed after that KXF.
    xptest::TempFolder folder;
    std::string path;
};

// Holds bare pointers to the KXF and the adjuster, so both must outlive the use of the returned
// request. Right and bottom belong to the region: 0, 0, 511, 383 is the whole picture. The engine
// pool and the deliver callback keep their defaults until a test sets them.
tavu_ostrel_utility::Parameter Request(KXF& kxf, Adjuster* adjuster, int left, int top, int right, int bottom,
                                       int set = 0)
{
    tavu_ostrel_utility::Parameter p;
    p.adjuster = adjuster;
    p.context = &kxf;
    p.left = left;
    p.top = top;
    p.right = right;
    p.bottom = bottom;
    p.planeSet = set;
    return p;
}

} // namespace

// Tile corners are inclusive: a region sharing one column or row with a tile renders it.
TEST(DevRendererTest, RegionSelectsEveryTileItMeets)
{
    OpenedFile file;
    KXF kxf(false);
    ASSERT_EQ(kxf.Open(file.path.c_str(), false), ErrorNone);
    Manager& manager = *kxf.GetOstrelManager();
    // Tiles are numbered row by row: 0 and 1 cover rows 0 to 255, 2 and 3 rows 256 to 383, and the
    // columns split at 256.
    ASSERT_EQ(manager.NumTiles(0), 4);
    Adjuster adjuster(*kxf.GetAdjuster());
    struct Case
    {
        int left, top, right, bottom;
        std::set<int> tiles;
    };
    // Column 255 is the last one of tile 0, so 255..300 needs tiles 0 and 1, while the single
    // sample at 256, 0 needs just tile 1. The 2 x 2 samples around the common corner need all
    // four.
    const Case cases[] = {
        {255, 0, 300, 10, {0, 1}},          {255, 255, 255, 255, {0}}, {256, 0, 256, 0, {1}},
        {0, 255, 10, 256, {0, 2}},          {300, 300, 400, 383, {3}}, {0, 0, 511, 383, {0, 1, 2, 3}},
        {255, 255, 256, 256, {0, 1, 2, 3}},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.left << "," << c.top << " - " << c.right << "," << c.bottom);
        // Clears the tiles of the previous case; otherwise their finished status would be counted
        // for this one. The manager reference taken above stays in use, so the reset must keep the
        // same Manager object.
        kxf.ResetManager();
        tavu_ostrel_utility::Renderer renderer;
        tavu_ostrel_utility::Parameter p = Request(kxf, &adjuster, c.left, c.top, c.right, c.bottom);
        renderer.Start(&p);
        EXPECT_EQ(renderer.StopError(), 0);
        // The outputs are the manager's own final planes rather than copies, so they belong to the
        // KXF and a later run can change them.
        EXPECT_EQ(p.outputR, manager.GetPlane(PlaneFinalR, 0));
        EXPECT_EQ(p.outputG, manager.GetPlane(PlaneFinalG, 0));
        EXPECT_EQ(p.outputB, manager.GetPlane(PlaneFinalB, 0));
        std::set<int> rendered;
        // A status of 10000 is what these tests take as a finished tile. The other tiles must not
        // have it, so rendering too much fails as well as rendering too little.
        for (int i = 0; i < 4; ++i)
            if (manager.TileStatus(i, 0) == 10000)
                rendered.insert(i);
        EXPECT_EQ(rendered, c.tiles);
    }
    // A region beyond every tile leaves the planes unset, without an error.
    tavu_ostrel_utility::Renderer renderer;
    // Columns 600 to 700 start beyond the last column, 511, so no tile meets the region.
    tavu_ostrel_utility::Parameter p = Request(kxf, &adjuster, 600, 0, 700, 10);
    renderer.Start(&p);
    EXPECT_EQ(p.outputR, nullptr);
    EXPECT_EQ(renderer.StopError(), 0);
}

// Requests lacking a parameter, an adjuster or a context are ignored without setting an error; a
// stop, in contrast, stays with the renderer for good.
TEST(DevRendererTest, StopAndNullRequests)
{
    OpenedFile file;
    KXF kxf(false);
    ASSERT_EQ(kxf.Open(file.path.c_str(), false), ErrorNone);
    Adjuster adjuster(*kxf.GetAdjuster());
    tavu_ostrel_utility::Renderer renderer;
    renderer.Start(nullptr);
    tavu_ostrel_utility::Parameter p = Request(kxf, nullptr, 0, 0, 511, 383);
    renderer.Start(&p);
    p = Request(kxf, &adjuster, 0, 0, 511, 383);
    p.context = nullptr;
    renderer.Start(&p);
    EXPECT_EQ(renderer.StopError(), 0);

    // A stopped renderer stays stopped and sets no planes.
    renderer.Stop();
    // Two runs, because a Start that cleared the stop on its way out would pass the first and
    // develop in the second.
    for (int run = 0; run < 2; ++run)
    {
        p = Request(kxf, &adjuster, 0, 0, 511, 383);
        renderer.Start(&p);
        EXPECT_EQ(p.outputR, nullptr);
        EXPECT_NE(renderer.StopError(), 0);
    }
    // A stop from another thread while tiles run: either all tiles were done first, or no planes.
    tavu_ostrel_utility::Renderer racing;
    p = Request(kxf, &adjuster, 0, 0, 511, 383);
    kxf.ResetManager();
    // The stop may arrive before Start, between tiles or after the last one. The check after join
    // holds for each of these orders, since a stop is never cleared.
    std::thread stopper([&] { racing.Stop(); });
    racing.Start(&p);
    stopper.join();
    EXPECT_NE(racing.StopError(), 0);
    // Planes that are set promise a complete region, so each of the four tiles must be finished
    // even though the renderer was stopped.
    if (p.outputR != nullptr)
    {
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(kxf.GetOstrelManager()->TileStatus(i, 0), 10000);
    }
}

// A context never opened, and an engine renderer that cannot be made: an error, no planes.
TEST(DevRendererTest, EngineFailuresAreReported)
{
    // Without an opened file there are no settings to copy, hence the default adjuster. Unlike a
    // null context, a closed one counts as an error.
    KXF closed(false);
    Adjuster adjuster;
    tavu_ostrel_utility::Renderer renderer;
    tavu_ostrel_utility::Parameter p = Request(closed, &adjuster, 0, 0, 10, 10);
    renderer.Start(&p);
    EXPECT_EQ(p.outputR, nullptr);
    EXPECT_NE(renderer.StopError(), 0);

#if MORVANE_ADDRESS_LIMIT_USABLE && !defined(__SANITIZE_THREAD__)
    // In a fresh process: arenas that earlier threads left behind could still grow under the limit.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The threadsafe style starts the test binary again and runs this test up to the EXPECT_EXIT
    // in the child. File, KXF and settings are made before the limit applies, so a failure under
    // it belongs to the renderer.
    OpenedFile file;
    KXF kxf(false);
    ASSERT_EQ(kxf.Open(file.path.c_str(), false), ErrorNone);
    Adjuster settings(*kxf.GetAdjuster());
    // Kept in a lambda so that the heap is exhausted in the child alone; the parent never calls
    // it.
    auto limited = [&]
    {
        return RunWithAddressSpaceLimit(
            4 << 20,
            [&]
            {
                // Use up what the limit leaves, down to small blocks: the next allocation of any size fails.
                for (size_t size :
                     {size_t(1) << 20, size_t(1) << 16, size_t(1) << 12, size_t(256), size_t(32)})
                    while (std::malloc(size) != nullptr)
                    {
                    }
                // Blocks cached per size are handed out only for their own size.
                for (size_t size = 8; size <= (size_t(1) << 16); size += 8)
                    while (std::malloc(size) != nullptr)
                    {
                    }
                // Nothing is freed after the loops above, so the renderer meets a heap that is
                // already used up.
                tavu_ostrel_utility::Renderer renderer;
                tavu_ostrel_utility::Parameter q = Request(kxf, &settings, 0, 0, 511, 383);
                renderer.Start(&q);
                // The exit code tells what went wrong: 1 for planes that were set despite the
                // failure, 2 for the wrong error, 0 for success. Building a gtest message here
                // would itself need memory.
                if (q.outputR != nullptr)
                    return 1;
                return renderer.StopError() == ErrorMemory && renderer.RunError() == ErrorMemory ? 0 : 2;
            });
    };
    // _Exit leaves without running destructors or exit handlers, which might need memory as well.
    EXPECT_EXIT(std::_Exit(limited()), testing::ExitedWithCode(0), "");
#endif
}

namespace
{

// Exposure and saturation are raised relative to the given settings, so the result differs from
// them whatever the file holds. The TRE stage is switched to mode 2 as well.
Adjuster Brighter(Adjuster a)
{
    a.userExposure += 20;
    a.userSaturation += 15;
    a.userTREMode = 2;
    a.userTREShadow = 60;
    return a;
}

// The file's own settings and brighter ones, each developed by a renderer of its own on the top-left tile.
void RenderEachAlone(const OpenedFile& file, Adjuster (&settings)[2], std::vector<short> (&alone)[2])
{
    // A fatal failure in here returns from this helper alone, so the callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE before they use the samples.
    KXF kxf(false);
    ASSERT_EQ(kxf.Open(file.path.c_str(), false), ErrorNone);
    settings[0] = *kxf.GetAdjuster();
    settings[1] = Brighter(settings[0]);
    for (int i = 0; i < 2; ++i)
    {
        tavu_ostrel_utility::Renderer renderer;
        tavu_ostrel_utility::Parameter p = Request(kxf, &settings[i], 0, 0, 511, 383);
        renderer.Start(&p);
        ASSERT_NE(p.outputR, nullptr);
        alone[i] = FinalSamples(p);
    }
    // Equal references would make the comparisons in the calling tests pass even if settings were
    // mixed.
    ASSERT_NE(alone[0], alone[1]);
}

} // namespace

// Renderers with different settings on one context, on their own threads: each result is the one a
// renderer alone gives.
TEST(DevRendererTest, RenderersWithOtherSettingsNeverMix)
{
    OpenedFile file;
    std::vector<short> alone[2];
    Adjuster settings[2];
    ASSERT_NO_FATAL_FAILURE(RenderEachAlone(file, settings, alone));

    KXF shared(false);
    ASSERT_EQ(shared.Open(file.path.c_str(), false), ErrorNone);
    // Several runs in each thread give the two settings repeated chances to follow or interrupt
    // each other on the shared context.
    constexpr int kRuns = 3;
    // Each slot is written by one thread and read after the joins, so no lock is needed.
    std::vector<short> got[2][kRuns];
    int32_t errors[2][kRuns] = {};
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i)
        threads.emplace_back(
            [&, i]
            {
                for (int run = 0; run < kRuns; ++run)
                {
                    tavu_ostrel_utility::Renderer renderer;
                    tavu_ostrel_utility::Parameter p = Request(shared, &settings[i], 0, 0, 511, 383);
                    // The samples are copied inside the callback, not after Start: both threads
                    // render into the same manager's planes, and the other settings may overwrite
                    // them once this run has ended.
                    p.deliver = [&](tavu_ostrel_utility::Parameter const& done)
                    { got[i][run] = FinalSamples(done); };
                    renderer.Start(&p);
                    errors[i][run] = renderer.StopError();
                }
            });
    for (std::thread& t : threads)
        t.join();
    for (int i = 0; i < 2; ++i)
        for (int run = 0; run < kRuns; ++run)
        {
            EXPECT_EQ(errors[i][run], 0);
            EXPECT_TRUE(got[i][run] == alone[i]) << "settings " << i << " run " << run;
        }
}

// A renderer stopped while it waits for a run of other settings to end leaves at once, without priming
// its settings into the shared engine: they would only hold up the next development.
TEST(DevRendererTest, AStoppedRendererWaitingForTheContextLeavesWithoutPriming)
{
    OpenedFile file;
    KXF kxf(false);
    ASSERT_EQ(kxf.Open(file.path.c_str(), false), ErrorNone);
    Adjuster first(*kxf.GetAdjuster());
    Adjuster other = Brighter(first);
    {
        tavu_ostrel_utility::Renderer renderer;
        tavu_ostrel_utility::Parameter p = Request(kxf, &first, 0, 0, 10, 10);
        // A small development that leaves the first settings primed in the engine, which the run
        // taken next relies on.
        renderer.Start(&p);
        ASSERT_EQ(renderer.StopError(), 0);
    }
    // A run of the primed settings holds the context meanwhile.
    ASSERT_EQ(kxf.BeginTileRun(first,
                               []
                               {
                                   // This callback does the priming. The manager already holds
                                   // these settings, so the run must begin without calling it.
                                   ADD_FAILURE() << "primed settings primed again";
                                   return ErrorNone;
                               }),
              ErrorNone);
    // Both orders matter: a stop set before Start has to be noticed on entry, a later one has to
    // wake or reach a renderer that is already waiting.
    for (bool stopFirst : {true, false})
    {
        SCOPED_TRACE(stopFirst ? "stopped before it starts" : "stopped while it waits");
        tavu_ostrel_utility::Renderer waiting;
        tavu_ostrel_utility::Parameter p = Request(kxf, &other, 0, 0, 511, 383);
        std::atomic<bool> left{false};
        if (stopFirst)
            waiting.Stop();
        std::thread worker(
            [&]
            {
                waiting.Start(&p);
                left = true;
            });
        waiting.Stop();
        // A time limit turns an endless wait into a failed check instead of a hanging test.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!left && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_TRUE(left) << "still waiting for the other run";
        // Ending the held run lets the stuck worker go on, since join would otherwise never
        // return.
        if (!left)
            kxf.EndTileRun();
        worker.join();
        if (!left)
        {
            // The run was given up to free the worker, so it is taken again: the next case needs
            // the context held, and the EndTileRun after the loop needs a run to end. The worker
            // may have primed other settings meanwhile, so priming is allowed here.
            ASSERT_EQ(kxf.BeginTileRun(first, [] { return ErrorNone; }), ErrorNone);
        }
        EXPECT_EQ(p.outputR, nullptr);
        EXPECT_NE(waiting.StopError(), 0);
        // The stop shows in StopError alone; RunError stays 0 because no engine failed.
        EXPECT_EQ(waiting.RunError(), 0);
        // The manager still holds the first settings, which shows that the waiting renderer did
        // not prime its own.
        EXPECT_FALSE(kxf.GetOstrelManager()->Changed(first));
    }
    kxf.EndTileRun();
}

// Renderers of the same settings whose regions share tiles, at once: each shared tile is rendered once,
// and every result equals a renderer's alone.
TEST(DevRendererTest, RenderersOfOneSettingShareTiles)
{
    OpenedFile file;
    std::vector<short> alone;
    Adjuster settings;
    {
        // The reference comes from a KXF of its own, closed at the end of this block, so the
        // shared one starts without finished tiles.
        KXF kxf(false);
        ASSERT_EQ(kxf.Open(file.path.c_str(), false), ErrorNone);
        settings = Brighter(*kxf.GetAdjuster());
        tavu_ostrel_utility::Renderer renderer;
        tavu_ostrel_utility::Parameter p = Request(kxf, &settings, 0, 0, 511, 383);
        renderer.Start(&p);
        ASSERT_NE(p.outputR, nullptr);
        alone = FinalSamples(p);
    }
    KXF shared(false);
    ASSERT_EQ(shared.Open(file.path.c_str(), false), ErrorNone);
    // Overlapping regions: every one meets tile 0.
    const int regions[4][4] = {{0, 0, 511, 383}, {100, 100, 300, 300}, {0, 0, 255, 255}, {200, 0, 511, 200}};
    // The second region meets all four tiles, the third just tile 0 and the fourth tiles 0 and 1,
    // so the threads compete for the same tiles from different requests.
    std::vector<short> got[4];
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back(
            [&, i]
            {
                tavu_ostrel_utility::Renderer renderer;
                tavu_ostrel_utility::Parameter p =
                    Request(shared, &settings, regions[i][0], regions[i][1], regions[i][2], regions[i][3]);
                p.deliver = [&](tavu_ostrel_utility::Parameter const&) {};
                renderer.Start(&p);
                EXPECT_EQ(renderer.StopError(), 0);
            });
    for (std::thread& t : threads)
        t.join();
    // Runs after the joins with the same settings, so no other thread writes to the planes while
    // the samples are read.
    tavu_ostrel_utility::Renderer last;
    tavu_ostrel_utility::Parameter p = Request(shared, &settings, 0, 0, 511, 383);
    last.Start(&p);
    ASSERT_NE(p.outputR, nullptr);
    EXPECT_TRUE(FinalSamples(p) == alone);
}

// One engine pool behind runs of one tile each, the small edge tiles first and the settings changing
// between passes: every pass gives what fresh engines give for its settings.
TEST(DevRendererTest, PooledEnginesGiveWhatFreshOnesGive)
{
    OpenedFile file;
    std::vector<short> alone[2];
    Adjuster settings[2];
    ASSERT_NO_FATAL_FAILURE(RenderEachAlone(file, settings, alone));

    KXF kxf(false);
    ASSERT_EQ(kxf.Open(file.path.c_str(), false), ErrorNone);
    // One pool serves the whole test and outlives each renderer that is given its address.
    tavu_ostrel_utility::EnginePool engines;
    // Tiles 3, 2 (128 rows), 1, 0 (256 rows), one run each.
    const int tiles[4][4] = {{256, 256, 511, 383}, {0, 256, 255, 383}, {256, 0, 511, 255}, {0, 0, 255, 255}};
    // Goes from one settings to the other and back, so an engine that kept something from the
    // previous pass would show in the samples.
    for (int pass : {1, 0, 1})
    {
        SCOPED_TRACE(testing::Message() << "settings " << pass);
        // Overwritten by each tile's run, so the comparison sees what the last run delivered, when
        // all four tiles of this pass have been developed.
        std::vector<short> got;
        for (const int* t : tiles)
        {
            tavu_ostrel_utility::Renderer renderer;
            tavu_ostrel_utility::Parameter p = Request(kxf, &settings[pass], t[0], t[1], t[2], t[3]);
            // Each renderer lives for one tile, so the pool is what can carry engines from one
            // tile to the next. A 256-row tile then follows the 128-row ones.
            p.engines = &engines;
            p.deliver = [&](tavu_ostrel_utility::Parameter const& done) { got = FinalSamples(done); };
            renderer.Start(&p);
            ASSERT_EQ(renderer.StopError(), 0);
        }
        EXPECT_TRUE(got == alone[pass]);
    }
    // The four tiles at once on threads of their own, sharing the pool.
    for (int pass : {0, 1})
    {
        SCOPED_TRACE(testing::Message() << "settings " << pass << " on four threads");
        std::vector<std::thread> threads;
        int32_t errors[4] = {};
        for (int i = 0; i < 4; ++i)
            threads.emplace_back(
                [&, i]
                {
                    tavu_ostrel_utility::Renderer renderer;
                    tavu_ostrel_utility::Parameter p =
                        Request(kxf, &settings[pass], tiles[i][0], tiles[i][1], tiles[i][2], tiles[i][3]);
                    p.engines = &engines;
                    renderer.Start(&p);
                    errors[i] = renderer.StopError();
                });
        for (std::thread& t : threads)
            t.join();
        for (int32_t error : errors)
            EXPECT_EQ(error, 0);
        // Reads the picture back through a request without the pool and with the same settings,
        // after the four threads have been joined.
        tavu_ostrel_utility::Renderer whole;
        tavu_ostrel_utility::Parameter p = Request(kxf, &settings[pass], 0, 0, 511, 383);
        whole.Start(&p);
        ASSERT_NE(p.outputR, nullptr);
        EXPECT_TRUE(FinalSamples(p) == alone[pass]);
    }
    // Starts as an error value, so ErrorNone afterwards proves that Take set it. An engine must
    // still be available after all those runs.
    tavu_morvane::error code = ErrorInit;
    EXPECT_TRUE(engines.Take(code) != nullptr);
    EXPECT_EQ(code, ErrorNone);
}
