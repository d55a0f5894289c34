// The flat table of items: the published path hash, adding and finding items, content identifiers
// with their renumbering, the iterator and the full view, the order of the two locks, and a large
// table of names that the published hash files into few buckets.

#include "HbContentsFlat.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "HbCTP.h"
#include "HbContents.h"

namespace
{

// The path serves as name and as file path, and there is no parent, so the item's own path has a
// single component. That is the form the flat table accepts.
XpSharedPtr<HbContents> Item(const std::string& path)
{
    return XpSharedPtr<HbContents>(new HbContents(XpStringT<char>(path.c_str()), XpSharedPtr<HbContents>(),
                                                  XpStringT<char>(path.c_str())));
}

// The whole text becomes one component, slashes included; nothing is split here.
HbCTP Path(const std::string& path)
{
    return HbCTP(XpStringT<char>(path.c_str()));
}

// One component for each element. Callers spell out the vector type, because a bare list of two
// literals could also build a std::string from a pair of pointers, and the call would be
// ambiguous.
HbCTP Path(const std::vector<std::string>& components)
{
    std::vector<XpStringT<char>> texts;
    for (const std::string& component : components)
        texts.emplace_back(component.c_str());
    return HbCTP(texts);
}

// The number is padded to five digits, so 0 to 99999 give names of equal length and 100000 gives
// one digit more. The tests rely on the same number giving the same name when they look an item up
// again.
std::string NameOf(long i)
{
    char name[64];
    std::snprintf(name, sizeof name, "/photos/IMG_%05ld.JPG", i);
    return name;
}

TEST(ContentsFlat, PublishedHashOfPaths)
{
    struct Case
    {
        const char* name;
        HbCTP path;
        uint32_t hash;
    };
    // The bytes of a component are added as signed values and the sums are XORed. "ab" gives 97 +
    // 98 = 195, and "ba" the same, since order does not count within a component. Two equal
    // components cancel to 0. The byte 0xE9 is 233 - 256 = -23.
    const Case cases[] = {
        {"no component", HbCTP(), 0},
        {"ab", Path("ab"), 195},
        {"ba", Path("ba"), 195},
        {"two equal components", Path(std::vector<std::string>{"IMG_1.JPG", "IMG_1.JPG"}), 0},
        {"0xE9 counts as -23", Path("\xE9"), static_cast<uint32_t>(-23)},
        {"sums of components XORed", Path(std::vector<std::string>{"a", "b"}), 97u ^ 98u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hash_HbCTP(c.path), c.hash) << c.name;
}

TEST(ContentsFlat, AddFindAndRemove)
{
    HbContentsFlat table;
    XpSharedPtr<HbContents> stored;

    // A null item is refused, and the output stays empty.
    EXPECT_FALSE(table.TryAddNew(XpSharedPtr<HbContents>(), stored));
    EXPECT_FALSE(stored);

    XpSharedPtr<HbContents> parent = Item("/photos/IMG_0001.ZRW");
    XpSharedPtr<HbContents> child(new HbContents(XpStringT<char>("version"), parent));
    ASSERT_EQ(child->GetCTP().GetCount(), 2);
    // The output is filled beforehand so that the test can tell a refusal that empties it from one
    // that leaves it alone. The child is refused because its path has two components.
    stored = parent;
    EXPECT_FALSE(table.TryAddNew(child, stored));
    EXPECT_FALSE(stored);
    EXPECT_EQ(table.Count(), 0);

    XpSharedPtr<HbContents> first = Item("/photos/IMG_0001.JPG");
    XpSharedPtr<HbContents> second = Item("/photos/IMG_0001.JPG");
    EXPECT_TRUE(table.TryAddNew(first, stored));
    EXPECT_EQ(stored.get(), first.get());
    // A second item with the same path is not stored. The call returns false but hands back the
    // item already there, so a caller can go on with the stored one.
    EXPECT_FALSE(table.TryAddNew(second, stored));
    EXPECT_EQ(stored.get(), first.get());
    EXPECT_EQ(table.Count(), 1);

    // The extra data of a path plays no part in finding it.
    HbCTP withData = Path("/photos/IMG_0001.JPG");
    withData.SetData(XpStringT<char>("selectedId"), XpStringT<char>("7"));
    XpSharedPtr<HbContents> found;
    EXPECT_TRUE(table.Contains(withData));
    EXPECT_TRUE(table.TryGet(withData, found));
    EXPECT_EQ(found.get(), first.get());

    // The variable still holds the first item from the lookup above, so this also shows that a
    // failed lookup empties its output.
    EXPECT_FALSE(table.TryGet(Path("/photos/IMG_0002.JPG"), found));
    EXPECT_FALSE(found);
    // Paths are compared with regard to case.
    EXPECT_FALSE(table.Contains(Path("/photos/img_0001.jpg")));

    EXPECT_FALSE(table.Remove(Path("/photos/IMG_0002.JPG")));
    EXPECT_TRUE(table.Remove(Path("/photos/IMG_0001.JPG")));
    EXPECT_EQ(table.Count(), 0);

    // Removing the first item freed its path, so the second item, refused before, now goes in.
    EXPECT_TRUE(table.TryAddNew(second, stored));
    EXPECT_EQ(stored.get(), second.get());
    table.Clear();
    EXPECT_EQ(table.Count(), 0);
    EXPECT_FALSE(table.Contains(Path("/photos/IMG_0001.JPG")));
}

TEST(ContentsFlat, ContentIdentifiers)
{
    HbContentsFlat table;
    EXPECT_EQ(table.AllocNewContentID(), 0);
    EXPECT_EQ(table.AllocNewContentID(), 1);
    // A forced identifier at or above the counter moves the counter past it: 41 makes the next one
    // 42. The lower 3 is accepted without moving the counter back, which would hand out
    // identifiers twice.
    EXPECT_EQ(table.ForceAllocContentID(41), 41);
    EXPECT_EQ(table.ForceAllocContentID(3), 3);
    EXPECT_EQ(table.AllocNewContentID(), 42);

    // Clearing gives no identifier back.
    XpSharedPtr<HbContents> stored;
    table.TryAddNew(Item("/a.JPG"), stored);
    table.Clear();
    EXPECT_EQ(table.AllocNewContentID(), 43);
}

TEST(ContentsFlat, RenumbersBeforeTheCounterOverflows)
{
    struct Case
    {
        const char* name;
        long forced;
    };
    // Three items hold 0, 1 and 2 when the large value arrives. Counting on from it would overflow
    // a signed long, so the items are renumbered to 0 to 2 and the next identifier is 3. No item
    // holds the forced value itself.
    const Case cases[] = {
        {"the counter reaches the largest long", LONG_MAX - 1},
        {"an identifier of the largest long arrives", LONG_MAX},
    };
    for (const Case& c : cases)
    {
        HbContentsFlat table;
        std::vector<XpSharedPtr<HbContents>> items;
        for (const char* path : {"/a.JPG", "/b.JPG", "/c.JPG"})
        {
            XpSharedPtr<HbContents> stored;
            items.push_back(Item(path));
            ASSERT_TRUE(table.TryAddNew(items.back(), stored));
            items.back()->SetContentID(table.AllocNewContentID());
        }
        EXPECT_EQ(table.ForceAllocContentID(c.forced), c.forced) << c.name;
        EXPECT_EQ(table.AllocNewContentID(), 3) << c.name;
        // A set is compared because the map's order decides which item gets which number.
        std::set<long> ids;
        for (const auto& item : items)
            ids.insert(item->GetContentID());
        EXPECT_EQ(ids, (std::set<long>{0, 1, 2})) << c.name;
        EXPECT_EQ(table.AllocNewContentID(), 4) << c.name;
    }
}

TEST(ContentsFlat, ReindexNumbersInMapOrder)
{
    HbContentsFlat table;
    for (long i = 0; i < 5; ++i)
    {
        XpSharedPtr<HbContents> stored;
        ASSERT_TRUE(table.TryAddNew(Item(NameOf(i)), stored));
        // Starting at 100 makes sure that the numbers 0 to 4 found below come from the renumbering
        // and not from the insertion.
        stored->SetContentID(100 + i);
    }
    table.ReindexContentIDs();
    // The iterator walks the same map, so the numbers must rise by one from 0 along it. The
    // counter then stands at 5, the number of items.
    HbContentsFlatIterator it = table.Iterator();
    for (long expected = 0; it.hasNext(); ++expected)
        EXPECT_EQ(it.next()->GetContentID(), expected);
    EXPECT_EQ(table.AllocNewContentID(), 5);
}

TEST(ContentsFlat, IteratorAndFullView)
{
    HbContentsFlat table;
    // On an empty table the iterator answers with null items and a path without components instead
    // of failing.
    HbContentsFlatIterator empty = table.Iterator();
    EXPECT_FALSE(empty.hasNext());
    EXPECT_FALSE(empty.next());
    EXPECT_FALSE(empty.value());
    EXPECT_EQ(empty.key().GetCount(), 0);

    std::set<std::string> names;
    for (long i = 0; i < 20; ++i)
    {
        XpSharedPtr<HbContents> stored;
        ASSERT_TRUE(table.TryAddNew(Item(NameOf(i)), stored));
        names.insert(NameOf(i));
    }

    // The view shows every item of the table. Numbers 0 to 19 were added, so 20 is the first name
    // it must not know.
    HbContentsFlatFullView view(&table);
    EXPECT_EQ(view.GetVisibleCTPCount(), 20);
    EXPECT_TRUE(view.IsCTPVisible(Path(NameOf(3))));
    EXPECT_FALSE(view.IsCTPVisible(Path(NameOf(20))));
    EXPECT_EQ(view.ContentsForCTP(Path(NameOf(3)))->GetFilePath(), XpStringT<char>(NameOf(3).c_str()));
    EXPECT_FALSE(view.ContentsForCTP(Path(NameOf(20))));

    view.LockView();
    XpSharedPtr<HbDatabaseViewIterator> it = view.GetViewIterator();
    std::set<std::string> seen;
    while (it->hasNext())
    {
        XpSharedPtr<HbContents> item = it->next();
        ASSERT_TRUE(item);
        // value() and key() describe the item that next() has just returned, not the one that
        // follows.
        EXPECT_EQ(it->value().get(), item.get());
        EXPECT_EQ(it->key(), item->GetCTP());
        seen.insert(it->key().Get(0).GetBuffer());
    }
    // Calling next() past the end returns null and leaves the key on the last item.
    const HbCTP last = it->key();
    EXPECT_FALSE(it->next());
    EXPECT_EQ(it->key(), last);
    view.UnlockView();
    EXPECT_EQ(seen, names);
}

// One thread allocates identifiers while it holds the table lock, as the application's accessor does
// around look-up-then-insert; another renumbers. Taking the two locks in opposite orders on these two
// paths deadlocks, which the test's time limit turns into a failure.
TEST(ContentsFlat, AllocationUnderTheTableLockAndRenumberingDoNotDeadlock)
{
    HbContentsFlat table;
    for (long i = 0; i < 50; ++i)
    {
        XpSharedPtr<HbContents> stored;
        ASSERT_TRUE(table.TryAddNew(Item(NameOf(i)), stored));
    }
    constexpr int kRounds = 20000;
    std::atomic<bool> go{false};
    std::thread allocator(
        [&]
        {
            while (!go.load())
                std::this_thread::yield();
            for (int i = 0; i < kRounds; ++i)
            {
                // The table lock is held over the lookup and the allocation, which is the nesting
                // under test. The index i % 50 hits a stored name each time, so the item is not
                // null.
                table.Lock();
                XpSharedPtr<HbContents> item;
                table.TryGet(Path(NameOf(i % 50)), item);
                item->SetContentID(table.AllocNewContentID());
                table.Unlock();
            }
        });
    std::thread renumberer(
        [&]
        {
            while (!go.load())
                std::this_thread::yield();
            for (int i = 0; i < kRounds; ++i)
                table.ReindexContentIDs();
        });
    go.store(true);
    allocator.join();
    renumberer.join();
    EXPECT_EQ(table.Count(), 50);
}

// Names that differ only in their digits: the published hash sends them to a few dozen values, the
// table's bucket hash to as many values as there are names.
TEST(ContentsFlat, HundredThousandSimilarNames)
{
    // Ties the bucket hash measured below to the one the map really uses; without it the counts
    // could describe a hash the table does not have.
    static_assert(std::is_same_v<HbContentsFlat::Map::hasher, HbCTPBucketHash>);
    constexpr long kCount = 100000;
    std::vector<HbCTP> paths;
    paths.reserve(kCount);
    for (long i = 1; i <= kCount; ++i)
        paths.push_back(Path(NameOf(i)));

    std::set<uint32_t> published;
    std::set<std::size_t> buckets;
    for (const HbCTP& path : paths)
    {
        published.insert(hash_HbCTP(path));
        buckets.insert(HbCTPBucketHash()(path));
    }
    // The published hash of one component is its byte sum, so only the digit sum varies.
    // Five-digit names from 1 give digit sums 1 to 45, and 100000 adds one more value for its
    // sixth digit: 46 in all.
    EXPECT_LT(published.size(), 100u);
    EXPECT_EQ(buckets.size(), static_cast<std::size_t>(kCount));

    HbContentsFlat table;
    for (long i = 1; i <= kCount; ++i)
    {
        XpSharedPtr<HbContents> stored;
        ASSERT_TRUE(table.TryAddNew(Item(NameOf(i)), stored)) << NameOf(i);
        stored->SetContentID(table.AllocNewContentID());
    }
    EXPECT_EQ(table.Count(), kCount);
    for (long i = 1; i <= kCount; ++i)
    {
        XpSharedPtr<HbContents> found;
        // paths starts at number 1, so name i is at i - 1, which is also its identifier because
        // allocation started at 0. ASSERT stops at the first failure instead of reporting
        // thousands.
        ASSERT_TRUE(table.TryGet(paths[i - 1], found)) << NameOf(i);
        ASSERT_EQ(found->GetFilePath(), XpStringT<char>(NameOf(i).c_str()));
        ASSERT_EQ(found->GetContentID(), i - 1);
    }
    // The numbers just outside the stored range, 100001 and 0, must not be found.
    EXPECT_FALSE(table.Contains(Path(NameOf(kCount + 1))));
    EXPECT_FALSE(table.Contains(Path(NameOf(0))));
}

} // namespace
