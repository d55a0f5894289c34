// The UI framework's text cache: lookups that hit, captions seen for the first time, and how often a
// scrolling thumbnail grid finds its captions in the cache.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "GfApplication.h"
#include "GfTextManager.h"
#include "plat/Bitmap.h"
#include "plat/CurrentContext.h"
#include "plat/DrawingContext.h"

namespace
{

GfTextManager& manager()
{
    static GfTextManager* const instance = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        GfInitialize();
        return GfApplication::GetInstance()->GetTextManager();
    }();
    return *instance;
}

XpStringT<char> caption(long index)
{
    char name[32];
    std::snprintf(name, sizeof name, "IMG_%04ld.ZRW", index);
    return XpStringT<char>(name);
}

std::vector<XpStringT<char>> captions(long count)
{
    std::vector<XpStringT<char>> texts;
    for (long i = 1; i <= count; ++i)
    {
        texts.push_back(caption(i));
    }
    return texts;
}

// 512 captions that share 22 hash values: the cache's worst case that real file names give.
void BM_TextSizeHit(benchmark::State& state)
{
    GfTextManager& text = manager();
    const std::vector<XpStringT<char>> texts = captions(512);
    for (const auto& t : texts)
    {
        text.GetTextSize(t, 14);
    }
    std::size_t i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(text.GetTextSize(texts[i], 14));
        i = (i + 1) % texts.size();
    }
}
BENCHMARK(BM_TextSizeHit);

// The layout lookup that Draw makes before it paints.
void BM_DrawLookupHit(benchmark::State& state)
{
    _GfTextCache& cache = manager().cache();
    const std::vector<XpStringT<char>> texts = captions(256); // both lookups of a caption stay cached
    const XpRectTemplate<long> rect(0, 0, 160, 20);
    for (const auto& t : texts)
    {
        XpSingleLock lock(&cache.m_lock);
        cache.GetTextData(t, rect, 14, kGfTextCenter);
    }
    std::size_t i = 0;
    for (auto _ : state)
    {
        XpSingleLock lock(&cache.m_lock);
        benchmark::DoNotOptimize(cache.GetTextData(texts[i], rect, 14, kGfTextCenter));
        i = (i + 1) % texts.size();
    }
}
BENCHMARK(BM_DrawLookupHit);

// Fresh captions made before the clock runs: pausing the clock costs more than a miss on this machine.
constexpr long kMissIterations = 20000;

std::vector<XpStringT<char>> freshCaptions()
{
    static long next = 100000;
    std::vector<XpStringT<char>> texts;
    for (long i = 0; i < kMissIterations; ++i)
    {
        texts.push_back(caption(next++));
    }
    return texts;
}

void BM_TextSizeMiss(benchmark::State& state)
{
    GfTextManager& text = manager();
    const std::vector<XpStringT<char>> texts = freshCaptions();
    std::size_t i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(text.GetTextSize(texts[i++], 14));
    }
}
BENCHMARK(BM_TextSizeMiss)->Iterations(kMissIterations);

// A new caption drawn: measured, laid out, cached.
void BM_DrawLookupMiss(benchmark::State& state)
{
    _GfTextCache& cache = manager().cache();
    const XpRectTemplate<long> rect(0, 0, 160, 20);
    const std::vector<XpStringT<char>> texts = freshCaptions();
    std::size_t i = 0;
    for (auto _ : state)
    {
        XpSingleLock lock(&cache.m_lock);
        benchmark::DoNotOptimize(cache.GetTextData(texts[i++], rect, 14, kGfTextCenter));
    }
}
BENCHMARK(BM_DrawLookupMiss)->Iterations(kMissIterations);

// A 5 000-item grid of 20 columns, 150-pixel rows in a 1080-pixel viewport (at most 180 captions shown),
// scrolled 30 pixels a frame to the end and back; every frame draws its visible captions.
void BM_ScrollGridHitRate(benchmark::State& state)
{
    GfTextManager& text = manager();
    const long items = 5000, columns = 20, rowHeight = 150, viewport = 1080, step = 30;
    const long rows = (items + columns - 1) / columns;
    const long maxOffset = rows * rowHeight - viewport;
    const std::vector<XpStringT<char>> texts = captions(items);
    auto bitmap = plat::Bitmap::Create(160, 20, 160 * 4, true);
    plat::DrawingContext context(*bitmap);
    const plat::CurrentContextScope current(&context);
    const XpRectTemplate<long> rect(0, 0, 160, 20);

    const auto frame = [&](long offset) {
        for (long row = offset / rowHeight; row <= (offset + viewport - 1) / rowHeight && row < rows; ++row)
        {
            for (long column = 0; column < columns && row * columns + column < items; ++column)
            {
                text.Draw(nullptr, nullptr, texts[row * columns + column], rect, 14, XpColor(0, 0, 0, 255),
                          kGfTextCenter);
            }
        }
    };
    const _GfTextCache::Counters before = text.cache().counters();
    long frames = 0;
    for (auto _ : state)
    {
        for (long offset = 0; offset <= maxOffset; offset += step, ++frames)
        {
            frame(offset);
        }
        for (long offset = maxOffset; offset >= 0; offset -= step, ++frames)
        {
            frame(offset);
        }
    }
    const _GfTextCache::Counters after = text.cache().counters();
    const double lookups = double(after.infoLookups - before.infoLookups + after.dataLookups - before.dataLookups);
    const double misses = double(after.infoMisses - before.infoMisses + after.dataMisses - before.dataMisses);
    state.counters["hit_rate_pct"] = lookups > 0 ? 100.0 * (1.0 - misses / lookups) : 0.0;
    state.counters["frames"] = double(frames);
    state.counters["frame_us"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate |
                                                                        benchmark::Counter::kInvert);
}
BENCHMARK(BM_ScrollGridHitRate)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
