// Full development of a 6000 x 4000 synthetic raw image (384 tiles of 256 x 256), with whatever stages the
// engine has. Set-up (manager, plane sets, settings) is timed apart from tile rendering; rendering runs 1, 2,
// 4 and 8 renderers, each on its own std::thread, over an atomic tile counter, after one warm-up pass.
// Counters: MP/s (megapixels over wall time), CPU/wall, ns/px per core, B/px (resident growth from before
// the manager to after the warm-up, over the full-size pixels), and the low 32 bits of a checksum of the
// final planes, which must be the same for every renderer count and run of a configuration.
// Goals: configuration A >= 15 MP/s on one core and >= 100 MP/s on 8; B >= 50 MP/s on 8; the level-200
// colour-only re-render >= 150 MP/s on 8; set-up of three sets <= 0.3 s; <= 15 B/px (browser layout) and
// <= 21 B/px (raw-file layout). Compare renderer counts pinned with taskset.

#include "EngineSetup.h"
#include "Manager.h"
#include "NoiseReductionRdr.h"
#include "Plane.h"
#include "Renderer.h"
#include "SyntheticCamera.h"
#include "TREParameter.h"

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

namespace tm = tavu_morvane;
namespace syn = tavu_morvane::synthetic;

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
constexpr double kPixels = double(kWidth) * kHeight;

std::string LoadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

std::string CpuModel()
{
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("model name", 0) == 0)
            return line.substr(line.find(':') + 2);
    return "unknown";
}

