/*
 * Draws into a control and reads the result back from the bitmap behind its native peer, pixel by
 * pixel. Drawing takes two routes: paintNow opens a paint, runs a callback and closes it again,
 * while the tests on updates install an onPaint callback and let invalidation and the event loop
 * call it. Shape tests clear to white, draw in black and compare the whole set of black pixels, so
 * a missing pixel fails as surely as a stray one. The remaining tests watch the painter's acquire
 * count and the lost and dirty state that a paint reports.
 */
#include "GfApplication.h"
#include "GfControlTestSupport.h"
#include "GfTextManager.h"
#include "GfTestApp.h"
#include "XpDebugTestSupport.h"
#include "XpPixmap.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

using gftest::Harness;
using gftest::pixelAt;
using gftest::RecordingControl;

// Text drawn here loads fontconfig, which keeps its configuration for the life of the process.
extern "C" const char* __lsan_default_suppressions()
{
    // LeakSanitizer finds this hook by its exact C name. The entry silences leaks whose stack
    // passes through the named library and leaves other reports alone.
    return "leak:libfontconfig.so\n";
}

namespace
{

class GfPainterTest : public GfTestApp
{
};

using Pixels = std::set<std::pair<long, long>>;
using Rect = XpRectTemplate<long>;

// These four are fully opaque, so a filled pixel reads back as the exact colour whatever lay
// beneath it.
const XpColor kWhite(255, 255, 255, 255);
const XpColor kBlack(0, 0, 0, 255);
const XpColor kRed(255, 0, 0, 255);
const XpColor kBlue(0, 0, 255, 255);

// Right and bottom edges are excluded: Rect(10, 10, 13, 11) gives the three pixels 10, 11 and 12
// of row 10. Being a set, the result holds a pixel once even where rectangles overlap.
Pixels pixelsOf(std::initializer_list<Rect> rects)
{
    Pixels pixels;
    for (const Rect& r : rects)
    {
        for (long y = r.top; y < r.bottom; ++y)
        {
            for (long x = r.left; x < r.right; ++x)
            {
                pixels.insert({x, y});
            }
        }
    }
    return pixels;
}

// Paints outside a paint event, as code that draws at once does.
void paintNow(RecordingControl& control, const std::function<void(GfPainter&)>& draw)
{
    GfPaintInfo info;
    GfPainter* painter = control.beginPaint(&info);
    // With no painter this leaves the helper before endPaint, so a paint that did not begin is not
    // ended. The calling test itself goes on.
    ASSERT_NE(painter, nullptr);
    draw(*painter);
    control.endPaint();
}

Pixels blackPixels(plat::Bitmap& bitmap)
{
    Pixels pixels;
    for (long y = 0; y < bitmap.Height(); ++y)
    {
        for (long x = 0; x < bitmap.Width(); ++x)
        {
            const auto p = pixelAt(bitmap, x, y);
            // Alpha is ignored and all three colour channels must be zero, so red or blue pixels
            // do not count as black.
            if (p[0] == 0 && p[1] == 0 && p[2] == 0)
            {
                pixels.insert({x, y});
            }
        }
    }
    return pixels;
}

std::unique_ptr<XpPixmapCache> redPixmap(long width, long height)
{
    auto pixmap = std::make_unique<XpPixmapCache>();
    // Zero means success. The function returns a value, which rules out the ASSERT form here.
    EXPECT_EQ(pixmap->Create(width, height), 0);
    for (long y = 0; y < height; ++y)
    {
        for (long x = 0; x < width; ++x)
        {
            pixmap->GetPlane0()->GetLine(y)[x] = {255, 0, 0, 255};
        }
    }
    return pixmap;
}

TEST_F(GfPainterTest, ShapesPaintExactlyTheirPixels)
{
    struct Case
    {
        const char* name;
        std::function<void(GfPainter&)> draw;
        Pixels expected;
    };
    // The expected sets hold black pixels alone. A 3 by 3 frame is a ring of eight with the centre
    // 11, 11 left white, and the rounded one loses its corners and keeps four. The 4 by 4 filled
    // rectangle is red inside, so just its black border of twelve pixels appears.
    const std::vector<Case> cases = {
        {"frameRect", [](GfPainter& p) { p.frameRect(Rect(10, 10, 13, 13), kBlack); },
         pixelsOf({Rect(10, 10, 13, 11), Rect(10, 12, 13, 13), Rect(10, 11, 11, 12), Rect(12, 11, 13, 12)})},
        {"roundRect", [](GfPainter& p) { p.roundRect(Rect(10, 10, 13, 13), kBlack); },
         Pixels{{11, 10}, {11, 12}, {10, 11}, {12, 11}}},
        {"fillExcludedRect",
         [](GfPainter& p) { p.fillExcludedRect(Rect(0, 0, 10, 10), Rect(2, 2, 8, 8), kBlack); },
         pixelsOf({Rect(0, 2, 2, 8), Rect(8, 2, 10, 8), Rect(0, 0, 10, 2), Rect(0, 8, 10, 10)})},
        {"fillRect with a frame", [](GfPainter& p) { p.fillRect(Rect(0, 0, 4, 4), kRed, kBlack); },
         pixelsOf({Rect(0, 0, 4, 1), Rect(0, 3, 4, 4), Rect(0, 1, 1, 3), Rect(3, 1, 4, 3)})},
        // Pixel centres at +0.5: the aliased stroke takes the pixel at its end, not the one at its start.
        {"solid line",
         [](GfPainter& p) {
             // From 2 to 8 the stroke covers pixels 3 to 8, six in all. Any use of the second
             // colour, red, would leave a gap in the black set.
             p.line(0, {2, 5}, {8, 5}, 1, kBlack, kRed);
         },
         pixelsOf({Rect(3, 5, 9, 6)})},
        {"unsupported operations",
         [](GfPainter& p)
         {
             // Black is passed so that anything these calls did draw would show up in the set,
             // which must be empty.
             p.fillStripeRect(Rect(0, 0, 5, 5), kBlack, kBlack);
             p.fillVerticalGradation(Rect(0, 0, 5, 5), kBlack, kBlack);
         },
         Pixels{}},
    };
    Harness harness(20, 20);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        paintNow(*harness.root,
                 [&](GfPainter& p)
                 {
                     // The cases share one control, so this wipes what the previous case left
                     // behind.
                     p.fillAll(kWhite);
                     c.draw(p);
                 });
        plat::Bitmap* backing = harness.root->peer()->Backing();
        ASSERT_NE(backing, nullptr);
        EXPECT_EQ(blackPixels(*backing), c.expected);
    }
}

