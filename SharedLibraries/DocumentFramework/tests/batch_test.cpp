// The batch processor over generated raw files: target names and the pre-processing questions, a run's
// outputs, log and texts, a stop in the middle of a run, failures and stops over existing targets, and
// the prompts the batch view answers for the user.

#include "HfViewBatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "DevelopableZrw.h"
#include "FirstGenFixture.h"
#include "HfApplication.h"
#include "HfDocument.h"
#include "HfNotificationCodes.h"
#include "HfViewBatchFileStrategy.h"
#include "HistoryFixture.h"
#include "KxfContext.h"
#include "NailFixture.h"
#include "NotificationRecorder.h"
#include "PictureVersion.h"
#include "XpFileOperation.h"
#include "XpFileReplace.h"
#include "XpImageConverterZKVToKX2.h"
#include "XpPathUtil.h"
#include "XpTestSupport.h"
#include "support/HfTestApplication.h"

using namespace rawfixture;
using hftest::S;
using Params = HfViewBatch::hfBatchParameters;

namespace
{

// Run polls for this id to learn that a batch is over, and expects it exactly once among what it
// collected.
constexpr long kRunEnded = 20037;
// Counted once for each file that failed or was stopped while being worked on. A file that merely
// lacks the requested colour mode (E005 in the log) still completes and is not counted, nor are
// the files skipped after a stop.
constexpr long kFileNotCompleted = 20038;
// The Exif DateTimeOriginal of the generated camera files.
constexpr const char* kTaken = "2025:01:02 03:04:05";

// SetUp installs these as Strings.xml. The tests match prompts and log texts by their final
// wording, so changing a text here means changing the strings given to m_answerer.Answer and the
// expected lists too. The three quality values are chosen for the quality test, which also relies
// on there being no entry for the maximum quality.
const hftest::Texts kTexts = {
    {"Messages/Batch/Proccessing", "Processing %s"},
    {"Messages/Batch/CompleteProcessing", "Completed %s"},
    {"Messages/Batch/SkipProcessing", "Skipped %s"},
    {"Messages/Batch/BatchComplete", "Batch complete"},
    {"Messages/Batch/OverWrite", "Overwrite %s?"},
    {"Messages/Batch/EmptyFile", "Nothing to do"},
    {"Errors/File/InvalidFileName", "Bad name"},
    {"Errors/File/InvalidFolderName", "Bad folder"},
    {"Errors/MakeFolder/InvalidName", "No folder"},
    {"Warnings/Contents/BatchUnsupportedFile", "Unsupported files left out"},
    {"Warnings/MakeFolder/NotExists", "Create %s?"},
    {"Warnings/DocumentRead/TryCorrect", "Repair %s?"},
    {"Errors/Generic/Other", "Failed"},
    {"Errors/File/Other", "File failed"},
    {"Errors/DocumentRead/Other", "Unreadable %s"},
    {"Strings/Quality/LowValue", "none"},
    {"Strings/Quality/MiddleValue", "150"},
    {"Strings/Quality/HighValue", "85"},
    {"Strings/ApplicationName", "Batch Test"},
};

// True only when the command exits with status 0; its output is thrown away, so use
// xptest::CommandOutput where the report matters. The text goes through a shell, so a path in it
// has to be quoted.
bool Shell(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Single quotes keep blanks and brackets in a path from the shell. The path itself must not hold a
// single quote, which would end the quoting early.
std::string Quote(const std::string& path)
{
    return "'" + path + "'";
}

// The lines of a tool's report that hold `marker`.
std::vector<std::string> LinesWith(const std::string& report, const std::string& marker)
{
    std::vector<std::string> found;
    std::size_t at = 0;
    while (at < report.size())
    {
        std::size_t end = report.find('\n', at);
        // A last line without a newline counts as well. For "a\nb" the first pass takes "a" and
        // moves to 2, the second finds no newline, takes "b" up to the end at 3 and moves to 4,
        // which ends the loop. An empty report gives no lines.
        if (end == std::string::npos)
            end = report.size();
        const std::string line = report.substr(at, end - at);
        if (line.find(marker) != std::string::npos)
            found.push_back(line);
        at = end + 1;
    }
    return found;
}

// The Debian tools' checks of a written file, independent of our own readers; a tool that is not
// installed is added to `missing` and its checks left out.
class Validators
{
public:
    // exiftool finds no error and only the warnings listed; exiv2 sees the source's Exif date and the
    // program as the software.
    void CheckMetadata(const std::string& path, const std::string& taken, const std::vector<std::string>& knownWarnings)
    {
        bool ok = false;
        if (Have("exiftool"))
        {
            // -a keeps repeated tags, so that several warnings are listed instead of one, and 2>&1
            // brings the tool's error output into the same report.
            const std::string report =
                xptest::CommandOutput("exiftool -validate -warning -a " + Quote(path) + " 2>&1", &ok);
            EXPECT_TRUE(ok) << report;
            EXPECT_NE(report.find("Validate"), std::string::npos) << report;
            EXPECT_TRUE(LinesWith(report, "Error").empty()) << path << "\n" << report;
            // The two blanks in the marker select the padded tag column of the report. A summary
            // such as "3 Warnings" has an s after the word and is not taken for a warning of its
            // own.
            for (const std::string& line : LinesWith(report, "Warning  "))
            {
                const bool known = std::any_of(knownWarnings.begin(), knownWarnings.end(),
                                               [&](const std::string& w) { return line.find(w) != std::string::npos; });
                EXPECT_TRUE(known) << path << ": " << line;
            }
        }
        if (Have("exiv2"))
        {
            const std::string values = xptest::CommandOutput("exiv2 -pv " + Quote(path) + " 2>&1", &ok);
            EXPECT_TRUE(ok) << values;
            // Exactly one date is wanted: a second DateTimeOriginal in another group would fail
            // here even if its value were right. ASSERT_EQ leaves only this method, so the caller
            // goes on with its next file.
            const std::vector<std::string> date = LinesWith(values, "DateTimeOriginal");
            ASSERT_EQ(date.size(), 1u) << path << "\n" << values;
            EXPECT_NE(date[0].find(" Photo "), std::string::npos) << date[0]; // in the Exif IFD
            EXPECT_NE(date[0].find(taken), std::string::npos) << date[0];
            // The blanks around the word keep out longer tag names that contain it. The expected
            // value is the Strings/ApplicationName text from kTexts.
            const std::vector<std::string> software = LinesWith(values, " Software ");
            ASSERT_EQ(software.size(), 1u) << path << "\n" << values;
            EXPECT_NE(software[0].find("Batch Test"), std::string::npos) << software[0];
        }
    }

    // jpeginfo decodes the whole file and finds nothing wrong.
    void CheckJpeg(const std::string& path, const std::string& taken)
    {
        if (Have("jpeginfo"))
        {
            bool ok = false;
            const std::string info = xptest::CommandOutput("jpeginfo -c " + Quote(path) + " 2>&1", &ok);
            EXPECT_TRUE(ok) << info;
            EXPECT_NE(info.find(" OK"), std::string::npos) << info;
            EXPECT_EQ(info.find("WARNING"), std::string::npos) << info;
            EXPECT_EQ(info.find("ERROR"), std::string::npos) << info;
        }
        // The thumbnail's IFD keeps the source's ImageWidth and ImageLength, which Exif leaves out for
        // a compressed thumbnail; the screennail record lies after the Exif block, where the maker
        // note's entry points, beyond what exiftool reads as the block.
        CheckMetadata(path, taken,
                      {"[minor] IFD1 tag 0x0100 ImageWidth is not allowed in JPEG",
                       "[minor] IFD1 tag 0x0101 ImageHeight is not allowed in JPEG",
                       "[minor] Bad offset for MakerNotes tag 0x2001"});
    }

    // tiffinfo reads every directory without a complaint and finds the sample size, the profile when one
    // is expected and the strips; tiffdump lists the first directory's tags as written.
    void CheckTiff(const std::string& path, long bits, bool profile, const std::string& taken)
    {
        bool ok = false;
        if (Have("tiffinfo"))
        {
            const std::string info = xptest::CommandOutput("tiffinfo -D " + Quote(path) + " 2>&1", &ok);
            EXPECT_TRUE(ok) << info;
            EXPECT_NE(info.find("Bits/Sample: " + std::to_string(bits)), std::string::npos) << info;
            EXPECT_NE(info.find("Samples/Pixel: 3"), std::string::npos) << info;
            // Presence is compared with the flag, so a profile that turns up when none is expected
            // fails just as a missing one does.
            EXPECT_EQ(info.find("ICC Profile: <present>") != std::string::npos, profile) << info;
            // The library does not know the interoperability IFD's pointer (0xA005) in the Exif IFD.
            for (const std::string& line : LinesWith(info, "Warning"))
                EXPECT_NE(line.find("Unknown field with tag 40965 (0xa005)"), std::string::npos) << line;
            EXPECT_TRUE(LinesWith(info, "Error").empty()) << info;
        }
        if (Have("tiffdump"))
        {
            const std::string dump = xptest::CommandOutput("tiffdump " + Quote(path) + " 2>&1", &ok);
            EXPECT_TRUE(ok) << dump;
            // StripOffsets and StripByteCounts with as many values, and the profile's tag 34675.
            const std::vector<std::string> offsets = LinesWith(dump, "StripOffsets (273)");
            const std::vector<std::string> counts = LinesWith(dump, "StripByteCounts (279)");
            ASSERT_EQ(offsets.size(), 1u) << dump;
            ASSERT_EQ(counts.size(), 1u) << dump;
            // "StripOffsets (273) LONG (4) 16<8 1234 ...>": the value count stands before the values.
            const auto valueCount = [](const std::string& line) {
                // In the example the text between the last blank before '<' and the '<' itself is
                // "16". The counts are compared as text: each strip needs one offset and one
                // length, so the two must agree.
                const std::size_t open = line.find('<');
                const std::size_t space = line.rfind(' ', open);
                return open == std::string::npos || space == std::string::npos ? std::string()
                                                                                : line.substr(space + 1, open - space - 1);
            };
            EXPECT_EQ(valueCount(offsets[0]), valueCount(counts[0])) << offsets[0] << "\n" << counts[0];
            EXPECT_EQ(dump.find("(34675)") != std::string::npos, profile) << dump;
        }
        // The interoperability IFD that Exif defines for JPEG is written into TIFF files too.
        CheckMetadata(path, taken, {"[minor] InteropIFD tag 0x0001 InteropIndex is not allowed in TIFF"});
    }

    // Skips the test (after all its checks ran) when a tool was missing.
    void SkipIfMissing() const
    {
        // GTEST_SKIP returns from this method only, not from the test, so callers make this their
        // last statement. Failures recorded before it still make the test fail; the skip shows
        // only when the checks that could run have passed.
        if (m_missing.empty())
            return;
        std::string names;
        for (const std::string& each : m_missing)
            names += " " + each;
        GTEST_SKIP() << "not installed:" << names;
    }

private:
    // Checks go on with the tools that are there. The names are kept in a set, so a tool missed
    // for several files is reported once.
    bool Have(const char* tool)
    {
        if (xptest::HaveTool(tool))
            return true;
        m_missing.insert(tool);
        return false;
    }

    std::set<std::string> m_missing;
};

// Gives versions that differ in both dates and in the picture. Salt 1 gives original "2026:01:02
// 10:11:12", modified second 01 and a red value of 60. Keep salt from 0 to 4: at 5 the red value
// would be 300 and wrap in its byte, and from 9 the day would get three digits.
HistoryVersion Version(int salt)
{
    HistoryVersion v;
    v.original = "2026:01:0" + std::to_string(1 + salt) + " 10:11:12";
    v.modified = "2026:02:03 04:05:0" + std::to_string(salt);
    v.screennail = SolidJpeg(320, 240, {Rgb{uint8_t(60 * salt), 90, 200}}, 90);
    return v;
}

// A developable camera file with two picture versions; with vivid false it knows only the Standard
// colour mode.
Bytes RawFile(int width, int height, bool vivid = true)
{
    ZrwFile d = DevelopableZrw(width, height);
    if (!vivid)
        d.modes.resize(1);
    // The history block is appended to the finished camera file, extras included. The camera date
    // is in 2025 and the versions' dates are in 2026, so the metadata checks can tell which of
    // them reached an output.
    const Bytes camera = AddCameraExtras(MakeZrwFile(d), SolidJpeg(320, 240, {100, 100, 100}), kTaken);
    HistoryDesc history;
    history.current = 1;
    history.versions = {Version(0), Version(1)};
    return AppendHistory(camera, MakeHistoryBlock(history));
}

// Uses EXPECT_TRUE because a gtest ASSERT cannot stand in a function that returns a value.
// Returning the path lets callers write a file and name it in one expression.
std::string Write(const std::string& path, const Bytes& bytes)
{
    EXPECT_TRUE(xptest::WriteFile(path, std::string(bytes.begin(), bytes.end())));
    return path;
}

// The log's lines, from UTF-16LE with the byte-order mark (the test paths are ASCII).
std::vector<std::string> LogLines(const std::string& path)
{
    const std::string bytes = xptest::ReadFile(path);
    EXPECT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes.substr(0, 2), std::string("\xFF\xFE", 2));
    std::string text;
    // Takes the low byte of each pair and expects the high byte to be zero. After the two mark
    // bytes, 4F 00 4B 00 0D 00 0A 00 becomes "OK\r\n", which the loop below turns into the single
    // line "OK".
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
    {
        EXPECT_EQ(bytes[i + 1], '\0');
        text.push_back(bytes[i]);
    }
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();)
    {
        const std::size_t end = text.find("\r\n", start);
        // The last line must end in CR LF too. Leftover text without it is reported and then
        // dropped, since the next start could not be worked out from npos.
        EXPECT_NE(end, std::string::npos) << "unterminated line";
        if (end == std::string::npos)
            break;
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// Picks the batch's log texts from the collected notifications in the order they were posted. One
// whose object is no string becomes "?" instead of being left out, so the comparison fails at the
// right place.
std::vector<std::string> Texts(const std::vector<XpSharedPtr<HfNotification>>& seen)
{
    std::vector<std::string> texts;
    for (const auto& n : seen)
    {
        if (n->GetId() != hfNotifyBatchLogLine)
            continue;
        auto* data = dynamic_cast<HfData<XpStringT<char>>*>(n->GetObject().get());
        texts.push_back(data != nullptr ? S(data->m_value) : "?");
    }
    return texts;
}

long Count(const std::vector<XpSharedPtr<HfNotification>>& seen, long code)
{
    long n = 0;
    for (const auto& each : seen)
        n += each->GetId() == code ? 1 : 0;
    return n;
}

// Posts a stop (20031) as the progress dialog does, when the n-th file has opened.
class StopAtFile : public IHfNotificationObserver
{
public:
    // The manager is given this object itself, so the observer has to exist before the run starts
    // and live until it has ended. Leaving scope removes it again.
    explicit StopAtFile(int file) : m_file(file) { HfGetNotificationManager()->AddObserver(this); }
    ~StopAtFile() override { HfGetNotificationManager()->RemoveObserver(this); }
    void Update(XpSharedPtr<HfNotification> notification) override
    {
        // The count moves only for loaded notifications and equals m_file once, so one stop is
        // posted however many files follow. A file that cannot be opened sends no such
        // notification and is not counted: n means the n-th opened file, not the n-th in the list.
        if (notification->GetId() == hfNotifyDocumentLoaded && ++m_opened == m_file)
            HfPostNotify(XpSharedPtr<HfNotification>(new HfNotificationInternal(
                XpSharedPtr<HfDocument>(), hfNotifyProgressAborted, XpSharedPtr<HfObject>(), false, true)));
    }

private:
    const int m_file;
    int m_opened = 0;
};

class Batch : public hftest::ApplicationTest
{
protected:
    void SetUp() override
    {
        // The stand-in converter of first-generation files lies among the real resources.
        XpImageConverterZKVToKX2::SetConverterPathForTesting(
            XpPathUtil::Concatenate(XpPathUtil::GetPath(XpPathUtil::PathResources, false), "mrcmrconv"));
        hftest::ApplicationTest::SetUp();
        // Both string files are in place before Start brings up the application.
        Resource("Strings_GA.xml", {{"Common/Name", "x"}});
        Resource("Strings.xml", kTexts);
        Start(HfProgramKind::Browser);
    }
    void TearDown() override
    {
        // The replacement fault and the converter path belong to the whole process, not to the
        // fixture. Clearing them here also covers a test that left early through a failed ASSERT,
        // so that the next test does not inherit them.
        SetFileReplaceFaultForTesting(nullptr);
        XpImageConverterZKVToKX2::SetConverterPathForTesting("");
        hftest::ApplicationTest::TearDown();
    }

    std::string Source(const std::string& name, const Bytes& bytes) { return Write(m_sources.Path(name), bytes); }

    // Builds parameters as a user's choice would give them: each source keeps its base name, so
    // ".../a.ZRW" becomes "a", and the target gets the extension of the chosen type.
    static Params Parameters(const std::vector<std::string>& sources, const std::string& folder, hfDocumentType type)
    {
        Params p;
        for (const std::string& source : sources)
        {
            XpStringT<char> base;
            XpPathUtil::SplitPath(source.c_str(), nullptr, &base, nullptr);
            p.fileNameList.push_back({source.c_str(), base});
            // versionList runs parallel to fileNameList: entry i of both belongs to the same file,
            // so every file pushed needs its version pushed too.
            p.versionList.push_back(-1);
        }
        p.targetFolder = folder.c_str();
        p.exportParams.SetType(type);
        // Has to come last, because the target names are worked out from the file list and the
        // type set above. A test that changes either afterwards works with the earlier names until
        // they are made again.
        HfViewBatch::createTargetFileList(p);
        return p;
    }

    // Runs the batch to its end (20037) and answers what the run posted meanwhile.
    std::vector<XpSharedPtr<HfNotification>> Run(HfViewBatch& view, Params p)
    {
        // The recorder exists before the batch is started, so that nothing posted early in the run
        // is missed. p is a copy, which leaves the caller's parameters as they were whatever the
        // batch does to its own.
        NotificationRecorder recorder;
        EXPECT_EQ(view.BatchProcess(p), 0);
        // Sent only after BatchProcess has answered, in place of the progress dialog that is not
        // there in a test.
        HfPostNotify(XpSharedPtr<HfNotification>(new HfNotificationInternal(
            XpSharedPtr<HfDocument>(), hfNotifyProgressStarted, XpSharedPtr<HfObject>(), false, true)));
        std::vector<XpSharedPtr<HfNotification>> seen;
        // A run that never ends fails at the count below instead of hanging the whole test
        // program. The steady clock keeps the limit independent of changes to the system time.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(4);
        // The notifications gathered so far are searched after each flush, so collecting stops
        // with the flush that brings the end. Anything posted later is not in the result.
        while (Count(seen, kRunEnded) == 0 && std::chrono::steady_clock::now() < deadline)
        {
            for (auto& n : recorder.Flush())
                seen.push_back(n);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Fails for none, which means the time ran out, and also for a second end notification in
        // what was collected.
        EXPECT_EQ(Count(seen, kRunEnded), 1);
        return seen;
    }

    // Files the writers may leave beside their targets.
    static bool HasTemporaries(const xptest::TempFolder& folder)
    {
        // A name counts as a temporary if it starts with ".xptmp" or has "tmp" anywhere in it, so
        // the targets of a test must not have those letters in their names.
        for (const std::string& name : folder.Names())
            if (name.rfind(".xptmp", 0) == 0 || name.find("tmp") != std::string::npos)
                return true;
        return false;
    }

    xptest::TempFolder m_sources{"batchsrc"};
    xptest::TempFolder m_targets{"batchdst"};
    // Declared before m_tmpEnv, which takes its root for TMPDIR. Members are destroyed in reverse
    // order, so the variable's guard goes first and the folder it points to after it.
    xptest::TempFolder m_tmp{"batchtmp"};
    xptest::ScopedEnv m_tmpEnv{"TMPDIR", m_tmp.Root()};
};

} // namespace

// Only the base names and the type are filled in: the naming needs neither a target folder nor
// versions, and the sources' KX2 extension does not carry over.
TEST(BatchTargets, NamesTakeTheTypesExtensionAndCountEarlierEqualNames)
{
    struct Case
    {
        hfDocumentType type;
        std::vector<std::string> bases;
        std::vector<std::string> targets;
    };
    // Names are equal without regard to case, and the number is the count of equal names earlier
    // in the list. The third entry, "DSC1", has two before it and gets (2). "DSC1(1)" equals none
    // of the given names, so it stays as it is. The letters keep the case in which they were
    // given.
    const Case cases[] = {
        {hfDocumentTypeJPEG, {"DSC1", "dsc1", "DSC1", "DSC1(1)"}, {"DSC1.JPG", "dsc1(1).JPG", "DSC1(2).JPG", "DSC1(1).JPG"}},
        {hfDocumentTypeTIFF, {"a", "b"}, {"a.TIF", "b.TIF"}},
        {hfDocumentTypeRaw, {"a", "A"}, {"a.ZRW", "A(1).ZRW"}},
    };
    for (const Case& c : cases)
    {
        Params p;
        for (const std::string& base : c.bases)
            p.fileNameList.push_back({("/in/" + base + ".KX2").c_str(), base.c_str()});
        p.exportParams.SetType(c.type);
        ASSERT_EQ(HfViewBatch::createTargetFileList(p), 0);
        std::vector<std::string> got;
        for (const auto& t : p.targetPathList)
            got.push_back(S(t));
        EXPECT_EQ(got, c.targets);
    }
}

// Covers the recursive and the flat listing, a folder that is not there, and the file check's
// return code.
TEST(BatchFiles, EnumerationListsAFoldersFilesBeforeItsSubfoldersInLogicalOrder)
{
    xptest::TempFolder folder{"batchenum"};
    for (const char* name : {"img10.ZRW", "img2.ZRW", "b/z.ZRW", "b/c/y.ZRW", "a/x.ZRW", "IMG3.ZRW"})
    {
        std::filesystem::create_directories(std::filesystem::path(folder.Path(name)).parent_path());
        ASSERT_TRUE(xptest::WriteFile(folder.Path(name), "x"));
    }
    std::vector<XpStringT<char>> out;
    ASSERT_EQ(HfViewBatch::enumFiles(folder.Root().c_str(), "", true, out), 0);
    std::vector<std::string> names;
    for (const auto& each : out)
        names.push_back(S(each));
    // Numbers in names compare by value and case is ignored, so the order is 2, 3, 10; a plain
    // text order would put img10 before img2. The folder's own files come first, then a, then b
    // with z.ZRW ahead of the files in b/c.
    EXPECT_EQ(names, (std::vector<std::string>{"img2.ZRW", "IMG3.ZRW", "img10.ZRW", "a/x.ZRW", "b/z.ZRW", "b/c/y.ZRW"}));
    // Emptied so that the size below counts the second call alone: the three files directly in the
    // root.
    out.clear();
    ASSERT_EQ(HfViewBatch::enumFiles(folder.Root().c_str(), "", false, out), 0);
    EXPECT_EQ(out.size(), 3u);
    EXPECT_NE(HfViewBatch::enumFiles(folder.Path("missing").c_str(), "", true, out), 0);
    // The condition comes back whatever matched.
    const std::vector<XpStringT<char>> probe = {"none", "img2.ZRW"};
    for (long condition : {0xC300L, 0xC301L, 0xC302L, 0x1234L})
        EXPECT_EQ(HfViewBatch::checkFiles(folder.Root().c_str(), probe, condition), condition);
}

TEST_F(Batch, QualityComesFromTheStringsAndProgressFromTheImageLayer)
{
    // Not a number and missing give 70, above 100 gives 100; every other quality reads the high value.
    EXPECT_EQ(HfViewBatchFileStrategyJpegTiff::QualityFromStrings(hfQualityLow), 70);
    EXPECT_EQ(HfViewBatchFileStrategyJpegTiff::QualityFromStrings(hfQualityMiddle), 100);
    EXPECT_EQ(HfViewBatchFileStrategyJpegTiff::QualityFromStrings(hfQualityHigh), 85);
    EXPECT_EQ(HfViewBatchFileStrategyJpegTiff::QualityFromStrings(hfQualityMaximum), 70);
    EXPECT_EQ(HfViewBatchFileStrategyJpegTiff::QualityFromStrings(static_cast<hfQuality>(7)), 85);

    XpSharedPtr<HfDocument> document(new HfDocument(hfDocumentTypeUnknown));
    // The callback gets the flag's address and reads it on each call, so the flag is declared
    // first and outlives it. Being atomic, it could be set from another thread.
    std::atomic<bool> abort{false};
    MyClallbak callback(document, &abort);
    NotificationRecorder recorder;
    // The callback posts one notification again and again: each value is read before the next call.
    struct Call
    {
        long offset;
        double scale;
        long value;
        long posted;
    };
    // The posted value is offset plus scale times value: 50 + 0.5 * 100 gives 100. For -5 the
    // result would be negative and 0 is posted. For 99 it is 49.5, which is cut to 49, not
    // rounded.
    for (const Call& c : {Call{50, 0.5, 100, 100}, Call{0, 0.5, -5, 0}, Call{0, 0.5, 99, 49}})
    {
        callback.SetOffsetAndScale(c.offset, c.scale);
        EXPECT_EQ(callback.ProgressCallback(c.value), 0);
        const auto seen = recorder.Flush();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0]->GetId(), hfNotifyWrite);
        EXPECT_EQ(seen[0]->GetDocument().get(), document.get());
        EXPECT_EQ(static_cast<HfNotificationProgress*>(seen[0].get())->GetProgress(), c.posted) << c.value;
    }
    // Once the flag is set, the next call answers 0x8607 instead of 0 and posts no progress.
    abort.store(true);
    EXPECT_EQ(callback.ProgressCallback(10), 0x8607);
    EXPECT_TRUE(recorder.Flush().empty());
}

