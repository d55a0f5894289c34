// A document's development versions: identifiers in ascending order (as-shot 0, a new one the largest
// + 1), indices that follow them, the sharing copy, the 48 x 36 thumbnails, and the rebuild from a
// generated raw file's picture versions.

#include "HfDocument.h"
#include "HfProgramKind.h"
#include "HfVersion.h"
#include "HistoryFixture.h"
#include "KxfContext.h"
#include "NailFixture.h"
#include "PictureVersion.h"
#include "XpTestSupport.h"
#include "ZrwFixture.h"
#include "support/HfTestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace rawfixture;

namespace
{

// Each pixel gets the same grey at full alpha, so the shade of a reduced copy is known in advance:
// a thumbnail made from grey 77 should read about 77 wherever it is sampled. EXPECT is used
// because gtest's ASSERT macros do not compile in a function that returns a value.
XpSharedPtr<XpPixmapCache> SolidPixmap(long width, long height, uint8_t grey)
{
    XpSharedPtr<XpPixmapCache> pixmap(new XpPixmapCache());
    EXPECT_EQ(pixmap->Create(width, height), 0);
    for (long y = 0; y < height; ++y)
    {
        XpPixelRGBA<unsigned char>* row = pixmap->GetPlane0()->GetLine(y);
        for (long x = 0; x < width; ++x)
            row[x].r = row[x].g = row[x].b = grey, row[x].a = 255;
    }
    return pixmap;
}

// Identifiers 0 to count - 1.
void AddVersions(HfVersionManager& versions, int count)
{
    // One record serves for all the additions, because with true the manager picks the identifier
    // itself. On an empty manager three calls give 0, 1 and 2; on one that already holds entries
    // the numbers would go on from the largest.
    HfVersionData record;
    for (int i = 0; i < count; ++i)
        versions.AddVersion(record, true);
}

// The program kind is process-wide; tests that change it leave the browser set.
struct ProgramKindGuard
{
    // The destructor also runs when a failed ASSERT leaves the test early, so a converter setting
    // cannot leak into the tests that follow.
    ~ProgramKindGuard() { HfSetProgramKind(HfProgramKind::Browser); }
};

// Asks for the identifier at each index in turn, so comparing the result with a literal list
// checks the count, the ascending order and the gaps in one step.
std::vector<unsigned long> Ids(const HfVersionManager& versions)
{
    std::vector<unsigned long> ids;
    for (unsigned long i = 0; i < versions.GetVersionCount(); ++i)
        ids.push_back(versions.IndexToID(i));
    return ids;
}

// The salt makes each version recognisable: salt 2 gives the original date 2026:01:03 10:11:12,
// the modified date 2026:02:03 04:05:02 and a first colour value of 120. That value fits a byte up
// to salt 4 (240), while 5 would wrap to 44, and the dates rely on a single digit after the zero.
HistoryVersion Version(int salt)
{
    HistoryVersion v;
    v.tags = SaneVersionTags(salt);
    v.original = "2026:01:0" + std::to_string(1 + salt) + " 10:11:12";
    v.modified = salt == 1 ? "not a date" : "2026:02:03 04:05:0" + std::to_string(salt);
    v.screennail = SolidJpeg(800, 536, {Rgb{uint8_t(60 * salt), 90, 200}}, 95);
    return v;
}

// A small camera file with three picture versions, identifiers 0, 1 and 2, the last one current.
Bytes RawFileWithVersions()
{
    ZrwFile d;
    d.version = 4;
    d.model = 257;
    d.width = 256;
    d.height = 192;
    d.area[2] = 248;
    d.area[3] = 184;
    d.orientation = 1;
    ZrwMode mode;
    mode.name = "Standard";
    d.modes.push_back(mode);
    const Bytes camera = AddCameraExtras(MakeZrwFile(d), SolidJpeg(640, 428, {100, 100, 100}), "2025:01:02 03:04:05");
    HistoryDesc history;
    // This must name one of the versions appended below. The rebuild takes it as the current and
    // the editing identifier, and leaves both 0 when no version matches.
    history.current = 2;
    for (int salt = 0; salt < 3; ++salt)
        history.versions.push_back(Version(salt));
    return AppendHistory(camera, MakeHistoryBlock(history));
}

} // namespace

