// Sorting, grouping and filtering the objects of a view of 100 000 synthetic items, and the memory an
// item takes with its table entry and UI object. Before the timings, one run of each sort and grouping
// prints the first and last 10 keys and the group sizes, so the orders can be read beside the figures.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "HbCTP.h"
#include "HbContents.h"
#include "HbContentsFlat.h"
#include "HbFilterManager.h"
#include "HbUIObjectComposite.h"
#include "HbUIObjectContents.h"
#include "HbUIObjectGroup.h"
#include "HbUIObjectSorter.h"
#include "XpPathUtil.h"

namespace
{

constexpr long kItems = 100000;

using Objects = std::vector<XpSharedPtr<HbUIObject>>;

struct Camera
{
    const char* make;
    const char* model;
};
const Camera kCameras[] = {{"Tavu", "Tavu K-1"}, {"Tavu", "K-3"}, {"Other", "X100"}, {"", ""},
                           {"Tavu", "Tavu Q"},   {"Mir", "M5"},  {"Mir", "Mir M6"}, {"", "Solo"}};
const XpSizeTemplate<long> kImageSizes[] = {{6000, 4000}, {4000, 3000}, {1920, 1080}, {640, 480}, {0, 0}, {8000, 6000}};

// Camera-card names in 50 folders, dates over two years (a few share a second, a few are missing),
// sizes from 50 KB to 60 MB; shuffled, as a folder enumeration hands them over.
XpSharedPtr<HbContents> MakeItem(long i, std::mt19937& random)
{
    char path[96];
    std::snprintf(path, sizeof path, "/media/card/DCIM/%03ldTAVU/IMG_%05ld.JPG", 100 + i % 50, i);
    const XpStringT<char> text(path);
    XpSharedPtr<HbContents> item(new HbContents(text, XpSharedPtr<HbContents>(), text));
    item->SetDisplayName(XpPathUtil::GetFileFullName(text));
    const long day = static_cast<long>(random() % 730);
    if (random() % 100 != 0)
        item->SetDateTimeOriginal(XpDateTime(45000.0 + day + (random() % 86400) / 86400.0));
    item->SetSize(50000 + static_cast<long long>(random() % 60000000));
    item->SetImageSize(kImageSizes[random() % std::size(kImageSizes)]);
    const Camera& camera = kCameras[random() % std::size(kCameras)];
    item->SetMake(XpStringT<char>(camera.make));
    item->SetModel(XpStringT<char>(camera.model));
    item->SetRanking(static_cast<long>(random() % 8) - 3);
    item->SetLabel(static_cast<long>(random() % 8));
    item->SetFileType(random() % 3 == 0 ? static_cast<XpFileType>(0x10030402) : static_cast<XpFileType>(0x10000101), 0);
    return item;
}

const Objects& SyntheticObjects()
{
    static const Objects objects = []
    {
        std::mt19937 random(42);
        Objects made;
        made.reserve(kItems);
        for (long i = 0; i < kItems; ++i)
            made.emplace_back(new HbUIObjectContents(MakeItem(i, random)));
        std::shuffle(made.begin(), made.end(), random);
        return made;
    }();
    return objects;
}

double Min(const std::vector<double>& v)
{
    return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end());
}

HbContents* ItemOf(const XpSharedPtr<HbUIObject>& object)
{
    return static_cast<HbUIObjectContents*>(object.get())->GetContents().get();
}

std::string KeyText(HbContents* item, long key)
{
    switch (key)
    {
    case 36867:
    {
        const XpDateTime date = item->GetDateTimeOriginal();
        if (!date.IsValid())
            return "(no date)";
        char text[32];
        std::snprintf(text, sizeof text, "%04ld-%02ld-%02ld %02ld:%02ld:%02ld", date.GetYear(), date.GetMonth(),
                      date.GetDay(), date.GetHour(), date.GetMinute(), date.GetSecond());
        return text;
    }
    case 0x10008:
        return std::to_string(item->GetSize());
    default:
        return item->GetDisplayName().GetBuffer();
    }
}

// The first and last 10 keys of a sorted list, and the group sizes of a grouping.
void PrintOrder(const char* title, const Objects& objects, long key, const Objects* groups)
{
    std::printf("\n%s (%zu objects)\n", title, objects.size());
    for (std::size_t i = 0; i < objects.size(); ++i)
    {
        if (i == 10 && objects.size() > 20)
        {
            std::printf("  ...\n");
            i = objects.size() - 10;
        }
        std::printf("  %6zu  %-28s %s\n", i, KeyText(ItemOf(objects[i]), key).c_str(),
                    ItemOf(objects[i])->GetFilePath().GetBuffer());
    }
    if (groups == nullptr)
        return;
    std::printf("  %zu groups:\n", groups->size());
    for (const XpSharedPtr<HbUIObject>& object : *groups)
    {
        const auto* group = static_cast<const HbUIObjectGroup*>(object.get());
        std::printf("    %-30s index %6ld size %6ld\n", group->GetTitle().GetBuffer(), group->GetIndex(), group->GetSize());
    }
}

// The view's root holding every object.
XpSharedPtr<HbUIObjectComposite> FilterRoot()
{
    XpSharedPtr<HbUIObjectComposite> root(new HbUIObjectComposite());
    root->ReserveUIObjects(kItems);
    for (const XpSharedPtr<HbUIObject>& object : SyntheticObjects())
        root->AddUIObject(object);
    return root;
}

void SetBenchmarkFilters(HbFilterManagerForContents& manager)
{
    manager.ChangeContentsRankingFilter(8, false); // three stars or more
    manager.ChangeLabelFilter(hbLabelRed | hbLabelBlue, false);
    manager.ChangeFileTypeGroupFilter(xpFileTypeGroupRaw, false);
}

