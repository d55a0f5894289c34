/*
 * Checks a 33 x 33 x 33 colour table against a model written separately in this code. Compand
 * recomputes the one-dimensional curves by formula, RandomTable keeps its own copy of the grid it
 * writes, and Reference interpolates straight from that copy. Inputs reach the table through
 * getWith1DFast2 on single values and, by way of ThroughPlanes, through getWith1DFast3 and
 * getWith1DFast4 on image planes. Grids written point by point are followed by prepareFast and
 * prepareFast2 before they are looked up, and the gamma is set before that. The last tests cover
 * copying and the stream format.
 */
#include "Lut3D.h"
#include "Plane.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

using namespace tavu_morvane;

namespace
{

// 33 nodes bound 32 cells, so a cell number takes 5 bits and the rest of the input is the fraction
// inside the cell.
constexpr int kN = 33;
constexpr int kPoints = kN * kN * kN;

// The companding curve by its formula: odd, 32768 * (v / 32768)^(1 / gamma), held to 32767.
int Compand(int v, double gamma)
{
    // Works on the magnitude and puts the sign back at the end, which keeps the curve odd. An
    // input of -32768 gives 32768, is held to 32767 and comes out as -32767.
    const int a = v < 0 ? -v : v;
    double f = std::trunc(32768.0 * std::pow(a * (1.0 / 32768.0), 1.0 / gamma));
    if (f > 32767.0)
        f = 32767.0;
    return v < 0 ? -int(f) : int(f);
}

// Identity coordinate of node k: Y 0, 512, ..., 16383; Ry/By -32768, -30720, ..., 32767.
int YCoordinate(int k)
{
    // The last node would be 16384, one past the 14-bit range of Y, so it is held to 16383.
    return k == kN - 1 ? 16383 : 512 * k;
}
int CCoordinate(int k)
{
    // Node 16 is the neutral 0. Node 32 would be 32768 and is held to the largest 16-bit value.
    return k == kN - 1 ? 32767 : 2048 * k - 32768;
}

// A xorshift generator that keeps its state in the caller's variable. The same seed gives the same
// sequence in each run; a seed of 0 would stay 0 for ever, so the seeds must be nonzero.
uint32_t Next(uint32_t& s)
{
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
}

// A 33^3 table with gamma 1.5 whose grid holds pseudo-random values; `grid` keeps them by (y, ry, by).
struct RandomTable
{
    Lut3D lut{"random", 's', 'w'};
    std::vector<YRyBy> grid = std::vector<YRyBy>(kPoints);

