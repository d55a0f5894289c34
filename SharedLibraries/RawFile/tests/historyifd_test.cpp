// The stored history: generated blocks read back through both managers, our write-back read by the
// generator's own parser and by tiffdump, the placement rules, and failures that must leave the file alone.

#include "HistoryFixture.h"
#include "KxfContext.h"
#include "PictureVersion.h"
#include "ZrwFixture.h"

#include "XpImageIo.h"
#include "XpTestSupport.h"
#include "XpTiffTagManager.h"

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace rawfixture;
using tavu_ostrel_utility::KXF;
using tavu_ostrel_utility::PictureVersion;
using tavu_ostrel_utility::PicVersionMgr;
using tavu_ostrel_utility::ReadOnlyPicVersionMgr;

namespace
{

// Copies by range, not as a C string, so zero bytes within the file data are kept.
std::string AsString(Bytes const& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

Bytes ReadBytes(std::string const& path)
{
    const std::string s = xptest::ReadFile(path);
    return Bytes(s.begin(), s.end());
}

// ASSERT returns from this helper alone, so the calling test goes on after a failed write and
// fails at its next use of the file.
void WriteBytes(std::string const& path, Bytes const& bytes)
{
    ASSERT_TRUE(xptest::WriteFile(path, AsString(bytes)));
}

// A small camera file without history (0x7241 = 0).
Bytes CameraFile()
{
    // At 128 x 96 the 1/16 set is 8 x 6 samples, above the minimum of 4. Each call builds the file
    // afresh from the same description.
    ZrwFile d;
    d.version = 4;
    d.model = 257;
    // The engine's 1/16 set needs 4 samples a side.
    d.width = 128, d.height = 96;
    d.area[0] = 8, d.area[1] = 4, d.area[2] = 120, d.area[3] = 92;
    ZrwMode standard;
    standard.name = "Standard";
    d.modes.push_back(standard);
    return MakeZrwFile(d);
}

// The adjuster a version IFD of these tags gives, from the version table (SHORT read unsigned).
tavu_morvane::Adjuster ExpectedAdjuster(std::vector<HistoryTag> const& tags)
{
    // A second, independent statement of how tags map to settings. A new version tag must be added
    // here too, or ExpectVersion compares it with the default.
    tavu_morvane::Adjuster a;
    // Uses the first entry with the tag; a missing tag or element gives 0. Type 3 is SHORT and
    // keeps the low 16 bits unsigned, so a stored -1 reads 65535. Other types are read as signed
    // 32-bit numbers, so 0xFFFFFFFF gives -1.
    auto value = [&](uint16_t tag, unsigned element = 0) -> int
    {
        for (HistoryTag const& t : tags)
            if (t.tag == tag && element < t.values.size())
                return t.type == 3 ? int(t.values[element] & 0xFFFF) : int(int32_t(t.values[element]));
        return 0;
    };
    // Numbers outside an enumeration read as "as shot".
    const int mode = value(0x8000), effect = value(0x8001), balance = value(0x8002);
    // The valid numbers are 0 to 17 for colour modes, 0 to 7 for effects and 0 to 13 for balances.
    // The lower bound is needed because the values are signed by now.
    a.userSelectColorMode =
        mode >= 0 && mode < 18 ? tavu_morvane::color_mode(mode) : tavu_morvane::ColorModeAsShot;
    a.userEffectMode =
        effect >= 0 && effect < 8 ? tavu_morvane::effect_mode(effect) : tavu_morvane::EffectAsShot;
    a.userWhiteBalanceMode = balance >= 0 && balance < 14 ? tavu_morvane::white_balance(balance)
                                                          : tavu_morvane::WhiteBalanceAsShot;
    a.userColorTemp = value(0x8013);
    a.userTempAdjust = value(0x8014);
    a.userColorRendering = value(0x8015);
    a.userSaturation = value(0x8016);
    a.userContrast = value(0x8017);
    a.userExposure = value(0x8018);
    a.userHue = value(0x8019);
    a.userApComGain = value(0x801A);
    a.userOvershoot = value(0x801B);
    a.userUndershoot = value(0x801C);
    a.userThreshold = value(0x801D);
    a.userEnableNR = value(0x801E);
    // One tag holds the four corners of the grey area, in the order x0, y0, x1, y1.
    a.userGrayPointX0 = value(0x8021, 0);
    a.userGrayPointY0 = value(0x8021, 1);
    a.userGrayPointX1 = value(0x8021, 2);
    a.userGrayPointY1 = value(0x8021, 3);
    a.userTREMode = value(0x8022);
    a.userTREShadow = value(0x8023);
    a.userTREHilite = value(0x8024);
    a.userFlagHueTurnBlock = value(0x8026);
    a.userNRAmount = value(0x8027);
    a.userNREdge = value(0x8028);
    a.userNRChroma = value(0x8029);
    a.userTREShadowDetail = value(0x802D);
    return a;
}

// Curves of 3 points in Y, 10 in G, none in R and B.
void SetCurves(HistoryVersion& v, int salt)
{
    // Slots go Y, R, G, B. The salt shifts a few coordinates so that the curves of different
    // versions cannot be exchanged unnoticed.
    v.curveX[0] = {0, int16_t(200 + salt), 511};
    v.curveY[0] = {int16_t(5 + salt), 300, 500};
    // Ten points is the most a curve keeps, as the last test shows, so this one fills its slot
    // completely.
    for (int j = 0; j < 10; ++j)
    {
        v.curveX[2].push_back(int16_t(j * 56 + salt));
        v.curveY[2].push_back(int16_t(511 - j * 50));
    }
}

HistoryVersion MakeVersion(int salt, int width, int height)
{
    // The salt makes tags, curves and dates differ between versions, so a version read from the
    // wrong record fails its comparison.
    HistoryVersion v;
    v.tags = DistinctVersionTags(salt);
    SetCurves(v, salt);
    // Salt 4 gives "2026:01:05 10:11:12"; the remainder keeps the day to one digit, so the text
    // stays 19 characters long.
    v.original = "2026:01:0" + std::to_string(1 + salt % 9) + " 10:11:12";
    // Version 1 has an empty modification date, which covers a text that consists of its
    // terminator alone.
    v.modified = salt == 1 ? "" : "2026:02:03 04:05:0" + std::to_string(salt % 10);
    v.screennail = MakeJpeg(width, height);
    return v;
}

void ExpectVersion(PictureVersion* got, HistoryVersion const& want, int width, int height)
{
    ASSERT_NE(got, nullptr);
    // Compares the whole adjuster, so a field that was wrongly changed by reading shows up as well
    // as one that was missed.
    EXPECT_TRUE(got->GetAdjuster() == ExpectedAdjuster(want.tags));
    EXPECT_STREQ(got->GetDateTimeOriginal().GetBuffer(), want.original.c_str());
    EXPECT_STREQ(got->GetDateTimeModified().GetBuffer(), want.modified.c_str());
    // These start at -1, so a GetParam that leaves a value alone does not look like a stored 0.
    long radius = -1, strength = -1, peripheral = -1;
    got->GetPeripheralIllumination().GetParam(radius, strength, peripheral);
    for (HistoryTag const& t : want.tags)
    {
        const long stored = long(int32_t(t.values[0]));
        if (t.tag == 0x8030)
        {
            EXPECT_EQ(radius, stored);
        }
        else if (t.tag == 0x8031)
        {
            EXPECT_EQ(strength, stored);
        }
        else if (t.tag == 0x8032)
        {
            EXPECT_EQ(peripheral, stored);
        }
    }
    for (int c = 0; c < 4; ++c)
    {
        SCOPED_TRACE("slot " + std::to_string(c));
        the_curve::ToneCurve const* r = got->GetOstrelToneCurve(the_curve::curve_channel(c));
        EXPECT_EQ(r->channel, c);
        // The form is expected to be 2 for empty slots as well, not just for curves that have
        // points.
        EXPECT_EQ(r->form, 2);
        // Must be an ASSERT: the loop below indexes the points by the wanted count.
        ASSERT_EQ(r->numPoints, int(want.curveX[c].size()));
        for (size_t j = 0; j < want.curveX[c].size(); ++j)
        {
            EXPECT_EQ(r->points[j][0], want.curveX[c][j]);
            EXPECT_EQ(r->points[j][1], want.curveY[c][j]);
        }
        // The record keeps its end points separately as well. The check is skipped for an empty
        // curve, where front() and back() would be undefined.
        if (!want.curveX[c].empty())
        {
            EXPECT_EQ(r->first[0], want.curveX[c].front());
            EXPECT_EQ(r->last[1], want.curveY[c].back());
        }
    }
    XpPixmapCache* nail = got->GetScreenNail();
    ASSERT_NE(nail, nullptr);
    EXPECT_EQ(nail->Width(), width);
    EXPECT_EQ(nail->Height(), height);
}

// tiffdump's listing of the IFD at `at`.
std::string TiffDump(std::string const& path, uint32_t at)
{
    // Error output is merged into the listing, so a tool that is missing or complains shows in the
    // failure message of the caller.
    const std::string command = "tiffdump -o " + std::to_string(at) + " '" + path + "' 2>&1";
    return xptest::CommandOutput(command);
}

// Records each percentage and can ask for a stop. The count is taken after the push, so stopAt = 1
// stops at the first call; -1 matches no count and lets the work run to its end.
struct Progress : XpImageIoProgressCallback
{
    std::vector<long> seen;
    long stopAt = -1;
    long ProgressCallback(long percent) override
    {
        seen.push_back(percent);
        return long(seen.size()) == stopAt ? 1 : 0;
    }
};

} // namespace

// Reads the same generated file through the editing manager and the browsing one. They agree on
// versions and dates but not on a bad current number, nor on the screennail size.
TEST(HistoryIfd, GeneratedHistoriesReadBackExactly)
{
    // The case with two versions claims number 5 as current, which no version has. The odd file
    // size makes the block start after a padding byte.
    struct Case
    {
        const char* name;
        int versions;
        uint32_t current;
        bool oddSize;
        uint32_t expectedCurrentId;
    } const cases[] = {
        {"one version", 1, 0, false, 0},
        {"three versions, current 2", 3, 2, false, 2},
        {"odd file size", 3, 1, true, 1},
        {"current 5 of 2 ignored", 2, 5, false, 0},
    };
    xptest::TempFolder folder("history");
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        HistoryDesc desc;
        desc.current = c.current;
        // The sizes grow with the index, 96 x 64, 112 x 72 and 128 x 80, so each screennail can be
        // told from the others.
        for (int i = 0; i < c.versions; ++i)
            desc.versions.push_back(MakeVersion(i, 96 + 16 * i, 64 + 8 * i));
        // Each value lies just outside its range: 18 and 14 are one past the last number, and
        // 0xFFFFFFFF reads as -1. ExpectedAdjuster turns all three into "as shot", so the reader
        // must do the same.
        if (c.versions == 2)
        {
            // Numbers no enumeration holds: 18 colour modes, 8 effects, 14 balances.
            for (HistoryTag& t : desc.versions[1].tags)
                if (t.tag == 0x8000)
                    t.values = {18};
                else if (t.tag == 0x8001)
                    t.values = {0xFFFFFFFFu};
                else if (t.tag == 0x8002)
                    t.values = {14};
        }
        Bytes file = CameraFile();
        // Adds a byte when the parity is not the wanted one, so the case does not depend on the
        // size MakeZrwFile happens to give.
        if (c.oddSize != (file.size() % 2 != 0))
            file.push_back(0xEE);
        uint32_t at = 0;
        file = AppendHistory(file, MakeHistoryBlock(desc), &at);
        // The block has to start at an even offset whatever the file size was.
        EXPECT_EQ(at % 2, 0u);
        const std::string path = folder.Path(std::string("h") + std::to_string(&c - cases) + ".ZRW");
        WriteBytes(path, file);

        KXF context(false);
        PicVersionMgr mgr(context, path.c_str());
        ASSERT_EQ(mgr.InitializePicVersionMgr(nullptr, 0), 0);
        ASSERT_EQ(mgr.GetNumPicVersion(), unsigned(c.versions));
        // An invalid current number makes the editor fall back to version 0, while the browser
        // below reports 0xFFFFFFFF for the same file.
        EXPECT_EQ(mgr.GetCurrentPicVersionID(), c.expectedCurrentId);
        // The history was read from the file, in contrast to the initial pair that is made for a
        // camera file without one.
        EXPECT_FALSE(mgr.IsHistoryCreated());
        for (int i = 0; i < c.versions; ++i)
        {
            SCOPED_TRACE("version " + std::to_string(i));
            EXPECT_EQ(mgr.GetVersionByIndex(unsigned(i))->GetID(), uint32_t(i));
            ExpectVersion(mgr.GetVersionByIndex(unsigned(i)), desc.versions[size_t(i)], 96 + 16 * i,
                          64 + 8 * i);
            // The editable forms follow the records: Y from slot 0 keeps its three points.
            EXPECT_EQ(mgr.GetVersionByIndex(unsigned(i))->GetXpToneCurve(xpToneCurveY).GetControlPointCount(),
                      3);
        }

        ReadOnlyPicVersionMgr browse(path.c_str(), false, 0);
        ASSERT_EQ(browse.GetNumPicVersion(), unsigned(c.versions));
        EXPECT_EQ(browse.GetCurrentVersionIndex(),
                  c.current < unsigned(c.versions) ? c.current : 0xFFFFFFFFu);
        for (int i = 0; i < c.versions; ++i)
        {
            auto* v = browse.GetVersionByIndex(unsigned(i));
            ASSERT_NE(v->GetScreenNail(), nullptr);
            // A quarter of the size, rounded up.
            EXPECT_EQ(v->GetScreenNail()->Width(), (96 + 16 * i + 3) / 4);
            // The heights 64, 72 and 80 become 16, 18 and 20, and the widths 96, 112 and 128
            // become 24, 28 and 32.
            EXPECT_EQ(v->GetScreenNail()->Height(), (64 + 8 * i + 3) / 4);
            EXPECT_STREQ(v->GetDateTimeOriginal().GetBuffer(), desc.versions[size_t(i)].original.c_str());
            EXPECT_STREQ(v->GetDateTimeModified().GetBuffer(), desc.versions[size_t(i)].modified.c_str());
        }
    }
}

