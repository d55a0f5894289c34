// A 10 MP raw file (3880 x 2600, version-4 ZRW, plain 16-bit samples, written once by the test-file
// generator): the open (whole-file read, parse, decode, Manager::Init with the full, 1/8 and 1/16 plane
// sets) and a full-size development to 8-bit RGB, in wall time. Peak resident memory of each is taken in
// a forked child and reported in bytes per pixel above the child's starting size; the engine's budget
// for a raw file is 21 B/px after the open. A 24 MP file of the same kind (6000 x 4000) is developed to
// 8-bit RGB in a warm process.

#include "KxfContext.h"

#include "Plane.h"
#include "XpShadingCorrection.h"
#include "ZrwFixture.h"

#include "XpImageIo.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tavu_morvane;
using tavu_ostrel_utility::KXF;

namespace
{

constexpr int kWidth = 3880;
constexpr int kHeight = 2600;
constexpr double kPixels = double(kWidth) * kHeight;
constexpr int kLargeWidth = 6000;
constexpr int kLargeHeight = 4000;

class NoProgress : public XpImageIoProgressCallback
{
public:
    long ProgressCallback(long) override { return 0; }
};

// Static storage without a destructor: the files are removed at exit, after every other static is gone.
char g_paths[2][64];

void RemoveFiles()
{
    for (char const* path : g_paths)
        if (path[0] != '\0')
            unlink(path);
}

// A generated file of the given size in slot `slot` of g_paths; empty when it cannot be written. The
// generator's memory is gone before anything is measured.
std::string WriteFile(int slot, int width, int height)
{
    char name[] = "/tmp/rawopen_bench_XXXXXX.ZRW";
    const int fd = mkstemps(name, 4);
    if (fd < 0)
        return std::string();
    static const bool registered = std::atexit(RemoveFiles) == 0;
    (void)registered;
    std::strcpy(g_paths[slot], name);
    rawfixture::ZrwFile d;
    d.version = 4;
    d.model = 257;
    d.width = width;
    d.height = height;
    d.coding = 0;
    d.area[0] = 8, d.area[1] = 4, d.area[2] = width - 8, d.area[3] = height - 4;
    d.modes.push_back(rawfixture::ZrwMode{});
    size_t done = 0;
    {
        const rawfixture::Bytes bytes = rawfixture::MakeZrwFile(d);
        while (done < bytes.size())
        {
            const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0)
                break;
            done += size_t(n);
        }
        close(fd);
        if (done != bytes.size())
            return std::string();
    }
    return std::string(name);
}

// The generated files, written once per run.
std::string FilePath()
{
    static const std::string path = WriteFile(0, kWidth, kHeight);
    return path;
}

std::string LargeFilePath()
{
    static const std::string path = WriteFile(1, kLargeWidth, kLargeHeight);
    return path;
}

long ResidentKiB()
{
    long kib = -1;
    if (FILE* status = std::fopen("/proc/self/status", "r"))
    {
        char line[256];
        while (std::fgets(line, sizeof line, status))
            if (std::strncmp(line, "VmRSS:", 6) == 0)
                kib = std::strtol(line + 6, nullptr, 10);
        std::fclose(status);
    }
    return kib;
}

// Runs `work` in a child and returns its peak resident size above its size at the start, in bytes; -1
// when the child failed.
template <class Work>
double PeakAboveStart(Work work)
{
    int channel[2];
    if (pipe(channel) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0)
    {
        close(channel[0]);
        const long start = ResidentKiB();
        double peak = -1;
        if (work())
        {
            struct rusage usage
            {
            };
            getrusage(RUSAGE_SELF, &usage);
            peak = (double(usage.ru_maxrss) - double(start)) * 1024.0;
        }
        const ssize_t written = write(channel[1], &peak, sizeof peak);
        _exit(written == sizeof peak ? 0 : 1);
    }
    close(channel[1]);
    double peak = -1;
    if (pid < 0 || read(channel[0], &peak, sizeof peak) != sizeof peak)
        peak = -1;
    close(channel[0]);
    if (pid > 0)
        waitpid(pid, nullptr, 0);
    return peak;
}

bool Develop(KXF& kxf, tavu_morvane::Adjuster* adjuster = nullptr)
{
    XpShadingCorrection shading;
    NoProgress progress;
    long error = 0;
    std::unique_ptr<XpPixmapRGB8> pixmap(
        kxf.LoadMainRGB8_ForAdjuster(0, adjuster, nullptr, shading, error, progress, true));
    benchmark::DoNotOptimize(pixmap.get());
    return pixmap != nullptr;
}

void ReportMemory(benchmark::State& state, double peak)
{
    state.counters["peak_MiB"] = peak / (1024.0 * 1024.0);
    state.counters["peak_B/px"] = peak / kPixels;
}

