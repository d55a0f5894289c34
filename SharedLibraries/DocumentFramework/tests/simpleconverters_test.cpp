// The three converters the conversion planning adds to a chain: the aspect mask halves exactly the
// pixels outside the high-definition rectangle, the colour matching gives what the colour layer's own
// transform gives inside the valid rectangle, and the zoom fills the full-size cache from a smaller one
// by nearest neighbours, waits a bounded time for its source and refuses pixmaps too small to scale.

#include "HfConverterSimple.h"
#include "HfDocument.h"
#include "HfImage.h"
#include "HfPixmap.h"
#include "HfProgramKind.h"
#include "HfTile.h"
#include "XpTestSupport.h"
#include "plat/ColourProfile.h"
#include "plat/ColourWorld.h"
#include "plat/StandardFolders.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace
{

typedef XpRectTemplate<long> Rect;

XpSharedPtr<HfDocument> Document()
{
    XpSharedPtr<HfDocument> document(new HfDocument(hfDocumentTypeJPEG));
    document->Valid(true);
    return document;
}

// A display cache of width x height registered with the main image at `level`, each pixel's bytes
// from `fill`.
template <class Fill>
XpSharedPtr<HfPixmap> Cache(HfDocument& document, hfImageResolution level, long width, long height, Fill fill,
                            hfPixmapType type = hfPixmapTypeCache7)
{
    XpSharedPtr<HfPixmap> pixmap(new HfPixmapCache(type));
    EXPECT_EQ(pixmap->Create(width, height), 0);
    const XpPlaneBase* plane = pixmap->GetPixmap()->GetPlane(0);
    for (long y = 0; y < height; ++y)
        for (long x = 0; x < width; ++x)
        {
            const std::array<uint8_t, 4> bytes = fill(x, y);
            std::memcpy(static_cast<uint8_t*>(plane->m_data) + y * plane->m_rowBytes + x * 4, bytes.data(), 4);
        }
    document.GetImage(hfImageTypeMain)->SetPixmap(pixmap, level);
    return pixmap;
}

std::array<uint8_t, 4> Pixel(const HfPixmap& pixmap, long x, long y)
{
    const XpPlaneBase* plane = pixmap.GetPixmap()->GetPlane(0);
    std::array<uint8_t, 4> bytes;
    std::memcpy(bytes.data(), static_cast<const uint8_t*>(plane->m_data) + y * plane->m_rowBytes + x * 4, 4);
    return bytes;
}

std::vector<uint8_t> AllPixels(const HfPixmap& pixmap)
{
    std::vector<uint8_t> out;
    for (long y = 0; y < pixmap.Height(); ++y)
        for (long x = 0; x < pixmap.Width(); ++x)
        {
            const std::array<uint8_t, 4> p = Pixel(pixmap, x, y);
            out.insert(out.end(), p.begin(), p.end());
        }
    return out;
}

XpSharedPtr<HfTile> Tile(const XpSharedPtr<HfPixmap>& pixmap, const Rect& rect)
{
    return XpSharedPtr<HfTile>(new HfTile(pixmap, rect));
}

// Bytes that differ per pixel and per channel, the extremes among them.
std::array<uint8_t, 4> Pattern(long x, long y)
{
    return {uint8_t(x * 37 + y), uint8_t(255 - x), uint8_t(1 + y * 11), uint8_t((x + y) % 2 ? 255 : 1)};
}

std::array<uint8_t, 4> Halved(std::array<uint8_t, 4> p)
{
    for (uint8_t& b : p)
        b = uint8_t(b >> 1);
    return p;
}

} // namespace

// ------------------------------------------------------------------------------------------------
// Aspect mask