TEST(VersionManager, EmptyManagerAnswersNothingAndNumbersTheFirstVersionZero)
{
    HfVersionManager versions;
    EXPECT_EQ(versions.GetVersionCount(), 0ul);
    // The two lookups report a miss differently: -1 for an index, 0xFFFFFFFF for an identifier. A
    // caller has to test for the right one before using the answer.
    EXPECT_EQ(versions.IDtoIndex(0), -1);
    EXPECT_EQ(versions.IndexToID(0), 0xFFFFFFFFul);
    EXPECT_FALSE(versions.GetVersionByIndex(0));
    EXPECT_FALSE(versions.GetVersionByID(0));
    // Despite its name this is the identifier the next new version will get, the largest plus one;
    // with nothing to count from it is 0.
    EXPECT_EQ(versions.foundLastVersionID(), 0ul);
    EXPECT_EQ(versions.GetAsShotVersionID(), 0ul);
    // This manager stands alone. In the tests further down the one of a raw document answers true
    // and the one of a JPEG document false.
    EXPECT_FALSE(versions.CanVersioning());

    HfVersionData record;
    EXPECT_EQ(versions.AddVersion(record, true), 0ul);
    EXPECT_EQ(versions.GetVersionCount(), 1ul);
    EXPECT_EQ(versions.GetVersionByID(0)->GetVersionID(), 0ul);
}

TEST(VersionManager, NewIdentifiersFollowTheLargestAndIndicesFollowTheIdentifiers)
{
    HfVersionManager versions;
    AddVersions(versions, 8);
    // Of 0 to 7 this leaves 0, 3 and 7. The gaps make identifiers and indices differ, so neither
    // can pass for the other by accident.
    for (unsigned long id : {1, 2, 4, 5, 6})
        versions.DeleteVersionByID(id);
    versions.DeleteVersionByID(42); // absent: nothing happens
    ASSERT_EQ(Ids(versions), (std::vector<unsigned long>{0, 3, 7}));
    EXPECT_EQ(versions.foundLastVersionID(), 8ul);
    // The index is the position in ascending order: 0 is at 0, 3 at 1 and 7 at 2. Identifier 4 is
    // deleted and index 3 is one past the end, so the next two lookups miss.
    EXPECT_EQ(versions.IDtoIndex(7), 2);
    EXPECT_EQ(versions.IDtoIndex(4), -1);
    EXPECT_EQ(versions.IndexToID(3), 0xFFFFFFFFul);
    EXPECT_EQ(versions.GetVersionByIndex(1), versions.GetVersionByID(3));

    // Taking out 3 moves 7 from index 2 to 1 while its identifier stays, so an index must not be
    // kept across a deletion.
    versions.DeleteVersionByID(3);
    EXPECT_EQ(versions.IDtoIndex(7), 1);
    // Deleting the largest does not let a new version reuse a smaller free identifier.
    versions.DeleteVersionByID(7);
    // Just 0 is left, so the new identifier is 0 + 1 = 1, although 1 was in use and deleted
    // earlier. The rule looks at the entries present now; nothing remembers that 7 was once given
    // out.
    EXPECT_EQ(versions.AddVersion(HfVersionData(), true), 1ul);
}

TEST(VersionManager, AddingUnderAnExistingIdentifierReplacesThatEntry)
{
    HfVersionManager versions;
    AddVersions(versions, 3);
    // Holding the old record keeps it alive after its entry is replaced. Otherwise the new record
    // could land on the freed address, and comparing the two pointers would prove nothing.
    const XpSharedPtr<HfVersionData> old = versions.GetVersionByID(1);
    HfDevelopmentParameters parameters;
    parameters.SetName("restored");
    old->SetDevelopmentParameters(parameters);

    // With false the record keeps its own identifier, here 1, which is already taken. The entry
    // gets a new record object with the same settings, so a pointer fetched earlier goes on
    // showing the replaced record and not the listed one.
    EXPECT_EQ(versions.AddVersion(*old, false), 1ul);
    EXPECT_EQ(versions.GetVersionCount(), 3ul);
    const XpSharedPtr<HfVersionData> now = versions.GetVersionByID(1);
    EXPECT_NE(now, old);
    EXPECT_EQ(now->GetDevelopmentParameters().GetName(), XpStringT<char>("restored"));
}

