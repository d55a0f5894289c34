// The pixel read-out and the colour pick-up of the document controller: values equal the 16-bit
// output of the display conversion for the same engine pixel, in every turn, at the level that is
// converted, and nothing is read outside the picture.

#include "HfApplication.h"
#include "HfConverter.h"
#include "HfConverterFactory.h"
#include "HfDocument.h"
#include "HfDocumentController.h"
#include "HfImage.h"
#include "HfNotificationCodes.h"
#include "HfPixelInformation.h"
#include "HfPixmap.h"
#include "HfTile.h"
#include "NotificationRecorder.h"
#include "OWPixmap.h"
#include "support/HfTestApplication.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

// The sum is wrapped to 0..21999 and then shifted, so samples run from -2000 to 19999 and fit
// int16_t, with some below zero. The unequal factors make neighbouring pixels and the three
// channels differ, so a swapped axis, a wrong row or a mixed-up channel shows as a wrong value.
// For example Sample(5, 2, 0) is 6595 + 1954 - 2000 = 6549, while Sample(2, 5, 0) is 2638 + 4885 -
// 2000 = 5523.
int16_t Sample(long x, long y, int channel)
{
    return int16_t((x * 1319 + y * 977 + channel * 5003) % 22000 - 2000);
}

// Engine output of width x height in 4 x 4 tiles, valid or not.
XpSharedPtr<HfPixmap> EngineOutput(long width, long height, hfImageResolution level, bool valid)
{
    // The planes are filled whether or not the tiles are valid later. With `valid` false the
    // pixmap holds plausible samples that the read-out must still refuse, because only the tile
    // state says that they are converted.
    XpSharedPtr<HfPixmap> pixmap(new HfPixmapOstrel);
    EXPECT_EQ(pixmap->Create(width, height), 0);
    pixmap->SetResolution(level);
    tavu_ostrel_utility::OWPixmap* planes = static_cast<HfPixmapOstrel*>(pixmap.get())->GetPixmap();
    for (long y = 0; y < height; ++y)
        for (long x = 0; x < width; ++x)
        {
            planes->GetPlane0()->GetLine(y)[x] = Sample(x, y, 0);
            planes->GetPlane1()->GetLine(y)[x] = Sample(x, y, 1);
            planes->GetPlane2()->GetLine(y)[x] = Sample(x, y, 2);
        }
    // A 16 x 12 picture gives four columns and three rows of tiles. The tile array has to exist
    // before the loop below can mark its tiles.
    EXPECT_EQ(HfTileManager::CreateTileArray(pixmap, XpSizeTemplate<long>(4, 4), pixmap->GetTileArray(), 0), 0);
    for (const XpSharedPtr<HfTile>& tile : pixmap->GetTileArray())
        if (valid)
            tile->Validate();
    return pixmap;
}

// One level: the source and the display cache converted from it, turned by `direction`.
void AddLevel(HfImage& image, XpSharedPtr<HfPixmap> source, hfImageResolution level, hfRotateDirection direction)
{
    // Source and cache are both handed to the image under the same level. The cache keeps the link
    // to its source and the turn, which is how a shown position can be traced back to an engine
    // pixel.
    image.SetPixmap(source, level);
    XpSharedPtr<HfPixmap> cache(new HfPixmapCache(hfPixmapTypeCache7));
    // A quarter turn swaps the sides, so a 16 x 12 source needs a 12 x 16 cache; no turn and the
    // half turn keep 16 x 12.
    const bool quarter = direction == hfRotateQuarterLeft || direction == hfRotateQuarterRight;
    EXPECT_EQ(cache->Create(quarter ? source->Height() : source->Width(), quarter ? source->Width() : source->Height()),
              0);
    cache->SetConvertSource(source);
    cache->SetRotateDirection(direction);
    image.SetPixmap(cache, level);
}