TEST_F(GfPainterTest, DashedLineAlternatesEveryFourPixels)
{
    Harness harness(20, 4);
    paintNow(*harness.root,
             [](GfPainter& p)
             {
                 p.fillAll(kWhite);
                 // The line starts at 0 but pixel 0 stays white, as with the solid line. The runs
                 // are 1 to 4 blue, 5 to 8 red, 9 to 12 blue and 13 to 16 red.
                 p.line(1, {0, 1}, {16, 1}, 1, kBlue, kRed);
             });
    plat::Bitmap& backing = *harness.root->peer()->Backing();
    EXPECT_EQ(pixelAt(backing, 0, 1), (std::array<int, 4>{255, 255, 255, 255}));
    for (long x = 1; x <= 16; ++x)
    {
        SCOPED_TRACE(x);
        // Counts runs from pixel 1: x = 5 gives 4 / 4 = 1, odd and so red; x = 9 gives 8 / 4 = 2,
        // even and so blue.
        const bool colourRun = ((x - 1) / 4) % 2 == 0;
        EXPECT_EQ(pixelAt(backing, x, 1),
                  (colourRun ? std::array<int, 4>{0, 0, 255, 255} : std::array<int, 4>{255, 0, 0, 255}));
        // The rows on either side stay white, which holds the line to a thickness of one pixel.
        EXPECT_EQ(pixelAt(backing, x, 0), (std::array<int, 4>{255, 255, 255, 255}));
        EXPECT_EQ(pixelAt(backing, x, 2), (std::array<int, 4>{255, 255, 255, 255}));
    }
}

