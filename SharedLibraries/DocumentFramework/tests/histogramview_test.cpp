// The histogram view and its histogram image: counting a display pixmap, the drawing order and
// weights, what the view shows before it has a picture, and pictures too narrow or too tall for
// plain arithmetic.

#include "HfViewHistogram.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "HfNotificationCodes.h"
#include "XpErrors.h"
#include "support/HfTestApplication.h"

namespace
{

struct Rgb
{
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Rgb& c)
{
    return out << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

constexpr Rgb kRed{255, 120, 120};
constexpr Rgb kGreen{120, 255, 120};
constexpr Rgb kBlue{120, 120, 255};
constexpr Rgb kGrey{120, 120, 120};
constexpr Rgb kWhite{255, 255, 255};

// The blend of one colour over another with a weight out of 256.
Rgb Over(Rgb under, Rgb colour, int alpha)
{
    auto one = [alpha](int u, int c) { return u + (((c - u) * alpha) >> 8); };
    return {one(under.r, colour.r), one(under.g, colour.g), one(under.b, colour.b)};
}

// A display pixmap filled with one colour but for its last pixel, which is white.
std::unique_ptr<XpPixmapCache> Source(long width, long height, Rgb fill)
{
    auto pixmap = std::make_unique<XpPixmapCache>();
    EXPECT_EQ(pixmap->Create(width, height), 0);
    for (long y = 0; y < height; ++y)
    {
        XpPixelRGBA<unsigned char>* line = pixmap->GetPlane0()->GetLine(y);
        for (long x = 0; x < width; ++x)
        {
            const bool last = y == height - 1 && x == width - 1;
            line[x].r = static_cast<unsigned char>(last ? 255 : fill.r);
            line[x].g = static_cast<unsigned char>(last ? 255 : fill.g);
            line[x].b = static_cast<unsigned char>(last ? 255 : fill.b);
            line[x].a = 255;
        }
    }
    return pixmap;
}

Rgb PixelAt(HfPixmapCache* picture, long x, long y)
{
    const XpPixelRGBA<unsigned char>& p = picture->GetPixmap()->GetPlane0()->GetLine(y)[x];
    return {p.r, p.g, p.b};
}

std::vector<unsigned char> Bytes(HfPixmapCache* picture)
{
    const auto* plane = picture->GetPixmap()->GetPlane0();
    std::vector<unsigned char> bytes;
    for (long y = 0; y < plane->m_height; ++y)
    {
        const auto* line = reinterpret_cast<const unsigned char*>(plane->GetLine(y));
        bytes.insert(bytes.end(), line, line + plane->m_width * 4);
    }
    return bytes;
}

class HistogramView : public hftest::ApplicationTest
{
protected:
    void SetUp() override
    {
        hftest::ApplicationTest::SetUp();
        StartBrowser();
    }

    static constexpr long kWidth = 258; // one column per class
    static constexpr long kHeight = 40;
};

TEST_F(HistogramView, NewViewShowsEveryTypeAndHasNoPictureUntilCreated)
{
    XfWhole<HfViewHistogram> view;
    for (xpHistogramType type : {xpHistogramType0, xpHistogramType1, xpHistogramType2, xpHistogramType3})
        EXPECT_TRUE(view.IsVisibleHistogramType(type)) << type;
    EXPECT_EQ(view.GetDrawFlag(), 3);
    EXPECT_FALSE(view.IsValidHistogramImage());
    EXPECT_EQ(view.GetPixmapCache(), nullptr);
    // Nothing to draw into yet: harmless.
    view.ClearHistogramImage();
    view.DrawHistogramImage();
    EXPECT_EQ(view.CalcHistogramForPixmapCache(*Source(4, 4, {0, 0, 0})), 0);

    ASSERT_EQ(view.CreateHistogramImage(kWidth, kHeight), 0);
    ASSERT_NE(view.GetPixmapCache(), nullptr);
    EXPECT_EQ(PixelAt(view.GetPixmapCache(), 0, 0), kWhite);
    EXPECT_EQ(PixelAt(view.GetPixmapCache(), kWidth - 1, kHeight - 1), kWhite);
}

// Black pixels put all four histograms into class 0, the first column (x = 1). With the area only, that
// column's bottom pixel shows every visible type blended back to front; with the outline, the bottom
// pixel of an empty column is set by the outline of the type drawn last.
TEST_F(HistogramView, DrawsBackToFrontWithTheFrontTypeTwiceAsStrong)
{
    struct Case
    {
        const char* name;
        std::vector<xpHistogramType> raise;
        std::vector<xpHistogramType> hide;
        std::vector<std::pair<Rgb, int>> blends; // in drawing order
        Rgb last;
    };
    const Case cases[] = {
        {"default order", {}, {}, {{kGrey, 64}, {kBlue, 64}, {kGreen, 64}, {kRed, 128}}, kRed},
        {"luminance raised",
         {xpHistogramType3},
         {},
         {{kBlue, 64}, {kGreen, 64}, {kRed, 64}, {kGrey, 128}},
         kGrey},
        {"blue then green raised",
         {xpHistogramType2, xpHistogramType1},
         {},
         {{kGrey, 64}, {kRed, 64}, {kBlue, 64}, {kGreen, 128}},
         kGreen},
        {"colours hidden", {}, {xpHistogramType0, xpHistogramType1, xpHistogramType2}, {{kGrey, 128}}, kGrey},
        {"front hidden", {}, {xpHistogramType0}, {{kGrey, 64}, {kBlue, 64}, {kGreen, 128}}, kGreen},
    };
    const auto source = Source(64, 64, {0, 0, 0});
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        XfWhole<HfViewHistogram> view;
        ASSERT_EQ(view.CreateHistogramImage(kWidth, kHeight), 0);
        for (xpHistogramType type : c.raise)
            view.RaiseHistogramType(type);
        for (xpHistogramType type : c.hide)
            view.VisibleHistogramType(type, false);

        view.SetDrawFlag(HfHistogramImage::drawFill);
        ASSERT_EQ(view.CalcHistogramForPixmapCache(*source), 0);
        Rgb expected = kWhite;
        for (const auto& [colour, alpha] : c.blends)
            expected = Over(expected, colour, alpha);
        EXPECT_EQ(PixelAt(view.GetPixmapCache(), 1, kHeight - 1), expected);
        EXPECT_EQ(PixelAt(view.GetPixmapCache(), 1, 0), expected); // the top class reaches the top row
        EXPECT_EQ(PixelAt(view.GetPixmapCache(), 100, kHeight - 1), kWhite);

        view.SetDrawFlag(HfHistogramImage::drawFill | HfHistogramImage::drawOutline);
        view.DrawHistogramImage();
        EXPECT_EQ(PixelAt(view.GetPixmapCache(), 100, kHeight - 1), c.last);
    }
}

TEST_F(HistogramView, CountsEveryChannelAndLuminance)
{
    HfHistogramImage image;
    // 15 pixels of (200, 100, 50) and one white one.
    ASSERT_EQ(image.CalcHistogramForPixmapCache(*Source(4, 4, {200, 100, 50})), 0);
    const unsigned long luminance = (306 * 200 + 600 * 100 + 117 * 50) >> 10;
    struct Case
    {
        xpHistogramType type;
        unsigned long cls;
        unsigned long white;
    };
    // White's luminance is (1023 x 255) >> 10 = 254.
    for (const Case& c : {Case{xpHistogramType0, 200, 255}, Case{xpHistogramType1, 100, 255},
                          Case{xpHistogramType2, 50, 255}, Case{xpHistogramType3, luminance, 254}})
    {
        EXPECT_EQ(image.GetHistogram(c.type).GetFrequency(c.cls, c.cls + 1), 15u) << c.type;
        EXPECT_EQ(image.GetHistogram(c.type).GetFrequency(c.white, c.white + 1), 1u) << c.type;
        EXPECT_EQ(image.GetHistogram(c.type).GetFrequency(0, 256), 16u) << c.type;
    }
}

TEST_F(HistogramView, AnEmptyPixmapClearsTheCountsAndKeepsThePicture)
{
    XfWhole<HfViewHistogram> view;
    ASSERT_EQ(view.CreateHistogramImage(kWidth, kHeight), 0);
    ASSERT_EQ(view.CalcHistogramForPixmapCache(*Source(16, 16, {0, 0, 0})), 0);
    const std::vector<unsigned char> before = Bytes(view.GetPixmapCache());
    ASSERT_NE(PixelAt(view.GetPixmapCache(), 1, kHeight - 1), kWhite);

    XpPixmapCache empty;
    EXPECT_EQ(view.CalcHistogramForPixmapCache(empty), xperrGeneric);
    EXPECT_EQ(Bytes(view.GetPixmapCache()), before);
    // The counts are gone: the next drawing is blank.
    view.DrawHistogramImage();
    EXPECT_EQ(PixelAt(view.GetPixmapCache(), 1, kHeight - 1), kWhite);
}

TEST_F(HistogramView, NotificationsChangeNothing)
{
    XfWhole<HfViewHistogram> view;
    ASSERT_EQ(view.CreateHistogramImage(kWidth, kHeight), 0);
    ASSERT_EQ(view.CalcHistogramForPixmapCache(*Source(16, 16, {30, 60, 90})), 0);
    const std::vector<unsigned char> before = Bytes(view.GetPixmapCache());
    for (long code : {hfNotifyDocumentLoaded, hfNotifyPixmapsChanged, hfNotifyConversionProgress,
                      hfNotifySelectionChanged, hfNotifyPartialHistogramComplete, hfNotifyConversionComplete})
    {
        auto notification = XpSharedPtr<HfNotification>(new HfNotificationInternal(
            XpSharedPtr<HfDocument>(), code, XpSharedPtr<HfObject>(), false, false));
        view.Update(notification);
        EXPECT_FALSE(notification->WasApplied()) << code;
    }
    EXPECT_EQ(Bytes(view.GetPixmapCache()), before);
    view.DrawHistogramImage();
    EXPECT_EQ(Bytes(view.GetPixmapCache()), before);
}

constexpr long kWidthForGrid = 102;

TEST(HistogramImage, TheGridIsDottedGreyAtTheQuarters)
{
    HfHistogramImage image; // flags 7: the grid is on
    ASSERT_EQ(image.Create(kWidthForGrid, 40), 0);
    const long x = (1 * (kWidthForGrid - 2)) / 4 + 1; // 26
    // Steps 1 to 3 are off, 4 to 7 on: rows 3 to 6 of the line.
    EXPECT_EQ(PixelAt(&image.GetPixmap(), x, 2), kWhite);
    EXPECT_EQ(PixelAt(&image.GetPixmap(), x, 3), (Rgb{200, 200, 200}));
    EXPECT_EQ(PixelAt(&image.GetPixmap(), x, 6), (Rgb{200, 200, 200}));
    EXPECT_EQ(PixelAt(&image.GetPixmap(), x, 7), kWhite);
    EXPECT_EQ(PixelAt(&image.GetPixmap(), 3, 10), (Rgb{200, 200, 200})); // y = 40 / 4
    // Nothing added: drawing leaves the white picture with its grid.
    const auto before = Bytes(&image.GetPixmap());
    EXPECT_EQ(image.Draw(), 0);
    EXPECT_EQ(Bytes(&image.GetPixmap()), before);
}

// Too narrow for a single column: nothing is drawn. Counts of a large picture times the height leave
// 32 bits: the empty columns stay empty.
TEST(HistogramImage, NarrowPicturesAndLargeCounts)
{
    for (long width : {1L, 2L})
    {
        HfHistogramImage image;
        image.SetDrawFlag(HfHistogramImage::drawFill | HfHistogramImage::drawOutline);
        image.AddHistogramType(xpHistogramType0, 0, 0, 0);
        ASSERT_EQ(image.Create(width, 8), 0);
        ASSERT_EQ(image.CalcHistogramForPixmapCache(*Source(8, 8, {0, 0, 0})), 0);
        EXPECT_EQ(image.Draw(), 0);
        for (long x = 0; x < width; ++x)
            EXPECT_EQ(PixelAt(&image.GetPixmap(), x, 7), kWhite) << width;
    }

    HfHistogramImage image;
    image.SetDrawFlag(HfHistogramImage::drawFill);
    image.AddHistogramType(xpHistogramType0, 0, 0, 0);
    ASSERT_EQ(image.Create(258, 1000), 0);
    ASSERT_EQ(image.CalcHistogramForPixmapCache(*Source(3000, 1000, {10, 10, 10})), 0);
    EXPECT_EQ(image.Draw(), 0);
    EXPECT_EQ(PixelAt(&image.GetPixmap(), 11, 999), (Rgb{127, 127, 127}));
    EXPECT_EQ(PixelAt(&image.GetPixmap(), 11, 0), (Rgb{127, 127, 127}));
    EXPECT_EQ(PixelAt(&image.GetPixmap(), 100, 999), kWhite);
    EXPECT_EQ(PixelAt(&image.GetPixmap(), 100, 0), kWhite);
}

} // namespace
