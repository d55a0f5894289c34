// Save-as of a raw file with its versions: the new file through a temporary beside the target, renamed over
// it only when complete; every failure leaves the target as it was and no temporary behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "DevelopableZrw.h"
#include "HistoryFixture.h"
#include "KxfContext.h"
#include "LeBytes.h"
#include "NailFixture.h"
#include "PictureVersion.h"
#include "XpFileReplace.h"
#include "XpImageIoJpeg.h"
#include "XpImageIoKXF_RAW.h"
#include "XpMemoryFile.h"
#include "XpShadingCorrection.h"
#include "XpToneCurve.h"
#include "XpTestSupport.h"
#include "ZrwFixture.h"
#include "plat/AtomicFile.h"

using namespace rawfixture;
using tavu_ostrel_utility::KXF;
using tavu_ostrel_utility::PictureVersion;
using tavu_ostrel_utility::PicVersionMgr;

namespace
{

constexpr const char* kDateTimeOriginal = "2025:01:02 03:04:05";

Bytes ReadBytes(std::string const& path)
{
    const std::string s = xptest::ReadFile(path);
    return Bytes(s.begin(), s.end());
}

void WriteBytes(std::string const& path, Bytes const& bytes)
{
    ASSERT_TRUE(xptest::WriteFile(path, std::string(bytes.begin(), bytes.end())));
}

XpStringT<char> Xp(std::string const& s)
{
    return XpStringT<char>(s.c_str());
}

// Curves of 3 points in Y, 10 in G; R and B straight (no points) in version 0, 2 points in the others.
HistoryVersion Version(int salt)
{
    HistoryVersion v;
    v.tags = SaneVersionTags(salt);
    v.curveX[0] = {0, int16_t(200 + salt), 511};
    v.curveY[0] = {int16_t(5 + salt), 300, 500};
    if (salt != 0)
    {
        for (int c : {1, 3})
        {
            v.curveX[c] = {0, 511};
            v.curveY[c] = {int16_t(salt), int16_t(511 - salt)};
        }
    }
    for (int j = 0; j < 10; ++j)
    {
        v.curveX[2].push_back(int16_t(j * 56 + salt));
        v.curveY[2].push_back(int16_t(511 - j * 50));
    }
    v.original = "2026:01:0" + std::to_string(1 + salt) + " 10:11:12";
    v.modified = "2026:02:03 04:05:0" + std::to_string(salt);
    // Larger than 640 x 480: the write-back stores it as it is, without a development.
    v.screennail = SolidJpeg(800, 536, {Rgb{uint8_t(60 * salt), 90, 200}}, 95);
    return v;
}

// A small version-4 camera file, IFD0 at byte 8.
Bytes CameraZrw()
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
    return MakeZrwFile(d);
}

// Three versions, the second current.
Bytes HistoryBlock()
{
    HistoryDesc history;
    history.current = 1;
    for (int salt = 0; salt < 3; ++salt)
        history.versions.push_back(Version(salt));
    return MakeHistoryBlock(history);
}

// The camera file with a preview, DateTimeOriginal and, unless told, the history.
Bytes SourceFile(bool withHistory = true)
{
    const Bytes camera =
        AddCameraExtras(CameraZrw(), SolidJpeg(640, 428, {100, 100, 100}), kDateTimeOriginal);
    return withHistory ? AppendHistory(camera, HistoryBlock()) : camera;
}

struct Progress : XpImageIoProgressCallback
{
    std::vector<long> seen;
    long stopAt = -1;
    long answer = 0;
    long ProgressCallback(long percent) override
    {
        seen.push_back(percent);
        return percent == stopAt ? answer : 0;
    }
};

std::set<std::string> Temporaries(xptest::TempFolder const& folder)
{
    std::set<std::string> found;
    for (std::string const& name : folder.Names())
        if (name.rfind("tmp_", 0) == 0)
            found.insert(name);
    return found;
}