    explicit RandomTable(uint32_t seed)
    {
        EXPECT_EQ(lut.initialize(kN, kN, kN), ErrorNone);
        lut.setRyBy1dGamma(1.5);
        for (int y = 0; y < kN; ++y)
            for (int ry = 0; ry < kN; ++ry)
                for (int by = 0; by < kN; ++by)
                {
                    // Members in braces are evaluated from left to right, so the three draws have
                    // a fixed order. The draws are made int before 32768 is subtracted, because an
                    // unsigned subtraction would wrap.
                    const YRyBy v{short(Next(seed) % 16384), short(int(Next(seed) % 65536) - 32768),
                                  short(int(Next(seed) % 65536) - 32768)};
                    grid[Index(y, ry, by)] = v;
                    lut.setGridPoint(y, ry, by, v);
                }
        // Both calls come after the last grid point is written, so the arrays they prepare belong
        // to the finished grid.
        lut.prepareFast();
        lut.prepareFast2();
    }
    // By is innermost here, while the table's own array has Y innermost. Point (1, 2, 3) is entry
    // (33 + 2) * 33 + 3 = 1158 here and entry 2278 there.
    static int Index(int y, int ry, int by) { return (y * kN + ry) * kN + by; }
};

// Trilinear interpolation with the table's weights, computed from the grid directly.
YRyBy Reference(std::vector<YRyBy> const& grid, int y, int ry, int by, bool rounded)
{
    // Expects y in 0..16383: the cell is then at most 31 and the node above it at most 32. The
    // caller must hold other values to that range first.
    const int yR = y & 511, yD = 512 - yR, yCell = y >> 9;
    // The colour differences are companded before the cell is chosen, with the gamma of 1.5 fixed
    // here, so this model fits only tables set to that gamma.
    const int ry2 = Compand(ry, 1.5) + 32768, by2 = Compand(by, 1.5) + 32768;
    const int rR = ry2 & 2047, rD = 2048 - rR, rCell = ry2 >> 11;
    const int bR = by2 & 2047, bD = 2048 - bR, bCell = by2 >> 11;
    int w[2][2][2];
    int sum = 0;
    for (int dy = 0; dy < 2; ++dy)
        for (int dr = 0; dr < 2; ++dr)
            for (int db = 0; db < 2; ++db)
            {
                // The full product of three fractions can reach 512 * 2048 * 2048 = 2^31, too much
                // for an int. Shifting the first pair by 3 keeps it to 2^28, and the shift by 19
                // then makes a weight of at most 512. The term 1 << 18 is half a unit of that last
                // shift.
                const int pair = ((dy ? yR : yD) * (dr ? rR : rD)) >> 3;
                const int b = db ? bR : bD;
                w[dy][dr][db] = (b * pair + (rounded ? 1 << 18 : 0)) >> 19;
                sum += w[dy][dr][db];
            }
    // Eight weights rounded one by one need not add up to 512. The difference goes to the cell's
    // lowest corner, so that a constant grid gives its constant back.
    if (rounded)
        w[0][0][0] += 512 - sum;
    int s[3] = {0, 0, 0};
    for (int dy = 0; dy < 2; ++dy)
        for (int dr = 0; dr < 2; ++dr)
            for (int db = 0; db < 2; ++db)
            {
                const YRyBy& p = grid[RandomTable::Index(yCell + dy, rCell + dr, bCell + db)];
                s[0] += w[dy][dr][db] * p.y;
                s[1] += w[dy][dr][db] * p.ry;
                s[2] += w[dy][dr][db] * p.by;
            }
    // The weights are in units of 1/512. The shift rounds negative sums down, not towards zero.
    return YRyBy{short(s[0] >> 9), short(s[1] >> 9), short(s[2] >> 9)};
}

// Runs one triple through the plane lookup (Fast3 or Fast4) on a 1x1 rectangle of 3x2 planes.
YRyBy ThroughPlanes(Lut3D const& lut, YRyBy in, bool rounded)
{
    Plane ry, y, by;
    EXPECT_EQ(ry.Init(3, 2, 2), ErrorNone);
    EXPECT_EQ(y.Init(3, 2, 2), ErrorNone);
    EXPECT_EQ(by.Init(3, 2, 2), ErrorNone);
    // The value 7 marks pixels that the lookup must not touch; only pixel (2, 1), the last of the
    // plane, gets the input.
    ry.Fill(short(7));
    y.Fill(short(7));
    by.Fill(short(7));
    y.SetPixel(2, 1, in.y);
    ry.SetPixel(2, 1, in.ry);
    by.SetPixel(2, 1, in.by);
    // The lookups take a cancel flag; it stays false here, so nothing asks them to stop early.
    const bool cancel = false;
    if (rounded)
        lut.getWith1DFast4(cancel, 2, 1, 2, 1, &ry, &y, &by);
    else
        lut.getWith1DFast3(cancel, 2, 1, 2, 1, &ry, &y, &by);
    // Nothing outside the rectangle moves.
    EXPECT_EQ(y.GetPixel(1, 1), 7);
    EXPECT_EQ(ry.GetPixel(2, 0), 7);
    EXPECT_EQ(by.GetPixel(0, 1), 7);
    // The lookups overwrite the planes, so the result is read from where the input was. The planes
    // are passed as ry, y, by, whereas the struct has y first.
    return YRyBy{y.GetPixel(2, 1), ry.GetPixel(2, 1), by.GetPixel(2, 1)};
}

// Compares member by member, so a failure tells which channel is off.
void ExpectSame(YRyBy a, YRyBy b)
{
    EXPECT_EQ(a.y, b.y);
    EXPECT_EQ(a.ry, b.ry);
    EXPECT_EQ(a.by, b.by);
}

} // namespace

