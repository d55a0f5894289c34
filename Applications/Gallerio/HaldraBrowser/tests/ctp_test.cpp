/*
 * Checks the path value type: how components are joined, read and compared, how the extra data
 * attached to a path behaves, and what the published hash yields. The data shows in the text form
 * and survives a copy, but it takes no part in joining, order, equality or hash. That keeps
 * equality and hash in step, which a hash table keyed by paths needs.
 */
#include <gtest/gtest.h>

#include <vector>

#include "HbCTP.h"

namespace
{
using Str = XpStringT<char>;

// The separator appears only when components are written out; it does not split a string passed
// in.
TEST(CTPTest, OneStringIsOneComponentEvenWithSeparator)
{
    const HbCTP path(Str("/photos/a::b.jpg"));
    EXPECT_EQ(1, path.GetCount());
    EXPECT_EQ(Str("/photos/a::b.jpg"), path.Get(0));
    EXPECT_EQ(Str("/photos/a::b.jpg"), path.ToString());
}

TEST(CTPTest, ConcatenationAddsComponentsAndDropsData)
{
    HbCTP file(Str("/photos/IMG_0001.ZRW"));
    file.SetData(Str("selectedId"), Str("17"));
    file.SetData(Str("mode"), Str("x"));
    EXPECT_EQ(Str("/photos/IMG_0001.ZRW?selectedId=17&mode=x"), file.ToString());
    // A key set again keeps its place.
    file.SetData(Str("selectedId"), Str("18"));
    EXPECT_EQ(Str("/photos/IMG_0001.ZRW?selectedId=18&mode=x"), file.ToString());

    const HbCTP two = file.Concatenate(Str("version"));
    EXPECT_EQ(2, two.GetCount());
    EXPECT_EQ(Str("/photos/IMG_0001.ZRW::version"), two.ToString());
    EXPECT_TRUE(two.GetData(Str("selectedId")).IsEmpty());

    // The data of the appended path is dropped as well, not just that of the left one.
    const HbCTP joined = two.Concatenate(file);
    EXPECT_EQ(3, joined.GetCount());
    EXPECT_EQ(Str("/photos/IMG_0001.ZRW::version::/photos/IMG_0001.ZRW"), joined.ToString());

    // Copy keeps the data, unlike Concatenate, and a key that was not set reads as empty.
    HbCTP copy;
    copy.Copy(file);
    EXPECT_EQ(Str("18"), copy.GetData(Str("selectedId")));
    EXPECT_TRUE(copy.GetData(Str("absent")).IsEmpty());
}

// An index past the end or below zero gives an empty string, also on a path without components.
TEST(CTPTest, GetOutsideThePathIsEmpty)
{
    const HbCTP path(std::vector<Str>{Str("a"), Str("b")});
    EXPECT_EQ(Str("b"), path.Get(1));
    EXPECT_TRUE(path.Get(2).IsEmpty());
    EXPECT_TRUE(path.Get(-1).IsEmpty());
    EXPECT_TRUE(HbCTP().Get(0).IsEmpty());
    EXPECT_TRUE(HbCTP().ToString().IsEmpty());
}

TEST(CTPTest, CompareCountsFirstThenComponents)
{
    struct Case
    {
        std::vector<Str> a, b;
        int expected;
    };
    // The shorter path comes first whatever its text, so "zzz" sorts before "a", "a". With equal
    // counts the first differing component decides. A path with one empty component still has one
    // more than the empty path.
    const Case cases[] = {
        {{Str("zzz")}, {Str("a"), Str("a")}, -1},
        {{Str("a"), Str("a")}, {Str("zzz")}, 1},
        {{Str("a"), Str("b")}, {Str("a"), Str("c")}, -1},
        {{Str("a"), Str("c")}, {Str("a"), Str("b")}, 1},
        {{Str("b"), Str("a")}, {Str("a"), Str("z")}, 1},
        {{Str("a"), Str("b")}, {Str("a"), Str("b")}, 0},
        {{}, {}, 0},
        {{}, {Str("")}, -1},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.expected, HbCTP(c.a).Compare(HbCTP(c.b))) << HbCTP(c.a).ToString() << " : " << HbCTP(c.b).ToString();
    }

    // The data plays no part in order or equality.
    HbCTP withData(Str("a"));
    withData.SetData(Str("k"), Str("v"));
    EXPECT_EQ(0, withData.Compare(HbCTP(Str("a"))));
    EXPECT_TRUE(withData == HbCTP(Str("a")));
    EXPECT_TRUE(HbCTP(Str("a")) != HbCTP(Str("b")));
}

TEST(CTPTest, HashIsTheXorOfSignedByteSums)
{
    struct Case
    {
        std::vector<Str> components;
        uint32_t expected;
    };
    // "ab" and "ba" both sum to 195, so together they cancel to 0. Signed bytes make "a" followed
    // by 0xE9 equal 97 - 23 = 74.
    const Case cases[] = {
        {{}, 0},
        {{Str("")}, 0},
        {{Str("ab")}, 195},
        {{Str("ba")}, 195},
        {{Str("ab"), Str("ba")}, 0},
        {{Str("a"), Str("b")}, 97u ^ 98u},
        {{Str("\xE9")}, static_cast<uint32_t>(-23)},
        {{Str("a\xE9")}, 97u - 23u},
        {{Str("\xE9"), Str("a")}, static_cast<uint32_t>(-23) ^ 97u},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.expected, hash_HbCTP(HbCTP(c.components))) << HbCTP(c.components).ToString();
    }

    HbCTP withData(Str("ab"));
    withData.SetData(Str("k"), Str("v"));
    EXPECT_EQ(195u, hash_HbCTP(withData));
}
} // namespace