TEST_F(Batch, PreProcessingTrimsFiltersAndAsksAboutOverwrites)
{
    // The four sources hold the same bytes, none of them a real picture. That the JPG is dropped
    // and the others stay therefore comes from the name, and pre-processing gets by without
    // opening the files.
    const std::string a = Source("a.ZRW", Bytes(16, 1));
    const std::string b = Source("b.ZRW", Bytes(16, 1));
    const std::string c = Source("c.ZRW", Bytes(16, 1));
    const std::string jpeg = Source("d.JPG", Bytes(16, 1));
    for (const char* name : {"a.JPG", "b.JPG", "c.JPG"})
        Write(m_targets.Path(name), Bytes(4, 7));

    // No to a, yes to all from b on: c is not asked about.
    m_answerer.Answer("Unsupported files left out", xfPromptButtonOK);
    m_answerer.Answer("Overwrite a.JPG?", xfPromptButtonNo);
    m_answerer.Answer("Overwrite b.JPG?", xfPromptButtonYesToAll);
    // The JPG stands second, so dropping it moves the entries behind it. The index 2 used below is
    // b, counted before anything has been removed.
    Params p = Parameters({a, jpeg, b, c}, m_targets.Root(), hfDocumentTypeJPEG);
    // The question expected above is about "b.JPG", so the blanks must be gone before the target
    // is looked up, not just in the final list.
    p.fileNameList[2].targetName = "  b";
    // A different number for each file shows that the versions are removed along with their files.
    // With a (0) and the JPG (1) gone, 2 and 3 have to remain for b and c.
    p.versionList = {0, 1, 2, 3};
    ASSERT_EQ(HfViewBatch::BatchPreProcess(p), 0);
    ASSERT_EQ(p.fileNameList.size(), 2u);
    EXPECT_EQ(S(p.fileNameList[0].sourcePath), b);
    EXPECT_EQ(S(p.fileNameList[0].targetName), "b");
    EXPECT_EQ(S(p.targetPathList[1]), "c.JPG");
    EXPECT_EQ(p.versionList, (std::vector<int32_t>{2, 3}));
    EXPECT_EQ(Texts(m_answerer.Seen()).size(), 0u);
    EXPECT_EQ(m_answerer.Seen().size(), 3u); // the warning and two questions

    // Cancel ends at once; only other types leave nothing to do.
    m_answerer.Answer("Overwrite a.JPG?", xfPromptButtonCancel);
    // Only a is asked about. After Cancel there is no question for b, although b.JPG exists as
    // well.
    Params cancelled = Parameters({a, b}, m_targets.Root(), hfDocumentTypeJPEG);
    EXPECT_EQ(HfViewBatch::BatchPreProcess(cancelled), 0x8000);
    m_answerer.Answer("Nothing to do", xfPromptButtonOK);
    Params none = Parameters({jpeg}, m_targets.Root(), hfDocumentTypeJPEG);
    EXPECT_EQ(HfViewBatch::BatchPreProcess(none), 0x8000);
    // Three more than before: the cancelled question, then for the lone JPG the warning about
    // unsupported files and the notice that nothing is left.
    EXPECT_EQ(m_answerer.Seen().size(), 6u);
}