long ResidentBytes()
{
    long pages = 0;
    long resident = 0;
    std::ifstream in("/proc/self/statm");
    in >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

double CpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

const bool kContext = []
{
    benchmark::AddCustomContext("cpu_model", CpuModel());
    benchmark::AddCustomContext("nproc", std::to_string(std::thread::hardware_concurrency()));
    benchmark::AddCustomContext("load_before", LoadAverage());
    return true;
}();

// Sensor layouts: three colours {1, 0, 2, 1} on a model with the dynamic-range module, four colours
// {11, 0, 2, 1}.
syn::CameraSpec Camera(int layout)
{
    std::vector<syn::CameraSpec> cams = syn::CameraCatalogue();
    return layout == 0 ? cams[0] : cams[3];
}

// The mosaic of each layout, made once: 2 bytes per pixel.
tm::Plane const& Mosaic(int layout)
{
    static std::unique_ptr<tm::Plane> mosaics[2];
    if (!mosaics[layout])
    {
        syn::MosaicSpec spec;
        spec.width = kWidth;
        spec.height = kHeight;
        spec.layout = Camera(layout).layout;
        spec.black = Camera(layout).black;
        spec.seed = 2463534242u + uint32_t(layout);
        mosaics[layout] = std::make_unique<tm::Plane>("mosaic");
        if (syn::MakeMosaic(spec, *mosaics[layout]) != tm::ErrorNone)
            mosaics[layout].reset();
    }
    static tm::Plane empty;
    return mosaics[layout] ? *mosaics[layout] : empty;
}

enum Config
{
    ConfigA,        // browser preview: set 0 without cache, NR and TRE off, packed, sharpening on
    ConfigAScalar,  // the same with the scalar kernels
    ConfigB,        // raw-file layout (three sets with cache), NR and TRE on, packed
    ConfigLevel200, // raw-file layout, one colour setting changed: colour stage from the cache only
    ConfigANR,      // A with noise reduction: its cost per pixel against A
    ConfigATRE      // A with the dynamic-range stage
};

char const* const kConfigNames[] = {"A", "A_scalar", "B", "level200", "A_NR", "A_TRE"};

struct Engine
{
    syn::CameraRecords records;
    tm::Adjuster user;
    tm::Manager manager;
    long residentBefore = 0;
};

tm::RendererConf Conf(Config config)
{
    tm::RendererConf conf;
    conf._planeSet = 0;
    conf._sharpness = 1;
    conf._aggressive = config == ConfigAScalar ? 0 : 1;
    return conf;
}

// Seconds of the set-up phases: Init, plane sets with ResetStatus, Refer with Apply, ApplyTRE.
struct SetupTimes
{
    double init = 0, sets = 0, referApply = 0, applyTRE = 0;
};

double Since(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Builds the manager of a configuration the way its caller does. Returns null on failure.
std::unique_ptr<Engine> MakeEngine(Config config, int layout, bool threeSets, SetupTimes* times = nullptr)
{
    tm::Plane const& mosaic = Mosaic(layout);
    if (!mosaic.IsValid())
        return nullptr;
    auto e = std::make_unique<Engine>();
    // Freed blocks of earlier cases would otherwise still be resident and serve this one, and the
    // growth would depend on what ran before.
    malloc_trim(0);
    e->residentBefore = ResidentBytes();
    syn::CameraSpec cam = Camera(layout);
    e->records = syn::MakeCameraRecords(cam, kWidth, kHeight);
    e->user = syn::UserSettings(cam);
    const bool rawFileLayout = config == ConfigB || config == ConfigLevel200;
    e->user.userEnableNR = config == ConfigB || config == ConfigANR ? 1 : 0;
    e->user.userTREMode = config == ConfigB || config == ConfigATRE ? 1 : 0;
    tm::Manager& m = e->manager;
    SetupTimes local;
    SetupTimes& t = times != nullptr ? *times : local;
    auto t0 = std::chrono::steady_clock::now();
    if (m.Init(const_cast<tm::Plane*>(&mosaic), int(e->records.list.size()), e->records.list.data(),
               &e->user) != tm::ErrorNone)
        return nullptr;
    t.init = Since(t0);
    t0 = std::chrono::steady_clock::now();
    const int sets = threeSets ? 3 : 1;
    for (int s = 0; s < sets; ++s)
    {
        const int div = s == 0 ? 1 : s == 1 ? 8 : 16;
        if (m.AddNewPlaneSet(kWidth / div / 2 * 2, kHeight / div / 2 * 2, 256, rawFileLayout, s) !=
            tm::ErrorNone)
            return nullptr;
    }
    m.ResetStatus();
    t.sets = Since(t0);
    // The settings once more as a caller changing them would: Refer and Apply, then the dynamic-range
    // detection of ApplyTRE.
    tm::Adjuster changed = e->user;
    changed.userSaturation += 1;
    t0 = std::chrono::steady_clock::now();
    m.Refer(changed);
    m.Apply();
    t.referApply = Since(t0);
    t0 = std::chrono::steady_clock::now();
    m.ApplyTRE(tm::TREParameter());
    t.applyTRE = Since(t0);
    return e;
}

// Set-up on one thread: Init, one or three plane sets, ResetStatus, Refer, Apply, ApplyTRE; with the
// dynamic-range stage on or off. Each phase is reported apart (milliseconds per set-up).
void Setup(benchmark::State& state)
{
    const int layout = int(state.range(0));
    const bool threeSets = state.range(1) == 3;
    const bool tre = state.range(2) != 0;
    if (!Mosaic(layout).IsValid())
    {
        state.SkipWithError("no memory for the mosaic");
        return;
    }
    double bytesPerPixel = 0.0;
    SetupTimes sum;
    for (auto _ : state)
    {
        SetupTimes t;
        std::unique_ptr<Engine> e = MakeEngine(tre ? ConfigB : ConfigA, layout, threeSets, &t);
        state.PauseTiming();
        if (!e)
        {
            state.SkipWithError("set-up failed");
            break;
        }
        sum.init += t.init;
        sum.sets += t.sets;
        sum.referApply += t.referApply;
        sum.applyTRE += t.applyTRE;
        bytesPerPixel = double(ResidentBytes() - e->residentBefore) / kPixels;
        e.reset();
        state.ResumeTiming();
    }
    const double n = std::max<double>(1.0, double(state.iterations()));
    state.counters["B/px_setup"] = bytesPerPixel;
    state.counters["init_ms"] = sum.init * 1e3 / n;
    state.counters["sets_ms"] = sum.sets * 1e3 / n;
    state.counters["refer_apply_ms"] = sum.referApply * 1e3 / n;
    state.counters["applyTRE_ms"] = sum.applyTRE * 1e3 / n;
}

// Renders all tiles of set 0 with n renderers on their own threads.
void RenderTiles(std::vector<std::unique_ptr<tm::Renderer>>& renderers, tm::Manager& manager,
                 tm::RendererConf const& conf)
{
    const int tiles = manager.NumTiles(conf._planeSet);
    std::atomic<int> next{0};
    std::vector<std::thread> threads;
    for (size_t i = 0; i < renderers.size(); ++i)
        threads.emplace_back(
            [&, i]
            {
                const bool cancel = false;
                for (int tile = next++; tile < tiles; tile = next++)
                    renderers[i]->Run(tile, conf, cancel);
            });
    for (std::thread& t : threads)
        t.join();
}

void Render(benchmark::State& state)
{
    const Config config = Config(state.range(0));
    const int layout = int(state.range(1));
    const int n = int(state.range(2));
    const bool rawFileLayout = config == ConfigB || config == ConfigLevel200;
    std::unique_ptr<Engine> e = MakeEngine(config, layout, rawFileLayout);
    if (!e)
    {
        state.SkipWithError("set-up failed");
        return;
    }
    tm::Manager& m = e->manager;
    std::vector<std::unique_ptr<tm::Renderer>> renderers;
    for (int i = 0; i < n; ++i)
    {
        renderers.push_back(std::make_unique<tm::Renderer>());
        if (renderers.back()->Init(256) != tm::ErrorNone)
        {
            state.SkipWithError("renderer set-up failed");
            return;
        }
        renderers.back()->SetManager(&m);
    }
    const tm::RendererConf conf = Conf(config);
    RenderTiles(renderers, m, conf); // warm-up: faults in the final and cache planes
    const double bytesPerPixel = double(ResidentBytes() - e->residentBefore) / kPixels;

    static std::map<std::string, uint64_t> firstChecksum;
    const std::string key = std::string(kConfigNames[config]) + "/" + std::to_string(layout);
    double cpu = 0.0;
    double wall = 0.0;
    double referApply = 0.0;
    int contrast = 0;
    uint64_t sum = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        if (config == ConfigLevel200)
        {
            // One colour setting changes: every tile falls to 200.
            tm::Adjuster next = e->user;
            next.userContrast = (contrast ^= 1) ? 10 : 0;
            const auto t0 = std::chrono::steady_clock::now();
            m.Refer(next);
            m.Apply();
            referApply += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        }
        else
            m.ResetStatus();
        const double cpu0 = CpuSeconds();
        const auto wall0 = std::chrono::steady_clock::now();
        state.ResumeTiming();
        RenderTiles(renderers, m, conf);
        state.PauseTiming();
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        cpu += CpuSeconds() - cpu0;
        sum = syn::FinalChecksum(m, 0);
        // The level-200 runs alternate between two contrast settings, each with its own result.
        auto [it, inserted] = firstChecksum.emplace(key + "/" + std::to_string(contrast), sum);
        if (!inserted && it->second != sum)
        {
            state.SkipWithError("checksum differs from the first run of this configuration");
            break;
        }
        state.ResumeTiming();
    }
    state.counters["MP/s"] =
        benchmark::Counter(kPixels * 1e-6 * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["CPU/wall"] = wall > 0.0 ? cpu / wall : 0.0;
    state.counters["ns/px/core"] =
        state.iterations() > 0 ? wall * 1e9 * n / (kPixels * double(state.iterations())) : 0.0;
    state.counters["B/px"] = bytesPerPixel;
    state.counters["checksum32"] = double(sum & 0xFFFFFFFFu);
    if (config == ConfigLevel200 && state.iterations() > 0)
        state.counters["refer_apply_ms"] = referApply * 1e3 / double(state.iterations());
}

// The noise-reduction stage alone on one thread, every tile of set 0: band split with its filter and the
// chroma kernel (the budget for configuration B is about 65 ns/px).
void NoiseReduction(benchmark::State& state)
{
    const int layout = int(state.range(0));
    std::unique_ptr<Engine> e = MakeEngine(ConfigANR, layout, false);
    tm::NoiseReductionRdr nr;
    tm::Plane target;
    if (!e || nr.Init(nullptr, 256) != tm::ErrorNone || target.Init(256, 256, 8) != tm::ErrorNone)
    {
        state.SkipWithError("set-up failed");
        return;
    }
    nr.SetManager(&e->manager);
    tm::Manager& m = e->manager;
    tm::Plane* raw = m.GetPlane(tm::PlaneRaw, 0);
    const tm::RendererConf conf;
    const bool cancel = false;
    double seconds = 0.0;
    for (auto _ : state)
    {
        const auto t0 = std::chrono::steady_clock::now();
        for (int tile = 0; tile < m.NumTiles(0); ++tile)
        {
            int bx, by, ex, ey;
            m.Bounds(tile, &bx, &by, &ex, &ey, 0);
            nr.Run(conf, cancel, bx, by, ex, ey, raw, &target);
        }
        seconds += Since(t0);
    }
    state.counters["ns/px"] =
        state.iterations() > 0 ? seconds * 1e9 / (kPixels * double(state.iterations())) : 0.0;
}

void LoadAfter(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(state.iterations());
    state.SetLabel("load average " + LoadAverage());
}

void RenderArgs(benchmark::internal::Benchmark* b)
{
    for (int config : {ConfigA, ConfigAScalar, ConfigB, ConfigLevel200, ConfigANR, ConfigATRE})
        for (int layout : {0, 1})
            for (int n : {1, 2, 4, 8})
            {
                // The scalar preview and the four-colour layout are reported at one and eight renderers,
                // the stage costs (A with NR, A with TRE) at one.
                if ((config == ConfigAScalar || layout == 1) && n != 1 && n != 8)
                    continue;
                if ((config == ConfigANR || config == ConfigATRE) && n != 1)
                    continue;
                b->Args({config, layout, n});
            }
    b->ArgNames({"config", "layout", "renderers"});
}

BENCHMARK(Setup)
    ->Args({0, 1, 0})
    ->Args({0, 3, 0})
    ->Args({0, 3, 1})
    ->Args({1, 3, 1})
    ->ArgNames({"layout", "sets", "tre"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(5)
    ->ComputeStatistics("min",
                        [](std::vector<double> const& v) { return *std::min_element(v.begin(), v.end()); })
    ->ReportAggregatesOnly(true);
BENCHMARK(Render)
    ->Apply(RenderArgs)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2)
    ->Repetitions(5)
    ->ComputeStatistics("min",
                        [](std::vector<double> const& v) { return *std::min_element(v.begin(), v.end()); })
    ->ReportAggregatesOnly(true);
BENCHMARK(NoiseReduction)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("layout")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2)
    ->Repetitions(5)
    ->ComputeStatistics("min",
                        [](std::vector<double> const& v) { return *std::min_element(v.begin(), v.end()); })
    ->ReportAggregatesOnly(true);
BENCHMARK(LoadAfter)->Iterations(1);

} // namespace
