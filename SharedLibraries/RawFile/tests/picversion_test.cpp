// Picture versions in memory: identifiers, the add, copy and delete rules, screennail caching, and the
// read-only list of a file's stored versions.

#include "HistoryFixture.h"
#include "KxfContext.h"
#include "PictureVersion.h"
#include "ZrwFixture.h"

#include "XpTestSupport.h"
#include "XpTiffTagManager.h"

#include <gtest/gtest.h>

using namespace rawfixture;
using tavu_ostrel_utility::KXF;
using tavu_ostrel_utility::PictureVersion;
using tavu_ostrel_utility::PicVersionMgr;
using tavu_ostrel_utility::ReadOnlyPicVersionMgr;

namespace
{

// The tests hand the result straight to AddNewVersionWithScreenNail and never delete it
// themselves, so nothing may use the pointer on its own afterwards except through the version that
// received it.
XpPixmapCache* Pixmap(int width, int height)
{
    return XpNewPixmap<XpPixmapCache>(width, height);
}

// The array is static so that the returned pointer stays valid after the call. Every caller shares
// the same four curves, so a test that needs a bent curve must build its own array, as the record
// curve test does. An untouched curve yields a record of two points, its ends.
XpToneCurve const* StraightCurves()
{
    static XpToneCurve curves[4];
    return curves;
}

// The exposure works as a label: each test gives its versions different exposures and later reads
// them back to tell which version sits at an index.
tavu_morvane::Adjuster AdjusterWithExposure(int exposure)
{
    tavu_morvane::Adjuster a;
    a.userExposure = exposure;
    return a;
}

// A manager over a context that opened nothing: nothing can be developed, so a version's screennail is
// exactly what it was given.
struct Unopened
{
    // Must be declared before mgr: members are constructed in order of declaration and mgr's
    // initialiser uses the context. Destruction runs the other way, so the manager goes first.
    KXF context{false};
    PicVersionMgr mgr{context, XpStringT<char>("/nonexistent.ZRW")};

    // Appends one version and returns the manager's result code, 0 for success. The original and
    // modified times differ on purpose, because the copy test checks that a copy keeps one of them
    // and replaces the other.
    long Add(int exposure, XpPixmapCache* screennail = nullptr)
    {
        const XpDateTime original(2020, 1, 2, 3, 4, 5), modified(2021, 6, 7, 8, 9, 10);
        XpShadingCorrection shading;
        if (screennail != nullptr)
            return mgr.AddNewVersionWithScreenNail(AdjusterWithExposure(exposure), StraightCurves(), shading,
                                                   original, modified, screennail);
        return mgr.AddNewVersion(AdjusterWithExposure(exposure), StraightCurves(), shading, original,
                                 modified);
    }
};

// The iterator pair carries the length, so zero bytes inside the image data are written too. A
// failed write is recorded but does not stop the test; the path is returned either way.
std::string Write(xptest::TempFolder& folder, std::string const& name, Bytes const& bytes)
{
    const std::string path = folder.Path(name);
    EXPECT_TRUE(xptest::WriteFile(path, std::string(bytes.begin(), bytes.end())));
    return path;
}

// The smallest description the tests need: a 128 x 96 picture with a single mode. Only the
// orientation varies, because the read-only manager turns stored screennails by it.
ZrwFile Camera(uint16_t orientation = 0)
{
    ZrwFile d;
    d.version = 4;
    d.model = 257;
    d.width = 128, d.height = 96;
    d.area[0] = 8, d.area[1] = 4, d.area[2] = 120, d.area[3] = 92;
    d.orientation = orientation;
    ZrwMode standard;
    standard.name = "Standard";
    d.modes.push_back(standard);
    return d;
}

// The salt gives each version its own tags and dates: salt 2 becomes 2026:03:03 and 2026:04:03. It
// must stay between 0 and 8, since the day is a fixed "0" plus one digit and salt 9 would give the
// malformed day "010".
HistoryVersion StoredVersion(int salt, Bytes const& jpeg)
{
    HistoryVersion v;
    v.tags = DistinctVersionTags(salt);
    v.original = "2026:03:0" + std::to_string(salt + 1) + " 01:02:03";
    v.modified = "2026:04:0" + std::to_string(salt + 1) + " 01:02:03";
    v.screennail = jpeg;
    return v;
}

} // namespace