TEST(Lut3D, EmptyAndInitialisedState)
{
    Lut3D empty;
    EXPECT_EQ(empty.lut3d, nullptr);
    EXPECT_EQ(empty.GetYGridSize(), 0);
    EXPECT_EQ(empty.name(), "");
    EXPECT_EQ(empty.inputColorSpace(), 's');
    EXPECT_EQ(empty.outputColorSpace(), 's');
    EXPECT_FALSE(empty.isThrough());

    Lut3D t("main 3D-LUT", 's', 'w');
    ASSERT_EQ(t.initialize(kN, kN, kN), ErrorNone);
    EXPECT_EQ(t.name(), "main 3D-LUT");
    EXPECT_EQ(t.outputColorSpace(), 'w');
    // Y has 14 bits, 5 for the cell and 9 for the fraction, hence the mask 511. Ry and By have 16
    // bits, which leaves 11 for the fraction and gives the mask 2047.
    EXPECT_EQ(t.indexBitY, 5);
    EXPECT_EQ(t.indexBitRyBy, 5);
    EXPECT_EQ(t.yMask, 511);
    EXPECT_EQ(t.ryByMask, 2047);
    EXPECT_EQ(t.GetRyGridSize(), kN);
    EXPECT_EQ(t.GetByGridSize(), kN);

    // Y varies fastest, then By, then Ry.
    t.setGridPoint(1, 2, 3, YRyBy{11, 22, 33});
    // The index works out as 1 + 33 * (3 + 66) = 2278. The three indexes differ, so any other axis
    // order would read another entry.
    EXPECT_EQ(t.lut3d[1 + kN * (3 + kN * 2)].ry, 22);
    EXPECT_EQ(t.getGridPoint(1, 2, 3).by, 33);

    // An absurd size is refused without arrays.
    EXPECT_EQ(t.initialize(100000, 100000, 100000), ErrorMemory);
    EXPECT_EQ(t.lut3d, nullptr);
    EXPECT_EQ(t.ryByLut1D, nullptr);
}

TEST(Lut3D, CompandingCurves)
{
    Lut3D t;
    ASSERT_EQ(t.initialize(kN, kN, kN), ErrorNone);
    t.setRyBy1dGamma(1.5);
    // The curve is stored with an offset of 32768 and has 65537 entries, so that an input of
    // +32768 has one as well.
    EXPECT_EQ(t.ryByLut1D[32768], 0);
    EXPECT_EQ(t.ryByLut1D[65536], 32767);
    EXPECT_EQ(t.ryByLut1D[0], -32767);
    for (int v = -32768; v <= 32768; ++v)
    {
        ASSERT_EQ(t.ryByLut1D[v + 32768], Compand(v, 1.5)) << v;
        // The inverse curve has the exponent gamma instead of 1 / gamma, which Compand gives when
        // passed the reciprocal.
        ASSERT_EQ(t.invRyByLut1d[v + 32768], Compand(v, 1.0 / 1.5)) << v;
    }

    t.setY1dGamma(2.0);
    for (int i : {0, 1, 255, 512, 1023})
    {
        // The Y curves run over 0..1023 and drop the fraction. Entry 255 is 1023 * sqrt(255 /
        // 1023) = 510.7, stored as 510, and its inverse entry is 63.6, stored as 63.
        EXPECT_EQ(t.yLut1d[i], short(1023.0 * std::sqrt(i * (1.0 / 1023.0)))) << i;
        EXPECT_EQ(t.invYLut1d[i], short(1023.0 * std::pow(i * (1.0 / 1023.0), 2.0))) << i;
    }
}