// The 16-bit output of the display conversion of the whole engine pixmap, unturned.
XpSharedPtr<HfPixmap> Reference(const XpSharedPtr<HfDocument>& document, const XpSharedPtr<HfPixmap>& source)
{
    // The destination has the size of the source and is never turned, so results are looked up by
    // picture position and not by shown position. Its colour space is copied from the document
    // here, so the working space must be set on the document before this is called.
    XpSharedPtr<HfPixmap> destination(new HfPixmapRGB_16);
    EXPECT_EQ(destination->Create(source->Width(), source->Height()), 0);
    destination->SetColorSpace(document->GetImageInformation()->GetWorkingColorSpace());
    const XpSharedPtr<HfConverter> converter =
        HfConverterFactory::CreateConverter(document, hfImageTypeMain, source, destination, false, 0, true);
    EXPECT_TRUE(converter);
    // One tile spans the whole picture on both sides, so a single Convert call fills the
    // reference, independent of the 4 x 4 tiling of the engine output.
    const XpRectTemplate<long> whole(0, 0, source->Width(), source->Height());
    EXPECT_EQ(converter->Convert(document, XpSharedPtr<HfTile>(new HfTile(source, whole)),
                                 XpSharedPtr<HfTile>(new HfTile(destination, whole))),
              0);
    return destination;
}

// Rows are stepped in bytes with the plane's own stride, and only then is the row read as 16-bit
// RGB pixels, so padding at the end of a row does no harm. The position is not checked; callers
// pass one inside the pixmap.
XpPixelRGB<unsigned short> PixelAt(const HfPixmap& pixmap, long x, long y)
{
    const unsigned char* row =
        static_cast<const unsigned char*>(pixmap.GetBuffer()) + y * pixmap.GetPixmap()->GetPlane(0)->WidthBytes();
    return reinterpret_cast<const XpPixelRGB<unsigned short>*>(row)[x];
}

// Googletest builds a new fixture for each test, so each starts with a fresh valid document that
// has no pixmaps; the tests add the levels they need.
class PixelInformation : public hftest::ApplicationTest
{
protected:
    void SetUp() override
    {
        // The base set-up comes first, then the string resources, then the start of the
        // application, and only then the document. TearDown goes the other way.
        hftest::ApplicationTest::SetUp();
        Resource("Strings_GA.xml", {});
        Resource("Strings.xml", {});
        Start(HfProgramKind::Converter);
        m_document = XpSharedPtr<HfDocument>(new HfDocument(hfDocumentTypeRaw));
        // The controller posts nothing for a document that is not valid, so the read-outs below
        // depend on this flag.
        m_document->Valid(true);
        // A bent luminance curve, so the tone tables take part.
        m_document->GetImage(hfImageTypeMain)
            ->GetDevelopmentParameters()
            .GetToneCurve(xpToneCurveY)
            ->AddControlPoint(XpPointTemplate<double>(0.4, 0.55));
    }
    void TearDown() override
    {
        // The document is released while the application still runs; left to the fixture's
        // destructor, it would outlive the base tear-down.
        m_document = XpSharedPtr<HfDocument>();
        hftest::ApplicationTest::TearDown();
    }

    HfDocumentController& controller() { return *HfGetDocumentController(); }
    HfImage& image() { return *m_document->GetImage(hfImageTypeMain); }

    // The objects of the notifications with `code` posted since the last call.
    template <class T>
    std::vector<XpSharedPtr<T>> Posted(NotificationRecorder& recorder, hfNotificationCode code)
    {
        // Flush empties the recorder, so notifications with other codes are dropped here and can't
        // be asked for in a later call. An object that is not a T still takes a place in the
        // result, which is why callers test the pointer before they read it.
        std::vector<XpSharedPtr<T>> objects;
        for (const XpSharedPtr<HfNotification>& notification : recorder.Flush())
            if (notification->GetId() == code)
                objects.push_back(xpshared_dynamic_cast<T>(notification->GetObject()));
        return objects;
    }

    // The one information the read-out at `point` posts.
    XpSharedPtr<HfPixelInformation> ReadOut(NotificationRecorder& recorder, XpPointTemplate<long> point)
    {
        // The call itself returns only a status; the values arrive as a notification, so they are
        // fetched from the recorder afterwards.
        EXPECT_EQ(controller().GetPixelInformation(m_document, hfImageTypeMain, point), 0);
        const std::vector<XpSharedPtr<HfPixelInformation>> posted =
            Posted<HfPixelInformation>(recorder, hfNotifyPixelInformationReady);
        EXPECT_EQ(posted.size(), 1u);
        // A missing or wrongly typed answer has already failed or is replaced by a default
        // information, so callers can read the fields without a null check. Googletest's ASSERT
        // macros can't be used here, since the function returns a value.
        return posted.empty() || !posted.front() ? XpSharedPtr<HfPixelInformation>(new HfPixelInformation)
                                                  : posted.front();
    }

