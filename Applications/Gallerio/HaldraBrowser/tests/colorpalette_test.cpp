// The palette header in a program that also links the browser core's thumbnail drawing: the colours
// both use are defined once.

#include "HbColorPalette.h"
#include "HbUIDrawVisitor.h"

#include <gtest/gtest.h>

namespace
{

struct Rgba
{
    long r, g, b, a;
    bool operator==(const Rgba&) const = default;
};

Rgba Of(const XpColor& c)
{
    return {c.GetIntRed(), c.GetIntGreen(), c.GetIntBlue(), c.GetIntAlpha()};
}

TEST(ColorPalette, HeaderColoursLinkWithTheBrowserCore)
{
    const HbUIDrawVisitor drawing; // links the core's drawing in
    EXPECT_EQ(Of(g_whiteColor), (Rgba{255, 255, 255, 255}));
    EXPECT_EQ(Of(g_thumbnailLoadingEdgeColor), (Rgba{224, 223, 223, 255}));
    EXPECT_EQ(Of(g_broken_thumbnail_edge_color), (Rgba{179, 179, 179, 255}));
    EXPECT_EQ(Of(g_hotColor), Of(g_selectColor));
}

} // namespace