TEST(Lut3D, ThroughGridsAndFlag)
{
    Lut3D t;
    ASSERT_EQ(t.initialize(kN, kN, kN), ErrorNone);
    t.setThroughLut();
    EXPECT_TRUE(t.isThrough());
    for (int k = 0; k < kN; ++k)
    {
        EXPECT_EQ(t.getGridPoint(k, 0, kN - 1).y, YCoordinate(k));
        EXPECT_EQ(t.getGridPoint(0, k, 0).ry, CCoordinate(k));
        EXPECT_EQ(t.getGridPoint(kN - 1, 5, k).by, CCoordinate(k));
    }

    t.setRyBy1dGamma(1.5);
    t.setThroughLutWith1D();
    EXPECT_TRUE(t.isThrough());
    // This grid holds colour differences passed through the inverse curve. A lookup compands its
    // input first, so the two cancel and the input comes back; the gamma therefore has to be set
    // before the grid is made.
    for (int k = 0; k < kN; ++k)
        EXPECT_EQ(t.getGridPoint(3, k, 4).ry, Compand(CCoordinate(k), 1.0 / 1.5)) << k;
    // Writes back the value that is already there. The flag still goes, since it follows writes
    // and not the contents.
    t.setGridPoint(0, 0, 0, t.getGridPoint(0, 0, 0));
    EXPECT_FALSE(t.isThrough());
}

TEST(Lut3D, IdentityReturnsGridAlignedInputs)
{
    Lut3D t;
    ASSERT_EQ(t.initialize(kN, kN, kN), ErrorNone);
    t.setRyBy1dGamma(1.5);
    t.setThroughLutWith1D();

    // Colour differences whose companded value falls on a node (RY2 a multiple of 2048).
    std::vector<int> aligned;
    for (int v = -32768; v <= 32767; ++v)
        if (((Compand(v, 1.5) + 32768) & 2047) == 0)
            aligned.push_back(v);
    // Guards the loops below: with no aligned values they would not run, and worst would pass as
    // 0.
    ASSERT_GT(aligned.size(), 20u);

    int worst = 0;
    for (int y = 0; y < 16384; y += 512)
        for (int ry : aligned)
            for (int by : aligned)
            {
                const short in[3] = {short(y), short(ry), short(by)};
                // The lookup works in place, so it gets copies and the inputs stay available for
                // the comparison.
                short fy = in[0], fry = in[1], fby = in[2];
                t.getWith1DFast2(&fy, &fry, &fby, 1);
                const YRyBy r = ThroughPlanes(t, YRyBy{in[0], in[1], in[2]}, true);
                for (int d : {fy - in[0], fry - in[1], fby - in[2], r.y - in[0], r.ry - in[1], r.by - in[2]})
                    worst = std::max(worst, std::abs(d));
            }
    // The inputs lie on nodes, so one weight is 512 and the interpolation adds no error. What is
    // left comes from the two curves, which both drop fractions.
    EXPECT_LE(worst, 2);
}

TEST(Lut3D, LuminanceOutsideTheRangeReadsTheCubesEdges)
{
    const RandomTable t(77);
    for (bool rounded : {false, true})
        for (const auto& [outside, edge] : {std::pair{-1, 0}, {-20000, 0}, {16384, 16383}, {32767, 16383}})
        {
            const YRyBy in{short(outside), 1234, -4321};
            // Reference can't take a y outside the cube, so it gets the nearest edge instead, 0 or
            // 16383.
            ExpectSame(ThroughPlanes(t.lut, in, rounded), Reference(t.grid, edge, in.ry, in.by, rounded));
        }
}