void PrintReportOnce()
{
    static bool printed = false;
    if (printed)
        return;
    printed = true;
    HbUIObjectSorter sorter;
    struct Plain
    {
        const char* title;
        HbUISortInfo info;
    };
    for (const Plain& p : {Plain{"sort by date taken, ascending", {36867, true}},
                           Plain{"sort by name, descending", {0x10001, false}},
                           Plain{"sort by file size, ascending", {0x10008, true}}})
    {
        Objects objects = SyntheticObjects();
        sorter.Sort(objects, p.info);
        PrintOrder(p.title, objects, p.info.key, nullptr);
    }
    struct Grouped
    {
        const char* title;
        HbUISortInfo groupInfo;
    };
    for (const Grouped& g : {Grouped{"group by day, by date taken inside", {0x40006, true}},
                             Grouped{"group by camera, by date taken inside", {0x40007, true}},
                             Grouped{"group by image size, by date taken inside", {0x30002, true}}})
    {
        Objects objects = SyntheticObjects();
        Objects groups;
        sorter.Sort(objects, HbUISortInfo(36867, true), groups, g.groupInfo);
        // Day groups are many: print only the first and last few of them.
        if (groups.size() > 12)
        {
            Objects ends(groups.begin(), groups.begin() + 6);
            ends.insert(ends.end(), groups.end() - 6, groups.end());
            std::printf("\n(%zu day groups; the first and last 6 follow)", groups.size());
            groups = ends;
        }
        PrintOrder(g.title, objects, 36867, &groups);
    }
    const XpSharedPtr<HbUIObjectComposite> root = FilterRoot();
    HbFilterManagerForContents manager;
    SetBenchmarkFilters(manager);
    manager.Evaluate(root.get());
    long shown = 0;
    for (long i = 0; i < root->GetUIObjectCount(); ++i)
        shown += root->GetUIObject(i)->IsFilteredVisible() ? 1 : 0;
    std::printf("\nfilter rating >= 3 AND red or blue label AND raw only: %ld of %ld shown\n", shown,
                root->GetUIObjectCount());
    std::fflush(stdout);
}

// Each iteration sorts a fresh copy of the shuffled objects; the copy is not timed.
void BM_Sort(benchmark::State& state)
{
    PrintReportOnce();
    const HbUISortInfo info(state.range(0), true);
    HbUIObjectSorter sorter;
    for (auto _ : state)
    {
        state.PauseTiming();
        Objects objects = SyntheticObjects();
        state.ResumeTiming();
        sorter.Sort(objects, info);
        benchmark::DoNotOptimize(objects.data());
        state.PauseTiming();
        objects.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_Sort)->ArgName("date")->Arg(36867)->ComputeStatistics("min", Min)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sort)->ArgName("name")->Arg(0x10001)->ComputeStatistics("min", Min)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sort)->ArgName("size")->Arg(0x10008)->ComputeStatistics("min", Min)->Unit(benchmark::kMillisecond);

// Grouped by the key, sorted by date taken inside each group; headers made every time.
void BM_Group(benchmark::State& state)
{
    PrintReportOnce();
    const HbUISortInfo groupInfo(state.range(0), true);
    HbUIObjectSorter sorter;
    Objects groups;
    for (auto _ : state)
    {
        state.PauseTiming();
        Objects objects = SyntheticObjects();
        state.ResumeTiming();
        sorter.Sort(objects, HbUISortInfo(36867, true), groups, groupInfo);
        benchmark::DoNotOptimize(objects.data());
        state.PauseTiming();
        objects.clear();
        state.ResumeTiming();
    }
    state.counters["groups"] = static_cast<double>(groups.size());
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_Group)->ArgName("day")->Arg(0x40006)->ComputeStatistics("min", Min)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Group)->ArgName("camera")->Arg(0x40007)->ComputeStatistics("min", Min)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Group)->ArgName("imagesize")->Arg(0x30002)->ComputeStatistics("min", Min)->Unit(benchmark::kMillisecond);

// Evaluate on the root with the expression built once, before the timings, and reused.
void BM_Filter(benchmark::State& state)
{
    PrintReportOnce();
    const XpSharedPtr<HbUIObjectComposite> root = FilterRoot();
    HbFilterManagerForContents manager;
    SetBenchmarkFilters(manager);
    manager.Evaluate(root.get());
    for (auto _ : state)
        manager.Evaluate(root.get());
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_Filter)->ComputeStatistics("min", Min)->Unit(benchmark::kMillisecond);

// Heap bytes per item for the item with its path, its entry in the item table and one UI object;
// no images. Measured once per run (an allocation count, not a time).
void BM_MemoryPerItem(benchmark::State& state)
{
    double perItem = 0;
    for (auto _ : state)
    {
        std::mt19937 random(7);
        malloc_trim(0);
        const struct mallinfo2 before = mallinfo2();
        {
            auto table = std::make_unique<HbContentsFlat>();
            Objects objects;
            objects.reserve(kItems);
            XpSharedPtr<HbContents> stored;
            for (long i = 0; i < kItems; ++i)
            {
                XpSharedPtr<HbContents> item = MakeItem(i, random);
                table->TryAddNew(item, stored);
                objects.emplace_back(new HbUIObjectContents(item));
            }
            const struct mallinfo2 after = mallinfo2();
            perItem = static_cast<double>(after.uordblks + after.hblkhd - before.uordblks - before.hblkhd) / kItems;
            state.PauseTiming();
            objects.clear();
            table.reset();
            state.ResumeTiming();
        }
    }
    state.counters["bytes_per_item"] = perItem;
}
BENCHMARK(BM_MemoryPerItem)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