// Every version needs a record of its own: a history claiming more than the file holds is a damaged
// file for the editor (not a lack of memory) and a file without versions for the browser.
TEST(HistoryIfd, AHistoryClaimingMoreVersionsThanItsRecordsIsDamaged)
{
    struct Case
    {
        const char* name;
        VersionClaim how;
    } const cases[] = {{"999 claimed", VersionClaim::Count}, {"three offsets at one record", VersionClaim::SameRecord}};
    xptest::TempFolder folder("history");
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        HistoryDesc desc;
        for (int i = 0; i < 3; ++i)
            desc.versions.push_back(MakeVersion(i, 96, 64));
        uint32_t at = 0;
        const Bytes file = AppendHistory(CameraFile(), MakeHistoryBlock(desc), &at);
        const std::string path = folder.Path(std::string("claim") + std::to_string(&c - cases) + ".ZRW");
        // Damages a correctly built block: the count is raised above the records there are, or the
        // offsets are made to point at one record.
        WriteBytes(path, ClaimVersions(file, at, c.how));
        // Read back after the damage, so the last check shows that neither manager nor KXF changed
        // the file while refusing it.
        const Bytes before = ReadBytes(path);

        KXF bare(false);
        PicVersionMgr mgr(bare, path.c_str());
        // Code 6 is also what WriteBack returns for a file that is not a TIFF, so a wrong count is
        // treated as a format fault.
        EXPECT_EQ(mgr.InitializePicVersionMgr(nullptr, 0), 6);
        KXF context(false);
        // Opening the file with its history has to fail as a whole, with the format error.
        EXPECT_EQ(context.Open(path.c_str(), true), tavu_morvane::ErrorFormat);
        ReadOnlyPicVersionMgr browse(path.c_str(), false, 0);
        EXPECT_EQ(browse.GetNumPicVersion(), 0u);
        EXPECT_EQ(ReadBytes(path), before);
    }
}

