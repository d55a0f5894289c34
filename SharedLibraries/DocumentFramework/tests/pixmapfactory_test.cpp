// The pixmap factory: pixmaps by type in both programs, the routes of a generated raw file's document
// through the engine-output pixmap that views the engine's planes of each level, tile arrays turned in
// the four directions that stay parallel to their sources, a JPEG document's direct route, the failures,
// and a closed document whose tiles and engine planes are still held by a late conversion.

#include "HfDocument.h"
#include "HfImage.h"
#include "HfPixmapFactory.h"
#include "HfProgramKind.h"
#include "KxfContext.h"
#include "Manager.h"
#include "OWPixmap.h"
#include "Plane.h"
#include "XpTestSupport.h"
#include "ZrwFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace rawfixture;
using tavu_morvane::Manager;
using tavu_morvane::Plane;

namespace
{

typedef XpRectTemplate<long> Rect;
typedef XpPointTemplate<long> Point;

// The program kind is process-wide; each test leaves the browser set.
class PixmapFactory : public ::testing::Test
{
protected:
    void TearDown() override { HfSetProgramKind(HfProgramKind::Browser); }

    std::string RawFile(int width, int height)
    {
        ZrwFile d = Model257Zrw(width, height);
        ZrwMode standard;
        standard.name = "Standard";
        d.modes.push_back(standard);
        const Bytes bytes = MakeZrwFile(d);
        const std::string path = folder.Path("photo.ZRW");
        EXPECT_TRUE(xptest::WriteFile(path, std::string(bytes.begin(), bytes.end())));
        return path;
    }

    xptest::TempFolder folder{"hfpixmapfactory"};
};

// A raw document as the reader leaves it: the file's context open, and a geometry-only raw pixmap at
// the icon, thumbnail and full-size level, sized like the engine's plane sets.
XpSharedPtr<HfDocument> RawDocument(const std::string& path, bool open = true)
{
    XpSharedPtr<HfDocument> doc(new HfDocument(hfDocumentTypeRaw));
    tavu_ostrel_utility::KXF* kxf = doc->GetKXF();
    if (open)
    {
        EXPECT_EQ(kxf->Open(path.c_str(), false), tavu_morvane::ErrorNone);
    }
    tavu_ostrel_utility::KXF probe(false);
    EXPECT_EQ(probe.Open(path.c_str(), false), tavu_morvane::ErrorNone);
    const struct
    {
        hfImageResolution level;
        int width, height;
    } levels[] = {{hfImageResolutionIcon, probe.IconWidth(), probe.IconHeight()},
                  {hfImageResolutionThumbnail, probe.ThumbnailWidth(), probe.ThumbnailHeight()},
                  {HfFullSizeResolution(), probe.Width(), probe.Height()}};
    for (const auto& l : levels)
    {
        XpSharedPtr<HfPixmap> raw(new HfPixmapKXF);
        EXPECT_EQ(raw->Create(l.width, l.height), 0);
        doc->GetImage(hfImageTypeMain)->SetPixmap(raw, l.level);
    }
    return doc;
}

HfPixmapOstrel* EngineOutput(HfImage& image, hfImageResolution level)
{
    return dynamic_cast<HfPixmapOstrel*>(image.GetPixmap(hfPixmapTypeOstrel, level).get());
}

std::vector<Rect> Rects(const HfTileArray& tiles)
{
    std::vector<Rect> rects;
    for (const XpSharedPtr<HfTile>& tile : tiles)
        rects.push_back(tile->GetRect());
    return rects;
}

// Where a pixel of a width x height picture lands when the picture is turned.
Point Turned(const Point& p, long width, long height, int direction)
{
    switch (direction & 3)
    {
    case 1: // a quarter turn left
        return Point(p.y, width - 1 - p.x);
    case 2:
        return Point(width - 1 - p.x, height - 1 - p.y);
    case 3: // a quarter turn right
        return Point(height - 1 - p.y, p.x);
    default:
        return p;
    }
}

// Tile i of `turned` holds exactly the turned pixels of tile i of `source`: the same area, and each
// corner pixel turned lands inside it.
void ExpectParallelTiles(const HfTileArray& source, const HfTileArray& turned, long width, long height,
                         int direction)
{
    ASSERT_EQ(turned.size(), source.size());
    for (std::size_t i = 0; i < source.size(); ++i)
    {
        const Rect s = source[i]->GetRect();
        const Rect t = turned[i]->GetRect();
        EXPECT_EQ(t.Width() * t.Height(), s.Width() * s.Height()) << "tile " << i;
        if (s.IsEmpty())
            continue;
        for (const Point corner : {Point(s.left, s.top), Point(s.right - 1, s.top), Point(s.left, s.bottom - 1),
                                   Point(s.right - 1, s.bottom - 1)})
            EXPECT_TRUE(t.PtInRect(Turned(corner, width, height, direction)))
                << "tile " << i << " corner " << corner.x << "," << corner.y;
    }
}

} // namespace

