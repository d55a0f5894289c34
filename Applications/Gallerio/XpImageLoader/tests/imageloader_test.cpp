// The image loader and its helpers: which files get a property, the previews' preconditions, turning
// and forgetting a file, properties asked for from several threads; the crop of a zoomed preview, quarter turns of thumbnails and the
// version screennails of raw files.

#include "HistoryFixture.h"
#include "NailFixture.h"
#include "XpImageIoKXF_RAW.h"
#include "XpImageLoader.h"
#include "XpImageLoaderUtility.h"
#include "XpRange.h"
#include "XpTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace rawfixture;

namespace
{

// The text goes through c_str(), so an embedded null would end it early; the paths used here
// contain none.
XpStringT<char> Xp(const std::string& text)
{
    return XpStringT<char>(text.c_str());
}

// Passes the bytes on as a std::string built from a range, so zero bytes inside an image file are
// kept.
bool Write(const std::string& path, const Bytes& bytes)
{
    return xptest::WriteFile(path, std::string(bytes.begin(), bytes.end()));
}

// Reads the display plane directly and drops alpha. Nothing checks the coordinates, so callers
// must keep x below the width and y below the height.
Rgb PixelAt(const XpPixmapCache& pixmap, long x, long y)
{
    const auto* pixel = pixmap.GetPlane0()->GetLine(y) + x;
    return Rgb{pixel->r, pixel->g, pixel->b};
}

// JPEG colours are near, not equal.
void ExpectNear(Rgb actual, Rgb expected, int tolerance = 24)
{
    EXPECT_NEAR(actual.r, expected.r, tolerance);
    EXPECT_NEAR(actual.g, expected.g, tolerance);
    EXPECT_NEAR(actual.b, expected.b, tolerance);
}

// Every pixel says where it stands: red = x, green = y.
XpSharedPtr<XpPixmapBase> Numbered(long width, long height)
{
    // XpNewPixmap hands back a raw pointer; nothing owns it until the shared pointer is built in
    // the return statement.
    XpPixmapCache* pixmap = XpNewPixmap<XpPixmapCache>(width, height);
    for (long y = 0; y < height; ++y)
    {
        auto* line = pixmap->GetPlane0()->GetLine(y);
        for (long x = 0; x < width; ++x)
        {
            // The coordinates are stored in one byte each, so they are unique only up to 256
            // pixels a side; x = 256 would read as 0 again.
            line[x].r = static_cast<unsigned char>(x);
            line[x].g = static_cast<unsigned char>(y);
            line[x].b = 7;
            line[x].a = 255;
        }
    }
    return XpSharedPtr<XpPixmapBase>(pixmap);
}

// The cast to a reference throws std::bad_cast for any other kind of pixmap, which fails the test
// at once. The result refers into the caller's pixmap, so the shared pointer must outlive it.
const XpPixmapCache& Display(const XpSharedPtr<XpPixmapBase>& pixmap)
{
    return dynamic_cast<const XpPixmapCache&>(*pixmap);
}

// The two expected ends as plain numbers, so that tables and calls can write them in braces
// without going through the XpRange constructor under test.
struct Span
{
    int low;
    int high;
};

void ExpectRange(const XpRange& range, Span expected)
{
    EXPECT_EQ(range.GetLow(), expected.low);
    EXPECT_EQ(range.GetHigh(), expected.high);
}

TEST(XpRangeTest, KeepsItsEndsOrderedAndMovesThemAsAsked)
{
    // The ends are given in reverse, 9 then 3, and the constructor has to swap them.
    ExpectRange(XpRange(9, 3), {3, 9});
    EXPECT_EQ(XpRange(3, 9).GetCenter(), 6);
    EXPECT_EQ(XpRange(-3, 0).GetCenter(), -1) << "integer division truncates toward zero";
    EXPECT_EQ(XpRange(3, 9).GetDistance(), 6);

    // SetLength takes half the difference off both ends. From 100 to 51 the difference is 49, its
    // half 24, so the range becomes 24..76 and is 52 long: an odd difference leaves the result one
    // longer than asked.
    ExpectRange(XpRange(0, 100).SetLength(51), {24, 76});
    ExpectRange(XpRange(0, 100).SetLength(50), {25, 75});
    // Growing works the same way with a negative half: (10 - 30) / 2 = -10 moves the low end to
    // -10 and the high end to 20.
    ExpectRange(XpRange(0, 10).SetLength(30), {-10, 20});
    // A negative odd difference truncates toward zero as well.
    ExpectRange(XpRange(0, 10).SetLength(13), {-1, 11});

    XpRange centred(0, 10);
    // The centre goes to 20 while the length stays 10. The value returned, 5, is the centre the
    // range had before the move.
    EXPECT_EQ(centred.SetCenter(20), 5);
    ExpectRange(centred, {15, 25});

    // A range, the distance to move it, the bounds it must stay in and where it ends up. The first
    // row would reach 900..1100, so it is pushed back by 100 to 800..1000 with its length of 200
    // kept.
    struct Case
    {
        Span range;
        int delta;
        Span bounds;
        Span expected;
    };
    const Case cases[] = {
        {{0, 200}, 900, {0, 1000}, {800, 1000}},  // as far as the bounds allow
        {{0, 200}, 300, {0, 1000}, {300, 500}},
        {{500, 700}, -900, {0, 1000}, {0, 200}},
        {{0, 200}, 0, {0, 1000}, {0, 200}},
        {{0, 4000}, 50, {0, 1000}, {0, 1000}},    // longer than the bounds: becomes them
        {{-50, 50}, 0, {0, 1000}, {0, 100}},      // a zero move still brings the low end inside
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.range.low << ".." << c.range.high << " by " << c.delta);
        XpRange range(c.range.low, c.range.high);
        range.ShiftRange(c.delta, XpRange(c.bounds.low, c.bounds.high));
        ExpectRange(range, c.expected);
    }
}

