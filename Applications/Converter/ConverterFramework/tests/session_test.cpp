// The converter's whole session, headless, on eight conversion workers and on one: the records of its
// steps, every written file through Debian's tools, and the close of every tab leaving nothing behind.
// Then what goes wrong from outside: a target the writer may not replace, the driver killed in the
// middle of a raw save and of a JPEG export, and a save aborted while it waits for its picture.
// The camera file is 1200×800 here, 600×400 under the sanitizers (the driver's figures use 6000×4000):
// the same steps in a fraction of the suite's time.


#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "CfSession.h"
#include "HfConverterCommands.h"
#include "HfConvertManager.h"
#include "HfConvertTask.h"
#include "HfDocumentCommands.h"
#include "HfNotificationCodes.h"
#include "KxfContext.h"
#include "RecordingConverter.h"
#include "XpFileErrors.h"
#include "XpTestSupport.h"
#include "support/HfChildProcess.h"
#include "support/HfEndToEnd.h"
#include "support/HfTestFileSystem.h"


namespace
{

using Clock = std::chrono::steady_clock;
// Halved under the sanitizers, which run the same steps many times slower.
constexpr long kWidth = hftest::kEndToEndShrink > 1 ? 600 : 1200;
constexpr long kHeight = hftest::kEndToEndShrink > 1 ? 400 : 800;
const std::string kOld = "the old content of the target";

// The explained warnings of written raw files, shared with the framework's end-to-end run.
struct RawChecks : hftest::EndToEnd
{
    using EndToEnd::RawWarnings;
};

cfsession::Options SessionOptions(const std::string& folder, long workers)
{
    cfsession::Options options;
    options.folder = folder;
    options.workers = workers;
    options.width = kWidth;
    options.height = kHeight;
    options.resources = XP_PROFILES_DIR;
    return options;
}

const cfsession::Step* FindStep(const cfsession::Session& session, const std::string& name)
{
    for (const cfsession::Step& step : session.Steps())
        if (step.name == name)
            return &step;
    return nullptr;
}

bool Forwarded(const cfsession::Step& step, const std::string& view, long code)
{
    const auto found = step.views.find(view);
    return found != step.views.end() &&
           std::any_of(found->second.begin(), found->second.end(), [&](const cfsession::Seen& s) { return s.code == code; });
}

class ConverterSession : public ::testing::TestWithParam<long>
{
protected:
    xptest::TempFolder m_folder{"cfsession"};
};

TEST_P(ConverterSession, EveryStepHoldsAndEveryWrittenFilePassesTheCheckers)
{
    hftest::Validators validators;
    validators.m_software = "Converter Session";
    {
        cfsession::Session session(SessionOptions(m_folder.Path("run"), GetParam()));
        EXPECT_TRUE(session.Run());
        for (const std::string& failure : session.Failures())
            ADD_FAILURE() << failure;
        ASSERT_EQ(session.Steps().size(), 8u);

        const cfsession::Step* open = FindStep(session, "open tabs");
        ASSERT_NE(open, nullptr);
        EXPECT_TRUE(Forwarded(*open, "development", hfNotifyDocumentLoaded));

        // Each edit one finished entry on top of the ones before, of its own code where one is fixed.
        const cfsession::Step* edits = FindStep(session, "edits");
        ASSERT_NE(edits, nullptr);
        EXPECT_EQ(edits->comparisons, 8);
        EXPECT_EQ(edits->mismatches, 0);
        ASSERT_EQ(edits->undo.size(), 8u);
        for (std::size_t i = 0; i < edits->undo.size(); ++i)
        {
            ASSERT_EQ(edits->undo[i].size(), i + 1) << i;
            EXPECT_TRUE(std::equal(edits->undo[i].begin(), edits->undo[i].end() - 1,
                                   i > 0 ? edits->undo[i - 1].begin() : edits->undo[i].begin()))
                << "edit " << i << " changed an earlier entry";
        }
        // The main pane draws the tiles of each new development where it looks; the second pane,
        // without the two-pane preview, is told nothing about its image.
        EXPECT_TRUE(Forwarded(*edits, "image", hfNotifyConversionProgress));
        EXPECT_TRUE(Forwarded(*edits, "frame", hfNotifyDevelopAgain));
        for (const long code : {hfNotifyDocumentLoaded, hfNotifyShowNewPixmaps, hfNotifyConversionProgress,
                                hfNotifyDevelopAgain, hfNotifyZoomChanged, hfNotifyVisibleRectChanged,
                                hfNotifySelectionChanged})
            for (const char* name : {"open tabs", "edits", "history and versions"})
                EXPECT_FALSE(Forwarded(*FindStep(session, name), "second image", code)) << name << " " << code;
        const std::vector<cfsession::Entry>& all = edits->undo.back();
        const std::vector<std::pair<std::size_t, long>> fixed = {{0, hfCommandIdExposure},
                                                                 {1, hfCommandIdToneCurves},
                                                                 {3, hfCommandIdWhiteBalancePicked},
                                                                 {6, hfCommandIdColorMode}};
        for (const auto& [index, code] : fixed)
            EXPECT_EQ(all[index].code, code) << index;
        EXPECT_TRUE(std::none_of(all.begin(), all.end(), [](const cfsession::Entry& e) { return e.unfinished; }));

        // Undo all leaves an empty list; redo all brings back the same one.
        const cfsession::Step* history = FindStep(session, "history and versions");
        ASSERT_NE(history, nullptr);
        ASSERT_GE(history->undo.size(), 2u);
        EXPECT_TRUE(history->undo[0].empty());
        EXPECT_EQ(history->undo[1], all);

        // The tab switch brings the whole history back.
        const cfsession::Step* switched = FindStep(session, "tab switch");
        ASSERT_NE(switched, nullptr);
        ASSERT_EQ(switched->undo.size(), 1u);
        EXPECT_EQ(switched->undo[0], history->undo.back());

        for (const cfsession::Written& file : session.WrittenFiles())
        {
            SCOPED_TRACE(file.path);
            if (file.kind == "jpeg" && file.path.find("/Pictures/") != std::string::npos)
            {
                // The hand-off carries the camera's Exif as the raw file holds it: its zero date and its
                // 0/0 exposure time and f-number.
                std::vector<std::string> explained = hftest::Validators::JpegWarnings();
                for (const std::string& raw : RawChecks::RawWarnings())
                    explained.push_back(raw);
                validators.CheckMetadata(file.path, explained);
            }
            else if (file.kind == "jpeg")
                validators.CheckJpeg(file.path, file.width, file.height, false);
            else if (file.kind == "tiff")
                validators.CheckTiff(file.path, file.bits, file.profile, false);
            else
                validators.CheckMetadata(file.path, RawChecks::RawWarnings(), false);
        }
        EXPECT_EQ(session.WrittenFiles().size(), 6u);
        // A closed tab's picture alone would add several times this; what the session itself keeps (its
        // records, Open Recent) stays far below it.
        EXPECT_GT(session.HeapAtStartKiB(), 0);
        EXPECT_LE(session.HeapAtEndKiB(), session.HeapAtStartKiB() + kWidth * kHeight / 1024)
            << "the memory of the closed tabs is given back";
    }
    validators.SkipIfMissing();
}

INSTANTIATE_TEST_SUITE_P(Workers, ConverterSession, ::testing::Values(8L, 1L),
                         [](const ::testing::TestParamInfo<long>& info) { return std::to_string(info.param); });

// ---- Faults ----------------------------------------------------------------------------------------

class SessionFaults : public ::testing::Test
{
protected:
    std::string Out(const std::string& name) { return m_folder.Path("out/" + name); }
    void SetUp() override { std::filesystem::create_directories(m_folder.Path("out")); }