TEST(AspectMaskConverterTest, HalvesEachPixelOutsideTheHighDefinitionRectangleOnce)
{
    struct Case
    {
        const char* what;
        Rect hd;
        Rect tile;
    };
    const Case cases[] = {
        {"tile inside", Rect(2, 2, 30, 20), Rect(8, 8, 16, 16)},
        {"tile outside", Rect(20, 0, 30, 20), Rect(0, 0, 8, 8)},
        {"rectangle's corner in the tile", Rect(3, 2, 30, 20), Rect(0, 0, 8, 8)},
        {"opposite corner", Rect(0, 0, 13, 14), Rect(8, 8, 16, 16)},
        {"a band through the tile", Rect(10, 0, 12, 24), Rect(8, 8, 16, 16)},
        {"touching is outside", Rect(16, 0, 30, 24), Rect(8, 8, 16, 16)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        XpSharedPtr<HfDocument> document = Document();
        const XpSharedPtr<HfPixmap> pixmap =
            Cache(*document, hfImageResolutionBrowserFull, 32, 24, Pattern, hfPixmapTypeCache8);
        document->GetImage(hfImageTypeMain)->SetHDImageRect(hfImageResolutionBrowserFull, c.hd);

        HfConverterAspectMask mask;
        ASSERT_EQ(mask.Initialize(document, hfImageTypeMain, nullptr), 0);
        const XpSharedPtr<HfTile> tile = Tile(pixmap, c.tile);
        ASSERT_EQ(mask.Convert(document, tile, tile), 0);
        for (long y = 0; y < 24; ++y)
            for (long x = 0; x < 32; ++x)
            {
                const bool halved = c.tile.PtInRect({x, y}) && !c.hd.PtInRect({x, y});
                ASSERT_EQ(Pixel(*pixmap, x, y), halved ? Halved(Pattern(x, y)) : Pattern(x, y)) << x << "," << y;
            }
    }
}

TEST(AspectMaskConverterTest, TheImagesOwnRectangleAndNothingWithoutOne)
{
    XpSharedPtr<HfDocument> document = Document();
    const XpSharedPtr<HfPixmap> pixmap = Cache(*document, hfImageResolutionThumbnail, 16, 16, Pattern);
    // The second image's rectangle excludes the tile; the main image has none at this level.
    document->GetImage(hfImageTypeDualPreview)->SetPixmap(pixmap, hfImageResolutionThumbnail);
    document->GetImage(hfImageTypeDualPreview)->SetHDImageRect(hfImageResolutionThumbnail, Rect(0, 8, 16, 16));
    const XpSharedPtr<HfTile> tile = Tile(pixmap, Rect(0, 0, 16, 16));
    const std::vector<uint8_t> before = AllPixels(*pixmap);

    HfConverterAspectMask main;
    main.Initialize(document, hfImageTypeMain, nullptr);
    EXPECT_EQ(main.Convert(document, tile, tile), 0);
    EXPECT_EQ(AllPixels(*pixmap), before);

    HfConverterAspectMask second;
    second.Initialize(document, hfImageTypeDualPreview, nullptr);
    EXPECT_EQ(second.Convert(document, tile, tile), 0);
    EXPECT_EQ(Pixel(*pixmap, 3, 7), Halved(Pattern(3, 7)));
    EXPECT_EQ(Pixel(*pixmap, 3, 8), Pattern(3, 8));
    EXPECT_EQ(second.Abort(), 0);
}

// Every converter here: a tile whose pixmap is gone changes nothing and says so.
TEST(SimpleConvertersTest, APixmapGoneIsReported)
{
    XpSharedPtr<HfDocument> document = Document();
    XpSharedPtr<HfTile> gone;
    {
        const XpSharedPtr<HfPixmap> pixmap = Cache(*document, hfImageResolutionThumbnail, 8, 8, Pattern);
        gone = Tile(pixmap, Rect(0, 0, 8, 8));
        document->GetImage(hfImageTypeMain)->RemovePixmaps();
    }
    ASSERT_FALSE(gone->GetPixmap().lock());
    HfConverterAspectMask mask;
    EXPECT_EQ(mask.Convert(document, gone, gone), 0x8402);
    HfConverterICCProfile icc;
    EXPECT_EQ(icc.Convert(document, gone, gone), 0x8402);
    HfConverterZoomImage zoom;
    EXPECT_EQ(zoom.Convert(document, gone, gone), 0x8402);
}

// ------------------------------------------------------------------------------------------------
// Colour matching

namespace
{

// The build's own profiles copied into a resource folder of the test's.
class IccConverterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        namespace fs = std::filesystem;
        fs::create_directories(m_folder.Path("Resources"));
        for (const char* name :
             {"Tavu_sRGB.icc", "Tavu_AdobeRGB_1998.icc", "WideGamutRGB.icc", "Tavu_MRS_Internal.icc"})
            fs::copy_file(std::string(XP_PROFILES_DIR) + "/" + name, Resource(name));
        plat::SetResourceFolderOverride(m_folder.Path("Resources"));
    }
    void TearDown() override
    {
        plat::SetResourceFolderOverride("");
        HfSetProgramKind(HfProgramKind::Browser);
    }

    std::string Resource(const std::string& name) const { return m_folder.Path("Resources/" + name); }

    // A document whose full-size chain ends in a display cache of `colorSpace`, 24 x 16 unless given;
    // the valid rectangle leaves out the two outer columns.
    XpSharedPtr<HfPixmap> Chain(HfDocument& document, hfColorSpace colorSpace, long width = 24, long height = 16)
    {
        const hfImageResolution full = HfFullSizeResolution();
        const XpSharedPtr<HfPixmap> original = Cache(document, full, width, height, Pattern);
        const XpSharedPtr<HfPixmap> cache = Cache(document, full, width, height, Pattern, hfPixmapTypeCache8);
        cache->SetConvertSource(original);
        cache->SetColorSpace(colorSpace);
        document.GetImage(hfImageTypeMain)->SetValidImageRect(full, Rect(2, 0, width - 2, height));
        return cache;
    }

    // What the colour layer's own world makes of the pattern's rectangle.
    std::vector<uint8_t> Expected(const std::string& input, const std::string& output, const Rect& rect)
    {
        plat::ColourWorld world;
        EXPECT_EQ(world.Build(plat::ColourProfile::OpenFile(input), plat::ColourProfile::OpenFile(output)), 0);
        std::vector<uint8_t> pixels;
        for (long y = rect.top; y < rect.bottom; ++y)
            for (long x = rect.left; x < rect.right; ++x)
            {
                const std::array<uint8_t, 4> p = Pattern(x, y);
                pixels.insert(pixels.end(), p.begin(), p.end());
            }
        EXPECT_EQ(world.MatchRGBA8(pixels.data(), uint32_t(rect.Width()), uint32_t(rect.Height()),
                                   size_t(rect.Width()) * 4),
                  0);
        return pixels;
    }

    static std::vector<uint8_t> Unmatched(const Rect& rect)
    {
        std::vector<uint8_t> pixels;
        for (long y = rect.top; y < rect.bottom; ++y)
            for (long x = rect.left; x < rect.right; ++x)
            {
                const std::array<uint8_t, 4> p = Pattern(x, y);
                pixels.insert(pixels.end(), p.begin(), p.end());
            }
        return pixels;
    }

    static std::vector<uint8_t> Region(const HfPixmap& pixmap, const Rect& rect)
    {
        std::vector<uint8_t> pixels;
        for (long y = rect.top; y < rect.bottom; ++y)
            for (long x = rect.left; x < rect.right; ++x)
            {
                const std::array<uint8_t, 4> p = Pixel(pixmap, x, y);
                pixels.insert(pixels.end(), p.begin(), p.end());
            }
        return pixels;
    }

    xptest::TempFolder m_folder{"hficcconverter"};
};

} // namespace

