/*
 * Checks how the tile visitor lays out, hit-tests and paints a tile's information rows, icons,
 * bands and texts, and how a contents view turns presses on those rows into ratings and labels.
 * The geometry tests need no screen. The drawing tests run a visitor over an off-screen HbUIScreen
 * and compare single pixels, or the whole buffer with one made by drawing the expected icons or
 * text directly. The view tests aim their mouse presses with the same static geometry functions,
 * so the presses follow the rows if the layout changes.
 */
#include "GaUIDrawVisitorTile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "GaIconManager.h"
#include "GaStoreHarness.h"
#include "GaUIStyleContents.h"
#include "GaUIStyleThumbnail.h"
#include "GaUIViewContents.h"
#include "GfTextManager.h"
#include "GuiTestEnvironment.h"
#include "HbApplication.h"
#include "HbContents.h"
#include "HbContentsToString.h"
#include "HbSolidPixmap.h"
#include "HbTextApplication.h"
#include "HbUIObjectContents.h"
#include "HbUIObjectGroup.h"
#include "HbUIScreen.h"
#include "HfApplication.h"
#include "HistoryFixture.h"
#include "NailFixture.h"
#include "PictureVersion.h"
#include "XpBitmapImage.h"
#include "XpTestSupport.h"
#include "ZrwFixture.h"
#include "plat/MainThreadQueue.h"
#include "plat/StandardFolders.h"

namespace
{

// Texts are measured and drawn through Qt's fonts.
const auto* const g_environment =
    ::testing::AddGlobalTestEnvironment(new GuiTestEnvironment("gauidrawvisitortile_test"));

using TextApplication = HbTextApplication;

using Rect = XpRectTemplate<long>;
// A pixel as 0xRRGGBBAA.
using Pixel = uint32_t;

// Red goes into the top byte and alpha into the lowest, the layout At() returns too, so a colour
// object can be compared with the constants: (100, 100, 100, 255) gives 0x646464FF.
Pixel PixelOf(const XpColor& c)
{
    return Pixel(c.GetIntRed()) << 24 | Pixel(c.GetIntGreen()) << 16 | Pixel(c.GetIntBlue()) << 8 |
           Pixel(c.GetIntAlpha());
}

// Reads one pixel straight from the bitmap's memory: y rows of m_rowBytes, then 4 bytes a pixel in
// the order red, green, blue, alpha. There is no bounds check, so x and y must lie inside the size
// the screen was given.
Pixel At(const HbUIScreen& screen, long x, long y)
{
    const auto& image = *static_cast<const XpBitmapImage*>(screen.GetPixmap()->GetPrivateHandle());
    const unsigned char* p = image.m_data + y * image.m_rowBytes + x * 4;
    return Pixel(p[0]) << 24 | Pixel(p[1]) << 16 | Pixel(p[2]) << 8 | Pixel(p[3]);
}

// A picture of one opaque colour.
constexpr auto Solid = hbtest::SolidPixmap;

// Row masks are written as plain numbers in these tests. Bits add up to select several rows, as 48
// = 16 + 32 for the rating and label rows.
hbUIDrawContentsMode mask(long bits)
{
    return static_cast<hbUIDrawContentsMode>(bits);
}

// The type decides where the information area lies: below the tile for kGrid and kStrip, beside it
// for kList.
constexpr hbUIArrangerType kGrid = static_cast<hbUIArrangerType>(1);
constexpr hbUIArrangerType kList = static_cast<hbUIArrangerType>(2);
constexpr hbUIArrangerType kStrip = static_cast<hbUIArrangerType>(3);

// The height is 12 plus the rows in the mask: 14 for each of the bits 1, 2, 4, 8 and 16, and 18
// for bit 32. Mask 3 gives 12 + 2 * 14 = 40, mask 48 gives 12 + 14 + 18 = 44 and mask 63 gives 12
// + 70 + 18 = 100. Bits 64 and 128 add nothing, so 255 gives 100 as well.
TEST(TileInformationArea, HeightsAndRowsFollowTheMask)
{
    for (const auto& [bits, height] : {std::pair{3L, 40L}, std::pair{0L, 12L}, std::pair{63L, 100L},
                                       std::pair{255L, 100L}, std::pair{48L, 44L}})
        EXPECT_EQ(GaUIDrawVisitorTile::GetDrawContentInfoAreaHeight(mask(bits)), height) << bits;

    struct Case
    {
        // The single row asked for, while bits is the mask of the rows shown, which decides how
        // many rows come before it.
        long row;
        hbUIArrangerType type;
        long bits;
        XpRectTemplate<long> tile;
        XpRectTemplate<long> area;
    };
    const XpRectTemplate<long> square(0, 0, 100, 100);
    // With the tile's bottom at 98, mask 63 puts four 14-pixel rows before the rating row, which
    // starts at 98 + 56 = 154; mask 17 puts one there, giving 112. The right edges follow from the
    // icons: five stars 14 apart and 10 wide end at 14 + 4 * 14 + 10 = 80, three labels 18 apart
    // and 14 wide end at 14 + 2 * 18 + 14 = 64.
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

// Ratings count from zero, so 4 means five stars. The expected values fit (dx + 2) / 14 held at 4:
// 11 gives 13 / 14 = 0, 12 gives 14 / 14 = 1, and 200 stays at 4. A point well to the left of the
// row, such as -16, gives -1.
TEST(TileInformationArea, RatingAndLabelHits)
{
    const XpRectTemplate<long> tile(10, 10, 98, 98);
    const XpRectTemplate<long> stars = GaUIDrawVisitorTile::GetContentsRatingRect(kGrid, mask(63), tile);
    const XpRectTemplate<long> labels = GaUIDrawVisitorTile::GetContentsLabelRect(kGrid, mask(63), tile);
    const long starY = (stars.top + stars.bottom) / 2;
    // The label row is 18 high, from 168 to 186, so its middle is 177. The 14-pixel squares are
    // centred on it and cover the offsets -7 to 6, which is why -8 and 7 miss below.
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
        // Offsets count from the row's left edge and from its middle. The expected bit is the
        // label's own value, 1, 2 or 4, and not an index; 0 stands for a miss.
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

// Compares icons drawn by the visitor with the same icons drawn directly at the expected places,
// byte by byte. This tests which icon is chosen and where it goes, not what it looks like.
class TileIconsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The folder has to be set before the icon manager is asked for, because the icons come
        // from the build's resources.
        plat::SetResourceFolderOverride(XP_BUILD_RESOURCES_DIR);
        GaIconManager::Instance();
        plat::SetResourceFolderOverride(std::string());
    }

    // The screen's bytes after drawing into a fresh screen.
    template <class Draw>
    static std::vector<unsigned char> render(Draw draw, long width = 60, long height = 20)
    {
        // The screen is local, so its pixels are copied out before it goes. The visitor sits in an
        // inner scope, so its destructor has run before the bytes are read.
        HbUIScreen screen;
        EXPECT_EQ(screen.SetSize(width, height), 0);
        {
            GaUIDrawVisitorTile visitor(GaUIArrangerTile::modeStrip, nullptr);
            visitor.SetScreen(&screen);
            draw(visitor);
        }
        const XpPixmapBase* pixmap = screen.GetPixmap();
        const auto* bytes = static_cast<const unsigned char*>(pixmap->m_data);
        return std::vector<unsigned char>(bytes, bytes + pixmap->m_length);
    }

    // The mark's right edge is 50 and its top 3, the same anchor icons() uses, so the two results
    // can be compared directly.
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
                // Draw takes no screen, so the icons are drawn inside render(), while a visitor
                // with its screen set is alive. Icons sharing the right edge are painted over each
                // other in the order given.
                for (long type : types)
                {
                    const XpSharedPtr<GaUIPainterPixmap> icon = GaIconManager::Instance()->GetIcon(type);
                    icon->Draw(50 - icon->Width(), 3, icon->Width(), icon->Height(), 255);
                }
            });
    }
};

