/*
 * Tests the 256-class luminance histogram, from pixel counting through range queries, addition,
 * saving and loading to its bar chart, and then the 16-bit gamma tables. Expected values are
 * worked out in the tests from the same integer formulas. Where counts must be very large, a
 * hand-made block is loaded through a memory file instead of calling Increment. The chart tests
 * draw into a pixmap and let barOf measure each column, which also checks colours and opacity.
 */
#include "XpGammaTable.h"
#include "XpHistogram.h"
#include "XpMemoryFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

namespace
{

// The loops are bounded by the pixmap's own size, so Create has to succeed before this call for
// any pixel to be written.
void fill(XpPixmapCache& pixmap, unsigned char r, unsigned char g, unsigned char b, unsigned char a)
{
    for (long y = 0; y < pixmap.Height(); ++y)
        for (long x = 0; x < pixmap.Width(); ++x)
            pixmap.GetPlane0()->GetLine(y)[x] = XpPixelRGBA<unsigned char>{r, g, b, a};
}

TEST(HistogramTest, CountsLuminanceClassesOfADisplayPixmap)
{
    struct Case
    {
        unsigned char r, g, b;
        unsigned long cls;
    };
    // Each class is (306 r + 600 g + 117 b) >> 10. For grey 128 that is 128 * 1023 = 130944, and
    // 130944 >> 10 = 127, one below the input.
    const Case cases[] = {
        {255, 255, 255, 254},                  // the weights sum to 1023: white never reaches 255
        {0, 0, 0, 0},         {255, 0, 0, 76}, // 306 * 255 >> 10
        {0, 255, 0, 149},                      // 600 * 255 >> 10
        {0, 0, 255, 29},                       // 117 * 255 >> 10
        {128, 128, 128, 127},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << int(c.r) << "," << int(c.g) << "," << int(c.b));
        XpPixmapCache pixmap;
        ASSERT_EQ(pixmap.Create(7, 3), 0);
        fill(pixmap, c.r, c.g, c.b, 17); // alpha is ignored
        XpHistogram histogram;
        histogram.Increment(3); // cleared first
        EXPECT_EQ(XpHistogram::CalcHistogramForPixmapCache(pixmap, histogram), 0);
        // All 7 x 3 = 21 pixels share one colour, so one class holds them all and the total equals
        // the maximum. Had the earlier count in class 3 survived, the total would be 22.
        EXPECT_EQ(histogram.GetFrequency(c.cls, c.cls + 1), 21u);
        EXPECT_EQ(histogram.GetFrequency(0, 256), 21u);
        EXPECT_EQ(histogram.GetMaxFrequency(0, 256), 21u);
    }

    XpPixmapCache empty;
    XpHistogram histogram;
    histogram.Increment(3);
    // A pixmap without a Create call gives an error, yet the histogram is still cleared: the count
    // put in class 3 is gone afterwards.
    EXPECT_EQ(XpHistogram::CalcHistogramForPixmapCache(empty, histogram), 0x8000);
    EXPECT_EQ(histogram.GetFrequency(0, 256), 0u);
}

