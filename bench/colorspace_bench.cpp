// A 24 MP working-space image (three planes) to 8-bit sRGB and to 16-bit Adobe RGB, one thread: the
// engine's table-driven conversions against Little CMS's cmsDoTransform for the same conversion, with
// profiles built from the same primaries, white and curves. Little CMS reads an interleaved 16-bit copy
// of the planes made before timing (it cannot read three planes); it writes the same output buffers.
// Items per second are pixels per second.

#include "ColorSpace.h"
#include "Plane.h"

#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace
{

using namespace tavu_morvane;

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
constexpr size_t kPixels = size_t(kWidth) * kHeight;

// Smooth gradients with noise: every part of the curves is visited, as in a developed photograph.
struct WorkingImage
{
    Plane r, g, b;
    std::vector<uint16_t> interleaved; // 0..65535, 16384 -> 65536

    WorkingImage()
    {
        // Runs once, since the only WorkingImage is the static one in Image(), and so before a
        // timed loop converts anything.
        ColorSpace::PrepareGammas();
        r.Init(kWidth, kHeight, 0);
        g.Init(kWidth, kHeight, 0);
        b.Init(kWidth, kHeight, 0);
        interleaved.resize(kPixels * 3);
        // The fixed seed gives the same pixels on every run, so timings from different runs
        // compare like with like.
        std::mt19937 random(3);
        std::uniform_int_distribution<int> noise(-300, 300);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
            {
                // Red rises with x, green with y, and blue along the diagonal to half the range.
                // At x = 3000, y = 1000 the integer divisions give 8191, 4095 and 3276.
                const int s[3] = {(x * 16383) / kWidth, (y * 16383) / kHeight,
                                  ((x + y) * 8191) / (kWidth + kHeight)};
                short* planes[3] = {r.GetAddress(x, y), g.GetAddress(x, y), b.GetAddress(x, y)};
                for (int c = 0; c < 3; ++c)
                {
                    // Noise of up to 300 either way can leave the range near the dark and bright
                    // edges, so the sample is held to 0..16383 before it is stored as a short.
                    const int v = std::min(16383, std::max(0, s[c] + noise(random)));
                    *planes[c] = short(v);
                    // Four times the plane's value, so both engines convert the same picture: 8191
                    // becomes 32764, and the largest sample, 16383, becomes 65532.
                    interleaved[(size_t(y) * kWidth + x) * 3 + c] = uint16_t(std::min(65535, v * 4));
                }
            }
    }
};

// Built on the first call and then shared by all the benchmarks; each calls this ahead of its
// timed loop, so filling the planes is never measured.
WorkingImage& Image()
{
    static WorkingImage image;
    return image;
}

struct Profiles
{
    cmsHPROFILE wide, srgb, adobe;

    // Takes ownership of the curve. The profile keeps its own copies, so the curve is freed here,
    // once, although all three channels point to it.
    static cmsHPROFILE Make(cmsCIExyYTRIPLE const& primaries, cmsToneCurve* curve)
    {
        const cmsCIExyY d65 = {0.3127, 0.3290, 1.0};
        cmsToneCurve* curves[3] = {curve, curve, curve};
        cmsHPROFILE p = cmsCreateRGBProfile(&d65, &primaries, curves);
        cmsFreeToneCurve(curve);
        return p;
    }

    Profiles()
    {
        // Order is gamma, a, b, c, d: from d upwards the result is (a * x + b) ^ gamma, below it c
        // * x. The pieces meet at 0.04045, where both give about 0.00313.
        const double srgbCurve[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
        wide = Make({{0.7347, 0.2653, 1.0}, {0.1152, 0.8264, 1.0}, {0.1566, 0.0177, 1.0}},
                    cmsBuildGamma(nullptr, 563.0 / 256.0));
        srgb = Make({{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}},
                    cmsBuildParametricToneCurve(nullptr, 4, srgbCurve));
        adobe = Make({{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}},
                     cmsBuildGamma(nullptr, 563.0 / 256.0));
    }
    ~Profiles()
    {
        cmsCloseProfile(wide);
        cmsCloseProfile(srgb);
        cmsCloseProfile(adobe);
    }
};

void BM_EngineToSRGB8(benchmark::State& state)
{
    WorkingImage& im = Image();
    std::vector<unsigned char> out(kPixels * 3);
    for (auto _ : state)
    {
        ColorSpace::Wide65RGBTosRGB8(&im.r, &im.g, &im.b, 0, 0, kWidth - 1, kHeight - 1, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kPixels));
}

void BM_EngineToAdobeRGB16(benchmark::State& state)
{
    WorkingImage& im = Image();
    std::vector<unsigned short> out(kPixels * 3);
    for (auto _ : state)
    {
        ColorSpace::Wide65RGBToAdobeRGB16(&im.r, &im.g, &im.b, 0, 0, kWidth - 1, kHeight - 1, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kPixels));
}

// Out must be the sample type that outFormat describes, because cmsDoTransform takes untyped
// pointers and the compiler cannot catch a mismatch that would overrun the buffer.
template <class Out>
void RunLittleCms(benchmark::State& state, bool toAdobe, cmsUInt32Number outFormat)
{
    WorkingImage& im = Image();
    Profiles p;
    cmsHTRANSFORM t = cmsCreateTransform(p.wide, TYPE_RGB_16, toAdobe ? p.adobe : p.srgb, outFormat,
                                         INTENT_RELATIVE_COLORIMETRIC, 0);
    if (t == nullptr)
    {
        state.SkipWithError("no transform");
        return;
    }
    std::vector<Out> out(kPixels * 3);
    for (auto _ : state)
    {
        // The size argument counts pixels, not samples or bytes: 24,000,000 for 72,000,000
        // samples.
        cmsDoTransform(t, im.interleaved.data(), out.data(), cmsUInt32Number(kPixels));
        benchmark::DoNotOptimize(out.data());
    }
    cmsDeleteTransform(t);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kPixels));
}

void BM_LittleCmsToSRGB8(benchmark::State& state)
{
    RunLittleCms<unsigned char>(state, false, TYPE_RGB_8);
}

void BM_LittleCmsToAdobeRGB16(benchmark::State& state)
{
    RunLittleCms<unsigned short>(state, true, TYPE_RGB_16);
}

} // namespace

// Real time makes the pixel rate follow the wall clock instead of CPU time.
BENCHMARK(BM_EngineToSRGB8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LittleCmsToSRGB8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EngineToAdobeRGB16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LittleCmsToAdobeRGB16)->Unit(benchmark::kMillisecond)->UseRealTime();
