// The raw-stage plane kernels on one 256 x 256 tile with its margin of 8 (the 272 x 272 extended tile
// they process), scalar against packed in the same run. Each case reports ns per extended-tile pixel;
// "scalar" and "packed" differ only in RendererConf::_aggressive. The in-place kernels (Gamma,
// LevelBalance, SuppressEdge) run again on their own output; their cost does not depend on the values.

#include "ApCom.h"
#include "DemoKernels.h"
#include "DemoOpt.h"
#include "Filter.h"
#include "Plane.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <random>

using namespace tavu_morvane;

namespace
{

constexpr int kTile = 256;
// The margin of 8 lies on both sides, hence the 16: 272 x 272 is 73,984 pixels.
constexpr double kPixels = double(kTile + 16) * (kTile + 16);

// Work planes of the demosaic stage, filled with 14-bit samples (margins and slack included), and an
// image-size plane pair for the kernels that write the plane set.
struct Tile
{
    Plane p[8];
    Plane image[2];
    // The fixed seed gives the same samples in every run, so two runs can be compared.
    Tile()
    {
        std::mt19937 rng(7);
        std::uniform_int_distribution<int> sample(0, 16383);
        for (Plane& q : p)
        {
            q.Init(kTile, kTile, 8);
            int16_t* m = q.MemoryTop();
            // Counts whole rows with their margins and 32 samples beyond, 74,016 for a 272 x 272
            // plane. Filling by one running index needs the rows to lie back to back and the
            // allocation to include those 32.
            const long n = long(q.HeightWithMargin()) * q.WidthWithMargin() + 32;
            for (long i = 0; i < n; ++i)
                m[i] = int16_t(sample(rng));
        }
        for (Plane& q : image)
        {
            // Four tiles wide, because the kernels that write here are given a start of 256:
            // Sharpness2, for one, gets columns 256 to 511, well inside the 1024.
            q.Init(4 * kTile, kTile, 8);
            q.Fill(8000);
        }
    }
};

// Built at the first benchmark that runs and then shared by all, so the program pays for one set
// of planes. A case starts from whatever earlier ones left in them, so no kernel here may depend
// on fresh input.
Tile& SharedTile()
{
    static Tile tile;
    return tile;
}

using Kernel = std::function<void(RendererConf const&, Tile&)>;

// The indirect call happens once per tile and vanishes among 73,984 pixels. As an example of the
// counter, a run needing 73.984 microseconds a tile reports 1 ns per pixel.
void RunKernel(benchmark::State& state, Kernel const& kernel, int aggressive)
{
    Tile& t = SharedTile();
    RendererConf conf;
    conf._aggressive = aggressive;
    for (auto _ : state)
    {
        kernel(conf, t);
        benchmark::ClobberMemory();
    }
    // an inverted rate of pixels / 1e9: the library prints it with a seconds unit, the value is ns/px
    state.counters["ns_per_px"] = benchmark::Counter(
        kPixels / 1e9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

const short kLevel[4] = {1024, 1100, 1200, 1024};
const unsigned short kClamp[4] = {512, 512, 512, 512};
// Each group of three adds up to 1024: 1100 - 50 - 26, -80 + 1200 - 96 and 10 - 300 + 1314.
const short kMtx[9] = {1100, -50, -26, -80, 1200, -96, 10, -300, 1314};
const short kOpt[3] = {0, 0, 0};

struct Case
{
    char const* name;
    Kernel kernel;
    // When false, only the scalar benchmark is registered, since a second run with the flag set
    // would suggest a comparison that does not exist.
    bool packed; // has a packed form
};

// The registered benchmarks keep references to these elements, so the table has static storage and
// must not become a local. Its order is the order of registration.
const Case kCases[] = {
    {"Thru", [](RendererConf const& c, Tile& t) { Thru(c, kTile, kTile, &t.p[0], &t.p[1]); }, true},
    {"Add", [](RendererConf const& c, Tile& t) { Add(c, kTile, kTile, &t.p[0], &t.p[1], &t.p[2]); }, true},
    {"LowPassH", [](RendererConf const& c, Tile& t) { LowPassH(c, kTile, kTile, &t.p[0], &t.p[1]); }, true},
    {"LowPassV", [](RendererConf const& c, Tile& t) { LowPassV(c, kTile, kTile, &t.p[0], &t.p[1]); }, true},
    {"LowPassHGain2",
     [](RendererConf const& c, Tile& t) { LowPassHGain2(c, kTile, kTile, &t.p[0], &t.p[1]); }, true},
    {"MidPassH", [](RendererConf const& c, Tile& t) { MidPassH(c, kTile, kTile, &t.p[0], &t.p[1]); }, true},
    {"HighPassV", [](RendererConf const& c, Tile& t) { HighPassV(c, kTile, kTile, &t.p[0], &t.p[1]); }, true},
    {"LowPass", [](RendererConf const& c, Tile& t) { LowPass(c, kTile, kTile, &t.p[0], &t.p[1], &t.p[2]); },
     true},
    {"LowPassGain4",
     [](RendererConf const& c, Tile& t) { LowPassGain4(c, kTile, kTile, &t.p[0], &t.p[1], &t.p[2]); }, true},
    {"MidPass", [](RendererConf const& c, Tile& t) { MidPass(c, kTile, kTile, &t.p[0], &t.p[1], &t.p[2]); },
     true},
    {"SubGreen",
     [](RendererConf const& c, Tile& t)
     { SubGreen(c, kTile, kTile, 1, 256, 0, &t.p[0], &t.p[1], &t.p[2], &t.p[3], &t.p[4]); },
     true},
    {"SubGreenAntiArtefact",
     [](RendererConf const& c, Tile& t)
     { SubGreen(c, kTile, kTile, 1, 256, 200, &t.p[0], &t.p[1], &t.p[2], &t.p[3], &t.p[4]); },
     true},
    {"Dezipper", [](RendererConf const& c, Tile& t) { Dezipper(c, kTile, kTile, &t.p[0], &t.p[1], 2); },
     true},
    {"Gamma", [](RendererConf const& c, Tile& t) { Gamma(c, kTile, kTile, &t.p[5]); }, true},
    {"ApCom",
     [](RendererConf const& c, Tile& t)
     { ApCom(c, kTile, kTile, &t.p[0], &t.p[1], &t.p[2], &t.p[3], &t.p[4], &t.p[5]); },
     true},
    {"MidApCom",
     [](RendererConf const& c, Tile& t)
     {
         // Uses all eight work planes, which is what sets the size of Tile::p.
         MidApCom(c, kTile, kTile, 200, 16, 128, 16, &t.p[0], &t.p[1], &t.p[2], &t.p[3], &t.p[4], &t.p[5],
                  &t.p[6], &t.p[7]);
     },
     true},
    {"Sharpness2",
     [](RendererConf const& c, Tile& t)
     { Sharpness2(c, 256, 0, 511, kTile - 1, 64, 64, 200, 40, &t.image[0], &t.image[1]); },
     true},
    {"TileToPlane",
     [](RendererConf const& c, Tile& t)
     {
         // The two forms have different signatures: the packed one takes a single plane per call
         // and the scalar one all four at once. Four calls make the work equal, and i & 1 gives
         // targets 0, 1, 0, 1, the same as in the scalar call.
         if (c._aggressive)
             for (int i = 0; i < 4; ++i)
                 OptTileToPlane(kTile, kTile, 256, 0, &t.p[i], &t.image[i & 1]);
         else
             TileToPlane(c, kTile, kTile, 256, 0, &t.p[0], &t.p[1], &t.p[2], &t.p[3], &t.image[0],
                         &t.image[1], &t.image[0], &t.image[1]);
     },
     true},
    {"LevelBalance",
     [](RendererConf const& c, Tile& t) { LevelBalance(c, kTile, kTile, &t.p[6], kLevel, kClamp, 600); },
     false},
    {"Correlation",
     [](RendererConf const& c, Tile& t)
     { Correlation(c, kTile, kTile, &t.p[0], &t.p[1], &t.p[2], 300, 8, 4096); },
     false},
    {"Blend3",
     [](RendererConf const& c, Tile& t)
     { Blend3(c, kTile, kTile, 4096, &t.p[0], &t.p[1], &t.p[2], &t.p[3], &t.p[4]); },
     false},
    {"SuppressEdge",
     [](RendererConf const& c, Tile& t) { SuppressEdge(c, kTile, kTile, 600, 4000, &t.p[0], &t.p[7]); },
     false},
    {"LinearMatrix",
     [](RendererConf const& c, Tile& t) {
         LinearMatrix(c, kTile, kTile, &t.p[0], &t.p[1], &t.p[2], &t.p[3], &t.p[4], &t.p[5], &t.p[6], kMtx,
                      kOpt);
     },
     false},
};

// Runs during static initialisation, so the benchmarks are known before main starts them. It has
// to stay below kCases: objects in one file are initialised in order of definition, and the loop
// needs the table complete.
const bool kRegistered = []
{
    for (auto const& c : kCases)
    {
        // The joined name is a temporary that lasts only for this statement, which is enough
        // because the library keeps its own copy. The lambda captures c by reference, which refers
        // to the table's element and not to a loop copy.
        benchmark::RegisterBenchmark((std::string(c.name) + "/scalar").c_str(),
                                     [&c](benchmark::State& s) { RunKernel(s, c.kernel, 0); });
        // Blend3, for instance, appears only as Blend3/scalar. The 23 cases with 18 packed forms
        // give 41 benchmarks.
        if (c.packed)
            benchmark::RegisterBenchmark((std::string(c.name) + "/packed").c_str(),
                                         [&c](benchmark::State& s) { RunKernel(s, c.kernel, 1); });
    }
    return true;
}();

} // namespace
