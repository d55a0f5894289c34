/*
 * Tests of the rectangle, point and size templates: proportional fits, centring, aspect
 * comparison, set operations, edge handling and quarter turns. Most cases run on the long
 * instance, where results hang on truncating division; a few repeat on float or double to show
 * that fractions survive there. Rectangles are half-open, so right and bottom lie one past the
 * last pixel, and the rotation tests depend on that. The rotation tests build on one another: a
 * table fixes the rectangle turns, pixel turns are checked against those, and the rotated walk is
 * checked against the pixel turns.
 */
#include "XpGeometry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

using Rect = XpRectTemplate<long>;
using Point = XpPointTemplate<long>;
using Size = XpSizeTemplate<long>;

// Compares edge by edge, so a failure shows which edge is off and not just that two rectangles
// differ.
void ExpectRect(const Rect& r, long l, long t, long rr, long b)
{
    EXPECT_EQ(r.left, l);
    EXPECT_EQ(r.top, t);
    EXPECT_EQ(r.right, rr);
    EXPECT_EQ(r.bottom, b);
}

TEST(GeometryTest, FitsFollowTruncatingArithmeticAndDegenerateBoxes)
{
    struct Case
    {
        long w, h, boxW, boxH;
        long inW, inH;   // inside fit
        long outW, outH; // outside fit
    };
    // For 3000 x 2000 in 160 x 120 the inside fit takes the full width and a height of 160 * 2000
    // / 3000 = 106, while the outside fit takes the full height and a width of 120 * 3000 / 2000 =
    // 180. A very thin source may truncate to a width of 0 inside the box.
    const Case cases[] = {
        {3000, 2000, 160, 120, 160, 106, 180, 120}, // no rounding
        {2000, 3000, 160, 120, 80, 120, 160, 240},
        {4, 3, 160, 120, 160, 120, 160, 120}, // equal proportions: exactly the box
        {160, 120, 160, 120, 160, 120, 160, 120},
        {1, 1000, 100, 100, 0, 100, 100, 100000},
        {3000, 0, 160, 120, 0, 0, 0, 0},  // zero height
        {3000, 2000, 160, 0, 0, 0, 0, 0}, // zero box height
        {0, 0, 160, 120, 0, 0, 0, 0},
        {0, 2000, 160, 120, 0, 120, 0, 0}, // zero width: the outside fit would divide by it
        {0, 2000, 0, 120, 0, 0, 0, 120},   // zero width and box width: the inside fit would divide by it
        {3000, 2000, 0, 120, 0, 0, 180, 120},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " in " << c.boxW << "x" << c.boxH);
        // The -1 start values prove that both outputs are written, even where the expected fit is
        // 0 x 0.
        long w = -1, h = -1;
        Rect::GetFitRect(c.w, c.h, c.boxW, c.boxH, w, h);
        EXPECT_EQ(w, c.inW);
        EXPECT_EQ(h, c.inH);
        // Reset, so that the outside fit cannot pass on values left by the inside fit.
        w = h = -1;
        Rect::GetFitRectOutside(c.w, c.h, c.boxW, c.boxH, w, h);
        EXPECT_EQ(w, c.outW);
        EXPECT_EQ(h, c.outH);
    }
}

TEST(GeometryTest, FloatFitsKeepFractionsAndNeverDivideByZero)
{
    double w = -1, h = -1;
    XpRectTemplate<double>::GetFitRect(3000, 2000, 160, 120, w, h);
    EXPECT_DOUBLE_EQ(w, 160.0);
    EXPECT_DOUBLE_EQ(h, 320.0 / 3.0);
    // w and h still hold the previous fit here, so the zeros below must come from this call.
    XpRectTemplate<double>::GetFitRectOutside(0, 2000, 160, 120, w, h);
    EXPECT_EQ(w, 0.0);
    EXPECT_EQ(h, 0.0);
    float fw = -1, fh = -1;
    XpRectTemplate<float>::GetFitRect(0, 2000, 0, 120, fw, fh);
    EXPECT_EQ(fw, 0.0f);
    EXPECT_EQ(fh, 0.0f);
}