TEST(HistoryIfd, WriteBackIsReadByTheGeneratorsParserAndTiffdump)
{
    xptest::TempFolder folder("history");
    // Versions come from a generated history; they are written into a camera file of odd size.
    HistoryDesc desc;
    // The current version is 1, neither the first nor the last, so a default of 0 cannot pass for
    // it.
    desc.current = 1;
    for (int i = 0; i < 3; ++i)
        desc.versions.push_back(MakeVersion(i, 700 + i, 500));
    // Removes both halves of the Y and G curves, which leaves version 0 without curves. Its tags
    // must then be absent from the written IFD, not present with a count of 0.
    desc.versions[0].curveX[0].clear(), desc.versions[0].curveY[0].clear();
    desc.versions[0].curveX[2].clear(), desc.versions[0].curveY[2].clear();
    const std::string source = folder.Path("source.ZRW");
    WriteBytes(source, AppendHistory(CameraFile(), MakeHistoryBlock(desc)));
    KXF context(false);
    PicVersionMgr from(context, source.c_str());
    ASSERT_EQ(from.InitializePicVersionMgr(nullptr, 0), 0);

    // An odd size forces a padding byte, so the block has to begin one byte after the old end.
    Bytes camera = CameraFile();
    if (camera.size() % 2 == 0)
        camera.push_back(0xEE);
    const std::string target = folder.Path("target.ZRW");
    WriteBytes(target, camera);
    PicVersionMgr mgr(context, target.c_str());
    // Takes the versions of the other manager, not those of its own file, which has no history.
    ASSERT_EQ(mgr.InitializePicVersionMgr(&from, 1), 0);
    Progress progress;
    ASSERT_EQ(mgr.WriteBack(&progress, 10, 40), 0);
    // The span 10 to 40 is shared by three versions, 30 / 3 = 10 each, and reported after each of
    // them: 20, 30, 40.
    EXPECT_EQ(progress.seen, (std::vector<long>{20, 30, 40}));

    const Bytes written = ReadBytes(target);
    const uint32_t expectedAt = uint32_t(camera.size() + 1);
    ASSERT_GE(written.size(), camera.size());
    // Nothing before the block changed but the 0x7241 entry.
    ParsedHistory h = ParseHistory(written);
    // The parser belongs to the test generator, not to the library, so an error made in the same
    // way by the library's reader and writer cannot hide.
    ASSERT_TRUE(h.ok);
    EXPECT_EQ(h.problem, "");
    EXPECT_EQ(h.at, expectedAt);
    EXPECT_EQ(h.entryCount, 1u);
    Bytes before(written.begin(), written.begin() + long(camera.size()));
    // Bytes 4 to 11 of a TIFF entry hold its count and its value. They are put back before the
    // comparison; the tag and the type in bytes 0 to 3 are not, so those must have stayed as they
    // were.
    for (int b = 4; b < 12; ++b)
        before[h.entryAt + b] = camera[h.entryAt + b];
    EXPECT_TRUE(before == camera);
    // The padding byte between the old end and the block must be 0.
    EXPECT_EQ(written[camera.size()], 0);

    // TIFF wants the entries of an IFD in ascending tag order.
    EXPECT_EQ(h.historyOrder, (std::vector<uint16_t>{0xD000, 0xD001}));
    EXPECT_EQ(h.current, 1u);
    // Type 4 is LONG: the list holds one 32-bit offset for each version.
    EXPECT_EQ(h.listType, 4);
    EXPECT_EQ(h.listCount, 3u);
    ASSERT_EQ(h.versions.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
    {
        SCOPED_TRACE("version " + std::to_string(i));
        ParsedVersion const& v = h.versions[i];
        HistoryVersion const& want = desc.versions[i];
        for (HistoryTag const& t : want.tags)
        {
            auto e = v.entries.find(t.tag);
            // Checked before the entry is used, because reading through the end iterator would be
            // undefined.
            ASSERT_NE(e, v.entries.end()) << std::hex << t.tag;
            EXPECT_EQ(e->second.type, t.type) << std::hex << t.tag;
            EXPECT_EQ(e->second.values, t.values) << std::hex << t.tag;
        }
        for (int c = 0; c < 4; ++c)
        {
            // The x values of slot c are stored under 0x9000 + c and its y values under 0x9004 +
            // c, two SHORT arrays of equal length.
            auto x = v.entries.find(uint16_t(0x9000 + c));
            if (want.curveX[c].empty())
            {
                EXPECT_EQ(x, v.entries.end());
                EXPECT_EQ(v.entries.count(uint16_t(0x9004 + c)), 0u);
                continue;
            }
            ASSERT_NE(x, v.entries.end());
            EXPECT_EQ(x->second.type, 3);
            EXPECT_EQ(x->second.count, uint32_t(want.curveX[c].size()));
            EXPECT_EQ(v.entries.at(uint16_t(0x9004 + c)).count, uint32_t(want.curveY[c].size()));
            // Both sides are cut to 16 bits, since a SHORT entry has no sign and the curve values
            // do.
            EXPECT_EQ(uint16_t(v.entries.at(uint16_t(0x9004 + c)).values[0]), uint16_t(want.curveY[c][0]));
        }
        // The count of an ASCII entry includes the terminating zero: 19 characters give 20, and
        // the empty date of version 1 gives 1.
        Bytes original(want.original.begin(), want.original.end());
        original.push_back(0);
        EXPECT_EQ(v.entries.at(0xD100).count, uint32_t(original.size()));
        EXPECT_EQ(v.entries.at(0xD101).count, uint32_t(want.modified.size() + 1));
        // Tag 0x0202 holds the length of the JPEG data and must agree with the bytes the parser
        // found.
        EXPECT_EQ(v.entries.at(0x0202).values[0], uint32_t(v.screennail.size()));
        // Makes sure that the four indexes below exist. A JPEG stream starts with FF D8 and ends
        // with FF D9, so a wrong offset or a cut-off image is noticed.
        ASSERT_GT(v.screennail.size(), 4u);
        EXPECT_EQ(v.screennail[0], 0xFF);
        EXPECT_EQ(v.screennail[1], 0xD8);
        EXPECT_EQ(v.screennail[v.screennail.size() - 2], 0xFF);
        EXPECT_EQ(v.screennail[v.screennail.size() - 1], 0xD9);
    }

    // A tool of its own sees the history IFD and its two entries at P.
    const std::string dump = TiffDump(target, h.at);
    // 53248 is 0xD000 with the current version, 1. The next entry is the list, of which just the
    // count 3 is compared, because its offsets depend on the sizes.
    EXPECT_NE(dump.find("53248 (0xd000) LONG (4) 1<1>"), std::string::npos) << dump;
    EXPECT_NE(dump.find("53249 (0xd001) LONG (4) 3<"), std::string::npos) << dump;
    const std::string version = TiffDump(target, h.versions[1].at);
    // Inline values only: tiffdump takes out-of-line offsets from the file's start. The screennail opens
    // the data area, 12n + 6 bytes into the IFD.
    ParsedVersion const& v1 = h.versions[1];
    // An IFD of n entries takes 2 bytes for the count, 12 for each entry and 4 for the next
    // offset, so the data after it begins at 12n + 6.
    const std::string jpegAt = std::to_string(12 * v1.order.size() + 6);
    const std::string jpegLength = std::to_string(v1.screennail.size());
    EXPECT_NE(version.find("(513) LONG (4) 1<" + jpegAt + ">"), std::string::npos) << version;
    EXPECT_NE(version.find("(514) LONG (4) 1<" + jpegLength + ">"), std::string::npos) << version;
    // A value of up to 4 bytes sits in the entry itself, so tiffdump can show it. One positive
    // SHORT, one negative SLONG and the empty date are checked.
    EXPECT_NE(version.find("32798 (0x801e) SHORT (3) 1<481>"), std::string::npos) << version;
    EXPECT_NE(version.find("32789 (0x8015) SLONG (9) 1<-337>"), std::string::npos) << version;
    EXPECT_NE(version.find("53505 (0xd101) ASCII (2) 1<\\0>"), std::string::npos) << version;

    // And the library reads its own output back.
    PicVersionMgr again(context, target.c_str());
    // The written file is now opened by a new manager with nothing handed over, so what it returns
    // comes from the file.
    ASSERT_EQ(again.InitializePicVersionMgr(nullptr, 0), 0);
    ASSERT_EQ(again.GetNumPicVersion(), 3u);
    EXPECT_EQ(again.GetCurrentPicVersionID(), 1u);
    for (int i = 0; i < 3; ++i)
        ExpectVersion(again.GetVersionByIndex(unsigned(i)), desc.versions[size_t(i)], 700 + i, 500);
}

// Writes one version, then two, into the same file. The second block has to replace the first
// instead of being appended after it.
TEST(HistoryIfd, OneVersionIsPointedAtDirectlyAndASecondWriteBackLandsAtTheSameOffset)
{
    xptest::TempFolder folder("history");
    HistoryDesc desc;
    desc.versions.push_back(MakeVersion(4, 800, 600));
    const std::string source = folder.Path("one.ZRW");
    WriteBytes(source, AppendHistory(CameraFile(), MakeHistoryBlock(desc)));
    KXF context(false);

    const std::string target = folder.Path("target.ZRW");
    const Bytes camera = CameraFile();
    WriteBytes(target, camera);
    PicVersionMgr from(context, source.c_str());
    ASSERT_EQ(from.InitializePicVersionMgr(nullptr, 0), 0);
    PicVersionMgr mgr(context, target.c_str());
    ASSERT_EQ(mgr.InitializePicVersionMgr(&from, 0), 0);
    ASSERT_EQ(mgr.WriteBack(nullptr, 0, 100), 0);
    const Bytes first = ReadBytes(target);
    ParsedHistory h = ParseHistory(first);
    EXPECT_EQ(h.problem, "");
    // Rounds the old size up to an even number: 1001 becomes 1002, while 1000 stays as it is.
    EXPECT_EQ(h.at, uint32_t((camera.size() + 1) & ~size_t(1)));
    // A single offset fits into the entry's own value field, so there is no list to follow. The 30
    // expected next is 2 + 2 x 12 + 4, counted from the start of the block.
    EXPECT_EQ(h.listCount, 1u);
    // Count 1: the value is the version IFD's own offset, right after the 30-byte history IFD.
    EXPECT_EQ(h.listField, 30u);
    ASSERT_EQ(h.versions.size(), 1u);

    // A second write-back with a second version: same P, the 0x7241 entry untouched.
    ASSERT_EQ(mgr.CopyVersionByIndex(0, true), 0);
    // The copy was added as index 1. Making it current changes the stored current number, which
    // the parser checks below.
    ASSERT_EQ(mgr.SetCurrentVersionByIndex(1), 0);
    ASSERT_EQ(mgr.WriteBack(nullptr, 0, 100), 0);
    const Bytes second = ReadBytes(target);
    ParsedHistory h2 = ParseHistory(second);
    EXPECT_EQ(h2.problem, "");
    EXPECT_EQ(h2.at, h.at);
    // The bytes before the block, including the 0x7241 entry, must be the same after both
    // write-backs.
    EXPECT_TRUE(std::equal(first.begin(), first.begin() + long(h.at), second.begin()));
    EXPECT_EQ(h2.listCount, 2u);
    EXPECT_EQ(h2.current, 1u);
    ASSERT_EQ(h2.versions.size(), 2u);
}

// Each part makes WriteBack fail for a different reason and expects a code of its own, with the
// target left as it was.
TEST(HistoryIfd, WriteBackRefusesWithoutItsEntryOrWhenStopped)
{
    xptest::TempFolder folder("history");
    HistoryDesc desc;
    desc.versions.push_back(MakeVersion(0, 800, 600));
    desc.versions.push_back(MakeVersion(1, 800, 600));
    const std::string source = folder.Path("two.ZRW");
    WriteBytes(source, AppendHistory(CameraFile(), MakeHistoryBlock(desc)));
    KXF context(false);
    PicVersionMgr from(context, source.c_str());
    ASSERT_EQ(from.InitializePicVersionMgr(nullptr, 0), 0);

    // A development IFD without 0x7241: the tag renamed in the file.
    Bytes noEntry = CameraFile();
    // The parser serves here just to find where the 0x7241 entry lies; the file has no history
    // yet.
    ParsedHistory layout = ParseHistory(noEntry);
    ASSERT_NE(layout.entryAt, 0u);
    // The tag is stored with its low byte first, so the bytes 42 72 turn it into 0x7242.
    noEntry[layout.entryAt] = 0x42;
    noEntry[layout.entryAt + 1] = 0x72;
    const std::string withoutEntry = folder.Path("noentry.ZRW");
    WriteBytes(withoutEntry, noEntry);
    PicVersionMgr a(context, withoutEntry.c_str());
    ASSERT_EQ(a.InitializePicVersionMgr(&from, 0), 0);
    // There is no entry to hold the block's offset, so the write is refused with 1 and the file
    // must keep its bytes.
    EXPECT_EQ(a.WriteBack(nullptr, 0, 100), 1);
    EXPECT_TRUE(ReadBytes(withoutEntry) == noEntry);

    // A stop asked after the first version abandons the write.
    const std::string stopped = folder.Path("stopped.ZRW");
    const Bytes camera = CameraFile();
    WriteBytes(stopped, camera);
    PicVersionMgr b(context, stopped.c_str());
    ASSERT_EQ(b.InitializePicVersionMgr(&from, 0), 0);
    Progress progress;
    progress.stopAt = 1;
    // The stop comes while there are still versions to go and gives 4; no part of the block may
    // have reached the file by then.
    EXPECT_EQ(b.WriteBack(&progress, 0, 100), 4);
    EXPECT_TRUE(ReadBytes(stopped) == camera);

    // Missing file: 5; not a TIFF: 6.
    PicVersionMgr c(context, folder.Path("missing.ZRW").c_str());
    // Starting from another manager's versions succeeds although the file does not exist, so the
    // missing file is first reported by WriteBack.
    ASSERT_EQ(c.InitializePicVersionMgr(&from, 0), 0);
    EXPECT_EQ(c.WriteBack(nullptr, 0, 100), 5);
    const std::string text = folder.Path("text.ZRW");
    WriteBytes(text, Bytes(100, 'x'));
    PicVersionMgr d(context, text.c_str());
    ASSERT_EQ(d.InitializePicVersionMgr(&from, 0), 0);
    EXPECT_EQ(d.WriteBack(nullptr, 0, 100), 6);
    EXPECT_EQ(ReadBytes(text).size(), 100u);
}

// Uses a file size limit in place of a full disk: a write beyond the present end fails. Both a
// first history and the enlargement of an existing one must leave the old bytes in place.
TEST(HistoryIfd, AFullDiskReportsAnErrorAndKeepsThePreviousVersions)
{
    xptest::TempFolder folder("history");
    HistoryDesc desc;
    desc.current = 1;
    desc.versions.push_back(MakeVersion(0, 800, 600));
    desc.versions.push_back(MakeVersion(1, 800, 600));
    const Bytes withHistory = AppendHistory(CameraFile(), MakeHistoryBlock(desc));
    const Bytes camera = CameraFile();

    struct Case
    {
        const char* name;
        Bytes const* file;
    } const cases[] = {{"first write-back", &camera}, {"over an existing history", &withHistory}};
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string path = folder.Path(std::string("full") + std::to_string(&c - cases) + ".ZRW");
        WriteBytes(path, *c.file);
        // The child may not grow any file beyond the present size: the history of three versions must grow
        // it.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The limit applies to a whole process and cannot be raised again without privileges, so
        // it is set in a child. The child reports through its exit code and never returns into
        // gtest.
        if (child == 0)
        {
            // By default this signal would end the process at the first write beyond the limit.
            // Ignored, it lets the write fail with an error that WriteBack can report.
            std::signal(SIGXFSZ, SIG_IGN);
            KXF context(false);
            PicVersionMgr mgr(context, path.c_str());
            // The child writes this second file itself, before the limit is set, because it is
            // larger than the camera file.
            const std::string source = path + ".src";
            PicVersionMgr src(context, source.c_str());
            // The camera file has no versions yet, so they are taken from a generated history. The
            // file with a history gets a copy of version 1 instead, which makes three versions
            // where two were stored.
            if (c.file == &camera)
            {
                // Versions of a generated history, to be stored for the first time.
                FILE* out = std::fopen(source.c_str(), "wb");
                std::fwrite(withHistory.data(), 1, withHistory.size(), out);
                std::fclose(out);
                // The exit codes 91 and 92 stand for a failed preparation, so they cannot be
                // mistaken for a result of WriteBack, which is 5 here.
                if (src.InitializePicVersionMgr(nullptr, 0) != 0 || mgr.InitializePicVersionMgr(&src, 1) != 0)
                    std::_Exit(91);
            }
            else if (mgr.InitializePicVersionMgr(nullptr, 0) != 0 || mgr.CopyVersionByIndex(1, true) != 0)
                std::_Exit(92);
            // Set to exactly the present size: bytes within the file can still be overwritten,
            // while growing it fails.
            rlimit limit{rlim_t(c.file->size()), rlim_t(c.file->size())};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            std::_Exit(int(mgr.WriteBack(nullptr, 0, 100)));
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        // The same code as for a file that cannot be opened.
        EXPECT_EQ(WEXITSTATUS(status), 5);
        // Compares the whole file, so a half-written block or a changed 0x7241 entry would show.
        EXPECT_TRUE(ReadBytes(path) == *c.file);
        // A file that had a history must still open with its two versions; the copy existed in the
        // child's memory alone.
        if (c.file == &withHistory)
        {
            KXF context(false);
            PicVersionMgr mgr(context, path.c_str());
            ASSERT_EQ(mgr.InitializePicVersionMgr(nullptr, 0), 0);
            EXPECT_EQ(mgr.GetNumPicVersion(), 2u);
        }
    }
}

// A file without history gets two versions: the first carries the camera's date, the second the
// time of its making and is the current one. They live in memory until the first write-back.
TEST(HistoryIfd, ACameraFileWithoutHistoryGivesTheInitialPair)
{
    xptest::TempFolder folder("history");
    struct Case
    {
        const char* name;
        int previewWidth; // 0: no preview
        bool screennail;
    } const cases[] = {
        {"no preview", 0, false}, {"an 800-wide preview", 800, true}, {"the 640-wide preview", 640, false}};
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        Bytes file = CameraFile();
        // An empty byte vector stands for no preview. The 640-wide one is made 480 high, the
        // 800-wide one 600 high.
        file = AddCameraExtras(
            file, c.previewWidth != 0 ? MakeJpeg(c.previewWidth, c.previewWidth == 640 ? 480 : 600) : Bytes{},
            "2025:06:07 08:09:10");
        const std::string path = folder.Path(std::string("camera") + std::to_string(&c - cases) + ".ZRW");
        WriteBytes(path, file);
        KXF context(false);
        ASSERT_EQ(context.Open(path.c_str(), true), tavu_morvane::ErrorNone);
        // The manager belongs to the KXF, so the pointer is valid while the context lives.
        PicVersionMgr* mgr = context.GetPicVersionMgr();
        ASSERT_NE(mgr, nullptr);
        ASSERT_EQ(mgr->GetNumPicVersion(), 2u);
        EXPECT_TRUE(mgr->IsHistoryCreated());
        EXPECT_EQ(mgr->GetCurrentPicVersionID(), 1u);
        EXPECT_EQ(mgr->GetCurrentVersion(), mgr->GetVersionByIndex(1));
        PictureVersion* first = mgr->GetVersionByIndex(0);
        PictureVersion* second = mgr->GetVersionByIndex(1);
        EXPECT_TRUE(first->GetAdjuster() == *context.GetAdjuster());
        EXPECT_TRUE(second->GetAdjuster() == *context.GetAdjuster());
        EXPECT_STREQ(first->GetDateTimeOriginal().GetBuffer(), "2025:06:07 08:09:10");
        EXPECT_STREQ(first->GetDateTimeModified().GetBuffer(), "2025:06:07 08:09:10");
        // A date in the form "2025:06:07 08:09:10" has 19 characters. The value itself depends on
        // the clock, so just its length and its difference from the camera's date are checked.
        EXPECT_EQ(second->GetDateTimeOriginal().Length(), 19);
        EXPECT_STRNE(second->GetDateTimeOriginal().GetBuffer(), "2025:06:07 08:09:10");
        EXPECT_STREQ(second->GetDateTimeModified().GetBuffer(), second->GetDateTimeOriginal().GetBuffer());
        // Without a kept preview the screennail is developed on demand, at the loader's size.
        XpPixmapCache* nail = first->GetScreenNail();
        ASSERT_NE(nail, nullptr);
        // The comparison runs both ways: the 800 x 600 preview must become the screennail, and in
        // the other two cases the size must not be 800 x 600.
        EXPECT_EQ(nail->Width() == 800 && nail->Height() == 600, c.screennail)
            << nail->Width() << "x" << nail->Height();
        // The 640-wide preview is not kept; that case develops a screennail just like the one
        // without a preview.
        EXPECT_NE(nail->Width(), 640);
        ASSERT_NE(second->GetScreenNail(), nullptr);
        // The second version never takes over the camera's preview, even where the first one does.
        EXPECT_NE(second->GetScreenNail()->Width(), 800);

        // The pair reaches the file at the first write-back; reopened, it is the file's history.
        ASSERT_EQ(mgr->WriteBack(nullptr, 0, 100), 0);
        // The parser checks the structure of the block independently, before the library reads its
        // own output again.
        EXPECT_EQ(ParseHistory(ReadBytes(path)).problem, "");
        KXF reopened(false);
        ASSERT_EQ(reopened.Open(path.c_str(), true), tavu_morvane::ErrorNone);
        PicVersionMgr* stored = reopened.GetPicVersionMgr();
        ASSERT_NE(stored, nullptr);
        ASSERT_EQ(stored->GetNumPicVersion(), 2u);
        // The pair was created in memory the first time; now it comes from the file, so the flag
        // must be off.
        EXPECT_FALSE(stored->IsHistoryCreated());
        EXPECT_EQ(stored->GetCurrentPicVersionID(), 1u);
        // SHORT fields come back as their low 16 bits, unsigned: the camera's -1 hue flag reads 65535.
        tavu_morvane::Adjuster expected = first->GetAdjuster();
        // These fields are stored as SHORT, so the expected values get the same cut: -1 & 0xFFFF =
        // 65535.
        expected.userFlagHueTurnBlock &= 0xFFFF;
        expected.userTREMode &= 0xFFFF;
        expected.userEnableNR &= 0xFFFF;
        expected.userColorTemp &= 0xFFFF;
        EXPECT_TRUE(stored->GetVersionByIndex(0)->GetAdjuster() == expected);
        EXPECT_STREQ(stored->GetVersionByIndex(0)->GetDateTimeOriginal().GetBuffer(), "2025:06:07 08:09:10");
    }
}