// A count of two digits is made of two icons, 17 plus the ones and 27 plus the tens: 42 gives 19
// and 31, 10 gives 17 and 28, 99 gives 26 and 36. The single digit 7 has one icon, 14, and 150
// falls back to the one icon 37. Zero and negative counts leave the screen blank.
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
    // These two checks keep the equalities above from passing emptily: if the icons drew nothing,
    // every screen would be equal.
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
    // The expected pictures are placed with rectangles from the class under test, so these fixed
    // numbers tie them down: rating from 88 to 102, then labels for another 18 to 120.
    ASSERT_EQ(stars.top, 88);
    ASSERT_EQ(labels.bottom, 120);

    // Builds the expected row from icons spaced by pitch and centred on the row's middle. The star
    // row's middle is (88 + 102) / 2 = 95, so 10-pixel stars start at 90; the label row's is 111,
    // so 14-pixel squares start at 104.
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
    // One lambda serves both rows, with the mask showing both, so a method that painted the other
    // row as well would fail the comparison.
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
    // Icon 1 is used for a star that counts and icon 0 for one that does not. A value v from 0 to
    // 4 fills v + 1 stars, so 2 gives three. Values outside that range, here -3 and 7, fill none
    // but still show five empty stars.
    for (const Rating& r :
         {Rating{2, {1, 1, 1, 0, 0}}, Rating{-3, {0, 0, 0, 0, 0}}, Rating{0, {1, 0, 0, 0, 0}},
          Rating{4, {1, 1, 1, 1, 1}}, Rating{7, {0, 0, 0, 0, 0}}})
    {
        item->SetRanking(r.value);
        EXPECT_EQ(drawn(true), place(stars, 14, 10, r.icons)) << r.value;
    }

    // The label is a set of bits, one for each square. 5 is 1 + 4, so the first and third squares
    // take icons 2 and 6 and the middle one stays at 5; with 0 they become 3, 5 and 7.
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

