/*
 * Runs the tile renderer on synthetic mosaics and checks which planes it writes, how far tile
 * statuses advance, and that the result does not depend on the number of renderers or on the
 * cache. The fixture tests fill planes with poison values, run one tile and count the samples that
 * changed. The threaded tests render whole plane sets through RenderAll and compare checksums of
 * the final planes. The probe test disables the processing chain and compares each debugging view
 * with values worked out from the planes' known contents.
 */
#include "Adjuster.h"
#include "BossAdj.h"
#include "EngineSetup.h"
#include "Manager.h"
#include "Plane.h"
#include "Renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace tavu_morvane
{
namespace
{

using synthetic::CameraSpec;
using synthetic::EngineSetup;

// Marks samples as untouched. A rendered sample that happened to equal the poison would be counted
// as not written, so the value has to stay one that the stages do not produce.
constexpr short kPoison = -12345;
constexpr short kPoisonFinal = -23456; // a colour stage run from poisoned cache planes still shows

synthetic::MosaicSpec Mosaic(int w, int h)
{
    synthetic::MosaicSpec spec;
    spec.width = w;
    spec.height = h;
    return spec;
}

// Pairs one engine with one renderer. SetUpEngine must come first in each test, because size and
// cache differ between tests and the other helpers look up planes in set 0 of the engine it
// builds.
class RendererTest : public testing::Test
{
public:
    void SetUpEngine(bool useCache, int w = 600, int h = 300)
    {
        // The defaults of 600 x 300 give three columns and two rows of 256-sample tiles. Tile 1 is
        // a full one, while tile 5 in the corner is cut to 88 x 44.
        ASSERT_EQ(e.Init(CameraSpec{}, Mosaic(w, h), {{w, h, useCache}}), ErrorNone);
        ASSERT_EQ(renderer.Init(256), ErrorNone);
        // The renderer keeps this pointer, so the engine has to be set up before and stay alive
        // while the renderer is used.
        renderer.SetManager(&e.manager);
    }
    // Null for a cache plane when the set has no cache.
    Plane* P(plane_tag tag) { return e.manager.GetPlane(tag, 0); }
    void Poison(std::vector<plane_tag> const& tags)
    {
        // The final planes get a different poison from the cache planes, and planes that do not
        // exist are skipped. Fill covers the margins too, which the outside count relies on.
        for (plane_tag t : tags)
            if (P(t) != nullptr)
                P(t)->Fill(t >= PlaneFinalR && t <= PlaneFinalB ? kPoisonFinal : kPoison);
    }
    error_t Run(int tile, RendererConf conf = RendererConf(), bool cancel = false)
    {
        return renderer.Run(tile, conf, cancel);
    }
    // Whether plane tag differs from the poison inside the tile and keeps it everywhere else, margins
    // included.
    void ExpectOnlyTileWritten(plane_tag tag, int tile, bool written)
    {
        int bx, by, ex, ey;
        // The bounds are inclusive, hence the + 1 in the expected count below.
        e.manager.Bounds(tile, &bx, &by, &ex, &ey, 0);
        Plane const* p = P(tag);
        const short poison = tag >= PlaneFinalR && tag <= PlaneFinalB ? kPoisonFinal : kPoison;
        const int m = p->Margin();
        int inside = 0;
        int outsideChanged = 0;
        for (int y = -m; y < p->Height() + m; ++y)
            for (int x = -m; x < p->Width() + m; ++x)
            {
                const bool in = x >= bx && x <= ex && y >= by && y <= ey;
                const bool changed = p->GetPixel(x, y) != poison;
                // Counting instead of asserting per sample gives one message per plane. For a
                // written tile every sample has to differ from the poison: 65536 for tile 1, 3872
                // for tile 5.
                inside += in && changed;
                outsideChanged += !in && changed;
            }
        EXPECT_EQ(outsideChanged, 0) << "plane " << tag;
        EXPECT_EQ(inside, written ? (ex - bx + 1) * (ey - by + 1) : 0) << "plane " << tag;
    }

    // Declared before the renderer and so destroyed after it, which keeps the renderer's manager
    // pointer valid for its whole life.
    EngineSetup e;
    Renderer renderer;
};

TEST_F(RendererTest, InitBuildsEveryStageAndTheWorkPlane)
{
    SetUpEngine(true);
    EXPECT_EQ(renderer._tileSize, 256);
    EXPECT_NE(renderer.demoRdr, nullptr);
    EXPECT_NE(renderer.consumRdr, nullptr);
    EXPECT_NE(renderer.noiseReductionRdr, nullptr);
    EXPECT_NE(renderer.umbelRdr, nullptr);
    EXPECT_EQ(renderer.sorvikRdr, nullptr);
    ASSERT_NE(renderer._planeNR, nullptr);
    // The work plane is one tile wide with a margin of 8, enough for a tile together with the 8
    // samples around it.
    EXPECT_EQ(renderer._planeNR->Width(), 256);
    EXPECT_EQ(renderer._planeNR->Margin(), 8);
    EXPECT_EQ(renderer._manager, &e.manager);
}

// The work table: which planes a Run writes and where the tile's status ends, for each cache state,
// required level r and tile status t.
TEST_F(RendererTest, WorkTableWithCache)
{
    // One row of the table: how to reach the state, whether the cache planes and the final planes
    // are then written, and the status the tile ends with.
    struct WorkCase
    {
        std::string name;
        std::function<void(RendererTest&)> prepare; // sets r and t of tile 1
        bool rawStage;
        bool colourStage;
        int finalStatus;
    };
    // The rows run in order on one engine, so each prepare starts from what the previous row left
    // behind; reordering them can change the r and t that a row really tests. The raw stage is
    // skipped in just two rows: 200 with 200, and 10000 with 10000.
    const std::vector<WorkCase> cases = {
        {"r 100, t 100", [](RendererTest& f) { f.e.manager.ResetStatus(); }, true, true, 10000},
        {"r 100, t 10000",
         [](RendererTest& f)
         {
             // The reset comes first, as it would otherwise undo the finished status given to the
             // tile. The required level of 100 then forces both stages although the tile itself is
             // marked finished.
             f.e.manager.ResetStatus();
             f.e.manager.SetTileStatus(10000, 1, 0);
         },
         true, true, 10000},
        {"r 200, t 200",
         [](RendererTest& f)
         {
             // The tile is marked finished before the settings change, so that Refer has something
             // to lower to 200.
             f.e.manager.SetTileStatus(10000, 1, 0);
             // A local copy, so that the manager's current settings are still the old ones when
             // Refer receives the changed contrast.
             Adjuster a = *f.e.manager._bossAdj->userAdj;
             a.userContrast += 5;
             f.e.manager.Refer(a);
         },
         false, true, 10000},
        {"r 10000, t 10000",
         [](RendererTest& f)
         {
             // Referring to unchanged settings brings the required level to 10000; the tile's
             // status is set afterwards so that it is what Run finds.
             f.e.manager.Refer(*f.e.manager._bossAdj->userAdj);
             f.e.manager.SetTileStatus(10000, 1, 0);
         },
         false, false, 10000},
        {"r 10000, t 200",
         [](RendererTest& f)
         {
             f.e.manager.Refer(*f.e.manager._bossAdj->userAdj);
             f.e.manager.SetTileStatus(200, 1, 0);
         },
         true, true, 10000},
        {"r 0: never reset", [](RendererTest& f) { f.e.manager._requiredStatus = 0; }, true, true, 10000},
    };
    SetUpEngine(true);
    for (WorkCase const& c : cases)
    {
        // Poisoning comes after the preparation and right before the run, so that any change seen
        // is due to Run. In the r 200 row the colour stage therefore reads poisoned cache planes;
        // the row tests that it writes, not what it writes.
        c.prepare(*this);
        Poison({PlaneFinalR, PlaneFinalG, PlaneFinalB, PlaneCacheR, PlaneCacheG, PlaneCacheB, PlaneCacheA});
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Run(1), ErrorNone);
        for (plane_tag t : {PlaneCacheR, PlaneCacheG, PlaneCacheB, PlaneCacheA})
            ExpectOnlyTileWritten(t, 1, c.rawStage);
        for (plane_tag t : {PlaneFinalR, PlaneFinalG, PlaneFinalB})
            ExpectOnlyTileWritten(t, 1, c.colourStage);
        EXPECT_EQ(e.manager.TileStatus(1, 0), c.finalStatus);
    }
}

TEST_F(RendererTest, WithoutCacheTheWholeChainAlwaysRuns)
{
    SetUpEngine(false);
    for (int pass = 0; pass < 2; ++pass)
    {
        // Second pass: r = 10000 and t = 10000.
        if (pass == 1)
        {
            // With unchanged settings and the tile finished by the first pass, a cached set would
            // skip both stages. Without cache planes there is nothing to reuse, so the final
            // planes must still be written.
            ASSERT_TRUE(e.manager.Refer(*e.manager._bossAdj->userAdj));
        }
        Poison({PlaneFinalR, PlaneFinalG, PlaneFinalB});
        // Tile 5 is cut on the right and at the bottom, so the check also covers writes past the
        // edge of the image.
        ASSERT_EQ(Run(5), ErrorNone);
        for (plane_tag t : {PlaneFinalR, PlaneFinalG, PlaneFinalB})
            ExpectOnlyTileWritten(t, 5, true);
        EXPECT_EQ(P(PlaneCacheA), nullptr);
        EXPECT_EQ(e.manager.TileStatus(5, 0), 10000);
    }
}

TEST_F(RendererTest, NothingForATileOutsideTheGridOrAnotherSet)
{
    SetUpEngine(true);
    Poison({PlaneFinalG, PlaneCacheG});
    RendererConf conf;
    // Tiles 0 to 5 exist, so 6 is the first index past the grid. Asking for it, for -1 or for a
    // plane set that was not configured counts as success with nothing to do.
    EXPECT_EQ(Run(6, conf), ErrorNone);
    EXPECT_EQ(Run(-1, conf), ErrorNone);
    conf._planeSet = 2;
    EXPECT_EQ(Run(0, conf), ErrorNone);
    // Passing tile 0 with nothing written still covers the whole plane, since a change outside
    // that tile is counted as well.
    ExpectOnlyTileWritten(PlaneFinalG, 0, false);
    ExpectOnlyTileWritten(PlaneCacheG, 0, false);
}

TEST_F(RendererTest, CallersCancelFlagStillDevelopsTheTile)
{
    SetUpEngine(true);
    ASSERT_EQ(Run(2, RendererConf(), true), ErrorNone);
    EXPECT_EQ(e.manager.TileStatus(2, 0), 10000);
}

// With noise reduction off the work plane holds the raw samples from 8 before to 8 after the tile, the
// raw plane's mirrored margin included at the set's edges.
TEST_F(RendererTest, RawCopyIntoTheWorkPlane)
{
    SetUpEngine(true);
    Plane const* raw = P(PlaneRaw);
    // Tile 0 reaches into the left and top margins, tile 4 into the bottom one, and tile 5 into
    // the right and bottom ones.
    for (int tile : {0, 4, 5})
    {
        ASSERT_EQ(Run(tile), ErrorNone);
        int bx, by, ex, ey;
        e.manager.Bounds(tile, &bx, &by, &ex, &ey, 0);
        int mismatches = 0;
        // Work plane coordinates are relative to the tile's corner, so x - bx runs from -8 up to
        // 263 for a full tile, the last sample of its margin.
        for (int y = by - 8; y <= ey + 8; ++y)
            for (int x = bx - 8; x <= ex + 8; ++x)
                mismatches += renderer._planeNR->GetPixel(x - bx, y - by) != raw->GetPixel(x, y);
        EXPECT_EQ(mismatches, 0) << tile;
        // Confirms that the margin is mirrored about the edge sample, so the comparison above was
        // not made against unset margins.
        EXPECT_EQ(raw->GetPixel(-3, by), raw->GetPixel(3, by));
    }
}

TEST(RendererThreads, IdenticalResultsWithOneThreeAndFourRenderers)
{
    for (synthetic::CameraSpec const& cam :
         {synthetic::CameraCatalogue()[0], synthetic::CameraCatalogue()[3]})
    {
        // Set by the run with one renderer, which is why 1 has to come first in the list; each
        // camera has its own reference.
        uint64_t reference = 0;
        for (int n : {1, 3, 4})
        {
            EngineSetup e;
            // The first set has 5 x 3 tiles to share out, the second a single tile, so there some
            // of the three or four renderers find no work. A new engine for each count keeps
            // earlier results from hiding a tile that was not rendered.
            ASSERT_EQ(e.Init(cam, Mosaic(1100, 700), {{1100, 700, true}, {136, 86, true}}), ErrorNone);
            for (int set = 0; set < 2; ++set)
            {
                RendererConf conf;
                conf._planeSet = set;
                ASSERT_EQ(synthetic::RenderAll(e.manager, n, conf), ErrorNone);
                for (int tile = 0; tile < e.manager.NumTiles(set); ++tile)
                    ASSERT_EQ(e.manager.TileStatus(tile, set), 10000);
            }
            // Shifting the second checksum keeps two equal sums from cancelling to 0 and makes the
            // order of the sets matter.
            const uint64_t sum =
                synthetic::FinalChecksum(e.manager, 0) ^ (synthetic::FinalChecksum(e.manager, 1) << 1);
            if (n == 1)
                reference = sum;
            EXPECT_EQ(sum, reference) << n << " renderers";
        }
    }
}

// Without the cache the sharpening reads the detail from the renderer's tile buffer instead of a whole
// plane: the final planes are the same, for both procedures, both kernel forms and a last column of tiles
// whose width is no multiple of the packed step.
TEST(RendererThreads, FinalPlanesWithAndWithoutCacheAgree)
{
    for (synthetic::CameraSpec const& cam :
         {synthetic::CameraCatalogue()[0], synthetic::CameraCatalogue()[3]})
        for (int aggressive : {0, 1})
        {
            SCOPED_TRACE(std::to_string(cam.model) + (aggressive ? " packed" : " scalar"));
            uint64_t sums[2] = {0, 0};
            for (bool cache : {true, false})
            {
                EngineSetup e;
                // The last column is 1100 - 4 * 256 = 76 samples wide and the last row 601 - 512 =
                // 89 high, so both contain cut tiles.
                ASSERT_EQ(e.Init(cam, Mosaic(1100, 601), {{1100, 601, cache}}), ErrorNone);
                RendererConf conf;
                conf._aggressive = aggressive;
                conf._sharpness = 1;
                ASSERT_EQ(synthetic::RenderAll(e.manager, 3, conf), ErrorNone);
                // The flag serves as the index: sums[1] is the run with the cache, sums[0] the one
                // without.
                sums[cache] = synthetic::FinalChecksum(e.manager, 0);
            }
            EXPECT_EQ(sums[0], sums[1]);
        }
}

// Expected views from the definitions: clip to 0..16383; gam = trunc((v / 1024)^(1/2.4) x 7782.4) up to
// 16383; view 9 = min(max(v, 0) + 8192, 16383).
int Clip(int v)
{
    return v < 0 ? 0 : v > 16383 ? 16383 : v;
}

int Gam(int v)
{
    // A negative base with a fractional exponent gives NaN, which has no defined conversion to
    // int, so zero and below are answered first.
    if (v <= 0)
        return 0;
    // Truncated, not rounded: 1024 gives 7782.4 and so 7782. The curve first reaches 16383 at
    // 6112, while 6111 still gives 16382.
    const int g = int(std::pow(v / 1024.0, 1.0 / 2.4) * 7782.4);
    return g > 16383 ? 16383 : g;
}

// Draws the view over whatever the planes hold: the chain itself does not run.
class ProbeOnlyRenderer : public Renderer
{
protected:
    // Run goes through this virtual step for the processing. Left empty, it keeps the planes as
    // the test filled them and the tile's status at 100, so the view is the only thing drawn.
    void Run1(int, RendererConf, bool const&) override {}
};

TEST(RendererProbe, ViewsOfEachPlane)
{
    // Covers a negative value, zero, the region where the curve saturates, the point where adding
    // 8192 reaches the upper limit, and a value beyond the clipping range.
    const short values[] = {-100, 0, 1, 100, 1024, 4096, 6111, 6112, 8191, 16383, 20000};
    const int n = int(std::size(values));
    EXPECT_EQ(Gam(1), 433);
    EXPECT_EQ(Gam(1024), 7782);
    EXPECT_EQ(Gam(4096), 13866);
    EXPECT_EQ(Gam(6112), 16383);
    for (bool cache : {true, false})
    {
        SCOPED_TRACE(cache ? "cache" : "no cache");
        EngineSetup e;
        ASSERT_EQ(e.Init(CameraSpec{}, Mosaic(600, 300), {{600, 300, cache}}), ErrorNone);
        ProbeOnlyRenderer renderer;
        ASSERT_EQ(renderer.Init(256), ErrorNone);
        renderer.SetManager(&e.manager);
        int bx, by, ex, ey;
        // Tile 3 is the first of the second row, covering x 0 to 255 and y 256 to 299, so it has
        // neighbours above and to the right in which stray writes can be looked for.
        e.manager.Bounds(3, &bx, &by, &ex, &ey, 0);
        // Sample k of the tile's first row of plane t holds values[k], plus t where that stays in range, so
        // that every view shows which plane it read; the rest of every plane holds 5000 + t.
        auto source = [&](int tag, int k)
        {
            const int v = k < n ? values[k] : 5000;
            // With tag 2 the value 100 becomes 102, while -100 and 20000 stay as they are and
            // reach the clipping unchanged.
            return v + (v >= 0 && v < 16000 ? tag : 0);
        };
        // The numbers -1, 0 and 10 lie outside the views 1 to 9 and must leave the final planes as
        // they were.
        for (int p = -1; p <= 10; ++p)
        {
            SCOPED_TRACE("view " + std::to_string(p));
            for (int tag = 0; tag < PlaneNumDefs; ++tag)
            {
                Plane* plane = e.manager.GetPlane(plane_tag(tag), 0);
                if (plane == nullptr)
                    continue;
                // Refilled for every view, because drawing one overwrites the final planes that
                // later views and checks start from.
                plane->Fill(short(5000 + tag));
                for (int k = 0; k < n; ++k)
                    plane->GetPixel(bx + k, by) = short(source(tag, k));
            }
            RendererConf conf;
            conf._probe = p;
            ASSERT_EQ(renderer.Run(3, conf, false), ErrorNone);
            // Without cache planes the views 5 to 9 have nothing to show and fall back to view 4,
            // the raw plane.
            const int view = (!cache && p >= 5 && p <= 9) ? 4 : p;
            // The two columns past the listed values check the filler as well.
            for (int k = 0; k < n + 2; ++k)
            {
                // Starts from the untouched final planes, which is the expectation when no view
                // applies. Views 1 to 3 read the plane whose tag equals the view number; views 6
                // to 8 step through the colour cache planes from PlaneCacheR on.
                int r = source(PlaneFinalR, k), g = source(PlaneFinalG, k), b = source(PlaneFinalB, k);
                if (view >= 1 && view <= 4)
                    r = g = b = Clip(source(view == 4 ? PlaneRaw : view, k));
                else if (view == 5)
                {
                    r = Gam(source(PlaneCacheR, k));
                    g = Gam(source(PlaneCacheG, k));
                    b = Gam(source(PlaneCacheB, k));
                }
                else if (view >= 6 && view <= 8)
                    r = g = b = Gam(source(PlaneCacheR + view - 6, k));
                else if (view == 9)
                    r = g = b = std::min(std::max(source(PlaneCacheA, k), 0) + 8192, 16383);
                // All three final planes are compared, since a single-plane view has to write the
                // same grey value into each. In view 9 an input of -100 is raised to 0 and shows
                // as 8192.
                EXPECT_EQ(e.manager.GetPlane(PlaneFinalR, 0)->GetPixel(bx + k, by), r) << k;
                EXPECT_EQ(e.manager.GetPlane(PlaneFinalG, 0)->GetPixel(bx + k, by), g) << k;
                EXPECT_EQ(e.manager.GetPlane(PlaneFinalB, 0)->GetPixel(bx + k, by), b) << k;
            }
            // Nothing outside the tile, and the status stays.
            EXPECT_EQ(e.manager.GetPlane(PlaneFinalR, 0)->GetPixel(ex + 1, by), 5000 + PlaneFinalR);
            EXPECT_EQ(e.manager.GetPlane(PlaneFinalG, 0)->GetPixel(bx, by - 1), 5000 + PlaneFinalG);
            EXPECT_EQ(e.manager.TileStatus(3, 0), 100);
        }
    }
}

} // namespace
} // namespace tavu_morvane