// Feeds an IFD built in memory to the tag reader. An entry of the wrong type counts as missing, so
// its setting becomes 0 and its curve stays empty.
TEST(HistoryIfd, VersionTagsOfAnotherTypeReadAsZeroAndCurvesKeepTenPoints)
{
    XpTiffTagIFD ifd;
    ifd.AddLong(0x8013, 6500); // SHORT expected
    ifd.AddShort(0x8018, 12);  // SLONG expected
    ifd.AddSLong(0x8016, -40); // as expected
    ifd.AddLong(0x8001, 3);    // as expected
    auto* xs = new XpTiffTagData<XpTiffTagTypeShort>(0x9001, 12);
    // The x values are 0, 40, 80 and so on up to 440, two points more than a curve can keep.
    for (unsigned long j = 0; j < 12; ++j)
        xs->SetData(uint16_t(40 * j), j);
    ifd.AddTagData(xs);
    ifd.AddLong(0x9002, 7); // a LONG curve is no curve
    tavu_morvane::Adjuster adjuster;
    // Set to 1 beforehand, so the zeros expected below must have been written by the reader.
    adjuster.userColorTemp = 1, adjuster.userExposure = 1;
    the_curve::ToneCurve curves[4];
    XpShadingCorrection shading;
    // The IFD has none of the shading tags 0x8030 to 0x8032, so these three values have to be
    // replaced by 0.
    shading.SetParam(1, 2, 3);
    PicVersionMgr::getPicVersionIfdTags(adjuster, curves, &ifd, &shading);
    EXPECT_EQ(adjuster.userColorTemp, 0);
    EXPECT_EQ(adjuster.userExposure, 0);
    EXPECT_EQ(adjuster.userSaturation, -40);
    EXPECT_EQ(adjuster.userEffectMode, tavu_morvane::EffectSepia);
    long radius = -1, strength = -1, peripheral = -1;
    shading.GetParam(radius, strength, peripheral);
    EXPECT_EQ(radius + strength + peripheral, 0);
    // Slot 1 (R): the first ten points, y absent as 0; first and last from them.
    EXPECT_EQ(curves[1].channel, 1);
    EXPECT_EQ(curves[1].form, 2);
    // Twelve points are stored and ten are kept; the rest are dropped without rejecting the curve.
    ASSERT_EQ(curves[1].numPoints, 10);
    // The tenth point is 40 x 9 = 360, and the separate last point must follow this shortened end,
    // not the stored 440.
    EXPECT_EQ(curves[1].points[9][0], 360);
    // The y values would be under 0x9005, which this IFD does not have; the points stay and their
    // y reads as 0.
    EXPECT_EQ(curves[1].points[9][1], 0);
    EXPECT_EQ(curves[1].last[0], 360);
    EXPECT_EQ(curves[2].numPoints, 0);
    EXPECT_EQ(curves[0].numPoints, 0);
}