TEST(VersionManager, CloneSharesTheThumbnailAndIsCreatedNow)
{
    HfVersionManager versions;
    AddVersions(versions, 6);
    const XpSharedPtr<HfVersionData> source = versions.GetVersionByID(5);
    HfDevelopmentParameters parameters;
    parameters.SetName("five");
    source->SetDevelopmentParameters(parameters);
    source->SetPixmap(*SolidPixmap(96, 72, 10));
    source->SetDateTime(XpDateTime(2020, 5, 6, 7, 8, 9));

    // The clock is read on both sides of the clone and equality is allowed at both ends, since a
    // coarse clock may give the same value for all three moments.
    const XpDateTime before = XpDateTime::GetNow();
    // clone returns a plain pointer that the caller owns, hence the unique_ptr.
    const std::unique_ptr<HfVersionData> copy(source->clone());
    const XpDateTime after = XpDateTime::GetNow();
    EXPECT_EQ(copy->GetVersionID(), 5ul);
    EXPECT_EQ(copy->GetDevelopmentParameters().GetName(), XpStringT<char>("five"));
    // Compared as pointers: both records refer to one thumbnail object, and no second pixmap is
    // made.
    EXPECT_EQ(copy->GetPixmap(), source->GetPixmap());
    EXPECT_TRUE(copy->GetDateTime() == XpDateTime(2020, 5, 6, 7, 8, 9));
    EXPECT_TRUE(copy->GetDateOriginal().IsValid());
    EXPECT_TRUE(copy->GetDateOriginal() >= before && copy->GetDateOriginal() <= after);
}

// The converter lists a version it adds, or puts back, as changed now; the browser keeps the record's date.
TEST(VersionManager, TheConverterStampsAnAddedVersionNow)
{
    HfVersionData record;
    // A date far in the past tells the programs apart: a kept 2020 date lies before the clock
    // reading below, a fresh stamp does not, so exactly one of the two checks holds for either
    // program.
    record.SetDateTime(XpDateTime(2020, 5, 6, 7, 8, 9));
    for (const HfProgramKind kind : {HfProgramKind::Browser, HfProgramKind::Converter})
    {
        HfSetProgramKind(kind);
        ProgramKindGuard guard;
        const bool converter = kind == HfProgramKind::Converter;
        HfVersionManager versions;
        const XpDateTime before = XpDateTime::GetNow();
        // true adds under a new identifier and false puts the record in under its own; the stamp
        // must not depend on which.
        for (bool newID : {true, false})
        {
            const XpSharedPtr<HfVersionData> added = versions.GetVersionByID(versions.AddVersion(record, newID));
            ASSERT_TRUE(added);
            EXPECT_EQ(added->GetDateTime() >= before, converter) << newID;
            EXPECT_EQ(added->GetDateTime() == XpDateTime(2020, 5, 6, 7, 8, 9), !converter) << newID;
        }
    }
}