    xptest::TempFolder m_folder{"cfsessionfaults"};
};

TEST_F(SessionFaults, AReadOnlyExportTargetIsRefusedAndLeftAsItWas)
{
    cfsession::Session session(SessionOptions(m_folder.Path("run"), 2));
    ASSERT_TRUE(session.Start() && session.OpenTabs());
    session.Script("Cannot write locked.jpg.", xfPromptButtonOK);
    const std::string target = Out("locked.jpg");
    ASSERT_TRUE(xptest::WriteFile(target, kOld));
    if (!hftest::MakeUnwritable(target, true))
        GTEST_SKIP() << "this file system cannot make a file unwritable";
    const long code = session.ExportShown(2, target);
    hftest::MakeUnwritable(target, false);
    EXPECT_EQ(code, xperrFileAccessDenied);
    EXPECT_EQ(session.Asked("Cannot write locked.jpg."), 1);
    EXPECT_EQ(xptest::ReadFile(target), kOld);
    EXPECT_EQ(xptest::Names(m_folder.Path("out")), std::set<std::string>{"locked.jpg"});
    for (const std::string& failure : session.Failures())
        ADD_FAILURE() << failure;
}

// A pane scrolled a dozen times while a file is written asks for its display each time; each request
// replaces the writer's running conversion, which is asked for anew: the export still succeeds.
TEST_F(SessionFaults, AnExportWhileThePaneScrollsIsWritten)
{
    // Large enough that the output's conversion outlasts several scrolls.
    cfsession::Options options = SessionOptions(m_folder.Path("run"), 2);
    options.width *= 2;
    options.height *= 2;
    cfsession::Session session(options);
    ASSERT_TRUE(session.Start() && session.OpenTabs());
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE(round);
        const std::string target = Out("scrolled.jpg");
        ASSERT_TRUE(xptest::WriteFile(target, kOld));
        EXPECT_EQ(session.ExportWhileScrolling(2, target, 12), 0);
        EXPECT_EQ(hftest::CommandOutput("djpeg -pnm '" + target + "' 2>/dev/null | head -c 2"), "P6");
        EXPECT_EQ(xptest::Names(m_folder.Path("out")), std::set<std::string>{"scrolled.jpg"});
    }
    for (const std::string& failure : session.Failures())
        ADD_FAILURE() << failure;
}

