#include "GaUIDrawVisitorTile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "GaIconManager.h"
#include "HbContents.h"
#include "HbUIObjectContents.h"
#include "HbUIScreen.h"
#include "plat/StandardFolders.h"

namespace
{

hbUIDrawContentsMode mask(long bits)
{
    return static_cast<hbUIDrawContentsMode>(bits);
}

constexpr hbUIArrangerType kGrid = static_cast<hbUIArrangerType>(1);
constexpr hbUIArrangerType kList = static_cast<hbUIArrangerType>(2);
constexpr hbUIArrangerType kStrip = static_cast<hbUIArrangerType>(3);

TEST(TileInformationArea, HeightsAndRowsFollowTheMask)
{
    for (const auto& [bits, height] : {std::pair{3L, 40L}, std::pair{0L, 12L}, std::pair{63L, 100L},
                                       std::pair{255L, 100L}, std::pair{48L, 44L}})
        EXPECT_EQ(GaUIDrawVisitorTile::GetDrawContentInfoAreaHeight(mask(bits)), height) << bits;

    struct Case
    {
        long row;
        hbUIArrangerType type;
        long bits;
        XpRectTemplate<long> tile;
        XpRectTemplate<long> area;
    };
    const XpRectTemplate<long> square(0, 0, 100, 100);
    const XpRectTemplate<long> cell(10, 10, 98, 98);
    for (const Case& c : std::initializer_list<Case>{
             // Beside a list tile, centred on it: (100 - 40) / 2 below its top, 4 right of it.
             {1, kList, 3, square, {104, 30, 200, 44}},
             {2, kList, 3, square, {104, 44, 200, 58}},
             // Below grid and strip tiles; absent rows take no room; stars and labels have their widths.
             {16, kGrid, 63, cell, {14, 154, 80, 168}},
             {32, kGrid, 63, cell, {14, 168, 64, 186}},
             {16, kStrip, 17, cell, {14, 112, 80, 126}},
             // A row outside the mask has no area.
             {4, kGrid, 3, cell, {0, 0, 0, 0}},
         })
    {
        SCOPED_TRACE(testing::Message() << "row " << c.row << " mask " << c.bits);
        const XpRectTemplate<long> area =
            GaUIDrawVisitorTile::GetDrawContentInfoArea(mask(c.row), c.type, mask(c.bits), c.tile);
        EXPECT_EQ(area.left, c.area.left);
        EXPECT_EQ(area.top, c.area.top);
        EXPECT_EQ(area.right, c.area.right);
        EXPECT_EQ(area.bottom, c.area.bottom);
    }
}

TEST(TileInformationArea, RatingAndLabelHits)
{
    const XpRectTemplate<long> tile(10, 10, 98, 98);
    const XpRectTemplate<long> stars = GaUIDrawVisitorTile::GetContentsRatingRect(kGrid, mask(63), tile);
    const XpRectTemplate<long> labels = GaUIDrawVisitorTile::GetContentsLabelRect(kGrid, mask(63), tile);
    const long starY = (stars.top + stars.bottom) / 2;
    const long labelY = (labels.top + labels.bottom) / 2;

    // Stars are 14 apart, two pixels before a star still count for it; past the fifth stays five.
    for (const auto& [dx, rating] :
         {std::pair{0L, 0L}, std::pair{11L, 0L}, std::pair{12L, 1L}, std::pair{28L, 2L}, std::pair{42L, 3L},
          std::pair{60L, 4L}, std::pair{200L, 4L}, std::pair{-16L, -1L}})
        EXPECT_EQ(GaUIDrawVisitorTile::GetContentsRatingRectRating(
                      kGrid, mask(63), tile, XpPointTemplate<long>(stars.left + dx, starY)),
                  rating)
            << dx;

    // Three 14-pixel squares 18 apart; the gaps, the rows above and below them and the room past the
    // third answer nothing.
    struct Hit
    {
        long dx;
        long dy;
        long bit;
    };
    for (const Hit& h : {Hit{0, 0, 1}, Hit{13, 6, 1}, Hit{16, 0, 0}, Hit{18, 0, 2}, Hit{36, -7, 4},
                         Hit{49, 0, 4}, Hit{50, 0, 0}, Hit{70, 0, 0}, Hit{5, -8, 0}, Hit{5, 7, 0}})
        EXPECT_EQ(GaUIDrawVisitorTile::GetContentsLabelRectLabel(
                      kGrid, mask(63), tile, XpPointTemplate<long>(labels.left + h.dx, labelY + h.dy)),
                  h.bit)
            << h.dx << "," << h.dy;
}

class TileIconsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        plat::SetResourceFolderOverride(XP_BUILD_RESOURCES_DIR);
        GaIconManager::Instance();
        plat::SetResourceFolderOverride(std::string());
    }

    // The screen's bytes after drawing into a fresh screen.
    template <class Draw>
    static std::vector<unsigned char> render(Draw draw, long width = 60, long height = 20)
    {
        HbUIScreen screen;
        EXPECT_EQ(screen.SetSize(width, height), 0);
        {
            GaUIDrawVisitorTile visitor(1, nullptr);
            visitor.SetScreen(&screen);
            draw(visitor);
        }
        const XpPixmapBase* pixmap = screen.GetPixmap();
        const auto* bytes = static_cast<const unsigned char*>(pixmap->m_data);
        return std::vector<unsigned char>(bytes, bytes + pixmap->m_length);
    }

    static std::vector<unsigned char> badge(long count)
    {
        return render([count](GaUIDrawVisitorTile& visitor) { visitor.drawStackMark(50, 3, count); });
    }

    // The icons of these types drawn in turn at their own sizes, right edges at 50.
    static std::vector<unsigned char> icons(std::initializer_list<long> types)
    {
        return render(
            [types](GaUIDrawVisitorTile&)
            {
                for (long type : types)
                {
                    const XpSharedPtr<GaUIPainterPixmap> icon = GaIconManager::Instance()->GetIcon(type);
                    icon->Draw(50 - icon->Width(), 3, icon->Width(), icon->Height(), 255);
                }
            });
    }
};