namespace
{

constexpr Pixel kGrey = 0x646464FF; // the screen's background in these tests
constexpr Pixel kWhite = 0xFFFFFFFF;
// The band behind a tile is 230 grey for the stack tile and the current version, and the darker
// 204 for the other versions.
constexpr Pixel kBand230 = 0xE6E6E6FF;
constexpr Pixel kBand204 = 0xCCCCCCFF;
constexpr Pixel kSelected = 0x0085D0FF;
constexpr Pixel kDragTarget = 0xBFE8FFFF;
constexpr Pixel kPicture = 0xC81E1EFF;
constexpr Pixel kFrame = 0x595959FF;

// A point in screen coordinates, not relative to the tile, with the colour expected there.
struct Probe
{
    long x;
    long y;
    Pixel pixel;
};

// One drawing and the points to check in it. The defaults describe an opaque, unselected grid tile
// whose item has no version list, so a case names only what differs. Designated initialisers must
// keep the order in which the fields are declared.
struct TileCase
{
    const char* name;
    long mode = 2;      // grid
    long version = -1;  // the stack tile
    long versions = -1; // -1: no version list
    // Bit 0x1 selects the tile. 0x21 keeps that bit and adds the drag target, whose colour then
    // replaces the selection's.
    long flags = 0;
    long alpha = 255;
    // Tiles are drawn in layer 1. Layer 0 belongs to the group headers and leaves a tile undrawn.
    long layer = 1;
    bool item = true;
    bool previewed = false;
    std::vector<Probe> probes;
};

// One 88-pixel tile at (20, 20) on a grey screen, mask 0 (an information area of 12, no rows): T, the
// tile shrunk by 1, is (21, 21, 107, 107); the inner background starts at T - 5, the thumbnail box at
// T - 13 = (34, 34, 94, 94) holds a 60 x 40 picture at (34, 44, 94, 84).
TEST(TileDrawing, FillsBandsSelectionAndThumbnail)
{
    TextApplication application;
    // Selection fills T, and the inner background from 26 to 102 covers all but a 5-pixel border
    // of it. A grid band adds the 12 of the information area below T, to 119, and 5 pixels on each
    // side with a neighbour: of three versions, 0 spans 21 to 112 and 2 spans 16 to 107. In the
    // plain case (94, 60) and (95, 60) are the first pixels right of the picture, where the white
    // is darkened, less so with distance.
    const std::vector<TileCase> cases = {
        {.name = "plain",
         .probes = {{21, 21, kGrey},
                    {25, 25, kGrey},
                    {26, 26, kWhite},
                    {101, 101, kWhite},
                    {102, 102, kGrey},
                    {34, 44, kPicture},
                    {93, 83, kPicture},
                    {40, 43, kWhite},
                    {94, 60, 0x7B7B7BFF},
                    {95, 60, 0xB9B9B9FF}}},
        {.name = "selected",
         .flags = 0x1,
         .probes = {{20, 20, kGrey},
                    {21, 21, kSelected},
                    {106, 106, kSelected},
                    {25, 25, kSelected},
                    {26, 26, kWhite}}},
        {.name = "drag target over selection",
         .flags = 0x21,
         .probes = {{21, 21, kDragTarget}, {25, 60, kDragTarget}, {26, 26, kWhite}}},
        // Grid: the band covers the information area and joins the neighbours over the 5-pixel gaps.
        {.name = "first version, not current",
         .version = 0,
         .versions = 3,
         .probes = {{21, 21, kBand204},
                    {20, 21, kGrey},
                    {111, 21, kBand204},
                    {112, 21, kGrey},
                    {21, 118, kBand204},
                    {21, 119, kGrey},
                    {26, 26, kBand204}}},
        {.name = "current version",
         .version = 1,
         .versions = 3,
         .probes = {{16, 21, kBand230}, {15, 21, kGrey}, {111, 21, kBand230}, {26, 26, kBand230}}},
        {.name = "last version",
         .version = 2,
         .versions = 3,
         .probes = {{16, 21, kBand204}, {106, 21, kBand204}, {107, 21, kGrey}}},
        {.name = "stack tile",
         .versions = 3,
         .probes = {{16, 21, kBand230}, {111, 21, kBand230}, {26, 26, kBand230}}},
        {.name = "selected version keeps its band outside the selection",
         .version = 0,
         .versions = 3,
         .flags = 0x1,
         .probes = {{21, 21, kSelected}, {21, 110, kBand204}, {26, 26, kBand204}}},
        // List: the information lies beside the tile, so the band joins upwards and downwards only.
        {.name = "list, current version",
         .mode = 0,
         .version = 1,
         .versions = 3,
         .probes = {{21, 16, kBand230},
                    {21, 15, kGrey},
                    {21, 111, kBand230},
                    {21, 112, kGrey},
                    {20, 21, kGrey},
                    {107, 21, kGrey}}},
        // The frame lies inside the selection, one pixel wide, just outside the inner background.
        {.name = "previewed and selected",
         .flags = 0x1,
         .previewed = true,
         .probes =
             {{24, 24, kSelected}, {25, 25, kFrame}, {102, 102, kFrame}, {60, 25, kFrame}, {26, 26, kWhite}}},
        {.name = "previewed",
         .previewed = true,
         .probes = {{24, 24, kGrey}, {25, 60, kFrame}, {26, 26, kWhite}}},
        {.name = "a version list without versions",
         .versions = 0,
         .probes = {{21, 21, kGrey}, {26, 26, kWhite}}},
        {.name = "transparent", .alpha = 0, .probes = {{26, 26, kGrey}}},
        {.name = "header layer", .layer = 0, .probes = {{26, 26, kGrey}}},
        {.name = "no item", .item = false, .probes = {{26, 26, kGrey}}},
    };
    for (const TileCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The item holds its thumbnail weakly, as the keeper would hold it.
        const XpSharedPtr<XpPixmapBase> picture = Solid(60, 40, kPicture);
        XpSharedPtr<HbContents> item;
        if (c.item)
        {
            item =
                XpSharedPtr<HbContents>(new HbContents(XpStringT<char>("a.jpg"), XpSharedPtr<HbContents>()));
            // With a version list, index 1 is the current version, so versions 0 and 2 of three
            // get the darker band. Without versions the item counts as one picture.
            item->SetVersionCount(c.versions > 0 ? static_cast<unsigned long>(c.versions) : 1);
            item->SetVersionCurrent(c.versions > 0 ? 1 : 0);
            if (c.versions >= 0)
            {
                // The path only serves to give the item a version list; the number of versions is
                // the one set by hand. With 0 the list is there but has nothing in it, and the
                // tile must look like a plain one.
                item->SetReadOnlyPicVersionMgr(
                    new tavu_ostrel_utility::ReadOnlyPicVersionMgr(XpStringT<char>("/none"), false, 0));
                if (c.versions == 0)
                    item->SetVersionCount(0);
            }
            // The picture is stored for the same version the tile is set to below, so the tile
            // finds a thumbnail for what it shows.
            item->SetThumbnail(picture, c.version);
        }
        const XpSharedPtr<HbUIObjectContents> tile(new HbUIObjectContents(item));
        tile->SetVersion(c.version);
        tile->SetCurRect(Rect(20, 20, 108, 108));
        tile->SetCurAlpha(c.alpha);
        tile->SetDstAlpha(c.alpha);
        tile->SetFlags(c.flags);

        // Declared before the style that is built on it, and so destroyed after it. The style in
        // turn outlives the visitor, which is given its address.
        HbFilterManagerForContents filters;
        GaUIStyleThumbnail style(filters);
        // A previewed object is named by item and version together, so the entry must carry the
        // tile's own version for the frame to appear.
        if (c.previewed)
            style.SetPreviewedUIObjects({PreviewContents(item, c.version)});

        HbUIScreen screen;
        // This is kGrey. It differs from the white, band and selection colours, so a pixel that
        // was left unpainted can be told from a painted one.
        screen.SetBackGroundColor(XpColor(100, 100, 100, 255));
        ASSERT_EQ(screen.SetSize(140, 140), 0);
        {
            GaUIDrawVisitorTile visitor(static_cast<GaUIArrangerTile::Mode>(c.mode), &style);
            visitor.SetDrawType(mask(0));
            visitor.SetScreen(&screen);
            visitor.SetVisibleRect(Rect(0, 0, 140, 140));
            visitor.SetLayer(static_cast<HbUIDrawVisitor::LayerType>(c.layer));
            tile->Accepct(visitor);
        }
        for (const Probe& p : c.probes)
            EXPECT_EQ(At(screen, p.x, p.y), p.pixel) << "at " << p.x << "," << p.y;
    }
}

} // namespace