TEST_F(PixmapFactory, MakesThePixmapOfEachTypeAndNothingForTypesWithoutKind)
{
    struct Case
    {
        int type;
        bool browser;   // made in the browser
        bool converter; // made in the converter
    };
    const Case cases[] = {{0, false, false}, {1, true, true},   {2, true, true},   {3, false, false},
                          {4, true, true},   {5, true, true},   {6, false, true},  {7, true, true},
                          {8, true, true},   {9, true, true},   {10, true, true},  {11, false, false},
                          {-1, false, false}};
    for (const HfProgramKind kind : {HfProgramKind::Browser, HfProgramKind::Converter})
    {
        HfSetProgramKind(kind);
        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::Message() << "type " << c.type << " converter " << (kind == HfProgramKind::Converter));
            const XpSharedPtr<HfPixmap> pixmap = HfPixmapFactory::CreatePixmapByType(static_cast<hfPixmapType>(c.type));
            const bool made = kind == HfProgramKind::Browser ? c.browser : c.converter;
            ASSERT_EQ(bool(pixmap), made);
            if (!made)
                continue;
            EXPECT_EQ(pixmap->GetPixmapType(), c.type);
            EXPECT_EQ(pixmap->GetPixmap(), nullptr);
        }
    }
    EXPECT_TRUE(dynamic_cast<HfPixmapOstrel*>(HfPixmapFactory::CreatePixmapByType(hfPixmapTypeOstrel).get()));
    EXPECT_TRUE(dynamic_cast<HfPixmapRGB_16*>(HfPixmapFactory::CreatePixmapByType(hfPixmapTypeRGB16).get()));
}

TEST_F(PixmapFactory, PlaneSetsOfTheLevels)
{
    EXPECT_EQ(HfEnginePlaneSet(hfImageResolutionIcon), 2);
    EXPECT_EQ(HfEnginePlaneSet(hfImageResolutionThumbnail), 1);
    EXPECT_EQ(HfEnginePlaneSet(hfImageResolutionConverterFull), 0);
    EXPECT_EQ(HfEnginePlaneSet(hfImageResolutionBrowserFull), 0);
}

