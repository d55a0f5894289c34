// The tile arranger through its styles: tile sizes, rows, groups and headers, canvas, margins, the tile
// kept in place across a new layout, activation and the drawn layers.

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "GaUIStylePreview.h"
#include "GaUIStyleThumbnail.h"
#include "HbContents.h"
#include "HbFilterManager.h"
#include "HbUIObjectContents.h"
#include "HbUIObjectGroup.h"
#include "HbUIScreen.h"
#include "XpBitmapImage.h"

namespace
{

using Str = XpStringT<char>;
using Rect = XpRectTemplate<long>;
using Point = XpPointTemplate<long>;

constexpr long kDisplayName = 0x10001;
constexpr long kFolderName = 0x40001;

hbUIDrawContentsMode Mask(long bits)
{
    return static_cast<hbUIDrawContentsMode>(bits);
}

XpSharedPtr<HbContents> Item(const std::string& folder, const std::string& name)
{
    const std::string path = "/pictures/" + folder + "/" + name;
    XpSharedPtr<HbContents> item(new HbContents(Str(name.c_str()), XpSharedPtr<HbContents>(), Str(path.c_str())));
    item->SetDisplayName(Str(name.c_str()));
    item->SetVersionCount(1);
    return item;
}

// "p00", "p01", … in one folder.
XpSharedPtr<HbContentsVector> Items(long count)
{
    XpSharedPtr<HbContentsVector> set(new HbContentsVector);
    for (long i = 0; i < count; ++i)
        set->push_back(Item("f", (i < 10 ? "p0" : "p") + std::to_string(i)));
    return set;
}

::testing::AssertionResult SameRect(const Rect& actual, const Rect& expected)
{
    if (actual == expected)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << actual.left << ", " << actual.top << ", " << actual.right << ", "
                                         << actual.bottom << ") instead of (" << expected.left << ", "
                                         << expected.top << ", " << expected.right << ", " << expected.bottom << ")";
}

struct Layout
{
    Rect canvas;
    Rect visible;
};

// Whole client A, client less the scroll bars B.
Layout Arrange(HbUIStyle& style, const Rect& whole, const Rect& inner)
{
    Layout out;
    style.Arrange(whole, inner, out.canvas, out.visible, nullptr);
    return out;
}

Rect TileRect(HbUIStyle& style, long index)
{
    return style.GetRootForContents()->GetUIObject(index)->GetDstRect();
}

TEST(TileArranger, ModesAndArrangerTypesMapBothWays)
{
    using A = GaUIArrangerTile;
    const auto type = [](long t) { return static_cast<hbUIArrangerType>(t); };
    EXPECT_EQ(A::ArrangerTypeBB2LB(type(1)), A::modeGrid);
    EXPECT_EQ(A::ArrangerTypeBB2LB(type(3)), A::modeStrip);
    EXPECT_EQ(A::ArrangerTypeBB2LB(type(2)), A::modeList);
    EXPECT_EQ(A::ArrangerTypeBB2LB(type(7)), A::modeList);
    EXPECT_EQ(A::ArrangerTypeLB2BB(A::modeGrid), type(1));
    EXPECT_EQ(A::ArrangerTypeLB2BB(A::modeList), type(2));
    EXPECT_EQ(A::ArrangerTypeLB2BB(A::modeStrip), type(3));
    EXPECT_EQ(A::ArrangerTypeLB2BB(static_cast<A::Mode>(5)), type(0));

    HbFilterManagerForContents filter;
    GaUIStylePreview preview(filter);
    GaUIArrangerTile& tile = preview.GetTileArranger();
    EXPECT_EQ(tile.getDrawContentsMode(), Mask(255));
    EXPECT_EQ(tile.GetArrangerType(), type(3));
    tile.setThumbsMode(static_cast<A::Mode>(5));
    EXPECT_EQ(tile.GetArrangerType(), type(1));
}

// Strip: E = H - I - 20 but at least 80; I = 12 + 14 for the file name alone.
TEST(TileArranger, StripTilesFollowTheHeightWithAFloor)
{
    HbFilterManagerForContents filter;
    GaUIStylePreview style(filter);
    style.Initialize(Items(3));
    style.SetDrawContentsMode(Mask(1));
    const Layout layout = Arrange(style, Rect(0, 0, 1000, 140), Rect(0, 0, 1000, 120));
    EXPECT_EQ(style.GetTileArranger().GetThumbnailImageSize(), (XpSizeTemplate<long>(80, 80)));
    EXPECT_TRUE(SameRect(TileRect(style, 0), Rect(4, 6, 92, 94)));
    EXPECT_TRUE(SameRect(TileRect(style, 1), Rect(100, 6, 188, 94)));
    EXPECT_TRUE(SameRect(TileRect(style, 2), Rect(196, 6, 284, 94)));
    // Right edge of the last tile + its text offset 2 + 4.
    EXPECT_TRUE(SameRect(layout.canvas, Rect(0, 0, 290, 120)));
    EXPECT_TRUE(SameRect(layout.visible, Rect(0, 0, 1000, 120)));
    EXPECT_EQ(dynamic_cast<HbUIObjectContents&>(*style.GetRootForContents()->GetUIObject(0)).GetTextOffset(), 2);

    Arrange(style, Rect(0, 0, 1000, 240), Rect(0, 0, 1000, 220));
    EXPECT_EQ(style.GetTileArranger().GetThumbnailImageSize(), (XpSizeTemplate<long>(174, 174)));
}

// Grid at zoom 1.0 and a working width of 700: E = 160, three tiles a row (a fourth would end at 700,
// beyond 696), rows I + E + 16 apart. List: beside the tiles, W = B's width - 54, E = max(W / 2, I).
TEST(TileArranger, GridRowsWrapAtTheWidthAndListTilesStack)
{
    HbFilterManagerForContents filter;
    GaUIStyleThumbnail style(filter);
    style.Initialize(Items(4));
    style.SetDrawContentsMode(Mask(0)); // I = 12
    const Layout layout = Arrange(style, Rect(0, 0, 716, 500), Rect(0, 0, 700, 484));
    EXPECT_EQ(style.GetTileArranger().GetThumbnailImageSize(), (XpSizeTemplate<long>(160, 160)));
    EXPECT_TRUE(SameRect(TileRect(style, 0), Rect(4, 6, 172, 174)));
    EXPECT_TRUE(SameRect(TileRect(style, 2), Rect(356, 6, 524, 174)));
    EXPECT_TRUE(SameRect(TileRect(style, 3), Rect(4, 194, 172, 362)));
    // Bottom of the last tile + text offset -2 + I + 6.
    EXPECT_TRUE(SameRect(layout.canvas, Rect(0, 0, 700, 378)));
    EXPECT_EQ(dynamic_cast<HbUIObjectContents&>(*style.GetRootForContents()->GetUIObject(0)).GetTextOffset(), -2);

    style.SetZoomRatio(0.5);
    Arrange(style, Rect(0, 0, 716, 500), Rect(0, 0, 700, 484));
    EXPECT_TRUE(SameRect(TileRect(style, 3), Rect(292, 6, 380, 94)));

    style.ChangeArranger(static_cast<hbUIArrangerType>(2));
    const Layout list = Arrange(style, Rect(0, 0, 316, 500), Rect(0, 0, 300, 484));
    // W = 246, E = 123; the information beside the tile does not count below it. The tile nearest the
    // grid's centre (the fourth, at 6) keeps its place: the view scrolls to 6 + 3 × 139 - 6.
    EXPECT_EQ(list.visible.top, 417);
    const auto onCanvas = [&](long index)
    {
        Rect rect = TileRect(style, index);
        rect.Offset(0, list.visible.top);
        return rect;
    };
    EXPECT_TRUE(SameRect(onCanvas(0), Rect(8, 6, 139, 137)));
    EXPECT_TRUE(SameRect(onCanvas(1), Rect(8, 145, 139, 276)));
    EXPECT_TRUE(SameRect(list.canvas, Rect(0, 0, 246, 562)));
}

// Three folders; the middle one's only item is filtered out: its header shows nothing and takes no
// room. Short of the client height the headers reach across the scroll bar's room.
TEST(TileArranger, GroupHeadersTakeRoomOnlyForGroupsWithVisibleTiles)
{
    HbFilterManagerForContents filter;
    GaUIStyleThumbnail style(filter);
    XpSharedPtr<HbContentsVector> set(new HbContentsVector);
    for (const auto& [folder, name, stars] : {std::tuple{"a", "a1", 4L}, {"a", "a2", 4L}, {"b", "b1", 0L},
                                              {"c", "c1", 4L}})
    {
        set->push_back(Item(folder, name));
        set->back()->SetRanking(stars);
    }
    style.Initialize(set);
    style.SetDrawContentsMode(Mask(0));
    style.SetZoomRatio(0.5); // E = 80
    filter.ChangeContentsRankingFilter(5, false);
    xpshared_dynamic_cast<HbUIObjectCompositeWithGroups>(style.GetRootForContents())
        ->SortWithGroup(HbUISortInfo(kDisplayName, true), HbUISortInfo(kFolderName, true));

    const auto header = [&style](long g)
    { return xpshared_dynamic_cast<HbUIObjectCompositeWithGroups>(style.GetRootForContents())->GetGroup(g); };
    Layout layout = Arrange(style, Rect(0, 0, 716, 500), Rect(0, 0, 700, 484));
    EXPECT_TRUE(SameRect(header(0)->GetDstRect(), Rect(0, 6, 716, 36)));
    EXPECT_EQ(header(0)->GetDstAlpha(), 255);
    EXPECT_EQ(header(0)->GetFlags(), 0x400);
    EXPECT_EQ(header(0)->GetVisibleSize(), 2);
    EXPECT_TRUE(SameRect(TileRect(style, 1), Rect(100, 36, 188, 124)));
    // The next group starts E + I + 8 below the row.
    EXPECT_EQ(header(1)->GetDstAlpha(), 0);
    EXPECT_TRUE(SameRect(TileRect(style, 2), Rect(4, 166, 4, 254)));
    EXPECT_EQ(style.GetRootForContents()->GetUIObject(2)->GetDstAlpha(), 0);
    EXPECT_TRUE(SameRect(header(2)->GetDstRect(), Rect(0, 136, 716, 166)));
    EXPECT_TRUE(SameRect(TileRect(style, 3), Rect(4, 166, 92, 254)));
    EXPECT_TRUE(SameRect(layout.canvas, Rect(0, 0, 700, 270)));
    // Visible headers are listed for drawing and hit tests.
    EXPECT_EQ(style.GetVisibleRootForGroups()->GetUIObjectCount(), 2);

    // Scrolling needed: the headers keep the working width.
    layout = Arrange(style, Rect(0, 0, 716, 200), Rect(0, 0, 700, 184));
    EXPECT_EQ(header(0)->GetDstRect().right, 700);

    // Without grouping no header has room or shows.
    XpSharedPtr<HbContentsVector> plain = Items(2);
    style.Initialize(plain);
    Arrange(style, Rect(0, 0, 716, 500), Rect(0, 0, 700, 484));
    EXPECT_EQ(TileRect(style, 0).top, 6);
    EXPECT_EQ(style.GetVisibleRootForGroups()->GetUIObjectCount(), 0);
}

// Ensure-visible margins: start at E, divided by 3 while the extent is below three of them.
TEST(TileArranger, StripAndListMarginsShrinkByThirds)
{
    HbFilterManagerForContents filter;
    GaUIStylePreview style(filter);
    style.Initialize(Items(2));
    style.SetDrawContentsMode(Mask(0));
    struct Case
    {
        long width;
        long margin;
    };
    // H = 182: E = 182 - 12 - 20 = 150.
    for (const Case& c : {Case{40, 5}, Case{300, 50}, Case{449, 50}, Case{1000, 150}, Case{450, 150}})
    {
        Arrange(style, Rect(0, 0, c.width, 200), Rect(0, 0, c.width, 182));
        const Rect valid = style.GetTileArranger().GetValidRect();
        EXPECT_EQ(valid.left, c.margin) << c.width;
        EXPECT_EQ(valid.right, c.width - c.margin) << c.width;
        EXPECT_EQ(valid.top, 0) << c.width;
    }
    // List: top and bottom. W = 200, E = 100, H = 299 < 300: 33.
    style.ChangeArranger(static_cast<hbUIArrangerType>(2));
    Arrange(style, Rect(0, 0, 270, 299), Rect(0, 0, 254, 283));
    EXPECT_EQ(style.GetTileArranger().GetValidRect().top, 33);
    EXPECT_EQ(style.GetTileArranger().GetValidRect().left, 150); // the strip's pair stays
}

// The selected tile keeps its place on screen across a sort, to the pixel; a scroll makes the tile
// nearest the centre the one kept, unless one is selected or focused.
TEST(TileArranger, RemarkableTileKeepsItsScreenPlace)
{
    HbFilterManagerForContents filter;
    GaUIStyleThumbnail style(filter);
    XpSharedPtr<HbContentsVector> set = Items(30);
    style.Initialize(set);
    style.SetDrawContentsMode(Mask(0));
    const Rect whole(0, 0, 716, 500);
    const Rect inner(0, 0, 700, 484);
    Arrange(style, whole, inner);
    // Rows are 188 apart: row 3 starts at 570, on screen at 170 once scrolled to 400.
    ASSERT_TRUE(style.ChangeVisibleRect(Rect(0, 400, 700, 900)));
    EXPECT_EQ(TileRect(style, 10).top, 170);
    // Nearest the centre (350, 250): the middle tile of the row at screen top 170.
    EXPECT_EQ(style.GetRemarkableUIObject().get(), style.GetRootForContents()->GetUIObject(10).get());
    EXPECT_EQ(style.GetOffsetRemarkableUIObject().y, 170);

    const XpSharedPtr<HbUIObject> chosen = style.GetRootForContents()->GetUIObject(9);
    chosen->Select(true);
    ASSERT_TRUE(style.ChangeVisibleRect(Rect(0, 410, 700, 910)));
    EXPECT_EQ(style.GetRemarkableUIObject().get(), chosen.get());

    style.Sort(HbUISortInfo(kDisplayName, false), nullptr);
    const Layout layout = Arrange(style, whole, inner);
    // "p09" now stands 21st: row 6, canvas top 6 + 6 × 188 = 1134.
    EXPECT_EQ(style.GetRootForContents()->GetUIObject(20).get(), chosen.get());
    EXPECT_EQ(chosen->GetDstRect().top, 160);
    EXPECT_EQ(layout.visible.top, 1134 - 160);
    EXPECT_EQ(style.GetVisibleRect().top, 1134 - 160);
}

// A removal that leaves no tile on screen next to the removed one keeps the scroll position; the
// removed tile's old rectangle must not move the view.
TEST(TileArranger, RemovedRemarkableTileDoesNotMoveTheView)
{
    HbFilterManagerForContents filter;
    GaUIStyleThumbnail style(filter);
    XpSharedPtr<HbContentsVector> set = Items(12);
    style.Initialize(set);
    style.SetDrawContentsMode(Mask(0));
    // No order: a removal then sorts nothing and leaves the remarkable tile alone.
    style.Sort(HbUISortInfo(0, true), nullptr);
    Arrange(style, Rect(0, 0, 716, 500), Rect(0, 0, 700, 484));
    style.ChangeVisibleRect(Rect(0, 400, 700, 900));
    for (long i = 0; i < 12; ++i)
        style.GetRootForContents()->GetUIObject(i)->SetDstAlpha(i == 11 ? 255 : 0);
    style.SetRemarkableUIObject(style.GetRootForContents()->GetUIObject(11), Point(0, 0));
    ASSERT_TRUE(style.RemoveUIObject(set->at(11)));
    const Layout layout = Arrange(style, Rect(0, 0, 716, 500), Rect(0, 0, 700, 484));
    EXPECT_EQ(layout.visible.top, 400);
}

TEST(TileArranger, ActivationResetsFlagsAndSetsTheDoubleClickAction)
{
    HbFilterManagerForContents filter;
    GaUIStyleThumbnail style(filter);
    style.Initialize(Items(2));
    const auto tile = [&style](long i) { return style.GetRootForContents()->GetUIObject(i); };
    for (long i = 0; i < 2; ++i)
        tile(i)->SetFlags(0x1 | 0x8 | 0x10 | 0x400);
    style.GetTileArranger().Activate(false);
    EXPECT_EQ(tile(0)->GetFlags(), 0x101);
    EXPECT_EQ(tile(0)->GetActionCode(), 18);
    EXPECT_EQ(tile(0)->GetActionParam(), 0);
    style.GetTileArranger().Activate(true);
    EXPECT_EQ(tile(1)->GetFlags(), 0x100);
}

// Draw clears the screen, then sends the headers and the tiles through the tile visitor.
TEST(TileArranger, DrawPaintsTheTilesOverAClearedScreen)
{
    HbFilterManagerForContents filter;
    GaUIStyleThumbnail style(filter);
    style.Initialize(Items(2));
    style.SetDrawContentsMode(Mask(0));
    style.SetZoomRatio(0.5);
    style.GetRootForContents()->GetUIObject(1)->Select(true);
    Arrange(style, Rect(0, 0, 316, 200), Rect(0, 0, 300, 184));
    while (style.Move())
    {
    }
    HbUIScreen screen;
    ASSERT_EQ(screen.SetSize(316, 200), 0);
    screen.SetBackGroundColor(XpColor(10, 20, 30, 255));
    style.Draw(screen);
    const auto& image = *static_cast<const XpBitmapImage*>(screen.GetPixmap()->GetPrivateHandle());
    const auto pixel = [&image](long x, long y)
    {
        const unsigned char* p = image.m_data + y * image.m_rowBytes + x * 4;
        return std::vector<int>{p[0], p[1], p[2]};
    };
    EXPECT_EQ(pixel(300, 150), (std::vector<int>{10, 20, 30}));
    // The selected tile (100, 6, 188, 94): its edge in the selection colour; the other
    // tile's inside white.
    EXPECT_EQ(pixel(102, 8), (std::vector<int>{0, 133, 208}));
    EXPECT_EQ(pixel(12, 14), (std::vector<int>{255, 255, 255}));
    EXPECT_EQ(pixel(6, 8), (std::vector<int>{10, 20, 30}));
}

} // namespace