// A tile across the valid rectangle's edge: inside it the pixels equal the colour layer's own match
// of the renderer's space into the output profile, outside they stay.
TEST_F(IccConverterTest, MatchesTheValidPartOfATileLikeTheColourLayer)
{
    struct Case
    {
        hfColorSpace space;
        const char* input;
        const char* output;
    };
    const Case cases[] = {
        {hfColorSpaceAdobeRGB, "Tavu_AdobeRGB_1998.icc", "Tavu_sRGB.icc"},
        {hfColorSpaceWideGamutRGBD50, "WideGamutRGB.icc", "Tavu_sRGB.icc"},
        {hfColorSpaceSRGB, "Tavu_sRGB.icc", "Tavu_AdobeRGB_1998.icc"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.input);
        XpSharedPtr<HfDocument> document = Document();
        const XpSharedPtr<HfPixmap> cache = Chain(*document, c.space);
        const std::string output = Resource(c.output);
        HfConverterICCProfile icc;
        ASSERT_EQ(icc.Initialize(document, hfImageTypeMain, output.c_str()), 0);
        const XpSharedPtr<HfTile> tile = Tile(cache, Rect(0, 0, 12, 16));
        ASSERT_EQ(icc.Convert(document, tile, tile), 0);

        const Rect matched(2, 0, 12, 16);
        EXPECT_EQ(Region(*cache, matched), Expected(Resource(c.input), output, matched));
        EXPECT_NE(Region(*cache, matched), Unmatched(matched)) << "nothing was matched";
        for (long y = 0; y < 16; ++y)
            for (long x : {0l, 1l, 12l, 23l})
                EXPECT_EQ(Pixel(*cache, x, y), Pattern(x, y)) << x << "," << y;
    }
}