TEST_F(Batch, PreProcessingAsksForAMissingFolderAndRefusesATargetThatIsItsSource)
{
    const std::string a = Source("a.ZRW", Bytes(16, 1));
    // Two levels are missing, so accepting the question has to create the parent as well.
    const std::string missing = m_targets.Path("new/inner");

    m_answerer.Answer("Create " + missing + "?", xfPromptButtonCancel);
    Params declined = Parameters({a}, missing, hfDocumentTypeJPEG);
    EXPECT_EQ(HfViewBatch::BatchPreProcess(declined), 0x8000);
    EXPECT_FALSE(XpFileOperation::IsDirAvailable(missing.c_str()));

    m_answerer.Answer("Create " + missing + "?", xfPromptButtonOK);
    Params accepted = Parameters({a}, missing, hfDocumentTypeJPEG);
    EXPECT_EQ(HfViewBatch::BatchPreProcess(accepted), 0);
    EXPECT_TRUE(XpFileOperation::IsDirAvailable(missing.c_str()));

    // A raw export into the source's own folder under its own name would write over the source.
    m_answerer.Answer("File failed", xfPromptButtonOK);
    // Type and base name lead back to a.ZRW in the source folder. The batch is refused with
    // 0x8000, the code that Cancel gives too, and the bytes checked below show the source was not
    // touched.
    Params same = Parameters({a}, m_sources.Root(), hfDocumentTypeRaw);
    EXPECT_EQ(HfViewBatch::BatchPreProcess(same), 0x8000);
    EXPECT_EQ(xptest::ReadFile(a), std::string(16, '\1'));
}

