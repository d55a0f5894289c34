// The framework's development-parameter set: copies with their carried values, the settings file, and
// the write of the set into a generated raw file as a picture version: the versions that were there stay
// byte for byte, a file without a version index gets its current version replaced, files left by earlier
// crashes never block, and every failure or kill leaves the raw file old or new, whole, and nothing beside.

#include "HfConfiguration.h"
#include "HfDevelopmentParameters.h"
#include "HfProgramKind.h"
#include "HistoryFixture.h"
#include "KxfContext.h"
#include "NailFixture.h"
#include "PictureVersion.h"
#include "XpFileReplace.h"
#include "XpFormatChecker.h"
#include "XpImageIoKXF_RAW.h"
#include "XpIniDict.h"
#include "XpTestSupport.h"
#include "XpTiffTagManager.h"
#include "ZrwFixture.h"
#include "support/HfTestApplication.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

using namespace rawfixture;
using tavu_ostrel_utility::KXF;
using tavu_ostrel_utility::PictureVersion;
using tavu_ostrel_utility::PicVersionMgr;

namespace
{

// Goes into the camera part of the file in RawFileBytes. The versions from Version carry 2026
// dates of their own, so the two sources stay distinguishable.
constexpr const char* kDateTimeOriginal = "2025:01:02 03:04:05";

XpStringT<char> Xp(const std::string& s)
{
    return XpStringT<char>(s.c_str());
}

Bytes ReadBytes(const std::string& path)
{
    const std::string s = xptest::ReadFile(path);
    return Bytes(s.begin(), s.end());
}

// The ASSERT leaves just this helper, which must return void for it. The calling test is marked as
// failed but runs on, so a failed write shows up again in the checks that follow.
void WriteBytes(const std::string& path, const Bytes& bytes)
{
    ASSERT_TRUE(xptest::WriteFile(path, std::string(bytes.begin(), bytes.end())));
}

// The carried dynamic-range values as a fresh adjuster of the set takes them.
std::vector<int> Carried(XpDevelopmentParameters& set)
{
    // Switching the colour mode is what hands out the adjuster read below, and it changes the set,
    // hence the non-const reference. A caller that also checks the set's own adjuster does so
    // before calling this. The result has the order of the last four SetAdjuster arguments: mode,
    // shadow, hilite, shadow detail.
    set.SetCurrentColorMode(xpColorModeStandard);
    const tavu_morvane::Adjuster* a = set.GetCurrentAdjuster();
    return {a->userTREMode, a->userTREShadow, a->userTREHilite, a->userTREShadowDetail};
}

// Builds one history version whose values all depend on salt, so a mixed-up or altered version
// shows in a comparison. Salt 2 gives the original date 2026:01:03, the modified second 02, a
// curve point at x 202 and a red of 120. Keep salt within 0 to 4: from 5 on, 60 * salt no longer
// fits uint8_t and wraps, and from 9 on the day gets three digits.
HistoryVersion Version(int salt)
{
    HistoryVersion v;
    v.tags = SaneVersionTags(salt);
    v.curveX[0] = {0, int16_t(200 + salt), 511};
    v.curveY[0] = {int16_t(5 + salt), 300, 500};
    v.original = "2026:01:0" + std::to_string(1 + salt) + " 10:11:12";
    v.modified = "2026:02:03 04:05:0" + std::to_string(salt);
    v.screennail = SolidJpeg(800, 536, {Rgb{uint8_t(60 * salt), 90, 200}}, 95);
    return v;
}

// A small version-4 camera file with a preview and DateTimeOriginal; with a history of three versions
// (the second current) unless told.
Bytes RawFileBytes(bool withHistory)
{
    ZrwFile d;
    d.version = 4;
    d.model = 257;
    d.width = 256;
    d.height = 192;
    d.area[2] = 248;
    d.area[3] = 184;
    d.orientation = 1;
    for (const char* name : {"Standard", "Vivid"})
    {
        ZrwMode mode;
        mode.name = name;
        d.modes.push_back(mode);
    }
    // The file is built from the inside out: the raw file first, then the preview and date, and
    // the history block appended to that finished result. Without the history the same camera
    // bytes are returned, so the two kinds of file differ in nothing else.
    const Bytes camera = AddCameraExtras(MakeZrwFile(d), SolidJpeg(640, 428, {100, 100, 100}), kDateTimeOriginal);
    if (!withHistory)
        return camera;
    HistoryDesc history;
    // Counts from zero. AddsOneVersionAndKeepsTheOthers expects the current version to be at this
    // index still after an apply.
    history.current = 1;
    for (int salt = 0; salt < 3; ++salt)
        history.versions.push_back(Version(salt));
    return AppendHistory(camera, MakeHistoryBlock(history));
}

// Settings the engine can develop: a version's adjuster from the file with the exposure, contrast and
// shading changed.
HfDevelopmentParameters SettingsFor(const std::string& raw, int exposure)
{
    // The checks here are EXPECT because a function that returns a value cannot use ASSERT. When
    // the version manager is missing, the default set is returned and the test is already marked
    // as failed.
    HfDevelopmentParameters set;
    KXF context(false);
    EXPECT_EQ(context.Open(raw.c_str(), true), tavu_morvane::ErrorNone);
    PicVersionMgr* versions = context.GetPicVersionMgr();
    EXPECT_NE(versions, nullptr);
    if (versions == nullptr)
        return set;
    // A copy of version 0's adjuster, so the changes below do not reach the opened context and the
    // values outlive Close. The file must therefore hold at least one version.
    tavu_morvane::Adjuster adjuster = versions->GetVersionByIndex(0)->GetAdjuster();
    adjuster.userExposure = exposure;
    adjuster.userContrast = 3;
    // The last four arguments are the carried dynamic-range values, separate from the adjuster.
    // Tests that read an added version back look for the exposure given here, contrast 3 and
    // shading 60, 25, 15.
    set.SetAdjuster(adjuster, 2, 10, 20, 30);
    set.SetShadingParam(60, 25, 15);
    context.Close();
    return set;
}

// The stored entries of each version IFD, as the raw layer's tag reader sees them: tag, type, count and
// value bytes. The screennail's offset (0x0201) is where the writer placed it and is left out.
std::vector<std::vector<std::string>> VersionEntries(const std::string& raw)
{
    // Reads through the raw layer and not through KXF, so the comparison does not depend on how
    // the engine interprets a version. Without a tag manager the result is empty, which the tests
    // catch by checking its size first.
    XpImageIoKXF_RAW reader(XpFormatChecker::GetFileTypeQuickly(Xp(raw)));
    const XpSharedPtr<XpTiffTagManager> tags = reader.GetTiffTagManagerByPathname(Xp(raw));
    std::vector<std::vector<std::string>> versions;
    if (!tags)
        return versions;
    for (unsigned long n = 0; n < tags->GetNumPictureVersions(); ++n)
    {
        std::vector<std::string> entries;
        // A null IFD still yields an empty entry list for its version. The outer vector thus keeps
        // one element per version, and its indexes match the version numbers.
        const XpTiffTagIFD* ifd = tags->GetNthPicVersionIFD(n);
        for (unsigned long i = 0; ifd != nullptr && i < ifd->GetTagDataCount(); ++i)
        {
            const XpTiffTagDataBase* data = ifd->GetTagData(i);
            if (data->GetTag() == 0x0201)
                continue;
            // Tag 256 with type 4 and count 1 becomes "256/4/1:" followed by the raw value bytes.
            // The append below passes an explicit size, so zero bytes inside a value are kept and
            // compared too.
            std::string entry = std::to_string(data->GetTag()) + "/" + std::to_string(data->GetType()) + "/" +
                                std::to_string(data->GetCount()) + ":";
            entry.append(static_cast<const char*>(data->GetRawData()), data->GetRawDataSize());
            entries.push_back(entry);
        }
        versions.push_back(entries);
    }
    return versions;
}

// Opening the file through the engine also serves as the check that it is readable. Zero stands
// for a file that does not open as well as for one without a version manager, so a test that needs
// a usable file must expect a count above zero.
unsigned VersionCount(const std::string& raw)
{
    KXF context(false);
    if (context.Open(raw.c_str(), true) != tavu_morvane::ErrorNone || context.GetPicVersionMgr() == nullptr)
        return 0;
    const unsigned count = context.GetPicVersionMgr()->GetNumPicVersion();
    context.Close();
    return count;
}

class ApplySettings : public ::testing::Test
{
protected:
    // The order matters: SettingsFor opens the raw file and copies its version 0, so the file has
    // to be written before. Each test then starts from three versions and from settings with
    // exposure 120.
    void SetUp() override
    {
        raw = folder.Path("photo.ZRW");
        original = RawFileBytes(true);
        WriteBytes(raw, original);
        settings = SettingsFor(raw, 120);
    }
    // The fault hook outlives a single test. Clearing it here also covers a test that an ASSERT
    // ended between setting the hook and resetting it, which would otherwise make later tests
    // fail.
    void TearDown() override { SetFileReplaceFaultForTesting(nullptr); }

