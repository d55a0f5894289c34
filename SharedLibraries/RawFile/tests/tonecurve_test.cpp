/*
 * Checks XpToneCurve from its control points through its Bezier handles to its lookup tables, and
 * its exchange with ini dictionaries and the_curve::ToneCurve records. Many cases start from a new
 * curve, the straight line from (0, 0) to (1, 1), edit its points and then read back points,
 * handles or table entries. Table pointers belong to the curve's cache, so the order of edit and
 * request matters where they are compared. Refused loads and exports are tried on curves and
 * records that already hold something, to show that nothing changed.
 */
#include "XpToneCurve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

namespace
{

using Point = XpPointTemplate<double>;

// Takes the count from the list, so a test that wants a count that disagrees with the points has
// to change numPoints afterwards. The record has ten slots and the loop does not check for that:
// pass at most ten points, each within int16_t.
the_curve::ToneCurve Record(int form, std::vector<std::pair<int, int>> const& points)
{
    // Value-initialised, so the slots past the last point, the channel and the stored ends are
    // zero rather than leftover memory.
    the_curve::ToneCurve r{};
    r.form = form;
    r.numPoints = int(points.size());
    for (size_t i = 0; i < points.size(); ++i)
        r.points[i][0] = int16_t(points[i].first), r.points[i][1] = int16_t(points[i].second);
    return r;
}

// Compares in order, each coordinate on its own; a tolerance of 0.0 asks for exact equality.
void ExpectPoints(std::vector<Point> const& got, std::vector<Point> const& want, double tolerance)
{
    // Guards the indexing below. A fatal assertion in a helper leaves only the helper, so the
    // calling test goes on with its next line.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
    {
        EXPECT_NEAR(got[i].x, want[i].x, tolerance) << "point " << i;
        EXPECT_NEAR(got[i].y, want[i].y, tolerance) << "point " << i;
    }
}

} // namespace

// Two control points give four Bezier points: each end point followed or preceded by its handle,
// which here lies on the end itself. With the handles on the ends the curve is the diagonal, so a
// full-size table must map each index to itself.
TEST(ToneCurve, NewCurveIsStraightWithIdentityTables)
{
    XpToneCurve curve;
    EXPECT_TRUE(curve.IsStraight());
    ExpectPoints(curve.GetBezierPoints(), {{0, 0}, {0, 0}, {1, 1}, {1, 1}}, 0.0);
    uint16_t const* t16 = curve.CreateToneCurveTable16bit(65536);
    ASSERT_NE(t16, nullptr);
    // Counting the mismatches gives one message for the table instead of up to 65536.
    long wrong16 = 0;
    for (long i = 0; i < 65536; ++i)
        wrong16 += t16[i] != i;
    EXPECT_EQ(wrong16, 0);
    uint8_t const* t8 = curve.CreateToneCurveTable8bit(256);
    ASSERT_NE(t8, nullptr);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(t8[i], i);
}

// Three control points give 3 * 3 - 2 = 7 Bezier points: the ends with their handles, and the
// interior point between an incoming and an outgoing handle.
TEST(ToneCurve, BezierHandlesOfOneInteriorPoint)
{
    XpToneCurve curve;
    EXPECT_EQ(curve.AddControlPoint(Point(0.5, 0.7)), 1);
    EXPECT_FALSE(curve.IsStraight());
    // Handles along the tangent, a third of each neighbour's distance.
    const double m = std::hypot(0.5, 0.7), l = std::hypot(0.5, 0.3);
    // The tangent adds the two chords crosswise: the outgoing chord (0.5, 0.3) is weighted by m /
    // l, about 1.475, and the incoming chord (0.5, 0.7) by l / m, about 0.678. The shorter chord
    // therefore counts more. The sum is about (1.077, 0.917), and only its direction is used.
    const double dx = 0.5 * (m / l) + 0.5 * (l / m), dy = 0.3 * (m / l) + 0.7 * (l / m);
    const double ux = dx / std::hypot(dx, dy), uy = dy / std::hypot(dx, dy);
    ExpectPoints(curve.GetBezierPoints(),
                 {{0, 0},
                  {0, 0},
                  {0.5 - ux * m / 3, 0.7 - uy * m / 3},
                  {0.5, 0.7},
                  {0.5 + ux * l / 3, 0.7 + uy * l / 3},
                  {1, 1},
                  {1, 1}},
                 1e-12);
    // The same points as plain numbers, which do not depend on the formula above. The tolerance is
    // half a unit of the fourth decimal, the rounding of the literals.
    ExpectPoints(curve.GetBezierPoints(),
                 {{0, 0}, {0, 0}, {0.2817, 0.5141}, {0.5, 0.7}, {0.6480, 0.8260}, {1, 1}, {1, 1}}, 5e-5);
}