    XpSharedPtr<HfDocument> m_document;
};

} // namespace

// In each working space and each turn, the picture position shows the display conversion's value.
TEST_F(PixelInformation, ValuesEqualTheDisplayConversionInEveryTurn)
{
    NotificationRecorder recorder;
    const long width = 16, height = 12;
    // The six positions fall in six different 4 x 4 tiles and include two opposite corners, where
    // an off-by-one in a turn would leave the picture.
    const XpPointTemplate<long> positions[] = {{0, 0}, {15, 11}, {5, 2}, {9, 7}, {3, 10}, {12, 1}};
    for (const hfColorSpace space : {hfColorSpaceSRGB, hfColorSpaceAdobeRGB, hfColorSpaceWideGamutRGBD50})
    {
        m_document->GetImageInformation()->SetWorkingColorSpace(space);
        // One reference per working space serves all four turns, because it is unturned and
        // EngineOutput yields the same samples on each call.
        const XpSharedPtr<HfPixmap> reference = Reference(m_document, EngineOutput(width, height,
                                                                                   hfImageResolutionBrowserFull, true));
        for (const hfRotateDirection direction :
             {hfRotateNone, hfRotateQuarterLeft, hfRotateHalf, hfRotateQuarterRight})
        {
            // The level of the previous turn is dropped first, so the read-out finds only the
            // cache with the current direction.
            image().RemovePixmaps();
            AddLevel(image(), EngineOutput(width, height, hfImageResolutionBrowserFull, true),
                     hfImageResolutionBrowserFull, direction);
            for (const XpPointTemplate<long>& position : positions)
            {
                SCOPED_TRACE(testing::Message() << "space " << space << " turn " << direction << " at "
                                                << position.x << "," << position.y);
                XpPointTemplate<long> shown = position;
                // The controller is asked for the point as the turned view shows it, while the
                // reference is read at the unturned position. The width and height passed are
                // those of the unturned picture.
                shown.RotatePoint(long(direction), width, height);
                const XpSharedPtr<HfPixelInformation> information = ReadOut(recorder, shown);
                ASSERT_TRUE(information->m_valid);
                const XpPixelRGB<unsigned short> expected = PixelAt(*reference, position.x, position.y);
                EXPECT_EQ(information->m_red, expected.r);
                EXPECT_EQ(information->m_green, expected.g);
                EXPECT_EQ(information->m_blue, expected.b);
                // The weights add up to 8192, which is 2 to the 13th, so the shift brings the sum
                // back to the 16-bit range and a grey keeps its value: 1000 in all channels gives
                // 8192000 >> 13 = 1000. The largest sum, 65535 * 8192, still fits a 32-bit int.
                EXPECT_EQ(information->m_luminance,
                          (2449 * expected.r + 4809 * expected.g + 934 * expected.b) >> 13);
                EXPECT_EQ(information->m_point.x, shown.x);
                EXPECT_EQ(information->m_point.y, shown.y);
                // The point is reported in the turned frame but the size in the unturned one: 16 x
                // 12 even when the cache is 12 x 16.
                EXPECT_EQ(information->m_imageSize.w, width);
                EXPECT_EQ(information->m_imageSize.h, height);
            }
        }
    }
}

// Only the smallest level converted: its pixel, with its size; a working space without a display
// conversion gives a valid information with zero values.
TEST_F(PixelInformation, FallsBackToTheConvertedLevel)
{
    NotificationRecorder recorder;
    // The larger level is present with its samples but has no valid tile, so the read-out has to
    // pass over it to the smaller one.
    AddLevel(image(), EngineOutput(16, 12, hfImageResolutionBrowserFull, false), hfImageResolutionBrowserFull,
             hfRotateNone);
    const XpSharedPtr<HfPixmap> small = EngineOutput(8, 6, hfImageResolutionIcon, true);
    AddLevel(image(), small, hfImageResolutionIcon, hfRotateNone);
    const XpSharedPtr<HfPixmap> reference = Reference(m_document, small);

    // The point is given in the 16 x 12 frame and scaled to the 8 x 6 level: 10 * 8 / 16 = 5 and 6
    // * 6 / 12 = 3, hence the reference pixel (5, 3).
    XpSharedPtr<HfPixelInformation> information = ReadOut(recorder, XpPointTemplate<long>(10, 6));
    ASSERT_TRUE(information->m_valid);
    EXPECT_EQ(information->m_imageSize.w, 8);
    EXPECT_EQ(information->m_imageSize.h, 6);
    EXPECT_EQ(information->m_red, PixelAt(*reference, 5, 3).r);
    EXPECT_EQ(information->m_blue, PixelAt(*reference, 5, 3).b);

    // The pixmaps stay as they are and only the document's working space changes, so the second
    // answer shows that the space is looked up at each read-out.
    m_document->GetImageInformation()->SetWorkingColorSpace(hfColorSpaceWideGamutRGBD65);
    information = ReadOut(recorder, XpPointTemplate<long>(10, 6));
    EXPECT_TRUE(information->m_valid);
    EXPECT_EQ(information->m_red + information->m_green + information->m_blue + information->m_luminance, 0);
}