// Settings of Vivid colour mode, which a Standard-only file does not know.
HfDevelopmentParameters VividSettings(const std::string& vividFile)
{
    tavu_ostrel_utility::KXF context(false);
    EXPECT_EQ(context.Open(vividFile.c_str(), false), 0);
    // A copy of the file's own adjuster, so the change below stays out of the context and the
    // settings outlive it. Vivid is set in the adjuster and in the settings' current colour mode,
    // so that the two agree.
    tavu_morvane::Adjuster adjuster = *context.GetAdjuster();
    adjuster.userSelectColorMode = tavu_morvane::ColorModeVivid;
    HfDevelopmentParameters settings;
    settings.SetCurrentColormodeWithoutSideEffect(xpColorModeVivid);
    settings.SetAdjuster(adjuster, 0, 0, 0, 0);
    return settings;
}

// One run meets six kinds of file, to show that a failure ends neither the run nor the work on the
// files after it. The log lines follow the order of the source list.
TEST_F(Batch, ARunWritesEachFileAndLogsItsOutcome)
{
    const std::string good = Source("good.ZRW", RawFile(256, 192));
    const std::string unreadable = Source("unreadable.ZRW", Bytes(4096, 0x5A));
    const std::string standard = Source("standard.ZRW", RawFile(256, 192, false));
    const std::string failing = Source("failing.ZRW", RawFile(256, 192));
    Bytes firstGen = MakeFirstGen(FirstGenFile{}, nullptr);
    const std::string old = Source("old.ZRW", firstGen);
    firstGen.resize(firstGen.size() / 2); // still first generation, but the converter refuses it
    const std::string cut = Source("cut.ZRW", firstGen);
    // A folder in the failing file's place: its output cannot take the name.
    std::filesystem::create_directories(m_targets.Path("failing.JPG"));

    XfWhole<HfViewBatch> view;
    Params p = Parameters({good, unreadable, old, cut, standard, failing}, m_targets.Root(), hfDocumentTypeJPEG);
    // The same Vivid settings apply to the whole batch. They are taken from good.ZRW, which knows
    // the mode; for standard.ZRW and old.ZRW they lead to E005, yet both outputs are written.
    p.useDevelopParams = true;
    p.developParams = VividSettings(good);
    const auto seen = Run(view, p);

    const std::vector<std::string> lines = LogLines(S(view.GetLogFilePath()));
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "OK," + good + "," + m_targets.Path("good.JPG"));
    EXPECT_EQ(lines[1], "E003," + unreadable + "," + m_targets.Path("unreadable.JPG"));
    // A converted file is read through its temporary, which the line names; it knows no Vivid either.
    const std::string converted = lines[2].substr(5, lines[2].rfind(',') - 5);
    EXPECT_EQ(lines[2], "E005," + converted + "," + m_targets.Path("old.JPG"));
    EXPECT_NE(converted, old);
    EXPECT_EQ(lines[3], "E002," + cut + "," + m_targets.Path("cut.JPG"));
    EXPECT_EQ(lines[4], "E005," + standard + "," + m_targets.Path("standard.JPG"));
    EXPECT_EQ(lines[5], "E003," + failing + "," + m_targets.Path("failing.JPG"));

    // Texts: one announcement per file; the unreadable, cut and failing files say why.
    const std::vector<std::string> expected = {"Processing good.ZRW",
                                               "Completed good.ZRW",
                                               "Processing unreadable.ZRW",
                                               "Unreadable unreadable.ZRW",
                                               "Processing old.ZRW",
                                               "Completed " + converted.substr(converted.rfind('/') + 1),
                                               "Processing cut.ZRW",
                                               "Failed",
                                               "Unreadable cut.ZRW",
                                               "Processing standard.ZRW",
                                               "Completed standard.ZRW",
                                               "Processing failing.ZRW",
                                               "File failed",
                                               "Batch complete"};
    EXPECT_EQ(Texts(seen), expected);
    // The three are unreadable, cut and failing. The two E005 files are announced as completed.
    EXPECT_EQ(Count(seen, kFileNotCompleted), 3);
    // Each opened file is announced with its name: the run renames its one document meanwhile.
    std::vector<std::string> loaded;
    for (const auto& n : seen)
    {
        if (n->GetId() == hfNotifyDocumentLoaded)
        {
            auto* data = dynamic_cast<HfData<XpStringT<char>>*>(n->GetObject().get());
            loaded.push_back(data != nullptr ? S(data->m_value) : "?");
        }
    }
    // unreadable.ZRW and cut.ZRW never open and so are absent. failing.ZRW opens normally, as its
    // trouble starts only when the output is put in place.
    EXPECT_EQ(loaded, (std::vector<std::string>{"good.ZRW", converted.substr(converted.rfind('/') + 1),
                                                "standard.ZRW", "failing.ZRW"}));
    EXPECT_EQ(Count(seen, hfNotifyDocumentSaved), 4);
    EXPECT_FALSE(view.IsRunning());

    for (const char* name : {"unreadable.JPG", "cut.JPG"})
        EXPECT_FALSE(XpFileOperation::IsFileAvailable(m_targets.Path(name).c_str())) << name;
    // The converter's temporary must be gone after the run, although the log still names it.
    EXPECT_FALSE(XpFileOperation::IsFileAvailable(converted.c_str()));
    EXPECT_FALSE(HasTemporaries(m_targets));
    if (xptest::HaveTool("djpeg"))
    {
        for (const char* name : {"good.JPG", "old.JPG", "standard.JPG"})
            EXPECT_TRUE(Shell("djpeg -outfile /dev/null '" + m_targets.Path(name) + "'")) << name;
    }
    Validators validators;
    for (const char* name : {"good.JPG", "standard.JPG"})
    {
        SCOPED_TRACE(name);
        validators.CheckJpeg(m_targets.Path(name), kTaken);
    }
    // The first-generation file carries its own date instead of kTaken, so this also shows that
    // the date comes from each source.
    validators.CheckJpeg(m_targets.Path("old.JPG"), "2026:03:04 05:06:07");
    validators.SkipIfMissing();
}