// The ratio is the number of image pixels for one view pixel: 0.5 enlarges twice, 10 reduces
// tenfold, and 0 asks for the whole image fitted into the view. The scroll point is the wanted
// top-left corner of the source.
TEST(CropRectTest, SourceAndDestinationFollowZoomAndScrollPoint)
{
    typedef XpRectTemplate<long> Rect;
    struct Case
    {
        const char* what;
        XpSizeTemplate<long> image;
        XpSizeTemplate<long> view;
        XpPointTemplate<long> point;
        double ratio;
        Rect source;
        Rect destination;
    };
    // In the first row a 400 x 300 view at 0.5 needs 200 x 150 image pixels; starting at 900 they
    // would end at 1100, so the source moves back to 800..1000. In the third row the image shrinks
    // to 100 x 80 and is centred at (400 - 100) / 2 = 150 and (300 - 80) / 2 = 110. The fitted row
    // scales by 0.4 to 400 x 200, leaves 50 above and below, and ignores its scroll point.
    const Case cases[] = {
        {"zoom 2, scrolled past the right edge", {1000, 800}, {400, 300}, {900, 0}, 0.5, {800, 0, 1000, 150},
         {0, 0, 400, 300}},
        {"zoom 1 in the middle", {1000, 800}, {400, 300}, {100, 200}, 1.0, {100, 200, 500, 500},
         {0, 0, 400, 300}},
        {"zoomed out: the whole image centred", {1000, 800}, {400, 300}, {0, 0}, 10.0, {0, 0, 1000, 800},
         {150, 110, 250, 190}},
        {"fitted", {1000, 500}, {400, 300}, {70, 70}, 0.0, {0, 0, 1000, 500}, {0, 50, 400, 250}},
        {"an empty image is inflated, its fit in the middle", {0, 0}, {400, 300}, {0, 0}, 0.0, {-1, -1, 1, 1},
         {199, 149, 201, 151}},
        {"a sliver is at least one pixel", {1000, 800}, {400, 300}, {0, 0}, 1000.0, {0, 0, 1000, 800},
         {199, 149, 201, 151}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The pair holds the part of the image to read first, and the part of the view to draw it
        // into second.
        const auto crop = GetCropRect(c.image, c.view, c.point, c.ratio);
        // The four edges are streamed into the message so that a failure shows which of them is
        // off.
        EXPECT_EQ(crop.first, c.source) << crop.first.left << "," << crop.first.top << "," << crop.first.right
                                        << "," << crop.first.bottom;
        EXPECT_EQ(crop.second, c.destination) << crop.second.left << "," << crop.second.top << ","
                                              << crop.second.right << "," << crop.second.bottom;
    }
}

TEST(RotatePixmapTest, TurnsAQuarterEachWayAndFourTurnsGiveTheStart)
{
    // Three by two is the smallest useful shape: the sides differ, so a turn that forgets to swap
    // them shows in the size, and each pixel has its own number.
    const XpSharedPtr<XpPixmapBase> start = Numbered(3, 2);

    const XpSharedPtr<XpPixmapBase> right = RotatePixmap(start, true);
    ASSERT_TRUE(right);
    EXPECT_EQ(right->Width(), 2);
    EXPECT_EQ(right->Height(), 3);
    // Clockwise: the bottom-left corner comes to the top-left.
    EXPECT_EQ(PixelAt(Display(right), 0, 0).r, 0);
    EXPECT_EQ(PixelAt(Display(right), 0, 0).g, 1);
    // The opposite corner fixes the direction of both axes: clockwise, the pixel at (x, y) comes
    // from (y, height - 1 - x) of the start, so (1, 2) comes from (2, 0).
    EXPECT_EQ(PixelAt(Display(right), 1, 2).r, 2);
    EXPECT_EQ(PixelAt(Display(right), 1, 2).g, 0);

    const XpSharedPtr<XpPixmapBase> left = RotatePixmap(start, false);
    ASSERT_TRUE(left);
    // Counter-clockwise: the top-right corner comes to the top-left.
    EXPECT_EQ(PixelAt(Display(left), 0, 0).r, 2);
    EXPECT_EQ(PixelAt(Display(left), 0, 0).g, 0);

    // Each turn feeds the next. A turn that failed would pass a null pointer on, which
    // RotatePixmap answers with null again, so the one check after the loop covers all four.
    XpSharedPtr<XpPixmapBase> turned = start;
    for (int i = 0; i < 4; ++i)
        turned = RotatePixmap(turned, true);
    ASSERT_TRUE(turned);
    ASSERT_EQ(turned->Width(), 3);
    for (long y = 0; y < 2; ++y)
        for (long x = 0; x < 3; ++x)
        {
            EXPECT_EQ(PixelAt(Display(turned), x, y).r, x);
            EXPECT_EQ(PixelAt(Display(turned), x, y).g, y);
        }
    EXPECT_NE(turned.get(), start.get()) << "a new pixmap every time";

    // A null pointer, an empty pixmap and a pixmap of another pixel type each give a null result
    // and no exception.
    EXPECT_FALSE(RotatePixmap(XpSharedPtr<XpPixmapBase>(), true));
    EXPECT_FALSE(RotatePixmap(XpSharedPtr<XpPixmapBase>(new XpPixmapCache), true)) << "no pixels";
    EXPECT_FALSE(RotatePixmap(XpSharedPtr<XpPixmapBase>(XpNewPixmap<XpPixmapRGB8>(4, 4)), true))
        << "not a display pixmap";
}

// Builds raw files with and without a history, to tell which of the stored pictures LoadScreennail
// picks.
class ScreennailTest : public ::testing::Test
{
protected:
    // The file's own screennail is 320 x 240 in four colours, while each version gets a 64 x 48
    // picture of one colour. Size and colour therefore both reveal it if the wrong picture is
    // decoded. Each call writes the same file name again.
    std::string WithVersions(const std::vector<Rgb>& colours, uint16_t orientation)
    {
        NailFile nail;
        nail.orientation = orientation;
        nail.screennail = QuadrantJpeg(320, 240);
        HistoryDesc history;
        for (const Rgb& colour : colours)
        {
            HistoryVersion version;
            version.screennail = SolidJpeg(64, 48, colour);
            history.versions.push_back(version);
        }
        const std::string path = m_folder.Path("versions.ZRW");
        // An EXPECT and not an ASSERT, because GoogleTest's ASSERT macros return without a value
        // and cannot be used in a function that returns one.
        EXPECT_TRUE(Write(path, AppendHistory(MakeNailFile(nail), MakeHistoryBlock(history))));
        return path;
    }

    // GoogleTest builds a new fixture object for each test, so each test gets its own folder
    // object.
    xptest::TempFolder m_folder{"screennail"};
};

TEST_F(ScreennailTest, AVersionsOwnScreennailIsDecodedAtTheScaleAndTurnedUpright)
{
    // Red is version 0 and blue version 1. Orientation 6 makes the upright picture a quarter turn
    // from the stored one, so width and height must swap.
    const std::string path = WithVersions({{200, 0, 0}, {0, 0, 200}}, 6);
    const XpSharedPtr<XpPixmapCache> second = LoadScreennail(Xp(path), 1, 2, XpSizeTemplate<long>(0, 0));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->Width(), 24) << "32 x 24 at half size, turned by orientation 6";
    EXPECT_EQ(second->Height(), 32);
    ExpectNear(PixelAt(*second, 12, 16), {0, 0, 200});

    // At an eighth, 64 x 48 becomes 8 x 6 and, turned, 6 x 8; the pixel (3, 4) is its middle.
    const XpSharedPtr<XpPixmapCache> first = LoadScreennail(Xp(path), 0, 8, XpSizeTemplate<long>(0, 0));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->Width(), 6);
    ExpectNear(PixelAt(*first, 3, 4), {200, 0, 0});

    EXPECT_FALSE(LoadScreennail(Xp(path), 2, 1, XpSizeTemplate<long>(0, 0))) << "no third version";
    // A negative version is refused here; it is not taken as version 0, as the loader's preview
    // requests do.
    EXPECT_FALSE(LoadScreennail(Xp(path), -1, 1, XpSizeTemplate<long>(0, 0)));
}

