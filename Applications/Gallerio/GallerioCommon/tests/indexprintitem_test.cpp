// Index-print cells: the stacking of parts from the lower edge up, what can print, and what each part
// draws (image fitted and centred, rating marks, label squares, text) into a y-up drawing context.

#include "IndexPrintItem.h"

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "GuiTestEnvironment.h"
#include "GaIconManager.h"
#include "XpBitmapImage.h"
#include "XpPixmapDrawing.h"
#include "plat/Bitmap.h"
#include "plat/CurrentContext.h"
#include "plat/DrawingContext.h"
#include "plat/StandardFolders.h"

namespace
{

using Rect = XpRectTemplate<long>;
using Size = XpSizeTemplate<long>;

// The untouched background. Canvas::Ink takes every pixel of another colour as drawn.
const QColor kWhite(255, 255, 255);

XpSharedPtr<XpPixmapBase> SolidPixmap(long width, long height, QColor colour)
{
    XpSharedPtr<XpPixmapBase> pixmap(XpNewPixmap<XpPixmapCache>(width, height));
    // The wrapper works on the pixmap's own pixels, so filling it colours the pixmap that is
    // returned.
    std::unique_ptr<plat::Bitmap> image =
        XpWrapBitmapImage(static_cast<const XpBitmapImage*>(pixmap->GetPrivateHandle()));
    image->Image().fill(colour);
    return pixmap;
}

// A white canvas whose y-up space is the bitmap itself: row r of the image is y = height - 1 - r.
struct Canvas
{
    explicit Canvas(int width, int height)
        : bitmap(plat::Bitmap::Create(width, height, width * 4L, true, 255)), context(*bitmap), current(&context)
    {
        // From here on drawing calls count y from the lower edge, as At, Ink and Region do.
        context.SetYUpHeight(height);
    }
    // The pixel at y-up (x, y).
    QColor At(long x, long y) const { return bitmap->Image().pixelColor(int(x), int(bitmap->Height() - 1 - y)); }
    // The y-up bounds of what is not white; empty when nothing is.
    Rect Ink() const
    {
        Rect ink(0, 0, 0, 0);
        bool any = false;
        const QImage& image = bitmap->Image();
        for (int row = 0; row < image.height(); ++row)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, row) != kWhite)
                {
                    const long y = image.height() - 1 - row;
                    // The first drawn pixel sets all four sides. Growing from the zero rectangle
                    // would hold left and top at 0.
                    if (!any)
                        ink = Rect(x, y, x + 1, y + 1);
                    ink.left = std::min<long>(ink.left, x);
                    ink.right = std::max<long>(ink.right, x + 1);
                    // With y going up, top is the smaller y and bottom the larger, in these
                    // rectangles and in every expected value below. Right and bottom lie one past
                    // the last pixel.
                    ink.top = std::min(ink.top, y);
                    ink.bottom = std::max(ink.bottom, y + 1);
                    any = true;
                }
        return ink;
    }
    QImage Region(const Rect& r) const
    {
        // The larger y is the upper image row, so the copy starts at height - r.bottom. On a
        // canvas of height 20, the rectangle from y 3 to 17 is copied from row 3, 14 rows down.
        return bitmap->Image().copy(int(r.left), int(bitmap->Height() - r.bottom), int(r.Width()), int(r.Height()));
    }
    // The order of these three matters: the context is built on the bitmap and the scope on the
    // context, and they are destroyed in reverse. Print takes no canvas, so it draws into the
    // context that the scope has made current.
    std::unique_ptr<plat::Bitmap> bitmap;
    plat::DrawingContext context;
    plat::CurrentContextScope current;
};

class IndexPrintItemTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The icon manager is asked for while the override points at the build's resources, and
        // the override is taken back straight afterwards. This runs once, before the first test of
        // the suite.
        plat::SetResourceFolderOverride(XP_BUILD_RESOURCES_DIR);
        GaIconManager::Instance();
        plat::SetResourceFolderOverride(std::string());
    }
    // An icon drawn alone into a square of `side`: what a mark at that size must look like.
    static QImage IconAlone(long type, long side)
    {
        // Goes straight to the painter and past the layout of IndexPrintItem. Comparing a cell
        // with this picture therefore checks which icon was chosen and where it was put.
        Canvas canvas{static_cast<int>(side), static_cast<int>(side)};
        IndexPrintPainter painter;
        painter.DrawPixmap(IndexPrintInfo{}, GaIconManager::Instance()->GetIcon(type), Rect(0, 0, side, side),
                           Rect(0, 0, side, side));
        return canvas.Region(Rect(0, 0, side, side));
    }
};

// The six display parts as the index print adds them (each in front), image at the top.
IndexPrintItem SheetCell(const Rect& rect, long g, XpSharedPtr<XpPixmapBase> pixmap, int fixedParts)
{
    IndexPrintItem item(rect);
    // A height of -1 means that the part takes what the fixed heights leave over. The text parts
    // added after it are g high each and end up below it.
    item.AddPartsImage(-1, Size(g, g), std::move(pixmap), false);
    for (int i = 0; i < fixedParts; ++i)
        item.AddPartsText(g, Size(0, 0), XpStringT<char>("line"), 10, false);
    return item;
}

TEST_F(IndexPrintItemTest, PartsStackFromTheLowerEdgeAndTheImageTakesTheRest)
{
    IndexPrintItem item = SheetCell(Rect(10, 20, 110, 220), 14, SolidPixmap(4, 3, Qt::red), 3);
    item.AddPartsRanking(14, Size(0, 0), 2, false);
    ASSERT_TRUE(item.Arrange());
    // Parts are listed from the lower edge up, so index 0 is the rating that was added last and
    // index 4 the image. Four fixed parts of 14 take 56 of the 200, which leaves the image 144,
    // from 76 to 220.
    const auto& parts = item.GetParts();
    ASSERT_EQ(parts.size(), 5u);
    // The last part added lies at the lower edge, the image (added first) at the top.
    EXPECT_EQ(parts[0]->m_rectParts, Rect(10, 20, 110, 34));
    EXPECT_EQ(parts[1]->m_rectParts, Rect(10, 34, 110, 48));
    EXPECT_EQ(parts[3]->m_rectParts, Rect(10, 62, 110, 76));
    EXPECT_EQ(parts[4]->m_rectParts, Rect(10, 76, 110, 220));
    Rect valid;
    parts[4]->GetValidPartsRect(valid);
    // The image's inset of 14 comes off every side of its part.
    EXPECT_EQ(valid, Rect(24, 90, 96, 206));
    EXPECT_TRUE(item.CanPrint());

    // Two shares of an odd remainder: integer halves, the rounding row above the last part stays empty.
    IndexPrintItem two(Rect(0, 0, 50, 31));
    // 31 less 10 for the text leaves 21, so each image gets 10 and the row from 30 to 31 belongs
    // to no part.
    two.AddPartsImage(-1, Size(0, 0), SolidPixmap(2, 2, Qt::red), true);
    two.AddPartsImage(-1, Size(0, 0), SolidPixmap(2, 2, Qt::red), true);
    two.AddPartsText(10, Size(0, 0), XpStringT<char>("x"), 10, true);
    ASSERT_TRUE(two.Arrange());
    EXPECT_EQ(two.GetParts()[0]->m_rectParts, Rect(0, 0, 50, 10));
    EXPECT_EQ(two.GetParts()[1]->m_rectParts, Rect(0, 10, 50, 20));
    EXPECT_EQ(two.GetParts()[2]->m_rectParts, Rect(0, 20, 50, 30));
}