// Every worker held by a conversion that does not end: the writer's picture never comes, and an abort
// ends the save as cancelled, without an error and without touching the target.
TEST_F(SessionFaults, AnAbortWhileWaitingForThePictureCancelsAndKeepsTheTarget)
{
    constexpr long kWorkers = 2;
    cfsession::Session session(SessionOptions(m_folder.Path("run"), kWorkers));
    ASSERT_TRUE(session.Start() && session.OpenTabs());
    hftest::CallLog log;
    XpSharedPtr<hftest::RecordingConverter> gate(new hftest::RecordingConverter(log, 0, 0, true));
    for (long i = 0; i < kWorkers; ++i)
        HfGetConvertManager()->AddTask(
            XpSharedPtr<HfConvertTask>(new HfConvertTask(XpSharedPtr<HfDocument>(), gate, hftest::Tile(), hftest::Tile())));
    ASSERT_TRUE(gate->WaitRunning(kWorkers));
    const std::string target = Out("abort.jpg");
    ASSERT_TRUE(xptest::WriteFile(target, kOld));
    std::vector<long> posted;
    std::thread release([&] {
        // Opened only once the abort had its chance: the writer must end without its picture.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        gate->Open();
    });
    const long code = session.AbortWhileWaiting(target, posted);
    release.join();
    EXPECT_EQ(code, 0xC200);
    std::sort(posted.begin(), posted.end());
    EXPECT_EQ(posted, (std::vector<long>{hfNotifyPixmapsChanged, hfNotifyWriteAborted}));
    EXPECT_EQ(xptest::ReadFile(target), kOld);
    EXPECT_EQ(xptest::Names(m_folder.Path("out")), std::set<std::string>{"abort.jpg"});
    HfGetConvertManager()->WaitUntilIdle();
}

// ---- The driver killed during its save --------------------------------------------------------------