TEST(HistogramTest, SumsMaximaAndRanges)
{
    XpHistogram histogram;
    // Class i gets i % 5 counts, so each run of five classes adds 0 + 1 + 2 + 3 + 4 = 10. Classes
    // 0 to 254 make 51 such runs.
    for (unsigned long i = 0; i < 256; ++i)
        for (unsigned long n = 0; n < i % 5; ++n)
            histogram.Increment(i);
    histogram.Increment(256); // outside the classes: ignored
    // This is the number of classes, one past the last valid index 255.
    EXPECT_EQ(histogram.GetMaxClass(), 256u);
    // Ranges are half-open, so equal bounds are empty. Reversed bounds also count as empty instead
    // of failing.
    EXPECT_EQ(histogram.GetFrequency(10, 10), 0u);
    EXPECT_EQ(histogram.GetFrequency(12, 10), 0u);
    EXPECT_EQ(histogram.GetMaxFrequency(10, 10), 0u);
    EXPECT_EQ(histogram.GetFrequency(0, 5), 0u + 1 + 2 + 3 + 4);
    EXPECT_EQ(histogram.GetFrequency(0, 256), 51u * 10); // class 255 holds 0
    // An end beyond the last class is cut to 256.
    EXPECT_EQ(histogram.GetFrequency(0, 1000), histogram.GetFrequency(0, 256));
    // Classes 5, 6 and 7 hold 0, 1 and 2. Class 8 holds 3, so a wrongly included end would show
    // here.
    EXPECT_EQ(histogram.GetMaxFrequency(5, 8), 2u);

    XpHistogram copy(histogram);
    copy.AddHistogram(histogram);
    EXPECT_EQ(copy.GetFrequency(0, 5), 20u);
    // Assigning a histogram to itself must leave the counts as they are; clearing the target
    // before copying would lose them.
    copy = copy;
    EXPECT_EQ(copy.GetFrequency(0, 5), 20u);
    // Assignment replaces the counts, so 20 goes back to 10 and does not become 30.
    copy = histogram;
    EXPECT_EQ(copy.GetFrequency(0, 5), 10u);
    copy.Clear();
    EXPECT_EQ(copy.GetFrequency(0, 256), 0u);
}

TEST(HistogramTest, AddingWrapsAt32Bits)
{
    XpHistogram a;
    // Saved blocks are the counts in host order, so one made by hand loads as such.
    uint32_t block[256] = {};
    // Reaching this count through Increment would take over four billion calls, so it is loaded
    // instead.
    block[7] = 0xFFFFFFFFu;
    XpMemoryFile file(block, sizeof(block), false);
    ASSERT_EQ(a.Load(&file), 0);
    EXPECT_EQ(a.GetMaxFrequency(0, 256), 0xFFFFFFFFul);
    XpHistogram b;
    b.Increment(7);
    b.Increment(7);
    a.AddHistogram(b);
    // 0xFFFFFFFF + 2 is 0x100000001, and only the low 32 bits stay, which leaves 1. The sum
    // neither saturates nor reports an error.
    EXPECT_EQ(a.GetFrequency(7, 8), 1u);
}

TEST(HistogramTest, SavesAndLoadsTheRawBlock)
{
    XpHistogram histogram;
    histogram.Increment(0);
    histogram.Increment(255);
    histogram.Increment(255);
    XpMemoryFile file;
    ASSERT_EQ(file.Open(XpAbstractFile::modeReadWrite, 0), 0);
    ASSERT_EQ(file.Write("x", 1, nullptr), 0); // the block goes at the current position
    ASSERT_EQ(histogram.Save(&file), 0);
    // The block is 256 counts of 4 bytes with no header, behind the one byte written first.
    ASSERT_EQ(file.GetSize(), 1 + 1024);
    uint32_t counts[256];
    // The counts start at the odd offset 1, so they are copied out rather than read through a
    // uint32_t pointer, which would be misaligned.
    std::memcpy(counts, file.GetBuffer() + 1, sizeof(counts));
    EXPECT_EQ(counts[0], 1u);
    EXPECT_EQ(counts[255], 2u);
    EXPECT_EQ(counts[1], 0u);

    XpHistogram loaded;
    ASSERT_EQ(file.Seek(1, XpAbstractFile::seekBegin), 0);
    ASSERT_EQ(loaded.Load(&file), 0);
    EXPECT_EQ(loaded.GetFrequency(255, 256), 2u);
    EXPECT_EQ(loaded.GetFrequency(0, 256), 3u);

    // A short block is refused and leaves the counts alone.
    ASSERT_EQ(file.Seek(100, XpAbstractFile::seekBegin), 0);
    // From position 100 only 925 of the 1025 bytes are left, fewer than the 1024 a block needs.
    EXPECT_EQ(loaded.Load(&file), 0x8103);
    EXPECT_EQ(loaded.GetFrequency(0, 256), 3u);
    EXPECT_EQ(loaded.Load(nullptr), 0x8000);
}