TEST(GeometryTest, CentringTruncatesTowardZeroInTheIntegerInstance)
{
    Rect r(0, 0, 10, 4);
    // The horizontal offset is (7 - 10) / 2 = -1, where rounding down would give -2. The vertical
    // one is (10 - 4) / 2 = 3.
    r.ArrangeCenter(Rect(0, 0, 7, 10));
    ExpectRect(r, -1, 3, 9, 7);

    Rect h(5, 5, 10, 9);
    // Centring on one axis leaves the other alone: (11 - 5) / 2 = 3 puts left at 103, and top and
    // bottom keep 5 and 9.
    h.ArrangeHCenter(Rect(100, 200, 111, 300));
    ExpectRect(h, 103, 5, 108, 9);
    Rect v(5, 5, 10, 9);
    v.ArrangeVCenter(Rect(100, 200, 111, 300));
    ExpectRect(v, 5, 248, 10, 252);

    XpRectTemplate<double> d(0, 0, 10, 4);
    d.ArrangeCenter(XpRectTemplate<double>(0, 0, 7, 10));
    EXPECT_DOUBLE_EQ(d.left, -1.5);
    EXPECT_DOUBLE_EQ(d.right, 8.5);
}

TEST(GeometryTest, FitAndCentreInBox)
{
    Rect in(0, 0, 3000, 2000);
    // The fitted size is 160 x 106, and half of the 14 spare rows goes above it: 20 + 7 = 27.
    in.FitInsideAndArrangeCenter(Rect(10, 20, 170, 140));
    ExpectRect(in, 10, 27, 170, 133);

    Rect out(0, 0, 3000, 2000);
    // The 180 x 120 result is wider than the box, so it overhangs by 10 on both sides and left
    // becomes 10 - 10 = 0.
    out.FitOutsideAndArrangeCenter(Rect(10, 20, 170, 140));
    ExpectRect(out, 0, 20, 180, 140);

    Rect degenerate(0, 0, 3000, 0);
    // A source without height shrinks to 0 x 0 and lands on the centre of the box, (90, 80).
    degenerate.FitInsideAndArrangeCenter(Rect(10, 20, 170, 140));
    ExpectRect(degenerate, 90, 80, 90, 80);
}

TEST(GeometryTest, AspectRatioComparesTruncatedQuotients)
{
    struct Case
    {
        Rect a, b;
        bool equal;
    };
    // Two rectangles of zero height count as equal; one alone never matches a rectangle that has a
    // quotient.
    const Case cases[] = {
        {Rect(0, 0, 4, 3), Rect(0, 0, 3, 2), true}, // 1 == 1 after truncation
        {Rect(0, 0, 4, 3), Rect(10, 10, 12, 11), false},
        {Rect(0, 0, 4, 0), Rect(0, 0, 3, 2), false}, // zero height has no quotient
        {Rect(0, 0, 3, 2), Rect(0, 0, 4, 0), false},
        {Rect(0, 0, 4, 0), Rect(5, 5, 5, 5), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.a.CompareAspectRatio(c.b), c.equal) << c.a.Width() << "x" << c.a.Height();

    // The floating instance keeps its own fraction; the other side stays an integer quotient.
    EXPECT_FALSE(XpRectTemplate<double>(0, 0, 4, 3).CompareAspectRatio(Rect(0, 0, 3, 2)));
    // 2 / 2 = 1.0 meets the integer quotient 3 / 2 = 1. Above, 4 / 3 stays 1.33 and differs from
    // it.
    EXPECT_TRUE(XpRectTemplate<double>(0, 0, 2, 2).CompareAspectRatio(Rect(0, 0, 3, 2)));
    EXPECT_FALSE(XpRectTemplate<float>(0, 0, 2, 0).CompareAspectRatio(Rect(0, 0, 3, 2)));
}

TEST(GeometryTest, IntersectionAndUnion)
{
    struct Case
    {
        Rect a, b;
        bool intersects;
        Rect intersection;
        Rect unionRect;
    };
    // Rectangles that share just an edge do not intersect, yet their union spans both. An empty or
    // inverted operand adds nothing to a union, wherever it lies.
    const Case cases[] = {
        {Rect(0, 0, 10, 10), Rect(5, 5, 20, 20), true, Rect(5, 5, 10, 10), Rect(0, 0, 20, 20)},
        {Rect(0, 0, 10, 10), Rect(10, 0, 20, 10), false, Rect(), Rect(0, 0, 20, 10)}, // touching
        {Rect(0, 0, 10, 10), Rect(0, 10, 10, 20), false, Rect(), Rect(0, 0, 10, 20)},
        {Rect(0, 0, 10, 10), Rect(2, 3, 4, 5), true, Rect(2, 3, 4, 5), Rect(0, 0, 10, 10)},
        {Rect(0, 0, 10, 10), Rect(50, 50, 50, 60), false, Rect(), Rect(0, 0, 10, 10)}, // empty b
        {Rect(7, 7, 3, 3), Rect(1, 2, 3, 4), false, Rect(), Rect(1, 2, 3, 4)},         // empty a
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << c.b.left << "," << c.b.top << "," << c.b.right << "," << c.b.bottom);
        EXPECT_EQ(Rect::IsIntersected(c.a, c.b), c.intersects);
        // Filled with 99 to show that a failed intersection also resets the result to the default
        // rectangle.
        Rect r(99, 99, 99, 99);
        EXPECT_EQ(r.Intersect(c.a, c.b), c.intersects);
        EXPECT_EQ(r, c.intersection);
        Rect u(99, 99, 99, 99);
        EXPECT_TRUE(u.Union(c.a, c.b));
        EXPECT_EQ(u, c.unionRect);
    }

    Rect u(99, 99, 99, 99);
    // With both operands empty the union reports failure and clears its result.
    EXPECT_FALSE(u.Union(Rect(5, 5, 5, 9), Rect(3, 3, 1, 1)));
    EXPECT_EQ(u, Rect());

    // The result may be one of the operands.
    Rect a(0, 0, 10, 10);
    // Here the result is also an input, so writing an edge before all the inputs it affects are
    // read would spoil the outcome.
    EXPECT_TRUE(a.Intersect(a, Rect(5, -5, 20, 5)));
    ExpectRect(a, 5, 0, 10, 5);
    Rect b(0, 0, 10, 10);
    EXPECT_TRUE(b.Union(Rect(-5, 2, 3, 30), b));
    ExpectRect(b, -5, 0, 10, 30);
}