// Each level's route runs raw -> engine output -> display cache; the engine output views the final
// planes of the level's set, unturned, while the cache is turned and its tiles with it.
TEST_F(PixmapFactory, RoutesOfARawDocumentThroughTheEnginesPlanesInBothPrograms)
{
    const std::string path = RawFile(1000, 700);
    for (const HfProgramKind kind : {HfProgramKind::Browser, HfProgramKind::Converter})
    {
        HfSetProgramKind(kind);
        const hfImageResolution full = HfFullSizeResolution();
        SCOPED_TRACE(testing::Message() << "full-size level " << full);
        XpSharedPtr<HfDocument> doc = RawDocument(path);
        doc->GetImageInformation()->SetRotateDirection(hfRotateQuarterLeft);
        HfImage& image = *doc->GetImage(hfImageTypeMain);
        ASSERT_TRUE(HfPixmapFactory::CreatePixmapsByRoute(doc, hfPixmapTypeCache7, hfImageTypeMain, false));

        const XpSharedPtr<Manager> engine = doc->GetKXF()->GetOstrelManager();
        const struct
        {
            hfImageResolution level;
            int set;
            std::size_t tiles;
        } levels[] = {{hfImageResolutionIcon, 2, 1}, {hfImageResolutionThumbnail, 1, 1}, {full, 0, 12}};
        for (const auto& l : levels)
        {
            SCOPED_TRACE(testing::Message() << "level " << l.level);
            const XpSharedPtr<HfPixmap> raw = image.GetOriginalPixmap(l.level);
            ASSERT_TRUE(raw);
            ASSERT_EQ(raw->GetPixmapType(), hfPixmapTypeKXF);
            EXPECT_EQ(raw->GetTileArray().size(), l.tiles);
            EXPECT_TRUE(raw->GetTileArray().IsValid());

            HfPixmapOstrel* output = EngineOutput(image, l.level);
            ASSERT_NE(output, nullptr);
            EXPECT_EQ(output->GetConvertSource(), raw);
            EXPECT_EQ(output->GetRotateDirection(), hfRotateNone);
            EXPECT_EQ(output->GetResolution(), l.level);
            const tavu_morvane::plane_tag tags[] = {tavu_morvane::PlaneFinalR, tavu_morvane::PlaneFinalG,
                                                    tavu_morvane::PlaneFinalB};
            for (int c = 0; c < 3; ++c)
            {
                ASSERT_NE(engine->GetPlane(tags[c], l.set), nullptr);
                EXPECT_EQ(output->GetPixmap()->GetOstrelPlane(c), engine->GetPlane(tags[c], l.set)) << c;
            }
            EXPECT_EQ(output->Width(), raw->Width());
            EXPECT_EQ(output->Height(), raw->Height());
            EXPECT_EQ(Rects(output->GetTileArray()), Rects(raw->GetTileArray()));
            EXPECT_FALSE(output->GetTileArray()[0]->IsValid());

            const XpSharedPtr<HfPixmap> cache = image.GetPixmap(hfPixmapTypeCache7, l.level);
            ASSERT_TRUE(cache);
            EXPECT_EQ(cache->GetConvertSource().get(), output);
            EXPECT_EQ(cache->GetRotateDirection(), hfRotateQuarterLeft);
            EXPECT_EQ(cache->Width(), raw->Height());
            EXPECT_EQ(cache->Height(), raw->Width());
            EXPECT_EQ(image.GetRendererPixmap(l.level), cache);
            EXPECT_FALSE(cache->GetTileArray().IsValidRect(Rect(0, 0, cache->Width(), cache->Height())));
            ExpectParallelTiles(raw->GetTileArray(), cache->GetTileArray(), raw->Width(), raw->Height(), 1);
            // The tiles know their own pixmap.
            EXPECT_EQ(cache->GetTileArray()[0]->GetPixmap().lock(), cache);
        }
        // The browser's level 2 has no original and counts as done.
        if (kind == HfProgramKind::Browser)
        {
            EXPECT_FALSE(image.HasImageResolution(hfImageResolutionConverterFull));
        }

        // A second destination comes from the same engine output; a repeated request hands out what is
        // there, whatever it asks for now, and leaves the engine output alone: conversions may read it.
        HfPixmapOstrel* before = EngineOutput(image, full);
        const XpSharedPtr<HfPixmap> cache7 = image.GetPixmap(hfPixmapTypeCache7, full);
        ASSERT_TRUE(HfPixmapFactory::CreatePixmapsByRoute(doc, hfPixmapTypeCache8, hfImageTypeMain, true));
        ASSERT_TRUE(HfPixmapFactory::CreatePixmapsByRoute(doc, hfPixmapTypeCache7, hfImageTypeMain, true));
        EXPECT_EQ(EngineOutput(image, full), before);
        EXPECT_EQ(before->GetPixmap()->GetOstrelPlane(0), engine->GetPlane(tavu_morvane::PlaneFinalR, 0));
        EXPECT_EQ(image.GetPixmap(hfPixmapTypeCache7, full), cache7);
        EXPECT_EQ(cache7->Width(), 700);
        const XpSharedPtr<HfPixmap> cache8 = image.GetPixmap(hfPixmapTypeCache8, full);
        ASSERT_TRUE(cache8);
        EXPECT_EQ(cache8->GetConvertSource().get(), before);
        EXPECT_EQ(cache8->GetRotateDirection(), hfRotateNone);
        EXPECT_EQ(cache8->Width(), 1000);
        EXPECT_EQ(Rects(cache8->GetTileArray()), Rects(before->GetTileArray()));

        // An engine output that no longer views the planes is not attached again but replaced, with
        // the pixmaps made from it; whoever still holds the old chain keeps it as it was.
        const XpSharedPtr<HfPixmap> old = image.GetPixmap(hfPixmapTypeOstrel, full);
        before->GetPixmap()->Attach(nullptr, nullptr, nullptr);
        ASSERT_TRUE(HfPixmapFactory::CreatePixmapsByRoute(doc, hfPixmapTypeCache7, hfImageTypeMain, true));
        HfPixmapOstrel* after = EngineOutput(image, full);
        ASSERT_NE(after, nullptr);
        EXPECT_NE(after, before);
        EXPECT_EQ(after->GetPixmap()->GetOstrelPlane(0), engine->GetPlane(tavu_morvane::PlaneFinalR, 0));
        EXPECT_EQ(before->GetPixmap()->GetOstrelPlane(0), nullptr);
        EXPECT_EQ(after->GetConvertSource(), old->GetConvertSource());
        const XpSharedPtr<HfPixmap> remade = image.GetPixmap(hfPixmapTypeCache7, full);
        ASSERT_TRUE(remade);
        EXPECT_NE(remade, cache7);
        EXPECT_EQ(remade->GetConvertSource().get(), after);
        EXPECT_EQ(cache7->GetConvertSource(), old);
        EXPECT_FALSE(image.GetPixmap(hfPixmapTypeCache8, full));

        // YCbCr output only in the converter; the browser still gets the engine output of a new image.
        doc->GetImage(hfImageTypeMain)->RemovePixmapsByType(hfPixmapTypeOstrel);
        const bool converter = kind == HfProgramKind::Converter;
        EXPECT_EQ(HfPixmapFactory::CreatePixmapsByRoute(doc, hfPixmapTypeYCbCr, hfImageTypeMain, false), converter);
        for (const auto& l : levels)
        {
            EXPECT_TRUE(EngineOutput(image, l.level)) << l.level;
            EXPECT_EQ(bool(image.GetPixmap(hfPixmapTypeYCbCr, l.level)), converter) << l.level;
        }
    }
}