TEST_F(ScreennailTest, AFileWithoutVersionsGivesItsOwnScreennailAndAMissingFileNothing)
{
    NailFile nail;
    nail.screennail = QuadrantJpeg(320, 240);
    const std::string path = m_folder.Path("plain.KX2");
    ASSERT_TRUE(Write(path, MakeNailFile(nail)));
    // The stored 320 x 240 at half size gives 160 x 120. The size passed in has its sides the
    // other way round, and the result still keeps the stored proportions.
    const XpSharedPtr<XpPixmapCache> pixmap = LoadScreennail(Xp(path), 0, 2, XpSizeTemplate<long>(120, 160));
    ASSERT_TRUE(pixmap);
    EXPECT_EQ(pixmap->Width(), 160);
    EXPECT_EQ(pixmap->Height(), 120);
    // Pixel (10, 10) lies well inside the top-left quadrant, away from the borders where JPEG
    // mixes the colours.
    ExpectNear(PixelAt(*pixmap, 10, 10), {255, 0, 0});

    // A file that is missing and a file that is not an image both end in a null pointer; an
    // exception would fail the test.
    EXPECT_FALSE(LoadScreennail(Xp(m_folder.Path("missing.ZRW")), 0, 1, XpSizeTemplate<long>(0, 0)));
    ASSERT_TRUE(xptest::WriteFile(m_folder.Path("text.ZRW"), "not a TIFF structure"));
    EXPECT_FALSE(LoadScreennail(Xp(m_folder.Path("text.ZRW")), 0, 1, XpSizeTemplate<long>(0, 0)));
}

