// The Umbel dynamic-range module on a 6000 x 4000 raw mosaic (margin 22, as the manager keeps it), on one
// thread. Detection: the serial set-up step of a TRE development (reduced luminance images on both grids,
// measuring image, scene estimation, gamma conversion and edge-preserving low-pass); aim at 100 ms within
// the 0.3 s set-up budget. Its two main parts are also timed alone. Tile: the per-tile stage (luminance,
// upscaled low-pass, gain) on one 256 x 256 tile, in ns per pixel.

#include "LpFilter.h"
#include "MakeLut.h"
#include "NonLinearities.h"
#include "Parameter.h"
#include "Plane.h"
#include "Scaling.h"
#include "UmbelAdj.h"
#include "UmbelParam.h"
#include "UmbelRdr.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

namespace
{

namespace tm = tavu_morvane;

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

// Smooth gradients, hard-edged blocks, a bright area and xorshift noise, black level 128.
tm::Plane const& Mosaic()
{
    static tm::Plane* plane = []
    {
        tm::Plane* p = new tm::Plane("raw");
        if (p->Init(kWidth, kHeight, 22) != tm::ErrorNone)
            return p;
        uint32_t s = 2463534242u;
        for (int y = 0; y < kHeight; ++y)
        {
            short* row = p->GetAddress(0, y);
            for (int x = 0; x < kWidth; ++x)
            {
                s ^= s << 13;
                s ^= s >> 17;
                s ^= s << 5;
                int v = 128 + 200 + (1800 * x) / kWidth + (1200 * y) / kHeight;
                if (((x / 700) + (y / 500)) % 3 == 1)
                    v = 128 + 2600 - (x / 700) * 200;
                if (x > 5000 && y < 800)
                    v = 4095 + 128;
                v += int(s % 33) - 16;
                v = (x & 1) == ((y & 1) ^ 1) ? v : (v * 3) / 4; // greens brighter than red and blue
                row[x] = short(v < 0 ? 0 : (v > 4223 ? 4223 : v));
            }
        }
        return p;
    }();
    return *plane;
}

// An adjuster set up for the mosaic's camera as its Apply prepares the record before the detection.
struct Module
{
    tm::UmbelAdj adj;
    tm::Parameter camera{"bench"};

    Module()
    {
        camera.wdrEffectivePixelsArea[2] = kWidth - 1;
        camera.wdrEffectivePixelsArea[3] = kHeight - 1;
        adj.Init(nullptr, &camera);
        tm::tag_UmbelParam& p = *adj.param;
        p.raw_data.WhiteLevel_in = 4095;
        p.raw_data.WhiteLevel_out = 2048;
        const unsigned layout[4] = {1, 0, 2, 1};
        for (int i = 0; i < 4; ++i)
        {
            p.raw_data.VaridArea[i] = camera.wdrEffectivePixelsArea[i];
            p.raw_data.BayerPattern[i] = layout[i];
            p.raw_data.ClampLevel[i] = 128;
            p.raw_data.LevelBalance[i] = static_cast<unsigned short>(layout[i] == 0   ? 486
                                                                     : layout[i] == 2 ? 384
                                                                                      : 256);
        }
        p.raw_data.daeGain = 512;
        p.config.backward_compatible_mode = false;
    }

    int Detect()
    {
        adj.param->readyDetectData = false;
        return tm::UmbelAdj::PreProcess(*adj.param, &Mosaic());
    }
};

void BM_Detection(benchmark::State& state)
{
    Module m;
    for (auto _ : state)
        benchmark::DoNotOptimize(m.Detect());
    state.counters["cell"] = m.adj.param->config.scaler_conf.scale;
}
BENCHMARK(BM_Detection)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ReducedImages(benchmark::State& state)
{
    Module m;
    m.Detect();
    for (auto _ : state)
        benchmark::DoNotOptimize(tm::Scaling::make_small_Y_image_raw(*m.adj.param, &Mosaic()));
    state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}
BENCHMARK(BM_ReducedImages)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_EdgePreservingLowPass(benchmark::State& state)
{
    Module m;
    m.Detect();
    for (auto _ : state)
        benchmark::DoNotOptimize(tm::LpFilter::epfilter_raw(*m.adj.param));
}
BENCHMARK(BM_EdgePreservingLowPass)->Unit(benchmark::kMillisecond)->MinTime(2.0);

class TileStage : public tm::UmbelRdr
{
public:
    using tm::UmbelRdr::compress_tonecurve;
};

// One tile in the middle of the image: luminance, upscaled low-pass and gain, the tables built as the
// adjuster's ApplyUI does.
void BM_Tile(benchmark::State& state)
{
    Module m;
    m.Detect();
    m.adj.param->info->sht_inv_white_lut = 32;
    if (m.adj.MakeCurves() != 0)
    {
        state.SkipWithError("tables not built");
        return;
    }
    tm::Plane r, g, b, y, lp, out[3];
    for (tm::Plane* p : {&r, &g, &b, &y, &lp, &out[0], &out[1], &out[2]})
        p->Init(256, 256, 8);
    for (int j = -8; j < 264; ++j)
        for (int i = -8; i < 264; ++i)
        {
            const short v = Mosaic().GetPixel(2816 + i, 1792 + j);
            r.GetPixel(i, j) = v;
            g.GetPixel(i, j) = short(v + 100);
            b.GetPixel(i, j) = short(v - 50);
        }
    int va[4] = {0, 0, kWidth - 1, kHeight - 1};
    std::unique_ptr<int[]> work(new int[2048]);
    TileStage stage;
    const int bx = 2816, by = 1792, ex = bx + 255, ey = by + 255;
    for (int j = 0; j < 256; ++j)
        for (int i = 0; i < 256; ++i)
            for (tm::Plane& o : out)
                o.GetPixel(i, j) = r.GetPixel(i, j);
    for (auto _ : state)
    {
        tm::Scaling::make_full_Y_image(*m.adj.param, bx, by, ex, ey, &r, &g, &b, &y);
        tm::Scaling::upscale(*m.adj.param, bx, by, ex, ey, va, m.adj.param->config.scaler_conf.scale, &y, &lp,
                             work.get());
        // The output planes are tile-sized here: the gain is applied at 0..255 (values drift from run to
        // run, the work per pixel does not).
        stage.compress_tonecurve(*m.adj.param, 0, 0, 255, 255, &y, &lp, &out[0], &out[1], &out[2]);
        benchmark::ClobberMemory();
    }
    state.counters["ns/px"] = benchmark::Counter(double(state.iterations()) * 65536.0 / 1e9,
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Tile)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

} // namespace