// The adjuster fields a version IFD stores.
void ExpectSameStoredAdjuster(tavu_morvane::Adjuster const& a, tavu_morvane::Adjuster const& b)
{
#define XP_EXPECT_FIELD(f) EXPECT_EQ(a.f, b.f) << #f
    XP_EXPECT_FIELD(userSelectColorMode);
    XP_EXPECT_FIELD(userEffectMode);
    XP_EXPECT_FIELD(userWhiteBalanceMode);
    XP_EXPECT_FIELD(userColorTemp);
    XP_EXPECT_FIELD(userTempAdjust);
    XP_EXPECT_FIELD(userColorRendering);
    XP_EXPECT_FIELD(userSaturation);
    XP_EXPECT_FIELD(userContrast);
    XP_EXPECT_FIELD(userExposure);
    XP_EXPECT_FIELD(userHue);
    XP_EXPECT_FIELD(userApComGain);
    XP_EXPECT_FIELD(userOvershoot);
    XP_EXPECT_FIELD(userUndershoot);
    XP_EXPECT_FIELD(userThreshold);
    XP_EXPECT_FIELD(userEnableNR);
    XP_EXPECT_FIELD(userGrayPointX0);
    XP_EXPECT_FIELD(userGrayPointY0);
    XP_EXPECT_FIELD(userGrayPointX1);
    XP_EXPECT_FIELD(userGrayPointY1);
    XP_EXPECT_FIELD(userTREMode);
    XP_EXPECT_FIELD(userTREShadow);
    XP_EXPECT_FIELD(userTREHilite);
    // A SHORT in the version IFD, read unsigned: the camera's -1 comes back as 65535.
    EXPECT_EQ(a.userFlagHueTurnBlock & 0xFFFF, b.userFlagHueTurnBlock & 0xFFFF);
    XP_EXPECT_FIELD(userNRAmount);
    XP_EXPECT_FIELD(userNREdge);
    XP_EXPECT_FIELD(userNRChroma);
    XP_EXPECT_FIELD(userTREShadowDetail);
#undef XP_EXPECT_FIELD
}

// The versions' settings as the save must keep them. wholeAdjuster: the versions came from a stored history,
// so every field took the same way; otherwise only the stored fields are compared.
void ExpectSameVersions(PicVersionMgr& want, PicVersionMgr& got, bool wholeAdjuster = true)
{
    ASSERT_EQ(got.GetNumPicVersion(), want.GetNumPicVersion());
    for (unsigned i = 0; i < want.GetNumPicVersion(); ++i)
    {
        SCOPED_TRACE("version " + std::to_string(i));
        PictureVersion* a = want.GetVersionByIndex(i);
        PictureVersion* b = got.GetVersionByIndex(i);
        if (wholeAdjuster)
        {
            EXPECT_TRUE(a->GetAdjuster() == b->GetAdjuster());
        }
        ExpectSameStoredAdjuster(a->GetAdjuster(), b->GetAdjuster());
        EXPECT_STREQ(a->GetDateTimeOriginal().GetBuffer(), b->GetDateTimeOriginal().GetBuffer());
        EXPECT_STREQ(a->GetDateTimeModified().GetBuffer(), b->GetDateTimeModified().GetBuffer());
        long r1, s1, p1, r2, s2, p2;
        a->GetPeripheralIllumination().GetParam(r1, s1, p1);
        b->GetPeripheralIllumination().GetParam(r2, s2, p2);
        EXPECT_EQ(r1, r2);
        EXPECT_EQ(s1, s2);
        EXPECT_EQ(p1, p2);
        for (int c = 0; c < 4; ++c)
        {
            the_curve::ToneCurve const* x = a->GetOstrelToneCurve(the_curve::curve_channel(c));
            the_curve::ToneCurve const* y = b->GetOstrelToneCurve(the_curve::curve_channel(c));
            ASSERT_EQ(x->numPoints, y->numPoints) << "slot " << c;
            for (int p = 0; p < x->numPoints; ++p)
            {
                EXPECT_EQ(x->points[p][0], y->points[p][0]);
                EXPECT_EQ(x->points[p][1], y->points[p][1]);
            }
        }
    }
}

// Decodes the JPEG of a slot with djpeg, a tool apart from our reader: its width and height.
std::pair<int, int> DjpegSize(Bytes const& file, std::pair<uint32_t, uint32_t> slot,
                              std::string const& scratch)
{
    if (slot.first == 0 || uint64_t(slot.first) + slot.second > file.size())
        return {0, 0};
    WriteBytes(scratch, Bytes(file.begin() + slot.first, file.begin() + slot.first + slot.second));
    const std::string command = "djpeg -pnm " + scratch + " 2>/dev/null | head -c 32";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return {0, 0};
    char header[64] = {};
    const size_t n = std::fread(header, 1, sizeof header - 1, pipe);
    ::pclose(pipe);
    header[n] = 0;
    int w = 0, h = 0;
    char magic[3] = {};
    if (std::sscanf(header, "%2s %d %d", magic, &w, &h) != 3)
        return {0, 0};
    return {w, h};
}