TEST_F(Batch, TiffAndRawRunsWriteFilesTheirReadersAccept)
{
    // Kept in memory so that the source file can be compared byte by byte after the raw export.
    const Bytes original = RawFile(256, 192);
    const std::string a = Source("a.ZRW", original);
    const std::string b = Source("b.ZRW", original);
    // The program's Adobe RGB profile among the resources: the TIFF files carry it.
    std::filesystem::copy_file(std::string(XP_PROFILES_DIR) + "/Tavu_AdobeRGB_1998.icc",
                               m_folder.Path("Resources/Tavu_AdobeRGB_1998.icc"));

    Validators validators;
    for (long bits : {8L, 16L})
    {
        SCOPED_TRACE(bits);
        XfWhole<HfViewBatch> view;
        // Each bit depth gets a folder of its own that does not exist yet, so the run has to
        // create it and the second pass cannot be checked against files from the first.
        Params p = Parameters({a, b}, m_targets.Path("tiff" + std::to_string(bits)), hfDocumentTypeTIFF);
        p.exportParams.SetBitCount(bits);
        p.exportParams.SetColorSpace(hfColorSpaceAdobeRGB);
        Run(view, p);
        const std::vector<std::string> lines = LogLines(S(view.GetLogFilePath()));
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0].substr(0, 3), "OK,");
        validators.CheckTiff(m_targets.Path("tiff" + std::to_string(bits) + "/a.TIF"), bits, true, kTaken);
    }

    // A raw export with the batch's settings adds them as a new, current version of the copy only.
    XfWhole<HfViewBatch> view;
    Params p = Parameters({a}, m_targets.Path("raw"), hfDocumentTypeRaw);
    p.useDevelopParams = true;
    p.developParams = VividSettings(a);
    Run(view, p);
    ASSERT_EQ(LogLines(S(view.GetLogFilePath())), std::vector<std::string>{"OK," + a + "," + m_targets.Path("raw/a.ZRW")});
    tavu_ostrel_utility::KXF copy(false);
    ASSERT_EQ(copy.Open(m_targets.Path("raw/a.ZRW").c_str(), true), 0);
    ASSERT_NE(copy.GetPicVersionMgr(), nullptr);
    // Two versions come from RawFile and one from the export.
    EXPECT_EQ(copy.GetPicVersionMgr()->GetNumPicVersion(), 3u);
    EXPECT_EQ(copy.GetPicVersionMgr()->GetCurrentVersion()->GetAdjuster().userSelectColorMode,
              tavu_morvane::ColorModeVivid);
    EXPECT_EQ(xptest::ReadFile(a), std::string(original.begin(), original.end()));
    validators.SkipIfMissing();
}