    xptest::TempFolder folder{"hfapply"};
    std::string raw;
    Bytes original;
    HfDevelopmentParameters settings;
};

// The hooks given to SetFileReplaceFaultForTesting are lambdas without captures, so what they need
// reaches them through these globals. They are set in the forked child, which leaves the parent's
// copies alone.
XpFileReplaceStep g_killAt;
// Element 0 is the end the held child writes its "ready" byte to, element 1 the end it reads its
// "go" byte from. They come from two different pipes.
int g_pipes[2];

} // namespace

// Every way of copying keeps the carried values; only the raw layer's own Clone resets them.
TEST(DevelopmentParameters, CopiesKeepTheCarriedValues)
{
    HfDevelopmentParameters set;
    set.SetName("carried");
    tavu_morvane::Adjuster adjuster = *set.GetCurrentAdjuster();
    adjuster.userExposure = 77;
    set.SetAdjuster(adjuster, 2, 10, 20, 30);

    std::unique_ptr<HfDevelopmentParameters> clone(set.Clone());
    HfDevelopmentParameters copied(set);
    HfDevelopmentParameters assigned;
    assigned = set;
    // The name and the exposure are checked before Carried, because Carried switches the colour
    // mode of the copy it is given.
    for (HfDevelopmentParameters* copy : {clone.get(), &copied, &assigned})
    {
        EXPECT_STREQ(copy->GetName().GetBuffer(), "carried");
        EXPECT_EQ(copy->GetCurrentAdjuster()->userExposure, 77);
        EXPECT_EQ(Carried(*copy), (std::vector<int>{2, 10, 20, 30}));
    }
    // The qualified name turns off virtual dispatch, so the base class's Clone runs although the
    // object is an HfDevelopmentParameters. Its copy comes back with 0, 0, 50, 50 instead of 2,
    // 10, 20, 30.
    std::unique_ptr<XpDevelopmentParameters> baseClone(set.XpDevelopmentParameters::Clone());
    EXPECT_EQ(Carried(*baseClone), (std::vector<int>{0, 0, 50, 50}));

    // Assigning a set to itself must not reset the carried values before they are copied.
    assigned = assigned;
    EXPECT_EQ(Carried(assigned), (std::vector<int>{2, 10, 20, 30}));
}