// Bar height of column x: grey rows counted from the bottom.
long barOf(const XpPixmapCache& chart, long x)
{
    // Rows are scanned from the top, so this count also tells whether the bar has begun. A white
    // pixel met while it is above 0 lies below grey and fails the check.
    long grey = 0;
    for (long y = 0; y < chart.Height(); ++y)
    {
        const XpPixelRGBA<unsigned char>& p = chart.GetPlane0()->GetLine(y)[x];
        EXPECT_EQ(p.a, 255);
        if (p.r == 154 && p.g == 154 && p.b == 154)
            ++grey;
        else
            EXPECT_TRUE(p.r == 255 && p.g == 255 && p.b == 255 && grey == 0)
                << "white below grey at " << x << "," << y;
    }
    return grey;
}

TEST(HistogramTest, BarChartOfAnEmptyHistogramShowsOneGreyRow)
{
    // The total is 0 here, so the scale of 3 * floor(sqrt(total)) used in the next test would be 0
    // as a divisor. The chart must still come out, with the single base row.
    XpHistogram histogram;
    std::unique_ptr<XpPixmapCache> chart(
        XpHistogram::HistogramByXpHistogram(histogram, XpSizeTemplate<long>(40, 9)));
    ASSERT_NE(chart, nullptr);
    EXPECT_EQ(chart->Width(), 40);
    EXPECT_EQ(chart->Height(), 9);
    for (long x = 0; x < 40; ++x)
        EXPECT_EQ(barOf(*chart, x), 1) << x;
}

TEST(HistogramTest, BarChartColumnsCoverTheirClasses)
{
    // Class c holds c + 1 counts (class 255 too, though it is left out of the total).
    XpHistogram histogram;
    for (unsigned long c = 0; c < 256; ++c)
        for (unsigned long n = 0; n <= c; ++n)
            histogram.Increment(c);
    // The total is 1 + 2 + ... + 255 = 32640. Its root cut to an integer is 180, so the scale is
    // 540.
    const unsigned long total = histogram.GetFrequency(0, 255);
    const unsigned long scale = 3 * static_cast<unsigned long>(std::floor(std::sqrt(double(total))));
    const long H = 301;

    struct Case
    {
        long width;
        unsigned long step;
    };
    // The step is 0xFF00 / (width - 1), the classes per column with 8 fractional bits. Width 129
    // gives 65280 / 128 = 510, just under two classes a column.
    for (const Case& c : {Case{256, 256}, Case{129, 510}, Case{2, 0xFF00}})
    {
        SCOPED_TRACE(c.width);
        std::unique_ptr<XpPixmapCache> chart(
            XpHistogram::HistogramByXpHistogram(histogram, XpSizeTemplate<long>(c.width, H)));
        ASSERT_NE(chart, nullptr);
        for (long x = 0; x < c.width; ++x)
        {
            // With step 510, column 1 starts at 510 >> 8 = 1 and ends before 1020 >> 8 = 3, so it
            // covers classes 1 and 2 and its largest count is 3.
            const unsigned long start = (c.step * x) >> 8;
            // The last column starts at class 255 and has an empty range, so it shows one grey row
            // and class 255 is never drawn.
            const unsigned long end = x == c.width - 1 ? start : (c.step * (x + 1)) >> 8;
            // The largest class of the range is its last one.
            const unsigned long most = end > start ? end : 0;
            EXPECT_EQ(barOf(*chart, x), std::min<long>(H, 1 + long((H - 1) * most / scale))) << x;
        }
    }
    // With W = 256, column x shows class x alone.
    std::unique_ptr<XpPixmapCache> chart(
        XpHistogram::HistogramByXpHistogram(histogram, XpSizeTemplate<long>(256, H)));
    // Class 100 holds 101 counts: 300 * 101 / 540 is 56, plus the base row makes 57.
    EXPECT_EQ(barOf(*chart, 100), 1 + long((H - 1) * 101 / scale));
}

