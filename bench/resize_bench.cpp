// Resizing a 6000 x 4000 RGBA pixmap with our fixed-point kernels against Qt's smooth scaling
// (QImage::scaled with Qt::SmoothTransformation) on the same pixels, in one run. Each case reports
// MP/s (megapixels of the larger of source and target per second) and, at the end, the speed
// ratio against Qt. Qt spreads large scalings over its global thread pool; "QtSmooth1" is the same
// call with that pool held to one thread, the fair match for our single-threaded kernels.

#include "XpPixmapTools.h"

#include <QImage>
#include <QThreadPool>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace
{

struct Case
{
    const char* name;
    long sourceWidth, sourceHeight;
    long targetWidth, targetHeight;
};

// The kernel each case exercises: quarter and 160 x 120 take the area average on both axes,
// half and third the exact box shrinks, zoom the cubic enlargement.
const Case cases[] = {
    {"quarter", 6000, 4000, 1500, 1000},       {"160x120", 6000, 4000, 160, 120},
    {"half_box2x2", 6000, 4000, 3000, 2000},   {"third_box3x3", 6000, 3999, 2000, 1333},
    {"zoom_cubic_x4", 1500, 1000, 6000, 4000},
};

// A detailed, deterministic picture: gradients crossed with a hash, premultiplied alpha.
void paint(unsigned char* data, long width, long height, long rowBytes)
{
    for (long y = 0; y < height; ++y)
    {
        unsigned char* row = data + y * rowBytes;
        for (long x = 0; x < width; ++x)
        {
            uint32_t hash = uint32_t(x) * 2654435761u ^ uint32_t(y) * 2246822519u;
            hash ^= hash >> 15;
            const unsigned alpha = 192 + (hash & 63);
            const unsigned r = (x * 255 / width + (hash & 31)) & 255;
            const unsigned g = (y * 255 / height + ((hash >> 5) & 31)) & 255;
            const unsigned b = (hash >> 10) & 255;
            row[4 * x + 0] = (unsigned char)(r * alpha / 255);
            row[4 * x + 1] = (unsigned char)(g * alpha / 255);
            row[4 * x + 2] = (unsigned char)(b * alpha / 255);
            row[4 * x + 3] = (unsigned char)alpha;
        }
    }
}

const XpPixmapCache& sourcePixmap(const Case& c)
{
    static std::map<std::string, XpPixmapCache*> made;
    XpPixmapCache*& pixmap = made[c.name];
    if (!pixmap)
    {
        pixmap = new XpPixmapCache;
        if (pixmap->Create(c.sourceWidth, c.sourceHeight) == 0)
            paint(static_cast<unsigned char*>(pixmap->m_data), c.sourceWidth, c.sourceHeight,
                  4 * c.sourceWidth);
    }
    return *pixmap;
}

const QImage& sourceImage(const Case& c)
{
    static std::map<std::string, QImage> made;
    QImage& image = made[c.name];
    if (image.isNull())
    {
        image = QImage(int(c.sourceWidth), int(c.sourceHeight), QImage::Format_RGBA8888_Premultiplied);
        paint(image.bits(), c.sourceWidth, c.sourceHeight, image.bytesPerLine());
    }
    return image;
}

void setRate(benchmark::State& state, const Case& c)
{
    const double pixels = double(std::max(c.sourceWidth * c.sourceHeight, c.targetWidth * c.targetHeight));
    state.counters["MP/s"] =
        benchmark::Counter(pixels * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

void ours(benchmark::State& state, const Case& c)
{
    const XpPixmapCache& source = sourcePixmap(c);
    XpPixmapCache target;
    if (target.Create(c.targetWidth, c.targetHeight) != 0)
    {
        state.SkipWithError("cannot create the target");
        return;
    }
    for (auto _ : state)
    {
        const long error = XpPixmapTools::Resize(target, source);
        benchmark::DoNotOptimize(error);
        benchmark::ClobberMemory();
    }
    setRate(state, c);
}

void oursLanczos(benchmark::State& state, const Case& c)
{
    XpPixmapCache& source = const_cast<XpPixmapCache&>(sourcePixmap(c));
    XpPixmapCache target;
    if (target.Create(c.targetWidth, c.targetHeight) != 0)
    {
        state.SkipWithError("cannot create the target");
        return;
    }
    for (auto _ : state)
    {
        const long error = XpPixmapTools::ResizeLanczos3(target, source);
        benchmark::DoNotOptimize(error);
        benchmark::ClobberMemory();
    }
    setRate(state, c);
}

void qtSmooth(benchmark::State& state, const Case& c, int threads)
{
    const QImage& source = sourceImage(c);
    QThreadPool* pool = QThreadPool::globalInstance();
    const int before = pool->maxThreadCount();
    if (threads > 0)
        pool->setMaxThreadCount(threads);
    for (auto _ : state)
    {
        QImage scaled = source.scaled(int(c.targetWidth), int(c.targetHeight), Qt::IgnoreAspectRatio,
                                      Qt::SmoothTransformation);
        benchmark::DoNotOptimize(scaled.constBits());
    }
    pool->setMaxThreadCount(before);
    setRate(state, c);
}

// Collects each benchmark's real time to print ours against Qt's at the end.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        // With repetitions the median stands for the case.
        for (const Run& run : runs)
            if (!run.error_occurred &&
                (run.run_type == Run::RT_Iteration ||
                 (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")))
                m_times[run.run_name.str()] = run.GetAdjustedRealTime();
    }

    void PrintRatios() const
    {
        std::printf("\nSpeed against Qt's smooth scaling (Qt time / our time; above 1 we are faster)\n");
        std::printf("%-16s %-9s %12s %14s\n", "case", "ours", "vs Qt", "vs Qt 1 thread");
        for (const Case& c : cases)
            for (const char* kernel : {"Resize", "Lanczos3"})
            {
                const auto our = m_times.find(std::string(kernel) + "/" + c.name + "/real_time");
                const auto qt = m_times.find(std::string("QtSmooth/") + c.name + "/real_time");
                const auto qt1 = m_times.find(std::string("QtSmooth1/") + c.name + "/real_time");
                if (our == m_times.end() || qt == m_times.end() || qt1 == m_times.end())
                    continue;
                std::printf("%-16s %-9s %12.2f %14.2f\n", c.name, kernel, qt->second / our->second,
                            qt1->second / our->second);
            }
    }

private:
    std::map<std::string, double> m_times;
};

} // namespace

int main(int argc, char** argv)
{
    for (const Case& c : cases)
    {
        benchmark::RegisterBenchmark((std::string("Resize/") + c.name).c_str(), ours, c)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark((std::string("Lanczos3/") + c.name).c_str(), oursLanczos, c)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark((std::string("QtSmooth/") + c.name).c_str(), qtSmooth, c, 0)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark((std::string("QtSmooth1/") + c.name).c_str(), qtSmooth, c, 1)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