// Walks one manager through a sequence in which each block relies on the identifiers, order and
// current version left by the one before, so steps cannot be moved freely.
TEST(PicVersionMgr, IdentifiersCurrentVersionAndDeleteRules)
{
    Unopened u;
    PicVersionMgr& mgr = u.mgr;
    // Nothing carries the current identifier of an empty list.
    EXPECT_EQ(mgr.GetCurrentVersion(), nullptr);
    EXPECT_EQ(mgr.GetVersionByIndex(0), nullptr);

    // The first version gets identifier 0, and each later one gets the largest identifier in the
    // list plus one. The current identifier is still 0 here, so this first version is also the
    // current one until the index is set below.
    ASSERT_EQ(u.Add(0), 0);
    ASSERT_EQ(u.Add(1), 0);
    ASSERT_EQ(mgr.SetCurrentVersionByIndex(1), 0);
    ASSERT_EQ(u.Add(2), 0);
    EXPECT_EQ(mgr.GetVersionByIndex(2)->GetID(), 2u);
    // Adding does not move the current version.
    EXPECT_EQ(mgr.GetCurrentPicVersionID(), 1u);
    EXPECT_EQ(mgr.GetCurrentVersion(), mgr.GetVersionByIndex(1));
    // The largest identifier is free again once its version is gone.
    ASSERT_EQ(mgr.DeleteVersionByIndex(2), 0);
    ASSERT_EQ(u.Add(3), 0);
    // Index 2 and identifier 2 both match the deleted version, so only the exposure, 3 instead of
    // 2, proves that this is the new one.
    EXPECT_EQ(mgr.GetVersionByIndex(2)->GetID(), 2u);
    EXPECT_EQ(mgr.GetVersionByIndex(2)->GetAdjuster().userExposure, 3);
    ASSERT_EQ(u.Add(4), 0); // identifiers 0, 1, 2, 3; current 1

    // Each row is a call that must be refused. The lambdas capture nothing, which lets them
    // convert to plain function pointers, so the manager has to come in as the argument. The codes
    // are 3 for a version that may not be deleted, 2 for an index or identifier that is absent,
    // and 1 for a null source manager. Index 0 is refused with 3 although version 1 is the current
    // one.
    struct Step
    {
        const char* what;
        long (*run)(PicVersionMgr&);
        long result;
    } const steps[] = {
        {"delete index 0 (not current)", [](PicVersionMgr& m) { return m.DeleteVersionByIndex(0); }, 3},
        {"delete the current version", [](PicVersionMgr& m) { return m.DeleteVersionByIndex(1); }, 3},
        {"delete the current version by id", [](PicVersionMgr& m) { return m.DeleteVersionByID(1); }, 3},
        {"delete index = count", [](PicVersionMgr& m) { return m.DeleteVersionByIndex(4); }, 2},
        {"delete an absent id", [](PicVersionMgr& m) { return m.DeleteVersionByID(9); }, 2},
        {"current index = count", [](PicVersionMgr& m) { return m.SetCurrentVersionByIndex(4); }, 2},
        {"current absent id", [](PicVersionMgr& m) { return m.SetCurrentVersionByID(9); }, 2},
        {"copy index = count", [](PicVersionMgr& m) { return m.CopyVersionByIndex(4, false); }, 2},
        {"copy absent id", [](PicVersionMgr& m) { return m.CopyVersionByID(9); }, 2},
        {"copy from absent source index", [](PicVersionMgr& m) { return m.CopyMgrVersionByIndex(m, 4); }, 2},
        {"initialize from no source",
         [](PicVersionMgr& m) { return m.InitializePicVersionMgrBySrcMgr(nullptr, 0); }, 1},
    };
    // A refused call must change neither the list nor the current version. That also keeps the
    // rows independent: each starts from four versions with identifier 1 current.
    for (Step const& s : steps)
    {
        EXPECT_EQ(s.run(mgr), s.result) << s.what;
        EXPECT_EQ(mgr.GetNumPicVersion(), 4u) << s.what;
        EXPECT_EQ(mgr.GetCurrentPicVersionID(), 1u) << s.what;
    }

    // Deleting shifts later versions down; identifiers stay.
    ASSERT_EQ(mgr.DeleteVersionByID(2), 0);
    ASSERT_EQ(mgr.GetNumPicVersion(), 3u);
    EXPECT_EQ(mgr.GetVersionByIndex(2)->GetID(), 3u);
    EXPECT_EQ(mgr.GetIndexByID(3), 2);
    EXPECT_EQ(mgr.GetIndexByID(2), -1);
    EXPECT_EQ(mgr.GetVersionByID(2), nullptr);
    // Identifier 3 belongs to the version added with exposure 4. Moving the current mark there is
    // what releases version 1, whose deletion was refused with 3 above.
    ASSERT_EQ(mgr.SetCurrentVersionByID(3), 0);
    EXPECT_EQ(mgr.GetCurrentVersion()->GetAdjuster().userExposure, 4);
    // Version 1 is no longer current: it may go.
    EXPECT_EQ(mgr.DeleteVersionByIndex(1), 0);
}