// For the point (0.05, 0.9) a third of the left distance along the tangent would put the incoming
// handle at x of about -0.15, left of the neighbour at 0. A handle beyond its neighbour could make
// the curve run backwards in x, and a table needs one level for each x.
TEST(ToneCurve, HandleNeverPassesTheNeighbourInX)
{
    XpToneCurve curve;
    curve.AddControlPoint(Point(0.05, 0.9));
    auto const& b = curve.GetBezierPoints();
    // Fatal, because b[2] and b[4], the handles around the interior point, are read next.
    ASSERT_EQ(b.size(), 7u);
    EXPECT_GE(b[2].x, 0.0 - 1e-15);
    EXPECT_LE(b[4].x, 1.0 + 1e-15);
    EXPECT_NEAR(b[2].x, 0.0, 1e-12); // the incoming handle was scaled back to x = 0
}

// A point whose x is already taken is moved aside by a hundredth of the gap to its neighbour, so
// that x values stay distinct. A second point at 0.5 lands before the first one, at 0.5 - 0.01 *
// 0.5 = 0.495; one at 0 goes after the first point, at 0.01.
TEST(ToneCurve, InsertionOrder)
{
    struct Step
    {
        double x;
        long index;
        // The x the curve stores, which differs from the requested x only where that one was
        // taken. An x beyond the last point, such as 1.5, is kept and not cut to 1.
        double placedX;
    };
    struct Case
    {
        char const* name;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"middle then equal x", {{0.5, 1, 0.5}, {0.5, 1, 0.5 - 0.01 * 0.5}}},
        {"equal to the first", {{0.0, 1, 0.01}}},
        {"equal to the last", {{1.0, 1, 1.0 - 0.01}}},
        {"beyond the last", {{1.5, 2, 1.5}}},
        {"ascending", {{0.2, 1, 0.2}, {0.6, 2, 0.6}, {0.4, 2, 0.4}}},
    };
    for (auto const& c : cases)
    {
        // One curve for the whole case: later steps meet the points of the earlier ones.
        XpToneCurve curve;
        for (auto const& s : c.steps)
        {
            const long at = curve.AddControlPoint(Point(s.x, 0.3));
            EXPECT_EQ(at, s.index) << c.name;
            EXPECT_DOUBLE_EQ(curve.GetControlPoint(at).x, s.placedX) << c.name;
            EXPECT_DOUBLE_EQ(curve.GetControlPoint(at).y, 0.3) << c.name;
        }
    }
    // With at most one point, a point is appended wherever its x lies.
    XpToneCurve single;
    // Leaves the point (0, 0) alone, so the new point at x = -1 gets index 1 although it lies to
    // the left.
    single.RemoveControlPoint(1);
    EXPECT_EQ(single.AddControlPoint(Point(-1.0, 0.0)), 1);
}

// A new curve has the indices 0 and 1, so 2 is the first one past the end. Had one of the four
// calls taken effect, the curve would no longer be the straight line.
TEST(ToneCurve, SetAndRemoveIgnoreIndicesOutOfRange)
{
    XpToneCurve curve;
    curve.SetControlPoint(2, Point(0.5, 0.5));
    curve.SetControlPoint(-1, Point(0.5, 0.5));
    curve.RemoveControlPoint(2);
    curve.RemoveControlPoint(-1);
    EXPECT_TRUE(curve.IsStraight());
    curve.RemoveControlPoint(0);
    EXPECT_EQ(curve.GetControlPointCount(), 1);
    // One point spans no segment, so there are no Bezier points either; the table and the near
    // test below have to cope with that.
    EXPECT_TRUE(curve.GetBezierPoints().empty());
    // Fewer than two points: no table.
    EXPECT_EQ(curve.CreateToneCurveTable16bit(65536), nullptr);
    EXPECT_FALSE(curve.IsNear(Point(0.5, 0.5)));
    curve.RemoveAllControlPoints();
    EXPECT_TRUE(curve.IsStraight());
    // Sizes of zero and below are answered with null, so callers must check the pointer before
    // reading.
    EXPECT_EQ(curve.CreateToneCurveTable16bit(0), nullptr);
    EXPECT_EQ(curve.CreateToneCurveTable8bit(-5), nullptr);
}

