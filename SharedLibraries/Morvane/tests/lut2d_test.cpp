/*
 * Compares a two-axis lookup table of 129 x 129 nodes with values worked out here by other means.
 * Coordinate gives the value an identity table holds at a node, Identity builds such a table, and
 * Bilinear repeats the interpolation in plain integers, so that get can be checked to the last
 * unit, losses from truncation included. The tests call initialize before they fill or read a
 * table: it sets the sizes, the hues and a dy of 1024, and setThroughLut or setGridPoint then
 * writes the coordinates. The later tests cover comparison, copying, assignment between sizes, and
 * sizes too small to have a step.
 */
#include "Lut2D.h"

#include <gtest/gtest.h>

#include <vector>

using namespace tavu_morvane;

namespace
{

// Identity coordinate of node k on a 129-node axis: 512 apart from -32768, the last node 32767.
int Coordinate(int k)
{
    // The formula would give 32768 at node 128, one more than a 16-bit value holds, so that node
    // is held to 32767. Node 64 is exactly 0.
    return k == 128 ? 32767 : -32768 + 512 * k;
}

Lut2D Identity()
{
    // The check is EXPECT and not ASSERT because ASSERT returns without a value, which a function
    // returning a table can't do.
    Lut2D t;
    EXPECT_EQ(t.initialize(129, 129), ErrorNone);
    t.setThroughLut();
    return t;
}

struct Node
{
    int ry;
    int by;
    int dy;
};

// Bilinear with the truncated weights over four corner nodes given as (ry, by, dy).
Node Bilinear(int ry, int by, Node const& n00, Node const& n10, Node const& n01, Node const& n11)
{
    // Adding 32768 moves the input to 0..65535; the low 9 bits are then the distance from the
    // cell's lower node. For 100 that is 32868 & 511 = 100, and for -1 it is 32767 & 511 = 511.
    const int fr = (ry + 32768) & 511;
    const int fb = (by + 32768) & 511;
    // The four products add up to 512 * 512, so after the division by 32 the weights add up to at
    // most 8192. Each division drops its remainder: with both fractions 100 the weights are 5304,
    // 1287, 1287 and 312, which is 8190 and not 8192.
    const int w1 = ((512 - fr) * (512 - fb)) / 32;
    const int w2 = (fr * (512 - fb)) / 32;
    const int w3 = ((512 - fr) * fb) / 32;
    const int w4 = (fr * fb) / 32;
    auto mix = [&](int a, int b, int c, int d)
    {
        const long sum = long(w1) * a + long(w2) * b + long(w3) * c + long(w4) * d;
        // Rounds towards minus infinity, as an arithmetic right shift by 13 does. Plain division
        // would turn a sum of -1 into 0, while this gives -(8192 / 8192) = -1.
        return int(sum >= 0 ? sum / 8192 : -((-sum + 8191) / 8192));
    };
    return Node{mix(n00.ry, n10.ry, n01.ry, n11.ry), mix(n00.by, n10.by, n01.by, n11.by),
                mix(n00.dy, n10.dy, n01.dy, n11.dy)};
}

TEST(Lut2D, InitializeGivesTheNodeHues)
{
    Lut2D t;
    ASSERT_EQ(t.initialize(129, 129), ErrorNone);
    ASSERT_NE(t.lut2d, nullptr);
    EXPECT_EQ(t.getRyGridSize(), 129);
    EXPECT_EQ(t.getByGridSize(), 129);

    // 1024 per turn from +Ry toward +By; multiples of 1/8 turn but 7/8 come out one short.
    const struct
    {
        // Node 64 is the zero of both axes, so {128, 64} is pure +Ry and {128, 0} is the diagonal
        // towards -By, at 7/8 of a turn: 7 * 128 = 896.
        int i, j, hue;
    } cases[] = {
        {128, 64, 0}, {0, 64, 511}, {128, 128, 127}, {128, 0, 896}, {0, 128, 383}, {0, 0, 640}, {64, 0, 0},
    };
    for (auto const& c : cases)
        EXPECT_EQ(t.getGridPointWithHue(c.i, c.j).hue, c.hue) << c.i << ", " << c.j;
    // Where Ry is 0 the hue stays 0 whatever By is, even at the ends, which the turn rule would
    // put at a quarter and at three quarters.
    for (int j = 0; j < 129; ++j)
        EXPECT_EQ(t.getGridPointWithHue(64, j).hue, 0) << "middle column, " << j;
    // Walks the raw storage, so this also covers nodes that the hue cases leave out. The neutral
    // dy must be there before setThroughLut is called.
    for (int k = 0; k < 129 * 129; ++k)
        ASSERT_EQ(t.lut2d[k].dy, 1024) << k;
}

TEST(Lut2D, IdentityTableHoldsTheGridCoordinates)
{
    Lut2D t = Identity();
    // This second table is only initialized. It supplies the hues that setThroughLut must leave as
    // they were in the first one.
    Lut2D hues;
    ASSERT_EQ(hues.initialize(129, 129), ErrorNone);
    for (int i = 0; i < 129; ++i)
        for (int j = 0; j < 129; ++j)
        {
            const RyByDyH n = t.getGridPointWithHue(i, j);
            ASSERT_EQ(n.ry, Coordinate(i)) << i << ", " << j;
            ASSERT_EQ(n.by, Coordinate(j)) << i << ", " << j;
            ASSERT_EQ(n.dy, 1024);
            ASSERT_EQ(n.hue, hues.getGridPointWithHue(i, j).hue);
        }
}

TEST(Lut2D, GetIsExactOnNodesOfTheIdentity)
{
    const Lut2D t = Identity();
    // The loops end at 32256, which is node 127. The last node can't be hit exactly: 32767 still
    // lies in cell 127 with fraction 511. On the tested nodes both fractions are 0, so one weight
    // is 8192 and the others are 0.
    for (int ry = -32768; ry < 32767; ry += 512)
        for (int by = -32768; by < 32767; by += 512)
        {
            const RyByDy r = t.get(short(ry), short(by));
            ASSERT_EQ(r.ry, ry);
            ASSERT_EQ(r.by, by);
            ASSERT_EQ(r.dy, 1024);
        }
}

TEST(Lut2D, GetBetweenNodesFallsShort)
{
    const Lut2D t = Identity();
    // For (100, 100) the weights add up to 8190, so dy is 8190 * 1024 / 8192 = 1023.75, cut to
    // 1023. Ry gets (1287 + 312) * 512 / 8192 = 99.9, cut to 99.
    const struct
    {
        short ry, by;
        int eRy, eBy, eDy;
    } worked[] = {
        {100, 100, 99, 99, 1023},
        // Between nodes 127 and 128 with fractions 511: the top corner stays 9 short.
        {32767, 32767, 32758, 32758, 1023},
    };
    for (auto const& w : worked)
    {
        const RyByDy r = t.get(w.ry, w.by);
        EXPECT_EQ(r.ry, w.eRy);
        EXPECT_EQ(r.by, w.eBy);
        EXPECT_EQ(r.dy, w.eDy);
    }

    const short points[][2] = {{-32768, 32767}, {-1, 1}, {255, -255}, {12345, -23456}, {-32767, 511}};
    for (auto const& p : points)
    {
        // The sum is done in int, so 32767 gives 65535 >> 9 = 127 and node i + 1 = 128 still
        // exists. An input of -1 falls in cell 63, just below the zero node.
        const int i = (p[0] + 32768) >> 9, j = (p[1] + 32768) >> 9;
        auto node = [](int a, int b) { return Node{Coordinate(a), Coordinate(b), 1024}; };
        const Node e = Bilinear(p[0], p[1], node(i, j), node(i + 1, j), node(i, j + 1), node(i + 1, j + 1));
        const RyByDy r = t.get(p[0], p[1]);
        EXPECT_EQ(r.ry, e.ry) << p[0] << ", " << p[1];
        EXPECT_EQ(r.by, e.by) << p[0] << ", " << p[1];
        EXPECT_EQ(r.dy, e.dy) << p[0] << ", " << p[1];
    }
}

TEST(Lut2D, GetWeighsTheFourCornersOfItsCell)
{
    // Every node different, so a swapped corner or axis shows.
    Lut2D t;
    ASSERT_EQ(t.initialize(129, 129), ErrorNone);
    // The values stay within 16 bits over the whole grid (ry runs from -12384 to 13600), so the
    // casts below lose nothing. One step in i moves ry by 200 and one step in j by -3, which makes
    // exchanged axes show.
    auto node = [](int i, int j) { return Node{i * 200 - j * 3 - 12000, j * 150 - i * 7, 900 + i - 2 * j}; };
    for (int i = 0; i < 129; ++i)
        for (int j = 0; j < 129; ++j)
        {
            const Node n = node(i, j);
            t.setGridPoint(i, j, RyByDy{int16_t(n.ry), int16_t(n.by), int16_t(n.dy)});
        }
    // These take in the first node, the last Ry cell, both signs, and a point with fractions 511
    // and 1, where a swap of the two middle weights changes the result most clearly.
    const short points[][2] = {{-32768, -32768}, {-300, 700}, {1000, -20000}, {32767, -1}, {511, 1}};
    for (auto const& p : points)
    {
        const int i = (p[0] + 32768) >> 9, j = (p[1] + 32768) >> 9;
        const Node e = Bilinear(p[0], p[1], node(i, j), node(i + 1, j), node(i, j + 1), node(i + 1, j + 1));
        const RyByDy r = t.get(p[0], p[1]);
        EXPECT_EQ(r.ry, e.ry) << p[0] << ", " << p[1];
        EXPECT_EQ(r.by, e.by) << p[0] << ", " << p[1];
        EXPECT_EQ(r.dy, e.dy) << p[0] << ", " << p[1];
    }
    // setGridPoint leaves the hue.
    EXPECT_EQ(t.getGridPointWithHue(0, 64).hue, 511);
}

TEST(Lut2D, EqualityLooksAtSizesAndAllFourFields)
{
    const Lut2D base = Identity();
    const struct
    {
        char const* name;
        int node;
        // Selects an entry of the pointer array in the loop below, so its order must match the
        // order there.
        int field; // 0 ry, 1 by, 2 dy, 3 hue
    } changes[] = {
        {"ry of the first node", 0, 0},
        {"by in the middle", 64 * 129 + 64, 1},
        {"dy", 5000, 2},
        {"hue of the last node", 129 * 129 - 1, 3},
    };
    for (auto const& c : changes)
    {
        // Starts from a new copy in each round, so exactly one field of one node differs when the
        // tables are compared.
        Lut2D other(base);
        ASSERT_TRUE(other == base);
        RyByDyH& n = other.lut2d[c.node];
        int16_t* fields[] = {&n.ry, &n.by, &n.dy, &n.hue};
        *fields[c.field] += 1;
        EXPECT_FALSE(other.equal(base)) << c.name;
        EXPECT_TRUE(other != base) << c.name;
    }

    // Two tables without storage count as equal, while a difference in size alone is enough to
    // make tables unequal.
    Lut2D empty1, empty2, small;
    EXPECT_TRUE(empty1 == empty2);
    ASSERT_EQ(small.initialize(3, 3), ErrorNone);
    EXPECT_TRUE(small != base);
    EXPECT_TRUE(small != empty1);
}

TEST(Lut2D, CopiesAreIndependent)
{
    Lut2D source = Identity();
    const Lut2D copy(source);
    Lut2D assigned;
    // Gives the target storage of the right size beforehand, so the assignment is tested on a
    // table that already holds nodes.
    ASSERT_EQ(assigned.initialize(129, 129), ErrorNone);
    assigned = source;
    EXPECT_NE(copy.lut2d, source.lut2d);
    EXPECT_TRUE(copy == source);
    EXPECT_TRUE(assigned == source);

    // Writes to the source after both copies were made. Had either shared its storage, node (10,
    // 20) would now read 1 or 2 there.
    source.setGridPoint(10, 20, RyByDy{1, 2, 3});
    EXPECT_EQ(copy.getGridPoint(10, 20).ry, Coordinate(10));
    EXPECT_EQ(assigned.getGridPoint(10, 20).by, Coordinate(20));
}

TEST(Lut2D, AssignmentBetweenSizesTakesTheSourceSize)
{
    // Target and source sizes; the target must end up equal to the source without running past its
    // storage.
    const struct
    {
        int target;
        int source;
    } cases[] = {{3, 129}, {129, 3}, {0, 129}, {129, 0}, {5, 5}};
    for (auto const& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.target << " <- " << c.source);
        Lut2D target, source;
        ASSERT_EQ(target.initialize(c.target, c.target), ErrorNone);
        ASSERT_EQ(source.initialize(c.source, c.source), ErrorNone);
        source.setThroughLut();
        target = source;
        EXPECT_EQ(target.rySize, c.source);
        EXPECT_EQ(target.bySize, c.source);
        EXPECT_TRUE(target == source);
        // A source of size 0 has no last node to read, so only the sizes and the equality are
        // checked for it.
        if (c.source > 0)
        {
            EXPECT_NE(target.lut2d, source.lut2d);
            EXPECT_EQ(target.getGridPoint(c.source - 1, c.source - 1).ry, 32767);
        }
    }
}