// A version holds each curve twice, as an editable curve and as an integer record with a 0 to 511
// scale. Both forms are read back here, along with the times and shading values that went in.
TEST(PicVersionMgr, AddNewVersionTakesTheGivenTimesAndBuildsTheRecordCurves)
{
    Unopened u;
    XpToneCurve curves[4];
    // Y: three points; the record slot 0 holds trunc(511 x value).
    curves[xpToneCurveY].AddControlPoint(XpPointTemplate<double>(0.5, 0.7));
    XpShadingCorrection shading;
    // Three different numbers, so that a swapped pair would show when they are read back.
    shading.SetParam(60, 30, 40);
    ASSERT_EQ(u.mgr.AddNewVersion(AdjusterWithExposure(7), curves, shading,
                                  XpDateTime(2024, 2, 29, 23, 59, 58), XpDateTime(2025, 12, 31, 0, 0, 1)),
              0);
    PictureVersion* v = u.mgr.GetVersionByIndex(0);
    EXPECT_STREQ(v->GetDateTimeOriginal().GetBuffer(), "2024:02:29 23:59:58");
    EXPECT_STREQ(v->GetDateTimeModified().GetBuffer(), "2025:12:31 00:00:01");
    EXPECT_EQ(v->GetAdjuster().userExposure, 7);
    long radius = 0, strength = 0, peripheral = 0;
    v->GetPeripheralIllumination().GetParam(radius, strength, peripheral);
    EXPECT_EQ(radius, 60);
    EXPECT_EQ(strength, 30);
    EXPECT_EQ(peripheral, 40);

    the_curve::ToneCurve const* y = v->GetOstrelToneCurve(the_curve::CurveChannelY);
    EXPECT_EQ(y->channel, 0);
    EXPECT_EQ(y->form, 2);
    ASSERT_EQ(y->numPoints, 3);
    const int16_t expected[3][2] = {{0, 0}, {255, 357}, {511, 511}}; // 511 x 0.5 = 255.5, 511 x 0.7 = 357.7
    for (int j = 0; j < 3; ++j)
    {
        EXPECT_EQ(y->points[j][0], expected[j][0]);
        EXPECT_EQ(y->points[j][1], expected[j][1]);
    }
    // The end of the curve is also held in a field of its own, apart from the points array, and
    // must agree with the last point.
    EXPECT_EQ(y->last[0], 511);
    // This curve was left untouched, so its record has just the two end points, while Y has three.
    // The channel numbers 0 and 3 show that each record knows its own place.
    the_curve::ToneCurve const* b = v->GetOstrelToneCurve(the_curve::CurveChannelB);
    EXPECT_EQ(b->channel, 3);
    EXPECT_EQ(b->numPoints, 2);
    EXPECT_EQ(v->GetXpToneCurve(xpToneCurveY).GetControlPointCount(), 3);

    // SetVersionParameters changes the current version (index 0) in place.
    ASSERT_EQ(u.mgr.SetVersionParameters(AdjusterWithExposure(-3), StraightCurves(), shading,
                                         XpDateTime(2001, 1, 1, 1, 1, 1), XpDateTime(2002, 2, 2, 2, 2, 2)),
              0);
    // The pointer v was fetched before the call and still shows the new values, because the
    // version object is altered and not replaced. The record curves are rebuilt too: Y drops from
    // three points to two.
    EXPECT_EQ(v->GetAdjuster().userExposure, -3);
    EXPECT_EQ(v->GetOstrelToneCurve(the_curve::CurveChannelY)->numPoints, 2);
    EXPECT_STREQ(v->GetDateTimeModified().GetBuffer(), "2002:02:02 02:02:02");
}