TEST_F(TileIconsTest, CountsPickTheirIcons)
{
    const std::vector<unsigned char> blank = icons({});
    EXPECT_EQ(badge(0), blank);
    EXPECT_EQ(badge(-2), blank);
    EXPECT_EQ(badge(7), icons({14}));
    EXPECT_EQ(badge(42), icons({19, 31}));
    EXPECT_EQ(badge(10), icons({17, 28}));
    EXPECT_EQ(badge(99), icons({26, 36}));
    EXPECT_EQ(badge(150), icons({37}));
    EXPECT_NE(badge(42), badge(24));
    EXPECT_NE(badge(7), blank);
}

TEST_F(TileIconsTest, RatingAndLabelRowsShowTheItemsValues)
{
    const XpSharedPtr<HbContents> item(new HbContents(XpStringT<char>("a.jpg"), XpSharedPtr<HbContents>()));
    const XpSharedPtr<HbUIObjectContents> tile(new HbUIObjectContents(item));
    tile->SetCurRect(XpRectTemplate<long>(0, 0, 88, 88));
    // Below a strip tile (the visitor's default mode): the rating row from 88 to 102, labels to 120.
    const XpRectTemplate<long> stars =
        GaUIDrawVisitorTile::GetContentsRatingRect(kStrip, mask(48), tile->GetCurRect());
    const XpRectTemplate<long> labels =
        GaUIDrawVisitorTile::GetContentsLabelRect(kStrip, mask(48), tile->GetCurRect());
    ASSERT_EQ(stars.top, 88);
    ASSERT_EQ(labels.bottom, 120);

    const auto place =
        [](const XpRectTemplate<long>& row, long pitch, long size, std::initializer_list<long> types)
    {
        return render(
            [&](GaUIDrawVisitorTile&)
            {
                long left = row.left;
                const long middle = (row.top + row.bottom) / 2;
                for (long type : types)
                {
                    GaIconManager::Instance()->GetIcon(type)->Draw(left, middle - size / 2, size, size, 255);
                    left += pitch;
                }
            },
            100, 130);
    };
    const auto drawn = [&](bool rating)
    {
        return render(
            [&](GaUIDrawVisitorTile& visitor)
            {
                visitor.SetDrawType(mask(48));
                if (rating)
                    visitor.DrawRate(tile.get());
                else
                    visitor.DrawLabel(tile.get());
            },
            100, 130);
    };

    struct Rating
    {
        long value;
        std::initializer_list<long> icons;
    };
    for (const Rating& r :
         {Rating{2, {1, 1, 1, 0, 0}}, Rating{-3, {0, 0, 0, 0, 0}}, Rating{0, {1, 0, 0, 0, 0}},
          Rating{4, {1, 1, 1, 1, 1}}, Rating{7, {0, 0, 0, 0, 0}}})
    {
        item->SetRanking(r.value);
        EXPECT_EQ(drawn(true), place(stars, 14, 10, r.icons)) << r.value;
    }

    item->SetLabel(5);
    EXPECT_EQ(drawn(false), place(labels, 18, 14, {2, 5, 6}));
    item->SetLabel(0);
    EXPECT_EQ(drawn(false), place(labels, 18, 14, {3, 5, 7}));

    // Rows outside the mask draw nothing.
    const std::vector<unsigned char> blank = place(stars, 0, 0, {});
    EXPECT_EQ(render(
                  [&](GaUIDrawVisitorTile& visitor)
                  {
                      visitor.SetDrawType(mask(3));
                      visitor.DrawRate(tile.get());
                      visitor.DrawLabel(tile.get());
                  },
                  100, 130),
              blank);
}

} // namespace