TEST(DevelopmentParameters, SaveDevSettingsWritesTheTreeWhole)
{
    xptest::TempFolder folder("hfdevsettings");
    const std::string file = folder.Path("look.plist");
    // A file is already in place, so the save has to replace it. Any remains of the old text would
    // show when the file is loaded back below.
    ASSERT_TRUE(xptest::WriteFile(file, "an older file"));
    HfDevelopmentParameters set;
    set.SetName("look");
    set.GetCurrentAdjuster()->userSaturation = -4;
    set.SetShadingParam(50, 40, 30);
    ASSERT_EQ(set.SaveDevSettings(Xp(file)), 0);

    XpIniDict* dict = XpIniDictAlloc();
    ASSERT_EQ(dict->LoadFromFile(file.c_str()), 0);
    HfDevelopmentParameters back;
    // An EXPECT, so that the dictionary is freed in the next line even when loading fails.
    EXPECT_EQ(back.Load(*dict), 0);
    XpIniDictFree(dict);
    EXPECT_STREQ(back.GetName().GetBuffer(), "look");
    EXPECT_TRUE(*back.GetCurrentAdjuster() == *set.GetCurrentAdjuster());
    long r = 0, s = 0, p = 0;
    back.GetShadingParam(r, s, p);
    EXPECT_EQ(std::vector<long>({r, s, p}), std::vector<long>({50, 40, 30}));

    // The parent folder does not exist, so the save must report an error and must not create the
    // folder. The name check below also shows that the successful save before it left no temporary
    // file.
    EXPECT_NE(set.SaveDevSettings(Xp(folder.Path("missing/look.plist"))), 0);
    EXPECT_EQ(folder.Names(), std::set<std::string>{"look.plist"});
}

// One version more; the three that were there are unchanged entry for entry and byte for byte in the
// history; nothing beside the file. Files that crashed applies left under the old names are no obstacle
// and stay as they are.
TEST_F(ApplySettings, AddsOneVersionAndKeepsTheOthers)
{
    for (bool leftovers : {false, true})
    {
        SCOPED_TRACE(leftovers ? "with \".$$$\" and \".$\" from a crash" : "clean folder");
        // Each round starts again from three versions. Without this the second round would begin
        // with the four that the first one left.
        WriteBytes(raw, original);
        std::set<std::string> expectedNames = {"photo.ZRW"};
        if (leftovers)
        {
            ASSERT_TRUE(xptest::WriteFile(raw + ".$$$", "half a new file"));
            ASSERT_TRUE(xptest::WriteFile(raw + ".$", "an old raw file"));
            expectedNames = {"photo.ZRW", "photo.ZRW.$$$", "photo.ZRW.$"};
        }
        const auto before = VersionEntries(raw);
        ASSERT_EQ(before.size(), 3u);

        ASSERT_EQ(settings.AddDevSettingsAsNewVersion(Xp(raw)), 0);

        EXPECT_EQ(folder.Names(), expectedNames);
        if (leftovers)
        {
            EXPECT_EQ(xptest::ReadFile(raw + ".$$$"), "half a new file");
            EXPECT_EQ(xptest::ReadFile(raw + ".$"), "an old raw file");
        }
        const auto after = VersionEntries(raw);
        ASSERT_EQ(after.size(), 4u);
        // Runs over the old count, so versions 0 to 2 are compared. The new one is last, at index
        // 3, and is checked through the engine below.
        for (std::size_t n = 0; n < before.size(); ++n)
            EXPECT_EQ(after[n], before[n]) << "version " << n;

        KXF reopened(false);
        ASSERT_EQ(reopened.Open(raw.c_str(), true), tavu_morvane::ErrorNone);
        PicVersionMgr* versions = reopened.GetPicVersionMgr();
        ASSERT_NE(versions, nullptr);
        ASSERT_EQ(versions->GetNumPicVersion(), 4u);
        // The current version is recorded by ID, so it is turned into an index first. It is still
        // 1, as in the generated history: adding a version does not make it the current one.
        EXPECT_EQ(versions->GetIndexByID(versions->GetCurrentPicVersionID()), 1);
        PictureVersion* added = versions->GetVersionByIndex(3);
        EXPECT_EQ(added->GetAdjuster().userExposure, 120);
        EXPECT_EQ(added->GetAdjuster().userContrast, 3);
        long r = 0, s = 0, p = 0;
        added->GetPeripheralIllumination().GetParam(r, s, p);
        EXPECT_EQ(std::vector<long>({r, s, p}), std::vector<long>({60, 25, 15}));
        EXPECT_FALSE(added->GetDateTimeModified().IsEmpty());
        // The added version does not take over an earlier original date. Both of its dates are the
        // same, and the line above makes sure that they are not merely both empty.
        EXPECT_STREQ(added->GetDateTimeOriginal().GetBuffer(), added->GetDateTimeModified().GetBuffer());
        reopened.Close();
        ::unlink((raw + ".$$$").c_str());
        ::unlink((raw + ".$").c_str());
    }
}

