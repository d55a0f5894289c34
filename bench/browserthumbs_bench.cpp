// The headless browser core end to end per file kind: a generated folder enumerated by the test accessor,
// one thumbnail read per file on the decode thread, until the last notification; beside it, the bare
// property read of the same files on one thread. The image loader's cached properties are forgotten
// between runs, so every run reads the files again (page cache warm).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <vector>
#include <chrono>
#include <map>
#include <string>
#include <thread>

#include "FolderAccessor.h"
#include "HbApplication.h"
#include "HbContentsNotification.h"
#include "HbCore.h"
#include "PropertyFixture.h"
#include "XpImageLoader.h"
#include "XpTestSupport.h"
#include "ZrwFixture.h"

namespace
{

using propfixture::Bytes;
using propfixture::WithoutApp1;

class Counter : public HbContentsObserver
{
public:
    long Update(HbContentsNotification* n) override
    {
        if (n->GetType() == CNTypeEnum && n->GetState() == CNStateFinished)
            enumerated.store(true);
        else if (n->GetType() == CNTypeUpdate)
            updates.fetch_add(1);
        return 0;
    }
    std::atomic<bool> enumerated{false};
    std::atomic<size_t> updates{0};
};

enum Kind
{
    JpegWithThumbnail,
    JpegWithoutThumbnail,
    ZrwThreeVersions,
};

constexpr int kFiles = 100;

// One folder per kind, made once: camera-like 3000 x 2000 JPEGs with and without an Exif thumbnail,
// ZRW files with three versions.
const xptest::TempFolder& Folder(Kind kind)
{
    static std::map<Kind, std::unique_ptr<xptest::TempFolder>> folders;
    auto& folder = folders[kind];
    if (folder)
        return *folder;
    folder.reset(new xptest::TempFolder("browserthumbs"));
    const Bytes picture = WithoutApp1(propfixture::StoredJpeg(3000, 2000, 1));
    for (int i = 0; i < kFiles; ++i)
    {
        const std::string name = "F" + std::to_string(1000 + i);
        if (kind == ZrwThreeVersions)
        {
            rawfixture::ZrwFile desc = rawfixture::Model257Zrw(64, 48);
            desc.history = rawfixture::MakeHistoryBlock(propfixture::Versions(3, 640, 480));
            propfixture::WriteBytes(folder->Path(name + ".ZRW"), rawfixture::MakeZrwFile(desc));
            continue;
        }
        propfixture::Exif e;
        e.model = "TV-10";
        e.orientation = 1;
        e.dateTimeOriginal = "2024:01:02 03:04:05";
        if (kind == JpegWithThumbnail)
            e.thumbnail = rawfixture::SolidJpeg(160, 120, rawfixture::Rgb{uint8_t(i), 90, 40});
        propfixture::WriteBytes(folder->Path(name + ".jpg"), propfixture::WithApp1(picture, propfixture::ExifTiff(e)));
    }
    return *folder;
}

void Forget(const xptest::TempFolder& folder)
{
    for (const std::string& name : folder.Names())
        st_pImageLoader->ReleaseInstance(XpStringT<char>((folder.Root() + "/" + name).c_str()));
}

void BM_CoreThumbnails(benchmark::State& state)
{
    const xptest::TempFolder& folder = Folder(static_cast<Kind>(state.range(0)));
    for (auto _ : state)
    {
        state.PauseTiming();
        Forget(folder);
        state.ResumeTiming();
        FolderApplication application(folder.Root());
        application.initialize();
        FolderAccessor* accessor = application.Core()->accessor;
        Counter counter;
        application.GetBrowserCore()->AttachObserver(&counter);
        accessor->EnumContents(accessor->GetFolderCTP(), 0);
        while (!counter.enumerated.load())
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        const XpSharedPtr<HbContentsVector> items = accessor->ContentsGetAll();
        for (const XpSharedPtr<HbContents>& item : *items)
            accessor->EnumContentsProperty(item, HbCommand::ReadThumbnail, false, false, -1);
        while (counter.updates.load() < items->size())
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        application.GetBrowserCore()->DetachObserver(&counter);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kFiles);
}

// The same files' properties with their thumbnails, read on this thread alone.
void BM_BareProperties(benchmark::State& state)
{
    const xptest::TempFolder& folder = Folder(static_cast<Kind>(state.range(0)));
    const std::set<std::string> names = folder.Names();
    for (auto _ : state)
    {
        state.PauseTiming();
        Forget(folder);
        state.ResumeTiming();
        for (const std::string& name : names)
        {
            XpSharedPtr<XpImageProperty> property =
                st_pImageLoader->GetImageProperty(XpStringT<char>((folder.Root() + "/" + name).c_str()));
            benchmark::DoNotOptimize(property ? property->GetPixmap(0).get() : nullptr);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kFiles);
}

} // namespace

namespace
{

double Min(const std::vector<double>& values)
{
    return *std::min_element(values.begin(), values.end());
}

} // namespace

BENCHMARK(BM_CoreThumbnails)->ArgName("kind")->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime()
    ->ComputeStatistics("min", Min);
BENCHMARK(BM_BareProperties)->ArgName("kind")->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime()
    ->ComputeStatistics("min", Min);