TEST(HistogramTest, BarChartOfLargeCountsFillsTheColumnInsteadOfWrapping)
{
    XpHistogram histogram;
    uint32_t block[256] = {};
    block[0] = 4000000000u; // (H - 1) x count passes 32 bits
    block[1] = 1;
    XpMemoryFile file(block, sizeof(block), false);
    ASSERT_EQ(histogram.Load(&file), 0);
    std::unique_ptr<XpPixmapCache> chart(
        XpHistogram::HistogramByXpHistogram(histogram, XpSizeTemplate<long>(256, 1000)));
    ASSERT_NE(chart, nullptr);
    // 999 x 4e9 / (3 x 63245) is far above the height.
    EXPECT_EQ(barOf(*chart, 0), 1000);
    // 999 * 1 / 189735 is 0 in integers, so a single count beside the huge one leaves only the
    // base row.
    EXPECT_EQ(barOf(*chart, 1), 1);
}

TEST(HistogramTest, BarChartOfOddSizes)
{
    XpHistogram histogram;
    histogram.Increment(5);
    // One column is the last column: an empty range, one grey row.
    std::unique_ptr<XpPixmapCache> narrow(
        XpHistogram::HistogramByXpHistogram(histogram, XpSizeTemplate<long>(1, 4)));
    ASSERT_NE(narrow, nullptr);
    EXPECT_EQ(barOf(*narrow, 0), 1);
    // A zero or negative side, or a width of 2 to the 40th, yields a null pointer instead of a
    // chart. The shift relies on a 64-bit long.
    for (auto size : {XpSizeTemplate<long>(0, 5), XpSizeTemplate<long>(5, 0), XpSizeTemplate<long>(-2, 5),
                      XpSizeTemplate<long>(1L << 40, 1)})
        EXPECT_EQ(XpHistogram::HistogramByXpHistogram(histogram, size), nullptr) << size.w << "x" << size.h;
}

TEST(GammaTableTest, CurvesMeetTheirKnownValues)
{
    const XpGammaTable& t = xsGammaTbl();
    EXPECT_EQ(t.m_encodeSRGB[0], 0);
    // Index 205 is the last on the straight part of the sRGB curve, since 0.0031308 * 65535 is
    // 205.2. 205 * 12.92 = 2648.6 is cut to 2648; 206 already comes from the power part.
    EXPECT_EQ(t.m_encodeSRGB[205], 2648);
    EXPECT_EQ(t.m_encodeSRGB[206], 2661);
    EXPECT_EQ(t.m_encodeSRGB[65535], 65534);
    // The decoding curve is still straight here: 2650 / 12.92 is 205.1, stored as 205.
    EXPECT_EQ(t.m_decodeSRGB[2650], 205);
    EXPECT_EQ(t.m_decodeSRGB[65535], 65535);
    EXPECT_EQ(t.m_decodeGamma22[65535], 65535);
    EXPECT_EQ(t.m_encodeGamma22[65535], 65535);
    EXPECT_EQ(t.m_decodeGamma22[0], 0);
    // Mid-grey of 8 bits, looked up at v * 257.
    EXPECT_EQ(t.m_decodeSRGB[128 * 257], 14146);
    // Each table must never fall from one entry to the next, though equal neighbours are allowed.
    // ASSERT stops at the first break, where EXPECT could report thousands.
    for (int i = 1; i < 65536; ++i)
    {
        ASSERT_GE(t.m_decodeSRGB[i], t.m_decodeSRGB[i - 1]) << i;
        ASSERT_GE(t.m_encodeSRGB[i], t.m_encodeSRGB[i - 1]) << i;
        ASSERT_GE(t.m_decodeGamma22[i], t.m_decodeGamma22[i - 1]) << i;
        ASSERT_GE(t.m_encodeGamma22[i], t.m_encodeGamma22[i - 1]) << i;
    }
}

} // namespace