// A file without a current-version index has its current version's settings replaced, not a version added.
TEST_F(ApplySettings, WithoutAVersionIndexTheCurrentVersionIsReplaced)
{
    // Replaces the fixture's file with one without a history. The settings were already taken from
    // the file with the history, so they hold the same exposure 120 and contrast 3 as in the other
    // tests.
    WriteBytes(raw, RawFileBytes(false));
    unsigned long index = 0;
    // A result other than 0 means that the file has no current-version index, which is the
    // condition this test is about. The engine still reports at least one version for such a file,
    // as the count below requires.
    ASSERT_NE(XpImageIoKXF_RAW::GetCurrentVersionIndex(Xp(raw), &index), 0);
    const unsigned count = VersionCount(raw);
    ASSERT_GT(count, 0u);

    ASSERT_EQ(settings.AddDevSettingsAsNewVersion(Xp(raw)), 0);

    EXPECT_EQ(folder.Names(), std::set<std::string>{"photo.ZRW"});
    KXF reopened(false);
    ASSERT_EQ(reopened.Open(raw.c_str(), true), tavu_morvane::ErrorNone);
    PicVersionMgr* versions = reopened.GetPicVersionMgr();
    ASSERT_NE(versions, nullptr);
    EXPECT_EQ(versions->GetNumPicVersion(), count);
    PictureVersion* current = versions->GetCurrentVersion();
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->GetAdjuster().userExposure, 120);
    EXPECT_EQ(current->GetAdjuster().userContrast, 3);
    // The apply has written the index as well: the call that failed before it now succeeds.
    EXPECT_EQ(XpImageIoKXF_RAW::GetCurrentVersionIndex(Xp(raw), &index), 0);
}

// Failures at each step: the raw file as it was, and nothing new beside it.
TEST_F(ApplySettings, FailuresLeaveTheFileAndNothingBeside)
{
    // The name ends like a raw file's but the content is a JPEG, so the refusal has to come from
    // the content.
    const std::string notRaw = folder.Path("picture.ZRW");
    const Bytes jpeg = SolidJpeg(64, 48, {1, 2, 3});
    WriteBytes(notRaw, jpeg);
    const std::string locked = folder.Path("locked");
    ASSERT_EQ(::mkdir(locked.c_str(), 0755), 0);
    const std::string lockedRaw = locked + "/photo.ZRW";
    WriteBytes(lockedRaw, original);
    // Done after the file is written, since the folder takes no new files from here on. A
    // temporary file beside the raw file cannot be created, nor can a rename take place in the
    // folder.
    ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);

    struct Case
    {
        const char* what;
        std::string path;
        // Called with each step of the replacement. It returns 0 to let the step go on or an errno
        // value to make it fail; a null pointer injects nothing, and the failure must then come
        // from the path itself.
        int (*fault)(XpFileReplaceStep);
        bool needsPermissions;
    };
    const std::vector<Case> cases = {
        {"flush of the new file fails", raw, [](XpFileReplaceStep s) { return s == xpFileReplaceSyncFile ? EIO : 0; },
         false},
        {"rename over the raw file fails", raw,
         [](XpFileReplaceStep s) { return s == xpFileReplaceRename ? EXDEV : 0; }, false},
        {"not a raw file", notRaw, nullptr, false},
        {"missing file", folder.Path("missing.ZRW"), nullptr, false},
        {"read-only folder", lockedRaw, nullptr, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        if (c.needsPermissions && ::geteuid() == 0)
        {
            std::printf("skipped \"%s\": permission bits do not stop root\n", c.what);
            continue;
        }
        // For the missing file this reads a path where nothing exists, before and after alike. A
        // file created by the failed apply is caught by the comparison of names.
        const Bytes previous = ReadBytes(c.path);
        const std::set<std::string> names = folder.Names();
        const std::set<std::string> lockedNames = xptest::Names(locked);
        // The hook is in place just for the one call, so the comparisons and the next case run
        // without a fault.
        SetFileReplaceFaultForTesting(c.fault);
        EXPECT_NE(settings.AddDevSettingsAsNewVersion(Xp(c.path)), 0);
        SetFileReplaceFaultForTesting(nullptr);
        EXPECT_TRUE(ReadBytes(c.path) == previous);
        EXPECT_EQ(folder.Names(), names);
        EXPECT_EQ(xptest::Names(locked), lockedNames);
    }
    EXPECT_TRUE(ReadBytes(raw) == original);
}