TEST_F(IndexPrintItemTest, WhatCanPrint)
{
    struct Case
    {
        // Arrange fails only if the cell is empty or the fixed parts don't fit. CanPrint also
        // needs a pixmap and some area left for it inside the inset. So six parts of 14 in a cell
        // of 84 can be arranged but not printed, while 83 can't even be arranged. A width of 28 is
        // used up by the inset on both sides.
        const char* what;
        Rect cell;
        int fixedParts;
        bool pixmap;
        bool arranges;
        bool canPrint;
    } cases[] = {
        {"room for the image", Rect(0, 0, 100, 200), 6, true, true, true},
        // 6 x 14 + 28 for the image's inset: a cell of 112 leaves the image nothing.
        {"image inset eats the rest", Rect(0, 0, 100, 112), 6, true, true, false},
        {"one point more", Rect(0, 0, 100, 113), 6, true, true, true},
        {"narrower than the inset", Rect(0, 0, 28, 200), 6, true, true, false},
        {"fixed parts fill the cell", Rect(0, 0, 100, 84), 6, true, true, false},
        {"fixed parts taller than the cell", Rect(0, 0, 100, 83), 6, true, false, false},
        {"no image", Rect(0, 0, 100, 200), 0, false, true, false},
        {"empty cell", Rect(5, 5, 5, 5), 0, true, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        IndexPrintItem item =
            SheetCell(c.cell, 14, c.pixmap ? SolidPixmap(30, 20, Qt::red) : XpSharedPtr<XpPixmapBase>(), c.fixedParts);
        // Arrange has to run before CanPrint, which judges the rectangles that it has set.
        EXPECT_EQ(item.Arrange(), c.arranges);
        EXPECT_EQ(item.CanPrint(), c.canPrint);
        if (!c.arranges)
        {
            // The parts keep their empty rectangles and draw nothing.
            Canvas canvas(120, 220);
            item.Print(IndexPrintInfo{true});
            EXPECT_EQ(canvas.Ink(), Rect(0, 0, 0, 0));
        }
    }
    // A cell without any parts has no image to print.
    EXPECT_FALSE(IndexPrintItem(Rect(0, 0, 10, 10)).CanPrint());
}

TEST_F(IndexPrintItemTest, ImageIsFittedAndCentredInItsPart)
{
    struct Case
    {
        // The part less its inset of 10 is the square from (10, 15) to (90, 95). A picture of 40 x
        // 20 is doubled to 80 x 40 and centred, which puts it at 15 + (80 - 40) / 2 = 35 to 75.
        // The 10 x 10 one grows to fill the square, so small pictures are enlarged too.
        long width, height;
        Rect expected; // y-up
    } cases[] = {{40, 20, Rect(10, 35, 90, 75)}, {20, 40, Rect(30, 15, 70, 95)}, {10, 10, Rect(10, 15, 90, 95)}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.width);
        Canvas canvas(100, 110);
        IndexPrintItem item(Rect(0, 5, 100, 105));
        item.AddPartsImage(-1, Size(10, 10), SolidPixmap(c.width, c.height, QColor(0, 0, 255)), true);
        ASSERT_TRUE(item.Arrange());
        item.Print(IndexPrintInfo{});
        EXPECT_EQ(canvas.Ink(), c.expected);
        EXPECT_EQ(canvas.At(c.expected.left + 1, c.expected.top + 1), QColor(0, 0, 255));
    }
    // A part without pixels draws nothing.
    Canvas canvas(100, 110);
    // The pointer isn't null here, but the pixmap behind it has no pixels. This is a different
    // case from the missing image in WhatCanPrint.
    XpSharedPtr<XpPixmapBase> empty(new XpPixmapCache);
    IndexPrintItem item(Rect(0, 0, 100, 100));
    item.AddPartsImage(-1, Size(0, 0), empty, true);
    item.Arrange();
    item.Print(IndexPrintInfo{});
    EXPECT_EQ(canvas.Ink(), Rect(0, 0, 0, 0));
}

