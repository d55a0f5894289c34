/*
 * Checks the insertion-ordered hash map and the LRU cache. The map keeps a linked order beside a
 * hash index, so its tests compare the order of the keys and then look the keys up again to prove
 * that both still agree. Each case starts from the same three entries. The cache tests follow
 * which key is oldest after each read and write.
 */
#include "GfUtil.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using Map = GfUtil::link_hash_map<std::string, int>;

namespace
{
// Joins the keys in iteration order; with keys of one letter the result reads as the order itself.
std::string Order(const Map& map)
{
    std::string keys;
    for (const auto& entry : map)
    {
        keys += entry.first;
    }
    return keys;
}

Map Abc()
{
    Map map;
    map.insert({"a", 1}, false);
    map.insert({"b", 2}, false);
    map.insert({"c", 3}, false);
    return map;
}
} // namespace

TEST(GfLinkHashMapTest, OrderAfterEachOperation)
{
    struct Case
    {
        const char* name;
        std::function<void(Map&)> operation;
        const char* order;
        // Uses -1 when b is no longer in the map.
        int b; // the value of b afterwards
    };
    // An insert of a present key returns false but still overwrites the value; the flag decides
    // whether the entry also moves to the end. The destination comes first in move and splice, so
    // move(end, begin) takes a to the back and gives "bca". The subscript operator sets a present
    // entry back to 0, so it can't be used to read a value. _erase returns the following position
    // and whether something was removed.
    const std::vector<Case> cases = {
        {"insert present with move", [](Map& m) { EXPECT_FALSE(m.insert({"b", 20}, true).second); }, "acb", 20},
        {"insert present without move", [](Map& m) { EXPECT_FALSE(m.insert({"b", 20}, false).second); }, "abc",
         20},
        {"insert absent before begin", [](Map& m) { EXPECT_TRUE(m._insert(m.begin(), {"d", 4}, false).second); },
         "dabc", 2},
        {"move end begin", [](Map& m) { EXPECT_EQ(m.move(m.end(), m.begin())->first, "a"); }, "bca", 2},
        {"move of end", [](Map& m) { EXPECT_TRUE(m.move(m.begin(), m.end()) == m.end()); }, "abc", 2},
        {"operator[] resets", [](Map& m) { EXPECT_EQ(m["b"], 0); }, "abc", 0},
        {"operator[] appends", [](Map& m) { m["d"] = 4; }, "abcd", 2},
        {"splice b..end to front",
         [](Map& m) { EXPECT_EQ(m.splice(m.begin(), m.find("b"), m.end())->first, "b"); }, "bca", 2},
        {"splice empty range", [](Map& m) { EXPECT_TRUE(m.splice(m.begin(), m.end(), m.end()) == m.begin()); },
         "abc", 2},
        {"splice with pos at first", [](Map& m) { EXPECT_EQ(m.splice(m.begin(), m.begin(), m.end())->first, "a"); },
         "abc", 2},
        {"splice with pos inside the range",
         [](Map& m) { EXPECT_EQ(m.splice(m.find("b"), m.begin(), m.end())->first, "a"); }, "abc", 2},
        {"erase b", [](Map& m) { EXPECT_EQ(m._erase(m.find("b")).first->first, "c"); }, "ac", -1},
        {"erase end", [](Map& m) { EXPECT_FALSE(m._erase(m.end()).second); }, "abc", 2},
        {"find absent", [](Map& m) { EXPECT_TRUE(m.find("x") == m.end()); }, "abc", 2},
        {"self-assignment keeps the map",
         [](Map& m) {
             Map& same = m;
             m = same;
         },
         "abc", 2},
        {"clear", [](Map& m) { m.clear(); }, "", -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Map map = Abc();
        c.operation(map);
        EXPECT_EQ(Order(map), c.order);
        const auto b = map.find("b");
        EXPECT_EQ(b == map.end() ? -1 : b->second, c.b);
        // The index still finds every listed entry at its own position.
        for (auto it = map.begin(); it != map.end(); ++it)
        {
            // Compares positions rather than values, so an index entry left behind by a move or
            // splice is caught.
            EXPECT_TRUE(map.find(it->first) == it);
        }
    }
}

// The source is destroyed before the copies are used, so a copy whose index still pointed into the
// source's list would fail here.
TEST(GfLinkHashMapTest, CopyOutlivesItsSource)
{
    auto source = std::make_unique<Map>(Abc());
    Map copy;
    // Has to vanish: assignment replaces the old content instead of merging with it.
    copy.insert({"z", 9}, false);
    copy = *source;
    Map constructed(*source);
    source.reset();
    for (Map* map : {&copy, &constructed})
    {
        EXPECT_EQ(Order(*map), "abc");
        // Both steps go through find and thus the copy's own index: "abc" becomes "bca", and
        // erasing b leaves "ca".
        map->move(map->end(), map->find("a"));
        EXPECT_EQ(map->find("a")->second, 1);
        EXPECT_TRUE(map->_erase(map->find("b")).second);
        EXPECT_EQ(Order(*map), "ca");
    }
}

TEST(GfLinkHashMapTest, StringKeysWithTheByteSumHash)
{
    // Anagrams share one hash value; the map still keeps them apart.
    GfUtil::link_hash_map<XpStringT<char>, XpStringT<char>> map;
    map.insert({XpStringT<char>("ab"), XpStringT<char>("1")}, false);
    map.insert({XpStringT<char>("ba"), XpStringT<char>("2")}, false);
    EXPECT_EQ(map.size(), 2u);
    EXPECT_TRUE(map.find(XpStringT<char>("ba"))->second == "2");

    GfUtil::StringMap<int> names;
    names[XpStringT<char>("action:")] = 1;
    EXPECT_EQ(names.count(XpStringT<char>("action:")), 1u);
}

TEST(GfLRUCacheMapTest, EvictsTheLeastRecentlyUsed)
{
    GfUtil::LRUCacheMap<int, int> cache(3);
    for (int key = 1; key <= 3; ++key)
    {
        cache.insert(key, key * 10);
    }
    int value = 0;
    EXPECT_TRUE(cache.get(1, value)); // 1 becomes the most recent: 2 is the oldest now
    EXPECT_EQ(value, 10);
    // The order from oldest is now 2, 3, 1, so the fourth key pushes out 2.
    cache.insert(4, 40);
    // A failed get must not disturb the order. The two reads after it leave 4 as the oldest,
    // followed by 1 and 3.
    EXPECT_FALSE(cache.get(2, value));
    EXPECT_TRUE(cache.get(1, value));
    EXPECT_TRUE(cache.get(3, value));
    cache.insert(3, 33); // a present key is replaced and touched, nothing evicted
    EXPECT_EQ(cache.size(), 3u);
    // Evicts 4, which has not been touched since it was inserted.
    cache.insert(5, 50);
    EXPECT_FALSE(cache.get(4, value));
    EXPECT_TRUE(cache.get(3, value));
    EXPECT_EQ(value, 33);

    // With capacity 0 there is nothing to remove, and an inserted entry does not stay.
    GfUtil::LRUCacheMap<int, int> empty(0);
    EXPECT_FALSE(empty.removeLastRecentlyUsed());
    empty.insert(1, 1);
    EXPECT_EQ(empty.size(), 0u);
}