// HitTest looks at control points only and returns the index of the nearest one closer than 0.1,
// or -1. That is why (0.5, 0.5), which lies on the straight curve itself, hits nothing.
TEST(ToneCurve, HitTestBoundaryAndTies)
{
    XpToneCurve curve;
    struct Case
    {
        Point p;
        long want;
    };
    const Case cases[] = {
        {{0.1, 0.0}, -1},   // exactly 0.1 away does not qualify
        {{0.0999, 0.0}, 0}, // just inside
        {{1.0, 1.1}, -1},   // a hair over 0.1 above the last point
        {{0.97, 0.98}, 1},  // near the last point
        {{0.5, 0.5}, -1},
    };
    for (auto const& c : cases)
        EXPECT_EQ(curve.HitTest(c.p), c.want) << c.p.x << "," << c.p.y;
    XpToneCurve pair;
    // These coordinates are exact in binary, so both distances are exactly 0.0625 and the tie is a
    // real one, not a matter of rounding.
    pair.AddControlPoint(Point(0.5, 0.25));
    pair.AddControlPoint(Point(0.625, 0.25));
    EXPECT_EQ(pair.HitTest(Point(0.5625, 0.25)), 1); // equal distances: the lower index
}

// The first two arguments are the segment's ends, the third is the point. The distance counts only
// where the perpendicular meets the segment; beyond the ends, or for a segment of no length, the
// answer is the large value 1000000, which loses against a real distance.
TEST(ToneCurve, DistanceToLineAndNearTest)
{
    EXPECT_DOUBLE_EQ(XpToneCurve::distanceToLine(Point(0, 0), Point(1, 0), Point(0.5, 0.25)), 0.25);
    EXPECT_EQ(XpToneCurve::distanceToLine(Point(0, 0), Point(1, 0), Point(1.5, 0.0)), 1000000.0);
    EXPECT_EQ(XpToneCurve::distanceToLine(Point(0, 0), Point(1, 0), Point(-0.1, 0.0)), 1000000.0);
    EXPECT_EQ(XpToneCurve::distanceToLine(Point(0.3, 0.3), Point(0.3, 0.3), Point(0.3, 0.3)), 1000000.0);

    XpToneCurve curve;
    // The point lies 0.05 above the diagonal, about 0.035 away at right angles. The refused point
    // below is about 0.141 away.
    EXPECT_TRUE(curve.IsNear(Point(0.5, 0.55)));
    EXPECT_FALSE(curve.IsNear(Point(0.5, 0.7)));
    EXPECT_TRUE(curve.IsNear(Point(0.0, 0.05)));
}

// The argument is the number of entries, not bytes. A repeated request returns the same pointer,
// an edit makes the next request rebuild, and each depth has its own buffer.
TEST(ToneCurve, TableCacheRebuildsOnlyWhenNeeded)
{
    XpToneCurve curve;
    uint16_t const* first = curve.CreateToneCurveTable16bit(1024);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(curve.CreateToneCurveTable16bit(1024), first);
    EXPECT_EQ(first[1023], 65535);
    // An edit rebuilds into a fresh table; one shared before the edit keeps its values. The last piece
    // is extended to whole entries, so the end lies within a few units of the point's level.
    std::shared_ptr<uint16_t const[]> held = curve.ShareToneCurveTable16bit(1024);
    EXPECT_EQ(held.get(), first);
    curve.SetControlPoint(1, Point(1.0, 0.5));
    uint16_t const* edited = curve.CreateToneCurveTable16bit(1024);
    // The comparison means something only because held keeps the old buffer alive: freed memory
    // could be handed out again at the same address.
    EXPECT_NE(edited, first);
    EXPECT_NEAR(edited[1023], 0.5 * 65535, 3.0);
    EXPECT_EQ(held[1023], 65535);
    // Same bytes, other depth: rebuilt as 8-bit.
    uint8_t const* t8 = curve.CreateToneCurveTable8bit(2048);
    ASSERT_NE(t8, nullptr);
    // Half of 255 is 127.5, so 127 and 128 both pass.
    EXPECT_NEAR(t8[2047], 0.5 * 255, 1.0);
    EXPECT_EQ(t8[0], 0);
    // The 8-bit table has a buffer of its own: the 16-bit one survives it.
    EXPECT_EQ(curve.CreateToneCurveTable16bit(1024), edited);
    EXPECT_NEAR(edited[1023], 0.5 * 65535, 3.0);
}