TEST_F(IndexPrintItemTest, RatingAndLabelMarksShowTheirState)
{
    const long side = 14;
    const QImage star = IconAlone(1, side), dot = IconAlone(0, side);
    // If both icons looked the same, the comparisons below would pass whichever one was drawn.
    ASSERT_NE(star, dot);
    struct Case
    {
        // A rating always has five marks: from 0 up it shows value + 1 stars, so 2 gives three,
        // and at -3 there are only dots. A label has three squares, one for each bit of its value,
        // with the even icon for a set bit and the odd one for a clear bit: 5 is 101 in binary and
        // gives 2, 5, 6.
        bool label;
        long value;
        std::vector<long> icons;
    } cases[] = {
        {false, 4, {1, 1, 1, 1, 1}}, {false, 0, {1, 0, 0, 0, 0}}, {false, -3, {0, 0, 0, 0, 0}},
        {false, 2, {1, 1, 1, 0, 0}}, {true, 5, {2, 5, 6}},        {true, 0, {3, 5, 7}},
        {true, 7, {2, 4, 6}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << (c.label ? "label " : "rating ") << c.value);
        Canvas canvas(100, 20);
        IndexPrintItem item(Rect(0, 3, 100, 3 + side));
        if (c.label)
            item.AddPartsLabel(side, Size(0, 0), c.value, true);
        else
            item.AddPartsRanking(side, Size(0, 0), c.value, true);
        ASSERT_TRUE(item.Arrange());
        item.Print(IndexPrintInfo{});
        for (std::size_t i = 0; i < c.icons.size(); ++i)
        {
            // Marks are 14 wide with a gap of 4, so they begin at 0, 18, 36, 54 and 72. The fifth
            // ends at 86, inside the part's width of 100, so none is clipped here.
            const long left = long(i) * (side + 4);
            EXPECT_EQ(canvas.Region(Rect(left, 3, left + side, 3 + side)), IconAlone(c.icons[i], side)) << i;
        }
        // Nothing after the last mark.
        EXPECT_LE(canvas.Ink().right, long(c.icons.size()) * (side + 4) - 4);
    }
}

TEST_F(IndexPrintItemTest, MarksAreClippedAtTheRightEdgeOfTheirPart)
{
    // Much wider than the part, so a mark that ran past its edge would show on the canvas.
    Canvas canvas(100, 20);
    IndexPrintItem item(Rect(0, 0, 30, 10));
    item.AddPartsRanking(10, Size(0, 0), 4, true);
    ASSERT_TRUE(item.Arrange());
    item.Print(IndexPrintInfo{});
    const Rect ink = canvas.Ink();
    // With marks of 10 and gaps of 4, the third would end at 38, but the part ends at 30. It must
    // be cut there and not left out, so there is ink in its first two columns.
    EXPECT_GT(ink.right, 28); // the third star begins at 28
    EXPECT_LE(ink.right, 30);
}

TEST_F(IndexPrintItemTest, TextStaysInsideItsPart)
{
    // The canvas leaves room on all four sides of the part, so text that left it in any direction
    // would show as ink.
    Canvas canvas(200, 60);
    IndexPrintItem item(Rect(10, 10, 60, 24));
    item.AddPartsText(14, Size(0, 0), XpStringT<char>("IMG_0001.JPG and a long tail that wraps"), 10, true);
    ASSERT_TRUE(item.Arrange());
    item.Print(IndexPrintInfo{true});
    const Rect ink = canvas.Ink();
    ASSERT_FALSE(ink.IsEmpty());
    EXPECT_GE(ink.left, 10);
    EXPECT_LE(ink.right, 60);
    EXPECT_GE(ink.top, 10);
    EXPECT_LE(ink.bottom, 24);
    // Glyphs start at the part's upper edge, not at its lower one.
    EXPECT_GT(ink.bottom, 20);
}

TEST_F(IndexPrintItemTest, FillUsesTheColourAndOutlineDrawsNothing)
{
    Canvas canvas(20, 20);
    IndexPrintPainter painter;
    painter.FillRect(IndexPrintInfo{}, Rect(2, 3, 8, 5), XpColor(10, 200, 30, 255));
    // Lies well away from the filled area, so a single pixel of outline would stretch the bounds
    // checked next.
    painter.DrawRect(IndexPrintInfo{}, Rect(10, 10, 18, 18), XpColor(0, 0, 0, 255));
    EXPECT_EQ(canvas.Ink(), Rect(2, 3, 8, 5));
    EXPECT_EQ(canvas.At(2, 3), QColor(10, 200, 30));
}

} // namespace

// The environment is handed over to the test framework, which sets it up before the first test and
// deletes it itself. It must therefore be created with new and registered before the tests are
// run.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new GuiTestEnvironment("indexprintitem_test"));
    return RUN_ALL_TESTS();
}
