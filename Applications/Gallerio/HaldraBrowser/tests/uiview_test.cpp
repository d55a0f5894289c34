// The view engine over the minimal test style: styles, contents, zoom, the drawing tick and its lock,
// batches, the selection cache, notices to the browser and the UI plug, and the screen it draws into.

#include "HbUIView.h"

#include <gtest/gtest.h>

#include "HbUIScreen.h"
#include "XpBitmapImage.h"
#include "XpErrors.h"

namespace
{

// The premultiplied bytes of pixel (x, y).
std::vector<int> Pixel(const HbUIScreen& screen, long x, long y)
{
    const auto* image = static_cast<const XpBitmapImage*>(screen.GetPixmap()->GetPrivateHandle());
    const unsigned char* p = image->m_data + y * image->m_rowBytes + x * 4;
    return {p[0], p[1], p[2], p[3]};
}

std::vector<long> Components(const XpColor& color)
{
    return {color.GetIntRed(), color.GetIntGreen(), color.GetIntBlue(), color.GetIntAlpha()};
}

} // namespace

TEST(UIScreen, StartsWithoutPixelsAndWithThePaletteColours)
{
    HbUIScreen screen;
    EXPECT_EQ(screen.GetPixmap(), nullptr);
    EXPECT_EQ(screen.GetPrivateHandle(), nullptr);
    EXPECT_EQ(Components(screen.GetBackGroundColor()), (std::vector<long>{255, 255, 255, 255}));
    EXPECT_EQ(Components(screen.GetSelectColor()), (std::vector<long>{49, 106, 197, 255}));
    EXPECT_EQ(Components(screen.GetSelectTextColor()), (std::vector<long>{255, 255, 255, 255}));
    EXPECT_EQ(Components(screen.GetHotColor()), (std::vector<long>{49, 106, 197, 255}));
    EXPECT_TRUE(screen.GetExcludeRect().IsEmpty());
}

TEST(UIScreen, NewSizeIsClearedWithTheBackgroundColour)
{
    HbUIScreen screen;
    screen.SetBackGroundColor(XpColor(200, 100, 50, 128));
    ASSERT_EQ(screen.SetSize(30, 20), 0);
    ASSERT_NE(screen.GetPixmap(), nullptr);
    EXPECT_EQ(screen.GetPixmap()->Width(), 30);
    EXPECT_EQ(screen.GetPixmap()->Height(), 20);
    EXPECT_EQ(Pixel(screen, 0, 0), (std::vector<int>{100, 50, 25, 128}));
    EXPECT_EQ(Pixel(screen, 29, 19), (std::vector<int>{100, 50, 25, 128}));
}

// A size that cannot be had leaves the screen with the pixmap it had, pixels and all.
TEST(UIScreen, FailedResizeKeepsTheOldPixmap)
{
    struct Case
    {
        long width, height;
        long error;
    };
    const Case cases[] = {
        {0, 10, xperrGeneric},
        {10, -1, xperrGeneric},
        {100000, 100000, xperrNoMemory}, // beyond 32 bits of bytes
    };
    for (const Case& c : cases)
    {
        HbUIScreen screen;
        ASSERT_EQ(screen.SetSize(8, 6), 0);
        const XpPixmapBase* before = screen.GetPixmap();
        EXPECT_EQ(screen.SetSize(c.width, c.height), c.error) << c.width << "x" << c.height;
        ASSERT_EQ(screen.GetPixmap(), before);
        EXPECT_EQ(before->Width(), 8);
        EXPECT_EQ(Pixel(screen, 7, 5), (std::vector<int>{255, 255, 255, 255}));
    }
}