// Outside the picture, before any conversion, or without a display cache: the empty information.
// A valid tile of a source that is not the engine's output: nothing.
TEST_F(PixelInformation, EmptyOrNothingWhereNoEnginePixelIsRead)
{
    NotificationRecorder recorder;
    // With no level added, an information is still posted, only not a valid one; ReadOut checks
    // that exactly one arrives.
    XpSharedPtr<HfPixelInformation> information = ReadOut(recorder, XpPointTemplate<long>(1, 1));
    EXPECT_FALSE(information->m_valid) << "no display cache";

    AddLevel(image(), EngineOutput(16, 12, hfImageResolutionBrowserFull, true), hfImageResolutionBrowserFull,
             hfRotateNone);
    // The valid rectangle leaves a margin of two pixels. Point (1, 5) lies inside the 16 x 12
    // pixmap but left of column 2, so it counts as outside, and its coordinates are not filled in
    // either.
    image().SetValidImageRect(hfImageResolutionBrowserFull, XpRectTemplate<long>(2, 2, 14, 10));
    information = ReadOut(recorder, XpPointTemplate<long>(1, 5));
    EXPECT_FALSE(information->m_valid) << "margin";
    EXPECT_EQ(information->m_point.x, 0);
    information = ReadOut(recorder, XpPointTemplate<long>(6, 5));
    ASSERT_TRUE(information->m_valid);
    // The relative point is counted from the corner of the valid rectangle: (6, 5) minus (2, 2) is
    // (4, 3).
    EXPECT_EQ(information->m_relativePoint.x, 4);
    EXPECT_EQ(information->m_relativePoint.y, 3);

    image().RemovePixmaps();
    AddLevel(image(), EngineOutput(16, 12, hfImageResolutionBrowserFull, false), hfImageResolutionBrowserFull,
             hfRotateNone);
    EXPECT_FALSE(ReadOut(recorder, XpPointTemplate<long>(6, 5))->m_valid) << "nothing converted yet";

    image().RemovePixmaps();
    XpSharedPtr<HfPixmap> rgb(new HfPixmapRGB_16);
    ASSERT_EQ(rgb->Create(16, 12), 0);
    // A tile as large as the picture makes a single tile, so validating the first one covers
    // everything. The source is thus fully valid and is turned down for its type alone.
    ASSERT_EQ(HfTileManager::CreateTileArray(rgb, XpSizeTemplate<long>(16, 12), rgb->GetTileArray(), 0), 0);
    rgb->GetTileArray()[0]->Validate();
    AddLevel(image(), rgb, hfImageResolutionBrowserFull, hfRotateNone);
    // The status is 0 here too, so it doesn't tell whether an information was posted; the recorder
    // must be looked at. ReadOut can't be used, as it expects one answer.
    EXPECT_EQ(controller().GetPixelInformation(m_document, hfImageTypeMain, XpPointTemplate<long>(6, 5)), 0);
    EXPECT_TRUE(Posted<HfPixelInformation>(recorder, hfNotifyPixelInformationReady).empty());

    m_document->Valid(false);
    EXPECT_EQ(controller().GetPixelInformation(m_document, hfImageTypeMain, XpPointTemplate<long>(6, 5)), 0);
    EXPECT_TRUE(Posted<HfPixelInformation>(recorder, hfNotifyPixelInformationReady).empty());
}

