// The colour stage on one 256 x 256 tile, scalar against packed in the same run: Run (gains and matrix,
// main gamma, split, suppression, Y gamma, main 3-D table, effect) followed by the conversion to RGB, with
// the hue-turn block off and on, and the three kernels that have packed forms on their own. Tables come
// from a manager set up with the engine tests' synthetic camera. Each case reports ns per tile pixel.

#include "BossAdj.h"
#include "ConsumAdj.h"
#include "ConsumRdr.h"
#include "EngineSetup.h"
#include "Manager.h"
#include "Plane.h"
#include "SyntheticCamera.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>

using namespace tavu_morvane;

namespace
{

constexpr int kTile = 256;
constexpr double kPixels = double(kTile) * kTile;

// A manager whose colour adjuster has been applied with the hue-turn block off or on, and a busy tile of
// linear camera RGB: smooth gradients, saturated patches and noise.
struct Stage
{
    synthetic::EngineSetup setup;
    Plane in[3];
    Plane out[3];
    ConsumRdr rdr;

    explicit Stage(int hueTurnBlock)
    {
        synthetic::MosaicSpec mosaic;
        mosaic.width = kTile;
        mosaic.height = kTile;
        setup.Init(synthetic::CameraSpec{}, mosaic, {{kTile, kTile, true}});
        Adjuster ua = setup.user;
        ua.userFlagHueTurnBlock = hueTurnBlock;
        ua.userSaturation = 20;
        ua.userHue = 2;
        setup.manager.Refer(ua);
        setup.manager.Apply();
        rdr.consumAdj = setup.manager._bossAdj->consumAdj;
        std::mt19937 rng(17);
        std::normal_distribution<double> noise(0.0, 60.0);
        for (int c = 0; c < 3; ++c)
        {
            in[c].Init(kTile, kTile, 8);
            out[c].Init(kTile, kTile, 8);
            for (int y = 0; y < kTile; ++y)
                for (int x = 0; x < kTile; ++x)
                {
                    double v = 200.0 + 30.0 * x + 10.0 * y * (c + 1) +
                               2000.0 * std::sin(0.05 * (x + 7 * c) * (y % 37));
                    if ((x / 32 + y / 32) % 3 == c)
                        v *= 1.8;
                    v += noise(rng);
                    in[c].GetPixel(x, y) = short(std::clamp(v, 0.0, 16383.0));
                }
        }
    }
};

Stage& SharedStage(int hueTurnBlock)
{
    static std::unique_ptr<Stage> stages[2];
    if (!stages[hueTurnBlock])
        stages[hueTurnBlock] = std::make_unique<Stage>(hueTurnBlock);
    return *stages[hueTurnBlock];
}

void Report(benchmark::State& state)
{
    // an inverted rate of pixels / 1e9: the library prints it with a seconds unit, the value is ns/px
    state.counters["ns_per_px"] = benchmark::Counter(
        kPixels / 1e9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void ColourStage(benchmark::State& state)
{
    Stage& s = SharedStage(int(state.range(0)));
    RendererConf conf;
    conf._aggressive = int(state.range(1));
    const bool cancel = false;
    for (auto _ : state)
    {
        s.rdr.Run(conf, cancel, 0, 0, kTile - 1, kTile - 1, &s.in[0], &s.in[1], &s.in[2], &s.out[0],
                  &s.out[1], &s.out[2]);
        s.rdr.YRyBy2RGB(conf, cancel, 0, 0, kTile - 1, kTile - 1, &s.out[0], &s.out[1], &s.out[2]);
        benchmark::ClobberMemory();
    }
    Report(state);
}
BENCHMARK(ColourStage)->ArgNames({"block", "packed"})->ArgsProduct({{0, 1}, {0, 1}});

void LmAeWb(benchmark::State& state)
{
    Stage& s = SharedStage(0);
    RendererConf conf;
    conf._aggressive = int(state.range(0));
    const bool cancel = false;
    for (auto _ : state)
    {
        s.rdr.LmAeWb(conf, cancel, 0, 0, kTile - 1, kTile - 1, &s.in[0], &s.in[1], &s.in[2], &s.out[0],
                     &s.out[1], &s.out[2], 7928, -3840, 8184, -4096);
        benchmark::ClobberMemory();
    }
    Report(state);
}
BENCHMARK(LmAeWb)->ArgName("packed")->Arg(0)->Arg(1);

void CreateYRyBy(benchmark::State& state)
{
    Stage& s = SharedStage(0);
    RendererConf conf;
    conf._aggressive = int(state.range(0));
    const bool cancel = false;
    for (auto _ : state)
    {
        // Rewrites its input in place; the cost does not depend on the values.
        s.rdr.CreateYRyBy(conf, cancel, 0, 0, kTile - 1, kTile - 1, &s.out[0], &s.out[1], &s.out[2]);
        benchmark::ClobberMemory();
    }
    Report(state);
}
BENCHMARK(CreateYRyBy)->ArgName("packed")->Arg(0)->Arg(1);

void YRyBy2RGB(benchmark::State& state)
{
    Stage& s = SharedStage(0);
    RendererConf conf;
    conf._aggressive = int(state.range(0));
    const bool cancel = false;
    for (auto _ : state)
    {
        s.rdr.YRyBy2RGB(conf, cancel, 0, 0, kTile - 1, kTile - 1, &s.out[0], &s.out[1], &s.out[2]);
        benchmark::ClobberMemory();
    }
    Report(state);
}
BENCHMARK(YRyBy2RGB)->ArgName("packed")->Arg(0)->Arg(1);

} // namespace