TEST(Lut3D, InterpolationMatchesReferenceWeights)
{
    RandomTable table(0x2545F491u);
    // The inputs have a seed of their own, separate from the grid's, and repeat in each run.
    uint32_t seed = 77;
    struct Input
    {
        int y, ry, by;
    };
    std::vector<Input> inputs = {
        {16383, 32767, 32767}, // last cell, fractions 511 and 2047
        {0, -32768, -32768},   // first node
        {256, 0, 0},           // half a Y cell at the neutral node
        {1000, -1, 1},         // small colour differences land near the middle
        {8191, 12345, -23456},
    };
    for (int i = 0; i < 4000; ++i)
        inputs.push_back(
            {int(Next(seed) % 16384), int(Next(seed) % 65536) - 32768, int(Next(seed) % 65536) - 32768});

    for (Input const& in : inputs)
    {
        const YRyBy src{short(in.y), short(in.ry), short(in.by)};
        short y = src.y, ry = src.ry, by = src.by;
        table.lut.getWith1DFast2(&y, &ry, &by, 1);
        const YRyBy truncated = Reference(table.grid, in.y, in.ry, in.by, false);
        // The single-value lookup and the unrounded plane lookup must agree to the last bit, so
        // both are held to the same truncated result.
        ExpectSame(YRyBy{y, ry, by}, truncated);
        ExpectSame(ThroughPlanes(table.lut, src, false), truncated);
        ExpectSame(ThroughPlanes(table.lut, src, true), Reference(table.grid, in.y, in.ry, in.by, true));
    }
}

TEST(Lut3D, WeightSums)
{
    // A constant grid shows the sum of the weights: the rounded ones always give the constant back,
    // the truncated ones at most the constant, exactly at a cell's centre and short of it elsewhere.
    Lut3D t;
    ASSERT_EQ(t.initialize(kN, kN, kN), ErrorNone);
    t.setRyBy1dGamma(1.5);
    for (int y = 0; y < kN; ++y)
        for (int ry = 0; ry < kN; ++ry)
            for (int by = 0; by < kN; ++by)
                t.setGridPoint(y, ry, by, YRyBy{8192, 8192, -8192});
    t.prepareFast();
    t.prepareFast2();

    uint32_t seed = 5;
    int below = 0;
    for (int i = 0; i < 3000; ++i)
    {
        const int y = int(Next(seed) % 16384), ry = int(Next(seed) % 65536) - 32768,
                  by = int(Next(seed) % 65536) - 32768;
        const YRyBy r = ThroughPlanes(t, YRyBy{short(y), short(ry), short(by)}, true);
        ASSERT_EQ(r.y, 8192);
        ASSERT_EQ(r.by, -8192);
        short fy = short(y), fry = short(ry), fby = short(by);
        t.getWith1DFast2(&fy, &fry, &fby, 1);
        // Recomputes the three fractions so that the shortfall of the truncated weights can be
        // predicted exactly, not just bounded.
        const int yR = y & 511, rR = (Compand(ry, 1.5) + 32768) & 2047,
                  bR = (Compand(by, 1.5) + 32768) & 2047;
        int sum = 0;
        for (int a : {512 - yR, yR})
            for (int b : {2048 - rR, rR})
                for (int c : {2048 - bR, bR})
                    sum += (c * ((a * b) >> 3)) >> 19;
        ASSERT_LE(sum, 512);
        // The output is sum * 16. A sum of 510, for instance, turns 8192 into 8160.
        ASSERT_EQ(fy, (sum * 8192) >> 9);
        ASSERT_EQ(fby, (sum * -8192) >> 9);
        below += sum < 512;
    }
    // Makes sure the inputs did hit cases with a shortfall; otherwise the exact comparison above
    // would show nothing about it.
    EXPECT_GT(below, 0);

    // A point halfway on all three axes: each truncated weight is 64.
    int mid = 0;
    // The value 0 also stands for "not found" and ends the search once replaced. That works
    // because an input of 0 lies on a node and can't be halfway.
    for (int v = 0; v <= 32767 && !mid; ++v)
        if (((Compand(v, 1.5) + 32768) & 2047) == 1024)
            mid = v;
    ASSERT_NE(mid, 0);
    short fy = 256, fry = short(mid), fby = short(mid);
    // The weight comes from (256 * 1024) >> 3 = 32768, times 1024, shifted by 19: 64. Eight of
    // them make the full 512, so nothing is lost.
    t.getWith1DFast2(&fy, &fry, &fby, 1);
    EXPECT_EQ(fy, 8192);
    EXPECT_EQ(fry, 8192);
}