// The request an image view posts reaches the read-out through the controller.
TEST_F(PixelInformation, TheViewsRequestIsAnswered)
{
    NotificationRecorder recorder;
    AddLevel(image(), EngineOutput(16, 12, hfImageResolutionBrowserFull, true), hfImageResolutionBrowserFull,
             hfRotateNone);
    HfPostNotify(XpSharedPtr<HfNotification>(new HfNotificationInternal(
        m_document, hfNotifyPixelInformationWanted,
        XpSharedPtr<HfObject>(new HfPointImage(hfImageTypeMain, 3, 4)), false, true)));
    // The answer is posted while the request is delivered, possibly after a flush mark posted meanwhile.
    std::vector<XpSharedPtr<HfPixelInformation>> posted;
    // Each round empties the recorder and stops at the first answer. The limit of 100 rounds makes
    // a missing answer fail the check below instead of hanging the test.
    for (int round = 0; round < 100 && posted.empty(); ++round)
        posted = Posted<HfPixelInformation>(recorder, hfNotifyPixelInformationReady);
    ASSERT_EQ(posted.size(), 1u);
    ASSERT_TRUE(posted.front());
    EXPECT_TRUE(posted.front()->m_valid);
    EXPECT_EQ(posted.front()->m_point.x, 3);
}

// The rectangle goes out whole and turned back to the picture as read; off the picture, or without an
// original, nothing goes out.
TEST_F(PixelInformation, PickUpTurnsTheRectangleBack)
{
    NotificationRecorder recorder;
    // The document is valid but its image has no pixmaps yet, and the refusal shows as 0x8000
    // instead of 0.
    EXPECT_EQ(controller().PickUpColor(m_document, XpRectTemplate<long>(0, 0, 4, 4)), 0x8000) << "no original";

    const long width = 16, height = 12;
    AddLevel(image(), EngineOutput(width, height, hfImageResolutionBrowserFull, true), hfImageResolutionBrowserFull,
             hfRotateQuarterRight);
    // The turn is set on the document's image information as well as on the cache.
    m_document->GetImageInformation()->SetRotateDirection(hfRotateQuarterRight);
    // Shown in the turned 12 x 16 frame; partly off the picture.
    XpRectTemplate<long> shown(8, 10, 20, 14);
    XpRectTemplate<long> expected = shown;
    // The reverse turn starts from the turned frame and so takes its size, 12 x 16, as height then
    // width. The forward turn below takes the unturned size. Mixing up the two would shift the
    // rectangle.
    expected.ReverseRotateRect(long(hfRotateQuarterRight), height, width);
    XpRectTemplate<long> back = expected;
    back.RotateRect(long(hfRotateQuarterRight), width, height);
    // Turning the expected rectangle forward again must give the shown one, which checks the
    // expectation itself before the controller is measured against it.
    EXPECT_EQ(back.left, shown.left);
    EXPECT_EQ(back.bottom, shown.bottom);

    EXPECT_EQ(controller().PickUpColor(m_document, shown), 0);
    const std::vector<XpSharedPtr<HfData<XpRectTemplate<long>>>> posted =
        Posted<HfData<XpRectTemplate<long>>>(recorder, hfNotifyColorPickedUp);
    ASSERT_EQ(posted.size(), 1u);
    ASSERT_TRUE(posted.front());
    // All four edges are compared without clipping: the shown right edge of 20 lies beyond the
    // turned width of 12 and must survive the turn.
    EXPECT_EQ(posted.front()->m_value.left, expected.left);
    EXPECT_EQ(posted.front()->m_value.top, expected.top);
    EXPECT_EQ(posted.front()->m_value.right, expected.right);
    EXPECT_EQ(posted.front()->m_value.bottom, expected.bottom);

    // This rectangle misses the picture entirely in either orientation, unlike the one above,
    // which overlaps it in part.
    EXPECT_EQ(controller().PickUpColor(m_document, XpRectTemplate<long>(40, 40, 50, 50)), 0x8000);
    m_document->Valid(false);
    EXPECT_EQ(controller().PickUpColor(m_document, shown), 0x8000);
    // The recorder was emptied when the accepted pick-up was read, so this one check covers both
    // refused calls.
    EXPECT_TRUE(Posted<HfData<XpRectTemplate<long>>>(recorder, hfNotifyColorPickedUp).empty());
}