// The browser fits thumbnails into 48 x 36, the converter into 48 x 32.
TEST(VersionManager, ThumbnailsFitIntoTheBoxOfTheProgram)
{
    struct Case
    {
        HfProgramKind kind;
        long width, height;
        long thumbWidth, thumbHeight; // 0: the earlier thumbnail stays
    };
    const HfProgramKind browser = HfProgramKind::Browser;
    const HfProgramKind converter = HfProgramKind::Converter;
    // The fit keeps the proportions, cuts fractions off and also enlarges. 3000 x 4000 in 48 x 36
    // gives 36 * 3 / 4 = 27 by 36; 4000 x 3000 in 48 x 32 gives 32 * 4 / 3 = 42.67, so 42 by 32;
    // 20 x 10 grows to 48 x 24. A strip of 100 x 1 would be 0.48 high, which becomes 0, and such a
    // result is refused.
    const Case cases[] = {
        {browser, 4000, 3000, 48, 36},   {browser, 3000, 4000, 27, 36}, {browser, 48, 36, 48, 36},
        {browser, 20, 10, 48, 24},       {browser, 100, 1, 0, 0}, // 48 x 0
        {browser, 1, 100, 0, 0},                                  // 0 x 36
        {converter, 4000, 3000, 42, 32}, {converter, 3000, 4000, 24, 32}, {converter, 48, 36, 42, 32},
        {converter, 96, 64, 48, 32},     {converter, 100, 1, 0, 0},       {converter, 1, 100, 0, 0},
    };
    const ProgramKindGuard guard;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " converter "
                                        << (c.kind == HfProgramKind::Converter));
        HfSetProgramKind(c.kind);
        HfVersionData record;
        // A first thumbnail is put in place so that a refused pixmap can be seen to leave that
        // very object, and an accepted one to replace it.
        record.SetPixmap(*SolidPixmap(10, 10, 1));
        const XpSharedPtr<XpPixmapCache> earlier = record.GetPixmap();
        record.SetPixmap(*SolidPixmap(c.width, c.height, 77));
        const XpSharedPtr<XpPixmapCache> thumbnail = record.GetPixmap();
        // In the table both thumbnail sizes are 0 together, so testing the width is enough.
        if (c.thumbWidth == 0)
        {
            EXPECT_EQ(thumbnail, earlier);
            continue;
        }
        ASSERT_NE(thumbnail, earlier);
        EXPECT_EQ(thumbnail->Width(), c.thumbWidth);
        EXPECT_EQ(thumbnail->Height(), c.thumbHeight);
        // The centre is sampled, away from the edges; for 48 x 36 that is column 24 of row 18.
        const XpPixelRGBA<unsigned char> middle = thumbnail->GetPlane0()->GetLine(c.thumbHeight / 2)[c.thumbWidth / 2];
        // The reduction may round a shade off.
        EXPECT_NEAR(middle.g, 77, 4);
    }

    // A pixmap without pixels changes nothing.
    HfVersionData record;
    // This record never had a thumbnail, so an unchanged record still has none; it must not end up
    // with an empty pixmap instead.
    record.SetPixmap(XpPixmapCache());
    EXPECT_FALSE(record.GetPixmap());
}

TEST(VersionManager, CopiesShareRecordsButNotEntries)
{
    HfVersionManager source;
    AddVersions(source, 3);
    // Two different values, neither of them 0, so a copy that swapped them or did not take them
    // over would fail.
    source.SetCurrentVersionID(2);
    source.SetEditingVersionID(1);

    HfVersionManager copy(source);
    EXPECT_EQ(copy.GetCurrentVersionID(), 2ul);
    EXPECT_EQ(copy.GetEditingVersionID(), 1ul);
    HfDevelopmentParameters parameters;
    parameters.SetName("through the copy");
    // The copy has its own list but points at the same records, so a change of settings made
    // through it reaches the source as well.
    copy.GetVersionByID(1)->SetDevelopmentParameters(parameters);
    EXPECT_EQ(source.GetVersionByID(1)->GetDevelopmentParameters().GetName(), XpStringT<char>("through the copy"));

    // The copy goes on to list 1, 2 and 3, while the source must still list 0, 1 and 2: deleting
    // and adding change a list, not the records.
    copy.DeleteVersionByID(0);
    copy.AddVersion(HfVersionData(), true);
    EXPECT_EQ(source.GetVersionCount(), 3ul);
    EXPECT_EQ(Ids(source), (std::vector<unsigned long>{0, 1, 2}));
}

