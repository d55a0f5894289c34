// The pixel conversion family on a full picture: a synthetic 6000 x 4000 engine output cut into
// 256 x 256 tiles, converted by the generated classes the factory makes. Development is not timed
// (the engine has its own benchmark); the colour tables and the tone tables are built before timing.
//
// Manager/...: the real path: one composite task per tile (holding the tile's one convert task), queued
// as one transaction on the conversion manager of a running application with `workers` workers; a run
// ends when the transaction's committed notification has been delivered.
// Direct/...: the same tiles converted in a plain loop on `threads` threads (an atomic tile index), no
// task, no manager: the difference is the task overhead.
// Each case reports MP/s (picture megapixels per wall second) and CPU/wall.
// lcms/...: a Little CMS 16-bit to 8-bit transform of the same picture, for reference.
//
// Run pinned, e.g. `taskset -c 0 build/bench/pixelconv_bench --benchmark_filter='/threads:1'
// --benchmark_repetitions=5` and `taskset -c 0-7 ... '/threads:8'`; report median and minimum.

#include <benchmark/benchmark.h>

#include <lcms2.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "BenchCommitWaiter.h"
#include "ColorSpace.h"
#include "HfApplication.h"
#include "HfConvertManager.h"
#include "HfConvertTask.h"
#include "HfConverter.h"
#include "HfConverterFactory.h"
#include "HfDocument.h"
#include "HfImage.h"
#include "HfNotification.h"
#include "HfNotificationCodes.h"
#include "HfPixmap.h"
#include "HfTile.h"
#include "OWPixmap.h"
#include "plat/MainThreadQueue.h"