TEST_F(GfPainterTest, TextAtAPointInksOnlyItsNaturalBox)
{
    GfTextManager* manager = GfApplication::GetInstance()->GetTextManager();
    ASSERT_NE(manager, nullptr);
    // Measured with the same text and size as the drawing below, so this is the box the ink has to
    // stay in.
    const XpSizeTemplate<long> natural = manager->GetTextSize("Hello", 14);
    ASSERT_GT(natural.w, 0);
    Harness harness(100, 30);
    paintNow(*harness.root,
             [](GfPainter& p)
             {
                 p.fillAll(kWhite);
                 p.drawSimpleText("Hello", 4, 3, 14, 0, kBlack);
             });
    plat::Bitmap& backing = *harness.root->peer()->Backing();
    long inked = 0;
    for (long y = 0; y < backing.Height(); ++y)
    {
        for (long x = 0; x < backing.Width(); ++x)
        {
            // Any shade other than pure white counts as ink, including the soft edges of smoothed
            // glyphs.
            if (pixelAt(backing, x, y) == std::array<int, 4>{255, 255, 255, 255})
                continue;
            ++inked;
            EXPECT_TRUE(x >= 4 && x < 4 + natural.w && y >= 3 && y < 3 + natural.h) << x << ", " << y;
        }
    }
    // Without this the test would pass when no text was drawn at all.
    EXPECT_GT(inked, 0);
}

TEST_F(GfPainterTest, PixmapsFitBlendAndSkipEmptyTargets)
{
    Harness harness(100, 100);
    plat::NativeView& peer = *harness.root->peer();
    const auto wide = redPixmap(400, 200);

    paintNow(*harness.root,
             [&](GfPainter& p)
             {
                 p.fillAll(kWhite);
                 // The source is twice as wide as high, so in a 100 by 100 target it becomes 100
                 // by 50 and is centred: rows 25 to 74 are red, with 25 white rows above and
                 // below.
                 p.drawPixmap(*wide, Rect(0, 0, 100, 100), true);
             });
    const std::array<int, 4> red{255, 0, 0, 255};
    const std::array<int, 4> white{255, 255, 255, 255};
    EXPECT_EQ(pixelAt(*peer.Backing(), 50, 24), white);
    EXPECT_EQ(pixelAt(*peer.Backing(), 50, 25), red);
    EXPECT_EQ(pixelAt(*peer.Backing(), 0, 74), red);
    EXPECT_EQ(pixelAt(*peer.Backing(), 99, 74), red);
    EXPECT_EQ(pixelAt(*peer.Backing(), 50, 75), white);

    const auto small = redPixmap(10, 10);
    paintNow(*harness.root,
             [&](GfPainter& p)
             {
                 p.fillAll(kBlack);
                 // Alpha 128 of 255 over black leaves red at about 128; the check allows 1 for
                 // rounding.
                 p.drawPixmapAlpha(*small, 0, 0, 10, 10, 0, 0, 10, 10, 128);
                 // Empty targets and sources draw nothing.
                 p.drawPixmap(*small, 20, 0, 0, 10);
                 p.drawPixmap(*small, 20, 0, 10, 10, 0, 0, 10, 0);
                 p.drawPixmapAlpha(*small, 20, 0, 10, 0, 0, 0, 10, 10, 255);
             });
    const std::array<int, 4> blended = pixelAt(*peer.Backing(), 5, 5);
    EXPECT_NEAR(blended[0], 128, 1);
    EXPECT_EQ(blended[2], 0);
    // Lies inside the 10 by 10 area at 20, 0 that the empty calls aim at, and must still be the
    // black of the background.
    EXPECT_EQ(pixelAt(*peer.Backing(), 25, 5), (std::array<int, 4>{0, 0, 0, 255}));

    // A copy replaces what was there.
    paintNow(*harness.root, [&](GfPainter& p) { p.drawPixmap(*small, 0, 0, 10, 10); });
    EXPECT_EQ(pixelAt(*peer.Backing(), 5, 5), red);
}