// The points span x from 0 to 0.75 only. Entries up to trunc(65535 * 0.75) = 49151 follow the
// segment; from 49152 on they repeat the last point's level, 0.6 * 65535 or about 39321.
TEST(ToneCurve, TableFlatOutsideTheControlPoints)
{
    XpToneCurve curve;
    curve.SetControlPoint(1, Point(0.75, 0.6));
    curve.SetControlPoint(0, Point(0.0, 0.2));
    uint16_t const* t = curve.CreateToneCurveTable16bit(65536);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t[0], uint16_t(0.2 * 65535));
    const long last = long(std::trunc(65535 * 0.75));
    for (long i : {last + 1, 60000L, 65535L})
        EXPECT_EQ(t[i], uint16_t(std::trunc(0.6 * 65535))) << i;
    // A straight segment: entries follow the line within a unit.
    const double mid = 0.2 + (0.6 - 0.2) * (20000.0 / 65535) / 0.75;
    // At entry 20000 the line stands at about 0.3628, which is about 23774 in 16 bits.
    EXPECT_NEAR(t[20000], mid * 65535, 1.5);
}

// The setters keep points far outside the unit square, so the table builder has to cut both the
// entry index and the level itself.
TEST(ToneCurve, PointsOutsideTheRangeAndRepeatedXStayInsideTheTable)
{
    XpToneCurve curve;
    curve.SetControlPoint(0, Point(-3.0, -1.0));
    curve.SetControlPoint(1, Point(4.0, 2.0));
    curve.AddControlPoint(Point(0.5, 0.5));
    curve.SetControlPoint(1, Point(-3.0, 0.5)); // same x as its neighbour
    uint8_t const* t = curve.CreateToneCurveTable8bit(256);
    ASSERT_NE(t, nullptr);
    // The last point's level is 2, which would be 510 in 8 bits: it must be cut to 255, not
    // wrapped.
    EXPECT_EQ(t[255], 255);
    uint16_t const* t16 = curve.CreateToneCurveTable16bit(16);
    ASSERT_NE(t16, nullptr);
    // Two equal points make the handles undefined: no entry is written from them, nothing breaks.
    curve.SetControlPoint(2, curve.GetControlPoint(1));
    ASSERT_NE(curve.CreateToneCurveTable16bit(65536), nullptr);
    // Squares of such coordinates overflow a double to infinity; the answer must still be no.
    EXPECT_FALSE(curve.IsNear(Point(1e300, -1e300)));
}

// Store returns 0 on success and 0x8000 on failure. Keys count from 0, so ControlPoint1 is the
// added point between the two ends.
TEST(ToneCurve, StoreAndLoad)
{
    XpToneCurve curve;
    curve.AddControlPoint(Point(0.25, 0.4));
    XpIniDict dict;
    ASSERT_EQ(curve.Store(dict), 0);
    long count = 0;
    ASSERT_TRUE(XpSerialize::findIntElement(&dict, "ToneCurve/ControlPointCount", count));
    EXPECT_EQ(count, 3);
    Point p;
    ASSERT_TRUE(XpSerialize::findPointElement(&dict, "ToneCurve/ControlPoint1", p));
    EXPECT_EQ(p.x, 0.25);
    EXPECT_EQ(p.y, 0.4);
    // Storing twice fails: an add never overwrites.
    EXPECT_EQ(curve.Store(dict), 0x8000);

    XpToneCurve loaded;
    // Runs after the refused second Store, so it also shows that the first one's elements are
    // still whole. The zero tolerance below asks for doubles that survive the trip unchanged.
    ASSERT_EQ(loaded.Load(dict), 0);
    ExpectPoints(loaded.GetControlPoints(), curve.GetControlPoints(), 0.0);
    ExpectPoints(loaded.GetBezierPoints(), curve.GetBezierPoints(), 0.0);
}

