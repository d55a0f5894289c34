// The browser's item panes: laying out 10 000 tiles in the thumbnail grid of a 1920 x 1080 window with
// every information row shown, at zoom 1.0. Each iteration scrolls by a page and lays the grid out again
// (the arrangement, the move to the new visible rectangle and the rebuilt list of tiles on screen), as
// the view does after a filter, sort, zoom or window change. Goal: 3 ms per arrangement, grouped by day.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>

#include "GaUIStyleThumbnail.h"
#include "HbContents.h"
#include "HbFilterManager.h"
#include "HbUIObjectComposite.h"
#include "HbUIObjectSortInfo.h"
#include "PictureVersion.h"

namespace
{

constexpr long kItems = 10000;
constexpr long kDateTimeOriginal = 36867;
constexpr long kGroupByDay = 0x40006;
const XpRectTemplate<long> kClient(0, 0, 1920, 1080);
const XpRectTemplate<long> kClientLessBars(0, 0, 1905, 1065);

// Dates over three years, one raw file in fifty with two versions.
XpSharedPtr<HbContentsVector> MakeItems()
{
    std::mt19937 random(7);
    XpSharedPtr<HbContentsVector> items(new HbContentsVector);
    for (long i = 0; i < kItems; ++i)
    {
        char path[64];
        std::snprintf(path, sizeof path, "/media/card/DCIM/IMG_%05ld.JPG", i);
        const XpStringT<char> text(path);
        XpSharedPtr<HbContents> item(new HbContents(text, XpSharedPtr<HbContents>(), text));
        item->SetDisplayName(text);
        item->SetDateTimeOriginal(XpDateTime(45000.0 + static_cast<double>(random() % 1095) +
                                             static_cast<double>(random() % 86400) / 86400.0));
        if (i % 50 == 0)
        {
            item->SetReadOnlyPicVersionMgr(
                new tavu_ostrel_utility::ReadOnlyPicVersionMgr(XpStringT<char>("/none"), false, 0));
            item->SetVersionCount(2);
        }
        else
        {
            item->SetVersionCount(1);
        }
        items->push_back(item);
    }
    return items;
}

void ArrangeGrid(benchmark::State& state, bool groupedByDay)
{
    HbFilterManagerForContents filter;
    GaUIStyleThumbnail style(filter);
    style.Initialize(MakeItems());
    style.SetDrawContentsMode(static_cast<hbUIDrawContentsMode>(63));
    if (groupedByDay)
    {
        xpshared_dynamic_cast<HbUIObjectCompositeWithGroups>(style.GetRootForContents())
            ->SortWithGroup(HbUISortInfo(kDateTimeOriginal, true), HbUISortInfo(kGroupByDay, true));
    }
    XpRectTemplate<long> canvas, visible;
    style.Arrange(kClient, kClientLessBars, canvas, visible, nullptr);
    const long pages = std::max(1L, canvas.Height() / kClient.Height() - 1);
    long page = 0;
    for (auto _ : state)
    {
        page = (page + 1) % pages;
        const long top = page * kClient.Height();
        style.ChangeVisibleRect(XpRectTemplate<long>(0, top, kClientLessBars.Width(), top + kClient.Height()));
        style.Arrange(kClient, kClientLessBars, canvas, visible, nullptr);
        benchmark::DoNotOptimize(visible);
    }
    state.counters["tiles"] = static_cast<double>(style.GetRootForContents()->GetUIObjectCount());
    state.counters["canvas_height"] = static_cast<double>(canvas.Height());
}

void BM_ArrangeGridGroupedByDay(benchmark::State& state)
{
    ArrangeGrid(state, true);
}
BENCHMARK(BM_ArrangeGridGroupedByDay)->Unit(benchmark::kMillisecond);

void BM_ArrangeGridUngrouped(benchmark::State& state)
{
    ArrangeGrid(state, false);
}
BENCHMARK(BM_ArrangeGridUngrouped)->Unit(benchmark::kMillisecond);

} // namespace