TEST_F(GfPainterTest, NestedAcquireOpensOneContextAndAnUnmatchedReleaseChangesNothing)
{
    Harness harness(20, 20);
    GfPainter* painter = harness.root->getPainter();
    ASSERT_NE(painter, nullptr);
    GfPaintSurface* surface = painter->getCurrentSurface();

    // The first acquire opens the drawing context and the nested one just raises the count. The
    // context closes when the matching last release brings the count back to zero.
    painter->acquire();
    plat::DrawingContext* context = surface->getContext();
    ASSERT_NE(context, nullptr);
    painter->acquire();
    EXPECT_EQ(surface->getContext(), context);
    painter->release();
    EXPECT_EQ(surface->getContext(), context);
    painter->release();
    EXPECT_EQ(surface->getContext(), nullptr);

    xptest::RecordingDebugSink sink;
    // The count must stay at 0 after the assertion. Had it dropped to -1, the next acquire would
    // bring it to 0 instead of 1 and the pairing would be off by one.
    painter->release();
    EXPECT_EQ(sink.Assertions(), std::vector<std::string>{"m_refCount > 0"});
    EXPECT_EQ(painter->getRefCount(), 0);
    painter->acquire();
    EXPECT_NE(surface->getContext(), nullptr);
    painter->release();
}

TEST_F(GfPainterTest, ViewWiderThanItsFrameIsLostAndRepaintedWhole)
{
    Harness harness(100, 50);
    RecordingControl& root = *harness.root;
    GfPaintInfo info;
    ASSERT_NE(root.beginPaint(&info), nullptr);
    EXPECT_FALSE(info.m_lost);
    root.endPaint();

    // Resizes the widget behind the control's back: the frame stays 100 wide while the view is
    // 101. The next paint must report itself as lost, with the whole frame as its dirty area.
    root.widget()->resize(101, 50);
    ASSERT_NE(root.beginPaint(&info), nullptr);
    EXPECT_TRUE(info.m_lost);
    EXPECT_EQ(info.m_dirty, Rect(0, 0, 100, 50));
    root.endPaint();

    root.received.clear();
    // A validation meets the same mismatch and has to send the paint-lost message exactly once.
    root.validateImmediately();
    EXPECT_EQ(root.count(GfBaseMessageID_PaintLost), 1);
}

TEST_F(GfPainterTest, PartialInvalidationRepaintsItsBandNotTheMirror)
{
    Harness harness(50, 50);
    RecordingControl& root = *harness.root;
    root.onPaint = [](GfPainter* p) { p->fillAll(kWhite); };
    root.validateImmediately();
    // Lets any updates still waiting run out, so that the band is the one thing left to paint
    // afterwards.
    plat::Application::ProcessEvents();

    root.paintedDirty.clear();
    root.onPaint = [](GfPainter* p) { p->fillRect(p->getDirtyRect(), kBlack); };
    // Rows 10 to 19 of 50, off centre on purpose: measured from the bottom edge the same band
    // would be rows 30 to 39, so a flipped vertical axis cannot pass.
    const Rect band(0, 10, 50, 20);
    root.invalidate(&band);
    plat::Application::ProcessEvents();
    ASSERT_EQ(root.paintedDirty, std::vector<Rect>{band});
    const Pixels black = blackPixels(*root.peer()->Backing());
    EXPECT_EQ(black, pixelsOf({band}));
}

TEST_F(GfPainterTest, OneUpdateDoesNotRepaintForever)
{
    Harness harness(60, 60);
    XpSharedPtr<RecordingControl> child = GfNew<RecordingControl>();
    child->setParent(harness.root.get());
    // Set before validation. A transparent child shows its parent beneath, so painting one
    // involves the other and could start a round of updates that never ends.
    child->setInitTransparent(true);
    child->setFullRect(Rect(10, 10, 40, 40));
    child->validateLayout();
    child->onPaint = [](GfPainter* p) { p->fillRect(Rect(0, 0, 5, 5), kRed); };
    plat::Application::ProcessEvents();

    child->paints = 0;
    harness.root->invalidate(nullptr);
    // If each paint of the child asked for another, the count would keep rising over these turns.
    // One or two paints are accepted, and a further turn must add none.
    for (int turn = 0; turn < 5; ++turn)
    {
        plat::Application::ProcessEvents();
    }
    EXPECT_GE(child->paints, 1);
    EXPECT_LE(child->paints, 2);
    const int settled = child->paints;
    plat::Application::ProcessEvents();
    EXPECT_EQ(child->paints, settled);
    child->destroy();
}

} // namespace