// One converter serves every worker: tiles matched at once on four threads come out as one match of
// the whole valid rectangle.
TEST_F(IccConverterTest, WorkersShareOneConverter)
{
    XpSharedPtr<HfDocument> document = Document();
    const XpSharedPtr<HfPixmap> cache = Chain(*document, hfColorSpaceAdobeRGB, 128, 64);
    const std::string output = Resource("Tavu_sRGB.icc");
    HfConverterICCProfile icc;
    ASSERT_EQ(icc.Initialize(document, hfImageTypeMain, output.c_str()), 0);
    ASSERT_EQ(HfTileManager::CreateTileArray(cache, XpSizeTemplate<long>(16, 16), cache->GetTileArray(), 0), 0);
    const HfTileArray& tiles = cache->GetTileArray();
    std::vector<std::thread> workers;
    for (std::size_t w = 0; w < 4; ++w)
        workers.emplace_back([&, w] {
            for (std::size_t i = w; i < tiles.size(); i += 4)
                EXPECT_EQ(icc.Convert(document, tiles[i], tiles[i]), 0);
        });
    for (std::thread& worker : workers)
        worker.join();
    const Rect valid(2, 0, 126, 64);
    EXPECT_EQ(Region(*cache, valid), Expected(Resource("Tavu_AdobeRGB_1998.icc"), output, valid));
}

// The D65 wide-gamut space has a profile only in the converter program; a missing input profile or a
// missing path leaves the tiles alone.
TEST_F(IccConverterTest, ProgramKindsMissingProfilesAndMissingPath)
{
    const std::string output = Resource("Tavu_sRGB.icc");
    const Rect whole(0, 0, 24, 16);
    for (const HfProgramKind kind : {HfProgramKind::Browser, HfProgramKind::Converter})
    {
        HfSetProgramKind(kind);
        XpSharedPtr<HfDocument> document = Document();
        const XpSharedPtr<HfPixmap> cache = Chain(*document, hfColorSpaceWideGamutRGBD65);
        const XpSharedPtr<HfTile> tile = Tile(cache, whole);
        HfConverterICCProfile icc;
        if (kind == HfProgramKind::Browser)
        {
            EXPECT_EQ(icc.Initialize(document, hfImageTypeMain, output.c_str()), 0x8800);
            EXPECT_EQ(icc.Convert(document, tile, tile), 0);
            EXPECT_EQ(Region(*cache, whole), Unmatched(whole));
            continue;
        }
        ASSERT_EQ(icc.Initialize(document, hfImageTypeMain, output.c_str()), 0);
        ASSERT_EQ(icc.Convert(document, tile, tile), 0);
        EXPECT_EQ(Region(*cache, Rect(2, 0, 22, 16)),
                  Expected(Resource("Tavu_MRS_Internal.icc"), output, Rect(2, 0, 22, 16)));
    }
    HfSetProgramKind(HfProgramKind::Browser);

    XpSharedPtr<HfDocument> document = Document();
    const XpSharedPtr<HfPixmap> cache = Chain(*document, hfColorSpaceAdobeRGB);
    const XpSharedPtr<HfTile> tile = Tile(cache, whole);
    HfConverterICCProfile noPath;
    EXPECT_EQ(noPath.Initialize(document, hfImageTypeMain, nullptr), 0x8402);
    std::filesystem::remove(Resource("Tavu_AdobeRGB_1998.icc"));
    HfConverterICCProfile noInput;
    EXPECT_EQ(noInput.Initialize(document, hfImageTypeMain, output.c_str()), 0);
    EXPECT_EQ(noInput.Convert(document, tile, tile), 0);
    EXPECT_EQ(Region(*cache, whole), Unmatched(whole));
}

// ------------------------------------------------------------------------------------------------
// Zoom

