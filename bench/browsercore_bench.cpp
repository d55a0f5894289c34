// The browser core's item table and pixmap keeper. Table: inserting items and looking each one up,
// with names that differ only in their digits (a camera's file names), bucketed by the table's own
// hash and, as the reference, by the published path hash. Keeper: registering and picking up
// thumbnails among 50 000, against a list searched from the front.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <list>
#include <memory>
#include <unordered_map>
#include <vector>

#include "HbCTP.h"
#include "HbContents.h"
#include "HbContentsFlat.h"
#include "HbPixmapKeeper.h"
#include "XpPixmap.h"

namespace
{

struct Items
{
    std::vector<XpSharedPtr<HbContents>> items;
    std::vector<HbCTP> paths;
};

// IMG_00001.JPG ... as one folder of a camera card; made once per count.
const Items& ItemsOf(long count)
{
    static std::unordered_map<long, std::unique_ptr<Items>> made;
    std::unique_ptr<Items>& items = made[count];
    if (!items)
    {
        items = std::make_unique<Items>();
        for (long i = 1; i <= count; ++i)
        {
            char name[64];
            std::snprintf(name, sizeof name, "/media/card/DCIM/100TAVU/IMG_%05ld.JPG", i);
            const XpStringT<char> path(name);
            items->items.emplace_back(new HbContents(path, XpSharedPtr<HbContents>(), path));
            items->paths.emplace_back(path);
        }
    }
    return *items;
}

// Per item: one insertion and one look-up; the table's teardown is not counted.
void BM_TableInsertLookup(benchmark::State& state)
{
    const Items& items = ItemsOf(state.range(0));
    for (auto _ : state)
    {
        auto table = std::make_unique<HbContentsFlat>();
        XpSharedPtr<HbContents> stored;
        for (const auto& item : items.items)
            table->TryAddNew(item, stored);
        for (const HbCTP& path : items.paths)
        {
            table->TryGet(path, stored);
            benchmark::DoNotOptimize(stored.get());
        }
        state.PauseTiming();
        table.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TableInsertLookup)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

struct PublishedHash
{
    std::size_t operator()(const HbCTP& path) const { return hash_HbCTP(path); }
};

// The same work on a map bucketed by the published hash (under no lock).
void BM_TableInsertLookupPublishedHash(benchmark::State& state)
{
    const Items& items = ItemsOf(state.range(0));
    for (auto _ : state)
    {
        auto map =
            std::make_unique<std::unordered_map<HbCTP, XpSharedPtr<HbContents>, PublishedHash, HbCTPEqual>>();
        for (std::size_t i = 0; i < items.items.size(); ++i)
            map->try_emplace(items.paths[i], items.items[i]);
        for (const HbCTP& path : items.paths)
        {
            auto found = map->find(path);
            benchmark::DoNotOptimize(found);
        }
        state.PauseTiming();
        map.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TableInsertLookupPublishedHash)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

constexpr long kThumbnails = 50000;

XpSharedPtr<XpPixmapBase> SmallPixmap()
{
    // Every entry shares one image: the keeper's cost does not depend on the pixels.
    static XpSharedPtr<XpPixmapBase> pixmap = []
    {
        XpSharedPtr<XpPixmapBase> made(new XpPixmapRGB8);
        made->Create(4, 3);
        return made;
    }();
    return pixmap;
}

// A fixed walk over the keys, so both kinds see the same sequence.
long KeyAt(std::size_t step)
{
    return static_cast<long>((step * 7919u) % kThumbnails);
}

// Per operation: one registration (replacing the key's entry) and one pick-up, among 50 000 thumbnails.
void BM_KeeperRegisterPickUp(benchmark::State& state)
{
    HbPixmapKeeper keeper;
    const XpSharedPtr<XpPixmapBase> pixmap = SmallPixmap();
    for (long id = 0; id < kThumbnails; ++id)
        keeper.RegistThumbnail(0, id, pixmap);
    if (keeper.GetThumbnailCount() != static_cast<unsigned long>(kThumbnails))
        state.SkipWithError("the keeper's limit is below 50 000 thumbnails on this machine");
    std::size_t step = 0;
    for (auto _ : state)
    {
        keeper.RegistThumbnail(0, KeyAt(step), pixmap);
        keeper.PickUpThumbnail(0, KeyAt(step + 1));
        step += 2;
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_KeeperRegisterPickUp);

// The reference: one list, oldest first, each key found by walking it from the front.
class LinearKeeper
{
public:
    void Regist(long key, const XpSharedPtr<XpPixmapBase>& pixmap)
    {
        UnRegist(key);
        m_list.push_back(Entry{key, pixmap});
    }
    void PickUp(long key)
    {
        const auto found = find(key);
        if (found != m_list.end())
            m_list.splice(m_list.end(), m_list, found);
    }
    void UnRegist(long key)
    {
        const auto found = find(key);
        if (found != m_list.end())
            m_list.erase(found);
    }

private:
    struct Entry
    {
        long key;
        XpSharedPtr<XpPixmapBase> pixmap;
    };
    std::list<Entry>::iterator find(long key)
    {
        return std::find_if(m_list.begin(), m_list.end(), [key](const Entry& e) { return e.key == key; });
    }
    std::list<Entry> m_list;
};

void BM_KeeperRegisterPickUpLinear(benchmark::State& state)
{
    LinearKeeper keeper;
    const XpSharedPtr<XpPixmapBase> pixmap = SmallPixmap();
    for (long id = 0; id < kThumbnails; ++id)
        keeper.Regist(id, pixmap);
    std::size_t step = 0;
    for (auto _ : state)
    {
        keeper.Regist(KeyAt(step), pixmap);
        keeper.PickUp(KeyAt(step + 1));
        step += 2;
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_KeeperRegisterPickUpLinear);

} // namespace