namespace
{

// Copies the whole buffer, so results can be compared after their screens are gone.
std::vector<unsigned char> Bytes(const HbUIScreen& screen)
{
    const XpPixmapBase* pixmap = screen.GetPixmap();
    const auto* bytes = static_cast<const unsigned char*>(pixmap->m_data);
    return std::vector<unsigned char>(bytes, bytes + pixmap->m_length);
}

// A white screen after the drawing.
template <class Draw>
std::vector<unsigned char> Drawn(long width, long height, Draw draw)
{
    // In contrast to render() this uses a white background, grid mode and a visible rectangle
    // covering the whole screen. The visitor is again destroyed before the bytes are taken.
    HbUIScreen screen;
    screen.SetBackGroundColor(XpColor(255, 255, 255, 255));
    EXPECT_EQ(screen.SetSize(width, height), 0);
    {
        GaUIDrawVisitorTile visitor(GaUIArrangerTile::modeGrid, nullptr);
        visitor.SetScreen(&screen);
        visitor.SetVisibleRect(Rect(0, 0, width, height));
        draw(visitor);
    }
    return Bytes(screen);
}

// Gives the text tests two applications with the same string table: one for measuring and drawing,
// and one that is reached through the global g_pHfApplication.
class TileTextTest : public testing::Test
{
protected:
    void SetUp() override
    {
        const std::vector<XpStringT<char>> tables = {
            XpStringT<char>(XP_BUILD_RESOURCES_DIR "/Strings_GA.xml")};
        ASSERT_EQ(m_application.InitializeStringsManagers(tables), 0);
        m_documents = std::make_unique<HfApplication>();
        ASSERT_EQ(m_documents->InitializeStringsManagers(tables), 0);
        // The global pointer only borrows the object, which m_documents owns. TearDown resets it
        // before the members are destroyed, so it does not point at a dead application in later
        // tests.
        g_pHfApplication = m_documents.get();
    }
    void TearDown() override { g_pHfApplication = nullptr; }