// Load takes everything or nothing: on failure the curve keeps the points it had before.
TEST(ToneCurve, LoadRefusesIncompleteOrOversizedTrees)
{
    struct Case
    {
        char const* name;
        long count;
        // How many point elements are really written, whatever the count element claims.
        int pointsPresent;
    };
    const Case cases[] = {
        {"count 3, points 0 and 1", 3, 2},
        {"negative count", -1, 0},
        {"count above the cap", XpToneCurve::kMaxLoadedPoints + 1, 2},
    };
    for (auto const& c : cases)
    {
        XpIniDict dict;
        ASSERT_EQ(dict.AddElement("ToneCurve", XpIniNodeDict, 0), 0);
        ASSERT_TRUE(XpSerialize::addIntElement(&dict, "ToneCurve/ControlPointCount", c.count));
        for (int i = 0; i < c.pointsPresent; ++i)
        {
            char key[64];
            std::snprintf(key, sizeof key, "ToneCurve/ControlPoint%d", i);
            ASSERT_TRUE(XpSerialize::addPointElement(&dict, key, Point(i * 0.5, i * 0.5)));
        }
        XpToneCurve curve;
        curve.AddControlPoint(Point(0.3, 0.6));
        EXPECT_EQ(curve.Load(dict), 0x8000) << c.name;
        // The two ends and the point at 0.3 added before the load.
        EXPECT_EQ(curve.GetControlPointCount(), 3) << c.name;
        EXPECT_EQ(curve.GetControlPoint(1).x, 0.3) << c.name;
    }
    XpIniDict empty;
    XpToneCurve curve;
    EXPECT_EQ(curve.Load(empty), 0x8000);
    EXPECT_TRUE(curve.IsStraight());
}

// Points outside the unit square, not numbers, or running right to left refuse the whole curve.
TEST(ToneCurve, LoadRefusesPointsOffTheCurvesSquare)
{
    // A NaN compares false with everything, so a check that only looks for x < 0 or x > 1 would
    // let it through.
    const double nan = std::nan("");
    const std::vector<std::pair<char const*, std::vector<Point>>> cases = {
        {"NaN x", {Point(0, 0), Point(nan, 0.5), Point(1, 1)}},
        {"NaN y", {Point(0, 0), Point(0.5, nan), Point(1, 1)}},
        {"1e300", {Point(0, 0), Point(0.5, 1e300), Point(1, 1)}},
        {"infinite x", {Point(0, 0), Point(-INFINITY, 0.5), Point(1, 1)}},
        {"below 0", {Point(-0.1, 0), Point(1, 1)}},
        {"above 1", {Point(0, 0), Point(1.5, 1)}},
        {"right to left", {Point(0, 0), Point(0.7, 0.5), Point(0.6, 0.6), Point(1, 1)}},
    };
    for (auto const& [name, points] : cases)
    {
        XpIniDict dict;
        ASSERT_EQ(dict.AddElement("ToneCurve", XpIniNodeDict, 0), 0);
        ASSERT_TRUE(XpSerialize::addIntElement(&dict, "ToneCurve/ControlPointCount", long(points.size())));
        for (size_t i = 0; i < points.size(); ++i)
        {
            char key[64];
            std::snprintf(key, sizeof key, "ToneCurve/ControlPoint%zu", i);
            // Storing such values must succeed, so that the refusal below comes from Load and not
            // from a missing element.
            ASSERT_TRUE(XpSerialize::addPointElement(&dict, key, points[i]));
        }
        XpToneCurve curve;
        curve.AddControlPoint(Point(0.3, 0.6));
        EXPECT_EQ(curve.Load(dict), 0x8000) << name;
        EXPECT_EQ(curve.GetControlPointCount(), 3) << name;
        EXPECT_EQ(curve.GetControlPoint(1).x, 0.3) << name;
    }
}