TEST(VersionManager, RebuildsFromTheRawFilesPictureVersions)
{
    xptest::TempFolder folder("hfversions");
    const std::string raw = folder.Path("photo.ZRW");
    const Bytes bytes = RawFileWithVersions();
    ASSERT_TRUE(xptest::WriteFile(raw, std::string(bytes.begin(), bytes.end())));

    HfDocument document(hfDocumentTypeRaw);
    HfVersionManager& versions = *document.GetVersionManager();
    EXPECT_TRUE(versions.CanVersioning());
    // 9 names no version of the file, so the 2 found afterwards must come from the rebuild and
    // cannot be left over.
    versions.SetCurrentVersionID(9);
    versions.SetEditingVersionID(9);
    // The file has to be open in the document's context before the rebuild, which reads the
    // picture versions from there.
    ASSERT_EQ(document.GetKXF()->Open(raw.c_str(), true), tavu_morvane::ErrorNone);

    // With false the browser fills in identifiers, dates and settings but no thumbnails. Passing
    // true, as further down, makes them from the screen-nails.
    versions.UpdateVersionData(false);
    ASSERT_EQ(Ids(versions), (std::vector<unsigned long>{0, 1, 2}));
    EXPECT_EQ(versions.GetCurrentVersionID(), 2ul);
    EXPECT_EQ(versions.GetEditingVersionID(), 2ul);
    EXPECT_EQ(versions.IDtoIndex(versions.GetAsShotVersionID()), 0);
    for (unsigned long i = 0; i < 3; ++i)
        EXPECT_FALSE(versions.GetVersionByIndex(i)->GetPixmap()) << i;

    // The dates as the file gives them; a text that does not parse leaves the date unset.
    const XpSharedPtr<HfVersionData> first = versions.GetVersionByID(0);
    // These follow from Version(0): second 00 in the changed date, day 1 in the original one. For
    // salt 1 the changed text is no date, yet its original date still parses, so one bad text does
    // not cost the other date.
    EXPECT_TRUE(first->GetDateTime() == XpDateTime(2026, 2, 3, 4, 5, 0));
    EXPECT_TRUE(first->GetDateOriginal() == XpDateTime(2026, 1, 1, 10, 11, 12));
    EXPECT_FALSE(versions.GetVersionByID(1)->GetDateTime().IsValid());
    EXPECT_TRUE(versions.GetVersionByID(1)->GetDateOriginal() == XpDateTime(2026, 1, 2, 10, 11, 12));

    // The settings are the picture version's.
    tavu_ostrel_utility::PicVersionMgr* pictures = document.GetKXF()->GetPicVersionMgr();
    // Both managers list the versions in the same order, so index i means the same version in
    // each, and the context's own reading of the file serves as the expected value.
    for (unsigned int i = 0; i < 3; ++i)
    {
        HfVersionData& record = *versions.GetVersionByIndex(i);
        const tavu_morvane::Adjuster expected = pictures->GetVersionByIndex(i)->GetAdjuster();
        EXPECT_EQ(record.GetDevelopmentParameters()->userExposure, expected.userExposure) << i;
        EXPECT_EQ(record.GetDevelopmentParameters()->userContrast, expected.userContrast) << i;
        long radius = 0, strength = 0, peripheral = 0;
        record.GetDevelopmentParameters().GetShadingParam(radius, strength, peripheral);
        long r = 0, s = 0, p = 0;
        pictures->GetVersionByIndex(i)->GetPeripheralIllumination().GetParam(r, s, p);
        EXPECT_EQ(std::vector<long>({radius, strength, peripheral}), std::vector<long>({r, s, p})) << i;
    }

    // A fourth version that the file does not have. The next rebuild must drop it and come back to
    // three, because additions made in memory do not survive it.
    EXPECT_EQ(versions.AddVersion(*first, true), 3ul);

    versions.UpdateVersionData(true);
    ASSERT_EQ(versions.GetVersionCount(), 3ul);
    for (unsigned int i = 0; i < 3; ++i)
    {
        const XpPixmapCache* screennail = pictures->GetVersionByIndex(i)->GetScreenNail();
        ASSERT_NE(screennail, nullptr);
        long width = 0, height = 0;
        // For a screen-nail of 800 x 536 this gives a width of 48 and a height of 48 * 536 / 800 =
        // 32.16, so 32.
        XpRectTemplate<long>::GetFitRect(screennail->Width(), screennail->Height(), 48, 36, width, height);
        const XpSharedPtr<XpPixmapCache> thumbnail = versions.GetVersionByIndex(i)->GetPixmap();
        ASSERT_TRUE(thumbnail) << i;
        EXPECT_EQ(thumbnail->Width(), width) << i;
        EXPECT_EQ(thumbnail->Height(), height) << i;
        // Shows that the thumbnail fills its box in one direction: either the width is 48, or a
        // height of 36 gives 36 * 48 / 36 = 48. For 48 x 32 it is the width, as 32 * 48 / 36 is
        // 42.
        EXPECT_EQ(std::max(width, height * 48 / 36), 48) << i;
    }
}

