// Drawing into a view's screen offscreen, read back from the screen's own pixels: the primitives, the
// pixmap rules, thumbnails with their shadow and version mark, the screen's size changes, the partial
// hit test, and a generated folder in the test grid against a stored picture.

#include "FolderAccessor.h"
#include "FolderPicture.h"
#include "GfTextManager.h"
#include "GuiTestEnvironment.h"
#include "HbContents.h"
#include "HbTestDrawVisitor.h"
#include "HbTestStyle.h"
#include "HbSolidPixmap.h"
#include "HbTextApplication.h"
#include "HbUIDrawVisitor.h"
#include "HbUIObjectComposite.h"
#include "HbUIObjectContents.h"
#include "HbUIObjectGroup.h"
#include "HbUIPartialHitTestVisitor.h"
#include "HbUIScreen.h"
#include "PictureVersion.h"
#include "plat/Bitmap.h"
#include "plat/CurrentContext.h"
#include "XpBitmapImage.h"
#include "XpErrors.h"
#include "XpTestSupport.h"

#include "HistoryFixture.h"
#include "NailFixture.h"
#include "ZrwFixture.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#if defined(__SANITIZE_THREAD__)
// Qt scales and fills on its own pool threads, handing the work over through locks the race checker
// cannot see; leave out the memory calls Qt itself makes. Our own accesses stay checked.
extern "C" const char* __tsan_default_options()
{
    // The sanitizer's runtime finds this function by its name, so it needs C linkage and has to
    // stay outside the anonymous namespace.
    return "ignore_noninstrumented_modules=1";
}
#endif