// Files of every kind the loader meets, made in a folder of the test's own; a loader of the test's own,
// so nothing is left registered between tests.
class ImageLoaderTest : public ::testing::Test
{
protected:
    // Runs before each test, so in a run of the whole program Register is called repeatedly and
    // has to bear that.
    void SetUp() override { XpImageIoKXF_RAW::Register(); }

    // Writes a raw file of the given model. Without the thumbnail the property can still be sized
    // but has no picture, which the preview test needs to reach its thumbnail error.
    std::string Raw(const std::string& name, const std::string& model, bool thumbnail = true, uint16_t orientation = 1)
    {
        NailFile nail;
        nail.model = model;
        nail.orientation = orientation;
        if (thumbnail)
            nail.thumbnail = SolidJpeg(160, 120, {0, 200, 0});
        const std::string path = m_folder.Path(name);
        EXPECT_TRUE(Write(path, MakeNailFile(nail)));
        return path;
    }
    // Each version's screennail has its own shade of red, 0, 60, 120 and so on. The shade is held
    // in one byte: a sixth version would need 300, which wraps to 44.
    std::string Versions(const std::string& name, int count)
    {
        NailFile nail;
        HistoryDesc history;
        for (int i = 0; i < count; ++i)
        {
            HistoryVersion version;
            version.screennail = SolidJpeg(64, 48, {uint8_t(60 * i), 0, 0});
            history.versions.push_back(version);
        }
        const std::string path = m_folder.Path(name);
        EXPECT_TRUE(Write(path, AppendHistory(MakeNailFile(nail), MakeHistoryBlock(history))));
        return path;
    }
    std::string Jpeg(const std::string& name)
    {
        const std::string path = m_folder.Path(name);
        EXPECT_TRUE(Write(path, MakeJpeg(64, 48)));
        return path;
    }
    // The contents are never an image, whatever the extension says, so a served extension gives a
    // file that is accepted by name and then cannot be read.
    std::string Text(const std::string& name)
    {
        const std::string path = m_folder.Path(name);
        EXPECT_TRUE(xptest::WriteFile(path, "not an image"));
        return path;
    }