// The list is built as follows: index 0 is the source with a screennail, 1 a plain copy, 2 a copy
// with a screennail, 3 a version without one, and 4 a copy of index 3.
TEST(PicVersionMgr, CopiesTakeSettingsAndTimesAndCloneTheScreenNailOnlyWhenAsked)
{
    Unopened u;
    ASSERT_EQ(u.Add(5, Pixmap(200, 100)), 0);
    PictureVersion* source = u.mgr.GetVersionByIndex(0);
    // The flag decides whether the screennail is cloned. CopyVersionByID takes no flag and clones
    // it, which the checks on index 2 confirm.
    ASSERT_EQ(u.mgr.CopyVersionByIndex(0, false), 0);
    ASSERT_EQ(u.mgr.CopyVersionByID(0), 0);
    ASSERT_EQ(u.Add(6), 0); // no screennail, and none can be developed
    // Asking for a screennail that the source lacks is not an error: the copy is made and simply
    // has none.
    ASSERT_EQ(u.mgr.CopyVersionByIndex(3, true), 0);
    ASSERT_EQ(u.mgr.GetNumPicVersion(), 5u);

    PictureVersion* plain = u.mgr.GetVersionByIndex(1);
    PictureVersion* withNail = u.mgr.GetVersionByIndex(2);
    PictureVersion* neither = u.mgr.GetVersionByIndex(4);
    // Only the year is compared further down, because the clock may have moved on by some seconds
    // since the copies were made.
    const std::string now = XpTiffTagManager::MakeCurrentDateStringForTiff().GetBuffer();
    // A copy keeps the source's modified time but gets the current time as its original time. The
    // length of 19 is that of "2020:01:02 03:04:05".
    for (PictureVersion* copy : {plain, withNail})
    {
        EXPECT_EQ(copy->GetAdjuster().userExposure, 5);
        EXPECT_STREQ(copy->GetDateTimeModified().GetBuffer(), "2021:06:07 08:09:10");
        EXPECT_STRNE(copy->GetDateTimeOriginal().GetBuffer(), "2020:01:02 03:04:05");
        EXPECT_EQ(copy->GetDateTimeOriginal().Length(), 19);
        EXPECT_EQ(std::string(copy->GetDateTimeOriginal().GetBuffer()).substr(0, 4), now.substr(0, 4));
    }
    EXPECT_EQ(plain->GetScreenNail(), nullptr);
    ASSERT_NE(withNail->GetScreenNail(), nullptr);
    // Different pointers with the same width mean that the copy has a pixmap of its own and does
    // not share the source's.
    EXPECT_NE(withNail->GetScreenNail(), source->GetScreenNail());
    EXPECT_EQ(withNail->GetScreenNail()->Width(), 200);
    EXPECT_EQ(neither->GetScreenNail(), nullptr);
    EXPECT_EQ(neither->GetAdjuster().userExposure, 6);

    // Another manager: the whole list, the given current identifier, straight editable curves.
    Unopened other;
    // Filling a manager from another one keeps the original times, unlike copying a single version
    // within a list. The second argument is an identifier and becomes the current one.
    ASSERT_EQ(other.mgr.InitializePicVersionMgr(&u.mgr, 2), 0);
    ASSERT_EQ(other.mgr.GetNumPicVersion(), 5u);
    EXPECT_EQ(other.mgr.GetCurrentPicVersionID(), 2u);
    ASSERT_NE(other.mgr.GetVersionByIndex(0)->GetScreenNail(), nullptr);
    EXPECT_NE(other.mgr.GetVersionByIndex(0)->GetScreenNail(), source->GetScreenNail());
    EXPECT_STREQ(other.mgr.GetVersionByIndex(0)->GetDateTimeOriginal().GetBuffer(), "2020:01:02 03:04:05");
    EXPECT_EQ(other.mgr.GetVersionByIndex(3)->GetAdjuster().userExposure, 6);
    // Appends to the five versions taken over above. The largest identifier is 4, so the new
    // version gets 5, which here equals its index.
    ASSERT_EQ(other.mgr.CopyMgrVersionByIndex(u.mgr, 0), 0);
    ASSERT_NE(other.mgr.GetVersionByIndex(5)->GetScreenNail(), nullptr);
    EXPECT_EQ(other.mgr.GetVersionByIndex(5)->GetID(), 5u);

    // A dropped screennail stays dropped when nothing can be developed.
    other.mgr.DirtyScreennail(5);
    other.mgr.DirtyScreennail(99);
    EXPECT_EQ(other.mgr.GetVersionByIndex(5)->GetScreenNail(), nullptr);
    EXPECT_EQ(other.mgr.GetVersionByIndex(5)->GetFastestThumbnail(), nullptr);
}

