/*
 * Draws paths into a small white bitmap and checks where ink lands. Each test passes its drawing
 * to Draw, which prepares the y-up space and the colours, and then reads single pixels or the dark
 * rows of a column. Coordinates in the drawings count up from the bottom, while pixel checks count
 * rows down from the top.
 */
#include "plat/Bitmap.h"
#include "plat/DrawingContext.h"
#include "plat/Path.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace
{

// A white 20 × 20 bitmap drawn in y-up points, black lines and red fills.
std::unique_ptr<plat::Bitmap> Draw(const std::function<void(plat::DrawingContext&)>& draw)
{
    std::unique_ptr<plat::Bitmap> bitmap = plat::Bitmap::Create(20, 20, 80, false);
    // All bytes 255 make opaque white, over 20 rows of 80 bytes.
    std::memset(bitmap->Data(), 255, static_cast<size_t>(bitmap->RowBytes()) * 20);
    plat::DrawingContext context(*bitmap);
    // Maps y to 20 - y: y 0 is the bottom edge, and y 5 lies 15 rows down.
    plat::SetUserSpace(context, 1.0, -1.0, 0.0, 20.0);
    plat::SetLineColour(context, 0, 0, 0);
    plat::SetFillColour(context, 255, 0, 0);
    draw(context);
    return bitmap;
}

const unsigned char* At(const plat::Bitmap& bitmap, long x, long y)
{
    return bitmap.Data() + y * bitmap.RowBytes() + x * 4;
}

// Looks at the red byte only, so black lines count as dark while red fills and white do not.
std::vector<long> DarkRows(const plat::Bitmap& bitmap, long x)
{
    std::vector<long> rows;
    for (long y = 0; y < 20; ++y)
        if (At(bitmap, x, y)[0] < 128)
            rows.push_back(y);
    return rows;
}

TEST(PlatPathTest, LinesLandWhereTheUserSpacePutsThem)
{
    const auto bitmap = Draw(
        [](plat::DrawingContext& context)
        {
            plat::Path path;
            path.MoveTo(2, 5);
            path.LineTo(18, 5);
            plat::StrokePath(context, path);
        });
    // y 5 up from the bottom of 20 rows is the edge between rows 14 and 15.
    for (long x = 4; x < 16; ++x)
    {
        const std::vector<long> rows = DarkRows(*bitmap, x);
        ASSERT_EQ(rows.size(), 1u) << x;
        EXPECT_GE(rows[0], 14);
        EXPECT_LE(rows[0], 15);
    }
    EXPECT_TRUE(DarkRows(*bitmap, 0).empty());
}

TEST(PlatPathTest, HairlinesThinnerThanAPixelLeaveNoGaps)
{
    // A steep line 0.05 points wide in a space of 10 pixels a point.
    const auto bitmap = Draw(
        [](plat::DrawingContext& context)
        {
            // Replaces the space set by Draw. The curve then runs from pixel (2, 19) to (18, 1),
            // and its width of 0.05 comes to half a pixel.
            plat::SetUserSpace(context, 10.0, -10.0, 0.0, 20.0);
            plat::Path path;
            path.MoveTo(0.2, 0.1);
            path.CurveTo(1.8, 1.9, 0.7, 0.6, 1.3, 1.4);
            path.SetLineWidth(0.05);
            plat::StrokePath(context, path);
        });
    // Skips the rows near the curve's ends, where it may cover a row only in part.
    for (long y = 3; y < 17; ++y)
    {
        long dark = 0;
        for (long x = 0; x < 20; ++x)
            dark += At(*bitmap, x, y)[0] < 128 ? 1 : 0;
        EXPECT_GE(dark, 1) << y;
        EXPECT_LE(dark, 2) << y;
    }
}

TEST(PlatPathTest, FillsTheInsideOnlyAndAnEmptyPathDrawsNothing)
{
    const auto bitmap = Draw(
        [](plat::DrawingContext& context)
        {
            plat::Path triangle;
            triangle.LineTo(2, 2); // without a current point: starts there
            triangle.LineTo(18, 2);
            triangle.LineTo(10, 18);
            plat::FillPath(context, triangle);
            plat::StrokePath(context, plat::Path());
            plat::FillPath(context, plat::Path());
        });
    EXPECT_EQ(At(*bitmap, 10, 10)[0], 255);
    // White and red both have a red byte of 255; green is what tells the fill from the background.
    EXPECT_EQ(At(*bitmap, 10, 10)[1], 0);
    EXPECT_EQ(At(*bitmap, 2, 2)[1], 255); // above the triangle's left edge
    EXPECT_EQ(At(*bitmap, 17, 5)[1], 255);
    // Row 0 lies above the apex, which is at y 18.
    EXPECT_EQ(At(*bitmap, 10, 0)[1], 255);
}

} // namespace