namespace
{

// The source level's cache has a 3-pixel margin round 10 x 6 pixels, the full-size one a 5-pixel
// margin round 20 x 12: exactly twice as large. Source pixels carry their coordinates.
struct ZoomFixture
{
    ZoomFixture()
    {
        HfImage& image = *document->GetImage(hfImageTypeMain);
        source = Cache(*document, hfImageResolutionThumbnail, 16, 12,
                       [](long x, long y) { return std::array<uint8_t, 4>{uint8_t(x), uint8_t(y), 7, 255}; });
        destination = Cache(*document, hfImageResolutionBrowserFull, 30, 22,
                            [](long, long) { return std::array<uint8_t, 4>{200, 200, 200, 200}; });
        image.SetEdgeMargin(hfImageResolutionThumbnail, 3);
        image.SetEdgeMargin(hfImageResolutionBrowserFull, 5);
        image.SetValidImageRect(hfImageResolutionThumbnail, Rect(3, 3, 13, 9));
        image.SetValidImageRect(hfImageResolutionBrowserFull, Rect(5, 5, 25, 17));
        EXPECT_EQ(HfTileManager::CreateTileArray(source, XpSizeTemplate<long>(8, 8), source->GetTileArray(), 0), 0);
        source->GetTileArray().Validate();
    }

    long Initialize(HfConverterZoomImage& zoom) const
    {
        const long extra[3] = {hfPixmapTypeCache7, hfImageResolutionThumbnail, hfImageResolutionBrowserFull};
        return zoom.Initialize(document, hfImageTypeMain, extra);
    }

    XpSharedPtr<HfDocument> document = Document();
    XpSharedPtr<HfPixmap> source;
    XpSharedPtr<HfPixmap> destination;
};

} // namespace

// Destination k from the margin takes source k * wS / wD rounded half up: 0, 1, 1, 2, 2, ... Only the
// valid part of the destination tile is written, and the tile is to stay invalid.
TEST(ZoomConverterTest, FillsTheDestinationTileByNearestNeighbours)
{
    ZoomFixture f;
    HfConverterZoomImage zoom;
    ASSERT_EQ(f.Initialize(zoom), 0);
    const XpSharedPtr<HfTile> tile = Tile(f.destination, Rect(0, 0, 16, 16));
    EXPECT_EQ(zoom.Convert(f.document, Tile(f.source, Rect(0, 0, 16, 12)), tile), 0xC400);
    const long sourceOf[] = {0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5};
    for (long y = 0; y < 22; ++y)
        for (long x = 0; x < 30; ++x)
        {
            const bool written = x >= 5 && x < 16 && y >= 5 && y < 16;
            const std::array<uint8_t, 4> expected =
                written ? std::array<uint8_t, 4>{uint8_t(3 + sourceOf[x - 5]), uint8_t(3 + sourceOf[y - 5]), 7, 255}
                        : std::array<uint8_t, 4>{200, 200, 200, 200};
            ASSERT_EQ(Pixel(*f.destination, x, y), expected) << x << "," << y;
        }
}

// A source not converted in about 100 ms, and an aborted converter, copy nothing. A failed set-up
// leaves the earlier maps in use.
TEST(ZoomConverterTest, GivesUpOnItsSourceAndAfterAnAbort)
{
    ZoomFixture f;
    HfConverterZoomImage zoom;
    ASSERT_EQ(f.Initialize(zoom), 0);
    const long missing[3] = {hfPixmapTypeCache8, hfImageResolutionThumbnail, hfImageResolutionBrowserFull};
    EXPECT_EQ(zoom.Initialize(f.document, hfImageTypeMain, missing), 0x8000);
    EXPECT_EQ(zoom.Initialize(f.document, hfImageTypeMain, nullptr), 0x8000);

    const XpSharedPtr<HfTile> destination = Tile(f.destination, Rect(8, 8, 16, 16));
    const std::vector<uint8_t> before = AllPixels(*f.destination);
    f.source->GetTileArray()[1]->Invalidate();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(zoom.Convert(f.document, Tile(f.source, Rect(0, 0, 16, 12)), destination), 0x8402);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
    EXPECT_EQ(AllPixels(*f.destination), before);

    f.source->GetTileArray().Validate();
    EXPECT_EQ(zoom.Convert(f.document, Tile(f.source, Rect(0, 0, 16, 12)), destination), 0xC400);
    EXPECT_EQ(Pixel(*f.destination, 8, 8), (std::array<uint8_t, 4>{5, 5, 7, 255}));
    EXPECT_EQ(zoom.Abort(), 0);
    for (int call = 0; call < 2; ++call)
        EXPECT_EQ(zoom.Convert(f.document, Tile(f.source, Rect(0, 0, 16, 12)), destination), 0x8402);

    f.document->Valid(false);
    HfConverterZoomImage closed;
    EXPECT_EQ(f.Initialize(closed), 0x8000);
}