TEST_F(PixmapFactory, AskingForTheEngineOutputMakesOnlyThatAndTheIconIsOneTile)
{
    XpSharedPtr<HfDocument> doc = RawDocument(RawFile(1000, 700));
    doc->GetImageInformation()->SetTileSize(XpSizeTemplate<long>(16, 16));
    doc->GetImageInformation()->SetRotateDirection(hfRotateHalf);
    HfImage& image = *doc->GetImage(hfImageTypeMain);
    // A margin left out of the full-size grid.
    image.SetEdgeMargin(hfImageResolutionBrowserFull, 8);
    ASSERT_TRUE(HfPixmapFactory::CreatePixmapsByRoute(doc, hfPixmapTypeOstrel, hfImageTypeMain, false));
    for (hfImageResolution level : {hfImageResolutionIcon, hfImageResolutionThumbnail, hfImageResolutionBrowserFull})
    {
        ASSERT_TRUE(EngineOutput(image, level)) << level;
        EXPECT_EQ(EngineOutput(image, level)->GetRotateDirection(), hfRotateNone) << level;
        EXPECT_EQ(image.GetRendererPixmap(level).get(), EngineOutput(image, level)) << level;
    }
    const XpSharedPtr<HfPixmap> icon = image.GetOriginalPixmap(hfImageResolutionIcon);
    EXPECT_EQ(Rects(icon->GetTileArray()), std::vector<Rect>{Rect(0, 0, icon->Width(), icon->Height())});
    const HfTileArray& full = image.GetOriginalPixmap(hfImageResolutionBrowserFull)->GetTileArray();
    EXPECT_EQ(full.size(), 63u * 44u);
    EXPECT_EQ(full[0]->GetRect(), Rect(8, 8, 16, 16));
    EXPECT_EQ(full[61]->GetRect(), Rect(976, 8, 992, 16));
    EXPECT_EQ(full[62]->GetRect(), Rect(0, 0, 0, 0)); // a cell wholly in the margin keeps its place
    EXPECT_EQ(full[43 * 63 + 61]->GetRect(), Rect(976, 688, 992, 692));
}