// Here the context has opened a real file, so a missing or too small screennail can be replaced by
// a developed one, which the tests over Unopened rule out.
TEST(PicVersionMgr, LargeScreenNailKeepsOnlyOneLargerThan640By480)
{
    xptest::TempFolder folder("versions");
    const std::string path = Write(folder, "camera.ZRW", MakeZrwFile(Camera()));
    KXF context(false);
    ASSERT_EQ(context.Open(path.c_str(), false), tavu_morvane::ErrorNone);
    // Without the versions flag the context's manager exists and has read nothing.
    ASSERT_NE(context.GetPicVersionMgr(), nullptr);
    EXPECT_EQ(context.GetPicVersionMgr()->GetNumPicVersion(), 0u);
    PicVersionMgr mgr(context, path.c_str());
    // Both sides must exceed the limit: 1280 x 480 fails on its height, 640 x 1000 on its width,
    // and 641 x 481 is the smallest size that passes.
    struct Case
    {
        int width, height;
        bool kept;
    } const cases[] = {{640, 480, false}, {1280, 480, false}, {640, 1000, false}, {641, 481, true}};
    for (Case const& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        XpShadingCorrection shading;
        ASSERT_EQ(mgr.AddNewVersionWithScreenNail(*context.GetAdjuster(), StraightCurves(), shading,
                                                  XpDateTime(), XpDateTime(), Pixmap(c.width, c.height)),
                  0);
        PictureVersion* v = mgr.GetVersionByIndex(mgr.GetNumPicVersion() - 1);
        XpPixmapCache* nail = v->GetLargeScreenNail();
        ASSERT_NE(nail, nullptr);
        // A replaced screennail is recognised by its size, which must differ from the one
        // supplied. In both cases the version must then hold the very pixmap that was returned.
        const bool same = nail->Width() == c.width && nail->Height() == c.height;
        EXPECT_EQ(same, c.kept);
        EXPECT_EQ(v->GetScreenNail(), nail);
    }
    // The fast thumbnail of a version without screennail is developed and kept.
    XpShadingCorrection shading;
    ASSERT_EQ(
        mgr.AddNewVersion(*context.GetAdjuster(), StraightCurves(), shading, XpDateTime(), XpDateTime()), 0);
    PictureVersion* v = mgr.GetVersionByIndex(mgr.GetNumPicVersion() - 1);
    XpPixmapCache* fast = v->GetFastestThumbnail();
    ASSERT_NE(fast, nullptr);
    // These limits are inclusive, while the large screennail above had to exceed the same numbers.
    EXPECT_LE(fast->Width(), 640);
    EXPECT_LE(fast->Height(), 480);
    EXPECT_EQ(v->GetScreenNail(), fast);
}