namespace
{

// kTile serves twice: as the edge of the square tiles that MakeStep cuts, and as the number of
// rows in one band of LittleCms. Neither 6000 nor 4000 is a multiple of 256, so the last band is
// shorter than the others.
constexpr long kWidth = 6000, kHeight = 4000, kTile = 256;
// 6000 * 4000 / 1e6 = 24 megapixels, the work of one iteration in every benchmark here.
constexpr double kMegapixels = kWidth * kHeight / 1e6;

// The process clock adds up the time of all threads, so with eight busy threads it can advance
// eight times as fast as the wall clock. Only the difference between two readings has a use.
double CpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Smooth gradients over 0..16383 with 5 % of the samples scattered over -2000..20000; fixed seed.
const XpSharedPtr<HfPixmap>& EngineOutput()
{
    // The static is filled on the first call and then shared by all cases, so the 24 million
    // pixels are generated once and stay in memory until the program ends.
    static const XpSharedPtr<HfPixmap> pixmap = []
    {
        // The raw pointer keeps the derived type, through which the planes are reached below; the
        // shared pointer on the next line owns the object.
        auto* source = new HfPixmapOstrel;
        XpSharedPtr<HfPixmap> p(source);
        if (source->Create(kWidth, kHeight) != 0)
            std::abort();
        std::mt19937 random(20261214);
        std::uniform_int_distribution<int> percent(0, 99), wide(-2000, 20000);
        tavu_ostrel_utility::OWPixmap* planes = source->GetPixmap();
        for (long y = 0; y < kHeight; ++y)
        {
            int16_t* r = planes->GetPlane0()->GetLine(y);
            int16_t* g = planes->GetPlane1()->GetLine(y);
            int16_t* b = planes->GetPlane2()->GetLine(y);
            for (long x = 0; x < kWidth; ++x)
            {
                // Red rises from left to right and green from top to bottom. Dividing by the last
                // index makes the far edge reach exactly 16383; x = 3000 gives 3000 * 16383 / 5999
                // = 8192.
                r[x] = int16_t(x * 16383 / (kWidth - 1));
                g[x] = int16_t(y * 16383 / (kHeight - 1));
                // The largest x + y is 5999 + 3999 = 9998, the divisor, so the ramp ends at 16383.
                // The XOR flips five of the low nine bits, which keeps the result within 0..16383
                // but breaks up the ramp: the first pixel becomes 341 and the last 16042.
                b[x] = int16_t(((x + y) * 16383 / (kWidth + kHeight - 2)) ^ 0x155);
                // One draw decides for the whole pixel, so a scattered pixel has all three
                // channels replaced; 0 to 4 out of 0..99 are the 5 %. Further numbers are drawn
                // only for those pixels, so a change to the order or number of draws changes the
                // rest of the picture.
                if (percent(random) < 5)
                {
                    r[x] = int16_t(wide(random));
                    g[x] = int16_t(wide(random));
                    b[x] = int16_t(wide(random));
                }
            }
        }
        return p;
    }();
    return pixmap;
}

// The choice is used twice in MakeStep: Bent adds control points to two tone curves, and Straight
// is what the factory is told. Both uses must agree, or the converter chosen would not fit the
// document's curves.
enum class Curves
{
    Straight,
    Bent
};

// What sets one benchmark apart from another, except for the rotation, which is passed separately.
// The constants below fill it by position, so a new or moved field means changing each of them.
struct Case
{
    hfConverterDestination destination;
    hfPixmapType cacheType; // display caches only
    int workingColorSpace;
    int destinationColorSpace;
    bool histogram;
    unsigned long oobFlags;
    Curves curves;
    bool monochrome;
};

// `turned` swaps the sides, giving a destination of 4000 x 6000. The switch has no default: a new
// destination needs its own case here, because the code after it uses the pixmap at once.
XpSharedPtr<HfPixmap> MakeDestination(const Case& c, bool turned)
{
    XpSharedPtr<HfPixmap> pixmap;
    switch (c.destination)
    {
    case hfConverterDestination::HfPixmapCache:
        pixmap = XpSharedPtr<HfPixmap>(new HfPixmapCache(c.cacheType));
        break;
    case hfConverterDestination::HfPixmapRGB_8:
        pixmap = XpSharedPtr<HfPixmap>(new HfPixmapRGB_8);
        break;
    case hfConverterDestination::HfPixmapRGB_16:
        pixmap = XpSharedPtr<HfPixmap>(new HfPixmapRGB_16);
        break;
    case hfConverterDestination::HfPixmapYCbCr444_8:
        pixmap = XpSharedPtr<HfPixmap>(new HfPixmapYCbCr444_8);
        break;
    }
    if (pixmap->Create(turned ? kHeight : kWidth, turned ? kWidth : kHeight) != 0)
        std::abort();
    pixmap->SetColorSpace(hfColorSpace(c.destinationColorSpace));
    return pixmap;
}

// One step of a conversion as the controller plans it: the converter and the two tile arrays.
struct Step
{
    // The shared pointers hold the document, destination and converter for as long as the
    // benchmark runs. The two arrays belong together by index: tile i of one is converted into
    // tile i of the other.
    XpSharedPtr<HfDocument> document;
    XpSharedPtr<HfPixmap> destination;
    XpSharedPtr<HfConverter> converter;
    HfTileArray sourceTiles, destinationTiles;
};

// Everything that is prepared once per benchmark happens here, before the timed loop: the document
// with its curves, the destination, the converter and the tiles. A failure aborts the program, so
// no figure is reported for a half-built step.
std::unique_ptr<Step> MakeStep(const Case& c, int direction)
{
    auto step = std::make_unique<Step>();
    step->document = XpSharedPtr<HfDocument>(new HfDocument(hfDocumentTypeRaw));
    step->document->GetImageInformation()->SetWorkingColorSpace(hfColorSpace(c.workingColorSpace));
    HfDevelopmentParameters& parameters =
        step->document->GetImage(hfImageTypeMain)->GetDevelopmentParameters();
    // Two curves are bent, R and Y, by one control point each, off the diagonal: 0.5 goes to 0.55
    // and 0.3 to 0.4.
    if (c.curves == Curves::Bent)
    {
        parameters.GetToneCurve(xpToneCurveR)->AddControlPoint(XpPointTemplate<double>(0.5, 0.55));
        parameters.GetToneCurve(xpToneCurveY)->AddControlPoint(XpPointTemplate<double>(0.3, 0.4));
    }
    // The tables are built here, not in the first timed tile.
    for (int t = 0; t < 4; ++t)
        parameters.GetToneCurve(xpToneCurveType(t))->ShareToneCurveTable16bit(65536);

    const XpSharedPtr<HfPixmap>& source = EngineOutput();
    // Odd directions are the quarter turns, for which the destination's width and height change
    // places.
    step->destination = MakeDestination(c, direction % 2 == 1);

    // The factory's choice, over the values CreateConverter would read.
    const HfConverterRequest request{
        hfPixmapTypeOstrel,
        c.destination == hfConverterDestination::HfPixmapCache    ? c.cacheType
        : c.destination == hfConverterDestination::HfPixmapRGB_8  ? hfPixmapTypeRGB8
        : c.destination == hfConverterDestination::HfPixmapRGB_16 ? hfPixmapTypeRGB16
                                                                  : hfPixmapTypeYCbCr,
        hfColorSpace(c.workingColorSpace),
        hfColorSpace(c.destinationColorSpace),
        c.histogram,
        c.oobFlags,
        c.curves == Curves::Straight,
        c.monochrome};
    // Two things can fail: no key for the request, or no instance for the key. Both end the
    // program, so a case the factory does not cover cannot pass unnoticed.
    const std::optional<HfConverterKey> key = HfConverterFactory::ChooseConverter(request);
    const HfConverterInstance* instance = key ? HfConverterFactory::FindInstance(*key) : nullptr;
    if (instance == nullptr)
        std::abort();
    step->converter = XpSharedPtr<HfConverter>(instance->make(hfRotateDirection(direction), c.oobFlags));
    step->converter->Initialize(step->document, hfImageTypeMain, nullptr);

    if (HfTileManager::CreateTileArray(source, XpSizeTemplate<long>(kTile, kTile), step->sourceTiles, 0) != 0)
        std::abort();
    // The destination tiles start as a clone of the source tiles and are then rotated within the
    // source's 6000 x 4000 extent. Cutting the destination separately would lose the pairing by
    // index that Direct and Manager rely on.
    HfTileManager::CloneTileArray(step->destination, step->sourceTiles, step->destinationTiles);
    HfTileManager::RotateTileArray(step->destinationTiles, kWidth, kHeight, hfRotateDirection(direction));
    return step;
}

// kIsRate divides a counter by the measured time, which is wall time only because Threads and
// Workers ask for UseRealTime. Ten iterations in 2 s give 24 * 10 / 2 = 120 MP/s, and 8 s of CPU
// in the same 2 s give a CPU/wall of 4.
void Report(benchmark::State& state, double cpu)
{
    state.counters["MP/s"] =
        benchmark::Counter(kMegapixels * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["CPU/wall"] = benchmark::Counter(cpu, benchmark::Counter::kIsRate);
}

// The tiles in a plain loop on `threads` threads.
void Direct(benchmark::State& state, const Case c, int direction)
{
    // Called before the loop, so that its cost stays out of the first iteration.
    tavu_morvane::ColorSpace::PrepareGammas();
    const std::unique_ptr<Step> step = MakeStep(c, direction);
    const int threads = int(state.range(0));
    const size_t tiles = step->sourceTiles.size();
    double cpu = 0;
    for (auto _ : state)
    {
        const double cpu0 = CpuSeconds();
        std::atomic<size_t> next{0};
        auto work = [&]
        {
            // next++ hands each index to exactly one thread, so no tile is converted twice and a
            // fast thread simply takes more of them. Each thread stops at its first index past the
            // end.
            for (size_t i = next++; i < tiles; i = next++)
                if (step->converter->Convert(step->document, step->sourceTiles[i],
                                             step->destinationTiles[i]) != 0)
                    std::abort();
        };
        // A single thread works on the calling thread and pays nothing for thread creation.
        // Otherwise `threads` new threads do the work while the caller only waits, and starting
        // and joining them is part of the time.
        if (threads == 1)
            work();
        else
        {
            std::vector<std::thread> pool;
            for (int t = 0; t < threads; ++t)
                pool.emplace_back(work);
            for (std::thread& t : pool)
                t.join();
        }
        // Read after the joins, so that the work of all threads is included.
        cpu += CpuSeconds() - cpu0;
        // Empties the histogram so that the next iteration does not add to this one's counts.
        step->document->GetImage(hfImageTypeMain)->ClearHistogram();
    }
    Report(state, cpu);
}

// The tiles as composite tasks on the conversion manager with `workers` workers.
void Manager(benchmark::State& state, const Case c, int direction)
{
    tavu_morvane::ColorSpace::PrepareGammas();
    const std::unique_ptr<Step> step = MakeStep(c, direction);
    // The count is a static setting, made before the application is constructed and put back to 0
    // at the end, so that it does not carry over into the next benchmark.
    HfConvertManager::SetWorkerCountForTesting(state.range(0));
    plat::MainThreadQueue::Instance().SetMainThread();
    auto application = std::make_unique<HfApplication>();
    // The global does not own the application; the unique_ptr does.
    g_pHfApplication = application.get();
    CommitWaiter waiter(std::chrono::seconds(120));
    application->GetNotificationManager()->AddObserver(&waiter);
    const size_t tiles = step->sourceTiles.size();

    // Counts the commits over all iterations: the waiter is asked for 1, then 2, then 3, and is
    // not reset between runs.
    long commits = 0;
    double cpu = 0;
    for (auto _ : state)
    {
        // Building the transaction and its tasks is left out of the wall time, and the CPU reading
        // starts only after timing resumes, so both cover the same span: from queuing to the
        // commit.
        state.PauseTiming();
        XpSharedPtr<HfTransaction> transaction =
            application->GetTransactionManager()->BeginTransaction(step->document);
        transaction->SetCommittedNotificationCode(hfNotifyConversionComplete);
        for (size_t i = 0; i < tiles; ++i)
        {
            // All iterations write into the same destination tiles, so each tile is invalidated
            // before a new task is made for it.
            step->destinationTiles[i]->Invalidate();
            XpSharedPtr<HfConvertTaskComposite> composite(new HfConvertTaskComposite(step->document));
            composite->AddConvertTask(XpSharedPtr<HfConvertTask>(new HfConvertTask(
                step->document, step->converter, step->sourceTiles[i], step->destinationTiles[i])));
            // The priority falls with the index: with 384 tiles the first gets 40384 and the last
            // 40001.
            composite->SetPriority(long(tiles - i) + 40000);
            transaction->AddTransactionObject(composite);
        }
        step->document->GetImage(hfImageTypeMain)->ClearHistogram();
        state.ResumeTiming();

        const double cpu0 = CpuSeconds();
        application->GetConvertManager()->AddTransaction(transaction);
        // On a timeout the loop is left with break, not return, because the observer must still be
        // removed and the application taken down below.
        if (!waiter.WaitFor(++commits))
        {
            state.SkipWithError("the transaction never committed");
            break;
        }
        cpu += CpuSeconds() - cpu0;
    }
    Report(state, cpu);

    // The waiter lives on this stack frame, so it is taken off the manager while both still exist.
    // The global is cleared only after the application is destroyed, so code that runs during the
    // destruction can still find it.
    application->GetNotificationManager()->RemoveObserver(&waiter);
    application.reset();
    g_pHfApplication = nullptr;
    HfConvertManager::SetWorkerCountForTesting(0);
}

// The first two cases differ only in the histogram, so comparing them shows what the histogram
// costs.
const Case kCacheCurveHistMarks{
    hfConverterDestination::HfPixmapCache, hfPixmapTypeCache7, 1, 1, true, 7, Curves::Bent, false};
const Case kCacheCurveMarks{
    hfConverterDestination::HfPixmapCache, hfPixmapTypeCache7, 1, 1, false, 7, Curves::Bent, false};
const Case kCacheStraight{
    hfConverterDestination::HfPixmapCache, hfPixmapTypeCache7, 1, 1, false, 0, Curves::Straight, false};
// The same as kCacheCurveHistMarks but for the working colour space, which here differs from the
// destination's.
const Case kCacheAdobeWorking{
    hfConverterDestination::HfPixmapCache, hfPixmapTypeCache7, 2, 1, true, 7, Curves::Bent, false};
// Here and in the cases below the cache type only fills its position; MakeStep and MakeDestination
// read it for a cache destination alone.
const Case kRGB8sRGB{
    hfConverterDestination::HfPixmapRGB_8, hfPixmapTypeCache7, 1, 1, false, 0, Curves::Bent, false};
const Case kRGB16Wide50{
    hfConverterDestination::HfPixmapRGB_16, hfPixmapTypeCache7, 3, 3, false, 0, Curves::Bent, false};
const Case kYCbCrsRGB{
    hfConverterDestination::HfPixmapYCbCr444_8, hfPixmapTypeCache7, 1, 1, false, 0, Curves::Bent, false};
// Differs from kYCbCrsRGB only in the monochrome flag.
const Case kBWsRGB{
    hfConverterDestination::HfPixmapYCbCr444_8, hfPixmapTypeCache7, 1, 1, false, 0, Curves::Bent, true};

// The argument arrives as state.range(0). Wall time is essential: by default the library measures
// the CPU time of the calling thread, which is nearly idle while other threads convert.
void Threads(benchmark::internal::Benchmark* b)
{
    b->ArgName("threads")->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
}

void Workers(benchmark::internal::Benchmark* b)
{
    b->ArgName("workers")->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
}

// The last argument is the rotation; 1 turns the picture into a 4000 x 6000 destination. The names
// end in /workers:N, so a filter on '/threads:1' leaves these out.
BENCHMARK_CAPTURE(Manager, cache_curve_hist_marks_dir0, kCacheCurveHistMarks, 0)->Apply(Workers);
BENCHMARK_CAPTURE(Manager, cache_curve_hist_marks_dir1, kCacheCurveHistMarks, 1)->Apply(Workers);
BENCHMARK_CAPTURE(Manager, cache_curve_marks_dir0, kCacheCurveMarks, 0)->Apply(Workers);
BENCHMARK_CAPTURE(Manager, cache_straight_dir0, kCacheStraight, 0)->Apply(Workers);
BENCHMARK_CAPTURE(Manager, cache_straight_dir1, kCacheStraight, 1)->Apply(Workers);
BENCHMARK_CAPTURE(Manager, cache_adobe_working_dir0, kCacheAdobeWorking, 0)->Apply(Workers);
BENCHMARK_CAPTURE(Manager, rgb8_srgb_curve, kRGB8sRGB, 0)->Apply(Workers);
BENCHMARK_CAPTURE(Manager, rgb16_wide50_curve, kRGB16Wide50, 0)->Apply(Workers);
BENCHMARK_CAPTURE(Manager, ycbcr_srgb_curve, kYCbCrsRGB, 0)->Apply(Workers);
BENCHMARK_CAPTURE(Manager, bw_srgb_curve, kBWsRGB, 0)->Apply(Workers);

// The same cases under the same names as for Manager, so that each pair can be compared; keep the
// two lists in step.
BENCHMARK_CAPTURE(Direct, cache_curve_hist_marks_dir0, kCacheCurveHistMarks, 0)->Apply(Threads);
BENCHMARK_CAPTURE(Direct, cache_curve_hist_marks_dir1, kCacheCurveHistMarks, 1)->Apply(Threads);
BENCHMARK_CAPTURE(Direct, cache_curve_marks_dir0, kCacheCurveMarks, 0)->Apply(Threads);
BENCHMARK_CAPTURE(Direct, cache_straight_dir0, kCacheStraight, 0)->Apply(Threads);
BENCHMARK_CAPTURE(Direct, cache_straight_dir1, kCacheStraight, 1)->Apply(Threads);
BENCHMARK_CAPTURE(Direct, cache_adobe_working_dir0, kCacheAdobeWorking, 0)->Apply(Threads);
BENCHMARK_CAPTURE(Direct, rgb8_srgb_curve, kRGB8sRGB, 0)->Apply(Threads);
BENCHMARK_CAPTURE(Direct, rgb16_wide50_curve, kRGB16Wide50, 0)->Apply(Threads);
BENCHMARK_CAPTURE(Direct, ycbcr_srgb_curve, kYCbCrsRGB, 0)->Apply(Threads);
BENCHMARK_CAPTURE(Direct, bw_srgb_curve, kBWsRGB, 0)->Apply(Threads);

// Reference: Little CMS from interleaved 16-bit wide-gamut D65 (gamma 563/256) to 8-bit sRGB RGBA, in
// 256-row bands on `threads` threads, one transform shared (it is thread-safe without a cache).
void LittleCms(benchmark::State& state)
{
    const int threads = int(state.range(0));
    // Interleaved once, on the first run, and reused by the later ones; none of it is timed.
    static const std::vector<uint16_t> interleaved = []
    {
        // The downcast holds because EngineOutput creates an HfPixmapOstrel.
        const auto& source = static_cast<const HfPixmapOstrel&>(*EngineOutput());
        std::vector<uint16_t> buffer(size_t(kWidth * kHeight * 3));
        for (long y = 0; y < kHeight; ++y)
            for (long x = 0; x < kWidth; ++x)
            {
                const auto* planes = source.GetPixmap();
                const int16_t samples[3] = {planes->GetPlane0()->GetLine(y)[x],
                                            planes->GetPlane1()->GetLine(y)[x],
                                            planes->GetPlane2()->GetLine(y)[x]};
                // Times 4 stretches 0..16383 to 0..65532. The product is formed as int, as it can
                // exceed 16 bits, and then clamped: -2000 becomes 0, and 20000, giving 80000,
                // becomes 65535.
                for (int c = 0; c < 3; ++c)
                    buffer[size_t((y * kWidth + x) * 3 + c)] =
                        uint16_t(std::clamp(int(samples[c]) * 4, 0, 65535));
            }
        return buffer;
    }();
    const cmsCIExyY d65{0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries{{0.7347, 0.2653, 1.0}, {0.1152, 0.8264, 1.0}, {0.1566, 0.0177, 1.0}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 563.0 / 256.0);
    // All three channels share one curve object, which is why it is freed only once at the end.
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE wide = cmsCreateRGBProfile(&d65, &primaries, curves);
    cmsHPROFILE sRGB = cmsCreate_sRGBProfile();
    cmsHTRANSFORM transform = cmsCreateTransform(wide, TYPE_RGB_16, sRGB, TYPE_RGBA_8,
                                                 INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
    std::vector<uint8_t> out(size_t(kWidth * kHeight * 4));
    double cpu = 0;
    for (auto _ : state)
    {
        const double cpu0 = CpuSeconds();
        std::atomic<long> next{0};
        auto work = [&]
        {
            // Bands 0 to 15 are handed out like the tiles in Direct. The last starts at row 3840
            // and has 4000 - 3840 = 160 rows; band 16 would start at 4096 and ends the loop. Bands
            // do not overlap in `out`, so the threads need no lock.
            for (long band = next++; band * kTile < kHeight; band = next++)
            {
                const long top = band * kTile, rows = std::min(kTile, kHeight - top);
                // The offsets count samples, three per pixel in and four out, while the last
                // argument counts pixels.
                cmsDoTransform(transform, &interleaved[size_t(top * kWidth * 3)],
                               &out[size_t(top * kWidth * 4)], cmsUInt32Number(rows * kWidth));
            }
        };
        // Unlike in Direct, the calling thread works too, so only threads - 1 are started, and
        // none for one thread.
        std::vector<std::thread> pool;
        for (int t = 1; t < threads; ++t)
            pool.emplace_back(work);
        work();
        for (std::thread& t : pool)
            t.join();
        cpu += CpuSeconds() - cpu0;
    }
    Report(state, cpu);
    cmsDeleteTransform(transform);
    cmsCloseProfile(sRGB);
    cmsCloseProfile(wide);
    cmsFreeToneCurve(gamma);
}
BENCHMARK(LittleCms)->Apply(Threads);

} // namespace