TEST_F(Batch, AStopDuringTheThirdOfFiveFilesKeepsItsExistingTarget)
{
    std::vector<std::string> sources;
    // The third picture has 1024 * 768 pixels against 256 * 192, sixteen times as many, so that
    // its processing is still going on when the stop arrives.
    for (int i = 1; i <= 5; ++i)
        sources.push_back(Source("f" + std::to_string(i) + ".ZRW", RawFile(i == 3 ? 1024 : 256, i == 3 ? 768 : 192)));
    const std::string third = m_targets.Path("f3.JPG");
    Write(third, Bytes(9, 3));

    XfWhole<HfViewBatch> view;
    // Created before Run, so that it sees the first file open, and after the view, so that it is
    // gone again before the view is.
    StopAtFile stop(3);
    const auto seen = Run(view, Parameters(sources, m_targets.Root(), hfDocumentTypeJPEG));

    const std::vector<std::string> lines = LogLines(S(view.GetLogFilePath()));
    // Files 4 and 5 are announced as skipped but get no log line; only files that were begun
    // appear in the log.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2], "OK," + sources[2] + "," + third); // the code it had gathered
    const std::vector<std::string> texts = Texts(seen);
    const std::vector<std::string> tail(texts.end() - 5, texts.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"Processing f3.ZRW", "Skipped f3.ZRW", "Skipped f4.ZRW",
                                              "Skipped f5.ZRW", "Batch complete"}));
    // Only the file that was interrupted counts, not the two that were never begun.
    EXPECT_EQ(Count(seen, kFileNotCompleted), 1);

    // The nine old bytes are still there: the unfinished output did not reach the target's name.
    // f2, finished before the stop, keeps its output.
    EXPECT_EQ(xptest::ReadFile(third), std::string(9, '\3'));
    EXPECT_TRUE(XpFileOperation::IsFileAvailable(m_targets.Path("f2.JPG").c_str()));
    EXPECT_FALSE(XpFileOperation::IsFileAvailable(m_targets.Path("f4.JPG").c_str()));
    EXPECT_FALSE(HasTemporaries(m_targets));
}