// Tile i of a turned destination covers the picture area of tile i of its source, for every direction,
// with a grid whose last row and column are cut short.
TEST_F(PixmapFactory, TurnedTileArraysStayParallelToTheirSources)
{
    const std::string path = RawFile(1000, 700);
    for (int direction = 0; direction < 4; ++direction)
    {
        SCOPED_TRACE(testing::Message() << "direction " << direction);
        XpSharedPtr<HfDocument> doc = RawDocument(path);
        doc->GetImageInformation()->SetTileSize(XpSizeTemplate<long>(300, 256));
        doc->GetImageInformation()->SetRotateDirection(static_cast<hfRotateDirection>(direction));
        ASSERT_TRUE(HfPixmapFactory::CreatePixmapsByRoute(doc, hfPixmapTypeRGB8, hfImageTypeMain, false));
        HfImage& image = *doc->GetImage(hfImageTypeMain);
        const XpSharedPtr<HfPixmap> raw = image.GetOriginalPixmap(hfImageResolutionBrowserFull);
        const XpSharedPtr<HfPixmap> output = image.GetPixmap(hfPixmapTypeRGB8, hfImageResolutionBrowserFull);
        ASSERT_TRUE(output);
        EXPECT_EQ(raw->GetTileArray().size(), 12u);
        const bool quarter = direction % 2 == 1;
        EXPECT_EQ(output->Width(), quarter ? 700 : 1000);
        EXPECT_EQ(output->Height(), quarter ? 1000 : 700);
        ExpectParallelTiles(raw->GetTileArray(), output->GetTileArray(), 1000, 700, direction);
        // Together the turned tiles cover the whole turned picture once.
        long area = 0;
        for (const XpSharedPtr<HfTile>& tile : output->GetTileArray())
        {
            const Rect t = tile->GetRect();
            area += t.Width() * t.Height();
            EXPECT_TRUE(t.left >= 0 && t.top >= 0 && t.right <= output->Width() && t.bottom <= output->Height());
        }
        EXPECT_EQ(area, 1000 * 700);
    }
}

// A JPEG document's reader registers engine-output pixmaps with planes of their own as the originals;
// its destinations are converted straight from them, one tile for the whole picture.
TEST_F(PixmapFactory, AJpegDocumentsRouteStartsAtItsOriginals)
{
    XpSharedPtr<HfDocument> doc(new HfDocument(hfDocumentTypeJPEG));
    doc->GetImageInformation()->SetTileSize(XpSizeTemplate<long>(640, 480));
    HfImage& image = *doc->GetImage(hfImageTypeMain);
    const struct
    {
        hfImageResolution level;
        long width, height;
    } levels[] = {{hfImageResolutionIcon, 80, 60}, {hfImageResolutionThumbnail, 160, 120},
                  {hfImageResolutionBrowserFull, 640, 480}};
    for (const auto& l : levels)
    {
        XpSharedPtr<HfPixmap> original(new HfPixmapOstrel);
        ASSERT_EQ(original->Create(l.width, l.height), 0);
        image.SetPixmap(original, l.level);
    }
    ASSERT_TRUE(HfPixmapFactory::CreatePixmapsByRoute(doc, hfPixmapTypeRGB8, hfImageTypeMain, false));
    for (const auto& l : levels)
    {
        const XpSharedPtr<HfPixmap> rgb = image.GetPixmap(hfPixmapTypeRGB8, l.level);
        ASSERT_TRUE(dynamic_cast<HfPixmapRGB_8*>(rgb.get())) << l.level;
        EXPECT_EQ(rgb->GetConvertSource(), image.GetOriginalPixmap(l.level));
        EXPECT_EQ(rgb->GetConvertSource()->GetPixmapType(), hfPixmapTypeOstrel);
        EXPECT_EQ(Rects(rgb->GetTileArray()), std::vector<Rect>{Rect(0, 0, l.width, l.height)}) << l.level;
        EXPECT_EQ(image.GetPixmap(hfPixmapTypeOstrel, l.level), rgb->GetConvertSource());
    }
}