// The apply killed at each of its steps: the raw name holds the old file or the new one, whole, and it
// opens; the next apply goes through and tidies what the killed one left.
TEST_F(ApplySettings, KilledAtEachStepTheFileIsOldOrNew)
{
    struct Step
    {
        const char* what;
        int step; // an XpFileReplaceStep, or -1: after the apply returned
        bool replaced;
    };
    const Step steps[] = {
        {"new file written, not yet flushed", xpFileReplaceSyncFile, false},
        {"new file flushed, not yet renamed", xpFileReplaceRename, false},
        {"apply returned", -1, true},
    };
    for (const Step& s : steps)
    {
        SCOPED_TRACE(s.what);
        // The round before has left the file with at least one version more, and the counts below
        // assume a start with three.
        WriteBytes(raw, original);
        // A fork copies unflushed output buffers. Emptying them first keeps the parent's pending
        // output from being printed a second time by the child.
        std::fflush(nullptr);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            if (s.step >= 0)
            {
                // Set before the hook is installed, because the hook compares each step with it.
                // The kill strikes at the start of the step, so "rename" means that the new file
                // is complete but the raw name still refers to the old one.
                g_killAt = static_cast<XpFileReplaceStep>(s.step);
                SetFileReplaceFaultForTesting(
                    [](XpFileReplaceStep step)
                    {
                        if (step == g_killAt)
                            ::raise(SIGKILL);
                        return 0;
                    });
            }
            // Reached in full when the step is -1. The raise below makes that child end by SIGKILL
            // too, so the parent can expect the same status each time. If a hook for another step
            // never struck, the apply would finish here and the parent would find the file changed
            // where it expects the original.
            settings.AddDevSettingsAsNewVersion(Xp(raw));
            ::raise(SIGKILL);
            // SIGKILL cannot be caught or ignored, so this is not reached in practice. Were it
            // reached, the child would exit normally and the status check in the parent would
            // fail.
            std::_Exit(1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

        if (s.replaced)
            EXPECT_FALSE(ReadBytes(raw) == original);
        else
            EXPECT_TRUE(ReadBytes(raw) == original);
        // The count also shows that the file opens after the kill, since VersionCount gives 0
        // otherwise.
        const unsigned count = VersionCount(raw);
        EXPECT_EQ(count, s.replaced ? 4u : 3u);

        // Runs in the parent, where no hook is set. The count goes from 3 to 4 after a kill inside
        // the apply and from 4 to 5 after one that had returned. The name check then shows that
        // the dead child's temporary is gone, in contrast to the files under the old names in
        // AddsOneVersionAndKeepsTheOthers, which stay.
        ASSERT_EQ(settings.AddDevSettingsAsNewVersion(Xp(raw)), 0);
        EXPECT_EQ(VersionCount(raw), count + 1);
        EXPECT_EQ(folder.Names(), std::set<std::string>{"photo.ZRW"});
    }
}

// Two programs applying to one file at once, the first held just before its rename while the second runs
// whole and fails at its own rename: the second removes only its own temporary, never the first's, which
// then goes through. The file ends whole with the first program's version.
TEST_F(ApplySettings, AnotherProgramsTemporaryIsNeverTouched)
{
    // The child reports over "ready" that it has come to its rename, and waits on "go" until the
    // parent lets it continue. Two blocking reads fix the order of the two applies without any
    // timing.
    int ready[2];
    int go[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    std::fflush(nullptr);
    const pid_t first = ::fork();
    ASSERT_GE(first, 0);
    if (first == 0)
    {
        g_pipes[0] = ready[1];
        g_pipes[1] = go[0];
        SetFileReplaceFaultForTesting(
            [](XpFileReplaceStep step)
            {
                char c = 0;
                // The other steps pass straight through. At the rename the child writes its byte
                // and then blocks in the read; only after that does the hook return 0 and let the
                // rename happen. A broken pipe ends the child with 2, which differs from the 1 of
                // a failed apply.
                if (step == xpFileReplaceRename &&
                    (::write(g_pipes[0], "r", 1) != 1 || ::read(g_pipes[1], &c, 1) != 1))
                    std::_Exit(2);
                return 0;
            });
        HfDevelopmentParameters mine = settings;
        // Differs from the 120 in the parent's settings, so the last check can tell whose version
        // ended up in the file.
        mine.GetCurrentAdjuster()->userExposure = 201;
        // _Exit runs no destructors and no test teardown, so the temporary folder and the report
        // remain the parent's business.
        std::_Exit(mine.AddDevSettingsAsNewVersion(Xp(raw)) == 0 ? 0 : 1);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    // Taken while the child is held, so the two names are the raw file and the child's finished
    // temporary.
    const std::set<std::string> held = folder.Names();
    ASSERT_EQ(held.size(), 2u);

    // The child installed its own hook after the fork, so this one affects the parent alone. The
    // parent's apply writes its own temporary and fails with EIO at the rename.
    SetFileReplaceFaultForTesting([](XpFileReplaceStep step) { return step == xpFileReplaceRename ? EIO : 0; });
    EXPECT_NE(settings.AddDevSettingsAsNewVersion(Xp(raw)), 0);
    SetFileReplaceFaultForTesting(nullptr);
    // The same two names as before: the parent's temporary is gone and the child's is still there.
    // If that one had been removed, the child's rename would fail and its exit status below would
    // not be 0.
    EXPECT_EQ(folder.Names(), held);
    EXPECT_TRUE(ReadBytes(raw) == original);

    ASSERT_EQ(::write(go[1], "g", 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(first, &status, 0), first);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (int fd : {ready[0], ready[1], go[0], go[1]})
        ::close(fd);
    EXPECT_EQ(folder.Names(), std::set<std::string>{"photo.ZRW"});
    KXF reopened(false);
    ASSERT_EQ(reopened.Open(raw.c_str(), true), tavu_morvane::ErrorNone);
    ASSERT_EQ(reopened.GetPicVersionMgr()->GetNumPicVersion(), 4u);
    // Three versions came from the generated file, so index 3 is the one the child added. There is
    // no fifth, because the parent's apply failed.
    EXPECT_EQ(reopened.GetPicVersionMgr()->GetVersionByIndex(3)->GetAdjuster().userExposure, 201);
}

namespace
{

class PaletteTexts : public hftest::ApplicationTest
{
};

TEST_F(PaletteTexts, ComeFromTheStringTables)
{
    // The white balance and colour mode keys end in the numeric value of the setting.
    // "PaletteFixedString/Standard" is given the text "Plain" on purpose unlike its key and unlike
    // the text of "ColorMode/1", so a result shows which entry it was taken from.
    Resource("Strings.xml", {{"WBPreset/2", "Temperature"},
                             {"WBPreset/0", "As shot"},
                             {"ColorMode/1", "Standard"},
                             {"ColorMode/3", "Vivid"},
                             {"Strings/PaletteFixedString/Auto", "Auto"},
                             {"Strings/PaletteFixedString/Manual", "Manual"},
                             {"Strings/PaletteFixedString/Off", "Off"},
                             {"Strings/PaletteFixedString/Advanced", "Advanced"},
                             {"Strings/PaletteFixedString/Standard", "Plain"}});
    Start(HfProgramKind::Converter);
    HfDevelopmentParameters set;
    tavu_morvane::Adjuster* a = set.GetCurrentAdjuster();
    ASSERT_NE(a, nullptr);

    // For this preset the colour temperature is appended to the text, which gives "Temperature
    // 5500K". For preset 0 below the temperature is still 5500 but does not appear.
    a->userWhiteBalanceMode = static_cast<tavu_morvane::white_balance>(2);
    a->userColorTemp = 5500;
    EXPECT_EQ(hftest::S(set.ToStringAsWhiteBalance()), "Temperature 5500K");
    a->userWhiteBalanceMode = static_cast<tavu_morvane::white_balance>(0);
    EXPECT_EQ(hftest::S(set.ToStringAsWhiteBalance()), "As shot");
    a->userSelectColorMode = static_cast<tavu_morvane::color_mode>(3);
    EXPECT_EQ(hftest::S(set.ToStringAsPicturemood()), "Vivid");

    // Mode 3 has no text of its own and falls back to "Off". In the next table any flag other than
    // 1 that is tried, 0 as well as 2, reads as "Plain".
    const std::pair<int, const char*> tre[] = {{0, "Off"}, {1, "Auto"}, {2, "Manual"}, {3, "Off"}};
    for (const auto& [mode, text] : tre)
    {
        a->userTREMode = mode;
        EXPECT_EQ(hftest::S(set.ToStringAsTRE()), text) << mode;
    }
    const std::pair<int, const char*> highlight[] = {{0, "Plain"}, {1, "Advanced"}, {2, "Plain"}};
    for (const auto& [flag, text] : highlight)
    {
        a->userFlagHueTurnBlock = flag;
        EXPECT_EQ(hftest::S(set.ToStringAsHighlightColor()), text) << flag;
    }
    a->userEnableNR = 0;
    EXPECT_EQ(hftest::S(set.ToStringAsNR()), "Off");
    a->userEnableNR = 1;
    EXPECT_EQ(hftest::S(set.ToStringAsNR()), "");
}

} // namespace

// ---- Noise-reduction option ----------------------------------------------------------------------

namespace
{

// Means that no "NrOption" key is written at all. It must differ from every value the tests store,
// including the out-of-range -1.
constexpr long kAbsent = -100;

// Lets unique_ptr release a dictionary through XpIniDictFree, the counterpart of XpIniDictAlloc,
// instead of delete. A test that an ASSERT ends early frees its dictionaries this way too.
struct DictFree
{
    void operator()(XpIniDict* dict) const { XpIniDictFree(dict); }
};
using OwnedDict = std::unique_ptr<XpIniDict, DictFree>;

// Gives null when the key is missing and also when it holds something other than a dictionary; the
// node type is checked before the cast. The result points into the tree and must not be freed by
// the caller.
XpIniDict* FindDict(XpIniDict& dict, const char* key)
{
    XpIniElement* node = dict[XpStringT<char>(key)];
    return node != nullptr && node->GetIniNodeType() == XpIniNodeDict ? static_cast<XpIniDict*>(node) : nullptr;
}

XpIniDict* AddDict(XpIniDict& dict, const char* key)
{
    dict.AddElement(XpStringT<char>(key), XpIniNodeDict, 0);
    return FindDict(dict, key);
}

// The program kind is global and decides whether Store writes the option. The end of the scope
// sets Browser and not the kind that was set before, so these scopes must not be nested.
struct ProgramKindScope
{
    explicit ProgramKindScope(HfProgramKind kind) { HfSetProgramKind(kind); }
    ~ProgramKindScope() { HfSetProgramKind(HfProgramKind::Browser); }
};

tavu_morvane::Adjuster NrAdjuster(int enable, int gain, int edge, int chroma)
{
    // Everything but the four noise-reduction fields keeps the default of a new set. The adjuster
    // is copied because the set it belongs to ends with this function.
    HfDevelopmentParameters fresh;
    tavu_morvane::Adjuster a = *fresh.GetCurrentAdjuster();
    a.userEnableNR = enable;
    a.userNRAmount = gain;
    a.userNREdge = edge;
    a.userNRChroma = chroma;
    return a;
}

// The set's tree as a browser writes it, with "CustomParameters"/"NrOption" added when stored is not
// kAbsent; then loaded into a set whose option was 2 before.
long LoadedOption(const tavu_morvane::Adjuster& adjuster, long stored)
{
    HfDevelopmentParameters written;
    written.SetAdjuster(adjuster, 0, 0, 50, 50);
    OwnedDict dict(XpIniDictAlloc());
    EXPECT_EQ(written.Store(*dict), 0);
    XpIniDict* root = FindDict(*dict, "DevelopmentParameters");
    EXPECT_NE(root, nullptr);
    // Also makes sure that the dictionary added below is the only one under this key.
    EXPECT_EQ(FindDict(*root, "CustomParameters"), nullptr);
    if (stored != kAbsent)
    {
        XpIniDict* custom = AddDict(*root, "CustomParameters");
        XpSerialize::addIntElement(custom, "NrOption", stored);
    }
    HfDevelopmentParameters loaded;
    // Starting from 2 shows that a result of 0 or 1 was really set by the load and is not just
    // what a new set begins with.
    loaded.SetNrOption(2);
    EXPECT_EQ(loaded.Load(*dict), 0);
    return loaded.GetNrOption();
}

} // namespace

TEST(NrOption, LoadTakesAStoredValueInRangeElseDerivesIt)
{
    struct Case
    {
        // Without a usable stored value the option follows from the other fields: 0 when the
        // switch is 0, 1 when it is on and all three strengths are 0, and 2 when any strength is
        // not 0. In the last case the stored 3 lies outside 0 to 2, so chroma 6 leads to 2.
        int enable, gain, edge, chroma;
        long stored, expected;
    } const cases[] = {
        {1, 0, 0, 0, kAbsent, 1}, // browser file, strengths at 0
        {1, 0, 3, 0, kAbsent, 2}, // an edge step
        {0, 4, 4, 4, kAbsent, 0}, // off whatever the strengths
        {2, 0, 0, 0, kAbsent, 1}, // any switch other than 0 is on when loading
        {1, 4, 0, 2, 1, 1},       // a stored option is never recomputed
        {0, 0, 0, 0, 2, 2},
        {1, 0, 0, 0, 7, 1},       // out of range counts as missing
        {0, 0, 0, 0, -1, 0},
        {1, 0, 0, 6, 3, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LoadedOption(NrAdjuster(c.enable, c.gain, c.edge, c.chroma), c.stored), c.expected)
            << c.enable << ' ' << c.gain << ' ' << c.edge << ' ' << c.chroma << " stored " << c.stored;

    // A failed load returns the base's code and keeps the option unless the key was read.
    OwnedDict broken(XpIniDictAlloc());
    // The root exists but is empty, which the base's Load refuses. The first attempt finds no key
    // and leaves the option at 2 without deriving one; the second finds the key and takes 1,
    // although the load as a whole still fails.
    XpIniDict* root = AddDict(*broken, "DevelopmentParameters");
    HfDevelopmentParameters set;
    set.SetNrOption(2);
    EXPECT_NE(set.Load(*broken), 0);
    EXPECT_EQ(set.GetNrOption(), 2);
    XpSerialize::addIntElement(AddDict(*root, "CustomParameters"), "NrOption", 1);
    EXPECT_NE(set.Load(*broken), 0);
    EXPECT_EQ(set.GetNrOption(), 1);
}

TEST(NrOption, SetAdjusterDerivesItAndEveryCopyCarriesIt)
{
    // Much like the rule for loading, except for a switch of 2 with all strengths at 0:
    // SetAdjuster makes it 2, while Load makes it 1.
    const std::pair<tavu_morvane::Adjuster, long> rules[] = {
        {NrAdjuster(0, 2, 2, 2), 0}, {NrAdjuster(1, 0, 0, 0), 1}, {NrAdjuster(1, 2, 0, 0), 2},
        {NrAdjuster(2, 0, 0, 0), 2}, // set rule: an unknown switch value counts as changed
    };
    for (const auto& [adjuster, expected] : rules)
    {
        HfDevelopmentParameters set;
        set.SetAdjuster(adjuster, 0, 0, 50, 50);
        EXPECT_EQ(set.GetNrOption(), expected) << adjuster.userEnableNR << ' ' << adjuster.userNRAmount;
    }

    HfDevelopmentParameters set;
    set.SetAdjuster(NrAdjuster(1, 0, 0, 0), 0, 0, 50, 50);
    // The adjuster alone gives 1, so a copy that derived the option again instead of carrying it
    // would show 1 and not 2.
    set.SetNrOption(2);
    std::unique_ptr<HfDevelopmentParameters> clone(set.Clone());
    HfDevelopmentParameters copied(set);
    HfDevelopmentParameters assigned;
    assigned = set;
    HfDevelopmentParameters pasted;
    pasted.SetParametersOnly(set);
    XpDevelopmentParameters plain;
    HfDevelopmentParameters fromPlain;
    fromPlain.SetNrOption(1);
    // A plain base set has no option to hand over, so the target keeps the 1 it had. With an
    // HfDevelopmentParameters as the source, as for "pasted", the option is taken along.
    fromPlain.SetParametersOnly(plain);
    for (HfDevelopmentParameters* copy : {clone.get(), &copied, &assigned, &pasted})
        EXPECT_EQ(copy->GetNrOption(), 2);
    EXPECT_EQ(fromPlain.GetNrOption(), 1);
}

// The converter stores the option and reads it back, also through the configuration's pool; a browser
// tree keeps its old layout.
TEST(NrOption, StoreAndLoadRoundTrip)
{
    HfDevelopmentParameters set;
    set.SetAdjuster(NrAdjuster(1, 4, 2, 0), 0, 0, 50, 50);
    // Edge 2 and gain 4 would derive 2, so the option now deliberately disagrees with the
    // adjuster.
    set.SetNrOption(1);
    {
        OwnedDict browser(XpIniDictAlloc());
        ASSERT_EQ(set.Store(*browser), 0);
        EXPECT_EQ(FindDict(*FindDict(*browser, "DevelopmentParameters"),
                                        "CustomParameters"),
                  nullptr);
    }
    // Declared after the browser block, which relies on the Browser kind, and in force until the
    // end of the test, so the configuration below is stored as a converter would store it.
    ProgramKindScope converter(HfProgramKind::Converter);
    // The adjuster would derive 2 each time, so getting 0 and 1 back proves that the stored value
    // was read.
    for (long option : {0L, 1L, 2L})
    {
        set.SetNrOption(option);
        OwnedDict dict(XpIniDictAlloc());
        ASSERT_EQ(set.Store(*dict), 0);
        HfDevelopmentParameters back;
        ASSERT_EQ(back.Load(*dict), 0);
        EXPECT_EQ(back.GetNrOption(), option);
    }

    HfConfiguration configuration;
    // The loop left the option at 2, which is also what would be derived. Setting 1 makes a value
    // lost on the way through the pool visible.
    set.SetNrOption(1);
    configuration.AddParameterPool(set);
    OwnedDict dict(XpIniDictAlloc());
    ASSERT_EQ(configuration.Store(*dict), 0);
    HfConfiguration reloaded;
    ASSERT_EQ(reloaded.Load(*dict), 0);
    ASSERT_EQ(reloaded.GetParameterPoolCount(), 1);
    EXPECT_EQ(reloaded.GetParameterPool(0).GetNrOption(), 1);
}