// The value field of `tag` in the IFD at `ifd` of a little-endian file; 0 when absent.
uint32_t Value(Bytes const& file, uint32_t ifd, uint16_t tag)
{
    const uint32_t count = Get32(file, ifd) & 0xFFFF;
    for (uint32_t i = 0; i < count; ++i)
        if ((Get32(file, ifd + 2 + 12 * i) & 0xFFFF) == tag)
            return Get32(file, ifd + 2 + 12 * i + 8);
    return 0;
}

// The raw strip (offset, length) through IFD0's SubIFDs.
std::pair<uint32_t, uint32_t> StripRange(Bytes const& file)
{
    const uint32_t raw = Value(file, Get32(file, 4), 330);
    return {Value(file, raw, 273), Value(file, raw, 279)};
}

class SaveAs : public ::testing::Test
{
protected:
    void SetUp() override
    {
        source = folder.Path("source.ZRW");
        original = SourceFile();
        WriteBytes(source, original);
        versions = std::make_unique<PicVersionMgr>(context, Xp(source));
        ASSERT_EQ(versions->InitializePicVersionMgr(nullptr, 0), 0);
        ASSERT_EQ(versions->GetNumPicVersion(), 3u);
    }

    xptest::TempFolder folder{"saveas"};
    std::string source;
    Bytes original;
    KXF context{false};
    std::unique_ptr<PicVersionMgr> versions;
};

} // namespace

// Both entries copy every version; the current one is the manager's (not only it, and not the file's).
TEST_F(SaveAs, ThreeVersionsReopenWithTheirSettingsScreennailAndThumbnail)
{
    for (bool copyAll : {true, false})
    {
        SCOPED_TRACE(copyAll ? "SaveKX2_SaveAsSrcPicVersionMgr" : "SaveKX2_SaveAs");
        // Version 0 has straight R and B curves: the new file's settings carry empty curves.
        const unsigned current = copyAll ? 2 : 0;
        ASSERT_EQ(versions->SetCurrentVersionByIndex(current), 0);
        const std::string target = folder.Path(copyAll ? "all.ZRW" : "current.ZRW");
        Progress progress;
        const long result =
            copyAll ? XpImageIoKXF_RAW::SaveKX2_SaveAsSrcPicVersionMgr(
                          Xp(source), Xp(target), versions.get(), xpRotateRight, kDateTimeOriginal, &progress)
                    : XpImageIoKXF_RAW::SaveKX2_SaveAs(Xp(source), Xp(target), versions.get(), xpRotateRight,
                                                       kDateTimeOriginal, &progress);
        ASSERT_EQ(result, 0);
        EXPECT_TRUE(Temporaries(folder).empty());
        EXPECT_TRUE(ReadBytes(source) == original);
        ASSERT_GE(progress.seen.size(), 6u);
        EXPECT_EQ(progress.seen.front(), 10);
        EXPECT_EQ(progress.seen[1], 30);
        EXPECT_EQ(progress.seen.back(), 99);
        EXPECT_TRUE(std::is_sorted(progress.seen.begin(), progress.seen.end()));
        for (long step : {85L, 90L})
            EXPECT_NE(std::find(progress.seen.begin(), progress.seen.end(), step), progress.seen.end());

        unsigned long index = 0;
        ASSERT_EQ(XpImageIoKXF_RAW::GetCurrentVersionIndex(Xp(target), &index), 0);
        EXPECT_EQ(index, current);
        KXF reopened(false);
        ASSERT_EQ(reopened.Open(target.c_str(), true), tavu_morvane::ErrorNone);
        ASSERT_NE(reopened.GetPicVersionMgr(), nullptr);
        ExpectSameVersions(*versions, *reopened.GetPicVersionMgr());

        const Bytes written = ReadBytes(target);
        XpImageIoKXF_RAW io(xpFileTypeZrw);
        const XpSharedPtr<XpTiffTagManager> tags = io.GetTiffTagManagerByPathname(Xp(target));
        ASSERT_TRUE(tags);
        // Turned once: 1 -> 6 in both IFDs.
        EXPECT_EQ(tags->GetNthIFD(0)->FindShort(274, false), 6);
        EXPECT_EQ(tags->GetNthIFD(1)->FindShort(274, false), 6);
        // The embedded images lie inside the file and decode with a tool of their own.
        const auto screen = DjpegSize(written, JpegSlot(written, 0), folder.Path("screen.jpg"));
        EXPECT_GT(screen.first, 640);
        EXPECT_GT(screen.second, 0);
        EXPECT_EQ(DjpegSize(written, JpegSlot(written, 1), folder.Path("thumb.jpg")),
                  std::make_pair(160, 120));
        XpPixmapCache* thumbnail = io.LoadThumbnailByPathname(Xp(target));
        ASSERT_NE(thumbnail, nullptr) << io.GetError();
        // Turned by orientation 6: the cropped landscape thumbnail stands upright.
        EXPECT_EQ(thumbnail->Width() < thumbnail->Height(), true);
        delete thumbnail;
    }
}