// One file with a good version, a broken JPEG, another good version and a false length is read in
// three ways: as a list for browsing, as one full-size version, and by the editable manager.
TEST(ReadOnlyPicVersionMgr, StoredVersionsPlaceholdersAndRotation)
{
    xptest::TempFolder folder("versions");
    HistoryDesc desc;
    desc.current = 2;
    desc.versions.push_back(StoredVersion(0, MakeJpeg(640, 480)));
    // Version 1's JPEG is cut before its frame header, its length agreeing: it does not decode.
    Bytes cut = MakeJpeg(320, 240);
    cut.resize(20);
    desc.versions.push_back(StoredVersion(1, cut));
    desc.versions.push_back(StoredVersion(2, MakeJpeg(800, 600)));
    // Version 3 claims more bytes than the file has.
    desc.versions.push_back(StoredVersion(3, MakeJpeg(64, 48)));
    // Adds 1048576 to the stated length, far beyond the end of this small file, so the entry
    // cannot be read.
    desc.versions.back().screennailLengthExtra = 1 << 20;
    const std::string path =
        Write(folder, "stored.ZRW", AppendHistory(MakeZrwFile(Camera(6)), MakeHistoryBlock(desc)));

    {
        // With the second argument false every decodable version is loaded, so the 0 after it does
        // not restrict the list: version 2 is filled as well.
        ReadOnlyPicVersionMgr browse(path.c_str(), false, 0);
        // Undecodable versions stay as empty places: indices keep matching the file.
        ASSERT_EQ(browse.GetNumPicVersion(), 4u);
        EXPECT_EQ(browse.GetCurrentVersionIndex(), 2u);
        // Quarter size, turned upright for orientation 6.
        ASSERT_NE(browse.GetVersionByIndex(0)->GetScreenNail(), nullptr);
        // 640 x 480 becomes 160 x 120 at a quarter, and the quarter turn swaps the sides to 120 x
        // 160.
        EXPECT_EQ(browse.GetVersionByIndex(0)->GetScreenNail()->Width(), 120);
        EXPECT_EQ(browse.GetVersionByIndex(0)->GetScreenNail()->Height(), 160);
        EXPECT_STREQ(browse.GetVersionByIndex(0)->GetDateTimeOriginal().GetBuffer(), "2026:03:01 01:02:03");
        EXPECT_EQ(browse.GetVersionByIndex(1)->GetScreenNail(), nullptr);
        // The file does hold dates for this version, yet an empty place reports none. Callers have
        // to check the screennail before relying on the rest.
        EXPECT_STREQ(browse.GetVersionByIndex(1)->GetDateTimeOriginal().GetBuffer(), "");
        EXPECT_STREQ(browse.GetVersionByIndex(2)->GetDateTimeModified().GetBuffer(), "2026:04:03 01:02:03");
        EXPECT_EQ(browse.GetVersionByIndex(3)->GetScreenNail(), nullptr);
        EXPECT_EQ(browse.GetVersionByIndex(4), nullptr);

        // The caller owns the clone and must delete it. 800 x 600 gives 200 x 150 at a quarter and
        // 150 x 200 once turned. An empty place and an index past the end both give null.
        XpPixmapCache* clone = browse.GetClonedScreennail(2);
        ASSERT_NE(clone, nullptr);
        EXPECT_NE(clone, browse.GetVersionByIndex(2)->GetScreenNail());
        EXPECT_EQ(clone->Width(), 150);
        EXPECT_EQ(clone->Height(), 200);
        delete clone;
        EXPECT_EQ(browse.GetClonedScreennail(1), nullptr);
        EXPECT_EQ(browse.GetClonedScreennail(9), nullptr);

        // The turns add up, so the order of the rows matters: left swaps 120 x 160 to 160 x 120,
        // half leaves the sides alone, and right swaps them back.
        struct Turn
        {
            xpRotateDirection direction;
            int width, height;
        } const turns[] = {{xpRotateNone, 120, 160},
                           {xpRotateLeft, 160, 120},
                           {xpRotateHalf, 160, 120},
                           {xpRotateRight, 120, 160}};
        for (Turn const& t : turns)
        {
            browse.RotateReadOnlyPicVersionMgr(t.direction);
            EXPECT_EQ(browse.GetVersionByIndex(0)->GetScreenNail()->Width(), t.width) << int(t.direction);
            EXPECT_EQ(browse.GetVersionByIndex(0)->GetScreenNail()->Height(), t.height) << int(t.direction);
        }
    }
    {
        // One version at full size, unturned; the others empty.
        ReadOnlyPicVersionMgr one(path.c_str(), true, 2);
        // The list still has four places, so index 2 means the same version as in the browsing
        // list. The width of 800 shows that neither the reduction nor the turn was applied.
        ASSERT_EQ(one.GetNumPicVersion(), 4u);
        EXPECT_EQ(one.GetVersionByIndex(0)->GetScreenNail(), nullptr);
        EXPECT_STREQ(one.GetVersionByIndex(0)->GetDateTimeOriginal().GetBuffer(), "");
        ASSERT_NE(one.GetVersionByIndex(2)->GetScreenNail(), nullptr);
        EXPECT_EQ(one.GetVersionByIndex(2)->GetScreenNail()->Width(), 800);
        EXPECT_STREQ(one.GetVersionByIndex(2)->GetDateTimeOriginal().GetBuffer(), "2026:03:03 01:02:03");
    }
    {
        // The editable manager stops at the first undecodable version and keeps what it read.
        KXF context(false);
        PicVersionMgr mgr(context, path.c_str());
        // A null source makes the manager read the file at its own path. Version 0 is kept,
        // version 1 fails, and the result is 4, so a caller can have a usable version despite an
        // error code. Version 2 is not reached although it would decode.
        EXPECT_EQ(mgr.InitializePicVersionMgr(nullptr, 0), 4);
        EXPECT_EQ(mgr.GetNumPicVersion(), 1u);
    }
    {
        ReadOnlyPicVersionMgr missing(folder.Path("missing.ZRW").c_str(), false, 0);
        EXPECT_EQ(missing.GetNumPicVersion(), 0u);
        // The largest 32-bit value stands for no current version, so it must be checked before it
        // is used as an index.
        EXPECT_EQ(missing.GetCurrentVersionIndex(), 0xFFFFFFFFu);
    }
}

// The file holds one version more than the limit. Both managers drop the last one, and the
// editable manager still returns 0, so the cut is not reported. The 8 x 8 pictures keep the file
// small.
TEST(ReadOnlyPicVersionMgr, AtMost999VersionsAreRead)
{
    xptest::TempFolder folder("versions");
    HistoryDesc desc;
    const Bytes tiny = MakeJpeg(8, 8);
    for (int i = 0; i < 1000; ++i)
    {
        HistoryVersion v;
        v.original = "2026:01:01 00:00:00";
        v.screennail = tiny;
        desc.versions.push_back(v);
    }
    const std::string path =
        Write(folder, "many.ZRW", AppendHistory(MakeZrwFile(Camera()), MakeHistoryBlock(desc)));
    ReadOnlyPicVersionMgr browse(path.c_str(), false, 0);
    EXPECT_EQ(browse.GetNumPicVersion(), 999u);
    KXF context(false);
    PicVersionMgr mgr(context, path.c_str());
    EXPECT_EQ(mgr.InitializePicVersionMgr(nullptr, 0), 0);
    EXPECT_EQ(mgr.GetNumPicVersion(), 999u);
}