void Open(benchmark::State& state)
{
    const std::string path = FilePath();
    if (path.empty())
    {
        state.SkipWithError("cannot write the generated file");
        return;
    }
    for (auto _ : state)
    {
        KXF kxf(false);
        if (kxf.Open(path.c_str(), false) != ErrorNone)
        {
            state.SkipWithError("open failed");
            return;
        }
        benchmark::DoNotOptimize(kxf.GetOstrelManager().get());
    }
    state.counters["MP/s"] =
        benchmark::Counter(kPixels * 1e-6 * double(state.iterations()), benchmark::Counter::kIsRate);
    ReportMemory(state, PeakAboveStart(
                            [&]
                            {
                                KXF kxf(false);
                                return kxf.Open(path.c_str(), false) == ErrorNone;
                            }));
}

// Every tile rendered anew each time: the status reset makes the cached tiles stale.
void DevelopRGB8(benchmark::State& state)
{
    const std::string path = FilePath();
    KXF kxf(false);
    if (path.empty() || kxf.Open(path.c_str(), false) != ErrorNone)
    {
        state.SkipWithError("open failed");
        return;
    }
    for (auto _ : state)
    {
        kxf.ResetManager();
        if (!Develop(kxf))
        {
            state.SkipWithError("development failed");
            return;
        }
    }
    state.counters["MP/s"] =
        benchmark::Counter(kPixels * 1e-6 * double(state.iterations()), benchmark::Counter::kIsRate);
    // Open and development together, the whole life of a batch conversion's context.
    ReportMemory(state, PeakAboveStart(
                            [&]
                            {
                                KXF fresh(false);
                                return fresh.Open(path.c_str(), false) == ErrorNone && Develop(fresh);
                            }));
}

// A 24 MP development through the loader in a warm process: the first development of the process
// (fresh pages for the engine's planes, first table preparations) is reported apart as first_ms. With
// render 1 each timed one renders every tile anew; with render 0 the tiles stay rendered, which leaves
// the loader's own work (pixel step, conversion, the pixmap's pages). With as_shot 0 the file's settings
// are developed with noise reduction and tone range expansion off, as a preview is.
void DevelopRGB8Warm(benchmark::State& state)
{
    const bool render = state.range(0) != 0;
    const bool asShot = state.range(1) != 0;
    const std::string path = LargeFilePath();
    KXF kxf(false);
    if (path.empty() || kxf.Open(path.c_str(), false) != ErrorNone)
    {
        state.SkipWithError("open failed");
        return;
    }
    tavu_morvane::Adjuster preview{};
    if (!asShot && kxf.GetAdjuster() != nullptr)
    {
        preview = *kxf.GetAdjuster();
        preview.userEnableNR = 0;
        preview.userTREMode = 0;
    }
    tavu_morvane::Adjuster* adjuster = asShot ? nullptr : &preview;
    const auto start = std::chrono::steady_clock::now();
    if (!Develop(kxf, adjuster))
    {
        state.SkipWithError("development failed");
        return;
    }
    const std::chrono::duration<double, std::milli> first = std::chrono::steady_clock::now() - start;
    for (auto _ : state)
    {
        if (render)
            kxf.ResetManager();
        if (!Develop(kxf, adjuster))
        {
            state.SkipWithError("development failed");
            return;
        }
    }
    state.counters["first_ms"] = first.count();
    state.counters["MP/s"] = benchmark::Counter(
        double(kLargeWidth) * kLargeHeight * 1e-6 * double(state.iterations()), benchmark::Counter::kIsRate);
}

// The loaders' pixel step alone over full-size planes: table lookups only, or the luminance path with a
// master curve and the shading division.
void PixelStep(benchmark::State& state, bool luminance)
{
    tavu_morvane::Plane src[3], dst[3];
    for (int i = 0; i < 3; ++i)
        if (src[i].Init(kWidth, kHeight, 8) != ErrorNone || dst[i].Init(kWidth, kHeight, 8) != ErrorNone)
        {
            state.SkipWithError("no memory for the planes");
            return;
        }
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            for (int i = 0; i < 3; ++i)
                src[i].SetPixel(x, y, short((x * (7 + i) + y * 13) & 0x3FFF));
    the_curve::ToneCurve curves[4] = {};
    XpShadingCorrection shading;
    if (luminance)
    {
        curves[0].form = 2;
        curves[0].numPoints = 3;
        const int16_t points[3][2] = {{0, 0}, {255, 300}, {511, 511}};
        std::memcpy(curves[0].points, points, sizeof points);
        shading.SetParam(60, 50, 30);
    }
    for (auto _ : state)
    {
        KXF::ApplyTonecurveAndPIcorrectionToOstrelPlane(&dst[0], &dst[1], &dst[2], 0, 0, kWidth - 1,
                                                        kHeight - 1, &src[0], &src[1], &src[2], curves,
                                                        shading);
        benchmark::ClobberMemory();
    }
    state.counters["MP/s"] =
        benchmark::Counter(kPixels * 1e-6 * double(state.iterations()), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK_CAPTURE(PixelStep, tables_only, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(PixelStep, curve_and_shading, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Open)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(DevelopRGB8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(DevelopRGB8Warm)
    ->ArgNames({"render", "as_shot"})
    ->Args({1, 1})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({0, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);