TEST(Lut2D, SelfAssignmentKeepsTheTable)
{
    Lut2D t = Identity();
    RyByDyH* storage = t.lut2d;
    // The reference makes source and target one object. An assignment that released the target's
    // storage before copying would lose the nodes read below.
    Lut2D& alias = t;
    t = alias;
    EXPECT_EQ(t.lut2d, storage);
    EXPECT_EQ(t.getGridPoint(128, 0).ry, 32767);
    EXPECT_EQ(t.getGridPoint(128, 0).by, -32768);
}

TEST(Lut2D, InitializeRefusesNegativeSizesAndSurvivesTinyOnes)
{
    // Begins with a filled table, so a refused initialize must also drop the old nodes and sizes,
    // not just return the error.
    Lut2D t = Identity();
    EXPECT_EQ(t.initialize(-1, 129), ErrorMemory);
    EXPECT_EQ(t.lut2d, nullptr);
    EXPECT_EQ(t.rySize, 0);
    EXPECT_EQ(t.bySize, 0);

    // One or two nodes per axis give no step; nothing may divide by zero.
    const int sizes[][2] = {{1, 1}, {2, 2}, {1, 129}, {129, 2}};
    for (auto const& s : sizes)
    {
        // The same object is used again after the refusal and resized in each round, so a failed
        // initialize must leave it fit for another one.
        ASSERT_EQ(t.initialize(s[0], s[1]), ErrorNone);
        t.setThroughLut();
        EXPECT_EQ(t.getGridPointWithHue(0, 0).dy, 1024);
    }
}

} // namespace
