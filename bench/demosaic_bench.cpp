// The demosaic stage alone on one thread: every tile of a 2048 x 1536 synthetic mosaic (48 tiles of 256 x
// 256) through DemoRdr::Demosaic into the plane set's cache planes, scalar against packed kernels
// (RendererConf::_aggressive). The tiles' input planes are copied from the raw plane before timing, as the
// renderer would with noise reduction off. Counters: ns_per_px (per image pixel, CPU time of the one
// thread, so that a loaded machine shows less in it) and MP_per_s.
// Cases: the three-colour procedure with the camera's chroma smoothing (one pass), the same with eight
// passes (the high byte of demoChromaInterpolationGain is a per-camera multiplier of the cost), the
// four-colour procedure, and the sharpening of the luminance plane that follows the colour stage.

#include "BossAdj.h"
#include "DemoRdr.h"
#include "EngineSetup.h"
#include "Manager.h"
#include "Parameter.h"
#include "Plane.h"
#include "SyntheticCamera.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace mv = tavu_morvane;
namespace syn = tavu_morvane::synthetic;

namespace
{

constexpr int kWidth = 2048;
constexpr int kHeight = 1536;
constexpr double kPixels = double(kWidth) * kHeight;

enum Case
{
    ThreeColour,
    ThreeColourEightPasses,
    FourColour,
};

struct Bench
{
    syn::EngineSetup e;
    mv::DemoRdr demo;
    std::vector<std::unique_ptr<mv::Plane>> inputs; // one per tile, tile coordinates, margin 8
    bool ready = false;

    explicit Bench(Case c)
    {
        syn::MosaicSpec spec;
        spec.width = kWidth;
        spec.height = kHeight;
        const syn::CameraSpec cam = syn::CameraCatalogue()[c == FourColour ? 3 : 0];
        if (e.Init(cam, spec, {{kWidth, kHeight, true}}) != mv::ErrorNone ||
            demo.Init(nullptr, 256) != mv::ErrorNone)
            return;
        demo.SetManager(&e.manager);
        if (c == ThreeColourEightPasses)
        {
            e.manager._bossAdj->sourceAdj->demoChromaInterpolationGain[0] = 0x0800;
            e.manager._bossAdj->sourceAdj->demoChromaInterpolationGain[1] = 0x0800;
        }
        mv::Plane const* raw = e.manager.GetPlane(mv::PlaneRaw, 0);
        for (int tile = 0; tile < e.manager.NumTiles(0); ++tile)
        {
            int bx, by, ex, ey;
            e.manager.Bounds(tile, &bx, &by, &ex, &ey, 0);
            auto in = std::make_unique<mv::Plane>();
            if (in->Init(256, 256, 8) != mv::ErrorNone)
                return;
            in->Clear();
            for (int y = by - 8; y <= ey + 8; ++y)
                std::memcpy(in->GetAddress(-8, y - by), raw->GetAddress(bx - 8, y),
                            sizeof(short) * size_t(ex - bx + 17));
            inputs.push_back(std::move(in));
        }
        ready = true;
    }

    void DevelopAll(mv::RendererConf const& conf)
    {
        const bool cancel = false;
        for (int tile = 0; tile < int(inputs.size()); ++tile)
        {
            int bx, by, ex, ey;
            e.manager.Bounds(tile, &bx, &by, &ex, &ey, 0);
            demo.Demosaic(conf, cancel, bx, by, ex, ey, inputs[size_t(tile)].get(),
                          e.manager.GetPlane(mv::PlaneCacheR, 0), e.manager.GetPlane(mv::PlaneCacheG, 0),
                          e.manager.GetPlane(mv::PlaneCacheB, 0), e.manager.GetPlane(mv::PlaneCacheA, 0));
        }
    }

    void SharpenAll(mv::RendererConf const& conf)
    {
        const bool cancel = false;
        for (int tile = 0; tile < int(inputs.size()); ++tile)
        {
            int bx, by, ex, ey;
            e.manager.Bounds(tile, &bx, &by, &ex, &ey, 0);
            demo.Sharpness(conf, cancel, bx, by, ex, ey, e.manager.GetPlane(mv::PlaneCacheA, 0),
                           e.manager.GetPlane(mv::PlaneFinalG, 0));
        }
    }
};

void SetCounters(benchmark::State& state)
{
    // an inverted rate of pixels / 1e9: the library prints it with a seconds unit, the value is ns/px
    state.counters["ns_per_px"] = benchmark::Counter(
        kPixels / 1e9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["MP_per_s"] =
        benchmark::Counter(kPixels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Demosaic(benchmark::State& state)
{
    Bench b(Case(state.range(0)));
    if (!b.ready)
    {
        state.SkipWithError("set-up failed");
        return;
    }
    mv::RendererConf conf;
    conf._aggressive = int(state.range(1));
    b.DevelopAll(conf); // warm-up: page faults of the output planes
    for (auto _ : state)
    {
        b.DevelopAll(conf);
        benchmark::ClobberMemory();
    }
    SetCounters(state);
}

void BM_Sharpness(benchmark::State& state)
{
    Bench b(ThreeColour);
    if (!b.ready)
    {
        state.SkipWithError("set-up failed");
        return;
    }
    mv::RendererConf conf;
    conf._aggressive = int(state.range(0));
    b.DevelopAll(conf);
    mv::Plane* y = b.e.manager.GetPlane(mv::PlaneFinalG, 0);
    y->Fill(8000);
    for (auto _ : state)
    {
        b.SharpenAll(conf); // the result stays in range: the cost does not depend on the values
        benchmark::ClobberMemory();
    }
    SetCounters(state);
}

} // namespace

BENCHMARK(BM_Demosaic)
    ->ArgNames({"case", "packed"})
    ->ArgsProduct({{ThreeColour, ThreeColourEightPasses, FourColour}, {0, 1}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sharpness)->ArgNames({"packed"})->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