// The session driver as a child.
class Driver : public hftest::ChildProcess
{
public:
    Driver(const std::vector<std::string>& arguments, const std::string& errors)
        : ChildProcess(CF_SESSION_PROGRAM, arguments, errors)
    {
    }
    int Finish() { return ChildProcess::Finish(std::chrono::seconds(200)); }
};

TEST_F(SessionFaults, AKillDuringTheRawSaveOrTheJpegExportLeavesTheOldTargetAndOnlyItsTemporary)
{
    struct Case
    {
        const char* kind;
        const char* target;
        std::function<bool(const std::string&)> isNew;
    };
    const std::vector<Case> cases = {
        {"raw", "saved.ZRW",
         [](const std::string& path) {
             tavu_ostrel_utility::KXF reopened(false);
             return reopened.Open(path.c_str(), true) == tavu_morvane::ErrorNone;
         }},
        {"jpeg", "export.jpg",
         [](const std::string& path) {
             return hftest::CommandOutput("djpeg -pnm '" + path + "' 2>/dev/null | head -c 2") == "P6";
         }},
    };
    const std::string errors = m_folder.Path("errors.txt");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.kind);
        const std::string folder = m_folder.Path(std::string("kill-") + c.kind);
        std::filesystem::create_directories(folder);
        const std::string target = folder + "/" + c.target;
        const std::vector<std::string> arguments = {"--workers", "2",    "--size", "2400x1600",
                                                    "--save",    c.kind, target,   m_folder.Path("work")};
        // Stopped as soon as a temporary holds data, killed when it still does; a save that won the
        // race is run again.
        bool killedWhileWriting = false;
        for (int attempt = 0; attempt < 5 && !killedWhileWriting; ++attempt)
        {
            std::filesystem::remove_all(m_folder.Path("work"));
            ASSERT_TRUE(xptest::WriteFile(target, kOld));
            Driver child(arguments, errors);
            ASSERT_TRUE(child.Started());
            killedWhileWriting = hftest::KillWhileWriting(child, folder, std::chrono::seconds(200));
            ASSERT_TRUE(child.Poll()) << "the driver did not end";
        }
        ASSERT_TRUE(killedWhileWriting) << "every save ended before it could be killed";
        EXPECT_EQ(xptest::ReadFile(target), kOld);
        const std::set<std::string> left = hftest::WriterTemporaries(folder);
        EXPECT_EQ(left.size(), 1u);
        std::set<std::string> expected = {c.target};
        expected.insert(left.begin(), left.end());
        EXPECT_EQ(xptest::Names(folder), expected);

        // A whole run afterwards writes the new file.
        std::filesystem::remove_all(m_folder.Path("work"));
        Driver again(arguments, errors);
        EXPECT_EQ(again.Finish(), 0) << xptest::ReadFile(errors);
        EXPECT_TRUE(c.isNew(target));
    }
}

} // namespace

namespace
{

TEST_F(SessionFaults, AWrongCommandLineIsRefusedWithTwoBeforeAnythingIsMade)
{
    const std::string work = m_folder.Path("never");
    const std::vector<std::vector<std::string>> lines = {
        {},
        {work, work},
        {"--workers", "0", work},
        {"--workers", "8x", work},
        {"--size", "1200", work},
        {"--size", "1200x800x3", work},
        {"--size", "10x10", work},
        {"--save", "tiff", Out("x.tif"), work},
        {"--save", "raw"},
        {"--bench", "--save", "raw", Out("x.ZRW"), work},
        {"--unknown", work},
    };
    for (const std::vector<std::string>& line : lines)
    {
        std::string shown;
        for (const std::string& word : line)
            shown += " " + word;
        SCOPED_TRACE(shown);
        Driver child(line, m_folder.Path("errors.txt"));
        EXPECT_EQ(child.Finish(), 2);
        EXPECT_NE(xptest::ReadFile(m_folder.Path("errors.txt")).find("Try 'cfsession --help'."), std::string::npos);
        EXPECT_FALSE(std::filesystem::exists(work));
    }
    Driver help({"--help"}, m_folder.Path("errors.txt"));
    EXPECT_EQ(help.Finish(), 0);
}

} // namespace