namespace
{

// The initializer registers the environment before main runs the tests. googletest takes ownership
// of it, so nothing here deletes it.
const auto* const g_environment =
    ::testing::AddGlobalTestEnvironment(new GuiTestEnvironment("uidraw_test"));

using Rect = XpRectTemplate<long>;

// A pixel as 0xRRGGBBAA.
using Pixel = uint32_t;

constexpr Pixel kWhite = 0xFFFFFFFF;
constexpr Pixel kRed = 0xFF0000FF;
constexpr Pixel kBlue = 0x0000FFFF;

// Each channel is widened to 32 unsigned bits before its shift, since 255 shifted by 24 would not
// fit a signed int. The colour (255, 0, 0, 255) becomes 0xFF0000FF, the same value as kRed.
Pixel PixelOf(const XpColor& c)
{
    return Pixel(c.GetIntRed()) << 24 | Pixel(c.GetIntGreen()) << 16 | Pixel(c.GetIntBlue()) << 8 |
           Pixel(c.GetIntAlpha());
}

const XpColor kRedColor(255, 0, 0, 255);
const XpColor kBlueColor(0, 0, 255, 255);

// The reference points into the pixmap, so it must not be kept past the pixmap's life or a change
// of the screen's size.
const XpBitmapImage& Image(const XpPixmapBase& pixmap)
{
    return *static_cast<const XpBitmapImage*>(pixmap.GetPrivateHandle());
}

// Reads the bytes in memory order, red first, so the result does not depend on the machine's byte
// order. The screen must have a pixmap and the point must lie inside it. Rows are found through
// m_rowBytes, which need not equal four times the width.
Pixel At(HbUIScreen& screen, long x, long y)
{
    const XpBitmapImage& image = Image(*screen.GetPixmap());
    const unsigned char* p = image.m_data + y * image.m_rowBytes + x * 4;
    return Pixel(p[0]) << 24 | Pixel(p[1]) << 16 | Pixel(p[2]) << 8 | Pixel(p[3]);
}

// The pixels of the screen that are not `background`, in rows.
std::vector<std::string> Painted(HbUIScreen& screen, Pixel background = kWhite)
{
    std::vector<std::string> rows;
    for (long y = 0; y < screen.GetPixmap()->Height(); ++y)
    {
        std::string row;
        // The background is tested first, so on a red background a red pixel reads as a dot. A
        // blended or unexpected colour becomes '?', a letter no expectation uses, and so fails the
        // comparison.
        for (long x = 0; x < screen.GetPixmap()->Width(); ++x)
            row += At(screen, x, y) == background ? '.'
                   : At(screen, x, y) == kRed     ? 'r'
                   : At(screen, x, y) == kBlue    ? 'b'
                                                  : '?';
        rows.push_back(row);
    }
    return rows;
}

// The rows of a w x h picture with the rectangles marked by their letter, later ones on top.
std::vector<std::string> Expected(long w, long h, const std::vector<std::pair<Rect, char>>& marks)
{
    // Marks are painted in order and a '.' erases, which is how a frame is written: (2, 3, 8, 7)
    // in 'r' followed by (3, 4, 7, 6) in '.' leaves an edge one pixel wide.
    std::vector<std::string> rows(static_cast<size_t>(h), std::string(static_cast<size_t>(w), '.'));
    for (const auto& [rect, letter] : marks)
    {
        // Right and bottom are exclusive, and the limits clip a mark to the picture. An empty or
        // inverted rectangle runs no iteration.
        for (long y = std::max(0L, rect.top); y < std::min(h, rect.bottom); ++y)
            for (long x = std::max(0L, rect.left); x < std::min(w, rect.right); ++x)
                rows[size_t(y)][size_t(x)] = letter;
    }
    return rows;
}

// A display pixmap of one colour.
constexpr auto Solid = hbtest::SolidPixmap;

std::unique_ptr<HbUIScreen> NewScreen(long w, long h)
{
    auto screen = std::make_unique<HbUIScreen>();
    // An ASSERT would need a function returning void, so a failed size is reported here and the
    // caller still gets the screen.
    EXPECT_EQ(0, screen->SetSize(w, h));
    return screen;
}

// An application with a text manager and no core, for the drawing that sizes text.
using TextApplication = HbTextApplication;

// ---- primitives ----------------------------------------------------------------------------------

TEST(UIDrawPrimitives, FillFrameAndRoundRectangles)
{
    struct Case
    {
        const char* name;
        std::function<void(HbUIDrawVisitor&)> draw;
        std::vector<std::pair<Rect, char>> expected;
    };
    // Expected marks build on each other from the outside in. For the framed fill of (0, 0, 5, 4),
    // the red block is laid first and the blue (1, 1, 4, 3) over it, leaving one red pixel on
    // every side. The round shapes then erase the four corner pixels.
    const std::vector<Case> cases = {
        {"a 1 x 1 frame is its one pixel",
         [](HbUIDrawVisitor& v) { v.frameRect(Rect(0, 0, 1, 1), kRedColor); },
         {{Rect(0, 0, 1, 1), 'r'}}},
        {"a frame is the four edges",
         [](HbUIDrawVisitor& v) { v.frameRect(Rect(2, 3, 8, 7), kRedColor); },
         {{Rect(2, 3, 8, 7), 'r'}, {Rect(3, 4, 7, 6), '.'}}},
        {"a framed fill of 2 x 2 is all frame",
         [](HbUIDrawVisitor& v) { v.fillRect(Rect(1, 1, 3, 3), kBlueColor, kRedColor); },
         {{Rect(1, 1, 3, 3), 'r'}}},
        {"a framed fill has its inside in the fill colour",
         [](HbUIDrawVisitor& v) { v.fillRect(Rect(0, 0, 5, 4), kBlueColor, kRedColor); },
         {{Rect(0, 0, 5, 4), 'r'}, {Rect(1, 1, 4, 3), 'b'}}},
        {"a round frame leaves its corners",
         [](HbUIDrawVisitor& v) { v.roundRect(Rect(0, 0, 10, 10), kRedColor); },
         {{Rect(0, 0, 10, 10), 'r'},
          {Rect(1, 1, 9, 9), '.'},
          {Rect(0, 0, 1, 1), '.'},
          {Rect(9, 0, 10, 1), '.'},
          {Rect(0, 9, 1, 10), '.'},
          {Rect(9, 9, 10, 10), '.'}}},
        {"a round fill: inside, then the round frame",
         [](HbUIDrawVisitor& v) { v.fillRoundRect(Rect(2, 2, 7, 6), kBlueColor, kRedColor); },
         {{Rect(2, 2, 7, 6), 'r'},
          {Rect(3, 3, 6, 5), 'b'},
          {Rect(2, 2, 3, 3), '.'},
          {Rect(6, 2, 7, 3), '.'},
          {Rect(2, 5, 3, 6), '.'},
          {Rect(6, 5, 7, 6), '.'}}},
        {"empty and inverted rectangles draw nothing",
         [](HbUIDrawVisitor& v)
         {
             // The first rectangle has no width, as left and right are both 3. The second runs
             // from 6 back to 2 and must not be normalised into a visible one.
             v.fillRect(Rect(3, 3, 3, 8), kRedColor);
             v.fillRect(Rect(6, 6, 2, 2), kRedColor);
         },
         {}},
    };
    for (const Case& c : cases)
    {
        // A fresh screen for each case keeps the paint of one out of the next.
        auto screen = NewScreen(12, 10);
        {
            // The inner scope destroys the visitor, and with it its hold on the pixmap, before the
            // pixels are read.
            HbUIDrawVisitor visitor;
            visitor.SetScreen(screen.get());
            c.draw(visitor);
        }
        EXPECT_EQ(Expected(12, 10, c.expected), Painted(*screen)) << c.name;
    }
}

// The current context tells whether a visitor holds a screen: it is set after binding, and null
// after unbinding or the visitor's end.
TEST(UIDrawPrimitives, ClearsAndReleasesTheScreen)
{
    auto screen = NewScreen(4, 3);
    screen->SetBackGroundColor(kBlueColor);
    {
        HbUIDrawVisitor visitor;
        visitor.ClearScreen(); // no screen: nothing
        visitor.SetScreen(screen.get());
        EXPECT_NE(nullptr, plat::CurrentContext());
        visitor.ClearScreen();
        EXPECT_EQ(Expected(4, 3, {{Rect(0, 0, 4, 3), 'b'}}), Painted(*screen));
        visitor.SetScreen(nullptr);
        EXPECT_EQ(nullptr, plat::CurrentContext());
        // Bound again so that the destructor, not the call above, has something to release when
        // the scope closes.
        visitor.SetScreen(screen.get());
    }
    // The visitor's end released the pixmap.
    EXPECT_EQ(nullptr, plat::CurrentContext());
    // A screen that was never sized has no pixmap. Binding and clearing it must neither fail nor
    // create one.
    HbUIScreen bare;
    HbUIDrawVisitor visitor;
    visitor.SetScreen(&bare);
    visitor.ClearScreen();
    EXPECT_EQ(nullptr, bare.GetPixmap());
}

TEST(UIDrawPrimitives, PixmapsBySourceAndFit)
{
    const XpSharedPtr<XpPixmapBase> red10 = Solid(10, 10, kRed);
    const XpSharedPtr<XpPixmapBase> wide = Solid(200, 100, kRed);
    // The visitor is expected to skip this pixmap because of its format, so it must exist for the
    // case to mean anything; hence the check that it was made.
    XpSharedPtr<XpPixmapBase> rgb(XpNewPixmap<XpPixmapRGB8>(10, 10));
    ASSERT_TRUE(rgb);
    // Three bytes a pixel make 300 bytes of black. Black is neither the background nor a lettered
    // colour, so if the pixmap were drawn after all it would show as '?'.
    std::fill_n(static_cast<unsigned char*>(rgb->m_data), 10 * 10 * 3, 0);

    struct Case
    {
        const char* name;
        std::function<void(HbUIDrawVisitor&)> draw;
        std::vector<std::pair<Rect, char>> expected;
    };
    // The long form takes the destination first, then the source. A 20 x 20 source onto 40 x 40
    // doubles the size, so the 10 x 10 that exists covers 20 x 20. A source from -5 with width 15
    // at scale 1 has five columns before the pixmap, so the picture starts at 30 + 5 = 35 and ends
    // at 45. Fitting 200 x 100 into 100 x 100 halves it to 100 x 50 and leaves (100 - 50) / 2 = 25
    // above.
    const std::vector<Case> cases = {
        {"the whole pixmap scaled",
         [&](HbUIDrawVisitor& v) { v.drawPixmap(red10, 5, 6, 20, 10, 255); },
         {{Rect(5, 6, 25, 16), 'r'}}},
        {"200 x 100 fitted into 100 x 100 lands at (0, 25) as 100 x 50",
         [&](HbUIDrawVisitor& v) { v.drawPixmap(wide, Rect(0, 0, 100, 100), 255, true); },
         {{Rect(0, 25, 100, 75), 'r'}}},
        {"unfitted fills the rectangle",
         [&](HbUIDrawVisitor& v) { v.drawPixmap(wide, Rect(10, 10, 30, 90), 255, false); },
         {{Rect(10, 10, 30, 90), 'r'}}},
        {"a zero source width draws nothing",
         [&](HbUIDrawVisitor& v) { v.drawPixmap(red10, 0, 0, 10, 10, 0, 0, 0, 10, 255); },
         {}},
        {"a zero destination height draws nothing",
         [&](HbUIDrawVisitor& v) { v.drawPixmap(red10, 0, 0, 10, 0, 0, 0, 10, 10, 255); },
         {}},
        {"a 24-bit pixmap draws nothing",
         [&](HbUIDrawVisitor& v) { v.drawPixmap(rgb, 0, 0, 10, 10, 255); },
         {}},
        {"a source past the pixmap keeps its scale: only the pixmap's share of the destination",
         [&](HbUIDrawVisitor& v) { v.drawPixmap(red10, 0, 0, 40, 40, 0, 0, 20, 20, 255); },
         {{Rect(0, 0, 20, 20), 'r'}}},
        {"a source before the pixmap's corner moves the destination",
         [&](HbUIDrawVisitor& v) { v.drawPixmap(red10, 30, 30, 15, 10, -5, 0, 15, 10, 255); },
         {{Rect(35, 30, 45, 40), 'r'}}},
        {"a source wholly outside draws nothing",
         [&](HbUIDrawVisitor& v) { v.drawPixmap(red10, 0, 0, 10, 10, 10, 0, 5, 5, 255); },
         {}},
    };
    for (const Case& c : cases)
    {
        auto screen = NewScreen(100, 100);
        {
            HbUIDrawVisitor visitor;
            visitor.SetScreen(screen.get());
            c.draw(visitor);
        }
        EXPECT_EQ(Expected(100, 100, c.expected), Painted(*screen)) << c.name;
    }
}

// ---- thumbnails ----------------------------------------------------------------------------------

XpSharedPtr<HbContents> NewItem(const char* name)
{
    // The item itself counts one version. The test of the version mark attaches a version manager
    // with three and expects the digit to come from there.
    XpSharedPtr<HbContents> item(new HbContents(XpStringT<char>(name), XpSharedPtr<HbContents>()));
    item->SetVersionCount(1);
    item->SetVersionCurrent(0);
    return item;
}

// A 100 x 100 picture in a 200 x 150 cell is limited by the height and enlarged by 1.5 to 150 x
// 150. The 50 columns left over are split into 25 on each side, so it starts at x = 10 + 25 = 35
// and keeps the cell's top at 20.
TEST(UIDrawThumbnail, FitsCentresAndShadowsThePicture)
{
    auto screen = NewScreen(260, 200);
    const XpSharedPtr<HbContents> item = NewItem("a");
    // Items hold their pictures weakly: the test keeps this one.
    const XpSharedPtr<XpPixmapBase> picture = Solid(100, 100, kRed);
    item->SetThumbnail(picture, -1);
    item->SetThumbnailState(1, -1);
    HbUIObjectContents object(item);
    object.SetCurAlpha(255);
    {
        HbUIDrawVisitor visitor;
        visitor.SetScreen(screen.get());
        visitor.drawThumbnail(&object, Rect(10, 20, 210, 170), true);
    }
    // 150 x 150 from 25 past the cell's left edge.
    const long left = 35;
    const long top = 20;
    // The picture covers offsets 0 to 149, so the probes at 149 and 150 tell its last pixel from
    // the first shadow pixel. The dark line runs at offset 150 on the right and below, the light
    // one at 151.
    EXPECT_EQ(kWhite, At(*screen, left - 1, top + 75));
    EXPECT_EQ(kRed, At(*screen, left, top));
    EXPECT_EQ(kRed, At(*screen, left + 149, top + 149));
    EXPECT_EQ(PixelOf(SHADOWCOLOR_DARK), At(*screen, left + 150, top));
    EXPECT_EQ(PixelOf(SHADOWCOLOR_DARK), At(*screen, left + 150, top + 150));
    EXPECT_EQ(PixelOf(SHADOWCOLOR_DARK), At(*screen, left, top + 150));
    EXPECT_EQ(PixelOf(SHADOWCOLOR_LIGHT), At(*screen, left + 151, top + 1));
    EXPECT_EQ(PixelOf(SHADOWCOLOR_LIGHT), At(*screen, left + 151, top + 151));
    EXPECT_EQ(PixelOf(SHADOWCOLOR_LIGHT), At(*screen, left + 1, top + 151));
    // The light line begins one pixel further along than the dark one, so its outer corners at the
    // top right and bottom left stay background, and offset 152 is past both lines.
    EXPECT_EQ(kWhite, At(*screen, left + 151, top));
    EXPECT_EQ(kWhite, At(*screen, left, top + 151));
    EXPECT_EQ(kWhite, At(*screen, left + 152, top + 100));
}

// Two cases that look alike: an object without an item draws nothing at all, while an item whose
// picture has not come yet draws an edge with an untouched inside.
TEST(UIDrawThumbnail, WithoutAPictureTheCellWaitsInItsLoadingFrame)
{
    auto screen = NewScreen(30, 30);
    const XpSharedPtr<HbContents> item = NewItem("a");
    HbUIObjectContents object(item);
    object.SetCurAlpha(255);
    HbUIObjectContents empty{XpSharedPtr<HbContents>()};
    {
        HbUIDrawVisitor visitor;
        visitor.SetScreen(screen.get());
        visitor.drawThumbnail(&empty, Rect(0, 0, 30, 30), true);
        // Read before the second draw. That draw starts at (2, 2), so it could not hide a stray
        // pixel here either.
        EXPECT_EQ(kWhite, At(*screen, 0, 0));
        visitor.drawThumbnail(&object, Rect(2, 2, 12, 12), true);
    }
    EXPECT_EQ(PixelOf(g_thumbnailLoadingEdgeColor), At(*screen, 2, 2));
    // The cell ends at 12, which is exclusive, so its last edge pixel is at 11.
    EXPECT_EQ(PixelOf(g_thumbnailLoadingEdgeColor), At(*screen, 11, 11));
    EXPECT_EQ(kWhite, At(*screen, 5, 5));
}

TEST(UIDrawThumbnail, TheVersionMarkEndsAtThePicturesRightEdge)
{
    // The visitor needs a text manager to size and draw the digit, and the test is given none to
    // pass on. The application provides it, so it has to live until the last drawing is done.
    TextApplication application;
    xptest::TempFolder folder{"uidraw"};
    rawfixture::ZrwFile desc = rawfixture::Model257Zrw(64, 48);
    rawfixture::HistoryDesc history;
    // Each version gets a screennail of its own colour, with red at 0, 40 and 80. The test needs
    // just their number.
    for (int i = 0; i < 3; ++i)
    {
        rawfixture::HistoryVersion version;
        version.tags = rawfixture::SaneVersionTags(i);
        version.screennail = rawfixture::SolidJpeg(96, 64, rawfixture::Rgb{uint8_t(40 * i), 90, 90});
        history.versions.push_back(version);
    }
    desc.history = rawfixture::MakeHistoryBlock(history);
    {
        // The stream is a temporary and closes at the end of the statement, so the file is
        // complete on disk before the version manager opens it.
        const rawfixture::Bytes bytes = rawfixture::MakeZrwFile(desc);
        std::ofstream(folder.Path("v3.ZRW"), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    const XpSharedPtr<HbContents> item = NewItem("v3");
    item->SetReadOnlyPicVersionMgr(new tavu_ostrel_utility::ReadOnlyPicVersionMgr(
        XpStringT<char>(folder.Path("v3.ZRW").c_str()), false, 0));
    // Checks the fixture first: with any other count the digit measured below would be the wrong
    // one and the pixel checks would mislead.
    ASSERT_EQ(3u, item->GetReadOnlyPicVersionMgr()->GetNumPicVersion());
    const XpSharedPtr<XpPixmapBase> picture = Solid(100, 100, kRed);
    item->SetThumbnail(picture, -1);
    item->SetThumbnailState(1, -1);
    HbUIObjectContents object(item);
    object.SetCurAlpha(255);

    // The expected size is measured with the same text manager, not written down, so the test does
    // not depend on the installed font.
    const XpSizeTemplate<long> text = application.TextManager().GetTextSize(XpStringT<char>("3"), 14);
    ASSERT_GT(text.w, 0);
    // The run without the mark shows that the corner pixel is the picture's red, so the white
    // found there in the other run can come only from the mark.
    for (const bool mark : {false, true})
    {
        auto screen = NewScreen(240, 200);
        {
            HbUIDrawVisitor visitor;
            visitor.SetScreen(screen.get());
            visitor.drawThumbnail(&object, Rect(0, 0, 200, 150), mark);
        }
        // The picture spans x 25 to 175, y 0 to 150.
        const long right = 175;
        // The mark is the digit plus 2 pixels left and right and 1 above and below. A digit of 8 x
        // 16 would give 12 x 18, covering x from 163 to 174 and ending flush with the picture at
        // 175.
        const long width = text.w + 4;
        const long height = text.h + 2;
        if (!mark)
        {
            EXPECT_EQ(kRed, At(*screen, right - 1, 0));
            continue;
        }
        // A white frame flush with the picture's top and right edges, the shadow just outside.
        EXPECT_EQ(kWhite, At(*screen, right - 1, 0));
        EXPECT_EQ(kWhite, At(*screen, right - width, 0));
        EXPECT_EQ(kWhite, At(*screen, right - 1, height - 1));
        EXPECT_EQ(kWhite, At(*screen, right - width, height - 1));
        // One pixel left of the mark and one below it the picture shows again, which pins the size
        // from both sides.
        EXPECT_EQ(kRed, At(*screen, right - width - 1, 0));
        EXPECT_EQ(kRed, At(*screen, right - 1, height));
        EXPECT_EQ(PixelOf(SHADOWCOLOR_DARK), At(*screen, right, 0));
        // Black inside, with the white digit somewhere in it.
        EXPECT_EQ(0x000000FFu, At(*screen, right - width + 1, 1));
        // Grey pixels of a smoothed digit count as well, because the shape depends on the font. It
        // is enough that something other than black lies within the frame.
        long whiteInside = 0;
        for (long y = 1; y < height - 1; ++y)
            for (long x = right - width + 1; x < right - 1; ++x)
                whiteInside += At(*screen, x, y) != 0x000000FFu;
        EXPECT_GT(whiteInside, 0);
    }
}

// An object counts as visible when its current alpha is above 0 and its rectangle shares a pixel
// with the visible one. Alpha 1 is enough, and so is a partial overlap.
TEST(UIDrawThumbnail, OnlyObjectsDrawnNowAndInSightAreVisible)
{
    HbUIDrawVisitor visitor;
    visitor.SetVisibleRect(Rect(0, 0, 100, 100));
    struct Case
    {
        Rect rect;
        long alpha;
        bool visible;
    };
    // The last two rectangles only touch the visible area: one starts at x = 100, the exclusive
    // right edge, the other ends at x = 0.
    const Case cases[] = {
        {Rect(10, 10, 20, 20), 255, true}, {Rect(10, 10, 20, 20), 0, false},
        {Rect(90, 90, 120, 120), 1, true}, {Rect(100, 0, 120, 20), 255, false},
        {Rect(-20, 0, 0, 20), 255, false},
    };
    for (const Case& c : cases)
    {
        // An object without an item will do, as the answer is expected to depend on rectangle and
        // alpha alone.
        HbUIObjectContents object{XpSharedPtr<HbContents>()};
        object.SetCurRect(c.rect);
        object.SetCurAlpha(c.alpha);
        EXPECT_EQ(c.visible, visitor.isVisibleObject(&object))
            << c.rect.left << "," << c.rect.top << " " << c.alpha;
    }
}

// ---- the screen ----------------------------------------------------------------------------------

TEST(UIScreen, ANewSizeIsClearedAndAFailedOneKeepsThePixmap)
{
    HbUIScreen screen;
    EXPECT_EQ(nullptr, screen.GetPixmap());
    // The background must be set before the size, because a new pixmap is cleared with the colour
    // in force at that moment.
    screen.SetBackGroundColor(kRedColor);
    ASSERT_EQ(0, screen.SetSize(3, 2));
    EXPECT_EQ(Expected(3, 2, {{Rect(0, 0, 3, 2), 'r'}}), Painted(screen));
    // The address is kept so that the check below can tell the same pixmap from a new one of equal
    // size.
    XpPixmapBase* const kept = screen.GetPixmap();
    // Two ways to fail: a width of zero, and 2^20 x 2^20 pixels, which at 4 bytes each would need
    // 2^42 bytes. Neither may replace or free the pixmap already there.
    EXPECT_NE(0, screen.SetSize(0, 5));
    EXPECT_EQ(xperrNoMemory, screen.SetSize(1L << 20, 1L << 20));
    EXPECT_EQ(kept, screen.GetPixmap());
    EXPECT_EQ(3, screen.GetPixmap()->Width());
    // Colours outlive the pixmap.
    screen.internalRelease();
    EXPECT_EQ(nullptr, screen.GetPixmap());
    EXPECT_EQ(PixelOf(kRedColor), PixelOf(screen.GetBackGroundColor()));
}

// ---- the partial hit test ------------------------------------------------------------------------

// The lower half of a cell, as a cell's label area.
Rect LowerHalf(hbUIArrangerType, hbUIDrawContentsMode, const Rect& rect)
{
    // A cell of (0, 20, 100, 100) is 80 high, so its part is (0, 60, 100, 100). With an odd height
    // the extra row goes to the part.
    return Rect(rect.left, rect.top + rect.Height() / 2, rect.right, rect.bottom);
}

// Lays out a header strip 20 high over three cells of 100 x 80, all within a root of 300 x 100.
// The shared pointers keep the objects alive while the tests compare raw pointers.
class PartialHitTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = XpSharedPtr<HbUIObjectComposite>(new HbUIObjectComposite);
        // The hit test is checked against destination rectangles and alphas, so these are set and
        // the current ones are left alone.
        root->SetDstRect(Rect(0, 0, 300, 100));
        root->SetDstAlpha(255);
        header = XpSharedPtr<HbUIObject>(new HbUIObjectGroup);
        header->SetDstRect(Rect(0, 0, 300, 20));
        header->SetDstAlpha(255);
        root->AddUIObject(header);
        for (long i = 0; i < 3; ++i)
        {
            cells.push_back(XpSharedPtr<HbUIObject>(new HbUIObjectContents(XpSharedPtr<HbContents>())));
            cells.back()->SetDstRect(Rect(i * 100, 20, i * 100 + 100, 100));
            // The last cell is not drawn.
            cells.back()->SetDstAlpha(i < 2 ? 255 : 0);
            root->AddUIObject(cells.back());
        }
    }
    // Walks the tree once more and returns all that the visitor has gathered, including hits from
    // earlier walks. Use a new visitor for an independent result.
    std::vector<HbUIObject*> Hits(HbUIPartialHitTestVisitor& visitor)
    {
        root->Accepct(visitor);
        std::vector<HbUIObject*> hits;
        for (long i = 0; i < visitor.GetHitObjectsCount(); ++i)
            hits.push_back(visitor.GetHitObjects(i));
        return hits;
    }

    XpSharedPtr<HbUIObjectComposite> root;
    XpSharedPtr<HbUIObject> header;
    std::vector<XpSharedPtr<HbUIObject>> cells;
};

TEST_F(PartialHitTest, PointsHitVisibleContentsInTheirPartOnly)
{
    // A visitor given neither a point nor an area finds nothing, even with its default flags.
    HbUIPartialHitTestVisitor nothing;
    EXPECT_EQ(hbUIHitDefaultFlags, nothing.GetFlgas());
    EXPECT_TRUE(Hits(nothing).empty());
    EXPECT_EQ(nullptr, nothing.GetFirstHitObject());

    struct Case
    {
        XpPointTemplate<long> point;
        long flags;
        std::vector<HbUIObject*> hits;
    };
    // The callback narrows every kind of object, not just the cells. The header's part is y 10 to
    // 20 and the root's is 50 to 100, so (50, 15) finds the header without the root, while (50,
    // 80) finds the root and then the cell. The hidden third cell is found once the flags name the
    // contents kind alone, so the default flags carry the demand for visibility.
    const std::vector<Case> cases = {
        {{50, 80}, hbUIHitDefaultFlags, {cells[0].get()}},
        {{50, 30}, hbUIHitDefaultFlags, {}},  // the upper half is not the part
        {{50, 10}, hbUIHitDefaultFlags, {}},  // a group header is no contents object
        {{250, 80}, hbUIHitDefaultFlags, {}}, // not drawn
        {{250, 80}, hbUIHitKindContents, {cells[2].get()}},
        {{100, 60}, hbUIHitDefaultFlags, {cells[1].get()}}, // left edge inside, right edge outside
        {{50, 15}, hbUIHitKindObject | hbUIHitKindComposite, {header.get()}},
        {{50, 80}, hbUIHitDefaultFlags | hbUIHitKindComposite, {root.get(), cells[0].get()}},
        {{50, 80}, hbUIHitDefaultFlags | hbUIHitSelectableOnly, {}},
        {{50, 80}, hbUIHitDefaultFlags | hbUIHitWithAction, {}},
    };
    for (const Case& c : cases)
    {
        HbUIPartialHitTestVisitor visitor(c.point, &LowerHalf);
        visitor.SetFlags(c.flags);
        EXPECT_EQ(c.hits, Hits(visitor)) << c.point.x << "," << c.point.y << " " << std::hex << c.flags;
    }

    // A second walk appends.
    HbUIPartialHitTestVisitor visitor(XpPointTemplate<long>(150, 90), &LowerHalf);
    // The result is ignored here because the hits stay in the visitor. The point (150, 90) lies in
    // the second cell's part, (100, 60, 200, 100), so that cell appears twice after the next walk.
    Hits(visitor);
    EXPECT_EQ((std::vector<HbUIObject*>{cells[1].get(), cells[1].get()}), Hits(visitor));
    EXPECT_EQ(cells[1].get(), visitor.GetFirstHitObject());
}

TEST_F(PartialHitTest, AreasMeetOrLieWithinTheParts)
{
    struct Case
    {
        Rect area;
        long flags;
        std::vector<HbUIObject*> hits;
    };
    // The first two cells have the parts (0, 60, 100, 100) and (100, 60, 200, 100). An area from x
    // 50 to 150 meets both but lies within neither, so the whole-area flag empties the result.
    // From 110 to 150 it fits in the second.
    const std::vector<Case> cases = {
        {Rect(50, 70, 150, 90), hbUIHitDefaultFlags, {cells[0].get(), cells[1].get()}},
        {Rect(50, 70, 150, 90), hbUIHitDefaultFlags | hbUIHitWholeArea, {}},
        {Rect(110, 70, 150, 90), hbUIHitDefaultFlags | hbUIHitWholeArea, {cells[1].get()}},
        // Touching the part's top edge from above: no common pixel.
        {Rect(110, 40, 150, 60), hbUIHitDefaultFlags, {}},
        {Rect(100, 60, 100, 90), hbUIHitDefaultFlags, {}}, // an empty area meets nothing
    };
    for (const Case& c : cases)
    {
        HbUIPartialHitTestVisitor visitor;
        // The setters return the visitor, which allows the chain.
        visitor.SetFlags(c.flags).SetUIArrangerType(static_cast<hbUIArrangerType>(1));
        visitor.SetArea(c.area, &LowerHalf);
        EXPECT_EQ(c.hits, Hits(visitor)) << c.area.left << "," << c.area.top << " " << std::hex << c.flags;
    }
}

TEST_F(PartialHitTest, TheCallbackSeesTheSettings)
{
    // Static, because the callback is a plain function pointer and its lambda cannot capture. They
    // start at 0, so a callback that never ran fails the checks for 3 and 2.
    static long seenType = 0;
    static long seenMode = 0;
    const auto record = [](hbUIArrangerType type, hbUIDrawContentsMode mode, const Rect& rect)
    {
        seenType = static_cast<long>(type);
        seenMode = static_cast<long>(mode);
        // Returning the whole rectangle makes the entire cell count, so (50, 50), which is above
        // the lower half used elsewhere, hits the first cell.
        return rect;
    };
    // The unary plus turns the lambda into the function pointer that the constructor takes.
    HbUIPartialHitTestVisitor visitor(XpPointTemplate<long>(50, 50), +record);
    visitor.SetUIArrangerType(static_cast<hbUIArrangerType>(3))
        .SetUIDrawContentsMode(static_cast<hbUIDrawContentsMode>(2));
    EXPECT_EQ(1u, Hits(visitor).size());
    EXPECT_EQ(3, seenType);
    EXPECT_EQ(2, seenMode);
}

// ---- a folder in the test grid ---------------------------------------------------------------------

// The screen's pixels as an image (opaque, so premultiplied or not they are the same).
QImage ImageOf(HbUIScreen& screen)
{
    // The image built on the screen's buffer does not own it. The copy does, so the result stays
    // good after the screen is resized or gone.
    const XpBitmapImage& image = Image(*screen.GetPixmap());
    return QImage(image.m_data, image.m_width, image.m_height, image.m_rowBytes, QImage::Format_RGBA8888)
        .copy();
}

TEST(UIDrawFolder, MatchesTheStoredPictureOutsideTheCaptions)
{
    xptest::TempFolder folder{"uidraw-folder"};
    folderpicture::WriteFolder(folder.Root());
    GfTextManager textManager;
    HbUIScreen screen;
    std::vector<Rect> captions;
    std::string error;
    ASSERT_TRUE(folderpicture::Draw(folder.Root(), textManager, screen, captions, error)) << error;
    // One caption is recorded for each cell drawn, so this also checks that six items were
    // visible.
    ASSERT_EQ(6u, captions.size());

    const QImage drawn = ImageOf(screen);
    // Kept beside the test for a look when it fails, or to become the stored picture.
    drawn.save(QStringLiteral("uidraw_folder.png"));
    // A file that cannot be loaded gives a null image of size 0 x 0, and the size check then stops
    // the test before any pixel is read.
    const QImage stored = QImage(QStringLiteral(XP_TEST_DATA_DIR "/uidraw_folder.png"))
                              .convertToFormat(QImage::Format_RGBA8888);
    ASSERT_EQ(drawn.size(), stored.size()) << "no stored picture at " XP_TEST_DATA_DIR "/uidraw_folder.png";

    long differing = 0;
    // Counts the pixels outside the captions, so that strips grown too large cannot make the test
    // pass by hiding everything. Of 372 x 232 = 86304 pixels, more than 64728 must be compared.
    long compared = 0;
    for (int y = 0; y < drawn.height(); ++y)
    {
        for (int x = 0; x < drawn.width(); ++x)
        {
            const XpPointTemplate<long> point(x, y);
            if (std::any_of(captions.begin(), captions.end(),
                            [&](const Rect& r) { return r.PtInRect(point); }))
                continue;
            ++compared;
            const QRgb a = drawn.pixel(x, y);
            const QRgb b = stored.pixel(x, y);
            // The largest difference of any one channel decides. Red 200 against 203 gives 3 and
            // counts as differing, while a difference of 2 in all four channels passes.
            const int delta = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                        std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
            // The count goes up only for pixels beyond the tolerance, and it goes on after the
            // fifth, so the final check sees the true total while the log stays short.
            if (delta > 2 && differing++ < 5)
                ADD_FAILURE() << "pixel " << x << "," << y << " differs by " << delta;
        }
    }
    EXPECT_EQ(0, differing);
    // The captions hide only a small share of the picture.
    EXPECT_GT(compared, drawn.width() * drawn.height() * 3 / 4);
}

} // namespace