TEST(GeometryTest, EdgesContainmentAndCorners)
{
    const Rect r(10, 20, 30, 40);
    EXPECT_TRUE(r.PtInRect(Point(10, 20)));
    EXPECT_TRUE(r.PtInRect(Point(29, 39)));
    EXPECT_FALSE(r.PtInRect(Point(30, 25)));
    EXPECT_FALSE(r.PtInRect(Point(15, 40)));
    EXPECT_FALSE(r.PtInRect(Point(9, 25)));

    EXPECT_TRUE(Rect(3, 3, 3, 9).IsEmpty());
    EXPECT_TRUE(Rect(3, 9, 5, 3).IsEmpty());
    // A size with one zero side is not empty, unlike a rectangle with one zero side.
    EXPECT_FALSE(Size(0, 5).IsEmpty());
    EXPECT_TRUE(Size().IsEmpty());
    EXPECT_EQ(r.Size(), Size(20, 20));
    EXPECT_EQ(Rect(Point(5, 6), Size(7, 8)), Rect(5, 6, 12, 14));

    Rect n(10, 20, 0, 5);
    n.Normalize();
    ExpectRect(n, 0, 5, 10, 20);

    Rect c(1, 2, 3, 4);
    // The corner accessors give references into the rectangle itself, so writing through them
    // moves its edges.
    c.TopLeft().x = -1;
    c.BottomRight() = Point(7, 8);
    ExpectRect(c, -1, 2, 7, 8);
    const Rect& cc = c;
    EXPECT_EQ(cc.TopLeft().y, 2);
    EXPECT_EQ(&cc.BottomRight().y, &c.bottom);

    Rect m(0, 0, 10, 10);
    m.Offset(Point(5, -5));
    m.Inflate(-1, -1);
    ExpectRect(m, 6, -4, 14, 4);
    // The four amounts push left, top, right and bottom outwards in that order: 6 - 1, -4 - 2, 14
    // + 3, 4 + 4.
    m.Inflate(1, 2, 3, 4);
    ExpectRect(m, 5, -6, 17, 8);
}