    TextApplication m_application;
    std::unique_ptr<HfApplication> m_documents;
};

// A grid tile at (10, 10, 98, 98) with every row: the text rows start 2 below their 14-pixel slots, which
// follow each other from the tile's bottom, 4 pixels in from its left.
TEST_F(TileTextTest, RowsShowTheItemsTextsInTheirSlots)
{
    // The display name is that of a file that exists.
    const xptest::TempFolder folder("tiletext");
    ASSERT_TRUE(xptest::WriteFile(folder.Path("IMG_0001.JPG"), "x"));
    const XpSharedPtr<HbContents> item(new HbContents(XpStringT<char>("IMG_0001.JPG"),
                                                      XpSharedPtr<HbContents>(),
                                                      XpStringT<char>(folder.Path("IMG_0001.JPG").c_str())));
    item->SetModel(XpStringT<char>("Camera X"));
    item->SetLensName(XpStringT<char>("Lens 50mm"));
    const XpDateTime shot(2024, 5, 6, 10, 11, 12);
    item->SetDateTimeOriginal(shot);
    const XpSharedPtr<HbUIObjectContents> stack(new HbUIObjectContents(item));
    // Both tiles share one item and differ only in their version, so any difference in the name
    // they show comes from the version.
    const XpSharedPtr<HbUIObjectContents> second(new HbUIObjectContents(item));
    second->SetVersion(2);
    for (HbUIObjectContents* tile : {stack.get(), second.get()})
        tile->SetCurRect(Rect(10, 10, 98, 98));

    // One text row: the method that draws it, and the text and rectangle it should use. The tile
    // is a borrowed pointer, kept alive by stack, second or versions until the test ends.
    struct Row
    {
        const char* name;
        HbUIObjectContents* tile;
        void (GaUIDrawVisitorTile::*draw)(HbUIObjectContents*);
        XpStringT<char> text;
        Rect rect;
    };
    // A raw file whose stored versions carry their modification dates in the Exif form.
    rawfixture::ZrwFile desc = rawfixture::Model257Zrw(64, 48);
    rawfixture::HistoryDesc history;
    // Tiles count these versions from zero, so version 1 shows the second date and version 2 the
    // third. The first date is expected nowhere: an index one too low would bring up 2020 and
    // fail.
    for (const char* modified : {"2020:01:01 00:00:00", "2024:05:06 10:11:12", "2023:1:2"})
    {
        rawfixture::HistoryVersion version;
        version.tags = rawfixture::SaneVersionTags(int(history.versions.size()));
        version.modified = modified;
        // A version is read only with a picture that decodes.
        version.screennail = rawfixture::SolidJpeg(96, 64, rawfixture::Rgb{90, 90, 90});
        history.versions.push_back(version);
    }
    desc.history = rawfixture::MakeHistoryBlock(history);
    {
        const rawfixture::Bytes bytes = rawfixture::MakeZrwFile(desc);
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the version manager opens the file. Binary mode keeps the bytes unchanged on each
        // platform.
        std::ofstream(folder.Path("v.ZRW"), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    const XpSharedPtr<HbContents> raw(new HbContents(XpStringT<char>("v.ZRW"), XpSharedPtr<HbContents>()));
    raw->SetReadOnlyPicVersionMgr(new tavu_ostrel_utility::ReadOnlyPicVersionMgr(
        XpStringT<char>(folder.Path("v.ZRW").c_str()), false, 0));
    // Stops here if the file was not read as meant, since the date rows below would otherwise fail
    // for a reason that has nothing to do with drawing.
    ASSERT_EQ(raw->GetReadOnlyPicVersionMgr()->GetNumPicVersion(), 3u);
    std::vector<XpSharedPtr<HbUIObjectContents>> versions;
    for (long v : {1L, 2L})
    {
        versions.emplace_back(new HbUIObjectContents(raw));
        versions.back()->SetVersion(v);
        versions.back()->SetCurRect(Rect(10, 10, 98, 98));
    }

    // The slots for name, date, model and lens start at 98, 112, 126 and 140. Each text rectangle
    // starts 2 lower and is 12 high, so the date runs from 114 to 126. Its left is 10 + 4 = 14 and
    // its right is the tile's own 98.
    const Row rows[] = {
        // Slashes in the date only: the time keeps its colons.
        {"a version's date", versions[0].get(), &GaUIDrawVisitorTile::DrawDate,
         XpStringT<char>("2024/05/06 10:11:12"), Rect(14, 114, 98, 126)},
        {"a version's date without a time", versions[1].get(), &GaUIDrawVisitorTile::DrawDate,
         XpStringT<char>("2023/1/2"), Rect(14, 114, 98, 126)},
        {"file name", stack.get(), &GaUIDrawVisitorTile::DrawFileName, XpStringT<char>("IMG_0001.JPG"),
         Rect(14, 100, 98, 112)},
        {"a stored version's name", second.get(), &GaUIDrawVisitorTile::DrawFileName,
         XpStringT<char>("Version 2"), Rect(14, 100, 98, 112)},
        {"shooting date", stack.get(), &GaUIDrawVisitorTile::DrawDate,
         HbContentsToString::DateTimeToDateTimeString(shot), Rect(14, 114, 98, 126)},
        {"model", stack.get(), &GaUIDrawVisitorTile::DrawModelName, XpStringT<char>("Camera X"),
         Rect(14, 128, 98, 140)},
        {"lens", stack.get(), &GaUIDrawVisitorTile::DrawLensName, XpStringT<char>("Lens 50mm"),
         Rect(14, 142, 98, 154)},
    };
    const std::vector<unsigned char> blank = Drawn(120, 200, [](GaUIDrawVisitorTile&) {});
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // The expected screen goes through the visitor's own text call, so the comparison covers
        // the text, rectangle, size, flags and colour without depending on how a font renders.
        const std::vector<unsigned char> expected =
            Drawn(120, 200,
                  [&](GaUIDrawVisitorTile& v) {
                      v.drawSimpleText(row.text, row.rect, 10, kGfTextVCenter | kGfTextEllipsis,
                                       XpColor(0, 0, 0, 255));
                  });
        // Without this, a text that drew nothing would match a row method that drew nothing.
        ASSERT_TRUE(expected != blank);
        EXPECT_TRUE(Drawn(120, 200,
                          [&](GaUIDrawVisitorTile& v)
                          {
                              v.SetDrawType(mask(63));
                              (v.*row.draw)(row.tile);
                          }) == expected);
        // A row left out of the mask draws nothing.
        EXPECT_TRUE(Drawn(120, 200,
                          [&](GaUIDrawVisitorTile& v)
                          {
                              v.SetDrawType(mask(0));
                              (v.*row.draw)(row.tile);
                          }) == blank);
    }
}

// The header's text: where the count starts, with room for both texts and without.
TEST_F(TileTextTest, GroupHeadersKeepTheirCountWhole)
{
    GfTextManager& text = m_application.TextManager();
    const XpStringT<char> title("Saturday, 6 May 2024 in the mountains");
    const XpStringT<char> count(" - 12 files");
    // The count is measured as a text of its own, at the header's size 18, because it is placed
    // separately from the title. Its leading space and dash belong to it.
    const XpSizeTemplate<long> titleSize = text.GetTextSize(title, 18);
    const XpSizeTemplate<long> countSize = text.GetTextSize(count, 18);
    ASSERT_GT(titleSize.w, 0);
    ASSERT_GT(countSize.w, 0);

    // The group's size is the 12 that appears in the count text. Width and alpha are what the
    // cases below vary.
    const auto header = [&](long width, long alpha)
    {
        const XpSharedPtr<HbUIObjectGroup> group(new HbUIObjectGroup);
        group->SetTitle(title);
        group->SetSize(12);
        group->SetCurRect(Rect(0, 0, width, 48));
        group->SetCurAlpha(alpha);
        return group;
    };
    // The screen is 20 pixels wider than the header, which leaves a strip where anything drawn
    // past the header's right edge would show.
    const auto drawHeader = [&](const XpSharedPtr<HbUIObjectGroup>& group, long layer)
    {
        return Drawn(group->GetCurRect().right + 20, 48,
                     [&](GaUIDrawVisitorTile& v)
                     {
                         v.SetLayer(static_cast<HbUIDrawVisitor::LayerType>(layer));
                         group->Accepct(v);
                     });
    };
    // The header is 48 high, so the text area is 48 - 16 = 32 high and the line is centred in it.
    const long lineTop = 8 + (32 - titleSize.h) / 2;
    // The text area is the header shrunk by 8.
    const long wide = titleSize.w + countSize.w + 16 + 10;
    // If the title were 300 wide and the count 90, the wide header would be 416: the count follows
    // the title at 308 with 10 to spare. The narrow one would be 296, too small even for the
    // title, so the count is held against the right edge of the text area at 296 - 8 - 90 = 198
    // and the title has to give way.
    const long narrow = titleSize.w + 16 - 20;
    for (const auto& [width, countLeft] :
         {std::pair{wide, 8 + titleSize.w}, std::pair{narrow, narrow - 8 - countSize.w}})
    {
        SCOPED_TRACE(width);
        const XpSharedPtr<HbUIObjectGroup> group = header(width, 255);
        const std::vector<unsigned char> drawn = drawHeader(group, 0);
        // Only the count is drawn here. If the title were not cut short before it, its pixels
        // would appear in the compared part and the rows would differ.
        const std::vector<unsigned char> countAlone =
            Drawn(width + 20, 48,
                  [&](GaUIDrawVisitorTile& v)
                  { v.drawSimpleText(count, countLeft, lineTop, 18, 0, XpColor(0, 0, 0, 255)); });
        // Both screens agree from where the count starts to their right edge, in the text's rows.
        const long rowBytes = (width + 20) * 4;
        for (long y = 8; y < 40; ++y)
            EXPECT_TRUE(std::equal(drawn.begin() + y * rowBytes + countLeft * 4,
                                   drawn.begin() + (y + 1) * rowBytes,
                                   countAlone.begin() + y * rowBytes + countLeft * 4))
                << "row " << y;
        // Headers belong to the first layer only.
        EXPECT_TRUE(drawHeader(group, 1) == Drawn(width + 20, 48, [](GaUIDrawVisitorTile&) {}));
    }

    // The line 5 above the header's bottom, the core's edge colour faded in with the header.
    for (const auto& [alpha, grey] : {std::pair{255L, 191}, std::pair{128L, 223}})
    {
        // At full alpha the line is 191. At 128 it is mixed with the white behind it: 255 - 64 *
        // 128 / 255 is about 223. Only the red byte of each pixel is read.
        const std::vector<unsigned char> drawn = drawHeader(header(200, alpha), 0);
        const long rowBytes = 220 * 4;
        for (long x : {0L, 199L})
            EXPECT_EQ(drawn[43 * rowBytes + x * 4], grey) << alpha << " at " << x;
        // The line ends with the header at x = 199 and is one pixel high, so the pixel to its
        // right and the rows 42 and 44 stay white. Column 0 lies left of the text area, so no text
        // can disturb it.
        EXPECT_EQ(drawn[43 * rowBytes + 200 * 4], 255);
        EXPECT_EQ(drawn[42 * rowBytes + 0], 255);
        EXPECT_EQ(drawn[44 * rowBytes + 0], 255);
    }
}

} // namespace

namespace
{

// The thumbnail grid of a contents view over four items, laid out in a 700-pixel client: three tiles a
// row, every row of the information area shown.
class ContentsViewTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The queue and the application are prepared before the view is created, as the view runs
        // on top of both.
        plat::MainThreadQueue::Instance().SetMainThread();
        m_application.initialize();
        m_view = XpSharedPtr<HbUIView>(new XfWhole<GaUIViewContents>);
        XpSharedPtr<HbContentsVector> items(new HbContentsVector);
        for (int i = 0; i < 4; ++i)
        {
            const std::string name = "p" + std::to_string(i);
            items->push_back(XpSharedPtr<HbContents>(
                new HbContents(XpStringT<char>(name.c_str()), XpSharedPtr<HbContents>())));
            items->back()->SetVersionCount(1);
        }
        // Copies the pointers, not the items, so a change made through the view can be read back
        // from m_items.
        m_items = *items;
        m_view->SetContentsSet(items);
        // The mask is set before the arranging so that the layout leaves room for the 100-pixel
        // information area below each tile. The tests read the tiles' current rectangles only
        // after both ArrangeStyle and Move.
        m_view->GetCurrentStyle()->SetDrawContentsMode(mask(63));
        const Rect client(0, 0, 700, 600);
        Rect canvas;
        Rect visible;
        m_view->ArrangeStyle(client, client, canvas, visible, nullptr);
        m_view->GetCurrentStyle()->Move();
    }
    void TearDown() override
    {
        // The view goes first, while the application still exists; clearing the queue afterwards
        // also drops work that was queued while the view was being destroyed.
        m_view = XpSharedPtr<HbUIView>();
        plat::MainThreadQueue::Instance().Clear();
    }