TEST(Lut3D, CompareCopyAssign)
{
    RandomTable a(11);
    // The same seed gives the same grid, so the two tables are equal although they share no
    // storage.
    RandomTable b(11);
    EXPECT_TRUE(a.lut == b.lut);
    b.lut.setGridPoint(32, 32, 32, YRyBy{1, 2, 3}); // an upper-face point: only the grid differs
    EXPECT_TRUE(a.lut != b.lut);

    Lut3D small;
    ASSERT_EQ(small.initialize(kN, kN, 3), ErrorNone);
    EXPECT_FALSE(small.equal(a.lut));

    // The copy takes arrays, sizes and the flag but not the name.
    a.lut.flagThrough = true;
    Lut3D copy(a.lut);
    EXPECT_TRUE(copy == a.lut);
    EXPECT_TRUE(copy.isThrough());
    EXPECT_EQ(copy.name(), "");
    EXPECT_NE(copy.lut3d, a.lut.lut3d);
    copy.setGridPoint(0, 0, 0, YRyBy{-5, -5, -5});
    EXPECT_EQ(a.lut.getGridPoint(0, 0, 0).y, a.grid[0].y);

    // Assignment keeps the target's name and tags.
    Lut3D target("beggining 3D-LUT", 's', 's');
    ASSERT_EQ(target.initialize(kN, kN, kN), ErrorNone);
    target = a.lut;
    EXPECT_TRUE(target == a.lut);
    EXPECT_EQ(target.name(), "beggining 3D-LUT");
    EXPECT_EQ(target.outputColorSpace(), 's');

    // A target of another size takes the source's size instead of overflowing.
    small = a.lut;
    EXPECT_TRUE(small == a.lut);
    // Self-assignment must keep the arrays; the comparison after it reads them again.
    target = target;
    EXPECT_TRUE(target == a.lut);
}