// The nearest neighbours of a destination tile's edge lie in the next source tiles: while one of those is
// still being converted, nothing is read from it, and the placeholder gives up as for its own source.
TEST(ZoomConverterTest, WaitsForEverySourceTileItReads)
{
    ZoomFixture f;
    HfConverterZoomImage zoom;
    ASSERT_EQ(f.Initialize(zoom), 0);
    XpSharedPtr<HfTile> below;
    for (const XpSharedPtr<HfTile>& tile : f.source->GetTileArray())
        if (tile->GetRect().PtInRect({3, 8}))
            below = tile;
    ASSERT_TRUE(below && !below->GetRect().PtInRect({3, 7}));
    below->Invalidate();
    const std::vector<uint8_t> before = AllPixels(*f.destination);
    const XpSharedPtr<HfTile> destination = Tile(f.destination, Rect(0, 0, 16, 16));
    EXPECT_EQ(zoom.Convert(f.document, Tile(f.source, Rect(0, 0, 8, 8)), destination), 0x8402);
    EXPECT_EQ(AllPixels(*f.destination), before);
    below->Validate();
    EXPECT_EQ(zoom.Convert(f.document, Tile(f.source, Rect(0, 0, 8, 8)), destination), 0xC400);
    EXPECT_EQ(Pixel(*f.destination, 15, 15), (std::array<uint8_t, 4>{8, 8, 7, 255}));
}

// Tiles of the destination's own array that the real conversion finished first keep their pixels; the
// placeholder fills only the others.
TEST(ZoomConverterTest, LeavesTilesTheRealConversionFinishedFirst)
{
    ZoomFixture f;
    HfConverterZoomImage zoom;
    ASSERT_EQ(f.Initialize(zoom), 0);
    ASSERT_EQ(HfTileManager::CreateTileArray(f.destination, XpSizeTemplate<long>(8, 8), f.destination->GetTileArray(), 0),
              0);
    const HfTileArray& real = f.destination->GetTileArray();
    XpSharedPtr<HfTile> finished;
    for (const XpSharedPtr<HfTile>& tile : real)
        if (tile->GetRect().PtInRect({8, 8}))
            finished = tile;
    ASSERT_TRUE(finished);
    finished->Validate();
    EXPECT_EQ(zoom.Convert(f.document, Tile(f.source, Rect(0, 0, 16, 12)), Tile(f.destination, Rect(0, 0, 16, 16))),
              0xC400);
    const Rect kept = finished->GetRect();
    for (long y = 5; y < 16; ++y)
        for (long x = 5; x < 16; ++x)
        {
            const bool untouched = kept.PtInRect({x, y});
            EXPECT_EQ(Pixel(*f.destination, x, y) == (std::array<uint8_t, 4>{200, 200, 200, 200}), untouched)
                << x << "," << y;
        }
}

// A pixmap no wider or no taller than its two margins cannot be scaled to: refused at set-up.
TEST(ZoomConverterTest, RefusesADestinationNoLargerThanItsMargins)
{
    const struct
    {
        long width, height;
    } sizes[] = {{10, 22}, {30, 10}, {9, 9}};
    for (const auto& s : sizes)
    {
        SCOPED_TRACE(testing::Message() << s.width << " x " << s.height);
        ZoomFixture f;
        const XpSharedPtr<HfPixmap> small = Cache(*f.document, hfImageResolutionBrowserFull, s.width, s.height,
                                                  [](long, long) { return std::array<uint8_t, 4>{}; });
        f.document->GetImage(hfImageTypeMain)->SetEdgeMargin(hfImageResolutionBrowserFull, 5);
        HfConverterZoomImage zoom;
        EXPECT_EQ(f.Initialize(zoom), 0x8000);
        EXPECT_EQ(zoom.Convert(f.document, Tile(f.source, Rect(0, 0, 16, 12)), Tile(small, Rect(0, 0, 8, 8))),
                  0x8402);
    }
}