TEST_F(PixmapFactory, FailedRoutesRegisterNothingBadAndSayFalse)
{
    EXPECT_FALSE(HfPixmapFactory::CreatePixmapsByRoute(XpSharedPtr<HfDocument>(), hfPixmapTypeCache7,
                                                       hfImageTypeMain, false));
    const std::string path = RawFile(1000, 700);

    // A destination that cannot be sized is not registered; the engine output before it stays.
    {
        XpSharedPtr<HfDocument> doc = RawDocument(path);
        HfImage& image = *doc->GetImage(hfImageTypeMain);
        const XpSharedPtr<HfPixmap> source = image.GetOriginalPixmap(hfImageResolutionThumbnail);
        HfTileArray none;
        EXPECT_FALSE(HfPixmapFactory::createPixmap(doc, hfPixmapTypeRGB16, hfImageTypeMain,
                                                   hfImageResolutionThumbnail, source, 50000, 50000, none,
                                                   hfRotateNone));
        EXPECT_FALSE(image.GetPixmap(hfPixmapTypeRGB16, hfImageResolutionThumbnail));
        EXPECT_FALSE(HfPixmapFactory::createPixmap(doc, static_cast<hfPixmapType>(3), hfImageTypeMain,
                                                   hfImageResolutionThumbnail, source, 4, 4, none, hfRotateNone));
        EXPECT_FALSE(HfPixmapFactory::createPixmap(doc, hfPixmapTypeRGB8, hfImageTypeNone,
                                                   hfImageResolutionThumbnail, source, 4, 4, none, hfRotateNone));
    }

    // The engine has no planes (the file was never opened): no destination over an empty engine output.
    {
        XpSharedPtr<HfDocument> doc = RawDocument(path, false);
        HfImage& image = *doc->GetImage(hfImageTypeMain);
        EXPECT_FALSE(HfPixmapFactory::CreatePixmapsByRoute(doc, hfPixmapTypeCache7, hfImageTypeMain, false));
        for (hfImageResolution level : {hfImageResolutionIcon, hfImageResolutionThumbnail, hfImageResolutionBrowserFull})
        {
            EXPECT_TRUE(EngineOutput(image, level)) << level;
            EXPECT_FALSE(image.GetPixmap(hfPixmapTypeCache7, level)) << level;
        }
    }

    // An engine output without an engine pixmap stops the whole route at its level.
    {
        XpSharedPtr<HfDocument> doc = RawDocument(path);
        HfImage& image = *doc->GetImage(hfImageTypeMain);
        XpSharedPtr<HfPixmap> empty(new HfPixmapOstrel);
        empty->SetConvertSource(image.GetOriginalPixmap(hfImageResolutionThumbnail));
        image.SetPixmap(empty, hfImageResolutionThumbnail);
        EXPECT_FALSE(HfPixmapFactory::CreatePixmapsByRoute(doc, hfPixmapTypeCache7, hfImageTypeMain, false));
        EXPECT_TRUE(image.GetPixmap(hfPixmapTypeCache7, hfImageResolutionIcon));
        EXPECT_FALSE(image.GetPixmap(hfPixmapTypeCache7, hfImageResolutionThumbnail));
        EXPECT_FALSE(image.GetPixmap(hfPixmapTypeOstrel, hfImageResolutionBrowserFull));
    }
}

// A conversion that outlives its document's close still holds a destination tile and the engine
// output it develops into. The tile finds its pixmap gone; the engine output's planes stay readable
// and writable, since it holds the engine. Under the address sanitizer a use after free fails here.
TEST_F(PixmapFactory, AClosedDocumentsPixmapsAreNeverUsedAfterTheyAreFreed)
{
    XpSharedPtr<HfDocument> doc = RawDocument(RawFile(1000, 700));
    ASSERT_TRUE(HfPixmapFactory::CreatePixmapsByRoute(doc, hfPixmapTypeCache7, hfImageTypeMain, false));
    HfImage& image = *doc->GetImage(hfImageTypeMain);
    const XpSharedPtr<HfTile> cacheTile = image.GetPixmap(hfPixmapTypeCache7, hfImageResolutionBrowserFull)->GetTileArray()[5];
    XpSharedPtr<HfPixmap> output = image.GetPixmap(hfPixmapTypeOstrel, hfImageResolutionBrowserFull);
    const XpWeakPtr<HfPixmap> raw = image.GetOriginalPixmap(hfImageResolutionBrowserFull);
    const XpSharedPtr<HfTile> outputTile = output->GetTileArray()[5];

    image.RemovePixmaps();
    doc.reset(); // the document, its raw-file context and its reference to the engine go

    EXPECT_FALSE(cacheTile->GetPixmap().lock());
    EXPECT_EQ(outputTile->GetPixmap().lock(), output);
    // The engine output keeps its conversion source, the raw pixmap.
    EXPECT_TRUE(raw.lock());
    const tavu_ostrel_utility::OWPixmap* planes = static_cast<HfPixmapOstrel*>(output.get())->GetPixmap();
    const Rect r = outputTile->GetRect();
    long sum = 0;
    for (long y = r.top; y < r.bottom; ++y)
    {
        int16_t* row = planes->GetPlane1()->GetLine(y);
        for (long x = r.left; x < r.right; ++x)
        {
            row[x] = int16_t(x ^ y);
            sum += row[x];
        }
    }
    EXPECT_NE(sum, 0);
    output.reset();
    EXPECT_FALSE(outputTile->GetPixmap().lock());
    EXPECT_FALSE(raw.lock());
}