// A camera file without history: the context's initial pair of versions, whose screennails the save
// develops.
TEST_F(SaveAs, CameraFileWithoutHistory)
{
    const std::string camera = folder.Path("camera.ZRW");
    WriteBytes(camera, SourceFile(false));
    KXF opened(false);
    ASSERT_EQ(opened.Open(camera.c_str(), true), tavu_morvane::ErrorNone);
    PicVersionMgr* initial = opened.GetPicVersionMgr();
    ASSERT_NE(initial, nullptr);
    ASSERT_EQ(initial->GetNumPicVersion(), 2u);
    const std::string target = folder.Path("developed.ZRW");
    ASSERT_EQ(XpImageIoKXF_RAW::SaveKX2_SaveAs(Xp(camera), Xp(target), initial, xpRotateNone,
                                               kDateTimeOriginal, nullptr),
              0);
    EXPECT_TRUE(Temporaries(folder).empty());
    KXF reopened(false);
    ASSERT_EQ(reopened.Open(target.c_str(), true), tavu_morvane::ErrorNone);
    ExpectSameVersions(*initial, *reopened.GetPicVersionMgr(), false);
    const Bytes written = ReadBytes(target);
    const auto screen = DjpegSize(written, JpegSlot(written, 0), folder.Path("screen.jpg"));
    EXPECT_GT(screen.first, 0);
    EXPECT_EQ(DjpegSize(written, JpegSlot(written, 1), folder.Path("thumb.jpg")), std::make_pair(160, 120));
}

// Another program's metadata edit moved IFD0 to the end of the file. The versions, the save, its check of
// DateTimeOriginal and the saved copy follow the header to the moved IFD0, whether the old one stayed
// behind as stale bytes or is gone.
TEST_F(SaveAs, SourceWhoseIfd0WasMovedToTheEnd)
{
    constexpr const char* kEdited = "2025:03:04 05:06:07";
    constexpr const char* kStale = "2019:08:09 10:11:12";
    for (const char* stale : {kStale, ""})
    {
        SCOPED_TRACE(*stale != '\0' ? "stale IFD0 at byte 8" : "IFD0 at byte 8 gone");
        const Bytes bytes = AppendHistory(MoveIfd0ToEnd(CameraZrw(), kEdited, stale), HistoryBlock());
        ASSERT_GT(Get32(bytes, 4), 8u);
        const std::string moved = folder.Path("moved.ZRW");
        WriteBytes(moved, bytes);

        unsigned long index = 0;
        ASSERT_EQ(XpImageIoKXF_RAW::GetCurrentVersionIndex(Xp(moved), &index), 0);
        EXPECT_EQ(index, 1u);
        KXF opened(false);
        ASSERT_EQ(opened.Open(moved.c_str(), true), tavu_morvane::ErrorNone);
        PicVersionMgr* read = opened.GetPicVersionMgr();
        ASSERT_NE(read, nullptr);
        ExpectSameVersions(*versions, *read);

        const std::string target = folder.Path("target.ZRW");
        if (*stale != '\0')
        {
            EXPECT_EQ(
                XpImageIoKXF_RAW::SaveKX2_SaveAs(Xp(moved), Xp(target), read, xpRotateNone, kStale, nullptr),
                0x8111);
        }
        ASSERT_EQ(XpImageIoKXF_RAW::SaveKX2_SaveAsSrcPicVersionMgr(Xp(moved), Xp(target), read, xpRotateNone,
                                                                   kEdited, nullptr),
                  0);
        EXPECT_TRUE(ReadBytes(moved) == bytes);
        XpImageIoKXF_RAW io(xpFileTypeZrw);
        const XpSharedPtr<XpTiffTagManager> tags = io.GetTiffTagManagerByPathname(Xp(target));
        ASSERT_TRUE(tags);
        EXPECT_STREQ(tags->GetNthIFD(0)->FindAsciiA(XpTiffTagManager::tagDateTimeOriginal, true), kEdited);
        ASSERT_EQ(XpImageIoKXF_RAW::GetCurrentVersionIndex(Xp(target), &index), 0);
        EXPECT_EQ(index, 1u);
        KXF reopened(false);
        ASSERT_EQ(reopened.Open(target.c_str(), true), tavu_morvane::ErrorNone);
        ExpectSameVersions(*versions, *reopened.GetPicVersionMgr());
    }
}