TEST(Lut3D, StreamLayoutAndReload)
{
    RandomTable table(99);
    table.lut.myName = "ycComp 3D-LUT";
    std::stringstream s;
    ASSERT_EQ(table.lut.save(s), ErrorNone);
    const std::string bytes = s.str();
    // The header takes 41 bytes: a marker, two colour space tags, three 16-bit sizes and a name
    // field of 32. A point takes three 16-bit values.
    ASSERT_EQ(bytes.size(), size_t(41 + 6 * kPoints));
    EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0x42);
    EXPECT_EQ(bytes[1], 's');
    EXPECT_EQ(bytes[2], 'w');
    uint16_t sizes[3];
    // The sizes begin at the odd offset 3, so they are copied out bytewise instead of being read
    // through a pointer.
    std::memcpy(sizes, bytes.data() + 3, 6);
    EXPECT_EQ(sizes[0], kN);
    EXPECT_EQ(sizes[2], kN);
    EXPECT_EQ(std::string(bytes.data() + 9), "ycComp 3D-LUT");
    EXPECT_EQ(bytes[9 + 13], '\0');
    // Points: yIndex outermost, byIndex innermost.
    for (int i : {0, 1, kN, kN * kN, kPoints - 1})
    {
        // Splits the position back into indexes with By innermost: 33 gives (0, 1, 0) and 33 * 33
        // gives (1, 0, 0).
        const int y = i / (kN * kN), ry = (i / kN) % kN, by = i % kN;
        int16_t v[3];
        std::memcpy(v, bytes.data() + 41 + 6 * i, 6);
        const YRyBy& e = table.grid[RandomTable::Index(y, ry, by)];
        EXPECT_EQ(v[0], e.y);
        EXPECT_EQ(v[1], e.ry);
        EXPECT_EQ(v[2], e.by);
    }

    Lut3D loaded;
    // Set before loading, so that the check below shows load clearing it.
    loaded.flagThrough = true;
    ASSERT_EQ(loaded.load(s), ErrorNone);
    EXPECT_FALSE(loaded.isThrough());
    EXPECT_EQ(loaded.name(), "ycComp 3D-LUT");
    EXPECT_EQ(loaded.inputColorSpace(), 's');
    EXPECT_EQ(loaded.outputColorSpace(), 'w');
    EXPECT_EQ(loaded.indexBitRyBy, 5);
    EXPECT_EQ(loaded.ryByMask, 2047);
    for (int y = 0; y < kN; ++y)
        for (int ry = 0; ry < kN; ++ry)
            for (int by = 0; by < kN; ++by)
                ASSERT_EQ(loaded.getGridPoint(y, ry, by).ry, table.grid[RandomTable::Index(y, ry, by)].ry);
    // The stream holds the grid but not the curves or the prepared arrays. They must be made
    // again, with the same gamma, before the loaded table can equal the saved one.
    loaded.setRyBy1dGamma(1.5);
    loaded.prepareFast();
    loaded.prepareFast2();
    EXPECT_TRUE(loaded == table.lut);

    // A name too long for the field keeps 31 bytes and the terminator.
    Lut3D named(std::string(40, 'n'), 'a', 'b');
    ASSERT_EQ(named.initialize(kN, kN, kN), ErrorNone);
    std::stringstream s2;
    ASSERT_EQ(named.save(s2), ErrorNone);
    Lut3D back;
    ASSERT_EQ(back.load(s2), ErrorNone);
    EXPECT_EQ(back.name(), std::string(31, 'n'));
    EXPECT_EQ(back.inputColorSpace(), 'a');
}

TEST(Lut3D, ShortOrGarbledStreamLeavesTableEmpty)
{
    RandomTable table(3);
    std::stringstream s;
    ASSERT_EQ(table.lut.save(s), ErrorNone);
    const std::string good = s.str();

    // Returns a copy of the good stream with some bytes replaced from the given offset, so the
    // damaged streams don't affect each other. Offset 3 is the Y size and offset 5 the Ry size,
    // low byte first.
    auto patched = [&](size_t offset, std::initializer_list<unsigned char> b)
    {
        std::string bad = good;
        size_t i = offset;
        for (unsigned char c : b)
            bad[i++] = char(c);
        return bad;
    };
    const std::vector<std::string> streams = {
        std::string(),
        good.substr(0, 10),
        good.substr(0, 41),
        good.substr(0, good.size() - 1),
        patched(0, {0x00}),       // not the marker byte
        patched(3, {34, 0}),      // 34 Y points
        patched(5, {0, 0}),       // no Ry points
        patched(3, {0xFF, 0xFF}), // 65535: an overflowing point count
        patched(5, {0xFF, 0xFF}),
    };
    for (size_t i = 0; i < streams.size(); ++i)
    {
        Lut3D t("kept", 'x', 'y');
        // The table has arrays and sizes before the load, so a failed load has to clear them, not
        // just leave an empty object empty.
        ASSERT_EQ(t.initialize(kN, kN, kN), ErrorNone);
        std::istringstream in(streams[i]);
        EXPECT_NE(t.load(in), ErrorNone) << i;
        EXPECT_EQ(t.lut3d, nullptr) << i;
        EXPECT_EQ(t.lut3dFast2, nullptr) << i;
        EXPECT_EQ(t.GetYGridSize() * t.GetRyGridSize() * t.GetByGridSize(), 0) << i;
        EXPECT_FALSE(t.isThrough());
    }
}