TEST(GeometryTest, QuarterTurnsOfRectanglesFollowTheTable)
{
    const long W = 100, H = 60;
    struct Case
    {
        long turns;
        Rect expected;
    };
    // The rectangle (10, 20, 30, 25) in a 100 x 60 frame.
    const Case cases[] = {
        {0, Rect(10, 20, 30, 25)}, {1, Rect(20, 70, 25, 90)},  {2, Rect(70, 35, 90, 40)},
        {3, Rect(35, 10, 40, 30)}, {-1, Rect(35, 10, 40, 30)}, {5, Rect(20, 70, 25, 90)},
        {4, Rect(10, 20, 30, 25)},
    };
    for (const Case& c : cases)
    {
        Rect r(10, 20, 30, 25);
        // Turns count modulo four, negatives included, so -1 acts as 3 and 5 as 1. Turn 1 maps the
        // edges to (top, W - right, bottom, W - left), here (20, 100 - 30, 25, 100 - 10).
        r.RotateRect(c.turns, W, H);
        EXPECT_EQ(r, c.expected) << "turns " << c.turns;
    }

    // A reverse turn in the turned frame undoes the turn.
    for (long n = 0; n < 4; ++n)
    {
        Rect r(10, 20, 30, 25);
        r.RotateRect(n, W, H);
        const bool swapped = (n & 1) != 0;
        // The reverse takes the size of the frame as it is after the turn, so an odd turn swaps
        // width and height.
        r.ReverseRotateRect(n, swapped ? H : W, swapped ? W : H);
        EXPECT_EQ(r, Rect(10, 20, 30, 25)) << "turns " << n;
    }

    // Four quarter turns, the frame alternating, give the rectangle back.
    Rect r(10, 20, 30, 25);
    r.RotateRect(1, W, H);
    r.RotateRect(1, H, W);
    r.RotateRect(1, W, H);
    r.RotateRect(1, H, W);
    EXPECT_EQ(r, Rect(10, 20, 30, 25));

    XpRectTemplate<double> d(1.5, 2, 3, 4);
    d.RotateRect(1, 10.0, 5.0);
    EXPECT_DOUBLE_EQ(d.left, 2.0);
    EXPECT_DOUBLE_EQ(d.top, 7.0);
    EXPECT_DOUBLE_EQ(d.right, 4.0);
    EXPECT_DOUBLE_EQ(d.bottom, 8.5);
}

TEST(GeometryTest, PixelTurnsAgreeWithRectangleTurns)
{
    const long W = 5, H = 3;
    for (long n = -1; n <= 4; ++n)
        for (long y = 0; y < H; ++y)
            for (long x = 0; x < W; ++x)
            {
                Point p(x, y);
                p.RotatePoint(n, W, H);
                // A pixel is the unit rectangle at its index. Turn 1 sends x to W - 1 - x as a
                // pixel and right = x + 1 to W - right as an edge, which is the same number.
                Rect pixel(x, y, x + 1, y + 1);
                pixel.RotateRect(n, W, H);
                EXPECT_EQ(p.x, pixel.left) << n << ": " << x << "," << y;
                EXPECT_EQ(p.y, pixel.top) << n << ": " << x << "," << y;
            }
    // With y down, turn 1 is counter-clockwise: the top-right pixel goes to the top-left.
    Point p(W - 1, 0);
    p.RotatePoint(1, W, H);
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 0);
}

TEST(GeometryTest, RotatedWalkTurnsThePictureTheOtherWay)
{
    const Rect src(10, 20, 15, 23); // 5 x 3 pixels
    const long W = src.Width(), H = src.Height();
    for (long n = 0; n < 4; ++n)
    {
        Point origin, stepX, stepY;
        src.GetRotateOrigin(n, origin, stepX, stepY);
        const bool swapped = (n & 1) != 0;
        const long dstW = swapped ? H : W, dstH = swapped ? W : H;
        for (long j = 0; j < dstH; ++j)
            for (long i = 0; i < dstW; ++i)
            {
                // Destination pixel (i, j) reads the source at origin + i * stepX + j * stepY. For
                // n = 1 the walk starts at (10, 22), the bottom-left pixel, and stepX goes up the
                // column.
                const Point read(origin.x + i * stepX.x + j * stepY.x, origin.y + i * stepX.y + j * stepY.y);
                // Every read must stay inside the source, whose far edges are excluded.
                ASSERT_TRUE(src.PtInRect(read)) << n << ": " << i << "," << j;
                // The walk of n is the pixel turn of -n.
                Point back = read - src.TopLeft();
                back.RotatePoint(-n, W, H);
                EXPECT_EQ(back.x, i) << n << ": " << i << "," << j;
                EXPECT_EQ(back.y, j) << n << ": " << i << "," << j;
            }
    }

    XpPointTemplate<float> origin, stepX, stepY;
    // The origin is a pixel index in the float instance too: the last column of a width of 4 is 3,
    // not 4.
    XpRectTemplate<float>(0, 0, 4, 2).GetRotateOrigin(3, origin, stepX, stepY);
    EXPECT_EQ(origin.x, 3.0f);
    EXPECT_EQ(origin.y, 0.0f);
    EXPECT_EQ(stepX.y, 1.0f);
    EXPECT_EQ(stepY.x, -1.0f);
}

} // namespace