TEST_F(SaveAs, OntoItsOwnSource)
{
    ASSERT_EQ(XpImageIoKXF_RAW::SaveKX2_SaveAsSrcPicVersionMgr(Xp(source), Xp(source), versions.get(),
                                                               xpRotateNone, nullptr, nullptr),
              0);
    EXPECT_EQ(folder.Names(), std::set<std::string>{"source.ZRW"});
    EXPECT_FALSE(ReadBytes(source) == original);
    KXF reopened(false);
    ASSERT_EQ(reopened.Open(source.c_str(), true), tavu_morvane::ErrorNone);
    ExpectSameVersions(*versions, *reopened.GetPicVersionMgr());
}

TEST_F(SaveAs, PermissionBits)
{
    // A replaced target keeps its bits; a new one gets 0666 less the umask.
    const mode_t previousMask = ::umask(022);
    const std::string kept = folder.Path("kept.ZRW");
    WriteBytes(kept, {1, 2, 3});
    ASSERT_EQ(::chmod(kept.c_str(), 0640), 0);
    const std::string fresh = folder.Path("fresh.ZRW");
    for (std::string const& target : {kept, fresh})
    {
        EXPECT_EQ(XpImageIoKXF_RAW::SaveKX2_SaveAs(Xp(source), Xp(target), versions.get(), xpRotateNone,
                                                   nullptr, nullptr),
                  0);
    }
    ::umask(previousMask);
    struct stat st;
    ASSERT_EQ(::stat(kept.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

// A save killed with its temporary on disk leaves it behind; the next save into the folder removes it, and
// an unlocked file of such a name, but never a temporary that a live save holds locked, nor a source of
// such a name.
TEST_F(SaveAs, LeftoversOfKilledSavesGoLockedTemporariesStay)
{
    const std::string target = folder.Path("target.ZRW");
    struct KillAt : XpImageIoProgressCallback
    {
        long ProgressCallback(long percent) override
        {
            if (percent == 30)
                ::raise(SIGKILL);
            return 0;
        }
    };
    const pid_t killed = ::fork();
    ASSERT_GE(killed, 0);
    if (killed == 0)
    {
        KillAt kill;
        XpImageIoKXF_RAW::SaveKX2_SaveAs(Xp(source), Xp(target), versions.get(), xpRotateNone, nullptr,
                                         &kill);
        std::_Exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(killed, &status, 0), killed);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_EQ(Temporaries(folder), std::set<std::string>{"tmp_0.ZRWtmp"});
    ASSERT_GT(ReadBytes(folder.Path("tmp_0.ZRWtmp")).size(), 557056u);
    ASSERT_TRUE(xptest::WriteFile(folder.Path("tmp_4.ZRWtmp"), "unlocked"));

    // Another process's save, alive and holding its temporary until it is let go, passed or not.
    xptest::HoldingProcess live(
        [this]
        {
            int fd = -1;
            return plat::CreateLockedFile(folder.Path("tmp_1.ZRWtmp"), 0600, fd) == 0 &&
                   ::write(fd, "someone else's file", 19) == 19;
        });
    EXPECT_TRUE(live.Made());

    // A source under such a name is the user's file, whatever its name.
    const std::string named = folder.Path("tmp_7.ZRWtmp");
    WriteBytes(named, original);
    ASSERT_EQ(XpImageIoKXF_RAW::SaveKX2_SaveAs(Xp(named), Xp(target), versions.get(), xpRotateNone, nullptr,
                                               nullptr),
              0);
    EXPECT_EQ(Temporaries(folder), (std::set<std::string>{"tmp_1.ZRWtmp", "tmp_7.ZRWtmp"}));
    EXPECT_EQ(xptest::ReadFile(folder.Path("tmp_1.ZRWtmp")), "someone else's file");
    EXPECT_TRUE(ReadBytes(named) == original);
    KXF saved(false);
    EXPECT_EQ(saved.Open(target.c_str(), true), tavu_morvane::ErrorNone);
}

// The temporary stays locked through every reopen of the save: saves into the same folder while it is
// being written and read back leave it alone.
TEST_F(SaveAs, TemporaryStaysLockedThroughTheWholeSave)
{
    struct SaveBeside : XpImageIoProgressCallback
    {
        std::string source;
        std::string folder;
        PicVersionMgr* versions = nullptr;
        std::vector<long> results;
        long ProgressCallback(long percent) override
        {
            if (percent == 30 || percent == 85)
            {
                const std::string beside = folder + "/beside" + std::to_string(percent) + ".ZRW";
                results.push_back(XpImageIoKXF_RAW::SaveKX2_SaveAs(Xp(source), Xp(beside), versions,
                                                                   xpRotateNone, nullptr, nullptr));
            }
            return 0;
        }
    } progress;
    progress.source = source;
    progress.folder = folder.Root();
    progress.versions = versions.get();
    const std::string target = folder.Path("target.ZRW");
    ASSERT_EQ(XpImageIoKXF_RAW::SaveKX2_SaveAs(Xp(source), Xp(target), versions.get(), xpRotateNone, nullptr,
                                               &progress),
              0);
    EXPECT_EQ(progress.results, (std::vector<long>{0, 0}));
    EXPECT_TRUE(Temporaries(folder).empty());
    for (std::string const& path : {target, folder.Path("beside30.ZRW"), folder.Path("beside85.ZRW")})
    {
        KXF saved(false);
        EXPECT_EQ(saved.Open(path.c_str(), true), tavu_morvane::ErrorNone) << path;
    }
}

TEST_F(SaveAs, FailuresLeaveTheTargetAndNoTemporary)
{
    const std::string target = folder.Path("target.ZRW");
    const Bytes previous = SolidJpeg(8, 8, {1, 2, 3});
    Bytes truncated = original;
    const auto strip = StripRange(original);
    ASSERT_GT(strip.second, 2u);
    truncated.resize(strip.first + strip.second / 2);
    WriteBytes(folder.Path("truncated.ZRW"), truncated);
    WriteBytes(folder.Path("plainfile"), {1, 2, 3});
    ASSERT_EQ(::mkdir(folder.Path("dir.ZRW").c_str(), 0755), 0);

    struct Case
    {
        const char* what;
        std::string source;
        std::string target;
        const char* dateTimeOriginal;
        long stopAt;
        long expected; // 0: any failure
    };
    const std::vector<Case> cases = {
        {"another DateTimeOriginal", source, target, "2025:01:02 03:04:06", -1, 0x8111},
        {"missing source", folder.Path("missing.ZRW"), target, nullptr, -1, 0x8105},
        {"source cut mid-strip", folder.Path("truncated.ZRW"), target, nullptr, -1, 0x8602},
        {"target folder missing", source, folder.Path("nowhere/target.ZRW"), nullptr, -1, 0x8111},
        {"target folder is a file", source, folder.Path("plainfile/target.ZRW"), nullptr, -1, 0},
        {"target is a folder", source, folder.Path("dir.ZRW"), nullptr, -1, 0},
        {"stopped at 10", source, target, nullptr, 10, 77},
        {"stopped at 30", source, target, nullptr, 30, 77},
        {"stopped at 85", source, target, nullptr, 85, 77},
        {"stopped at 90", source, target, nullptr, 90, 77},
        {"onto the source, stopped at 85", source, source, nullptr, 85, 77},
        {"onto the source, another DateTimeOriginal", source, source, "2000:01:01 00:00:00", -1, 0x8111},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.what);
        WriteBytes(target, previous);
        Progress progress;
        progress.stopAt = c.stopAt;
        progress.answer = 77;
        const long result = XpImageIoKXF_RAW::SaveKX2_SaveAsSrcPicVersionMgr(
            Xp(c.source), Xp(c.target), versions.get(), xpRotateLeft, c.dateTimeOriginal, &progress);
        if (c.expected != 0)
        {
            EXPECT_EQ(result, c.expected);
        }
        else
        {
            EXPECT_NE(result, 0);
        }
        EXPECT_TRUE(ReadBytes(target) == previous);
        EXPECT_TRUE(ReadBytes(source) == original);
        EXPECT_TRUE(Temporaries(folder).empty());
        EXPECT_TRUE(xptest::Names(folder.Path("dir.ZRW")).empty());
    }
    EXPECT_NE(
        XpImageIoKXF_RAW::SaveKX2_SaveAs(Xp(source), Xp(target), nullptr, xpRotateNone, nullptr, nullptr), 0);
    EXPECT_TRUE(ReadBytes(target) == previous);
}

// The source's open code decides the result, by the table: 3 -> 0x8401, 4 -> 0x8602, 5 -> 0x8608,
// 6 and 7 by the file error, any other -> 0x8600. The codes are the context's own, asked directly.
TEST_F(SaveAs, SourceOpenCodesMapOntoResults)
{
    auto expectedFor = [](long openCode) -> long
    {
        switch (openCode)
        {
        case 3:
            return 0x8401;
        case 4:
            return 0x8602;
        case 5:
            return 0x8608;
        case 6:
        case 7:
            return 0x8111; // a file error other than no space or no access
        default:
            return 0x8600;
        }
    };
    ZrwFile unknown;
    unknown.version = 4;
    unknown.model = 300;
    ZrwMode standard;
    unknown.modes.push_back(standard);
    Bytes cut = original;
    cut.resize(cut.size() / 3);
    struct Case
    {
        const char* name;
        Bytes bytes;
    };
    const Case cases[] = {
        {"cut.ZRW", cut},
        {"unknown-model.ZRW", MakeZrwFile(unknown)},
        {"first-generation.KXF", original},
        {"not-a-tiff.KX2", Bytes(4096, 0x33)},
    };
    const std::string target = folder.Path("target.ZRW");
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string path = folder.Path(c.name);
        WriteBytes(path, c.bytes);
        KXF probe(false);
        const long openCode = long(probe.Open(path.c_str(), false));
        probe.Close();
        ASSERT_NE(openCode, 0);
        EXPECT_EQ(XpImageIoKXF_RAW::SaveKX2_SaveAs(Xp(path), Xp(target), versions.get(), xpRotateNone,
                                                   nullptr, nullptr),
                  expectedFor(openCode))
            << "open code " << openCode;
        EXPECT_FALSE(xptest::Names(folder.Root()).count("target.ZRW"));
        EXPECT_TRUE(Temporaries(folder).empty());
    }
}

TEST_F(SaveAs, ReadOnlyTargetFolder)
{
    if (::geteuid() == 0)
    {
        GTEST_SKIP() << "permission bits do not stop root; the folder-is-a-file case covers a refused create";
    }
    const std::string locked = folder.Path("locked");
    ASSERT_EQ(::mkdir(locked.c_str(), 0755), 0);
    const std::string target = locked + "/target.ZRW";
    const Bytes previous = SolidJpeg(8, 8, {1, 2, 3});
    WriteBytes(target, previous);
    ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);
    EXPECT_EQ(XpImageIoKXF_RAW::SaveKX2_SaveAs(Xp(source), Xp(target), versions.get(), xpRotateNone, nullptr,
                                               nullptr),
              0x8108);
    EXPECT_TRUE(ReadBytes(target) == previous);
    EXPECT_EQ(xptest::Names(locked), std::set<std::string>{"target.ZRW"});
}