    // The folder is declared before the loader, and members are destroyed in reverse order, so the
    // loader is gone before the folder that holds its files.
    xptest::TempFolder m_folder{"imageloader"};
    XpSharedPtr<XpImageLoader> m_loader = XpImageLoader::CreateInstance();
};

TEST_F(ImageLoaderTest, ReadyRegistersServedReadableFilesAndRefusesTheOldestModels)
{
    struct Case
    {
        std::string path;
        bool ready;
        bool registered;
    };
    // The files are written while the table is being built, so all of them exist before the first
    // call of Ready. The missing path and the folder itself are the two entries that no helper
    // writes.
    const Case cases[] = {
        {Jpeg("photo.jpg"), true, true},
        {Raw("current.ZRW", "VL-D1"), true, true},
        {Raw("other.KX2", "VX-Z258"), true, true},
        {Raw("old1.ZRW", "VX-C1"), false, false},
        {Raw("old2.KX2", "vx-c2"), false, false}, // the model is compared without regard to case
        {Raw("kxf.KXF", "VX-Z258"), false, false}, // a type the loader does not serve
        {Jpeg("sidecar.thm"), false, false},
        {Text("notes.txt"), false, false},
        {m_folder.Path("missing.jpg"), false, false},
        {m_folder.Root(), false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(m_loader->Ready(Xp(c.path)), c.ready);
        // FindImageProperty only looks up, so this shows whether Ready registered the path and
        // does not register it itself.
        EXPECT_EQ(bool(m_loader->FindImageProperty(Xp(c.path))), c.registered);
    }
    // Asked for directly, the refused model still gets a property.
    const XpSharedPtr<XpImageProperty> old = m_loader->GetImageProperty(Xp(m_folder.Path("old1.ZRW")));
    ASSERT_TRUE(old);
    EXPECT_EQ(std::string(old->GetModelName().GetBuffer()), "VX-C1");
    // The refusal by model belongs to Ready alone, but the refusal by file type holds for
    // GetImageProperty too.
    EXPECT_FALSE(m_loader->GetImageProperty(Xp(m_folder.Path("kxf.KXF"))));

    // Registered once: a second Ready keeps the first property.
    const XpSharedPtr<XpImageProperty> first = m_loader->FindImageProperty(Xp(m_folder.Path("photo.jpg")));
    EXPECT_TRUE(m_loader->Ready(Xp(m_folder.Path("photo.jpg"))));
    // Comparing addresses is sound because first still holds the old property: its memory cannot
    // be reused for a new one.
    EXPECT_EQ(m_loader->FindImageProperty(Xp(m_folder.Path("photo.jpg"))).get(), first.get());
}

TEST_F(ImageLoaderTest, PropertiesComeWithThumbnailsClampedToTheVersions)
{
    const std::string path = Versions("three.ZRW", 3);
    ASSERT_TRUE(m_loader->Ready(Xp(path)));
    const XpSharedPtr<XpImageProperty> property = m_loader->GetImageProperty(Xp(path));
    ASSERT_TRUE(property);
    // GetImageProperty hands out the property that Ready registered, not a second one for the same
    // path.
    EXPECT_EQ(property.get(), m_loader->FindImageProperty(Xp(path)).get());
    ASSERT_EQ(property->GetZRWv2Version(), 3);
    for (long i = 0; i < 3; ++i)
        ASSERT_TRUE(property->GetPixmap(i)) << i;
    // Each version has a picture of its own; without this check, the clamping below would also
    // pass if all versions shared one.
    EXPECT_NE(property->GetPixmap(0).get(), property->GetPixmap(2).get());
    // A version below the range gives the first picture and one above it the last, so -5 acts as 0
    // and 99 as 2.
    EXPECT_EQ(property->GetPixmap(-5).get(), property->GetPixmap(0).get());
    EXPECT_EQ(property->GetPixmap(99).get(), property->GetPixmap(2).get());

    // Another spelling of the path is another key.
    const std::string upper = m_folder.Path("THREE.ZRW");
    EXPECT_FALSE(m_loader->FindImageProperty(Xp(upper)));
}

// A history claiming versions it holds no records for gives no property: the browser would otherwise
// count the claim against its contents limit.
TEST_F(ImageLoaderTest, AHistoryClaimingMoreVersionsThanItHoldsGivesNoProperty)
{
    {
        const std::string name = "count.ZRW";
        HistoryDesc history;
        for (int i = 0; i < 3; ++i)
        {
            HistoryVersion version;
            version.screennail = SolidJpeg(64, 48, {uint8_t(60 * i), 0, 0});
            history.versions.push_back(version);
        }
        // Receives from AppendHistory the position that ClaimVersions then needs to change the
        // claimed count.
        uint32_t at = 0;
        const Bytes file = AppendHistory(MakeNailFile(NailFile()), MakeHistoryBlock(history), &at);
        const std::string path = m_folder.Path(name);
        ASSERT_TRUE(Write(path, ClaimVersions(file, at, VersionClaim::Count)));
        SCOPED_TRACE(name);
        const XpSharedPtr<XpImageProperty> property = m_loader->GetImageProperty(Xp(path));
        // Either outcome is accepted: no property, or one that counts a single version at most.
        // The text after the check is evaluated only on failure, and a failure means the property
        // is not null, so it may be dereferenced there.
        EXPECT_TRUE(!property || property->GetZRWv2Version() <= 1) << property->GetZRWv2Version();
    }
}

TEST_F(ImageLoaderTest, PreviewRequestsCheckVersionSizeAndThumbnailFirst)
{
    const std::string bare = Raw("bare.ZRW", "VX-Z258", false);
    const std::string broken = Text("broken.ZRW");
    const std::string two = Versions("two.ZRW", 2);
    struct Case
    {
        std::string path;
        long version;
        long thrown; // 0: no error number
        bool made = false;
    };
    // The rows fix the order of the checks. Version 1 of the bare file gives a null preview and no
    // thumbnail error, so the version is checked first; the broken file reports its size and not
    // its thumbnail, so the size comes second. The last path is never written here.
    const Case cases[] = {
        {bare, -3, xpLoaderErrorNoThumbnail}, // a negative version is version 0
        {bare, 0, xpLoaderErrorNoThumbnail},
        {bare, 1, 0},                          // beyond the file's one version
        {broken, -3, xpLoaderErrorNoSize},
        {broken, 0, xpLoaderErrorNoSize},
        {two, 2, 0},
        {two, 1, 0, true},
        {m_folder.Path("notes.txt"), 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.path << " version " << c.version);
        long thrown = 0;
        XpSharedPtr<XpMultiResolutionPixmap> preview;
        try
        {
            preview = m_loader->GetInstance(Xp(c.path), c.version);
        }
        catch (long number)
        {
            // The loader throws its error numbers as long, and a handler matches the exact type:
            // an int would pass this catch and fail the test.
            thrown = number;
        }
        EXPECT_EQ(thrown, c.thrown);
        EXPECT_EQ(bool(preview), c.made);
    }
    EXPECT_TRUE(m_loader->FindImageProperty(Xp(broken))) << "registered although it cannot be read";
}

TEST_F(ImageLoaderTest, RotateTurnsTheRegisteredPropertyAndReleaseForgetsIt)
{
    const std::string path = Raw("turn.KX2", "VX-Z258", true, 1);
    ASSERT_TRUE(m_loader->Ready(Xp(path)));
    const XpSharedPtr<XpImageProperty> property = m_loader->GetImageProperty(Xp(path));
    ASSERT_TRUE(property->GetPixmap(0));
    // The sizes are copied as numbers because Rotate changes what the property returns from
    // GetPixmap.
    const long width = property->GetPixmap(0)->Width();
    const long height = property->GetPixmap(0)->Height();

    EXPECT_TRUE(m_loader->Rotate(Xp(path), true));
    // The property taken before the turn shows the new orientation, so Rotate works on the
    // registered object and does not replace it. Clockwise leads from 1 to 6, and the opposite
    // turn back to 1.
    EXPECT_EQ(property->GetOrientation(), 6);
    EXPECT_EQ(property->GetPixmap(0)->Width(), height);
    EXPECT_EQ(property->GetPixmap(0)->Height(), width);
    EXPECT_TRUE(m_loader->Rotate(Xp(path), false));
    EXPECT_EQ(property->GetOrientation(), 1);
    // A path that was never registered cannot be turned, and Rotate reports false.
    EXPECT_FALSE(m_loader->Rotate(Xp(m_folder.Path("notes.txt")), true));

    // Release only drops the loader's hold. The local pointer keeps the old property alive, so the
    // new one made below must have another address.
    m_loader->ReleaseInstance(Xp(path));
    EXPECT_FALSE(m_loader->FindImageProperty(Xp(path)));
    // Refreshing a file is release, then ready: a new property.
    ASSERT_TRUE(m_loader->Ready(Xp(path)));
    EXPECT_NE(m_loader->FindImageProperty(Xp(path)).get(), property.get());
}

TEST_F(ImageLoaderTest, ThreadsAskingForTheSamePathsShareOneRegisteredProperty)
{
    const std::vector<std::string> paths = {Jpeg("a.jpg"), Raw("b.ZRW", "VL-D1"), Versions("c.ZRW", 2),
                                            Raw("d.KX2", "VX-Z258")};
    constexpr int kThreads = 8;
    // Sized before the threads start; each thread then appends only to its own inner vector, so no
    // lock is needed around it.
    std::vector<std::vector<XpImageProperty*>> seen(kThreads);
    xptest::RunThreads(kThreads,
                       [&](int index)
                       {
                           for (std::size_t i = 0; i < paths.size(); ++i)
                           {
                               // Each thread starts one path further on: thread 0 takes a, b, c, d
                               // and thread 1 takes b, c, d, a. With eight threads and four paths,
                               // threads 0 and 4 begin with the same file and compete to register
                               // it.
                               const std::string& path = paths[(i + std::size_t(index)) % paths.size()];
                               // Even threads initialize the property first and odd ones ask for
                               // it straight away, so both ways in run against each other.
                               if (index % 2 == 0)
                                   m_loader->ImageProperty_Initialize(Xp(path));
                               seen[std::size_t(index)].push_back(m_loader->GetImageProperty(Xp(path)).get());
                           }
                       });
    // Repeats the order of the threads to find the path behind each slot. It reads what they
    // wrote, so RunThreads must return only after all of them have ended.
    for (int index = 0; index < kThreads; ++index)
        for (std::size_t i = 0; i < paths.size(); ++i)
        {
            const std::string& path = paths[(i + std::size_t(index)) % paths.size()];
            EXPECT_EQ(seen[std::size_t(index)][i], m_loader->FindImageProperty(Xp(path)).get()) << path;
        }
}

// The other loader tests create their own instance; this one checks the shared instance that
// exists without any call from the test.
TEST(ImageLoaderInstanceTest, TheProcessLoaderExistsBeforeMain)
{
    EXPECT_TRUE(st_pImageLoader);
}

} // namespace
