// The preview disk cache: reading a visible crop back from its file, and the manager's pass with
// nothing to do and with 100 page-outs. Cache files go to a run folder under /tmp.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "BenchRunFolder.h"
#include "XpDiskCache.h"
#include "XpDiskCachedPixmapBase.h"

namespace
{

typedef XpDiskCache<XpDiskCachedPixmapBase> Cache;
typedef Cache::Manager Manager;

XpSharedPtr<XpPixmapBase> MakePixmap(long width, long height, unsigned seed)
{
    auto* pixmap = XpNewPixmap<XpPixmapCache>(width, height);
    auto* bytes = static_cast<unsigned char*>(pixmap->m_data);
    for (int32_t i = 0; i < pixmap->m_length; ++i)
        bytes[i] = static_cast<unsigned char>(i * 13 + seed);
    return XpSharedPtr<XpPixmapBase>(pixmap);
}

// Passes are run by the benchmark alone; the worker sleeps.
void PrepareFolderAndLimits(unsigned long memoryStart, unsigned long memoryStop)
{
    XpDiskCachedPixmapBase::Initialize(XpStringT<char>(benchsupport::RunFolder("diskcache_bench").c_str()));
    Manager::m_stSpanTime_TestPageOut = 3600 * 1000;
    Manager::m_stCacheStateMemory_Start = memoryStart;
    Manager::m_stCacheStateMemory_Stop = memoryStop;
    Manager::m_stCacheStateStorage_Start = 1ul << 40;
    Manager::m_stCacheStateStorage_Stop = 1ul << 40;
}

void Crop(Cache& cache, const XpSharedPtr<XpPixmapBase>& source)
{
    cache.PageIn();
    XpSingleLock hold(&cache.GetLock());
    cache.GetObject().Initialize(source, XpRectTemplate<long>(0, 0, source->Width(), source->Height()));
    cache.Stamp();
}

// The hit path of a preview: the 1920 x 1080 crop (8.3 MB) read back from its file, page cache warm.
void BM_PageIn1920x1080(benchmark::State& state)
{
    PrepareFolderAndLimits(0, 0);
    XpSingleton<Manager> manager;
    Cache cache;
    Crop(cache, MakePixmap(1920, 1080, 1));
    manager->RunPass();
    for (auto _ : state)
    {
        cache.PageIn();
        state.PauseTiming();
        if (!cache.PageOut())
            state.SkipWithError("page-in failed");
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * (1920 * 1080 * 4 + 12));
}
BENCHMARK(BM_PageIn1920x1080)->Unit(benchmark::kMillisecond)->UseRealTime();

// The two parts of a page-in on their own: a new pixmap of the crop's size (the memory is fresh
// each time: the page-out gave it back), and the file read into memory that is already there.
void BM_PageInParts(benchmark::State& state)
{
    PrepareFolderAndLimits(0, 0);
    XpSingleton<Manager> manager;
    Cache cache;
    Crop(cache, MakePixmap(1920, 1080, 1));
    manager->RunPass();
    const std::string path = cache.GetObject().GetCacheFilename().GetBuffer();
    XpSharedPtr<XpPixmapBase> reused(XpNewPixmap<XpPixmapCache>(1920, 1080));
    for (auto _ : state)
    {
        if (state.range(0) == 0)
        {
            XpPixmapCache fresh;
            benchmark::DoNotOptimize(fresh.CreateForOverwrite(1920, 1080));
            // Touch each page as the read does.
            for (int32_t i = 0; i < fresh.m_length; i += 4096)
                static_cast<unsigned char*>(fresh.m_data)[i] = 1;
        }
        else
        {
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            benchmark::DoNotOptimize(::pread(fd, reused->m_data, static_cast<size_t>(reused->m_length), 12));
            ::close(fd);
        }
    }
}
BENCHMARK(BM_PageInParts)->Arg(0)->Arg(1)->ArgNames({"read"})->Unit(benchmark::kMillisecond)->UseRealTime();

// 1 000 entries below the memory start limit: the pass only refreshes sizes and sums them.
void BM_ManagerPassNothingToDo(benchmark::State& state)
{
    PrepareFolderAndLimits(1073741824, 805306368);
    XpSingleton<Manager> manager;
    const XpSharedPtr<XpPixmapBase> source = MakePixmap(64, 64, 2);
    std::vector<std::unique_ptr<Cache>> caches;
    for (int i = 0; i < 1000; ++i)
    {
        caches.push_back(std::make_unique<Cache>());
        Crop(*caches.back(), source);
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(manager->RunPass());
}
BENCHMARK(BM_ManagerPassNothingToDo)->Unit(benchmark::kMicrosecond);

// 100 crops of 256 x 256 (256 KiB each) written and paged out in one pass: bounded by the writes.
void BM_ManagerPass100PageOuts(benchmark::State& state)
{
    PrepareFolderAndLimits(0, 0);
    XpSingleton<Manager> manager;
    const XpSharedPtr<XpPixmapBase> source = MakePixmap(256, 256, 3);
    std::vector<std::unique_ptr<Cache>> caches;
    for (int i = 0; i < 100; ++i)
        caches.push_back(std::make_unique<Cache>());
    for (auto _ : state)
    {
        state.PauseTiming();
        for (auto& cache : caches)
            Crop(*cache, source);
        state.ResumeTiming();
        const Manager::PassResult result = manager->RunPass();
        if (result.pagedOut != 100)
            state.SkipWithError("not every entry was paged out");
    }
    state.SetBytesProcessed(state.iterations() * 100 * (256 * 256 * 4 + 12));
}
BENCHMARK(BM_ManagerPass100PageOuts)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