// The record's grid runs from 0 to 511, so 255 becomes 255 / 511, about 0.499. Only form 2 is
// taken over; a record of form 1 leaves the curve as it was.
TEST(ToneCurve, FromRecord)
{
    constexpr double k = 1.0 / 511;
    struct Case
    {
        char const* name;
        the_curve::ToneCurve record;
        std::vector<Point> want;
    };
    const Case cases[] = {
        {"three points", Record(2, {{0, 0}, {255, 300}, {511, 511}}), {{0, 0}, {255 * k, 300 * k}, {1, 1}}},
        {"single point: default ends dropped down to two",
         Record(2, {{255, 300}}),
         {{0, 0}, {255 * k, 300 * k}}},
        {"explicit ends with levels", Record(2, {{0, 100}, {511, 400}}), {{0, 100 * k}, {1, 400 * k}}},
        {"no start point",
         Record(2, {{100, 50}, {300, 200}, {511, 511}}),
         {{100 * k, 50 * k}, {300 * k, 200 * k}, {1, 1}}},
        {"no points", Record(2, {}), {{0, 0}, {1, 1}}},
    };
    for (auto const& c : cases)
    {
        XpToneCurve curve;
        // A point that must be gone afterwards: the record replaces the curve's points and does
        // not add to them.
        curve.AddControlPoint(Point(0.4, 0.1));
        curve.AssignFromKxfToneCurve(&c.record);
        SCOPED_TRACE(c.name);
        ExpectPoints(curve.GetControlPoints(), c.want, 1e-12);
    }
    XpToneCurve curve;
    curve.AddControlPoint(Point(0.4, 0.1));
    const auto other = Record(1, {{0, 0}, {511, 511}});
    curve.AssignFromKxfToneCurve(&other);
    EXPECT_EQ(curve.GetControlPointCount(), 3);
    // A count beyond the record's ten slots reads only the ten.
    auto many = Record(2, {{0, 0},
                           {50, 60},
                           {100, 110},
                           {150, 160},
                           {200, 210},
                           {250, 260},
                           {300, 310},
                           {350, 360},
                           {400, 410},
                           {511, 511}});
    // Set by hand because Record would have written the true count. Trusting 1000 would read far
    // past the array.
    many.numPoints = 1000;
    curve.AssignFromKxfToneCurve(&many);
    EXPECT_EQ(curve.GetControlPointCount(), 10);
}

// Levels are scaled by 511 and truncated: 0.5 gives 255.5 and so 255, 0.7 gives 357.7 and so 357.
// The end points are stored a second time in first and last.
TEST(ToneCurve, ToRecord)
{
    XpToneCurve curve;
    curve.AddControlPoint(Point(0.5, 0.7));
    the_curve::ToneCurve r{};
    ASSERT_TRUE(curve.AssignToKxfToneCurve(&r, the_curve::CurveChannelG));
    EXPECT_EQ(r.channel, 2);
    EXPECT_EQ(r.form, 2);
    EXPECT_EQ(r.numPoints, 3);
    const int16_t want[3][2] = {{0, 0}, {int16_t(511 * 0.5), int16_t(511 * 0.7)}, {511, 511}};
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(r.points[i][0] == want[i][0] && r.points[i][1] == want[i][1]) << i;
    EXPECT_TRUE(r.first[0] == 0 && r.first[1] == 0 && r.last[0] == 511 && r.last[1] == 511);

    // Nine more points make twelve, two more than a record can hold.
    for (int i = 1; i <= 9; ++i)
        curve.AddControlPoint(Point(i * 0.099, 0.5));
    EXPECT_EQ(curve.GetControlPointCount(), 12);
    // A marker value: it must survive the refused export, which shows that the record was not
    // touched before the count was checked.
    r.form = 7;
    EXPECT_FALSE(curve.AssignToKxfToneCurve(&r, 0));
    EXPECT_EQ(r.form, 7);
}

// A copy builds its own tables. Both are alive when the pointers are compared, so different
// addresses mean different buffers, and equal entries show that the points came across whole.
TEST(ToneCurve, CopiesCarryPointsNotTables)
{
    XpToneCurve a;
    a.AddControlPoint(Point(0.3, 0.6));
    ASSERT_NE(a.CreateToneCurveTable8bit(256), nullptr);
    XpToneCurve b(a);
    ExpectPoints(b.GetControlPoints(), a.GetControlPoints(), 0.0);
    uint8_t const* tb = b.CreateToneCurveTable8bit(256);
    uint8_t const* ta = a.CreateToneCurveTable8bit(256);
    ASSERT_NE(tb, ta);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(tb[i], ta[i]);
    XpToneCurve c;
    c = a;
    // Assigning a curve to itself must not clear the points before copying them.
    c = c;
    EXPECT_EQ(c.GetControlPointCount(), 3);
}