    // The cast is valid because SetUp creates the view as a GaUIViewContents.
    GaUIViewContents& View() { return static_cast<GaUIViewContents&>(*m_view); }
    // Indices count from zero in the order of m_items, since the tests read the item of tile 1 as
    // m_items[1].
    HbUIObject& Tile(long index)
    {
        return *m_view->GetCurrentStyle()->GetRootForContents()->GetUIObject(index);
    }
    // A press at a point of a tile's row, in the view's canvas coordinates.
    HbUIMouseResult Press(long index, Rect (*row)(hbUIArrangerType, hbUIDrawContentsMode, const Rect&),
                          long dx, long dy = 0)
    {
        // The row function works in the tile's coordinates, so the visible rectangle's origin is
        // added below. dx counts from the row's left edge and dy from its middle, as in the hit
        // tests above.
        const Rect area = row(kGrid, mask(63), Tile(index).GetCurRect());
        const Rect visible = m_view->GetVisibleRect();
        const XpPointTemplate<long> point(visible.left + area.left + dx,
                                          visible.top + (area.top + area.bottom) / 2 + dy);
        return m_view->MouseLBDown(HbUIView::KeyState(), point);
    }

    // Declared before the view, so it is destroyed after it.
    gatest::StoreApplication<gatest::KeepingAccessor> m_application;
    XpSharedPtr<HbUIView> m_view;
    HbContentsVector m_items;
};