TEST(VersionManager, RebuildWithoutPictureVersionsOrDocument)
{
    // A JPEG document has no raw-file context: nothing, both identifiers 0.
    HfDocument jpeg(hfDocumentTypeJPEG);
    HfVersionManager& versions = *jpeg.GetVersionManager();
    EXPECT_FALSE(versions.CanVersioning());
    // Entries and non-zero identifiers, so that the rebuild has something to clear.
    AddVersions(versions, 2);
    versions.SetCurrentVersionID(1);
    versions.SetEditingVersionID(1);
    versions.UpdateVersionData(false);
    EXPECT_EQ(versions.GetVersionCount(), 0ul);
    EXPECT_EQ(versions.GetCurrentVersionID(), 0ul);
    EXPECT_EQ(versions.GetEditingVersionID(), 0ul);

    // Without a document only the map is emptied.
    HfVersionManager alone;
    AddVersions(alone, 2);
    alone.SetCurrentVersionID(1);
    alone.SetEditingVersionID(1);
    alone.UpdateVersionData(false);
    EXPECT_EQ(alone.GetVersionCount(), 0ul);
    EXPECT_EQ(alone.GetCurrentVersionID(), 1ul);
    // The identifiers stay at 1 although no entry has that number any more, so they are no proof
    // that a version exists.
    EXPECT_EQ(alone.GetEditingVersionID(), 1ul);
}