// Lives outside the test because the fault hook below is a lambda without captures and can reach
// its count only here.
std::atomic<int> s_renamesBeforeFault{0};

TEST_F(Batch, AFailedReplacementKeepsTheExistingTarget)
{
    struct Case
    {
        hfDocumentType type;
        const char* target;
    };
    for (const Case& c : {Case{hfDocumentTypeJPEG, "a.JPG"}, Case{hfDocumentTypeRaw, "a.ZRW"}})
    {
        SCOPED_TRACE(c.target);
        const std::string a = Source("a.ZRW", RawFile(256, 192));
        Write(m_targets.Path(c.target), Bytes(5, 4));
        // The raw layer's own save renames once before the batch puts the file in place.
        s_renamesBeforeFault = c.type == hfDocumentTypeRaw ? 1 : 0;
        SetFileReplaceFaultForTesting([](XpFileReplaceStep step) {
            // Other steps pass without touching the count. Starting at 1, the first rename
            // compares 1 with 0 and passes, the second compares 0 with 0 and gets EIO; the count
            // is then -1 and later renames pass. Starting at 0, the first rename fails.
            return step == xpFileReplaceRename && s_renamesBeforeFault-- == 0 ? EIO : 0;
        });
        XfWhole<HfViewBatch> view;
        Run(view, Parameters({a}, m_targets.Root(), c.type));
        // Taken out before the checks, so that the fault is limited to the run and the next case
        // can write its files normally.
        SetFileReplaceFaultForTesting(nullptr);
        const std::vector<std::string> lines = LogLines(S(view.GetLogFilePath()));
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].substr(0, 5), "E003,");
        // The five bytes written beforehand prove that the old target was neither removed nor
        // emptied before the rename failed.
        EXPECT_EQ(xptest::ReadFile(m_targets.Path(c.target)), std::string(5, '\4'));
        EXPECT_FALSE(HasTemporaries(m_targets));
    }
}

