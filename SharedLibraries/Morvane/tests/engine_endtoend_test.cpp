/*
 * Renders synthetic camera mosaics through Manager and Renderer and checks the final R, G and B
 * planes, first for their value range and then for equality between runs. MakeEngine builds the
 * mosaic and applies the user settings, Conf carries the render options, and RenderAll or
 * RenderBackwards then develops the tiles of one plane set. The range test reads the planes back
 * through the manager; the equality test reduces them to a checksum and compares it with that of a
 * single-renderer run. Tile states are reset before the same manager renders again.
 */
#include "Adjuster.h"
#include "EngineSetup.h"
#include "Manager.h"
#include "Renderer.h"
#include "TREParameter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// The whole tile chain on synthetic mosaics: every tile developed within 0..16383 for three- and
// four-colour sensors, several models and colour modes, noise reduction and the dynamic-range stage on and
// off, packed and scalar kernels; identical final planes whatever the number of renderers, the tile order
// and the run.

namespace tavu_morvane
{
namespace
{

using synthetic::EngineSetup;

// One combination to render. MakeEngine hands mode, nr and tre to the manager and cache to both
// plane sets, while aggressive travels in the RendererConf, so a field added here needs a route
// through one of the two.
struct Config
{
    int camera; // catalogue index
    color_mode mode;
    bool nr;
    bool tre;
    int aggressive;
    bool cache;
};

std::string Name(Config const& c)
{
    return "camera " + std::to_string(c.camera) + " mode " + std::to_string(c.mode) + (c.nr ? " NR" : "") +
           (c.tre ? " TRE" : "") + (c.aggressive ? " packed" : " scalar") + (c.cache ? " cache" : "");
}

// Manager set up as the callers do it, with the configuration's settings applied.
std::unique_ptr<EngineSetup> MakeEngine(Config const& c, int w = 600, int h = 400)
{
    auto e = std::make_unique<EngineSetup>();
    synthetic::MosaicSpec spec;
    spec.width = w;
    spec.height = h;
    // The seed depends on the camera alone, so two engines made from the same Config and size get
    // the same mosaic description; the checksum comparison rests on that.
    spec.seed = 12345u + uint32_t(c.camera);
    // Set 0 has the full size and set 1 an eighth of it, rounded down to even. Division binds
    // tighter than the mask, so 600 x 400 gives 75 & ~1 = 74 by 50.
    if (e->Init(synthetic::CameraCatalogue()[size_t(c.camera)], spec,
                {{w, h, c.cache}, {w / 8 & ~1, h / 8 & ~1, c.cache}}) != ErrorNone)
        return nullptr;
    Adjuster user = e->user;
    user.userSelectColorMode = c.mode;
    user.userEnableNR = c.nr ? 1 : 0;
    user.userNRAmount = 30;
    user.userNRChroma = 20;
    user.userNREdge = -10;
    user.userTREMode = c.tre ? 1 : 0;
    // The edited copy goes back into e->user only after Refer has accepted it; a refusal returns
    // null, which the callers assert on.
    if (!e->manager.Refer(user))
        return nullptr;
    e->manager.Apply();
    e->manager.ApplyTRE(TREParameter());
    e->user = user;
    return e;
}

RendererConf Conf(Config const& c, int planeSet = 0)
{
    RendererConf conf;
    conf._planeSet = planeSet;
    conf._sharpness = 1;
    conf._aggressive = c.aggressive;
    return conf;
}

// Every tile of the set at 10000 and every developed sample within 0..16383.
void ExpectDeveloped(Manager const& m, int set, std::string const& what)
{
    // A failed ASSERT leaves only this helper, so the caller still goes on to its next set or
    // configuration.
    for (int tile = 0; tile < m.NumTiles(set); ++tile)
        ASSERT_EQ(m.TileStatus(tile, set), 10000) << what << " tile " << tile;
    for (plane_tag tag : {PlaneFinalR, PlaneFinalG, PlaneFinalB})
    {
        Plane const* p = m.GetPlane(tag, set);
        ASSERT_NE(p, nullptr);
        // Samples out of range are counted and checked once per plane, which gives one message for
        // a bad plane instead of one per pixel.
        int outside = 0;
        for (int y = 0; y < p->Height(); ++y)
            for (int x = 0; x < p->Width(); ++x)
                outside += p->GetPixel(x, y) < 0 || p->GetPixel(x, y) > 16383;
        EXPECT_EQ(outside, 0) << what << " plane " << tag;
    }
}

TEST(EngineEndToEnd, EveryTileDevelopsWithinRange)
{
    const Config configs[] = {
        {0, ColorModeStandard, true, true, 1, true},    {0, ColorModeVivid, false, false, 0, false},
        {0, ColorModeAsShot, true, false, 0, true},     {1, ColorModeVivid, true, false, 1, false},
        {2, ColorModeMonochrome, true, false, 1, true}, {2, ColorModeNeutral, false, false, 0, true},
        {3, ColorModeSepia, true, false, 1, false},     {3, ColorModeStandard, true, false, 0, true},
        {4, ColorModeLandscape, true, true, 0, true},   {4, ColorModePortrait, false, true, 1, false},
    };
    for (Config const& c : configs)
    {
        std::unique_ptr<EngineSetup> e = MakeEngine(c);
        ASSERT_NE(e, nullptr) << Name(c);
        for (int set = 0; set < 2; ++set)
        {
            ASSERT_EQ(synthetic::RenderAll(e->manager, 4, Conf(c, set)), ErrorNone) << Name(c);
            ExpectDeveloped(e->manager, set, Name(c) + " set " + std::to_string(set));
        }
    }
}

// One renderer over the tiles in descending order.
void RenderBackwards(Manager& m, RendererConf const& conf)
{
    // ASSERT_EQ returns from the enclosing function without a value, which is why this helper
    // returns void.
    Renderer r;
    ASSERT_EQ(r.Init(256), ErrorNone);
    r.SetManager(&m);
    const bool cancel = false;
    for (int tile = m.NumTiles(conf._planeSet) - 1; tile >= 0; --tile)
        ASSERT_EQ(r.Run(tile, conf, cancel), ErrorNone);
}

TEST(EngineEndToEnd, SameChecksumForAnyRendererCountTileOrderAndRun)
{
    // hardware_concurrency may return 0 when the count is unknown; max turns that into one
    // renderer.
    const int hardware = int(std::max(1u, std::thread::hardware_concurrency()));
    const Config configs[] = {
        {0, ColorModeStandard, true, true, 1, true},
        {3, ColorModeStandard, true, false, 0, false},
        {4, ColorModeLandscape, false, true, 1, false},
    };
    for (Config const& c : configs)
    {
        std::unique_ptr<EngineSetup> first = MakeEngine(c, 1100, 700);
        ASSERT_NE(first, nullptr);
        ASSERT_EQ(synthetic::RenderAll(first->manager, 1, Conf(c)), ErrorNone);
        const uint64_t reference = synthetic::FinalChecksum(first->manager, 0);

        // A second manager of the same image, re-rendered after each ResetStatus.
        std::unique_ptr<EngineSetup> e = MakeEngine(c, 1100, 700);
        ASSERT_NE(e, nullptr);
        // The second 4 repeats an earlier count on the same manager, so a difference between runs
        // shows up as well as one between counts.
        for (int n : {1, 2, 4, hardware, 4})
        {
            e->manager.ResetStatus();
            ASSERT_EQ(synthetic::RenderAll(e->manager, n, Conf(c)), ErrorNone);
            EXPECT_EQ(synthetic::FinalChecksum(e->manager, 0), reference)
                << Name(c) << ", " << n << " renderers";
        }
        e->manager.ResetStatus();
        RenderBackwards(e->manager, Conf(c));
        EXPECT_EQ(synthetic::FinalChecksum(e->manager, 0), reference) << Name(c) << ", tiles backwards";
    }
}

} // namespace
} // namespace tavu_morvane