TEST_F(ContentsViewTest, HoldsBothStylesWithTheGridCurrent)
{
    // Bits outside 0xE7 may have either value; the ones in it must all be set.
    EXPECT_EQ(m_view->checkFeatureFlags(0xFFFF) & 0xE7, 0xE7);
    ASSERT_NE(m_view->GetStyle(static_cast<hbUIStyleType>(1)), nullptr);
    EXPECT_EQ(m_view->GetCurrentStyle(), m_view->GetStyle(static_cast<hbUIStyleType>(2)));
    EXPECT_EQ(m_view->GetCurrentStyle()->GetCurrentArrangerType(), kGrid);
    EXPECT_EQ(PixelOf(m_view->GetScreen().GetBackGroundColor()), 0xFFFFFFFFu);
    // Three a row: the fourth tile starts the second row.
    EXPECT_EQ(Tile(3).GetCurRect().left, Tile(0).GetCurRect().left);
    EXPECT_GT(Tile(3).GetCurRect().top, Tile(0).GetCurRect().bottom);

    // The application's filter manager outlives the view and must not reach it once it is gone.
    m_view = XpSharedPtr<HbUIView>();
    EXPECT_EQ(m_application.GetFilterManagerForContents()->ChangeFilter(true), 0);
}

TEST_F(ContentsViewTest, RatingAndLabelPressesChangeTheItemNotTheSelection)
{
    // Another tile is selected first, so that a press which wrongly changed the selection would be
    // noticed on both tiles.
    Tile(0).Select(true);
    m_view->SetDirtySelection(true);
    const XpSharedPtr<HbContents>& item = m_items[1];
    item->SetRanking(2);

    struct Step
    {
        const char* name;
        bool rating;
        long dx;
        long dy;
        HbRanking ranking;
        HbLabel label;
    };
    // The steps build on each other. A star sets the rating to its index, but pressing the one
    // that equals the current rating clears it: dx 28 is star 2, the rating is 2, so it becomes
    // -3. A label press flips one bit: red gives 1, blue makes it 1 + 4 = 5, and red again leaves
    // 4. Gaps change no value, yet the press still counts as acted on and is kept from the
    // selection.
    for (const Step& step : {
             Step{"the third star of three clears the rating", true, 28, 0, -3, 0},
             Step{"the fourth star rates four", true, 42, 0, 3, 0},
             Step{"the first star rates one", true, 1, 0, 0, 0},
             Step{"the red square", false, 3, 0, 0, 1},
             Step{"the blue square", false, 38, 5, 0, 5},
             Step{"between red and green", false, 16, 0, 0, 5},
             Step{"below the green square", false, 20, 8, 0, 5},
             Step{"the red square again", false, 0, -7, 0, 4},
         })
    {
        SCOPED_TRACE(step.name);
        const HbUIMouseResult result = Press(1,
                                             step.rating ? &GaUIDrawVisitorTile::GetContentsRatingRect
                                                         : &GaUIDrawVisitorTile::GetContentsLabelRect,
                                             step.dx, step.dy);
        EXPECT_EQ(result.m_code, hbUIMouseResultActed);
        EXPECT_EQ(result.m_object.get(), &Tile(1));
        EXPECT_EQ(item->GetRanking(), step.ranking);
        EXPECT_EQ(item->GetLabel(), step.label);
        EXPECT_TRUE(Tile(0).IsSelected());
        EXPECT_FALSE(Tile(1).IsSelected());
        // The focus moves to the pressed tile although the selection stays where it was.
        EXPECT_EQ(m_view->GetCurrentStyle()->GetFocusedUIObject().get(), &Tile(1));
        // -3 is the unrated value a new item has. The selected item keeps it, so the rating goes
        // to the pressed tile and not to the selection.
        EXPECT_EQ(m_items[0]->GetRanking(), -3);
    }

    // Anywhere else on a tile the core's selection rules apply: the tile becomes the selection.
    const Rect cell = Tile(2).GetCurRect();
    const Rect visible = m_view->GetVisibleRect();
    const XpPointTemplate<long> inside(visible.left + (cell.left + cell.right) / 2,
                                       visible.top + (cell.top + cell.bottom) / 2);
    // The press and its release are both sent, to make a complete click, before the selection is
    // checked.
    m_view->MouseLBDown(HbUIView::KeyState(), inside);
    m_view->MouseLBUp(HbUIView::KeyState(), inside);
    EXPECT_TRUE(Tile(2).IsSelected());
    EXPECT_FALSE(Tile(0).IsSelected());

    // The click left a focused tile behind; clearing must remove the anchor along with it.
    View().ClearFocuedUIObjects();
    EXPECT_FALSE(m_view->GetCurrentStyle()->GetFocusedUIObject());
    EXPECT_FALSE(m_view->GetCurrentStyle()->GetAnchorUIObject());
}

} // namespace