TEST_F(Batch, AfterARunTheViewLeavesOtherPromptsToTheUser)
{
    const std::string a = Source("a.ZRW", RawFile(256, 192));
    // The view stays alive until the end of the test, so the prompt below is posted while it still
    // exists.
    XfWhole<HfViewBatch> view;
    Run(view, Parameters({a}, m_targets.Root(), hfDocumentTypeJPEG));

    // A reader's document-less question, as the damaged-file repair asks it.
    m_answerer.Answer("Repair a.TIF?", xfPromptButtonNo);
    XpSharedPtr<HfNotificationWarning> prompt(
        new HfNotificationWarning(XpSharedPtr<HfDocument>(), hfNotifyRead, XpSharedPtr<HfObject>()));
    // The text becomes "Repair a.TIF?" from the entry in kTexts and has to match the answer
    // registered above.
    prompt->SetMessage(HfFindStringWithArgs("Warnings/DocumentRead/TryCorrect", "a.TIF"));
    prompt->SetPromptType(xfPromptButtonYes | xfPromptButtonNo);
    HfPostNotify(prompt);
    // Waits without a limit until someone answers. The No that comes back is the one given to
    // m_answerer, so it was the user's side and not the view that replied.
    ASSERT_EQ(prompt->Wait(XP_INFINITE), 0);
    EXPECT_EQ(prompt->GetCompleteCode(), xfPromptButtonNo);
}