// The converter makes both thumbnails of every version from its quick development whatever it is asked,
// carries the first version's dynamic-range values into all of them and lists the file's colour modes
// in sRGB; the browser does none of this.
TEST(VersionManager, TheConvertersRebuildCarriesThumbnailsDynamicRangeAndColourModes)
{
    xptest::TempFolder folder("hfversions");
    const std::string raw = folder.Path("photo.ZRW");
    const Bytes bytes = RawFileWithVersions();
    ASSERT_TRUE(xptest::WriteFile(raw, std::string(bytes.begin(), bytes.end())));
    const ProgramKindGuard guard;
    for (const HfProgramKind kind : {HfProgramKind::Browser, HfProgramKind::Converter})
    {
        const bool converter = kind == HfProgramKind::Converter;
        SCOPED_TRACE(testing::Message() << "converter " << converter);
        // Set before the document is made, so that its construction, the opening of the file and
        // the rebuild all run under one program kind.
        HfSetProgramKind(kind);
        HfDocument document(hfDocumentTypeRaw);
        HfVersionManager& versions = *document.GetVersionManager();
        tavu_ostrel_utility::KXF& context = *document.GetKXF();
        ASSERT_EQ(context.Open(raw.c_str(), true), tavu_morvane::ErrorNone);
        versions.UpdateVersionData(false);
        ASSERT_EQ(Ids(versions), (std::vector<unsigned long>{0, 1, 2}));
        EXPECT_EQ(versions.GetCurrentVersionID(), 2ul);
        EXPECT_EQ(versions.GetEditingVersionID(), 2ul);

        tavu_ostrel_utility::PicVersionMgr& pictures = *context.GetPicVersionMgr();
        const tavu_morvane::Adjuster asShot = pictures.GetVersionByIndex(0)->GetAdjuster();
        // The order is the same as in the comparison below. The browser's four numbers are what a
        // reset of the colour mode gives when nothing is carried over.
        const std::vector<int> carried = converter ? std::vector<int>{asShot.userTREMode, asShot.userTREShadow,
                                                                      asShot.userTREHilite, asShot.userTREShadowDetail}
                                                   : std::vector<int>{0, 0, 50, 50};
        ASSERT_NE(asShot.userTREHilite, 50); // the carried values show
        std::vector<xpColorMode> fileModes;
        for (int i = 0; i < context.NumColorModes(); ++i)
            fileModes.push_back(static_cast<xpColorMode>(context.GetColorModes()[i]));
        ASSERT_FALSE(fileModes.empty());

        for (unsigned int i = 0; i < 3; ++i)
        {
            SCOPED_TRACE(i);
            HfVersionData& record = *versions.GetVersionByIndex(i);
            tavu_ostrel_utility::PictureVersion& picture = *pictures.GetVersionByIndex(i);
            HfDevelopmentParameters& parameters = record.GetDevelopmentParameters();
            // The version's own values until the colour mode is reset, then the carried ones.
            EXPECT_EQ(parameters->userTREHilite, picture.GetAdjuster().userTREHilite);
            // Setting the mode to the one it already has is not idle: it resets these four values,
            // and that is when the carried ones appear.
            parameters.SetCurrentColorMode(parameters.GetCurrentColorMode());
            EXPECT_EQ((std::vector<int>{parameters->userTREMode, parameters->userTREShadow, parameters->userTREHilite,
                                        parameters->userTREShadowDetail}),
                      carried);

            if (!converter)
            {
                EXPECT_FALSE(record.GetPixmap());
                EXPECT_FALSE(record.GetFullThumbnail());
                EXPECT_EQ(parameters.GetColorModes(), HfDevelopmentParameters().GetColorModes());
                continue;
            }
            EXPECT_EQ(parameters.GetColorModes(), fileModes);
            for (xpColorMode mode : fileModes)
                EXPECT_EQ(parameters.GetColorSpaceByColorMode(mode), 1);
            const XpPixmapCache* quick = picture.GetFastestThumbnail();
            const XpSharedPtr<XpPixmapCache> whole = record.GetFullThumbnail();
            ASSERT_TRUE(quick && whole);
            // A copy of the quick development and not the same object, so the record does not hang
            // on the pixmap the picture version holds.
            EXPECT_NE(whole.get(), quick);
            EXPECT_EQ(whole->Width(), quick->Width());
            EXPECT_EQ(whole->Height(), quick->Height());
            // One row from the middle, at 4 bytes a pixel, stands for the whole picture.
            EXPECT_EQ(std::memcmp(whole->GetPlane0()->GetLine(whole->Height() / 2),
                                  quick->GetPlane0()->GetLine(quick->Height() / 2), size_t(quick->Width()) * 4),
                      0);
            const XpSharedPtr<XpPixmapCache> small = record.GetPixmap();
            ASSERT_TRUE(small);
            long width = 0, height = 0;
            // The box is 48 x 32 because the browser has already left this pass by the continue
            // above.
            XpRectTemplate<long>::GetFitRect(quick->Width(), quick->Height(), 48, 32, width, height);
            EXPECT_EQ(small->Width(), width);
            EXPECT_EQ(small->Height(), height);
            // A clone shares both.
            const std::unique_ptr<HfVersionData> copy(record.clone());
            EXPECT_EQ(copy->GetFullThumbnail(), whole);
            EXPECT_EQ(copy->GetPixmap(), small);
        }
    }
}

// A history whose current identifier names none of its versions leaves the current and the editing
// identifier 0, though there is a version 0 to take.
TEST(VersionManager, NoVersionMatchingTheFilesCurrentLeavesBothIdentifiersZero)
{
    xptest::TempFolder folder("hfversions");
    const std::string raw = folder.Path("photo.ZRW");
    const Bytes bytes = hftest::ThreeVersionZrw(256, 192, 160, 107, 9);
    ASSERT_TRUE(xptest::WriteFile(raw, std::string(bytes.begin(), bytes.end())));
    const ProgramKindGuard guard;
    HfSetProgramKind(HfProgramKind::Converter);
    HfDocument document(hfDocumentTypeRaw);
    HfVersionManager& versions = *document.GetVersionManager();
    ASSERT_EQ(document.GetKXF()->Open(raw.c_str(), true), tavu_morvane::ErrorNone);
    // 1 is a version the file does have, so the 0 expected below shows that the rebuild overwrites
    // the identifiers and does not keep an old one that would still fit.
    versions.SetCurrentVersionID(1);
    versions.SetEditingVersionID(1);
    versions.UpdateVersionData(false);
    EXPECT_EQ(Ids(versions), (std::vector<unsigned long>{0, 1, 2}));
    EXPECT_EQ(versions.GetCurrentVersionID(), 0ul);
    EXPECT_EQ(versions.GetEditingVersionID(), 0ul);
}