// A full disk at each step, in a child under a file-size limit: in the writer's header, in the raw strip,
// in the version write-back. The target stays as it was and no temporary is left.
TEST_F(SaveAs, FileSizeLimitAtEachStep)
{
    // The size of a complete result, from one save without a limit.
    const std::string probe = folder.Path("probe.ZRW");
    ASSERT_EQ(XpImageIoKXF_RAW::SaveKX2_SaveAsSrcPicVersionMgr(Xp(source), Xp(probe), versions.get(),
                                                               xpRotateNone, nullptr, nullptr),
              0);
    const long long complete = static_cast<long long>(ReadBytes(probe).size());
    ASSERT_EQ(::unlink(probe.c_str()), 0);
    constexpr long long kHeader = 557056;
    ASSERT_GT(complete, kHeader + 1000);

    const std::string target = folder.Path("target.ZRW");
    const Bytes previous = SolidJpeg(8, 8, {1, 2, 3});
    struct Case
    {
        long long limit;
        bool ontoSource;
    };
    const Case cases[] = {{1, false},
                          {4096, false},
                          {kHeader - 1, false},
                          {kHeader + 500, false},
                          {complete - 1, false},
                          {kHeader + 500, true},
                          {complete - 1, true}};
    for (Case const& c : cases)
    {
        const long long limit = c.limit;
        SCOPED_TRACE("limit " + std::to_string(limit) + (c.ontoSource ? ", onto the source" : ""));
        WriteBytes(target, previous);
        const std::string& into = c.ontoSource ? source : target;
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit cap{rlim_t(limit), rlim_t(limit)};
            ::setrlimit(RLIMIT_FSIZE, &cap);
            const long result = XpImageIoKXF_RAW::SaveKX2_SaveAsSrcPicVersionMgr(
                Xp(source), Xp(into), versions.get(), xpRotateNone, nullptr, nullptr);
            std::_Exit(result != 0 ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the save reported success";
        EXPECT_TRUE(ReadBytes(target) == previous);
        EXPECT_TRUE(ReadBytes(source) == original);
        EXPECT_TRUE(Temporaries(folder).empty());
    }
}

// The one failure after which the temporary stays: the final rename. It is the only complete copy of the
// new file; the target is untouched and the error says so.
TEST_F(SaveAs, FailedFinalRenameKeepsTheCompleteTemporary)
{
    const std::string target = folder.Path("target.ZRW");
    const Bytes previous = SolidJpeg(8, 8, {1, 2, 3});
    WriteBytes(target, previous);
    SetFileReplaceFaultForTesting([](XpFileReplaceStep step)
                                  { return step == xpFileReplaceRename ? EIO : 0; });
    const long result = XpImageIoKXF_RAW::SaveKX2_SaveAs(Xp(source), Xp(target), versions.get(), xpRotateNone,
                                                         nullptr, nullptr);
    SetFileReplaceFaultForTesting(nullptr);
    EXPECT_NE(result, 0);
    EXPECT_TRUE(ReadBytes(target) == previous);
    ASSERT_EQ(Temporaries(folder), std::set<std::string>{"tmp_0.ZRWtmp"});
    KXF kept(false);
    ASSERT_EQ(kept.Open(folder.Path("tmp_0.ZRWtmp").c_str(), true), tavu_morvane::ErrorNone);
    EXPECT_EQ(kept.GetPicVersionMgr()->GetNumPicVersion(), 3u);
}

// A save whose screennails are developed, dates masked, is the file the save has always written from these
// settings: the versions without a large screennail (the camera's pair and an edited one, made current)
// are developed from the new file's sensor samples, however the work is shared out.
TEST(SaveAsBytes, DevelopedScreenNailsGiveTheSameFile)
{
    xptest::TempFolder folder{"saveasbytes"};
    const std::string source = folder.Path("source.ZRW");
    // Enough tiles at half size (6 x 4) for every worker to have several.
    WriteBytes(source, MakeZrwFile(DevelopableZrw(3072, 2048)));
    KXF context(true);
    ASSERT_EQ(context.Open(source.c_str(), true), tavu_morvane::ErrorNone);
    PicVersionMgr* versions = context.GetPicVersionMgr();
    ASSERT_NE(versions, nullptr);
    ASSERT_EQ(versions->GetNumPicVersion(), 2u);
    tavu_morvane::Adjuster edited(*context.GetAdjuster());
    edited.userExposure += 40;
    edited.userSaturation += 2;
    XpToneCurve curves[4];
    curves[xpToneCurveY].AddControlPoint(XpPointTemplate<double>(0.5, 0.6));
    XpShadingCorrection shading;
    shading.SetParam(60, 30, 0);
    ASSERT_EQ(versions->AddNewVersion(edited, curves, shading, XpDateTime::GetNow(), XpDateTime::GetNow()), 0);
    ASSERT_EQ(versions->SetCurrentVersionByIndex(2), 0);

    const std::string target = folder.Path("saved.ZRW");
    ASSERT_EQ(XpImageIoKXF_RAW::SaveKX2_SaveAs(Xp(source), Xp(target), versions, xpRotateNone, nullptr, nullptr), 0);
    // Every date-time text ("YYYY:MM:DD hh:mm:ss") becomes "(saved)", left to right, as a regular expression
    // would replace them; a hand loop, as the file is megabytes long.
    const std::string file = xptest::ReadFile(target);
    const auto isDate = [&file](size_t at)
    {
        static constexpr char kForm[] = "dddd:dd:dd dd:dd:dd";
        for (size_t k = 0; k + 1 < sizeof kForm; ++k)
        {
            const char c = file[at + k];
            if (kForm[k] == 'd' ? (c < '0' || c > '9') : c != kForm[k])
                return false;
        }
        return true;
    };
    std::string masked;
    masked.reserve(file.size());
    for (size_t at = 0; at < file.size();)
    {
        if (at + 19 <= file.size() && isDate(at))
        {
            masked += "(saved)";
            at += 19;
        }
        else
        {
            masked += file[at++];
        }
    }
    uint64_t hash = 0xCBF29CE484222325ull;
    for (const char c : masked)
        hash = (hash ^ uint8_t(c)) * 0x100000001B3ull;
    EXPECT_EQ(masked.size(), 13835940u);
    EXPECT_EQ(hash, 0x5E0D971CA6902A64ull);
}
